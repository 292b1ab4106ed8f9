// A world frame on the fake table: the front end's passes over a fogged level lit by a
// dynamic light, on a driver without multitexture.
#include <filesystem>
#include <fstream>

#include "renderer/rf_bsp.h"
#include "tests/renderer/world_fixture.h"
#include "tests/renderer_gl/gl_fixture.h"

namespace gltest {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

class GLWorld : public OpenGLTest {};

TEST_F(GLWorld, AFoggedLitSurfaceWithOneUnitDrawsWithoutASecondUnit) {
  Set("r_ext_multitexture", "0");
  Set("r_dlightMode", "1");
  Start();
  std::filesystem::create_directories(rftest::GameDir() + "/maps");
  const worldtest::Bytes map = worldtest::RichMap();
  std::ofstream(rftest::GameDir() + "/maps/fog.bsp", std::ios::binary)
      .write((const char *)map.data(), (std::streamsize)map.size());
  EXPECT_EQ(CatchDrop([&] { re->LoadWorldMap("maps/fog.bsp"); }), "(no error)");
  ASSERT_NE(trw.current, nullptr);
  ASSERT_GT(trw.current->numFogs, 1);
  // inside the fog volume, with a light on the floor beside the viewer
  sceneDef_t s = rftest::FullScene(0);
  s.viewOrigin[0] = -150;
  s.viewOrigin[1] = -150;
  s.viewOrigin[2] = 16;
  std::string printed = Frame([&] {
    const vec3_t origin = {-120, -150, 4};
    re->AddLightToScene(origin, 200, 1, 1, 1);
    re->RenderScene(&s);
    ASSERT_NE(tr.firstDrawView, nullptr);
    EXPECT_GT(tr.firstDrawView->numDrawSurfs, 0);
    EXPECT_EQ(tr.refdef.numLights, 1);
  });
  EXPECT_GT(fakegl::Count("glBindTexture"), 0);
  EXPECT_EQ(printed.find("ERROR"), std::string::npos) << printed;
  EXPECT_EQ(fakegl::Count("glActiveTextureARB"), 0);
  EXPECT_EQ(fakegl::Count("glClientActiveTextureARB"), 0);
  EXPECT_THAT(Run("gfxinfo"), HasSubstr("GL_MAX_TEXTURE_UNITS_ARB: 1\n"));
}

// With "r_vbo" 1 the level's static surfaces go into one buffer object at load and the
// frame draws them from it (indexes from the buffer, or gathered short runs from client
// memory): as many indexes in all as the frame with "r_vbo" 0 draws batch by batch.
TEST_F(GLWorld, TheBufferDrawsAsManyIndexesAsTheOrdinaryBatches) {
  Set("r_ext_multitexture", "1");  // the buffer needs three units
  std::filesystem::create_directories(rftest::GameDir() + "/maps");
  const worldtest::Bytes map = worldtest::RichMap();
  std::ofstream(rftest::GameDir() + "/maps/rich.bsp", std::ios::binary)
      .write((const char *)map.data(), (std::streamsize)map.size());
  long indexes[2] = {0, 0};
  std::string calls[2];
  for (int on = 0; on < 2; on++) {
    Set("r_vbo", on ? "1" : "0");
    Start();
    std::string printed;
    const size_t load = fakegl::D().calls.size();
    {
      dvtest::PrintCapture capture;
      EXPECT_EQ(CatchDrop([&] { re->LoadWorldMap("maps/rich.bsp"); }), "(no error)");
      printed = capture.text();
    }
    EXPECT_EQ(printed.find("VBO surfaces") != std::string::npos, on == 1) << printed;
    EXPECT_EQ(fakegl::Count("glBufferDataARB(0x8892", load), on) << fakegl::Calls(load);
    const size_t from = fakegl::D().calls.size();
    Frame([&] {
      sceneDef_t s = rftest::FullScene(0);
      re->RenderScene(&s);
    });
    for (size_t i = from; i < fakegl::D().calls.size(); i++) {
      const std::string &c = fakegl::D().calls[i];
      if (c.rfind("glDrawElements(0x4, ", 0) == 0) indexes[on] += atol(c.c_str() + 20);
    }
    calls[on] = fakegl::Calls(from);
    Shutdown(1);
  }
  EXPECT_GT(indexes[0], 0);
  EXPECT_EQ(indexes[1], indexes[0]);
  EXPECT_THAT(calls[1], HasSubstr("glBindBufferARB(0x8892, 0x"));
  EXPECT_THAT(calls[0], Not(HasSubstr("glBindBufferARB(")));
  // nothing bound once the frame is done
  const size_t last = calls[1].rfind("glBindBufferARB(0x8892, ");
  ASSERT_NE(last, std::string::npos);
  EXPECT_EQ(calls[1].substr(last, 28), "glBindBufferARB(0x8892, 0x0)");
}

// Which finished shaders of this build may go into the buffer, and the bytes a vertex of
// theirs takes there beside position and normal: per stage 4 of colour and 8 of
// stored coordinates. An environment map, made by the buffer's programs from the view,
// stores none; with a texture modifier it stays out.
TEST_F(GLWorld, BufferShadersAndTheirVertexBytes) {
  std::filesystem::create_directories(rftest::GameDir() + "/scripts");
  std::ofstream(rftest::GameDir() + "/scripts/glvbo.shader", std::ios::binary)
      << "glvbo/plain\n{\n {\n  map $whiteimage\n }\n}\n"
         "glvbo/scale\n{\n {\n  map $whiteimage\n  tcMod scale 2 2\n }\n}\n"
         "glvbo/scroll\n{\n {\n  map $whiteimage\n  tcMod scroll 1 0\n }\n}\n"
         "glvbo/wave\n{\n {\n  map $whiteimage\n  rgbGen wave sin 0 1 0 1\n }\n}\n"
         "glvbo/env\n{\n {\n  map $whiteimage\n  tcGen environment\n }\n}\n"
         "glvbo/envscale\n{\n {\n  map $whiteimage\n  tcGen environment\n  tcMod scale 2 2\n }\n}\n"
         "glvbo/twostage\n{\n {\n  map $whiteimage\n }\n {\n  map $whiteimage\n  blendfunc add\n }\n}\n";
  Set("r_ext_multitexture", "1");
  Start();
  const struct {
    const char *name;
    int lightmap, bytes;  // -1: stays out
  } rows[] = {{"glvbo/plain", -1, 12},      {"glvbo/scale", -1, 12}, {"glvbo/scroll", -1, -1},
              {"glvbo/wave", -1, -1},       {"glvbo/env", -1, 4},    {"glvbo/envscale", -1, -1},
              {"glvbo/twostage", -1, 24}};
  for (const auto &row : rows) {
    shader_t *shader;
    {
      dvtest::PrintCapture capture;
      shader = R_FindOrCreateShader(row.name, row.lightmap, qtrue);
    }
    ASSERT_FALSE(shader->defaultShader) << row.name;
    EXPECT_EQ(GL_PrepareStaticShader(shader) ? shader->vboExtraBytes : -1, row.bytes) << row.name;
  }
  std::filesystem::remove_all(rftest::GameDir() + "/scripts");
}

}  // namespace
}  // namespace gltest
