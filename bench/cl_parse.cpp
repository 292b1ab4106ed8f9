// The client's hot paths: parsing a 256-entity delta snapshot, one system call of the
// client game module, and copying a snapshot into the module's record.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>

#include "client/cl_local.h"
#include "common/core/sys.h"
#include "fuzz/support/harness.h"

namespace {

constexpr int kEntities = 256;
byte baseData[MAX_MSGLEN + MSG_SPARE_BYTES];
byte deltaData[MAX_MSGLEN + MSG_SPARE_BYTES];
msg_t baseMsg, deltaMsg;
clientSnapshot_t baseSnap;
int baseParseEntities;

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

void WriteSnapshot(msg_t *msg, int serverTime, int delta, float shift) {
  MSG_Init(msg, msg == &baseMsg ? baseData : deltaData, MAX_MSGLEN);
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
  MSG_WriteBits(msg, ENTITYNUM_NONE, MAX_GENTITYBITS);
  MSG_WriteByte(msg, svc_EOF);
}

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
           "+set com_hunkMegs 64 +set com_zoneMegs 32",
           DV_BINARY_DIR);
  Com_SetClient(CL_ClientTable());
  Com_Init(commandLine);
  WriteSnapshot(&baseMsg, 1000, 0, 0.0f);
  WriteSnapshot(&deltaMsg, 1050, 1, 1.5f);
  memset(&cl, 0, sizeof(cl));
  clc.serverMessageSequence = 10;
  Parse(&baseMsg);
  baseSnap = cl.snap;
  baseParseEntities = cl.parseEntitiesNum;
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
    cl.snap = baseSnap;
    cl.snapshots[10] = baseSnap;
    cl.parseEntitiesNum = baseParseEntities;
    clc.serverMessageSequence = 11;
    Parse(&deltaMsg);
    benchmark::DoNotOptimize(cl.snap.numEntities);
  }
  if (!cl.snap.valid || cl.snap.numEntities != kEntities) state.SkipWithError("delta refused");
}
BENCHMARK(BM_ParseDeltaSnapshot256);

void BM_CGameSystemCall(benchmark::State &state) {
  if (!Setup()) {
    state.SkipWithError("no client");
    return;
  }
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
  cl.snap = baseSnap;
  cl.snapshots[10] = baseSnap;
  cl.parseEntitiesNum = baseParseEntities;
  static snapshot_t record;
  for (auto _ : state) {
    benchmark::DoNotOptimize(CL_GetSnapshot(10, &record));
  }
}
BENCHMARK(BM_GetSnapshot);

}  // namespace

BENCHMARK_MAIN();
