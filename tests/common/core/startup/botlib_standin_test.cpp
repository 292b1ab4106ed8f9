// The stand-in bot library answers as the library does before setup.
#include <cstdarg>
#include <cstring>
#include <string>

#include "botlib/botlib_standin.h"
#include "tests/support/dvtest.h"

namespace {

// Collects each message as "type:text". It is not cleared between tests, so the exact comparison
// below needs it empty beforehand.
std::string g_printed;
void Print(int type, const char *fmt, ...) {
  char buf[256];
  va_list ap;
  va_start(ap, fmt);
  vsnprintf(buf, sizeof(buf), fmt, ap);
  va_end(ap);
  g_printed += std::to_string(type) + ":" + buf;
}

TEST(BotlibStandin, RefusesOtherVersionsThroughTheImportPrint) {
  botImportTable_t importTable{};
  // The refusal is reported through this pointer, so it must be set before the call.
  importTable.Print = Print;
  EXPECT_EQ(BotLibGetAPI(3, &importTable), nullptr);
  EXPECT_EQ(g_printed, "1:Mismatched BOTLIB_API_VERSION: expected 2, got 3\n");
  EXPECT_NE(BotLibGetAPI(BOTLIB_API_VERSION, &importTable), nullptr);
}

TEST(BotlibStandin, EverySlotIsSetAndAnswersAsBeforeSetup) {
  botExportTable_t *be = BotLibGetAPI(BOTLIB_API_VERSION, nullptr);
  ASSERT_NE(be, nullptr);
  void *slots[134];
  // Views the table as plain pointers so a slot left null is found by its index; the copy reads
  // 134 of them, so the table must be at least that large.
  memcpy(slots, be, sizeof(slots));
  for (int i = 0; i < 134; i++) {
    EXPECT_NE(slots[i], nullptr) << "slot " << i;
  }
  EXPECT_EQ(be->BotLibShutdown(), 1);
  EXPECT_EQ(be->BotStartFrame(1.5f), 1);
  EXPECT_EQ(be->BotLoadMap((void *)"sample"), 1);
  EXPECT_EQ(be->BotUpdateEntity(3, nullptr), 1);
  EXPECT_EQ(be->AAS_Initialized(), 0);
  EXPECT_EQ(be->AAS_Time(), 0.0f);
  EXPECT_EQ(be->PC_LoadSourceHandle((void *)"x.c"), 0);
  // Starts non-empty to show that the failing lookup still empties the buffer.
  char value[8] = "junk";
  EXPECT_EQ(be->BotLibVarGet((void *)"name", value, sizeof(value)), 0);
  EXPECT_STREQ(value, "");
}

}  // namespace
