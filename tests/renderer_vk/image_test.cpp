// Textures on the fake driver: the copy regions of an upload, the checks that keep
// hostile sizes away from the device, layouts across repeated uploads, and the sets.
#include <vector>

#include "renderer/rf_image.h"
#include "tests/renderer_vk/vk_fixture.h"

namespace vktest {
namespace {

using ::testing::HasSubstr;

// Expected values come from a separate running sum, not from the function's own results. At 4
// bytes a texel, level 0 starts at byte 0, level 1 at 256 * 128 * 4 = 131072 and level 2 at 131072
// + 32768 = 163840.
TEST(UploadRegions, MipLevelsRunDownToOneByOneAtTheRunningTotals) {
  VkBufferImageCopy r[16];
  VkDeviceSize total;
  ASSERT_EQ(vk_build_upload_regions(256, 128, 9, 0, 0, 256, 128, qtrue, 4, r, &total), 9);
  VkDeviceSize offset = 0;
  uint32_t w = 256, h = 128;
  for (int i = 0; i < 9; i++) {
    EXPECT_EQ(r[i].bufferOffset, offset);
    EXPECT_EQ(r[i].imageSubresource.mipLevel, (uint32_t)i);
    EXPECT_EQ(r[i].imageExtent.width, w);
    EXPECT_EQ(r[i].imageExtent.height, h);
    offset += (VkDeviceSize)w * h * 4;
    // Each side stops at 1 on its own. The height reaches 1 at level 7, while the width is still
    // 2; a plain halving would make the last level 1x0.
    w = w > 1 ? w / 2 : 1;
    h = h > 1 ? h / 2 : 1;
  }
  EXPECT_EQ(total, offset);
  EXPECT_EQ(r[8].imageExtent.width, 1u);
  EXPECT_EQ(r[7].imageExtent.width, 2u);
  EXPECT_EQ(r[7].imageExtent.height, 1u);
  // Without mipmaps, one level.
  EXPECT_EQ(vk_build_upload_regions(256, 128, 9, 0, 0, 256, 128, qfalse, 4, r, &total), 1);
  EXPECT_EQ(total, 256u * 128u * 4u);
}

TEST(UploadRegions, ASubImageHalvesItsOffsets) {
  VkBufferImageCopy r[16];
  VkDeviceSize total;
  // The rectangle's size sets the count here, not the image's 7 levels: 32, 16, 8, 4, 2, 1 makes
  // 6. Odd offsets round down at each halving, so x goes 17, 8, 4 and y goes 9, 4, 2.
  ASSERT_EQ(vk_build_upload_regions(64, 64, 7, 17, 9, 32, 32, qtrue, 4, r, &total), 6);
  EXPECT_EQ(r[1].imageOffset.x, 8);
  EXPECT_EQ(r[1].imageOffset.y, 4);
  EXPECT_EQ(r[2].imageOffset.x, 4);
  EXPECT_EQ(r[2].imageOffset.y, 2);
}

TEST(UploadRegions, HostileRequestsAreRefused) {
  VkBufferImageCopy r[16];
  VkDeviceSize total;
  // A refusal is the return value -1. In the overflow row, 0x7FFFFFF0 + 0x20 is 0x80000010, which
  // is negative as a signed 32-bit number and would pass a plain "end <= width" comparison.
  const struct {
    int32_t iw, ih, levels, x, y, w, h;
    qboolean mip;
    int32_t bpp;
  } bad[] = {
      {64, 64, 1, 60, 0, 8, 8, qfalse, 4},                 // past the right edge
      {64, 64, 1, -1, 0, 8, 8, qfalse, 4},                 // before the left edge
      {64, 64, 1, 0, 0, 0, 8, qfalse, 4},                  // empty
      {64, 64, 1, 0, 0, 8, -8, qfalse, 4},                 // negative
      {64, 64, 1, 0x7FFFFFF0, 0, 0x20, 1, qfalse, 4},      // an end that overflows 32 bits
      {64, 64, 1, 0, 0, 64, 64, qfalse, 0},                // no bytes per texel
      {64, 64, 0, 0, 0, 64, 64, qfalse, 4},                // an image without levels
      {64, 64, 17, 0, 0, 64, 64, qtrue, 4},                // more levels than an image takes
  };
  for (const auto &c : bad) {
    EXPECT_EQ(vk_build_upload_regions(c.iw, c.ih, c.levels, c.x, c.y, c.w, c.h, c.mip, c.bpp, r, &total), -1)
        << c.x << "," << c.y << " " << c.w << "x" << c.h;
  }
  // Levels stop at the image's own count, and large sizes add up in 64 bits.
  EXPECT_EQ(vk_build_upload_regions(64, 64, 3, 0, 0, 64, 64, qtrue, 4, r, &total), 3);
  // The texel count, 1.6 billion, still fits 32 bits, but 16 bytes for each gives 25.6 billion,
  // which does not.
  ASSERT_EQ(vk_build_upload_regions(40000, 40000, 1, 0, 0, 40000, 40000, qfalse, 16, r, &total), 1);
  EXPECT_EQ(total, 40000ull * 40000ull * 16ull);
}

TEST(ImageRequests, SidesAndLevelsMustFitTheDevice) {
  // A null result means the request is accepted; otherwise the string names the part at fault. A
  // larger side of 256 allows 9 levels (256 down to 1), so 9 passes here and 10 is refused below.
  EXPECT_EQ(vk_check_image_request(256, 128, 9, 4096), nullptr);
  EXPECT_EQ(vk_check_image_request(1, 1, 1, 4096), nullptr);
  EXPECT_STREQ(vk_check_image_request(0, 16, 1, 4096), "size");
  EXPECT_STREQ(vk_check_image_request(16, -2, 1, 4096), "size");
  EXPECT_STREQ(vk_check_image_request(4097, 16, 1, 4096), "size");
  EXPECT_STREQ(vk_check_image_request(256, 128, 10, 4096), "level count");
  EXPECT_STREQ(vk_check_image_request(256, 128, 0, 4096), "level count");
}

class Textures : public VulkanTest {
 protected:
  // Zeroed because TearDown hands it to vk_destroy_image even when a test's only create was
  // refused.
  image_t image{};
  char name[16] = "*test";
  void SetUp() override {
    VulkanTest::SetUp();
    Start();
    image.name = name;
    image.wrapMode = 2;
  }
  void TearDown() override {
    vk_destroy_image(&image);
    VulkanTest::TearDown();
  }
};

TEST_F(Textures, OnlyTheFirstUploadStartsFromUndefined) {
  vk_create_image(16, 16, VK_FORMAT_R8G8B8A8_UNORM, 1, &image);
  static byte pixels[16 * 16 * 4];
  // Drops the transitions recorded so far, so that the indexes below count from the first upload.
  fakevk::D().imageBarriers.clear();
  vk_upload_image_data(&image, 0, 0, 16, 16, qfalse, pixels, sizeof(pixels), 4);
  vk_upload_image_data(&image, 4, 4, 8, 8, qfalse, pixels, sizeof(pixels), 4);
  const auto &b = fakevk::D().imageBarriers;
  // Two transitions per upload: entries 0 and 1 belong to the first, 2 and 3 to the second. A
  // transition from UNDEFINED lets the driver discard the contents, so using it again would put
  // the texels outside the second upload's 8x8 rectangle at risk.
  ASSERT_EQ(b.size(), 4u);
  EXPECT_EQ(b[0].oldLayout, VK_IMAGE_LAYOUT_UNDEFINED);
  EXPECT_EQ(b[2].oldLayout, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
  EXPECT_EQ(b[3].newLayout, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
  ASSERT_EQ(fakevk::D().imageCopies.size() >= 2, true);
  const auto &last = fakevk::D().imageCopies.back();
  EXPECT_EQ(last.regions[0].imageOffset.x, 4);
  EXPECT_EQ(last.regions[0].imageExtent.width, 8u);
}

TEST_F(Textures, ARecreatedImageKeepsItsSet) {
  vk_create_image(16, 16, VK_FORMAT_R8G8B8A8_UNORM, 1, &image);
  const uint64_t set = image.descriptor;
  const int sets = fakevk::D().descriptorSets;
  // Destroying leaves the descriptor in the struct, and the next create reuses it. The set count
  // therefore stays the same, but the set must be written again, since it has to refer to the new
  // image.
  vk_destroy_image(&image);
  vk_create_image(32, 8, VK_FORMAT_R8G8B8A8_UNORM, 1, &image);
  EXPECT_EQ(image.descriptor, set);
  EXPECT_EQ(fakevk::D().descriptorSets, sets);
  EXPECT_EQ(fakevk::D().descriptorWrites.back(), set);
}

TEST_F(Textures, HostileRequestsAreDropErrorsWithoutADeviceCall) {
  const size_t images = fakevk::D().images.size();
  EXPECT_THAT(CatchDrop([&] { vk_create_image(0, 16, VK_FORMAT_R8G8B8A8_UNORM, 1, &image); }),
              HasSubstr("*test: bad size (0x16, 1 levels)"));
  // A 16x16 image has at most 5 levels (16, 8, 4, 2, 1), so 6 is one too many.
  EXPECT_THAT(CatchDrop([&] { vk_create_image(16, 16, VK_FORMAT_R8G8B8A8_UNORM, 6, &image); }),
              HasSubstr("*test: bad level count (16x16, 6 levels)"));
  EXPECT_EQ(fakevk::D().images.size(), images);
  vk_create_image(16, 16, VK_FORMAT_R8G8B8A8_UNORM, 1, &image);
  static byte pixels[16 * 16 * 4];
  const size_t copies = fakevk::D().imageCopies.size();
  // The 1024 bytes are exactly enough for 16x16 texels, so only the rectangle is at fault: 8 + 16
  // = 24 passes the side of 16.
  EXPECT_THAT(CatchDrop([&] { vk_upload_image_data(&image, 8, 8, 16, 16, qfalse, pixels, sizeof(pixels), 4); }),
              HasSubstr("*test: bad upload (8,8 16x16, 4 bytes per texel, 1024 bytes)"));
  EXPECT_EQ(fakevk::D().imageCopies.size(), copies);
}

TEST_F(Textures, AnImageAboveAChunkIsADropError) {
  vk.image_chunk_size = 2048;  // below the fake's 4096-byte images
  const size_t live = fakevk::D().live.size();
  EXPECT_EQ(CatchDrop([&] { vk_create_image(16, 16, VK_FORMAT_R8G8B8A8_UNORM, 1, &image); }),
            "Vulkan: could not allocate memory, image is too large (4kbytes).");
  // The image object exists before its memory is requested, so the failed create has to release it
  // and leave the handle at 0 for TearDown.
  EXPECT_EQ(fakevk::D().live.size(), live);
  EXPECT_EQ(image.handle, 0u);
}

TEST_F(Textures, AnImageOfOneChunkFits) {
  // The limit is inclusive: an image of exactly the chunk's size is accepted.
  vk.image_chunk_size = 4096;  // the fake's image size
  vk_create_image(16, 16, VK_FORMAT_R8G8B8A8_UNORM, 1, &image);
  EXPECT_NE(image.handle, 0u);
}

TEST_F(Textures, AnUploadNeedingMoreThanItsBufferIsRefused) {
  vk_create_image(16, 16, VK_FORMAT_R8G8B8A8_UNORM, 5, &image);
  // 256 + 64 texels at 4 bytes make the 1280 bytes that the message reports.
  static byte pixels[16 * 16 * 4 + 8 * 8 * 4];
  const size_t copies = fakevk::D().imageCopies.size();
  // Five levels need 1364 texels; the buffer holds the first two levels only.
  EXPECT_THAT(CatchDrop([&] { vk_upload_image_data(&image, 0, 0, 16, 16, qtrue, pixels, sizeof(pixels), 4); }),
              HasSubstr("*test: bad upload (0,0 16x16, 4 bytes per texel, 1280 bytes)"));
  // The size is signed; compared as unsigned, -1 would look like an enormous buffer and pass.
  EXPECT_THAT(CatchDrop([&] { vk_upload_image_data(&image, 0, 0, 16, 16, qfalse, pixels, -1, 4); }),
              HasSubstr("bad upload"));
  EXPECT_EQ(fakevk::D().imageCopies.size(), copies);
  // An exact fit passes, and the earlier refusals have left the image usable.
  vk_upload_image_data(&image, 0, 0, 16, 16, qfalse, pixels, 16 * 16 * 4, 4);
  EXPECT_EQ(fakevk::D().imageCopies.size(), copies + 1);
}

TEST_F(Textures, TheImageManagersLimitAndTheBackEndsSetsFitThePool) {
  Set("r_fbo", "1");
  Set("r_bloom", "1");
  // The fixture has already started the renderer, so the new settings need a fresh start to shape
  // the render targets and the pool.
  Restart();
  Start();
  // Every image the manager may hold, each with its set: the pool is then exactly full.
  const int more = MAX_DRAWIMAGES - trImages.numImages;
  // Zeroed entries hold no descriptor yet, so each create has to take a new set from the pool.
  std::vector<image_t> images(more);
  for (image_t &i : images) {
    i.name = name;
    vk_create_image(8, 8, VK_FORMAT_R8G8B8A8_UNORM, 1, &i);
    ASSERT_NE(i.descriptor, 0u);
  }
  // Equality checks both directions: a smaller pool would run out in the loop, a larger one would
  // have sets left over.
  EXPECT_EQ(fakevk::D().poolSets, fakevk::D().poolMaxSets);
  // One sampler per image and per back-end image set.
  EXPECT_EQ(fakevk::D().poolSamplers, (uint32_t)MAX_DRAWIMAGES + 1 + BLOOM_PASSES + 1 + 1);
  // A re-created image keeps its set, so the full pool still serves it.
  vk_destroy_image(&images[0]);
  vk_create_image(16, 16, VK_FORMAT_R8G8B8A8_UNORM, 1, &images[0]);
  // The fixture destroys only its own image, so these are released here.
  for (image_t &i : images) vk_destroy_image(&i);
}

TEST_F(Textures, TheBackEndsOwnSetsComeBeforeTheImagesSets) {
  // The start allocates the back end's sets, then each built-in image's.
  Set("r_fbo", "1");
  Set("r_bloom", "1");
  Restart();
  Start();
  EXPECT_NE(vk.color_descriptor, VK_NULL_HANDLE);
  // Index 8 is the last of the nine bloom sets, as tess[1] below is the second of the two uniform
  // ones.
  EXPECT_NE(vk.bloom_image_descriptor[8], VK_NULL_HANDLE);
  EXPECT_NE(vk.screenMap.color_descriptor, VK_NULL_HANDLE);
  EXPECT_NE(vk.storage.descriptor, VK_NULL_HANDLE);
  EXPECT_NE(vk.tess[1].uniform_descriptor, VK_NULL_HANDLE);
  // 1 storage, 2 uniform, 1 colour, 9 bloom, 1 screen map, then the images'.
  EXPECT_EQ(fakevk::D().descriptorSets, 14 + trImages.numImages);
}

}  // namespace
}  // namespace vktest
