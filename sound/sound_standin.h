// The sound front end until the sound system lands: no back end ever starts, so
// every operation answers as a system with sound off.
#pragma once

void S_Init(void);
void S_Shutdown(void);
void S_BeginRegistration(void);
void S_DisableSounds(void);
void S_StopAllSounds(void);
void S_Update(int msec);
int S_RegisterSound(const char *name, bool compressed);
void S_PlayLocalSound(int sfx, int channel);
