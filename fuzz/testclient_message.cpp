// The test client's server-message parser on arbitrary input: up to four messages in a
// row (each behind a 16-bit little-endian length), so that snapshots can be decoded
// against earlier ones. Nothing may crash, and nothing may reach the engine's error
// path (the fuzz harness turns any program exit into an abort).
#include <cstdint>
#include <cstring>

#include "fuzz/support/harness.h"
#include "tc_local.h"

namespace {

testclient::Client *g_client;

bool Setup() {
  Fuzz_QuietPlatform();
  Harness_InitCore(nullptr, nullptr);
  g_client = new testclient::Client("127.0.0.1");
  return true;
}

byte g_buffer[MAX_MSGLEN + 4 + MSG_SPARE_BYTES];

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static const bool ready = Setup();
  (void)ready;
  testclient::ClientData *d = g_client->data();
  memset(d, 0, sizeof(*d));
  d->state = testclient::TC_CONNECTED;
  d->packetDup = 1;
  size_t at = 0;
  for (int n = 0; n < 4 && at + 2 <= size; n++) {
    size_t length = (size_t)data[at] | (size_t)data[at + 1] << 8;
    at += 2;
    if (length > size - at) length = size - at;
    if (length > MAX_MSGLEN) length = MAX_MSGLEN;
    memcpy(g_buffer, data + at, length);
    at += length;
    msg_t msg;
    MSG_Init(&msg, g_buffer, MAX_MSGLEN + 4);
    msg.cursize = (int)length;
    d->serverMessageSequence++;
    d->error[0] = 0;
    testclient::TC_ParseServerMessage(g_client, d, &msg);
  }
  return 0;
}
