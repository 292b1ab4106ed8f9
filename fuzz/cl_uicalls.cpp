// Hostile module arguments: a bytecode user-interface module's system calls with
// arbitrary numbers and words. Every call either works inside the module's memory or
// ends in a drop error; the address sanitizer sees any access outside.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "client/cl_local.h"
#include "fuzz/sv_fuzz.h"
#include "yvmasm.h"

namespace {

// Call 12 runs console text (quit, restarts, files): it reaches outside and is left out.
const int kCalls[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 28, 43, 44, 13, 700, -1};

// Answers 6 (the interface version) to every entry.
const char kModule[] =
    ".data\nreserved: .word 0\n.bss\nheap: .space 65536\n.code\n"
    ".proc vmMain 16\n  const 6\n  leave 16\n.endproc\n";

void Init() {
  Fuzz_QuietPlatform();
  const std::string game = svfuzz::MakeHome("ui");
  yvmasm::Output out;
  if (!yvmasm::Assemble(kModule, &out)) {
    abort();
  }
  FILE *f = fopen((game + "/vm/ui.yvm").c_str(), "wb");
  if (!f) abort();
  fwrite(out.image.data(), 1, out.image.size(), f);
  fclose(f);
  static char commandLine[MAX_SYS_CMDLINE];
  snprintf(commandLine, sizeof(commandLine),
           "+set fs_basepath %s +set fs_homepath %s +set net_enabled 0 +set vm_ui 1 "
           "+set com_hunkMegs 64 +set com_zoneMegs 32",
           svfuzz::g_home.c_str(), svfuzz::g_home.c_str());
  Com_SetClient(CL_ClientTable());
  Com_Init(commandLine);
}

void CallOne(const uint8_t *rec, size_t) {
  if (!uivm) {
    CL_FlushMemory();
  }
  intptr_t args[16] = {0};
  svfuzz::UnpackCall(rec, kCalls, sizeof(kCalls) / sizeof(kCalls[0]), 9, args);
  CL_UISystemCall(args);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  svfuzz::StartOnce(Init);
  svfuzz::FeedCallRecords(data, size, 9, CallOne);
  return 0;
}
