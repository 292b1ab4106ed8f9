// Shader finishing in the OpenGL build: the collapse of stage pairs into one pass of two
// units by the texture environments, the stage the programmable dynamic lights draw
// again, and the built-in shaders; the shared steps are the front end's own tests'.
#include <filesystem>
#include <fstream>

#include "imagewriter.h"
#include "renderer/rf_bsp.h"
#include "renderer/rf_image.h"
#include "renderer/rf_shader.h"
#include "tests/renderer_gl/gl_fixture.h"

namespace gltest {
namespace {

// Checks how parsed shader stages are finished for drawing through OpenGL, on a fake driver table.
// Two styles of test share this fixture. Some fill the global work stages by hand with Pair and
// run Collapse on them, so that each case isolates one merge rule. Others write script text to
// disk with Scripts, which also starts the renderer, and then inspect the finished shader that
// Find returns. Whatever the start itself reads, such as the script files, a forced driver error
// or a missing entry point, has to be in place before Scripts is called.
class GLFinish : public OpenGLTest {
 protected:
  void SetUp() override {
    OpenGLTest::SetUp();
    // Scripts left by an earlier run go first, since the start would read them along with the
    // test's own.
    std::filesystem::remove_all(Dir());
    std::filesystem::create_directories(Dir());
    std::filesystem::create_directories(rftest::GameDir() + "/glfin");
    for (const char *name : {"a", "b"}) {
      imagewriter::WriteFile(rftest::GameDir() + "/glfin/" + name + ".tga",
                             imagewriter::Tga(imagewriter::TgaSpec(), 2, 2,
                                              std::vector<uint8_t>(16, 200)));
    }
  }
  void TearDown() override {
    OpenGLTest::TearDown();
    std::filesystem::remove_all(Dir());
    std::filesystem::remove_all(rftest::GameDir() + "/glfin");
  }
  static std::string Dir() { return rftest::GameDir() + "/scripts"; }
  // Writes the scripts, starts on the fake driver and loads one world lightmap, so that
  // "$lightmap" of index 0 is no white image.
  void Scripts(const std::string &text, const std::string &extended = "") {
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before Start reads it.
    std::ofstream(Dir() + "/glfin.shader", std::ios::binary) << text;
    if (!extended.empty()) std::ofstream(Dir() + "/glfin.shaderx", std::ios::binary) << extended;
    Start();
    LoadLightmaps(std::vector<uint8_t>(LIGHTMAP_BYTES, 90));
  }
  // A name keeps the result of its first look-up, so a test that changes a setting has to do so
  // before the first Find of a name, or use a fresh name.
  shader_t *Find(const std::string &name, int lightmapIndex = -1) {
    dvtest::PrintCapture capture;
    return R_FindOrCreateShader(name.c_str(), lightmapIndex, qtrue);
  }
};

// Two work stages with the given state bits and colour generators.
void Pair(uint32_t bitsA, uint32_t bitsB, int rgbA = 2, int rgbB = 2) {
  // The work shader and stages are globals that the case loops use again and again. Without this
  // reset, a merge in one case would leave its multitextureEnv and mtEnv for the next, and the
  // checks for an untouched pair would fail.
  R_InitShaderParse("pair", -1);
  for (int i = 0; i < 2; i++) {
    workStages[i].active = 1;
    workStages[i].bundle[0].images[0] = trImages.defaultImage;
    workStages[i].bundle[0].tcGen = 3;
    // Each stage starts with flag 1 alone, so a merged stage can be told by its value of 3.
    workStages[i].tessFlags = 1;
  }
  workStages[0].stateBits = bitsA;
  workStages[1].stateBits = bitsB;
  workStages[0].bundle[0].rgbGen = rgbA;
  workStages[1].bundle[0].rgbGen = rgbB;
}

// Returns 1 when the second stage was folded into the first, and 0 when the pair was left as it
// was.
int32_t Collapse() { return R_CollapseMultitexture(&workStages[0], &workStages[1], MAX_SHADER_STAGES); }

TEST_F(GLFinish, TheCollapseTableMergesOnlyItsBlendPairs) {
  Scripts("");
  // In a merged row, env is how the second unit combines with the first and after is the blend
  // left for the whole pass. For example, 0x031 over 0x031 gives GL_MODULATE and 0x013: two passes
  // that each multiply the screen become one that multiplies it by the product. In the rows with
  // merged 0 both fields are unused.
  const struct {
    uint32_t a, b;
    bool envAdd;
    int merged;
    int32_t env;
    uint32_t after;
  } cases[] = {
      {0x000, 0x031, true, 1, GL_MODULATE, 0x000},
      {0x000, 0x013, true, 1, GL_MODULATE, 0x000},
      {0x013, 0x013, true, 1, GL_MODULATE, 0x013},
      {0x031, 0x013, true, 1, GL_MODULATE, 0x013},
      {0x013, 0x031, true, 1, GL_MODULATE, 0x013},
      {0x031, 0x031, true, 1, GL_MODULATE, 0x013},
      {0x000, 0x022, true, 1, GL_ADD, 0x000},
      {0x022, 0x022, true, 1, GL_ADD, 0x022},
      {0x000, 0x022, false, 0, 0, 0},
      {0x022, 0x022, false, 0, 0, 0},
      {0x000, 0x013, false, 1, GL_MODULATE, 0x000},
      // no row: alpha blends and a reversed additive pair
      {0x000, 0x065, true, 0, 0, 0},
      {0x022, 0x000, true, 0, 0, 0},
      {0x013, 0x022, true, 0, 0, 0},
      // depth writes may differ and survive; depth function, depth test and alpha test may not
      {0x100, 0x013, true, 1, GL_MODULATE, 0x100},
      {0x000, 0x813, true, 0, 0, 0},
      {0x000, 0x413, true, 0, 0, 0},
      {0x1000, 0x013, true, 0, 0, 0},
      {0x1000, 0x1013, true, 1, GL_MODULATE, 0x1000},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.a << " " << c.b << " add " << c.envAdd);
    // The collapse reads this flag when it is called, so it can change from row to row without a
    // new start. Only the GL_ADD rows depend on it: 0x000 with 0x022 merges with the flag and
    // fails without it, while 0x000 with 0x013 merges either way.
    glConfig.textureEnvAdd = c.envAdd;
    Pair(c.a, c.b);
    ASSERT_EQ(Collapse(), c.merged);
    // A refused pair must come out unchanged, because both stages are then still drawn as separate
    // passes.
    if (!c.merged) {
      EXPECT_EQ(workStages[1].active, 1);
      EXPECT_EQ(workStages[0].mtEnv, 0);
      EXPECT_EQ(workStages[0].stateBits, c.a);
      EXPECT_EQ(workShader.multitextureEnv, 0);
      continue;
    }
    EXPECT_EQ(workStages[0].mtEnv, c.env);
    EXPECT_EQ(workStages[0].stateBits, c.after);
    EXPECT_EQ(workStages[0].tessFlags, 3u);
    EXPECT_EQ(workStages[1].active, 0);
    EXPECT_EQ(workShader.multitextureEnv, 1);
  }
}

TEST_F(GLFinish, StagesOfDifferentColoursOrWithoutASecondUnitStaySeparate) {
  Scripts("");
  glConfig.textureEnvAdd = 1;
  // Both generators have to match between the stages: colours 2 and 6 are refused, and so are
  // alphas 4 and 1 under equal colours. Matching is enough for the multiplying 0x13, but not for
  // 0x22, where 6 with 6 and 1 with 1 still fail although 2 with 2 merges in the table test.
  const struct {
    int rgbA, rgbB, alphaA, alphaB;
    uint32_t b;
    int merged;
  } cases[] = {
      {2, 2, 1, 1, 0x13, 1}, {2, 6, 1, 1, 0x13, 0}, {6, 6, 4, 1, 0x13, 0},
      {6, 6, 4, 4, 0x13, 1}, {6, 6, 4, 4, 0x22, 0},  // an added texture needs identity colour
      {1, 1, 1, 1, 0x22, 0},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::Message() << c.rgbA << " " << c.rgbB << " " << c.alphaA << " " << c.alphaB);
    Pair(0, c.b, c.rgbA, c.rgbB);
    // The alpha generators are set after Pair, which resets the stages and takes no alpha
    // arguments.
    workStages[0].bundle[0].alphaGen = c.alphaA;
    workStages[1].bundle[0].alphaGen = c.alphaB;
    EXPECT_EQ(Collapse(), c.merged);
  }
  // Waves count only when both stages follow one.
  Pair(0, 0x13, 8, 8);
  // The two waves differ only in their last number before the function is swapped for an exact
  // copy, so the refusal below can come from nothing else.
  workStages[0].bundle[0].rgbWave = {0.5f, 0.5f, 0, 1, GF_SIN};
  workStages[1].bundle[0].rgbWave = {0.5f, 0.5f, 0, 2, GF_SIN};
  EXPECT_EQ(Collapse(), 0);
  workStages[1].bundle[0].rgbWave = workStages[0].bundle[0].rgbWave;
  EXPECT_EQ(Collapse(), 1);
  Pair(0, 0x13);
  workStages[0].bundle[0].alphaGen = workStages[1].bundle[0].alphaGen = 7;
  // The alpha wave is compared in the same way: the generators are equal at 7, and the frequency
  // alone keeps the stages apart.
  workStages[1].bundle[0].alphaWave.frequency = 3;
  EXPECT_EQ(Collapse(), 0);
  Pair(0, 0x13);
  workStages[0].depthFragment = 1;
  EXPECT_EQ(Collapse(), 0);
  Pair(0, 0x13);
  workStages[1].active = 0;
  EXPECT_EQ(Collapse(), 0);
  Pair(0, 0x13);
  // A null entry point stands for a driver without a second texture unit. The table is global, so
  // the pointer is saved and put back, and the check between is an EXPECT, which lets the test run
  // on to the restoring line even when it fails.
  const auto activeTexture = ygl.ActiveTextureARB;
  ygl.ActiveTextureARB = nullptr;
  EXPECT_EQ(Collapse(), 0);
  ygl.ActiveTextureARB = activeTexture;
}

TEST_F(GLFinish, AMergedPairKeepsTheFirstStagesColourAndTheLaterStagesMoveDown) {
  Scripts("");
  // Both stages use generator 11 but get different constant colours below. The pair still merges,
  // and the first stage's constant is the one that must survive.
  Pair(0, 0x13, 11, 11);
  // The lightmap comes first here, so the merge also has to swap the bundles: the ordinary texture
  // ends on unit 0 and the lightmap on unit 1.
  workStages[0].bundle[0].isLightmap = 1;
  workStages[0].bundle[0].tcGen = 2;
  memcpy(workStages[0].bundle[0].constantColor, "\x10\x20\x30\x40", 4);
  memcpy(workStages[1].bundle[0].constantColor, "\x50\x60\x70\x80", 4);
  workStages[1].bundle[0].images[0] = trImages.whiteImage;
  workStages[2].active = 1;
  workStages[2].stateBits = 0x65;
  // Stage 7 lies far behind the pair, with empty stages between. It shows that the whole tail
  // moves down by one and that the slot it leaves is cleared, so no stage appears twice.
  workStages[7].active = 1;
  ASSERT_EQ(Collapse(), 1);
  const shaderStage_t &s = workStages[0];
  EXPECT_EQ(s.bundle[0].images[0], trImages.whiteImage);
  EXPECT_EQ(s.bundle[0].tcGen, 3);
  EXPECT_EQ(s.bundle[1].isLightmap, 1);
  // The colour stays in bundle 0 although the texture it came with has moved to bundle 1.
  EXPECT_EQ(memcmp(s.bundle[0].constantColor, "\x10\x20\x30\x40", 4), 0);
  EXPECT_EQ(workStages[1].stateBits, 0x65u);
  EXPECT_EQ(workStages[6].active, 1);
  EXPECT_EQ(workStages[7].active, 0);
}

// The first three scripts can each become a single pass. In "depth" only the second stage's
// depthFunc stands in the way, in "colours" only its rgbGen, and "three" has one stage more than a
// pass can hold.
const char *const kPairs =
    "glfin/tl\n{\n{\nmap glfin/a.tga\nrgbGen identity\n}\n{\nmap $lightmap\nblendfunc filter\n"
    "rgbGen identity\n}\n}\n"
    "glfin/lt\n{\n{\nmap $lightmap\nrgbGen identity\n}\n{\nmap glfin/a.tga\nblendfunc filter\n"
    "rgbGen identity\n}\n}\n"
    "glfin/glow\n{\n{\nmap $lightmap\nrgbGen identity\n}\n{\nmap glfin/b.tga\nblendfunc add\n"
    "rgbGen identity\n}\n}\n"
    "glfin/depth\n{\n{\nmap $lightmap\nrgbGen identity\n}\n{\nmap glfin/a.tga\nblendfunc filter\n"
    "rgbGen identity\ndepthFunc equal\n}\n}\n"
    "glfin/colours\n{\n{\nmap $lightmap\nrgbGen identity\n}\n{\nmap glfin/a.tga\nblendfunc filter\n"
    "rgbGen vertex\n}\n}\n"
    "glfin/three\n{\n{\nmap $lightmap\nrgbGen identity\n}\n{\nmap glfin/a.tga\nblendfunc filter\n"
    "rgbGen identity\n}\n{\nmap glfin/b.tga\nblendfunc filter\nrgbGen identity\n}\n}\n";

TEST_F(GLFinish, ATextureAndItsLightmapBecomeOnePassInEitherOrder) {
  Scripts(kPairs);
  for (const char *name : {"glfin/tl", "glfin/lt"}) {
    SCOPED_TRACE(name);
    const shader_t *s = Find(name, 0);
    ASSERT_EQ(s->stageCount, 1);
    const shaderStage_t *st = s->stages[0];
    EXPECT_STREQ(st->bundle[0].images[0]->name, "glfin/a.tga");
    EXPECT_EQ(st->bundle[1].isLightmap, 1);
    EXPECT_EQ(st->mtEnv, (int32_t)GL_MODULATE);
    // The low byte holds the blend bits. They are zero because the first stage was opaque, and the
    // second stage's multiply now happens between the units.
    EXPECT_EQ(st->stateBits & 0xFF, 0u);
    EXPECT_EQ(st->tessFlags, 3u);
    EXPECT_EQ(s->multitextureEnv, 1);
  }
  // Each pair is tried once: the first pass keeps two textures, the third stage its own.
  const shader_t *s = Find("glfin/three", 0);
  // The lightmap and a.tga share the first pass. The stage with b.tga moves from index 2 to 1 and
  // keeps its filter blend of 0x13.
  ASSERT_EQ(s->stageCount, 2);
  EXPECT_EQ(s->stages[0]->mtEnv, (int32_t)GL_MODULATE);
  EXPECT_EQ(s->stages[1]->mtEnv, 0);
  EXPECT_STREQ(s->stages[1]->bundle[0].images[0]->name, "glfin/b.tga");
  EXPECT_EQ(s->stages[1]->tessFlags, 1u);
  EXPECT_EQ(s->stages[1]->stateBits, 0x13u);

  s = Find("glfin/glow", 0);
  ASSERT_EQ(s->stageCount, 1);
  EXPECT_EQ(s->stages[0]->mtEnv, (int32_t)GL_ADD);
  EXPECT_STREQ(s->stages[0]->bundle[0].images[0]->name, "glfin/b.tga");
  for (const char *name : {"glfin/depth", "glfin/colours"}) {
    SCOPED_TRACE(name);
    s = Find(name, 0);
    EXPECT_EQ(s->stageCount, 2);
    EXPECT_EQ(s->multitextureEnv, 0);
  }
}

TEST_F(GLFinish, WithoutTextureEnvAddAGlowStaysASecondPass) {
  // This is set before Scripts because the start turns it into glConfig.textureEnvAdd, which the
  // collapse looks at.
  Set("r_ext_texture_env_add", "0");
  Scripts(kPairs);
  ASSERT_EQ(glConfig.textureEnvAdd, 0);
  EXPECT_EQ(Find("glfin/glow", 0)->stageCount, 2);
  // A filter pair needs GL_MODULATE only, so it still merges.
  EXPECT_EQ(Find("glfin/lt", 0)->stageCount, 1);
  Set("r_ext_texture_env_add", "1");
}

TEST_F(GLFinish, WithMultitextureOffNoStageMerges) {
  Scripts(kPairs);
  // Unlike the environment setting above, this one takes effect after the start, as each shader is
  // finished during its first look-up.
  Set("r_ext_multitexture", "0");
  for (const char *name : {"glfin/tl", "glfin/lt", "glfin/glow", "glfin/three"}) {
    SCOPED_TRACE(name);
    const shader_t *s = Find(name, 0);
    EXPECT_GE(s->stageCount, 2);
    EXPECT_EQ(s->multitextureEnv, 0);
    for (int i = 0; i < s->stageCount; i++) {
      EXPECT_EQ(s->stages[i]->tessFlags, 1u);
      EXPECT_EQ(s->stages[i]->mtEnv, 0);
    }
  }
  Set("r_ext_multitexture", "1");
}

// The expected stage is an index into the finished shader, after any collapse, and -1 means that
// no stage is lit. The same lightmap and texture script therefore gives stage 0 with multitexture,
// where the pair is one pass with the texture on bundle 0, and stage 1 without it.
TEST_F(GLFinish, LightingStageTable) {
  const struct {
    const char *body;
    bool multitexture;
    int stage, bundle;
  } cases[] = {
      {"{ map glfin/a.tga }", true, 0, 0},
      // only an additive textured stage: nothing to light
      {"{ map glfin/a.tga\nblendfunc add }", true, -1, 0},
      // an additive glow over a still base: the base
      {"{ map glfin/a.tga } { map glfin/b.tga\nblendfunc add }", true, 0, 0},
      // over a moving base the glow takes the choice
      {"{ map glfin/a.tga\ntcMod scroll 1 0\n} { map glfin/b.tga\nblendfunc add }", true, 1, 0},
      // lightmap pairs: the texture, on its unit after a collapse
      {"{ map $lightmap\nrgbGen identity } { map glfin/a.tga\nblendfunc filter\nrgbGen identity }",
       true, 0, 0},
      {"{ map $lightmap\nrgbGen identity } { map glfin/a.tga\nblendfunc filter\nrgbGen identity }",
       false, 1, 0},
      {"{ map glfin/a.tga\nrgbGen identity } { map $lightmap\nblendfunc filter\nrgbGen identity }",
       false, 0, 0},
      // an identity-coloured filter never takes a choice
      {"{ map glfin/a.tga } { map glfin/b.tga\nblendfunc filter\nrgbGen identity }", false, 0, 0},
      // the last candidate wins, unless it moves over a still choice
      {"{ map glfin/a.tga } { map glfin/b.tga\nblendfunc blend }", false, 1, 0},
      {"{ map glfin/a.tga\ntcMod scroll 1 0\n} { map glfin/b.tga\nblendfunc blend }", false, 1, 0},
      {"{ map glfin/a.tga } { map glfin/b.tga\nblendfunc blend\ntcMod scroll 1 0\n}", false, 0, 0},
      // a detail stage only while nothing is chosen
      {"{ map glfin/a.tga } { map glfin/b.tga\nblendfunc blend\ndetail }", false, 0, 0},
      {"{ map glfin/a.tga\ndetail }", false, 0, 0},
      {"{ map $whiteimage }", true, -1, 0},
      {"{ map glfin/a.tga\ntcGen environment }", true, -1, 0},
      {"surfaceparm nodlight\n{ map glfin/a.tga }", true, -1, 0},
      {"surfaceparm sky\n{ map glfin/a.tga }", true, -1, 0},
      {"sort underwater\n{ map glfin/a.tga }", true, -1, 0},
      {"sort portal\n{ map glfin/a.tga }", true, 0, 0},
      {"sort sky\n{ map glfin/a.tga }", true, -1, 0},
  };
  std::string text;
  for (size_t i = 0; i < sizeof(cases) / sizeof(cases[0]); i++) {
    // Every case gets a shader name of its own, so no look-up returns the result of an earlier
    // case. All go into one file, as the scripts are read once at the start.
    text += "glfin/dl" + std::to_string(i) + " {\n" + cases[i].body + "\n}\n";
  }
  Scripts(text);
  for (size_t i = 0; i < sizeof(cases) / sizeof(cases[0]); i++) {
    SCOPED_TRACE(cases[i].body);
    Set("r_ext_multitexture", cases[i].multitexture ? "1" : "0");
    const shader_t *s = Find("glfin/dl" + std::to_string(i), 0);
    EXPECT_EQ(s->dlightStage, cases[i].stage);
    EXPECT_EQ(s->dlightBundle, cases[i].bundle);
  }
  Set("r_ext_multitexture", "1");
}

TEST_F(GLFinish, WithoutProgramsNoStageIsLit) {
  // The entry point is taken away before the start looks it up. The same one-stage body is lit as
  // stage 0 in the first row of the table above.
  fakegl::D().missing.insert("glGenProgramsARB");
  Scripts("glfin/one { { map glfin/a.tga } }\n");
  EXPECT_EQ(Find("glfin/one")->dlightStage, -1);
}

TEST_F(GLFinish, TheBuiltInShadersAreTheOpenGLBuilds) {
  Scripts("");
  ASSERT_NE(tr.whiteShader, nullptr);
  EXPECT_STREQ(tr.whiteShader->name, "<whiteShader>");
  ASSERT_EQ(tr.whiteShader->stageCount, 1);
  // This is the alpha blend 0x65 together with 0x400, the bit that the cinematic shader below
  // carries alone.
  EXPECT_EQ(tr.whiteShader->stages[0]->stateBits, 0x465u);
  EXPECT_EQ(tr.whiteShader->stages[0]->bundle[0].rgbGen, 5);
  EXPECT_STREQ(tr.defaultShader->name, "<default>");
  EXPECT_EQ(tr.shadowShader->sort, 14.0f);
  EXPECT_EQ(tr.cinematicShader->stages[0]->stateBits, 0x400u);
  EXPECT_EQ(tr.cinematicShader->stages[0]->bundle[0].rgbGen, 1);
}

}  // namespace
}  // namespace gltest

namespace gltest {
namespace {

TEST_F(GLFinish, ExtendedScriptsAreReadOnlyWithProgramsAndAScreenMapIsAnnounced) {
  // x and y have the same body. One is looked up while programs are unavailable and the other
  // after they are built, because x keeps its first, defaulted result.
  const std::string extended =
      "glfin/x\n{\n{\nscreenMap glfin/a.tga\n}\n}\nglfin/y\n{\n{\nscreenMap glfin/a.tga\n}\n}\n";
  // The start's program build fails here, so the start reads no extended script.
  fakegl::D().raises["glProgramStringARB"] = GL_INVALID_OPERATION;
  Scripts("glfin/plain { { map glfin/a.tga } }\n", extended);
  // The forced error is lifted so that the explicit build further down can succeed.
  fakegl::D().raises.clear();
  EXPECT_FALSE(ARB_ProgramsAvailable());
  EXPECT_TRUE(Find("glfin/x")->defaultShader);
  EXPECT_FALSE(tr.screenMapUsed);

  ASSERT_EQ(ARB_BuildPrograms(), 1);
  be.status->offscreen = qtrue;
  // The first scan passed over the extended file, so the scripts have to be scanned again now that
  // programs exist.
  R_ScanShaderFiles();
  // (a name looked up once stays what it was: x is cached as defaulted)
  const shader_t *s = Find("glfin/y");
  // The flag is put back before the ASSERT, which would leave the test at once on failure and skip
  // a later reset.
  be.status->offscreen = qfalse;
  ASSERT_FALSE(s->defaultShader);
  EXPECT_TRUE(s->stages[0]->bundle[0].isScreenMap);
  EXPECT_TRUE(tr.screenMapUsed);
  EXPECT_FALSE(Find("glfin/plain")->defaultShader);
  ARB_DeletePrograms();
}

}  // namespace
}  // namespace gltest
