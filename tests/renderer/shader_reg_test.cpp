// Handing out shaders through the renderer's exports: handles and lightmap variants,
// name limits, implicit stages of image shaders, the lightmap-index checks, handles
// out of range, remapping and "shaderlist"; fonts registering their glyph shaders.
#include <filesystem>
#include <fstream>

#include "imagewriter.h"
#include "renderer/rf_bsp.h"
#include "renderer/rf_image.h"
#include "renderer/rf_shader.h"
#include "tests/renderer/rf_fixture.h"

namespace rftest {

// Gives each test two small images and one script file on disk, then starts the renderer over
// them. Changing the scripts later needs a shutdown and a new Start, as the flare test does.
class ShaderRegTest : public RendererTest {
 protected:
  void SetUp() override {
    RendererTest::SetUp();
    // Scripts left behind by an interrupted run would add definitions and upset the exact
    // listings, so the directory is rebuilt from nothing.
    std::filesystem::remove_all(Dir());
    std::filesystem::create_directories(Dir());
    std::filesystem::create_directories(GameDir() + "/reg");
    for (const char *name : {"a", "b"}) {
      imagewriter::WriteFile(GameDir() + "/reg/" + name + ".tga",
                             imagewriter::Tga(imagewriter::TgaSpec(), 2, 2,
                                              std::vector<uint8_t>(16, 90)));
    }
    // The stream is a temporary and closes at the end of this statement, so the file is complete
    // before Start. The long names come to 4 + 59 = 63 and 4 + 60 = 64 characters, one on each
    // side of the name limit. "reg/a" and "reg/b" get no script entry and remain plain image
    // shaders.
    std::ofstream(Dir() + "/reg.shader", std::ios::binary)
        << "reg/s { { map reg/a.tga } }\nreg/t { { map reg/b.tga\nblendfunc add } }\n"
        << "reg/" << std::string(59, 'n') << " { { map reg/a.tga } }\n"
        << "reg/" << std::string(60, 'n') << " { { map reg/a.tga } }\n";
    Start();
  }
  void TearDown() override {
    // The fixture's own teardown runs before the files it may still be using are deleted.
    RendererTest::TearDown();
    std::filesystem::remove_all(Dir());
    std::filesystem::remove_all(GameDir() + "/reg");
  }
  static std::string Dir() { return GameDir() + "/scripts"; }
  template <typename F>
  static std::string Printed(F &&fn) {
    dvtest::PrintCapture capture;
    fn();
    return capture.text();
  }
};

namespace {

TEST_F(ShaderRegTest, HandlesAndLightmapVariants) {
  const rhandle_t s = re->RegisterShader("reg/s");
  EXPECT_GT(s, 0);
  // Case and extension are dropped before the lookup, so this is the same shader and not a second
  // one.
  EXPECT_EQ(re->RegisterShader("REG/S.tga"), s);
  EXPECT_EQ(R_GetShaderByHandle(s)->lightmapSearchIndex, -4);
  EXPECT_TRUE(R_GetShaderByHandle(s)->explicitlyDefined);
  // Another lightmap index is another shader of the same name.
  const rhandle_t nomip = R_RegisterShaderLightmap("reg/s", -1);
  EXPECT_GT(nomip, s);
  EXPECT_EQ(R_FindLoadedShader("reg/s"), R_GetShaderByHandle(nomip));  // newest first
  // An image shader; without mipmaps it is the same -4 shader once loaded.
  const rhandle_t image = re->RegisterShaderNoMip("reg/a.tga");
  EXPECT_GT(image, nomip);
  EXPECT_EQ(re->RegisterShader("reg/a"), image);
  // Unknown names are defaulted shaders, handle 0, answering every index.
  Set("developer", "1");
  EXPECT_EQ(Printed([&] { EXPECT_EQ(re->RegisterShader("reg/none"), 0); }),
            "^5Couldn't find image file for shader reg/none\n");
  // The internal lookup returns the defaulted shader object itself, where the export above gave
  // handle 0. Asking with another index and mipmap choice yields the same object, so a missing
  // name is not created again for each variant.
  const shader_t *none = R_FindOrCreateShader("reg/none", -1, qtrue);
  EXPECT_TRUE(none->defaultShader);
  EXPECT_EQ(R_FindOrCreateShader("reg/none", -2, qfalse), none);
  EXPECT_EQ(R_FindShaderOrDefault("", 0, qtrue), tr.defaultShader);
}

TEST_F(ShaderRegTest, NamesAtTheLimitNullAndEmpty) {
  const std::string at63 = "reg/" + std::string(59, 'n');
  const std::string at64 = "reg/" + std::string(60, 'n');
  // Both long names are defined in the script, so the second is refused for its length and not for
  // being unknown. 63 characters plus the terminator fill 64 bytes; 64 characters no longer fit.
  EXPECT_EQ(Printed([&] { EXPECT_GT(re->RegisterShader(at63.c_str()), 0); }), "");
  EXPECT_EQ(Printed([&] { EXPECT_EQ(re->RegisterShader(at64.c_str()), 0); }),
            "Shader name exceeds MAX_YPATH\n");
  EXPECT_EQ(Printed([&] { EXPECT_EQ(re->RegisterShaderNoMip(at64.c_str()), 0); }),
            "Shader name exceeds MAX_YPATH\n");
  EXPECT_EQ(Printed([&] { EXPECT_EQ(re->RegisterShader(nullptr), 0); }), "NULL shader\n");
  EXPECT_EQ(Printed([&] { EXPECT_EQ(re->RegisterShaderNoMip(nullptr), 0); }), "NULL shader\n");
  // An empty name also yields 0, but silently, and the count proves that no shader was created for
  // it.
  const int before = tr.numShaders;
  EXPECT_EQ(Printed([&] { EXPECT_EQ(re->RegisterShader(""), 0); }), "");
  EXPECT_EQ(tr.numShaders, before);
}

TEST_F(ShaderRegTest, ImplicitStagesByLightmapIndex) {
  // Index 0 is only honoured when a world lightmap exists; without one it turns into vertex
  // lighting, as the next test shows.
  LoadLightmaps(std::vector<uint8_t>(LIGHTMAP_BYTES, 90));
  const struct {
    int index;
    int stages, rgbGen, alphaGen;
    uint32_t bits;
    int lightmapIndex;
  } cases[] = {
      {-4, 1, 6, 1, 0x465, -4}, {-3, 1, 5, 1, 0x100, -3}, {-2, 1, 1, 0, 0x100, -2},
      {-1, 1, 9, 0, 0x100, -1}, {0, 1, 2, 1, 0x100, 0},
  };
  // No script defines reg/b, so the stage is built from the image alone, and the lightmap index
  // decides how it is coloured and blended. Each index makes its own variant of the name.
  for (const auto &c : cases) {
    SCOPED_TRACE(c.index);
    const shader_t *s = R_FindOrCreateShader("reg/b.tga", c.index, qtrue);
    // An assertion, since a shader without stages would leave nothing valid to read through
    // stages[0].
    ASSERT_EQ(s->stageCount, c.stages);
    const shaderStage_t *st = s->stages[0];
    EXPECT_STREQ(st->bundle[0].images[0]->name, "reg/b.tga");
    EXPECT_EQ(st->bundle[0].rgbGen, c.rgbGen);
    EXPECT_EQ(st->bundle[0].alphaGen, c.alphaGen);
    EXPECT_EQ(st->bundle[0].tcGen, 3);
    EXPECT_EQ(st->stateBits, c.bits);
    EXPECT_EQ(s->lightmapIndex, c.lightmapIndex);
    EXPECT_FALSE(s->explicitlyDefined);
  }
  // Index 0 is the lightmap under the image in one multitexture stage.
  const shader_t *lit = R_FindOrCreateShader("reg/b.tga", 0, qtrue);
  EXPECT_EQ(lit->stages[0]->mtEnv, 6);
  EXPECT_EQ(lit->stages[0]->bundle[1].isLightmap, 1);
  EXPECT_EQ(lit->stages[0]->bundle[1].tcGen, 2);
  EXPECT_TRUE(lit->usesLightmapCoords);
}

TEST_F(ShaderRegTest, LightmapIndexChecksAndHandlesOutOfRange) {
  const shader_t *s = nullptr;
  // -4 is the lowest valid index. -5 warns and is replaced by -3, the vertex lighting index, and
  // the lookup of 0 below ends at that same shader.
  EXPECT_EQ(Printed([&] { s = R_FindOrCreateShader("reg/s", -5, qtrue); }),
            "^3WARNING: shader 'reg/s' has invalid lightmap index of -5\n");
  EXPECT_EQ(s->lightmapSearchIndex, -3);
  // No world lightmaps: index 0 is vertex lighting, silently.
  EXPECT_EQ(Printed([&] { EXPECT_EQ(R_FindOrCreateShader("reg/s", 0, qtrue), s); }), "");
  // Valid handles run from 0 to numShaders - 1, so numShaders itself is the first one too high.
  // Each bad handle warns and gives the default shader instead of reading outside the table.
  for (const int handle : {-1, tr.numShaders, 1 << 20}) {
    EXPECT_EQ(Printed([&] { EXPECT_EQ(R_GetShaderByHandle(handle), tr.defaultShader); }),
              "^3R_GetShaderByHandle: out of range hShader '" + std::to_string(handle) + "'\n");
  }
  EXPECT_EQ(R_GetShaderByHandle(0), tr.defaultShader);
}

TEST_F(ShaderRegTest, Remaps) {
  const rhandle_t s2d = re->RegisterShader("reg/s");
  shader_t *s = R_GetShaderByHandle(s2d);
  // A second variant under the same name, to show that a remap goes by name and reaches both.
  shader_t *sNoLight = R_GetShaderByHandle(R_RegisterShaderLightmap("reg/s", -1));
  // The new name is loaded by the remap itself.
  EXPECT_EQ(Printed([&] { re->RemapShader("reg/s", "reg/t.tga", "1.5"); }), "");
  shader_t *t = R_FindLoadedShader("reg/t");
  // A failed lookup returns the default shader and not null, so that is what must be ruled out
  // before t is used.
  ASSERT_NE(t, tr.defaultShader);
  EXPECT_EQ(s->remappedShader, t);
  EXPECT_EQ(sNoLight->remappedShader, t);
  EXPECT_EQ(t->timeOffset, 1.5);
  EXPECT_EQ(t->remappedShader, nullptr);
  // Without an offset the old one stays.
  re->RemapShader("reg/s", "reg/t", nullptr);
  EXPECT_EQ(t->timeOffset, 1.5);
  // Onto itself: the remap is gone from every variant.
  re->RemapShader("reg/s", "reg/s", nullptr);
  EXPECT_EQ(s->remappedShader, nullptr);
  EXPECT_EQ(sNoLight->remappedShader, nullptr);
  EXPECT_EQ(Printed([&] { re->RemapShader("reg/gone", "reg/t", nullptr); }),
            "^3WARNING: RE_RemapShader: shader reg/gone not found\n");
  // The target is checked before anything is changed, so a failed remap leaves s as it was.
  EXPECT_EQ(Printed([&] { re->RemapShader("reg/s", "reg/gone", nullptr); }),
            "^3WARNING: RE_RemapShader: new shader reg/gone not found\n");
  EXPECT_EQ(s->remappedShader, nullptr);
}

TEST_F(ShaderRegTest, ShaderListInCreationAndDrawOrder) {
  re->RegisterShader("reg/t");
  // Seven shaders exist from startup and reg/t is the eighth. The first column counts stages,
  // which is 0 for the three names no script defines, and E marks a shader that came from a
  // script.
  const std::string created = Run("shaderlist");
  EXPECT_EQ(created,
            "-----------------------\n"
            "1           gen : <default>\n"
            "1           gen : <white>\n"
            "1           gen : <stencil shadow>\n"
            "1           gen : <cinematic>\n"
            "0           gen : projectionShadow (DEFAULTED)\n"
            "0           gen : flareShader (DEFAULTED)\n"
            "0           gen : sun (DEFAULTED)\n"
            "1         E gen : reg/t\n"
            "8 total shaders\n"
            "------------------\n");
  // Ordered by sort value: BuiltInShaders gives 3 for default and cinematic, 9 for white and 14
  // for the stencil shadow. Shaders of equal sort stay in creation order, and the additive reg/t
  // falls between white and shadow.
  EXPECT_EQ(Run("shaderlist sorted"),
            "-----------------------\n"
            "1           gen : <default>\n"
            "1           gen : <cinematic>\n"
            "0           gen : projectionShadow (DEFAULTED)\n"
            "0           gen : flareShader (DEFAULTED)\n"
            "0           gen : sun (DEFAULTED)\n"
            "1           gen : <white>\n"
            "1         E gen : reg/t\n"
            "1           gen : <stencil shadow>\n"
            "8 total shaders\n"
            "------------------\n");
}

TEST_F(ShaderRegTest, BuiltInShaders) {
  const struct {
    const shader_t *shader;
    const char *name;
    float sort;
    uint32_t bits;
    int rgbGen;
  } cases[] = {
      {tr.defaultShader, "<default>", 3, 0x100, 0},
      {tr.whiteShader, "<white>", 9, 0x465, 5},
      {tr.shadowShader, "<stencil shadow>", 14, 0x100, 0},
      {tr.cinematicShader, "<cinematic>", 3, 0x400, 1},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_STREQ(c.shader->name, c.name);
    EXPECT_EQ(c.shader->sort, c.sort);
    EXPECT_EQ(c.shader->stages[0]->stateBits, c.bits);
    EXPECT_EQ(c.shader->stages[0]->bundle[0].rgbGen, c.rgbGen);
  }
  // Failed registrations return 0, so index 0 has to be the default shader for them to draw
  // something.
  EXPECT_EQ(tr.defaultShader->index, 0);
  EXPECT_EQ(tr.defaultShader->stages[0]->bundle[0].images[0], trImages.defaultImage);
  EXPECT_EQ(tr.whiteShader->stages[0]->bundle[0].images[0], trImages.whiteImage);
}

TEST_F(ShaderRegTest, TheFlareShaderIgnoresDepthAndFog) {
  // SetUp has already started the renderer without a flareShader script, which leaves that shader
  // defaulted. Opening the file again truncates it, and the restart picks up the new definition.
  re->Shutdown(0);
  std::ofstream(Dir() + "/reg.shader", std::ios::binary)
      << "flareShader { { map reg/a.tga\nblendfunc add } }\n";
  Start();
  // A defaulted flare shader has no stages, so the test has to stop here before reading stages[0].
  ASSERT_FALSE(tr.flareShader->defaultShader);
  EXPECT_EQ(tr.flareShader->stages[0]->stateBits, 0x422u);
  EXPECT_EQ(tr.flareShader->stages[0]->bundle[0].fogAdjust, 0);
}

TEST_F(ShaderRegTest, FontsRegisterTheirGlyphShaders) {
  std::filesystem::create_directories(GameDir() + "/fonts");
  // 256 glyph records of 80 bytes make 20480, and the 68 bytes behind them stay zero. The shader
  // name starts at byte 48 of a record, and the zero fill terminates it. Glyphs 0 to 127 name an
  // existing image, the rest a missing one.
  std::string file(20548, '\0');
  for (int i = 0; i < 256; i++) memcpy(&file[(size_t)i * 80 + 48], i < 128 ? "reg/a" : "reg/none", i < 128 ? 5 : 8);
  std::ofstream(GameDir() + "/fonts/fontImage_16.dat", std::ios::binary) << file;
  static fontGlyphs_t font;
  re->RegisterFont("any", 16, &font);
  // TearDown does not remove this directory, and the font is already loaded by now.
  std::filesystem::remove_all(GameDir() + "/fonts");
  // Registering the name afterwards must return the handle the glyphs already hold, which shows
  // they share one shader.
  const rhandle_t glyph = re->RegisterShaderNoMip("reg/a");
  EXPECT_GT(glyph, 0);
  EXPECT_EQ(font.glyphs[0].glyph, glyph);
  EXPECT_EQ(font.glyphs[127].glyph, glyph);
  // The missing image gives its glyph handle 0, the default shader, without spoiling the rest of
  // the font.
  EXPECT_EQ(font.glyphs[128].glyph, 0);
  // Pictures and glyphs draw in 2D without mipmaps.
  EXPECT_EQ(R_GetShaderByHandle(glyph)->lightmapSearchIndex, -4);
  EXPECT_FALSE(R_GetShaderByHandle(glyph)->stages[0]->bundle[0].images[0]->flags & IMAGE_MIPMAP);
}

}  // namespace
}  // namespace rftest
