// A shader body outside its stage blocks, parsed from script text: general keywords,
// surface parameters, sort and cull words, deforms, sky and sun, and the conditions of
// ".shaderx" texts, with the exact warnings. Stage blocks are recorded by their first
// word here; their own parse is tested with the stage keywords.
#include <cmath>

#include "renderer/rf_image.h"
#include "renderer/rf_shader.h"
#include "tests/renderer/rf_fixture.h"

namespace {

using rftest::RendererTest;
using ::testing::HasSubstr;

// RecordStage gets no user pointer through its signature, so it leaves its findings in this
// global. Parse empties it before a parse and copies it out afterwards.
std::vector<std::string> g_stages;

// Stands in for the real stage parser. It reads the first word through a copy of the pointer, so
// *text still stands at the start of the stage when the block is skipped. For "{ map a }" it
// records "map". It reports success for every block, so a defaulted shader in these tests comes
// from the body parser itself.
qboolean RecordStage(int32_t, const char **text) {
  const char *p = *text;
  g_stages.push_back(Com_ParseExt(&p, true));
  // The depth starts at 1 because the body parser has already consumed the stage's '{'; the skip
  // therefore ends just behind the matching '}'.
  Com_SkipBracedSection(text, 1);
  return qtrue;
}

// What one parse leaves behind. The shader starts zeroed, so a field that reads 0 in a test was
// either left alone or set to 0 by the parser.
struct Parsed {
  shader_t shader{};
  int32_t stages = 0;
  std::vector<std::string> stageWords;
  std::string printed;
  std::string rest;  // the text left after the parse
};

class ShaderParseTest : public RendererTest {
 protected:
  void SetUp() override {
    RendererTest::SetUp();
    Start();
  }
  // Runs one body through R_ParseShaderBody and gathers the shader, the stage count, the stage
  // words and the printed text. With extended set, the text is treated as a ".shaderx" one, which
  // admits conditions and additional keywords.
  static Parsed Parse(const std::string &body, bool extended = false) {
    Parsed out;
    // The name has to be in place before the parse, since the warnings quote it and the tests
    // compare them word for word.
    Y_strncpyz(out.shader.name, "test/s", sizeof(out.shader.name));
    // A test calls Parse several times, and words left from the previous body would otherwise be
    // counted for this one.
    g_stages.clear();
    const char *p = body.c_str();
    dvtest::PrintCapture capture;
    R_ParseShaderBody(&out.shader, &p, extended ? qtrue : qfalse, RecordStage, &out.stages);
    out.printed = capture.text();
    out.stageWords = g_stages;
    out.rest = p ? p : "";
    return out;
  }
};

TEST_F(ShaderParseTest, EndingsOfTheBody) {
  Parsed p = Parse("{ { map a } }");
  EXPECT_EQ(p.shader.explicitlyDefined, 1);
  EXPECT_EQ(p.shader.defaultShader, 0);
  EXPECT_EQ(p.stages, 1);
  p = Parse("{ surfaceParm nolightmap }");
  EXPECT_EQ(p.shader.defaultShader, 1);  // no stage, neither fog nor sky
  p = Parse("{ surfaceParm fog }");
  EXPECT_EQ(p.shader.defaultShader, 0);
  EXPECT_EQ(p.shader.contentFlags, 0x40);
  // The opening brace is the first thing demanded, so "map" is reported instead of being read as a
  // keyword.
  p = Parse("map a }");
  EXPECT_EQ(p.printed, "^3WARNING: expecting '{', found 'map' instead in shader 'test/s'\n");
  EXPECT_EQ(p.shader.defaultShader, 1);
  // The only '}' closes the stage, so the text runs out while the body is still open. One complete
  // stage does not save the shader from being defaulted.
  p = Parse("{ { a }");
  EXPECT_EQ(p.printed, "^3WARNING: no concluding '}' in shader test/s\n");
  EXPECT_EQ(p.shader.defaultShader, 1);
  // Nine blocks against a limit of eight: the ninth brings the warning and defaults the shader,
  // while the count stays at 8.
  p = Parse("{ { a } { b } { c } { d } { e } { f } { g } { h } { i } }");
  EXPECT_EQ(p.printed, "^3WARNING: too many stages in shader test/s (max is 8)\n");
  EXPECT_EQ(p.stages, 8);
  EXPECT_EQ(p.shader.defaultShader, 1);
  p = Parse("{ bogus 1 }");
  EXPECT_EQ(p.printed, "^3WARNING: unknown general shader parameter 'bogus' in 'test/s'\n");
  EXPECT_EQ(p.shader.defaultShader, 1);
}

TEST_F(ShaderParseTest, GeneralKeywords) {
  // The editor image, yxmap_, tesssize and light lines are accepted and dropped together with
  // their arguments, and so is the "junk" behind the fog distance. Any leftover argument would be
  // taken for a keyword and show up in the printed text, which has to be empty.
  Parsed p = Parse(
      "{\nyer_editorimage x.tga y z\nyxmap_anything 1 2\ntesssize 64\nclampTime 2.5\n"
      "nomipmaps\npolygonOffset\nentityMergable\nlight 1\nfogParms ( 0.5 0.25 1 ) 300 junk\n"
      "portal\nsurfaceParm trans\nsurfaceParm NoDraw\nsurfaceParm unknownword\n{ map a }\n}\n");
  EXPECT_EQ(p.printed, "");
  EXPECT_EQ(p.shader.defaultShader, 0);
  EXPECT_DOUBLE_EQ(p.shader.clampTime, 2.5);
  EXPECT_EQ(p.shader.imageFlags, 3);
  EXPECT_EQ(p.shader.polygonOffset, 1);
  EXPECT_EQ(p.shader.entityMergable, 1);
  EXPECT_FLOAT_EQ(p.shader.fogColor[0], 0.5f);
  EXPECT_FLOAT_EQ(p.shader.fogColor[1], 0.25f);
  EXPECT_FLOAT_EQ(p.shader.fogColor[2], 1.0f);
  EXPECT_FLOAT_EQ(p.shader.fogDistance, 300.0f);
  // The bare "portal" keyword gives the same sort value as "sort portal" in SortAndCullWords.
  EXPECT_EQ(p.shader.sort, 1.0f);
  // The three surfaceParm lines add up in these two fields. "NoDraw" matches in spite of its
  // capitals, and "unknownword" adds no bit and prints nothing.
  EXPECT_EQ(p.shader.contentFlags, 0x20000000);
  EXPECT_EQ(p.shader.surfaceFlags, 0x80);
  EXPECT_EQ(p.stageWords, std::vector<std::string>{"map"});

  // Plain texts know nopicmip but not novlcollapse, so only the second word is reported. The same
  // words in an extended text are both accepted and set bits 2 and 8.
  p = Parse("{ nopicmip novlcollapse }");
  EXPECT_EQ(p.printed,
            "^3WARNING: unknown general shader parameter 'novlcollapse' in 'test/s'\n");
  p = Parse("{ nopicmip novlcollapse { a } }", true);
  EXPECT_EQ(p.shader.imageFlags, 2 | 8);
  // A vector must be complete on its own line. The 5 stands behind the line break, so the third
  // element counts as missing and the shader is defaulted.
  p = Parse("{ fogParms ( 1 1\n 5 }");
  EXPECT_EQ(p.printed, "^3WARNING: missing vector element in shader 'test/s'\n");
  EXPECT_EQ(p.shader.defaultShader, 1);
  // A missing distance is milder than a broken vector: it warns, but parsing goes on. The
  // surfaceParm on the next line is still read, and its fog bit keeps this stageless shader from
  // being defaulted.
  p = Parse("{ fogParms ( 1 1 1 )\n surfaceParm fog }");
  EXPECT_EQ(p.printed, "^3WARNING: missing parm for 'fogParms' keyword in shader 'test/s'\n");
  EXPECT_EQ(p.shader.defaultShader, 0);
}

TEST_F(ShaderParseTest, SurfaceParameters) {
  // Both flag words are compared in each row, so a parameter that also touched the other word
  // would fail. "SKY" shows that case is ignored, and "nothing" that an unknown parameter is
  // silent. The cast at nodrop is needed because 0x80000000 does not fit an int32_t, and braces
  // reject the narrowing.
  const struct { const char *name; int32_t surface, content; } cases[] = {
      {"water", 0, 0x20},       {"nodrop", 0, (int32_t)0x80000000}, {"nonsolid", 0x4000, 0},
      {"origin", 0, 0x1000000}, {"fog", 0, 0x40},                   {"SKY", 0x4, 0},
      {"nolightmap", 0x400, 0}, {"nodlight", 0x20000, 0},           {"dust", 0x40000, 0},
      {"flesh", 0x40, 0},       {"areaportal", 0, 0x8000},          {"nothing", 0, 0},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    Parsed p = Parse(std::string("{ surfaceParm ") + c.name + " { a } }");
    EXPECT_EQ(p.shader.surfaceFlags, c.surface);
    EXPECT_EQ(p.shader.contentFlags, c.content);
    EXPECT_EQ(p.printed, "");
  }
}

TEST_F(ShaderParseTest, SortAndCullWords) {
  // The last row is no keyword and is read as a number, so 7.5 lands between the named values.
  // Exact comparison is fine, as these floats are all represented exactly.
  const struct { const char *word; float sort; } sorts[] = {
      {"portal", 1},  {"sky", 2},     {"opaque", 3},      {"decal", 4},     {"SeeThrough", 5},
      {"banner", 6},  {"additive", 10}, {"nearest", 16},  {"underwater", 8}, {"7.5", 7.5f},
  };
  for (const auto &s : sorts) {
    SCOPED_TRACE(s.word);
    EXPECT_EQ(Parse(std::string("{ sort ") + s.word + " { a } }").shader.sort, s.sort);
  }
  // The argument must follow on the same line. The stage behind the line break is not swallowed as
  // the sort value, and no second warning appears.
  EXPECT_EQ(Parse("{ sort\n { a } }").printed,
            "^3WARNING: missing sort parameter in shader 'test/s'\n");
  // "front" is not an accepted word: it warns and leaves the 0 the shader started with. The "\n"
  // row ends the line right behind the keyword, which makes the argument missing.
  const struct { const char *text; int32_t cull; const char *printed; } culls[] = {
      {"none", 2, ""},     {"twosided", 2, ""}, {"disable", 2, ""},  {"back", 1, ""},
      {"backside", 1, ""}, {"backsided", 1, ""},
      {"front", 0, "^3WARNING: invalid cull parm 'front' in shader 'test/s'\n"},
      {"\n", 0, "^3WARNING: missing cull parms in shader 'test/s'\n"},
  };
  for (const auto &c : culls) {
    SCOPED_TRACE(c.text);
    Parsed p = Parse(std::string("{ cull ") + c.text + " { a } }");
    EXPECT_EQ(p.shader.cullType, c.cull);
    EXPECT_EQ(p.printed, c.printed);
  }
}

TEST_F(ShaderParseTest, Deforms) {
  // A wave takes a divisor, a function and four numbers, the last being the frequency. The divisor
  // is stored as its reciprocal: 4 gives a spread of 0.25 in the next body, while 0 cannot be
  // inverted and gives 100 with a warning.
  Parsed p = Parse("{ deformVertexes wave 0 sin 1 2 3 4\n deformVertexes text3\n"
                   "deformVertexes bulge 1 2 3\n { a } }");
  EXPECT_EQ(p.printed, "^3WARNING: illegal div value of 0 in deformVertexes command for "
                       "shader 'test/s'\n");
  ASSERT_EQ(p.shader.numDeforms, 3);
  EXPECT_EQ(p.shader.deforms[0].deformation, 1);
  EXPECT_EQ(p.shader.deforms[0].deformationSpread, 100.0f);
  EXPECT_EQ(p.shader.deforms[0].deformationWave.func, GF_SIN);
  EXPECT_EQ(p.shader.deforms[0].deformationWave.frequency, 4.0f);
  EXPECT_EQ(p.shader.deforms[1].deformation, 11);
  EXPECT_EQ(p.shader.deforms[2].deformation, 3);
  EXPECT_EQ(p.shader.deforms[2].bulgeSpeed, 3.0f);

  // Three slots are available. The short wave, the complete move and the incomplete normal take
  // one each, although two of them warn, so the autosprite is the one refused.
  p = Parse("{ deformVertexes wave 4 noise 1 2\n deformVertexes move 1 2 3 square 0 1 0 2\n"
            "deformVertexes normal 0.5\n deformVertexes autosprite { a } }");
  EXPECT_EQ(p.printed,
            "^3WARNING: missing waveform parm in shader 'test/s'\n"
            "^3WARNING: missing deformVertexes parm in shader 'test/s'\n"
            "^3WARNING: MAX_SHADER_DEFORMS in 'test/s'\n");
  EXPECT_EQ(p.shader.deforms[0].deformation, 1);  // the kind stays with a short wave
  EXPECT_EQ(p.shader.deforms[0].deformationSpread, 0.25f);
  EXPECT_EQ(p.shader.deforms[0].deformationWave.func, GF_NOISE);
  EXPECT_EQ(p.shader.deforms[1].deformation, 4);
  EXPECT_EQ(p.shader.deforms[1].moveVector[2], 3.0f);
  EXPECT_EQ(p.shader.deforms[2].deformation, 0);  // kept its slot
  EXPECT_EQ(p.shader.defaultShader, 0);           // a fourth autosprite is harmless

  // The fourth deform is turned away before its arguments are read. The parser then meets "10"
  // where it expects a keyword, and that defaults the shader. The refused autosprite above has no
  // arguments, so nothing was left to stumble over.
  p = Parse("{ deformVertexes autosprite\n deformVertexes autosprite2\n"
            "deformVertexes projectionShadow\n deformVertexes wave 10 sin 0 1 0 1 }");
  EXPECT_EQ(p.printed, "^3WARNING: MAX_SHADER_DEFORMS in 'test/s'\n"
                       "^3WARNING: unknown general shader parameter '10' in 'test/s'\n");
  EXPECT_EQ(p.shader.defaultShader, 1);
  // Neither faulty line defaults the parse into silence: both warn in order, yet only one of them
  // uses up a slot.
  p = Parse("{ deformVertexes twist\n deformVertexes\n { a } }");
  EXPECT_EQ(p.printed,
            "^3WARNING: unknown deformVertexes subtype 'twist' found in shader 'test/s'\n"
            "^3WARNING: missing deform parm in shader 'test/s'\n");
  EXPECT_EQ(p.shader.numDeforms, 1);
}

TEST_F(ShaderParseTest, SkyAndSun) {
  // A "-" means no box, and a cloud height of 0 is replaced by 512. Being a sky is enough to avoid
  // the default shader without any stage.
  Parsed p = Parse("{ skyparms - 0 - }");
  EXPECT_EQ(p.printed, "");
  EXPECT_EQ(p.shader.isSky, 1);
  EXPECT_EQ(p.shader.cloudHeight, 512.0f);
  EXPECT_EQ(p.shader.outerBox[0], nullptr);
  EXPECT_EQ(p.shader.defaultShader, 0);
  p = Parse("{ skyparms env/none 128 -\n }");
  EXPECT_EQ(p.shader.isSky, 1);
  EXPECT_EQ(p.shader.cloudHeight, 128.0f);
  // The box was named but its images do not exist; each of the six sides falls back to the default
  // image instead of staying null.
  for (int i = 0; i < 6; i++) EXPECT_EQ(p.shader.outerBox[i], trImages.defaultImage);
  // With the third parameter missing the whole keyword fails, and isSky stays unset even though
  // the height was readable.
  p = Parse("{ skyparms - 64\n }");
  EXPECT_EQ(p.printed, "^3WARNING: 'skyParms' missing parameter in shader 'test/s'\n");
  EXPECT_EQ(p.shader.isSky, 0);

  // The result is dropped because the sun goes into globals. The colour 1 1 1 is normalized to
  // 0.57735 per channel and scaled by 100, giving 57.735. The angles are degrees: 90 around and 0
  // up yield the direction (0, 1, 0), with a tolerance for float rounding. The extra words on the
  // line are ignored.
  Parse("{ yxmap_sun 1 1 1 100 90 0 extra words\n { a } }");
  for (int i = 0; i < 3; i++) EXPECT_NEAR(sunLight[i], 57.735f, 0.001f);
  EXPECT_NEAR(sunDirection[0], 0.0f, 1e-6f);
  EXPECT_NEAR(sunDirection[1], 1.0f, 1e-6f);
  EXPECT_NEAR(sunDirection[2], 0.0f, 1e-6f);
}

TEST_F(ShaderParseTest, ConditionTruthTable) {
  // Needed by the $r_vertexLight row, which tests a cvar's value without a comparison.
  Set("r_vertexLight", "1");
  // The stages column lists the blocks that were let through. "0 && 0 || 1" would be false if
  // grouped from the right. Unquoted 010 equals 10 as a decimal number, but quoting one side
  // compares text, where "010" and "10" differ. Cvar names ignore case, and an unknown cvar or an
  // empty string is false. Two separate ifs are decided independently.
  const struct { const char *body; std::vector<std::string> stages; } cases[] = {
      {"if ( 1 ) { A } elif ( 1 ) { B } else { C }", {"A"}},
      {"if ( 0 ) { A } elif ( 1 ) { B } else { C }", {"B"}},
      {"if ( 0 ) { A } elif ( 0 ) { B } else { C }", {"C"}},
      {"if ( 1 ) { A } elif ( 0 ) { B } elif ( 1 ) { D } else { C }", {"A"}},
      {"if ( 0 ) { A } elif ( 1 ) { B } elif ( 1 ) { D } else { C }", {"B"}},
      {"if ( 1 || 0 && 0 ) { A } else { C }", {"C"}},  // (1 || 0) && 0
      {"if ( 0 && 0 || 1 ) { A } else { C }", {"A"}},
      {"if ( \"x\" == x ) { A } else { C }", {"A"}},
      {"if ( 010 == 10 ) { A } else { C }", {"A"}},
      {"if ( \"010\" == 10 ) { A } else { C }", {"C"}},
      {"if ( $vid_width == 640 && $VID_HEIGHT >= 480 ) { A } else { C }", {"A"}},
      {"if ( $r_vertexLight ) { A } else { C }", {"A"}},
      {"if ( $no_such_cvar ) { A } else { C }", {"C"}},
      {"if ( \"\" ) { A } { B }", {"B"}},
      {"if ( 0 ) surfaceParm fog\n { B }", {"B"}},
      {"if ( 2 > 1 ) { A } if ( 1 < 2 ) { B }", {"A", "B"}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.body);
    Parsed p = Parse(std::string("{ ") + c.body + " }", true);
    EXPECT_EQ(p.printed, "");
    EXPECT_EQ(p.stageWords, c.stages);
  }
  // The stage words cannot show whether the unbraced line after a false condition was skipped; the
  // absent fog bit does.
  Parsed p = Parse("{ if ( 0 ) surfaceParm fog\n }", true);
  EXPECT_EQ(p.shader.contentFlags, 0);
}

TEST_F(ShaderParseTest, MalformedConditions) {
  // A line break inside the parentheses ends the operands. Errors within the condition print two
  // warnings, first the precise one and then the general one, while a stray elif or else or a
  // missing '(' prints just one. Every row defaults the shader.
  const struct { const char *body; const char *printed; } cases[] = {
      {"elif ( 1 ) { A }", "^3WARNING: unexpected 'elif' in 'test/s'\n"},
      {"else { A }", "^3WARNING: unexpected 'else' in 'test/s'\n"},
      {"if 1 { A }", "^3WARNING: expecting '(' in 'test/s'\n"},
      {"if (\n ) { A }",
       "^3WARNING: expecting lvalue for condition in shader test/s\n"
       "^3WARNING: error parsing condition in 'test/s'\n"},
      {"if ( 1 ==\n ) { A }",
       "^3WARNING: expecting rvalue for condition in shader test/s\n"
       "^3WARNING: error parsing condition in 'test/s'\n"},
      {"if ( 1 2 ) { A }",
       "^3WARNING: unexpected operator '2' for comparison in shader test/s\n"
       "^3WARNING: error parsing condition in 'test/s'\n"},
      {"if ( 1 == 1 { A }",
       "^3WARNING: expecting ')' in shader test/s\n"
       "^3WARNING: error parsing condition in 'test/s'\n"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.body);
    Parsed p = Parse(std::string("{ ") + c.body + " }", true);
    EXPECT_EQ(p.printed, c.printed);
    EXPECT_EQ(p.shader.defaultShader, 1);
  }
  // Conditions belong to ".shaderx" texts only.
  EXPECT_EQ(Parse("{ if ( $r_vertexLight ) { A } else { B } }").printed,
            "^3WARNING: unknown general shader parameter 'if' in 'test/s'\n");
}

}  // namespace
