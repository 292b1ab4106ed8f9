/*
 * Builds test levels in memory with the map writer and runs them through the renderer's export
 * table. The builders return a serialized file, or the map before serialization, so a test can
 * alter either one before loading. SetUp moves the clock, makes the maps folder and starts a
 * registration; Load then writes the bytes there, catches the drop and keeps the printed text in
 * printed_. A test that loads again has to clear the hunk and call Start itself.
 */
#include "tests/renderer/world_fixture.h"

#include <filesystem>
#include <fstream>
#include <sstream>

namespace worldtest {

Bytes RichMap() {
  mapwriter::Builder b;
  b.AddShader("textures/test/floor", 0, 1);
  const float a0[3] = {-256, -256, -16}, a1[3] = {256, 256, 0};
  const float w0[3] = {-256, -256, 0}, w1[3] = {-240, 256, 128};
  const float c0[3] = {100, -32, 0}, c1[3] = {164, 32, 64};
  // The order fixes the brush numbers: three boxes take brushes 0 to 2, so the fog's brush is 3
  // with sides 18 to 23, as the damaged-map rows expect.
  b.AddBox(a0, a1, 0);
  b.AddBox(w0, w1, 0);
  b.AddBox(c0, c1, 0);
  const float f0[3] = {-200, -200, 0}, f1[3] = {-100, -100, 32};
  b.AddFog("textures/test/fog", f0, f1, 5);
  b.AddPatch(0, 3, 3, BentPatch(0, 0, 64, 40, 32));
  mapwriter::DrawSurface soup;
  soup.surface.type = 3;
  for (int i = 0; i < 3; i++) {
    mapwriter::DrawVert v;
    v.xyz[0] = (float)(i * 10);
    v.xyz[1] = (float)(i == 2 ? 10 : 0);
    v.xyz[2] = 8;
    soup.verts.push_back(v);
    soup.indexes.push_back(i);
  }
  b.AddSurface(soup);
  mapwriter::DrawSurface flare;
  flare.surface.type = 4;
  flare.surface.origin[2] = 64;
  flare.surface.vectors[0][0] = 1;
  flare.surface.vectors[2][2] = -1;
  b.AddSurface(flare);
  b.DrawBrushFaces();
  b.SetLightmaps(2);
  const float grid[3] = {64, 64, 128};
  b.SetLightGrid(grid);
  b.SetEntities("{\n\"classname\" \"worldspawn\"\n}\n");
  // Boxes added from here on belong to model 1, so its six faces follow the world's 21 surfaces.
  b.BeginModel();
  const float m0[3] = {-64, 100, 0}, m1[3] = {-32, 132, 32};
  b.AddBox(m0, m1, 0);
  return mapwriter::Serialize(b.Build(2, true));
}

Bytes LitBox() {
  mapwriter::Builder b;
  b.AddShader("textures/test/floor", 0, 1);
  const float mins[3] = {-64, -64, -64}, maxs[3] = {64, 64, 64};
  b.AddBox(mins, maxs, 0);
  b.DrawBrushFaces();
  b.SetLightmaps(1);
  return mapwriter::Serialize(b.Build());
}

void WorldTest::SetUp() {
  RendererTest::SetUp();
  // The error handler counts drops less than 100 ms apart as a storm; the clock every
  // test starts from must lie past the last test's drops.
  static int32_t base = 0;
  base += 10000000;
  refimports::Rec().clock = base;
  // An ofstream makes no folders, so this has to come before the first Write.
  std::filesystem::create_directories(rftest::GameDir() + "/maps");
  Start();
}

void WorldTest::TearDown() {
  RendererTest::TearDown();
  std::filesystem::remove_all(rftest::GameDir() + "/maps");
}

std::string WorldTest::Write(const Bytes &bytes, const std::string &name) {
  const std::string path = "maps/" + name + ".bsp";
  std::ofstream f(rftest::GameDir() + "/" + path, std::ios::binary);
  f.write((const char *)bytes.data(), (std::streamsize)bytes.size());
  return path;
}

std::string WorldTest::Load(const Bytes &bytes, const std::string &name) {
  const std::string path = Write(bytes, name);
  dvtest::PrintCapture capture;
  capture.clear();  // a capture an earlier drop left open would show its text too
  const std::string result = CatchDrop([&] { re->LoadWorldMap(path.c_str()); });
  printed_ = capture.text();
  return result;
}

Bytes SampleLevel() {
  std::ifstream in(dvtest::SourceDir() + "/tools/samplecontent/sample.map");
  std::stringstream text;
  text << in.rdbuf();
  mapwriter::Map map;
  std::string error;
  // EXPECT rather than ASSERT, because a failing ASSERT returns without a value and this function
  // has a result.
  EXPECT_TRUE(mapwriter::BuildFromText(text.str(), &map, &error)) << error;
  return mapwriter::Serialize(map);
}

mapwriter::Map ManyRoomsMap() {
  mapwriter::Builder b;
  b.AddShader("textures/test/floor", 0, 1);
  for (int i = 0; i < 12; i++) {
    for (int j = 0; j < 3; j++) {
      const float mins[3] = {i * 160.0f, j * 200.0f, 0}, maxs[3] = {i * 160.0f + 40, j * 200.0f + 90, 60.0f + i * 8};
      b.AddBox(mins, maxs, 0);
    }
  }
  // Each split lies in a gap between columns, so it cuts no box: 300 falls between the box ending
  // at 200 and the one starting at 320.
  b.SetAreaSplitsX({300, 700, 1200, 1500});
  b.DrawBrushFaces();
  return b.Build(2, true);
}

Bytes ManyRooms() { return mapwriter::Serialize(ManyRoomsMap()); }

}  // namespace worldtest
