// Stand-in for the client's video capture: no capture runs unless a test starts one,
// and then the audio bytes go to the test.
#include "client/cl_avi_standin.h"

#include "common/core/common.h"

static struct {
  bool capturing;
  void (*take)(const byte *data, int bytes);
  cvar_t *frameRate;
  float soundFrameRemainder;  // kept in the connection record by the client
  int soundCaptureEnd;
} avi;

bool CL_AviCapturing(void) { return avi.capturing; }

void CL_WriteAviAudio(const byte *data, int bytes) {
  if (avi.capturing && avi.take && data && bytes > 0) {
    avi.take(data, bytes);
  }
}

float CL_AviFrameRate(void) {
  if (!avi.frameRate) {
    // registered here only while capture is a stand-in; it moves with the client's capture
    avi.frameRate = Cvar_Get("cl_aviFrameRate", "25", CVAR_ARCHIVE);
    Cvar_CheckRange(avi.frameRate, "1", "1000", CV_INTEGER);
  }
  return avi.frameRate->value;
}

float CL_AviSoundFrameRemainder(void) { return avi.soundFrameRemainder; }
void CL_SetAviSoundFrameRemainder(float remainder) { avi.soundFrameRemainder = remainder; }
int CL_AviSoundCaptureEnd(void) { return avi.soundCaptureEnd; }
void CL_SetAviSoundCaptureEnd(int end) { avi.soundCaptureEnd = end; }

void CL_AviSetTestCapture(bool capturing, void (*take)(const byte *data, int bytes)) {
  avi.capturing = capturing;
  avi.take = take;
  avi.soundFrameRemainder = 0;
  avi.soundCaptureEnd = 0;
}
