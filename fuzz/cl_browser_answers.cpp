// The server browser's four answers with arbitrary bodies, from the master that was
// asked, from the server a status and a ping went to, and from a stranger. Each fills
// the lists within their bounds or is ignored.
#include <cstring>

#include "client/cl_browser.h"
#include "fuzz/cl_fuzz.h"

namespace {

const char *const kHeads[] = {"infoResponse\n", "statusResponse\n", "getserversResponse",
                              "getserversExtResponse"};

void Init() {
  // the client's sockets stay closed: the queries go nowhere
  clfuzz::StartClient("clbrowser", "+set sv_master1 127.0.0.1:27950");
  Cbuf_ExecuteText(EXEC_NOW, "globalservers 1 68\n");
  Cbuf_ExecuteText(EXEC_NOW, "serverstatus 127.0.0.1:27960\n");
  Cbuf_ExecuteText(EXEC_NOW, "ping 127.0.0.1:27960\n");
}

void PacketOne(const uint8_t *data, size_t size) {
  netadr_t from;
  NET_StringToAdr((data[0] & 4) ? "127.0.0.1:27950" : ((data[0] & 8) ? "127.0.0.2:27960"
                                                                     : "127.0.0.1:27960"),
                  &from, ADR_IP);
  clb.pingUpdateSource = (data[0] & 16) ? 0 : 2;
  static byte buffer[MAX_MSGLEN + MSG_SPARE_BYTES];
  msg_t msg;
  MSG_Init(&msg, buffer, MAX_MSGLEN);
  memset(buffer, 0xff, 4);
  const char *head = kHeads[data[0] & 3];
  const size_t headLength = strlen(head);
  memcpy(buffer + 4, head, headLength);
  memcpy(buffer + 4 + headLength, data + 1, size - 1);
  msg.cursize = (int)(4 + headLength + size - 1);
  CL_PacketEvent(&from, &msg);
  if (clb.numglobalservers > MAX_GLOBAL_SERVERS || clb.numlocalservers > MAX_OTHER_SERVERS ||
      clb.numGlobalServerAddresses > MAX_GLOBAL_SERVERS) {
    abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  svfuzz::StartOnce(Init);
  if (size < 1 || size > 4000) {
    return 0;
  }
  svfuzz::RunGuarded(PacketOne, data, size);
  return 0;
}
