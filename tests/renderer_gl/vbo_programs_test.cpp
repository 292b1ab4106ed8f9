// The world buffer's generated programs: their numbers and texts, which shaders go into
// the buffer with and without the programs, a buffer drawn through them, the buffer
// given up when the programs turn off after the level loaded, and every text compiled
// by Mesa's software driver under a virtual X display.
#include <filesystem>
#include <fstream>

#include "mapwriter.h"
#include "renderer/rf_bsp.h"
#include "renderer/rf_tess.h"
#include "tests/renderer_gl/gl_fixture.h"

namespace gltest {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// ---------------------------------------------------------------- the texts
const std::string kVP = "!!ARBvp1.0 \nOPTION ARB_position_invariant; \n";
const std::string kFP = "!!ARBfp1.0 \nOPTION ARB_precision_hint_fastest; \nTEMP base; \n";
const std::string kFogStart =
    "PARAM fogDistanceVector = program.local[2]; \nPARAM fogDepthVector = program.local[3]; \n"
    "PARAM eyeT = program.local[4]; \nPARAM _01_32 = 0.03125; \nPARAM _30_32 = 0.93750; \n"
    "TEMP st; \nDP3 st.x, fogDistanceVector, vertex.position; \n"
    "ADD st.x, st.x, fogDistanceVector.w; \nDP3 st.y, fogDepthVector, vertex.position; \n"
    "ADD st.y, st.y, fogDepthVector.w; \n";
const std::string kFogInside = kFogStart + "SGE st.w, st.y, 0.0; \nMAD st.y, st.w, _30_32, _01_32; \n" +
                               "MOV st.w, {1.0}; \nMOV result.texcoord[4], st; \n";
const std::string kFogOutside = kFogStart +
                                "SGE st.w, st.y, 1.0; \nSUB st.z, st.y, eyeT.x; \nRCP st.z, st.z; \n"
                                "MUL st.z, st.z, st.y; \nMUL st.z, st.z, _30_32; \nMAD st.y, st.z, st.w, _01_32; \n"
                                "MOV st.w, {1.0}; \nMOV result.texcoord[4], st; \n";
const std::string kEnvironment =
    "TEMP viewer, d; \nSUB viewer, program.local[0], vertex.position;\nDP3 viewer.w, viewer, viewer; \n"
    "RSQ viewer.w, viewer.w; \nMUL viewer.xyz, viewer.w, viewer; \nDP3 d, vertex.normal, viewer; \n"
    "MUL d, d, 2.0; \nMAD d, vertex.normal, d, -viewer; \nPARAM m = { 0.0, 0.5, -0.5, 0.0 }; \n"
    "MAD d, d, m, 0.5; \n";
const std::string kVPEnd = "MOV result.color, vertex.color; \nEND \n";
const std::string kFogged =
    "MUL base, base, fragment.color; \nTEMP fog; \nTEX fog, fragment.texcoord[4], texture[2], 2D; \n"
    "MUL fog, fog, program.local[0]; \nLRP_SAT result.color, fog.a, fog, base; \nEND \n";
const std::string kUnfogged = "MUL result.color, base, fragment.color; \nEND \n";
const std::string kUnit0 = "TEMP t; \nTEX base, fragment.texcoord[0], texture[0], 2D; \n";
const std::string kUnit1 = "TEX t,    fragment.texcoord[1], texture[1], 2D; \n";

struct VertexRow {
  int mode, fog, env, number;
  std::string text;
};
struct FragmentRow {
  int mode;
  uint32_t alpha;
  int fog, number;
  std::string text;
};

const VertexRow kVertexRows[] = {
    {0, 0, 0, 1, kVP + "MOV result.texcoord[0], vertex.texcoord[0]; \n" + kVPEnd},
    {GL_MODULATE, 2, 2, 43,
     kVP + kFogOutside + kEnvironment + "MOV result.texcoord[0], vertex.texcoord[0]; \nMOV result.texcoord[1], d.yzwx; \n" +
         kVPEnd},
    {GL_REPLACE, 1, 1, 54, kVP + kFogInside + kEnvironment + "MOV result.texcoord[1], vertex.texcoord[1]; \n" + kVPEnd},
    {GL_ADD, 0, 3, 29, kVP + kEnvironment + "MOV result.texcoord[0], d.yzwx; \nMOV result.texcoord[1], d.yzwx; \n" + kVPEnd},
    {0, 1, 0, 2, kVP + kFogInside + "MOV result.texcoord[0], vertex.texcoord[0]; \n" + kVPEnd},
};

const FragmentRow kFragmentRows[] = {
    {0, 0, 2, 3, kFP + "TEX base, fragment.texcoord[4], texture[2], 2D; \nMUL result.color, base, program.local[0]; \nEND \n"},
    {0, 0, 0, 1, kFP + kUnit0 + kUnfogged},
    {0, 0x1000, 0, 5,
     kFP + kUnit0 + "MOV t.x, -base.a; \nSLT t.x, t.x, 0.0; \nSUB t.x, t.x, 0.5; \nKIL t.x;\n " + kUnfogged},
    {GL_ADD, 0x3000, 1, 30,
     kFP + kUnit0 + "SGE t.x, base.a, 0.5; \nSUB t.x, t.x, {0.5}; \nKIL t.x;\n" + kUnit1 + "ADD base, base, t; \n" + kFogged},
    {GL_MODULATE, 0x2000, 0, 41,
     kFP + kUnit0 + "SGE t.x, base.a, 0.5; \nMOV t.x, -t.x; \nKIL t.x;\n " + kUnit1 + "MUL base, base, t; \n" + kUnfogged},
    {GL_REPLACE, 0x3000, 1, 62, kFP + "TEX base, fragment.texcoord[1], texture[1], 2D; \n" + kFogged},
};

class GLBufferPrograms : public OpenGLTest {};

TEST_F(GLBufferPrograms, NumbersAndTextsAreTheTablesOwn) {
  Start();
  char text[ARB_TEXT_SIZE];
  for (const VertexRow &row : kVertexRows) {
    SCOPED_TRACE(row.number);
    EXPECT_EQ(R_VBOVertexNumber(row.mode, row.fog, row.env), row.number);
    EXPECT_EQ(R_VBOVertexProgramText(text, row.mode, row.fog, row.env), row.text);
  }
  for (const FragmentRow &row : kFragmentRows) {
    SCOPED_TRACE(row.number);
    EXPECT_EQ(R_VBOProgramKey(row.mode, row.alpha, row.fog), row.number);
    EXPECT_EQ(R_VBOFragmentProgramText(text, row.mode, row.alpha, row.fog), row.text);
  }
  // the extremes of both tables
  EXPECT_EQ(R_VBOVertexNumber(GL_REPLACE, 2, 3), 63);
  EXPECT_EQ(R_VBOProgramKey(GL_REPLACE, 0x3000, 2), 63);
}

// ---------------------------------------------------------------- a level through them
// A floor of one plain single-stage shader and a box of an environment-mapped one in
// front of the default view.
class GLBufferLevel : public OpenGLTest {
 protected:
  void SetUp() override {
    OpenGLTest::SetUp();
    std::filesystem::create_directories(rftest::GameDir() + "/scripts");
    std::filesystem::create_directories(rftest::GameDir() + "/maps");
    std::ofstream(rftest::GameDir() + "/scripts/glvboprog.shader", std::ios::binary)
        << "glvboprog/plain\n{\n {\n  map $whiteimage\n }\n}\n"
           "glvboprog/env\n{\n {\n  map $whiteimage\n  tcGen environment\n }\n}\n"
           "glvboprog/two\n{\n {\n  map $whiteimage\n }\n {\n  map $whiteimage\n  blendFunc blend\n }\n}\n"
           "glvboprog/fog\n{\n surfaceparm fog\n surfaceparm nonsolid\n surfaceparm trans\n"
           " fogparms ( 0.5 0.5 0.5 ) 100\n}\n";
    mapwriter::Builder b;
    const int plain = b.AddShader("glvboprog/plain", 0, 1), env = b.AddShader("glvboprog/env", 0, 1),
              two = b.AddShader("glvboprog/two", 0, 1);
    const float a0[3] = {-256, -256, -16}, a1[3] = {256, 256, 0};
    const float c0[3] = {100, -32, 0}, c1[3] = {164, 32, 64};
    b.AddBox(a0, a1, plain);
    b.AddBox(c0, c1, env);
    const float t0[3] = {-100, -32, 0}, t1[3] = {-36, 32, 64};
    b.AddBox(t0, t1, two);
    if (fogged_) {
      // around the environment-mapped box, the viewer outside
      const float f0[3] = {90, -42, -8}, f1[3] = {174, 42, 72};
      b.AddFog("glvboprog/fog", f0, f1);
    }
    b.DrawBrushFaces();
    b.SetLightmaps(1);
    b.SetEntities("{\n\"classname\" \"worldspawn\"\n}\n");
    const std::vector<uint8_t> map = mapwriter::Serialize(b.Build());
    std::ofstream(rftest::GameDir() + "/maps/glvboprog.bsp", std::ios::binary)
        .write((const char *)map.data(), (std::streamsize)map.size());
    Set("r_ext_multitexture", "1");
    Set("r_vbo", "1");
  }
  void TearDown() override {
    std::filesystem::remove_all(rftest::GameDir() + "/scripts");
    OpenGLTest::TearDown();
  }
  bool fogged_ = false;
  std::string Load() {
    dvtest::PrintCapture capture;
    EXPECT_EQ(CatchDrop([&] { re->LoadWorldMap("maps/glvboprog.bsp"); }), "(no error)");
    return capture.text();
  }
  // One frame of the default view; the GL calls it made.
  std::string DrawFrame() {
    const size_t from = fakegl::D().calls.size();
    const std::string printed = Frame([&] {
      sceneDef_t s = rftest::FullScene(0);
      re->RenderScene(&s);
    });
    EXPECT_EQ(printed.find("ERROR"), std::string::npos) << printed;
    return fakegl::Calls(from);
  }
  static long Indexes(const std::string &calls) {
    long n = 0;
    for (size_t at = calls.find("glDrawElements(0x4, "); at != std::string::npos;
         at = calls.find("glDrawElements(0x4, ", at + 1)) {
      n += atol(calls.c_str() + at + 20);
    }
    return n;
  }
  // A buffer bound with a name: "glBindBufferARB(0x8892, 0x" followed by a digit other than 0.
  static bool BindsABuffer(const std::string &calls) {
    for (size_t at = calls.find("glBindBufferARB(0x8892, 0x"); at != std::string::npos;
         at = calls.find("glBindBufferARB(0x8892, 0x", at + 1)) {
      if (calls.compare(at + 26, 2, "0)") != 0) return true;
    }
    return false;
  }
};

// Without the program group the level still loads into the buffer, but the environment
// map, which only a program makes from the stored normals, stays out; with the group it
// goes in without stored coordinates and draws through its programs.
TEST_F(GLBufferLevel, EnvironmentShadersGoIntoTheBufferOnlyWithPrograms) {
  for (const bool programs : {false, true}) {
    SCOPED_TRACE(programs ? "programs" : "no program group");
    fakegl::Reset();
    if (!programs) fakegl::D().missing.insert("glGenProgramsARB");
    Start();
    ASSERT_EQ(ARB_ProgramsAvailable() != 0, programs);
    const size_t load = fakegl::D().calls.size();
    EXPECT_THAT(Load(), HasSubstr("VBO surfaces"));
    EXPECT_EQ(fakegl::Count("glBufferDataARB(0x8892", load), 1);
    shader_t *plain = R_FindLoadedShader("glvboprog/plain"), *env = R_FindLoadedShader("glvboprog/env");
    ASSERT_NE(plain, nullptr);
    ASSERT_NE(env, nullptr);
    EXPECT_EQ(plain->vboStatic, 1);
    EXPECT_EQ(env->vboStatic, programs ? 1 : 0);
    const std::string calls = DrawFrame();
    EXPECT_TRUE(BindsABuffer(calls));
    EXPECT_GT(Indexes(calls), 0);
    if (programs) {
      const shaderStage_t *stage = env->stages[0];
      EXPECT_EQ(stage->tessFlags & 5u, 4u);  // bundle 0 made by the program, not stored
      EXPECT_EQ(env->vboExtraBytes, 4);       // its colours only
      EXPECT_EQ(stage->vboPrograms[0], 5);    // single texture, bundle 0 environment-mapped
      EXPECT_EQ(stage->vboPrograms[2], 1);
      ASSERT_NE(vboVertexPrograms[5], 0u);
      char bind[64];
      snprintf(bind, sizeof(bind), "glBindProgramARB(0x8620, 0x%X)", vboVertexPrograms[5]);
      EXPECT_THAT(calls, HasSubstr(bind));
      EXPECT_THAT(calls, HasSubstr("glNormalPointer(0x1406, 16, "));
    } else {
      EXPECT_THAT(calls, Not(HasSubstr("glBindProgramARB")));
    }
    Shutdown(1);
  }
}

// A program that fails to compile after the level loaded turns the programmable path
// off; the next frame gives the buffer up and draws the same level the ordinary way.
TEST_F(GLBufferLevel, AFailedCompileAfterLoadLeavesTheNextFrameWithoutTheBuffer) {
  Start();
  ASSERT_TRUE(ARB_ProgramsAvailable());
  Load();
  const std::string before = DrawFrame();
  ASSERT_TRUE(BindsABuffer(before));
  fakegl::D().raises["glProgramStringARB"] = GL_INVALID_OPERATION;
  {
    dvtest::PrintCapture capture;
    EXPECT_EQ(ARB_BuildPrograms(), 0);
  }
  fakegl::D().raises.clear();
  const std::string after = DrawFrame();
  EXPECT_FALSE(BindsABuffer(after)) << after;
  EXPECT_THAT(after, HasSubstr("glDeleteBuffersARB(1, "));
  EXPECT_EQ(Indexes(after), Indexes(before));
  EXPECT_EQ(R_FindLoadedShader("glvboprog/env")->vboStatic, 0);
  for (uint32_t id : vboVertexPrograms) EXPECT_EQ(id, 0u);
  Shutdown(1);
}

// A fogged batch of a single-stage shader fogs in the same pass as its stage, through its
// fogged programs, with no pass of its own.
class GLBufferFoggedLevel : public GLBufferLevel {
 protected:
  void SetUp() override {
    fogged_ = true;
    GLBufferLevel::SetUp();
  }
};

TEST_F(GLBufferFoggedLevel, ASingleStageFogsInItsPassAndSeveralGetAFogPass) {
  Start();
  ASSERT_TRUE(ARB_ProgramsAvailable());
  Load();
  ASSERT_NE(trw.current, nullptr);
  ASSERT_GT(trw.current->numFogs, 1);
  DrawFrame();
  // single texture, bundle 0 environment-mapped and fogged: vertex 1 + 4 + 1 with the eye
  // inside the volume, the next with it outside, fragment 1 + 1; two stages without
  // environment maps: drawn without programs, then the fog-only pass (vertex 2 or 3,
  // fragment 3)
  const struct {
    const char *shader;
    int vertex, fragment, draws;
  } rows[] = {{"glvboprog/env", 6, 2, 1}, {"glvboprog/two", 2, 3, 3}};
  for (const auto &row : rows) {
    SCOPED_TRACE(row.shader);
    shader_t *shader = R_FindLoadedShader(row.shader);
    ASSERT_NE(shader, nullptr);
    ASSERT_EQ(shader->vboStatic, 1);
    int32_t item = 0;
    for (int32_t i = 0; i < trw.current->numSurfaces && !item; i++) {
      const worldSurface_t *surf = &trw.current->surfaces[i];
      if (surf->shader == shader && surf->data && *surf->data == SF_FACE) {
        item = ((const faceSurface_t *)surf->data)->vboItem;
      }
    }
    ASSERT_GT(item, 0);
    // one face as a batch in the fog volume, drawn from the buffer
    const size_t from = fakegl::D().calls.size();
    RB_BeginSurface(shader, 1);
    ASSERT_TRUE(R_VBOQueueSurface(item, 0));
    RB_EndSurface();
    const std::string calls = fakegl::Calls(from);
    ASSERT_TRUE(BindsABuffer(calls)) << calls;
    ASSERT_NE(vboVertexPrograms[row.vertex], 0u);
    ASSERT_NE(vboVertexPrograms[row.vertex + 1], 0u);
    ASSERT_NE(vboFragmentPrograms[row.fragment], 0u);
    std::string binds[2];
    for (int outside = 0; outside < 2; outside++) {
      char text[96];
      snprintf(text, sizeof(text), "glBindProgramARB(0x8620, 0x%X)\nglEnable(0x8804)\nglBindProgramARB(0x8804, 0x%X)",
               vboVertexPrograms[row.vertex + outside], vboFragmentPrograms[row.fragment]);
      binds[outside] = text;
    }
    EXPECT_TRUE(calls.find(binds[0]) != std::string::npos || calls.find(binds[1]) != std::string::npos) << calls;
    EXPECT_THAT(calls, HasSubstr("glProgramLocalParameter4fvARB(0x8804, 0x0, ptr)"));  // the fog colour
    EXPECT_EQ(fakegl::Count("glDrawElements(", from), row.draws);
  }
  Shutdown(1);
}

// ---------------------------------------------------------------- on the software driver
class GLBufferProgramsOnWindow : public GLWindowTest {};

// Every number either table can hold, as the driver reads its text: no error and no
// error position.
TEST_F(GLBufferProgramsOnWindow, EveryTextCompilesOnTheSoftwareDriver) {
  StartOnWindow();
  ASSERT_TRUE(glExt.programs);
  const int modes[4] = {0, GL_ADD, GL_MODULATE, GL_REPLACE};
  char text[ARB_TEXT_SIZE];
  int vertex = 0, fragment = 0;
  for (const int mode : modes) {
    for (int env = 0; env < 4; env++) {
      for (int fog = 0; fog < 3; fog++) {
        SCOPED_TRACE(testing::Message() << "vertex mode " << mode << " env " << env << " fog " << fog);
        ExpectCompiles(GL_VERTEX_PROGRAM_ARB, R_VBOVertexProgramText(text, mode, fog, env));
        vertex++;
      }
    }
    for (uint32_t alpha = 0; alpha <= 0x3000; alpha += 0x1000) {
      for (int fog = 0; fog < 2; fog++) {
        SCOPED_TRACE(testing::Message() << "fragment mode " << mode << " alpha " << alpha << " fog " << fog);
        ExpectCompiles(GL_FRAGMENT_PROGRAM_ARB, R_VBOFragmentProgramText(text, mode, alpha, fog));
        fragment++;
      }
    }
  }
  ExpectCompiles(GL_FRAGMENT_PROGRAM_ARB, R_VBOFragmentProgramText(text, 0, 0, 2));
  EXPECT_EQ(vertex, 48);
  EXPECT_EQ(fragment, 32);
  EXPECT_EQ(ygl.GetError(), GL_NO_ERROR);
}

}  // namespace
}  // namespace gltest
