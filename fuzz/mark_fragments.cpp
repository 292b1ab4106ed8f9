// Asks for mark fragments on the sample level with arbitrary points, projections and
// limits, into buffers of exactly the sizes given: nothing may be written outside them.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "fuzz/memscripts.h"
#include "fuzz/rf_fuzz.h"
#include "renderer/rf_bsp.h"
#include "renderer/rf_effects.h"

namespace {

// Filled once by Init and only read after that, so each load of the level gets its own copy of the
// same bytes.
std::vector<uint8_t> g_map;

// Answers for the level alone and passes other paths to the in-memory scripts. A null buffer asks
// for the length only; otherwise the caller gets a zone block, which the table's FreeFile slot
// releases with Z_Free.
int32_t ReadFile(const char *path, void **buffer) {
  if (strcmp(path, "maps/sample.bsp")) return memscripts::ReadFile(path, buffer);
  if (!buffer) return (int32_t)g_map.size();
  char *copy = (char *)Z_Malloc((int)g_map.size() + 1);
  memcpy(copy, g_map.data(), g_map.size());
  copy[g_map.size()] = 0;
  *buffer = copy;
  return (int32_t)g_map.size();
}

void Init() {
  const char *path = DV_BINARY_DIR "/yxdv4/maps/sample.bsp";
  FILE *f = fopen(path, "rb");
  if (!f) {
    fprintf(stderr, "no sample level at %s: build the sample_map target first\n", path);
    abort();
  }
  uint8_t chunk[65536];
  size_t n;
  while ((n = fread(chunk, 1, sizeof(chunk), f)) > 0) g_map.insert(g_map.end(), chunk, chunk + n);
  fclose(f);
  // g_map has to be full by now, because LoadWorldMap reads the level back through this slot. The
  // lambda runs after Install, so its ReadFile replaces the script one.
  const rendererExports_t *re = memscripts::BindRenderer(
      RB_NullBackEnd(), [](rendererImports_t *imports) { imports->FS_ReadFile = ReadFile; });
  rendererConfig_t config;
  re->StartRegistration(&config);
  re->LoadWorldMap("maps/sample.bsp");
  if (!trw.current) {
    fprintf(stderr, "the sample level did not load\n");
    abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static bool ready = (Init(), true);
  (void)ready;
  FuzzReader in{data, size};
  Cvar_Set("r_marksOnTriangleMeshes", (in.Byte() & 1) ? "1" : "0");
  // Gives -2 to 77, so empty and negative counts are tried too; the vector below still holds one
  // point then.
  const int numPoints = (int)(in.Byte() % 80) - 2;
  std::vector<float> points((size_t)(numPoints > 0 ? numPoints : 1) * 3);
  for (float &v : points) {
    // Mostly points inside the level, sometimes raw floats.
    v = (in.Byte() & 7) ? (float)(int16_t)in.Int() / 16.0f : in.Float();
  }
  vec3_t projection;
  for (float &v : projection) v = (float)(int8_t)in.Byte();
  // Gives -4 to 135, and the next line -4 to 35; a negative limit is passed on as it is, with an
  // empty buffer.
  const int maxPoints = (int)(in.Byte() % 140) - 4;
  const int maxFragments = (int)(in.Byte() % 40) - 4;
  // Exactly the room given, so the sanitizer sees any write past it.
  std::vector<float> pointBuffer((size_t)(maxPoints > 0 ? maxPoints : 0) * 3);
  std::vector<markFragmentSpan_t> fragments((size_t)(maxFragments > 0 ? maxFragments : 0));
  const int got = RE_BuildMarkFragments(numPoints, (const vec3_t *)points.data(), projection,
                                        maxPoints, (vec3_t *)pointBuffer.data(), maxFragments,
                                        fragments.data());
  // Without the got > 0 test, a correct 0 would abort under a limit of -4.
  if (got < 0 || (got > 0 && got > maxFragments)) abort();
  int used = 0;
  for (int i = 0; i < got; i++) {
    // Fragments must pack the point buffer without gaps: sizes 3 and 4 start at 0 and 3, leaving
    // used at 7.
    if (fragments[i].firstPoint != used || fragments[i].numPoints < 1) abort();
    used += fragments[i].numPoints;
  }
  if (got > 0 && used > maxPoints) abort();
  return 0;
}
