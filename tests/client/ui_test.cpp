// The UI module's start and stop and the system calls it has so far, as a native module
// and, through a bytecode module record, with the checks of module memory.
#include <cstring>

#include "api/ui_abi.h"
#include "tests/client/client_env.h"

namespace {

// Runs fn and returns the message of the drop it caused, or "(no error)" when it ran to its end,
// so one comparison covers both outcomes.
template <typename F>
std::string Drop(F fn) {
  return cltest::UIDrop(fn);
}
using cltest::BytecodeUI;
// The first word is the call's number and the rest are its arguments. For the native module
// pointers go in as they are; under BytecodeUI the same words are offsets into its segment.
intptr_t Call(std::initializer_list<intptr_t> words) { return cltest::UICall(words); }


TEST(UIModule, AWrongVersionIsFreedAndDropsTheGame) {
  // Set before the module is stopped, so that the next start already meets version 5.
  Cvar_Set("ui_testVersion", "5");
  CL_ShutdownUI();
  dvtest::PrintCapture cap;
  // the drop restarts the client's parts, which meet the same module again
  const dvtest::SysExit e = dvtest::ExpectExit([] { Drop([] { CL_InitUI(); }); });
  EXPECT_NE(cap.text().find("ERROR: User Interface is version 5, expected 6\n"),
            std::string::npos)
      << cap.text();
  EXPECT_NE(e.message.find("User Interface is version 5, expected 6"), std::string::npos);
  EXPECT_EQ(uivm, nullptr);
  // Version 4 is accepted too, although the message names only 6. It must be set before the
  // restart, which would otherwise meet version 5 and drop again.
  Cvar_Set("ui_testVersion", "4");
  cltest::RestartClientAfterFatal();
  ASSERT_NE(uivm, nullptr);
  // The capture has been open since before the failed start, so it holds the restart's lines as
  // well.
  EXPECT_NE(cap.text().rfind("ui: version\nui: init 0\n"), std::string::npos);
  Cvar_Set("ui_testVersion", "0");
}

TEST(UIModule, InitTellsWhetherAConnectionIsBeingMade) {
  for (connectionState_t state : {CONN_DISCONNECTED, CONN_CONNECTING, CONN_PRIMED, CONN_ACTIVE}) {
    cls.state = state;
    CL_ShutdownUI();
    dvtest::PrintCapture cap;
    CL_InitUI();
    // CONN_CONNECTING is 3 and gives init 1; CONN_DISCONNECTED lies below the range and
    // CONN_ACTIVE above it, and both give init 0.
    const bool connecting = state >= 2 && state <= 7;
    EXPECT_EQ(cltest::LinesStartingWith(cap.text(), "ui: "),
              connecting ? "ui: version\nui: init 1\n" : "ui: version\nui: init 0\n");
  }
  cls.state = CONN_DISCONNECTED;
  EXPECT_TRUE(cls.uiStarted || uivm);
}

TEST(UIModule, ExecuteNowOfRestartsAndQuitIsInserted) {
  struct {
    int mode;
    const char *text;
    bool converted;
  } cases[] = {{EXEC_NOW, "vid_restart", true},   {EXEC_NOW, "snd_restart fast", true},
               {EXEC_NOW, "disconnect", true},    {EXEC_NOW, "quit", true},
               {EXEC_NOW, "quitter", false},      {EXEC_APPEND, "vid_restart", false}};
  for (const auto &c : cases) {
    dvtest::PrintCapture cap;
    Call({UI_CMD_EXECUTETEXT, c.mode, (intptr_t)c.text});
    // The warning quotes at most 11 characters of the text: "snd_restart fast" appears as
    // 'snd_restart', while "quit" appears whole.
    const std::string warning =
        std::string("^3turning EXEC_NOW '") + std::string(c.text).substr(0, 11) +
        "' into EXEC_INSERT\n";
    EXPECT_EQ(cap.text().find(warning) != std::string::npos, c.converted) << c.text << cap.text();
    // "quitter" begins with "quit" but is another command, so it keeps EXEC_NOW and leaves its
    // name in the output during the call.
    if (!c.converted && c.mode == EXEC_NOW) {
      EXPECT_NE(cap.text().find("quitter"), std::string::npos);  // ran at once
    }
  }
  Cbuf_Init();  // what was queued never runs
}

TEST(UIModule, AnswersTheCvarAndArgumentCalls) {
  Cvar_Set("ui_probe", "12.5");
  // The call returns the float's bit pattern in an integer, not a converted number: 12.5 comes
  // back as 0x41480000. The low 32 bits are therefore copied into a float instead of cast.
  const intptr_t bits = Call({UI_CVAR_VARIABLEVALUE, (intptr_t) "ui_probe"});
  float f;
  const int32_t b32 = (int32_t)bits;
  memcpy(&f, &b32, sizeof(f));
  EXPECT_EQ(f, 12.5f);
  char buffer[8];
  Call({UI_CVAR_VARIABLESTRINGBUFFER, (intptr_t) "ui_probe", (intptr_t)buffer, sizeof(buffer)});
  EXPECT_STREQ(buffer, "12.5");
  Cmd_TokenizeString("alpha beta");
  EXPECT_EQ(Call({UI_ARGC}), 2);
  // A size of 3 leaves room for two characters and the terminator, so "beta" is cut to "be".
  Call({UI_ARGV, 1, (intptr_t)buffer, 3});
  EXPECT_STREQ(buffer, "be");
  EXPECT_EQ(Drop([] {
              char b[4];
              Call({UI_ARGV, 1, (intptr_t)b, 0});
            }),
            "Cmd_ArgvBuffer: bufferSize == 0");
  EXPECT_EQ(Drop([] { Call({30}); }), "Bad UI system trap: 30");
}

TEST(UIModule, ClientStateAndConfigurationAreCopiedWhole) {
  uiClientState_t state;
  // The filler makes bytes the call leaves unwritten visible: the last byte of serverAddress reads
  // 0 only if the copy reached it.
  memset(&state, 0x55, sizeof(state));
  Y_strncpyz(cls.servername, "localhost", sizeof(cls.servername));
  Y_strncpyz(clc.serverMessage, "hello", sizeof(clc.serverMessage));
  clc.connectPacketCount = 3;
  Call({UI_GETCLIENTSTATE, (intptr_t)&state});
  EXPECT_EQ(state.connState, CONN_DISCONNECTED);
  EXPECT_EQ(state.connectPacketCount, 3);
  EXPECT_STREQ(state.servername, "localhost");
  EXPECT_STREQ(state.updateInfoString, "");
  EXPECT_STREQ(state.messageString, "hello");
  EXPECT_EQ(state.serverAddress[sizeof(state.serverAddress) - 1], 0);
  rendererConfig_t config;
  memset(&config, 0, sizeof(config));
  Call({UI_GETGLCONFIG, (intptr_t)&config});
  EXPECT_EQ(memcmp(&config, &cls.glconfig, sizeof(config)), 0);
  // These globals are shared with the other tests, so they are emptied again.
  cls.servername[0] = 0;
  clc.serverMessage[0] = 0;
  clc.connectPacketCount = 0;
}

TEST(UIModule, BytecodeRecordsMustLieWhollyInTheSegment) {
  BytecodeUI ui;
  // the whole 4108-byte record, not only its start
  EXPECT_EQ(Drop([] { Call({UI_GETCLIENTSTATE, 0}); }), "(no error)");
  EXPECT_EQ(*(int32_t *)ui.segment, CONN_DISCONNECTED);
  // 8192 - 4108 is 4084, where the record would end exactly at 8192, and that is refused. One byte
  // lower it ends at 8191 and passes.
  EXPECT_EQ(Drop([] { Call({UI_GETCLIENTSTATE, 8192 - 4108}); }),
            "CL_GetClientState: program tried to bypass data segment bounds");
  EXPECT_EQ(Drop([] { Call({UI_GETCLIENTSTATE, 8192 - 4108 - 1}); }),
            "(no error)");
  // This record does not fit even at the segment's start.
  EXPECT_EQ(Drop([] { Call({UI_GETGLCONFIG, 0}); }),
            "CL_GetGlconfig: program tried to bypass data segment bounds");
  // buffers of a given length, and addresses masked into the segment
  memcpy(ui.segment + 100, "ui_probe", 9);
  // The buffer would run from 8000 to 8200, past the segment's 8192 bytes.
  EXPECT_EQ(Drop([] { Call({UI_CVAR_VARIABLESTRINGBUFFER, 100, 8000, 200}); }),
            "Cvar_VariableStringBuffer: program tried to bypass data segment bounds");
  EXPECT_EQ(Drop(
                [] { Call({UI_CVAR_VARIABLESTRINGBUFFER, 100 + 8192, 200, 16}); }),
            "(no error)");
  // The address 100 + 8192 wraps to 100, where the name lies. The value is the one the cvar test
  // above gave ui_probe, so this test relies on running after it.
  EXPECT_STREQ((const char *)ui.segment + 200, "12.5");
  // a private cvar stays hidden from a bytecode module
  Cvar_Get("ui_secret", "s3", CVAR_PRIVATE);
  // Ten bytes are the nine letters and the terminator.
  memcpy(ui.segment + 300, "ui_secret", 10);
  Call({UI_CVAR_VARIABLESTRINGBUFFER, 300, 400, 16});
  EXPECT_STREQ((const char *)ui.segment + 400, "");
}

}  // namespace
