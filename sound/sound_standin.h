// The sound front end until the sound system lands: no back end ever starts, so
// every operation answers as a system with sound off.
#pragma once

void S_Init(void);
void S_Shutdown(void);
int S_RegisterSound(const char *name, bool compressed);
