// ARB vertex and fragment programs: the texts generated from the settings, their build
// and the two-target binding cache, and the batch drawn lit by a dynamic light.
#include "renderer_gl/gl_local.h"

arbProgramSet_t arbPrograms;
int32_t arbBlurTaps, arbBloomBlendBase;

namespace {

struct {
  uint32_t vertex, fragment;  // bound ids; 0 the target is disabled
  qboolean bound;
  qboolean available;
} arb;

}  // namespace

int32_t ARB_ProgramsAvailable(void) { return arb.available; }
