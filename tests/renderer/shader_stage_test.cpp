// One stage block of a script, parsed from text: blend words and their state bits,
// depth write and the sorts it implies, colour and alpha generators with their
// defaults, images and animation frames, texture coordinates and modifiers.
#include <filesystem>

#include "imagewriter.h"
#include "renderer/rf_image.h"
#include "renderer/rf_shader.h"
#include "tests/renderer/rf_fixture.h"

namespace {

using rftest::RendererTest;

// What one Parse call leaves behind. The stage's texMods pointer refers to mods in the same
// object, so a copied Stage would still point into the original.
struct Stage {
  bool ok = false;
  shader_t shader{};
  shaderStage_t stage{};
  tcMod_t mods[TR_MAX_TEXMODS]{};
  std::string printed;
};

class ShaderStageTest : public RendererTest {
 protected:
  void SetUp() override {
    RendererTest::SetUp();
    const std::string dir = rftest::GameDir() + "/stage";
    std::filesystem::create_directories(dir);
    // 24 is the frame limit of the extended form, so that test can fill each slot. Every image is
    // 2 by 2 with four bytes a pixel, hence 16 bytes, and the largest value, 23 * 10 = 230, fits
    // in a byte.
    for (int i = 0; i < 24; i++) {
      imagewriter::WriteFile(dir + "/f" + std::to_string(i) + ".tga",
                             imagewriter::Tga(imagewriter::TgaSpec(), 2, 2,
                                              std::vector<uint8_t>(16, (uint8_t)(i * 10))));
    }
    Start();
  }
  void TearDown() override {
    RendererTest::TearDown();
    std::filesystem::remove_all(rftest::GameDir() + "/stage");
  }
  // Parses the block after its "{"; the shader may come with a sort and polygon offset.
  static Stage *Parse(const std::string &block, bool extended = false, float sort = 0,
                      int polygonOffset = 0) {
    // One static object serves all calls, so a pointer kept from an earlier Parse shows the
    // results of the latest one.
    static Stage s;
    s = Stage();
    Y_strncpyz(s.shader.name, "test/s", sizeof(s.shader.name));
    s.shader.sort = sort;
    s.shader.polygonOffset = polygonOffset;
    // Must follow the reset, which clears the pointer: the parser stores tcMod entries through it.
    s.stage.bundle[0].texMods = s.mods;
    const char *p = block.c_str();
    // Created just before the parse, so printed holds only the messages of this block.
    dvtest::PrintCapture capture;
    s.ok = R_ParseStageBlock(&s.shader, &s.stage, &p, extended ? qtrue : qfalse);
    s.printed = capture.text();
    return &s;
  }
};

TEST_F(ShaderStageTest, BlendWordsStateBitsAndDefaults) {
  // The lowest hex digit of bits is the source factor, the next the destination factor, and 0x100
  // is depth write. "add" is GL_ONE GL_ONE, 0x02 + 0x20 = 0x22; "blend" is 0x05 + 0x60 = 0x65.
  // GL_ONE GL_ZERO leaves no factors, just 0x100. In the GE128 row, 0x3800 comes from the alpha
  // test and depthfunc equal together.
  const struct {
    const char *block;
    uint32_t bits;
    int rgbGen, alphaGen;
    float sort;
  } cases[] = {
      {"map $whiteimage }", 0x100, 1, 0, 0},
      {"map $whiteimage blendfunc add }", 0x22, 1, 0, 0},
      {"map $whiteimage blendfunc filter }", 0x13, 2, 1, 0},
      {"map $whiteimage blendfunc blend }", 0x65, 1, 0, 0},
      {"map $whiteimage blendfunc GL_ONE GL_ZERO }", 0x100, 1, 0, 0},
      {"map $whiteimage blendfunc gl_dst_color gl_one_minus_dst_alpha }", 0x83, 2, 1, 0},
      {"map $whiteimage depthwrite blendfunc blend }", 0x65, 1, 0, 3.01f},
      {"map $whiteimage blendfunc blend\n depthwrite }", 0x65, 1, 0, 3.01f},
      {"map $whiteimage blendfunc GL_ZERO GL_ONE_MINUS_SRC_COLOR depthwrite rgbGen exactVertex }",
       0x41, 5, 0, 5},
      {"map $whiteimage blendfunc add depthwrite }", 0x122, 1, 0, 0},
      {"map $whiteimage alphaFunc GE128 depthfunc equal rgbGen lightingDiffuse }", 0x3900, 9, 1, 0},
      {"map $whiteimage alphaFunc GT0 rgbGen vertex }", 0x1100, 6, 4, 0},
      {"map $whiteimage alphaFunc LT128 rgbGen vertex alphaGen entity }", 0x2100, 6, 2, 0},
  };
  // Generators that are not written get defaults. With source GL_ONE or GL_SRC_ALPHA they are 1
  // and 0, with GL_DST_COLOR 2 and 1. A written rgbGen also picks the alpha default: vertex gives
  // 4, unless alphaGen entity sets 2.
  for (const auto &c : cases) {
    SCOPED_TRACE(c.block);
    Stage *s = Parse(c.block);
    ASSERT_TRUE(s->ok);
    EXPECT_EQ(s->printed, "");
    // Depthwrite with "blend" and no sort ends as 0x65: the depth bit is traded for sort 3.01,
    // whichever word comes first. With "add" the bit stays, giving 0x122, and the sort stays 0.
    EXPECT_EQ(s->stage.stateBits, c.bits);
    EXPECT_EQ(s->stage.bundle[0].rgbGen, c.rgbGen);
    EXPECT_EQ(s->stage.bundle[0].alphaGen, c.alphaGen);
    EXPECT_FLOAT_EQ(s->shader.sort, c.sort);
  }
  // An explicit sort stays, and a polygon offset sorts as a decal.
  Stage *s = Parse("map $whiteimage depthwrite blendfunc blend }", false, 6);
  EXPECT_EQ(s->shader.sort, 6.0f);
  // 0x65 + 0x100: with a sort already given, the depth write bit is kept, unlike in the table
  // above.
  EXPECT_EQ(s->stage.stateBits, 0x165u);
  EXPECT_EQ(Parse("map $whiteimage depthwrite blendfunc blend }", false, 0, 1)->shader.sort, 4.0f);
  // Only the unknown factor is replaced; GL_ZERO is still read as the destination.
  s = Parse("map $whiteimage blendfunc GL_BOGUS GL_ZERO }");
  EXPECT_EQ(s->printed, "^3WARNING: unknown blend mode 'GL_BOGUS' in shader 'test/s', "
                        "substituting GL_ONE\n");
  EXPECT_EQ(s->stage.stateBits, 0x100u);  // GL_ONE GL_ZERO: opaque
  // The line ends before a destination factor. The source digit 5 is kept, the destination digit
  // stays 0, and depth write remains on.
  s = Parse("map $whiteimage blendfunc GL_SRC_ALPHA\n }");
  EXPECT_EQ(s->printed, "^3WARNING: missing parm for blendFunc in shader 'test/s'\n");
  EXPECT_EQ(s->stage.stateBits, 0x105u);
}

TEST_F(ShaderStageTest, ColourAndAlphaGenerators) {
  Stage *s = Parse("map $whiteimage rgbGen const ( 1 0.5 0 ) alphaGen const 1.5 }");
  EXPECT_EQ(s->stage.bundle[0].rgbGen, 11);
  EXPECT_EQ(s->stage.bundle[0].alphaGen, 9);
  EXPECT_EQ(s->stage.bundle[0].constantColor[0], 255);
  // Scaling by 255 truncates: 0.5 * 255 = 127.5 becomes 127, and below 0.25 * 255 = 63.75 becomes
  // 63.
  EXPECT_EQ(s->stage.bundle[0].constantColor[1], 127);
  EXPECT_EQ(s->stage.bundle[0].constantColor[2], 0);
  EXPECT_EQ(s->stage.bundle[0].constantColor[3], 255);  // clamped, not wrapped
  // Values out of range are clamped at both ends: 1.5 gives 255 and -2 gives 0.
  s = Parse("map $whiteimage rgbGen const ( 1.5 -2 0.25 ) }");
  EXPECT_EQ(s->stage.bundle[0].constantColor[0], 255);
  EXPECT_EQ(s->stage.bundle[0].constantColor[1], 0);
  EXPECT_EQ(s->stage.bundle[0].constantColor[2], 63);
  // The square wave has two of its four numbers. The warning does not undo what was read: the
  // function and the generator stay set, and the stage goes on.
  s = Parse("map $whiteimage rgbGen wave sin 0 1 0 2 alphaGen wave square 1 2\n }");
  EXPECT_EQ(s->printed, "^3WARNING: missing waveform parm in shader 'test/s'\n");
  EXPECT_EQ(s->stage.bundle[0].rgbGen, 8);
  EXPECT_EQ(s->stage.bundle[0].rgbWave.frequency, 2.0f);
  EXPECT_EQ(s->stage.bundle[0].alphaGen, 7);
  EXPECT_EQ(s->stage.bundle[0].alphaWave.func, GF_SQUARE);
  s = Parse("map $whiteimage alphaGen portal\n }");
  EXPECT_EQ(s->printed, "^3WARNING: missing range parameter for alphaGen portal in shader "
                        "'test/s', defaulting to 256\n");
  // The range is stored on the shader, while the generator itself is stored on the stage.
  EXPECT_EQ(s->shader.portalRange, 256.0f);
  EXPECT_EQ(s->stage.bundle[0].alphaGen, 8);
  // Neither mistake ends the block: the parser warns about the unknown word, moves on to alphaGen
  // and warns again.
  s = Parse("map $whiteimage rgbGen sparkle alphaGen\n }");
  EXPECT_EQ(s->printed, "^3WARNING: unknown rgbGen parameter 'sparkle' in shader 'test/s'\n"
                        "^3WARNING: missing parameters for alphaGen in shader 'test/s'\n");
}

TEST_F(ShaderStageTest, ImagesAndAnimationFrames) {
  std::string names;
  // There are 26 names for 24 files, so the last two repeat f0 and f1. All of them exist, which
  // leaves the limit as the only thing to complain about.
  for (int i = 0; i < 26; i++) names += " stage/f" + std::to_string(i % 24) + ".tga";
  Stage *s = Parse("animMap 5" + names + "\n }");
  ASSERT_TRUE(s->ok);
  // The excess names are still read and counted, so the message reports 26 while 8 frames are
  // stored.
  EXPECT_EQ(s->printed, "^3WARNING: ignoring excess images for 'animMap' (found 26, max is 8) "
                        "in shader 'test/s'\n");
  EXPECT_EQ(s->stage.bundle[0].numImageAnimations, 8);
  EXPECT_EQ(s->stage.bundle[0].imageAnimationSpeed, 5.0);
  // The same text in extended form raises the limit from 8 to 24.
  s = Parse("animMap 5" + names + "\n }", true);
  EXPECT_EQ(s->stage.bundle[0].numImageAnimations, 24);
  EXPECT_THAT(s->printed, ::testing::HasSubstr("(found 26, max is 24)"));
  EXPECT_NE(s->stage.bundle[0].images[23], nullptr);

  s = Parse("map $lightmap }");
  EXPECT_EQ(s->stage.bundle[0].isLightmap, 1);
  // The white image takes the place of the lightmap, but the stage is still marked as a lightmap
  // stage.
  EXPECT_EQ(s->stage.bundle[0].images[0], trImages.whiteImage);
  s = Parse("map stage/f1.tga }");
  ASSERT_TRUE(s->ok);
  EXPECT_NE(s->stage.bundle[0].images[0], nullptr);
  // An image that cannot be found fails the stage, whereas a video that cannot be opened, further
  // down, only warns.
  s = Parse("map stage/none.tga }");
  EXPECT_FALSE(s->ok);
  EXPECT_EQ(s->printed, "^3WARNING: R_FindImageFile could not find 'stage/none.tga' in shader "
                        "'test/s'\n");
  s = Parse("map\n }");
  EXPECT_FALSE(s->ok);
  EXPECT_EQ(s->printed, "^3WARNING: missing parameter for 'map' keyword in shader 'test/s'\n");
  s = Parse("videoMap\n }");
  EXPECT_FALSE(s->ok);
  // The test client opens no cinematics: the warning, and the stage goes on.
  s = Parse("videoMap intro.roq }");
  EXPECT_TRUE(s->ok);
  EXPECT_EQ(s->printed, "^3WARNING: could not load 'intro.roq' for 'videoMap' keyword in shader "
                        "'test/s'\n");
  EXPECT_FALSE(Parse("map $whiteimage screenMap x }")->ok);
  // The same keyword fails the stage in a plain script and is accepted in an extended one.
  EXPECT_FALSE(Parse("map $whiteimage depthFragment }")->ok);
  EXPECT_EQ(Parse("map $whiteimage depthFragment }", true)->stage.depthFragment, 1);
  // The image is fine, yet the stage fails because the text runs out before the closing brace.
  s = Parse("map $whiteimage");
  EXPECT_FALSE(s->ok);
  EXPECT_EQ(s->printed, "^3WARNING: no matching '}' found\n");
}

TEST_F(ShaderStageTest, TextureCoordinatesAndModifiers) {
  // The word after "environment" is optional: firstPerson turns the result from 4 into 5.
  Stage *s = Parse("map $whiteimage tcGen environment firstPerson }");
  EXPECT_EQ(s->stage.bundle[0].tcGen, 5);
  s = Parse("map $whiteimage tcGen environment detail }");
  EXPECT_EQ(s->stage.bundle[0].tcGen, 4);
  EXPECT_EQ(s->stage.isDetail, 1);  // the word after it stays for the stage
  s = Parse("map $whiteimage tcGen vector ( 1 0 0 ) ( 0 1 0 ) }");
  EXPECT_EQ(s->stage.bundle[0].tcGen, 7);
  EXPECT_EQ(s->stage.bundle[0].tcGenVectors[1][1], 1.0f);
  // Each modifier reads its parameters from its own line, so the empty rotate cannot swallow the
  // tcMod that follows it.
  s = Parse("map $whiteimage\n tcMod scroll 0.5 -1\n tcMod rotate\n tcMod stretch sin 1 2 3 4\n"
            "tcMod transform 1 2 3 4 5 6\n }");
  ASSERT_TRUE(s->ok);
  EXPECT_EQ(s->printed, "^3WARNING: missing tcMod rotate parms in shader 'test/s'\n");
  ASSERT_EQ(s->stage.bundle[0].numTexMods, 4);
  EXPECT_EQ(s->mods[0].type, 3);
  EXPECT_EQ(s->mods[0].scroll[1], -1.0f);
  // The failed rotate is still counted, so stretch and transform land at indexes 2 and 3.
  EXPECT_EQ(s->mods[1].type, 0);  // kept its slot
  EXPECT_EQ(s->mods[2].type, 5);
  EXPECT_EQ(s->mods[2].wave.frequency, 4.0f);
  EXPECT_EQ(s->mods[3].type, 1);
  // Transform takes four matrix values and then two offsets, so the sixth number is translate[1].
  EXPECT_EQ(s->mods[3].translate[1], 6.0f);
  // Four modifiers fit, as the block above shows. The fifth drops with an error, even though
  // entityTranslate needs no parameters.
  EXPECT_EQ(CatchDrop([] {
              Parse("map $whiteimage\n tcMod scale 1 1\n tcMod scale 1 1\n tcMod scale 1 1\n"
                    "tcMod scale 1 1\n tcMod entityTranslate\n }");
            }),
            "ERROR: too many tcMod stages in shader 'test/s'");
}

}  // namespace
