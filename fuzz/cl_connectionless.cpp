// Connectionless packets to the client: arbitrary text after the four 0xff bytes in
// every state of the handshake, from the server's address or a stranger's. Each is
// taken, refused with its message, or ignored; nothing reads outside the packet.
#include <cstdio>
#include <cstring>
#include <string>

#include "fuzz/cl_fuzz.h"

namespace {

void Init() { clfuzz::StartClient("clcl", ""); }

void PacketOne(const uint8_t *data, size_t size) {
  // the first byte picks the state and the sender
  const connectionState_t states[] = {CONN_DISCONNECTED, CONN_CONNECTING, CONN_CHALLENGING,
                                      CONN_CONNECTED};
  memset(&clc, 0, sizeof(clc));
  clc.serverAddress.type = ADR_LOOPBACK;
  cls.state = states[data[0] & 3];
  netadr_t from = clc.serverAddress;
  if (data[0] & 4) {
    from.type = ADR_IP;
    from.ip[0] = 127;
    from.ip[3] = 2;
    from.port = 0x1234;
  }
  static byte buffer[MAX_MSGLEN + MSG_SPARE_BYTES];
  msg_t msg;
  MSG_Init(&msg, buffer, MAX_MSGLEN);
  memset(buffer, 0xff, 4);
  memcpy(buffer + 4, data + 1, size - 1);
  msg.cursize = (int)size + 3;
  CL_PacketEvent(&from, &msg);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  svfuzz::StartOnce(Init);
  if (size < 1 || size > 4096) {
    return 0;
  }
  svfuzz::RunGuarded(PacketOne, data, size);
  cls.state = CONN_DISCONNECTED;
  return 0;
}
