// The client's start, its frame, the restarts, the identity key and "cl_guid".
#include <cstdio>
#include <cstring>
#include <fstream>

#include "renderer/renderer_standin.h"
#include "tests/client/client_env.h"

namespace {

using cltest::Console;
using cltest::Count;
using cltest::LinesStartingWith;

TEST(ClientStart, StartsDisconnectedWithRendererSoundAndUI) {
  EXPECT_EQ(cls.state, CONN_DISCONNECTED);
  EXPECT_TRUE(cls.rendererStarted && cls.soundStarted && cls.soundRegistered && cls.uiStarted);
  ASSERT_NE(uivm, nullptr);
  EXPECT_EQ(Cvar_VariableIntegerValue("cl_running"), 1);
  // The client was started before the tests ran; this is the text kept from that start. The pieces
  // must appear in this order, but other lines may stand between them.
  cltest::ExpectInOrder(dvtest::ClientStartText(),
                        {"----- Client Initialization -----\n", "YKEY building random string\n",
                         "YKEY generated\n", "----- Client Initialization Complete -----\n",
                         "----- Initializing Renderer ----\n",
                         "-------------------------------\n",
                         "------ Initializing Sound ------\n", "ui: version\nui: init 0\n",
                         "--- Common Initialization Complete ---\n"});
  // the three shaders and the renderer's first call back
  EXPECT_NE(cls.charSetShader, 0);
  // The null renderer's handle for a name can be asked for again, so this shows which name each
  // shader was registered under, not just that some handle came back.
  EXPECT_EQ(cls.charSetShader, RE_NullHandleOf("gfx/2d/bigchars"));
  EXPECT_EQ(cls.whiteShader, RE_NullHandleOf("white"));
  EXPECT_EQ(cls.consoleShader, RE_NullHandleOf("console"));
  EXPECT_EQ(cls.screenScale, 1.0f);
  EXPECT_EQ(cls.captureWidth, cls.glconfig.vidWidth);
}

TEST(ClientFrame, DisconnectedFrameSetsTheMainMenuAndDrawsOneFrame) {
  for (int i = 0; i < 3; i++) {
    // Cleared in each pass, so the counts below belong to one frame. Three passes show that the
    // menu is set again in later frames and not just in the first.
    dvtest::ClearCallLog();
    const int realtime = cls.realtime;
    const std::string out = dvtest::ClientFrame(16);
    EXPECT_EQ(LinesStartingWith(out, "ui: menu"), "ui: menu 1\nui: menu 1\n") << out;
    const std::string log = dvtest::CallLog();
    EXPECT_EQ(Count(log, "BeginFrame 0\n"), 1) << log;
    EXPECT_EQ(Count(log, "EndFrame 0 0\n"), 1) << log;
    EXPECT_EQ(Count(log, "DiscardFrame"), 0);
    EXPECT_EQ(cls.realtime, realtime + 16);
    EXPECT_EQ(cls.frametime, 16);
  }
}

TEST(ClientFrame, ATimedOutConnectionNeedsSixFramesPastTheLimit) {
  // The state is set by hand; there is no server behind it, so no packet arrives to reset the
  // count.
  cls.state = CONN_CONNECTED;
  Cvar_Set("cl_timeout", "5");
  clc.lastPacketTime = cls.realtime;
  std::string out;
  // The limit is 5 seconds and a frame here lasts 6, so the first frame is already past it. Five
  // such frames only raise the count to 5; the connection is dropped at the sixth.
  for (int i = 0; i < 5; i++) out += dvtest::ClientFrame(6000);
  EXPECT_EQ(cl.timeoutcount, 5);
  EXPECT_EQ(cls.state, CONN_CONNECTED);
  // a packet in between starts the count again
  clc.lastPacketTime = cls.realtime;
  // The last packet is now 16 ms old, well inside the limit, and one such frame is enough to set
  // the count back to 0.
  dvtest::ClientFrame(16);
  EXPECT_EQ(cl.timeoutcount, 0);
  for (int i = 0; i < 5; i++) dvtest::ClientFrame(6000);
  out = dvtest::ClientFrame(6000);
  EXPECT_NE(out.find("\nServer connection timed out.\n"), std::string::npos) << out;
  EXPECT_EQ(cls.state, CONN_DISCONNECTED);
  EXPECT_STREQ(Cvar_VariableString("com_errorMessage"), "Server connection timed out.");
  Cvar_Set("cl_timeout", "200");
}

TEST(ClientStart, MapsTheVirtualScreenKeepingItsAspect) {
  // The virtual screen is 640 x 480, and the smaller of the two ratios is the scale. For 1280 x
  // 720 that is min(2, 1.5) = 1.5, leaving (1280 - 640 x 1.5) / 2 = 160 pixels on either side. For
  // 1280 x 1024 it is min(2, 2.13) = 2, leaving (1024 - 480 x 2) / 2 = 32 above and below.
  struct {
    int w, h;
    float scale, biasX, biasY;
  } cases[] = {{640, 480, 1.0f, 0, 0}, {1280, 720, 1.5f, 160, 0}, {1280, 1024, 2.0f, 0, 32}};
  for (const auto &c : cases) {
    cltest::RestartRenderer(c.w, c.h);
    EXPECT_EQ(cls.glconfig.vidWidth, c.w);
    EXPECT_FLOAT_EQ(cls.scale, c.scale) << c.w << "x" << c.h;
    EXPECT_FLOAT_EQ(cls.biasX, c.biasX) << c.w << "x" << c.h;
    EXPECT_FLOAT_EQ(cls.biasY, c.biasY) << c.w << "x" << c.h;
  }
  // The tests share one client, so the usual size is put back.
  cltest::RestartRenderer(640, 480);
}

TEST(VidRestart, IsIgnoredWithinHalfASecondOfTheLastStart) {
  // At 499 ms the command does nothing at all, not even a message; at exactly 500 ms it runs.
  cls.lastVidRestart = Sys_Milliseconds() - 499;
  dvtest::ClearCallLog();
  const std::string out = Console("vid_restart");
  EXPECT_EQ(out, "");
  EXPECT_EQ(dvtest::CallLog(), "");
  cls.lastVidRestart = Sys_Milliseconds() - 500;
  Console("vid_restart keep_window");
  EXPECT_NE(dvtest::CallLog().find("Shutdown 1\n"), std::string::npos);
  cls.lastVidRestart = 0;
}

TEST(VidRestart, KeepWindowKeepsSoundAndPlainRestartsEverything) {
  // The number after "Shutdown" tells how far the renderer goes down: 1 keeps the window, 2 does
  // not. "snd_restart" also restarts the renderer, but with the window kept.
  struct {
    const char *command;
    const char *shutdown;
    bool soundRestarted;
  } cases[] = {{"vid_restart KEEP_WINDOW", "Shutdown 1\n", false},
               {"vid_restart", "Shutdown 2\n", true},
               {"snd_restart", "Shutdown 1\n", true}};
  for (const auto &c : cases) {
    // The restarts follow each other faster than the half second allowed, so without this the
    // second and third would be ignored.
    cls.lastVidRestart = 0;
    dvtest::ClearCallLog();
    const std::string out = Console(c.command);
    const std::string log = dvtest::CallLog();
    EXPECT_EQ(LinesStartingWith(log, "Shutdown"), c.shutdown) << c.command;
    EXPECT_EQ(out.find("------ Initializing Sound ------") != std::string::npos, c.soundRestarted)
        << c.command << "\n" << out;
    // the renderer is bound again and the UI module restarted
    EXPECT_NE(out.find("----- Initializing Renderer ----\n"), std::string::npos) << c.command;
    EXPECT_EQ(LinesStartingWith(out, "ui: "), "ui: shutdown\nui: version\nui: init 0\n") << out;
    EXPECT_NE(log.find("StartRegistration"), std::string::npos);
    EXPECT_TRUE(cls.rendererStarted && cls.soundStarted && cls.uiStarted);
  }
}

TEST(RendererBinding, TheOpenGLProgramLeavesTheVulkanSlotsEmpty) {
  for (bool vulkan : {false, true}) {
    // The flag is read when the renderer is bound, so it has no effect until the restart on the
    // next line. The same order is needed when it is put back at the end.
    CL_SetVulkanImports(vulkan);
    cltest::RestartRenderer(640, 480);
    const rendererImports_t *ri = RE_NullImports();
    ASSERT_NE(ri, nullptr);
    // The table is read as a plain array of 56 pointers. Slots 0 to 51 are filled for both
    // programs, 52 to 55 for Vulkan alone; a new import moves these numbers and must be counted
    // here.
    void *const *slots = reinterpret_cast<void *const *>(ri);
    for (int i = 0; i < 56; i++) {
      EXPECT_EQ(slots[i] != nullptr, vulkan || i < 52) << "slot " << i;
    }
  }
  CL_SetVulkanImports(false);
  cltest::RestartRenderer(640, 480);
}

TEST(RendererBinding, PrintsByLevelAndScalesTheClock) {
  const rendererImports_t *ri = RE_NullImports();
  ASSERT_NE(ri, nullptr);
  // Level 1 prints only with "developer" on. Level 7 stands for an unknown level, which prints
  // without a colour like level 0.
  struct {
    int level;
    int developer;
    const char *printed;
  } cases[] = {{0, 0, "x 5\n"},       {1, 0, ""},           {1, 1, "^5x 5\n"},
               {2, 0, "^3x 5\n"},     {3, 0, "^1x 5\n"},    {7, 0, "x 5\n"}};
  for (const auto &c : cases) {
    Cvar_Set("developer", c.developer ? "1" : "0");
    dvtest::PrintCapture cap;
    ri->Print(c.level, "x %d\n", 5);
    EXPECT_EQ(cap.text(), c.printed) << "level " << c.level;
  }
  Cvar_Set("developer", "0");
  Cvar_Set("timescale", "0.5");
  const int saved = dvtest::clockNow;
  dvtest::clockNow = 0x7000007;  // past where a float holds every millisecond
  // The clock is 117440519 here, where neighbouring floats are 8 apart. A float would round it to
  // 117440520 and give 58720260, one more than the 58720259 expected.
  EXPECT_EQ(ri->Milliseconds(), 0x7000007 / 2);
  dvtest::clockNow = saved;
  Cvar_Set("timescale", "1");
  const int before = Z_AvailableMemory();
  void *block = ri->Malloc(100);
  ASSERT_NE(block, nullptr);
  EXPECT_LT(Z_AvailableMemory(), before);
  ri->FreeAll();  // frees the block above, with whatever else the renderer held
  // At least as much and not equal, because memory the renderer held before the block was taken is
  // freed as well.
  EXPECT_GE(Z_AvailableMemory(), before);
}

// Asks the null renderer for version 7 while it offers 8, so it refuses and the client is left
// without a renderer.
const rendererExports_t *WrongVersionEntry(int, const rendererImports_t *imports) {
  return RE_NullGetRefInterface(REF_API_VERSION - 1, imports);
}

TEST(RendererBinding, ARefusedInterfaceIsFatal) {
  CL_SetRendererEntry(WrongVersionEntry);
  cls.lastVidRestart = 0;
  dvtest::PrintCapture cap;
  // ExpectExit catches the end of the program and hands back its status and message, so the test
  // can go on after the fatal error.
  const dvtest::SysExit e = dvtest::ExpectExit([] { Cmd_ExecuteString("vid_restart"); });
  EXPECT_EQ(e.status, 1);
  EXPECT_EQ(e.message, "Couldn't initialize refresh");
  EXPECT_NE(cap.text().find("Mismatched REF_API_VERSION: expected 8, got 7\n"), std::string::npos);
  EXPECT_NE(cap.text().find("----- Client Shutdown (Server fatal crashed: Couldn't initialize "
                            "refresh) -----\n"),
            std::string::npos)
      << cap.text();
  // The fatal error shut the client down, so it has to be started again with a renderer that works
  // before another test can use it.
  cltest::RestartClientAfterFatal();
  EXPECT_EQ(cls.state, CONN_DISCONNECTED);
  ASSERT_NE(uivm, nullptr);
}

// Works out the expected hash without the client's own MD5 code: the prefix first, then the file's
// bytes. Both arguments are pasted into a quoted shell command, so they must not hold quotes,
// backslashes or dollar signs. If python3 cannot be run the result is empty.
std::string Python3Md5(const std::string &path, const std::string &prefix) {
  const std::string cmd = "python3 -c \"import hashlib,sys; print(hashlib.md5(b'" + prefix +
                          "' + open('" + path + "','rb').read()).hexdigest().upper())\"";
  FILE *p = popen(cmd.c_str(), "r");
  if (!p) return "";
  char line[128] = {0};
  if (!fgets(line, sizeof(line), p)) line[0] = 0;
  pclose(p);
  std::string s = line;
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
  return s;
}

TEST(IdentityKey, IsRegeneratedUnlessItHasExactly2048Bytes) {
  const std::string path = dvtest::ClientHome().str() + "/ykey";
  struct {
    int size;  // -1: no file
    const char *printed;
  } cases[] = {
      {-1, "YKEY building random string\nYKEY generated\n"},
      {100, "YKEY file size != 2048, regenerating\nYKEY building random string\nYKEY generated\n"},
      {2048, "YKEY found.\n"}};
  for (const auto &c : cases) {
    // Removed first, so the -1 case really has no file and the others have just the bytes written
    // here.
    std::remove(path.c_str());
    if (c.size >= 0) dvtest::ClientHome().write("ykey", std::string((size_t)c.size, 'k'));
    dvtest::PrintCapture cap;
    CL_CheckIdentityKey();
    // The length alone decides: 2048 times the letter k is accepted as a key, while 100 bytes are
    // replaced.
    EXPECT_EQ(cap.text(), c.printed) << c.size;
    EXPECT_EQ(dvtest::ClientHome().read("ykey").size(), 2048u);
  }
}

TEST(IdentityKey, GuidIsTheUpperCaseMd5OfTheKeyWithTheServerPrefix) {
  std::string key(2048, 0);
  for (int i = 0; i < 2048; i++) key[(size_t)i] = (char)('a' + i % 26);
  dvtest::ClientHome().write("ykey", key);
  const std::string path = dvtest::ClientHome().str() + "/ykey";
  CL_UpdateGUID(nullptr, 0);
  EXPECT_EQ(Cvar_VariableString("cl_guid"), Python3Md5(path, ""));
  const char prefix[] = "127.0.0.1:27960";
  // The length leaves out the closing zero, which would otherwise go into the hash.
  CL_UpdateGUID(prefix, (int)strlen(prefix));
  EXPECT_EQ(Cvar_VariableString("cl_guid"), Python3Md5(path, prefix));
  // Guards the checks above: if the prefix were lost, or python3 gave nothing, both hashes would
  // be the same.
  EXPECT_NE(Python3Md5(path, prefix), Python3Md5(path, ""));
  EXPECT_EQ(strlen(Cvar_VariableString("cl_guid")), 32u);
  // a key of the wrong size gives no identifier
  dvtest::ClientHome().write("ykey", "short");
  CL_UpdateGUID(nullptr, 0);
  EXPECT_STREQ(Cvar_VariableString("cl_guid"), "");
  EXPECT_TRUE(Cvar_Flags("cl_guid") & CVAR_PROTECTED);
  // A key of the right length is put back, so that later tests do not find the short one.
  dvtest::ClientHome().write("ykey", key);
}

}  // namespace
