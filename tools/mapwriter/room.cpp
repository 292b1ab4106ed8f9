/*
 * Builds six slab brushes with Builder, one per wall, then draws their faces, sets the entities
 * and returns the built map.
 */
#include "room.h"

namespace mapwriter {

Map ClosedRoom(const float mins[3], const float maxs[3], float thickness,
               const std::string shaders[6], const std::string &entities) {
  Builder b;
  for (int wall = 0; wall < 6; wall++) {
    const int axis = wall / 2;
    const int shader = b.AddShader(shaders[wall], 0, 1);
    float lo[3], hi[3];
    for (int i = 0; i < 3; i++) {
      lo[i] = mins[i] - thickness;
      hi[i] = maxs[i] + thickness;
    }
    // Wall 3 has axis 1 and is odd, so it spans maxs[1] to maxs[1] + thickness.
    if (wall & 1) {
      lo[axis] = maxs[axis];
    } else {
      hi[axis] = mins[axis];
    }
    b.AddBox(lo, hi, shader);
  }
  b.DrawBrushFaces();
  b.SetEntities(entities);
  return b.Build();
}

}  // namespace mapwriter
