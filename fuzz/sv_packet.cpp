// Hostile packets at the server's door: arbitrary connectionless and sequenced packets
// from assorted sender addresses, handed to SV_PacketEvent on the running sample level
// with one connected client, so that sequenced packets also meet a live slot. The level
// comes from the build tree's sample content (the sample_map and ybgame_image targets);
// without it the slots are set up by hand. Nothing leaves the process: the network is
// off and the one client sits on the loopback queue.
#include <cstring>

#include "fuzz/sv_fuzz.h"

namespace {

void Init() {
  Fuzz_QuietPlatform();
  svfuzz::MakeHome("door");
  svfuzz::CopySampleLevel(true);
  svfuzz::StartEngine("0", 4, "+set rconPassword fuzz +set sv_reconnectlimit 0");
  if (!svfuzz::g_haveLevel) {
    svfuzz::FakeSlots(4, LEVEL_LOADING);
  }
}

netadr_t Sender(uint8_t pick) {
  netadr_t a;
  memset(&a, 0, sizeof(a));
  switch (pick % 4) {
    case 0:
      a.type = ADR_LOOPBACK;
      break;
    case 1:
      a.type = ADR_IP;
      a.ip[0] = 127;
      a.ip[3] = (byte)(1 + pick / 4 % 8);
      break;
    case 2:
      a.type = ADR_IP6;
      a.ip6[15] = 1;
      break;
    default:
      a.type = ADR_IP;
      a.ip[0] = 10;
      a.ip[3] = pick;
      break;
  }
  a.port = (uint16_t)(27960 + pick % 3);
  return a;
}

// One connected client on the loopback queue, qport 1234.
void EnsureClient() {
  if (!svfuzz::FindClient(1234)) {
    svfuzz::SendConnect(Sender(0));
  }
}

void Feed(const uint8_t *data, size_t size) {
  svfuzz::EnsureLevel();
  if (level.state != LEVEL_DEAD) {
    EnsureClient();
  }
  netadr_t from = Sender(data[0]);
  const uint8_t kind = data[1];
  byte buf[MAX_MSGLEN + MSG_SPARE_BYTES];
  memset(buf, 0, sizeof(buf));
  size_t n = 0;
  data += 2;
  size -= 2;
  if (kind % 3 == 0) {
    // connectionless
    memset(buf, 0xff, 4);
    n = 4;
  } else if (kind % 3 == 1) {
    // sequenced for the live client's qport
    Com_WriteLE32(buf, (uint32_t)((size ? data[0] : 0) | (kind << 24)));
    buf[4] = 1234 & 0xff;
    buf[5] = 1234 >> 8;
    n = 6;
  }
  const size_t room = MAX_MSGLEN - n;
  const size_t take = size < room ? size : room;
  memcpy(buf + n, data, take);
  n += take;
  msg_t msg;
  MSG_Init(&msg, buf, MAX_MSGLEN);
  msg.cursize = (int)n;
  SV_PacketEvent(&from, &msg);
  if (kind & 0x80) {
    SV_Frame(50);
  }
  NET_ResetQueues();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  svfuzz::StartOnce(Init);
  if (size >= 2) svfuzz::RunGuarded(Feed, data, size);
  return 0;
}
