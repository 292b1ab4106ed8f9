// Skins: ".skin" files and single-shader names, the table's limits and "skinlist".
#include "tests/renderer/model_fixture.h"

namespace {

using modeltest::Reads;
using ::testing::HasSubstr;

class SkinTest : public modeltest::ModelTest {
 protected:
  // Returns the handle, where 0 is the default skin. If printed is given, it is replaced by the
  // messages of this one call.
  rhandle_t Register(const std::string &name, std::string *printed = nullptr) {
    dvtest::PrintCapture capture;
    capture.clear();
    const rhandle_t h = re->RegisterSkin(name.c_str());
    if (printed) *printed = capture.text();
    return h;
  }
};

// The tag_head line names no shader and adds no surface, which leaves two. Surface names are
// lower-cased, and the shader name loses its ".tga".
TEST_F(SkinTest, SurfaceLinesMapLowerCasedNamesToShaders) {
  WriteText("models/a.skin", "H_Head,models/players/a/head.tga\n// note\ntag_head,\n/* c */ \"Torso\" models/t\n");
  const rhandle_t h = Register("models/a.skin");
  ASSERT_GT(h, 0);
  const skin_t *skin = R_GetSkinByHandle(h);
  ASSERT_EQ(skin->numSurfaces, 2);
  EXPECT_STREQ(skin->surfaces[0].name, "h_head");
  EXPECT_STREQ(skin->surfaces[0].shader->name, "models/players/a/head");
  EXPECT_STREQ(skin->surfaces[1].name, "torso");
  EXPECT_STREQ(skin->surfaces[1].shader->name, "models/t");
  // The second registration answers from the table.
  Reads().clear();
  // The log was just cleared, so an empty list proves that the file was not opened again. The
  // table lookup ignores case.
  EXPECT_EQ(Register("MODELS/A.skin"), h);
  EXPECT_TRUE(Reads().empty());
}

TEST_F(SkinTest, MoreThan256SurfacesKeepTheFirst256) {
  std::string text;
  for (int i = 0; i < 300; i++) text += "s" + std::to_string(i) + ",models/s\n";
  WriteText("models/many.skin", text);
  std::string printed;
  const rhandle_t h = Register("models/many.skin", &printed);
  ASSERT_GT(h, 0);
  // The first 256 lines are kept, so the last stored surface is s255. The warning still counts all
  // 300 lines.
  EXPECT_EQ(R_GetSkinByHandle(h)->numSurfaces, 256);
  EXPECT_STREQ(R_GetSkinByHandle(h)->surfaces[255].name, "s255");
  EXPECT_EQ(printed, "^3WARNING: Ignoring excess surfaces (found 300, max is 256) in skin 'models/many.skin'!\n");
}

TEST_F(SkinTest, AMissingFileGivesTheDefaultSkinNowAndLater) {
  EXPECT_EQ(Register("models/none.skin"), 0);
  Reads().clear();
  // The failure is remembered under the name, so asking again gives 0 without another read.
  EXPECT_EQ(Register("models/none.skin"), 0);
  EXPECT_TRUE(Reads().empty());
  // A file that exists but lists no surfaces ends the same way as a missing one.
  WriteText("models/empty.skin", "// nothing\n");
  EXPECT_EQ(Register("models/empty.skin"), 0);
  EXPECT_STREQ(R_GetSkinByHandle(0)->name, "<default skin>");
  EXPECT_EQ(R_GetSkinByHandle(0)->surfaces[0].shader, tr.defaultShader);
  // A handle beyond the table falls back to the default skin, so callers get a usable skin.
  EXPECT_EQ(R_GetSkinByHandle(99), R_GetSkinByHandle(0));
}

TEST_F(SkinTest, OtherNamesAreSingleShaderSkins) {
  // The ending is matched by case, so "models/b.SKIN" is a shader name and not a skin file. "x" is
  // shorter than the ending itself.
  for (const char *name : {"x", "models/b.SKIN", "models/plain"}) {
    SCOPED_TRACE(name);
    const rhandle_t h = Register(name);
    ASSERT_GT(h, 0);
    const skin_t *skin = R_GetSkinByHandle(h);
    ASSERT_EQ(skin->numSurfaces, 1);
    EXPECT_STREQ(skin->surfaces[0].name, "");
  }
}

TEST_F(SkinTest, NamesAndTheTableHaveLimits) {
  Set("developer", "1");
  std::string printed;
  // 64 characters leave no room for the terminating zero, while 63 still fit.
  EXPECT_EQ(Register(std::string(64, 'k'), &printed), 0);
  EXPECT_EQ(printed, "^5Skin name exceeds MAX_YPATH\n");
  EXPECT_GT(Register(std::string(63, 'k')), 0);
  EXPECT_EQ(Register("", &printed), 0);
  EXPECT_EQ(printed, "^5Empty name passed to RE_RegisterSkin\n");
  Set("developer", "0");
  {
    // Each name is built from the current count, so it is new and the table grows by one each
    // round until it is full. The block ends this capture before Register opens its own.
    dvtest::PrintCapture quiet;
    while (R_NumSkins() < MAX_SKINS) re->RegisterSkin(("s" + std::to_string(R_NumSkins())).c_str());
  }
  EXPECT_EQ(Register("one/more", &printed), 0);
  EXPECT_EQ(printed, "^3WARNING: RE_RegisterSkin( 'one/more' ) MAX_SKINS hit\n");
}

// Skins are listed by handle, with the default skin as 0. Single-shader skins have an empty
// surface name, so nothing stands before their "=".
TEST_F(SkinTest, SkinListShowsEverySkinAndSurface) {
  WriteText("models/l.skin", "head,models/h\n");
  Register("models/l.skin");
  Register("models/single");
  EXPECT_EQ(Command("skinlist"),
            "------------------\n"
            "  0:<default skin> (1 surfaces)\n"
            "        = <default>\n"
            "  1:models/l.skin (1 surfaces)\n"
            "       head = models/h\n"
            "  2:models/single (1 surfaces)\n"
            "        = models/single\n"
            "------------------\n");
}

TEST(SkinToken, SplitsAtSpacesCommasAndQuotes) {
  const char *text = "a,b \"c d\" // x\n e /*y*/f";
  const char *cursor = text;
  char token[1024];
  std::vector<std::string> tokens;
  for (;;) {
    R_SkinToken(&cursor, token);
    // An empty token marks the end of the text.
    if (!token[0]) break;
    tokens.push_back(token);
    // The cursor is left on the comma that ended a token, so the caller has to step over it.
    if (*cursor == ',') cursor++;
  }
  EXPECT_EQ(tokens, (std::vector<std::string>{"a", "b", "c d", "e", "f"}));
  // A null cursor is allowed: it stays null and the token comes back empty.
  const char *none = nullptr;
  R_SkinToken(&none, token);
  EXPECT_EQ(none, nullptr);
  EXPECT_STREQ(token, "");
}

}  // namespace
