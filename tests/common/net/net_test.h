// Helpers shared by the message tests: message buffers on the heap at their exact
// size (so the address sanitizer sees any byte outside), bit-level views of a
// message, and catching drop errors at the recovery point.
#pragma once

#include <csetjmp>
#include <cstring>
#include <string>
#include <vector>

#include "common/net/net.h"
#include "tests/support/dvtest.h"

namespace nettest {

// A writable message: maxsize bytes plus the spare room every message buffer carries.
struct WriteBuf {
  std::vector<byte> bytes;
  msg_t msg;
  explicit WriteBuf(int maxsize, bool oob = false, byte fill = 0)
      : bytes(static_cast<size_t>(maxsize) + MSG_SPARE_BYTES, fill) {
    if (oob) {
      MSG_InitOOB(&msg, bytes.data(), maxsize);
    } else {
      MSG_Init(&msg, bytes.data(), maxsize);
    }
  }
};

// A received message: exactly the bytes written, no spare room at all.
struct ReadBuf {
  std::vector<byte> bytes;
  msg_t msg;
  ReadBuf(const msg_t &written, bool oob = false)
      : bytes(written.data, written.data + written.cursize) {
    if (bytes.empty()) {
      bytes.reserve(1);  // a valid pointer even for an empty message
    }
    MSG_Init(&msg, bytes.data(), static_cast<int>(bytes.size()));
    msg.cursize = static_cast<int>(bytes.size());
    if (oob) {
      MSG_BeginReadingOOB(&msg);
    }
  }
};

// The message's bits, first bit first, as '0'/'1' text: bits [from, to).
inline std::string Bits(const msg_t &m, int from, int to) {
  std::string s;
  for (int p = from; p < to; p++) {
    s += ((m.data[p >> 3] >> (p & 7)) & 1) ? '1' : '0';
  }
  return s;
}
inline std::string Bits(const msg_t &m) { return Bits(m, 0, m.bit); }

// Runs fn, which must raise a drop error; returns what was printed meanwhile and the
// error's text from "com_errorMessage" (empty when no error came, which also fails).
template <typename F>
std::string ExpectDrop(F &&fn) {
  dvtest::PrintCapture capture;
  const bool wasArmed = errorRecoveryArmed;
  sigjmp_buf saved;
  memcpy(&saved, &errorRecoveryPoint, sizeof(saved));
  volatile bool raised = false;
  Cvar_SetEx("com_errorMessage", "", true);
  errorRecoveryArmed = true;
  if (sigsetjmp(errorRecoveryPoint, 1) == 0) {
    fn();
  } else {
    raised = true;
  }
  memcpy(&errorRecoveryPoint, &saved, sizeof(saved));
  errorRecoveryArmed = wasArmed;
  if (!raised) {
    ADD_FAILURE() << "expected a drop error";
    return "";
  }
  return capture.text() + "\n" + Cvar_VariableString("com_errorMessage");
}

}  // namespace nettest
