// Area-writer files of the reachability levels, written without reachabilities and
// with bytes changed, loaded with their entity text and inline models and driven
// through the reachability computation for a bounded number of frames: whatever the
// damage, the passes must stay inside the world's arrays, and every block they take
// must come back.
#include <cstring>
#include <string>
#include <vector>

#include "aaswriter.h"
#include "botlib/be_aas_main.h"
#include "botlib/be_aas_reachability.h"
#include "botlib/l_libvar.h"
#include "common/core/shared.h"
#include "fuzz/botlib_fuzz.h"

namespace {

struct Prepared {
  std::vector<uint8_t> file;
  std::string entities;
  std::vector<aaswriter::BrushEntity> models;
};

const std::vector<Prepared> &Levels() {
  static std::vector<Prepared> levels;
  if (levels.empty()) {
    std::vector<std::string> names = {"row3", "step_row", "water_row", "block2x2"};
    for (const std::string &n : aaswriter::ReachLevelNames()) names.push_back(n);
    for (const std::string &n : names) {
      const aaswriter::Level level = aaswriter::CatalogueLevel(n);
      aaswriter::World w = aaswriter::BuildWorld(level);
      aaswriter::DropReachabilities(w);
      levels.push_back({aaswriter::Serialize(w, 0), aaswriter::EntityText(level), level.brushEntities});
    }
  }
  return levels;
}

const Prepared *current = nullptr;

int Seek(fileHandle_t, long offset, int origin) {
  botfuzz::State &s = botfuzz::S();
  const long base = origin == 0 ? (long)s.filePos : origin == 1 ? (long)s.fileSize : 0;
  const long to = base + offset;
  if (origin > 2 || to < 0 || to > (long)s.fileSize) return -1;
  s.filePos = (size_t)to;
  return 0;
}

// The map: a floor slab under z -24 everywhere, water below z -64.
void Trace(botTrace_t *t, const vec3_t start, const vec3_t, const vec3_t, const vec3_t end, int, int) {
  memset(t, 0, sizeof(*t));
  t->fraction = 1;
  memcpy(t->endPos, end, sizeof(vec3_t));
  if (end[2] < -24 && start[2] >= -24) {
    const float f = (start[2] + 24) / (start[2] - end[2]);
    t->fraction = f;
    for (int i = 0; i < 3; i++) t->endPos[i] = start[i] + (end[i] - start[i]) * f;
    t->planeNormal[2] = 1;
    t->contents = 1;
  } else if (start[2] < -24) {
    t->startSolid = t->allSolid = 1;
    t->fraction = 0;
    memcpy(t->endPos, start, sizeof(vec3_t));
  }
}
int Contents(const vec3_t p) { return p[2] < -64 ? 32 : 0; }
void ModelBounds(int model, const vec3_t, vec3_t mins, vec3_t maxs, vec3_t origin) {
  memset(origin, 0, sizeof(vec3_t));
  memset(mins, 0, sizeof(vec3_t));
  memset(maxs, 0, sizeof(vec3_t));
  if (current && model >= 1 && model <= (int)current->models.size()) {
    memcpy(mins, current->models[model - 1].mins, sizeof(vec3_t));
    memcpy(maxs, current->models[model - 1].maxs, sizeof(vec3_t));
  }
}
int lines = 0;
int LineCreate(void) { return ++lines; }
void LineShow(int, const vec3_t, const vec3_t, int) {}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  botfuzz::Init();
  botimport.FS_Seek = Seek;
  botimport.Trace = Trace;
  botimport.PointContents = Contents;
  botimport.BSPModelMinsMaxsOrigin = ModelBounds;
  botimport.DebugLineCreate = LineCreate;
  botimport.DebugLineShow = LineShow;
  botimport.EntityTrace = [](botTrace_t *t, const vec3_t, const vec3_t, const vec3_t, const vec3_t end, int, int) {
    memset(t, 0, sizeof(*t));
    t->fraction = 1;
    memcpy(t->endPos, end, sizeof(vec3_t));
  };
  if (size < 2 || size > (1 << 16)) return 0;
  // first byte: the level; second: bit 0 the grapple pass, bit 1 a small pool;
  // the rest changes (a 16-bit offset and a value to exclusive-or in, three bytes each)
  const std::vector<Prepared> &levels = Levels();
  current = &levels[data[0] % levels.size()];
  std::vector<uint8_t> file = current->file;
  for (size_t i = 2; i + 3 <= size; i += 3) {
    const size_t at = (size_t)(data[i] | (data[i + 1] << 8)) % file.size();
    file[at] ^= data[i + 2];
  }
  botfuzz::State &s = botfuzz::S();
  s.fileName = "maps/fuzz.aas";
  s.fileData = file.data();
  s.fileSize = file.size();
  s.entityText = current->entities.c_str();
  AAS_Setup();
  LibVarSet("sv_mapChecksum", "0");
  LibVarSet("grapplereach", (data[1] & 1) ? "1" : "0");
  AAS_SetReachLinkPoolSize((data[1] & 2) ? 7 : 0);
  AAS_LoadMap("fuzz");
  // a bounded number of frames: the small levels finish well within it
  for (int frame = 0; frame < 400 && AAS_Loaded() && !AAS_Initialized(); frame++) {
    AAS_StartFrame(0.1f * (float)(frame + 1));
  }
  AAS_Shutdown();
  AAS_SetReachLinkPoolSize(0);
  LibVarFreeAll();
  current = nullptr;
  s.fileName = "";
  s.fileData = nullptr;
  s.fileSize = 0;
  s.entityText = "";
  botfuzz::EndInput();
  return 0;
}
