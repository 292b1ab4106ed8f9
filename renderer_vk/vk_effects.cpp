// The projections and visibility slots of the sky, shadow and flare effects: an
// orthographic projection over the view's viewport for screen-space drawing, and one
// storage word per flare record that the dot shader marks when its point passes the
// depth test.
#include <cstring>

#include "renderer_vk/vk_local.h"

namespace {

const int32_t FLARE_RECORDS = 256;  // the storage buffer holds one slot per record

// The record's word in the mapped storage buffer, or null without one.
byte *vk_flare_slot(int32_t record) {
  if (!vk.storage.buffer_ptr || record < 0 || record >= FLARE_RECORDS) {
    return nullptr;
  }
  return vk.storage.buffer_ptr + (size_t)record * vk.storage_alignment;
}

}  // namespace

void vk_ortho_projection(const int32_t viewport[4], float depth_scale, float depth_offset, float out[16]) {
  memset(out, 0, 16 * sizeof(float));
  const float w = (float)viewport[2], h = (float)viewport[3];
  // Window coordinates count pixels from the bottom left of the window; an integer
  // coordinate lands on its pixel's centre, so a one-pixel point covers that pixel.
  out[0] = 2.0f / w;
  out[12] = (1.0f - 2.0f * (float)viewport[0]) / w - 1.0f;
  // The whole y row turns over for the top-down target; the push negates [5] of every
  // projection, so only the offset is stored turned.
  out[5] = 2.0f / h;
  out[13] = 1.0f - (1.0f - 2.0f * (float)viewport[1]) / h;
  out[10] = depth_scale;
  out[14] = depth_offset;
  out[15] = 1.0f;
}

void vk_set_ortho_projection(const int32_t viewport[4], float depth_scale, float depth_offset) {
  if (!viewport || viewport[2] <= 0 || viewport[3] <= 0) {
    return;  // an empty viewport has no projection; the view's stays
  }
  vk_ortho_projection(viewport, depth_scale, depth_offset, vk.view.projection);
  // The draws that follow need not push a matrix of their own.
  if (vk.frame_recording) {
    vk_update_mvp(nullptr);
  }
}

void vk_project_view(void) {
  memcpy(vk.view.projection, backEnd.viewParms.projectionMatrix, sizeof(vk.view.projection));
  if (vk.frame_recording) {
    vk_update_mvp(nullptr);
  }
}

void vk_bind_flare_visibility(int32_t record) {
  if (!vk.frame_recording || !vk.storage.descriptor || record < 0 || record >= FLARE_RECORDS) {
    return;
  }
  // Emptied first, so the set is bound again with the record's offset.
  vk_reset_descriptor(0);
  vk_update_descriptor(0, vk.storage.descriptor);
  vk_update_descriptor_offset(0, (uint32_t)record * vk.storage_alignment);
}

uint32_t vk_read_flare_visibility(int32_t record) {
  const byte *slot = vk_flare_slot(record);
  uint32_t value = 0;
  if (slot) {
    memcpy(&value, slot, sizeof(value));
  }
  return value;
}

void vk_zero_flare_visibility(int32_t record) {
  byte *slot = vk_flare_slot(record);
  if (slot) {
    memset(slot, 0, sizeof(uint32_t));
  }
}
