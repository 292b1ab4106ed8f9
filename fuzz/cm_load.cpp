// Loads arbitrary bytes as a map, and generated maps with bytes of the input laid
// over them, then runs a few queries and traces on whatever loads.
#include <csetjmp>
#include <cstring>

#include "common/collision/cm_local.h"
#include "common/core/common.h"
#include "fuzz/support/harness.h"
#include "mapwriter.h"

namespace {

// The generated map in file form, built once by Init. Patched runs work on a copy, so one input's
// changes never reach the next.
std::vector<uint8_t> g_base;

void Init() {
  Fuzz_QuietPlatform();
  Harness_InitCore("64", "128");
  Cvar_Set("r_debugSurface", "1");
  mapwriter::Builder b;
  const int solid = b.AddShader("textures/base/solid", 0, CONTENTS_SOLID);
  const int water = b.AddShader("textures/base/water", 0, CONTENTS_WATER);
  for (int i = 0; i < 12; i++) {
    const float lo[3] = {(float)(i * 50 - 300), (float)(i % 3 * 60), 0};
    const float hi[3] = {lo[0] + 40, lo[1] + 40, (float)(20 + i * 10)};
    if (i % 4 == 3) {
      // The cut plane's normal (0.6, 0, 0.8) has length 1, and its distance puts the box's top
      // edge at low x 5 units in front. For i = 3 that is 0.6 * -150 + 0.8 * 50 - 5 = -55.
      b.AddCutBox(lo, hi, solid, {{{0.6f, 0, 0.8f}, 0.6f * lo[0] + 0.8f * hi[2] - 5}});
    } else {
      b.AddBox(lo, hi, i % 5 == 0 ? water : solid);
    }
  }
  // curved patches: a flat one, a raised arch and a strongly curved 5 x 5 bowl
  std::vector<float> flat, arch, bowl;
  for (int j = 0; j < 3; j++) {
    for (int i = 0; i < 3; i++) {
      flat.insert(flat.end(), {-100.0f + i * 32, 200.0f + j * 32, 0});
      arch.insert(arch.end(), {0.0f + i * 64, 200.0f + j * 32, i == 1 ? 200.0f : 0});
    }
  }
  for (int j = 0; j < 5; j++) {
    for (int i = 0; i < 5; i++) {
      // Heights grow with the squared distance from the middle point: 0 at i = j = 2, 240 at the
      // corners.
      bowl.insert(bowl.end(), {-200.0f + i * 40, 300.0f + j * 40,
                               (float)((i - 2) * (i - 2) + (j - 2) * (j - 2)) * 30});
    }
  }
  b.AddPatch(solid, 3, 3, flat);
  b.AddPatch(solid, 3, 3, arch);
  b.AddPatch(water, 5, 5, bowl);
  b.BeginModel();
  const float d0[3] = {0, 0, 0}, d1[3] = {16, 64, 96};
  b.AddBox(d0, d1, solid);
  b.SetAreaSplitsX({0});
  b.SetEntities("{\n\"classname\" \"worldspawn\"\n}\n");
  g_base = mapwriter::Serialize(b.Build(2, true));
}

// A drop error may jump out of any call here and skip destructors, so the locals stay plain arrays
// and structs that own nothing.
void Exercise() {
  const vec3_t pts[8] = {{-290, 10, 5},  {0, 0, 0},      {100, 70, 40},  {1e6f, -1e6f, 3},
                         {-80, 220, 60}, {64, 230, -20}, {-120, 380, 200}, {-160, 340, -10}};
  const vec3_t mins = {-15, -15, -24}, maxs = {15, 15, 32};
  for (int i = 0; i < 8; i++) {
    const vec3_t &a = pts[i];
    const vec3_t &b = pts[(i + 1) & 7];
    traceResult_t t;
    CM_TraceBox(&t, a, b, nullptr, nullptr, 0, -1, false);
    CM_TraceBox(&t, a, b, mins, maxs, 0, -1, i & 1);
    // Start and end are the same point, which tests a box that does not move.
    CM_TraceBox(&t, a, a, mins, maxs, 0, -1, false);
    CM_ContentsAtPoint(a, 0);
    const int leaf = CM_LeafForPoint(a);
    const int cluster = CM_LeafCluster(leaf);
    const byte *row = CM_PVSForCluster(cluster);
    // The volatile read cannot be optimised away, so a row shorter than the cluster byte count is
    // touched at its last byte.
    volatile byte sink = row[CM_ClusterBytes() > 0 ? CM_ClusterBytes() - 1 : 0];
    (void)sink;
    int list[16], last;
    // The box is often inside out: with b at x = -290 its low x of -15 lies above its high x.
    CM_LeavesInBox(mins, b, list, 16, &last);
  }
  // Model 0 is skipped, and the cap of three bounds the work when the input sets the count.
  for (int m = 1; m < CM_InlineModelCount() && m < 4; m++) {
    traceResult_t t;
    const vec3_t o = {10, 20, 0}, ang = {0, 45, 10};
    CM_TraceBoxTransformed(&t, pts[0], pts[2], mins, maxs, m, -1, o, ang, false);
    CM_TransformedContentsAtPoint(pts[1], m, o, ang);
  }
  const int areas = CM_NumAreas();
  // With a single area both portal ends would be area 0.
  if (areas > 1) {
    CM_AdjustAreaPortalState(0, areas - 1, true);
    byte bits[32] = {};
    CM_ConnectedAreaBits(bits, 0);
    CM_AreasLinked(0, areas - 1);
  }
  CM_EntityText();
  // draws the facets of the patch the traces above hit last
  CM_DebugDrawSurfaces([](int, int, float *) {});
}

void LoadAndExercise(const uint8_t *data, size_t size) {
  // Statics lie outside the stack frame, so the jump back to sigsetjmp cannot disturb them.
  static const uint8_t *d;
  static int n;
  d = data;
  n = (int)size;
  // The previous input may have dropped halfway through loading, so clearing up happens before a
  // load, not after it.
  CM_UnloadMap();
  Hunk_Clear();
  Com_ResetErrorState();
  errorRecoveryArmed = true;
  // A drop error returns here with a nonzero value and falls through to the disarming below; a
  // refused map is a normal result.
  if (sigsetjmp(errorRecoveryPoint, 1) == 0) {
    int sum;
    CM_LoadMapFromBuffer("maps/fuzz.bsp", d, n, false, &sum);
    Exercise();
  }
  // The recovery point refers to this call's frame and must not be used once it returns.
  errorRecoveryArmed = false;
  Com_ResetErrorState();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static bool ready = (Init(), true);
  (void)ready;
  if (size > (1 << 20)) return 0;
  if (size > 0 && data[0] & 1) {
    // the input patches the generated map: pairs of (offset, byte) after the first byte
    std::vector<uint8_t> map = g_base;
    Fuzz_PatchBytes(map.data(), map.size(), data, size);
    LoadAndExercise(map.data(), map.size());
  } else {
    // An empty input also comes this way and reaches the loader with length 0.
    LoadAndExercise(data, size);
  }
  return 0;
}
