// The game-like benchmark module as a native library; vmgame.asm is the same logic in
// bytecode.
#include <cstdint>
#include <cstring>

#include "api/vm_abi.h"
#include "bench/vmgame/vmgame.h"

// Moves a fixed set of entities through a number of frames, asking the host for a trace and a link
// for each, and returns a checksum for comparing the forms. dllEntry has to store the host's
// function here before vmMain runs.
static vmDllSystemCall_t vg_syscall;

// The fields take 4 + 12 + 12 + 176 + 4 = 208 bytes.
struct vgEntity_t {
  int32_t number;
  float origin[3];
  float velocity[3];
  uint8_t rest[176];
  int32_t area;
};
static_assert(sizeof(vgEntity_t) == VG_RECORD, "entity record");

static vgEntity_t vg_ents[VG_ENTITIES];
static vgEntity_t vg_saved[VG_ENTITIES];
static uint8_t vg_trace[VG_TRACE];
static float vg_end[3];

static int32_t VG_Run(int32_t frames) {
  for (int32_t e = 0; e < VG_ENTITIES; e++) {
    vgEntity_t *p = &vg_ents[e];
    p->number = e;
    p->origin[0] = (float)(e * 8);
    p->origin[1] = (float)(e * 4);
    p->origin[2] = (float)(e + 64);
    p->velocity[0] = (float)(e + 1);
    p->velocity[1] = 2.0f;
    p->velocity[2] = (float)(-3 - e);
    p->area = 0;
  }
  // Unsigned, so that overflow wraps instead of being undefined.
  uint32_t sum = 0;
  for (int32_t f = 0; f < frames; f++) {
    for (int32_t e = 0; e < VG_ENTITIES; e++) {
      vgEntity_t *p = &vg_ents[e];
      memcpy(&vg_saved[e], p, VG_RECORD);
      for (int k = 0; k < 3; k++) p->origin[k] = p->origin[k] + p->velocity[k] * 0.05f;
      // Starts from the origin just moved: at 0 with velocity 1, the origin becomes 0.05 and the
      // end 0.15.
      for (int k = 0; k < 3; k++) vg_end[k] = p->origin[k] + p->velocity[k] * 0.1f;
      vg_syscall(VGTRAP_TRACE, (intptr_t)vg_trace, (intptr_t)p->origin, (intptr_t)vg_end, (intptr_t)e);
      float fraction;
      // The host's answer is a fraction in the first 4 bytes, then the new origin.
      memcpy(&fraction, vg_trace, 4);
      if (fraction < 1.0f) p->velocity[2] = -p->velocity[2];
      memcpy(p->origin, vg_trace + 4, 12);
      vg_syscall(VGTRAP_LINK, (intptr_t)p);
      sum += (uint32_t)p->area;
    }
  }
  return (int32_t)sum;
}

DV_MODULE_EXPORT void dllEntry(vmDllSystemCall_t syscalls) { vg_syscall = syscalls; }

DV_MODULE_EXPORT intptr_t vmMain(int32_t command, int32_t a0, int32_t a1, int32_t a2) {
  (void)a1;
  (void)a2;
  return command == VG_RUN ? VG_Run(a0) : 0;
}
