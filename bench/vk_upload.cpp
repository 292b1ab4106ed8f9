// Texture uploads on Mesa's software Vulkan driver: 500 mipmapped 256x256 RGBA images
// created and filled through the staging buffer, as a level load does. Needs an X
// display: run it under xvfb-run.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <vector>

#include "common/core/sys_window.h"
#include "renderer/rf_image.h"
#include "renderer_vk/vk_backend.h"
#include "renderer_vk/vk_local.h"
#include "bench/rf_bench.h"
#include "bench/vk_bench.h"

namespace {

const int kImages = 500;
const int kSide = 256;

void BM_UploadMipmappedTextures(benchmark::State &state) {
  if (!StartVulkanOnWindow()) {
    state.SkipWithError("no X display or no software Vulkan device");
    return;
  }
  // Every level, back to back, as the image manager hands them over.
  int64_t bytes = 0;
  for (int s = kSide; s >= 1; s /= 2) bytes += (int64_t)s * s * 4;
  std::vector<byte> pixels((size_t)bytes);
  for (size_t i = 0; i < pixels.size(); i++) pixels[i] = (byte)(i * 7);
  std::vector<image_t> images(kImages);
  static char name[] = "bench";
  for (auto _ : state) {
    for (image_t &image : images) {
      image = image_t{};
      image.name = name;
      vk_create_image(kSide, kSide, VK_FORMAT_R8G8B8A8_UNORM, 9, &image);
      vk_upload_image_data(&image, 0, 0, kSide, kSide, qtrue, pixels.data(), bytes, 4);
    }
    state.PauseTiming();
    for (image_t &image : images) vk_destroy_image(&image);
    vk_release_resources();  // the image memory and the sets, as a level change
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kImages);
  state.SetBytesProcessed(state.iterations() * kImages * bytes);
}
BENCHMARK(BM_UploadMipmappedTextures)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
