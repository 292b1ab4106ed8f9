// The Vulkan client program end to end, as a child under the virtual display on Mesa's
// software driver with the Khronos validation layer logging to a file: a closed room
// of six constant colours whose screenshots match the test's own ray cast through
// renderer, sound and mode restarts, and the moving box of a dedicated server's level
// drawn where the test projects the origins the client game module printed.
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/client/client_env.h"
#include "tests/client/room_view.h"
#include "tests/support/child.h"

namespace {

using dvtest::ChildProgram;

using namespace roomview;

// ---------------------------------------------------------------- the program

class VulkanProgram : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    layerDir = new dvtest::TempDir();
    layerDir->write("vk_layer_settings.txt",
                    "khronos_validation.report_flags = error,warn\n"
                    "khronos_validation.debug_action = VK_DBG_LAYER_ACTION_LOG_MSG\n"
                    "khronos_validation.log_filename = " + LayerLog() + "\n"
                    "khronos_validation.enables = VK_VALIDATION_FEATURE_ENABLE_SYNCHRONIZATION_VALIDATION_EXT\n");
    // Read by the loader in the child programs, which inherit them.
    setenv("VK_INSTANCE_LAYERS", "VK_LAYER_KHRONOS_validation", 1);
    setenv("VK_LAYER_SETTINGS_PATH", layerDir->str().c_str(), 1);
  }
  static void TearDownTestSuite() {
    unsetenv("VK_INSTANCE_LAYERS");
    unsetenv("VK_LAYER_SETTINGS_PATH");
    delete layerDir;
    layerDir = nullptr;
  }
  void SetUp() override {
    if (!getenv("DISPLAY")) GTEST_SKIP() << "no X display; CTest runs this program under xvfb-run";
    std::remove(LayerLog().c_str());
  }

  static std::string LayerLog() { return layerDir->str() + "/layer.log"; }
  static std::string ReadLayerLog() {
    std::ifstream in(LayerLog());
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

  // The Vulkan program in a window of mode 3 (640x480) with exact colours: no overbright
  // bits and no console lines over the picture.
  static std::vector<std::string> Args(const dvtest::TempDir &home, const std::string &extra) {
    return cltest::ProgramArgs(home, dvtest::FreeLoopbackPort(),
                               "+set r_fullscreen 0 +set r_mode 3 +set r_overBrightBits 0 "
                               "+set r_mapOverBrightBits 0 +set con_notifytime 0 " + extra);
  }

  // Waits until the client game module, started after mark, has drawn a frame.
  static bool AwaitDrawing(ChildProgram &p, size_t mark) {
    if (!p.WaitFor("cgame: init", 20000, mark)) return false;
    return p.WaitFor("cgame: snapshot ", 20000, p.Output().find("cgame: init", mark));
  }

  // Whether the validation layer is loaded into a running program.
  static bool LayerLoaded(ChildProgram &p) {
    std::ifstream in("/proc/" + std::to_string(p.pid()) + "/maps");
    std::stringstream s;
    s << in.rdbuf();
    return s.str().find("libVkLayer_khronos_validation") != std::string::npos;
  }

  // Takes a screenshot and reads it once the program wrote it.
  static Picture Shot(ChildProgram &p, const dvtest::TempDir &home, const std::string &name) {
    const size_t mark = p.Output().size();
    p.Send("screenshot " + name);
    if (!p.WaitFor("Wrote screenshots/" + name + ".tga\n", 15000, mark)) return {};
    return ReadTga(home.str() + "/yxdv4/screenshots/" + name + ".tga");
  }

  static dvtest::TempDir *layerDir;
};

dvtest::TempDir *VulkanProgram::layerDir = nullptr;


TEST_F(VulkanProgram, DrawsTheRoomAsTheRayCastSeesItThroughEveryRestart) {
  for (const char *fbo : {"0", "1"}) {
    SCOPED_TRACE(std::string("r_fbo ") + fbo);
    std::remove(LayerLog().c_str());
    dvtest::TempDir home;
    WriteRoom(home);
    const View &view = fbo[0] == '0' ? kSouthWest : kNorthEast;
    ChildProgram program(DV_VK_PROGRAM,
                         Args(home, std::string("+set r_fbo ") + fbo + " " + view.Cvars() + " +map room"));
    ASSERT_TRUE(program.ok());
    ASSERT_TRUE(AwaitDrawing(program, 0)) << Tail(program);
    EXPECT_TRUE(LayerLoaded(program));
    EXPECT_EQ(CompareWithRayCast(Shot(program, home, "start"), view, 640, 480), "");

    const struct {
      const char *lines, *shot;
      int width, height;
    } restarts[] = {{"vid_restart", "restart", 640, 480},
                    {"vid_restart keep_window", "keep", 640, 480},
                    {"snd_restart", "sound", 640, 480},
                    {"set r_mode 4\nvid_restart", "mode", 800, 600}};
    for (const auto &r : restarts) {
      SCOPED_TRACE(r.lines);
      // a restart within half a second of the modules' start is ignored
      usleep(600000);
      const size_t mark = program.Output().size();
      program.Send(r.lines);
      ASSERT_TRUE(AwaitDrawing(program, mark)) << Tail(program);
      EXPECT_EQ(CompareWithRayCast(Shot(program, home, r.shot), view, r.width, r.height), "");
    }
    program.Send("quit");
    EXPECT_EQ(program.Wait(20000), 0) << Tail(program);
    EXPECT_EQ(ReadLayerLog(), "");
  }
}

TEST_F(VulkanProgram, ResizedFromOutsideItKeepsPresenting) {
  Display *display = XOpenDisplay(nullptr);
  ASSERT_NE(display, nullptr);
  for (const char *fbo : {"0", "1"}) {
    SCOPED_TRACE(std::string("r_fbo ") + fbo);
    std::remove(LayerLog().c_str());
    dvtest::TempDir home;
    WriteRoom(home);
    ChildProgram program(DV_VK_PROGRAM, Args(home, std::string("+set r_fbo ") + fbo + " " +
                                                       kSouthWest.Cvars() + " +map room"));
    ASSERT_TRUE(AwaitDrawing(program, 0)) << Tail(program);
    EXPECT_TRUE(LayerLoaded(program));
    const std::string ids =
        dvtest::CommandOutput("xdotool search --pid " + std::to_string(program.pid()));
    const Window window = (Window)std::strtoul(ids.c_str(), nullptr, 10);
    ASSERT_NE(window, 0u) << ids;
    // what reaches the screen is the very picture, once the first presents are through
    std::string differs = "nothing read";
    for (int i = 0; i < 100 && !differs.empty(); i++) {
      usleep(50000);
      differs = CompareWithRayCast(WindowPicture(display, window), kSouthWest, 640, 480);
    }
    EXPECT_EQ(differs, "");

    dvtest::CommandOutput("xdotool windowsize --sync " + std::to_string(window) + " 480 360");
    // the view turns round to the east and north walls, which the window then shows
    program.Send("set cg_viewAngles 20 45 0");
    View turned = kSouthWest;
    turned.angles[1] = 45;
    const int eastAndNorth = 1 << 1 | 1 << 3;
    Picture shown;
    for (int i = 0; i < 100 && (WallsShown(shown) & eastAndNorth) != eastAndNorth; i++) {
      usleep(50000);
      shown = WindowPicture(display, window);
    }
    EXPECT_EQ(shown.width, 480);
    EXPECT_EQ(shown.height, 360);
    // no more the west and south walls, and hardly anything of no wall's colour
    EXPECT_EQ(WallsShown(shown) & (eastAndNorth | 1 << 0 | 1 << 2 | 1 << 6), eastAndNorth);
    EXPECT_EQ(CompareWithRayCast(Shot(program, home, "resized"), turned, 640, 480), "");
    program.Send("quit");
    EXPECT_EQ(program.Wait(20000), 0) << Tail(program);
    EXPECT_EQ(ReadLayerLog(), "");
  }
  XCloseDisplay(display);
}

TEST_F(VulkanProgram, ShowsADedicatedServersMovingBoxWhereItsPrintedOriginsProject) {
  dvtest::TempDir serverHome, clientHome;
  const int port = dvtest::FreeLoopbackPort();
  ChildProgram server(dvtest::BinaryDir() + "/dravik-ded",
                      cltest::ProgramArgs(serverHome, port, "+map sample"));
  ASSERT_TRUE(server.WaitFor("Server Initialization", 10000)) << server.Output();
  // from the middle room, across the box's path along x from 0 to 127
  const View view = {{64, -200, 64}, {0, 90, 0}, 90};
  ChildProgram client(DV_VK_PROGRAM,
                      Args(clientHome, "+set r_fbo 1 +set cg_entityShader sample/mover "
                                       "+set cg_printSubmits 1 " + view.Cvars() +
                                           " +connect 127.0.0.1:" + std::to_string(port)));
  ASSERT_TRUE(AwaitDrawing(client, 0)) << Tail(client);
  EXPECT_TRUE(LayerLoaded(client));

  ExpectMovingBoxWhereOriginsProject(client, clientHome, view, Shot);
  client.Send("quit");
  EXPECT_EQ(client.Wait(20000), 0) << Tail(client);
  server.Send("quit");
  EXPECT_EQ(server.Wait(10000), 0);
  EXPECT_EQ(ReadLayerLog(), "");
}

TEST_F(VulkanProgram, BuildShPlayShowsTheSampleLevelInItsWindow) {
  // the script plays from build/: other build trees (the sanitizer's) leave it alone
  if (std::filesystem::weakly_canonical(dvtest::BinaryDir()) !=
      std::filesystem::weakly_canonical(dvtest::SourceDir() + "/build")) {
    GTEST_SKIP() << "not the build/ tree";
  }
  dvtest::TempDir home;
  setenv("DV_HOME", home.str().c_str(), 1);
  ChildProgram play("/bin/bash", {dvtest::SourceDir() + "/build.sh", "play", "+set", "net_port",
                                  std::to_string(dvtest::FreeLoopbackPort()), "+set",
                                  "con_notifytime", "0"});
  unsetenv("DV_HOME");
  ASSERT_TRUE(play.ok());
  ASSERT_TRUE(play.WaitFor("cgame: init", 50000)) << Tail(play);
  // the script's last step runs the program in its own process
  EXPECT_TRUE(LayerLoaded(play));
  EXPECT_NE(play.Output().find("...loaded "), std::string::npos) << Tail(play);

  Display *display = XOpenDisplay(nullptr);
  ASSERT_NE(display, nullptr);
  const std::string ids = dvtest::CommandOutput("xdotool search --pid " + std::to_string(play.pid()));
  const Window window = (Window)std::strtoul(ids.c_str(), nullptr, 10);
  ASSERT_NE(window, 0u) << ids;
  // The window shows the level: hardly any black, many colours, and in time the moving
  // box's magenta through the doorway ahead (the window shows the device's pixels, which
  // a gamma ramp would brighten; the box's colour is saturated either way).
  Picture shown;
  size_t black = 0, distinct = 0, magenta = 0;
  for (int i = 0; i < 100 && magenta < 50; i++) {
    usleep(100000);
    shown = WindowPicture(display, window);
    std::vector<bool> colours(1 << 18, false);
    black = distinct = magenta = 0;
    for (size_t k = 0; k < shown.rgb.size(); k += 3) {
      const uint8_t *c = &shown.rgb[k];
      if (c[0] < 8 && c[1] < 8 && c[2] < 8) black++;
      if (c[0] >= 252 && c[1] <= 3 && c[2] >= 252) magenta++;
      const size_t key = (size_t)(c[0] >> 2) << 12 | (size_t)(c[1] >> 2) << 6 | (size_t)(c[2] >> 2);
      if (!colours[key]) distinct++;
      colours[key] = true;
    }
  }
  XCloseDisplay(display);
  EXPECT_EQ(shown.width, 1280);
  EXPECT_EQ(shown.height, 1024);
  EXPECT_LT(black * 20, (size_t)shown.width * shown.height) << black;
  EXPECT_GT(distinct, 500u);
  EXPECT_GE(magenta, 50u);
  play.Send("quit");
  EXPECT_EQ(play.Wait(10000), 0) << Tail(play);
  EXPECT_EQ(ReadLayerLog(), "");
  // a player reads no line of every frame, and no refusal of the settings that worked
  for (const char *noise : {"cgame: usercmd", "cgame: snapshot", "ui: fullscreen", "ui: refresh",
                            " is write protected.\n"}) {
    EXPECT_EQ(play.Output().find(noise), std::string::npos) << noise;
  }
}

}  // namespace
