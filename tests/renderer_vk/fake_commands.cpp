/*
 * Answers the back end's acquire, present, fence, submit and command recording calls without a
 * GPU, and keeps what they were given in one log that tests read through C(). The back end reaches
 * these functions by the device lookup of fake_driver.cpp, which asks FindCommand before its own
 * table. A test queues results first, runs a frame, then compares the log; ClearLog between steps
 * narrows it to the calls that follow. Blits, image copies and the injected submit failure live in
 * the driver's state behind D(), out of ClearLog's reach.
 */
#include "tests/renderer_vk/fake_commands.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "tests/renderer_vk/fake_driver.h"

namespace fakevk {
namespace {

Commands g_commands;

// Turns a handle into the integer the logs store, so a test can compare it with a handle of the
// back end by value. The cast needs handles that are pointers, as the Vulkan headers define them
// on 64-bit targets.
template <typename H>
uint64_t Raw(H handle) {
  return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(handle));
}

// Each call uses up one scripted result: with {VK_TIMEOUT} queued, the first call gets the timeout
// and the second VK_SUCCESS.
VkResult Take(std::deque<VkResult> &script) {
  if (script.empty()) return VK_SUCCESS;
  const VkResult r = script.front();
  script.pop_front();
  return r;
}

void Log(const char *name) { g_commands.calls.push_back(name); }

VKAPI_ATTR VkResult VKAPI_CALL AcquireNextImage(VkDevice, VkSwapchainKHR, uint64_t, VkSemaphore, VkFence,
                                                uint32_t *index) {
  // The call is logged before its result is known, so failed acquires count in calls but not in
  // acquired.
  Log("AcquireNextImageKHR");
  const VkResult r = Take(g_commands.acquireResults);
  // A suboptimal acquire still hands out an image, as in Vulkan. A failure leaves the index
  // unwritten and uses up neither a scripted index nor a turn.
  if (r != VK_SUCCESS && r != VK_SUBOPTIMAL_KHR) return r;
  // With no image count set, 1 stands in and keeps the modulo below from dividing by zero. With a
  // count of 2 the turns give 0, 1, 0.
  const uint32_t images = D().swapchainInfo.minImageCount ? D().swapchainInfo.minImageCount : 1;
  if (!g_commands.acquireIndexes.empty()) {
    *index = g_commands.acquireIndexes.front();
    g_commands.acquireIndexes.pop_front();
  } else {
    *index = g_commands.nextImage % images;
    g_commands.nextImage++;
  }
  g_commands.acquired.push_back(*index);
  return r;
}
VKAPI_ATTR VkResult VKAPI_CALL QueuePresent(VkQueue, const VkPresentInfoKHR *info) {
  Log("QueuePresentKHR");
  // Logged even when the scripted result is an error, and for the first swapchain of the present
  // only.
  g_commands.presents.push_back(info->pImageIndices[0]);
  g_commands.presentWaits.push_back(info->waitSemaphoreCount ? Raw(info->pWaitSemaphores[0]) : 0);
  return Take(g_commands.presentResults);
}
VKAPI_ATTR VkResult VKAPI_CALL WaitForFences(VkDevice, uint32_t, const VkFence *, VkBool32, uint64_t) {
  Log("WaitForFences");
  // Returns at once whatever the timeout; a test gets a timeout only by scripting one.
  return Take(g_commands.fenceResults);
}
VKAPI_ATTR VkResult VKAPI_CALL ResetFences(VkDevice, uint32_t, const VkFence *) {
  // Counts calls, not fences: one call that resets three fences adds 1.
  g_commands.fencesReset++;
  return VK_SUCCESS;
}
VKAPI_ATTR VkResult VKAPI_CALL ResetCommandBuffer(VkCommandBuffer, VkCommandBufferResetFlags) {
  g_commands.commandBuffersReset++;
  return VK_SUCCESS;
}
VKAPI_ATTR VkResult VKAPI_CALL QueueSubmit(VkQueue, uint32_t count, const VkSubmitInfo *infos, VkFence fence) {
  // An injected failure returns before anything is logged and stays in force until the test
  // removes it, unlike the scripts, which are used up.
  if (auto it = D().failures.find("vkQueueSubmit"); it != D().failures.end()) return it->second;
  for (uint32_t i = 0; i < count; i++) {
    // One-time command buffers submit without a fence; only frames are logged.
    if (fence) {
      Log("QueueSubmit");
      // Only the first signalled semaphore is kept; QueuePresent logs the one it waits on in the
      // same form, so the two can be matched.
      g_commands.submits.push_back({infos[i].waitSemaphoreCount, infos[i].signalSemaphoreCount, Raw(fence),
                                    infos[i].signalSemaphoreCount ? Raw(infos[i].pSignalSemaphores[0]) : 0});
    }
  }
  return VK_SUCCESS;
}
VKAPI_ATTR void VKAPI_CALL CmdBeginRenderPass(VkCommandBuffer, const VkRenderPassBeginInfo *info, VkSubpassContents) {
  Log("CmdBeginRenderPass");
  g_commands.passes.push_back({Raw(info->renderPass), Raw(info->framebuffer), info->renderArea, info->clearValueCount});
}
VKAPI_ATTR void VKAPI_CALL CmdEndRenderPass(VkCommandBuffer) { Log("CmdEndRenderPass"); }
VKAPI_ATTR void VKAPI_CALL CmdSetViewport(VkCommandBuffer, uint32_t, uint32_t, const VkViewport *v) {
  Log("CmdSetViewport");
  // Copies the first viewport by value, since the caller's pointer need only last for the call.
  g_commands.viewports.push_back(*v);
}
VKAPI_ATTR void VKAPI_CALL CmdSetScissor(VkCommandBuffer, uint32_t, uint32_t, const VkRect2D *r) {
  Log("CmdSetScissor");
  g_commands.scissors.push_back(*r);
}
VKAPI_ATTR void VKAPI_CALL CmdPushConstants(VkCommandBuffer, VkPipelineLayout, VkShaderStageFlags, uint32_t,
                                            uint32_t size, const void *data) {
  Log("CmdPushConstants");
  // Starts at zero, so a push shorter than 64 bytes leaves the remaining floats 0; of a longer one
  // the first 64 bytes are kept. The offset is not recorded.
  std::array<float, 16> m{};
  std::memcpy(m.data(), data, std::min<size_t>(size, sizeof(m)));
  g_commands.pushes.push_back(m);
}
VKAPI_ATTR void VKAPI_CALL CmdClearAttachments(VkCommandBuffer, uint32_t count, const VkClearAttachment *attachments,
                                               uint32_t, const VkClearRect *rects) {
  Log("CmdClearAttachments");
  for (uint32_t i = 0; i < count; i++)
    g_commands.clears.push_back({attachments[i].aspectMask, attachments[i].clearValue, rects[0].rect});
}
VKAPI_ATTR void VKAPI_CALL CmdBindDescriptorSets(VkCommandBuffer, VkPipelineBindPoint, VkPipelineLayout, uint32_t first,
                                                 uint32_t count, const VkDescriptorSet *sets, uint32_t offsetCount,
                                                 const uint32_t *offsets) {
  Log("CmdBindDescriptorSets");
  Commands::BindSets b{first, count, offsetCount, {}, {}};
  // Sets and offsets are copied out of the caller's arrays. With an alignment of 16, flare record
  // 5 shows here as the single offset 80.
  for (uint32_t i = 0; i < count; i++) b.sets.push_back(Raw(sets[i]));
  for (uint32_t i = 0; i < offsetCount; i++) b.offsetValues.push_back(offsets[i]);
  g_commands.bindSets.push_back(b);
}
VKAPI_ATTR void VKAPI_CALL CmdBindVertexBuffers(VkCommandBuffer, uint32_t first, uint32_t count,
                                                const VkBuffer *buffers, const VkDeviceSize *offsets) {
  Log("CmdBindVertexBuffers");
  std::vector<uint64_t> handles;
  for (uint32_t i = 0; i < count; i++) handles.push_back(Raw(buffers[i]));
  g_commands.bindBuffers.push_back({first, count, std::vector<VkDeviceSize>(offsets, offsets + count), handles});
}
VKAPI_ATTR void VKAPI_CALL CmdBindIndexBuffer(VkCommandBuffer, VkBuffer buffer, VkDeviceSize offset, VkIndexType) {
  Log("CmdBindIndexBuffer");
  g_commands.indexOffsets.push_back(offset);
  g_commands.indexBuffers.push_back(Raw(buffer));
}
VKAPI_ATTR void VKAPI_CALL CmdBindPipeline(VkCommandBuffer, VkPipelineBindPoint, VkPipeline pipeline) {
  Log("CmdBindPipeline");
  g_commands.pipelines.push_back(Raw(pipeline));
}
VKAPI_ATTR void VKAPI_CALL CmdDraw(VkCommandBuffer, uint32_t count, uint32_t, uint32_t, uint32_t) {
  Log("CmdDraw");
  // A draw without indexes stores 0 as its first index; its first vertex is not recorded.
  g_commands.draws.push_back({false, count, 0});
}
VKAPI_ATTR void VKAPI_CALL CmdDrawIndexed(VkCommandBuffer, uint32_t count, uint32_t, uint32_t first, int32_t,
                                          uint32_t) {
  Log("CmdDrawIndexed");
  g_commands.draws.push_back({true, count, first});
}

VKAPI_ATTR void VKAPI_CALL CmdBlitImage(VkCommandBuffer, VkImage src, VkImageLayout, VkImage, VkImageLayout,
                                        uint32_t count, const VkImageBlit *regions, VkFilter) {
  Log("CmdBlitImage");
  // Regions go to the driver's list, while the source image joins copySources, which CmdCopyImage
  // also fills. One call adds one source however many regions it has.
  D().blits.insert(D().blits.end(), regions, regions + count);
  D().copySources.push_back(Raw(src));
}
VKAPI_ATTR void VKAPI_CALL CmdCopyImage(VkCommandBuffer, VkImage src, VkImageLayout, VkImage, VkImageLayout,
                                        uint32_t count, const VkImageCopy *regions) {
  Log("CmdCopyImage");
  D().copies.insert(D().copies.end(), regions, regions + count);
  D().copySources.push_back(Raw(src));
}

struct Entry {
  const char *name;
  PFN_vkVoidFunction fn;
};
// Vulkan hands out every entry point as PFN_vkVoidFunction; the caller casts it back to its own
// type, so a fake's signature must match the Vulkan one exactly. The compiler does not check it
// here.
#define E(name, fn) {name, reinterpret_cast<PFN_vkVoidFunction>(fn)}
const Entry entries[] = {
    E("vkAcquireNextImageKHR", AcquireNextImage),
    E("vkQueuePresentKHR", QueuePresent),
    E("vkWaitForFences", WaitForFences),
    E("vkResetFences", ResetFences),
    E("vkResetCommandBuffer", ResetCommandBuffer),
    E("vkQueueSubmit", QueueSubmit),
    E("vkCmdBeginRenderPass", CmdBeginRenderPass),
    E("vkCmdEndRenderPass", CmdEndRenderPass),
    E("vkCmdSetViewport", CmdSetViewport),
    E("vkCmdSetScissor", CmdSetScissor),
    E("vkCmdPushConstants", CmdPushConstants),
    E("vkCmdClearAttachments", CmdClearAttachments),
    E("vkCmdBindDescriptorSets", CmdBindDescriptorSets),
    E("vkCmdBindVertexBuffers", CmdBindVertexBuffers),
    E("vkCmdBindIndexBuffer", CmdBindIndexBuffer),
    E("vkCmdBindPipeline", CmdBindPipeline),
    E("vkCmdDraw", CmdDraw),
    E("vkCmdDrawIndexed", CmdDrawIndexed),
    E("vkCmdBlitImage", CmdBlitImage),
    E("vkCmdCopyImage", CmdCopyImage),
};
#undef E

}  // namespace

// Matches whole names, so counting "CmdDraw" leaves out "CmdDrawIndexed".
size_t Commands::Count(const std::string &name) const { return std::count(calls.begin(), calls.end(), name); }

// A new log list must be cleared here as well, or entries of an earlier step show up in the next.
// nextImage stays, so the image turns carry on where they were.
void Commands::ClearLog() {
  calls.clear();
  submits.clear();
  presents.clear();
  presentWaits.clear();
  acquired.clear();
  passes.clear();
  viewports.clear();
  scissors.clear();
  pushes.clear();
  clears.clear();
  bindSets.clear();
  bindBuffers.clear();
  indexOffsets.clear();
  indexBuffers.clear();
  pipelines.clear();
  draws.clear();
  fencesReset = 0;
  commandBuffersReset = 0;
}

Commands &C() { return g_commands; }

// Drops the scripts and the image turn too. The object itself stays in place, so references from
// C() remain valid.
void ResetCommands() { g_commands = Commands{}; }

PFN_vkVoidFunction FindCommand(const char *name) {
  for (const Entry &e : entries) {
    if (!std::strcmp(e.name, name)) return e.fn;
  }
  // Null sends the device lookup on to its own table.
  return nullptr;
}

}  // namespace fakevk
