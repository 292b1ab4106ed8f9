// Every sequenced message a client sends: acknowledgements, reliable client commands
// and user commands; the gamestate that primes a client and its activation, the pure
// check of its archives, and the country table of the players.
#include <cstdlib>

#include "common/core/sys.h"
#include "server/sv_local.h"

// Sequence numbers and ids come from the wire: their distance is taken modulo 2^32 so
// that a hostile value can neither overflow the subtraction nor look far ahead.
static int32_t SV_SeqDiff(int32_t a, int32_t b) { return (int32_t)((uint32_t)a - (uint32_t)b); }

// The index is the distance from the start of svs.clients, so cl must point into that array. The
// same number serves as entity number, player state index and the client number handed to the game
// module.
static int SV_SlotOf(const serverClient_t *cl) { return (int)(cl - svs.clients); }

// The slot's game entity, or none while the module has not located that many.
static gameEntity_t *SV_SlotEntity(const serverClient_t *cl) {
  const int slot = SV_SlotOf(cl);
  if (!level.gentities || slot >= level.numEntities) {
    return nullptr;
  }
  return SV_GentityForNumber(slot);
}

// Gives null until level.gameClients is set, so callers test the result before they touch it.
static playerState_t *SV_SlotPlayerState(const serverClient_t *cl) {
  if (!level.gameClients) {
    return nullptr;
  }
  return SV_PlayerStateForClient(SV_SlotOf(cl));
}

static bool SV_PureServer(void) { return sv_pure && sv_pure->integer; }

static bool SV_IsBot(const serverClient_t *cl) { return cl->netchan.remoteAddress.type == ADR_BOT; }

// ---------------------------------------------------------------- gamestate, activation

void SV_SendClientGameState(serverClient_t *cl) {
  Com_DPrintf("SV_SendClientGameState() for %s\n", cl->name);
  if (cl->state != CS_PRIMED) {
    Com_DPrintf("Going from CS_CONNECTED to CS_PRIMED for %s\n", cl->name);
  }
  // Runs for a resend too, when the client is already primed. Clearing both pure flags means a
  // pure server needs a fresh cp for each gamestate before SV_ReadUserCommands activates the
  // client.
  cl->state = CS_PRIMED;
  cl->pureAuthentic = 0;
  cl->gotCP = 0;
  cl->gentity = SV_SlotEntity(cl);
  // Must be taken before the send: SV_ParseClientMessage resends the gamestate only once the
  // client acknowledges a message numbered above this one.
  cl->gamestateMessageNum = cl->netchan.outgoingSequence;

  // Static keeps the large buffer off the stack, but each call reuses the same bytes. MSG_Init is
  // told MAX_MSGLEN only, so the spare bytes lie beyond the stated limit.
  static byte data[MAX_MSGLEN + MSG_SPARE_BYTES];
  msg_t msg;
  MSG_Init(&msg, data, MAX_MSGLEN);
  MSG_WriteLong(&msg, cl->lastClientCommand);
  SV_WritePendingCommands(&msg, cl);
  MSG_WriteByte(&msg, svc_gamestate);
  MSG_WriteLong(&msg, cl->reliableSequence);
  SV_WriteGamestateStrings(&msg, false);
  MSG_WriteByte(&msg, svc_EOF);
  MSG_WriteLong(&msg, SV_SlotOf(cl));
  MSG_WriteLong(&msg, level.checksumFeed);

  // The writes above are not checked one by one; this single test before sending covers them all.
  // A remote client is told why and dropped while the server runs on, but for a loopback client
  // the error is raised here.
  if (msg.overflowed) {
    if (cl->netchan.remoteAddress.type == ADR_LOOPBACK) {
      Com_Error(ERR_DROP, "gamestate overflow");
    }
    NET_OutOfBandPrint(NETSRC_SERVER, &cl->netchan.remoteAddress,
                       "print\n^1SERVER ERROR: gamestate overflow\n");
    SV_DisconnectClient(cl, "gamestate overflow");
    return;
  }
  SV_SendGamestateMessage(&msg, cl);
}

// Without a cmd the last user command becomes all zero. With one, its serverTime becomes the mark
// that SV_ReadUserCommands compares against, so that command itself is stored but not run.
void SV_ActivateClient(serverClient_t *cl, const usercmd_t *cmd) {
  Com_DPrintf("Going from CS_PRIMED to CS_ACTIVE for %s\n", cl->name);
  cl->state = CS_ACTIVE;
  SV_SendPendingConfigstrings(cl);
  const int slot = SV_SlotOf(cl);
  gameEntity_t *ent = SV_SlotEntity(cl);
  if (ent) {
    ent->s.number = slot;
  }
  cl->gentity = ent;
  // One step further back than PACKET_BACKUP messages, so no kept frame can serve as a delta base.
  // With a PACKET_BACKUP of 32 and an outgoing sequence of 100 this gives 67.
  cl->deltaMessage = cl->netchan.outgoingSequence - (PACKET_BACKUP + 1);
  cl->lastSnapshotTime = svs.time - 9999;
  if (cmd) {
    cl->lastUsercmd = *cmd;
  } else {
    memset(&cl->lastUsercmd, 0, sizeof(cl->lastUsercmd));
  }
  if (gvm) {
    // The module is called last, when the state, the entity and the last command are already in
    // place.
    VM_Call(gvm, 1, GE_CLIENT_BEGIN, slot);
  }
}

// ---------------------------------------------------------------- client command table

static void SV_Userinfo_f(serverClient_t *cl) {
  // Exactly one non-empty argument is accepted; anything else leaves the stored user info as it
  // was.
  if (Cmd_Argc() != 2 || !Cmd_Argv(1)[0]) {
    return;
  }
  Y_strncpyz(cl->userinfo, Cmd_Argv(1), sizeof(cl->userinfo));
  SV_ApplyUserinfo(cl, true, true);
  // A refused user info has dropped the client: the module already saw it leave.
  if (gvm && cl->state >= CS_CONNECTED) {
    VM_Call(gvm, 1, GE_CLIENT_USERINFO_CHANGED, SV_SlotOf(cl));
  }
}

static void SV_Disconnect_f(serverClient_t *cl) { SV_DisconnectClient(cl, "disconnected"); }

// PURE_IGNORED leaves the client's flags untouched, PURE_PASSED marks it authentic and PURE_FAILED
// gets it disconnected.
typedef enum { PURE_IGNORED, PURE_PASSED, PURE_FAILED } pureResult_t;

#define PURE_MAX_TOKENS 512

// "cp <server id> <cgame sum> <ui sum> @ <archive sums...> <total>"
static pureResult_t SV_CheckPureTokens(const serverClient_t *cl) {
  const char *id = Cmd_Argv(1);
  if (!id[0]) {
    return PURE_FAILED;
  }
  // An id older than checksumFeedServerId answers an earlier gamestate, so it is no failure. With
  // 9 stored, an id of 7 gives -2 and is ignored, while 9 or 10 is checked.
  if (SV_SeqDiff(atoi(id), level.checksumFeedServerId) < 0) {
    Com_DPrintf("ignoring outdated cp command from client %s\n", cl->name);
    return PURE_IGNORED;
  }
  int cgameSum = 0, uiSum = 0;
  // The expected sums are those of the archives in which the server itself finds the two modules.
  // If either lookup fails, no client can pass.
  if (!FS_FindPakOfFile("vm/cgame.yvm", &cgameSum, nullptr, 0) ||
      !FS_FindPakOfFile("vm/ui.yvm", &uiSum, nullptr, 0)) {
    return PURE_FAILED;
  }
  int argc = Cmd_Argc();
  // Bounds the loop below, which stores argc - 6 sums: at most 506 in an array of 512.
  if (argc > PURE_MAX_TOKENS) {
    argc = PURE_MAX_TOKENS;
  }
  // Six tokens are the least possible: cp, id, two sums, the @ and the total, with no archive sums
  // between.
  if (argc < 6) {
    return PURE_FAILED;
  }
  const char *cgame = Cmd_Argv(2);
  const char *ui = Cmd_Argv(3);
  // The @ is refused by name because atoi would turn it into 0 and compare it like a real sum.
  if (!cgame[0] || !strcmp(cgame, "@") || atoi(cgame) != cgameSum) {
    return PURE_FAILED;
  }
  if (!ui[0] || !strcmp(ui, "@") || atoi(ui) != uiSum) {
    return PURE_FAILED;
  }
  if (Cmd_Argv(4)[0] != '@') {
    return PURE_FAILED;
  }
  int sums[PURE_MAX_TOKENS];
  int n = 0;
  for (int i = 5; i < argc - 1; i++) {
    sums[n++] = atoi(Cmd_Argv(i));
  }
  // Each sum may appear once only and must belong to a loaded archive. Two equal sums would cancel
  // each other out in the XOR below.
  for (int i = 0; i < n; i++) {
    for (int j = i + 1; j < n; j++) {
      if (sums[i] == sums[j]) {
        return PURE_FAILED;
      }
    }
    if (!FS_IsLoadedPureChecksum(sums[i])) {
      return PURE_FAILED;
    }
  }
  // The feed went out in the gamestate, so it ties the total to that level. With a feed of 12 and
  // sums 5 and 9: 12 ^ 5 is 9, 9 ^ 9 is 0, and XOR with the count 2 leaves a total of 2.
  int total = level.checksumFeed;
  for (int i = 0; i < n; i++) {
    total ^= sums[i];
  }
  total ^= n;
  return total == atoi(Cmd_Argv(argc - 1)) ? PURE_PASSED : PURE_FAILED;
}

static void SV_PureCheck_f(serverClient_t *cl) {
  if (!SV_PureServer()) {
    return;
  }
  const pureResult_t result = SV_CheckPureTokens(cl);
  if (result == PURE_IGNORED) {
    return;
  }
  // Set for a pass and a failure alike, since it records only that a cp was judged. An ignored cp
  // leaves it unset, and a primed client then gets the gamestate again.
  cl->gotCP = 1;
  if (result == PURE_PASSED) {
    cl->pureAuthentic = 1;
    return;
  }
  cl->pureAuthentic = 0;
  // One last snapshot without entities carries the commands still pending.
  cl->state = CS_ZOMBIE;
  cl->lastSnapshotTime = svs.time - 9999;
  SV_BuildAndSendSnapshot(cl);
  cl->state = CS_ACTIVE;
  SV_DisconnectClient(cl, "Unpure client detected. Invalid .PK3 files referenced!");
}

// Forgets the last cp result. On a pure server a new cp has to pass before the next user commands,
// because SV_ReadUserCommands disconnects an active client that is not authentic.
static void SV_Vdr_f(serverClient_t *cl) {
  cl->pureAuthentic = 0;
  cl->gotCP = 0;
}

// The game stores the position with the player standing still on the world.
static void SV_SavePosition_f(serverClient_t *cl) {
  // The same gate as every command the game module is handed: a client it has begun.
  if (!gvm || level.state != LEVEL_RUNNING || cl->state < CS_PRIMED) {
    return;
  }
  playerState_t *ps = SV_SlotPlayerState(cl);
  if (!ps) {
    return;
  }
  // The four fields changed below are kept here and put back after the call, so the altered state
  // is there only while the module handles the command.
  vec3_t velocity;
  VectorCopy(ps->velocity, velocity);
  const int32_t groundEntityNum = ps->groundEntityNum;
  const int32_t pmType = ps->pm_type;
  const int32_t pmFlags = ps->pm_flags;
  VectorClear(ps->velocity);
  ps->groundEntityNum = ENTITYNUM_WORLD;
  ps->pm_type = 0;
  // Clears the lowest bit and keeps the others: flags of 5 become 4 during the call.
  ps->pm_flags &= ~1;
  VM_Call(gvm, 1, GE_CLIENT_COMMAND, SV_SlotOf(cl));
  ps = SV_SlotPlayerState(cl);  // the module may have moved its clients
  if (!ps) {
    return;
  }
  VectorCopy(velocity, ps->velocity);
  ps->groundEntityNum = groundEntityNum;
  ps->pm_type = pmType;
  ps->pm_flags = pmFlags;
}

typedef struct {
  const char *name;
  void (*func)(serverClient_t *cl);
} clientCommand_t;

// Handlers read their arguments through Cmd_Argv, so the text must be tokenized before one is
// called. A name not found here goes on to the game module.
static const clientCommand_t svClientCommands[] = {
    {"userinfo", SV_Userinfo_f},
    {"disconnect", SV_Disconnect_f},
    {"cp", SV_PureCheck_f},
    {"vdr", SV_Vdr_f},
    {"download", SV_Download_f},
    {"nextdl", SV_NextDownload_f},
    {"stopdl", SV_StopDownload_f},
    {"donedl", SV_DoneDownload_f},
    {"locations", SV_PrintLocations},
    {"save", SV_SavePosition_f},
    {"savepos", SV_SavePosition_f},
};

static const clientCommand_t *SV_FindClientCommand(const char *name) {
  for (const clientCommand_t &c : svClientCommands) {
    if (strcmp(c.name, name) != 0) {
      continue;
    }
    // While sv_clientTLD is off, locations counts as unknown and takes the path of any other
    // unlisted command.
    if (c.func == SV_PrintLocations && !Cvar_VariableIntegerValue("sv_clientTLD")) {
      return nullptr;
    }
    return &c;
  }
  return nullptr;
}

// Returns 0 only for a user info held back by its limit, which makes SV_ClientCommand leave the
// sequence number alone. Every other outcome, ignored text included, returns 1 and counts as
// taken.
int SV_RunClientCommand(serverClient_t *cl, const char *text) {
  Cmd_TokenizeString(text);
  const bool floodable = !SV_IsBot(cl) && cl->state == CS_ACTIVE;
  const clientCommand_t *command = SV_FindClientCommand(Cmd_Argv(0));
  if (command) {
    if (command->func == SV_Userinfo_f && floodable &&
        SV_LeakyBucketLimit(&cl->userinfoLimit, 5, 1000)) {
      return 0;
    }
    command->func(cl);
    return 1;
  }
  // The host's own player may chat as fast as it likes.
  const bool localPlayerRuns =
      !Com_IsDedicatedProgram() && Cvar_VariableIntegerValue("cl_running") != 0;
  // The bucket is asked last, so it is charged only when flood protection applies to this client.
  // Listed commands have returned by now and never count here.
  if (!localPlayerRuns && floodable && Cvar_VariableIntegerValue("sv_floodProtect") &&
      SV_LeakyBucketLimit(&cl->floodLimit, 8, 500)) {
    Com_DPrintf("client text ignored for %s: %s\n", cl->name, Cmd_Argv(0));
    return 1;
  }
  if (level.state == LEVEL_RUNNING && cl->state >= CS_PRIMED && gvm) {
    // Done before the call so that no argument carries a line break, or a semicolon when
    // forceDataMask is set, into the module.
    Cmd_BlankArgChars(gvm->forceDataMask ? "\n\r;" : "\n\r");
    VM_Call(gvm, 1, GE_CLIENT_COMMAND, SV_SlotOf(cl));
  }
  return 1;
}

// ---------------------------------------------------------------- user commands

void SV_RunUserCommand(serverClient_t *cl, const usercmd_t *cmd) {
  // Stored even if the command is not run, since its serverTime is the mark by which
  // SV_ReadUserCommands recognises repeats.
  cl->lastUsercmd = *cmd;
  if (cl->state != CS_ACTIVE || !gvm) {
    return;
  }
  VM_Call(gvm, 1, GE_CLIENT_THINK, SV_SlotOf(cl));
  if (!Cvar_VariableIntegerValue("sv_infiniteStamina")) {
    return;
  }
  playerState_t *ps = SV_SlotPlayerState(cl);
  if (ps) {
    // The module's value may be anything: the product wraps rather than overflows.
    ps->stats[0] = (int32_t)(300u * (uint32_t)ps->stats[6]);
  }
}

static void SV_ReadUserCommands(serverClient_t *cl, msg_t *msg, bool delta) {
  const int32_t noDelta = cl->netchan.outgoingSequence - (PACKET_BACKUP + 1);
  // A move acknowledges a snapshot that can serve as the next delta base; a clc_moveNoDelta asks
  // for one without a base.
  cl->deltaMessage = delta ? cl->messageAcknowledge : noDelta;
  const int count = MSG_ReadByte(msg);
  // Both bounds must hold before anything is decoded, because count indexes cmds. A message that
  // ends here reads as -1 and is caught as well.
  if (count < 1) {
    Com_Printf("cmdCount < 1\n");
    return;
  }
  if (count > MAX_PACKET_USERCMDS) {
    Com_Printf("cmdCount > MAX_PACKET_USERCMDS\n");
    return;
  }
  // The key ties the commands to this level and to what the client has acknowledged.
  const char *acked = cl->reliableCommands[cl->reliableAcknowledge & (MAX_RELIABLE_COMMANDS - 1)];
  const int key = level.checksumFeed ^ cl->messageAcknowledge ^ MSG_HashKey(acked, 32);
  usercmd_t cmds[MAX_PACKET_USERCMDS];
  usercmd_t nullcmd;
  // The first command is a delta from all zeros and each later one from the command before it, so
  // they must be decoded in order.
  memset(&nullcmd, 0, sizeof(nullcmd));
  const usercmd_t *from = &nullcmd;
  for (int i = 0; i < count; i++) {
    MSG_ReadDeltaUsercmdKey(msg, key, from, &cmds[i]);
    from = &cmds[i];
  }

  clientFrame_t *frame = &cl->frames[cl->messageAcknowledge & PACKET_MASK];
  // Only the first acknowledgement sets the time; later packets naming the same message must not
  // move it.
  if (frame->messageAcked == 0) {
    frame->messageAcked = Sys_Milliseconds();
  }

  // A primed client is activated by its first user commands, but on a pure server only after a cp
  // was judged. Until then the packet is dropped and the gamestate resent, within the limit shared
  // with SV_ParseClientMessage.
  if (cl->state == CS_PRIMED) {
    if (SV_PureServer() && !cl->gotCP) {
      if (!SV_LeakyBucketLimit(&cl->gamestateLimit, 4, 1000)) {
        Com_DPrintf("%s: didn't get cp command, resending gamestate\n", cl->name);
        SV_SendClientGameState(cl);
      }
      return;
    }
    // Activation stores the first command as the last one. If the packet holds times 1000, 1050
    // and 1100, the loop below runs 1050 and 1100 only.
    SV_ActivateClient(cl, &cmds[0]);
  }

  if (SV_PureServer() && !cl->pureAuthentic) {
    SV_DisconnectClient(cl, "Cannot validate pure client!");
    return;
  }

  // The activation above may not have left the client active, so the state is tested again and the
  // delta base withdrawn.
  if (cl->state != CS_ACTIVE) {
    cl->deltaMessage = noDelta;
    return;
  }
  // SV_RunUserCommand moves the mark with each command. After a last time of 1000, a packet with
  // 950, 1000 and 1050 runs only the third.
  const int32_t newest = cmds[count - 1].serverTime;
  for (int i = 0; i < count; i++) {
    // Commands come in again until acknowledged by a snapshot: run only new ones.
    if (cmds[i].serverTime > newest || cmds[i].serverTime <= cl->lastUsercmd.serverTime) {
      continue;
    }
    SV_RunUserCommand(cl, &cmds[i]);
  }
}

// ---------------------------------------------------------------- the message

// 0 when the rest of the message must be ignored.
static int SV_ClientCommand(serverClient_t *cl, msg_t *msg) {
  // Number and text are both read before the repeat test, so that a skipped command still leaves
  // the message at the next one.
  const int32_t n = MSG_ReadLong(msg);
  char text[MAX_STRING_CHARS];
  Y_strncpyz(text, MSG_ReadString(msg), sizeof(text));
  // With 7 as the last number, 7 is a repeat and 8 is run; 10 is 3 ahead, so two commands are lost
  // and the client is dropped.
  const int32_t ahead = SV_SeqDiff(n, cl->lastClientCommand);
  if (ahead <= 0) {
    return 1;  // a repeat of one already run
  }
  Com_DPrintf("clientCommand: %s : %i : %s\n", cl->name, n, text);
  if (ahead > 1) {
    Com_Printf("Client %s lost %i clientCommands\n", cl->name, ahead - 1);
    SV_DisconnectClient(cl, "Lost reliable commands");
    return 0;
  }
  if (!SV_RunClientCommand(cl, text)) {
    return 0;  // not taken: the client sends it again
  }
  // Advanced only after the command was taken. The text is kept because SV_ParseClientMessage
  // looks for nextdl in it.
  cl->lastClientCommand = n;
  Y_strncpyz(cl->lastClientCommandString, text, sizeof(cl->lastClientCommandString));
  return 1;
}

void SV_ParseClientMessage(serverClient_t *cl, msg_t *msg) {
  MSG_Bitstream(msg);
  const int32_t serverId = MSG_ReadLong(msg);
  const int32_t messageAcknowledge = MSG_ReadLong(msg);
  if (SV_SeqDiff(messageAcknowledge, cl->netchan.outgoingSequence) >= 0) {
    return;  // acknowledges a message never sent
  }
  cl->messageAcknowledge = messageAcknowledge;

  const int32_t reliableAcknowledge = MSG_ReadLong(msg);
  // With 70 commands sent and 64 acknowledged, 6 are outstanding. A negative count would
  // acknowledge a command not yet sent.
  const int32_t unacknowledged = SV_SeqDiff(cl->reliableSequence, reliableAcknowledge);
  if (unacknowledged < 0) {
    return;
  }
  // The ring holds MAX_RELIABLE_COMMANDS entries, so the oldest outstanding ones are already
  // overwritten. The backlog is given up and the rest of this message ignored.
  if (unacknowledged > MAX_RELIABLE_COMMANDS) {
    Com_Printf("^3WARNING: dropping %i commands from %s\n",
               SV_SeqDiff(cl->reliableSequence, cl->reliableAcknowledge), cl->name);
    cl->reliableAcknowledge = cl->reliableSequence;
    return;
  }
  cl->reliableAcknowledge = reliableAcknowledge;
  cl->justConnected = 0;

  // A client with another server id still reaches the command loop while it has a download open or
  // its last command contained nextdl; otherwise the message ends in the branch below.
  if (serverId == level.serverId) {
    if (cl->timeOffset) {
      Com_DPrintf("%s acknowledged gamestate\n", cl->name);
      cl->timeOffset = 0;
    }
  } else if (!cl->downloadName[0] && !strstr(cl->lastClientCommandString, "nextdl")) {
    // Covers ids from restartedServerId up to just below the current one. With 20 and 23, ids 20
    // to 22 are ignored, while 19 goes on to the resend test.
    if (SV_SeqDiff(serverId, level.serverId) < 0 &&
        SV_SeqDiff(serverId, level.restartedServerId) >= 0) {
      Com_DPrintf("%s: ignoring pre map_restart / outdated client message\n", cl->name);
      return;
    }
    // A client that answers after the gamestate went out without knowing the level
    // lost it.
    if (cl->state == CS_ACTIVE ||
        SV_SeqDiff(cl->messageAcknowledge, cl->gamestateMessageNum) <= 0 ||
        SV_LeakyBucketLimit(&cl->gamestateLimit, 4, 1000)) {
      return;
    }
    if (cl->gentity) {
      Com_DPrintf("%s: dropped gamestate, resending\n", cl->name);
    }
    SV_SendClientGameState(cl);
    return;
  }

  // Several client commands may come first, but one block of user commands ends the message.
  for (;;) {
    const int c = MSG_ReadByte(msg);
    if (c == -1 || c == clc_EOF) {
      return;
    }
    if (c == clc_clientCommand) {
      // A command may have disconnected its sender, so the state is tested before more is read.
      if (!SV_ClientCommand(cl, msg) || cl->state == CS_ZOMBIE) {
        return;
      }
      continue;
    }
    if (c == clc_move || c == clc_moveNoDelta) {
      SV_ReadUserCommands(cl, msg, c == clc_move);
      return;
    }
    Com_Printf("WARNING: bad command byte %i for client %i\n", c, SV_SlotOf(cl));
    return;
  }
}

// ---------------------------------------------------------------- locations

#define LOCATION_LINE 128
// The most text sent in one print; SV_AddLocationLine splits longer tables between lines.
#define LOCATION_CHUNK 1386

// Counts the characters left once two-character colour codes are skipped: ^1Bob gives 3.
static int SV_VisibleLength(const char *s) {
  int n = 0;
  while (*s) {
    if (Y_IsColorString(s)) {
      s += 2;
      continue;
    }
    n++;
    s++;
  }
  return n;
}

static const char *SV_ClientCountry(const serverClient_t *cl) {
  return cl->countryName ? cl->countryName : "";
}

// A null cl sends the table to the server console instead of a client.
static void SV_FlushLocations(const serverClient_t *cl, const char *text) {
  if (cl) {
    NET_OutOfBandPrint(NETSRC_SERVER, &cl->netchan.remoteAddress, "print\n%s", text);
  } else {
    Com_Printf("%s", text);
  }
}

static void SV_AddLocationLine(const serverClient_t *cl, char *out, int *length, const char *line) {
  const int n = (int)strlen(line);
  // Flushes first when the line would not fit: 1300 + 100 exceeds 1386, so the line starts an
  // empty chunk. A line must itself fit in LOCATION_CHUNK, and out needs one byte more for the
  // terminator.
  if (*length + n > LOCATION_CHUNK) {
    SV_FlushLocations(cl, out);
    *length = 0;
    out[0] = '\0';
  }
  memcpy(out + *length, line, (size_t)n + 1);
  *length += n;
}

void SV_PrintLocations(serverClient_t *cl) {
  if (!svs.clients) {
    return;
  }
  // The columns start at the widths of their headings, Name and Country, and the first pass widens
  // them to the longest entry.
  int nameWidth = 4;
  int countryWidth = 7;
  for (int i = 0; i < SV_ClientCount(); i++) {
    const serverClient_t *c = &svs.clients[i];
    if (c->state == CS_FREE) {
      continue;
    }
    const int w = SV_VisibleLength(c->name);
    if (w > nameWidth) {
      nameWidth = w;
    }
    const int cw = (int)strlen(SV_ClientCountry(c));
    if (cw > countryWidth) {
      countryWidth = cw;
    }
  }
  char nameDashes[LOCATION_LINE];
  char countryDashes[LOCATION_LINE];
  // The dashes are cut to fit their buffers, leaving room for the terminator, however wide a
  // column grows.
  const int nd = nameWidth < LOCATION_LINE - 1 ? nameWidth : LOCATION_LINE - 1;
  const int cd = countryWidth < LOCATION_LINE - 1 ? countryWidth : LOCATION_LINE - 1;
  memset(nameDashes, '-', (size_t)nd);
  nameDashes[nd] = '\0';
  memset(countryDashes, '-', (size_t)cd);
  countryDashes[cd] = '\0';

  char out[LOCATION_CHUNK + 1];
  int length = 0;
  out[0] = '\0';
  char line[LOCATION_LINE];
  SV_AddLocationLine(cl, out, &length, "\n");
  Com_sprintf(line, sizeof(line), "ID %-*s CC Country\n", nameWidth, "Name");
  SV_AddLocationLine(cl, out, &length, line);
  Com_sprintf(line, sizeof(line), "-- %s -- %s\n", nameDashes, countryDashes);
  SV_AddLocationLine(cl, out, &length, line);
  for (int i = 0; i < SV_ClientCount(); i++) {
    const serverClient_t *c = &svs.clients[i];
    if (c->state == CS_FREE) {
      continue;
    }
    // printf would count colour codes as width, so the name is printed bare and an empty string
    // supplies the padding. In a column of 8, ^1Bob shows 3 characters and gets 5 spaces.
    Com_sprintf(line, sizeof(line), "%2i %s%-*s^7 %2s %s\n", i, c->name,
                nameWidth - SV_VisibleLength(c->name), "", c->tld, SV_ClientCountry(c));
    SV_AddLocationLine(cl, out, &length, line);
  }
  // Sends the last chunk, which no further line has pushed out.
  if (length > 0) {
    SV_FlushLocations(cl, out);
  }
}
