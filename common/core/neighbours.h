// The calls the error path, the printing and the hunk make into the server, the
// client and the console.
#pragma once

void SV_Shutdown(const char *finalmsg);
void SV_StopGameModule(void);
// The client's parts, reached through the client table; nothing happens in the
// dedicated program or where a table leaves an entry out.
void Com_ClientShutdown(const char *finalmsg, bool quit);
void Com_ClientDisconnectAndFlush(void);
void Com_ClientShutdownModules(void);
// Stops every open cinematic (the hunk they draw from is about to go).
void Com_ClientStopCinematics(void);
