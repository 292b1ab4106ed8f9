// Bot glue: forwards to the library's export slots, the import services, bot slots
// and debug polygons.
#include <cstdarg>
#include <cstring>
#include <filesystem>
#include <string>

#include "server/sv_botlib.h"
#include "tests/server/server_env.h"

namespace {

using svtest::Pointer;
using svtest::ScratchAddress;
using svtest::SpawnSample;
using svtest::Trap;

// The recorders below append one line per call, so comparing the whole list checks arguments,
// order and number of calls together. A test clears it before its first trap.
std::vector<std::string> g_calls;
// Writes a pointer as "@" and its decimal value, so an address translated by the server can be
// compared as text with Pointer() of the same module address.
std::string P(const void *p) { return p ? "@" + std::to_string((uintptr_t)p) : "null"; }

void RecMove(int c, void *dir, float speed) {
  g_calls.push_back("EA_Move " + std::to_string(c) + " " + P(dir) + " " + std::to_string(speed));
}
// 0.25 has an exact binary form, so the test can compare it for equality after its trip through an
// integer result.
float RecBoundedFloat(int c, int i, float lo, float hi) {
  g_calls.push_back("Bounded " + std::to_string(c) + " " + std::to_string(i) + " " +
                    std::to_string(lo) + " " + std::to_string(hi));
  return 0.25f;
}
int RecPredict(void *a, int b, void *c, int d, int e, void *f, void *g, int h, int i, float j,
               int k, int l, int m) {
  g_calls.push_back("Predict " + P(a) + " " + std::to_string(b) + " " + P(c) + " " +
                    std::to_string(d) + " " + std::to_string(e) + " " + P(f) + " " + P(g) + " " +
                    std::to_string(h) + " " + std::to_string(i) + " " + std::to_string(j) + " " +
                    std::to_string(k) + " " + std::to_string(l) + " " + std::to_string(m));
  return 77;
}
void RecSynonyms(void *text, int size, int context) {
  g_calls.push_back("Synonyms " + P(text) + " " + std::to_string(size) + " " +
                    std::to_string(context));
}
// Reads the "ip" key of client 3 while the call is still running, which shows what the server has
// put into the userinfo by the time the library is entered.
int RecWeights(int ws, void *file) {
  g_calls.push_back("Weights " + std::to_string(ws) + " " + P(file) + " " +
                    Info_ValueForKey(svs.clients[3].userinfo, "ip"));
  return 5;
}
void RecInitialChat(int cs, void *type, int mcontext, void *v0, void *v1, void *v2, void *v3,
                    void *v4, void *v5, void *v6, void *v7) {
  g_calls.push_back("InitialChat " + std::to_string(cs) + " " + P(type) + " " +
                    std::to_string(mcontext) + " " + P(v0) + " " + P(v1) + " " + P(v2) + " " +
                    P(v3) + " " + P(v4) + " " + P(v5) + " " + P(v6) + " " + P(v7));
}

// Installs a copy of the real export table with six slots swapped for recorders, issues the
// matching traps and compares the recorded lines. Only the copy is changed, so the library's own
// table can be put back at the end.
TEST(BotGlue, ForwardsHandTranslatedArgumentsToTheirSlotsInOrder) {
  SpawnSample(1);
  botExportTable_t table;
  memcpy(&table, BotLibGetAPI(BOTLIB_API_VERSION, SV_BotImportTable()), sizeof(table));
  table.EA_Move = RecMove;
  table.BotCharacteristicBoundedFloat = RecBoundedFloat;
  table.AAS_PredictClientMovement = RecPredict;
  table.BotReplaceSynonyms = RecSynonyms;
  table.BotLoadWeaponWeights = RecWeights;
  table.BotInitialChat = RecInitialChat;
  SV_BotSetExportTable(&table);
  g_calls.clear();
  const int32_t s = ScratchAddress();
  // Floats travel through a trap as their bit pattern in an integer word: 320.0f is passed as
  // 0x43A00000, not as 320.
  auto bits = [](float f) {
    int32_t b;
    memcpy(&b, &f, 4);
    return (intptr_t)b;
  };
  // Makes client 3 look like a bot in use for the weights call, whose recorder is expected to read
  // "bot" from that client's userinfo.
  svs.clients[3].state = CS_ACTIVE;
  svs.clients[3].netchan.remoteAddress.type = ADR_BOT;

  EXPECT_EQ(Trap({419, 2, s, bits(320.0f)}), 0);
  const intptr_t r = Trap({503, 1, 4, bits(0.5f), bits(2.0f)});
  // The float result comes back the same way, as bits in the low 32 bits of the return word, so it
  // is copied out rather than converted.
  int32_t rb = (int32_t)r;
  float rf;
  memcpy(&rf, &rb, 4);
  EXPECT_EQ(rf, 0.25f);
  EXPECT_EQ(Trap({318, s, 1, s + 4, 2, 3, s + 8, s + 12, 4, 5, bits(1.5f), 6, 7, 8}), 77);
  // The module passes just the text address and the context. The size of 1024 in the expected line
  // is supplied by the server.
  Trap({521, s, 9});
  EXPECT_EQ(Trap({560, 4, s}), 5);
  // The last string address is 0 and must reach the library as a null pointer, not as the start of
  // the module's memory.
  Trap({513, 1, s, 2, s + 1, s + 2, s + 3, s + 4, s + 5, s + 6, s + 7, 0});

  const std::string p0 = P(Pointer(s));
  const std::vector<std::string> expect = {
      "EA_Move 2 " + p0 + " 320.000000",
      "Bounded 1 4 0.500000 2.000000",
      "Predict " + p0 + " 1 " + P(Pointer(s + 4)) + " 2 3 " + P(Pointer(s + 8)) + " " +
          P(Pointer(s + 12)) + " 4 5 1.500000 6 7 8",
      "Synonyms " + p0 + " 1024 9",
      "Weights 4 " + p0 + " bot",
      "InitialChat 1 " + p0 + " 2 " + P(Pointer(s + 1)) + " " + P(Pointer(s + 2)) + " " +
          P(Pointer(s + 3)) + " " + P(Pointer(s + 4)) + " " + P(Pointer(s + 5)) + " " +
          P(Pointer(s + 6)) + " " + P(Pointer(s + 7)) + " null",
  };
  EXPECT_EQ(g_calls, expect);
  // The client slots and the export table outlive this test, so both are put back for the ones
  // that follow.
  svs.clients[3].state = CS_FREE;
  svs.clients[3].netchan.remoteAddress.type = ADR_BAD;
  SV_BotSetExportTable(BotLibGetAPI(BOTLIB_API_VERSION, SV_BotImportTable()));
}

// With 4 slots of which 2 are private, slots 0 and 1 are passed over: the allocations give 2, then
// 3, then -1 once no slot is left.
TEST(BotGlue, BotSlotsSkipPrivateOnesAndFreeingClearsTheBotFlag) {
  // Stops any running server first, so that the spawn below starts with the new slot counts.
  SV_Shutdown("test");
  Cvar_Set("sv_maxclients", "4");
  Cvar_Set("sv_privateClients", "2");
  SpawnSample(0);
  // the first bot slot was last held by a player from abroad
  svs.clients[2].countryName = SV_CountryName("DE");
  EXPECT_EQ(Trap({G_BOT_ALLOCATE_CLIENT}), 2);
  EXPECT_EQ(Trap({G_BOT_ALLOCATE_CLIENT}), 3);
  EXPECT_EQ(Trap({G_BOT_ALLOCATE_CLIENT}), -1);
  serverClient_t *cl = &svs.clients[2];
  EXPECT_EQ(cl->state, CS_ACTIVE);
  EXPECT_EQ(cl->netchan.remoteAddress.type, ADR_BOT);
  // The country left by the previous holder must be overwritten, or the location list would show
  // the bot under it.
  EXPECT_STREQ(cl->countryName, "BOT");
  Y_strncpyz(cl->name, "Botty", sizeof(cl->name));
  {
    dvtest::PrintCapture capture;
    SV_PrintLocations(nullptr);
    EXPECT_NE(capture.text().find(" 2 Botty^7    BOT\n"), std::string::npos) << capture.text();
  }
  EXPECT_EQ(cl->snapshotMsec, 50);
  EXPECT_EQ(cl->gentity, SV_GentityForNumber(2));
  // Set by hand so that the check after the free has a bit to see cleared.
  cl->gentity->r.serverFlags |= SVF_BOTCLIENT;
  Trap({G_BOT_FREE_CLIENT, 2});
  EXPECT_EQ(cl->state, CS_FREE);
  EXPECT_EQ(cl->gentity->r.serverFlags & SVF_BOTCLIENT, 0);
  // With 4 clients the valid numbers are 0 to 3, so 4 is the first one out of range.
  EXPECT_EQ(svtest::TrapError({G_BOT_FREE_CLIENT, 4}), "SV_BotFreeClient: bad clientNum: 4");
  // A slot whose game entity the module never located is not handed out.
  SpawnSample(0);
  // Two entities means numbers 0 and 1, so slots 2 and 3 are free but have no entity behind them.
  level.numEntities = 2;
  EXPECT_EQ(Trap({G_BOT_ALLOCATE_CLIENT}), -1);
  // Restores the slot counts for later tests; the shutdown makes the next spawn start a new server
  // with them.
  Cvar_Set("sv_privateClients", "0");
  Cvar_Set("sv_maxclients", "8");
  SV_Shutdown("test");
}

TEST(BotGlue, ServerCommandsReachABotOnceEach) {
  SpawnSample(0);
  serverClient_t *cl = &svs.clients[1];
  cl->state = CS_ACTIVE;
  SV_SendReliableText(cl, "cs 5 \"x\"");
  char buf[64] = "untouched";
  EXPECT_EQ(SV_BotNextConsoleMessage(1, buf, sizeof(buf)), 1);
  EXPECT_STREQ(buf, "cs 5 \"x\"");
  // The buffer is refilled so that an empty queue can be told apart: the call returns 0 and leaves
  // the text alone. A client number out of range, such as 99, also gives 0.
  strcpy(buf, "untouched");
  EXPECT_EQ(SV_BotNextConsoleMessage(1, buf, sizeof(buf)), 0);
  EXPECT_STREQ(buf, "untouched");
  EXPECT_EQ(SV_BotNextConsoleMessage(99, buf, sizeof(buf)), 0);
  cl->state = CS_FREE;
}

TEST(BotGlue, ImportPrintTypesAndInlineModelBounds) {
  SpawnSample(0);
  const botImportTable_t *bi = SV_BotImportTable();
  struct Case {
    int type;
    const char *out;
  };
  // Types 1 to 4 print the message with their own prefix, or none for type 1. For 0 and 6 the
  // message itself is dropped and a fixed line is printed instead.
  const Case cases[] = {{1, "x"}, {2, "^3Warning: x"}, {3, "^1Error: x"}, {4, "^1Fatal: x"},
                        {0, "unknown print type\n"}, {6, "unknown print type\n"}};
  for (const Case &c : cases) {
    dvtest::PrintCapture capture;
    bi->Print(c.type, "%s", "x");
    EXPECT_EQ(capture.text(), c.out) << c.type;
  }
  // The origin starts at non-zero values so that the zero expected later proves the call wrote it.
  vec3_t mins, maxs, origin = {5, 5, 5}, want0, want1;
  CM_GetModelBounds(CM_InlineModel(1), want0, want1);
  const vec3_t flat = {0, 0, 0}, turned = {0, 90, 0};
  bi->BSPModelMinsMaxsOrigin(1, flat, mins, maxs, origin);
  EXPECT_EQ(mins[0], want0[0]);
  EXPECT_EQ(maxs[2], want1[2]);
  EXPECT_EQ(origin[0], 0.0f);
  // With a rotation the tight box no longer holds, so the bounds become a cube reaching the
  // model's radius along each axis. The origin may be null when the caller does not want it.
  bi->BSPModelMinsMaxsOrigin(1, turned, mins, maxs, nullptr);
  const float r = RadiusFromBounds(want0, want1);
  EXPECT_EQ(mins[1], -r);
  EXPECT_EQ(maxs[0], r);
  EXPECT_EQ(bi->AvailableMemory(), 0x40000000);
}

TEST(BotGlue, DebugPolygonsStartAtOneAndLinesAreThinQuads) {
  SpawnSample(0);
  const botImportTable_t *bi = SV_BotImportTable();
  // "bot_maxdebugpolys" 2: entry 0 is never handed out, so one entry exists.
  const vec3_t pts[3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
  const int first = bi->DebugPolygonCreate(4, 3, pts);
  EXPECT_EQ(first, 1);
  // The single entry is taken, so the result is 0. That cannot be confused with a handle, because
  // handles start at 1.
  EXPECT_EQ(bi->DebugPolygonCreate(4, 3, pts), 0);
  bi->DebugPolygonDelete(first);
  // Lines come from the same pool as polygons: this one gets number 1 only because the polygon was
  // deleted just before.
  const int line = bi->DebugLineCreate();
  EXPECT_EQ(line, 1);
  const vec3_t start = {0, 0, 0}, end = {0, 0, 10};
  bi->DebugLineShow(line, start, end, 2);
  // The draw callback is a plain function pointer, so the lambda cannot capture anything; static
  // variables can be used in it without a capture.
  static std::vector<float> drawn;
  static int drawnColor;
  drawn.clear();
  SV_DrawBotDebugPolygons([](int color, int n, float *p) {
    drawnColor = color;
    drawn.assign(p, p + 3 * n);
  });
  EXPECT_EQ(drawnColor, 2);
  // The line runs from z 0 to z 10 and is widened by 2 units to each side along x, giving four
  // corners of three floats each, in order around the quad.
  EXPECT_EQ(drawn, (std::vector<float>{2, 0, 0, -2, 0, 0, -2, 0, 10, 2, 0, 10}));
  bi->DebugLineDelete(line);
  bi->DebugLineShow(99, start, end, 2);  // out of range: ignored
}

// The library the server binds is the real one: its texts come through the import
// print, its records through the module's memory. With bots on, the sample module sets
// it up with a level that has an area file; the sample level has none, and the module
// leaves the library alone there without a word.
TEST(BotGlue, TheModulesCallsReachTheBotLibrary) {
  Cvar_Set("bot_enable", "1");
  const std::string spawned = SpawnSample(1);
  EXPECT_EQ(spawned.find("BotLib"), std::string::npos) << spawned;
  const int32_t s = ScratchAddress();
  auto put = [](int32_t at, const void *data, size_t n) { memcpy(Pointer(at), data, n); };
  auto bits = [](float f) {
    int32_t b;
    memcpy(&b, &f, 4);
    return (intptr_t)b;
  };
  {
    dvtest::PrintCapture capture;
    EXPECT_EQ(Trap({BOTLIB_START_FRAME, bits(0.05f)}), 1);
    EXPECT_EQ(capture.text(), "^1Error: BotStartFrame: bot library used before being setup\n");
  }
  // Nothing set up, nothing to shut down.
  EXPECT_EQ(Trap({BOTLIB_SHUTDOWN}), 1);
  // The lengths include the terminating zero: 10 letters and 1 for the name, 1 digit and 1 for the
  // value. Name, value and result sit 16 bytes apart so that they do not overlap.
  put(s, "maxclients", 11);
  put(s + 16, "8", 2);
  EXPECT_EQ(Trap({BOTLIB_LIBVAR_SET, s, s + 16}), 0);
  EXPECT_EQ(Trap({BOTLIB_LIBVAR_GET, s, s + 32, 16}), 0);
  EXPECT_STREQ((const char *)Pointer(s + 32), "8");

  // An area file, if a broken one, has the module set the library up with the level
  // (a setup outside a level's load would take hunk memory the server no longer gives).
  const std::string maps = std::string(Cvar_VariableString("fs_homepath")) + "/yxdv4/maps";
  std::filesystem::create_directories(maps);
  // Opening and closing the file leaves it empty, which is enough for the module to find an area
  // file.
  FILE *f = fopen((maps + "/sample.aas").c_str(), "wb");
  ASSERT_NE(f, nullptr);
  fclose(f);
  const std::string broken = SpawnSample(1);
  // Removed right after the spawn and before any check, so later spawns of the sample level find
  // no area file again.
  std::filesystem::remove(maps + "/sample.aas");
  EXPECT_NE(broken.find("------- BotLib Initialization -------\n"), std::string::npos) << broken;
  const float dir[3] = {0, 1, 0};
  put(s, dir, sizeof(dir));
  // The requested speed of 900 is above the limit and comes back as 400 in the input record below,
  // while the direction and think time pass through unchanged.
  EXPECT_EQ(Trap({419, 2, s, bits(900.0f)}), 0);
  EXPECT_EQ(Trap({422, 2, bits(0.1f), s + 64}), 0);
  botInput_t in;
  memcpy(&in, Pointer(s + 64), sizeof(in));
  EXPECT_EQ(in.thinkTime, 0.1f);
  EXPECT_EQ(in.dir[1], 1.0f);
  EXPECT_EQ(in.speed, 400.0f);
  {
    dvtest::PrintCapture capture;
    // A null map name is accepted: just the heading and the closing line are printed, and the
    // result is 0.
    EXPECT_EQ(Trap({BOTLIB_LOAD_MAP, 0}), 0);
    EXPECT_EQ(capture.text(),
              "------------ Map Loading ------------\n"
              "-------------------------------------\n");
  }
  // A map restart keeps the library; the level's end shuts it down.
  Cmd_ExecuteString("map_restart 0");
  // The same call returned 1 before the setup, so 0 here shows that the library is still set up
  // after the restart.
  EXPECT_EQ(Trap({BOTLIB_START_FRAME, bits(0.05f)}), 0);
  SV_Shutdown("test");
  // After the level's end the library is already down, so closing it again gives 1, the same
  // result as the shutdown before any setup.
  EXPECT_EQ(SV_BotLibClose(), 1);
}

// What the library fills or reads field by field must be an aligned record, and there
// when the call needs it.
TEST(BotGlue, RecordsForTheLibraryAreAlignedAndPresent) {
  SpawnSample(1);
  const int32_t s = ScratchAddress();
  char hex[16];
  snprintf(hex, sizeof(hex), "%x", (unsigned)(s + 1));
  // The first word is the call number and the rest are its arguments. An empty error text means
  // that the call must go through.
  const struct {
    std::vector<intptr_t> words;
    std::string error;
  } cases[] = {
      {{309, 0}, "SV_DispatchGameTrap: NULL address in call 309"},
      {{309, s + 1}, std::string("SV_DispatchGameTrap: misaligned address 0x") + hex + " in call 309"},
      {{312, 1, s, s + 1}, std::string("SV_DispatchGameTrap: misaligned address 0x") + hex + " in call 312"},
      {{313, 1, s, 0}, "SV_DispatchGameTrap: NULL address in call 313"},
      {{314, 1, s, 0}, "SV_DispatchGameTrap: NULL address in call 314"},
      {{207, 1, s + 1}, std::string("SV_DispatchGameTrap: misaligned address 0x") + hex + " in call 207"},
      {{207, 1, 0}, ""},  // no state: the entity goes
      {{312, 1, s, s}, ""},
  };
  for (const auto &c : cases) {
    // Each case gets a fresh level, so an error raised by one leaves nothing behind for the next.
    // The addresses were taken after the first spawn, so the scratch area has to keep its place
    // from one spawn to the next.
    SpawnSample(1);
    EXPECT_EQ(svtest::TrapError(c.words), c.error) << c.words[0];
  }
}

int g_shutdowns;
// The comma operator counts the call and then returns 0, whatever the count is.
int CountShutdown() { return ++g_shutdowns, 0; }

// The library's hunk blocks end with the level, so the server shuts it down after the
// module's own shutdown, whether the module did or not.
TEST(BotGlue, TheLevelsEndShutsTheLibraryDown) {
  Cvar_Set("bot_enable", "1");
  SpawnSample(0);
  botExportTable_t table;
  memcpy(&table, BotLibGetAPI(BOTLIB_API_VERSION, SV_BotImportTable()), sizeof(table));
  table.BotLibShutdown = CountShutdown;
  SV_BotSetExportTable(&table);
  // Cleared just before the shutdown, so the count covers the level's end alone.
  g_shutdowns = 0;
  SV_Shutdown("test");
  EXPECT_EQ(g_shutdowns, 2);  // the module's and the server's
  // The real table must be back before the close below, which would otherwise reach the counting
  // stub and return 0.
  SV_BotSetExportTable(BotLibGetAPI(BOTLIB_API_VERSION, SV_BotImportTable()));
  EXPECT_EQ(SV_BotLibClose(), 1);  // the real library, never set up on the sample level
}

TEST(BotGlue, SetupIsRefusedWhileBotsAreDisabled) {
  SpawnSample(0);
  // The refusal for disabled bots gives 0 and is separate from the missing library, which gives -1
  // and an error line.
  level.botEnabled = 0;
  EXPECT_EQ(Trap({BOTLIB_SETUP}), 0);
  // Enabled again so that the next setup gets past that refusal and meets the missing export
  // table.
  level.botEnabled = 1;
  SV_BotSetExportTable(nullptr);
  dvtest::PrintCapture capture;
  EXPECT_EQ(Trap({BOTLIB_SETUP}), -1);
  EXPECT_EQ(capture.text(), "^1Error: SV_BotLibSetup without SV_BotInitBotLib\n");
  EXPECT_EQ(Trap({BOTLIB_SHUTDOWN}), -1);
  // Later tests expect the real library to be bound.
  SV_BotSetExportTable(BotLibGetAPI(BOTLIB_API_VERSION, SV_BotImportTable()));
}

}  // namespace
