// Stand-ins for the client services the window layer calls, until the client lands:
// the video-mode answers and the key-state release. The client's own declarations
// replace this header.
#pragma once

// Width, height and window aspect of a video mode: with the fullscreen flag and a
// non-empty fullscreen-mode text the text's number is the mode; -2 is the desktop
// size (640x480 while unknown), -1 "r_customWidth" x "r_customHeight", 0..24 the
// mode table. False, with the outputs untouched, for any other mode.
bool CL_GetModeInfo(int *width, int *height, float *windowAspect, int mode, const char *modeFS,
                    int dw, int dh, bool fullscreen);

// Releases every key that is down; no key table exists yet, so nothing is down.
void Key_ClearStates(void);
