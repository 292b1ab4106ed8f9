// Shared samplers: at most 32 per world, made the first time a definition is asked for.
#include <cstring>

#include "renderer_vk/vk_local.h"

// Gives out samplers keyed by the bytes of their definition, so materials with equal definitions
// share one handle. A request first searches the table in vk_world; on a miss the definition is
// checked, translated into a Vulkan description and appended to the parallel arrays sampler_def
// and samplers, whose used length is num_samplers. vk_destroy_samplers empties that table, which
// leaves handles returned earlier dangling, so the device must be done with them by then.
VkSampler vk_find_sampler(const vk_sampler_def_t *def) {
  for (int i = 0; i < vk_world.num_samplers; i++) {
    // The raw bytes are compared, so padding inside the struct would count too: callers should
    // zero a definition before filling it.
    if (!memcmp(&vk_world.sampler_def[i], def, sizeof(*def))) {
      return vk_world.samplers[i];
    }
  }
  // Tested after the search, so a full table still serves the definitions it holds.
  if (vk_world.num_samplers >= MAX_VK_SAMPLERS) {
    ri.Error(ERR_DROP, "vk_find_sampler: MAX_VK_SAMPLERS hit\n");
  }
  if (def->gl_mag_filter != 0 && def->gl_mag_filter != 1) {
    ri.Error(ERR_FATAL, "vk_find_sampler: invalid gl_mag_filter");
  }
  // The value indexes the six entries of minModes below.
  if (def->gl_min_filter < 0 || def->gl_min_filter > 5) {
    ri.Error(ERR_FATAL, "vk_find_sampler: invalid gl_min_filter");
  }

  static const struct {
    VkFilter min;
    VkSamplerMipmapMode mip;
  } minModes[6] = {
      {VK_FILTER_NEAREST, VK_SAMPLER_MIPMAP_MODE_NEAREST}, {VK_FILTER_LINEAR, VK_SAMPLER_MIPMAP_MODE_NEAREST},
      {VK_FILTER_NEAREST, VK_SAMPLER_MIPMAP_MODE_NEAREST}, {VK_FILTER_LINEAR, VK_SAMPLER_MIPMAP_MODE_NEAREST},
      {VK_FILTER_NEAREST, VK_SAMPLER_MIPMAP_MODE_LINEAR},  {VK_FILTER_LINEAR, VK_SAMPLER_MIPMAP_MODE_LINEAR},
  };
  VkSamplerCreateInfo desc{};
  desc.sType = VK_STRUCTURE_TYPE_SAMPLER_CREATE_INFO;
  desc.magFilter = def->gl_mag_filter ? VK_FILTER_LINEAR : VK_FILTER_NEAREST;
  desc.minFilter = minModes[def->gl_min_filter].min;
  desc.mipmapMode = minModes[def->gl_min_filter].mip;
  // Without mipmapping only the top level is sampled.
  desc.maxLod = def->gl_min_filter <= 1 ? 0.25f : vk.max_lod;
  // Applied last, so it replaces either limit chosen above.
  if (def->max_lod_1_0) {
    desc.maxLod = 1.0f;
  }
  desc.addressModeU = desc.addressModeV = desc.addressModeW = (VkSamplerAddressMode)def->address_mode;
  desc.mipLodBias = 0.0f;
  desc.minLod = 0.0f;
  desc.compareEnable = VK_FALSE;
  desc.compareOp = VK_COMPARE_OP_ALWAYS;
  // The images are UNORM: an integer border would leave border texels undefined.
  desc.borderColor = VK_BORDER_COLOR_FLOAT_OPAQUE_BLACK;
  desc.unnormalizedCoordinates = VK_FALSE;
  desc.anisotropyEnable = VK_FALSE;
  desc.maxAnisotropy = 1.0f;
  // Needs a linear mipmap mode, so gl_min_filter 4 or 5. A wanted 16 on a device limited to 8
  // gives 8.
  if (desc.magFilter == VK_FILTER_LINEAR && !def->noAnisotropy &&
      desc.mipmapMode == VK_SAMPLER_MIPMAP_MODE_LINEAR && r_ext_texture_filter_anisotropic->integer &&
      vk.sampler_anisotropy) {
    desc.anisotropyEnable = VK_TRUE;
    const float wanted = (float)r_ext_max_anisotropy->integer;
    desc.maxAnisotropy = wanted < vk.max_anisotropy ? wanted : vk.max_anisotropy;
  }

  VkSampler sampler;
  VK_CHECK(YVK.vkCreateSampler(vk.device, &desc, nullptr, &sampler),
           "yvkCreateSampler( vk.device, &desc, NULL, &sampler )");
  char name[64];
  Com_sprintf(name, sizeof(name), "image sampler %i", vk_world.num_samplers);
  VK_NAME(sampler, name, VK_DEBUG_REPORT_OBJECT_TYPE_SAMPLER_EXT);
  vk_world.sampler_def[vk_world.num_samplers] = *def;
  vk_world.samplers[vk_world.num_samplers] = sampler;
  vk_world.num_samplers++;
  return sampler;
}

void vk_destroy_samplers(void) {
  for (int i = 0; i < vk_world.num_samplers; i++) {
    YVK.vkDestroySampler(vk.device, vk_world.samplers[i], nullptr);
    vk_world.samplers[i] = VK_NULL_HANDLE;
  }
  vk_world.num_samplers = 0;
}
