// The library set up on the fake import table, for the tests of the area system.
#pragma once

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "aaswriter.h"

#include "botlib/be_interface.h"
#include "tests/support/botimport_fake.h"
#include "tests/support/dvtest.h"

class AasLibraryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    be = BotLibGetAPI(BOTLIB_API_VERSION, fake.table());
    ASSERT_NE(be, nullptr);
    fake.files["botfiles/weapons.c"] = "";
    fake.files["botfiles/items.c"] = "";
    ASSERT_EQ(be->BotLibSetup(), 0);
    fake.prints.clear();
  }
  void TearDown() override {
    be->BotLibShutdown();
    memset(&botimport, 0, sizeof(botimport));
  }
  // Writes the level's area file (changed first, when asked) and loads it as its map.
  aaswriter::World LoadLevel(const aaswriter::Level &level,
                             const std::function<void(aaswriter::World &)> &change = {}) {
    aaswriter::World w = aaswriter::BuildWorld(level);
    if (change) change(w);
    const std::vector<uint8_t> bytes = aaswriter::Serialize(w, 0);
    fake.files["maps/" + level.name + ".aas"] = std::string(bytes.begin(), bytes.end());
    EXPECT_EQ(be->BotLoadMap((void *)level.name.c_str()), BL_OK);
    fake.prints.clear();
    return w;
  }
  dvtest::FakeBotImports fake;
  botExportTable_t *be = nullptr;
};
