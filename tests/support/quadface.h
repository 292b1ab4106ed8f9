// A planar world face over a rectangle, laid out as the world loader leaves one (the
// indexes behind the record), for the tests and benchmarks that build worlds by hand.
#pragma once

#include <cstddef>
#include <cstring>

#include "renderer/rf_bsp.h"

struct QuadFace {
  faceSurface_t face;
  int32_t indexes[6];
  float points[4 * FACE_POINT_FLOATS];
};

// Corners (x0, y0), (x1, y0), (x1, y1), (x0, y1) at height z, normal (0, 0, up), two
// triangles split along the diagonal from (x0, y0) to (x1, y1).
inline void FillQuadFace(QuadFace &f, float x0, float y0, float x1, float y1, float z,
                         float up = 1.0f) {
  memset(&f, 0, sizeof(f));
  f.face.surfaceType = SF_FACE;
  f.face.plane[2] = up;
  f.face.plane[3] = z * up;
  f.face.numVerts = 4;
  f.face.numIndexes = 6;
  f.face.ofsIndexes = (int32_t)offsetof(QuadFace, indexes);
  f.face.points = f.points;
  const float corners[4][2] = {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
  for (int i = 0; i < 4; i++) {
    f.points[i * FACE_POINT_FLOATS + 0] = corners[i][0];
    f.points[i * FACE_POINT_FLOATS + 1] = corners[i][1];
    f.points[i * FACE_POINT_FLOATS + 2] = z;
  }
  const int32_t order[6] = {0, 1, 2, 0, 2, 3};
  memcpy(f.indexes, order, sizeof(order));
}
