// Connectionless traffic from peers: address texts as commands and server lists carry
// them, and arbitrary text and data sent back out as connectionless packets. Parsing
// must refuse or accept cleanly (an accepted address prints and parses back to the
// same address); sending must stay inside one packet and keep the bytes.
#include <string>

#include "fuzz/msg_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static bool ready = false;
  if (!ready) {
    ready = true;
    msgfuzz::Init();
    NET_SetNumericResolver(true);  // never a name server
    Cvar_Get("net_enabled", "3", 0);
  }
  if (size > 4096) {
    return 0;
  }
  const std::string text(reinterpret_cast<const char *>(data), size);
  const char *s = text.c_str();  // up to the first NUL, as a command argument would be

  netadr_t a;
  const int r = NET_StringToAdr(s, &a, static_cast<netadrtype_t>(size ? data[0] % 8 : 0));
  if (r < 0 || r > 2) abort();
  if (r != 0) {
    if (a.type == ADR_BAD) abort();
    const std::string printed = NET_AdrToStringWithPort(&a);
    if (a.type == ADR_IP || a.type == ADR_IP6) {
      netadr_t b;
      if (NET_StringToAdr(printed.c_str(), &b, ADR_UNSPEC) != 1) abort();
      if (!NET_CompareAdr(&a, &b)) abort();
    }
    (void)NET_IsLANAddress(&a);
  }

  // Out through the loopback as text and as compressed data, and back in.
  NET_ResetQueues();
  netadr_t loop;
  memset(&loop, 0, sizeof(loop));
  loop.type = ADR_LOOPBACK;
  NET_OutOfBandPrint(NETSRC_CLIENT, &loop, "%s", s);
  byte *buf = static_cast<byte *>(malloc(MAX_MSGLEN + MSG_SPARE_BYTES));
  msg_t msg;
  MSG_Init(&msg, buf, MAX_MSGLEN);
  netadr_t from;
  if (!NET_GetLoopPacket(NETSRC_SERVER, &from, &msg)) abort();
  const size_t textLen = strlen(s);
  const size_t expect = textLen >= MAX_PACKETLEN - 4 ? MAX_PACKETLEN : textLen + 4;
  if (static_cast<size_t>(msg.cursize) != expect) abort();
  if (memcmp(msg.data + 4, s, expect - 4 - (textLen >= MAX_PACKETLEN - 4 ? 1 : 0)) != 0) abort();

  NET_OutOfBandData(NETSRC_SERVER, &loop, data, static_cast<int>(size));
  MSG_Init(&msg, buf, MAX_MSGLEN);
  if (NET_GetLoopPacket(NETSRC_CLIENT, &from, &msg)) {
    const int sent = msg.cursize;
    MSG_InitOOB(&msg, buf, MAX_MSGLEN);
    msg.cursize = sent;
    if (sent > 12) {
      Huff_Decompress(&msg, 12);
    }
    // what was compressed comes back as it was
    if (static_cast<size_t>(msg.cursize) != size + 4 || memcmp(msg.data + 4, data, size) != 0) {
      abort();
    }
  }
  free(buf);
  return 0;
}
