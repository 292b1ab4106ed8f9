// The Windows client programs under Wine on the virtual display (without sound, which
// has tests of its own): the Vulkan program hosts a level on Mesa's software driver
// (Wine hands Vulkan to the machine's loader) with the Khronos validation layer logging
// to a file, and its screenshots of the client tests' room match the test's own ray
// cast through restarts; the OpenGL program opens its window and WGL context, names
// the driver in "gfxinfo" and draws the room as the ray cast sees it. Both quit with
// status 0. Runs when build.sh windows names the Windows build
// (DV_WINDOWS_BUILD); skipped otherwise.
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gmock/gmock.h>

#include "tests/support/dvtest.h"
#include "tests/winhost/wine_program.h"
// Last: it brings Xlib, whose macros would rename identifiers.
#include "tests/client/room_view.h"

namespace {

using namespace roomview;
using winhost::WinBuild;
using winhost::WinPath;
using Clock = std::chrono::steady_clock;

std::string ReadFile(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Types a line into the program's system console, as a person would.
void Type(const std::string &line) {
  const std::string cmd = "wine '" + WinBuild() + "/tests/dvconsole.exe' type '" + line + "' >/dev/null 2>&1";
  if (std::system(cmd.c_str()) != 0) std::fprintf(stderr, "dvconsole could not type %s\n", line.c_str());
}

// A client program under Wine with its console log in the home (flushed every line):
// what it printed is read from there.
class WinClient {
 public:
  WinClient(const std::string &program, const dvtest::TempDir &home, const std::vector<std::string> &extra)
      : log_(home.str() + "/yxdv4/yconsole.log"), program_(program, Args(home, extra)) {}
  ~WinClient() {
    if (program_.running()) {
      Type("quit");
      if (Wait(10000) == -1) program_.Kill();
    }
  }
  pid_t pid() const { return program_.pid(); }
  std::string Output() const { return ReadFile(log_); }
  bool WaitFor(const std::string &text, int timeoutMs, size_t from = 0) const {
    const auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (Clock::now() < end) {
      const std::string out = Output();
      if (out.size() > from && out.find(text, from) != std::string::npos) return true;
      usleep(100000);
    }
    return false;
  }
  // The wait status once the program ended, or -1 after the time-out.
  int Wait(int timeoutMs) { return program_.Wait(timeoutMs); }
  // The last lines printed, without the modules' lines of every frame.
  std::string Tail() const {
    std::istringstream in(Output());
    std::vector<std::string> lines;
    std::string line;
    while (std::getline(in, line)) {
      if (line.rfind("cgame: snapshot", 0) == 0 || line.rfind("ui: fullscreen", 0) == 0) continue;
      lines.push_back(line);
    }
    std::string text;
    for (size_t i = lines.size() > 60 ? lines.size() - 60 : 0; i < lines.size(); i++) text += lines[i] + "\n";
    return text;
  }

 private:
  static std::vector<std::string> Args(const dvtest::TempDir &home, const std::vector<std::string> &extra) {
    std::vector<std::string> args = {
        "+set", "logfile", "2", "+set", "fs_basepath", WinPath(dvtest::BinaryDir()), "+set",
        "fs_homepath", WinPath(home.str()), "+set", "net_enabled", "1", "+set", "net_ip", "127.0.0.1",
        "+set", "net_port", std::to_string(dvtest::FreeLoopbackPort()), "+set", "sv_pure", "0",
        "+set", "vm_cgame", "0", "+set", "vm_ui", "0", "+set", "cg_printFrames", "1", "+set",
        "r_fullscreen", "0", "+set", "r_mode", "3", "+set", "r_overBrightBits", "0", "+set",
        "r_mapOverBrightBits", "0", "+set", "con_notifytime", "0", "+set", "s_initsound", "0"};
    args.insert(args.end(), extra.begin(), extra.end());
    return args;
  }
  std::string log_;
  winhost::WineProgram program_;
};

bool ExitedWithZero(int status) { return status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0; }

// The client tests' modules, built for Windows, in the home's base game folder.
void CopyModules(const dvtest::TempDir &home) {
  std::filesystem::create_directories(home.path() / "yxdv4");
  for (const char *m : {"cgamex86_64.dll", "uix86_64.dll"}) {
    std::filesystem::copy_file(WinBuild() + "/yxdv4/" + m, home.path() / "yxdv4" / m,
                               std::filesystem::copy_options::overwrite_existing);
  }
}

class WindowsClient : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (WinBuild().empty()) return;
    layerDir = new dvtest::TempDir();
    layerDir->write("vk_layer_settings.txt",
                    "khronos_validation.report_flags = error,warn\n"
                    "khronos_validation.debug_action = VK_DBG_LAYER_ACTION_LOG_MSG\n"
                    "khronos_validation.log_filename = " + LayerLog() + "\n");
    // Read by the machine's Vulkan loader inside the Wine process, which inherits them.
    setenv("VK_INSTANCE_LAYERS", "VK_LAYER_KHRONOS_validation", 1);
    setenv("VK_LAYER_SETTINGS_PATH", layerDir->str().c_str(), 1);
    setenv("VK_ICD_FILENAMES", "/usr/share/vulkan/icd.d/lvp_icd.x86_64.json", 1);
  }
  static void TearDownTestSuite() {
    unsetenv("VK_INSTANCE_LAYERS");
    unsetenv("VK_LAYER_SETTINGS_PATH");
    unsetenv("VK_ICD_FILENAMES");
    delete layerDir;
    layerDir = nullptr;
  }
  void SetUp() override {
    if (WinBuild().empty()) GTEST_SKIP() << "DV_WINDOWS_BUILD names no Windows build";
    std::remove(LayerLog().c_str());
  }
  static std::string LayerLog() { return layerDir->str() + "/layer.log"; }

  static bool LayerLoaded(const WinClient &p) {
    return ReadFile("/proc/" + std::to_string(p.pid()) + "/maps").find("libVkLayer_khronos_validation") !=
           std::string::npos;
  }
  static bool AwaitDrawing(const WinClient &p, size_t mark) {
    if (!p.WaitFor("cgame: init", 60000, mark)) return false;
    return p.WaitFor("cgame: snapshot ", 30000, p.Output().find("cgame: init", mark));
  }
  static Picture Shot(const WinClient &p, const dvtest::TempDir &home, const std::string &name) {
    const size_t mark = p.Output().size();
    Type("screenshot " + name);
    if (!p.WaitFor("Wrote screenshots/" + name + ".tga\n", 20000, mark)) return {};
    return ReadTga(home.str() + "/yxdv4/screenshots/" + name + ".tga");
  }

  static dvtest::TempDir *layerDir;
};

dvtest::TempDir *WindowsClient::layerDir = nullptr;

TEST_F(WindowsClient, VulkanProgramHostsTheRoomAsTheRayCastSeesItThroughRestarts) {
  dvtest::TempDir home;
  WriteRoom(home);
  CopyModules(home);
  const View view = {{-200, 0, 200}, {20, -135, 0}, 90};
  std::vector<std::string> extra;
  std::istringstream words(view.Cvars() + " +map room");
  for (std::string w; words >> w;) extra.push_back(w);
  WinClient program("dravik-vk.exe", home, extra);
  ASSERT_TRUE(AwaitDrawing(program, 0)) << program.Tail();
  EXPECT_TRUE(LayerLoaded(program));
  EXPECT_THAT(program.Output(), ::testing::HasSubstr("vulkan-1.dll' : succeeded\n"));
  EXPECT_THAT(program.Output(), ::testing::HasSubstr("VK_RENDERER: CPU llvmpipe"));
  EXPECT_EQ(CompareWithRayCast(Shot(program, home, "start"), view, 640, 480), "");

  const struct {
    const char *line, *shot;
    int width, height;
  } restarts[] = {{"vid_restart", "restart", 640, 480}, {"set r_mode 4; vid_restart", "mode", 800, 600}};
  for (const auto &r : restarts) {
    SCOPED_TRACE(r.line);
    usleep(600000);  // a restart within half a second of the modules' start is ignored
    const size_t mark = program.Output().size();
    Type(r.line);
    ASSERT_TRUE(AwaitDrawing(program, mark)) << program.Tail();
    EXPECT_EQ(CompareWithRayCast(Shot(program, home, r.shot), view, r.width, r.height), "");
  }
  Type("quit");
  EXPECT_TRUE(ExitedWithZero(program.Wait(20000))) << program.Tail();
  EXPECT_THAT(program.Output(), ::testing::HasSubstr("Shutting down Vulkan subsystem\n...destroying window\n"));
  EXPECT_EQ(ReadFile(LayerLog()), "");
}

TEST_F(WindowsClient, VulkanProgramKeepsItsSoundDeviceThroughASoundRestart) {
  dvtest::TempDir home;
  WriteRoom(home);
  CopyModules(home);
  // Wine's sound reaches a null ALSA sink named in the home, and no sound server.
  home.write(".asoundrc", "pcm.!default { type null }\n");
  const std::string oldHome = std::getenv("HOME") ? std::getenv("HOME") : "";
  setenv("HOME", home.str().c_str(), 1);
  setenv("PULSE_SERVER", ("unix:" + home.str() + "/no-sound-server").c_str(), 1);
  const View view = {{-200, 0, 200}, {20, -135, 0}, 90};
  std::vector<std::string> extra = {"+set", "s_initsound", "1"};
  std::istringstream words(view.Cvars() + " +map room");
  for (std::string w; words >> w;) extra.push_back(w);
  WinClient program("dravik-vk.exe", home, extra);
  setenv("HOME", oldHome.c_str(), 1);
  unsetenv("PULSE_SERVER");
  ASSERT_TRUE(AwaitDrawing(program, 0)) << program.Tail();
  // the prefix reports Windows 6.1: DirectSound is the first choice
  EXPECT_THAT(program.Output(),
              ::testing::HasSubstr("Initializing DirectSound\n\ndmaHD 3D software sound engine\n"));
  EXPECT_THAT(program.Output(), ::testing::HasSubstr("Sound initialization successful.\n"));

  usleep(600000);  // a restart within half a second of the modules' start is ignored
  const size_t mark = program.Output().size();
  Type("snd_restart");
  ASSERT_TRUE(AwaitDrawing(program, mark)) << program.Tail();
  const std::string after = program.Output().substr(mark);
  EXPECT_THAT(after, ::testing::HasSubstr("Initializing DirectSound\n"));
  EXPECT_THAT(after, ::testing::HasSubstr("Sound initialization successful.\n"));
  EXPECT_EQ(CompareWithRayCast(Shot(program, home, "sound"), view, 640, 480), "");
  Type("quit");
  EXPECT_TRUE(ExitedWithZero(program.Wait(20000))) << program.Tail();
}

TEST_F(WindowsClient, VulkanProgramHostsTheSampleLevel) {
  dvtest::TempDir home;
  CopyModules(home);
  WinClient program("dravik-vk.exe", home, {"+map", "sample"});
  ASSERT_TRUE(AwaitDrawing(program, 0)) << program.Tail();
  const Picture shot = Shot(program, home, "sample");
  ASSERT_EQ(shot.width, 640) << program.Tail();
  ASSERT_EQ(shot.height, 480);
  // The level's walls and lights: hardly any black and many colours.
  size_t black = 0, distinct = 0;
  std::vector<bool> colours(1 << 18, false);
  for (size_t k = 0; k + 2 < shot.rgb.size(); k += 3) {
    const uint8_t *c = &shot.rgb[k];
    if (c[0] < 8 && c[1] < 8 && c[2] < 8) black++;
    const size_t key = (size_t)(c[0] >> 2) << 12 | (size_t)(c[1] >> 2) << 6 | (size_t)(c[2] >> 2);
    if (!colours[key]) distinct++;
    colours[key] = true;
  }
  EXPECT_LT(black * 20, (size_t)shot.width * shot.height) << black;
  EXPECT_GT(distinct, 30u);
  Type("quit");
  EXPECT_TRUE(ExitedWithZero(program.Wait(20000))) << program.Tail();
  EXPECT_EQ(ReadFile(LayerLog()), "");
}

TEST_F(WindowsClient, OpenGLProgramOpensItsWindowAndContextNamesTheDriverAndDrawsTheRoom) {
  dvtest::TempDir home;
  WriteRoom(home);
  CopyModules(home);
  const View view = {{-200, 0, 200}, {20, -135, 0}, 90};
  std::vector<std::string> extra;
  std::istringstream words(view.Cvars() + " +map room");
  for (std::string w; words >> w;) extra.push_back(w);
  WinClient program("dravik-gl.exe", home, extra);
  ASSERT_TRUE(program.WaitFor("----- finished R_Init -----", 60000)) << program.Tail();
  const std::string start = program.Output();
  EXPECT_THAT(start, ::testing::HasSubstr("...loading 'C:\\windows\\system32\\opengl32.dll' : succeeded\n"));
  EXPECT_THAT(start, ::testing::HasSubstr("...setting mode 3: 640 480 W\n"));
  EXPECT_THAT(start, ::testing::ContainsRegex("\\.\\.\\.PIXELFORMAT [0-9]+ selected\n"));
  EXPECT_THAT(start, ::testing::HasSubstr("...creating GL context: succeeded\n...making context current: succeeded\n"));
  ASSERT_TRUE(AwaitDrawing(program, 0)) << program.Tail();
  const size_t mark = program.Output().size();
  Type("gfxinfo");
  ASSERT_TRUE(program.WaitFor("GL_RENDERER: ", 20000, mark)) << program.Tail();
  EXPECT_THAT(program.Output().substr(mark), ::testing::ContainsRegex("GL_RENDERER: [^\n]*llvmpipe"));
  EXPECT_EQ(CompareWithRayCast(Shot(program, home, "room"), view, 640, 480), "");
  Type("quit");
  EXPECT_TRUE(ExitedWithZero(program.Wait(20000))) << program.Tail();
  EXPECT_THAT(program.Output(), ::testing::HasSubstr("...deleting GL context: success\n...releasing DC: success\n"
                                                     "...destroying window\n"));
}

}  // namespace
