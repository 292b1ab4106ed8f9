// The client's hot paths: parsing a 256-entity delta snapshot, one system call of the
// client game module, copying a snapshot into the module's record, and "timedemo" of a
// demo of 256-entity snapshots (goal: over 5,000 messages a second).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "client/cl_local.h"
#include "common/core/sys.h"
#include "common/files/files.h"
#include "fuzz/support/harness.h"
#include "renderer/renderer_standin.h"

namespace {

// Measures client parsing, module calls and demo playback on messages the benchmark writes itself.
// Setup starts the client once, encodes a full snapshot and a delta against it, parses the full
// one and saves the resulting state. The snapshot benchmarks put that saved state back before they
// measure, so they don't depend on the order in which they run. The timedemo benchmark instead
// writes a whole demo file and plays it through the engine's frame loop.
constexpr int kEntities = 256;
byte baseData[MAX_MSGLEN + MSG_SPARE_BYTES];
byte deltaData[MAX_MSGLEN + MSG_SPARE_BYTES];
msg_t baseMsg, deltaMsg;
clientSnapshot_t baseSnap;
int baseParseEntities;

// The memset matters because the delta writer gets the whole struct, and stray bytes would count
// as changes. For one number, two calls differ only in x, so a delta has a single changed field.
entityState_t Entity(int number, float x) {
  entityState_t e;
  memset(&e, 0, sizeof(e));
  e.number = number;
  e.eType = 1;
  e.pos.trType = 1;
  e.pos.trBase[0] = x;
  e.pos.trBase[1] = (float)number;
  e.pos.trBase[2] = 24.0f;
  e.origin[2] = 24.0f;
  e.modelindex = 2;
  return e;
}

// With delta zero each entity is written in full at x = 0. Otherwise it is written as a change
// from x = 0 to shift + i, whatever an earlier message sent: with shift 1.5, entity 2 moves to
// 3.5. The player state has no base and is always sent whole.
void WriteSnapshot(msg_t *msg, byte *data, int serverTime, int delta, float shift) {
  MSG_Init(msg, data, MAX_MSGLEN);
  MSG_Bitstream(msg);
  MSG_WriteLong(msg, 0);
  MSG_WriteByte(msg, svc_snapshot);
  MSG_WriteLong(msg, serverTime);
  MSG_WriteByte(msg, delta);
  MSG_WriteByte(msg, 0);
  MSG_WriteByte(msg, 0);
  playerState_t ps;
  memset(&ps, 0, sizeof(ps));
  ps.commandTime = serverTime;
  MSG_WriteDeltaPlayerState(msg, nullptr, &ps);
  for (int i = 0; i < kEntities; i++) {
    const entityState_t from = Entity(i, 0.0f);
    const entityState_t to = Entity(i, shift + (float)i);
    MSG_WriteDeltaEntity(msg, delta ? &from : nullptr, delta ? &to : &from, !delta);
  }
  // This entity number ends the list, so it must be written with the same bit width as a real one.
  MSG_WriteBits(msg, ENTITYNUM_NONE, MAX_GENTITYBITS);
  MSG_WriteByte(msg, svc_EOF);
}

// Rewinding both the byte and the bit position lets one encoded message be parsed again and again;
// otherwise the second parse would start at its end.
void Parse(msg_t *msg) {
  msg->readcount = 0;
  msg->bit = 0;
  CL_ParseServerMessage(msg);
}

bool Setup() {
  static bool ready = false;
  if (ready) return true;
  Fuzz_QuietPlatform();
  static char commandLine[MAX_SYS_CMDLINE];
  snprintf(commandLine, sizeof(commandLine),
           "+set fs_basepath %s +set fs_homepath /tmp +set net_enabled 0 +set vm_ui 0 "
           "+set com_hunkMegs 64 +set com_zoneMegs 32 +set vm_cgame 0 +set s_initsound 0",
           DV_BINARY_DIR);
  Com_SetClient(CL_ClientTable());
  Com_Init(commandLine);
  WriteSnapshot(&baseMsg, baseData, 1000, 0, 0.0f);
  WriteSnapshot(&deltaMsg, deltaData, 1050, 1, 1.5f);
  memset(&cl, 0, sizeof(cl));
  // The base takes number 10, so the delta, parsed as message 11 with a distance of 1, finds it in
  // slot 10.
  clc.serverMessageSequence = 10;
  Parse(&baseMsg);
  baseSnap = cl.snap;
  baseParseEntities = cl.parseEntitiesNum;
  // Benchmarks go ahead only if the base parsed with all 256 entities, since they all build on
  // this state.
  ready = baseSnap.valid && baseSnap.numEntities == kEntities;
  if (!ready) std::fprintf(stderr, "bench_cl_parse: the base snapshot did not parse\n");
  return ready;
}

void BM_ParseDeltaSnapshot256(benchmark::State &state) {
  if (!Setup()) {
    state.SkipWithError("no client");
    return;
  }
  for (auto _ : state) {
    // Parsing replaces the current snapshot and moves the entity counter on, so each pass starts
    // from the saved state. Slot 10 must hold the base that the delta names.
    cl.snap = baseSnap;
    cl.snapshots[10] = baseSnap;
    cl.parseEntitiesNum = baseParseEntities;
    clc.serverMessageSequence = 11;
    Parse(&deltaMsg);
    benchmark::DoNotOptimize(cl.snap.numEntities);
  }
  // One check after the loop is enough, because each pass parses the same bytes from the same
  // state.
  if (!cl.snap.valid || cl.snap.numEntities != kEntities) state.SkipWithError("delta refused");
}
BENCHMARK(BM_ParseDeltaSnapshot256);

void BM_CGameSystemCall(benchmark::State &state) {
  if (!Setup()) {
    state.SkipWithError("no client");
    return;
  }
  // The first word selects the call; the other fifteen are zero.
  intptr_t args[16] = {CG_GETCURRENTCMDNUMBER};
  for (auto _ : state) {
    benchmark::DoNotOptimize(CL_CGameSystemCall(args));
  }
}
BENCHMARK(BM_CGameSystemCall);

void BM_GetSnapshot(benchmark::State &state) {
  if (!Setup()) {
    state.SkipWithError("no client");
    return;
  }
  // The delta benchmark may have run before and left its own result here, so the base is put back
  // before snapshot 10 is requested.
  cl.snap = baseSnap;
  cl.snapshots[10] = baseSnap;
  cl.parseEntitiesNum = baseParseEntities;
  static snapshot_t record;
  for (auto _ : state) {
    benchmark::DoNotOptimize(CL_GetSnapshot(10, &record));
  }
}
BENCHMARK(BM_GetSnapshot);

// Our own demo format: the header, then each message as sequence, length, bytes and
// the length again; -1 twice at the end.
void PutInt(std::string *out, int32_t v) {
  // Low byte first, whatever the machine's byte order: 1000 is stored as e8 03 00 00. The unsigned
  // cast makes -1 come out as four ff bytes.
  for (int i = 0; i < 4; i++) out->push_back((char)((uint32_t)v >> (8 * i)));
}

void PutRecord(std::string *out, int sequence, const msg_t *msg) {
  PutInt(out, sequence);
  PutInt(out, msg->cursize);
  out->append((const char *)msg->data, (size_t)msg->cursize);
  PutInt(out, msg->cursize);
}

constexpr int kDemoSnapshots = 2000;

// A gamestate for the sample level, then snapshots 50 ms apart, each a delta of the one
// before in which all 256 entities move.
bool WriteTimedemo(const char *path) {
  std::string file;
  PutInt(&file, 0);
  // The same number as the protocol key in the server info below.
  PutInt(&file, 70);
  PutInt(&file, 0);
  PutInt(&file, 0);
  static byte data[MAX_MSGLEN + MSG_SPARE_BYTES];
  msg_t msg;
  MSG_Init(&msg, data, MAX_MSGLEN);
  MSG_Bitstream(&msg);
  MSG_WriteLong(&msg, 0);
  MSG_WriteByte(&msg, svc_gamestate);
  MSG_WriteLong(&msg, 0);
  MSG_WriteByte(&msg, svc_configstring);
  MSG_WriteShort(&msg, CS_SERVERINFO);
  MSG_WriteBigString(&msg, "\\mapname\\sample\\sv_hostname\\bench\\protocol\\70");
  MSG_WriteByte(&msg, svc_configstring);
  MSG_WriteShort(&msg, CS_SYSTEMINFO);
  MSG_WriteBigString(&msg, "\\sv_serverid\\1\\sv_cheats\\0");
  // This svc_EOF closes the list of config strings; the one after the two longs closes the
  // message.
  MSG_WriteByte(&msg, svc_EOF);
  MSG_WriteLong(&msg, 0);
  MSG_WriteLong(&msg, 0);
  MSG_WriteByte(&msg, svc_EOF);
  PutRecord(&file, 1, &msg);
  for (int i = 0; i < kDemoSnapshots; i++) {
    // The buffer can be reused because PutRecord has already copied the last message into the file
    // string. Sequence numbers follow on from the gamestate's 1: i = 3 is message 5 at time 1150,
    // a delta of message 4.
    WriteSnapshot(&msg, data, 1000 + 50 * i, i ? 1 : 0, (float)i);
    PutRecord(&file, 2 + i, &msg);
  }
  PutInt(&file, -1);
  PutInt(&file, -1);
  FILE *f = std::fopen(path, "wb");
  if (!f) return false;
  const bool ok = std::fwrite(file.data(), 1, file.size(), f) == file.size();
  // fclose comes first so that the file is closed even after a short write, and so that an error
  // on the final flush also counts as failure.
  return std::fclose(f) == 0 && ok;
}

void BM_TimedemoOf256EntitySnapshots(benchmark::State &state) {
  if (!Setup()) {
    state.SkipWithError("no client");
    return;
  }
  const std::string dir = std::string(Cvar_VariableString("fs_homepath")) + "/yxdv4/demos";
  FS_CreatePath((dir + "/").c_str());
  const std::string path = dir + "/bench_timedemo.dvkdemo";
  if (!WriteTimedemo(path.c_str())) {
    state.SkipWithError("the demo could not be written");
    return;
  }
  Cvar_Set("timedemo", "1");
  // the null renderer's call log formats every number it is given: a test's tool
  RE_NullSetLogging(false);
  int64_t messages = 0;
  for (auto _ : state) {
    Cmd_ExecuteString("demo bench_timedemo");
    const int start = clc.timeDemoFrames;
    // Twice as many frames as snapshots is the limit, so a demo that never ends is reported below
    // and doesn't hang the run.
    for (int i = 0; i < kDemoSnapshots * 2 && clc.demoplaying; i++) Com_Frame(true);
    messages += kDemoSnapshots;
    if (clc.demoplaying || start != 0) {
      state.SkipWithError("the demo did not play to its end");
      break;
    }
  }
  // The break above also lands here, so the settings are restored and the file is removed after a
  // failed run too.
  Cvar_Set("timedemo", "0");
  RE_NullSetLogging(true);
  std::remove(path.c_str());
  state.counters["messages/s"] =
      benchmark::Counter((double)messages, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_TimedemoOf256EntitySnapshots)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
