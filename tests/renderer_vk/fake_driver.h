// A Vulkan driver in the test program, reached through the window layer's look-up
// (import slot 54): device lists, features, extensions, surfaces and injected failures
// that a real driver cannot be made to show. It keeps every object it hands out, so a
// test sees what was made, with which settings, and what was left behind.
#pragma once

#define VK_NO_PROTOTYPES
#include <vulkan/vulkan.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "api/renderer_abi.h"

namespace fakevk {

struct Device {
  VkPhysicalDeviceProperties props{};
  VkPhysicalDeviceFeatures features{};
  std::vector<std::string> extensions;
  std::vector<VkQueueFamilyProperties> families;
  std::vector<bool> familyPresents;
  std::vector<VkSurfaceFormatKHR> surfaceFormats;
  std::vector<VkPresentModeKHR> presentModes;
  VkSurfaceCapabilitiesKHR caps{};
  std::map<int, VkFormatProperties> formats;  // unlisted formats: every feature
  VkResult createResult = VK_SUCCESS;         // what vkCreateDevice answers
  uint32_t swapchainImages = 0;               // 0: as many as asked for
};

// A device that passes every check: graphics and present on family 0, the swapchain
// extension, fillModeNonSolid, one B8G8R8A8_UNORM surface format.
Device GoodDevice(const char *name, VkPhysicalDeviceType type);

struct Driver {
  std::vector<std::string> instanceExtensions;
  std::vector<Device> devices;
  std::set<std::string> missing;            // entry points the look-up does not find
  std::map<std::string, VkResult> failures;  // entry point -> the result it returns
  bool surfaceFails = false;
  // What the back end did.
  std::vector<std::string> enabledInstanceExtensions;
  uint32_t instanceLayers = 0;
  int createdDevice = -1;  // index of the device the last vkCreateDevice made
  std::vector<std::string> enabledDeviceExtensions;
  VkPhysicalDeviceFeatures enabledFeatures{};
  VkSwapchainCreateInfoKHR swapchainInfo{};
  std::vector<VkSamplerCreateInfo> samplers;
  std::vector<uint32_t> pipelineLayoutSets;  // set count of each pipeline layout made
  struct ShaderModule {
    uint64_t handle;
    size_t codeSize;
    uint32_t firstWord;
  };
  std::vector<ShaderModule> shaderModules;  // in creation order
  struct RenderPass {
    uint64_t handle;
    std::vector<VkAttachmentDescription> attachments;
    std::vector<VkSubpassDependency> dependencies;
    int color, resolve, depth;  // attachment indices of the subpass, -1 for none
  };
  std::vector<RenderPass> renderPasses;  // in creation order
  std::map<uint64_t, VkImageCreateInfo> images;
  int descriptorSets = 0;                  // allocated since the reset
  uint32_t poolMaxSets = 0, poolSets = 0;  // the pool's room, and its sets now
  uint32_t poolSamplers = 0;               // image samplers the pool was made for
  std::vector<uint64_t> descriptorWrites;  // the set of each write
  struct ImageCopy {
    uint64_t image;
    std::vector<VkBufferImageCopy> regions;
  };
  std::vector<ImageCopy> imageCopies;
  // What each graphics pipeline was made with, flattened.
  struct Pipeline {
    uint64_t handle;
    uint64_t vert, frag, layout, renderPass;
    std::vector<unsigned char> vertConstants, fragConstants;
    std::vector<VkSpecializationMapEntry> fragEntries;
    std::vector<VkVertexInputBindingDescription> bindings;
    std::vector<VkVertexInputAttributeDescription> attributes;
    VkPipelineInputAssemblyStateCreateInfo inputAssembly;
    VkPipelineRasterizationStateCreateInfo raster;
    VkPipelineMultisampleStateCreateInfo multisample;
    VkPipelineDepthStencilStateCreateInfo depthStencil;
    bool hasDepthStencil;
    std::vector<VkViewport> viewports;
    std::vector<VkRect2D> scissors;
    uint64_t cache;
    VkPipelineColorBlendAttachmentState blend;
    std::vector<VkDynamicState> dynamicStates;
  };
  std::vector<Pipeline> pipelines;  // in creation order
  std::vector<VkImageMemoryBarrier> imageBarriers;
  // The regions of every image blit and copy recorded, with their source images.
  std::vector<VkImageBlit> blits;
  std::vector<VkImageCopy> copies;
  std::vector<uint64_t> copySources;
  std::map<uint64_t, std::string> names;  // debug names by handle
  std::set<uint64_t> live;                // objects not destroyed yet
  std::vector<uint64_t> destroyed;        // every destruction, in order
  std::map<uint64_t, std::vector<unsigned char>> memory;
  struct Binding {
    uint64_t memory;
    VkDeviceSize offset;
  };
  std::map<uint64_t, Binding> bindings;  // buffer or image -> memory and offset
  VkDeviceSize bufferAlignment = 256;    // buffers' memory alignment
  VkDeviceSize bufferPadding = 0;        // bytes a buffer's memory needs beyond its size
  int deviceWaits = 0, queueWaits = 0;   // vkDeviceWaitIdle and vkQueueWaitIdle calls
};

Driver &D();
void Reset();

// Slot 54 and slot 55 over the fake driver.
rvkVoidFunction_t GetInstanceProcAddr(void *instance, const char *name);
bool CreateSurface(void *instance, uint64_t *surface);

}  // namespace fakevk
