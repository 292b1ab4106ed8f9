// Render targets on the fake driver: the attachment set of each "r_fbo", "r_bloom",
// multisampling and supersampling setting, its memory layout, the passes' attachments
// and dependencies, and the framebuffers.
#include <algorithm>

#include "tests/renderer_vk/vk_fixture.h"

namespace vktest {
namespace {

// Values are kept as variable strings, and the brace lists below rely on this field order: {"1",
// "0", "4", "0"} means framebuffer objects on, bloom off, 4 samples, no supersampling.
struct Settings {
  const char *fbo, *bloom, *msaa, *supersample;
};

class Targets : public VulkanTest {
 protected:
  // The four variables must be set before Start, because the start is what creates the targets the
  // tests inspect. Starting again with other settings needs a shutdown and a driver reset in
  // between, as the looping tests do.
  void StartWith(const Settings &s) {
    Set("r_fbo", s.fbo);
    Set("r_bloom", s.bloom);
    Set("r_ext_multisample", s.msaa);
    Set("r_ext_supersample", s.supersample);
    Start();
  }
  // Looks up the driver's record of how a pass was created. The result points into the driver's
  // own list, so use it before the next Reset, and it is null for an unknown handle, which callers
  // assert against first.
  const fakevk::Driver::RenderPass *Pass(VkRenderPass pass) {
    for (const auto &rp : fakevk::D().renderPasses)
      if (rp.handle == reinterpret_cast<uint64_t>(pass)) return &rp;
    return nullptr;
  }
};

TEST_F(Targets, TheFullestSetHoldsSixteenAttachmentsInOneBlock) {
  StartWith({"1", "1", "4", "1"});
  // The count of sixteen depends on both the main and the screen map targets being multisampled,
  // so a start that fell back to one sample stops here instead of failing on the count.
  ASSERT_EQ(vk.msaa_active, 1);
  ASSERT_GT(vk.screenMap.samples, 1);
  EXPECT_EQ(vk.image_memory_count, 1);
  // Laid out one after another at the fake's 4096-byte sizes and 256-byte alignment.
  std::vector<VkDeviceSize> offsets;
  const VkImageUsageFlags attachment = VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT | VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT;
  // The live check drops images already destroyed, and the usage mask drops those that are not
  // attachments, such as plain textures.
  for (const auto &[handle, info] : fakevk::D().images) {
    if (fakevk::D().live.count(handle) && (info.usage & attachment)) {
      offsets.push_back(fakevk::D().bindings[handle].offset);
    }
  }
  EXPECT_EQ(offsets.size(), 16u);
  // The image records need not come in binding order, so the offsets are sorted first. 4096 is a
  // multiple of 256, so alignment adds no gaps: 0, 4096, 8192 and so on up to 15 * 4096 = 61440.
  std::sort(offsets.begin(), offsets.end());
  for (size_t i = 0; i < offsets.size(); i++) EXPECT_EQ(offsets[i], 4096u * i);
  EXPECT_NE(vk.capture.image, VK_NULL_HANDLE);
  EXPECT_NE(vk.framebuffers.capture, VK_NULL_HANDLE);
}

TEST_F(Targets, BloomLevelsHalveTheCaptureSize) {
  StartWith({"1", "1", "0", "0"});
  const auto &images = fakevk::D().images;
  auto extent = [&](VkImage i) { return images.at(reinterpret_cast<uint64_t>(i)).extent; };
  int32_t w = rl.captureWidth, h = rl.captureHeight;
  EXPECT_EQ((int32_t)extent(vk.bloom_image[0]).width, w);
  // Image 0 has the full capture size and the rest come in pairs of equal size: for a width of
  // 640, images 1 and 2 are 320 wide and images 3 and 4 are 160. Integer division rounds odd sizes
  // down.
  for (int i = 1; i < BLOOM_PASSES + 1; i += 2) {
    w /= 2;
    h /= 2;
    for (int j = 0; j < 2; j++) {
      EXPECT_EQ((int32_t)extent(vk.bloom_image[i + j]).width, w);
      EXPECT_EQ((int32_t)extent(vk.bloom_image[i + j]).height, h);
    }
  }
  // Without debug markers no name is recorded, and the map lookup then yields an empty string.
  EXPECT_EQ(fakevk::D().names[reinterpret_cast<uint64_t>(vk.bloom_image[3])], vk.debug_markers ? "bloom attachment 3" : "");
}

TEST_F(Targets, TheDepthIsStoredOnlyWhenBloomSplitsTheMainPass) {
  const struct {
    const char *bloom;
    VkAttachmentStoreOp store;
  } cases[] = {{"0", VK_ATTACHMENT_STORE_OP_DONT_CARE}, {"1", VK_ATTACHMENT_STORE_OP_STORE}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.bloom);
    // Each round needs an empty driver, or the passes recorded by the previous one would still be
    // in the list that Pass searches.
    fakevk::Reset();
    StartWith({"1", c.bloom, "0", "0"});
    const auto *main = Pass(vk.render_pass.main);
    ASSERT_NE(main, nullptr);
    // Attachment 1 is the depth. With bloom a later pass carries on with it, so it has to be
    // stored; without bloom nothing needs it after the main pass.
    EXPECT_EQ(main->attachments[1].storeOp, c.store);
    EXPECT_EQ(main->attachments[1].loadOp, VK_ATTACHMENT_LOAD_OP_CLEAR);
    EXPECT_EQ(vk.render_pass.post_bloom != VK_NULL_HANDLE, c.bloom[0] == '1');
    dvtest::PrintCapture quiet;
    // The shutdown has to come before the next Reset, while the driver still knows the objects
    // being destroyed.
    re->Shutdown(3);
  }
}

TEST_F(Targets, WithoutFboTheMainPassDrawsIntoTheSwapchainImages) {
  StartWith({"0", "0", "0", "0"});
  const auto *main = Pass(vk.render_pass.main);
  ASSERT_NE(main, nullptr);
  EXPECT_EQ(fakevk::D().renderPasses.size(), 1u);
  EXPECT_EQ(main->attachments[0].format, vk.present_format.format);
  // An undefined initial layout lets the driver discard the old contents, and the final layout
  // leaves the image ready to present without a separate barrier.
  EXPECT_EQ(main->attachments[0].initialLayout, VK_IMAGE_LAYOUT_UNDEFINED);
  EXPECT_EQ(main->attachments[0].finalLayout, VK_IMAGE_LAYOUT_PRESENT_SRC_KHR);
  EXPECT_NE(vk.framebuffers.main[0], vk.framebuffers.main[1]);
  EXPECT_EQ(vk.offscreen_image, VK_NULL_HANDLE);
}

TEST_F(Targets, MultisampledMainPassResolvesIntoTheColourImage) {
  StartWith({"1", "0", "4", "0"});
  const auto *main = Pass(vk.render_pass.main);
  ASSERT_NE(main, nullptr);
  ASSERT_EQ(main->attachments.size(), 3u);
  // Drawing goes to attachment 2, the multisampled image, and is resolved into attachment 0 when
  // the subpass ends; depth sits between them at 1.
  EXPECT_EQ(main->color, 2);
  EXPECT_EQ(main->resolve, 0);
  EXPECT_EQ(main->depth, 1);
  EXPECT_EQ(main->attachments[2].samples, (VkSampleCountFlagBits)sample_count);
  // Only drawn into, never sampled: the image may stay in tile memory.
  const auto &msaa = fakevk::D().images.at(reinterpret_cast<uint64_t>(vk.msaa_image));
  EXPECT_TRUE(msaa.usage & VK_IMAGE_USAGE_TRANSIENT_ATTACHMENT_BIT);
}

// Both frames in flight clear and write the one depth image, and the later passes
// sample what the earlier ones wrote: every pass orders its colour output, shader
// reads and fragment tests against the work before and after it.
TEST_F(Targets, EveryPassOrdersItsAttachmentsAgainstTheWorkAroundIt) {
  const VkPipelineStageFlags needed = VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT |
                                      VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT |
                                      VK_PIPELINE_STAGE_EARLY_FRAGMENT_TESTS_BIT |
                                      VK_PIPELINE_STAGE_LATE_FRAGMENT_TESTS_BIT;
  // The two extremes: a single pass straight into the swapchain, and the full set with bloom,
  // multisampling and supersampling.
  const Settings settings[] = {{"0", "0", "0", "0"}, {"1", "1", "4", "1"}};
  for (const auto &s : settings) {
    fakevk::Reset();
    StartWith(s);
    ASSERT_FALSE(fakevk::D().renderPasses.empty());
    for (const auto &rp : fakevk::D().renderPasses) {
      bool in = false, out = false;
      for (const auto &d : rp.dependencies) {
        // One dependency must meet all the conditions by itself. Comparing the masked stages with
        // the whole of "needed" demands all four stages while allowing extra ones; a plain
        // non-zero test would accept just one of them.
        if (d.srcSubpass == VK_SUBPASS_EXTERNAL && d.dstSubpass == 0 && (d.srcStageMask & needed) == needed &&
            (d.dstStageMask & needed) == needed && (d.srcAccessMask & VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_WRITE_BIT) &&
            (d.dstAccessMask & VK_ACCESS_SHADER_READ_BIT))
          in = true;
        if (d.srcSubpass == 0 && d.dstSubpass == VK_SUBPASS_EXTERNAL && (d.srcStageMask & needed) == needed &&
            (d.dstStageMask & needed) == needed && (d.dstAccessMask & VK_ACCESS_SHADER_READ_BIT))
          out = true;
      }
      EXPECT_TRUE(in && out) << fakevk::D().names[rp.handle];
    }
    dvtest::PrintCapture quiet;
    re->Shutdown(3);
  }
}

}  // namespace
}  // namespace vktest
