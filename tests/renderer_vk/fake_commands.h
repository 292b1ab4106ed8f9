// The fake driver's frame side: what the back end records into command buffers, its
// submissions and presents, and scripted results of acquire, the fence wait and
// present that a real driver shows only by chance.
#pragma once

#define VK_NO_PROTOTYPES
#include <vulkan/vulkan.h>

#include <array>
#include <deque>
#include <string>
#include <vector>

namespace fakevk {

struct Commands {
  // Scripted results, taken one per call; when a list runs out the call succeeds.
  std::deque<VkResult> acquireResults, fenceResults, presentResults;
  std::deque<uint32_t> acquireIndexes;  // what a successful acquire returns; else the next in turn
  uint32_t nextImage = 0;

  // Every command recorded and every queue call, by entry-point name without "vk".
  std::vector<std::string> calls;
  struct Submit {
    uint32_t waits, signals;
    uint64_t fence;
    uint64_t signal;  // the first semaphore signalled, or 0
  };
  std::vector<Submit> submits;
  std::vector<uint32_t> presents;  // the image index of each
  std::vector<uint64_t> presentWaits;  // the first semaphore each present waits on, or 0
  std::vector<uint32_t> acquired;  // the image index each successful acquire gave
  struct PassBegin {
    uint64_t renderPass, framebuffer;
    VkRect2D area;
    uint32_t clearValues;
  };
  std::vector<PassBegin> passes;
  std::vector<VkViewport> viewports;
  std::vector<VkRect2D> scissors;
  std::vector<std::array<float, 16>> pushes;
  struct Clear {
    VkImageAspectFlags aspect;
    VkClearValue value;
    VkRect2D rect;
  };
  std::vector<Clear> clears;
  struct BindSets {
    uint32_t first, count, offsets;
    std::vector<uint64_t> sets;
    std::vector<uint32_t> offsetValues;
  };
  std::vector<BindSets> bindSets;
  struct BindBuffers {
    uint32_t first, count;
    std::vector<VkDeviceSize> offsets;
    std::vector<uint64_t> buffers;
  };
  std::vector<BindBuffers> bindBuffers;
  std::vector<VkDeviceSize> indexOffsets;
  std::vector<uint64_t> indexBuffers;  // the buffer of each index bind
  std::vector<uint64_t> pipelines;  // each bound
  struct DrawCall {
    bool indexed;
    uint32_t count;
    uint32_t firstIndex;
  };
  std::vector<DrawCall> draws;
  int fencesReset = 0;
  int commandBuffersReset = 0;

  size_t Count(const std::string &name) const;
  // Forgets what was recorded, keeping the scripts.
  void ClearLog();
};

Commands &C();
void ResetCommands();
// The fakes of this side by entry-point name, or null.
PFN_vkVoidFunction FindCommand(const char *name);

}  // namespace fakevk
