/*
 * Plays a Vulkan driver in plain memory, so the back end can start, create its objects and shut
 * down without a GPU. GetInstanceProcAddr leads to the instance functions and, through
 * vkGetDeviceProcAddr, to the device functions, with the frame's commands taken from
 * fake_commands.cpp. All of them read and write one Driver object behind D(): tests describe
 * devices and failures in it beforehand and afterwards check what was created, destroyed and
 * recorded. Reset restores the default setup of one good device, so changes to it have to come
 * after that call.
 */
#include "tests/renderer_vk/fake_driver.h"

#include "tests/renderer_vk/fake_commands.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace fakevk {
namespace {

Driver g_driver;
// Reset leaves this counter alone, so a handle kept from before a Reset does not match a new
// object. It starts above the fixed handles used below: 0x42 for the queue, 0x100 up for physical
// devices and 0x7000 up for swapchain images.
uint64_t g_nextHandle = 0x10000;

// Makes a handle no other object has and enters it as live until Forget takes it out. What remains
// in live after shutdown was created and not destroyed.
template <typename H>
H NewHandle() {
  const uint64_t h = g_nextHandle++;
  g_driver.live.insert(h);
  return reinterpret_cast<H>(static_cast<uintptr_t>(h));
}
template <typename H>
uint64_t Raw(H handle) {
  return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(handle));
}
// Every destroy function of a tracked object ends here. Null is ignored, as Vulkan allows
// destroying a null handle. Destroying a handle twice adds it to destroyed twice, which a test can
// see.
template <typename H>
void Forget(H handle) {
  if (handle) {
    g_driver.live.erase(Raw(handle));
    g_driver.destroyed.push_back(Raw(handle));
  }
}

// Looks up the result a test has set for an entry point. VK_SUCCESS is 0, so callers can write "if
// (VkResult r = Injected(...))" and go on when nothing is set. The entry is not used up: every
// later call fails too until the test removes it.
VkResult Injected(const char *name) {
  auto it = g_driver.failures.find(name);
  return it == g_driver.failures.end() ? VK_SUCCESS : it->second;
}

// Physical devices are not created, so their handles come from their place in the list: device 0
// is 0x100, device 1 is 0x101. They never enter live.
VkPhysicalDevice PhysicalHandle(size_t i) {
  return reinterpret_cast<VkPhysicalDevice>(static_cast<uintptr_t>(0x100 + i));
}
// Reverses PhysicalHandle; at() throws on a handle beyond the list. The reference points into the
// list, so what a test changes there shows in the next query.
Device &Dev(VkPhysicalDevice pd) { return g_driver.devices.at(Raw(pd) - 0x100); }

// The two-call pattern of Vulkan's list queries: without an output array it reports the number of
// items, with one it copies as many as fit. With 3 items and room for 2 it writes 2, sets the
// count to 2 and returns VK_INCOMPLETE; with room for 5 it writes 3 and succeeds.
template <typename T>
VkResult FillList(const std::vector<T> &items, uint32_t *count, T *out) {
  if (!out) {
    *count = static_cast<uint32_t>(items.size());
    return VK_SUCCESS;
  }
  // The count holds the caller's room on entry and is overwritten with the number written, so the
  // smaller of the two has to be taken first.
  const uint32_t n = *count < items.size() ? *count : static_cast<uint32_t>(items.size());
  for (uint32_t i = 0; i < n; i++) out[i] = items[i];
  *count = n;
  return n < items.size() ? VK_INCOMPLETE : VK_SUCCESS;
}

// Builds the Vulkan structures from plain names on each call, so tests can list extensions as
// strings. A name too long for the fixed array is cut off, not written past its end.
VkResult ExtensionList(const std::vector<std::string> &names, uint32_t *count, VkExtensionProperties *out) {
  std::vector<VkExtensionProperties> props(names.size());
  for (size_t i = 0; i < names.size(); i++) {
    std::snprintf(props[i].extensionName, sizeof(props[i].extensionName), "%s", names[i].c_str());
    props[i].specVersion = 1;
  }
  return FillList(props, count, out);
}

// ---------------------------------------------------------------- global and instance
VKAPI_ATTR VkResult VKAPI_CALL CreateInstance(const VkInstanceCreateInfo *info, const VkAllocationCallbacks *,
                                              VkInstance *instance) {
  // The injected result comes first, so a failed creation changes no state and leaves no live
  // handle. The other creation functions keep the same order.
  if (VkResult r = Injected("vkCreateInstance")) return r;
  // Cleared first, so after a restart the list shows what the latest instance asked for, not a sum
  // of both.
  g_driver.enabledInstanceExtensions.clear();
  for (uint32_t i = 0; i < info->enabledExtensionCount; i++)
    g_driver.enabledInstanceExtensions.push_back(info->ppEnabledExtensionNames[i]);
  g_driver.instanceLayers = info->enabledLayerCount;
  *instance = NewHandle<VkInstance>();
  return VK_SUCCESS;
}
VKAPI_ATTR VkResult VKAPI_CALL EnumerateInstanceExtensionProperties(const char *, uint32_t *count,
                                                                    VkExtensionProperties *out) {
  if (VkResult r = Injected("vkEnumerateInstanceExtensionProperties")) return r;
  return ExtensionList(g_driver.instanceExtensions, count, out);
}
VKAPI_ATTR void VKAPI_CALL DestroyInstance(VkInstance instance, const VkAllocationCallbacks *) { Forget(instance); }
VKAPI_ATTR VkResult VKAPI_CALL EnumeratePhysicalDevices(VkInstance, uint32_t *count, VkPhysicalDevice *out) {
  if (VkResult r = Injected("vkEnumeratePhysicalDevices")) {
    // The counting call still fills in the count beside an injected result, so a caller that reads
    // it finds the true number of devices. A filling call leaves both count and array as they
    // were.
    if (!out) *count = static_cast<uint32_t>(g_driver.devices.size());
    return r;
  }
  std::vector<VkPhysicalDevice> handles;
  for (size_t i = 0; i < g_driver.devices.size(); i++) handles.push_back(PhysicalHandle(i));
  return FillList(handles, count, out);
}
VKAPI_ATTR void VKAPI_CALL GetPhysicalDeviceProperties(VkPhysicalDevice pd, VkPhysicalDeviceProperties *p) {
  *p = Dev(pd).props;
}
VKAPI_ATTR void VKAPI_CALL GetPhysicalDeviceFeatures(VkPhysicalDevice pd, VkPhysicalDeviceFeatures *f) {
  *f = Dev(pd).features;
}
VKAPI_ATTR void VKAPI_CALL GetPhysicalDeviceFormatProperties(VkPhysicalDevice pd, VkFormat format,
                                                             VkFormatProperties *p) {
  // A test lists only the formats it wants to restrict; any other format supports every feature.
  auto &formats = Dev(pd).formats;
  auto it = formats.find(format);
  if (it != formats.end()) {
    *p = it->second;
  } else {
    p->linearTilingFeatures = p->optimalTilingFeatures = p->bufferFeatures = 0xFFFFFFFFu;
  }
}
VKAPI_ATTR void VKAPI_CALL GetPhysicalDeviceMemoryProperties(VkPhysicalDevice, VkPhysicalDeviceMemoryProperties *p) {
  *p = VkPhysicalDeviceMemoryProperties{};
  // Type 0 is device memory the host can't map, type 1 is visible and coherent. The memoryTypeBits
  // in the requirement queries below refer to these places: 0x1 allows type 0 alone, 0x3 allows
  // both. Changing the order here means changing those masks.
  p->memoryTypeCount = 2;
  p->memoryTypes[0].propertyFlags = VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT;
  p->memoryTypes[1].propertyFlags = VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT;
  p->memoryHeapCount = 1;
  // One heap of 1 GiB; both types belong to it, as their heapIndex is 0 from the clearing above.
  p->memoryHeaps[0].size = 1u << 30;
}
VKAPI_ATTR void VKAPI_CALL GetPhysicalDeviceQueueFamilyProperties(VkPhysicalDevice pd, uint32_t *count,
                                                                  VkQueueFamilyProperties *out) {
  // The result is dropped because the Vulkan function returns nothing, so a short array is filled
  // without notice.
  FillList(Dev(pd).families, count, out);
}
VKAPI_ATTR void VKAPI_CALL DestroySurface(VkInstance, VkSurfaceKHR surface, const VkAllocationCallbacks *) {
  Forget(surface);
}
VKAPI_ATTR VkResult VKAPI_CALL GetSurfaceCapabilities(VkPhysicalDevice pd, VkSurfaceKHR, VkSurfaceCapabilitiesKHR *c) {
  if (VkResult r = Injected("vkGetPhysicalDeviceSurfaceCapabilitiesKHR")) return r;
  *c = Dev(pd).caps;
  return VK_SUCCESS;
}
VKAPI_ATTR VkResult VKAPI_CALL GetSurfaceFormats(VkPhysicalDevice pd, VkSurfaceKHR, uint32_t *count,
                                                 VkSurfaceFormatKHR *out) {
  if (VkResult r = Injected("vkGetPhysicalDeviceSurfaceFormatsKHR")) return r;
  return FillList(Dev(pd).surfaceFormats, count, out);
}
VKAPI_ATTR VkResult VKAPI_CALL GetSurfacePresentModes(VkPhysicalDevice pd, VkSurfaceKHR, uint32_t *count,
                                                      VkPresentModeKHR *out) {
  if (VkResult r = Injected("vkGetPhysicalDeviceSurfacePresentModesKHR")) return r;
  return FillList(Dev(pd).presentModes, count, out);
}
VKAPI_ATTR VkResult VKAPI_CALL GetSurfaceSupport(VkPhysicalDevice pd, uint32_t family, VkSurfaceKHR, VkBool32 *s) {
  if (VkResult r = Injected("vkGetPhysicalDeviceSurfaceSupportKHR")) return r;
  // A family beyond the end of familyPresents can't present, so a test may give fewer entries than
  // there are families.
  const auto &p = Dev(pd).familyPresents;
  *s = family < p.size() && p[family] ? VK_TRUE : VK_FALSE;
  return VK_SUCCESS;
}
VKAPI_ATTR VkResult VKAPI_CALL EnumerateDeviceExtensionProperties(VkPhysicalDevice pd, const char *, uint32_t *count,
                                                                  VkExtensionProperties *out) {
  if (VkResult r = Injected("vkEnumerateDeviceExtensionProperties")) return r;
  return ExtensionList(Dev(pd).extensions, count, out);
}
VKAPI_ATTR VkResult VKAPI_CALL CreateDevice(VkPhysicalDevice pd, const VkDeviceCreateInfo *info,
                                            const VkAllocationCallbacks *, VkDevice *device) {
  Device &d = Dev(pd);
  // The failure belongs to the device rather than to the entry point's name, so with several
  // devices one can refuse while the next succeeds.
  if (d.createResult != VK_SUCCESS) return d.createResult;
  // Kept as an index into devices: 0x101 becomes 1. GetSwapchainImages uses it to find the
  // device's image count, since it gets no physical device.
  g_driver.createdDevice = static_cast<int>(Raw(pd) - 0x100);
  g_driver.enabledDeviceExtensions.clear();
  for (uint32_t i = 0; i < info->enabledExtensionCount; i++)
    g_driver.enabledDeviceExtensions.push_back(info->ppEnabledExtensionNames[i]);
  // A null pointer means no features were asked for, so the record is all off rather than left
  // over from an earlier device.
  g_driver.enabledFeatures = info->pEnabledFeatures ? *info->pEnabledFeatures : VkPhysicalDeviceFeatures{};
  *device = NewHandle<VkDevice>();
  return VK_SUCCESS;
}
// Declared ahead because the instance table names it, while its body needs the device table that
// comes later.
VKAPI_ATTR PFN_vkVoidFunction VKAPI_CALL GetDeviceProcAddr(VkDevice, const char *name);

// ---------------------------------------------------------------- device
VKAPI_ATTR void VKAPI_CALL DestroyDevice(VkDevice device, const VkAllocationCallbacks *) { Forget(device); }
// The same handle for every family and index. Queues belong to the device and are not destroyed on
// their own, so it is not counted as live.
VKAPI_ATTR void VKAPI_CALL GetDeviceQueue(VkDevice, uint32_t, uint32_t, VkQueue *queue) {
  *queue = reinterpret_cast<VkQueue>(static_cast<uintptr_t>(0x42));
}

// One creation and one destruction per kind of object, with its injected result.
#define FAKE_OBJECT(Kind, Info)                                                                  \
  VKAPI_ATTR VkResult VKAPI_CALL Create##Kind(VkDevice, const Info *, const VkAllocationCallbacks *, \
                                              Vk##Kind *out) {                                    \
    if (VkResult r = Injected("vkCreate" #Kind)) return r;                                      \
    *out = NewHandle<Vk##Kind>();                                                                \
    return VK_SUCCESS;                                                                           \
  }                                                                                              \
  VKAPI_ATTR void VKAPI_CALL Destroy##Kind(VkDevice, Vk##Kind h, const VkAllocationCallbacks *) { Forget(h); }
// Each line makes a creating and a destroying function: Semaphore gives CreateSemaphore and
// DestroySemaphore, with "vkCreateSemaphore" as the name to inject a failure under. The creation
// parameters are not kept; an object whose parameters matter needs a function of its own, as the
// render pass below has. Both functions still have to be listed in deviceEntries.
FAKE_OBJECT(Semaphore, VkSemaphoreCreateInfo)
FAKE_OBJECT(Fence, VkFenceCreateInfo)
FAKE_OBJECT(CommandPool, VkCommandPoolCreateInfo)
FAKE_OBJECT(DescriptorSetLayout, VkDescriptorSetLayoutCreateInfo)
FAKE_OBJECT(PipelineCache, VkPipelineCacheCreateInfo)
FAKE_OBJECT(ImageView, VkImageViewCreateInfo)
FAKE_OBJECT(Framebuffer, VkFramebufferCreateInfo)
#undef FAKE_OBJECT

VKAPI_ATTR VkResult VKAPI_CALL CreateRenderPass(VkDevice, const VkRenderPassCreateInfo *info,
                                                const VkAllocationCallbacks *, VkRenderPass *out) {
  if (VkResult r = Injected("vkCreateRenderPass")) return r;
  *out = NewHandle<VkRenderPass>();
  Driver::RenderPass rp;
  rp.handle = reinterpret_cast<uint64_t>(*out);
  // Attachments and dependencies are copied into vectors, since the caller's arrays may be gone
  // once the call returns.
  rp.attachments.assign(info->pAttachments, info->pAttachments + info->attachmentCount);
  rp.dependencies.assign(info->pDependencies, info->pDependencies + info->dependencyCount);
  const VkSubpassDescription &sp = info->pSubpasses[0];
  // The roles are indexes into attachments, with -1 for none. VK_ATTACHMENT_UNUSED, which has all
  // bits set, also becomes -1 in the cast. Only the first subpass is looked at.
  rp.color = sp.colorAttachmentCount ? (int)sp.pColorAttachments[0].attachment : -1;
  rp.resolve = sp.pResolveAttachments ? (int)sp.pResolveAttachments[0].attachment : -1;
  rp.depth = sp.pDepthStencilAttachment ? (int)sp.pDepthStencilAttachment->attachment : -1;
  D().renderPasses.push_back(rp);
  return VK_SUCCESS;
}
VKAPI_ATTR void VKAPI_CALL DestroyRenderPass(VkDevice, VkRenderPass h, const VkAllocationCallbacks *) { Forget(h); }
VKAPI_ATTR VkResult VKAPI_CALL CreateImageTracked(VkDevice, const VkImageCreateInfo *info,
                                                  const VkAllocationCallbacks *, VkImage *out) {
  if (VkResult r = Injected("vkCreateImage")) return r;
  *out = NewHandle<VkImage>();
  // Memory requirements and the linear layout are worked out later from this record. DestroyImage
  // does not remove it, so tests can still look up an image that is gone.
  D().images[reinterpret_cast<uint64_t>(*out)] = *info;
  return VK_SUCCESS;
}
VKAPI_ATTR void VKAPI_CALL DestroyImage(VkDevice, VkImage h, const VkAllocationCallbacks *) { Forget(h); }
VKAPI_ATTR void VKAPI_CALL GetImageMemoryRequirements2(VkDevice, const VkImageMemoryRequirementsInfo2 *,
                                                       VkMemoryRequirements2 *req) {
  // Fixed values, whatever the image: 4096 bytes in memory type 0.
  req->memoryRequirements.size = 4096;
  req->memoryRequirements.alignment = 256;
  req->memoryRequirements.memoryTypeBits = 0x1;
}

// The pool holds as many sets as it was made for, like a driver that keeps to it.
VKAPI_ATTR VkResult VKAPI_CALL CreateDescriptorPool(VkDevice, const VkDescriptorPoolCreateInfo *info,
                                                    const VkAllocationCallbacks *, VkDescriptorPool *out) {
  if (VkResult r = Injected("vkCreateDescriptorPool")) return r;
  *out = NewHandle<VkDescriptorPool>();
  // The counters belong to the driver, not to a pool, so making a second pool starts the count
  // over with the new limit.
  g_driver.poolMaxSets = info->maxSets;
  g_driver.poolSets = 0;
  // A pool may name the sampler type in several size entries, so their counts are added up.
  g_driver.poolSamplers = 0;
  for (uint32_t i = 0; i < info->poolSizeCount; i++)
    if (info->pPoolSizes[i].type == VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER)
      g_driver.poolSamplers += info->pPoolSizes[i].descriptorCount;
  return VK_SUCCESS;
}
VKAPI_ATTR void VKAPI_CALL DestroyDescriptorPool(VkDevice, VkDescriptorPool h, const VkAllocationCallbacks *) {
  Forget(h);
}
// Sets go with their pool, so they are not counted as live objects.
VKAPI_ATTR VkResult VKAPI_CALL AllocateDescriptorSets(VkDevice, const VkDescriptorSetAllocateInfo *info,
                                                      VkDescriptorSet *out) {
  if (VkResult r = Injected("vkAllocateDescriptorSets")) return r;
  // Checked before anything is handed out, so a request is met in full or not at all. With room
  // for 10 sets and 9 taken, asking for 2 gives 11 and fails with the array unwritten.
  if (D().poolSets + info->descriptorSetCount > D().poolMaxSets) return VK_ERROR_OUT_OF_POOL_MEMORY;
  for (uint32_t i = 0; i < info->descriptorSetCount; i++) {
    out[i] = reinterpret_cast<VkDescriptorSet>(static_cast<uintptr_t>(g_nextHandle++));
    // descriptorSets only goes up, while poolSets falls back to 0 when a pool is reset or a new
    // one is made.
    D().descriptorSets++;
    D().poolSets++;
  }
  return VK_SUCCESS;
}
VKAPI_ATTR void VKAPI_CALL UpdateDescriptorSets(VkDevice, uint32_t count, const VkWriteDescriptorSet *writes, uint32_t,
                                                const VkCopyDescriptorSet *) {
  // One entry per write, so a set updated by two writes appears twice. The contents of the writes
  // are not kept.
  for (uint32_t i = 0; i < count; i++) D().descriptorWrites.push_back(reinterpret_cast<uint64_t>(writes[i].dstSet));
}
VKAPI_ATTR void VKAPI_CALL CmdCopyBufferToImage(VkCommandBuffer, VkBuffer, VkImage image, VkImageLayout, uint32_t count,
                                                const VkBufferImageCopy *regions) {
  // The regions are kept with their target image, but no texels are copied.
  D().imageCopies.push_back({reinterpret_cast<uint64_t>(image), std::vector<VkBufferImageCopy>(regions, regions + count)});
}

VKAPI_ATTR VkResult VKAPI_CALL CreateShaderModule(VkDevice, const VkShaderModuleCreateInfo *info,
                                                  const VkAllocationCallbacks *, VkShaderModule *out) {
  if (VkResult r = Injected("vkCreateShaderModule")) return r;
  *out = NewHandle<VkShaderModule>();
  // Keeps the size and first word, enough to tell whether code arrived. Code under 4 bytes has no
  // whole word, so 0 is stored and the pointer is not read.
  D().shaderModules.push_back({reinterpret_cast<uint64_t>(*out), info->codeSize,
                               info->codeSize >= 4 ? info->pCode[0] : 0u});
  return VK_SUCCESS;
}
VKAPI_ATTR void VKAPI_CALL DestroyShaderModule(VkDevice, VkShaderModule h, const VkAllocationCallbacks *) {
  Forget(h);
}

VKAPI_ATTR VkResult VKAPI_CALL CreateGraphicsPipelines(VkDevice, VkPipelineCache cache, uint32_t count,
                                                       const VkGraphicsPipelineCreateInfo *infos,
                                                       const VkAllocationCallbacks *, VkPipeline *out) {
  // An injected failure covers the whole batch: no pipeline is made and the output array is not
  // written.
  if (VkResult r = Injected("vkCreateGraphicsPipelines")) return r;
  for (uint32_t i = 0; i < count; i++) {
    const VkGraphicsPipelineCreateInfo &ci = infos[i];
    // Cleared, so parts a pipeline leaves out read as zero or empty.
    Driver::Pipeline p{};
    out[i] = NewHandle<VkPipeline>();
    p.handle = Raw(out[i]);
    // Copies a stage's specialization data as raw bytes, because the caller's block need not
    // outlive the call. A stage without constants gives an empty vector.
    auto bytes = [](const VkSpecializationInfo *s) {
      return s ? std::vector<unsigned char>(static_cast<const unsigned char *>(s->pData),
                                            static_cast<const unsigned char *>(s->pData) + s->dataSize)
               : std::vector<unsigned char>();
    };
    for (uint32_t j = 0; j < ci.stageCount; j++) {
      const VkPipelineShaderStageCreateInfo &st = ci.pStages[j];
      // Anything other than a vertex stage is filed as the fragment stage, so a pipeline with a
      // third stage would overwrite one of these records.
      if (st.stage == VK_SHADER_STAGE_VERTEX_BIT) {
        p.vert = Raw(st.module);
        p.vertConstants = bytes(st.pSpecializationInfo);
      } else {
        p.frag = Raw(st.module);
        p.fragConstants = bytes(st.pSpecializationInfo);
        // The map entries say which bytes belong to which constant id; without them a test could
        // not pick one constant out of fragConstants. For the vertex stage only the bytes are
        // kept.
        if (st.pSpecializationInfo)
          p.fragEntries.assign(st.pSpecializationInfo->pMapEntries,
                               st.pSpecializationInfo->pMapEntries + st.pSpecializationInfo->mapEntryCount);
      }
    }
    const VkPipelineVertexInputStateCreateInfo *vi = ci.pVertexInputState;
    p.bindings.assign(vi->pVertexBindingDescriptions, vi->pVertexBindingDescriptions + vi->vertexBindingDescriptionCount);
    p.attributes.assign(vi->pVertexAttributeDescriptions,
                        vi->pVertexAttributeDescriptions + vi->vertexAttributeDescriptionCount);
    // The state structures are copied whole, but pointers inside them, such as pNext or a sample
    // mask, still point at the caller's data and must not be followed later.
    p.inputAssembly = *ci.pInputAssemblyState;
    p.raster = *ci.pRasterizationState;
    p.multisample = *ci.pMultisampleState;
    // Says whether depth state was given at all; a cleared depthStencil alone looks the same as
    // one with every test off.
    p.hasDepthStencil = ci.pDepthStencilState != nullptr;
    if (ci.pDepthStencilState) p.depthStencil = *ci.pDepthStencilState;
    // The pointer may be null while the count is not, when the viewport is dynamic state; copying
    // by the count alone would read through null.
    if (ci.pViewportState->pViewports)
      p.viewports.assign(ci.pViewportState->pViewports,
                         ci.pViewportState->pViewports + ci.pViewportState->viewportCount);
    if (ci.pViewportState->pScissors)
      p.scissors.assign(ci.pViewportState->pScissors, ci.pViewportState->pScissors + ci.pViewportState->scissorCount);
    p.cache = Raw(cache);
    // The first colour attachment's blending stands for the pipeline, so at least one attachment
    // has to be described.
    p.blend = ci.pColorBlendState->pAttachments[0];
    p.dynamicStates.assign(ci.pDynamicState->pDynamicStates,
                           ci.pDynamicState->pDynamicStates + ci.pDynamicState->dynamicStateCount);
    p.layout = Raw(ci.layout);
    p.renderPass = Raw(ci.renderPass);
    g_driver.pipelines.push_back(p);
  }
  return VK_SUCCESS;
}
VKAPI_ATTR void VKAPI_CALL DestroyPipeline(VkDevice, VkPipeline h, const VkAllocationCallbacks *) { Forget(h); }

VKAPI_ATTR VkResult VKAPI_CALL CreatePipelineLayout(VkDevice, const VkPipelineLayoutCreateInfo *info,
                                                    const VkAllocationCallbacks *, VkPipelineLayout *out) {
  if (VkResult r = Injected("vkCreatePipelineLayout")) return r;
  // Keeps how many set layouts each pipeline layout has, in order of creation.
  g_driver.pipelineLayoutSets.push_back(info->setLayoutCount);
  *out = NewHandle<VkPipelineLayout>();
  return VK_SUCCESS;
}
VKAPI_ATTR void VKAPI_CALL DestroyPipelineLayout(VkDevice, VkPipelineLayout h, const VkAllocationCallbacks *) {
  Forget(h);
}
VKAPI_ATTR VkResult VKAPI_CALL CreateBuffer(VkDevice, const VkBufferCreateInfo *info, const VkAllocationCallbacks *,
                                            VkBuffer *out) {
  if (VkResult r = Injected("vkCreateBuffer")) return r;
  *out = NewHandle<VkBuffer>();
  // The offset field holds the size for now, where GetBufferMemoryRequirements reads it. The
  // memory handle 0 marks the buffer as unbound, since no allocation gets that value.
  g_driver.bindings[Raw(*out)] = Driver::Binding{0, info->size};  // the size until bound
  return VK_SUCCESS;
}
VKAPI_ATTR void VKAPI_CALL DestroyBuffer(VkDevice, VkBuffer h, const VkAllocationCallbacks *) { Forget(h); }
VKAPI_ATTR void VKAPI_CALL GetBufferMemoryRequirements(VkDevice, VkBuffer b, VkMemoryRequirements *req) {
  // Has to be asked before the buffer is bound, because binding puts the real offset where the
  // size was. A buffer of 1000 bytes with a padding of 24 reports 1024, so a test can make the
  // required size differ from the requested one.
  req->size = g_driver.bindings[Raw(b)].offset + g_driver.bufferPadding;
  req->alignment = g_driver.bufferAlignment;
  // Both memory types fit, so the choice between device and host memory rests with the caller's
  // property flags.
  req->memoryTypeBits = 0x3;
}
// Covers the two formats that are not 4 bytes a texel; a new one of another size must be added
// here, or both the size and the row pitch of linear images come out wrong.
uint32_t TexelBytes(VkFormat format) {
  return format == VK_FORMAT_B4G4R4A4_UNORM_PACK16 ? 2 : format == VK_FORMAT_R16G16B16A16_UNORM ? 8 : 4;
}
VKAPI_ATTR void VKAPI_CALL GetImageMemoryRequirements(VkDevice, VkImage image, VkMemoryRequirements *req) {
  // The answer for optimal tiling: a fixed size in device memory only, as nothing reads the
  // texels.
  req->size = 4096;
  req->alignment = 256;
  req->memoryTypeBits = 0x1;
  // Linear images are the host's: tightly packed rows in any memory type.
  auto it = g_driver.images.find(Raw(image));
  if (it != g_driver.images.end() && it->second.tiling == VK_IMAGE_TILING_LINEAR) {
    // Widened to 64 bits before multiplying, so a large image does not overflow. A 640 x 480 image
    // at 4 bytes a texel needs 1228800 bytes.
    req->size = (VkDeviceSize)it->second.extent.width * it->second.extent.height * TexelBytes(it->second.format);
    req->memoryTypeBits = 0x3;
  }
}
VKAPI_ATTR void VKAPI_CALL GetImageSubresourceLayout(VkDevice, VkImage image, const VkImageSubresource *,
                                                     VkSubresourceLayout *layout) {
  // at() throws for an image CreateImageTracked did not make, swapchain images among them.
  const VkImageCreateInfo &info = g_driver.images.at(Raw(image));
  *layout = VkSubresourceLayout{};
  // Must agree with GetImageMemoryRequirements, or a reader stepping by the pitch would leave the
  // allocation. At 640 x 480 and 8 bytes a texel the pitch is 5120 and the size 2457600, the same
  // as reported there. The offset stays 0.
  layout->rowPitch = (VkDeviceSize)info.extent.width * TexelBytes(info.format);
  layout->size = layout->rowPitch * info.extent.height;
}
VKAPI_ATTR VkResult VKAPI_CALL InvalidateMappedMemoryRanges(VkDevice, uint32_t, const VkMappedMemoryRange *) {
  // Mapped memory is the allocation itself, so the host has no stale copy to refresh.
  return VK_SUCCESS;
}
VKAPI_ATTR VkResult VKAPI_CALL AllocateMemory(VkDevice, const VkMemoryAllocateInfo *info, const VkAllocationCallbacks *,
                                              VkDeviceMemory *out) {
  if (VkResult r = Injected("vkAllocateMemory")) return r;
  *out = NewHandle<VkDeviceMemory>();
  // Backed by real bytes filled with 0xCD, so code that counts on new memory being zero reads
  // something else and shows up in a test. The vector is not resized afterwards, which keeps
  // mapped pointers in place.
  g_driver.memory[Raw(*out)].assign(info->allocationSize, 0xCD);
  return VK_SUCCESS;
}
VKAPI_ATTR void VKAPI_CALL FreeMemory(VkDevice, VkDeviceMemory m, const VkAllocationCallbacks *) {
  Forget(m);
  // Releases the bytes as well, so pointers from MapMemory end here.
  g_driver.memory.erase(Raw(m));
}
VKAPI_ATTR VkResult VKAPI_CALL MapMemory(VkDevice, VkDeviceMemory m, VkDeviceSize offset, VkDeviceSize, VkMemoryMapFlags,
                                         void **data) {
  if (VkResult r = Injected("vkMapMemory")) return r;
  *data = g_driver.memory.at(Raw(m)).data() + offset;
  return VK_SUCCESS;
}
// Nothing to undo; the pointer in fact stays good until the memory is freed.
VKAPI_ATTR void VKAPI_CALL UnmapMemory(VkDevice, VkDeviceMemory) {}
VKAPI_ATTR VkResult VKAPI_CALL BindBufferMemory(VkDevice, VkBuffer b, VkDeviceMemory m, VkDeviceSize offset) {
  // Replaces the size kept since CreateBuffer by the memory and offset, from which a test can find
  // the buffer's bytes in memory.
  g_driver.bindings[Raw(b)] = Driver::Binding{Raw(m), offset};
  return VK_SUCCESS;
}
VKAPI_ATTR VkResult VKAPI_CALL BindImageMemory(VkDevice, VkImage i, VkDeviceMemory m, VkDeviceSize offset) {
  // Images share the map with buffers; their handles come from one counter, so the keys can't
  // clash.
  g_driver.bindings[Raw(i)] = Driver::Binding{Raw(m), offset};
  return VK_SUCCESS;
}
VKAPI_ATTR VkResult VKAPI_CALL AllocateCommandBuffers(VkDevice, const VkCommandBufferAllocateInfo *info,
                                                      VkCommandBuffer *out) {
  if (VkResult r = Injected("vkAllocateCommandBuffers")) return r;
  for (uint32_t i = 0; i < info->commandBufferCount; i++) {
    // Numbered but not entered as live, since command buffers go with their pool and
    // FreeCommandBuffers records nothing.
    out[i] = reinterpret_cast<VkCommandBuffer>(static_cast<uintptr_t>(g_nextHandle++));
  }
  return VK_SUCCESS;
}
VKAPI_ATTR void VKAPI_CALL FreeCommandBuffers(VkDevice, VkCommandPool, uint32_t, const VkCommandBuffer *) {}
VKAPI_ATTR VkResult VKAPI_CALL BeginCommandBuffer(VkCommandBuffer, const VkCommandBufferBeginInfo *) { return VK_SUCCESS; }
VKAPI_ATTR VkResult VKAPI_CALL EndCommandBuffer(VkCommandBuffer) { return VK_SUCCESS; }
VKAPI_ATTR VkResult VKAPI_CALL QueueSubmit(VkQueue, uint32_t, const VkSubmitInfo *, VkFence) { return VK_SUCCESS; }
VKAPI_ATTR VkResult VKAPI_CALL QueueWaitIdle(VkQueue) {
  // Counted so a test can tell that the queue was waited for.
  D().queueWaits++;
  return VK_SUCCESS;
}
VKAPI_ATTR VkResult VKAPI_CALL DeviceWaitIdle(VkDevice) {
  // Counted before the injected result is returned, so a failed wait counts too.
  D().deviceWaits++;
  return Injected("vkDeviceWaitIdle");
}
VKAPI_ATTR VkResult VKAPI_CALL ResetDescriptorPool(VkDevice, VkDescriptorPool, VkDescriptorPoolResetFlags) {
  if (VkResult r = Injected("vkResetDescriptorPool")) return r;
  // Gives back the whole allowance of the pool; after an injected failure the sets still count as
  // taken.
  g_driver.poolSets = 0;
  return VK_SUCCESS;
}
VKAPI_ATTR void VKAPI_CALL CmdPipelineBarrier(VkCommandBuffer, VkPipelineStageFlags, VkPipelineStageFlags,
                                              VkDependencyFlags, uint32_t, const VkMemoryBarrier *, uint32_t,
                                              const VkBufferMemoryBarrier *, uint32_t count,
                                              const VkImageMemoryBarrier *barriers) {
  // Image barriers are kept in the order recorded, so a test can follow an image's layouts. Memory
  // and buffer barriers are dropped.
  for (uint32_t i = 0; i < count; i++) g_driver.imageBarriers.push_back(barriers[i]);
}
// No bytes move, so the target buffer keeps what it held.
VKAPI_ATTR void VKAPI_CALL CmdCopyBuffer(VkCommandBuffer, VkBuffer, VkBuffer, uint32_t, const VkBufferCopy *) {}
VKAPI_ATTR VkResult VKAPI_CALL CreateSampler(VkDevice, const VkSamplerCreateInfo *info, const VkAllocationCallbacks *,
                                             VkSampler *out) {
  if (VkResult r = Injected("vkCreateSampler")) return r;
  // Appended in order of creation and not removed on destruction, so the list also shows samplers
  // that are gone.
  g_driver.samplers.push_back(*info);
  *out = NewHandle<VkSampler>();
  return VK_SUCCESS;
}
VKAPI_ATTR void VKAPI_CALL DestroySampler(VkDevice, VkSampler h, const VkAllocationCallbacks *) { Forget(h); }
VKAPI_ATTR VkResult VKAPI_CALL CreateSwapchain(VkDevice, const VkSwapchainCreateInfoKHR *info,
                                               const VkAllocationCallbacks *, VkSwapchainKHR *out) {
  if (VkResult r = Injected("vkCreateSwapchainKHR")) return r;
  // Acquire takes its turns from the minImageCount kept here, and GetSwapchainImages falls back on
  // it. After a recreation it describes the newest swapchain.
  g_driver.swapchainInfo = *info;
  *out = NewHandle<VkSwapchainKHR>();
  return VK_SUCCESS;
}
VKAPI_ATTR void VKAPI_CALL DestroySwapchain(VkDevice, VkSwapchainKHR h, const VkAllocationCallbacks *) { Forget(h); }
VKAPI_ATTR VkResult VKAPI_CALL GetSwapchainImages(VkDevice, VkSwapchainKHR, uint32_t *count, VkImage *out) {
  const Device &d = g_driver.devices.at(g_driver.createdDevice);
  // A device may give more images than were asked for; swapchainImages plays that case, and 0
  // there means exactly the number requested. Asking for 3 with swapchainImages at 5 gives 5.
  const uint32_t n = d.swapchainImages ? d.swapchainImages : g_driver.swapchainInfo.minImageCount;
  std::vector<VkImage> images;
  // The images belong to the swapchain and so are not counted as live. Their handles repeat after
  // a recreation: the first is always 0x7000.
  for (uint32_t i = 0; i < n; i++) images.push_back(reinterpret_cast<VkImage>(static_cast<uintptr_t>(0x7000 + i)));
  return FillList(images, count, out);
}
VKAPI_ATTR VkResult VKAPI_CALL SetObjectName(VkDevice, const VkDebugMarkerObjectNameInfoEXT *info) {
  // Keyed by handle; naming an object again replaces its earlier name.
  g_driver.names[info->object] = info->pObjectName;
  return VK_SUCCESS;
}
// Everything the back end looks up but these tests never reach.
VKAPI_ATTR void VKAPI_CALL NotReached() {
  std::fprintf(stderr, "fake Vulkan driver: an entry point without a fake was called\n");
  // Stops the whole test program at the call, so a missing fake is not taken for a call that
  // worked.
  std::abort();
}

struct Entry {
  const char *name;
  PFN_vkVoidFunction fn;
};
// The cast hides any mismatch from the compiler, so each fake must have the exact signature of the
// Vulkan function it is listed for.
#define E(name, fn) {name, reinterpret_cast<PFN_vkVoidFunction>(fn)}
const Entry instanceEntries[] = {
    E("vkCreateInstance", CreateInstance),
    E("vkEnumerateInstanceExtensionProperties", EnumerateInstanceExtensionProperties),
    E("vkCreateDevice", CreateDevice),
    E("vkDestroyInstance", DestroyInstance),
    E("vkEnumerateDeviceExtensionProperties", EnumerateDeviceExtensionProperties),
    E("vkEnumeratePhysicalDevices", EnumeratePhysicalDevices),
    E("vkGetDeviceProcAddr", GetDeviceProcAddr),
    E("vkGetPhysicalDeviceFeatures", GetPhysicalDeviceFeatures),
    E("vkGetPhysicalDeviceFormatProperties", GetPhysicalDeviceFormatProperties),
    E("vkGetPhysicalDeviceMemoryProperties", GetPhysicalDeviceMemoryProperties),
    E("vkGetPhysicalDeviceProperties", GetPhysicalDeviceProperties),
    E("vkGetPhysicalDeviceQueueFamilyProperties", GetPhysicalDeviceQueueFamilyProperties),
    E("vkDestroySurfaceKHR", DestroySurface),
    E("vkGetPhysicalDeviceSurfaceCapabilitiesKHR", GetSurfaceCapabilities),
    E("vkGetPhysicalDeviceSurfaceFormatsKHR", GetSurfaceFormats),
    E("vkGetPhysicalDeviceSurfacePresentModesKHR", GetSurfacePresentModes),
    E("vkGetPhysicalDeviceSurfaceSupportKHR", GetSurfaceSupport),
};
// Device functions apart from the frame's own, which FindCommand supplies first; where a name is
// in both tables, the frame side wins.
const Entry deviceEntries[] = {
    E("vkDestroyDevice", DestroyDevice),
    E("vkGetDeviceQueue", GetDeviceQueue),
    E("vkCreateSemaphore", CreateSemaphore),
    E("vkDestroySemaphore", DestroySemaphore),
    E("vkCreateFence", CreateFence),
    E("vkDestroyFence", DestroyFence),
    E("vkCreateCommandPool", CreateCommandPool),
    E("vkDestroyCommandPool", DestroyCommandPool),
    E("vkCreateDescriptorPool", CreateDescriptorPool),
    E("vkDestroyDescriptorPool", DestroyDescriptorPool),
    E("vkCreateDescriptorSetLayout", CreateDescriptorSetLayout),
    E("vkDestroyDescriptorSetLayout", DestroyDescriptorSetLayout),
    E("vkCreatePipelineLayout", CreatePipelineLayout),
    E("vkCreateGraphicsPipelines", CreateGraphicsPipelines),
    E("vkDestroyPipeline", DestroyPipeline),
    E("vkDestroyPipelineLayout", DestroyPipelineLayout),
    E("vkCreatePipelineCache", CreatePipelineCache),
    E("vkCreateShaderModule", CreateShaderModule),
    E("vkDestroyShaderModule", DestroyShaderModule),
    E("vkDestroyPipelineCache", DestroyPipelineCache),
    E("vkCreateImageView", CreateImageView),
    E("vkDestroyImageView", DestroyImageView),
    E("vkCreateImage", CreateImageTracked),
    E("vkCreateRenderPass", CreateRenderPass),
    E("vkAllocateDescriptorSets", AllocateDescriptorSets),
    E("vkUpdateDescriptorSets", UpdateDescriptorSets),
    E("vkCmdCopyBufferToImage", CmdCopyBufferToImage),
    E("vkDestroyRenderPass", DestroyRenderPass),
    E("vkGetImageMemoryRequirements2KHR", GetImageMemoryRequirements2),
    E("vkDestroyImage", DestroyImage),
    E("vkCreateFramebuffer", CreateFramebuffer),
    E("vkDestroyFramebuffer", DestroyFramebuffer),
    E("vkCreateBuffer", CreateBuffer),
    E("vkDestroyBuffer", DestroyBuffer),
    E("vkGetBufferMemoryRequirements", GetBufferMemoryRequirements),
    E("vkGetImageMemoryRequirements", GetImageMemoryRequirements),
    E("vkAllocateMemory", AllocateMemory),
    E("vkFreeMemory", FreeMemory),
    E("vkMapMemory", MapMemory),
    E("vkUnmapMemory", UnmapMemory),
    E("vkBindBufferMemory", BindBufferMemory),
    E("vkBindImageMemory", BindImageMemory),
    E("vkAllocateCommandBuffers", AllocateCommandBuffers),
    E("vkFreeCommandBuffers", FreeCommandBuffers),
    E("vkBeginCommandBuffer", BeginCommandBuffer),
    E("vkEndCommandBuffer", EndCommandBuffer),
    E("vkQueueSubmit", QueueSubmit),
    E("vkQueueWaitIdle", QueueWaitIdle),
    E("vkDeviceWaitIdle", DeviceWaitIdle),
    E("vkResetDescriptorPool", ResetDescriptorPool),
    E("vkCmdPipelineBarrier", CmdPipelineBarrier),
    E("vkCmdCopyBuffer", CmdCopyBuffer),
    E("vkCreateSampler", CreateSampler),
    E("vkDestroySampler", DestroySampler),
    E("vkCreateSwapchainKHR", CreateSwapchain),
    E("vkDestroySwapchainKHR", DestroySwapchain),
    E("vkGetSwapchainImagesKHR", GetSwapchainImages),
    E("vkDebugMarkerSetObjectNameEXT", SetObjectName),
    E("vkGetImageSubresourceLayout", GetImageSubresourceLayout),
    E("vkInvalidateMappedMemoryRanges", InvalidateMappedMemoryRanges),
};
#undef E

// Searches one table by exact name. Names a test has put in missing give null even when a fake
// exists, which plays a driver that lacks the function.
PFN_vkVoidFunction Find(const Entry *entries, size_t count, const char *name) {
  if (g_driver.missing.count(name)) return nullptr;
  for (size_t i = 0; i < count; i++) {
    if (!std::strcmp(entries[i].name, name)) return entries[i].fn;
  }
  return nullptr;
}

VKAPI_ATTR PFN_vkVoidFunction VKAPI_CALL GetDeviceProcAddr(VkDevice, const char *name) {
  // Checked ahead of FindCommand, which knows nothing of missing; otherwise the frame's commands
  // could not be taken away.
  if (g_driver.missing.count(name)) return nullptr;
  if (PFN_vkVoidFunction fn = FindCommand(name)) return fn;
  if (PFN_vkVoidFunction fn = Find(deviceEntries, std::size(deviceEntries), name)) return fn;
  if (g_driver.missing.count(name)) return nullptr;
  // Optional entry points exist only with their extension.
  const auto &exts = g_driver.enabledDeviceExtensions;
  // Compares with the extensions the latest CreateDevice was given, not with those the device
  // offers.
  auto enabled = [&](const char *e) {
    for (const auto &x : exts)
      if (x == e) return true;
    return false;
  };
  if (!std::strcmp(name, "vkGetBufferMemoryRequirements2KHR") || !std::strcmp(name, "vkGetImageMemoryRequirements2KHR")) {
    return enabled(VK_KHR_GET_MEMORY_REQUIREMENTS_2_EXTENSION_NAME) ? reinterpret_cast<PFN_vkVoidFunction>(NotReached)
                                                                    : nullptr;
  }
  // A function nobody has faked still gets a non-null address, so loading the entry points goes
  // through and only a call to it fails. Misspelt names land here too.
  return reinterpret_cast<PFN_vkVoidFunction>(NotReached);
}

}  // namespace

// A device with a graphics queue that can present, a swapchain extension and a common surface
// format. Tests take it as a start and change the one property they are about; what is not set
// here, such as fragmentStoresAndAtomics, they have to turn on themselves.
Device GoodDevice(const char *name, VkPhysicalDeviceType type) {
  Device d;
  d.props.apiVersion = VK_MAKE_VERSION(1, 2, 3);
  d.props.driverVersion = VK_MAKE_VERSION(22, 3, 6);
  d.props.vendorID = 0x10005;
  d.props.deviceID = 0x1234;
  d.props.deviceType = type;
  std::snprintf(d.props.deviceName, sizeof(d.props.deviceName), "%s", name);
  // A reference, so the limits are written into the device being returned.
  VkPhysicalDeviceLimits &l = d.props.limits;
  l.maxImageDimension2D = 16384;
  l.maxSamplerAnisotropy = 16.0f;
  l.minUniformBufferOffsetAlignment = 64;
  // Flare records are spaced by this: record 5 lies at byte 80. The effects test asserts the 16,
  // so a change here fails it.
  l.minStorageBufferOffsetAlignment = 16;
  // The low four bits stand for 1, 2, 4 and 8 samples.
  l.sampledImageColorSampleCounts = 0xF;
  l.sampledImageDepthSampleCounts = 0xF;
  l.maxBoundDescriptorSets = 8;
  l.maxPerStageDescriptorSamplers = 16;
  d.features.fillModeNonSolid = VK_TRUE;
  d.features.samplerAnisotropy = VK_TRUE;
  d.extensions = {"VK_KHR_swapchain"};
  VkQueueFamilyProperties family{};
  family.queueFlags = VK_QUEUE_GRAPHICS_BIT | VK_QUEUE_TRANSFER_BIT;
  family.queueCount = 1;
  d.families = {family};
  // Runs parallel to families by index; a family added there needs an entry here to be able to
  // present.
  d.familyPresents = {true};
  d.surfaceFormats = {{VK_FORMAT_B8G8R8A8_UNORM, VK_COLOR_SPACE_SRGB_NONLINEAR_KHR}};
  d.presentModes = {VK_PRESENT_MODE_FIFO_KHR, VK_PRESENT_MODE_IMMEDIATE_KHR};
  d.caps.minImageCount = 2;
  // In Vulkan a maximum of 0 means no upper limit, so a caller must not clamp its image count to
  // it.
  d.caps.maxImageCount = 0;
  // A definite size, which the swapchain has to take over; it lies within the minimum and maximum
  // below.
  d.caps.currentExtent = {640, 480};
  d.caps.minImageExtent = {1, 1};
  d.caps.maxImageExtent = {16384, 16384};
  d.caps.supportedUsageFlags = VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT | VK_IMAGE_USAGE_TRANSFER_SRC_BIT |
                               VK_IMAGE_USAGE_TRANSFER_DST_BIT;
  d.caps.currentTransform = VK_SURFACE_TRANSFORM_IDENTITY_BIT_KHR;
  return d;
}

// The object is assigned to and never replaced, so a reference stays valid across Reset, though
// its contents change.
Driver &D() { return g_driver; }

// Returns both halves of the fake to their defaults. Assigning a new Driver also drops the
// allocations, so pointers mapped before are no longer valid. The defaults are filled in after the
// clearing, which would otherwise wipe them.
void Reset() {
  g_driver = Driver{};
  ResetCommands();
  g_driver.instanceExtensions = {"VK_KHR_surface", "VK_KHR_xlib_surface", "VK_EXT_debug_utils",
                                 "VK_KHR_get_physical_device_properties2"};
  g_driver.devices = {GoodDevice("Fake GPU", VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU)};
}

rvkVoidFunction_t GetInstanceProcAddr(void *, const char *name) {
  // The instance argument is ignored, so global functions such as vkCreateInstance are found the
  // same way as those of an instance.
  return reinterpret_cast<rvkVoidFunction_t>(Find(instanceEntries, std::size(instanceEntries), name));
}

bool CreateSurface(void *, uint64_t *surface) {
  // Fails before making a handle, leaving the output unwritten and live unchanged.
  if (g_driver.surfaceFails) return false;
  *surface = Raw(NewHandle<VkSurfaceKHR>());
  return true;
}

}  // namespace fakevk
