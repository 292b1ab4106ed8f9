// Hostile cinematic files: arbitrary bytes as a RoQ file, played through the chunk
// reader and decoder of a handle, its frame drawn and uploaded at every step. The
// first byte picks the play flags and the clock step; the address sanitizer sees any
// access outside the decoder's buffers.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "client/cl_local.h"
#include "common/core/sys.h"
#include "fuzz/cl_fuzz.h"

namespace {

int g_clock = 1000;
int FuzzClock() { return g_clock; }

void Init() {
  const std::string game = clfuzz::StartClient("cin");
  std::filesystem::create_directories(game + "/video");
  Sys_SetTestClock(FuzzClock);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  svfuzz::StartOnce(Init);
  if (size < 1) return 0;
  const int flags = (data[0] & 0x1e) | CIN_SILENT * (data[0] & 1);  // never a system play
  const int step = 1 + (data[0] >> 5) * 40;
  FILE *f = fopen((svfuzz::g_home + "/yxdv4/video/fuzz.roq").c_str(), "wb");
  if (!f) abort();
  fwrite(data + 1, 1, size - 1, f);
  fclose(f);
  const int handle = CIN_PlayCinematic("fuzz.roq", 0, 0, 640, 480, flags & ~CIN_SYSTEM);
  // bounded: a looping stream would play for ever
  for (int i = 0; handle >= 0 && i < 64; i++) {
    g_clock += step;
    const int status = CIN_RunCinematic(handle);
    CIN_DrawFrame(handle);
    CIN_UploadCinematic(handle);
    if (status == 2) break;
  }
  CIN_StopAll();
  return 0;
}
