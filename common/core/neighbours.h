// The calls the error path, the printing and the hunk make into the server, the
// client and the console. Until those subsystems exist, standins_core.cpp gives the
// answer of a subsystem that is not running.
#pragma once

void SV_Shutdown(const char *finalmsg);
void SV_StopGameModule(void);
void CL_Shutdown(const char *finalmsg, bool quit);
void CL_DisconnectIfRunning(bool showMainMenu);
void CL_FlushMemory(void);
void CL_ShutdownCGame(void);
void CL_ShutdownUI(void);
void CIN_StopAll(void);
void Con_Print(const char *text);
