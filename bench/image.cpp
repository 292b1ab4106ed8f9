// Image work on the CPU: creating a mipmapped 1024 x 1024 image resampled from a
// 1000 x 1000 picture (resampling, mip levels, tables, packing), and decoding a
// 2048 x 2048 RGBA PNG, ours beside libpng's.
#include <benchmark/benchmark.h>
#include <png.h>

#include <cstring>

#include "bench/rf_bench.h"
#include "imagewriter.h"
#include "renderer/rf_image.h"

namespace {

// Times image creation in the renderer and compares its PNG decoder with libpng on one shared
// file. The benchmarks that use renderer code bring it up first through this function; the libpng
// one needs no renderer. The test PNG is encoded in memory on first use, outside the timed loops.
void Start() { BenchRenderer(); }

void BM_CreateMipmappedImage(benchmark::State &state) {
  Start();
  // Without rounding down, 1000 goes up to 1024. The argument then chooses between texture bits 0
  // and 16.
  Cvar_SetEx("r_roundImagesDown", "0", true);
  Cvar_SetEx("r_texturebits", state.range(0) ? "16" : "0", true);
  const std::vector<uint8_t> pic = imagewriter::TestRgba(1000, 1000, false);
  for (auto _ : state) {
    image_t *image = R_CreateImage("bench", nullptr, pic.data(), 1000, 1000, IMAGE_MIPMAP);
    // Forget the record again so the table never fills.
    trImages.numImages--;
    // This undo works only because the new image is the last in the table and the head of its hash
    // chain.
    trImages.hash[Com_HashName("bench", IMAGE_HASH_SIZE)] = image->next;
    benchmark::DoNotOptimize(image);
  }
  // Puts the settings back for the benchmarks that follow.
  Cvar_SetEx("r_roundImagesDown", "1", true);
  Cvar_SetEx("r_texturebits", "0", true);
}
BENCHMARK(BM_CreateMipmappedImage)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

const std::string &Png2048() {
  static const std::string file = [] {
    imagewriter::PngSpec spec;
    spec.width = spec.height = 2048;
    spec.colorType = 6;
    std::vector<uint16_t> samples;
    const std::vector<uint8_t> rgba = imagewriter::TestRgba(2048, 2048, true);
    // The writer takes 16-bit samples, so each byte is widened with its value unchanged.
    samples.assign(rgba.begin(), rgba.end());
    return imagewriter::Png(spec, samples);
  }();
  return file;
}

void BM_DecodePngOurs(benchmark::State &state) {
  Start();
  const std::string &file = Png2048();
  for (auto _ : state) {
    byte *pic = nullptr;
    int32_t w, h;
    R_DecodePNG("bench.png", (const byte *)file.data(), (int32_t)file.size(), &pic, &w, &h);
    benchmark::DoNotOptimize(pic);
    // The decoder allocates a new picture each time, so its time includes allocating and freeing
    // 16 MB; the libpng loop reuses one buffer.
    ri.Free(pic);
  }
}
BENCHMARK(BM_DecodePngOurs)->Unit(benchmark::kMillisecond);

void BM_DecodePngLibpng(benchmark::State &state) {
  const std::string &file = Png2048();
  std::vector<uint8_t> out(2048 * 2048 * 4);
  for (auto _ : state) {
    png_image image;
    memset(&image, 0, sizeof(image));
    image.version = PNG_IMAGE_VERSION;
    png_image_begin_read_from_memory(&image, file.data(), file.size());
    // Set after the header is read, because that call fills in the file's own format; the final
    // read converts to this one.
    image.format = PNG_FORMAT_RGBA;
    png_image_finish_read(&image, nullptr, out.data(), 0, nullptr);
    benchmark::DoNotOptimize(out.data());
  }
}
BENCHMARK(BM_DecodePngLibpng)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
