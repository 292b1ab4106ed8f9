// The server's side of a client's channel with arbitrary traffic: packets from the
// client (current or legacy form, where the body is unscrambled with a key read from
// the packet itself and a command text of any content), and messages of any size to
// the client, which may go out in fragments, wait in the queue, overflow it and drop
// the slot. Packets leave through the loopback ring only.
//
// Input: byte 0 flags (1 legacy client, 2 every chunk is also sent to the client,
// 4 a large message is in flight first, 8 outgoing chunks are written in byte mode),
// bytes 1..4 the challenge, byte 5 the length (up to 63) of the key text that follows,
// then chunks, each a 16-bit length and its bytes.
#include "fuzz/msg_fuzz.h"
#include "server/sv_local.h"

static serverClient_t client;

static void SendMessage(const byte *bytes, int length, bool oob) {
  static byte data[MAX_MSGLEN + MSG_SPARE_BYTES];
  msg_t msg;
  MSG_Init(&msg, data, MAX_MSGLEN);
  if (length > MAX_MSGLEN) {
    length = MAX_MSGLEN;
  }
  memcpy(data, bytes, static_cast<size_t>(length));
  msg.cursize = length;
  msg.bit = length * 8;
  msg.oob = oob ? qtrue : qfalse;
  SV_Netchan_Transmit(&client, &msg);
}

// One packet from the client and, with flag 2, the same bytes as a message to it. The
// packet is an exact-size copy, so a read past its end is the sanitizer's to see.
static void Chunk(const uint8_t *bytes, size_t len, int flags) {
  byte *buf = msgfuzz::CopyInput(bytes, len);
  static msg_t msg;
  msgfuzz::Received(&msg, buf, len);
  MSGFUZZ_GUARDED({
    if (SV_Netchan_Process(&client, &msg)) {
      if (msg.cursize < 0 || msg.cursize > msg.maxsize || msg.readcount > msg.cursize) {
        abort();
      }
      MSG_Bitstream(&msg);
      for (int k = 0; k < 4; k++) (void)MSG_ReadLong(&msg);
    }
    if (flags & 2) {
      SendMessage(bytes, static_cast<int>(len), (flags & 8) != 0);
    }
  });
  errorRecoveryArmed = false;
  free(msg.data);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  // the rate reads the clock on every send: msgfuzz's clock never overflows
  msgfuzz::Init();
  if (size < 6 || size > 256 * 1024) {
    return 0;
  }
  const int flags = data[0];
  int challenge;
  memcpy(&challenge, data + 1, 4);
  size_t at = 6;
  size_t textLength = data[5] & 63;
  if (textLength > size - at) {
    textLength = size - at;
  }
  char text[64];
  memcpy(text, data + at, textLength);
  text[textLength] = '\0';
  at += textLength;

  memset(&client, 0, sizeof(client));
  client.queueTail = &client.queueHead;
  svs.clients = &client;
  svs.numClients = 1;
  netadr_t from;
  memset(&from, 0, sizeof(from));
  from.type = ADR_LOOPBACK;
  const bool legacy = (flags & 1) != 0;
  Netchan_Setup(NETSRC_SERVER, &client.netchan, &from, 0x1234, challenge, legacy);
  client.challenge = challenge;
  client.compat = legacy ? 1 : 0;
  client.state = CS_ACTIVE;
  for (int i = 0; i < MAX_RELIABLE_COMMANDS; i++) {
    Y_strncpyz(client.reliableCommands[i], text, MAX_STRING_CHARS);
  }
  Y_strncpyz(client.lastClientCommandString, text, sizeof(client.lastClientCommandString));

  static byte large[MAX_MSGLEN];
  if (flags & 4) {
    SendMessage(large, 5000, true);
  }
  for (int n = 0; n < 96 && at + 2 <= size; n++) {
    size_t len = static_cast<size_t>(data[at] | data[at + 1] << 8);
    at += 2;
    if (len > size - at) {
      len = size - at;
    }
    Chunk(data + at, len, flags);
    at += len;
    if (client.queueLength < 0 || client.queueLength > 64) {
      abort();
    }
  }
  // Everything still waiting goes out, then nothing is left.
  for (int i = 0; i < 2000 && SV_Netchan_TransmitNextFragment(&client) >= 0; i++) {
  }
  if (client.netchan.unsentFragments || client.queueHead || client.queueLength) {
    abort();
  }
  SV_Netchan_FreeQueue(&client);
  svs.clients = nullptr;
  svs.numClients = 0;
  return 0;
}
