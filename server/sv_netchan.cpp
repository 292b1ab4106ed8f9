// The server's side of each client's net channel: the end byte on every message, the
// queue of messages waiting behind unsent fragments, the legacy protocol's scrambling in
// both directions, and the rate that spaces a client's packets.
#include "common/core/sys.h"
#include "server/sv_local.h"

// Messages that may wait behind one fragmented message. A legitimate client needs room
// for a download window of blocks behind a large message and a few more; a client that
// lets more pile up (it reads too slowly for what is sent to it) is dropped, so that no
// client can make the server hold an unbounded amount of memory for it.
#define SV_MAX_QUEUED_MESSAGES 64

// Byte positions of a message the legacy scrambling leaves alone: the first word of a
// server message, the head of three words of a client message.
#define SV_SCRAMBLE_START 4
#define CL_SCRAMBLE_START 12

// XORs data[start..end-1] with the evolving 8-bit key. The key text is taken character
// by character and starts again at its first character after its end, so an empty text
// keeps giving the character 0.
static void SV_Netchan_XorBytes(byte *data, int start, int end, int key, const char *text) {
  int index = 0;
  for (int i = start; i < end; i++) {
    if (!text[index]) {
      index = 0;
    }
    int c = (byte)text[index];
    if (text[index]) {
      index++;
    }
    if (c >= 128 || c == '%') {
      c = '.';
    }
    key = (key ^ (c << (i & 1))) & 0xff;
    data[i] = (byte)(data[i] ^ key);
  }
}

// Legacy clients: the body of an outgoing message, keyed by the sequence it is about to
// be sent with.
static void SV_Netchan_Scramble(const serverClient_t *cl, msg_t *msg, const char *text) {
  if (msg->cursize <= SV_SCRAMBLE_START) {
    return;
  }
  const int key = (cl->netchan.outgoingSequence ^ cl->challenge) & 0xff;
  SV_Netchan_XorBytes(msg->data, SV_SCRAMBLE_START, msg->cursize, key, text);
}

// Legacy clients: the body of an arriving message after its head of server id, message
// acknowledge and reliable acknowledge, keyed by those and the acknowledged command.
static void SV_Netchan_Unscramble(const serverClient_t *cl, msg_t *msg) {
  const int readcount = msg->readcount;
  const int bit = msg->bit;
  const qboolean oob = msg->oob;
  msg->oob = qfalse;
  const int serverId = MSG_ReadLong(msg);
  const int messageAcknowledge = MSG_ReadLong(msg);
  const int reliableAcknowledge = MSG_ReadLong(msg);
  msg->oob = oob;
  msg->bit = bit;
  msg->readcount = readcount;
  const char *text = cl->reliableCommands[reliableAcknowledge & (MAX_RELIABLE_COMMANDS - 1)];
  const int key = (serverId ^ messageAcknowledge ^ cl->challenge) & 0xff;
  int end = msg->cursize;
  if (end > msg->maxsize) {
    end = msg->maxsize;
  }
  SV_Netchan_XorBytes(msg->data, readcount + CL_SCRAMBLE_START, end, key, text);
}

static void SV_Netchan_Send(serverClient_t *cl, msg_t *msg, const char *keyText) {
  if (cl->compat && msg->cursize > 3) {
    SV_Netchan_Scramble(cl, msg, keyText);
  }
  Netchan_Transmit(&cl->netchan, msg->cursize, msg->data);
}

void SV_Netchan_Transmit(serverClient_t *cl, msg_t *msg) {
  MSG_WriteByte(msg, svc_EOF);
  // A message that had room for its body but not for the end byte cannot be sent as it
  // is (the channel refuses anything longer than a message): send it empty, its
  // reliable commands go again with the next one.
  if (msg->overflowed || msg->cursize > MAX_MSGLEN) {
    Com_Printf("WARNING: msg overflowed for %s\n", cl->name);
    MSG_Clear(msg);
    MSG_WriteByte(msg, svc_EOF);
  }
  if (cl->netchan.unsentFragments || cl->queueHead) {
    Com_DPrintf("#462 SV_Netchan_Transmit: unsent fragments, stacked\n");
    if (cl->queueLength >= SV_MAX_QUEUED_MESSAGES) {
      // The drop frees the queue and leaves the slot a zombie; the caller's message is
      // simply not sent. Later messages to the zombie start a new queue.
      SV_DisconnectClient(cl, "Outgoing message queue overflow");
      return;
    }
    svQueuedMessage_t *q = (svQueuedMessage_t *)Z_Malloc((int)sizeof(svQueuedMessage_t));
    MSG_Copy(&q->msg, q->data, (int)sizeof(q->data), msg);
    if (cl->compat) {
      Y_strncpyz(q->commandText, cl->lastClientCommandString, sizeof(q->commandText));
    }
    q->next = nullptr;
    // The tail is only trusted while something is queued: a record copied or zeroed
    // elsewhere may carry a stale one.
    if (!cl->queueHead) {
      cl->queueTail = &cl->queueHead;
    }
    *cl->queueTail = q;
    cl->queueTail = &q->next;
    cl->queueLength++;
    return;
  }
  SV_Netchan_Send(cl, msg, cl->lastClientCommandString);
}

int SV_Netchan_TransmitNextFragment(serverClient_t *cl) {
  if (cl->netchan.unsentFragments) {
    Netchan_TransmitNextFragment(&cl->netchan);
    return SV_MsecUntilRateAllows(cl);
  }
  svQueuedMessage_t *q = cl->queueHead;
  if (!q) {
    return -1;
  }
  Com_DPrintf("#462 Netchan_TransmitNextFragment: popping a queued message for transmit\n");
  SV_Netchan_Send(cl, &q->msg, q->commandText);
  cl->queueHead = q->next;
  if (cl->queueLength > 0) {
    cl->queueLength--;
  }
  if (cl->queueHead) {
    Com_DPrintf("#462 Netchan_TransmitNextFragment: remaining queued message\n");
  } else {
    Com_DPrintf("#462 Netchan_TransmitNextFragment: emptied queue\n");
    cl->queueTail = &cl->queueHead;
    cl->queueLength = 0;
  }
  Z_Free(q);
  return SV_MsecUntilRateAllows(cl);
}

bool SV_Netchan_Process(serverClient_t *cl, msg_t *msg) {
  if (!Netchan_Process(&cl->netchan, msg)) {
    return false;
  }
  if (cl->compat) {
    SV_Netchan_Unscramble(cl, msg);
  }
  return true;
}

void SV_Netchan_FreeQueue(serverClient_t *cl) {
  for (svQueuedMessage_t *m = cl->queueHead; m;) {
    svQueuedMessage_t *next = m->next;
    Z_Free(m);
    m = next;
  }
  cl->queueHead = nullptr;
  cl->queueTail = &cl->queueHead;
  cl->queueLength = 0;
}

int SV_MsecUntilRateAllows(const serverClient_t *cl) {
  if (!cl->rate) {
    return 0;
  }
  const int header = cl->netchan.remoteAddress.type == ADR_IP6 ? 48 : 28;
  const int64_t size = (int64_t)cl->netchan.lastSentSize + header;
  const float timescale = com_timescale ? com_timescale->value : 1.0f;
  int64_t bytesPerSecond = (int64_t)((float)cl->rate * timescale);
  if (bytesPerSecond < 1) {
    bytesPerSecond = 1;  // a scale of 0 must not divide by zero: the longest wait
  }
  const int64_t wait = size * 1000 / bytesPerSecond;
  const int64_t elapsed = (int64_t)Sys_Milliseconds() - cl->netchan.lastSentTime;
  if (wait < elapsed) {
    return 0;
  }
  const int64_t left = wait - elapsed;
  return left > 0x7fffffff ? 0x7fffffff : (int)left;
}
