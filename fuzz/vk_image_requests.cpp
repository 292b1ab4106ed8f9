// The Vulkan back end's checks on image and upload requests: arbitrary sizes, levels,
// offsets and texel sizes either are refused or give copy regions that stay inside
// their levels at running byte totals.
#include <cstdlib>
#include <cstring>

#include "renderer_vk/vk_local.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  int32_t v[9];
  if (size < sizeof(v)) return 0;
  memcpy(v, data, sizeof(v));
  const uint32_t max_dimension = 1u + ((uint32_t)v[8] & 0x7FFF);
  const int32_t levels = v[2];
  if (vk_check_image_request(v[0], v[1], levels, max_dimension)) return 0;
  VkBufferImageCopy regions[16];
  VkDeviceSize total = 0;
  const qboolean mipmap = (v[7] & 1) ? qtrue : qfalse;
  const int32_t bpp = (v[7] >> 1) & 31;
  const int32_t count = vk_build_upload_regions(v[0], v[1], levels, v[3], v[4], v[5], v[6], mipmap, bpp, regions, &total);
  if (count < 0) return 0;
  if (count < 1 || count > levels || count > 16) abort();
  VkDeviceSize running = 0;
  int64_t lw = v[0], lh = v[1];
  for (int32_t i = 0; i < count; i++) {
    const VkBufferImageCopy &r = regions[i];
    if (r.bufferOffset != running || r.imageSubresource.mipLevel != (uint32_t)i) abort();
    if (r.imageOffset.x < 0 || r.imageOffset.y < 0 || r.imageOffset.x + (int64_t)r.imageExtent.width > lw ||
        r.imageOffset.y + (int64_t)r.imageExtent.height > lh || r.imageExtent.width < 1 || r.imageExtent.height < 1)
      abort();
    running += (VkDeviceSize)r.imageExtent.width * r.imageExtent.height * (VkDeviceSize)bpp;
    lw = lw > 1 ? lw / 2 : 1;
    lh = lh > 1 ? lh / 2 : 1;
  }
  if (running != total) abort();
  return 0;
}
