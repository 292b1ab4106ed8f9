// The server game module: loading, starting and stopping it, the entity lookups, and
// the system-call handler through which it reaches the engine.
#include <cmath>
#include <cstdlib>

#include "common/core/sys.h"
#include "server/sv_local.h"

// Connects the server to the game module: it creates, starts, restarts and stops the virtual
// machine held in gvm, and answers the requests the module makes while it runs. A request arrives
// as an array of words with the call number in args[0]; the handler turns module addresses into
// engine pointers, checks buffer ranges, then calls the engine service. The module reports where
// its entities and player states lie, and the lookups use that layout from level. gvm must be set
// before the module is entered, since its calls come back through code that reads gvm.
virtualMachine_t *gvm;

// ---------------------------------------------------------------- lookups

bool SV_GameModuleRunning(void) { return gvm != nullptr; }

// An entry point marks a module of machine code, which shares the engine's address space. With no
// module loaded the answer is false as well.
static bool SV_IsNative(void) { return gvm && gvm->entryPoint; }

// A module address: 0 stands for "none" (optional bounds, outputs and texts); any
// other names a place in a bytecode module's data segment.
void *SV_GameDataPointer(intptr_t address) {
  // Callers must expect null here, both for address 0 and when no module is loaded.
  if (!address || !gvm) {
    return nullptr;
  }
  if (SV_IsNative()) {
    return (void *)address;
  }
  // The mask wraps the offset so that the start of the access lies in the segment: with a dataMask
  // of 0xffff, 0x12345 becomes 0x2345. It says nothing about the length that follows, hence the
  // separate range checks.
  return gvm->dataBase + ((uint32_t)address & gvm->dataMask);
}

// strncpy for module memory, where the two may overlap: byte by byte, then zeros.
static void SV_ModuleStrncpy(char *dest, const char *src, size_t n) {
  size_t i = 0;
  for (; i < n && src[i]; i++) {
    dest[i] = src[i];
  }
  // With n = 5 and "ab" this writes three zeros after the text. A source of n or more characters
  // leaves no room, so the result then has no terminator, as with strncpy.
  for (; i < n; i++) {
    dest[i] = 0;
  }
}

// A buffer whose range was checked: offset 0 of a bytecode segment is a real place there.
static void *SV_GameBufferPointer(intptr_t address) {
  // Unlike SV_GameDataPointer this has no test for address 0 or for a missing module, so gvm must
  // be set.
  if (SV_IsNative()) {
    return (void *)address;
  }
  return gvm->dataBase + ((uint32_t)address & gvm->dataMask);
}

// Never hands null to its caller: address 0 ends in a drop that names the call.
static const char *SV_GameText(intptr_t call, intptr_t address) {
  const char *text = (const char *)SV_GameDataPointer(address);
  if (!text) {
    Com_Error(ERR_DROP, "SV_GameSystemCalls: call %i passed a NULL text", (int)call);
  }
  return text;
}

gameEntity_t *SV_GentityForNumber(int num) {
  // The step is the size the module reported, not sizeof(gameEntity_t), because the module's own
  // record may continue past the part the engine knows. With a gentitySize of 800, entity 3 starts
  // 2400 bytes in. The number is not checked here, so callers must pass one the array covers.
  return (gameEntity_t *)((byte *)level.gentities + (intptr_t)level.gentitySize * num);
}

playerState_t *SV_PlayerStateForClient(int num) {
  // Same byte arithmetic as for entities, with the client record size given by the module.
  return (playerState_t *)((byte *)level.gameClients + (intptr_t)level.gameClientSize * num);
}

serverEntity_t *SV_SvEntityForGentity(const gameEntity_t *gEnt) {
  // The unsigned cast lets one comparison reject negative numbers too: -1 becomes 4294967295.
  if (!gEnt || (unsigned)gEnt->s.number >= MAX_GENTITIES) {
    Com_Error(ERR_DROP, "SV_SvEntityForGentity: bad gEnt");
  }
  return &level.svEntities[gEnt->s.number];
}

gameEntity_t *SV_SvEntityToGentity(const serverEntity_t *svEnt) {
  // The server's entity array and the module's share one numbering, so the index in the first
  // finds the record in the second. The pointer must point into level.svEntities.
  return SV_GentityForNumber((int)(svEnt - level.svEntities));
}

bool SV_PointsInPVS(const vec3_t p1, const vec3_t p2) {
  const int leaf1 = CM_LeafForPoint(p1);
  const int cluster1 = CM_LeafCluster(leaf1);
  const int area1 = CM_LeafArea(leaf1);
  // The row holds one bit per cluster: cluster 19 is bit 3 of byte 2. A null row skips the bit
  // test and leaves the decision to the other checks.
  const byte *mask = CM_PVSForCluster(cluster1);
  const int leaf2 = CM_LeafForPoint(p2);
  const int cluster2 = CM_LeafCluster(leaf2);
  const int area2 = CM_LeafArea(leaf2);
  // A point outside every cluster has no row bit; it is not visible.
  if (cluster2 < 0 || (mask && !(mask[cluster2 >> 3] & (1 << (cluster2 & 7))))) {
    return false;
  }
  // The cluster row knows nothing of area portals, so points in visible clusters still fail when
  // their areas are not linked at the moment.
  return CM_AreasLinked(area1, area2);
}

// Applies the same cluster test as SV_PointsInPVS but leaves out the area link, so a closed portal
// between the points does not matter.
static bool SV_PointsInPVSIgnorePortals(const vec3_t p1, const vec3_t p2) {
  const int cluster1 = CM_LeafCluster(CM_LeafForPoint(p1));
  const byte *mask = CM_PVSForCluster(cluster1);
  const int cluster2 = CM_LeafCluster(CM_LeafForPoint(p2));
  if (cluster2 < 0 || (mask && !(mask[cluster2 >> 3] & (1 << (cluster2 & 7))))) {
    return false;
  }
  return true;
}

// ---------------------------------------------------------------- life cycle

static intptr_t SV_GameDllTrapEntry(intptr_t callNum, ...) {
  // A native module passes its arguments as a variable list. Packing them into an array with the
  // call number first lets SV_DispatchGameTrap serve both kinds of module.
  intptr_t args[14];
  va_list ap;
  va_start(ap, callNum);
  VM_PackDllArgs(args, 14, callNum, ap);
  va_end(ap);
  return SV_DispatchGameTrap(args);
}

void SV_StartGameModule(bool restart) {
  // Rewinds the entity text before GE_INIT, because the module reads it token by token through
  // G_GET_ENTITY_TOKEN. Without this a restart would go on from where the last run stopped.
  level.entityParsePoint = CM_EntityText();
  for (int i = 0; i < SV_ClientCount(); i++) {
    // These pointers lead into the module's memory and could be left from an earlier run, so they
    // are cleared before the module sets up its entities anew.
    svs.clients[i].gentity = nullptr;
  }
  // The second argument counts the words after the call number: here the level time, a millisecond
  // clock reading and the restart flag.
  VM_Call(gvm, 3, GE_INIT, level.time, Com_Milliseconds(), restart ? 1 : 0);
  SV_SyncFilters(sv_filter ? sv_filter->string : "", nullptr);
}

void SV_LoadGameModule(void) {
  const cvar_t *botEnable = Cvar_Get("bot_enable", "1", CVAR_LATCH);
  level.botEnabled = botEnable ? botEnable->integer : 0;
  // Two entries are given because bytecode calls arrive as a ready array, while native calls go
  // through the packing function first.
  gvm = VM_Create(VM_SLOT_GAME, SV_DispatchGameTrap, SV_GameDllTrapEntry,
                  (vmMode_t)Cvar_VariableIntegerValue("vm_game"));
  if (!gvm) {
    Com_Error(ERR_DROP, "VM_Create on game failed");
  }
  SV_StartGameModule(false);
}

void SV_StopGameModule(void) {
  if (!gvm) {
    return;
  }
  // gvm stays set during GE_SHUTDOWN, since the module may still make system calls that need it.
  // It is cleared before VM_Free, so the global never points to a freed machine; the local copy
  // keeps the pointer for that last step.
  virtualMachine_t *vm = gvm;
  VM_Call(vm, 1, GE_SHUTDOWN, 0);
  // The bot library keeps blocks of this level's hunk: whatever the module left set up
  // goes with the level, so no later setup finds them stale.
  SV_BotLibClose();
  gvm = nullptr;
  VM_Free(vm);
  // Closes what is open under the owner tag that the module's file calls pass, so handles it
  // forgot do not outlive it.
  FS_VM_CloseFiles(H_YBGAME);
}

void SV_RestartGameModule(void) {
  if (!gvm) {
    return;
  }
  // The argument 1 tells the module that a restart follows; a full stop passes 0. The bot library
  // and the module's files are not closed on this path.
  VM_Call(gvm, 1, GE_SHUTDOWN, 1);
  // The result replaces gvm because the restart can fail or give back another pointer.
  gvm = VM_Restart(gvm);
  if (!gvm) {
    Com_Error(ERR_DROP, "VM_Restart on game failed");
  }
  SV_StartGameModule(true);
}

// False means the module did not take the command, which is also the answer when no level is
// running.
bool SV_GameConsoleCommand(void) {
  if (level.state != LEVEL_RUNNING || !gvm) {
    return false;
  }
  return VM_Call(gvm, 0, GE_CONSOLE_COMMAND) != 0;
}

// ---------------------------------------------------------------- argument helpers

#define VMA(x) SV_GameDataPointer(args[x])
// A text the call cannot do without (a cvar name or value).
#define VMS(x) SV_GameText(args[0], args[x])
// An output buffer whose range the call checks: offset 0 is a real place in a bytecode
// segment, never "none".
#define VMW(x) SV_GameBufferPointer(args[x])
// Records the engine reads field by field (entities, vectors, traces, commands) must be
// aligned as their fields are.
// VMR is a record the call needs, VMO one it may go without.
#define VMR(x) SV_GameRecordPointer(args[0], args[x], true)
#define VMO(x) SV_GameRecordPointer(args[0], args[x], false)

// Address 0 drops the call for a required record and gives null for an optional one. In bytecode
// the address must be a multiple of 4: 0x1002 leaves 2 under the mask and is refused. Native
// addresses skip the alignment test.
void *SV_GameRecordPointer(intptr_t call, intptr_t address, bool required) {
  if (!address && required) {
    Com_Error(ERR_DROP, "SV_DispatchGameTrap: NULL address in call %ld", (long)call);
  }
  if (!SV_IsNative() && ((uint32_t)address & 3)) {
    Com_Error(ERR_DROP, "SV_DispatchGameTrap: misaligned address 0x%x in call %ld",
              (unsigned)address, (long)call);
  }
  return SV_GameDataPointer(address);
}
// Argument words may be wider than 32 bits. The cast keeps the low half with its sign, so
// 0xffffffff reads as -1 whatever the upper half holds.
#define VMI(x) ((int32_t)args[x])
// A float travels as its bit pattern in an argument word, so it must be reinterpreted; a plain
// cast would convert the number instead.
#define VMF(x) VM_WordFloat(args[x])

// A module buffer of length bytes at a module address. Lengths are counted in 64 bits
// so that no product or sum can wrap past the segment's end; native modules pass
// engine pointers and are trusted.
static void SV_CheckBuffer(intptr_t address, int64_t length) {
  if (SV_IsNative()) {
    return;
  }
  // This test comes before the narrowing casts: a length of -1 is refused here instead of turning
  // into 4294967295.
  if (length < 0 || length > (int64_t)0xffffffffu) {
    Com_Error(ERR_DROP, "program tried to bypass data segment bounds");
  }
  VM_CheckDataRange(gvm, (uint32_t)address, (uint32_t)length);
}

// One length covers both ranges, for copies where source and destination must each lie in the
// segment.
static void SV_CheckBufferPair(intptr_t dest, intptr_t src, int64_t length) {
  if (SV_IsNative()) {
    return;
  }
  if (length < 0 || length > (int64_t)0xffffffffu) {
    Com_Error(ERR_DROP, "program tried to bypass data segment bounds");
  }
  VM_CheckDataRangePair(gvm, (uint32_t)dest, (uint32_t)src, (uint32_t)length);
}

// The engine's string services treat a buffer size below 1 as a programming error of
// the engine; from a module it is bad input.
static void SV_CheckBufferSize(const char *routine, int size) {
  // Needed besides the range check, because a length of 0 passes there but leaves no room for a
  // terminator, and native modules skip that check altogether.
  if (size < 1) {
    Com_Error(ERR_DROP, "%s: bufferSize == %i", routine, size);
  }
}

// Null covers both a number out of range and a client array that does not exist yet. Callers take
// it as nothing to do.
static serverClient_t *SV_ClientForNumber(int32_t n) {
  if (!svs.clients || n < 0 || n >= SV_ClientCount()) {
    return nullptr;
  }
  return &svs.clients[n];
}

// ---------------------------------------------------------------- system calls

static void SV_LocateGameData(intptr_t *args) {
  const int32_t count = VMI(2);
  const int32_t size = VMI(3);
  const int32_t clientSize = VMI(5);
  gameEntity_t *ents = (gameEntity_t *)VMO(1);
  playerState_t *clients = (playerState_t *)VMO(4);
  if (!SV_IsNative()) {
    // The size is tested by division before any product is formed. In a segment of 100000 bytes,
    // 100 entities may take up to 1000 bytes each, so a size of 1004 is refused.
    const uint64_t L = gvm->exactDataLength;
    const byte *B = gvm->dataBase;
    // As unsigned, a negative count is a huge one and fails here too, so the later casts of count
    // are harmless.
    if ((uint32_t)count > MAX_GENTITIES) {
      Com_Error(ERR_DROP, "%s: bad entity count %i", "SV_LocateGameData", count);
    }
    // Sizes that are not a multiple of 4 would leave every other entity misaligned.
    if ((count > 0 && L / (uint32_t)count < (uint32_t)size) || (size & 3)) {
      Com_Error(ERR_DROP, "%s: bad entity size %i", "SV_LocateGameData", size);
    }
    const uint64_t entOffset = ents ? (uint64_t)((const byte *)ents - B) : 0;
    // The size test ignores where the array begins; this one adds the offset, in 64 bits, so that
    // the end of the last entity is inside the segment as well.
    if (ents && entOffset + (uint64_t)(uint32_t)count * (uint32_t)size > L) {
      Com_Error(ERR_DROP, "%s: entities located out of data segment", "SV_LocateGameData");
    }
    // The shift by 6 divides by 64: a segment of 1048576 bytes allows client records of at most
    // 16384 bytes.
    if ((L >> 6) < (uint32_t)clientSize || (clientSize & 3)) {
      Com_Error(ERR_DROP, "%s: bad game client size %i", "SV_LocateGameData", clientSize);
    }
    const uint64_t clientOffset = clients ? (uint64_t)((const byte *)clients - B) : 0;
    // Room is demanded for MAX_GAME_CLIENTS records, not for the number of clients the server
    // currently allows.
    if (clients && clientOffset + (uint64_t)MAX_GAME_CLIENTS * (uint32_t)clientSize > L) {
      Com_Error(ERR_DROP, "%s: clients located out of data segment", "SV_LocateGameData");
    }
  }
  // Stored only after the checks, so a refused call leaves the former layout in place.
  // SV_GentityForNumber and SV_PlayerStateForClient read these fields on every lookup.
  level.gentities = ents;
  level.gentitySize = size;
  // without an array there are no entities to reach, whatever the count says
  level.numEntities = ents ? count : 0;
  level.gameClients = clients;
  level.gameClientSize = clientSize;
}

static void SV_SetBrushModel(gameEntity_t *ent, const char *name) {
  if (!name) {
    Com_Error(ERR_DROP, "SV_SetBrushModel: NULL");
  }
  if (name[0] != '*') {
    Com_Error(ERR_DROP, "SV_SetBrushModel: %s isn't a brush model", name);
  }
  if (!ent) {
    Com_Error(ERR_DROP, "SV_SvEntityForGentity: bad gEnt");
  }
  // Skips the star: "*12" gives model 12. Text without digits after the star gives 0.
  ent->s.modelindex = atoi(name + 1);
  const clipModelHandle_t h = CM_InlineModel(ent->s.modelindex);
  CM_GetModelBounds(h, ent->r.mins, ent->r.maxs);
  ent->r.isBrushModel = qtrue;
  // All bits set, so the entity matches any nonzero contents mask. Bounds and contents are filled
  // in before the link so that linking sees the new values.
  ent->r.contents = -1;
  SV_LinkEntity(ent);
}

static int SV_EntityContact(const vec3_t mins, const vec3_t maxs, const gameEntity_t *ent,
                            bool capsule) {
  if (!ent) {
    Com_Error(ERR_DROP, "SV_SvEntityForGentity: bad gEnt");
  }
  // Start and end of the trace are the same point, so nothing moves: mins and maxs are already
  // world positions, and startSolid tells whether that box overlaps the entity's model.
  const vec3_t origin = {0, 0, 0};
  traceResult_t trace;
  const clipModelHandle_t h = SV_EntityClipModel(ent);
  CM_TraceBoxTransformed(&trace, origin, origin, mins, maxs, h, -1, ent->r.origin, ent->r.angles,
                         capsule);
  return trace.startSolid;
}

static intptr_t SV_GetEntityToken(intptr_t *args) {
  // Each call moves the shared cursor in level past one token, so the order of calls matters and a
  // token cannot be read twice.
  const char *token = Com_Parse(&level.entityParsePoint);
  const int32_t size = VMI(2);
  SV_CheckBuffer(args[1], size);
  SV_CheckBufferSize("SV_GetEntityToken", size);
  char *buffer = (char *)VMW(1);
  // At most size - 1 characters are copied and the last byte is set by hand, since strncpy adds no
  // zero when it fills the space. A size of 1 yields an empty string.
  strncpy(buffer, token, (size_t)size - 1);
  buffer[size - 1] = '\0';
  // Both conditions are needed to report the end. An empty token with the cursor still set counts
  // as a token and returns 1.
  if (!level.entityParsePoint && !token[0]) {
    return 0;
  }
  return 1;
}

// Copies formatted text with its zero byte to a module buffer, which must exist and
// hold it all.
static intptr_t SV_WriteFormatted(const char *routine, intptr_t address, const char *text, int n) {
  // The null test is made here because SV_CheckBuffer treats 0 as an ordinary offset.
  char *dest = (char *)SV_GameDataPointer(address);
  if (!dest) {
    Com_Error(ERR_DROP, "%s: NULL destination", routine);
  }
  // The extra byte is the terminator: "-15" has n = 3 and needs 4 bytes. The sum is made in 64
  // bits.
  SV_CheckBuffer(address, (int64_t)n + 1);
  memcpy(dest, text, (size_t)n + 1);
  return n;
}

static intptr_t SV_FormatInteger(intptr_t address, int32_t value) {
  // The longest value, -2147483648, takes 11 characters and a zero byte, so the text is never cut
  // and n matches what was written.
  char text[16];
  const int n = snprintf(text, sizeof(text), "%i", value);
  return SV_WriteFormatted("SV_FormatInteger", address, text, n);
}

static intptr_t SV_FormatFloat(intptr_t address, float value) {
  // The largest finite float has 39 digits before the point. With a sign, the point and six
  // decimals that is 47 characters, which fits with its zero byte.
  char text[64];
  const int n = snprintf(text, sizeof(text), "%f", (double)value);
  return SV_WriteFormatted("SV_FormatFloat", address, text, n);
}

static float SV_Floor(float x) {
  // Whole already, or not a number: nothing to round.
  if (!(std::fabs(x) < 8388608.0f)) {
    return x;
  }
  // The cast drops the fraction toward zero, and is defined only because the test above kept large
  // values and NaN away from it. -2.5 becomes -2, which is greater, so 1 is taken off to give -3;
  // 2.5 becomes 2 and stays.
  const float t = (float)(int32_t)x;
  return t > x ? t - 1.0f : t;
}

static float SV_Ceil(float x) {
  if (!(std::fabs(x) < 8388608.0f)) {
    return x;
  }
  const float t = (float)(int32_t)x;
  // Mirror of SV_Floor: 2.5 is cut to 2 and raised to 3, while -2.5 is cut to -2, which is already
  // the answer.
  return t < x ? t + 1.0f : t;
}

static void SV_Trace(intptr_t *args, bool capsule) {
  traceResult_t *results = (traceResult_t *)VMR(1);
  if (!results) {
    Com_Error(ERR_DROP, "SV_Trace: NULL result");
  }
  // Start, end and result are required; the box corners in arguments 3 and 4 may be 0 and reach
  // the trace as null.
  SV_TraceWorld(results, (const float *)VMR(2), (const float *)VMO(3), (const float *)VMO(4),
                (const float *)VMR(5), VMI(6), VMI(7), capsule);
  // Runs after the trace because it changes the finished result. With sv_maxclients at 8, a box
  // trace that reports entity 9 or higher gets the flag; capsule traces never do.
  if (!capsule && results->entityNum > sv_maxclients->integer && sv_nofallDamage->integer) {
    results->surfaceFlags |= SURF_NODAMAGE;
  }
}

static intptr_t SV_NetSendPacket(intptr_t *args) {
  const int32_t length = VMI(2);
  SV_CheckBuffer(args[3], length);
  const int32_t side = VMI(1);
  const char *text = (const char *)VMA(4);
  netadr_t adr;
  // Clears the address first, so that it has defined contents even when the module gave no text.
  memset(&adr, 0, sizeof(adr));
  if (text) {
    NET_StringToAdr(text, &adr, ADR_IP);
  }
  // The loopback ring and the wire carry packets of at most MAX_PACKETLEN bytes.
  if (adr.type == ADR_BAD || (side != NETSRC_CLIENT && side != NETSRC_SERVER) || length <= 0 ||
      length > MAX_PACKETLEN) {
    // A refused packet returns the same 0 as a sent one, so the module cannot tell them apart.
    return 0;
  }
  NET_SendPacket((netsrc_t)side, length, VMA(3), &adr);
  return 0;
}

// Reads the call number from args[0] and the call's own arguments from args[1] on. Integer results
// are returned as they are, float results as their bit pattern, and calls with nothing to report
// return 0. Buffer calls check the range first and only then form the pointer they use.
intptr_t SV_DispatchGameTrap(intptr_t *args) {
  switch (args[0]) {
    case G_PRINT: {
      const char *text = (const char *)VMA(1);
      Com_Printf("%s", text ? text : "");
      return 0;
    }
    case G_ERROR: {
      const char *text = (const char *)VMA(1);
      // No return follows because Com_Error with ERR_DROP does not come back; otherwise control
      // would run on into the next case.
      Com_Error(ERR_DROP, "%s", text ? text : "");
    }
    case G_MILLISECONDS:
      return Sys_Milliseconds();
    case G_CVAR_REGISTER:
      Cvar_Register((vmCvar_t *)VMO(1), VMS(2), VMS(3), VMI(4),
                    (unsigned)gvm->privateFlag);
      return 0;
    case G_CVAR_UPDATE: {
      vmCvar_t *cv = (vmCvar_t *)VMO(1);
      if (cv) {
        Cvar_Update(cv, (unsigned)gvm->privateFlag);
      }
      return 0;
    }
    case G_CVAR_SET:
      Cvar_SetSafe(VMS(1), (const char *)VMA(2));
      return 0;
    case G_CVAR_VARIABLE_INTEGER_VALUE: {
      const char *name = (const char *)VMA(1);
      // A private value stays hidden, as a number too.
      if (!name || (Cvar_Flags(name) & (unsigned)gvm->privateFlag)) {
        return 0;
      }
      return Cvar_VariableIntegerValue(name);
    }
    case G_CVAR_VARIABLE_STRING_BUFFER:
      // The range is checked before the size, then the buffer is fetched without a test for 0,
      // since offset 0 is a valid place for it.
      SV_CheckBuffer(args[2], VMI(3));
      SV_CheckBufferSize("Cvar_VariableStringBuffer", VMI(3));
      Cvar_VariableStringBufferSafe(VMS(1), (char *)VMW(2), VMI(3),
                                    (unsigned)gvm->privateFlag);
      return 0;
    case G_ARGC:
      return Cmd_Argc();
    case G_ARGV:
      SV_CheckBuffer(args[2], VMI(3));
      SV_CheckBufferSize("Cmd_ArgvBuffer", VMI(3));
      Cmd_ArgvBuffer(VMI(1), (char *)VMW(2), VMI(3));
      return 0;
    case G_FS_FOPEN_FILE:
      // The owner tag goes with each file call of the module, and SV_StopGameModule uses the same
      // tag to close what is left.
      return FS_VM_OpenFile((const char *)VMA(1), (fileHandle_t *)VMO(2), (fsMode_t)VMI(3),
                            H_YBGAME);
    case G_FS_READ:
      // Argument 3 is the file handle. Handle 0 is answered before the buffer is looked at, so
      // reading from a file that was never opened gives 0 and no drop.
      if (VMI(3) == 0) {
        return 0;
      }
      SV_CheckBuffer(args[1], VMI(2));
      return FS_VM_ReadFile(VMA(1), VMI(2), VMI(3), H_YBGAME);
    case G_FS_WRITE:
      SV_CheckBuffer(args[1], VMI(2));
      FS_VM_WriteFile(VMA(1), VMI(2), VMI(3), H_YBGAME);
      return 0;
    case G_FS_FCLOSE_FILE:
      FS_VM_CloseFile(VMI(1), H_YBGAME);
      return 0;
    case G_SEND_CONSOLE_COMMAND: {
      const char *text = (const char *)VMA(2);
      // Text from the module runs without the right to touch protected cvars.
      Cbuf_ExecuteTextSafe((cbufExec_t)VMI(1), text ? text : "");
      return 0;
    }
    case G_LOCATE_GAME_DATA:
      SV_LocateGameData(args);
      return 0;
    case G_DROP_CLIENT: {
      serverClient_t *cl = SV_ClientForNumber(VMI(1));
      if (cl) {
        const char *reason = (const char *)VMA(2);
        SV_DisconnectClient(cl, reason ? reason : "");
      }
      return 0;
    }
    case G_SEND_SERVER_COMMAND: {
      const char *text = (const char *)VMA(2);
      if (!text) {
        return 0;
      }
      // -1 addresses all clients. Any other number without a client slot is ignored quietly.
      if (VMI(1) == -1) {
        SV_SendReliableTextAll(text);
      } else if (serverClient_t *cl = SV_ClientForNumber(VMI(1))) {
        SV_SendReliableText(cl, text);
      }
      return 0;
    }
    case G_SET_CONFIGSTRING:
      SV_SetConfigstring(VMI(1), (const char *)VMA(2));
      return 0;
    case G_GET_CONFIGSTRING:
      SV_CheckBuffer(args[2], VMI(3));
      SV_GetConfigstring(VMI(1), (char *)VMW(2), VMI(3));
      return 0;
    case G_GET_USERINFO:
      SV_CheckBuffer(args[2], VMI(3));
      SV_GetUserinfo(VMI(1), (char *)VMW(2), VMI(3));
      return 0;
    case G_SET_USERINFO:
      SV_SetUserinfo(VMI(1), (const char *)VMA(2));
      return 0;
    case G_GET_SERVERINFO: {
      const int32_t size = VMI(2);
      SV_CheckBuffer(args[1], size);
      // Catches a size of 0, which passes the range check, and bad sizes from native modules,
      // which skip it.
      if (size <= 0) {
        Com_Error(ERR_DROP, "SV_GetServerinfo: bufferSize == %i", size);
      }
      // A running level has its server info ready in configstring 0. Before that, or if the string
      // is missing, the text is built from the cvars.
      const char *info = (level.state == LEVEL_RUNNING && level.configstrings[0])
                             ? level.configstrings[0]
                             : Cvar_InfoString(CVAR_SERVERINFO, nullptr);
      Y_strncpyz((char *)VMW(1), info, size);
      return 0;
    }
    case G_SET_BRUSH_MODEL:
      SV_SetBrushModel((gameEntity_t *)VMR(1), (const char *)VMA(2));
      return 0;
    case G_TRACE:
      SV_Trace(args, false);
      return 0;
    case G_TRACECAPSULE:
      SV_Trace(args, true);
      return 0;
    case G_POINT_CONTENTS:
      return SV_ContentsAtPoint((const float *)VMR(1), VMI(2));
    case G_IN_PVS:
      return SV_PointsInPVS((const float *)VMR(1), (const float *)VMR(2));
    case G_IN_PVS_IGNORE_PORTALS:
      return SV_PointsInPVSIgnorePortals((const float *)VMR(1), (const float *)VMR(2));
    case G_ADJUST_AREA_PORTAL_STATE: {
      const serverEntity_t *svEnt = SV_SvEntityForGentity((const gameEntity_t *)VMR(1));
      // -1 means the entity has no second area, so there is no portal between two areas to open or
      // close.
      if (svEnt->areanum2 != -1) {
        CM_AdjustAreaPortalState(svEnt->areanum, svEnt->areanum2, VMI(2) != 0);
      }
      return 0;
    }
    case G_AREAS_CONNECTED:
      return CM_AreasLinked(VMI(1), VMI(2));
    case G_LINKENTITY:
      SV_LinkEntity((gameEntity_t *)VMR(1));
      return 0;
    case G_UNLINKENTITY:
      SV_UnlinkEntity((gameEntity_t *)VMR(1));
      return 0;
    case G_ENTITIES_IN_BOX: {
      const int32_t maxcount = VMI(4);
      // Each entry is a 4-byte int, and the product is made in 64 bits so a large maxcount cannot
      // wrap to a small length. A negative count drops a bytecode module here; a native one
      // reaches the test below and gets 0.
      SV_CheckBuffer(args[3], (int64_t)maxcount * 4);
      if (maxcount <= 0) {
        return 0;
      }
      return SV_EntitiesInBox((const float *)VMR(1), (const float *)VMR(2), (int *)VMR(3),
                              maxcount);
    }
    case G_ENTITY_CONTACT:
    case G_ENTITY_CONTACTCAPSULE:
      return SV_EntityContact((const float *)VMR(1), (const float *)VMR(2),
                              (const gameEntity_t *)VMR(3), args[0] == G_ENTITY_CONTACTCAPSULE);
    case G_BOT_ALLOCATE_CLIENT:
      return SV_BotClaimClientSlot();
    case G_BOT_FREE_CLIENT:
      SV_BotFreeClient(VMI(1));
      return 0;
    case G_GET_USERCMD: {
      const int32_t n = VMI(1);
      // The unsigned comparison also rejects negative numbers. A bad number drops the call here,
      // where the calls built on SV_ClientForNumber ignore it.
      if (!svs.clients || (unsigned)n >= (unsigned)SV_ClientCount()) {
        Com_Error(ERR_DROP, "%s(): bad clientNum: %i", "SV_GetUsercmd", n);
      }
      usercmd_t *out = (usercmd_t *)VMO(2);
      if (out) {
        *out = svs.clients[n].lastUsercmd;
      }
      return 0;
    }
    case G_GET_ENTITY_TOKEN:
      return SV_GetEntityToken(args);
    case G_FS_GETFILELIST:
      SV_CheckBuffer(args[3], VMI(4));
      return FS_GetFileList((const char *)VMA(1), (const char *)VMA(2), (char *)VMW(3), VMI(4));
    case G_DEBUG_POLYGON_CREATE: {
      const int32_t count = VMI(2);
      // An entry holds 128 points.
      if (count < 0 || count > 128) {
        return 0;
      }
      // A point is three 4-byte floats, so the largest polygon, 128 points, needs 1536 bytes.
      SV_CheckBuffer(args[3], (int64_t)count * 12);
      return BotImport_DebugPolygonAdd(VMI(1), count, (const vec3_t *)VMO(3));
    }
    case G_DEBUG_POLYGON_DELETE:
      BotImport_DebugPolygonRemove(VMI(1));
      return 0;
    case G_REAL_TIME:
      return Com_RealTime((qtime_t *)VMO(1));
    case G_SNAPVECTOR:
      if (float *v = (float *)VMO(1)) {
        Com_SnapVector(v);
      }
      return 0;
    case G_FS_SEEK:
      return FS_VM_SeekFile(VMI(1), VMI(2), VMI(3), H_YBGAME);

    case G_MEMSET:
      SV_CheckBuffer(args[1], VMI(3));
      if (VMI(3) > 0) {
        memset(SV_GameBufferPointer(args[1]), VMI(2), (size_t)VMI(3));
      }
      // Gives back the address as the module passed it, not the engine pointer, which would mean
      // nothing to bytecode.
      return args[1];
    case G_MEMCPY:
      SV_CheckBufferPair(args[1], args[2], VMI(3));
      if (VMI(3) > 0) {
        // memmove is used because the module's two ranges may overlap, which memcpy does not
        // allow.
        memmove(SV_GameBufferPointer(args[1]), SV_GameBufferPointer(args[2]), (size_t)VMI(3));
      }
      return args[1];
    case G_STRNCPY:
      SV_CheckBuffer(args[1], VMI(3));
      if (VMI(3) > 0) {
        SV_ModuleStrncpy((char *)SV_GameBufferPointer(args[1]), (const char *)SV_GameBufferPointer(args[2]),
                         (size_t)VMI(3));
      }
      return args[1];
    case G_SIN:
      return VM_FloatWord(sinf(VMF(1)));
    case G_COS:
      return VM_FloatWord(cosf(VMF(1)));
    case G_ATAN2:
      // Worked out in double and narrowed to float at the end, because the module's words carry
      // 32-bit floats.
      return VM_FloatWord((float)atan2((double)VMF(1), (double)VMF(2)));
    case G_SQRT:
      return VM_FloatWord(sqrtf(VMF(1)));
    case G_MATRIXMULTIPLY:
      MatrixMultiply((const vec3_t *)VMR(1), (const vec3_t *)VMR(2), (vec3_t *)VMR(3));
      return 0;
    case G_ANGLEVECTORS:
      AngleVectors((const float *)VMR(1), (float *)VMO(2), (float *)VMO(3), (float *)VMO(4));
      return 0;
    case G_PERPENDICULARVECTOR:
      PerpendicularVector((float *)VMR(1), (const float *)VMR(2));
      return 0;
    case G_FLOOR:
      return VM_FloatWord(SV_Floor(VMF(1)));
    case G_CEIL:
      return VM_FloatWord(SV_Ceil(VMF(1)));
    case G_TESTPRINTINT:
      return SV_FormatInteger(args[1], VMI(2));
    case G_TESTPRINTFLOAT:
      return SV_FormatFloat(args[1], VMF(2));

    case BOTLIB_SETUP:
      return SV_BotLibSetup();
    case BOTLIB_SHUTDOWN:
      return SV_BotLibClose();
    case BOTLIB_GET_SNAPSHOT_ENTITY:
      return SV_BotSnapshotEntity(VMI(1), VMI(2));
    case BOTLIB_GET_CONSOLE_MESSAGE:
      SV_CheckBuffer(args[2], VMI(3));
      return SV_BotNextConsoleMessage(VMI(1), (char *)VMW(2), VMI(3));
    case BOTLIB_USER_COMMAND: {
      const int32_t n = VMI(1);
      // A number out of range or a missing command is skipped without an error, unlike in
      // G_GET_USERCMD.
      if (svs.clients && (unsigned)n < (unsigned)SV_ClientCount()) {
        const usercmd_t *cmd = (const usercmd_t *)VMO(2);
        if (cmd) {
          SV_RunUserCommand(&svs.clients[n], cmd);
        }
      }
      return 0;
    }

    case G_NET_STRING_TO_ADR: {
      const char *text = (const char *)VMA(1);
      netadr_t adr;
      memset(&adr, 0, sizeof(adr));
      // Missing text counts as a failed conversion and gives 0. The output is still written in
      // that case, with the cleared address.
      const int r = text ? NET_StringToAdr(text, &adr, ADR_IP) : 0;
      if (netadr_t *out = (netadr_t *)VMO(2)) {
        *out = adr;
      }
      return r;
    }
    case G_NET_SEND_PACKET:
      return SV_NetSendPacket(args);
    case G_DROP_CLIENT_WITH_REASON: {
      serverClient_t *cl = SV_ClientForNumber(VMI(1));
      if (cl) {
        const char *message = (const char *)VMA(2);
        const char *reason = (const char *)VMA(3);
        SV_DisconnectClientWithReason(cl, message ? message : "", reason ? reason : "");
      }
      return 0;
    }
    case G_EXTENSION_VALUE: {
      const int32_t size = VMI(2);
      SV_CheckBuffer(args[1], size);
      const char *name = (const char *)VMA(3);
      // Names are compared without regard to case. For an unknown name the call returns 0 and
      // leaves the buffer as it was, so the module must test the result before reading it.
      if (name && !Y_stricmp(name, "SVF_SELF_PORTAL2_YXR")) {
        SV_CheckBufferSize("SV_ExtensionValue", size);
        Com_sprintf((char *)VMW(1), size, "%i", SVF_SELF_PORTAL2_YXR);
        return 1;
      }
      return 0;
    }
    default:
      // Only bot library numbers without a case of their own get here. Whole ranges are passed on
      // with the machine, which the receiver needs to resolve addresses; a number outside them
      // drops the call.
      if ((args[0] >= BOTLIB_LIBVAR_SET && args[0] <= BOTLIB_TEST) ||
          (args[0] >= BOTLIB_AAS_FIRST && args[0] <= BOTLIB_AAS_LAST) ||
          (args[0] >= BOTLIB_EA_FIRST && args[0] <= BOTLIB_EA_LAST) ||
          (args[0] >= BOTLIB_AI_FIRST && args[0] <= BOTLIB_AI_LAST)) {
        return SV_BotForward(gvm, args);
      }
      Com_Error(ERR_DROP, "Bad game system trap: %ld", (long)args[0]);
  }
}
