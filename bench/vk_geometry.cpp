// Appending a batch's vertex streams to the frame's geometry buffer: a plain copy at
// 32-byte offsets, no allocation and no device call. Host memory stands in for the
// mapped block, so no device is needed.
#include <benchmark/benchmark.h>

#include <vector>

#include "renderer_vk/vk_local.h"

namespace {

void BM_AppendBatchStreams(benchmark::State &state) {
  const int vertexes = static_cast<int>(state.range(0));
  std::vector<byte> mapped(GEOMETRY_BUFFER_SIZE);
  std::vector<byte> positions(16 * (size_t)vertexes, 1), colours(4 * (size_t)vertexes, 2),
      coords(8 * (size_t)vertexes, 3);
  vk.cmd = &vk.tess[0];
  vk.tess[0].vertex_buffer_ptr = mapped.data();
  vk.geometry_buffer_size = GEOMETRY_BUFFER_SIZE;
  int64_t batches = 0;
  for (auto _ : state) {
    if (vk.cmd->vertex_buffer_offset + 64 * (VkDeviceSize)vertexes > vk.geometry_buffer_size) {
      vk.cmd->vertex_buffer_offset = 0;  // a new frame
    }
    bind_first = -1;
    vk_append_geometry(0, 16, vertexes, positions.data());
    vk_append_geometry(1, 4, vertexes, colours.data());
    vk_append_geometry(2, 8, vertexes, coords.data());
    benchmark::DoNotOptimize(mapped.data());
    batches++;
  }
  state.SetItemsProcessed(batches);
  state.SetBytesProcessed(batches * 28 * vertexes);
  vk = vk_state_t{};
}
BENCHMARK(BM_AppendBatchStreams)->Arg(4)->Arg(64)->Arg(1000);

}  // namespace

BENCHMARK_MAIN();
