// The OpenGL client program end to end, as a child under the virtual display on Mesa's
// software driver: the closed room of six constant colours drawn as the test's own ray
// cast sees it, the sample level's textured, lightmapped walls, and the moving box of a
// dedicated server's level drawn where the test projects the origins the client game
// module printed.
#include <unistd.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "tests/client/client_env.h"
#include "tests/client/room_view.h"
#include "tests/support/child.h"

namespace {

using dvtest::ChildProgram;
using namespace roomview;

class OpenGLProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!getenv("DISPLAY")) GTEST_SKIP() << "no X display; CTest runs this program under xvfb-run";
  }
  // A window of mode 3 (640x480) with exact colours: no overbright bits and no console
  // lines over the picture.
  static std::vector<std::string> Args(const dvtest::TempDir &home, const std::string &extra) {
    return cltest::ProgramArgs(home, dvtest::FreeLoopbackPort(),
                               "+set r_fullscreen 0 +set r_mode 3 +set r_overBrightBits 0 "
                               "+set r_mapOverBrightBits 0 +set con_notifytime 0 " + extra);
  }
  static bool AwaitDrawing(ChildProgram &p) {
    if (!p.WaitFor("cgame: init", 30000)) return false;
    return p.WaitFor("cgame: snapshot ", 30000, p.Output().find("cgame: init"));
  }
  static Picture Shot(ChildProgram &p, const dvtest::TempDir &home, const std::string &name) {
    const size_t mark = p.Output().size();
    p.Send("screenshot " + name);
    if (!p.WaitFor("Wrote screenshots/" + name + ".tga\n", 15000, mark)) return {};
    return ReadTga(home.str() + "/yxdv4/screenshots/" + name + ".tga");
  }
};

TEST_F(OpenGLProgram, DrawsTheRoomAsTheRayCastSeesIt) {
  for (const View *view : {&kSouthWest, &kNorthEast}) {
    dvtest::TempDir home;
    WriteRoom(home);
    ChildProgram program(DV_GL_PROGRAM, Args(home, view->Cvars() + " +map room"));
    ASSERT_TRUE(program.ok());
    ASSERT_TRUE(AwaitDrawing(program)) << program.Output();
    usleep(300000);
    EXPECT_EQ(CompareWithRayCast(Shot(program, home, "room"), *view, 640, 480), "");
    program.Send("quit");
    EXPECT_EQ(program.Wait(20000), 0);
  }
}

// The sample level's walls are textured and lit by their lightmaps: many colours over the
// whole picture, and with "r_lightmap" 1 (the lightmaps alone) a different picture.
TEST_F(OpenGLProgram, ShowsTheSampleLevelsTexturedLightmappedWalls) {
  dvtest::TempDir home;
  ChildProgram program(DV_GL_PROGRAM, Args(home, "+map sample"));
  ASSERT_TRUE(program.ok());
  ASSERT_TRUE(AwaitDrawing(program)) << program.Output();
  usleep(300000);
  const Picture lit = Shot(program, home, "sample");
  ASSERT_EQ(lit.width, 640) << program.Output();
  program.Send("set r_lightmap 1");
  usleep(500000);
  const Picture alone = Shot(program, home, "lightmaps");
  program.Send("quit");
  EXPECT_EQ(program.Wait(20000), 0);
  ASSERT_EQ(alone.width, 640);
  std::set<uint32_t> colours;
  int dark = 0, differ = 0;
  for (int y = 0; y < lit.height; y++) {
    for (int x = 0; x < lit.width; x++) {
      const uint8_t *c = lit.At(x, y), *l = alone.At(x, y);
      colours.insert((uint32_t)c[0] << 16 | (uint32_t)c[1] << 8 | c[2]);
      dark += c[0] < 8 && c[1] < 8 && c[2] < 8;
      differ += std::abs(c[0] - l[0]) + std::abs(c[1] - l[1]) + std::abs(c[2] - l[2]) > 24;
    }
  }
  EXPECT_GT(colours.size(), 1000u);
  EXPECT_LT(dark, lit.width * lit.height / 20);
  EXPECT_GT(differ, lit.width * lit.height / 4);
}

// "r_vbo" 1 draws the sample level as "r_vbo" 0 does: every pixel within a few steps.
TEST_F(OpenGLProgram, TheSampleLevelLooksTheSameWithTheBufferSetting) {
  Picture shots[2];
  for (int vbo = 0; vbo < 2; vbo++) {
    dvtest::TempDir home;
    ChildProgram program(DV_GL_PROGRAM, Args(home, std::string("+set r_vbo ") + (vbo ? "1" : "0") +
                                                       " +map sample"));
    ASSERT_TRUE(program.ok());
    ASSERT_TRUE(AwaitDrawing(program)) << program.Output();
    usleep(300000);
    shots[vbo] = Shot(program, home, "vbo");
    program.Send("quit");
    EXPECT_EQ(program.Wait(20000), 0);
    ASSERT_EQ(shots[vbo].width, 640) << program.Output();
  }
  int differ = 0, lit = 0;
  for (int y = 0; y < 480; y++) {
    for (int x = 0; x < 640; x++) {
      const uint8_t *a = shots[0].At(x, y), *b = shots[1].At(x, y);
      differ += std::abs(a[0] - b[0]) > 4 || std::abs(a[1] - b[1]) > 4 || std::abs(a[2] - b[2]) > 4;
      lit += b[0] + b[1] + b[2] > 24;
    }
  }
  EXPECT_LE(differ, 640 * 480 / 200);  // the moving entities may have moved a little
  EXPECT_GT(lit, 640 * 480 / 2);
}

// The room with environment-mapped brick walls: with "r_vbo" 1 they go into the buffer
// and their coordinates come from its vertex program, with "r_vbo" 0 from the batch; the
// two pictures agree within a few steps everywhere.
TEST_F(OpenGLProgram, AnEnvironmentMappedRoomLooksTheSameFromTheBuffer) {
  Picture shots[2];
  std::string output[2];
  for (int vbo = 0; vbo < 2; vbo++) {
    dvtest::TempDir home;
    WriteRoom(home, "\t\tmap textures/sample/wall.tga\n\t\ttcGen environment\n");
    ChildProgram program(DV_GL_PROGRAM, Args(home, kSouthWest.Cvars() + " +set r_vbo " + (vbo ? "1" : "0") +
                                                       " +map room"));
    ASSERT_TRUE(program.ok());
    ASSERT_TRUE(AwaitDrawing(program)) << program.Output();
    usleep(300000);
    shots[vbo] = Shot(program, home, "envroom");
    output[vbo] = program.Output();
    program.Send("quit");
    EXPECT_EQ(program.Wait(20000), 0);
    ASSERT_EQ(shots[vbo].width, 640) << program.Output();
  }
  EXPECT_NE(output[1].find(" VBO surfaces ("), std::string::npos) << output[1];  // the walls went in
  std::set<uint32_t> colours;
  int differ = 0, most = 0;
  for (int y = 0; y < 480; y++) {
    for (int x = 0; x < 640; x++) {
      const uint8_t *a = shots[0].At(x, y), *b = shots[1].At(x, y);
      const int d = std::max({std::abs(a[0] - b[0]), std::abs(a[1] - b[1]), std::abs(a[2] - b[2])});
      differ += d > 4;
      most = std::max(most, d);
      colours.insert((uint32_t)b[0] << 16 | (uint32_t)b[1] << 8 | b[2]);
    }
  }
  // The batch's reflection takes the engine's fast inverse square root, the program the
  // driver's exact one: a brick's edge may move by a fraction of a texel, no more.
  EXPECT_LE(differ, 640 * 480 / 50);
  EXPECT_LE(most, 48);
  EXPECT_GT(colours.size(), 100u);  // the bricks' reflection, not one flat colour
}

TEST_F(OpenGLProgram, ShowsADedicatedServersMovingBoxWhereItsPrintedOriginsProject) {
  dvtest::TempDir serverHome, clientHome;
  const int port = dvtest::FreeLoopbackPort();
  ChildProgram server(dvtest::BinaryDir() + "/dravik-ded",
                      cltest::ProgramArgs(serverHome, port, "+map sample"));
  ASSERT_TRUE(server.WaitFor("Server Initialization", 10000)) << server.Output();
  // from the middle room, across the box's path along x from 0 to 127
  const View view = {{64, -200, 64}, {0, 90, 0}, 90};
  ChildProgram client(DV_GL_PROGRAM,
                      Args(clientHome, "+set cg_entityShader sample/mover +set cg_printSubmits 1 " +
                                           view.Cvars() + " +connect 127.0.0.1:" + std::to_string(port)));
  ASSERT_TRUE(AwaitDrawing(client)) << Tail(client);
  ExpectMovingBoxWhereOriginsProject(client, clientHome, view, Shot);
  client.Send("quit");
  EXPECT_EQ(client.Wait(20000), 0) << Tail(client);
  server.Send("quit");
  EXPECT_EQ(server.Wait(10000), 0);
}

}  // namespace
