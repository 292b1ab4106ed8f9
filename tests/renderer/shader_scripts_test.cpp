// The shader script files read at renderer start: which definition of a name wins
// across kinds, files and within a file, lookups by name, the brace check with its
// exact messages, the stock patches, and files that cannot be read.
#include <filesystem>
#include <fstream>

#include "renderer/rf_shader.h"
#include "tests/renderer/rf_fixture.h"

namespace {

using rftest::RendererTest;

// Each test writes its scripts with Write, then calls Start(), which reads them, and then asks
// Find what a name resolves to. A file written after Start() counts only once R_ScanShaderFiles
// runs again.
class ShaderScriptTest : public RendererTest {
 protected:
  void SetUp() override {
    RendererTest::SetUp();
    // A script left over from an earlier run would be read at Start and could win or lose against
    // the test's own definitions.
    std::filesystem::remove_all(Dir());
    std::filesystem::create_directories(Dir());
  }
  void TearDown() override {
    RendererTest::TearDown();
    std::filesystem::remove_all(Dir());
  }
  static std::string Dir() { return rftest::GameDir() + "/scripts"; }
  static void Write(const std::string &name, const std::string &text) {
    std::ofstream(Dir() + "/" + name, std::ios::binary) << text;
  }
  // The body found for a name, "(none)" when nothing is; an "x:" prefix marks a
  // ".shaderx" text.
  static std::string Find(const char *name) {
    // The flag is filled in by the lookup, so Find reports the kind of file as well as the text.
    qboolean extended = qfalse;
    const char *body = R_FindShaderText(name, &extended);
    if (!body) return "(none)";
    // Two tokens are enough to tell bodies apart: "{ one }" gives "{ one", and an empty body gives
    // "{ }". Parsing moves the copy p and leaves body alone.
    const char *p = body;
    std::string first = Com_ParseExt(&p, true);
    std::string second = Com_ParseExt(&p, true);
    return (extended ? "x:" : "") + first + " " + second;
  }
};

TEST_F(ShaderScriptTest, LaterKindsFilesListedFirstAndLaterDefinitionsWin) {
  Write("a.shader", "dup { one }\nsame { first }\nsame { second }\nonly/a { a }\n");
  Write("b.shader", "dup { two }\nonly/b { b }\n");
  Write("c.shaderx", "both { x }\n");
  Write("d.shader", "both { plain }\n");
  Start();
  EXPECT_EQ(Find("dup"), "{ one");
  EXPECT_EQ(Find("same"), "{ second");
  EXPECT_EQ(Find("only/b"), "{ b");
  EXPECT_EQ(Find("both"), "x:{ x");
}

// The comment inside the body is skipped, so the token after "{" is "surfaceparm".
// "textures/named.tga" is defined with its extension, and asking for the bare name does not reach
// it.
TEST_F(ShaderScriptTest, LookupsIgnoreCaseAndNamesWithExtensionsAreNeverFound) {
  Write("a.shader",
        "textures/a/b\n{\n// a note\n\tsurfaceparm nolightmap /* inline */\n}\n"
        "textures/named.tga { named }\n");
  Start();
  EXPECT_EQ(Find("TEXTURES/A/B"), "{ surfaceparm");
  EXPECT_EQ(Find("textures/named"), "(none)");
  // Only a whole name matches: "textures/a" is a mere prefix of "textures/a/b".
  EXPECT_EQ(Find("textures/a"), "(none)");
}

TEST_F(ShaderScriptTest, BraceCheckMessagesAndWhatSurvives) {
  // Set before Start(), because the scripts are read and the ^5 messages printed there.
  Set("developer", "1");
  // The stray words are followed by a proper definition here, so "kept" survives. In late.shader
  // they run to the end of the file, and the whole file goes, including the valid "good" before
  // them.
  Write("early.shader", "stray words\nkept\n{\n}\n");
  Write("late.shader", "good\n{\n}\nstray words\n");
  Write("lonely.shader", "alone\n");
  // Two braces open and one closes after "open", so the file ends inside the shader and "fine" is
  // lost with it.
  Write("open.shader", "fine { }\nopen\n{\n{ map x.tga }\n");
  Write("tail.shader", "fine2 { }\nend\n");
  const std::string printed = Start();
  EXPECT_THAT(printed, ::testing::HasSubstr(
      "^5File scripts/early.shader: shader \"stray\" on line 1 missing opening brace"
      "^5 (found \"words\" on line 1)\n"));
  EXPECT_EQ(Find("kept"), "{ }");
  EXPECT_EQ(Find("stray"), "(none)");
  EXPECT_THAT(printed, ::testing::HasSubstr(
      "^5File scripts/late.shader: shader \"stray\" on line 4 missing opening brace"
      "^5 (found \"words\" on line 4)\n^3Ignoring entire file 'scripts/late.shader' due to "
      "error.\n"));
  EXPECT_EQ(Find("good"), "(none)");
  // The text ends straight after the name, so the message has no "(found ...)" part.
  EXPECT_THAT(printed, ::testing::HasSubstr(
      "^5File scripts/lonely.shader: shader \"alone\" on line 1 missing opening brace^5\n"
      "^3Ignoring entire file 'scripts/lonely.shader' due to error.\n"));
  EXPECT_THAT(printed, ::testing::HasSubstr(
      "^3WARNING: Ignoring shader file scripts/open.shader. Shader \"open\" on line 2 "
      "missing closing brace.\n"));
  EXPECT_EQ(Find("fine"), "(none)");
  EXPECT_THAT(printed, ::testing::HasSubstr(
      "^5File scripts/tail.shader: shader \"end\" on line 2 missing opening brace^5\n"
      "^3Ignoring entire file 'scripts/tail.shader' due to error.\n"));
  EXPECT_EQ(Find("fine2"), "(none)");
}

TEST_F(ShaderScriptTest, NoFilesWarnAndLeaveNoIndex) {
  const std::string printed = Start();
  EXPECT_THAT(printed, ::testing::HasSubstr("Initializing Shaders\n"));
  EXPECT_THAT(printed, ::testing::HasSubstr("^3WARNING: no shader files found\n"));
  // A lookup with no index built must still answer, with nothing found.
  EXPECT_EQ(Find("anything"), "(none)");
}

// Listed files without a single definition are not the same as no files, so the warning must stay
// away. The word "nothing" occurs in a comment and must not be found as a name.
TEST_F(ShaderScriptTest, FilesOfCommentsOnlyJoinToNothing) {
  Write("empty.shader", "// nothing here\n/* nor\n here */\n");
  Write("blank.shaderx", "");
  const std::string printed = Start();
  EXPECT_THAT(printed, ::testing::Not(::testing::HasSubstr("no shader files")));
  EXPECT_EQ(Find("nothing"), "(none)");
}

// Stands in for FS_ReadFile and reports failure in both ways a caller can check: a null buffer and
// a length of -1.
int32_t FailingRead(const char *, void **buffer) {
  *buffer = nullptr;
  return -1;
}

TEST_F(ShaderScriptTest, AnUnreadableListedFileDropsTheLevel) {
  Write("gone.shader", "x { }\n");
  Start();
  // Start() has to run with the real reader first. The pointer is put back at the end, since ri is
  // shared with whatever runs afterwards.
  auto read = ri.FS_ReadFile;
  ri.FS_ReadFile = FailingRead;
  EXPECT_EQ(CatchDrop([] { R_ScanShaderFiles(); }), "Couldn't load scripts/gone.shader");
  ri.FS_ReadFile = read;
}

// A stock file of the given size with the given bytes at the pattern's offset and
// definitions placed in and out of the stretches the patch comments out.
std::string StockFile(size_t size, size_t patternAt, const std::string &pattern,
                      const std::vector<std::pair<size_t, std::string>> &definitions) {
  std::string text(size, ' ');
  for (size_t i = 0; i < size; i += 100) text[i] = '\n';
  // Each replacement is as long as what it replaces, so the text keeps exactly the requested size.
  // Definitions go in after the pattern and would overwrite it if their ranges met.
  text.replace(patternAt, pattern.size(), pattern);
  for (const auto &d : definitions) text.replace(d.first, d.second.size(), d.second);
  return text;
}

TEST_F(ShaderScriptTest, StockPatchesOnlyAtTheirExactNamesSizesAndBytes) {
  // The body of hidden/two opens before offset 15678 and closes at 15701, so it spans the
  // cloudparms bytes. The size changes only the padding at the end, so 35909 holds the same
  // definitions as 35910.
  const auto sky = [](size_t size) {
    return StockFile(size, 15678, "\tcloudparms ",
                     {{10301, "hidden/one { }"}, {15541, "hidden/two {"}, {15701, "}"},
                      {20001, "shown/sky { }"}});
  };
  struct Case {
    const char *file;
    std::string text;
    const char *hidden;
    bool patched;
  };
  std::string sfxText = StockFile(116073, 93457, "textures/sfx/xfinalfog\r\n{ }", {});
  std::string sfxOther = sfxText;
  // The name is 22 characters long, so this index is the '\r' after it. The size stays 116073,
  // which leaves the bytes as the only difference from the patched row.
  sfxOther[93457 + 22] = '\n';  // a line feed alone: not the stock bytes
  // Each unpatched row breaks one condition: a byte too few, a capital in the name, a byte too
  // many, or one changed byte.
  const Case cases[] = {
      {"sky.shader", sky(35910), "hidden/one", true},
      {"sky.shader", sky(35909), "hidden/one", false},
      {"Sky.shader", sky(35910), "hidden/one", false},
      {"sfx.shader", sfxText, "textures/sfx/xfinalfog", true},
      {"sfx.shader", sfxText + " ", "textures/sfx/xfinalfog", false},
      {"sfx.shader", sfxOther, "textures/sfx/xfinalfog", false},
  };
  Start();
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.file) + " of " + std::to_string(c.text.size()));
    // The directory is emptied for each case, so "sky.shader" and "Sky.shader" are not present
    // together and each scan sees one file.
    std::filesystem::remove_all(Dir());
    std::filesystem::create_directories(Dir());
    Write(c.file, c.text);
    Hunk_Clear();
    dvtest::PrintCapture quiet;
    R_ScanShaderFiles();
    // Compares two truth values: a patched file must hide the name, and an unpatched one must
    // still define it.
    EXPECT_EQ(Find(c.hidden) == "(none)", c.patched);
    // The second letter separates the sky rows from the sfx rows, which have neither hidden/two
    // nor shown/sky.
    if (c.file[1] == 'k' || c.file[1] == 'K') {
      EXPECT_EQ(Find("hidden/two") == "(none)", c.patched);
      EXPECT_EQ(Find("shown/sky"), "{ }");
    }
  }
}

}  // namespace
