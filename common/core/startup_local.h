// What the start-up files share among themselves: the server's entry points as
// start-up and the frame call them, and the test seams of the frame.
#pragma once

#include "common/core/common.h"
#include "common/net/net.h"

#define BASEGAME "yxdv4"
// The largest com_zoneMegs and com_hunkMegs whose byte count (with the hunk's alignment
// slack) fits a signed 32-bit number.
#define COM_MAX_MEGS "2047"

// The server (stand-ins in standins_startup.cpp until it lands).
void SV_Init(void);
void SV_Frame(int msec);
int SV_MsecUntilNextFrame(void);
int SV_MsecUntilNextPacket(void);
void SV_RegisterDedicatedCommands(void);
void SV_UnregisterDedicatedCommands(void);

int Com_FrameMinMsec(bool noDelay, bool *wait);
int Com_ModifyMsec(int realMsec);

// Test seams: the frame's wait calls hook in place of the socket wait; the length
// of the last frame as the server was given it.
void Com_SetFrameSleepHook(void (*hook)(int usec));
int Com_LastFrameMsec(void);
