// The dedicated program carries no sound code.
#include <cstdio>
#include <string>

#include "tests/sound/sound_env.h"

namespace {

TEST(SoundProgram, TheDedicatedProgramLinksNoSoundCode) {
  // DV_DED_PROGRAM is pasted in as a string literal, and -C demangles the names so that they can
  // be searched in their source form.
  const std::string command = std::string("nm -C ") + DV_DED_PROGRAM;
  FILE *p = popen(command.c_str(), "r");
  ASSERT_NE(p, nullptr);
  std::string symbols;
  char line[4096];
  while (fgets(line, sizeof(line), p)) {
    symbols += line;
  }
  ASSERT_EQ(pclose(p), 0);
  ASSERT_NE(symbols.find("Com_Init("), std::string::npos);  // the table is readable
  // The leading space and the opening parenthesis pin whole function names, so a longer name that
  // merely ends in one of these does not match.
  for (const char *name : {" S_Init(", " S_Shutdown(", " S_RegisterSound(", " S_FindName(",
                           " S_DmaInit(", " WAV_Load(", " SNDDMA_Init(", " S_LoadSound("}) {
    EXPECT_EQ(symbols.find(name), std::string::npos) << name;
  }
}

}  // namespace
