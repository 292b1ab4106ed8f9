// Debug lines of the area system, drawn by the server from its debug polygon list.
#pragma once

#include "api/base.h"

// Shows a segment with a line of the library's pool of 1024; nothing is drawn once
// every line of the pool shows a segment.
void AAS_DebugLine(const vec3_t start, const vec3_t end, int color);
// A line of its own that the library never takes back.
void AAS_PermanentLine(const vec3_t start, const vec3_t end, int color);
