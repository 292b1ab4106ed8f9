// The string readers and the typed readers over arbitrary bytes, in bit mode and in
// byte mode, as connectionless and sequenced packets are read.
#include "fuzz/msg_fuzz.h"

// The limit counts characters without the terminator, so callers pass the buffer size less one.
static void CheckString(const char *s, size_t limit) {
  const size_t len = strlen(s);
  if (len > limit) {
    abort();
  }
  for (size_t i = 0; i < len; i++) {
    // Where plain char is signed, bytes from 0x80 up are negative, and without the cast the test
    // would miss them.
    if (static_cast<unsigned char>(s[i]) >= 0x80 || s[i] == '%') {
      abort();  // replaced on reading
    }
  }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  msgfuzz::Init();
  if (size < 1 || size > MAX_MSGLEN) {
    return 0;
  }
  // Bit 0 picks byte mode and the other bits pick the first reader: 6 gives bit mode, starting at
  // case 3.
  const int plan = data[0];
  byte *buf = msgfuzz::CopyInput(data + 1, size - 1);
  msg_t msg;
  msgfuzz::Received(&msg, buf, size - 1);
  if (plan & 1) {
    MSG_BeginReadingOOB(&msg);
  }
  byte scratch[64];
  MSGFUZZ_GUARDED({
    for (int n = 0; n < 4096 && msg.readcount <= msg.cursize; n++) {
      switch (((plan >> 1) + n) & 7) {
        case 0: CheckString(MSG_ReadString(&msg), MAX_STRING_CHARS - 1); break;
        case 1: CheckString(MSG_ReadBigString(&msg), BIG_INFO_STRING - 1); break;
        case 2: {
          const char *line = MSG_ReadStringLine(&msg);
          CheckString(line, MAX_STRING_CHARS - 1);
          if (strchr(line, '\n')) abort();
          break;
        }
        case 3: MSG_ReadByte(&msg); break;
        case 4: MSG_ReadShort(&msg); break;
        case 5: MSG_ReadLong(&msg); break;
        // Lengths run from 0 to 63, so a read fits scratch.
        case 6: MSG_ReadData(&msg, scratch, (n * 7) % 64); break;
        default:
          // Widths run from -31 to 31, with 1 in place of zero (n = 31); byte mode skips this
          // turn.
          if (!(plan & 1)) MSG_ReadBits(&msg, (n % 63) - 31 == 0 ? 1 : (n % 63) - 31);
          break;
      }
    }
  });
  free(buf);
  return 0;
}
