// The server's pulse and its door: game frames in steps of 1000 / "sv_fps" milliseconds,
// time-outs, the reliable command queue, every arriving packet and the remote console.
#include <cstdlib>

#include "common/core/sys.h"
#include "server/sv_local.h"

// Size in bytes of the buffer that gathers console output while a remote command runs.
// Com_BeginRedirect is given this size, and SV_FlushRedirect sends the gathered text as one
// "print" packet.
#define RCON_REDIRECT_CHARS 1008
// Checked against the packet's size as it arrived, before Huff_Decompress runs on it.
#define CONNECT_PACKET_LIMIT 2048

// The door's own state. The bad-password bucket lives outside svs so that a shutdown
// does not hand a password guesser a fresh allowance.
static struct {
  // SV_FlushRedirect is handed nothing but text, so the address to answer has to be stored here
  // before the redirect begins.
  netadr_t redirectAddress;
  leakyBucket_t badRconBucket;
  char redirectBuffer[RCON_REDIRECT_CHARS];
} door;

int SV_RconBadPasswordBurst(void) { return door.badRconBucket.burst; }

static bool SV_IsClientProgram(void) { return Com_Client() != nullptr; }

static int SV_Developer(void) { return com_developer ? com_developer->integer : 0; }

// ---------------------------------------------------------------- reliable commands

// Connected clients get their commands too: a drop or shutdown text must reach a client
// that has no gamestate yet. Free slots and zombies get nothing; a dropped client's
// "disconnect" is queued before it becomes a zombie and travels in its zombie snapshots.
void SV_QueueReliableCommand(serverClient_t *cl, const char *text) {
  if (cl->state < CS_CONNECTED) {
    return;
  }
  // The sequence is raised first, so command n lives in slot n & (MAX_RELIABLE_COMMANDS - 1). That
  // mask works as a modulo because the array size is a power of two.
  cl->reliableSequence++;
  // The difference counts commands the client has not acknowledged, the new one included. The test
  // is for equality because the drop below queues a "disconnect" through this same function: by
  // then the difference is one higher, so that call passes the test and does not start a second
  // drop.
  if (cl->reliableSequence - cl->reliableAcknowledge == MAX_RELIABLE_COMMANDS + 1) {
    Com_Printf("===== pending server commands =====\n");
    int i = 0;
    for (; i <= MAX_RELIABLE_COMMANDS; i++) {
      const int slot = (cl->reliableAcknowledge + 1 + i) & (MAX_RELIABLE_COMMANDS - 1);
      Com_Printf("cmd %5d: %s\n", i, cl->reliableCommands[slot]);
    }
    Com_Printf("cmd %5d: %s\n", i, text);
    SV_DisconnectClient(cl, "Server command overflow");
    return;
  }
  Y_strncpyz(cl->reliableCommands[cl->reliableSequence & (MAX_RELIABLE_COMMANDS - 1)], text,
             MAX_STRING_CHARS);
}

// Long texts reach only clients that said they take them.
static void SV_QueueIfFits(serverClient_t *cl, const char *text, int length) {
  // The length excludes the terminator: 1022 characters go to everyone, 1023 need longCommands. A
  // client without it gets nothing, not a shortened text.
  if (length > 1022 && !cl->longCommands) {
    return;
  }
  SV_QueueReliableCommand(cl, text);
}

// Queues a text for one client, or for the whole slot array when cl is null. Slots are not
// filtered by state here, since SV_QueueReliableCommand turns away those below CS_CONNECTED.
void SV_SendReliableText(serverClient_t *cl, const char *text) {
  const int length = (int)strlen(text);
  if (cl) {
    SV_QueueIfFits(cl, text, length);
    return;
  }
  // A dedicated server logs its broadcast prints, with line feeds written as a visible \n so that
  // one broadcast stays on one log line.
  if (com_dedicated && com_dedicated->integer && !strncmp(text, "print", 5)) {
    char logged[2048];
    int n = 0;
    // The bound leaves room for a two-character escape and the terminator: at n = 2045 an escape
    // fills 2045 and 2046, and the terminator lands on 2047, the last element.
    for (const char *p = text; *p && n < (int)sizeof(logged) - 2; p++) {
      if (*p == '\n') {
        logged[n++] = '\\';
        logged[n++] = 'n';
      } else {
        logged[n++] = *p;
      }
    }
    logged[n] = '\0';
    Com_Printf("broadcast: %s\n", logged);
  }
  // Tested after the logging, so a broadcast without a client array still reaches the log.
  if (!svs.clients) {
    return;
  }
  for (int i = 0; i < SV_ClientCount(); i++) {
    SV_QueueIfFits(&svs.clients[i], text, length);
  }
}

void SV_SendReliableTextAll(const char *text) { SV_SendReliableText(nullptr, text); }

// ---------------------------------------------------------------- rates

void SV_ApplyRateCvars(void) {
  cvar_t *maxRate = Cvar_FindVar("sv_maxRate");
  cvar_t *minRate = Cvar_FindVar("sv_minRate");
  // Zero passes unchanged; other values below 1000, negative ones included, are raised to 1000.
  if (maxRate && maxRate->integer && maxRate->integer < 1000) {
    Cvar_Set("sv_maxRate", "1000");
    Com_DPrintf("sv_maxRate adjusted to 1000\n");
  }
  if (minRate && minRate->integer && minRate->integer < 1000) {
    Cvar_Set("sv_minRate", "1000");
    Com_DPrintf("sv_minRate adjusted to 1000\n");
  }
  // Comes after the two Cvar_Set calls so that the corrections made here do not count as a new
  // change at SV_Frame's next group check.
  Cvar_ResetGroup(CVG_SERVER, false);
  if (level.state == LEVEL_DEAD || !svs.clients) {
    return;
  }
  // Connected clients go through SV_ApplyUserinfo again, so changed limits reach them without a
  // new userinfo from their side.
  for (int i = 0; i < SV_ClientCount(); i++) {
    if (svs.clients[i].state >= CS_CONNECTED) {
      SV_ApplyUserinfo(&svs.clients[i], false, false);
    }
  }
}

// Sends the next fragment or queued message of every client whose rate allows one; the
// shortest wait until another is due, -1 when nothing waits.
static int SV_FlushClientQueues(void) {
  int wait = -1;
  for (int i = 0; i < SV_ClientCount(); i++) {
    serverClient_t *cl = &svs.clients[i];
    // Zombies are not skipped: their last messages, the "disconnect" among them, may still be
    // queued.
    if (cl->state == CS_FREE) {
      continue;
    }
    // Zero means the client may be sent to now. The transmit result then replaces it, and a
    // negative value drops out of the minimum: waits of 40, -1 and 15 give 15.
    int w = SV_MsecUntilRateAllows(cl);
    if (w == 0) {
      w = SV_Netchan_TransmitNextFragment(cl);
    }
    if (w >= 0 && (wait < 0 || w < wait)) {
      wait = w;
    }
  }
  return wait;
}

// Sends what is due and returns the milliseconds until there is more to do, with 0x7fffffff for
// nothing pending. It has to be called repeatedly, since queued fragments and download blocks
// leave from here.
int SV_MsecUntilNextPacket(void) {
  if (!svs.clients) {
    return 0x7fffffff;
  }
  int wait = SV_FlushClientQueues();
  if (wait < 0) {
    wait = 0x7fffffff;
  }
  const int dlRate = Cvar_VariableIntegerValue("sv_dlRate");
  // Without a positive "sv_dlRate" the passes are not paced: a pass that sent something asks to be
  // called again at once.
  if (dlRate <= 0) {
    if (SV_SendDownloadBlocks()) {
      wait = 0;
    }
    return wait;
  }
  const int now = Sys_Milliseconds();
  const int untilPass = svs.nextDownloadTime - now;
  if (untilPass > 0) {
    // The extra millisecond puts the next call just past the due time: with 7 ms to go and a wait
    // of 50, the result is 8.
    if (wait > untilPass) {
      wait = untilPass + 1;
    }
    return wait;
  }
  const int sent = SV_SendDownloadBlocks();
  // An empty pass leaves nextDownloadTime alone, so a download that starts later is not held back
  // by it.
  if (!sent) {
    return wait;
  }
  // Pace the passes so that all clients together get "sv_dlRate" KB a second.
  const int elapsed = Sys_Milliseconds() - now;
  // The milliseconds these blocks may take, counting 1024 bytes a block: 8 blocks at a rate of 100
  // give 80 ms. The product is 64-bit because an int would overflow from 2098 blocks on.
  const int64_t due = (int64_t)sent * 1024000 / ((int64_t)dlRate * 1024);
  if (elapsed + 1 < due) {
    // Counted from the start of the pass, so the time spent sending is part of the allowance and
    // is not added to it.
    svs.nextDownloadTime = (int)(now + due);
    if (wait > due - elapsed) {
      wait = (int)(due - elapsed);
    }
  } else {
    // The pass used up its allowance while sending, so the next one is due almost immediately.
    if (wait > 2) {
      wait = 2;
    }
    svs.nextDownloadTime = Sys_Milliseconds() + 1;
  }
  return wait;
}

// ---------------------------------------------------------------- the frame

int SV_MsecUntilNextFrame(void) {
  if (!sv_fps) {
    return 1;
  }
  // At 20 frames a second a frame is 50 ms; with 30 ms already in timeResidual the answer is 20.
  const int frameMsec = (int)(1000.0 / (double)sv_fps->value);
  if (level.timeResidual > frameMsec) {
    return 0;
  }
  return frameMsec - level.timeResidual;
}

// Drops a client without a reason text and charges its address. The penalty grows by one for each
// such drop, up to 10000, and fills the address's bucket to ten times that: a third drop leaves a
// burst of 30 to drain.
static void SV_SilentDrop(serverClient_t *cl) {
  addressBucket_t *b = SV_BucketForAddress(&cl->netchan.remoteAddress, 1000);
  if (b) {
    if (b->penalty < 10000) {
      b->penalty++;
    }
    b->bucket.burst = 10 * b->penalty;
    b->bucket.lastTime = Sys_Milliseconds();
  }
  SV_DisconnectClient(cl, nullptr);
  // Set after SV_DisconnectClient so that the slot is reusable at once, without a stay as a
  // zombie.
  cl->state = CS_FREE;
}

static void SV_CheckTimeouts(void) {
  // Both cvars are in seconds. A slot whose last packet is older than its point has run out of
  // time.
  const int dropPoint = svs.time - 1000 * Cvar_VariableIntegerValue("sv_timeout");
  const int zombiePoint = svs.time - 1000 * Cvar_VariableIntegerValue("sv_zombietime");
  for (int i = 0; i < SV_ClientCount(); i++) {
    serverClient_t *cl = &svs.clients[i];
    if (cl->state == CS_FREE) {
      continue;
    }
    // A packet time ahead of the clock would keep the slot from timing out until svs.time caught
    // up.
    if (cl->lastPacketTime > svs.time) {
      cl->lastPacketTime = svs.time;
    }
    if (cl->state == CS_ZOMBIE && cl->lastPacketTime < zombiePoint) {
      Com_DPrintf("Going from CS_ZOMBIE to CS_FREE for client %d\n", i);
      cl->state = CS_FREE;
      continue;
    }
    // A client still marked justConnected gets 4 seconds between packets instead of the full
    // "sv_timeout".
    if (cl->justConnected && svs.time - cl->lastPacketTime > 4000) {
      SV_SilentDrop(cl);
      continue;
    }
    if (cl->state != CS_ZOMBIE && cl->lastPacketTime < dropPoint) {
      // The drop needs six checks in a row past the limit, and one check within it resets the
      // count. A single long stall therefore does not throw out clients whose packets are still
      // waiting to be read.
      if (++cl->timeoutCount > 5) {
        SV_DisconnectClient(cl, "timed out");
        cl->state = CS_FREE;
      }
    } else {
      cl->timeoutCount = 0;
    }
  }
}

static void SV_CalcPings(void) {
  for (int i = 0; i < SV_ClientCount(); i++) {
    serverClient_t *cl = &svs.clients[i];
    if (cl->state != CS_ACTIVE || !cl->gentity) {
      cl->ping = 999;
      continue;
    }
    if (cl->netchan.remoteAddress.type == ADR_BOT) {
      cl->ping = 0;
      continue;
    }
    // The mean round trip of the snapshots the client has acknowledged.
    int64_t total = 0;
    int count = 0;
    for (int j = 0; j < PACKET_BACKUP; j++) {
      const clientFrame_t *frame = &cl->frames[j];
      // Zero marks a snapshot not yet acknowledged, which is left out of the mean. Round trips of
      // 40, 60 and 50 give 50; with none acknowledged the ping is 999.
      if (frame->messageAcked) {
        total += (int64_t)frame->messageAcked - frame->messageSent;
        count++;
      }
    }
    int ping = count ? (int)(total / count) : 999;
    if (ping > 999) {
      ping = 999;
    }
    cl->ping = ping;
    // The player state belongs to the game module, so it is written only once gameClients is set.
    if (level.gameClients) {
      SV_PlayerStateForClient(i)->ping = ping;
    }
  }
}

// In the client programs a paused single-player level stands still.
static bool SV_CheckPaused(void) {
  const cvar_t *paused = Cvar_FindVar("cl_paused");
  if (!SV_IsClientProgram() || !paused || !paused->integer) {
    return false;
  }
  int humans = 0;
  for (int i = 0; i < SV_ClientCount(); i++) {
    const serverClient_t *cl = &svs.clients[i];
    if (cl->state >= CS_CONNECTED && cl->netchan.remoteAddress.type != ADR_BOT) {
      humans++;
    }
  }
  // With a second human connected the pause request is ignored, so one player cannot halt the
  // level for another. "sv_paused" is written only when its value has to change.
  if (humans <= 1) {
    if (!Cvar_VariableIntegerValue("sv_paused")) {
      Cvar_Set("sv_paused", "1");
    }
    return true;
  }
  if (Cvar_VariableIntegerValue("sv_paused")) {
    Cvar_Set("sv_paused", "0");
  }
  return false;
}

// True for an empty server too. A human's zombie slot still counts as a human until it is freed.
static bool SV_OnlyBots(void) {
  for (int i = 0; i < SV_ClientCount(); i++) {
    const serverClient_t *cl = &svs.clients[i];
    if (cl->state != CS_FREE && cl->netchan.remoteAddress.type != ADR_BOT) {
      return false;
    }
  }
  return true;
}

// Adds msec to the time owed and runs as many game frames as fit. Kill, pause and restart checks
// come first and leave early; time-outs and snapshots follow the game frames so that they work
// with the new time and state.
void SV_Frame(int msec) {
  if (Cvar_CheckGroup(CVG_SERVER)) {
    SV_ApplyRateCvars();
  }
  if (sv_killserver && sv_killserver->integer) {
    SV_Shutdown("Server was killed");
    Cvar_Set("sv_killserver", "0");
    return;
  }
  if (!com_sv_running || !com_sv_running->integer) {
    // The dedicated program without a level waits for a typed line or a packet, but
    // not while queued commands wait for their frames to pass. A client program
    // switched to dedicated keeps its own paced frames.
    if (com_dedicated && com_dedicated->integer && Com_IsDedicatedProgram() && !Cbuf_Waiting()) {
      Sys_Sleep(-1);
    }
    return;
  }
  if (level.state != LEVEL_RUNNING || !gvm || !svs.clients) {
    return;
  }
  if (SV_CheckPaused()) {
    return;
  }
  const float timescale = com_timescale ? com_timescale->value : 1.0f;
  // The integer division comes before the scaling: 30 frames a second gives 33 ms, and a timescale
  // of 0.5 makes that 16.
  int frameMsec = (int)((float)(1000 / sv_fps->integer) * timescale);
  // A frame length of 0 would keep the loop below from ending, since it would subtract nothing.
  // The new timescale gives one millisecond: at 20 frames a second it is 0.02, and 50 * 0.02 = 1.
  if (frameMsec < 1) {
    Cvar_Set("timescale", Com_TempFormat("%f", 0.001 * (double)sv_fps->value));
    Com_DPrintf("timescale adjusted to %f\n", (double)(com_timescale ? com_timescale->value : 0));
    frameMsec = 1;
  }
  level.timeResidual += msec;
  const bool dedicated = com_dedicated && com_dedicated->integer;
  // Here bots think on every call, at a time that includes the unspent remainder. On a dedicated
  // server they think later, at level.time, after the restart checks.
  if (!dedicated) {
    SV_BotThinkFrame(level.time + level.timeResidual);
  }
  // About 23 days of level time. The restart comes before the signed 32-bit millisecond count can
  // overflow.
  if (level.time > 0x78000000) {
    SV_RestartMap("Restarting server due to time wrapping");
    return;
  }
  // With no humans present the level restarts after 12 hours, or after about 12.4 days when
  // "sv_levelTimeReset" is set.
  if (level.time > 43200000 &&
      (!sv_levelTimeReset->integer || level.time > 0x40000000) && SV_OnlyBots()) {
    SV_RestartMap("Restarting server");
    return;
  }
  // Cleared before the command is queued, so later frames do not queue the restart again.
  if (level.restartTime && level.time >= level.restartTime) {
    level.restartTime = 0;
    Cbuf_AddText("map_restart 0\n");
    return;
  }
  // Changes since the last frame are gathered into one configstring update, however many cvars
  // were touched.
  if (cvarModifiedFlags & CVAR_SERVERINFO) {
    SV_SetConfigstring(0, Cvar_InfoString(CVAR_SERVERINFO, nullptr));
    cvarModifiedFlags &= ~(unsigned)CVAR_SERVERINFO;
  }
  if (cvarModifiedFlags & CVAR_SYSTEMINFO) {
    SV_SetConfigstring(1, Cvar_InfoString_Big(CVAR_SYSTEMINFO, nullptr));
    cvarModifiedFlags &= ~(unsigned)CVAR_SYSTEMINFO;
  }
  const cvar_t *speeds = Cvar_FindVar("com_speeds");
  const int start = speeds && speeds->integer ? Sys_Milliseconds() : 0;
  SV_CalcPings();
  if (dedicated) {
    SV_BotThinkFrame(level.time);
  }
  // The remainder carries over: 20 ms left plus 90 new at 50 ms a frame runs two frames and keeps
  // 10.
  while (level.timeResidual >= frameMsec) {
    level.timeResidual -= frameMsec;
    svs.time += frameMsec;
    level.time += frameMsec;
    VM_Call(gvm, 1, GE_RUN_FRAME, level.time);
    if (!gvm) {
      return;  // the game module ended the level
    }
  }
  if (speeds && speeds->integer) {
    com_timeGameModule = Sys_Milliseconds() - start;
  }
  SV_CheckTimeouts();
  SV_EndSnapshotFrame();
  SV_SendSnapshots();
  SV_SendHeartbeats();
}

// ---------------------------------------------------------------- heartbeats

#define MASTER_SLOTS 5
#define PORT_MASTER 27900
// Five minutes between heartbeats; the next value, 24 hours, is how long a resolved address is
// kept.
#define HEARTBEAT_MSEC 300000
#define MASTER_RESOLVE_MSEC 86400000
#define HEARTBEAT_GAME "YorvelBrask-1"

// Resolves one master name for one address family into its slot.
static void SV_ResolveMaster(const char *name, netadr_t *adr, netadrtype_t family) {
  const char *familyName = family == ADR_IP ? "IPv4" : "IPv6";
  Com_Printf("Resolving %s (%s)\n", name, familyName);
  const int result = NET_StringToAdr(name, adr, family);
  if (!result) {
    // A cleared slot fails the address type checks in SV_SendHeartbeats, so a failed lookup is not
    // sent to.
    memset(adr, 0, sizeof(*adr));
    Com_Printf("%s has no %s address.\n", name, familyName);
    return;
  }
  if (result == 2) {
    adr->port = (uint16_t)BigShort(PORT_MASTER);  // the name had no port
  }
  Com_Printf("%s resolved to %s\n", name, NET_AdrToStringWithPort(adr));
}

void SV_SendHeartbeats(void) {
  if (!com_dedicated || com_dedicated->integer != 2) {
    return;
  }
  const int enabled = Cvar_VariableIntegerValue("net_enabled");
  const bool v4 = (enabled & NET_ENABLEV4) != 0;
  const bool v6 = (enabled & NET_ENABLEV6) != 0;
  if ((!v4 && !v6) || svs.time < svs.nextHeartbeatTime) {
    return;
  }
  // Added as unsigned because signed overflow is undefined in C++.
  svs.nextHeartbeatTime = (int)((uint32_t)svs.time + HEARTBEAT_MSEC);
  if (gvm) {
    VM_Call(gvm, 0, GE_HEARTBEAT);
  }
  for (int i = 0; i < MASTER_SLOTS; i++) {
    cvar_t *master = Cvar_FindVar(Com_TempFormat("sv_master%d", i + 1));
    if (!master || !master->string[0]) {
      continue;
    }
    // A changed name is looked up at once, others once a day. The next time is set before the
    // lookup, so a failed name also waits a day unless its cvar changes.
    if (master->modified || svs.time >= svs.masterResolveTime[i]) {
      master->modified = false;
      svs.masterResolveTime[i] = (int)((uint32_t)svs.time + MASTER_RESOLVE_MSEC);
      // Both families are cleared so that an old address does not survive a new name or a family
      // that has been switched off.
      memset(svs.masterAdr[i], 0, sizeof(svs.masterAdr[i]));
      if (v4) {
        SV_ResolveMaster(master->string, &svs.masterAdr[i][0], ADR_IP);
      }
      if (v6) {
        SV_ResolveMaster(master->string, &svs.masterAdr[i][1], ADR_IP6);
      }
    }
    const bool valid4 = svs.masterAdr[i][0].type == ADR_IP;
    const bool valid6 = svs.masterAdr[i][1].type == ADR_IP6;
    if (!valid4 && !valid6) {
      continue;
    }
    Com_Printf("Sending heartbeat to %s\n", master->string);
    if (valid4) {
      NET_OutOfBandPrint(NETSRC_SERVER, &svs.masterAdr[i][0], "heartbeat %s\n", HEARTBEAT_GAME);
    }
    if (valid6) {
      NET_OutOfBandPrint(NETSRC_SERVER, &svs.masterAdr[i][1], "heartbeat %s\n", HEARTBEAT_GAME);
    }
  }
}

void SV_SendFinalHeartbeats(void) {
  for (int i = 0; i < 2; i++) {
    // Makes the heartbeat due now. Without it the second pass would stop at the time check,
    // because the first pass moves the due time five minutes ahead.
    svs.nextHeartbeatTime = svs.time;
    SV_SendHeartbeats();
  }
  if (gvm) {
    VM_Call(gvm, 0, GE_FINAL_HEARTBEAT);
  }
}

// ---------------------------------------------------------------- remote console

static void SV_FlushRedirect(const char *text) {
  if (text[0]) {
    NET_OutOfBandPrint(NETSRC_SERVER, &door.redirectAddress, "print\n%s", text);
  }
}

// The command after "rcon" and the password, exactly as it was received.
static const char *SV_RconCommandText(const char *line) {
  // Walks the raw line instead of the tokens, so quotes and spacing inside the command survive:
  // rcon "my pass" say "a  b" yields say "a  b".
  const char *p = line;
  while (*p == ' ' || *p == '\t') {
    p++;
  }
  // Steps over the four letters of "rcon", stopping early if the line ends.
  for (int i = 0; i < 4 && *p; i++) {
    p++;
  }
  while (*p == ' ' || *p == '\t') {
    p++;
  }
  // A quoted password may contain blanks and ends at the next quote; an unquoted one ends at the
  // first blank.
  if (*p == '"') {
    p++;
    while (*p && *p != '"') {
      p++;
    }
    if (*p == '"') {
      p++;
    }
  } else {
    while (*p && *p != ' ' && *p != '\t') {
      p++;
    }
  }
  while (*p == ' ' || *p == '\t') {
    p++;
  }
  return p;
}

// The command as the log shows it: once a word names a private cvar (say
// "set rconPassword ..."), the rest of the line, its new value, stays out of the log.
static void SV_RconLogText(const char *command, char *out, int size) {
  Y_strncpyz(out, command, size);
  char *p = out;
  while (*p) {
    while (*p == ' ' || *p == '\t' || *p == ';' || *p == '"') {
      p++;
    }
    char *start = p;
    while (*p && *p != ' ' && *p != '\t' && *p != ';' && *p != '"') {
      p++;
    }
    if (p == start) {
      break;
    }
    const char saved = *p;
    *p = 0;
    // The word is cut off in place for the lookup and the saved character put back, so the scan
    // can go on from there.
    const cvar_t *cv = Cvar_FindVar(start);
    *p = saved;
    // With nothing after the name there is no value to hide. Otherwise the line is cut here: set
    // rconPassword abc becomes set rconPassword <hidden>.
    if (cv && (cv->flags & CVAR_PRIVATE) && *p) {
      *p = 0;
      Y_strcat(out, size, " <hidden>");
      return;
    }
  }
}

static void SVC_RemoteCommand(const netadr_t *from, const char *line) {
  if (SV_RequestLimited(from, "SVC_RemoteCommand")) {
    return;
  }
  const char *password = Cmd_Argv(1);
  const char *rconPassword = Cvar_VariableString("rconPassword");
  // An empty password cvar matches nothing, so with both empty no request is valid, not even one
  // with an empty password.
  const bool valid = (rconPassword[0] && !strcmp(password, rconPassword)) ||
                     (rconPassword2[0] && !strcmp(password, rconPassword2));
  if (!valid) {
    // Only wrong passwords draw on this bucket, which is shared by all addresses. Someone with the
    // right password still gets in while guesses are being dropped.
    if (SV_LeakyBucketLimit(&door.badRconBucket, 10, 1000)) {
      Com_DPrintf("SVC_RemoteCommand: rate limit exceeded, dropping request\n");
      return;
    }
  }
  // The logged line names the command, never the password.
  char command[MAX_STRING_CHARS];
  SV_RconLogText(Cmd_ArgsFrom(2), command, sizeof(command));
  if (valid) {
    Com_Printf("Rcon from %s: %s\n", NET_AdrToString(from), command);
  } else {
    Com_Printf("Bad rcon from %s: %s\n", NET_AdrToString(from), command);
  }
  // Has to be set before the redirect starts, as output may be flushed while the command is still
  // running.
  door.redirectAddress = *from;
  Com_BeginRedirect(door.redirectBuffer, sizeof(door.redirectBuffer), SV_FlushRedirect);
  if (valid) {
    char text[MAX_STRING_CHARS];
    Y_strncpyz(text, SV_RconCommandText(line), sizeof(text));
    Cmd_ExecuteString(text);
  } else if (rconPassword[0] || rconPassword2[0]) {
    Com_Printf("Bad rconpassword.\n");
  } else {
    Com_Printf("No rconpassword set on the server.\n");
  }
  Com_EndRedirect();
}

// ---------------------------------------------------------------- player accounts

static void SV_AuthPacket(const netadr_t *from) {
  // Rationed like every other request: a stranger may not make the server print at will.
  if (SV_RateLimitAddress(from, 10, 1000)) {
    return;
  }
  netadr_t authServer;
  const char *name = Cvar_VariableString("sv_authServerIP");
  // The comparison leaves out the port. An empty or unresolvable name ends in the message below,
  // just like a foreign sender.
  if (name[0] && NET_StringToAdr(name, &authServer, ADR_IP) &&
      NET_CompareBaseAdr(from, &authServer)) {
    if (gvm) {
      VM_Call(gvm, 0, GE_AUTH_PACKET);
    }
    return;
  }
  Com_Printf("AUTH not from the Auth Server!\n");
}

// ---------------------------------------------------------------- packets

static void SV_ConnectionlessPacket(const netadr_t *from, msg_t *msg) {
  MSG_BeginReadingOOB(msg);
  // Steps over the four-byte marker that brought the packet here.
  MSG_ReadLong(msg);
  // The word is readable before decompression because the compressed part starts at byte 12, after
  // the 4-byte marker and the 8 characters of "connect ".
  if (msg->cursize >= 12 && !strncmp("connect ", (const char *)msg->data + 4, 8)) {
    if (msg->cursize > CONNECT_PACKET_LIMIT) {
      Com_DPrintf("%s : connect packet is too long - %i\n", NET_AdrToString(from),
                  msg->cursize);
      return;
    }
    Huff_Decompress(msg, 12);
  }
  const char *line = MSG_ReadStringLine(msg);
  char text[MAX_STRING_CHARS];
  // The line is kept next to its tokens because the remote console needs the text as it was
  // received.
  Y_strncpyz(text, line, sizeof(text));
  Cmd_TokenizeString(text);
  const char *c = Cmd_Argv(0);
  if (SV_Developer()) {
    Com_Printf("SV packet %s : %s\n", NET_AdrToString(from), c);
  }
  // Handled ahead of the running check, so the remote console also answers when no level is
  // loaded.
  if (!Y_stricmp(c, "rcon")) {
    SVC_RemoteCommand(from, text);
    return;
  }
  if (!com_sv_running || !com_sv_running->integer) {
    return;
  }
  if (!Y_stricmp(c, "getstatus")) {
    SVC_Status(from);
  } else if (!Y_stricmp(c, "getinfo")) {
    SVC_Info(from);
  } else if (!Y_stricmp(c, "getchallenge")) {
    SV_GetChallenge(from);
  } else if (!Y_stricmp(c, "connect")) {
    SVC_DirectConnect(from);
  } else if (!Y_stricmp(c, "disconnect")) {
    // a client that lost its slot says goodbye; nothing to do
  } else if (!Y_stricmp(c, "AUTH:SV")) {
    SV_AuthPacket(from);
  } else if (SV_Developer()) {
    Com_Printf("bad connectionless packet from %s:\n%s\n", NET_AdrToString(from), text);
  }
}

// Sequenced packets go to the slot whose channel takes them. The channel's own check
// (sequence, fragments, challenge) stands between a packet and the message parser.
void SV_PacketEvent(const netadr_t *from, msg_t *msg) {
  // A sequenced header takes 6 bytes, 4 for the sequence and 2 for the qport, so anything shorter
  // is ignored.
  if (!from || !msg || msg->cursize <= 5 || msg->cursize > msg->maxsize) {
    return;
  }
  // A sequence of all ones marks a packet that belongs to no channel.
  if (Com_ReadLE32(msg->data) == 0xffffffffu) {
    SV_ConnectionlessPacket(from, msg);
    return;
  }
  if (level.state == LEVEL_DEAD || !svs.clients) {
    return;
  }
  MSG_BeginReadingOOB(msg);
  MSG_ReadLong(msg);
  const int qport = MSG_ReadShort(msg) & 0xffff;
  for (int i = 0; i < SV_ClientCount(); i++) {
    serverClient_t *cl = &svs.clients[i];
    // The port is left out of the match because address translation can change it mid-game; the
    // qport tells clients behind one address apart.
    if (cl->state == CS_FREE || !NET_CompareBaseAdr(from, &cl->netchan.remoteAddress) ||
        cl->netchan.qport != qport) {
      continue;
    }
    if (!SV_Netchan_Process(cl, msg)) {
      continue;
    }
    // Done after the channel has accepted the packet, so a rejected one cannot redirect the
    // replies to another port.
    if (cl->netchan.remoteAddress.port != from->port) {
      Com_Printf("SV_PacketEvent: fixing up a translated port\n");
      cl->netchan.remoteAddress.port = from->port;
    }
    // A zombie's packet still passes through its channel, but it is not parsed and does not renew
    // lastPacketTime, so the zombie's time keeps running out.
    if (cl->state != CS_ZOMBIE) {
      cl->lastPacketTime = svs.time;
      SV_ParseClientMessage(cl, msg);
    }
    return;
  }
}
