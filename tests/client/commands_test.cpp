// The client's small commands, the user info check of the frame, and loading a map of
// the local server.
#include "tests/client/client_env.h"

namespace {

using cltest::Console;

TEST(ClientCommands, PrintWhatTheClientKnows) {
  EXPECT_EQ(Console("configstrings"), "Not connected to a server.\n");
  EXPECT_EQ(Console("serverinfo"), "");
  const std::string info = Console("clientinfo");
  EXPECT_EQ(info.rfind("--------- Client Information ---------\nstate: 1\nServer: \n"
                       "User info settings:\n",
                       0),
            0u)
      << info;
  EXPECT_NE(info.find("name"), std::string::npos);
  EXPECT_EQ(info.substr(info.size() - 39), "--------------------------------------\n");
  Console("model grunt");
  EXPECT_STREQ(Cvar_VariableString("headmodel"), "grunt");
  EXPECT_EQ(Console("model"), "model is set to grunt\n");
  Console("model velgrim");
}

TEST(ClientFrame, WarnsOfOversizeUserinfoOnceConnected) {
  const std::string big(1000, 'x');
  Cvar_Set("name", big.c_str());
  // not connected: the change waits
  EXPECT_EQ(dvtest::ClientFrame(16).find("oversize userinfo"), std::string::npos);
  cls.state = CONN_CONNECTED;
  clc.lastPacketTime = cls.realtime;
  const std::string out = dvtest::ClientFrame(16);
  EXPECT_NE(out.find("^3WARNING: oversize userinfo, you might be not able to play on remote "
                     "server!\n"),
            std::string::npos)
      << out;
  EXPECT_FALSE(cvarModifiedFlags & CVAR_USERINFO);
  EXPECT_EQ(dvtest::ClientFrame(16).find("oversize"), std::string::npos);  // once
  Cvar_Set("name", "UnnamedPlayer");
  dvtest::ClientFrame(16);
  cls.state = CONN_DISCONNECTED;
}

TEST(MapLoading, ALocalLevelChallengesLocalhostAtOnce) {
  const std::string out = Console("map sample");
  EXPECT_NE(out.find("------ Server Initialization ------"), std::string::npos) << out;
  EXPECT_EQ(cls.state, CONN_CHALLENGING);
  EXPECT_STREQ(cls.servername, "localhost");
  EXPECT_EQ(clc.connectTime, cls.realtime);  // the request went out at once
  EXPECT_EQ(clc.connectPacketCount, 1);
  EXPECT_EQ(clc.serverAddress.type, ADR_LOOPBACK);
  // connected to it: a second level keeps the connection and clears only the game
  cls.state = CONN_ACTIVE;
  cl.gameState.dataCount = 5;
  Console("map sample");
  EXPECT_EQ(cls.state, CONN_CONNECTED);
  EXPECT_EQ(cl.gameState.dataCount, 0);
  EXPECT_EQ(clc.lastPacketSentTime, -9999);
  Console("killserver");
  EXPECT_EQ(cls.state, CONN_DISCONNECTED);
  // the level start shut the client's parts down; with no connection to finish, a
  // flush brings them back
  EXPECT_EQ(uivm, nullptr);
  dvtest::PrintCapture quiet;
  CL_FlushMemory();
  EXPECT_NE(uivm, nullptr);
}

TEST(ScreenFont, MeasuresAndDrawsTheConsoleFont) {
  EXPECT_EQ(SCR_FontWidth("abc", 1.0f), -1);  // no font file in the sample content
  cls.fontLoaded = 1;
  cls.consoleFont.glyphScale = 0.5f;
  for (int c : {'a', 'b'}) {
    glyph_t &g = cls.consoleFont.glyphs[c];
    g.xSkip = c == 'a' ? 10 : 7;
    g.top = 4;
    g.imageWidth = 8;
    g.imageHeight = 12;
    g.s = 0.25f;
    g.t = 0.5f;
    g.s2 = 0.5f;
    g.t2 = 0.75f;
    g.glyph = 9;
  }
  EXPECT_EQ(SCR_FontWidth("a^1b", 2.0f), 17);  // (10 + 7) x 2 x 0.5
  EXPECT_EQ(SCR_FontWidth(nullptr, 1.0f), 0);
  const vec4_t black = {0, 0, 0, 1};
  dvtest::ClearCallLog();
  SCR_DrawFontText(100, 50, 2.0f, black, "a", 2);
  // scale 1 on the 640x480 screen: the glyph sits top x s above the baseline
  EXPECT_EQ(dvtest::CallLog(),
            "SetDrawColor 0 0 0 1\n"
            "SetDrawColor 0.2 0.2 0.2 0.7\n"
            "DrawStretchPic 101 47 8 12 0.25 0.5 0.5 0.75 9\n"
            "SetDrawColor 0 0 0 1\n"
            "DrawStretchPic 100 46 8 12 0.25 0.5 0.5 0.75 9\n"
            "SetDrawColor none\n");
  cls.fontLoaded = 0;
}

}  // namespace

namespace {

TEST(DisconnectCommand, LeavesAConnectionAndShowsTheMainMenu) {
  // nothing to leave: nothing happens
  EXPECT_EQ(Console("disconnect"), "");
  cls.state = CONN_CONNECTED;
  Y_strncpyz(cls.servername, "127.0.0.1:27961", sizeof(cls.servername));
  Y_strncpyz(clc.serverMessage, "bye", sizeof(clc.serverMessage));
  cl.timeoutcount = 3;
  const std::string out = Console("disconnect");
  EXPECT_NE(out.find("Disconnected from 127.0.0.1:27961\n"), std::string::npos) << out;
  EXPECT_EQ(cltest::LinesStartingWith(out, "ui: "), "ui: shutdown\nui: version\nui: init 0\n"
                                                    "ui: menu 1\n");
  EXPECT_EQ(cls.state, CONN_DISCONNECTED);
  EXPECT_STREQ(clc.serverMessage, "");
  EXPECT_EQ(cl.timeoutcount, 0);
  EXPECT_STREQ(Cvar_VariableString("sv_cheats"), "1");
  cls.servername[0] = 0;
}

}  // namespace
