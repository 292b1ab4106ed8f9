// Download blocks as a server could send them: the first byte picks the block the
// client expects, the rest follows a download command in a server message. The parser
// must read each block whole, write only what the announced size allows, and end the
// connection with a drop error where the Parts say so; the address sanitizer sees any
// access outside the client's records.
#include <cstring>

#include "fuzz/cl_fuzz.h"

namespace {

void Init() { clfuzz::StartClient("cldl"); }

void ParseOne(const uint8_t *data, size_t size) {
  memset(&cl, 0, sizeof(cl));
  memset(&clc, 0, sizeof(clc));
  clc.serverAddress.type = ADR_LOOPBACK;
  cls.state = CONN_CONNECTED;
  // a download under way, and one more pair so that a finished file moves on to it
  const int expected = data[0];
  clc.downloadBlock = expected == 255 ? 0x10000 : expected % 4;
  Y_strncpyz(clc.downloadName, "download/fuzz.pk3", sizeof(clc.downloadName));
  Y_strncpyz(clc.downloadTempName, "download/fuzz.pk3.tmp", sizeof(clc.downloadTempName));
  clc.downloadSize = 100000;
  Y_strncpyz(clc.downloadList, "@yxdv4/next.pk3@yxdv4/next.pk3", sizeof(clc.downloadList));
  static byte buffer[MAX_MSGLEN + MSG_SPARE_BYTES];
  msg_t msg;
  MSG_Init(&msg, buffer, MAX_MSGLEN);
  MSG_Bitstream(&msg);
  MSG_WriteLong(&msg, 0);
  MSG_WriteByte(&msg, svc_download);
  MSG_WriteData(&msg, data + 1, (int)size - 1);
  msg.readcount = 0;
  msg.bit = 0;
  CL_ParseServerMessage(&msg);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  svfuzz::StartOnce(Init);
  if (size < 1 || size > 8192) {
    return 0;
  }
  svfuzz::RunGuarded(ParseOne, data, size);
  CL_CloseDownloadFile();
  CL_HomeRootRemove("download/fuzz.pk3.tmp");
  cls.state = CONN_DISCONNECTED;
  return 0;
}
