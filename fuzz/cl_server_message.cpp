// Server messages from a connected state: arbitrary bytes after the channel header
// reach the client's parser, which must take them or end the connection with a drop
// error; the address sanitizer sees any access outside the client's records.
#include <cstdio>
#include <cstring>
#include <string>

#include "fuzz/cl_fuzz.h"

namespace {

void Init() { clfuzz::StartClient("clmsg", "+set vm_cgame 1"); }

void ParseOne(const uint8_t *data, size_t size) {
  if (cgvm) {
    CL_ShutdownCGame();
  }
  memset(&cl, 0, sizeof(cl));
  memset(&clc, 0, sizeof(clc));
  clc.serverAddress.type = ADR_LOOPBACK;
  cls.state = CONN_CONNECTED;
  static byte buffer[MAX_MSGLEN + MSG_SPARE_BYTES];
  msg_t msg;
  MSG_Init(&msg, buffer, MAX_MSGLEN);
  memcpy(buffer, data, size);
  msg.cursize = (int)size;
  CL_ParseServerMessage(&msg);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  svfuzz::StartOnce(Init);
  if (size > MAX_MSGLEN) {
    return 0;
  }
  svfuzz::RunGuarded(ParseOne, data, size);
  cls.state = CONN_DISCONNECTED;
  return 0;
}
