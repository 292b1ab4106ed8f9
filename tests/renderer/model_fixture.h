// Shared set-up of the model and skin tests: files written into the game folder, the
// names the renderer read (import slot 28), and the batch filled by one surface.
#pragma once

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "renderer/rf_model.h"
#include "tests/renderer/rf_fixture.h"
#include "tools/modelwriter/modelwriter.h"

namespace modeltest {

inline std::vector<std::string> &Reads() {
  static std::vector<std::string> reads;
  return reads;
}

class ModelTest : public rftest::RendererTest {
 protected:
  void SetUp() override {
    RendererTest::SetUp();
    std::filesystem::remove_all(rftest::GameDir() + "/models");
    Start();
    realRead_ = ri.FS_ReadFile;
    ri.FS_ReadFile = [](const char *path, void **buffer) {
      // Model and skin files only; shaders look for images too.
      const std::string p = path;
      if (p.rfind("models/test/", 0) != 0) Reads().push_back(p);
      return Real()(path, buffer);
    };
    Real() = realRead_;
    Reads().clear();
  }
  void TearDown() override {
    backEnd.currentEntity = &backEnd.worldEntity;
    RendererTest::TearDown();
  }
  static int32_t (*&Real())(const char *, void **) {
    static int32_t (*real)(const char *, void **);
    return real;
  }
  void Write(const std::string &path, const modelwriter::Bytes &b) {
    const std::string full = rftest::GameDir() + "/" + path;
    std::filesystem::create_directories(std::filesystem::path(full).parent_path());
    std::ofstream(full, std::ios::binary).write((const char *)b.data(), (std::streamsize)b.size());
  }
  void WriteText(const std::string &path, const std::string &text) {
    Write(path, modelwriter::Bytes(text.begin(), text.end()));
  }
  // Registers a model and returns what it printed.
  std::string Register(const std::string &name, rhandle_t *handle) {
    dvtest::PrintCapture capture;
    capture.clear();  // an outer capture may still hold earlier text
    *handle = re->RegisterModel(name.c_str());
    return capture.text();
  }
  // Runs a console command and returns only what it printed.
  std::string Command(const std::string &text) {
    dvtest::PrintCapture capture;
    capture.clear();
    Cmd_ExecuteString(text.c_str());
    return capture.text();
  }
  // Draws one surface into an empty batch as the given entity's.
  void Tess(void *surface, int32_t frame, int32_t oldFrame, float backLerp = 0.0f) {
    entity_ = sceneEntity_t{};
    entity_.e.frame = frame;
    entity_.e.prevFrame = oldFrame;
    entity_.e.backLerp = backLerp;
    backEnd.currentEntity = &entity_;
    RB_BeginSurface(tr.defaultShader, 0);
    rb_surfaceTable[*(const int32_t *)surface](surface);
  }
  static std::string Fill(const std::string &fmt, const std::string &name) {
    std::string out;
    for (size_t i = 0; i < fmt.size(); i++) {
      if (fmt.compare(i, 2, "%s") == 0) {
        out += name;
        i++;
      } else {
        out += fmt[i];
      }
    }
    return out;
  }
  // Registers every variant of a format under its own name: each is refused, and
  // prints exactly its message as warnings.
  void ExpectRefusals(const std::vector<modelwriter::Variant> &variants,
                      modelwriter::Bytes (*make)(const std::string &), const std::string &ext) {
    int i = 0;
    for (const modelwriter::Variant &v : variants) {
      SCOPED_TRACE(v.name);
      const std::string name = "models/bad" + std::to_string(i++) + "." + ext;
      Write(name, make(v.name));
      rhandle_t h;
      EXPECT_EQ(Register(name, &h), Warnings(Fill(v.message, name)));
      EXPECT_EQ(h, 0);
    }
  }
  // The lines of a message as warnings print them.
  static std::string Warnings(const std::string &text) {
    std::string out;
    size_t at = 0;
    while (at < text.size()) {
      const size_t nl = text.find('\n', at);
      const size_t end = nl == std::string::npos ? text.size() : nl + 1;
      out += "^3" + text.substr(at, end - at);
      at = end;
    }
    return out;
  }
  int32_t (*realRead_)(const char *, void **) = nullptr;
  sceneEntity_t entity_{};
};

}  // namespace modeltest
