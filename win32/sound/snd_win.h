// The Windows sound output devices (DirectSound and WASAPI) behind the device operations
// of sound/snddma.h: what their two files share, the window layer's hook, and the seams
// their tests use.
#pragma once

#include <windows.h>

#include <mmsystem.h>  // the wave formats (left out by WIN32_LEAN_AND_MEAN)
#include <mmreg.h>

// ---- The window layer: the game window the DirectSound device sets its cooperative
// level for (null while there is none, then the desktop window stands in).
void SNDDMA_SetGameWindow(HWND window);

// ---- Between the device selection and the WASAPI device.
// The Windows major version (RtlGetVersion from ntdll); 6 when it cannot be read.
int WinSnd_WindowsMajor(void);
// The output rate "s_khz" asks for: 11025, 22050, 44100 or 48000 Hz.
int WinSnd_Rate(void);
// Starts the shared-mode stream and its feeding thread; fills in `dma`. True when it
// plays; false after releasing everything (the description left zeroed, 1 channel).
bool WASAPI_Start(void);
void WASAPI_Stop(void);
// The feeding thread is in its loop.
bool WASAPI_Running(void);
// A device change asked for a restart (served by the next position query).
bool WASAPI_RestartRequested(void);
void WASAPI_RequestRestart(bool requested);
// The feeding thread's read position, frames within the ring.
int WASAPI_ReadPosition(void);
// The ring's lock, held while the mixer paints.
void WASAPI_LockRing(void);
void WASAPI_UnlockRing(void);

// Frames of the static 64 KB ring for a device buffer of bufferFrames frames of
// blockAlign bytes: a power of two of at least eight buffers, halved until it fits
// (1 for a buffer of no frames). The start refuses a ring below one buffer.
int WASAPI_RingFrames(int bufferFrames, int blockAlign);

// ---- Test seams. The programs never call them.
// The creation steps of both devices, in the order the starts take them.
typedef enum {
  WSND_COM_INIT,            // COM for the main thread
  WSND_DS8_CREATE,          // the DirectSound 8 object
  WSND_DS_CREATE,           // the older DirectSound object
  WSND_DS_INITIALIZE,
  WSND_DS_COOPERATIVE,      // the priority cooperative level (also at activation)
  WSND_DS_HARDWARE_BUFFER,  // the secondary buffer in hardware
  WSND_DS_SOFTWARE_BUFFER,  // the secondary buffer in software
  WSND_DS_PLAY,
  WSND_DS_GETCAPS,
  WSND_DS_LOCK,             // every lock of the secondary buffer
  WSND_WA_ENUMERATOR,
  WSND_WA_REGISTER,         // the endpoint notifications
  WSND_WA_ENDPOINT,         // the default render endpoint
  WSND_WA_ACTIVATE,         // the audio client
  WSND_WA_FORMAT,           // the shared mode's format question
  WSND_WA_INITIALIZE,
  WSND_WA_EVENT,            // the audio event
  WSND_WA_BUFFER_SIZE,
  WSND_WA_SET_EVENT,
  WSND_WA_SERVICE,          // the render client
  WSND_WA_STARTED_EVENT,
  WSND_WA_THREAD,
  WSND_WA_PRIORITY,         // the feeding thread's multimedia class
  WSND_WA_LATENCY,          // the stream latency (read while "developer" is set)
  WSND_WA_PREFILL_GET,
  WSND_WA_PREFILL_RELEASE,
  WSND_WA_PLAY,
  WSND_STEP_COUNT
} winSoundStep_t;
// Asked before each step: 0 lets it run, any other value is taken as the step's
// (failing) result. Null removes it. It may be asked on the feeding thread.
typedef long (*winSoundRefusal_t)(winSoundStep_t step);
void WinSnd_SetTestRefusal(winSoundRefusal_t refusal);
// The refusal's answer for the step (0 without one).
long WinSnd_Refusal(winSoundStep_t step);
// The Windows major version the devices see instead of the system's (0: the system's).
void WinSnd_SetTestWindowsMajor(int major);
// The format the shared mode offers in place of the desired one, as a device whose own
// format differs would (copied; null asks the device again).
void WASAPI_SetTestOfferedFormat(const WAVEFORMATEX *format);
// The notification client, as the audio system sees it.
struct IMMNotificationClient *WASAPI_NotificationClient(void);
// The identifier text of the device in use (null while none).
const wchar_t *WASAPI_DeviceId(void);
