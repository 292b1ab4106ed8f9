// The shader modules: the build compiles our GLSL into SPIR-V words (renderer_vk/glsl)
// and the start turns each into a module, naming them group by group.
#include "renderer_vk/vk_local.h"

VkShaderModule vk_create_shader_module(const uint32_t *code, uint32_t size) {
  VkShaderModuleCreateInfo desc;
  memset(&desc, 0, sizeof(desc));
  desc.sType = VK_STRUCTURE_TYPE_SHADER_MODULE_CREATE_INFO;
  desc.codeSize = size;
  desc.pCode = code;
  VkShaderModule module = VK_NULL_HANDLE;
  VK_CHECK(YVK.vkCreateShaderModule(vk.device, &desc, nullptr, &module),
           "yvkCreateShaderModule(vk.device, &desc, NULL, &module)");
  return module;
}

void vk_create_shader_modules(void) {
  // The last module of each naming group, in creation order: the generic vertex
  // family, the depth fragment, the identity pair, the generic fragments, the light
  // vertex and fragment families, then the pairs and triples of the rest.
  static const int groupEnds[] = {20, 21, 23, 33, 35, 39, 41, 43, 45, 48, 50};
  int first = 0;
  for (const int end : groupEnds) {
    for (int i = first; i < end; i++) {
      const vk_spirv_module_t *m = &vk_spirv_modules[i];
      *m->handle = vk_create_shader_module(m->code, m->size);
    }
    for (int i = first; i < end; i++) {
      const vk_spirv_module_t *m = &vk_spirv_modules[i];
      VK_NAME(*m->handle, m->name, VK_DEBUG_REPORT_OBJECT_TYPE_SHADER_MODULE_EXT);
    }
    first = end;
  }
}

void vk_destroy_shader_modules(void) {
  for (const vk_spirv_module_t &m : vk_spirv_modules) {
    if (*m.handle) {
      YVK.vkDestroyShaderModule(vk.device, *m.handle, nullptr);
      *m.handle = VK_NULL_HANDLE;
    }
  }
}
