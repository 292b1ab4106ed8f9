// The window layers' rules that touch no system, shared by linux/sdl and win32/window:
// gamma ramps, depth and stencil, display-change texts, desktop scaling, window
// placement and mode choice.
#pragma once

#include <cstdint>

#include "api/base.h"

// A display mode as the rules see it; bits 0 or refresh 0 mean "any".
typedef struct {
  int width;
  int height;
  int bitsPerPixel;
  int refreshRate;
} glwModeInfo_t;

// Widens the requested bytes to 16 bits and clamps them the way displays accept: the
// lower half may rise at most to 32768 + 256 i (entry 127 at most 0xFE00), and every
// channel is raised to its running maximum so it never falls.
void GLW_BuildGammaRamp(const byte *red, const byte *green, const byte *blue,
                        uint16_t ramp[3][256]);
// Checks a ramp read from the display before it may be written back: false, with a
// warning, when a channel does not rise from its first to its last high byte; a
// ramp with red entry 181 at full is replaced by the linear one, with a warning.
bool GLW_CheckSavedRamp(uint16_t ramp[3][256]);
// Depth and stencil bits to ask for from "r_depthbits" and "r_stencilbits".
void GLW_DepthStencilBits(int colorBits, int depthCvar, int stencilCvar, int *depth,
                          int *stencil);
// The text GLW_PrintCDSError prints for a result code.
const char *GLW_CDSErrorText(int code, char *buffer, int size);
// The scaling of a desktop whose mode has more pixels than its reported rectangle, in
// percent; 0 when unscaled or when the two directions disagree.
int GLW_DesktopScale(int modeWidth, int modeHeight, int rectWidth, int rectHeight);
// Moves a window of w x h at *x, *y left and up so that it ends inside the monitor
// (monX, monY, monW x monH) when it fits, and never starts left of or above it.
void GLW_PlaceWindowOn(int *x, int *y, int w, int h, int monX, int monY, int monW, int monH);
// The smallest listed mode at least w x h with more than 14 bits per pixel; -1 none.
int GLW_LargerMode(const glwModeInfo_t *modes, int count, int w, int h);
