// Shared by the message fuzz targets: the runtime a drop error needs, an exact-size
// copy of the input (so the sanitizer sees any byte read outside it), and a guard
// that turns a drop error back into a normal return.
#pragma once

#include <csetjmp>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "common/core/common.h"
#include "common/core/sys.h"
#include "common/net/net.h"
#include "fuzz/support/harness.h"

namespace msgfuzz {

inline int FakeClock(void) {
  static int t;
  // errors a second apart never chain into a fatal one; long runs start over
  // rather than overflow
  if (t > 0x40000000) {
    t = 0;
  }
  return t += 1000;
}

inline void Init() {
  static bool done = false;
  if (done) {
    return;
  }
  done = true;
  Fuzz_QuietPlatform();
  Sys_SetTestClock(FakeClock);
  Harness_InitCore(nullptr, nullptr);
}

// A received message holding exactly the given bytes.
inline byte *CopyInput(const uint8_t *data, size_t size) {
  byte *buf = static_cast<byte *>(malloc(size ? size : 1));
  if (size) {
    memcpy(buf, data, size);
  }
  return buf;
}

inline void Received(msg_t *msg, byte *buf, size_t size) {
  MSG_Init(msg, buf, static_cast<int>(size));
  msg->cursize = static_cast<int>(size);
}

}  // namespace msgfuzz

// Runs body; a drop error raised inside resumes here and the input is done.
#define MSGFUZZ_GUARDED(body)                      \
  do {                                             \
    errorRecoveryArmed = true;                     \
    if (sigsetjmp(errorRecoveryPoint, 1) == 0) {   \
      body;                                        \
    }                                              \
  } while (0)
