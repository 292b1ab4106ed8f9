// Demos: the server messages a client received, written to a file as they arrive (or
// re-encoded from a demo that plays) and fed back to the parser on playback.
#include <stdio.h>
#include <string.h>

#include "client/cl_avi.h"
#include "client/cl_local.h"
#include "common/core/sys.h"
#include "common/files/files.h"

namespace {

// A demo of this protocol is named .dvkdemo, opens with a header and ends each record with its
// length repeated; playback expects neither of the others.
constexpr int kOwnProtocol = 70;
constexpr int kMaxDemoMessage = MAX_MSGLEN;
// Caps the entities of a re-encoded snapshot. The copy of the current ones and the saved ones
// share this size, so the one always fits into the other.
constexpr int kSavedEntities = 256;
// Names without an extension are tried in this order, so if intro.dm_66 and intro.dvkdemo both
// exist, "demo intro" plays the first.
const int kDemoProtocols[] = {66, 67, 68, 70, 71};
// demos open with the pure restriction suspended, so every place counts
constexpr int kDemoListing =
    FS_LIST_DIRS | FS_LIST_PURE_PAKS | FS_LIST_OTHER_PAKS | FS_LIST_IGNORE_PURE;

// The last snapshot re-encoding wrote, and its entities.
clientSnapshot_t lastWrittenSnapshot;
// Only the first lastWrittenEntityCount entries count. They keep the order of their snapshot,
// which the merge in WriteSnapshot needs to be ascending by entity number.
entityState_t lastWrittenEntities[kSavedEntities];
int lastWrittenEntityCount;

void WriteInt(fileHandle_t f, int32_t value) {
  const int32_t little = LittleLong(value);
  FS_Write(&little, 4, f);
}

// A short read returns false and leaves the value untouched; callers take it as the end of the
// demo.
bool ReadInt(fileHandle_t f, int32_t *value) {
  int32_t little;
  if (FS_Read(&little, 4, f) != 4) return false;
  *value = LittleLong(little);
  return true;
}

// A record is the sequence, the length, the data and the length again, so 100 bytes of data take
// 112 in the file. CL_ReadDemoMessage compares the two lengths for our own protocol.
void WriteRecord(int sequence, const byte *data, int length) {
  WriteInt(clc.recordfile, sequence);
  WriteInt(clc.recordfile, length);
  FS_Write(data, length, clc.recordfile);
  WriteInt(clc.recordfile, length);
}

void DemoFileName(char *out, int size, const char *name, int protocol) {
  if (protocol == kOwnProtocol) {
    Com_sprintf(out, size, "demos/%s.dvkdemo", name);
  } else {
    Com_sprintf(out, size, "demos/%s.dm_%d", name, protocol);
  }
}

// Gives 0 for a name without a known extension. For "intro.dm_68" the digits start four characters
// after the dot, giving 68.
int DemoProtocolOfName(const char *name) {
  const char *dot = strrchr(name, '.');
  if (!dot) return 0;
  if (!Y_stricmp(dot + 1, "dvkdemo")) return kOwnProtocol;
  if (!Y_stricmpn(dot + 1, "dm_", 3)) return atoi(dot + 4);
  return 0;
}

// Tries every known protocol for the name; the protocol that opened, or -1.
int FindDemoFile(const char *name, char *path, int pathSize, fileHandle_t *f) {
  for (int protocol : kDemoProtocols) {
    DemoFileName(path, pathSize, name, protocol);
    FS_FOpenFileRead(path, f, true);
    if (*f) {
      Com_Printf("Demo file: %s\n", path);
      return protocol;
    }
    Com_Printf("Not found: %s\n", path);
  }
  // The path still holds the last name tried, which CL_PlayDemo_f prints in its error.
  return -1;
}

// Appends the commands that arrived since the last call: with 5 already written and 8 received, it
// writes 6, 7 and 8 and moves the mark to 8.
void WriteServerCommands(msg_t *msg) {
  if (clc.demoCommandSequence >= clc.serverCommandSequence) return;
  // The ring keeps only the newest MAX_RELIABLE_COMMANDS texts, so older numbers would pick up the
  // text of a later command.
  if (clc.serverCommandSequence - clc.demoCommandSequence > MAX_RELIABLE_COMMANDS) {
    clc.demoCommandSequence = clc.serverCommandSequence - MAX_RELIABLE_COMMANDS;
  }
  for (int n = clc.demoCommandSequence + 1; n <= clc.serverCommandSequence; n++) {
    MSG_WriteByte(msg, svc_serverCommand);
    MSG_WriteLong(msg, n);
    MSG_WriteString(msg, clc.serverCommands[n & (MAX_RELIABLE_COMMANDS - 1)]);
  }
  clc.demoCommandSequence = clc.serverCommandSequence;
}

// Writes everything a player of the demo needs before its first snapshot. CL_Record_f calls it
// with true to start the file, CL_ReadDemoMessage with false when a demo being re-encoded brings a
// new gamestate.
void WriteGamestate(bool initial) {
  static byte buffer[kMaxDemoMessage];
  msg_t msg;
  MSG_Init(&msg, buffer, sizeof(buffer));
  MSG_Bitstream(&msg);
  MSG_WriteLong(&msg, clc.reliableSequence);
  if (initial) {
    clc.demoMessageSequence = 1;
    // Commands received before the recording began count as written, so the demo does not replay
    // them.
    clc.demoCommandSequence = clc.serverCommandSequence;
  } else {
    WriteServerCommands(&msg);
  }
  // The next snapshot must be written whole, since none from before this gamestate may serve as
  // its base.
  clc.demoDeltaNum = 0;
  MSG_WriteByte(&msg, svc_gamestate);
  MSG_WriteLong(&msg, clc.serverCommandSequence);
  for (int i = 0; i < MAX_CONFIGSTRINGS; i++) {
    // Offset 0 marks a string that is not set; the index is written with each string, so gaps do
    // no harm.
    if (!cl.gameState.stringOffsets[i]) continue;
    MSG_WriteByte(&msg, svc_configstring);
    MSG_WriteShort(&msg, i);
    MSG_WriteBigString(&msg, cl.gameState.stringData + cl.gameState.stringOffsets[i]);
  }
  static const entityState_t nullState = {};
  for (int i = 0; i < MAX_GENTITIES; i++) {
    if (!cl.baselineUsed[i]) continue;
    MSG_WriteByte(&msg, svc_baseline);
    MSG_WriteDeltaEntity(&msg, &nullState, &cl.entityBaselines[i], true);
  }
  // This ends the list of strings and baselines; the client number and checksum feed follow it,
  // and the second marker ends the message.
  MSG_WriteByte(&msg, svc_EOF);
  MSG_WriteLong(&msg, clc.clientNum);
  MSG_WriteLong(&msg, clc.checksumFeed);
  MSG_WriteByte(&msg, svc_EOF);
  // One below the number of the message that follows. On re-encoding, a fresh recording has
  // demoMessageSequence 1, so the gamestate gets 0 and the first snapshot 1.
  const int sequence = (clc.demoplaying ? clc.demoMessageSequence : clc.serverMessageSequence) - 1;
  WriteRecord(sequence, msg.data, msg.cursize);
}

// The current snapshot as a record against the last one written (re-encoding).
void WriteSnapshot(void) {
  static byte buffer[kMaxDemoMessage];
  msg_t msg;
  MSG_Init(&msg, buffer, sizeof(buffer));
  MSG_Bitstream(&msg);
  MSG_WriteLong(&msg, clc.reliableSequence);
  WriteServerCommands(&msg);
  const clientSnapshot_t *snap = &cl.snap;
  MSG_WriteByte(&msg, svc_snapshot);
  MSG_WriteLong(&msg, snap->serverTime);
  // Either 0 for a whole snapshot or 1 for a delta from the record just before. That distance
  // holds because re-encoded snapshots are numbered one after another.
  MSG_WriteByte(&msg, clc.demoDeltaNum);
  MSG_WriteByte(&msg, snap->snapFlags);
  MSG_WriteByte(&msg, snap->areabytes);
  MSG_WriteData(&msg, snap->areamask, snap->areabytes);
  MSG_WriteDeltaPlayerState(&msg, clc.demoDeltaNum ? &lastWrittenSnapshot.ps : nullptr, &snap->ps);

  int count = snap->numEntities;
  if (count > kSavedEntities) {
    Com_DPrintf("demo: snapshot of %i entities written with its first %i\n", count,
                kSavedEntities);
    count = kSavedEntities;
  }
  static entityState_t fresh[kSavedEntities];
  for (int i = 0; i < count; i++) {
    // The parsed entities live in a ring, so a snapshot may wrap past its end; the mask folds each
    // index back and the copy is contiguous.
    fresh[i] = cl.parseEntities[(snap->parseEntitiesNum + i) & (MAX_PARSE_ENTITIES - 1)];
  }
  const int oldCount = clc.demoDeltaNum ? lastWrittenEntityCount : 0;
  int newIndex = 0, oldIndex = 0;
  // Walks both lists by ascending number. With old 1, 3, 5 and new 1, 4, 5 it writes a delta for
  // 1, a removal of 3, entity 4 from its baseline and a delta for 5.
  while (newIndex < count || oldIndex < oldCount) {
    // 99999 lies above every entity number, so a list that has run out never wins the comparison
    // and the rest of the other is drained.
    const int newNum = newIndex < count ? fresh[newIndex].number : 99999;
    const int oldNum = oldIndex < oldCount ? lastWrittenEntities[oldIndex].number : 99999;
    if (newNum == oldNum) {
      MSG_WriteDeltaEntity(&msg, &lastWrittenEntities[oldIndex], &fresh[newIndex], false);
      newIndex++, oldIndex++;
    } else if (newNum < oldNum) {
      // An entity that was not in the last written snapshot starts from its baseline, which the
      // demo already holds from the gamestate record.
      MSG_WriteDeltaEntity(&msg, &cl.entityBaselines[newNum], &fresh[newIndex], true);
      newIndex++;
    } else {
      MSG_WriteDeltaEntity(&msg, &lastWrittenEntities[oldIndex], nullptr, true);
      oldIndex++;
    }
  }
  // The highest entity number is kept as the end mark of the entity list.
  MSG_WriteBits(&msg, MAX_GENTITIES - 1, MAX_GENTITYBITS);
  MSG_WriteByte(&msg, svc_EOF);
  const int sequence = clc.demoplaying ? clc.demoMessageSequence : clc.serverMessageSequence;
  WriteRecord(sequence, msg.data, msg.cursize);

  // The base for the next delta must be exactly what went into the file, including the cut to
  // kSavedEntities, or the deltas would not fit what a player has decoded.
  memcpy(lastWrittenEntities, fresh, sizeof(entityState_t) * count);
  lastWrittenEntityCount = count;
  lastWrittenSnapshot = *snap;
  clc.demoMessageSequence++;
  clc.demoDeltaNum = 1;
}

void CL_Record_f(void) {
  if (Cmd_Argc() > 2) {
    Com_Printf("record <demoname>\n");
    return;
  }
  if (clc.demorecording) {
    if (!clc.spDemoRecording) Com_Printf("Already recording.\n");
    return;
  }
  // The gamestate and its baselines are written from client memory, so a level must be running.
  if (cls.state != CONN_ACTIVE) {
    Com_Printf("You must be in a level to record.\n");
    return;
  }
  if (NET_IsLocalAddress(&clc.serverAddress) && !Cvar_VariableValue("g_synchronousClients")) {
    Com_Printf("^3WARNING: You should set 'g_synchronousClients 1' for smoother demo recording\n");
  }
  char name[sizeof(clc.recordName)];
  if (Cmd_Argc() == 2) {
    char given[260];
    Y_strncpyz(given, Cmd_Argv(1), sizeof(given));
    Com_sprintf(name, sizeof(name), "demos/%s", given);
    clc.recordNameGiven = 1;
  } else {
    qtime_t t;
    Com_RealTime(&t);
    Com_sprintf(name, sizeof(name), "demos/demo-%04d%02d%02d-%02d%02d%02d", 1900 + t.tm_year,
                t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec);
    // Tells CL_StopRecord_f that the name was generated and must not replace an existing demo.
    clc.recordNameGiven = 0;
  }
  Y_strncpyz(clc.recordName, name, sizeof(clc.recordName));
  Com_Printf("recording to %s.\n", name);
  char temporary[sizeof(name) + 8];
  Com_sprintf(temporary, sizeof(temporary), "%s.tmp", name);
  // The data goes to a .tmp file, which gets its playable extension only when the recording is
  // stopped.
  clc.recordfile = FS_FOpenFileWrite(temporary);
  if (!clc.recordfile) {
    Com_Printf("ERROR: couldn't open.\n");
    clc.recordName[0] = 0;
    return;
  }
  const char *modVersion = Info_ValueForKey(
      cl.gameState.stringData + cl.gameState.stringOffsets[CS_SERVERINFO], "g_modversion");
  const int length = (int)strlen(modVersion);
  // The version is stored by length, without a terminating zero. ReadOwnHeader expects this order:
  // length, text, protocol, two zeros.
  WriteInt(clc.recordfile, length);
  FS_Write(modVersion, length, clc.recordfile);
  WriteInt(clc.recordfile, kOwnProtocol);
  WriteInt(clc.recordfile, 0);
  WriteInt(clc.recordfile, 0);

  clc.demorecording = 1;
  Com_TruncateLongString(clc.recordNameShort, clc.recordName);
  clc.spDemoRecording = Cvar_VariableIntegerValue("ui_recordSPDemo") != 0;
  // Holds back live messages in CL_WriteDemoMessage until CL_DemoMayStart clears it; the gamestate
  // below is written regardless.
  clc.demowaiting = 1;
  WriteGamestate(true);
}

void CL_StopRecord_f(void) {
  if (clc.recordfile) {
    // The end mark stands where a sequence and a length would; playback stops at the length of -1.
    WriteInt(clc.recordfile, -1);
    WriteInt(clc.recordfile, -1);
    FS_FCloseFile(clc.recordfile);
    clc.recordfile = 0;
    char temporary[sizeof(clc.recordName) + 8];
    char final[sizeof(clc.recordName) + 16];
    Com_sprintf(temporary, sizeof(temporary), "%s.tmp", clc.recordName);
    Com_sprintf(final, sizeof(final), "%s.dvkdemo", clc.recordName);
    // A generated name that is taken gets -01, then -02 and so on up to -999. A name the user gave
    // is used as it is.
    if (!clc.recordNameGiven) {
      for (int n = 1; n <= 999 && FS_FileExists(final); n++) {
        Com_sprintf(final, sizeof(final), "%s-%02d.%s", clc.recordName, n, "dvkdemo");
      }
    }
    FS_Rename(temporary, final);
  }
  // The flag picks the message, so it is cleared only afterwards.
  Com_Printf(clc.demorecording ? "Stopped demo recording.\n" : "Not recording a demo.\n");
  clc.demorecording = 0;
  clc.spDemoRecording = 0;
}

// Ends playback: the timedemo figure, the disconnect, then "nextdemo" runs.
void CL_NextDemo(void) {
  if (Cvar_VariableIntegerValue("timedemo")) {
    const int elapsed = Sys_Milliseconds() - clc.timeDemoStart;
    // Guards the division below. 3000 frames in 20000 ms print as 20.0 seconds and 150.0 fps; runs
    // of up to ten seconds show two decimals.
    if (elapsed > 0) {
      Com_Printf("%i frames, %3.*f seconds: %3.1f fps\n", clc.timeDemoFrames,
                 elapsed <= 10000 ? 2 : 1, elapsed / 1000.0,
                 clc.timeDemoFrames * 1000.0 / elapsed);
    }
  }
  CL_DisconnectIfRunning(true);
  char next[256];
  Y_strncpyz(next, Cvar_VariableString("nextdemo"), sizeof(next));
  Com_DPrintf("CL_NextDemo: %s\n", next);
  if (!next[0]) return;
  // Cleared before the command runs, so that it runs once and may itself set a new "nextdemo". The
  // text was copied above for this reason.
  Cvar_Set("nextdemo", "");
  Cbuf_AddText(next);
  Cbuf_AddText("\n");
  // The command runs here, inside the call, and may start another demo, so callers return right
  // after CL_NextDemo.
  Cbuf_Execute();
}

// The header of our own format: a length and the mod version, the protocol, two zeros.
bool ReadOwnHeader(void) {
  int32_t length, protocol, reserved1, reserved2;
  if (!ReadInt(clc.demofile, &length) || length < 0) return false;
  // skipped by reading, so a length past the end of the file shows as a short read
  static byte skip[4096];
  // A length of 10000 is read as 4096, 4096 and 1808 bytes.
  for (int left = length; left > 0;) {
    const int chunk = left < (int)sizeof(skip) ? left : (int)sizeof(skip);
    if (FS_Read(skip, chunk, clc.demofile) != chunk) return false;
    left -= chunk;
  }
  if (!ReadInt(clc.demofile, &protocol)) return false;
  if (protocol != kOwnProtocol) {
    Com_Printf("DvkDemo: Protocol %d not supported for demos\n", protocol);
    return false;
  }
  return ReadInt(clc.demofile, &reserved1) && ReadInt(clc.demofile, &reserved2) &&
         reserved1 == 0 && reserved2 == 0;
}

// Finds and opens the file once as a probe, and only then disconnects and opens it again, so a
// mistyped name leaves the running game alone.
void CL_PlayDemo_f(void) {
  if (Cmd_Argc() != 2) {
    Com_Printf("demo <demoname>\n");
    return;
  }
  const char *arg = Cmd_Argv(1);
  char path[MAX_OSPATH];
  fileHandle_t probe = 0;
  int protocol = -1;
  // Every branch below must reach FS_ResumePure, so none of them returns early.
  FS_SuspendPure();
  const char *dot = strrchr(arg, '.');
  // A dot in a folder name is no extension: "v1.2/intro" is searched under every known protocol.
  if (dot && strchr(dot, '/')) dot = nullptr;
  if (!dot) {
    protocol = FindDemoFile(arg, path, sizeof(path), &probe);
  } else if (!Y_stricmp(dot + 1, "dvkdemo")) {
    Com_sprintf(path, sizeof(path), "demos/%s", arg);
    FS_FOpenFileRead(path, &probe, true);
    protocol = kOwnProtocol;
  } else if (!Y_stricmpn(dot + 1, "dm_", 3)) {
    const int number = atoi(dot + 4);
    bool known = number == Cvar_VariableIntegerValue("protocol");
    for (int p : kDemoProtocols) known = known || p == number;
    if (known) {
      Com_sprintf(path, sizeof(path), "demos/%s", arg);
      FS_FOpenFileRead(path, &probe, true);
      protocol = number;
    } else {
      Com_Printf("Protocol %d not supported for demos\n", number);
      // With an unknown number the extension is cut and the known ones are tried, so "intro.dm_99"
      // looks for "intro".
      char base[260];
      Y_strncpyz(base, arg, sizeof(base));
      char *cut = strrchr(base, '.');
      if (cut) *cut = 0;
      protocol = FindDemoFile(base, path, sizeof(path), &probe);
    }
  } else {
    protocol = FindDemoFile(arg, path, sizeof(path), &probe);
  }
  FS_ResumePure();
  if (!probe) {
    Com_Printf("^3couldn't open %s\n", path);
    return;
  }
  FS_FCloseFile(probe);

  Cvar_Set("sv_killserver", "2");
  CL_DisconnectIfRunning(true);
  FS_FOpenFileRead(path, &clc.demofile, true);
  if (!clc.demofile) {
    Com_Error(ERR_DROP, "couldn't open %s\n", path);
  }
  const char *slash = strrchr(path, '/');
  Y_strncpyz(clc.demoName, slash ? slash + 1 : path, sizeof(clc.demoName));
  Con_Close();
  clc.demoProtocol = protocol > 0 ? protocol : 0;
  if (!clc.demoProtocol) clc.demoProtocol = DemoProtocolOfName(clc.demoName);
  if (clc.demoProtocol == kOwnProtocol && !ReadOwnHeader()) {
    CL_NextDemo();
    return;
  }
  // The loop below reads only while connecting or loading, so the state must be set first. It
  // feeds messages until the client has moved past loading or playback has ended.
  cls.state = CONN_CONNECTED;
  clc.demoplaying = 1;
  Y_strncpyz(cls.servername, clc.demoName, sizeof(cls.servername));
  clc.compat = clc.demoProtocol <= kOwnProtocol ? 1 : 0;
  // a missing map being fetched over HTTP ends the reading early
  while (clc.demoplaying && (cls.state == CONN_CONNECTED || cls.state == CONN_LOADING) &&
         !Com_DL_InProgress()) {
    CL_ReadDemoMessage();
  }
  clc.firstDemoFrameSkipped = 0;
}

void CL_RecordCompletion(const char *args, int argNum) {
  (void)args;
  if (argNum == 2) Field_CompleteFilename("demos", ".dvkdemo", true, kDemoListing);
}

// Only the names "demo" can play: our own extension, or ".dm_" and 66..71.
bool CL_DemoNameFilter(const char *name, int length) {
  const char *dot = nullptr;
  for (int i = 0; i < length; i++) {
    if (name[i] == '.') dot = name + i;
  }
  if (!dot) return false;
  // Counts the characters after the dot: "a.dm_68" has length 7 and its dot at 1, which leaves 5.
  const int rest = length - (int)(dot + 1 - name);
  if (rest == 7 && !Y_stricmpn(dot + 1, "dvkdemo", 7)) return true;
  if (rest != 5 || Y_stricmpn(dot + 1, "dm_", 3)) return false;
  if (dot[4] < '0' || dot[4] > '9' || dot[5] < '0' || dot[5] > '9') return false;
  const int number = (dot[4] - '0') * 10 + (dot[5] - '0');
  return number >= 66 && number <= 71;
}

void CL_DemoCompletion(const char *args, int argNum) {
  (void)args;
  if (argNum != 2) return;
  // The filter stays set until it is replaced, so it is removed right after this listing to keep
  // others unaffected.
  FS_SetListFilter(CL_DemoNameFilter);
  Field_CompleteFilename("demos", "", false, kDemoListing);
  FS_SetListFilter(nullptr);
}

}  // namespace

void CL_StopRecord(void) { CL_StopRecord_f(); }

void CL_DemoMayStart(void) { clc.demowaiting = 0; }
bool CL_DemoWaiting(void) { return clc.demowaiting != 0; }

void CL_DrawDemoRecording(void) {
  if (!clc.demorecording || clc.spDemoRecording) return;
  char text[1024];
  Com_sprintf(text, sizeof(text), "RECORDING %s: %ik", clc.recordNameShort,
              FS_FTell(clc.recordfile) / 1024);
  // Characters are 8 wide, so half the text is 4 per character: 20 characters start at 240 and end
  // at 400, centred on 320.
  SCR_DrawStringExt(320 - (int)strlen(text) * 4, 20, 8, text, g_color_table[7], true, false);
}

// Stores a live message as it came, less its leading header bytes. During playback it does
// nothing, because CL_ReadDemoMessage re-encodes instead.
void CL_WriteDemoMessage(const msg_t *msg, int headerBytes) {
  if (!clc.demorecording || clc.demowaiting || clc.demoplaying) return;
  WriteRecord(clc.serverMessageSequence, msg->data + headerBytes, msg->cursize - headerBytes);
}

// Plays one record: reads it, parses it as if it came from the server and, when recording, writes
// the result anew. Any end or damage it detects leads to CL_NextDemo, except an impossible length,
// which is an error.
void CL_ReadDemoMessage(void) {
  int32_t sequence, length;
  if (!clc.demofile || !ReadInt(clc.demofile, &sequence)) {
    CL_NextDemo();
    return;
  }
  clc.serverMessageSequence = sequence;
  if (!ReadInt(clc.demofile, &length) || length == -1) {
    CL_NextDemo();
    return;
  }
  if (!clc.demoProtocol) clc.demoProtocol = DemoProtocolOfName(clc.demoName);
  if (clc.demoProtocol == kOwnProtocol && length == 0) {
    CL_NextDemo();
    return;
  }
  // Checked before the read, since the length comes from the file and the buffer holds only
  // kMaxDemoMessage bytes.
  if (length < 0 || length > kMaxDemoMessage) {
    Com_Error(ERR_DROP, "CL_ReadDemoMessage: demoMsglen > MAX_MSGLEN");
  }
  static byte buffer[kMaxDemoMessage];
  msg_t msg;
  MSG_Init(&msg, buffer, sizeof(buffer));
  msg.cursize = length;
  if (FS_Read(buffer, length, clc.demofile) != length) {
    Com_Printf("Demo file was truncated.\n");
    CL_NextDemo();
    return;
  }
  if (clc.demoProtocol == kOwnProtocol) {
    int32_t repeated;
    if (!ReadInt(clc.demofile, &repeated) || repeated != length) {
      CL_NextDemo();
      return;
    }
  }
  clc.lastPacketTime = cls.realtime;
  // Must precede the parsing: if 40 was the last command and this message brings 41 and 42,
  // WriteServerCommands then writes just those two.
  clc.demoCommandSequence = clc.serverCommandSequence;
  CL_ParseServerMessage(&msg);
  if (clc.demorecording && clc.recordfile) {
    // A gamestate takes precedence over a snapshot, as it resets the base that snapshots are
    // written against.
    if (clc.parsedKinds & 1) {
      WriteGamestate(false);
    } else if (clc.parsedKinds & (2 | 4)) {
      WriteSnapshot();
    }
  }
}

void CL_InitDemoCommands(void) {
  Cmd_AddCommand("record", CL_Record_f);
  Cmd_SetCommandCompletionFunc("record", CL_RecordCompletion);
  Cmd_AddCommand("stoprecord", CL_StopRecord_f);
  Cmd_AddCommand("demo", CL_PlayDemo_f);
  Cmd_SetCommandCompletionFunc("demo", CL_DemoCompletion);
  CL_InitVideoCommands();
}
