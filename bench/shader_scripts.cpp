// Reading the shader scripts at renderer start: 4 MB of generated scripts in 200
// files, served from memory, braces checked, compressed, joined and indexed.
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

}  // namespace

BENCHMARK_MAIN();
