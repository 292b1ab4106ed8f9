// Arbitrary bytes as a compressed connect request; whatever they expand to must
// compress and expand back to the same bytes.
#include "fuzz/msg_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  msgfuzz::Init();
  if (size < 1 || size > 2048) {
    return 0;
  }
  const int offset = data[0] % 16;
  const int room = 2048 + (data[0] >> 4) * 64;  // the buffer the packet was received in
  byte *buf = static_cast<byte *>(malloc(static_cast<size_t>(room)));
  memset(buf, 0xCD, static_cast<size_t>(room));
  memcpy(buf, data + 1, size - 1);
  msg_t msg;
  MSG_InitOOB(&msg, buf, room);
  msg.cursize = static_cast<int>(size - 1);
  Huff_Decompress(&msg, offset);
  if (msg.cursize > room) {
    abort();
  }
  if (msg.cursize > offset) {
    const int plain = msg.cursize - offset;
    const size_t cap = static_cast<size_t>(offset) + 4 * static_cast<size_t>(plain) + 64;
    byte *again = static_cast<byte *>(malloc(cap));
    memcpy(again, buf, static_cast<size_t>(msg.cursize));
    msg_t m2;
    MSG_InitOOB(&m2, again, static_cast<int>(cap));
    m2.cursize = msg.cursize;
    if (!Huff_Compress(&m2, offset)) {
      abort();  // four times the input is always room enough
    }
    Huff_Decompress(&m2, offset);
    if (m2.cursize != msg.cursize || memcmp(again, buf, static_cast<size_t>(msg.cursize)) != 0) {
      abort();
    }
    free(again);
  }
  free(buf);
  return 0;
}
