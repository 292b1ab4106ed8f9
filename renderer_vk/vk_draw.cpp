// Viewport and scissor rectangles, and the draw state of the frame slot: batches are
// copied into the slot's geometry buffer and bound and drawn with as few calls as the
// state that is already bound allows.
#include <cstring>

#include "renderer_vk/vk_local.h"

namespace {

// Which stream each geometry flag bit selects, in stream order.
const struct {
  // The bit that asks for this stream. Bit order is not stream order: 0x04 and 0x08 select streams
  // 6 and 7, so a stream number has to come from the table and not from the bit's position.
  uint32_t flag;
  // Size of one vertex in this stream, handed to vk_append_geometry.
  int32_t bytes;
} streamFlags[MAX_VERTEX_STREAMS] = {
    {0x01, 16}, {0x02, 4}, {0x10, 8}, {0x20, 8}, {0x40, 8}, {0x80, 16}, {0x04, 4}, {0x08, 4},
};

qboolean vk_in_2d(void) { return backEnd.projection2D; }

// The rectangle clamped into the pass being recorded: clears outside it are invalid.
VkRect2D vk_clamp_to_render_area(const vk_rect_t *r) {
  int32_t x0 = r->x < 0 ? 0 : r->x;
  int32_t y0 = r->y < 0 ? 0 : r->y;
  // The far edges are summed in 64 bits so that a large offset plus a large size cannot overflow.
  // With x = -10 and width = 50, x0 is 0 and x1 is 40, which leaves the 40 visible pixels.
  int64_t x1 = (int64_t)r->x + r->width;
  int64_t y1 = (int64_t)r->y + r->height;
  if (x1 > (int64_t)vk.render_area.width) x1 = vk.render_area.width;
  if (y1 > (int64_t)vk.render_area.height) y1 = vk.render_area.height;
  VkRect2D rect{};
  rect.offset.x = x0;
  rect.offset.y = y0;
  // A rectangle that starts beyond the far edge has x1 below x0. The test makes that zero, where
  // the bare subtraction would wrap to a huge unsigned extent.
  rect.extent.width = x1 > x0 ? (uint32_t)(x1 - x0) : 0;
  rect.extent.height = y1 > y0 ? (uint32_t)(y1 - y0) : 0;
  return rect;
}

// Clears the attachment within the scissor rectangle; a rectangle that falls wholly
// outside the pass clears nothing.
void vk_clear_in_scissor(const VkClearAttachment *attachment) {
  vk_rect_t r;
  vk_get_scissor_rect(&r);
  VkClearRect rect{};
  rect.rect = vk_clamp_to_render_area(&r);
  rect.layerCount = 1;
  // Vulkan does not accept a clear rectangle with a zero width or height, so the call is left out.
  if (rect.rect.extent.width && rect.rect.extent.height) {
    YVK.vkCmdClearAttachments(vk.cmd->command_buffer, 1, attachment, 1, &rect);
  }
}

}  // namespace

// ---------------------------------------------------------------- rectangles

void vk_get_viewport_rect(vk_rect_t *r) {
  const int32_t *vp = vk.view.viewport;
  r->x = (int32_t)((float)vp[0] * vk.render_scale_x);
  // The view counts y from the bottom and Vulkan from the top. With a render height of 480, a
  // scale of 1, y = 100 and height = 200, the top edge lands at 480 - 300 = 180.
  r->y = (int32_t)((float)vk.render_height - (float)(vp[1] + vp[3]) * vk.render_scale_y);
  r->width = (int32_t)((float)vp[2] * vk.render_scale_x);
  r->height = (int32_t)((float)vp[3] * vk.render_scale_y);
}

// Fills the rectangle in top-down coordinates and returns its bottom edge. A portal view uses its
// own scissor, unscaled and unclamped; otherwise it is the whole target in 2D or the view's
// viewport, limited to the configured video size.
int32_t vk_get_scissor_rect(vk_rect_t *r) {
  if (vk.view.portal) {
    const int32_t *s = vk.view.scissor;
    r->x = s[0];
    r->y = vk_config->vidHeight - s[1] - s[3];
    r->width = s[2];
    r->height = s[3];
    return r->y + r->height;
  }
  if (vk_in_2d()) {
    r->x = 0;
    r->y = 0;
    r->width = vk.render_width;
    r->height = vk.render_height;
  } else {
    vk_get_viewport_rect(r);
  }
  // Taken before the limits below, so the returned edge may lie outside the target.
  const int32_t bottom = r->y + r->height;
  if (r->x < 0) r->x = 0;
  if (r->y < 0) r->y = 0;
  // An origin beyond the right edge makes the width negative: x = 700 in a width of 640 gives -60.
  // Callers have to expect that; vk_prepare_draw and vk_clamp_to_render_area both turn it into
  // zero.
  if (r->x + r->width > vk_config->vidWidth) r->width = vk_config->vidWidth - r->x;
  if (r->y + r->height > vk_config->vidHeight) r->height = vk_config->vidHeight - r->y;
  return bottom;
}

// ---------------------------------------------------------------- the slot's state

void vk_reset_draw_state(void) {
  // Forgets what the previous recording had bound. A newly begun command buffer inherits no
  // bindings, so a remembered value that still matched would suppress a bind that is needed.
  vk_tess_t *slot = vk.cmd;
  memset(slot->stream_offsets, 0, sizeof(slot->stream_offsets));
  // Vertices, indexes and uniform blocks share this one write position, so the buffer is refilled
  // from its start.
  slot->vertex_buffer_offset = 0;
  slot->curr_index_buffer = VK_NULL_HANDLE;
  slot->curr_index_offset = 0;
  slot->index_count = 0;
  memset(&slot->descriptor_set, 0, sizeof(slot->descriptor_set));
  // -1 means that no slot is waiting to be bound.
  slot->descriptor_set.start = -1;
  // Differs from the ranges vk_prepare_draw names, so the first draw sets both scissor and
  // viewport.
  slot->depth_range = -1;
  memset(&slot->scissor_rect, 0, sizeof(slot->scissor_rect));
  // vk_prepare_draw builds its extents from signed values and can never reach this one, so its
  // first comparison always finds a difference.
  slot->scissor_rect.extent.width = slot->scissor_rect.extent.height = 0xFFFFFFFFu;
  slot->last_pipeline = VK_NULL_HANDLE;
  bind_first = -1;
  bind_count = 0;
}

// ---------------------------------------------------------------- geometry

void vk_bind_geometry_streams(const void *const sources[MAX_VERTEX_STREAMS], int32_t vertex_count,
                              uint32_t flags) {
  if ((flags & 0xFF) == 0) {
    bind_first = -1;
    bind_count = 0;
    return;
  }
  for (int32_t i = 0; i < MAX_VERTEX_STREAMS; i++) {
    if (flags & streamFlags[i].flag) {
      vk_append_geometry(i, streamFlags[i].bytes, vertex_count, sources[i]);
    }
  }
  // All streams live in the slot's one buffer, so the same handle fills every binding and only the
  // offsets tell them apart. After an overflow the offsets may describe data that was never
  // written, and nothing is bound.
  if (!vk.geometry_buffer_size_wanted && bind_count > 0) {
    VkBuffer buffers[MAX_VERTEX_STREAMS];
    for (int32_t i = 0; i < bind_count; i++) {
      buffers[i] = vk.cmd->vertex_buffer;
    }
    YVK.vkCmdBindVertexBuffers(vk.cmd->command_buffer, (uint32_t)bind_first, (uint32_t)bind_count, buffers,
                               vk.cmd->stream_offsets + bind_first);
  }
  bind_first = -1;
  bind_count = 0;
}

// Binds streams that already lie in the static vertex buffer; nothing is copied and the slot's
// write position stays put.
void vk_bind_static_geometry(const VkDeviceSize offsets[MAX_VERTEX_STREAMS], uint32_t flags) {
  int32_t first = -1, last = -1;
  for (int32_t i = 0; i < MAX_VERTEX_STREAMS; i++) {
    if (flags & streamFlags[i].flag) {
      if (first == -1) first = i;
      last = i;
    }
  }
  bind_first = -1;
  bind_count = 0;
  // After an overflow nothing more is drawn this frame, so nothing is bound either.
  if (first == -1 || !vk.vbo.vertex_buffer || vk.geometry_buffer_size_wanted) {
    return;
  }
  VkBuffer buffers[MAX_VERTEX_STREAMS];
  // One call covers the whole span from first to last, gaps included. Flags 0x01 and 0x10 select
  // streams 0 and 2, yet bindings 0 to 2 are all set, so the caller's offsets[1] has to be valid
  // as well.
  for (int32_t i = first; i <= last; i++) {
    buffers[i] = vk.vbo.vertex_buffer;
  }
  YVK.vkCmdBindVertexBuffers(vk.cmd->command_buffer, (uint32_t)first, (uint32_t)(last - first + 1), buffers + first,
                             offsets + first);
}

// Returns the byte offset of the copied indexes in the slot's buffer, or ~0u when they do not fit.
uint32_t vk_upload_indexes(int32_t count, const uint32_t *indexes) {
  vk_tess_t *slot = vk.cmd;
  const VkDeviceSize size = (VkDeviceSize)count * 4;
  const VkDeviceSize offset = slot->vertex_buffer_offset;
  if (offset + size > vk.geometry_buffer_size) {
    // Asking for more room also stops all further draws through vk_can_draw, and vk_end_frame then
    // drops the frame and enlarges the buffers.
    vk_want_geometry_size(offset + size);
    return ~0u;
  }
  memcpy(slot->vertex_buffer_ptr + offset, indexes, (size_t)size);
  slot->vertex_buffer_offset = offset + size;
  return (uint32_t)offset;
}

void vk_bind_index_buffer(VkBuffer buffer, VkDeviceSize offset) {
  vk_tess_t *slot = vk.cmd;
  // Buffer and offset must both match: successive batches share the slot's buffer and differ only
  // in where their indexes start.
  if (slot->curr_index_buffer != buffer || slot->curr_index_offset != offset) {
    YVK.vkCmdBindIndexBuffer(slot->command_buffer, buffer, offset, VK_INDEX_TYPE_UINT32);
    slot->curr_index_buffer = buffer;
    slot->curr_index_offset = offset;
  }
}

void vk_bind_index_ext(int32_t count, const uint32_t *indexes) {
  const uint32_t offset = vk_upload_indexes(count, indexes);
  if (offset == ~0u) {
    // A zero count keeps vk_draw_geometry from drawing the previous batch's indexes again.
    vk.cmd->index_count = 0;
    return;
  }
  vk_bind_index_buffer(vk.cmd->vertex_buffer, offset);
  vk.cmd->index_count = (uint32_t)count;
}

// ---------------------------------------------------------------- descriptor sets

void vk_reset_descriptor(int32_t slot) { vk.cmd->descriptor_set.current[slot] = VK_NULL_HANDLE; }

namespace {
// Widens the pending range to take in the slot. Marking 3 and then 1 leaves 1 to 3, so an
// unchanged set in slot 2 is bound again too, if it is filled.
void vk_mark_descriptor(int32_t slot) {
  auto &ds = vk.cmd->descriptor_set;
  if (ds.start == -1) {
    ds.start = ds.end = slot;
  } else {
    if (slot < ds.start) ds.start = slot;
    if (slot > ds.end) ds.end = slot;
  }
}
}  // namespace

void vk_update_descriptor(int32_t slot, VkDescriptorSet set) {
  if (vk.cmd->descriptor_set.current[slot] != set) {
    vk_mark_descriptor(slot);
    vk.cmd->descriptor_set.current[slot] = set;
  }
}

void vk_update_descriptor_offset(int32_t slot, uint32_t offset) {
  // A new offset must reach the device even when the set stays the same.
  if (vk.cmd->descriptor_set.offset[slot] != offset) {
    vk.cmd->descriptor_set.offset[slot] = offset;
    vk_mark_descriptor(slot);
  }
}

// Sends the pending range to the device and empties it. With slots 0 to 3 pending and slot 1
// empty, this makes two calls: set 0 with one offset, then sets 2 and 3 with none.
void vk_bind_descriptor_sets(void) {
  auto &ds = vk.cmd->descriptor_set;
  if (ds.start == -1) {
    return;
  }
  // Each run of filled slots is one call, with an offset for each dynamic set in it;
  // an empty slot is never bound.
  int32_t i = ds.start;
  while (i <= ds.end) {
    if (!ds.current[i]) {
      i++;
      continue;
    }
    const int32_t first = i;
    uint32_t offsets[2];
    uint32_t offset_count = 0;
    while (i <= ds.end && ds.current[i]) {
      // Slots 0 and 1 hold the storage and uniform sets, which are written with dynamic descriptor
      // types. Vulkan wants exactly one offset for each dynamic descriptor bound, in set order.
      if (i < 2) {
        offsets[offset_count++] = ds.offset[i];
      }
      i++;
    }
    YVK.vkCmdBindDescriptorSets(vk.cmd->command_buffer, VK_PIPELINE_BIND_POINT_GRAPHICS, vk.pipeline_layout,
                                (uint32_t)first, (uint32_t)(i - first), &ds.current[first], offset_count,
                                offsets);
  }
  ds.start = -1;
  ds.end = 0;
}

// Copies one 128-byte block into the slot's buffer and points set 1 at it. Returns the block's
// offset, or -1 with the buffer and the set left as they were.
int32_t vk_push_uniforms(const void *uniforms) {
  vk_tess_t *slot = vk.cmd;
  // A dynamic uniform offset has to be a multiple of the device's alignment, while vertices and
  // indexes can leave the write position anywhere.
  const VkDeviceSize offset = vk_align_up(slot->vertex_buffer_offset, vk.uniform_alignment);
  if (offset + 128 > vk.geometry_buffer_size) {
    return -1;
  }
  memcpy(slot->vertex_buffer_ptr + offset, uniforms, 128);
  slot->vertex_buffer_offset = offset + 128;
  vk_update_descriptor(1, slot->uniform_descriptor);
  // The set itself stays the same through the frame, so it is usually the new offset that marks
  // slot 1 for binding.
  vk_update_descriptor_offset(1, (uint32_t)offset);
  return (int32_t)offset;
}

// ---------------------------------------------------------------- pipelines and matrices

void vk_bind_pipeline_handle(VkPipeline pipeline, uint32_t shader_kind, uint32_t state_flags) {
  // A null handle keeps the pipeline bound before, and draws go on with that one.
  if (pipeline && pipeline != vk.cmd->last_pipeline) {
    YVK.vkCmdBindPipeline(vk.cmd->command_buffer, VK_PIPELINE_BIND_POINT_GRAPHICS, pipeline);
    vk.cmd->last_pipeline = pipeline;
  }
  // The depth-fragment kind writes depth whatever its state says.
  if ((state_flags & 0x100) || shader_kind == 7) {
    // vk_clear_depth skips its work until this is set.
    vk_world.depth_drawn = 1;
  }
}

void vk_bind_pipeline(int32_t index) {
  if (index < 0 || index >= vk.pipeline_cache_count) {
    // No such pipeline: the draws that would have used it are skipped.
    vk.cmd->last_pipeline = VK_NULL_HANDLE;
    return;
  }
  const vk_pipeline_def_t *def = &vk.pipeline_cache[index].def;
  vk_bind_pipeline_handle(vk_gen_pipeline(index), def->shader_kind, def->state_flags);
}

void vk_update_mvp(const float *matrix) {
  float mvp[16];
  if (matrix) {
    memcpy(mvp, matrix, sizeof(mvp));
  } else if (vk_in_2d()) {
    memset(mvp, 0, sizeof(mvp));
    // Maps pixels to clip space with y down: at a width of 640, x = 0 gives -1 and x = 640 gives
    // 1. Element 10 stays zero, so a vertex's z is ignored and its depth is 1.
    mvp[0] = 2.0f / (float)vk.render_width;
    mvp[5] = 2.0f / (float)vk.render_height;
    mvp[12] = -1.0f;
    mvp[13] = -1.0f;
    mvp[14] = 1.0f;
    mvp[15] = 1.0f;
  } else {
    float proj[16];
    memcpy(proj, vk.view.projection, sizeof(proj));
    // The stored projection has y up and Vulkan's clip space has y down. The turn is made on a
    // copy, because turning the stored matrix would undo itself at the next push.
    proj[5] = -proj[5];
    const float *m = vk_world.model_view_matrix;
    for (int i = 0; i < 4; i++) {
      for (int j = 0; j < 4; j++) {
        // Columns are stored one after another, so this is projection times model-view: a vertex
        // passes through the model-view matrix first.
        mvp[i * 4 + j] = m[i * 4 + 0] * proj[0 * 4 + j] + m[i * 4 + 1] * proj[1 * 4 + j] +
                         m[i * 4 + 2] * proj[2 * 4 + j] + m[i * 4 + 3] * proj[3 * 4 + j];
      }
    }
  }
  YVK.vkCmdPushConstants(vk.cmd->command_buffer, vk.pipeline_layout, VK_SHADER_STAGE_VERTEX_BIT, 0, 64, mvp);
  vk.stats.push_size += 64;
}

// ---------------------------------------------------------------- drawing

namespace {
// Whether a draw may be recorded now.
qboolean vk_can_draw(void) {
  // A batch did not fit: the frame is dropped at its end, and so is everything after.
  // Without a pipeline a draw is invalid.
  return !vk.geometry_buffer_size_wanted && vk.render_pass_active && vk.cmd->last_pipeline ? qtrue : qfalse;
}
}  // namespace

qboolean vk_prepare_draw(int32_t depth_range) {
  vk_tess_t *slot = vk.cmd;
  if (!vk_can_draw()) {
    return qfalse;
  }
  vk_bind_descriptor_sets();
  // Scissor and viewport are worked out again only when the depth range changes. Code that changes
  // the view under an unchanged range has to make slot->depth_range differ, or the old rectangles
  // stay in force.
  if (depth_range != slot->depth_range) {
    slot->depth_range = depth_range;
    vk_rect_t r;
    vk_get_scissor_rect(&r);
    VkRect2D scissor{};
    scissor.offset.x = r.x;
    scissor.offset.y = r.y;
    scissor.extent.width = (uint32_t)(r.width > 0 ? r.width : 0);
    scissor.extent.height = (uint32_t)(r.height > 0 ? r.height : 0);
    if (memcmp(&scissor, &slot->scissor_rect, sizeof(scissor)) != 0) {
      YVK.vkCmdSetScissor(slot->command_buffer, 0, 1, &scissor);
      slot->scissor_rect = scissor;
    }
    VkViewport viewport{};
    if (vk_in_2d()) {
      viewport.width = (float)vk.render_width;
      viewport.height = (float)vk.render_height;
    } else {
      vk_get_viewport_rect(&r);
      viewport.x = (float)r.x;
      viewport.y = (float)r.y;
      viewport.width = (float)r.width;
      viewport.height = (float)r.height;
    }
    // The range squeezes depth after projection: in case 3 a depth of 0.5 becomes 0.6 + 0.5 * 0.4
    // = 0.8. Cases 1 and 2 flatten everything to one value, and that of case 2 equals the one
    // vk_clear_depth writes.
    switch (depth_range) {
      case 1: viewport.minDepth = 1.0f; viewport.maxDepth = 1.0f; break;
      case 2: viewport.minDepth = 0.0f; viewport.maxDepth = 0.0f; break;
      case 3: viewport.minDepth = 0.6f; viewport.maxDepth = 1.0f; break;
      default: viewport.minDepth = 0.0f; viewport.maxDepth = 1.0f; break;
    }
    YVK.vkCmdSetViewport(slot->command_buffer, 0, 1, &viewport);
  }
  return qtrue;
}

// Records only the draw. Descriptor sets, scissor and viewport have to be in place from a
// vk_prepare_draw call, and first_index counts from the offset the index buffer was bound with.
void vk_draw_indexed(uint32_t count, uint32_t first_index) {
  if (count && vk_can_draw()) {
    YVK.vkCmdDrawIndexed(vk.cmd->command_buffer, count, 1, first_index, 0, 0);
  }
}

void vk_draw_geometry(int32_t depth_range, qboolean indexed, int32_t vertex_count) {
  vk_tess_t *slot = vk.cmd;
  if (!vk_prepare_draw(depth_range)) {
    return;
  }
  if (indexed) {
    if (slot->index_count) {
      // Starts at index 0 because vk_bind_index_ext put the batch's position into the buffer
      // binding. The vertex_count argument plays no part here.
      YVK.vkCmdDrawIndexed(slot->command_buffer, slot->index_count, 1, 0, 0, 0);
    }
  } else if (vertex_count > 0) {
    YVK.vkCmdDraw(slot->command_buffer, (uint32_t)vertex_count, 1, 0, 0);
  }
}

void vk_clear_color(const float color[4]) {
  if (!vk.active || !vk.render_pass_active) {
    return;
  }
  VkClearAttachment attachment{};
  attachment.aspectMask = VK_IMAGE_ASPECT_COLOR_BIT;
  attachment.colorAttachment = 0;
  memcpy(attachment.clearValue.color.float32, color, 4 * sizeof(float));
  vk_clear_in_scissor(&attachment);
}

void vk_clear_depth(qboolean clear_stencil) {
  if (!vk.active || !vk.render_pass_active || !vk_world.depth_drawn) {
    return;
  }
  VkClearAttachment attachment{};
  attachment.aspectMask = VK_IMAGE_ASPECT_DEPTH_BIT;
  // The stencil aspect is added only when stencil bits are configured, since Vulkan rejects
  // clearing an aspect the attachment lacks.
  if (clear_stencil && r_stencilbits->integer) {
    attachment.aspectMask |= VK_IMAGE_ASPECT_STENCIL_BIT;
  }
  attachment.clearValue.depthStencil.depth = 0.0f;
  attachment.clearValue.depthStencil.stencil = 0;
  vk_clear_in_scissor(&attachment);
}
