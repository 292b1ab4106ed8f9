// The OpenGL program as a user starts it: its report on this machine's driver and the
// settings it registers.
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "tests/renderer_gl/gl_fixture.h"
#include "tests/support/child.h"

namespace gltest {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

std::string RunProgram(const std::string &lines) {
  dvtest::TempDir home;
  const std::string cmd = std::string(DV_GL_PROGRAM) + " +set fs_homepath " + home.str() +
                          " +set net_ip 127.0.0.1 +set vm_ui 0 " + lines + " +quit 2>&1 </dev/null";
  std::string output;
  FILE *p = popen(cmd.c_str(), "r");
  if (!p) return output;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof(buf), p)) > 0) output.append(buf, n);
  const int status = pclose(p);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << output;
  return output;
}

TEST(OpenGLProgram, ReportsTheDriverAndRegistersItsOwnSettings) {
  if (!getenv("DISPLAY")) GTEST_SKIP() << "no X display; CTest runs this program under xvfb-run";
  const std::string out = RunProgram("+gfxinfo +cvarlist r_");
  EXPECT_THAT(out, HasSubstr("GL_VENDOR: Mesa"));
  EXPECT_THAT(out, HasSubstr("GL_RENDERER: llvmpipe"));
  EXPECT_THAT(out, HasSubstr("multitexture: enabled\ncompiled vertex arrays: enabled\n"
                             "texenv add: enabled\ncompressed textures: disabled\n"));
  for (const char *line : {" r_vbo \"0\"\n", " r_offsetfactor \"-1\"\n", " r_offsetunits \"-2\"\n",
                           " r_bloom_passes \"5\"\n", " r_dlightSpecColor \"-0.25\"\n"}) {
    EXPECT_THAT(out, HasSubstr(line));
  }
  for (const char *absent : {" r_device ", " r_dither ", " r_presentBits ", " r_ext_alpha_to_coverage ",
                             "VK_VENDOR"}) {
    EXPECT_THAT(out, Not(HasSubstr(absent)));
  }
}


// ---------------------------------------------------------------- what the program shows
// The program's own screenshots of the console and a cinematic frame.

TEST(OpenGLProgram, ShowsTheConsoleAndACinematic) {
  if (!getenv("DISPLAY")) GTEST_SKIP() << "no X display; CTest runs this program under xvfb-run";
  dvtest::TempDir home;
  const std::string game = home.str() + "/yxdv4";
  std::filesystem::create_directories(game + "/video");
  dvtest::CommandOutput("python3 " + dvtest::SourceDir() + "/tools/roqwriter/roqwriter.py " + game + "/video");
  dvtest::ChildProgram gl(DV_GL_PROGRAM, {"+set", "fs_homepath", home.str(), "+set", "net_ip", "127.0.0.1",
                                         "+set", "vm_ui", "0", "+set", "r_mode", "-1", "+set", "r_customwidth",
                                         "320", "+set", "r_customheight", "240", "+set", "r_fullscreen", "0"});
  ASSERT_TRUE(gl.WaitFor("----- finished R_Init -----", 20000)) << gl.Output();
  ASSERT_TRUE(gl.WaitFor("ui: init", 20000)) << gl.Output();
  auto shot = [&](const std::string &name) {
    const size_t from = gl.Output().size();
    gl.Send("screenshot " + name);
    EXPECT_TRUE(gl.WaitFor("Wrote screenshots/" + name + ".tga\n", 10000, from)) << gl.Output().substr(from);
    return ReadTga(game + "/screenshots/" + name + ".tga");
  };
  usleep(1500000);  // the console slides down when the program starts
  const Shot before = shot("before");
  ASSERT_EQ(before.w, 320);
  ASSERT_EQ(before.h, 240);
  // disconnected, the console covers the screen: the default image inside a light border
  // behind the lines printed so far, and the version in red at the bottom right
  int background = 0, text = 0, version = 0;
  for (int y = 0; y < 240; y++) {
    for (int x = 0; x < 320; x++) {
      const uint32_t p = before.At(x, y);
      const int r = p >> 16 & 0xFF, g = p >> 8 & 0xFF, b = p & 0xFF;
      background += p == 0x202020;
      text += x < 160 && y > 20 && y < 220 && r > 150 && g > 150 && b > 150;
      version += x > 200 && y > 215 && r > 150 && g < 110 && b < 110;
    }
  }
  EXPECT_GT(background, 320 * 240 / 3);
  EXPECT_GT(text, 200);
  EXPECT_GT(version, 20);
  // a RoQ cinematic of one red frame, held, over the whole screen
  gl.Send("cinematic hang.roq 1");
  usleep(1000000);
  const Shot cinematic = shot("cinematic");
  for (const int *p : {(const int[]){160, 120}, (const int[]){10, 10}, (const int[]){310, 230}}) {
    const uint32_t red = cinematic.At(p[0], p[1]);
    EXPECT_TRUE((red >> 16 & 0xFF) > 150 && (red >> 8 & 0xFF) < 90 && (red & 0xFF) < 90) << std::hex << red;
  }
  gl.Send("quit");
  EXPECT_EQ(gl.Wait(20000), 0);
}


// The test UI's server browser drawn by the OpenGL program: one favourite server from
// the server cache, not answered yet, is one row at the menu's (8, 32) of 624 x 14 in the
// 640 x 480 frame. The module's "white" names no image: the row shows the default shader,
// whose image (grey 32 inside a white border) is stretched over it and whose colour is
// its own, not the module's half grey.
TEST(OpenGLProgram, ShowsTheTestUIsBrowserRow) {
  if (!getenv("DISPLAY")) GTEST_SKIP() << "no X display; CTest runs this program under xvfb-run";
  dvtest::TempDir home;
  const std::string game = home.str() + "/yxdv4";
  std::filesystem::create_directories(game);
  {
    // counts of global and favourite servers, the arrays' size, then both arrays: one
    // favourite of no address
    const int32_t globals = 4096, favourites = 128, record = 212;
    const int32_t head[3] = {0, 1, (globals + favourites) * record};
    std::string cache((const char *)head, sizeof(head));
    cache.resize(cache.size() + (size_t)(globals + favourites) * record, '\0');
    std::ofstream(game + "/servercache.dat", std::ios::binary) << cache;
  }
  // a full-screen menu keeps the console up; the sky clear leaves the rest black
  dvtest::ChildProgram gl(DV_GL_PROGRAM, {"+set", "fs_homepath", home.str(), "+set", "net_ip", "127.0.0.1",
                                         "+set", "vm_ui", "0", "+set", "r_mode", "-1", "+set", "r_customwidth",
                                         "640", "+set", "r_customheight", "480", "+set", "r_fullscreen", "0",
                                         "+set", "r_overBrightBits", "0", "+set", "r_fastsky", "1",
                                         "+set", "ui_testFullscreen", "1"});
  ASSERT_TRUE(gl.WaitFor("ui: init", 20000)) << gl.Output();
  gl.Send("ui_loadcache");
  gl.Send("ui_browse 3");
  ASSERT_TRUE(gl.WaitFor("ui: browsing 1 servers", 10000)) << gl.Output();
  usleep(1500000);  // the console slides up
  const size_t from = gl.Output().size();
  gl.Send("screenshot ui");
  ASSERT_TRUE(gl.WaitFor("Wrote screenshots/ui.tga\n", 10000, from)) << gl.Output().substr(from);
  const Shot ui = ReadTga(game + "/screenshots/ui.tga");
  ASSERT_EQ(ui.w, 640);
  auto level = [&](int x, int y) {
    const uint32_t p = ui.At(x, y);
    const int r = p >> 16 & 0xFF, g = p >> 8 & 0xFF, b = p & 0xFF;
    return r == g && g == b ? r : -1;
  };
  // inside the image's grey; the border's texels cover the row's first and last 39
  // columns, filtered towards the inside
  for (int x = 100; x < 540; x += 20) EXPECT_NEAR(level(x, 39), 32, 2) << x;
  EXPECT_GT(level(9, 39), 120);
  EXPECT_GT(level(630, 39), 120);
  // outside the row everything is the clear
  int lit = 0;
  for (int y = 0; y < 480; y++) {
    for (int x = 0; x < 640; x++) {
      if ((x >= 7 && x < 633 && y >= 31 && y < 47)) continue;
      lit += ui.At(x, y) != 0;
    }
  }
  EXPECT_EQ(lit, 0);
  gl.Send("quit");
  EXPECT_EQ(gl.Wait(20000), 0);
}

// A video capture of a demo drawn by the OpenGL program: the file decodes (ffmpeg) to
// frames of the render size, the first of them the picture a silent screenshot of the
// same frame holds.
TEST(OpenGLProgram, CapturesVideoOfADemoFromTheBackBuffer) {
  if (!getenv("DISPLAY")) GTEST_SKIP() << "no X display; CTest runs this program under xvfb-run";
  dvtest::TempDir home;
  const std::string game = home.str() + "/yxdv4";
  dvtest::ChildProgram gl(DV_GL_PROGRAM, {"+set", "fs_homepath", home.str(), "+set", "net_ip", "127.0.0.1",
                                         "+set", "vm_ui", "0", "+set", "vm_cgame", "0", "+set", "vm_game", "0", "+set", "cg_printFrames", "1",
                                         "+set", "r_mode", "-1", "+set", "r_customwidth", "320", "+set",
                                         "r_customheight", "240", "+set", "r_fullscreen", "0", "+map", "sample"});
  ASSERT_TRUE(gl.WaitFor("cgame: snapshot ", 30000)) << gl.Output();
  // The first snapshots can come while the server still counts the client as
  // connecting; recording is refused until the client is active, so ask again.
  const size_t asked = gl.Output().size();
  bool recording = false;
  for (int tries = 0; tries < 20 && !recording; tries++) {
    gl.Send("record gldemo");
    recording = gl.WaitFor("recording to demos/gldemo", 1000, asked);
  }
  ASSERT_TRUE(recording) << gl.Output().substr(asked);
  usleep(1500000);
  gl.Send("stoprecord");
  ASSERT_TRUE(gl.WaitFor("Stopped demo recording.", 10000)) << gl.Output();
  gl.Send("disconnect");
  usleep(500000);
  gl.Send("demo gldemo");
  ASSERT_TRUE(gl.WaitFor("Demo file: demos/gldemo", 10000)) << gl.Output();
  gl.Send("video glvideo");
  gl.Send("screenshot silent");
  usleep(1500000);
  gl.Send("stopvideo");
  usleep(500000);
  gl.Send("quit");
  EXPECT_EQ(gl.Wait(20000), 0) << gl.Output().substr(gl.Output().size() > 6000 ? gl.Output().size() - 6000 : 0);
  const std::string avi = game + "/videos/glvideo.avi";
  ASSERT_TRUE(std::filesystem::exists(avi)) << gl.Output();
  const std::string probe = dvtest::CommandOutput(
      "ffprobe -v error -count_frames -select_streams v:0 -show_entries stream=width,height,nb_read_frames -of csv=p=0 '" +
      avi + "' 2>/dev/null");
  int w = 0, h = 0, frames = 0;
  ASSERT_EQ(sscanf(probe.c_str(), "%d,%d,%d", &w, &h, &frames), 3) << probe;
  EXPECT_EQ(w, 320);
  EXPECT_EQ(h, 240);
  EXPECT_GE(frames, 2);
  std::string shotName;
  for (const auto &e : std::filesystem::directory_iterator(game + "/screenshots")) shotName = e.path().string();
  const Shot shot = ReadTga(shotName);
  ASSERT_EQ(shot.w, 320) << shotName;
  const std::string rgb = dvtest::CommandOutput("ffmpeg -nostdin -v error -i '" + avi +
                                                "' -f rawvideo -pix_fmt rgb24 - 2>/dev/null");
  ASSERT_GE(rgb.size(), (size_t)320 * 240 * 3);
  // the frame of the screenshot is one of the first frames of the capture
  double best = 1e9;
  for (size_t f = 0; f < 3 && (f + 1) * 320 * 240 * 3 <= rgb.size(); f++) {
    double total = 0;
    for (int y = 0; y < 240; y++) {
      for (int x = 0; x < 320; x++) {
        const uint32_t p = shot.At(x, y);
        const size_t at = f * 320 * 240 * 3 + ((size_t)y * 320 + x) * 3;
        total += std::abs((int)(p >> 16 & 0xFF) - (uint8_t)rgb[at]) + std::abs((int)(p >> 8 & 0xFF) - (uint8_t)rgb[at + 1]) +
                 std::abs((int)(p & 0xFF) - (uint8_t)rgb[at + 2]);
      }
    }
    best = std::min(best, total / (320 * 240 * 3));
  }
  EXPECT_LT(best, 6.0);
}

}  // namespace
}  // namespace gltest
