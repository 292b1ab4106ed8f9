// Every sequenced message a client sends: acknowledgements, reliable client commands
// and user commands; the gamestate that primes a client and its activation.
#include "server/sv_local.h"

void SV_RunUserCommand(serverClient_t *cl, const usercmd_t *cmd) {
  cl->lastUsercmd = *cmd;
  if (cl->state != CS_ACTIVE || !gvm) {
    return;
  }
  VM_Call(gvm, 1, GE_CLIENT_THINK, (int)(cl - svs.clients));
}

int SV_RunClientCommand(serverClient_t *cl, const char *text) {
  Cmd_TokenizeString(text);
  if (cl->state == CS_ACTIVE && gvm) {
    VM_Call(gvm, 1, GE_CLIENT_COMMAND, (int)(cl - svs.clients));
  }
  return 1;
}

void SV_ParseClientMessage(serverClient_t *cl, msg_t *msg) {
  (void)cl;
  (void)msg;
}
void SV_SendClientGameState(serverClient_t *cl) { (void)cl; }
void SV_ActivateClient(serverClient_t *cl, const usercmd_t *cmd) {
  (void)cl;
  (void)cmd;
}
void SV_PrintLocations(serverClient_t *cl) { (void)cl; }
