// The frame: two slots take turns so that one frame is recorded while the device may
// still run the other. Each frame waits for its slot, acquires a swapchain image, goes
// through its render passes, is submitted and presented; an out-of-date swapchain is
// rebuilt on the way.
#include <cstring>

#include "renderer/rf_image.h"
#include "renderer_vk/vk_local.h"

namespace {

const uint64_t ACQUIRE_TIMEOUT_NS = 5000000000ull;
const uint64_t FENCE_TIMEOUT_NS = 10000000000ull;

// Off-screen rendering has nothing to show while the window is minimised; drawn
// straight into the swapchain, a frame that runs must still have its image.
qboolean vk_frame_minimized(void) {
  return (vk.offscreen && ri.CL_WindowMinimized && ri.CL_WindowMinimized()) ? qtrue : qfalse;
}

VkResult vk_acquire(void) {
  return YVK.vkAcquireNextImageKHR(vk.device, vk.swapchain, ACQUIRE_TIMEOUT_NS, vk.cmd->image_acquired,
                                   VK_NULL_HANDLE, &vk.swapchain_image_index);
}

// Acquires the slot's image; a frame without one is run as a minimised frame.
void vk_acquire_image(void) {
  vk.frame_has_image = 0;
  if (vk_frame_minimized()) {
    if (vk.swapchain_image_count) {
      vk.swapchain_image_index = (vk.swapchain_image_index + 1) % vk.swapchain_image_count;
    }
    return;
  }
  VkResult result = vk_acquire();
  if (result == VK_ERROR_OUT_OF_DATE_KHR) {
    vk_restart_swapchain("vk_begin_frame");
    // The restart made a new semaphore for this slot: it is signalled only by this.
    result = vk_acquire();
  }
  if (result == VK_SUCCESS || result == VK_SUBOPTIMAL_KHR) {
    if (vk.swapchain_image_index >= vk.swapchain_image_count) {
      ri.Error(ERR_FATAL, "vkAcquireNextImageKHR returned image index %u of a swapchain with %u images",
               vk.swapchain_image_index, vk.swapchain_image_count);
    }
    vk.frame_has_image = 1;
    return;
  }
  // A time-out, not ready or a swapchain still out of date: no image this frame.
  if (result < 0 && result != VK_ERROR_OUT_OF_DATE_KHR) {
    ri.Error(ERR_FATAL, "vkAcquireNextImageKHR returned %s", vk_result_string(result));
  }
  vk.swapchain_image_index = 0;
}

void vk_wait_slot_fence(void) {
  for (;;) {
    const VkResult result = YVK.vkWaitForFences(vk.device, 1, &vk.cmd->rendering_finished_fence, VK_FALSE,
                                                FENCE_TIMEOUT_NS);
    if (result == VK_TIMEOUT) {
      // Still running: its command buffer may not be begun again yet.
      continue;
    }
    VK_CHECK(result, "yvkWaitForFences( vk.device, 1, &vk.cmd->rendering_finished_fence, VK_FALSE, 1e10 )");
    return;
  }
}

void vk_set_render_size(int32_t width, int32_t height, float scale_x, float scale_y) {
  vk.render_width = width;
  vk.render_height = height;
  vk.render_scale_x = scale_x;
  vk.render_scale_y = scale_y;
}

uint32_t vk_min_u(uint32_t a, uint32_t b) { return a < b ? a : b; }

void vk_submit(void) {
  VkSubmitInfo submit_info{};
  const VkPipelineStageFlags wait_stage = VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT;
  submit_info.sType = VK_STRUCTURE_TYPE_SUBMIT_INFO;
  submit_info.commandBufferCount = 1;
  submit_info.pCommandBuffers = &vk.cmd->command_buffer;
  if (vk.frame_has_image) {
    submit_info.waitSemaphoreCount = 1;
    submit_info.pWaitSemaphores = &vk.cmd->image_acquired;
    submit_info.pWaitDstStageMask = &wait_stage;
    submit_info.signalSemaphoreCount = 1;
    submit_info.pSignalSemaphores = &vk.rendering_finished[vk.swapchain_image_index];
  }
  VK_CHECK(YVK.vkQueueSubmit(vk.queue, 1, &submit_info, vk.cmd->rendering_finished_fence),
           "yvkQueueSubmit( vk.queue, 1, &submit_info, vk.cmd->rendering_finished_fence )");
  vk.cmd->fence_pending = 1;
}

void vk_present(void) {
  VkPresentInfoKHR present_info{};
  present_info.sType = VK_STRUCTURE_TYPE_PRESENT_INFO_KHR;
  present_info.waitSemaphoreCount = 1;
  present_info.pWaitSemaphores = &vk.rendering_finished[vk.swapchain_image_index];
  present_info.swapchainCount = 1;
  present_info.pSwapchains = &vk.swapchain;
  present_info.pImageIndices = &vk.swapchain_image_index;
  const VkResult result = YVK.vkQueuePresentKHR(vk.queue, &present_info);
  vk.frame_has_image = 0;
  if (result == VK_SUCCESS || result == VK_SUBOPTIMAL_KHR) {
    return;
  }
  if (result == VK_ERROR_DEVICE_LOST) {
    // Noticed here only; the next call that fails stops the program.
    ri.Print(PRINT_DEVELOPER, "vkQueuePresentKHR: device lost\n");
    return;
  }
  if (result == VK_ERROR_OUT_OF_DATE_KHR) {
    vk_restart_swapchain("vk_end_frame");
    return;
  }
  ri.Error(ERR_FATAL, "vkQueuePresentKHR returned %s", vk_result_string(result));
}

// The frame's geometry did not fit: it is dropped and both slots' buffers grow.
void vk_drop_overflowing_frame(void) {
  if (vk.render_pass_active) {
    vk_end_render_pass();
  }
  VK_CHECK(YVK.vkEndCommandBuffer(vk.cmd->command_buffer), "yvkEndCommandBuffer( vk.cmd->command_buffer )");
  YVK.vkResetCommandBuffer(vk.cmd->command_buffer, 0);
  vk.frame_recording = 0;
  vk_wait_idle();
  const VkDeviceSize size = vk.geometry_buffer_size_wanted;
  vk_destroy_geometry_buffers();
  vk_create_geometry_buffers(size);
  vk.geometry_buffer_size_wanted = 0;
  for (int i = 0; i < NUM_FRAME_SLOTS; i++) {
    if (vk.tess[i].uniform_descriptor) {
      vk_write_uniform_descriptor(vk.tess[i].uniform_descriptor, vk.tess[i].vertex_buffer);
    }
  }
  ri.Print(PRINT_DEVELOPER, "...geometry buffer resized to %iK\n", (int)(vk.geometry_buffer_size / 1024));
}

}  // namespace

qboolean vk_window_minimized(void) { return vk_frame_minimized(); }

void vk_begin_main_render_pass(void) {
  vk.render_pass_variant = 1;
  vk_set_render_size(vk_config->vidWidth, vk_config->vidHeight, 1.0f, 1.0f);
  uint32_t width = (uint32_t)vk.render_width, height = (uint32_t)vk.render_height;
  if (!vk.offscreen) {
    // Drawn into the swapchain image: the pass keeps within its framebuffer.
    width = vk_min_u(width, vk.window_extent.width);
    height = vk_min_u(height, vk.window_extent.height);
  }
  vk_begin_render_pass(vk.render_pass.main, vk.framebuffers.main[vk.swapchain_image_index], qtrue, width, height);
}

void vk_begin_screen_map_pass(void) {
  vk_record_image_layout_transition(vk.cmd->command_buffer, vk.screenMap.image, VK_IMAGE_ASPECT_COLOR_BIT, 0,
                                    VK_IMAGE_LAYOUT_UNDEFINED, VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT,
                                    VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL);
  vk.render_pass_variant = 0;
  vk_set_render_size(vk.screenMap.width, vk.screenMap.height,
                     (float)vk.screenMap.width / (float)vk_config->vidWidth,
                     (float)vk.screenMap.height / (float)vk_config->vidHeight);
  vk_begin_render_pass(vk.render_pass.screenmap, vk.framebuffers.screenmap, qtrue, (uint32_t)vk.screenMap.width,
                       (uint32_t)vk.screenMap.height);
}

void vk_end_render_pass(void) {
  YVK.vkCmdEndRenderPass(vk.cmd->command_buffer);
  vk.render_pass_active = 0;
}

void vk_begin_frame(qboolean screen_map_first) {
  if (!vk.active) {
    return;
  }
  // A frame left open by a drop error is finished first: its command buffer is still
  // recording and its image still acquired.
  vk_close_open_frame();
  vk.frame_begun = 1;
  vk.frame_start_msec = ri.Milliseconds();

  if (vk.cmd->fence_pending) {
    vk.cmd = &vk.tess[vk.next_slot];
    vk.next_slot = (vk.next_slot + 1) % NUM_FRAME_SLOTS;
    // The slot's last submission waited on the semaphore acquire signals: it must be
    // done before the semaphore is used again.
    vk_wait_slot_fence();
    vk_acquire_image();
    vk.cmd->fence_pending = 0;
  }
  // Otherwise the slot's last frame was dropped: its image is still acquired.
  // The slot's copy of its last picture is not this frame's.
  vk_readback_frame_ends();

  VK_CHECK(YVK.vkResetFences(vk.device, 1, &vk.cmd->rendering_finished_fence),
           "yvkResetFences( vk.device, 1, &vk.cmd->rendering_finished_fence )");
  VkCommandBufferBeginInfo begin_info{};
  begin_info.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO;
  begin_info.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
  VK_CHECK(YVK.vkBeginCommandBuffer(vk.cmd->command_buffer, &begin_info),
           "yvkBeginCommandBuffer( vk.cmd->command_buffer, &begin_info )");
  vk.frame_recording = 1;

  if (vk.cmd->vertex_buffer_offset > vk.stats.vertex_buffer_max) {
    vk.stats.vertex_buffer_max = vk.cmd->vertex_buffer_offset;
  }
  if (vk.stats.push_size > vk.stats.push_size_max) {
    vk.stats.push_size_max = vk.stats.push_size;
  }
  vk.cmd->last_pipeline = VK_NULL_HANDLE;
  backEnd.doneScreenMap = qfalse;

  vk.render_pass_active = 0;
  if (vk.frame_has_image || vk.offscreen) {
    if (screen_map_first && vk.offscreen && vk.framebuffers.screenmap) {
      vk_begin_screen_map_pass();
    } else {
      vk_begin_main_render_pass();
    }
  }
  // Without an image to draw into, drawing into the swapchain records no pass and the
  // draws of the frame are skipped.

  vk_reset_draw_state();
  // The storage and uniform sets the shaders declare are bound from the first draw on,
  // so that no draw finds them missing.
  if (vk.storage.descriptor) {
    vk_update_descriptor(0, vk.storage.descriptor);
  }
  if (vk.cmd->uniform_descriptor) {
    vk_update_descriptor(1, vk.cmd->uniform_descriptor);
  }
  if (trImages.whiteImage && trImages.whiteImage->descriptor) {
    const VkDescriptorSet white = (VkDescriptorSet)trImages.whiteImage->descriptor;
    vk_update_descriptor(2, white);
    vk_update_descriptor(3, white);
    if (vk.max_bound_descriptor_sets >= 6) {
      vk_update_descriptor(4, white);
    }
  }
  vk.stats.push_size = 0;
  vk_update_status();
}

void vk_end_frame(void) {
  if (!vk.frame_begun) {
    return;
  }
  vk.frame_begun = 0;
  if (!vk.frame_recording) {
    return;
  }
  if (vk.geometry_buffer_size_wanted) {
    vk_drop_overflowing_frame();
    vk_update_status();
    return;
  }
  // Bloom, the capture and gamma passes, the end of the last pass and the read-back's
  // copy of a swapchain image.
  vk_post_end_frame();
  VK_CHECK(YVK.vkEndCommandBuffer(vk.cmd->command_buffer), "yvkEndCommandBuffer( vk.cmd->command_buffer )");
  vk.frame_recording = 0;
  vk_submit();
  if (vk.frame_has_image) {
    vk_present();
  }
  vk_update_status();
}

void vk_close_open_frame(void) {
  if (vk.frame_recording) {
    vk.frame_begun = 1;
    vk_end_frame();
  }
}

void vk_restart_swapchain(const char *caller_name) {
  ri.Print(PRINT_WARNING, "%s(): restarting swapchain...\n", caller_name);
  vk_close_open_frame();
  vk_wait_idle();
  for (int i = 0; i < NUM_FRAME_SLOTS; i++) {
    YVK.vkResetCommandBuffer(vk.tess[i].command_buffer, 0);
  }
  vk_destroy_pipelines(qfalse);
  vk_destroy_post_process_pipelines();
  // The frame slots' copies of the picture stay: a capture after a present that found
  // the swapchain out of date still reads its frame, and a copy of another size or
  // format is made anew by the next frame that needs one.
  vk_destroy_framebuffers();
  vk_destroy_render_passes();
  vk_destroy_attachments();
  vk_destroy_swapchain();
  vk_destroy_sync_primitives();

  vk_select_surface_format(vk.physical_device, vk.surface);
  get_depth_format(vk.physical_device);
  vk_create_sync_primitives();
  create_swapchain(vk.physical_device, vk.device, vk.surface, vk.present_format, &vk.swapchain);
  vk_create_render_targets();
  vk_create_render_pass_set();
  vk_create_framebuffer_set();
  vk_write_attachment_descriptors();
  vk_create_post_process_pipelines();
  vk.frame_has_image = 0;
  vk.swapchain_image_index = 0;
  vk_update_status();
}
