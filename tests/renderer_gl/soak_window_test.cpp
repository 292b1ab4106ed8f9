// The restart soak on Mesa's software driver: the renderer restarted as "vid_restart"
// does (shutdown code 2, the window closed) through the eight combinations of "r_fbo",
// "r_vbo" and "r_bloom", each drawing a lit, fogged level for 100 frames with the state
// cache compared to the driver after every frame and "r_ignoreGLErrors" 0. About five
// seconds, with or without the sanitizers.
#include <filesystem>
#include <fstream>

#include "tests/renderer/world_fixture.h"
#include "tests/renderer_gl/gl_fixture.h"

namespace gltest {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

class GLSoak : public GLWindowTest {
 protected:
  void SetUp() override {
    GLWindowTest::SetUp();
    if (IsSkipped()) return;
    gl_verifyState = qtrue;
  }
  void TearDown() override {
    gl_verifyState = qfalse;
    GLWindowTest::TearDown();
  }
};

TEST_F(GLSoak, RestartsThroughEveryBufferFramebufferAndBloomSettingDrawCleanly) {
  std::filesystem::create_directories(rftest::GameDir() + "/maps");
  const worldtest::Bytes map = worldtest::RichMap();
  std::ofstream(rftest::GameDir() + "/maps/soak.bsp", std::ios::binary)
      .write((const char *)map.data(), (std::streamsize)map.size());
  Set("r_ignoreGLErrors", "0");
  Set("r_fullscreen", "0");
  Set("r_mode", "-1");
  Set("r_customwidth", "320");
  Set("r_customheight", "240");
  for (int combo = 0; combo < 8; combo++) {
    const char *fbo = combo & 1 ? "1" : "0", *vbo = combo & 2 ? "1" : "0", *bloom = combo & 4 ? "1" : "0";
    SCOPED_TRACE(testing::Message() << "r_fbo " << fbo << " r_vbo " << vbo << " r_bloom " << bloom);
    Set("r_fbo", fbo);
    Set("r_vbo", vbo);
    Set("r_bloom", bloom);
    const std::string started = StartOnWindow();
    EXPECT_THAT(started, Not(HasSubstr("ERROR")));
    std::string loaded;
    {
      dvtest::PrintCapture capture;
      EXPECT_EQ(CatchDrop([&] { re->LoadWorldMap("maps/soak.bsp"); }), "(no error)");
      loaded = capture.text();
    }
    EXPECT_THAT(loaded, Not(HasSubstr("ERROR")));
    int errors = 0, differences = 0;
    for (int frame = 0; frame < 100; frame++) {
      errors += ygl.GetError() != GL_NO_ERROR;  // nothing left pending by the last frame
      const std::string printed = Frame([&] {
        sceneDef_t s = rftest::FullScene(0);
        s.width = glConfig.vidWidth;
        s.height = glConfig.vidHeight;
        s.viewOrigin[0] = -150;
        s.viewOrigin[1] = -150;
        s.viewOrigin[2] = 16;
        const vec3_t origin = {-120, -150, 4};
        re->AddLightToScene(origin, 200, 1, 1, 1);
        re->RenderScene(&s);
      });
      differences += printed.find("differs from the cache") != std::string::npos ||
                     printed.find("ERROR") != std::string::npos;
      if (frame == 0) {
        EXPECT_EQ(printed.find("differs"), std::string::npos) << printed;
      }
    }
    EXPECT_EQ(errors, 0);
    EXPECT_EQ(differences, 0);
    EXPECT_EQ(ygl.GetError(), GL_NO_ERROR);
    dvtest::PrintCapture quiet;
    re->Shutdown(2);
  }
}

}  // namespace
}  // namespace gltest
