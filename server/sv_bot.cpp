// Bot glue: binding the bot library, its import services, bot client slots, the bot
// frame, debug polygons, and the game module's calls forwarded to the library.
#include <cmath>

#include "common/core/sys.h"
#include "server/sv_botlib.h"
#include "server/sv_local.h"

// Connects the bot library, the server's client slots and the game module, with all shared state
// held in one static struct. SV_BotInitBotLib sizes the debug polygon pool, fills the import table
// and trades it for the library's export table, so it has to run after SV_BotRegisterCvars and
// before SV_BotLibSetup. From then on the library calls back through the BotImport functions,
// while the game module's numbered calls go the other way through SV_BotForward. Bots occupy
// ordinary client slots, but no network peer stands behind them, so the server reads their
// commands and acknowledges them itself.
typedef struct {
  int32_t inUse;
  int32_t color;
  int32_t numPoints;
  vec3_t points[128];
} botDebugPoly_t;

// The exports pointer stays null until SV_BotInitBotLib or SV_BotSetExportTable sets it, and the
// entry points here test it before calling the library. The import table is stored by value
// because the library receives its address, which must outlive the call that hands it over.
typedef struct {
  botExportTable_t *exports;
  botImportTable_t imports;
  botDebugPoly_t *debugPolygons;
  // Counts slot 0 as well, which BotImport_DebugPolygonAdd does not hand out, so a value of 2
  // leaves one polygon to allocate.
  int numDebugPolygons;
  // This pointer and the three below are filled on the first pass through SV_DrawBotDebugPolygons
  // that finds a polygon pool, not at registration.
  cvar_t *bot_debug;
  cvar_t *bot_reachability;
  cvar_t *bot_groundonly;
  cvar_t *bot_highlightarea;
} botGlue_t;

static botGlue_t bot;

// ---------------------------------------------------------------- import services

static void BotImport_PrintMessage(int type, const char *fmt, ...) {
  // The message is expanded here first and then printed through "%s", so a percent sign in the
  // finished text is not read as a format a second time.
  char text[2048];
  va_list ap;
  va_start(ap, fmt);
  Y_vsnprintf(text, sizeof(text), fmt, ap);
  va_end(ap);
  switch (type) {
    case 1: Com_Printf("%s", text); break;
    case 2: Com_Printf("^3Warning: %s", text); break;
    case 3: Com_Printf("^1Error: %s", text); break;
    case 4: Com_Printf("^1Fatal: %s", text); break;
    // A library "fatal" message is only printed and the server carries on; type 5 is the one that
    // drops the game.
    case 5: Com_Error(ERR_DROP, "^1Exit: %s", text);
    // There is no break because Com_Error does not return.
    default: Com_Printf("unknown print type\n"); break;
  }
}

// Translates field by field because the library has its own trace layout. Fields with no value
// taken from the server's trace are set to 0, so the caller's struct keeps nothing from earlier
// use.
static void SV_ConvertTrace(botTrace_t *bt, const traceResult_t *t) {
  bt->allSolid = t->allSolid;
  bt->startSolid = t->startSolid;
  bt->fraction = t->fraction;
  VectorCopy(t->endPos, bt->endPos);
  VectorCopy(t->plane.normal, bt->planeNormal);
  bt->planeDist = t->plane.dist;
  bt->planeType = t->plane.type;
  bt->planeSignBits = t->plane.signbits;
  bt->exp_dist = 0;
  bt->sidenum = 0;
  bt->surfaceFlags = t->surfaceFlags;
  bt->surfaceValue = 0;
  bt->contents = 0;
  bt->entityNum = t->entityNum;
}

static void BotImport_TraceBox(botTrace_t *bt, const vec3_t start, const vec3_t mins,
                               const vec3_t maxs, const vec3_t end, int passent,
                               int contentmask) {
  traceResult_t t;
  // The last argument asks for a box trace rather than a capsule; the library's interface has no
  // way to choose.
  SV_TraceWorld(&t, start, mins, maxs, end, passent, contentmask, false);
  SV_ConvertTrace(bt, &t);
}

static void BotImport_TraceEntity(botTrace_t *bt, const vec3_t start, const vec3_t mins,
                                  const vec3_t maxs, const vec3_t end, int entnum,
                                  int contentmask) {
  traceResult_t t;
  SV_TraceAgainstEntity(&t, start, mins, maxs, end, entnum, contentmask, false);
  SV_ConvertTrace(bt, &t);
}

// The library's call names no entity to skip, so -1 is passed in that place.
static int BotImport_ContentsAtPoint(const vec3_t point) { return SV_ContentsAtPoint(point, -1); }

static int BotImport_PointsInPVS(const vec3_t p1, const vec3_t p2) {
  return SV_PointsInPVS(p1, p2) ? 1 : 0;
}

static const char *BotImport_EntityText(void) { return CM_EntityText(); }

// Gives the bounds of an inline model, and each output pointer may be null. The origin is reported
// as zero whatever the model.
static void BotImport_InlineModelBounds(int modelnum, const vec3_t angles, vec3_t outmins,
                                        vec3_t outmaxs, vec3_t origin) {
  vec3_t mins, maxs;
  CM_GetModelBounds(CM_InlineModel(modelnum), mins, maxs);
  // A rotated model gets a cube that holds it at any angle about its origin, so the angles
  // themselves are not applied. For example, mins (-3,-4,0) and maxs (3,4,12) have their farthest
  // corner at distance 13, giving a cube from -13 to 13 on each axis. This is larger than the true
  // box but does not cut off a corner.
  if (angles && (angles[0] || angles[1] || angles[2])) {
    const float r = RadiusFromBounds(mins, maxs);
    mins[0] = mins[1] = mins[2] = -r;
    maxs[0] = maxs[1] = maxs[2] = r;
  }
  if (outmins) {
    VectorCopy(mins, outmins);
  }
  if (outmaxs) {
    VectorCopy(maxs, outmaxs);
  }
  if (origin) {
    origin[0] = origin[1] = origin[2] = 0;
  }
}

static void BotImport_ClientCommand(int client, const char *command) {
  // The unsigned cast rejects negative numbers with the same comparison, since -1 becomes
  // 4294967295. A command for a bad slot is dropped silently.
  if (svs.clients && (unsigned)client < (unsigned)SV_ClientCount()) {
    SV_RunClientCommand(&svs.clients[client], command);
  }
}

// The tag marks the block as the bot library's, which keeps its memory apart from other zone
// users.
static void *BotImport_ZoneAlloc(int size) { return Z_TagMalloc(size, TAG_BOTLIB); }
static void BotImport_ZoneFree(void *ptr) { Z_Free(ptr); }
// A fixed answer of 1 GiB (1073741824 bytes), not a measurement of the zone.
static int BotImport_AvailableMemory(void) { return 0x40000000; }

static void *BotImport_HunkAlloc(int size) {
  // Memory taken above a hunk mark is released when the hunk is cleared back to that mark, while
  // the library would still hold the pointer. Allocation is therefore refused as long as a mark is
  // set.
  if (Hunk_CheckMark()) {
    Com_Error(ERR_DROP, "%s(): Alloc with marks already set", "BotImport_HunkAlloc");
  }
  return Hunk_Alloc(size, h_high);
}

// Takes the first free slot and returns its index as the handle. A return of 0 means failure: no
// pool, a bad point count or no free slot.
int BotImport_DebugPolygonAdd(int color, int numPoints, const vec3_t *points) {
  if (!bot.debugPolygons) {
    return 0;
  }
  // The limit is the size of the points array in botDebugPoly_t; the two must change together, or
  // the copy below would run past the slot.
  if (numPoints < 0 || numPoints > 128) {
    return 0;
  }
  // The search starts at 1 because 0 is the failure value and cannot also be a handle.
  for (int i = 1; i < bot.numDebugPolygons; i++) {
    botDebugPoly_t *poly = &bot.debugPolygons[i];
    if (poly->inUse) {
      continue;
    }
    poly->inUse = 1;
    poly->color = color;
    poly->numPoints = numPoints;
    if (numPoints && points) {
      memcpy(poly->points, points, (size_t)numPoints * sizeof(vec3_t));
    }
    return i;
  }
  return 0;
}

// Only clears the in-use mark; the old points stay until the slot is taken again. Removing a free
// slot or passing a number out of range does nothing.
void BotImport_DebugPolygonRemove(int id) {
  if (bot.debugPolygons && (unsigned)id < (unsigned)bot.numDebugPolygons) {
    bot.debugPolygons[id].inUse = 0;
  }
}

// A line is a polygon slot reserved with no points. BotImport_DebugLineSet gives it a shape later,
// and the polygon remove function frees it.
static int BotImport_DebugLineAdd(void) { return BotImport_DebugPolygonAdd(0, 0, nullptr); }

// Draws the line as a flat four-cornered strip, because the pool stores only polygons. From
// (0,0,0) to (10,0,0) the direction is (1,0,0) and the side vector (0,-2,0), so the corners are
// (0,-2,0), (0,2,0), (10,2,0) and (10,-2,0).
static void BotImport_DebugLineSet(int line, const vec3_t start, const vec3_t end, int color) {
  if (!bot.debugPolygons || (unsigned)line >= (unsigned)bot.numDebugPolygons) {
    return;
  }
  vec3_t dir, side;
  VectorSubtract(end, start, dir);
  VectorNormalize(dir);
  // For a nearly vertical line the horizontal part of the direction is too short to give a
  // dependable sideways vector, so the x axis is used instead.
  if ((double)dir[2] < -0.99 || (double)dir[2] > 0.99) {
    side[0] = 1;
    side[1] = 0;
    side[2] = 0;
  } else {
    // Swapping x and y and negating one gives a horizontal vector at right angles to the line: the
    // products dir[0]*dir[1] and -dir[1]*dir[0] cancel.
    side[0] = dir[1];
    side[1] = -dir[0];
    side[2] = 0;
  }
  VectorNormalize(side);
  // Two units to each side make the strip four units wide.
  for (int i = 0; i < 3; i++) {
    side[i] *= 2;
  }
  botDebugPoly_t *poly = &bot.debugPolygons[line];
  poly->inUse = 1;
  poly->color = color;
  poly->numPoints = 4;
  // The corners run around the edge, down one end and back along the other; another order would
  // make the strip cross itself.
  for (int i = 0; i < 3; i++) {
    poly->points[0][i] = start[i] + side[i];
    poly->points[1][i] = start[i] - side[i];
    poly->points[2][i] = end[i] - side[i];
    poly->points[3][i] = end[i] + side[i];
  }
}

// ---------------------------------------------------------------- binding

void SV_BotRegisterCvars(void) {
  static const struct {
    const char *name, *value;
    unsigned flags;
  } cvars[] = {
      {"bot_enable", "1", 0},           {"bot_developer", "0", CVAR_CHEAT},
      {"bot_debug", "0", CVAR_CHEAT},   {"bot_maxdebugpolys", "2", 0},
      {"bot_groundonly", "1", 0},       {"bot_reachability", "0", 0},
      {"bot_visualizejumppads", "0", CVAR_CHEAT},
      {"bot_forceclustering", "0", 0},  {"bot_forcereachability", "0", 0},
      {"bot_forcewrite", "0", 0},       {"bot_aasoptimize", "0", 0},
      {"bot_saveroutingcache", "0", 0}, {"bot_thinktime", "100", 0},
      {"bot_reloadcharacters", "0", 0}, {"bot_testichat", "0", 0},
      {"bot_testrchat", "0", 0},        {"bot_testsolid", "0", CVAR_CHEAT},
      {"bot_testclusters", "0", CVAR_CHEAT},
      {"bot_fastchat", "0", 0},         {"bot_nochat", "0", 0},
      {"bot_pause", "0", CVAR_CHEAT},   {"bot_report", "0", CVAR_CHEAT},
      {"bot_grapple", "0", 0},          {"bot_rocketjump", "1", 0},
      {"bot_challenge", "0", 0},        {"bot_minplayers", "0", 0},
      {"bot_interbreedchar", "", CVAR_CHEAT},
      {"bot_interbreedbots", "10", CVAR_CHEAT},
      {"bot_interbreedcycle", "20", CVAR_CHEAT},
      {"bot_interbreedwrite", "", CVAR_CHEAT},
  };
  for (const auto &c : cvars) {
    Cvar_Get(c.name, c.value, c.flags);
  }
}

// Can be called again: the old polygon pool is released first and sized anew from the cvar, which
// makes earlier polygon and line handles meaningless.
void SV_BotInitBotLib(void) {
  if (bot.debugPolygons) {
    Z_Free(bot.debugPolygons);
    bot.debugPolygons = nullptr;
  }
  int count = Cvar_VariableIntegerValue("bot_maxdebugpolys");
  // A negative setting counts as zero. With zero no pool is allocated, and the debug polygon
  // functions then do nothing.
  if (count < 0) {
    count = 0;
  }
  bot.numDebugPolygons = count;
  if (count > 0) {
    bot.debugPolygons = (botDebugPoly_t *)Z_Malloc((int)sizeof(botDebugPoly_t) * count);
  }
  botImportTable_t *bi = &bot.imports;
  bi->Print = BotImport_PrintMessage;
  bi->Trace = BotImport_TraceBox;
  bi->EntityTrace = BotImport_TraceEntity;
  bi->PointContents = BotImport_ContentsAtPoint;
  bi->inPVS = BotImport_PointsInPVS;
  bi->BSPEntityData = BotImport_EntityText;
  bi->BSPModelMinsMaxsOrigin = BotImport_InlineModelBounds;
  bi->BotClientCommand = BotImport_ClientCommand;
  bi->GetMemory = BotImport_ZoneAlloc;
  bi->FreeMemory = BotImport_ZoneFree;
  bi->AvailableMemory = BotImport_AvailableMemory;
  bi->HunkAlloc = BotImport_HunkAlloc;
  bi->FS_FOpenFile = FSH_FOpenFile;
  bi->FS_Read = FS_Read;
  bi->FS_Write = FS_Write;
  bi->FS_FCloseFile = FS_FCloseFile;
  bi->FS_Seek = FS_Seek;
  bi->DebugLineCreate = BotImport_DebugLineAdd;
  // Lines and polygons share one pool, so one function removes both.
  bi->DebugLineDelete = BotImport_DebugPolygonRemove;
  bi->DebugLineShow = BotImport_DebugLineSet;
  bi->DebugPolygonCreate = BotImport_DebugPolygonAdd;
  bi->DebugPolygonDelete = BotImport_DebugPolygonRemove;
  bi->Sys_Milliseconds = Sys_Milliseconds;
  // Comes last because the library gets a pointer to the import table and may use its entries from
  // this call on.
  bot.exports = BotLibGetAPI(BOTLIB_API_VERSION, bi);
}

// Replaces whatever table is in place. Passing null detaches the library: SV_BotForward then
// answers 0, and SV_BotLibClose returns -1.
void SV_BotSetExportTable(botExportTable_t *table) { bot.exports = table; }
botExportTable_t *SV_BotExportTable(void) { return bot.exports; }
const botImportTable_t *SV_BotImportTable(void) { return &bot.imports; }

// Returns 0 without touching the library when bots are disabled, so callers see no error. With
// bots enabled but no export table it returns -1; otherwise the result is the library's own.
int SV_BotLibSetup(void) {
  if (!level.botEnabled) {
    return 0;
  }
  if (!bot.exports) {
    Com_Printf("^1Error: SV_BotLibSetup without SV_BotInitBotLib\n");
    return -1;
  }
  return bot.exports->BotLibSetup();
}

int SV_BotLibClose(void) {
  if (!bot.exports) {
    return -1;
  }
  return bot.exports->BotLibShutdown();
}

// Wakes only the game module. The library's own frame is started by the module through call 205 in
// SV_BotForward.
void SV_BotThinkFrame(int time) {
  if (level.botEnabled && gvm) {
    VM_Call(gvm, 1, GE_BOT_START_FRAME, time);
  }
}

// ---------------------------------------------------------------- bot clients

int SV_BotClaimClientSlot(void) {
  if (!svs.clients) {
    return -1;
  }
  int i;
  // Slots below sv_privateClients are left for reserved players. With 8 slots and 2 private ones,
  // only 2 to 7 are searched; if all are taken, i ends at 8 and the test below fails.
  for (i = sv_privateClients->integer; i < SV_ClientCount(); i++) {
    if (svs.clients[i].state == CS_FREE) {
      break;
    }
  }
  // The slot's game entity must exist in the array the module located.
  if (i < 0 || i >= SV_ClientCount() || !level.gentities || i >= level.numEntities) {
    return -1;
  }
  serverClient_t *cl = &svs.clients[i];
  cl->gentity = SV_GentityForNumber(i);
  cl->gentity->s.number = i;
  cl->state = CS_ACTIVE;
  // A bot sends no packets, so the server stamps the time itself, here and whenever
  // SV_BotNextConsoleMessage is called for the slot.
  cl->lastPacketTime = svs.time;
  cl->tld[0] = '\0';
  // This address type is what SV_SetBotAddresses later uses to recognise bots.
  cl->netchan.remoteAddress.type = ADR_BOT;
  cl->rate = 0;
  // One snapshot per server frame: at an sv_fps of 20 this is 50 ms.
  cl->snapshotMsec = 1000 / sv_fps->integer;
  // the slot may last have held a player from elsewhere
  cl->countryName = "BOT";
  return i;
}

// A bad number raises an error here, whereas the other bot client functions merely return a
// failure value.
void SV_BotFreeClient(int clientNum) {
  if (!svs.clients || (unsigned)clientNum >= (unsigned)SV_ClientCount()) {
    Com_Error(ERR_DROP, "SV_BotFreeClient: bad clientNum: %i", clientNum);
  }
  serverClient_t *cl = &svs.clients[clientNum];
  cl->state = CS_FREE;
  cl->name[0] = '\0';
  cl->countryName = nullptr;
  // The flag lives on the game entity, not in the client slot, so it has to be cleared separately
  // or the next user of the entity would still be marked as a bot.
  if (cl->gentity) {
    cl->gentity->r.serverFlags &= ~SVF_BOTCLIENT;
  }
}

// Hands over one pending server command per call and returns 1, or 0 when there is nothing to
// deliver.
int SV_BotNextConsoleMessage(int client, char *buf, int size) {
  if (!svs.clients || (unsigned)client >= (unsigned)SV_ClientCount()) {
    return 0;
  }
  serverClient_t *cl = &svs.clients[client];
  cl->lastPacketTime = svs.time;
  if (cl->reliableAcknowledge == cl->reliableSequence) {
    return 0;
  }
  // Advancing the acknowledge count takes the place of the reply a real client would send; without
  // it the bot's command queue would fill up.
  cl->reliableAcknowledge++;
  // The mask wraps the sequence number into the ring and works only if MAX_RELIABLE_COMMANDS is a
  // power of two. With 64 entries, sequence 65 would use entry 1.
  const char *text = cl->reliableCommands[cl->reliableAcknowledge & (MAX_RELIABLE_COMMANDS - 1)];
  if (!text[0]) {
    return 0;
  }
  if (size < 1) {
    Com_Error(ERR_DROP, "SV_BotNextConsoleMessage: bufferSize == %i", size);
  }
  Y_strncpyz(buf, text, size);
  return 1;
}

// Looks up an entity number in the client frame selected by the current outgoing sequence. Callers
// can count index up from 0 until they get -1, which also covers a bad client and an empty entry.
int SV_BotSnapshotEntity(int client, int index) {
  if (!svs.clients || (unsigned)client >= (unsigned)SV_ClientCount()) {
    return -1;
  }
  serverClient_t *cl = &svs.clients[client];
  const clientFrame_t *frame = &cl->frames[cl->netchan.outgoingSequence & PACKET_MASK];
  if ((unsigned)index >= (unsigned)frame->num_entities || !frame->entities[index]) {
    return -1;
  }
  return frame->entities[index]->number;
}

// ---------------------------------------------------------------- debug drawing

void SV_DrawBotDebugPolygons(void (*drawPoly)(int color, int numPoints, float *points)) {
  if (!bot.debugPolygons) {
    return;
  }
  if (!bot.bot_debug) {
    bot.bot_debug = Cvar_Get("bot_debug", "0", 0);
  }
  if (!bot.bot_reachability) {
    bot.bot_reachability = Cvar_Get("bot_reachability", "0", 0);
  }
  if (!bot.bot_groundonly) {
    bot.bot_groundonly = Cvar_Get("bot_groundonly", "1", 0);
  }
  if (!bot.bot_highlightarea) {
    bot.bot_highlightarea = Cvar_Get("bot_highlightarea", "0", 0);
  }
  // The library's test mode follows the player in slot 0, so it needs that client's entity as well
  // as the cvar.
  if (level.botEnabled && bot.bot_debug->integer && bot.exports && svs.clients &&
      svs.clients[0].gentity) {
    // Builds a bit set: 1 while button bit 0 is held, 2 for reachability, 4 for ground only. All
    // three together give 7.
    int parm = svs.clients[0].lastUsercmd.buttons & 1;
    if (bot.bot_reachability->integer) {
      parm |= 2;
    }
    if (bot.bot_groundonly->integer) {
      parm |= 4;
    }
    bot.exports->BotLibVarSet((void *)"bot_highlightarea", bot.bot_highlightarea->string);
    const gameEntity_t *ent = svs.clients[0].gentity;
    // Runs before the drawing loop, so polygons the library adds during the test appear in the
    // same pass.
    bot.exports->BotLibTest(parm, nullptr, (void *)ent->r.origin, (void *)ent->r.angles);
  }
  for (int i = 0; i < bot.numDebugPolygons; i++) {
    botDebugPoly_t *poly = &bot.debugPolygons[i];
    if (poly->inUse) {
      // Points go out as a flat run of x, y, z floats. A line that was created but not yet set
      // arrives with a count of 0, so the callback must accept that.
      drawPoly(poly->color, poly->numPoints, (float *)poly->points);
    }
  }
}

// ---------------------------------------------------------------- forwarded calls

// Buffers the library fills, with the argument that gives their size in elements of
// elementSize bytes (sizeArg 0: fixed size).
typedef struct {
  int16_t call;
  int8_t bufferArg;
  int8_t sizeArg;
  int32_t fixedSize;
  int32_t elementSize;
} botBuffer_t;

// Argument positions index args directly, with the call number at 0. The row {203, 2, 3, 0, 1}
// means that call 203 fills the buffer at args[2] with up to args[3] bytes. A new call that fills
// a caller-sized buffer needs a row here to have its range checked.
static const botBuffer_t botBuffers[] = {
    {203, 2, 3, 0, 1},   {311, 3, 4, 0, 1}, {506, 3, 4, 0, 1}, {519, 3, 4, 0, 1},
    {532, 2, 3, 0, 1},   {570, 2, 3, 0, 1}, {580, 2, 0, 1040, 1},
    {575, 6, 7, 0, (int32_t)sizeof(aasAltRouteGoal_t)},
};

// Writes the ip key into each bot's userinfo. It does not test svs.clients, so the caller must.
static void SV_SetBotAddresses(void) {
  for (int i = 0; i < SV_ClientCount(); i++) {
    serverClient_t *cl = &svs.clients[i];
    if (cl->netchan.remoteAddress.type == ADR_BOT) {
      Info_SetValueForKey(cl->userinfo, sizeof(cl->userinfo), "ip", "bot");
    }
  }
}

#define VMA(x) SV_GameDataPointer(args[x])
// Records and vectors the library reads or fills field by field.
#define VMR(x) SV_GameRecordPointer(args[0], args[x], true)
// Differs from VMR only in the last flag given to SV_GameRecordPointer; the call number goes along
// in both.
#define VMO(x) SV_GameRecordPointer(args[0], args[x], false)
#define VMI(x) ((int32_t)args[x])
// Floats arrive as raw bits in an integer word. A plain cast would convert the number instead,
// turning the bits of 1.0 (0x3f800000) into 1065353216.
#define VMF(x) VM_WordFloat(args[x])

// Runs one numbered call from the game module. args[0] selects the export and the rest are its
// arguments. Exports without a result return 0, and float results go back as raw bits through
// VM_FloatWord.
intptr_t SV_BotForward(virtualMachine_t *vm, intptr_t *args) {
  botExportTable_t *be = bot.exports;
  // Without a library nothing can answer; the module gets 0 as from a silent export.
  if (!be) {
    return 0;
  }
  // A module with a native entry point has no separate data segment to measure against, so the
  // range check is left to the other kind.
  if (!(vm && vm->entryPoint)) {
    for (const botBuffer_t &b : botBuffers) {
      if (b.call != args[0]) {
        continue;
      }
      // The count is read as signed 32-bit and multiplied in 64 bits. A count of -1 therefore
      // gives a negative length and is refused, and 0x10000000 elements of 16 bytes give
      // 4294967296, which fails the upper limit instead of wrapping to 0.
      const int64_t length =
          b.sizeArg ? (int64_t)(int32_t)args[b.sizeArg] * b.elementSize : b.fixedSize;
      if (length < 0 || length > (int64_t)0xffffffffu) {
        Com_Error(ERR_DROP, "program tried to bypass data segment bounds");
      }
      VM_CheckDataRange(vm, (uint32_t)args[b.bufferArg], (uint32_t)length);
    }
  }
  switch (args[0]) {
    case 202:
      return be->BotLibVarSet(VMA(1), VMA(2));
    case 203:
      return be->BotLibVarGet(VMA(1), VMA(2), VMI(3));
    case 204:
      return be->PC_AddGlobalDefine(VMA(1));
    case 205:
      return be->BotStartFrame(VMF(1));
    case 206:
      return be->BotLoadMap(VMA(1));
    case 207:
      return be->BotUpdateEntity(VMI(1), VMO(2));
    case 208:
      return be->BotLibTest(VMI(1), VMA(2), VMA(3), VMA(4));
    case 300:
      return be->AAS_EnableRoutingArea(VMI(1), VMI(2));
    case 301:
      return be->AAS_BBoxAreas(VMR(1), VMR(2), VMR(3), VMI(4));
    case 302:
      return be->AAS_AreaInfo(VMI(1), VMR(2));
    case 303:
      be->AAS_EntityInfo(VMI(1), VMR(2));
      return 0;
    case 304:
      return be->AAS_Initialized();
    case 305:
      be->AAS_PresenceTypeBoundingBox(VMI(1), VMR(2), VMR(3));
      return 0;
    case 306:
      return VM_FloatWord(be->AAS_Time());
    case 307:
      return be->AAS_PointAreaNum(VMR(1));
    case 308:
      return be->AAS_TraceAreas(VMR(1), VMR(2), VMR(3), VMO(4), VMI(5));
    case 309:
      return be->AAS_PointContents(VMR(1));
    case 310:
      return be->AAS_NextBSPEntity(VMI(1));
    case 311:
      return be->AAS_BSPEntityString(VMI(1), VMA(2), VMA(3), VMI(4));
    case 312:
      return be->AAS_BSPEntityVector(VMI(1), VMA(2), VMR(3));
    case 313:
      return be->AAS_BSPEntityFloat(VMI(1), VMA(2), VMR(3));
    case 314:
      return be->AAS_BSPEntityInt(VMI(1), VMA(2), VMR(3));
    case 315:
      return be->AAS_AreaReachability(VMI(1));
    case 316:
      return be->AAS_AreaTravelTime(VMI(1), VMR(2), VMI(3), VMI(4));
    case 317:
      return be->AAS_Swimming(VMR(1));
    case 318:
      return be->AAS_PredictClientMovement(VMR(1), VMI(2), VMR(3), VMI(4), VMI(5), VMR(6), VMR(7), VMI(8), VMI(9), VMF(10), VMI(11), VMI(12), VMI(13));
    case 400:
      be->EA_Say(VMI(1), VMA(2));
      return 0;
    case 401:
      be->EA_SayTeam(VMI(1), VMA(2));
      return 0;
    case 402:
      be->EA_Command(VMI(1), VMA(2));
      return 0;
    case 403:
      be->EA_Action(VMI(1), VMI(2));
      return 0;
    case 404:
      be->EA_ActionBit20000(VMI(1));
      return 0;
    case 405:
      be->EA_ActionBit10000(VMI(1));
      return 0;
    case 406:
      be->EA_Attack(VMI(1));
      return 0;
    case 407:
      be->EA_ActionBit2(VMI(1));
      return 0;
    case 408:
      be->EA_ActionBit8(VMI(1));
      return 0;
    case 409:
      be->EA_Crouch(VMI(1));
      return 0;
    case 410:
      be->EA_MoveUp(VMI(1));
      return 0;
    case 411:
      be->EA_ActionBit100(VMI(1));
      return 0;
    case 412:
      be->EA_MoveForward(VMI(1));
      return 0;
    case 413:
      be->EA_ActionBit800(VMI(1));
      return 0;
    case 414:
      be->EA_ActionBit1000(VMI(1));
      return 0;
    case 415:
      be->EA_ActionBit2000(VMI(1));
      return 0;
    case 416:
      be->EA_SelectWeapon(VMI(1), VMI(2));
      return 0;
    case 417:
      be->EA_Jump(VMI(1));
      return 0;
    case 418:
      be->EA_DelayedJump(VMI(1));
      return 0;
    case 419:
      be->EA_Move(VMI(1), VMR(2), VMF(3));
      return 0;
    case 420:
      be->EA_View(VMI(1), VMR(2));
      return 0;
    case 421:
      be->EA_Nop(VMI(1), VMF(2));
      return 0;
    case 422:
      be->EA_GetInput(VMI(1), VMF(2), VMR(3));
      return 0;
    case 423:
      be->EA_ResetInput(VMI(1));
      return 0;
    case 500:
      return be->BotLoadCharacter(VMA(1), VMF(2));
    case 501:
      be->BotFreeCharacter(VMI(1));
      return 0;
    case 502:
      return VM_FloatWord(be->BotCharacteristicFloat(VMI(1), VMI(2)));
    case 503:
      return VM_FloatWord(be->BotCharacteristicBoundedFloat(VMI(1), VMI(2), VMF(3), VMF(4)));
    case 504:
      return be->BotCharacteristicInt(VMI(1), VMI(2));
    case 505:
      return be->BotCharacteristicBoundedInt(VMI(1), VMI(2), VMI(3), VMI(4));
    case 506:
      be->BotCharacteristicString(VMI(1), VMI(2), VMA(3), VMI(4));
      return 0;
    case 507:
      return be->BotAllocChatState();
    case 508:
      be->BotFreeChatState(VMI(1));
      return 0;
    case 509:
      be->BotQueueConsoleMessage(VMI(1), VMI(2), VMA(3));
      return 0;
    case 510:
      be->BotRemoveConsoleMessage(VMI(1), VMI(2));
      return 0;
    case 511:
      return be->BotNextConsoleMessage(VMI(1), VMA(2));
    case 512:
      return be->BotNumConsoleMessages(VMI(1));
    case 513:
      be->BotInitialChat(VMI(1), VMA(2), VMI(3), VMA(4), VMA(5), VMA(6), VMA(7), VMA(8), VMA(9), VMA(10), VMA(11));
      return 0;
    case 514:
      return be->BotReplyChat(VMI(1), VMA(2), VMI(3), VMI(4), VMA(5), VMA(6), VMA(7), VMA(8), VMA(9), VMA(10), VMA(11), VMA(12));
    case 515:
      return be->BotChatLength(VMI(1));
    case 516:
      be->BotEnterChat(VMI(1), VMI(2), VMI(3));
      return 0;
    case 517:
      return be->BotFindSubstring(VMA(1), VMA(2), VMI(3));
    case 518:
      return be->BotFindMatch(VMA(1), VMR(2), VMI(3));
    case 519:
      be->BotMatchVariable(VMR(1), VMI(2), VMA(3), VMI(4));
      return 0;
    case 520:
      be->BotUnifyWhiteSpace(VMA(1));
      return 0;
    case 521:
      // This call carries no buffer size, so the library is told 1024; the module's string buffer
      // must be at least that large.
      be->BotReplaceSynonyms(VMA(1), 1024, VMI(2));
      return 0;
    case 522:
      return be->BotLoadChatFile(VMI(1), VMA(2), VMA(3));
    case 523:
      be->BotSetChatGender(VMI(1), VMI(2));
      return 0;
    case 524:
      be->BotSetChatName(VMI(1), VMA(2), VMI(3));
      return 0;
    case 525:
      be->BotResetGoalState(VMI(1));
      return 0;
    case 526:
      be->BotResetAvoidGoals(VMI(1));
      return 0;
    case 527:
      be->BotPushGoal(VMI(1), VMO(2));
      return 0;
    case 528:
      be->BotPopGoal(VMI(1));
      return 0;
    case 529:
      be->BotEmptyGoalStack(VMI(1));
      return 0;
    case 530:
      be->BotDumpAvoidGoals(VMI(1));
      return 0;
    case 531:
      be->BotDumpGoalStack(VMI(1));
      return 0;
    case 532:
      be->BotGoalName(VMI(1), VMA(2), VMI(3));
      return 0;
    case 533:
      return be->BotGetTopGoal(VMI(1), VMO(2));
    case 534:
      return be->BotGetSecondGoal(VMI(1), VMO(2));
    case 535:
      return be->BotChooseLongTermItemGoal(VMI(1), VMO(2), VMO(3), VMI(4));
    case 536:
      return be->BotChooseNearbyItemGoal(VMI(1), VMO(2), VMO(3), VMI(4), VMO(5), VMF(6));
    case 537:
      return be->BotTouchingGoal(VMO(1), VMO(2));
    case 538:
      return be->BotItemGoalSeenButAbsent(VMI(1), VMO(2), VMR(3), VMO(4));
    case 539:
      return be->BotGetLevelItemGoal(VMI(1), VMA(2), VMO(3));
    case 540:
      return VM_FloatWord(be->BotAvoidGoalTime(VMI(1), VMI(2)));
    case 541:
      be->BotInitLevelItems();
      return 0;
    case 542:
      be->BotUpdateEntityItems();
      return 0;
    case 543:
      return be->BotLoadItemWeights(VMI(1), VMA(2));
    case 544:
      be->BotFreeItemWeights(VMI(1));
      return 0;
    case 545:
      be->BotGoalFuzzyLogicNop(VMI(1), VMA(2));
      return 0;
    case 546:
      return be->BotAllocGoalState(VMI(1));
    case 547:
      be->BotFreeGoalState(VMI(1));
      return 0;
    case 548:
      be->BotResetMoveState(VMI(1));
      return 0;
    case 549:
      be->BotMoveToGoal(VMR(1), VMI(2), VMR(3), VMI(4));
      return 0;
    case 550:
      return be->BotMoveInDirection(VMI(1), VMR(2), VMF(3), VMI(4));
    case 551:
      be->BotResetAvoidReach(VMI(1));
      return 0;
    case 552:
      be->BotResetLastAvoidReach(VMI(1));
      return 0;
    case 553:
      return be->BotReachabilityArea(VMR(1), VMI(2));
    case 554:
      return be->BotMovementViewTarget(VMI(1), VMR(2), VMI(3), VMF(4), VMR(5));
    case 555:
      return be->BotAllocMoveState();
    case 556:
      be->BotFreeMoveState(VMI(1));
      return 0;
    case 557:
      be->BotInitMoveState(VMI(1), VMR(2));
      return 0;
    case 558:
      return be->BotChooseBestFightWeapon(VMI(1), VMR(2));
    case 559:
      be->BotGetWeaponInfo(VMI(1), VMI(2), VMR(3));
      return 0;
    case 560:
      // Bot addresses are refreshed at this call, before the library loads the weapon weights.
      if (svs.clients) {
        SV_SetBotAddresses();
      }
      return be->BotLoadWeaponWeights(VMI(1), VMA(2));
    case 561:
      return be->BotAllocWeaponState();
    case 562:
      be->BotFreeWeaponState(VMI(1));
      return 0;
    case 563:
      be->BotWeaponStateNop(VMI(1));
      return 0;
    case 564:
      return be->GeneticParentsAndChildSelection(VMI(1), VMR(2), VMR(3), VMR(4), VMR(5));
    case 565:
      be->BotInterbreedGoalFuzzyLogic(VMI(1), VMI(2), VMI(3));
      return 0;
    case 566:
      be->BotMutateGoalFuzzyLogic(VMI(1), VMF(2));
      return 0;
    case 567:
      return be->BotGetNextCampSpotGoal(VMI(1), VMO(2));
    case 568:
      return be->BotGetMapLocationGoal(VMA(1), VMO(2));
    case 569:
      return be->BotNumInitialChats(VMI(1), VMA(2));
    case 570:
      be->BotGetChatMessage(VMI(1), VMA(2), VMI(3));
      return 0;
    case 571:
      be->BotRemoveFromAvoidGoals(VMI(1), VMI(2));
      return 0;
    case 572:
      return be->BotPredictVisiblePosition(VMR(1), VMI(2), VMR(3), VMI(4), VMR(5));
    case 573:
      be->BotSetAvoidGoalTime(VMI(1), VMI(2), VMF(3));
      return 0;
    case 574:
      be->BotAddAvoidSpot(VMI(1), VMR(2), VMF(3), VMI(4));
      return 0;
    case 575:
      return be->AAS_AlternativeRouteGoals(VMR(1), VMI(2), VMR(3), VMI(4), VMI(5), VMR(6), VMI(7), VMI(8));
    case 576:
      return be->AAS_PredictRoute(VMR(1), VMI(2), VMR(3), VMI(4), VMI(5), VMI(6), VMI(7), VMI(8), VMI(9), VMI(10), VMI(11));
    case 577:
      return be->AAS_PointReachabilityAreaIndex(VMA(1));
    case 578:
      return be->PC_LoadSourceHandle(VMA(1));
    case 579:
      return be->PC_FreeSourceHandle(VMI(1));
    case 580:
      return be->PC_ReadTokenHandle(VMI(1), VMA(2));
    case 581:
      return be->PC_SourceFileAndLine(VMI(1), VMA(2), VMA(3));
    default:
      // An unknown number drops the game. Com_Error does not return, so no value is needed after
      // it.
      Com_Error(ERR_DROP, "Bad game system trap: %ld", (long)args[0]);
  }
}
