// The operator's commands (local console or remote console): maps and restarts,
// kicks, the player table, messages to players and changes to their state. Five of
// them exist only while the program runs as a dedicated server.
#include <climits>
#include <cstdlib>

#include "server/sv_local.h"

// ---------------------------------------------------------------- helpers

static bool SV_IsRunning(void) { return com_sv_running && com_sv_running->integer && svs.clients; }

// Most commands answer this way without a server; a few say it without the period.
static bool SV_CheckRunning(void) {
  if (SV_IsRunning()) {
    return true;
  }
  Com_Printf("Server is not running.\n");
  return false;
}

// Same test as SV_CheckRunning with the other wording. The commands spoof, sendclientcommand and
// forcecvar use it.
static bool SV_CheckRunningPlain(void) {
  if (SV_IsRunning()) {
    return true;
  }
  Com_Printf("Server is not running\n");
  return false;
}

// The kick commands spare a slot with this address type, since it is the player hosting the game
// from the same process.
static bool SV_IsLoopbackClient(const serverClient_t *cl) {
  return cl->netchan.remoteAddress.type == ADR_LOOPBACK;
}

static bool SV_IsBotClient(const serverClient_t *cl) {
  return cl->netchan.remoteAddress.type == ADR_BOT;
}

// The pointer difference gives the slot number only if cl points into the svs.clients array, so a
// copy of a slot must not be passed here.
static int SV_SlotOf(const serverClient_t *cl) { return (int)(cl - svs.clients); }

// The game's player state of a slot, or none while the module has not located its
// clients.
static playerState_t *SV_PlayerStateOf(const serverClient_t *cl) {
  // The slot is checked against MAX_GAME_CLIENTS before the lookup. Callers must handle the null:
  // status shows a score of 0, teleport gives up with a message.
  if (!level.gameClients || SV_SlotOf(cl) >= MAX_GAME_CLIENTS) {
    return nullptr;
  }
  return SV_PlayerStateForClient(SV_SlotOf(cl));
}

// A text of digits only, at least one; its value held to INT_MAX so long numbers
// cannot overflow.
static bool SV_DigitsValue(const char *s, int *value) {
  if (!s[0]) {
    return false;
  }
  long long v = 0;
  for (const char *p = s; *p; p++) {
    if (*p < '0' || *p > '9') {
      return false;
    }
    // Once v has passed INT_MAX no more digits are added, but the loop still checks that the rest
    // are digits. For "99999999999" v stops at 9999999999 after ten digits, and the result is
    // 2147483647. A minus sign is refused, so no negative slot number comes out of here.
    if (v <= INT_MAX) {
      v = v * 10 + (*p - '0');
    }
  }
  *value = v > INT_MAX ? INT_MAX : (int)v;
  return true;
}

// Name match as the lookups use it: the stored name or the name without colour
// codes, either without case.
static bool SV_NameMatches(const serverClient_t *cl, const char *s) {
  if (!Y_stricmp(cl->name, s)) {
    return true;
  }
  // Y_CleanStr edits its text in place, so it works on a copy and the player's stored name keeps
  // its colours.
  char clean[sizeof(cl->name)];
  Y_strncpyz(clean, cl->name, sizeof(clean));
  Y_CleanStr(clean);
  return !Y_stricmp(clean, s);
}

// The length a name shows on screen: a caret followed by anything but a caret or the
// end is a colour code.
static int SV_VisibleLength(const char *s) {
  int n = 0;
  while (*s) {
    // For "^1Bob^7" the result is 3. In "^^1x" the first caret counts as a visible character, "^1"
    // is skipped and x counts, which gives 2. A lone caret at the end counts as well.
    if (s[0] == '^' && s[1] && s[1] != '^') {
      s += 2;
      continue;
    }
    n++;
    s++;
  }
  return n;
}

// Prints in pieces of at most 127 characters, so 300 blanks go out as 127, 127 and 46. Zero or a
// negative count prints nothing.
static void SV_PrintBlanks(int n) {
  char line[128];
  while (n > 0) {
    const int take = n < (int)sizeof(line) - 1 ? n : (int)sizeof(line) - 1;
    memset(line, ' ', (size_t)take);
    line[take] = '\0';
    Com_Printf("%s", line);
    n -= take;
  }
}

static void SV_PrintRepeated(char c, int n) {
  char line[128];
  while (n > 0) {
    const int take = n < (int)sizeof(line) - 1 ? n : (int)sizeof(line) - 1;
    memset(line, c, (size_t)take);
    line[take] = '\0';
    Com_Printf("%s", line);
    n -= take;
  }
}

// The player argument of a lookup, or none (said so) when there is none; silent without
// a running server.
static const char *SV_PlayerArg(void) {
  if (!SV_IsRunning()) {
    return nullptr;
  }
  if (Cmd_Argc() < 2) {
    Com_Printf("No player specified.\n");
    return nullptr;
  }
  return Cmd_Argv(1);
}

// The strict lookup behind kicknum, clientkick and tell: it takes a slot number and no name. Each
// failure prints its own message except a stopped server, so callers just return on null.
serverClient_t *SV_ClientForSlotArg(void) {
  const char *s = SV_PlayerArg();
  if (!s) {
    return nullptr;
  }
  int slot = 0;
  // An empty token names no slot: it must not fall through to slot 0.
  if (!SV_DigitsValue(s, &slot)) {
    Com_Printf("Bad slot number: %s\n", s);
    return nullptr;
  }
  // A number too large for an int arrives here as INT_MAX and is refused like other slots out of
  // range.
  if (slot >= SV_ClientCount()) {
    Com_Printf("Bad client slot: %i\n", slot);
    return nullptr;
  }
  serverClient_t *cl = &svs.clients[slot];
  // Only free slots are refused. A zombie still counts as in use and is returned.
  if (cl->state == CS_FREE) {
    Com_Printf("Client %i is not active\n", slot);
    return nullptr;
  }
  return cl;
}

// A slot (digits, in range, in use) or else a name among the slots at minState or above.
static serverClient_t *SV_FindClient(const char *s, serverClientState_t minState) {
  int slot = 0;
  // A number that is out of range or names a free slot falls through to the name search, so on an
  // 8-slot server a player called "42" can still be found. A hit by number does not look at
  // minState, so it can return a zombie even when CS_CONNECTED was asked for.
  if (SV_DigitsValue(s, &slot) && slot < SV_ClientCount() && svs.clients[slot].state != CS_FREE) {
    return &svs.clients[slot];
  }
  for (int i = 0; i < SV_ClientCount(); i++) {
    serverClient_t *cl = &svs.clients[i];
    // The comparison relies on the order of the state values, with zombies below CS_CONNECTED. Of
    // several players with the same name, the one in the lowest slot is returned.
    if (cl->state < minState || cl->state == CS_FREE) {
      continue;
    }
    if (SV_NameMatches(cl, s)) {
      return cl;
    }
  }
  return nullptr;
}

// The lenient lookup, by number or name. It has printed its own message when it returns null on a
// running server, so a caller that adds another gives the operator two lines.
serverClient_t *SV_ClientForArg(void) {
  const char *s = SV_PlayerArg();
  if (!s) {
    return nullptr;
  }
  serverClient_t *cl = SV_FindClient(s, CS_CONNECTED);
  if (!cl) {
    Com_Printf("Player %s is not on the server\n", s);
  }
  return cl;
}

// Takes the key and value from command arguments 2 and 3, so it works only while the tokenizer
// holds a command laid out as name, client, key, value. Slots below CS_CONNECTED are left alone.
void SV_SetClientUserinfoKey(serverClient_t *cl) {
  if (cl->state < CS_CONNECTED) {
    return;
  }
  // When the pair cannot be stored, nothing is applied and the game module is not told of a
  // change.
  if (!Info_SetValueForKey(cl->userinfo, sizeof(cl->userinfo), Cmd_Argv(2), Cmd_Argv(3))) {
    return;
  }
  // The update flag makes the slot take over its name again and rewrites "ip" and "tld" from the
  // server's own values, so forcing those two keys has no lasting effect. The filter flag is off:
  // a forced value is not checked against the filters.
  SV_ApplyUserinfo(cl, true, false);
  // Applying may have dropped the slot; a gone player has no user info to announce.
  if (cl->state >= CS_CONNECTED && gvm) {
    VM_Call(gvm, 1, GE_CLIENT_USERINFO_CHANGED, SV_SlotOf(cl));
  }
}

// Drops a kicked client; its zombie time starts now.
static void SV_KickClient(serverClient_t *cl) {
  // The text serves twice: the other players read it behind the name, and the kicked client gets
  // it as the reason for its disconnect.
  SV_DisconnectClient(cl, "was kicked");
  cl->lastPacketTime = svs.time;
}

// Every slot from the given state on: only the bots, or everyone but the host.
static void SV_KickEvery(serverClientState_t from, bool botsOnly) {
  for (int i = 0; i < SV_ClientCount(); i++) {
    serverClient_t *cl = &svs.clients[i];
    if (cl->state < from) {
      continue;
    }
    // Without botsOnly the test excludes just the loopback host, so bots are kicked along with the
    // remote players.
    if (botsOnly ? SV_IsBotClient(cl) : !SV_IsLoopbackClient(cl)) {
      SV_KickClient(cl);
    }
  }
}

// ---------------------------------------------------------------- heartbeats and kicks

static void SV_Heartbeat_f(void) { svs.nextHeartbeatTime = svs.time; }

// The player lookup comes before the keywords, so a player who is really called "all" is kicked
// alone. When no such player exists, "kick all" first prints that player all is not on the server
// and then goes on to the keyword.
static void SV_Kick_f(void) {
  if (!SV_CheckRunning()) {
    return;
  }
  if (Cmd_Argc() != 2) {
    Com_Printf(
        "Usage: kick <player name>\nkick all = kick everyone\nkick allbots = kick all bots\n");
    return;
  }
  serverClient_t *cl = SV_ClientForArg();
  if (cl) {
    if (SV_IsLoopbackClient(cl)) {
      Com_Printf("Cannot kick host player\n");
      return;
    }
    SV_KickClient(cl);
    return;
  }
  const char *which = Cmd_Argv(1);
  const bool all = !Y_stricmp(which, "all");
  const bool bots = !Y_stricmp(which, "allbots");
  if (!all && !bots) {
    return;
  }
  // Starts at CS_ZOMBIE, one step lower than kickbots and kickall, which start at CS_CONNECTED.
  SV_KickEvery(CS_ZOMBIE, bots);
}

static void SV_KickBots_f(void) {
  if (SV_CheckRunning()) {
    SV_KickEvery(CS_CONNECTED, true);
  }
}

static void SV_KickAll_f(void) {
  if (SV_CheckRunning()) {
    SV_KickEvery(CS_CONNECTED, false);
  }
}

// Registered as both kicknum and clientkick, which is why the usage line prints the name that was
// typed.
static void SV_KickNum_f(void) {
  if (!SV_CheckRunning()) {
    return;
  }
  if (Cmd_Argc() != 2) {
    Com_Printf("Usage: %s <client number>\n", Cmd_Argv(0));
    return;
  }
  serverClient_t *cl = SV_ClientForSlotArg();
  if (!cl) {
    return;
  }
  if (SV_IsLoopbackClient(cl)) {
    Com_Printf("Cannot kick host player\n");
    return;
  }
  SV_KickClient(cl);
}

// ---------------------------------------------------------------- player table

static void SV_PrintStatus(void) {
  // The starting widths are the lengths of the headings "name" and "address". They keep the
  // differences passed to SV_PrintBlanks below from going negative. The first pass over the slots
  // measures the columns, the second one prints them.
  int nameWidth = 4;
  int addressWidth = 7;
  for (int i = 0; i < SV_ClientCount(); i++) {
    const serverClient_t *cl = &svs.clients[i];
    if (cl->state == CS_FREE) {
      continue;
    }
    const int n = SV_VisibleLength(cl->name);
    if (n > nameWidth) {
      nameWidth = n;
    }
    const int a = (int)strlen(NET_AdrToString(&cl->netchan.remoteAddress));
    if (a > addressWidth) {
      addressWidth = a;
    }
  }

  Com_Printf("map: %s\n", Cvar_VariableString("mapname"));
  Com_Printf("cl score ping name");
  SV_PrintBlanks(nameWidth - 4);
  Com_Printf(" address");
  SV_PrintBlanks(addressWidth - 7);
  Com_Printf(" rate\n");
  Com_Printf("-- ----- ---- ");
  SV_PrintRepeated('-', nameWidth);
  Com_Printf(" ");
  SV_PrintRepeated('-', addressWidth);
  Com_Printf(" -----\n");

  for (int i = 0; i < SV_ClientCount(); i++) {
    serverClient_t *cl = &svs.clients[i];
    if (cl->state == CS_FREE) {
      continue;
    }
    const playerState_t *ps = SV_PlayerStateOf(cl);
    // The score is read from the game's player state and shows as 0 while there is none.
    Com_Printf("%2i %5i ", i, ps ? ps->persistant[0] : 0);
    if (cl->state == CS_PRIMED) {
      Com_Printf("PRM ");
    } else if (cl->state == CS_CONNECTED) {
      Com_Printf("CON ");
    } else if (cl->state == CS_ZOMBIE) {
      Com_Printf("ZMB ");
    } else {
      // Reached by slots that are neither primed, connected nor zombies. A ping of 1200 is shown
      // as 999.
      Com_Printf("%4i ", cl->ping < 999 ? cl->ping : 999);
    }
    Com_Printf("%s", cl->name);
    // Padding goes by the visible length, because colour codes take no room on screen: "^1Bob" in
    // a column of 6 gets 3 blanks. The ^7 printed next stops the name's last colour from running
    // into the address.
    SV_PrintBlanks(nameWidth - SV_VisibleLength(cl->name));
    const char *address = NET_AdrToString(&cl->netchan.remoteAddress);
    const int addressLength = (int)strlen(address);
    Com_Printf("^7 %s", address);
    SV_PrintBlanks(addressWidth - addressLength);
    Com_Printf(" %5i\n", cl->rate);
  }
  Com_Printf("\n");
}

static void SV_Status_f(void) {
  if (!SV_CheckRunning()) {
    return;
  }
  SV_PrintStatus();
}

static void SV_DumpUser_f(void) {
  if (!SV_CheckRunning()) {
    return;
  }
  if (Cmd_Argc() != 2) {
    Com_Printf("Usage: dumpuser <userid>\n");
    return;
  }
  const serverClient_t *cl = SV_ClientForArg();
  if (!cl) {
    return;
  }
  Com_Printf("userinfo\n");
  Com_Printf("--------\n");
  Info_Print(cl->userinfo);
}

// ---------------------------------------------------------------- restarting the level

static void SV_MapRestart_f(void) {
  // The server id is the frame time of its start. A second restart in the same frame would produce
  // the same id, and the new level could not be told from the old one by it.
  if (level.serverId == com_frameTime) {
    return;  // a level started in this very frame
  }
  if (!SV_CheckRunning()) {
    return;
  }
  // A countdown is already running, so further requests are ignored until it ends.
  if (level.restartTime) {
    return;
  }

  // The default is five seconds. "map_restart 0" restarts at once, and so does an argument that is
  // no number, because strtoll gives 0 for it.
  int delay = 5;
  if (Cmd_Argc() > 1) {
    const long long asked = strtoll(Cmd_Argv(1), nullptr, 10);
    delay = asked > INT_MAX ? INT_MAX : asked < -INT_MAX ? -INT_MAX : (int)asked;
  }
  // With g_doWarmup set the countdown is skipped and the restart happens now.
  if (delay && !Cvar_VariableIntegerValue("g_doWarmup")) {
    // Held to the clock's range: an outlandish delay must not overflow the level time.
    long long when = (long long)level.time + 1000LL * delay;
    when = when > INT_MAX ? INT_MAX : when < -INT_MAX ? -INT_MAX : when;
    // Zero in restartTime means that no restart is pending, so a sum of exactly 0 is stored as 1.
    // At level time 60000 with a delay of 5 the value is 65000.
    level.restartTime = when ? (int)when : 1;
    SV_SetConfigstring(5, Com_TempFormat("%i", level.restartTime));
    return;
  }

  // These three settings are not taken over by a quick restart, so a change in one of them leads
  // to a full spawn of the same map. The map name is copied first, so the spawn does not depend on
  // the cvar's own string staying in place.
  if (sv_maxclients->modified || sv_gametype->modified || sv_pure->modified) {
    Com_Printf("variable change -- restarting.\n");
    char mapname[64];
    Y_strncpyz(mapname, Cvar_VariableString("mapname"), sizeof(mapname));
    SV_SpawnLevel(mapname, false);
    return;
  }

  level.serverId = com_frameTime;
  // The bit is flipped, not set, so two restarts in a row leave different values: 0, then 4, then
  // 0 again.
  svs.snapFlagServerCount ^= 4;
  Cvar_Set("sv_serverid", Com_TempFormat("%i", level.serverId));

  for (int i = 0; i < SV_ClientCount(); i++) {
    if (svs.clients[i].state == CS_PRIMED) {
      svs.clients[i].timeOffset = 0;
    }
  }

  // The level counts as loading while the module restarts and settles, and is running again before
  // the clients are let back in.
  level.state = LEVEL_LOADING;
  level.restarting = 1;
  if (level.time == 0) {
    level.time = 8;
  }
  SV_RestartGameModule();
  // Three frames run before the clients return. A level at time 0 was moved to 8 above, so the
  // module sees 108, 208 and 308, and 408 in the frame that follows the clients' return.
  for (int i = 0; i < 3; i++) {
    level.time += 100;
    VM_Call(gvm, 1, GE_RUN_FRAME, level.time);
  }
  level.state = LEVEL_RUNNING;
  level.restarting = 0;

  for (int i = 0; i < SV_ClientCount(); i++) {
    serverClient_t *cl = &svs.clients[i];
    if (cl->state < CS_CONNECTED) {
      continue;
    }
    SV_SendReliableText(cl, "map_restart\n");
    // The module is asked again about each client. The 0 marks a client that was here before,
    // where SVC_DirectConnect passes 1 for a new one. The last argument tells bots from people. A
    // result other than 0 is the module's address of the refusal text.
    const intptr_t denied = VM_Call(gvm, 3, GE_CLIENT_CONNECT, i, 0, SV_IsBotClient(cl) ? 1 : 0);
    if (denied) {
      // The refusal lives in module memory, which the drop's own module call may reuse.
      char reason[MAX_STRING_CHARS];
      const char *text = (const char *)SV_GameDataPointer(denied);
      Y_strncpyz(reason, text ? text : "", sizeof(reason));
      SV_DisconnectClient(cl, reason);
      Com_Printf("SV_MapRestart_f(%d): dropped client %i - denied!\n", delay, i);
      continue;
    }
    // An active client goes back in with its last command, passed as a copy that stays intact if
    // the activation writes to the slot. A client that was still loading has no command to carry
    // over and gets null.
    if (cl->state == CS_ACTIVE) {
      const usercmd_t last = cl->lastUsercmd;
      SV_ActivateClient(cl, &last);
    } else {
      SV_ActivateClient(cl, nullptr);
    }
  }

  level.time += 100;
  VM_Call(gvm, 1, GE_RUN_FRAME, level.time);
  svs.time += 100;
}

// ---------------------------------------------------------------- maps

static void SV_Map_f(void) {
  // An empty name ends the command without a message.
  const char *map = Cmd_Argv(1);
  if (!map[0]) {
    return;
  }
  // A name too long for the path would be looked up cut short: it names no map.
  if (strlen(map) + strlen("maps/.bsp") >= MAX_YPATH) {
    Com_Printf("Can't find map maps/%s.bsp\n", map);
    return;
  }
  char expanded[MAX_YPATH];
  Com_sprintf(expanded, sizeof(expanded), "maps/%s.bsp", map);
  // The pure restriction is lifted just for this search, so a map outside the pure list is found
  // too. It has to be restored before the first return below, or later file lookups would run
  // without it.
  FS_SuspendPure();
  const int length = FS_FOpenFileRead(expanded, nullptr, false);
  FS_ResumePure();
  if (length == -1) {
    Com_Printf("Can't find map %s\n", expanded);
    return;
  }

  // Makes sure the cvar exists with its latch flag before either branch sets it or reads it.
  Cvar_Get("g_gametype", "0", CVAR_SERVERINFO | CVAR_USERINFO | CVAR_LATCH);
  // The map name and the command name are copied out of the tokenizer, which a command run during
  // the spawn could overwrite.
  char mapname[MAX_YPATH];
  Y_strncpyz(mapname, map, sizeof(mapname));
  char cmd[MAX_YPATH];
  Y_strncpyz(cmd, Cmd_Argv(0), sizeof(cmd));

  bool cheats;
  bool killBots;
  // Covers spmap and spdevmap. Skipping the two letters leaves "map" or "devmap", so spdevmap
  // turns cheats on and spmap does not.
  if (!Y_stricmpn(cmd, "sp", 2)) {
    Cvar_Set("g_gametype", "2");
    Cvar_Set("g_doWarmup", "0");
    Cvar_SetUser("sv_maxclients", "8");
    cheats = !Y_stricmp(cmd + 2, "devmap");
    killBots = true;
  } else {
    cheats = !Y_stricmp(cmd, "devmap");
    killBots = false;
    // A plain map command does not stay in the game type the sp commands set: 2 goes back to 0,
    // and the bots of that game are removed.
    if (Cvar_VariableIntegerValue("g_gametype") == 2) {
      Cvar_Set("g_gametype", "0");
      killBots = true;
    }
  }
  SV_SpawnLevel(mapname, killBots);
  // Comes after the spawn, so this command's choice stands whatever the spawn did to the cvar.
  Cvar_Set("sv_cheats", cheats ? "1" : "0");
}

static void SV_MapArgumentCompletion(const char *args, int argNum) {
  (void)args;
  // The command itself is argument 1, so just the map name is completed.
  if (argNum != 2) {
    return;
  }
  // Loose files in directories are offered only when the server is not pure.
  const int flags = FS_LIST_PURE_PAKS | FS_LIST_OTHER_PAKS | FS_LIST_IGNORE_PURE |
                    (sv_pure && sv_pure->integer ? 0 : FS_LIST_DIRS);
  Field_CompleteFilename("maps", "bsp", true, flags);
}

static void SV_KillServer_f(void) { SV_Shutdown("killserver"); }

// ---------------------------------------------------------------- moving and steering players

// Tells a player something on screen: a console line, or the big centre text when the
// server prefers it.
static void SV_TeleportMessage(serverClient_t *cl, const char *format, const char *name) {
  const char *kind = Cvar_VariableIntegerValue("sv_gotoMsgBigtext") >= 1 ? "cp" : "print";
  char text[MAX_STRING_CHARS];
  // The player's name goes in as an argument and is never used as the format, so a percent sign in
  // it stays plain text.
  Com_sprintf(text, sizeof(text), format, name);
  SV_SendReliableText(cl, Com_TempFormat("%s \"%s\n\"", kind, text));
}

// The argument count picks the form: 2 prints the position, 3 moves the player to another player,
// 5 moves to coordinates. A count of 4 would be an incomplete position and gets the usage text.
static void SV_Teleport_f(void) {
  if (!SV_CheckRunning()) {
    return;
  }
  const int argc = Cmd_Argc();
  if (argc != 2 && argc != 3 && argc != 5) {
    Com_Printf("Usage: teleport <player> [<x> <y> <z> | <player>]\n");
    return;
  }
  serverClient_t *cl = SV_ClientForArg();
  playerState_t *ps = cl ? SV_PlayerStateOf(cl) : nullptr;
  if (!ps) {
    Com_Printf("Unable to find specified player.\n");
    return;
  }
  if (argc == 2) {
    Com_Printf("Position: %f %f %f\n", ps->origin[0], ps->origin[1], ps->origin[2]);
    return;
  }
  if (argc == 3) {
    const char *s = Cmd_Argv(2);
    // The target's name is also looked for among zombies, while the player to be moved is matched
    // by name from CS_CONNECTED up.
    serverClient_t *target = SV_FindClient(s, CS_ZOMBIE);
    if (!target) {
      Com_Printf("Player %s is not on the server.\n", s);
    }
    const playerState_t *tps = target ? SV_PlayerStateOf(target) : nullptr;
    if (!tps) {
      Com_Printf("Unable to find target player.\n");
      return;
    }
    // Written straight into the game's player state, with no call into the module. The speed is
    // cleared so that the player does not fly on from the new place with the old motion.
    VectorCopy(tps->origin, ps->origin);
    VectorClear(ps->velocity);
    // Clean copies for the texts; the stored names stay as they are.
    char playerName[sizeof(cl->name)];
    char targetName[sizeof(target->name)];
    Y_strncpyz(playerName, cl->name, sizeof(playerName));
    Y_strncpyz(targetName, target->name, sizeof(targetName));
    Y_CleanStr(playerName);
    Y_CleanStr(targetName);
    SV_TeleportMessage(cl, "^4You have been teleported to ^7%s", targetName);
    SV_TeleportMessage(target, "^7%s ^4has been teleported to you", playerName);
    return;
  }
  // atof gives 0 for a word that is no number, so "teleport Bob x 10 20" goes to 0, 10, 20.
  ps->origin[0] = (float)atof(Cmd_Argv(2));
  ps->origin[1] = (float)atof(Cmd_Argv(3));
  ps->origin[2] = (float)atof(Cmd_Argv(4));
  VectorClear(ps->velocity);
  SV_TeleportMessage(cl, "%s", "^4You have been teleported");
}

static void SV_Spoof_f(void) {
  if (!SV_CheckRunningPlain()) {
    return;
  }
  if (Cmd_Argc() < 3 || !Cmd_Argv(2)[0]) {
    Com_Printf("Usage: spoof <client> <command>\n");
    return;
  }
  // The client must be looked up before the text is tokenized below, because the lookup reads
  // argument 1 of the operator's command.
  serverClient_t *cl = SV_ClientForArg();
  if (!cl || !gvm) {
    return;
  }
  // The game reads the command from the tokenizer: it must hold the spoofed text only.
  char text[MAX_STRING_CHARS];
  // Copied first, since tokenizing replaces the buffers the raw text comes from.
  Y_strncpyz(text, Cmd_RawArgsFrom(2), sizeof(text));
  Cmd_TokenizeString(text);
  VM_Call(gvm, 1, GE_CLIENT_COMMAND, SV_SlotOf(cl));
}

static void SV_SendClientCommand_f(void) {
  if (!SV_CheckRunningPlain()) {
    return;
  }
  if (Cmd_Argc() < 3 || !Cmd_Argv(2)[0]) {
    Com_Printf(
        "Usage: sendclientcommand <client> <command>\n"
        "       sendclientcommand all <command> = send to everyone\n");
    return;
  }
  char text[MAX_STRING_CHARS];
  Y_strncpyz(text, Cmd_RawArgsFrom(2), sizeof(text));
  // Here the keyword wins over a player called "all", the reverse of kick. Such a player can still
  // be reached by slot number.
  if (!Y_stricmp(Cmd_Argv(1), "all")) {
    SV_SendReliableText(nullptr, text);
    return;
  }
  serverClient_t *cl = SV_ClientForArg();
  if (cl) {
    SV_SendReliableText(cl, text);
  }
}

static void SV_ForceCvar_f(void) {
  if (!SV_CheckRunningPlain()) {
    return;
  }
  // An empty value is accepted, an empty cvar name is not.
  if (Cmd_Argc() != 4 || !Cmd_Argv(2)[0]) {
    Com_Printf(
        "Usage: forcecvar <client> \"<cvar>\" \"<value>\"\n"
        "       forcecvar allbots \"<cvar>\" \"<value>\" = force for all the bots\n"
        "       forcecvar all  \"<cvar>\" \"<value>\" = force for everyone\n");
    return;
  }
  const char *which = Cmd_Argv(1);
  const bool all = !Y_stricmp(which, "all");
  const bool bots = !Y_stricmp(which, "allbots");
  if (all || bots) {
    for (int i = 0; i < SV_ClientCount(); i++) {
      serverClient_t *cl = &svs.clients[i];
      // Zombies pass this test, but SV_SetClientUserinfoKey leaves them unchanged.
      if (cl->state == CS_FREE || (bots && !SV_IsBotClient(cl))) {
        continue;
      }
      SV_SetClientUserinfoKey(cl);
    }
    return;
  }
  serverClient_t *cl = SV_ClientForArg();
  if (cl) {
    SV_SetClientUserinfoKey(cl);
  }
}

// ---------------------------------------------------------------- dedicated commands

static void SV_Serverinfo_f(void) {
  if (!SV_CheckRunning()) {
    return;
  }
  Com_Printf("Server info settings:\n");
  // Configstring 0 holds the server info and 1 the system info. One that is not set prints as an
  // empty list.
  Info_Print(level.configstrings[0] ? level.configstrings[0] : "");
}

static void SV_Systeminfo_f(void) {
  if (!SV_CheckRunning()) {
    return;
  }
  Com_Printf("System info settings:\n");
  Info_Print(level.configstrings[1] ? level.configstrings[1] : "");
}

// The chat text of "say" and "tell": the operator's words from token firstArg on
// behind the prefix. False when the words are too long to send.
static bool SV_ChatText(const char *prefix, int firstArg, char *out, int size) {
  char words[MAX_STRING_CHARS];
  const char *args = Cmd_ArgsFrom(firstArg);
  // Long text is refused as a whole and not cut. Neither say nor tell prints a message in that
  // case.
  if (strlen(args) > 1000) {
    return false;
  }
  Y_strncpyz(words, args, sizeof(words));
  const char *p = words;
  // For the text "hi" typed with its quotes, p points at hi and the closing quote, so len is 3.
  // Because p starts one character into words, words[3] is that closing quote, and it is cut off.
  // A lone quote leaves an empty text.
  if (p[0] == '"') {
    p++;
    const size_t len = strlen(p);
    if (len) {
      words[len] = '\0';  // the last character of the text after the first
    }
  }
  Com_sprintf(out, size, "%s%s", prefix, p);
  return true;
}

static void SV_Say_f(void) {
  if (!SV_CheckRunning()) {
    return;
  }
  if (Cmd_Argc() < 2) {
    return;
  }
  char text[MAX_STRING_CHARS];
  if (!SV_ChatText(Cvar_VariableString("sv_sayprefix"), 1, text, sizeof(text))) {
    return;
  }
  SV_SendReliableText(nullptr, Com_TempFormat("chat \"%s\"", text));
}

static void SV_Tell_f(void) {
  if (!SV_CheckRunning()) {
    return;
  }
  if (Cmd_Argc() < 3) {
    Com_Printf("Usage: tell <client number> <text>\n");
    return;
  }
  serverClient_t *cl = SV_ClientForSlotArg();
  if (!cl) {
    return;
  }
  char text[MAX_STRING_CHARS];
  if (!SV_ChatText(Cvar_VariableString("sv_tellprefix"), 2, text, sizeof(text))) {
    return;
  }
  // Shows the operator the line as it is sent, prefix included.
  Com_Printf("%s\n", text);
  SV_SendReliableText(cl, Com_TempFormat("chat \"%s\"", text));
}

static void SV_Locations_f(void) {
  if (!SV_CheckRunning()) {
    return;
  }
  // The same cvar decides in SVC_DirectConnect whether a newcomer's country is looked up at all.
  if (!Cvar_VariableIntegerValue("sv_clientTLD")) {
    Com_Printf("Disabled on this server.\n");
    return;
  }
  SV_PrintLocations(nullptr);
}

// ---------------------------------------------------------------- registration

void SV_RegisterOperatorCommands(void) {
  // Later calls do nothing. Unlike the dedicated commands, these have no counterpart that removes
  // them.
  static bool registered;
  if (registered) {
    return;
  }
  registered = true;
  Cmd_AddCommand("heartbeat", SV_Heartbeat_f);
  Cmd_AddCommand("kick", SV_Kick_f);
  Cmd_AddCommand("kickbots", SV_KickBots_f);
  Cmd_AddCommand("kickall", SV_KickAll_f);
  Cmd_AddCommand("kicknum", SV_KickNum_f);
  Cmd_AddCommand("clientkick", SV_KickNum_f);
  Cmd_AddCommand("status", SV_Status_f);
  Cmd_AddCommand("dumpuser", SV_DumpUser_f);
  Cmd_AddCommand("map_restart", SV_MapRestart_f);
  Cmd_AddCommand("sectorlist", SV_SectorList_f);
  // One handler serves the four names and tells them apart by argument 0, so a new name here also
  // needs a case in SV_Map_f.
  static const char *const mapCommands[] = {"map", "devmap", "spmap", "spdevmap"};
  for (const char *name : mapCommands) {
    Cmd_AddCommand(name, SV_Map_f);
    Cmd_SetCommandCompletionFunc(name, SV_MapArgumentCompletion);
  }
  Cmd_AddCommand("killserver", SV_KillServer_f);
  Cmd_AddCommand("filter", SV_Filter_f);
  Cmd_AddCommand("filtercmd", SV_FilterCmd_f);
  Cmd_AddCommand("teleport", SV_Teleport_f);
  Cmd_AddCommand("spoof", SV_Spoof_f);
  Cmd_AddCommand("sendclientcommand", SV_SendClientCommand_f);
  Cmd_AddCommand("forcecvar", SV_ForceCvar_f);
}

// "dedicated" may change between non-zero values: the commands exist once.
static bool dedicatedCommandsRegistered;

void SV_RegisterDedicatedCommands(void) {
  if (dedicatedCommandsRegistered) {
    return;
  }
  dedicatedCommandsRegistered = true;
  Cmd_AddCommand("serverinfo", SV_Serverinfo_f);
  Cmd_AddCommand("systeminfo", SV_Systeminfo_f);
  Cmd_AddCommand("tell", SV_Tell_f);
  Cmd_AddCommand("say", SV_Say_f);
  Cmd_AddCommand("locations", SV_Locations_f);
}

// The counterpart of SV_RegisterDedicatedCommands. The shared flag makes a repeated call to either
// one harmless, and clearing it lets the commands be added again later. A command added there must
// be removed here too.
void SV_UnregisterDedicatedCommands(void) {
  if (!dedicatedCommandsRegistered) {
    return;
  }
  dedicatedCommandsRegistered = false;
  Cmd_RemoveCommand("serverinfo");
  Cmd_RemoveCommand("systeminfo");
  Cmd_RemoveCommand("tell");
  Cmd_RemoveCommand("say");
  Cmd_RemoveCommand("locations");
}
