// Geometry buffers, image memory chunks, the staging buffer and the samplers on the
// fake driver, whose memory is plain host memory the tests can read.
#include <cstring>

#include "tests/renderer_vk/vk_fixture.h"

namespace vktest {
namespace {

using ::testing::HasSubstr;

// The padding makes each slot 4,194,404 bytes. The second slot may not start there, so it moves up
// to the next multiple of 256, 4,194,560, and the block is twice that. The reported
// geometry_buffer_size stays the unrounded slot size.
TEST_F(VulkanTest, GeometryBuffersShareOneBlockAtAlignedOffsets) {
  fakevk::D().bufferPadding = 100;  // 4 MiB + 100 bytes, not a multiple of the alignment
  Start();
  const auto &b = fakevk::D().bindings;
  const uint64_t slot = 4194304 + 100;
  EXPECT_EQ(vk.geometry_buffer_size, slot);
  EXPECT_EQ(b.at((uint64_t)vk.tess[0].vertex_buffer).offset, 0u);
  EXPECT_EQ(b.at((uint64_t)vk.tess[1].vertex_buffer).offset, 4194304u + 256u);
  EXPECT_EQ(fakevk::D().memory.at((uint64_t)vk.geometry_buffer_memory).size(), 2u * (4194304u + 256u));
  // The mapped pointers have to be as far apart as the bound offsets, or writes for the second
  // frame would land in the wrong part of the shared block.
  EXPECT_EQ(vk.tess[1].vertex_buffer_ptr - vk.tess[0].vertex_buffer_ptr, 4194304 + 256);
  EXPECT_EQ(vk.geometry_buffer_size_wanted, 0u);
  EXPECT_EQ(vk.storage.buffer_ptr[0], 0);  // the storage buffer starts zeroed
}

// An append rounds the offset up to 32 before copying: 40 becomes 64, and 4 * 25 = 100 bytes end
// at 164. The next append starts at 192. The offset kept between calls is the unrounded end.
TEST_F(VulkanTest, AppendsLandAt32ByteOffsetsAndOverflowAsksForMore) {
  Start();
  vk.cmd->vertex_buffer_offset = 40;
  // -1 and 0 stand for no streams touched yet; each append widens this range to take in its own
  // stream.
  bind_first = -1;
  bind_count = 0;
  unsigned char data[100];
  for (int i = 0; i < 100; i++) data[i] = (unsigned char)i;
  vk_append_geometry(0, 4, 25, data);
  EXPECT_EQ(vk.cmd->stream_offsets[0], 64u);
  EXPECT_EQ(vk.cmd->vertex_buffer_offset, 164u);
  EXPECT_EQ(memcmp(vk.cmd->vertex_buffer_ptr + 64, data, 100), 0);
  vk_append_geometry(2, 1, 100, data);
  EXPECT_EQ(vk.cmd->stream_offsets[2], 192u);
  EXPECT_EQ(bind_first, 0);
  // Streams 0 and 2 were appended, and the range is contiguous, so it counts the untouched stream
  // 1 as well.
  EXPECT_EQ(bind_count, 3);
  // A batch ending at 5,000,000 bytes copies nothing and asks for 8 MiB.
  vk.cmd->vertex_buffer_offset = 4999000;
  const auto before = vk.cmd->vertex_buffer_offset;
  vk_append_geometry(3, 10, 100, data);
  EXPECT_EQ(vk.cmd->vertex_buffer_offset, before);
  // The batch would end beyond the 4 MiB buffer, so the wanted size goes to the next doubling that
  // holds it. The request is only recorded here; the write offset stays where it was.
  EXPECT_EQ(vk.geometry_buffer_size_wanted, 8388608u);
  // The bind range still grows to stream 3 although nothing was copied for it.
  EXPECT_EQ(bind_count, 4);
}

// The start's built-in images take a chunk and samplers of their own; these tests
// begin from a world that holds none.
void EmptyWorld() {
  vk_release_world_memory();
  // The fake driver keeps its own record of sampler create infos, apart from vk_world. Clearing it
  // lets size() count only what a test makes itself.
  fakevk::D().samplers.clear();
}

TEST_F(VulkanTest, ImagesTakeChunksFirstFit) {
  Start();
  EmptyWorld();
  // Made-up handles are enough, because the fake driver only records each binding under the
  // handle's number.
  VkImage a = reinterpret_cast<VkImage>(uintptr_t{0x9001}), b = reinterpret_cast<VkImage>(uintptr_t{0x9002}),
          c = reinterpret_cast<VkImage>(uintptr_t{0x9003});
  VkMemoryRequirements req{33554432, 256, 1};
  vk_bind_image_chunk(a, &req);  // exactly one chunk
  req = VkMemoryRequirements{1000, 256, 1};
  vk_bind_image_chunk(b, &req);  // a second chunk
  // Chunk 0 is full, so this one joins b in chunk 1: b ends at 1000, the 512 alignment lifts the
  // start to 1024, and 10 more bytes bring used to 1034.
  req = VkMemoryRequirements{10, 512, 1};
  vk_bind_image_chunk(c, &req);  // after b, aligned
  const auto &bind = fakevk::D().bindings;
  EXPECT_EQ(vk_world.image_chunk_count, 2);
  EXPECT_EQ(bind.at(0x9001).offset, 0u);
  EXPECT_EQ(bind.at(0x9002).memory, (uint64_t)vk_world.image_chunks[1].memory);
  EXPECT_EQ(bind.at(0x9003).offset, 1024u);
  EXPECT_EQ(vk_world.image_chunks[1].used, 1034u);
  EXPECT_EQ(fakevk::D().memory.at((uint64_t)vk_world.image_chunks[0].memory).size(), 33554432u);
  // Two chunks in use: the next world gets 64 MiB chunks.
  vk_release_resources();
  EXPECT_EQ(vk.image_chunk_size, 67108864u);
  EXPECT_EQ(vk_world.image_chunk_count, 0);
}

// A single chunk filled to 20,000,000 bytes halves the 64 MiB size, while 31,000,000 keeps it even
// though that would fit in 32 MiB. Two images of 20,000,000 do not fit one 32 MiB chunk, so the
// second chunk doubles the size. A world without images changes nothing.
TEST_F(VulkanTest, ChunkSizeForTheNextWorldFollowsTheLastOne) {
  Start();
  const struct {
    uint32_t sizeBefore;
    std::vector<VkDeviceSize> images;
    uint32_t sizeAfter;
  } cases[] = {
      {67108864u, {20000000}, 33554432u},
      {67108864u, {31000000}, 67108864u},
      {33554432u, {31000000}, 33554432u},
      {33554432u, {20000000, 20000000}, 67108864u},
      {67108864u, {}, 67108864u},
  };
  // The counter runs on across the rows, so no handle repeats and no binding record is
  // overwritten.
  uintptr_t next = 0xA000;
  for (const auto &c : cases) {
    vk.image_chunk_size = c.sizeBefore;
    for (VkDeviceSize size : c.images) {
      VkMemoryRequirements req{size, 256, 1};
      vk_bind_image_chunk(reinterpret_cast<VkImage>(next++), &req);
    }
    // The release both picks the next chunk size and drops the chunks, so the following row starts
    // with none.
    vk_release_resources();
    EXPECT_EQ(vk.image_chunk_size, c.sizeAfter) << c.images.size() << " images";
  }
}

TEST_F(VulkanTest, AnImageLargerThanAChunkIsFatal) {
  Start();
  // One byte over 32 MiB. The message still says 32768 kbytes because the division by 1024 drops
  // the remainder.
  VkMemoryRequirements req{33554433, 256, 1};
  EXPECT_START_FATAL(vk_bind_image_chunk(reinterpret_cast<VkImage>(uintptr_t{0x9001}), &req),
                     HasSubstr("SYS_ERROR<Vulkan: could not allocate memory, image is too large (32768kbytes).>"));
}

TEST_F(VulkanTest, TheStagingBufferOnlyGrows) {
  Start();
  vk_ensure_staging_buffer(4000000);
  const VkBuffer first = vk_world.staging_buffer;
  ASSERT_NE(vk_world.staging_buffer_mapped, nullptr);
  // A smaller request keeps the same buffer and the larger capacity, so earlier handles stay
  // valid; only a request above the capacity replaces it.
  vk_ensure_staging_buffer(1000000);
  EXPECT_EQ(vk_world.staging_buffer, first);
  EXPECT_EQ(vk_world.staging_buffer_capacity, 4000000u);
  vk_ensure_staging_buffer(5000000);
  EXPECT_NE(vk_world.staging_buffer, first);
  // Growing destroys the old buffer, so a handle held across a larger request is stale.
  EXPECT_EQ(fakevk::D().live.count((uint64_t)first), 0u);
  EXPECT_EQ(vk_world.staging_buffer_capacity, 5000000u);
}

TEST_F(VulkanTest, TheWorldBufferIsCopiedFromATemporaryOne) {
  Start();
  const byte data[64] = {1, 2, 3};
  const size_t liveBefore = fakevk::D().live.size();
  vk_create_vbo(data, sizeof(data));
  EXPECT_NE(vk.vbo.vertex_buffer, VK_NULL_HANDLE);
  // The two new live objects are the vertex buffer and its memory. A temporary object left behind
  // would raise the count further.
  EXPECT_EQ(fakevk::D().live.size(), liveBefore + 2);  // the temporary buffer and memory are gone
}

vk_sampler_def_t Def(int address, int mag, int min, int lod1, int noAniso) {
  return vk_sampler_def_t{address, mag, min, lod1, noAniso};
}

TEST_F(VulkanTest, SamplersAreSharedAndBuiltFromTheirDefinitions) {
  Set("r_ext_texture_filter_anisotropic", "1");
  Set("r_ext_max_anisotropy", "8");
  // The device allows less than the setting asks for, so the lower value, 4, is what the samplers
  // must get. It is set before Start so that the renderer sees it when it reads the device.
  fakevk::D().devices[0].props.limits.maxSamplerAnisotropy = 4.0f;
  Start();
  EmptyWorld();
  const vk_sampler_def_t repeat5 = Def(0, 1, 5, 0, 0);
  const VkSampler s = vk_find_sampler(&repeat5);
  EXPECT_EQ(vk_find_sampler(&repeat5), s);
  ASSERT_EQ(fakevk::D().samplers.size(), 1u);
  // Minification values 0 and 1 use no mipmaps: the 0.25 limit rounds to the base level, yet still
  // lets the minification filter apply. Values 2 to 5 combine the two filters with the two mipmap
  // modes, and lod1 lowers the limit from 12 to 1. Anisotropy is on only in the rows with linear
  // filtering throughout and noAniso 0.
  const struct {
    vk_sampler_def_t def;
    VkFilter min;
    VkSamplerMipmapMode mip;
    float maxLod;
    bool aniso;
    float maxAniso;
  } cases[] = {
      {Def(0, 1, 5, 0, 0), VK_FILTER_LINEAR, VK_SAMPLER_MIPMAP_MODE_LINEAR, 12.0f, true, 4.0f},
      {Def(0, 1, 3, 0, 0), VK_FILTER_LINEAR, VK_SAMPLER_MIPMAP_MODE_NEAREST, 12.0f, false, 1.0f},
      {Def(2, 1, 5, 1, 0), VK_FILTER_LINEAR, VK_SAMPLER_MIPMAP_MODE_LINEAR, 1.0f, true, 4.0f},
      {Def(2, 1, 5, 0, 1), VK_FILTER_LINEAR, VK_SAMPLER_MIPMAP_MODE_LINEAR, 12.0f, false, 1.0f},
      {Def(3, 0, 4, 0, 0), VK_FILTER_NEAREST, VK_SAMPLER_MIPMAP_MODE_LINEAR, 12.0f, false, 1.0f},
      {Def(0, 1, 0, 0, 0), VK_FILTER_NEAREST, VK_SAMPLER_MIPMAP_MODE_NEAREST, 0.25f, false, 1.0f},
      {Def(0, 1, 1, 0, 0), VK_FILTER_LINEAR, VK_SAMPLER_MIPMAP_MODE_NEAREST, 0.25f, false, 1.0f},
      {Def(0, 0, 2, 0, 0), VK_FILTER_NEAREST, VK_SAMPLER_MIPMAP_MODE_NEAREST, 12.0f, false, 1.0f},
  };
  for (size_t i = 0; i < std::size(cases); i++) {
    const auto &c = cases[i];
    SCOPED_TRACE(i);
    vk_find_sampler(&c.def);
    // The first row finds the sampler made above, which is still the last one recorded; each later
    // row adds its own.
    const VkSamplerCreateInfo &info = fakevk::D().samplers.back();
    EXPECT_EQ(info.minFilter, c.min);
    EXPECT_EQ(info.mipmapMode, c.mip);
    EXPECT_EQ(info.maxLod, c.maxLod);
    EXPECT_EQ(info.anisotropyEnable, c.aniso ? VK_TRUE : VK_FALSE);
    EXPECT_EQ(info.maxAnisotropy, c.maxAniso);
    // The definition stores Vulkan's own address mode numbers, so a plain cast compares them.
    EXPECT_EQ(info.addressModeU, (VkSamplerAddressMode)c.def.address_mode);
    EXPECT_EQ(info.addressModeW, (VkSamplerAddressMode)c.def.address_mode);
    // The border of the clamped UNORM images reads as opaque black.
    EXPECT_EQ(info.borderColor, VK_BORDER_COLOR_FLOAT_OPAQUE_BLACK);
    EXPECT_EQ(info.compareEnable, VK_FALSE);
  }
  // The first case was already made: seven more.
  EXPECT_EQ(vk_world.num_samplers, 8);
}

TEST_F(VulkanTest, AnisotropyNeedsTheSettingAndTheFeature) {
  // Set before Start, because the setting also decides whether the feature is enabled on the
  // device.
  Set("r_ext_texture_filter_anisotropic", "0");
  Start();
  const vk_sampler_def_t def = Def(0, 1, 5, 0, 0);
  vk_find_sampler(&def);
  EXPECT_EQ(fakevk::D().samplers.back().anisotropyEnable, VK_FALSE);
  EXPECT_EQ(fakevk::D().enabledFeatures.samplerAnisotropy, VK_FALSE);
}

TEST_F(VulkanTest, TheThirtyThirdSamplerIsADropAndBadFiltersAreFatal) {
  Start();
  EmptyWorld();
  for (int i = 0; i < 32; i++) {
    // The definitions differ only in the last field, 1 to 32. Each takes a slot, so the search
    // compares the stored numbers and not just whether anisotropy is off.
    const vk_sampler_def_t def = Def(0, 1, 5, 0, i + 1);
    vk_find_sampler(&def);
  }
  const vk_sampler_def_t more = Def(2, 1, 5, 0, 0);
  auto find = [&] { vk_find_sampler(&more); };
  EXPECT_EQ(dvtest::CatchDropMessage(find), "vk_find_sampler: MAX_VK_SAMPLERS hit\n");
  // A world release empties the list.
  vk_release_resources();
  EXPECT_EQ(vk_world.num_samplers, 0);
  // Magnification takes 0 or 1 and minification 0 to 5, so 2 and 6 are the first values past each
  // range. With the list emptied, the filter value is the only thing left to fail.
  const vk_sampler_def_t badMag = Def(0, 2, 5, 0, 0), badMin = Def(0, 1, 6, 0, 0);
  EXPECT_START_FATAL(vk_find_sampler(&badMag), HasSubstr("SYS_ERROR<vk_find_sampler: invalid gl_mag_filter>"));
  EXPECT_START_FATAL(vk_find_sampler(&badMin), HasSubstr("SYS_ERROR<vk_find_sampler: invalid gl_min_filter>"));
}

// The first argument is a mask of allowed type indices. Type 1 is the host visible one, so mask
// 0x3 gives 1 and mask 0x1 gives -1. With no flags asked for, the lowest allowed type, 0, wins.
// The flags handed back are all those of the type found, not just the ones requested.
TEST_F(VulkanTest, MemoryTypesAreTheLowestMatching) {
  Start();
  VkMemoryPropertyFlags flags = 0;
  EXPECT_EQ(vk_find_memory_type_flags(0x3, VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT, &flags), 1);
  EXPECT_EQ(flags, (VkMemoryPropertyFlags)(VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT));
  EXPECT_EQ(vk_find_memory_type_flags(0x1, VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT, nullptr), -1);
  EXPECT_EQ(vk_find_memory_type(0x3, 0), 0u);
  EXPECT_START_FATAL(vk_find_memory_type(0x2, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT),
                     HasSubstr("SYS_ERROR<Vulkan: failed to find matching memory type with requested properties>"));
}

TEST_F(VulkanTest, TheMainLayoutHasSixSetsOnlyWhereTheDeviceBindsSix) {
  for (uint32_t limit : {4u, 5u, 6u, 32u}) {
    // The reset has to come before the limit is set, since it would wipe it, and it empties the
    // layout list that is compared as a whole below.
    fakevk::Reset();
    fakevk::D().devices[0].props.limits.maxBoundDescriptorSets = limit;
    Start();
    EXPECT_EQ(fakevk::D().pipelineLayoutSets, (std::vector<uint32_t>{limit >= 6 ? 6u : 4u, 1u, 4u})) << limit;
    dvtest::PrintCapture quiet;
    // Each round shuts the renderer down so that the next Start creates its layouts again under
    // the new limit.
    re->Shutdown(3);
  }
}

}  // namespace
}  // namespace vktest
