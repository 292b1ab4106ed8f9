// Demo files: arbitrary bytes as a file of our own format and as a plain one, played
// through "demo" and the message reader until they end or drop; the address sanitizer
// sees any access outside the client's records.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "fuzz/cl_fuzz.h"

namespace {

std::string g_game;

void Init() { g_game = clfuzz::StartClient("cldemo", "+set vm_cgame 1"); }

const char *const kNames[] = {"fuzz.dvkdemo", "fuzz.dm_68"};

void PlayOne(const uint8_t *data, size_t size) {
  for (const char *name : kNames) {
    FILE *f = fopen((g_game + "/demos/" + name).c_str(), "wb");
    if (!f) abort();
    fwrite(data, 1, size, f);
    fclose(f);
    Cmd_ExecuteString((std::string("demo ") + name).c_str());
    // the cgame clock would go on reading; a bounded number of reads stands for it
    for (int i = 0; i < 64 && clc.demoplaying; i++) CL_ReadDemoMessage();
    if (clc.demoplaying) CL_Disconnect(false);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  svfuzz::StartOnce(Init);
  if (size > 4 * MAX_MSGLEN) {
    return 0;
  }
  static const bool madeFolder = std::filesystem::create_directories(g_game + "/demos");
  (void)madeFolder;
  svfuzz::RunGuarded(PlayOne, data, size);
  return 0;
}
