// Arbitrary bytes as the route cache file of a fixed level, read when routing is set
// up, then route queries, predictions and area switches over whatever was accepted: a
// damaged file must be refused cleanly and nothing read from it may index memory.
#include <string>
#include <vector>

#include "aaswriter.h"
#include "botlib/be_aas_main.h"
#include "botlib/be_aas_route.h"
#include "botlib/l_libvar.h"
#include "fuzz/botlib_fuzz.h"

namespace {

const char *const kLevels[] = {"row3_route", "ring8", "barrier_row"};
constexpr int kNumLevels = 3;
constexpr int kFlags = TFLAG_WALK | TFLAG_BARRIERJUMP | TFLAG_WALKOFFLEDGE | TFLAG_AIR | TFLAG_WATER;

struct Files {
  std::string aasName, aas, rcdName, rcd;
  std::string written;
} files;

int Open(const char *name, fileHandle_t *f, fsMode_t mode) {
  botfuzz::State &s = botfuzz::S();
  if (mode == FS_WRITE) {
    *f = files.rcdName == name ? 2 : 0;
    files.written.clear();
    return 0;
  }
  const std::string *data = files.aasName == name ? &files.aas : files.rcdName == name ? &files.rcd : nullptr;
  if (!data) {
    *f = 0;
    return -1;
  }
  s.fileData = (const unsigned char *)data->data();
  s.fileSize = data->size();
  s.filePos = 0;
  *f = 1;
  return (int)data->size();
}
int Write(const void *buffer, int len, fileHandle_t f) {
  if (f == 2) files.written.append((const char *)buffer, (size_t)len);
  return len;
}

void Queries() {
  const int n = aasworld.numAreas;
  for (int a = 1; a < n; a++) {
    for (int g = 1; g < n; g++) {
      AAS_AreaTravelTime(a, aasworld.areas[a].center, g, kFlags);
      int time, reach = 0;
      if (AAS_AreaTravelTimeToGoalArea(a, nullptr, g, kFlags, &time, &reach) && reach &&
          (reach < 0 || reach >= aasworld.reachabilitySize)) {
        abort();
      }
      aasPredictedRoute_t route;
      AAS_PredictRoute(&route, a, aasworld.areas[a].center, g, kFlags, 0, 0, RSTOP_AREA, 0, 0, 1);
    }
  }
  AAS_EnableRoutingArea(1, 0);
  AAS_AreaTravelTime(n - 1, nullptr, 2 % n, kFlags);
  AAS_EnableRoutingArea(1, 1);
}

// Loads a level with its route cache file as set in `files`.
void LoadLevel(int level) {
  files.aasName = std::string("maps/") + kLevels[level] + ".aas";
  files.rcdName = std::string("maps/") + kLevels[level] + ".rcd";
  const std::vector<uint8_t> bytes =
      aaswriter::Serialize(aaswriter::BuildWorld(aaswriter::CatalogueLevel(kLevels[level])), 0);
  files.aas.assign(bytes.begin(), bytes.end());
  AAS_Setup();
  if (AAS_LoadMap(kLevels[level]) != BL_OK) abort();
  AAS_StartFrame(0.1f);
  if (!AAS_Initialized()) abort();
}

void EndLevel() {
  AAS_Shutdown();
  LibVarFreeAll();
  botfuzz::EndInput();
}

// The route cache file each level writes after answering every query.
const std::string &WrittenFile(int level) {
  static std::string written[kNumLevels];
  static bool made[kNumLevels];
  if (!made[level]) {
    made[level] = true;
    files.rcd.clear();
    LoadLevel(level);
    Queries();
    AAS_SaveRouteCache();
    written[level] = files.written;
    EndLevel();
  }
  return written[level];
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  botfuzz::Init();
  botimport.FS_FOpenFile = Open;
  botimport.FS_Write = Write;
  if (size < 1 || size > (1 << 20)) return 0;
  const int level = (data[0] & 0x7f) % kNumLevels;
  // first byte below 128: the rest is the file; from 128 the level's own file with the
  // rest as changes (three bytes each: a 16-bit offset and a value to exclusive-or in)
  if (data[0] < 128) {
    files.rcd.assign((const char *)data + 1, size - 1);
  } else {
    files.rcd = WrittenFile(level);
    for (size_t i = 1; i + 3 <= size && !files.rcd.empty(); i += 3) {
      const size_t at = (size_t)(data[i] | (data[i + 1] << 8)) % files.rcd.size();
      files.rcd[at] = (char)(files.rcd[at] ^ data[i + 2]);
    }
  }
  LoadLevel(level);
  // the level's own file, unchanged, must be taken whole
  if (data[0] >= 128 && size < 4 && AAS_RoutingCacheBytes() != (int)files.rcd.size() - 32) abort();
  Queries();
  EndLevel();
  return 0;
}
