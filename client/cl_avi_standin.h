// Video capture as the sound mixer meets it, until the client's capture lands: whether
// a capture runs, the writer of its audio track, its frame rate, and the two values the
// sound clock keeps in the connection record (the fraction of an output frame carried
// between video frames, and the paint frame up to which this video frame's audio goes).
#pragma once

#include "api/base.h"

bool CL_AviCapturing(void);
// Appends interleaved samples in the output format to the capture's audio track.
void CL_WriteAviAudio(const byte *data, int bytes);
// The capture's frames per second ("cl_aviFrameRate").
float CL_AviFrameRate(void);

float CL_AviSoundFrameRemainder(void);
void CL_SetAviSoundFrameRemainder(float remainder);
int CL_AviSoundCaptureEnd(void);
void CL_SetAviSoundCaptureEnd(int end);

// ---- Test seam: tests, fuzz targets and benchmarks start and stop a capture and take
// the audio bytes it is handed; the programs never call it. Starting clears the two
// clock values, as opening a capture does.
void CL_AviSetTestCapture(bool capturing, void (*take)(const byte *data, int bytes));
