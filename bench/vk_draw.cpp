// 1000 2D batches a frame through the back end's draw calls on Mesa's software Vulkan
// driver: the CPU time the back end spends on each batch and the Vulkan calls it makes
// for it when only the geometry changes (the goal: at most 3 calls, under 5 us a batch).
// Needs an X display: run it under xvfb-run.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>

#include "bench/vk_bench.h"
#include "renderer/rf_image.h"

namespace {

// The first batch of a frame is left out of the measurements, so 999 count.
const int kBatches = 1000;

// Only ever grows; the benchmark takes the difference between two readings.
int64_t g_calls;
// The driver's own entry points, saved by CountCommands. The wrappers below call through them, so
// they must be set before a wrapper can be reached.
PFN_vkCmdBindPipeline realBindPipeline;
PFN_vkCmdBindVertexBuffers realBindVertexBuffers;
PFN_vkCmdBindIndexBuffer realBindIndexBuffer;
PFN_vkCmdBindDescriptorSets realBindDescriptorSets;
PFN_vkCmdSetViewport realSetViewport;
PFN_vkCmdSetScissor realSetScissor;
PFN_vkCmdPushConstants realPushConstants;
PFN_vkCmdDraw realDraw;
PFN_vkCmdDrawIndexed realDrawIndexed;

// Each wrapper counts one call and forwards its arguments unchanged. Its signature and calling
// convention must match the Vulkan function pointer type, since it takes that function's place in
// the table.
VKAPI_ATTR void VKAPI_CALL BindPipeline(VkCommandBuffer cb, VkPipelineBindPoint p, VkPipeline h) {
  g_calls++;
  realBindPipeline(cb, p, h);
}
VKAPI_ATTR void VKAPI_CALL BindVertexBuffers(VkCommandBuffer cb, uint32_t f, uint32_t n, const VkBuffer *b,
                                             const VkDeviceSize *o) {
  g_calls++;
  realBindVertexBuffers(cb, f, n, b, o);
}
VKAPI_ATTR void VKAPI_CALL BindIndexBuffer(VkCommandBuffer cb, VkBuffer b, VkDeviceSize o, VkIndexType t) {
  g_calls++;
  realBindIndexBuffer(cb, b, o, t);
}
VKAPI_ATTR void VKAPI_CALL BindDescriptorSets(VkCommandBuffer cb, VkPipelineBindPoint p, VkPipelineLayout l,
                                              uint32_t f, uint32_t n, const VkDescriptorSet *s, uint32_t on,
                                              const uint32_t *o) {
  g_calls++;
  realBindDescriptorSets(cb, p, l, f, n, s, on, o);
}
VKAPI_ATTR void VKAPI_CALL SetViewport(VkCommandBuffer cb, uint32_t f, uint32_t n, const VkViewport *v) {
  g_calls++;
  realSetViewport(cb, f, n, v);
}
VKAPI_ATTR void VKAPI_CALL SetScissor(VkCommandBuffer cb, uint32_t f, uint32_t n, const VkRect2D *r) {
  g_calls++;
  realSetScissor(cb, f, n, r);
}
VKAPI_ATTR void VKAPI_CALL PushConstants(VkCommandBuffer cb, VkPipelineLayout l, VkShaderStageFlags s, uint32_t o,
                                         uint32_t n, const void *d) {
  g_calls++;
  realPushConstants(cb, l, s, o, n, d);
}
VKAPI_ATTR void VKAPI_CALL Draw(VkCommandBuffer cb, uint32_t n, uint32_t i, uint32_t f, uint32_t fi) {
  g_calls++;
  realDraw(cb, n, i, f, fi);
}
VKAPI_ATTR void VKAPI_CALL DrawIndexed(VkCommandBuffer cb, uint32_t n, uint32_t i, uint32_t f, int32_t o,
                                       uint32_t fi) {
  g_calls++;
  realDrawIndexed(cb, n, i, f, o, fi);
}

// Every command the batch path records goes through a counter first.
void CountCommands() {
  // On each line the comma saves the old pointer before the wrapper replaces it. Running this a
  // second time would save the wrappers as the real functions, and each would then call itself
  // without end.
  realBindPipeline = YVK.vkCmdBindPipeline, YVK.vkCmdBindPipeline = BindPipeline;
  realBindVertexBuffers = YVK.vkCmdBindVertexBuffers, YVK.vkCmdBindVertexBuffers = BindVertexBuffers;
  realBindIndexBuffer = YVK.vkCmdBindIndexBuffer, YVK.vkCmdBindIndexBuffer = BindIndexBuffer;
  realBindDescriptorSets = YVK.vkCmdBindDescriptorSets, YVK.vkCmdBindDescriptorSets = BindDescriptorSets;
  realSetViewport = YVK.vkCmdSetViewport, YVK.vkCmdSetViewport = SetViewport;
  realSetScissor = YVK.vkCmdSetScissor, YVK.vkCmdSetScissor = SetScissor;
  realPushConstants = YVK.vkCmdPushConstants, YVK.vkCmdPushConstants = PushConstants;
  realDraw = YVK.vkCmdDraw, YVK.vkCmdDraw = Draw;
  realDrawIndexed = YVK.vkCmdDrawIndexed, YVK.vkCmdDrawIndexed = DrawIndexed;
}

// Draws 1000 small quads a frame, and counts and times all but the first. The library's own time
// covers the whole frame, while the two per-batch counters cover the inner loop only.
void BM_TwoDimensionalBatches(benchmark::State &state) {
  if (!StartVulkanOnWindow()) {
    state.SkipWithError("no X display or no software Vulkan device");
    return;
  }
  // The library may enter this function more than once in a process, but the table may be patched
  // only once. It also has to follow the renderer's start, which loads the table's pointers.
  static bool counting = false;
  if (!counting) {
    CountCommands();
    counting = true;
  }
  vk_pipeline_def_t def{};
  def.shader_kind = 9;
  def.state_flags = 0x465;  // alpha blended, no depth test, as 2D pictures are
  def.cull_mode = 2;
  // Looked up once before the loop, so creating the pipeline is not charged to a batch.
  const int32_t pipeline = vk_find_pipeline(0, &def, qtrue);
  const rendererBackEnd_t *be = RB_VulkanBackEnd();
  static float xyz[4][4];
  static byte colour[4][4];
  static float st[4][2];
  memset(colour, 255, sizeof(colour));
  // Two triangles that share the edge between corners 1 and 2.
  static const uint32_t indexes[6] = {0, 1, 2, 2, 1, 3};
  int64_t calls = 0, batches = 0;
  double seconds = 0.0;
  for (auto _ : state) {
    vk_begin_frame(qfalse);
    backEnd.projection2D = qtrue;
    be->Set2D(640, 480);
    vk_bind_pipeline(pipeline);
    // The first batch binds the frame's sets and viewport; the rest change geometry only.
    vk_bind_index_ext(6, indexes);
    // The array holds addresses, so new corners written to xyz are picked up by the next bind
    // without rebuilding it. Entries past the third are null.
    const void *sources[MAX_VERTEX_STREAMS] = {xyz, colour, st};
    vk_bind_geometry_streams(sources, 4, 0x01 | 0x02 | 0x10);
    vk_draw_geometry(0, qtrue, 4);
    // Read after the first batch, so the state that batch had to bind is not counted.
    const int64_t before = g_calls;
    const auto start = std::chrono::steady_clock::now();
    for (int b = 1; b < kBatches; b++) {
      // Quads of 16 units, 40 to a row: b = 41 lands at (16, 16) and b = 999 at (624, 384), so the
      // grid stays inside the 640 x 480 picture.
      const float x = (float)(b % 40) * 16.0f, y = (float)(b / 40) * 16.0f;
      xyz[0][0] = x, xyz[0][1] = y;
      xyz[1][0] = x + 16, xyz[1][1] = y;
      xyz[2][0] = x, xyz[2][1] = y + 16;
      xyz[3][0] = x + 16, xyz[3][1] = y + 16;
      // Pipeline and indexes are the same as for the batch before, yet they are bound again as a
      // caller would; the counter shows how many of these requests become Vulkan commands.
      vk_bind_pipeline(pipeline);
      vk_bind_index_ext(6, indexes);
      vk_bind_geometry_streams(sources, 4, 0x01 | 0x02 | 0x10);
      vk_draw_geometry(0, qtrue, 4);
    }
    // Elapsed time of the 999 batches; beginning and ending the frame stay outside.
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    calls += g_calls - before;
    // Must match the number of passes of the timed loop, as both averages divide by it: 200 frames
    // give 199800 batches.
    batches += kBatches - 1;
    backEnd.projection2D = qfalse;
    vk_end_frame();
  }
  state.counters["vk_calls_per_batch"] = (double)calls / (double)batches;
  state.counters["us_per_batch"] = seconds * 1e6 / (double)batches;
  // All 1000 batches count here, because the library's time includes the first one too.
  state.SetItemsProcessed(state.iterations() * kBatches);
}
BENCHMARK(BM_TwoDimensionalBatches)->Unit(benchmark::kMillisecond)->Iterations(200);

}  // namespace

BENCHMARK_MAIN();
