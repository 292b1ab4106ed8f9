// Arbitrary bytes, and area-writer files with bytes changed, as a map's area file
// through the library's load, then the frame step and the area queries: a damaged file
// must be refused cleanly, and what loads must never be read out of bounds or walked
// forever.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "aaswriter.h"
#include "botlib/be_aas_entity.h"
#include "botlib/be_aas_main.h"
#include "botlib/be_aas_move.h"
#include "botlib/be_aas_reachgeom.h"
#include "botlib/be_aas_sample.h"
#include "botlib/l_libvar.h"
#include "common/core/shared.h"
#include "fuzz/botlib_fuzz.h"

namespace {

int Seek(fileHandle_t, long offset, int origin) {
  botfuzz::State &s = botfuzz::S();
  const long base = origin == 0 ? (long)s.filePos : origin == 1 ? (long)s.fileSize : 0;
  const long to = base + offset;
  if (origin > 2 || to < 0 || to > (long)s.fileSize) {
    return -1;
  }
  s.filePos = (size_t)to;
  return 0;
}

const std::vector<uint8_t> &WriterFile(int which) {
  static std::vector<std::vector<uint8_t>> files;
  if (files.empty()) {
    for (const char *name : {"one_cell", "row3", "block2x2", "step_row", "ladder_stack"}) {
      files.push_back(aaswriter::Serialize(aaswriter::BuildWorld(aaswriter::CatalogueLevel(name)), 77));
    }
  }
  return files[(size_t)which % files.size()];
}

// The area queries between points of the loaded areas and a few fixed ones.
void Queries() {
  const aasWorld_t &w = aasworld;
  vec3_t points[6] = {{0, 0, 0}, {64, 64, 64}, {-1000, 500, 30}};
  int numPoints = 3;
  for (int a = 1; a < w.numAreas && numPoints < 6; a++) {
    for (int i = 0; i < 3; i++) points[numPoints][i] = w.areas[a].center[i];
    numPoints++;
  }
  int areas[8];
  vec3_t hits[8];
  aasAreaInfo_t info;
  for (int i = 0; i < numPoints; i++) {
    const float *p = points[i], *q = points[(i + 1) % numPoints];
    const int area = AAS_PointAreaNum(p);
    if (area < 0 || area >= (w.numAreas ? w.numAreas : 1)) {
      abort();
    }
    AAS_PresenceAtPoint(p);
    AAS_AreaInfo(area, &info);
    AAS_PointReachabilityAreaIndex(p);
    AAS_TraceAreas(p, q, areas, hits, 8);
    AAS_TraceBoundingBox(p, q, PRES_NORMAL, -1);
    AAS_TraceBoundingBox(p, q, PRES_CROUCH, 0);
    const vec3_t lo = {std::min(p[0], q[0]), std::min(p[1], q[1]), std::min(p[2], q[2])};
    const vec3_t hi = {std::max(p[0], q[0]), std::max(p[1], q[1]), std::max(p[2], q[2])};
    AAS_BBoxAreas(lo, hi, areas, 8);
  }
  for (int f = 1; f < w.numFaces && f < 64; f++) {
    AAS_PointInFace(f, points[1], 0.1f);
    AAS_FaceArea(&w.faces[f]);
    vec3_t centre;
    AAS_FaceCenter(f, centre);
  }
  for (int a = 1; a < w.numAreas && a < 16; a++) {
    AAS_AreaVolume(a);
    AAS_AreaGroundFaceArea(a);
  }
  // entities linked where the points are, then movement over the areas and past them
  for (int i = 0; i < numPoints; i++) {
    botEntityState_t state{};
    state.solid = 2;
    for (int k = 0; k < 3; k++) {
      state.origin[k] = points[i][k];
      state.mins[k] = -16;
      state.maxs[k] = 16;
    }
    AAS_UpdateEntity(i + 1, &state);
  }
  const vec3_t boxMins = {-16, -16, -16}, boxMaxs = {16, 16, 16};
  for (int i = 0; i < numPoints; i++) {
    const vec3_t vel = {300, -120, 200}, cmd = {200, 200, (float)(i & 1 ? 400 : -400)};
    aasPredictedMove_t move;
    AAS_PredictClientMovement(&move, i, points[i], PRES_NORMAL, i & 1, vel, cmd, 3, 8, 0.1f,
                              0x1fff & ~PSTOP_HITBOX, areas[0], 0);
    AAS_PredictMovementToBox(&move, 0, points[i], PRES_CROUCH, 0, vel, cmd, 3, 8, 0.1f, boxMins,
                             boxMaxs, 0);
    AAS_OnGround(points[i], PRES_NORMAL, 0);
    AAS_AgainstLadder(points[i]);
    vec3_t goal;
    AAS_BestReachableArea(points[i], boxMins, boxMaxs, goal);
  }
  if (w.reachabilitySize > 1) {
    vec3_t runStart;
    AAS_JumpRunStart(&w.reachability[1], runStart);
  }
  AAS_PointReachabilityAreaIndex(nullptr);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  botfuzz::Init();
  botimport.FS_Seek = Seek;
  botimport.PointContents = [](const vec3_t) { return 0; };
  // traces meet nothing: the world's (the computation's weapon jumps trace up from a
  // level's ledges) and the entities'
  botimport.EntityTrace = [](botTrace_t *t, const vec3_t, const vec3_t, const vec3_t,
                             const vec3_t end, int, int) {
    memset(t, 0, sizeof(*t));
    t->fraction = 1;
    memcpy(t->endPos, end, sizeof(vec3_t));
  };
  botimport.Trace = [](botTrace_t *t, const vec3_t, const vec3_t, const vec3_t, const vec3_t end,
                       int, int) {
    memset(t, 0, sizeof(*t));
    t->fraction = 1;
    memcpy(t->endPos, end, sizeof(vec3_t));
  };
  if (size < 1 || size > (1 << 20)) {
    return 0;
  }
  // first byte: 0 to 127 the rest is the file; 128 and up a writer file with the rest
  // as changes (three bytes each: a 16-bit offset and a value to exclusive-or in)
  std::vector<uint8_t> file;
  if (data[0] < 128) {
    file.assign(data + 1, data + size);
  } else {
    file = WriterFile(data[0] & 0x7f);
    for (size_t i = 1; i + 3 <= size; i += 3) {
      const size_t at = (size_t)(data[i] | (data[i + 1] << 8)) % file.size();
      file[at] ^= data[i + 2];
    }
  }
  // the checksum the file carries, so the load goes past that check
  if (file.size() >= 12) {
    uint8_t sum[4];
    memcpy(sum, file.data() + 8, 4);
    if (Com_ReadLE32(file.data() + 4) == AASVERSION) {
      for (int i = 0; i < 4; i++) sum[i] ^= (uint8_t)(i * AAS_HEADER_SCRAMBLE);
    }
    LibVarSet("sv_mapChecksum", std::to_string((int32_t)Com_ReadLE32(sum)).c_str());
  }
  botfuzz::State &s = botfuzz::S();
  s.fileName = "maps/fuzz.aas";
  static const uint8_t none = 0;
  s.fileData = file.empty() ? &none : file.data();  // the reads copy from it even when empty
  s.fileSize = file.size();
  AAS_Setup();
  const int code = AAS_LoadMap("fuzz");
  if ((code == BL_OK) != (AAS_Loaded() == 1)) {
    abort();
  }
  // a file without reachabilities has them computed over frames, at least a thousandth
  // of the areas a frame, then stored in one more
  for (int frame = 0; frame < 1100 && (frame == 0 || (code == BL_OK && !AAS_Initialized()));
       frame++) {
    AAS_StartFrame(0.1f * (float)(frame + 1));
  }
  if (code == BL_OK && !AAS_Initialized()) {
    abort();
  }
  if (code == BL_OK) {
    Queries();
  }
  AAS_Shutdown();
  LibVarFreeAll();
  s.fileName = "";
  s.fileData = nullptr;
  s.fileSize = 0;
  botfuzz::EndInput();
  return 0;
}
