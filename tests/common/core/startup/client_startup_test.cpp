// Start-up as a client program: the client's part of the order, the first-run
// cinematics, and the stand-ins the client programs run with for now.
#include <cstring>

#include "renderer/renderer_standin.h"
#include "tests/common/core/startup/startup_env.h"

namespace {

TEST(ClientStartup, StartsTheClientInOrderAndQueuesTheFirstRunCinematics) {
  // Comparing whole vectors pins the order as well as the calls, with no further call allowed.
  EXPECT_EQ(startup::InitClientCalls(),
            (std::vector<std::string>{"KeyRegisterCommands", "Init", "StartSubsystems"}));
  // no start-up command was given: the logo runs and the intro is next, once
  EXPECT_STREQ(Cvar_VariableString("nextmap"), "cinematic intro.RoQ");
  EXPECT_EQ(Cvar_VariableIntegerValue("com_introplayed"), 1);
  EXPECT_STREQ(Cvar_VariableString("ui_singlePlayerActive"), "0");
  // The output holds other text too, so these lines are searched for.
  EXPECT_NE(startup::InitOutput().find("execing default.cfg"), std::string::npos);
  EXPECT_NE(startup::InitOutput().find("--- Common Initialization Complete ---\n"),
            std::string::npos);
  EXPECT_EQ(Cvar_VariableIntegerValue("dedicated"), 0);
  EXPECT_FALSE(Com_IsDedicatedProgram());
  EXPECT_STREQ(Hist_FileName(), "yxhistory");
}

TEST(ClientStartup, RegistersTheFrameCvarsWithTheirRanges) {
  struct {
    const char *name, *value, *mins, *maxs;
  } cases[] = {{"com_maxfps", "125", "0", "1000"}, {"com_maxfpsUnfocused", "60", "0", "1000"},
               {"com_yieldCPU", "1", "0", "16"},   {"logfile", "0", "0", "4"},
               {"journal", "0", "0", "2"},         {"vm_rtChecks", "15", "0", "15"},
               {"dedicated", "0", "0", "2"},       {"com_hunkMegs", "64", "64", "2047"}};
  for (const auto &c : cases) {
    const cvar_t *cv = Cvar_FindVar(c.name);
    // Stops the test on a missing cvar, since cv is dereferenced next.
    ASSERT_NE(cv, nullptr) << c.name;
    // com_hunkMegs is the exception: its reset string must be "128", whatever its row says. The
    // comparison goes through std::string because == on two char pointers would compare addresses.
    EXPECT_STREQ(cv->resetString, c.name == std::string("com_hunkMegs") ? "128" : c.value)
        << c.name;
    ASSERT_TRUE(cv->mins && cv->maxs) << c.name;
    EXPECT_STREQ(cv->mins, c.mins) << c.name;
    EXPECT_STREQ(cv->maxs, c.maxs) << c.name;
  }
  const unsigned protocol = Cvar_Flags("protocol");
  EXPECT_TRUE(protocol & CVAR_ROM);
  EXPECT_TRUE(protocol & CVAR_SERVERINFO);
  // Registered by the program, the cvar must not carry the flag for user-created ones.
  EXPECT_FALSE(protocol & CVAR_USER_CREATED);
  EXPECT_STREQ(Cvar_VariableString("version"), Com_VersionText());
  EXPECT_STREQ(Cvar_VariableString("//trap_GetValue"), "700");
}

TEST(RendererStandin, RefusesOtherInterfaceVersions) {
  // A version other than REF_API_VERSION yields null instead of the table.
  EXPECT_EQ(RE_NullGetRefInterface(7, nullptr), nullptr);
  const rendererExports_t *re = RE_NullGetRefInterface(REF_API_VERSION, nullptr);
  ASSERT_NE(re, nullptr);
  rendererConfig_t config;
  // Filled with 0xff, so values the renderer leaves unwritten would not pass: a signed field would
  // read -1, failing both the check for 0 and the one for a positive size.
  memset(&config, 0xff, sizeof(config));
  re->StartRegistration(&config);
  EXPECT_EQ(config.vidWidth, 640);
  EXPECT_EQ(config.stereoEnabled, 0);
  EXPECT_GT(config.maxTextureSize, 0);
}

}  // namespace
