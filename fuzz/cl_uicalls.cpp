// Hostile module arguments: a bytecode user-interface module's system calls with
// arbitrary numbers and words. Every call either works inside the module's memory or
// ends in a drop error; the address sanitizer sees any access outside.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fuzz/cl_fuzz.h"

namespace {

// Call 12 runs console text (quit, restarts, files): it reaches outside and is left out,
// as are the calls that send queries or packets to addresses the module names.
const int kCalls[] = {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 28, 43, 44, 13, 33,
                      34, 45, 46, 47, 48, 49, 65, 66, 67, 68, 70, 71, 73, 74, 83, 84, 85,
                      88, 89, 100, 101, 102, 103, 107, 700, -1};

void Init() { clfuzz::StartClient("ui"); }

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
