// The server's side of each client's net channel.
#include "server/sv_local.h"

void SV_Netchan_Transmit(serverClient_t *cl, msg_t *msg) {
  MSG_WriteByte(msg, svc_EOF);
  Netchan_Transmit(&cl->netchan, msg->cursize, msg->data);
}

int SV_Netchan_TransmitNextFragment(serverClient_t *cl) {
  (void)cl;
  return -1;
}

bool SV_Netchan_Process(serverClient_t *cl, msg_t *msg) { return Netchan_Process(&cl->netchan, msg); }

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
  (void)cl;
  return 0;
}
