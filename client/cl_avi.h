// Video capture: a played demo recorded into an AVI file (split into numbered files
// before one reaches 4 GiB) or streamed as AVI into the ffmpeg encoder. The renderer
// hands every captured frame to CL_WriteAviVideoFrame, the sound mixer every mixed
// block to CL_WriteAviAudio.
#pragma once

#include "api/base.h"

// "video", "video-pipe" and "stopvideo".
void CL_InitVideoCommands(void);

bool CL_StartAvi(const char *name, bool pipe);
bool CL_StopAvi(void);
bool CL_AviCapturing(void);
// Asks the renderer to capture the frame being drawn.
void CL_TakeVideoFrame(void);
// Renderer import 37: one encoded frame.
void CL_WriteAviVideoFrame(const byte *data, int32_t bytes);
// Appends interleaved samples in the output format to the capture's audio track.
void CL_WriteAviAudio(const byte *data, int bytes);
// The capture's frames per second ("cl_aviFrameRate").
float CL_AviFrameRate(void);

// The sound clock's two values in the connection record: the fraction of an output
// frame carried between video frames, and the paint frame up to which this video
// frame's audio goes.
float CL_AviSoundFrameRemainder(void);
void CL_SetAviSoundFrameRemainder(float remainder);
int CL_AviSoundCaptureEnd(void);
void CL_SetAviSoundCaptureEnd(int end);

// ---- Test seam: sound tests, fuzz targets and benchmarks pretend a capture runs and
// take the audio bytes the mixer hands over; no file is written then. The programs
// never call it. Starting clears the two clock values, as opening a capture does.
void CL_AviSetTestCapture(bool capturing, void (*take)(const byte *data, int bytes));
// The file size the running file capture counts, so that tests can bring the split
// near without writing 4 GiB.
void CL_AviSetTestFileSize(uint32_t size);
