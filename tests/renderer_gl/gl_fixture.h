// Shared set-up of the OpenGL back-end tests: the front end's fixture (core, file
// system, import table with recorders) with the OpenGL back end installed and the
// window slots and the entry-point look-up on the fake GL table.
#pragma once

#include <gmock/gmock.h>

#include <string>

#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

#include "renderer/rf_shader.h"
#include "renderer_gl/gl_backend.h"
#include "renderer_gl/gl_local.h"
#include "tests/renderer/rf_fixture.h"
#include "tests/support/fakegl.h"

struct _XDisplay;  // Xlib's Display

namespace gltest {

// A 24-bit TGA's pixels as 0xRRGGBB, rows from the top; empty when the file is not one.
struct Shot {
  int w = 0, h = 0;
  std::vector<uint32_t> rgb;
  uint32_t At(int x, int y) const { return x < w && y < h ? rgb[(size_t)y * w + x] : 0xFFFFFFFF; }
};

inline Shot ReadTga(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  const std::string d((std::istreambuf_iterator<char>(in)), {});
  Shot s;
  if (d.size() < 18 || d[2] != 2 || d[16] != 24) return s;
  const int w = (uint8_t)d[12] | (uint8_t)d[13] << 8, h = (uint8_t)d[14] | (uint8_t)d[15] << 8;
  if (d.size() < 18 + (size_t)w * h * 3) return s;
  s.w = w;
  s.h = h;
  s.rgb.resize((size_t)w * h);
  for (int y = 0; y < h; y++) {
    for (int x = 0; x < w; x++) {
      const size_t at = 18 + ((size_t)(h - 1 - y) * w + x) * 3;
      s.rgb[(size_t)y * w + x] = (uint32_t)(uint8_t)d[at + 2] << 16 | (uint32_t)(uint8_t)d[at + 1] << 8 | (uint8_t)d[at];
    }
  }
  return s;
}

// A one-stage shader whose stage is its lighting stage, textured with the image.
inline void LightingStageShader(shader_t *shader, shaderStage_t *stage, image_t *image) {
  memset(shader, 0, sizeof(*shader));
  memset(stage, 0, sizeof(*stage));
  stage->active = 1;
  stage->bundle[0].images[0] = image;
  stage->bundle[0].tcGen = 3;
  shader->stages[0] = stage;
  shader->stageCount = 1;
  shader->sort = 3;
  shader->dlightStage = 0;
}

// Loads a program text on the driver under a name of its own: no error and no error
// position.
inline void ExpectCompiles(uint32_t target, const std::string &text) {
  uint32_t id = 0;
  ygl.GenProgramsARB(1, &id);
  while (ygl.GetError() != GL_NO_ERROR) {
  }
  ygl.BindProgramARB(target, id);
  ygl.ProgramStringARB(target, GL_PROGRAM_FORMAT_ASCII_ARB, (int32_t)text.size(), text.c_str());
  int32_t position = -2;
  ygl.GetIntegerv(GL_PROGRAM_ERROR_POSITION_ARB, &position);
  EXPECT_EQ(ygl.GetError(), GL_NO_ERROR);
  const char *message = (const char *)ygl.GetString(GL_PROGRAM_ERROR_STRING_ARB);
  EXPECT_EQ(position, -1) << (message ? message : "") << "\n" << text;
  ygl.BindProgramARB(target, 0);
  ygl.DeleteProgramsARB(1, &id);
}

class OpenGLTest : public rftest::RendererTest {
 protected:
  void SetUp() override {
    RendererTest::SetUp();
    fakegl::Reset();
    R_SetBackEnd(RB_OpenGLBackEnd());
  }
  // Binds the front end on the fake and starts it; returns what the start printed.
  std::string Start() {
    imports = refimports::Imports();
    fakegl::Install(&imports);
    re = R_GetRefInterface(REF_API_VERSION, &imports);
    dvtest::PrintCapture capture;
    re->StartRegistration(&config);
    return capture.text();
  }
  std::string Shutdown(int code) {
    dvtest::PrintCapture capture;
    re->Shutdown(code);
    return capture.text();
  }
  // The GL calls since the last look (or since Mark).
  std::string Issued() {
    std::string s = fakegl::Calls(mark_);
    mark_ = fakegl::D().calls.size();
    return s;
  }
  void Mark() { mark_ = fakegl::D().calls.size(); }
  size_t mark_ = 0;
};

// The tests on Mesa's software driver under a virtual X display: the window settings
// at the values these tests use, one connection to the X server held for the program (a
// server resets when its last client leaves, and the window layer closes its own at
// every unloading shutdown), and the start through the window layer. Without a display
// the tests skip.
class GLWindowTest : public OpenGLTest {
 protected:
  static void SetUpTestSuite();
  void SetUp() override;
  void TearDown() override;
  std::string StartOnWindow();
  // The screen's pixel as 0xRRGGBB.
  static uint32_t ScreenPixel(int x, int y);
  static ::_XDisplay *display;
};

}  // namespace gltest
