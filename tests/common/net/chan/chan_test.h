// Helpers of the socket and channel tests.
#pragma once

#include <cstring>
#include <string>
#include <vector>

#include "common/core/common.h"
#include "common/core/sys.h"
#include "common/net/net.h"
#include "tests/support/dvtest.h"

namespace chantest {

extern int clockNow;  // what Sys_Milliseconds answers
void QuietNetworkCvars(void);

inline netadr_t Adr(const char *text) {
  netadr_t a;
  NET_StringToAdr(text, &a, ADR_UNSPEC);
  return a;
}

inline netadr_t Loopback() {
  netadr_t a;
  memset(&a, 0, sizeof(a));
  a.type = ADR_LOOPBACK;
  return a;
}

// One received packet.
struct Packet {
  netadr_t from;
  std::vector<byte> bytes;
};

// Takes every packet waiting in a side's loopback ring.
inline std::vector<Packet> DrainLoop(netsrc_t side) {
  std::vector<Packet> out;
  std::vector<byte> buf(MAX_MSGLEN + MSG_SPARE_BYTES);
  for (int i = 0; i < 64; i++) {
    msg_t m;
    MSG_Init(&m, buf.data(), MAX_MSGLEN);
    Packet p;
    if (!NET_GetLoopPacket(side, &p.from, &m)) break;
    p.bytes.assign(m.data, m.data + m.cursize);
    out.push_back(p);
  }
  return out;
}

}  // namespace chantest
