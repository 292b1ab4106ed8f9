// Reading the shader scripts at renderer start: 4 MB of generated scripts in 200
// files, served from memory, braces checked, compressed, joined and indexed. And
// registering 5000 distinct script shaders: parse, finish and sorted insertion.
#include <benchmark/benchmark.h>

#include "bench/rf_bench.h"
#include "renderer/rf_shader.h"

namespace {

void MakeScripts() {
  std::vector<memscripts::File> &files = memscripts::Files();
  files.clear();
  for (int f = 0; f < 200; f++) {
    std::string text = "// generated scripts\n";
    for (int s = 0; text.size() < (4u << 20) / 200; s++) {
      text += "textures/gen" + std::to_string(f) + "/shader" + std::to_string(s) +
              "\n{\n\tqer_editorimage textures/gen/base.tga\n\tsurfaceparm nolightmap\n"
              "\t{\n\t\tmap $lightmap // the light\n\t\trgbGen identity\n\t}\n"
              "\t{\n\t\tmap textures/gen/base.tga\n\t\tblendFunc GL_DST_COLOR GL_ZERO\n"
              "\t\ttcMod scroll 0.5 0\n\t}\n}\n\n";
    }
    files.push_back({"gen" + std::to_string(f) + ".shader", text});
  }
}

void BM_ScanShaderFiles(benchmark::State &state) {
  BenchRenderer();
  MakeScripts();
  size_t bytes = 0;
  for (const memscripts::File &f : memscripts::Files()) bytes += f.text.size();
  for (auto _ : state) {
    state.PauseTiming();
    Hunk_Clear();
    state.ResumeTiming();
    R_ScanShaderFiles();
  }
  R_ClearShaderText();
  state.counters["MB"] = (double)bytes / (1 << 20);
}
BENCHMARK(BM_ScanShaderFiles)->Unit(benchmark::kMillisecond);

constexpr int kRegistered = 5000;

// Lightmapped walls, blended and additive effects in a mix of sorts, so that insertion
// moves shaders in the draw order.
void MakeRegistrationScripts() {
  std::vector<memscripts::File> &files = memscripts::Files();
  files.clear();
  std::string text;
  for (int s = 0; s < kRegistered; s++) {
    text += "reg/shader" + std::to_string(s) + "\n{\n";
    switch (s % 4) {
      case 0:
        text += "\t{\n\t\tmap $lightmap\n\t\trgbGen identity\n\t}\n"
                "\t{\n\t\tmap $whiteimage\n\t\tblendFunc GL_DST_COLOR GL_ZERO\n"
                "\t\trgbGen identity\n\t\ttcMod scroll 0.5 0\n\t}\n";
        break;
      case 1:
        text += "\tcull none\n\t{\n\t\tmap $whiteimage\n\t\tblendFunc blend\n"
                "\t\trgbGen vertex\n\t}\n";
        break;
      case 2:
        text += "\tsort " + std::to_string(4 + s % 5) +
                "\n\t{\n\t\tmap $whiteimage\n\t\tblendFunc add\n\t\ttcGen environment\n\t}\n";
        break;
      default:
        text += "\tdeformVertexes wave 100 sin 0 2 0 0.5\n\t{\n\t\tmap $whiteimage\n"
                "\t\trgbGen wave sin 0.5 0.5 0 1\n\t}\n";
        break;
    }
    text += "}\n\n";
  }
  files.push_back({"registered.shader", text});
}

void BM_RegisterShaders(benchmark::State &state) {
  const rendererExports_t *re = BenchRenderer();
  MakeRegistrationScripts();
  char names[kRegistered][32];
  for (int s = 0; s < kRegistered; s++) snprintf(names[s], sizeof(names[s]), "reg/shader%d", s);
  for (auto _ : state) {
    state.PauseTiming();
    // A fresh start: empty shader table, the scripts scanned and indexed.
    re->Shutdown(0);
    Hunk_Clear();
    rendererConfig_t config;
    re->StartRegistration(&config);
    state.ResumeTiming();
    int defaulted = 0;
    for (int s = 0; s < kRegistered; s++) defaulted += re->RegisterShader(names[s]) == 0;
    if (defaulted) {
      state.SkipWithError("a generated shader came out defaulted");
      break;
    }
  }
  state.counters["shaders"] = kRegistered;
}
BENCHMARK(BM_RegisterShaders)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
