// The two public queries: "getstatus" (the server settings and the player list) and
// "getinfo" (a short summary for server browsers). Both are answered to anyone, so
// both are rationed per address and together, before any work is done.
#include <cstring>

#include "server/sv_local.h"

// A query's echo token, at most this long, comes back as the "challenge" key.
#define QUERY_TOKEN_LIMIT 128
// The status reply stays inside one packet: the info text, its framing and the
// player lines together never pass this.
#define STATUS_TEXT_LIMIT 1395
#define STATUS_INFO_CHARS (MAX_INFO_STRING + 160)
#define STATUS_LINE_CHARS 64

// A single-player game of a client program answers no strangers.
static bool SV_QueriesClosed(void) {
  return Com_Client() &&
         (Cvar_VariableIntegerValue("g_gametype") == 2 ||
          Cvar_VariableIntegerValue("ui_singlePlayerActive") != 0);
}

static int SV_PlayerScore(int slot) {
  if (!level.gameClients) {
    return 0;
  }
  return SV_PlayerStateForClient(slot)->persistant[0];
}

// The challenge token of a status or info query that may be answered, or none: queries
// closed, the sender's or everyone's allowance spent, or an over-long token.
static const char *SV_QueryToken(const netadr_t *from, const char *who) {
  if (SV_QueriesClosed() || SV_RequestLimited(from, who)) {
    return nullptr;
  }
  if (SV_LimitQueryReply()) {
    Com_DPrintf("%s: rate limit exceeded, dropping request\n", who);
    return nullptr;
  }
  const char *token = Cmd_Argv(1);
  return strlen(token) > QUERY_TOKEN_LIMIT ? nullptr : token;
}

void SVC_Status(const netadr_t *from) {
  const char *token = SV_QueryToken(from, "SVC_Status");
  if (!token) {
    return;
  }

  char infostring[STATUS_INFO_CHARS];
  Y_strncpyz(infostring, Cvar_InfoString(CVAR_SERVERINFO, nullptr), sizeof(infostring));
  Info_SetValueForKey(infostring, MAX_INFO_STRING, "challenge", token);

  char players[STATUS_TEXT_LIMIT + 1];
  players[0] = '\0';
  int playerLength = 0;
  const int infoLength = (int)strlen(infostring);
  const int slots = svs.clients ? SV_ClientCount() : 0;
  for (int i = 0; i < slots; i++) {
    const serverClient_t *cl = &svs.clients[i];
    if (cl->state < CS_CONNECTED) {
      continue;
    }
    char line[STATUS_LINE_CHARS];
    Com_sprintf(line, sizeof(line), "%i %i \"%s\"\n", SV_PlayerScore(i), cl->ping, cl->name);
    const int lineLength = (int)strlen(line);
    // This line and every one after it stay out once the reply would pass the limit.
    if (infoLength + 16 + playerLength + lineLength > STATUS_TEXT_LIMIT) {
      break;
    }
    memcpy(players + playerLength, line, (size_t)lineLength + 1);
    playerLength += lineLength;
  }

  NET_OutOfBandPrint(NETSRC_SERVER, from, "statusResponse\n%s\n%s", infostring, players);
}

void SVC_Info(const netadr_t *from) {
  const char *token = SV_QueryToken(from, "SVC_Info");
  if (!token) {
    return;
  }

  // Reserved slots are not offered to browsers.
  const int slots = svs.clients ? SV_ClientCount() : 0;
  const int maxclients = sv_maxclients ? sv_maxclients->integer : 0;
  const int privateClients = sv_privateClients ? sv_privateClients->integer : 0;
  int clients = 0;
  int bots = 0;
  for (int i = privateClients > 0 ? privateClients : 0; i < slots; i++) {
    const serverClient_t *cl = &svs.clients[i];
    if (cl->state < CS_CONNECTED) {
      continue;
    }
    clients++;
    if (cl->netchan.remoteAddress.type == ADR_BOT) {
      bots++;
    }
  }

  char infostring[MAX_INFO_STRING];
  infostring[0] = '\0';
  Info_SetValueForKey(infostring, sizeof(infostring), "challenge", token);
  Info_SetValueForKey(infostring, sizeof(infostring), "protocol",
                      Cvar_VariableString("protocol"));
  Info_SetValueForKey(infostring, sizeof(infostring), "hostname",
                      Cvar_VariableString("sv_hostname"));
  Info_SetValueForKey(infostring, sizeof(infostring), "mapname",
                      Cvar_VariableString("mapname"));
  Info_SetValueForKey(infostring, sizeof(infostring), "clients", Com_TempFormat("%i", clients));
  Info_SetValueForKey(infostring, sizeof(infostring), "bots", Com_TempFormat("%i", bots));
  Info_SetValueForKey(infostring, sizeof(infostring), "sv_maxclients",
                      Com_TempFormat("%i", maxclients - privateClients));
  Info_SetValueForKey(infostring, sizeof(infostring), "gametype",
                      Com_TempFormat("%i", Cvar_VariableIntegerValue("g_gametype")));
  Info_SetValueForKey(infostring, sizeof(infostring), "pure",
                      Com_TempFormat("%i", Cvar_VariableIntegerValue("sv_pure")));
  Info_SetValueForKey(infostring, sizeof(infostring), "g_needpass",
                      Com_TempFormat("%d", Cvar_VariableIntegerValue("g_needpass")));
  Info_SetValueForKey(infostring, sizeof(infostring), "auth", Cvar_VariableString("auth"));
  const char *game = Cvar_VariableString("fs_game");
  if (game[0]) {
    Info_SetValueForKey(infostring, sizeof(infostring), "game", game);
  }
  Info_SetValueForKey(infostring, sizeof(infostring), "modversion",
                      Cvar_VariableString("g_modversion"));

  NET_OutOfBandPrint(NETSRC_SERVER, from, "infoResponse\n%s", infostring);
}
