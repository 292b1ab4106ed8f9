// Server start-up, level spawn, configstrings, user info and shutdown.
#include <cstdlib>

#include "common/core/sys.h"
#include "server/sv_local.h"

// Keeps the server's two global records and carries the server from cvar registration through
// level spawns to shutdown. SV_Init must run first, because SV_SpawnLevel reads the cvar pointers
// it sets without testing them. svs lives from SV_Startup to SV_Shutdown and holds the client
// slots, while level is wiped by SV_ClearLevel at each spawn. A spawn stops the old game module,
// rebuilds memory and files, loads the new map and module, takes baselines, reconnects the
// remaining clients and then publishes the configstrings. SV_SetConfigstring is the gate for later
// changes: it stores the text and, depending on level and client state, sends it, marks it or does
// neither.
serverPersistent_t svs;
serverLevel_t level;

// Null until SV_Init has run; SV_ClientCount, SV_ClearLevel and the user info functions test for
// that.
cvar_t *sv_fps;
cvar_t *sv_maxclients;
cvar_t *sv_privateClients;
cvar_t *sv_levelTimeReset;
cvar_t *sv_pure;
cvar_t *sv_killserver;
cvar_t *sv_nofallDamage;
cvar_t *sv_gametype;
cvar_t *sv_filter;
static cvar_t *sv_minRate;
static cvar_t *sv_maxRate;
static cvar_t *sv_lanForceRate;

// ---------------------------------------------------------------- configstrings

void SV_SendConfigstringToClient(serverClient_t *cl, int index) {
  const char *text = level.configstrings[index] ? level.configstrings[index] : "";
  const int len = (int)strlen(text);
  // A text of exactly 999 characters still fits one "cs" command; from 1000 on it is split, so
  // there are at least two pieces and the last is sent as "bcs2".
  if (len < 1000) {
    SV_SendReliableText(cl, Com_TempFormat("cs %i \"%s\"", index, text));
    return;
  }
  // Longer texts travel in pieces of 999 characters that the client joins again.
  char piece[1000];
  int sent = 0;
  // With 2500 characters the pieces are "bcs0" with 999, "bcs1" with 999 (1501 were left) and
  // "bcs2" with 502. With 1998 the second piece has 999 left, which is not more than 999, so it is
  // already the closing "bcs2".
  while (sent < len) {
    const char *cmd;
    if (sent == 0) {
      cmd = "bcs0";
    } else if (len - sent > 999) {
      cmd = "bcs1";
    } else {
      cmd = "bcs2";
    }
    int n = len - sent;
    if (n > 999) {
      n = 999;
    }
    memcpy(piece, text + sent, (size_t)n);
    piece[n] = '\0';
    SV_SendReliableText(cl, Com_TempFormat("%s %i \"%s\"", cmd, index, piece));
    sent += n;
  }
}

// A slot without a game entity counts as not skipping, so the flag only matters once gentity is
// set.
static bool SV_SkipsServerInfo(const serverClient_t *cl) {
  return cl->gentity && (cl->gentity->r.serverFlags & SVF_SKIPCONFIGSTRINGS);
}

void SV_SetConfigstring(int index, const char *val) {
  // The cast turns a negative index into a huge value, so one comparison rejects both ends of the
  // range.
  if ((unsigned)index >= MAX_CONFIGSTRINGS) {
    Com_Error(ERR_DROP, "SV_SetConfigstring: bad index %i", index);
  }
  if (!val) {
    val = "";
  }
  // An unchanged text costs neither an allocation nor any traffic to the clients.
  if (level.configstrings[index] && !strcmp(val, level.configstrings[index])) {
    return;
  }
  // Copied before the old text is freed, since val may point into that old text, for example at
  // its tail.
  char *copy = Z_CopyString(val);
  if (level.configstrings[index]) {
    Z_Free(level.configstrings[index]);
  }
  level.configstrings[index] = copy;

  // While a level loads, texts are only stored; clients receive them with the gamestate. A restart
  // lets changes through although the state is not LEVEL_RUNNING.
  if ((level.state != LEVEL_RUNNING && !level.restarting) || !svs.clients) {
    return;
  }
  for (int i = 0; i < SV_ClientCount(); i++) {
    serverClient_t *cl = &svs.clients[i];
    if (cl->state == CS_ACTIVE) {
      if (index == 0 && SV_SkipsServerInfo(cl)) {
        continue;
      }
      SV_SendConfigstringToClient(cl, index);
    } else if (cl->state == CS_PRIMED) {
      // A primed client only gets a mark, which SV_SendPendingConfigstrings turns into a send.
      // Several changes before that call collapse into one, carrying the latest text.
      cl->csUpdated[index] = 1;
    }
  }
}

void SV_SendPendingConfigstrings(serverClient_t *cl) {
  for (int i = 0; i < MAX_CONFIGSTRINGS; i++) {
    if (!cl->csUpdated[i]) {
      continue;
    }
    // The mark stays set here, so a later call sends the server info if the entity has lost the
    // flag by then.
    if (i == 0 && SV_SkipsServerInfo(cl)) {
      continue;
    }
    SV_SendConfigstringToClient(cl, i);
    cl->csUpdated[i] = 0;
  }
}

void SV_GetConfigstring(int index, char *buffer, int bufferSize) {
  if (bufferSize < 1) {
    Com_Error(ERR_DROP, "SV_GetConfigstring: bufferSize == %i", bufferSize);
  }
  if ((unsigned)index >= MAX_CONFIGSTRINGS) {
    Com_Error(ERR_DROP, "SV_GetConfigstring: bad index %i", index);
  }
  Y_strncpyz(buffer, level.configstrings[index] ? level.configstrings[index] : "", bufferSize);
}

// ---------------------------------------------------------------- user info

void SV_SetUserinfo(int index, const char *val) {
  // These tests also cover the time before SV_Init and the time without a server, when there is no
  // slot array to index.
  if (index < 0 || !sv_maxclients || index >= SV_ClientCount() || !svs.clients) {
    Com_Error(ERR_DROP, "SV_SetUserinfo: bad index %i", index);
  }
  if (!val) {
    val = "";
  }
  serverClient_t *cl = &svs.clients[index];
  Y_strncpyz(cl->userinfo, val, sizeof(cl->userinfo));
  // The name is kept apart from the user info and has to be refreshed with it, or the two would
  // disagree.
  Y_strncpyz(cl->name, Info_ValueForKey(val, "name"), sizeof(cl->name));
}

void SV_GetUserinfo(int index, char *buffer, int bufferSize) {
  if (bufferSize < 1) {
    Com_Error(ERR_DROP, "SV_GetUserinfo: bufferSize == %i", bufferSize);
  }
  if (index < 0 || !sv_maxclients || index >= SV_ClientCount() || !svs.clients) {
    Com_Error(ERR_DROP, "SV_GetUserinfo: bad index %i", index);
  }
  Y_strncpyz(buffer, svs.clients[index].userinfo, bufferSize);
}

// ---------------------------------------------------------------- gamestate room

void SV_WriteGamestateStrings(msg_t *msg, bool currentInfo) {
  for (int i = 0; i < MAX_CONFIGSTRINGS; i++) {
    const char *text = level.configstrings[i];
    // The stored strings 0 and 1 are only as fresh as their last SV_SetConfigstring, so a caller
    // that needs today's values has them built from the cvars.
    if (currentInfo && i == 0) {
      text = Cvar_InfoString(CVAR_SERVERINFO, nullptr);
    } else if (currentInfo && i == 1) {
      text = Cvar_InfoString_Big(CVAR_SYSTEMINFO, nullptr);
    }
    // Empty strings are left out of the message altogether, which keeps the gamestate small.
    if (!text || !text[0]) {
      continue;
    }
    MSG_WriteByte(msg, svc_configstring);
    MSG_WriteShort(msg, i);
    MSG_WriteBigString(msg, text);
  }
  // Baselines are written as differences from an all-zero entity, so the reader needs no earlier
  // state to rebuild them.
  entityState_t nullstate;
  memset(&nullstate, 0, sizeof(nullstate));
  for (int i = 0; i < MAX_GENTITIES; i++) {
    if (!level.baselineUsed[i]) {
      continue;
    }
    MSG_WriteByte(msg, svc_baseline);
    MSG_WriteDeltaEntity(msg, &nullstate, &level.svEntities[i].baseline, true);
  }
}

// Measures by writing a complete trial gamestate into a scratch buffer that is never sent; the
// numbers in it matter only for the room they take. The buffer is static, so calls must not
// overlap.
int SV_GamestateSpaceLeft(void) {
  static byte data[MAX_MSGLEN + MSG_SPARE_BYTES];
  msg_t msg;
  MSG_Init(&msg, data, MAX_MSGLEN);
  MSG_WriteLong(&msg, 7);
  for (int i = 0; i < 256; i++) {
    MSG_WriteByte(&msg, i & 127);
  }
  MSG_WriteByte(&msg, svc_gamestate);
  MSG_WriteLong(&msg, 7);
  SV_WriteGamestateStrings(&msg, true);
  MSG_WriteByte(&msg, svc_EOF);
  MSG_WriteLong(&msg, 7);
  MSG_WriteLong(&msg, level.checksumFeed);
  MSG_WriteByte(&msg, svc_EOF);
  // Rounds the bit position up to whole bytes: 17 bits give (17 + 7) >> 3 = 3.
  const int used = (msg.bit + 7) >> 3;
  // The result is signed: were more than 15872 bytes used, it would be negative, and the
  // comparison in SV_SpawnLevel would still refuse the pak list.
  return 15872 - used;
}

// ---------------------------------------------------------------- level

void SV_ClearLevel(void) {
  // The strings are separate allocations owned by the level, so they must be released before the
  // memset wipes the pointers to them.
  for (int i = 0; i < MAX_CONFIGSTRINGS; i++) {
    if (level.configstrings[i]) {
      Z_Free(level.configstrings[i]);
      level.configstrings[i] = nullptr;
    }
  }
  // The memset would lose the level time, which has to survive unless "sv_levelTimeReset" asks for
  // a fresh start. Everything else, including restartTime and the state, ends up zero.
  const int keptTime = level.time;
  memset(&level, 0, sizeof(level));
  if (!sv_levelTimeReset || !sv_levelTimeReset->integer) {
    level.time = keptTime;
  }
}

// Builds the client array for the first level of a server run. It must not run twice without
// SV_Shutdown between, since the old array would be lost; svs.initialized guards that.
static void SV_Startup(void) {
  if (svs.initialized) {
    Com_Error(ERR_FATAL, "SV_Startup: svs.initialized");
  }
  sv_maxclients = Cvar_Get("sv_maxclients", "8", 0);
  // SV_SpawnLevel takes a set modified flag as an order to resize, so it is cleared once the value
  // is in use.
  sv_maxclients->modified = false;
  if (sv_maxclients->integer < 1) {
    Cvar_SetEx("sv_maxclients", "1", true);
  }
  svs.clients = (serverClient_t *)Z_TagMalloc((int)sizeof(serverClient_t) * sv_maxclients->integer,
                                              TAG_CLIENTS);
  memset(svs.clients, 0, sizeof(serverClient_t) * (size_t)sv_maxclients->integer);
  // SV_ClientCount never goes above this number, even when the cvar is raised later.
  svs.numClients = sv_maxclients->integer;
  svs.initialized = 1;
  svs.numSnapshotEntities = SNAPSHOT_ENTITIES;
  if (sv_killserver->integer) {
    Cvar_Set("sv_killserver", "0");
  }
  Cvar_Set("sv_running", "1");
  NET_JoinMulticast6();
}

// Rebuilds the client array for a new "sv_maxclients" without moving anyone: a slot's index is its
// client number. The highest slot in use therefore sets the lower limit. With slots 0, 2 and 5 in
// use n becomes 6, so a wish for 4 is raised to 6.
static void SV_ResizeClientArray(void) {
  int n = 1;
  // The array's own count: the cvar may already hold the new value.
  const int old = svs.numClients;
  for (int i = 0; i < old; i++) {
    if (svs.clients[i].state > CS_ZOMBIE) {
      n = i + 1;
    }
  }
  sv_maxclients = Cvar_Get("sv_maxclients", "8", 0);
  sv_maxclients->modified = false;
  if (sv_maxclients->integer < n) {
    // forced: the cvar is latched, and the slot in use must exist now
    Cvar_SetEx("sv_maxclients", Com_TempFormat("%i", n), true);
  }
  const int count = sv_maxclients->integer;
  if (count == old) {
    return;
  }
  // Slots from n upward hold no connected client, so only the first n are worth saving.
  const int keep = n < old ? n : old;
  serverClient_t *saved =
      (serverClient_t *)Hunk_AllocateTempMemory((int)sizeof(serverClient_t) * keep);
  for (int i = 0; i < keep; i++) {
    if (svs.clients[i].state > CS_ZOMBIE) {
      saved[i] = svs.clients[i];
    } else {
      // Zero is CS_FREE, so the copy back below passes over this record.
      memset(&saved[i], 0, sizeof(saved[i]));
    }
  }
  Z_Free(svs.clients);
  svs.clients = (serverClient_t *)Z_TagMalloc((int)sizeof(serverClient_t) * count, TAG_CLIENTS);
  memset(svs.clients, 0, sizeof(serverClient_t) * (size_t)count);
  for (int i = 0; i < keep && i < count; i++) {
    if (saved[i].state > CS_ZOMBIE) {
      svs.clients[i] = saved[i];
    }
  }
  Hunk_FreeTempMemory(saved);
  svs.numClients = count;
  svs.numSnapshotEntities = SNAPSHOT_ENTITIES;
}

// Moves the level on by 100 ms for the game module and the bots. The three calls before the
// baselines take a level starting at 8 to 308, and the baselines then record the entities as those
// frames left them.
static void SV_RunSettlingFrame(void) {
  level.time += 100;
  VM_Call(gvm, 1, GE_RUN_FRAME, level.time);
  SV_BotThinkFrame(level.time);
}

void SV_SpawnLevel(const char *mapname, bool killBots) {
  char name[MAX_YPATH];
  Y_strncpyz(name, mapname, sizeof(name));  // the caller's text may live in a cvar we change

  // The module has to stop while the memory and the map it works with still exist; both go away at
  // Hunk_Clear and CM_UnloadMap.
  SV_StopGameModule();
  Com_Printf("------ Server Initialization ------\n");
  Com_Printf("Server: %s\n", name);
  Sys_SetStatus("Initializing server...");

  const comClient_t *client = Com_Client();
  if (client && client->MapLoading) {
    client->MapLoading();
  }
  if (client && client->ShutdownAll) {
    client->ShutdownAll();
  }

  Hunk_Clear();
  CM_UnloadMap();
  // A running server needs a timescale above zero; SV_Shutdown lowers the limit to 0 again.
  Cvar_CheckRange(com_timescale, "0.001", nullptr, CV_FLOAT);

  // A new run creates the slots, while a later level keeps them and resizes only after the cvar
  // changed.
  if (!com_sv_running->integer) {
    SV_Startup();
  } else if (sv_maxclients->modified) {
    SV_ResizeClientArray();
  }

  FS_SetPureList("", "");
  FS_SetReferencedPaks("", "");
  FS_ClearPakReferences(0);

  // The ring lives on the hunk that was just cleared, so each level has to allocate it again
  // before the snapshot storage is reset.
  svs.snapshotEntities = (entityState_t *)Hunk_Alloc(
      (int)sizeof(entityState_t) * svs.numSnapshotEntities, h_high);
  SV_ResetSnapshotStorage();
  // Flips one bit on every spawn (0, 4, 0, ...), so two levels in a row never share its value.
  svs.snapFlagServerCount ^= 4;
  Cvar_Set("nextmap", "map_restart 0");

  // Level-time carry-over: clients see a server time that never goes backwards.
  if (!sv_levelTimeReset->integer && !level.restartTime) {
    // Only a connected client could notice time running backwards, so with nobody there the clock
    // starts over.
    bool anyConnected = false;
    for (int i = 0; i < SV_ClientCount(); i++) {
      if (svs.clients[i].state >= CS_CONNECTED) {
        anyConnected = true;
      }
      svs.clients[i].timeOffset = 0;
    }
    if (!anyConnected) {
      level.time = 0;
    }
  } else {
    for (int i = 0; i < SV_ClientCount(); i++) {
      serverClient_t *cl = &svs.clients[i];
      // With a reset clock, a connected client keeps the old time as its offset. If the last level
      // ended at 600000 and this one is at 308, the client's time is 600308. This must be read
      // before SV_ClearLevel, which zeroes level.time in that case.
      cl->timeOffset =
          (sv_levelTimeReset->integer && cl->state >= CS_CONNECTED) ? level.time : 0;
    }
  }

  SV_ClearLevel();
  // Gives every index an allocated empty string in place of the null that SV_ClearLevel left.
  for (int i = 0; i < MAX_CONFIGSTRINGS; i++) {
    level.configstrings[i] = Z_CopyString("");
  }
  if (client) {
    Cvar_Set("cl_paused", "0");
  }
  sv_pure = Cvar_Get("sv_pure", "1", CVAR_SYSTEMINFO | CVAR_LATCH);

  srand((unsigned)Com_Milliseconds());
  // Drawn after SV_ClearLevel, which would zero it, and before FS_Startup, which takes it as
  // input.
  Com_RandomBytes((byte *)&level.checksumFeed, sizeof(level.checksumFeed));
  FS_Startup(level.checksumFeed);

  Sys_SetStatus("Loading map %s", name);
  int checksum = 0;
  CM_LoadMap(Com_TempFormat("maps/%s.bsp", name), false, &checksum);
  Cvar_Set("mapname", name);
  Cvar_Set("sv_mapChecksum", Com_TempFormat("%i", checksum));

  level.serverId = level.restartedServerId = level.checksumFeedServerId = com_frameTime;
  Cvar_Set("sv_serverid", Com_TempFormat("%i", level.serverId));

  SV_ResetSectors();
  level.state = LEVEL_LOADING;
  // Keeps the module from starting at time 0; the first settling frame of such a level then runs
  // at 108.
  if (level.time == 0) {
    level.time = 8;
  }

  SV_LoadGameModule();
  sv_gametype->modified = false;
  sv_pure->modified = false;

  for (int i = 0; i < 3; i++) {
    SV_RunSettlingFrame();
  }

  for (int i = 0; i < level.numEntities; i++) {
    gameEntity_t *ent = SV_GentityForNumber(i);
    // Only linked entities get a baseline. baselineUsed records which ones, and
    // SV_WriteGamestateStrings sends no others.
    if (!ent->r.linked) {
      continue;
    }
    ent->s.number = i;
    level.svEntities[i].baseline = ent->s;
    level.baselineUsed[i] = 1;
  }
  SV_ForgetEntityDeltas();  // deltas from the baselines are encoded anew

  // Clients left from the previous level are presented to the new game module, which may refuse
  // them. This needs the module loaded and comes after the baselines.
  for (int i = 0; i < SV_ClientCount(); i++) {
    serverClient_t *cl = &svs.clients[i];
    if (cl->state < CS_CONNECTED) {
      continue;
    }
    const bool isBot = cl->netchan.remoteAddress.type == ADR_BOT;
    if (isBot && killBots) {
      SV_DisconnectClient(cl, "was kicked");
      continue;
    }
    if (isBot && (!level.gentities || i >= level.numEntities)) {
      SV_DisconnectClient(cl, "was kicked");  // no game entity for the bot any more
      continue;
    }
    // Zero means accepted. Anything else is the refusal text's address as the module sees it,
    // which SV_GameDataPointer turns into a usable pointer.
    const intptr_t denied = VM_Call(gvm, 3, GE_CLIENT_CONNECT, i, 0, isBot ? 1 : 0);
    if (denied) {
      const char *text = (const char *)SV_GameDataPointer(denied);
      SV_DisconnectClient(cl, text ? text : "");
      continue;
    }
    if (!isBot) {
      // A human client falls back to connected, even from active, since it still needs this
      // level's gamestate. A bot has no such exchange and is made active right here.
      cl->state = CS_CONNECTED;
    } else {
      cl->state = CS_ACTIVE;
      gameEntity_t *ent = SV_GentityForNumber(i);
      ent->s.number = i;
      cl->gentity = ent;
      // Puts the delta base out of reach: at outgoing sequence 100 it becomes 67, 33 messages
      // back, while only 32 frames are kept. The bot's first snapshot thus builds on nothing from
      // the old level.
      cl->deltaMessage = cl->netchan.outgoingSequence - (PACKET_BACKUP + 1);
      cl->lastSnapshotTime = svs.time - 9999;
      VM_Call(gvm, 1, GE_CLIENT_BEGIN, i);
    }
  }

  // One more frame, now with the clients that were let back in.
  SV_RunSettlingFrame();
  svs.time += 100;

  // References for pure clients.
  FS_MarkFileReferenced("vm/cgame.yvm");
  FS_MarkFileReferenced("vm/ui.yvm");
  FS_ReferencedPakNames(name);
  // When exclusions were applied, the two module files are marked again before the names and
  // checksums are published below.
  if (FS_ApplyExcludeReference()) {
    FS_MarkFileReferenced("vm/cgame.yvm");
    FS_MarkFileReferenced("vm/ui.yvm");
  }
  Cvar_Set("sv_referencedPakNames", FS_ReferencedPakNames(name));
  Cvar_Set("sv_referencedPaks", FS_ReferencedPakChecksums(name));
  // Both are system info cvars, so last level's lists must be emptied before the room for the new
  // one is measured.
  Cvar_Set("sv_paks", "");
  Cvar_Set("sv_pakNames", "");

  if (sv_pure->integer) {
    bool overflowed = false, truncated = false;
    const char *sums = FS_LoadedPakChecksums(&overflowed);
    char sumCopy[BIG_INFO_STRING];
    Y_strncpyz(sumCopy, sums, sizeof(sumCopy));
    const char *info = Cvar_InfoString_Big(CVAR_SYSTEMINFO, &truncated);
    if (truncated) {
      Com_Printf("^3WARNING: truncated systeminfo!\n");
    }
    const int len = (int)strlen(sumCopy);
    // The list must fit the gamestate as well as the system info string. If it doesn't, "sv_paks"
    // stays empty and the level starts all the same.
    if (len + 9 > SV_GamestateSpaceLeft() || len + 9 + (int)strlen(info) > BIG_INFO_STRING - 1 ||
        overflowed) {
      Com_DPrintf("^3WARNING: skipping sv_paks setup to avoid gamestate overflow\n");
    } else {
      Cvar_Set("sv_paks", sumCopy);
      if (!sumCopy[0]) {
        Com_Printf("^3WARNING: sv_pure set but no PK3 files loaded\n");
      }
    }
  }

  // Has to follow the last change to the system info cvars above. The state is still
  // LEVEL_LOADING, so the strings are stored without being sent, and clearing the flags marks
  // these changes as published.
  SV_SetConfigstring(1, Cvar_InfoString_Big(CVAR_SYSTEMINFO, nullptr));
  cvarModifiedFlags &= ~(unsigned)CVAR_SYSTEMINFO;
  SV_SetConfigstring(0, Cvar_InfoString(CVAR_SERVERINFO, nullptr));
  cvarModifiedFlags &= ~(unsigned)CVAR_SERVERINFO;

  // From here on SV_SetConfigstring passes changes on to the clients.
  level.state = LEVEL_RUNNING;
  // A time far in the past makes the next heartbeat due at once.
  svs.nextHeartbeatTime = -9999999;
  Hunk_SetMark();

  Com_Printf("-----------------------------------\n");
  Sys_SetStatus("Running map %s", name);
}

// Starts the current map afresh with its clock at zero. The server is shut down first only if
// someone is connected, and the new level comes from a queued "map" command rather than a direct
// call.
void SV_RestartMap(const char *reason) {
  level.restartTime = 0;
  level.time = 0;
  char mapname[256];
  Y_strncpyz(mapname, Cvar_VariableString("mapname"), sizeof(mapname));
  if (svs.clients) {
    for (int i = 0; i < SV_ClientCount(); i++) {
      if (svs.clients[i].state >= CS_CONNECTED) {
        SV_Shutdown(reason);
        // SV_Shutdown has freed the slot array and zeroed svs, so the loop must not go round
        // again.
        break;
      }
    }
  }
  Cbuf_AddText(Com_TempFormat("map %s\n", mapname));
}

// ---------------------------------------------------------------- start-up

static cvar_t *SV_IntCvar(const char *name, const char *value, unsigned flags, const char *min,
                          const char *max) {
  cvar_t *cv = Cvar_Get(name, value, flags);
  // A null limit leaves that side open, as with "sv_timeout", which has a minimum of 4 and no
  // maximum.
  Cvar_CheckRange(cv, min, max, CV_INTEGER);
  return cv;
}

// Registers commands and cvars before any level exists. The pointers kept here serve the spawn and
// shutdown code, so a cvar they read has to be fetched in this function.
void SV_Init(void) {
  SV_RegisterOperatorCommands();
  if (com_dedicated && com_dedicated->integer) SV_RegisterDedicatedCommands();

  Cvar_Get("dmflags", "0", CVAR_SERVERINFO);
  Cvar_Get("fraglimit", "20", CVAR_SERVERINFO);
  Cvar_Get("timelimit", "0", CVAR_SERVERINFO);
  sv_gametype = Cvar_Get("g_gametype", "0", CVAR_SERVERINFO | CVAR_LATCH);
  Cvar_Get("sv_keywords", "", CVAR_SERVERINFO);
  Cvar_Get("mapname", "nomap", CVAR_SERVERINFO | CVAR_ROM);
  sv_privateClients = SV_IntCvar("sv_privateClients", "0", CVAR_SERVERINFO, "0", "63");
  Cvar_Get("sv_hostname", "noname", CVAR_ARCHIVE | CVAR_SERVERINFO);
  // The upper limit equals MAX_CLIENTS_LIMIT; raising one without the other would let them drift
  // apart.
  sv_maxclients = SV_IntCvar("sv_maxclients", "8", CVAR_SERVERINFO | CVAR_LATCH, "1", "64");
  cvar_t *cv = SV_IntCvar("sv_maxclientsPerIP", "3", CVAR_ARCHIVE, "1", nullptr);
  Cvar_SetDescription(cv, "Limits number of simultaneous connections from the same IP address.");
  SV_IntCvar("sv_clientTLD", "0", CVAR_ARCHIVE | CVAR_NODEFAULT, nullptr, nullptr);
  sv_minRate = Cvar_Get("sv_minRate", "0", CVAR_ARCHIVE | CVAR_SERVERINFO | CVAR_NODEFAULT);
  sv_maxRate = Cvar_Get("sv_maxRate", "0", CVAR_ARCHIVE | CVAR_SERVERINFO | CVAR_NODEFAULT);
  SV_IntCvar("sv_dlRate", "100", CVAR_ARCHIVE | CVAR_SERVERINFO, "0", "500");
  Cvar_Get("sv_floodProtect", "1", CVAR_ARCHIVE | CVAR_SERVERINFO);
  Cvar_Get("sv_authServerIP", "", CVAR_ROM | CVAR_TEMP);
  Cvar_Get("sv_auth_engine", "1", CVAR_ROM);
  Cvar_Get("sv_cheats", "1", CVAR_SYSTEMINFO | CVAR_ROM);
  Cvar_Get("sv_serverid", "0", CVAR_SYSTEMINFO | CVAR_ROM);
  sv_pure = Cvar_Get("sv_pure", "1", CVAR_SYSTEMINFO | CVAR_LATCH);
  Cvar_Get("sv_paks", "", CVAR_SYSTEMINFO | CVAR_ROM);
  Cvar_Get("sv_pakNames", "", CVAR_SYSTEMINFO | CVAR_ROM);
  Cvar_Get("sv_referencedPaks", "", CVAR_SYSTEMINFO | CVAR_ROM);
  Cvar_Get("sv_referencedPakNames", "", CVAR_SYSTEMINFO | CVAR_ROM);
  // The passwords are secrets: game modules may neither read nor set them.
  Cvar_Get("rconPassword", "", CVAR_TEMP | CVAR_PRIVATE | CVAR_PROTECTED);
  Cvar_Get("sv_privatePassword", "", CVAR_TEMP | CVAR_PRIVATE | CVAR_PROTECTED);
  sv_fps = SV_IntCvar("sv_fps", "20", CVAR_TEMP, "10", "125");
  cv = SV_IntCvar("sv_timeout", "200", CVAR_TEMP, "4", nullptr);
  Cvar_SetDescription(cv, "Seconds without any message before automatic client disconnect");
  cv = SV_IntCvar("sv_zombietime", "2", CVAR_TEMP, "1", nullptr);
  Cvar_SetDescription(cv, "Seconds to sink messages after disconnect");
  Cvar_Get("nextmap", "", CVAR_TEMP);
  Cvar_Get("sv_allowDownload", "1", CVAR_SERVERINFO);
  Cvar_Get("sv_dlURL", "", CVAR_ARCHIVE | CVAR_SERVERINFO);
  // Creates "sv_master1" to "sv_master5", one for each of the five address slots in svs.masterAdr.
  for (int i = 1; i <= 5; i++) {
    Cvar_Get(Com_TempFormat("sv_master%d", i), "", CVAR_ARCHIVE | CVAR_NODEFAULT);
  }
  SV_IntCvar("sv_reconnectlimit", "3", 0, "0", "12");
  Cvar_Get("sv_padPackets", "0", CVAR_DEVELOPER);
  sv_killserver = Cvar_Get("sv_killserver", "0", 0);
  Cvar_Get("sv_mapChecksum", "", CVAR_ROM);
  sv_lanForceRate = Cvar_Get("sv_lanForceRate", "1", CVAR_ARCHIVE | CVAR_NODEFAULT);
  sv_levelTimeReset = Cvar_Get("sv_levelTimeReset", "0", CVAR_ARCHIVE | CVAR_NODEFAULT);
  sv_filter = Cvar_Get("sv_filter", "filter.txt", CVAR_ARCHIVE);
  Cvar_Get("sv_sayprefix", "Console:", CVAR_ARCHIVE | CVAR_NODEFAULT);
  Cvar_Get("sv_tellprefix", "Console_Tell:", CVAR_ARCHIVE | CVAR_NODEFAULT);
  Cvar_Get("sv_gotoMsgBigtext", "0", CVAR_ARCHIVE | CVAR_NODEFAULT);
  sv_nofallDamage = Cvar_Get("sv_nofallDamage", "0", CVAR_ARCHIVE | CVAR_NODEFAULT);
  Cvar_Get("sv_infiniteStamina", "0", CVAR_ARCHIVE | CVAR_NODEFAULT);

  SV_BotRegisterCvars();
  SV_BotInitBotLib();

  Cvar_SetGroup(sv_lanForceRate, CVG_SERVER);
  Cvar_SetGroup(sv_minRate, CVG_SERVER);
  Cvar_SetGroup(sv_maxRate, CVG_SERVER);
  Cvar_SetGroup(sv_fps, CVG_SERVER);
  // limits given on the command line are checked before any level, not at the first
  // later change
  SV_ApplyRateCvars();
  Com_MD5AddrInit();
}

// ---------------------------------------------------------------- shutdown

static void SV_SendFinalMessage(const char *reason) {
  for (int i = 0; i < SV_ClientCount(); i++) {
    serverClient_t *cl = &svs.clients[i];
    if (cl->state < CS_CONNECTED) {
      continue;
    }
    // A loopback client gets no texts; the local client is told through DisconnectIfRunning at the
    // end of SV_Shutdown.
    if (cl->netchan.remoteAddress.type != ADR_LOOPBACK) {
      SV_SendReliableText(cl, Com_TempFormat("print \"%s\n\"\n", reason));
      SV_SendReliableText(cl, Com_TempFormat("disconnect \"%s\"", reason));
    }
    cl->state = CS_ZOMBIE;
    cl->lastSnapshotTime = svs.time - 9999;
    // The snapshot carries the pending reliable commands, among them the two texts queued above.
    SV_BuildAndSendSnapshot(cl);
    // The slot and its queue are freed right after this: whatever still waits behind
    // unsent fragments goes now, rate or not, or the texts above would never arrive.
    for (int n = 0; n < 4096 && (cl->netchan.unsentFragments || cl->queueHead); n++) {
      // The loop ends when nothing waits any more, or after 4096 rounds, so a channel that never
      // empties can't hang the shutdown.
      SV_Netchan_TransmitNextFragment(cl);
    }
  }
}

void SV_Shutdown(const char *finalmsg) {
  // Makes a repeated call harmless: "sv_running" is set to 0 further down, so the second one
  // returns here.
  if (!com_sv_running || !com_sv_running->integer) {
    return;
  }
  Com_Printf("----- Server Shutdown (%s) -----\n", finalmsg);
  NET_LeaveMulticast6();
  // During error handling the clients get no farewell; the rest of the clean-up still runs.
  if (svs.clients && !errorEntered) {
    SV_SendFinalMessage(finalmsg);
  }
  // Must come before svs is zeroed, since the master addresses are stored in it.
  SV_SendFinalHeartbeats();
  SV_StopGameModule();
  Com_MD5AddrInit();
  SV_ClearLevel();
  SV_FreeIP4DB();  // read again when the next server needs it
  if (svs.clients) {
    // Walks the array's own count and not SV_ClientCount, which would miss the upper slots when
    // the cvar is lower. What a slot holds outside its record has to go before the array does.
    for (int i = 0; i < svs.numClients; i++) {
      SV_FreeClient(&svs.clients[i]);
    }
    Z_Free(svs.clients);
  }
  // Also resets svs.initialized, without which the next SV_Startup would end in a fatal error.
  memset(&svs, 0, sizeof(svs));
  // SV_ClearLevel may have kept the level time, but the next server run must not inherit it.
  level.time = 0;
  Cvar_Set("sv_running", "0");
  Cvar_CheckRange(com_timescale, "0", nullptr, CV_FLOAT);
  const comClient_t *client = Com_Client();
  if (client) {
    Cvar_Set("ui_singlePlayerActive", "0");
  }
  Com_Printf("---------------------------\n");
  // A "sv_killserver" value of 2 leaves the local client connected as it is.
  if (client && client->DisconnectIfRunning && sv_killserver->integer != 2) {
    client->DisconnectIfRunning(false);
  }
  // These cvars described the level that is gone, so they are emptied for whoever reads them while
  // no server runs.
  Cvar_Set("sv_referencedPaks", "");
  Cvar_Set("sv_referencedPakNames", "");
  Cvar_Set("sv_mapChecksum", "");
  Cvar_Set("sv_serverid", "0");
  Sys_SetStatus("Server is not running");
}
