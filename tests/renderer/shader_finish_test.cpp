// Finishing script shaders, read from the definitions the recording back end received:
// the multitexture collapses, sorts and fog passes, the vertex-light collapse, the
// environment and depth-only variants, fogged pipelines, the dynamic-light stage,
// dropped stages, the table limit and the renumbering of keys queued this frame.
#include <filesystem>
#include <fstream>

#include "imagewriter.h"
#include "renderer/rf_bsp.h"
#include "renderer/rf_image.h"
#include "renderer/rf_shader.h"
#include "tests/renderer/rf_fixture.h"

namespace rftest {

class ShaderFinishTest : public RendererTest {
 protected:
  void SetUp() override {
    RendererTest::SetUp();
    std::filesystem::remove_all(Dir());
    std::filesystem::create_directories(Dir());
    std::filesystem::create_directories(GameDir() + "/fin");
    for (const char *name : {"a", "b", "c"}) {
      imagewriter::WriteFile(GameDir() + "/fin/" + name + ".tga",
                             imagewriter::Tga(imagewriter::TgaSpec(), 2, 2,
                                              std::vector<uint8_t>(16, 200)));
    }
  }
  void TearDown() override {
    RendererTest::TearDown();
    std::filesystem::remove_all(Dir());
    std::filesystem::remove_all(GameDir() + "/fin");
  }
  static std::string Dir() { return GameDir() + "/scripts"; }
  // Writes the script (one file of each kind) and starts the renderer.
  void Scripts(const std::string &text, const std::string &extended = "") {
    std::ofstream(Dir() + "/fin.shader", std::ios::binary) << text;
    if (!extended.empty()) std::ofstream(Dir() + "/fin.shaderx", std::ios::binary) << extended;
    Start();
  }
  // The same with one world lightmap, so that "$lightmap" of index 0 is no white image.
  void LitScripts(const std::string &text) {
    Scripts(text);
    LoadLightmaps(std::vector<uint8_t>(LIGHTMAP_BYTES, 90));
  }
  shader_t *Find(const char *name, int lightmapIndex = -1) {
    dvtest::PrintCapture capture;
    shader_t *s = R_FindOrCreateShader(name, lightmapIndex, qtrue);
    printed = capture.text();
    return s;
  }
  static vk_pipeline_def_t Def(uint32_t index) {
    return recbackend::Rec().pipelines.at(index);
  }
  std::string printed;
};

namespace {

const char *const kLightmapFilter =
    "fin/lf\n{\n{\nmap $lightmap\nrgbGen identity\n}\n{\nmap fin/a.tga\nblendfunc filter\n"
    "rgbGen identity\n}\n}\n"
    "fin/lfdiff\n{\n{\nmap $lightmap\n}\n{\nmap fin/a.tga\nblendfunc filter\n}\n}\n"
    "fin/three\n{\n{\nmap $lightmap\nrgbGen identity\n}\n{\nmap fin/a.tga\nblendfunc filter\n"
    "rgbGen identity\n}\n{\nmap fin/b.tga\nblendfunc filter\nrgbGen identity\n}\n}\n";

TEST_F(ShaderFinishTest, MultitextureCollapses) {
  LitScripts(kLightmapFilter);
  shader_t *s = Find("fin/lf", 0);
  ASSERT_EQ(s->stageCount, 1);
  const shaderStage_t *st = s->stages[0];
  EXPECT_EQ(st->mtEnv, 6);
  EXPECT_EQ(st->numTexBundles, 2);
  EXPECT_STREQ(st->bundle[0].images[0]->name, "fin/a.tga");
  EXPECT_EQ(st->bundle[1].isLightmap, 1);
  EXPECT_EQ(st->stateBits, 0x100u);
  EXPECT_EQ(Def(st->pipeline).shader_kind, 11u);
  EXPECT_EQ(Def(st->pipeline).state_flags, 0x100u);
  EXPECT_EQ(Def(st->mirrorPipeline).mirrored, 1u);
  EXPECT_EQ(st->vertexInputs, 0x32u);
  EXPECT_EQ(s->multitextureEnv, 1);

  // Colour generators 1 and 2 differ: the lightmap stays in bundle 0.
  s = Find("fin/lfdiff");
  ASSERT_EQ(s->stageCount, 1);
  EXPECT_EQ(s->stages[0]->mtEnv, 9);
  EXPECT_EQ(s->stages[0]->bundle[0].isLightmap, 1);
  EXPECT_EQ(Def(s->stages[0]->pipeline).shader_kind, 25u);
  EXPECT_EQ(s->stages[0]->vertexInputs, 0x36u);

  // A third texture joins when the device binds eight descriptor sets.
  s = Find("fin/three", 0);
  ASSERT_EQ(s->stageCount, 1);
  EXPECT_EQ(s->stages[0]->mtEnv2, 6);
  EXPECT_EQ(s->stages[0]->numTexBundles, 3);
  EXPECT_EQ(Def(s->stages[0]->pipeline).shader_kind, 17u);
}

TEST_F(ShaderFinishTest, WithoutMultitextureOrTheThirdSetStagesStaySeparate) {
  recbackend::Rec().maxBoundDescriptorSets = 4;
  LitScripts(kLightmapFilter);
  shader_t *s = Find("fin/three", 0);
  ASSERT_EQ(s->stageCount, 2);
  EXPECT_EQ(s->stages[0]->numTexBundles, 2);
  EXPECT_EQ(s->stages[1]->numTexBundles, 1);
  EXPECT_EQ(Def(s->stages[1]->pipeline).shader_kind, 9u);
  EXPECT_EQ(Def(s->stages[1]->pipeline).state_flags, 0x13u);
  // The second stage shares the first one's texture coordinates and colours.
  EXPECT_EQ(s->stages[1]->vertexInputs, 0u);

  Set("r_ext_multitexture", "0");
  s = Find("fin/lf", 0);
  ASSERT_EQ(s->stageCount, 2);
  EXPECT_EQ(s->multitextureEnv, 0);
  for (int i = 0; i < 2; i++) {
    EXPECT_EQ(Def(s->stages[i]->pipeline).shader_kind, 9u);
  }
  // Lightmap and texture coordinates differ; the identity colours are computed once.
  EXPECT_EQ(s->stages[0]->vertexInputs, 0x12u);
  EXPECT_EQ(s->stages[1]->vertexInputs, 0x10u);
  EXPECT_EQ(Def(s->stages[1]->pipeline).msaa_discard, 0u);
}

// Without a lightmap "$lightmap" is the white image, and white with identity colours
// under a filter is the filter's texture alone: the first stage goes, the second takes
// its depth state. A lightmap stage of the engine's own colour (no "rgbGen" line) stays.
TEST_F(ShaderFinishTest, AWhiteFirstStageUnderAFilterIsDropped) {
  const std::string text = std::string(kLightmapFilter) +
                           "fin/wf\n{\n{\nmap $whiteimage\nrgbGen identity\ndepthFunc equal\n}\n"
                           "{\nmap fin/b.tga\nblendfunc filter\n}\n}\n";
  for (const char *multitexture : {"1", "0"}) {
    SCOPED_TRACE(multitexture);
    Set("r_ext_multitexture", multitexture);
    Scripts(text);
    for (const char *name : {"fin/lf", "fin/wf"}) {
      SCOPED_TRACE(name);
      const shader_t *s = Find(name);
      ASSERT_EQ(s->stageCount, 1);
      const shaderStage_t *st = s->stages[0];
      EXPECT_STREQ(st->bundle[0].images[0]->name, name == std::string("fin/lf") ? "fin/a.tga" : "fin/b.tga");
      EXPECT_EQ(st->bundle[0].isLightmap, 0);
      EXPECT_EQ(st->numTexBundles, 1);
      EXPECT_EQ(st->mtEnv, 0);
      const uint32_t depth = name == std::string("fin/lf") ? 0x100u : 0x900u;
      EXPECT_EQ(st->stateBits, depth);
      EXPECT_EQ(Def(st->pipeline).shader_kind, 9u);
      EXPECT_EQ(Def(st->pipeline).state_flags, depth);
      EXPECT_EQ(s->sort, 3.0f);
    }
    // Three stages: the two filters merge when multitexture is on.
    const shader_t *three = Find("fin/three");
    ASSERT_EQ(three->stageCount, multitexture[0] == '1' ? 1 : 2);
    EXPECT_STREQ(three->stages[0]->bundle[0].images[0]->name, "fin/a.tga");
    const shader_t *kept = Find("fin/lfdiff");
    EXPECT_EQ(kept->stages[0]->bundle[0].isLightmap, 1);
    EXPECT_EQ(kept->stages[0]->bundle[0].images[0], trImages.whiteImage);
  }
}

TEST_F(ShaderFinishTest, SortsAndFogPasses) {
  Scripts(
      "fin/fog { surfaceparm fog\nfogparms ( 1 0 0 ) 100 }\n"
      "fin/blend { { map fin/a.tga\nblendfunc blend } }\n"
      "fin/blendwrite { { map fin/a.tga\nblendfunc add\ndepthwrite } }\n"
      "fin/opaque { { map fin/a.tga } }\n"
      "fin/offset { polygonOffset\n{ map fin/a.tga } }\n"
      "fin/sky { skyparms - 512 -\n{ map fin/a.tga } }\n"
      "fin/banner { sort banner\n{ map fin/a.tga } }\n"
      "fin/empty { }\n");
  const struct {
    const char *name;
    float sort;
    int fogPass;
  } cases[] = {
      {"fin/fog", 7, 2},    {"fin/blend", 9, 0}, {"fin/blendwrite", 5, 0}, {"fin/opaque", 3, 1},
      {"fin/offset", 4, 0}, {"fin/sky", 2, 1},   {"fin/banner", 6, 0},     {"fin/empty", 7, 0},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    const shader_t *s = Find(c.name);
    EXPECT_EQ(s->sort, c.sort);
    EXPECT_EQ(s->fogPass, c.fogPass);
  }
  EXPECT_EQ(Find("fin/sky")->stageIterator, RB_SkyIterator);
  EXPECT_EQ(Find("fin/opaque")->stageIterator, RB_IterateStages);
  EXPECT_EQ(Def(Find("fin/blend")->stages[0]->pipeline).msaa_discard, 1u);
  EXPECT_EQ(Def(Find("fin/offset")->stages[0]->pipeline).depth_bias, 1u);
}

TEST_F(ShaderFinishTest, VertexLightCollapse) {
  Scripts("fin/vl { { map $lightmap } { map fin/a.tga\nblendfunc filter } }\n"
          "fin/vladd { { map fin/a.tga\nblendfunc add } { map fin/b.tga\nblendfunc add\n"
          "rgbGen oneMinusEntity } }\n");
  Set("r_vertexLight", "1");
  Set("developer", "1");
  re->AllowVertexLighting(qtrue);
  tr.numLightmaps = 1;
  shader_t *s = Find("fin/vl", 0);
  ASSERT_EQ(s->stageCount, 1);
  EXPECT_STREQ(s->stages[0]->bundle[0].images[0]->name, "fin/a.tga");
  EXPECT_EQ(s->stages[0]->bundle[0].rgbGen, 5);
  EXPECT_EQ(s->stages[0]->bundle[0].alphaGen, 1);
  EXPECT_EQ(s->stages[0]->stateBits, 0x100u);
  EXPECT_EQ(s->lightmapIndex, -1);
  EXPECT_EQ(printed, "^5WARNING: shader 'fin/vl' has lightmap but no lightmap stage!\n");
  // Without a lightmap the one stage is lit from the light grid.
  EXPECT_EQ(Find("fin/vl", -1)->stages[0]->bundle[0].rgbGen, 9);
  // Not opaque: the first stage stays; oneMinusEntity makes it identity lighting.
  s = Find("fin/vladd");
  ASSERT_EQ(s->stageCount, 1);
  EXPECT_STREQ(s->stages[0]->bundle[0].images[0]->name, "fin/a.tga");
  EXPECT_EQ(s->stages[0]->bundle[0].rgbGen, 1);
  // Without the client's permission nothing collapses.
  re->AllowVertexLighting(qfalse);
  tr.numLightmaps = 2;
  EXPECT_EQ(Find("fin/vl", 1)->stageCount, 1);
  EXPECT_EQ(Find("fin/vl", 1)->stages[0]->mtEnv, 9);
}

TEST_F(ShaderFinishTest, EnvironmentDepthFragmentAndFoggedVariants) {
  Scripts("fin/env { { map fin/a.tga\ntcGen environment } }\n"
          "fin/envmod { { map fin/a.tga\ntcGen environment\ntcMod scroll 1 0\n} }\n"
          "fin/stretch { { map fin/a.tga\ntcMod stretch sin 0 0 0 1\ntcMod stretch sin 0 "
          "-0.0000001 0 1\n} }\n"
          "fin/two { { map fin/a.tga\nalphaFunc GE128 } { map fin/b.tga\nblendfunc add } }\n"
          "fin/fogvol { surfaceparm fog\n{ map fin/a.tga } }\n",
          "fin/df { { map fin/a.tga\ndepthFragment\nalphaFunc GE128 } }\n");
  shader_t *s = Find("fin/env");
  EXPECT_EQ(Def(s->stages[0]->pipeline).shader_kind, 10u);
  EXPECT_EQ(s->vertexInputs, 0x181u);
  EXPECT_EQ(s->stages[0]->vertexInputs, 0x202u);
  EXPECT_EQ(s->stages[0]->bundle[0].tcGen, 0);
  s = Find("fin/envmod");
  EXPECT_EQ(Def(s->stages[0]->pipeline).shader_kind, 9u);
  EXPECT_EQ(s->vertexInputs, 1u);

  s = Find("fin/df");
  const shaderStage_t *st = s->stages[0];
  EXPECT_EQ(Def(st->pipeline).shader_kind, 9u);
  EXPECT_EQ(Def(st->depthFragPipeline).shader_kind, 7u);
  EXPECT_EQ(Def(st->depthFragPipeline).state_flags, 0x3100u);
  EXPECT_EQ(Def(st->mirrorDepthFragPipeline).mirrored, 1u);
  EXPECT_EQ(Def(st->mirrorDepthFragPipeline).shader_kind, 7u);

  s = Find("fin/stretch");
  EXPECT_EQ(s->stages[0]->bundle[0].texMods[0].wave.amplitude, 1e-6f);
  EXPECT_EQ(s->stages[0]->bundle[0].texMods[1].wave.amplitude, -1e-6f);

  // Fogged pipelines only while a world loads, with one stage, no fog volume, > 5 sets.
  tr.mapLoading = qtrue;
  s = Find("fin/a.tga");
  EXPECT_EQ(s->fogPipelines, 1);
  EXPECT_EQ(Def(s->stages[0]->fogPipeline).fogged, 1u);
  EXPECT_EQ(Def(s->stages[0]->mirrorFogPipeline).fogged, 1u);
  EXPECT_EQ(Def(s->stages[0]->mirrorFogPipeline).mirrored, 1u);
  EXPECT_EQ(Def(s->stages[0]->pipeline).fogged, 0u);
  EXPECT_EQ(Find("fin/two")->fogPipelines, 0);
  EXPECT_EQ(Find("fin/fogvol")->fogPipelines, 0);
  recbackend::Rec().maxBoundDescriptorSets = 5;
  EXPECT_EQ(Find("fin/b.tga")->fogPipelines, 0);
  tr.mapLoading = qfalse;
}

TEST_F(ShaderFinishTest, AStageWithoutAnImageEndsTheStagesKept) {
  Scripts("fin/gap { { map fin/a.tga } { blendfunc filter\nrgbGen identity } "
          "{ map fin/b.tga\nblendfunc filter } }\n");
  shader_t *s = Find("fin/gap");
  EXPECT_EQ(printed, "^3Shader fin/gap has a stage with no image\n");
  ASSERT_EQ(s->stageCount, 1);
  EXPECT_EQ(s->stages[0]->numTexBundles, 1);
  EXPECT_EQ(s->stages[0]->mtEnv, 0);
  EXPECT_EQ(s->stages[1], nullptr);
}

// Which stage and bundle the dynamic-light pass draws again. A stage qualifies when it
// is no multitexture stage or nothing is chosen yet, is not additive (unless the choice
// has texture modifiers) and has bundles; a bundle is a candidate when it is no
// lightmap, not the white image and takes the texture's coordinates. A later candidate
// replaces the choice when its colour ranks at least as high, unless it is an identity
// filter or brings modifiers the choice lacks.
TEST_F(ShaderFinishTest, DynamicLightStageTable) {
  const struct {
    const char *body;
    bool multitexture;
    int stage, bundle;
  } cases[] = {
      {"{ map fin/a.tga }", true, 0, 0},
      {"{ map $lightmap } { map fin/a.tga\nblendfunc filter }", false, 1, 0},
      {"{ map $lightmap\nrgbGen identity } { map fin/a.tga\nblendfunc filter\nrgbGen identity }",
       true, 0, 0},
      {"{ map $lightmap } { map fin/a.tga\nblendfunc filter }", true, 0, 1},
      {"{ map fin/a.tga\nblendfunc add }", true, -1, 0},
      {"{ map fin/a.tga } { map fin/b.tga\nblendfunc add\nrgbGen vertex }", false, 0, 0},
      {"{ map fin/a.tga\ntcMod scroll 1 0\n} { map fin/b.tga\nblendfunc add\nrgbGen vertex }",
       false, 1, 0},
      {"{ map fin/a.tga } { map fin/b.tga\nblendfunc blend\nrgbGen vertex }", false, 1, 0},
      {"{ map fin/a.tga\nrgbGen vertex } { map fin/b.tga\nblendfunc blend }", false, 0, 0},
      {"{ map fin/a.tga } { map fin/b.tga\nblendfunc blend\nrgbGen vertex\ntcMod scroll 1 0\n}",
       false, 0, 0},
      {"{ map fin/a.tga } { map fin/b.tga\nblendfunc filter\nrgbGen identity }", false, 0, 0},
      {"{ map $whiteimage }", true, -1, 0},
      {"{ map fin/a.tga\ntcGen environment }", true, -1, 0},
      {"surfaceparm nodlight\n{ map fin/a.tga }", true, -1, 0},
      {"surfaceparm sky\n{ map fin/a.tga }", true, -1, 0},
      {"sort underwater\n{ map fin/a.tga }", true, -1, 0},
  };
  std::string text;
  for (size_t i = 0; i < sizeof(cases) / sizeof(cases[0]); i++) {
    text += "fin/dl" + std::to_string(i) + " {\n" + cases[i].body + "\n}\n";
  }
  Scripts(text);
  for (size_t i = 0; i < sizeof(cases) / sizeof(cases[0]); i++) {
    SCOPED_TRACE(cases[i].body);
    Set("r_ext_multitexture", cases[i].multitexture ? "1" : "0");
    const shader_t *s = Find(("fin/dl" + std::to_string(i)).c_str());
    EXPECT_EQ(s->dlightStage, cases[i].stage);
    EXPECT_EQ(s->dlightBundle, cases[i].bundle);
  }
}

TEST_F(ShaderFinishTest, TheTableHoldsSixteenThousandThreeHundredEightyFourShaders) {
  Scripts("");
  const int first = tr.numShaders;
  for (int i = first; i < MAX_SHADERS; i++) {
    R_InitShaderParse(("fill/" + std::to_string(i)).c_str(), -1);
    ASSERT_EQ(R_FinalizeShader()->index, i);
  }
  dvtest::PrintCapture capture;
  R_InitShaderParse("fill/over", -1);
  EXPECT_EQ(R_FinalizeShader(), tr.defaultShader);
  EXPECT_EQ(capture.text(), "^3WARNING: GeneratePermanentShader - MAX_SHADERS hit\n");
  EXPECT_EQ(tr.numShaders, MAX_SHADERS);
}

TEST_F(ShaderFinishTest, KeysQueuedThisFrameAreRenumberedAndStaleRecordsLeftAlone) {
  Scripts("fin/portal { portal\n{ map fin/a.tga } }\nfin/early { sort 0.5\n{ map fin/a.tga } }\n");
  const shader_t *early = Find("fin/early");
  const shader_t *opaque = Find("fin/a.tga");
  const uint32_t oldIndex = (uint32_t)opaque->sortedIndex;
  // Two keys of this frame (with entity, fog and flag bits) and one of a stale record
  // lying just past the used part of the list.
  static drawSurf_t queued[2], stale[1];
  queued[0].sort = (oldIndex << 18) | (17u << 6) | (3u << 1) | 1u;
  queued[1].sort = ((uint32_t)early->sortedIndex << 18) | (4095u << 6);
  stale[0].sort = oldIndex << 18;
  renderCmdBuffer_t *list = &rl.frame->commands;
  const int32_t before = list->used;
  drawViewCommand_t *view = (drawViewCommand_t *)R_GetCommandBuffer(sizeof(drawViewCommand_t));
  memset(view, 0, sizeof(*view));
  view->commandId = RC_DRAW_VIEW;
  view->drawSurfs = queued;
  view->numDrawSurfs = 2;
  drawViewCommand_t *old = (drawViewCommand_t *)(list->cmds + list->used);
  memset(old, 0, sizeof(*old));
  old->commandId = RC_DRAW_VIEW;
  old->drawSurfs = stale;
  old->numDrawSurfs = 1;

  const shader_t *portal = Find("fin/portal");
  list->used = before;
  EXPECT_LT(portal->sortedIndex, (int)oldIndex);
  EXPECT_EQ(opaque->sortedIndex, (int)oldIndex + 1);
  EXPECT_EQ(queued[0].sort, ((oldIndex + 1) << 18) | (17u << 6) | (3u << 1) | 1u);
  EXPECT_EQ(portal->sortedIndex, early->sortedIndex + 1);
  EXPECT_EQ(queued[1].sort, ((uint32_t)early->sortedIndex << 18) | (4095u << 6));
  EXPECT_EQ(stale[0].sort, oldIndex << 18);
  // The sorted table is in draw order and every shader knows its place.
  for (int i = 0; i < tr.numShaders; i++) {
    EXPECT_EQ(tr.sortedShaders[i]->sortedIndex, i);
    if (i) {
      EXPECT_LE(tr.sortedShaders[i - 1]->sort, tr.sortedShaders[i]->sort);
    }
  }
}

}  // namespace
}  // namespace rftest
