// Server messages: the acknowledgement of our reliable commands, then the server's
// commands (gamestate, snapshot, server command, download) up to the end marker, with
// the system-info configstring applied to local cvars and the pure lists.
#include <cstring>

#include "client/cl_local.h"
#include "common/files/files.h"

namespace {

// Turns one server message into client state. CL_ParseServerMessage settles the reliable
// acknowledgement, then reads command bytes and hands each block to its parser, which must consume
// exactly its own bytes because the next command starts where it stops. A gamestate clears cl and
// builds the configstrings and entity baselines; snapshots are then decoded against those
// baselines and against earlier snapshots kept in rings. Configstrings sit packed in one buffer,
// so changing one rebuilds the buffer. System info is applied both from a gamestate and from a
// changed configstring. clc.parsedKinds records which kinds of block the message held.
const char *const kCommandNames[] = {"svc_bad",           "svc_nop",      "svc_gamestate",
                                     "svc_configstring",  "svc_baseline", "svc_serverCommand",
                                     "svc_download",      "svc_snapshot", "svc_EOF",
                                     "svc_voipSpeex",     "svc_voipOpus"};

// Holds sv_cheats from the last system info that was applied far enough to reach it; demo playback
// and a pending game directory change leave the earlier value.
int serverCheats;

bool CL_LocalServerRunning(void) { return com_sv_running && com_sv_running->integer; }

void CL_ShowNet(const msg_t *msg, const char *text) {
  if (cl_shownet->integer >= 2) {
    Com_Printf("%3i:%s\n", msg->readcount - 1, text);
  }
}

// Keeps a configstring's text in the gamestate being built.
void CL_AppendConfigstring(gameState_t *gs, int index, const char *text, int length,
                           const char *routine) {
  // The extra 1 is the terminating zero, so the buffer may be filled to its last byte. The copy
  // below relies on Com_Error not returning.
  if (gs->dataCount + length + 1 > MAX_GAMESTATE_CHARS) {
    if (routine) {
      Com_Error(ERR_DROP, "%s: MAX_GAMESTATE_CHARS exceeded", routine);
    }
    Com_Error(ERR_DROP, "MAX_GAMESTATE_CHARS exceeded: %i", gs->dataCount + length + 1);
  }
  // The offset is taken before the count moves. With dataCount 1 and a text of 5 characters, the
  // string starts at 1, 6 bytes are copied and dataCount becomes 7.
  gs->stringOffsets[index] = gs->dataCount;
  memcpy(gs->stringData + gs->dataCount, text, (size_t)length + 1);
  gs->dataCount += length + 1;
}

// An index that was not set has offset 0, where the builders leave a zero byte, so it reads as an
// empty string. The index is not checked here; callers must pass one in range.
const char *CL_Configstring(int index) {
  return cl.gameState.stringData + cl.gameState.stringOffsets[index];
}

void CL_ParseGamestate(msg_t *msg) {
  Con_Close();
  clc.connectPacketCount = 0;
  Cvar_Set("com_errorMessage", "");
  // Wipes the snapshots, the entity ring and the baselines too, so a later delta cannot find a
  // base from before this gamestate: its slot is no longer valid.
  memset(&cl, 0, sizeof(cl));

  // configstring updates from before this gamestate are out of date
  for (int i = 0; i < MAX_RELIABLE_COMMANDS; i++) {
    // The commands keep their slots and are only marked. The trailing space in each prefix makes
    // the whole command word match, not just its beginning.
    const char *s = clc.serverCommands[i];
    if (!strncmp(s, "cs ", 3) || !strncmp(s, "bcs0 ", 5) || !strncmp(s, "bcs1 ", 5) ||
        !strncmp(s, "bcs2 ", 5)) {
      clc.serverCommandStale[i] = 1;
    }
  }

  // From here on CL_ParseCommandString treats commands numbered at or below this one as repeats.
  clc.serverCommandSequence = MSG_ReadLong(msg);
  // Byte 0 stays zero as the shared empty string, so real texts start at offset 1.
  cl.gameState.dataCount = 1;
  for (;;) {
    const int cmd = MSG_ReadByte(msg);
    if (cmd == svc_EOF) {
      break;
    }
    if (cmd == svc_configstring) {
      // the index travels in 16 bits; a negative reading is as far out of range
      const int index = MSG_ReadShort(msg);
      if (index < 0 || index >= MAX_CONFIGSTRINGS) {
        Com_Error(ERR_DROP, "configstring > MAX_CONFIGSTRINGS");
      }
      const char *s = MSG_ReadBigString(msg);
      // If an index comes twice, its offset moves to the later text, while the earlier text still
      // takes up room in the buffer.
      CL_AppendConfigstring(&cl.gameState, index, s, (int)strlen(s), nullptr);
    } else if (cmd == svc_baseline) {
      const int number = MSG_ReadBits(msg, MAX_GENTITYBITS);
      if (number < 0 || number >= MAX_GENTITIES) {
        Com_Error(ERR_DROP, "Baseline number out of range: %i", number);
      }
      entityState_t nullstate;
      // Baselines are sent as a difference from an all-zero entity.
      memset(&nullstate, 0, sizeof(nullstate));
      MSG_ReadDeltaEntity(msg, &nullstate, &cl.entityBaselines[number], number);
      cl.baselineUsed[number] = 1;
    } else {
      Com_Error(ERR_DROP, "CL_ParseGamestate: bad command byte");
    }
  }
  // Bit 1 stands for a gamestate, 2 for an accepted snapshot and 4 for a new server command.
  // CL_ParseServerMessage clears them at the start of each message.
  clc.parsedKinds |= 1;
  clc.clientNum = MSG_ReadLong(msg);
  clc.checksumFeed = MSG_ReadLong(msg);

  char oldGame[64];
  // The old name must be copied before CL_SystemInfoChanged, which may overwrite fs_game.
  Cvar_VariableStringBuffer("fs_game", oldGame, sizeof(oldGame));
  const char *serverInfo = CL_Configstring(CS_SERVERINFO);
  clc.sv_allowDownload = atoi(Info_ValueForKey(serverInfo, "sv_allowDownload"));
  Y_strncpyz(clc.sv_dlURL, Info_ValueForKey(serverInfo, "sv_dlURL"),
             sizeof(clc.sv_dlURL));
  const size_t urlLength = strlen(clc.sv_dlURL);
  // Testing the length first keeps an empty URL from indexing before the array. One slash is
  // removed, so a URL ending in two keeps one.
  if (urlLength && clc.sv_dlURL[urlLength - 1] == '/') {
    clc.sv_dlURL[urlLength - 1] = 0;
  }

  CL_SystemInfoChanged(true);

  if (Cvar_VariableIntegerValue("cl_autoRecordDemo") && clc.demorecording && !clc.demoplaying) {
    CL_StopRecord();
  }
  cvar_t *fsGame = Cvar_FindVar("fs_game");
  // Read once, before the restart, so that the note about the old directory, the restarting flag
  // and the restart itself all act on the same answer.
  const bool modified = fsGame && fsGame->modified;
  if (modified) {
    CL_NoteGameDirChangedByServer(oldGame);
  }
  // Raised only around the restart, and only when the game directory changed.
  cls.gameDirRestarting = modified;
  FS_ConditionalRestart(clc.checksumFeed, modified);
  cls.gameDirRestarting = 0;

  CL_InitDownloads();
  Cvar_Set("cl_paused", "0");
}

// Merges two lists sorted by entity number: the old frame's and the message's. With old entities
// 3, 5, 9 and a message naming 5 and 7, entity 3 is copied, 5 is read as a delta from its old
// state, 7 as a delta from its baseline, and 9 is copied after the end marker. Without an old
// frame, all entities come from baselines.
void CL_ParsePacketEntities(msg_t *msg, const clientSnapshot_t *oldframe,
                            clientSnapshot_t *newframe) {
  newframe->parseEntitiesNum = cl.parseEntitiesNum;
  newframe->numEntities = 0;
  int oldindex = 0;
  entityState_t oldstate;
  int oldnum;
  auto nextOld = [&]() {
    if (!oldframe || oldindex >= oldframe->numEntities) {
      // Marks the end of the old list. It compares above the entity numbers read from the message,
      // so the copying loops stop there.
      oldnum = 99999;
      return;
    }
    // parseEntitiesNum is a running count, and the mask turns it into a slot; this needs
    // MAX_PARSE_ENTITIES to be a power of two. The state is copied out because store may write
    // over that slot.
    oldstate =
        cl.parseEntities[(oldframe->parseEntitiesNum + oldindex) & (MAX_PARSE_ENTITIES - 1)];
    oldnum = oldstate.number;
  };
  auto store = [&](const entityState_t *from, int number, bool fromMessage) {
    entityState_t *state = &cl.parseEntities[cl.parseEntitiesNum & (MAX_PARSE_ENTITIES - 1)];
    if (fromMessage) {
      entityState_t base = *from;  // the slot written may be the one read
      MSG_ReadDeltaEntity(msg, &base, state, number);
    } else {
      *state = *from;
    }
    if (state->number == ENTITYNUM_NONE) {
      // Neither count has moved, so the next stored entity reuses this slot and the removed one is
      // not part of the frame.
      return;  // removed
    }
    cl.parseEntitiesNum++;
    newframe->numEntities++;
  };
  nextOld();
  // Starting at -1 lets entity 0 come first.
  int previous = -1;
  for (;;) {
    const int newnum = MSG_ReadBits(msg, MAX_GENTITYBITS);
    if (newnum == ENTITYNUM_NONE) {
      break;
    }
    if (msg->readcount > msg->cursize) {
      Com_Error(ERR_DROP, "CL_ParsePacketEntities: end of message");
    }
    // numbers rise through a snapshot; a repeat would let one snapshot hold more
    // entities than the ring keeps for its delta base
    if (newnum <= previous) {
      Com_Error(ERR_DROP, "CL_ParsePacketEntities: entity %i not above %i", newnum, previous);
    }
    previous = newnum;
    // Old entities that the message passes over have not changed and are carried into the new
    // frame.
    while (oldnum < newnum) {
      if (cl_shownet->integer == 3) Com_Printf("%3i:  unchanged: %i\n", msg->readcount, oldnum);
      store(&oldstate, oldnum, false);
      oldindex++;
      nextOld();
    }
    if (oldnum == newnum) {
      if (cl_shownet->integer == 3) Com_Printf("%3i:  delta: %i\n", msg->readcount, newnum);
      store(&oldstate, newnum, true);
      oldindex++;
      nextOld();
      continue;
    }
    if (cl_shownet->integer == 3) Com_Printf("%3i:  baseline: %i\n", msg->readcount, newnum);
    // The entity is new to this frame, so the position in the old list stays put. An entity
    // without a baseline from the gamestate starts from zeroes, since cl was cleared.
    store(&cl.entityBaselines[newnum], newnum, true);
  }
  while (oldnum != 99999) {
    if (cl_shownet->integer == 3) Com_Printf("%3i:  unchanged: %i\n", msg->readcount, oldnum);
    store(&oldstate, oldnum, false);
    oldindex++;
    nextOld();
  }
}

// Reads the whole block even when its delta base is unusable, so the message position ends up
// right for the next command, and only then discards the result.
void CL_ParseSnapshot(msg_t *msg) {
  clientSnapshot_t newSnap;
  memset(&newSnap, 0, sizeof(newSnap));
  newSnap.serverCommandNum = clc.serverCommandSequence;
  if (cvar_t *paused = Cvar_FindVar("cl_paused")) {
    paused->modified = qfalse;
  }
  newSnap.serverTime = MSG_ReadLong(msg);
  newSnap.messageNum = clc.serverMessageSequence;
  const int deltaNum = MSG_ReadByte(msg);
  // The byte counts messages back from this one: message 100 with a byte of 3 uses message 97 as
  // its base. Zero means the snapshot stands alone.
  newSnap.deltaNum = deltaNum ? CL_Diff(newSnap.messageNum, deltaNum) : -1;
  newSnap.snapFlags = MSG_ReadByte(msg);

  const clientSnapshot_t *old = nullptr;
  if (newSnap.deltaNum <= 0) {
    newSnap.valid = 1;
    CL_DemoMayStart();
  } else {
    old = &cl.snapshots[newSnap.deltaNum & (PACKET_BACKUP - 1)];
    // Slots are reused, so a base must be valid, still hold the message asked for, and have its
    // entities in the ring. The last test leaves numEntities slots free: as many new entities as
    // the base had can be written before the first of its own is overwritten.
    if (!old->valid) {
      Com_Printf("Delta from invalid frame (not supposed to happen!).\n");
    } else if (old->messageNum != newSnap.deltaNum) {
      Com_Printf("Delta frame too old.\n");
    } else if (CL_Diff(cl.parseEntitiesNum, old->parseEntitiesNum) >
               MAX_PARSE_ENTITIES - old->numEntities) {
      // the ring has written over some of the base's entities
      Com_Printf("Delta parseEntitiesNum too old.\n");
    } else {
      newSnap.valid = 1;
    }
  }

  const int areabytes = MSG_ReadByte(msg);
  // The size comes from the message and must be checked before that many bytes are copied into the
  // fixed array.
  if (areabytes < 0 || areabytes > (int)sizeof(newSnap.areamask)) {
    Com_Error(ERR_DROP, "CL_ParseSnapshot: Invalid size %d for areamask", areabytes);
  }
  newSnap.areabytes = areabytes;
  MSG_ReadData(msg, newSnap.areamask, areabytes);

  CL_ShowNet(msg, "playerstate");
  MSG_ReadDeltaPlayerState(msg, old ? &old->ps : nullptr, &newSnap.ps);
  CL_ShowNet(msg, "packet entities");
  CL_ParsePacketEntities(msg, old, &newSnap);

  // cl.snap stays at the last good snapshot, and this one's slot is not filled, so it cannot
  // become a base.
  if (!newSnap.valid) {
    return;
  }

  // Messages skipped since the last snapshot must not leave older contents looking valid in their
  // slots. Going from message 10 to 14 clears the slots of 11, 12 and 13. Subtracting -1 steps
  // forward by one.
  int oldMessageNum = CL_Diff(cl.snap.messageNum, -1);
  if (CL_Diff(newSnap.messageNum, oldMessageNum) >= PACKET_BACKUP) {
    // After a long gap, one pass over the ring is enough. If PACKET_BACKUP were 32, going from
    // message 10 to 100 would start at 69 and clear 31 slots.
    oldMessageNum = CL_Diff(newSnap.messageNum, PACKET_BACKUP - 1);
  }
  for (; CL_Diff(newSnap.messageNum, oldMessageNum) > 0; oldMessageNum = CL_Diff(oldMessageNum, -1)) {
    cl.snapshots[oldMessageNum & (PACKET_BACKUP - 1)].valid = 0;
  }

  cl.snap = newSnap;
  // Stays at 999 if no sent packet matches below.
  cl.snap.ping = 999;
  for (int i = 0; i < PACKET_BACKUP; i++) {
    // Walks back from the newest packet sent to the first one whose time the server's player state
    // has reached. With commandTime 5000 and packets at 5040, 5020 and 5000, the third matches; if
    // it left at realtime 800 and it is now 850, the ping is 50.
    const int packetNum = (clc.netchan.outgoingSequence - 1 - i) & (PACKET_BACKUP - 1);
    if (cl.snap.ps.commandTime >= cl.outPackets[packetNum].p_serverTime) {
      cl.snap.ping = cls.realtime - cl.outPackets[packetNum].p_realtime;
      break;
    }
  }
  // Stored after the ping is known, so both copies agree.
  cl.snapshots[cl.snap.messageNum & (PACKET_BACKUP - 1)] = cl.snap;
  if (cl_shownet->integer == 3) {
    Com_Printf("   snapshot:%i  delta:%i  ping:%i\n", cl.snap.messageNum, cl.snap.deltaNum,
               cl.snap.ping);
  }
  cl.newSnapshots = 1;
  clc.parsedKinds |= 2;
}

void CL_ParseCommandString(msg_t *msg) {
  const int seq = MSG_ReadLong(msg);
  // The text is read before the repeat test, so that a repeat is still consumed from the message.
  const char *s = MSG_ReadString(msg);
  if (cl_shownet->integer >= 3) {
    Com_Printf(" %3i(%3i) %s\n", seq, clc.serverCommandSequence, s);
  }
  if (clc.serverCommandSequence >= seq) {
    return;  // a repeat
  }
  clc.serverCommandSequence = seq;
  // A command stays readable until MAX_RELIABLE_COMMANDS newer ones have come in.
  const int index = seq & (MAX_RELIABLE_COMMANDS - 1);
  Y_strncpyz(clc.serverCommands[index], s, sizeof(clc.serverCommands[index]));
  // The slot may still carry the mark that a gamestate put on its former command.
  clc.serverCommandStale[index] = 0;
  // the client game module would execute it too late to leave the loading screen
  if (cgvm && cls.state == CONN_PRIMED) {
    Cmd_TokenizeString(s);
    if (!Y_stricmp(Cmd_Argv(0), "disconnect")) {
      if (Cmd_Argc() >= 2) {
        char message[MAX_STRING_CHARS];
        Com_sprintf(message, sizeof(message), "Server disconnected: %s", Cmd_Argv(1));
        Cvar_Set("com_errorMessage", message);
      } else {
        Cvar_Set("com_errorMessage", "Server disconnected.");
      }
      Com_Printf("%s\n", Cvar_VariableString("com_errorMessage"));
      if (!CL_DisconnectIfRunning(true)) {
        CL_FlushMemory();
      }
      return;
    }
  }
  clc.parsedKinds |= 4;
}

}  // namespace

bool CL_ServerAllowsCheats(void) { return serverCheats != 0; }

// With onlyGame, as the gamestate passes it, the work stops once fs_game is found modified; a
// changed configstring passes false and goes on. The server id is taken even in demo playback, but
// local cvars and pure lists are then left alone.
void CL_SystemInfoChanged(bool onlyGame) {
  const char *systemInfo = CL_Configstring(CS_SYSTEMINFO);
  cl.serverId = atoi(Info_ValueForKey(systemInfo, "sv_serverid"));
  if (clc.demoplaying) {
    return;
  }
  CL_SetPureServer(atoi(Info_ValueForKey(systemInfo, "sv_pure")));

  const char *game = Info_ValueForKey(systemInfo, "fs_game");
  if (game[0]) {
    if (FS_IsBadDirName(game)) {
      Com_Printf("^3WARNING: Server sent invalid fs_game value %s\n", game);
    } else {
      Cvar_Set("fs_game", game);
    }
  } else if (Cvar_VariableString("fs_game")[0]) {
    Cvar_Set("fs_game", "");
  }
  cvar_t *fsGame = Cvar_FindVar("fs_game");
  // Cheats, pak lists and the remaining cvars are not touched by a call that ends here.
  if (onlyGame && fsGame && fsGame->modified) {
    return;  // the game directory changes first
  }
  if (CL_GameDirRestarting() && fsGame) {
    fsGame->modified = qfalse;
  }

  serverCheats = atoi(Info_ValueForKey(systemInfo, "sv_cheats"));
  // A missing sv_cheats reads as 0 as well, and so also resets the cheat cvars.
  if (!serverCheats) {
    Cvar_SetCheatState();
  }
  // With a server running in this process, the lists are emptied instead of being filled from its
  // system info.
  if (CL_LocalServerRunning()) {
    FS_SetPureList("", "");
    FS_SetReferencedPaks("", "");
  } else {
    FS_SetPureList(Info_ValueForKey(systemInfo, "sv_paks"),
                   Info_ValueForKey(systemInfo, "sv_pakNames"));
    FS_SetReferencedPaks(Info_ValueForKey(systemInfo, "sv_referencedPaks"),
                         Info_ValueForKey(systemInfo, "sv_referencedPakNames"));
  }

  // These keys must not be set as plain cvars by the loop below. In particular, an fs_game
  // rejected above could otherwise still get in here.
  static const char *const kSkipped[] = {"sv_pure",      "sv_serverid",     "sv_fps",
                                         "sv_paks",      "sv_pakNames",     "sv_referencedPaks",
                                         "sv_referencedPakNames", "fs_game"};
  char key[BIG_INFO_STRING];
  char value[BIG_INFO_STRING];
  const char *s = systemInfo;
  while (s && *s) {
    s = Info_NextPair(s, key, sizeof(key), value, sizeof(value));
    if (!key[0]) {
      break;
    }
    bool skip = false;
    for (const char *name : kSkipped) {
      if (!Y_stricmp(key, name)) skip = true;
    }
    if (skip) {
      continue;
    }
    cvar_t *var = Cvar_FindVar(key);
    if (!var) {
      // CVAR_SERVER_CREATED is what lets a later system info change this cvar through the flag
      // test below.
      Cvar_Get(key, value, CVAR_SERVER_CREATED | CVAR_ROM);
    } else if ((var->flags & (CVAR_SYSTEMINFO | CVAR_SERVER_CREATED | CVAR_USER_CREATED)) ||
               !Y_stricmp(key, "g_synchronousClients") || !Y_stricmp(key, "pmove_fixed") ||
               !Y_stricmp(key, "pmove_msec")) {
      // A cvar that already exists is changed only if its flags mark it as system info or as
      // created by a server or user, or if it is one of the three named; others keep their value
      // and a warning is printed.
      Cvar_SetSafe(key, value);
    } else {
      Com_Printf("^3WARNING: server is not allowed to set %s=%s\n", key, value);
    }
  }
}

// Runs on the tokenized command, with the index as argument 1 and the text from argument 2 on. The
// strings lie back to back, so a new length cannot be fitted in place and all of them are packed
// again.
void CL_ConfigstringModified(void) {
  const int index = atoi(Cmd_Argv(1));
  // a negative index would write before the offset table
  if (index < 0 || index >= MAX_CONFIGSTRINGS) {
    Com_Error(ERR_DROP, "%s: bad configstring index %i", "CL_ConfigstringModified", index);
  }
  const char *text = Cmd_ArgsFrom(2);
  // Unchanged text ends here, which also avoids applying the same system info again.
  if (!strcmp(text, CL_Configstring(index))) {
    return;
  }
  // The old texts are still needed while the new ones are written into the same buffer.
  gameState_t *old = (gameState_t *)Hunk_AllocateTempMemory(sizeof(gameState_t));
  *old = cl.gameState;
  memset(&cl.gameState, 0, sizeof(cl.gameState));
  cl.gameState.dataCount = 1;
  for (int i = 0; i < MAX_CONFIGSTRINGS; i++) {
    const char *dup = i == index ? text : old->stringData + old->stringOffsets[i];
    // An empty string keeps offset 0 from the memset and takes no room.
    if (!dup[0]) {
      continue;
    }
    const int length = (int)strlen(dup);
    // CL_AppendConfigstring makes the same test, but the temporary memory has to be freed before
    // Com_Error leaves this function.
    if (cl.gameState.dataCount + length + 1 > MAX_GAMESTATE_CHARS) {
      Hunk_FreeTempMemory(old);
      Com_Error(ERR_DROP, "%s: MAX_GAMESTATE_CHARS exceeded", "CL_ConfigstringModified");
    }
    CL_AppendConfigstring(&cl.gameState, i, dup, length, "CL_ConfigstringModified");
  }
  Hunk_FreeTempMemory(old);
  if (index == CS_SYSTEMINFO) {
    CL_SystemInfoChanged(false);
  }
}

void CL_ParseServerMessage(msg_t *msg) {
  if (cl_shownet->integer == 1) {
    Com_Printf("%i ", msg->cursize);
  } else if (cl_shownet->integer >= 2) {
    Com_Printf("------------------\n");
  }
  MSG_Bitstream(msg);
  clc.parsedKinds = 0;

  clc.reliableAcknowledge = MSG_ReadLong(msg);
  // With 70 commands issued and 66 acknowledged, 4 are outstanding.
  const int outstanding = CL_Diff(clc.reliableSequence, clc.reliableAcknowledge);
  // More than the ring holds means that some unacknowledged commands have been overwritten, so all
  // are counted as acknowledged.
  if (outstanding > MAX_RELIABLE_COMMANDS) {
    if (!clc.demoplaying) {
      Com_Printf("^3WARNING: dropping %i commands from server\n", outstanding);
    }
    clc.reliableAcknowledge = clc.reliableSequence;
  } else if (outstanding < 0) {
    if (!clc.demoplaying) {
      // the disconnect that follows must not repeat commands that were never queued
      clc.reliableAcknowledge = clc.reliableSequence;
      Com_Error(ERR_DROP, "%s: incorrect reliable sequence acknowledge number",
                "CL_ParseServerMessage");
    }
    // In a demo the recorded acknowledgement sets the sequence, which brings the difference back
    // to zero.
    clc.reliableSequence = clc.reliableAcknowledge;
  }

  for (;;) {
    // Tested before each command, so a block that ran past the end is caught before another byte
    // is interpreted.
    if (msg->readcount > msg->cursize) {
      Com_Error(ERR_DROP, "CL_ParseServerMessage: read past end of server message");
    }
    const int cmd = MSG_ReadByte(msg);
    if (cmd == svc_EOF) {
      CL_ShowNet(msg, "END OF MESSAGE");
      return;
    }
    if (cl_shownet->integer >= 2) {
      // svc_voipOpus is the last entry of kCommandNames; anything outside the range, such as -1,
      // must not index the table.
      if (cmd < 0 || cmd > svc_voipOpus) {
        Com_Printf("%3i:BAD CMD %i\n", msg->readcount - 1, cmd);
      } else {
        CL_ShowNet(msg, kCommandNames[cmd]);
      }
    }
    switch (cmd) {
      case svc_nop:
        break;
      case svc_serverCommand:
        CL_ParseCommandString(msg);
        break;
      case svc_gamestate:
        CL_ParseGamestate(msg);
        break;
      case svc_snapshot:
        CL_ParseSnapshot(msg);
        break;
      case svc_download:
        // The block is not parsed in a demo, so the start of the next command is unknown and the
        // rest of the message is given up.
        if (clc.demoplaying) {
          return;
        }
        CL_ParseDownload(msg);
        break;
      case svc_voipSpeex:
      case svc_voipOpus:
        return;  // voice data is never decoded; the rest of the message goes with it
      default:
        Com_Error(ERR_DROP, "CL_ParseServerMessage: Illegible server message");
    }
  }
}
