/*
 * Starts the engine core once for the test program and gives tests their maps, loading them
 * straight from memory. A Map is serialized to bytes, the byte form of Load runs the loader under
 * CatchDrop, and the drop message comes back as the result. A server load first empties the clip
 * map and then the hunk; a client load leaves both alone, so its outcome depends on the loads
 * before it.
 */
#include "tests/common/collision/cm_fixture.h"
#include "fuzz/support/harness.h"

#include <filesystem>

#include "common/files/files.h"

namespace cmtest {
namespace {

class CoreEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    ::testing::GTEST_FLAG(death_test_style) = "threadsafe";
    dvtest::PrintCapture quiet;
    Harness_InitCore("64", "128");
  }
};

// Registered during static initialisation, so it is in place before the tests run; googletest owns
// and deletes the object.
const auto *const g_env = ::testing::AddGlobalTestEnvironment(new CoreEnvironment);

}  // namespace

void StartFileSystem(const dvtest::TempDir &dir) {
  std::filesystem::create_directories(dir.path() / "base/yxdv4/maps");
  std::filesystem::create_directories(dir.path() / "home");
  dir.write("base/yxdv4/default.cfg", "// defaults\n");
  dvtest::PrintCapture quiet;
  Cvar_SetEx("fs_basepath", (dir.str() + "/base").c_str(), true);
  Cvar_SetEx("fs_homepath", (dir.str() + "/home").c_str(), true);
  Cvar_SetEx("fs_steampath", "", true);
  Cvar_SetEx("fs_basegame", "yxdv4", true);
  Cvar_SetEx("fs_game", "", true);
  FS_Startup(0);
  CM_UnloadMap();
  Hunk_Clear();
}

std::string Load(const std::vector<uint8_t> &bytes, const char *name, bool clientLoad,
                 int *checksum) {
  dvtest::PrintCapture quiet;
  if (!clientLoad) {
    CM_UnloadMap();
    Hunk_Clear();
  }
  // Statics keep their values across the jump out of a drop error and let the lambda do without
  // captures.
  static int sum;
  static const std::vector<uint8_t> *data;
  static const char *mapName;
  static bool client;
  data = &bytes;
  mapName = name;
  client = clientLoad;
  std::string err = CatchDrop([] {
    CM_LoadMapFromBuffer(mapName, data->data(), (int)data->size(), client, &sum);
  });
  if (checksum) *checksum = sum;
  return err;
}

std::string Load(const mapwriter::Map &map, const char *name) {
  return Load(mapwriter::Serialize(map), name);
}

mapwriter::Map SmallRoom() {
  mapwriter::Builder b;
  const int solid = b.AddShader("textures/base/floor", 0, CONTENTS_SOLID);
  const int slick = b.AddShader("textures/base/ice", SURF_SLICK, CONTENTS_SOLID);
  const int water = b.AddShader("textures/liquids/water", SURF_NOMARKS, CONTENTS_WATER);
  const float f0[3] = {-512, -512, -16}, f1[3] = {512, 512, 0};
  b.AddBox(f0, f1, solid);
  const float w0[3] = {256, -512, 0}, w1[3] = {272, 512, 256};
  b.AddBox(w0, w1, slick);
  const float p0[3] = {-256, -256, 0}, p1[3] = {-128, -128, 64};
  b.AddBox(p0, p1, water);
  // a wedge: a box cut by a 45 degree slope rising towards +x
  const float s0[3] = {0, 0, 0}, s1[3] = {128, 128, 128};
  const float r = 0.70710678f;
  // The cut keeps points with -r*x + r*z <= 0, that is z <= x: (100, 64, 10) is solid, (10, 64,
  // 100) is open.
  b.AddCutBox(s0, s1, solid, {{{-r, 0, r}, 0}});
  b.BeginModel();
  const float d0[3] = {-64, 300, 0}, d1[3] = {64, 316, 128};
  b.AddBox(d0, d1, solid);
  b.SetEntities("{\n\"classname\" \"worldspawn\"\n}\n{\n\"model\" \"*1\"\n}\n");
  return b.Build(2);
}

}  // namespace cmtest
