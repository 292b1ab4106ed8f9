// The library set up on the fake import table, for the tests of the area system.
#pragma once

#include <cstring>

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
  dvtest::FakeBotImports fake;
  botExportTable_t *be = nullptr;
};
