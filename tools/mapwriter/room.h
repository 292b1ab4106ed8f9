// A closed room for drawing tests: six wall brushes around an open box, each wall on a
// shader of its own, with a drawn face on every brush side and no lightmaps.
#pragma once

#include <string>

#include "mapwriter.h"

namespace mapwriter {

// The walls, in this order, are those at -x, +x, -y, +y, -z (the floor) and +z (the
// ceiling); each is thickness thick and reaches past the box by thickness on its other
// two axes, so the corners are closed. shaders[i] is the shader of wall i.
Map ClosedRoom(const float mins[3], const float maxs[3], float thickness,
               const std::string shaders[6], const std::string &entities);

}  // namespace mapwriter
