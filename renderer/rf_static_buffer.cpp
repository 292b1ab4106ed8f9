// The static world buffer: surfaces whose look never changes, tessellated once at load
// into one device buffer.
#include "renderer/rf_bsp.h"

void R_BuildWorldVBO(worldSurface_t *, int32_t) {}
