// The parts of client-slot handling that the level spawn and the game module's system
// calls reach: reliable commands, drops, user commands and client commands.
#include "server/sv_local.h"

void SV_SendReliableText(serverClient_t *cl, const char *text) {
  if (cl->state < CS_CONNECTED && cl->state != CS_ZOMBIE) {
    return;
  }
  // The client acknowledges what it has; more than a full ring unacknowledged means the
  // client is gone or hostile.
  if (cl->reliableSequence - cl->reliableAcknowledge >= MAX_RELIABLE_COMMANDS) {
    if (cl->state > CS_ZOMBIE) {
      SV_DisconnectClient(cl, "Server command overflow");
    }
    return;
  }
  cl->reliableSequence++;
  Y_strncpyz(cl->reliableCommands[cl->reliableSequence & (MAX_RELIABLE_COMMANDS - 1)], text,
             MAX_STRING_CHARS);
}

void SV_SendReliableTextAll(const char *text) {
  if (!svs.clients) {
    return;
  }
  for (int i = 0; i < SV_ClientCount(); i++) {
    if (svs.clients[i].state >= CS_PRIMED) {
      SV_SendReliableText(&svs.clients[i], text);
    }
  }
}

void SV_FreeClient(serverClient_t *cl) { (void)cl; }

void SV_DisconnectClientWithReason(serverClient_t *drop, const char *message,
                                   const char *reason) {
  if (drop->state <= CS_ZOMBIE) {
    return;
  }
  const bool isBot = drop->netchan.remoteAddress.type == ADR_BOT;
  if (message && message[0]) {
    SV_SendReliableTextAll(Com_TempFormat("print \"%s^7 %s\n\"", drop->name, message));
  }
  const int num = (int)(drop - svs.clients);
  if (gvm) {
    VM_Call(gvm, 1, GE_CLIENT_DISCONNECT, num);
  }
  if (isBot) {
    SV_BotFreeClient(num);
    return;
  }
  if (drop->netchan.remoteAddress.type != ADR_LOOPBACK) {
    SV_SendReliableText(drop, Com_TempFormat("disconnect \"%s\"", reason ? reason : ""));
  }
  drop->state = CS_ZOMBIE;
  drop->gentity = nullptr;
}

void SV_DisconnectClient(serverClient_t *drop, const char *reason) {
  SV_DisconnectClientWithReason(drop, reason, reason);
}

void SV_ClientThink(serverClient_t *cl, const usercmd_t *cmd) {
  cl->lastUsercmd = *cmd;
  if (cl->state != CS_ACTIVE || !gvm) {
    return;
  }
  VM_Call(gvm, 1, GE_CLIENT_THINK, (int)(cl - svs.clients));
}

void SV_RunClientCommand(serverClient_t *cl, const char *text) {
  Cmd_TokenizeString(text);
  if (cl->state == CS_ACTIVE && gvm) {
    VM_Call(gvm, 1, GE_CLIENT_COMMAND, (int)(cl - svs.clients));
  }
}
