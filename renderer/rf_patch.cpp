// Curved patches: each is subdivided once at load into a grid of vertexes with
// per-column and per-row LoD errors; neighbouring grids of one LoD group are then
// stitched so that their shared edges follow the finer one, and share their errors.
// Grids are built in zone memory and moved to the hunk when the surfaces are loaded.
#include <cmath>
#include <cstring>

#include "renderer/rf_bsp.h"

namespace {

// Shared by the patches that are not drawn. Its type is not SF_GRID, so R_GridOf returns null for
// it and the stitching, moving and freeing loops pass it by.
surfaceType_t skipSurface = SF_SKIP;

// The work grids of the subdivider and of the two insertion routines: too large for
// the stack, and never in use twice at once.
drawVert_t ctrl[MAX_GRID_SIZE][MAX_GRID_SIZE];
// Row 0 holds the errors of the columns, row 1 those of the rows, indexed by line number.
float errorTable[2][MAX_GRID_SIZE];

// Leaves out's normal untouched, which is why callers fill out with a copy of a vertex first.
// Normals are worked out afterwards by R_ComputeGridNormals.
void R_WorldVertexMidpoint(const drawVert_t *a, const drawVert_t *b, drawVert_t *out) {
  for (int i = 0; i < 3; i++) out->xyz[i] = (a->xyz[i] + b->xyz[i]) * 0.5f;
  for (int i = 0; i < 2; i++) {
    out->st[i] = (a->st[i] + b->st[i]) * 0.5f;
    out->lightmap[i] = (a->lightmap[i] + b->lightmap[i]) * 0.5f;
  }
  for (int i = 0; i < 4; i++) out->color[i] = (byte)((a->color[i] + b->color[i]) >> 1);
}

// Transposes the square of the longer side, so a 3 by 5 grid swaps all of a 5 by 5 corner, unused
// cells included. The caller exchanges its own width and height.
void R_SwapGridAxes(int32_t width, int32_t height, drawVert_t grid[MAX_GRID_SIZE][MAX_GRID_SIZE]) {
  const int32_t l = width > height ? width : height;
  for (int32_t i = 0; i < l; i++) {
    for (int32_t j = 0; j < i; j++) {
      const drawVert_t t = grid[i][j];
      grid[i][j] = grid[j][i];
      grid[j][i] = t;
    }
  }
}

bool R_WithinOne(const vec3_t a, const vec3_t b) {
  vec3_t d;
  VectorSubtract(a, b, d);
  return DotProduct(d, d) <= 1.0f;
}

// For each vertex, finds a direction to a neighbour on eight sides, takes the cross product of
// each adjacent pair and normalises the sum. Positions must be final before this runs.
void R_ComputeGridNormals(int32_t width, int32_t height,
                          drawVert_t grid[MAX_GRID_SIZE][MAX_GRID_SIZE]) {
  static const int neighbors[8][2] = {{0, 1}, {1, 1}, {1, 0}, {1, -1},
                                      {0, -1}, {-1, -1}, {-1, 0}, {-1, 1}};
  // A grid wraps in a direction when its first and last lines lie within one unit of each other at
  // every point, as in a closed cylinder. Normals then look across the seam, so that both sides of
  // it shade alike.
  bool wrapWidth = true, wrapHeight = true;
  for (int32_t i = 0; i < height && wrapWidth; i++) {
    wrapWidth = R_WithinOne(grid[i][0].xyz, grid[i][width - 1].xyz);
  }
  for (int32_t j = 0; j < width && wrapHeight; j++) {
    wrapHeight = R_WithinOne(grid[0][j].xyz, grid[height - 1][j].xyz);
  }
  for (int32_t i = 0; i < height; i++) {
    for (int32_t j = 0; j < width; j++) {
      drawVert_t *dv = &grid[i][j];
      vec3_t around[8];
      bool good[8];
      for (int k = 0; k < 8; k++) {
        good[k] = false;
        VectorClear(around[k]);
        for (int dist = 1; dist <= 3; dist++) {
          int32_t x = j + neighbors[k][0] * dist, y = i + neighbors[k][1] * dist;
          if (wrapWidth) {
            // The last column repeats the first, so the seam is stepped over: with width 5, x = -1
            // becomes 3 and x = 5 becomes 1.
            if (x < 0) x = width - 1 + x;
            else if (x >= width) x = 1 + x - width;
          }
          if (wrapHeight) {
            if (y < 0) y = height - 1 + y;
            else if (y >= height) y = 1 + y - height;
          }
          if (x < 0 || x >= width || y < 0 || y >= height) break;
          vec3_t temp;
          VectorSubtract(grid[y][x].xyz, dv->xyz, temp);
          // This neighbour coincides with the vertex, as on a collapsed edge, and gives no
          // direction; the next one out is tried, up to three steps.
          if (VectorNormalize2(temp, temp) < 0.001f) continue;
          VectorCopy(temp, around[k]);
          good[k] = true;
          break;
        }
      }
      vec3_t sum = {0, 0, 0};
      for (int k = 0; k < 8; k++) {
        // Both sides of the wedge are needed. The mask lets direction 7 pair with direction 0.
        if (!good[k] || !good[(k + 1) & 7]) continue;
        vec3_t normal;
        CrossProduct(around[(k + 1) & 7], around[k], normal);
        // Directions on one line span no plane and add nothing.
        if (VectorNormalize2(normal, normal) < 0.001f) continue;
        VectorAdd(normal, sum, sum);
      }
      VectorNormalize2(sum, dv->normal);
    }
  }
}

int64_t R_GridRecordBytes(int32_t width, int32_t height) {
  return (int64_t)sizeof(gridSurface_t) + (int64_t)width * height * sizeof(drawVert_t);
}

// Copies the work grid into zone memory as three blocks: the record with its vertexes, and the two
// error tables. R_DeleteGridSurface releases the same three.
gridSurface_t *R_NewGridSurface(int32_t width, int32_t height,
                                drawVert_t grid[MAX_GRID_SIZE][MAX_GRID_SIZE],
                                float errors[2][MAX_GRID_SIZE]) {
  const int32_t bytes = (int32_t)R_GridRecordBytes(width, height);
  gridSurface_t *g = (gridSurface_t *)ri.Malloc(bytes);
  memset(g, 0, (size_t)bytes);
  g->verts = (drawVert_t *)(g + 1);  // the vertexes follow the record in its block
  g->widthLodError = (float *)ri.Malloc(width * 4 > 0 ? width * 4 : 4);
  memcpy(g->widthLodError, errors[0], (size_t)width * 4);
  g->heightLodError = (float *)ri.Malloc(height * 4 > 0 ? height * 4 : 4);
  memcpy(g->heightLodError, errors[1], (size_t)height * 4);
  g->width = width;
  g->height = height;
  g->surfaceType = SF_GRID;
  ClearBounds(g->gridBounds[0], g->gridBounds[1]);
  for (int32_t i = 0; i < width; i++) {
    for (int32_t j = 0; j < height; j++) {
      // Stored row by row at the grid's true width, while the work grid always has rows of
      // MAX_GRID_SIZE.
      drawVert_t *v = &g->verts[j * width + i];
      *v = grid[j][i];
      AddPointToBounds(v->xyz, g->gridBounds[0], g->gridBounds[1]);
    }
  }
  VectorAdd(g->gridBounds[0], g->gridBounds[1], g->gridCentre);
  VectorScale(g->gridCentre, 0.5f, g->gridCentre);
  vec3_t d;
  VectorSubtract(g->gridBounds[0], g->gridCentre, d);
  g->gridRadius = VectorLength(d);
  // The grid starts as its own LoD group. R_LoadPatchSurface replaces this with the bounds from
  // the map, and R_GrowGrid with those of the grid it replaces.
  VectorCopy(g->gridCentre, g->lodOrigin);
  g->lodRadius = g->gridRadius;
  return g;
}

// ---------------------------------------------------------------- stitching
bool R_PointsMatch(const vec3_t a, const vec3_t b) {
  // A tolerance of 0.1 on each axis, since edges of neighbouring patches are subdivided separately
  // and need not agree to the bit.
  return fabsf(a[0] - b[0]) <= 0.1f && fabsf(a[1] - b[1]) <= 0.1f && fabsf(a[2] - b[2]) <= 0.1f;
}

// True when the points differ by 0.01 or more on some axis. It keeps R_StitchEdge from inserting a
// line between two points that are really one.
bool R_PointsDistinct(const vec3_t a, const vec3_t b) {
  return !(fabsf(a[0] - b[0]) < 0.01f && fabsf(a[1] - b[1]) < 0.01f && fabsf(a[2] - b[2]) < 0.01f);
}

// Tells whether two inner points of a row fall together. Such an edge is folded or collapsed, and
// matching by position would be ambiguous, so callers skip it. The end points are left out, so a
// closed loop does not count. offset is the index of the row's first vertex.
bool R_RowPointsCoincide(const gridSurface_t *grid, int32_t offset) {
  for (int32_t i = 1; i < grid->width - 1; i++) {
    for (int32_t j = i + 1; j < grid->width - 1; j++) {
      if (R_PointsMatch(grid->verts[i + offset].xyz, grid->verts[j + offset].xyz)) return true;
    }
  }
  return false;
}

// The same test down a column; here offset is the column's number.
bool R_ColumnPointsCoincide(const gridSurface_t *grid, int32_t offset) {
  for (int32_t i = 1; i < grid->height - 1; i++) {
    for (int32_t j = i + 1; j < grid->height - 1; j++) {
      if (R_PointsMatch(grid->verts[grid->width * i + offset].xyz,
                        grid->verts[grid->width * j + offset].xyz)) {
        return true;
      }
    }
  }
  return false;
}

// Reads the world's table afresh, which matters while stitching: an insertion frees a grid and
// puts another in its place, so pointers held across it go stale.
gridSurface_t *R_GridOf(int32_t surface) {
  surfaceType_t *data = trw.world.surfaces[surface].data;
  return data && *data == SF_GRID ? (gridSurface_t *)data : nullptr;
}

// Compared exactly, not within a tolerance: patches of one object derive these values from the
// same bounds, and R_GrowGrid carries them over unchanged.
bool R_SameLodGroup(const gridSurface_t *a, const gridSurface_t *b) {
  return a->lodRadius == b->lodRadius && a->lodOrigin[0] == b->lodOrigin[0] &&
         a->lodOrigin[1] == b->lodOrigin[1] && a->lodOrigin[2] == b->lodOrigin[2];
}

// Makes a new grid with one more column (rows when height is set) at index at; the
// new line's point on the edge given takes the neighbour's position.
gridSurface_t *R_GrowGrid(gridSurface_t *grid, bool height, int32_t at, int32_t edge,
                          const vec3_t point, float error) {
  const int32_t oldW = grid->width, oldH = grid->height;
  const int32_t w = height ? oldW : oldW + 1, h = height ? oldH + 1 : oldH;
  // Returns before the old grid is touched. R_StitchEdge tests the size first, so its calls do not
  // end here.
  if (w > MAX_GRID_SIZE || h > MAX_GRID_SIZE) return nullptr;
  for (int32_t i = 0; i < h; i++) {
    for (int32_t j = 0; j < w; j++) {
      const int32_t line = height ? i : j;
      if (line == at) {
        // The new line lies between old lines at - 1 and at, so at must be from 1 to the old count
        // less one.
        const int32_t r0 = height ? i - 1 : i, c0 = height ? j : j - 1;
        const int32_t r1 = height ? i : i, c1 = height ? j : j;
        ctrl[i][j] = grid->verts[r0 * oldW + c0];
        R_WorldVertexMidpoint(&grid->verts[r0 * oldW + c0], &grid->verts[r1 * oldW + c1], &ctrl[i][j]);
        // Only the position is taken from the neighbour; texture coordinates and colour stay at
        // the midpoint. The other points of the line keep their midpoint position too, so the
        // surface away from the edge holds its shape.
        if ((height ? j : i) == edge) VectorCopy(point, ctrl[i][j].xyz);
      } else {
        const int32_t oi = height && i > at ? i - 1 : i, oj = !height && j > at ? j - 1 : j;
        ctrl[i][j] = grid->verts[oi * oldW + oj];
      }
    }
  }
  for (int32_t j = 0; j < w; j++) {
    // The new line takes the error of the neighbour's line it answers to, so that both appear and
    // vanish at the same distance.
    errorTable[0][j] = !height && j == at ? error : grid->widthLodError[!height && j > at ? j - 1 : j];
  }
  for (int32_t i = 0; i < h; i++) {
    errorTable[1][i] = height && i == at ? error : grid->heightLodError[height && i > at ? i - 1 : i];
  }
  R_ComputeGridNormals(w, h, ctrl);
  vec3_t lodOrigin;
  // Saved because the old grid is freed before the new one is made. By then its vertexes and
  // errors are already in the work tables.
  VectorCopy(grid->lodOrigin, lodOrigin);
  const float lodRadius = grid->lodRadius;
  R_DeleteGridSurface(grid);
  gridSurface_t *out = R_NewGridSurface(w, h, ctrl, errorTable);
  VectorCopy(lodOrigin, out->lodOrigin);
  out->lodRadius = lodRadius;
  return out;
}

// Looks along grid 2's edges for two points matching a and b with a gap between them
// and inserts the midpoint m there.
bool R_StitchEdge(int32_t grid2num, const vec3_t a, const vec3_t b, const vec3_t m, float e) {
  gridSurface_t *grid2 = R_GridOf(grid2num);
  // Tries the first and the last row, where a new point means a new column. A grid already at full
  // width is passed over.
  for (int side = 0; side < 2 && grid2->width < MAX_GRID_SIZE; side++) {
    const int32_t row = side ? grid2->height - 1 : 0, offset2 = row * grid2->width;
    for (int32_t l = 0; l < grid2->width - 1; l++) {
      const float *v1 = grid2->verts[l + offset2].xyz, *v2 = grid2->verts[l + 1 + offset2].xyz;
      // a must match the earlier point and b the later one. An edge that runs the other way is
      // found by the backward passes of R_StitchGridPair.
      if (!R_PointsMatch(a, v1) || !R_PointsMatch(b, v2) || !R_PointsDistinct(v1, v2)) continue;
      gridSurface_t *grown = R_GrowGrid(grid2, false, l + 1, row, m, e);
      // Marks the new grid as not yet stitched, so R_StitchAllPatches visits it again: the point
      // just gained may be missing from its other neighbours.
      grown->stitched = 0;
      // The old grid is gone, so the world must point at the new one before anything looks it up.
      trw.world.surfaces[grid2num].data = &grown->surfaceType;
      return true;
    }
  }
  for (int side = 0; side < 2 && grid2->height < MAX_GRID_SIZE; side++) {
    // The same search down the first and last columns, where a new point means a new row.
    const int32_t column = side ? grid2->width - 1 : 0;
    for (int32_t l = 0; l < grid2->height - 1; l++) {
      const float *v1 = grid2->verts[grid2->width * l + column].xyz;
      const float *v2 = grid2->verts[grid2->width * (l + 1) + column].xyz;
      if (!R_PointsMatch(a, v1) || !R_PointsMatch(b, v2) || !R_PointsDistinct(v1, v2)) continue;
      gridSurface_t *grown = R_GrowGrid(grid2, true, l + 1, column, m, e);
      grown->stitched = 0;
      trw.world.surfaces[grid2num].data = &grown->surfaceType;
      return true;
    }
  }
  return false;
}

// Walks grid 1's four edges and offers each run of three points to grid 2, which lacks the middle
// one if it has the outer two side by side. Makes at most one insertion and returns true; the
// caller repeats until it gets false.
bool R_StitchGridPair(int32_t grid1num, int32_t grid2num) {
  // copies: an insertion may replace grid 1 itself when it is also grid 2
  const gridSurface_t *g1 = R_GridOf(grid1num);
  const int32_t w1 = g1->width, h1 = g1->height;
  auto pt = [&](int32_t index) { return R_GridOf(grid1num)->verts[index].xyz; };
  for (int pass = 0; pass < 4; pass++) {
    // The four passes are rows forward, columns forward, rows backward and columns backward.
    const bool columns = pass & 1, backwards = pass >= 2;
    for (int n = 0; n < 2; n++) {
      const gridSurface_t *grid1 = R_GridOf(grid1num);
      const int32_t offset1 = columns ? (n ? w1 - 1 : 0) : (n ? (h1 - 1) * w1 : 0);
      if (columns ? R_ColumnPointsCoincide(grid1, offset1) : R_RowPointsCoincide(grid1, offset1)) {
        continue;
      }
      const int32_t size = columns ? h1 : w1, step = columns ? w1 : 1;
      const float *errors = columns ? grid1->heightLodError : grid1->widthLodError;
      // Steps by two from one end. With 5 points the middles are 1 and 3 either way. With 4,
      // possible once straight lines are removed, forward reaches only middle 1 and backward only
      // middle 2.
      for (int32_t k = backwards ? size - 1 : 0; backwards ? k > 1 : k < size - 2;
           k += backwards ? -2 : 2) {
        const int32_t kb = backwards ? k - 2 : k + 2, km = backwards ? k - 1 : k + 1;
        // Taken by value, because the grid they come from may be freed by the insertion.
        vec3_t a, b, m;
        VectorCopy(pt(step * k + offset1), a);
        VectorCopy(pt(step * kb + offset1), b);
        VectorCopy(pt(step * km + offset1), m);
        // Stops at the first insertion: if grid 1 was the one replaced, its sizes and the errors
        // pointer are out of date.
        if (R_StitchEdge(grid2num, a, b, m, errors[km])) return true;
      }
    }
  }
  return false;
}

// ---------------------------------------------------------------- LoD errors
// Hands grid 1's edge errors to every later grid of its group whose edge points
// match, then on from each grid that took something. An explicit stack in place of
// recursion: a hostile map may chain many grids.
void R_ShareAllLodErrors(int32_t start, gridSurface_t *first) {
  struct frame_t {
    // A grid passing on its errors, with the next surface number it has still to look at.
    gridSurface_t *grid;
    int32_t next;
  };
  const int32_t count = trw.world.numSurfaces;
  // A grid is marked as shared when it is pushed, and the first one by the caller, so none enters
  // twice and count + 1 entries are enough.
  frame_t *stack = (frame_t *)ri.Hunk_AllocateTempMemory((count + 1) * (int32_t)sizeof(frame_t));
  int32_t depth = 0;
  stack[depth++] = {first, start};
  while (depth) {
    frame_t *f = &stack[depth - 1];
    if (f->next >= count) {
      depth--;
      continue;
    }
    const gridSurface_t *grid1 = f->grid;
    // The position moves on before anything is pushed, so this entry resumes at the following
    // surface when the new one is done.
    gridSurface_t *grid2 = R_GridOf(f->next++);
    if (!grid2 || grid2->errorsShared == 2 || !R_SameLodGroup(grid1, grid2)) continue;
    bool touched = false;
    const int32_t w1 = grid1->width, h1 = grid1->height, w2 = grid2->width, h2 = grid2->height;
    // Writes the value to every inner edge point of grid 2 that matches p. Rows and columns are
    // both searched, since a row of one patch may meet a column of another.
    auto share = [&](const float *p, float value) {
      for (int m = 0; m < 2; m++) {
        const int32_t offset2 = m ? (h2 - 1) * w2 : 0;
        if (R_RowPointsCoincide(grid2, offset2)) continue;
        // Corners are left out: end lines carry no error, as they are never dropped.
        for (int32_t l = 1; l < w2 - 1; l++) {
          if (R_PointsMatch(p, grid2->verts[l + offset2].xyz)) {
            grid2->widthLodError[l] = value;
            touched = true;
          }
        }
      }
      for (int m = 0; m < 2; m++) {
        const int32_t offset2 = m ? w2 - 1 : 0;
        if (R_ColumnPointsCoincide(grid2, offset2)) continue;
        for (int32_t l = 1; l < h2 - 1; l++) {
          if (R_PointsMatch(p, grid2->verts[w2 * l + offset2].xyz)) {
            grid2->heightLodError[l] = value;
            touched = true;
          }
        }
      }
    };
    for (int n = 0; n < 2; n++) {
      const int32_t offset1 = n ? (h1 - 1) * w1 : 0;
      if (R_RowPointsCoincide(grid1, offset1)) continue;
      for (int32_t k = 1; k < w1 - 1; k++) share(grid1->verts[k + offset1].xyz, grid1->widthLodError[k]);
    }
    for (int n = 0; n < 2; n++) {
      const int32_t offset1 = n ? w1 - 1 : 0;
      if (R_ColumnPointsCoincide(grid1, offset1)) continue;
      for (int32_t k = 1; k < h1 - 1; k++) share(grid1->verts[w1 * k + offset1].xyz, grid1->heightLodError[k]);
    }
    if (touched) {
      grid2->errorsShared = 2;
      // Begins again at start and not at the current position, because surfaces that did not match
      // grid 1 may match grid 2.
      stack[depth++] = {grid2, start};
    }
  }
  ri.Hunk_FreeTempMemory(stack);
}

}  // namespace

// For grids in zone memory only. The vertexes share the record's block and need no free of their
// own.
void R_DeleteGridSurface(gridSurface_t *grid) {
  ri.Free(grid->widthLodError);
  ri.Free(grid->heightLodError);
  ri.Free(grid);
}

// Splits each curved span until it is flat enough, moves control points onto the curve, drops the
// middles of straight spans and turns the grid so that it is at least as wide as tall. points
// holds width by height vertexes, row by row.
gridSurface_t *R_BuildPatchGrid(int32_t width, int32_t height, const drawVert_t *points) {
  for (int32_t i = 0; i < width; i++) {
    for (int32_t j = 0; j < height; j++) ctrl[j][i] = points[j * width + i];
  }
  // The first pass splits along the columns. The swap at its end lets the same code do the rows,
  // and the second swap restores the axes.
  for (int dir = 0; dir < 2; dir++) {
    for (int32_t j = 0; j < MAX_GRID_SIZE; j++) errorTable[dir][j] = 0;
    for (int32_t j = 0; j + 2 < width; j += 2) {
      float maxLen = 0;
      for (int32_t i = 0; i < height; i++) {
        vec3_t midxyz, dir3, projected;
        for (int l = 0; l < 3; l++) {
          // The curve's own middle, (a + 2b + c) / 4, for end points a and c and control point b.
          midxyz[l] = (ctrl[i][j].xyz[l] + ctrl[i][j + 1].xyz[l] * 2 + ctrl[i][j + 2].xyz[l]) * 0.25f;
        }
        VectorSubtract(ctrl[i][j + 2].xyz, ctrl[i][j].xyz, dir3);
        VectorNormalize(dir3);
        // Takes away the part along the chord. What is left is the distance by which the curve
        // leaves the straight line, and the worst row decides for the column.
        VectorSubtract(midxyz, ctrl[i][j].xyz, midxyz);
        const float d = DotProduct(midxyz, dir3);
        VectorScale(dir3, d, projected);
        VectorSubtract(midxyz, projected, midxyz);
        const float len = DotProduct(midxyz, midxyz);
        if (len > maxLen) maxLen = len;
      }
      // The value compared is a square, so this means less than 0.1 unit off the chord. 999 marks
      // the middle column for removal further down.
      if (maxLen < 0.01f) {
        errorTable[dir][j + 1] = 999;
        continue;
      }
      const float len = sqrtf(maxLen);
      // Flat enough, or no room for two more columns. The error is the inverse of the distance: 8
      // units off gives 0.125, and flatter spans give larger values.
      if (width + 2 > MAX_GRID_SIZE || len <= r_subdivisions->value) {
        errorTable[dir][j + 1] = 1.0f / len;
        continue;
      }
      // After the split the curve's middle stands at j + 2, and leaving it out would cost the
      // distance just measured.
      errorTable[dir][j + 2] = 1.0f / len;
      width += 2;
      for (int32_t i = 0; i < height; i++) {
        drawVert_t prev = ctrl[i][j], next = ctrl[i][j + 1], mid;
        R_WorldVertexMidpoint(&ctrl[i][j], &ctrl[i][j + 1], &prev);
        R_WorldVertexMidpoint(&ctrl[i][j + 1], &ctrl[i][j + 2], &next);
        mid = prev;
        R_WorldVertexMidpoint(&prev, &next, &mid);
        // Opens a gap of two columns, working from the far end so that nothing is overwritten
        // before it is copied. For j = 0, columns 0 1 2 become 0, prev, mid, next, and old column
        // 2 at index 4.
        for (int32_t k = width - 1; k > j + 3; k--) ctrl[i][k] = ctrl[i][k - 2];
        ctrl[i][j + 1] = prev;
        ctrl[i][j + 2] = mid;
        ctrl[i][j + 3] = next;
      }
      // Cancels the loop's own step, so the left half is measured next and split again if needed.
      j -= 2;
    }
    R_SwapGridAxes(width, height, ctrl);
    const int32_t t = width;
    width = height;
    height = t;
  }

  // the odd points are control points: move them onto the curve
  for (int32_t i = 0; i < width; i++) {
    for (int32_t j = 1; j < height - 1; j += 2) {
      drawVert_t prev = ctrl[j][i], next = ctrl[j][i];
      // Two averages give (a + 2b + c) / 4: a control point at 8 between neighbours at 0 gives 4
      // and 4, and so lands at 4. The neighbours have even numbers and are not moved in this pass,
      // so the order does not matter.
      R_WorldVertexMidpoint(&ctrl[j][i], &ctrl[j + 1][i], &prev);
      R_WorldVertexMidpoint(&ctrl[j][i], &ctrl[j - 1][i], &next);
      R_WorldVertexMidpoint(&prev, &next, &ctrl[j][i]);
    }
  }
  for (int32_t j = 0; j < height; j++) {
    for (int32_t i = 1; i < width - 1; i += 2) {
      drawVert_t prev = ctrl[j][i], next = ctrl[j][i];
      R_WorldVertexMidpoint(&ctrl[j][i], &ctrl[j][i + 1], &prev);
      R_WorldVertexMidpoint(&ctrl[j][i], &ctrl[j][i - 1], &next);
      R_WorldVertexMidpoint(&prev, &next, &ctrl[j][i]);
    }
  }

  // straight lines need no middle points
  for (int32_t j = 1; j < width - 1; j++) {
    // Marks are set on odd lines only, so two never stand side by side. The line that slides into
    // place j is an even one, and the loop may step past it.
    if (errorTable[0][j] != 999) continue;
    for (int32_t k = j + 1; k < width; k++) {
      for (int32_t i = 0; i < height; i++) ctrl[i][k - 1] = ctrl[i][k];
      errorTable[0][k - 1] = errorTable[0][k];
    }
    width--;
  }
  for (int32_t j = 1; j < height - 1; j++) {
    if (errorTable[1][j] != 999) continue;
    for (int32_t k = j + 1; k < height; k++) {
      for (int32_t i = 0; i < width; i++) ctrl[k - 1][i] = ctrl[k][i];
      errorTable[1][k - 1] = errorTable[1][k];
    }
    height--;
  }

  if (height > width) {
    // wider than tall, so the tessellator's strips run the long way
    R_SwapGridAxes(width, height, ctrl);
    // The error tables change places along with the axes, so both are copied before either is
    // overwritten.
    float rows[MAX_GRID_SIZE], columns[MAX_GRID_SIZE];
    memcpy(rows, errorTable[1], sizeof(rows));
    memcpy(columns, errorTable[0], sizeof(columns));
    const int32_t t = width;
    width = height;
    height = t;
    for (int32_t i = 0; i < height; i++) errorTable[1][i] = columns[i];
    // Read backwards to agree with the mirroring below. Swapping the axes alone would turn the
    // patch inside out; reversing the columns restores the side it faces.
    for (int32_t i = 0; i < width; i++) errorTable[0][i] = rows[width - 1 - i];
    for (int32_t i = 0; i < height; i++) {
      for (int32_t j = 0; j < width / 2; j++) {
        const drawVert_t t2 = ctrl[i][j];
        ctrl[i][j] = ctrl[i][width - 1 - j];
        ctrl[i][width - 1 - j] = t2;
      }
    }
  }
  // Comes last because lines have been moved, dropped and mirrored since the points were read.
  R_ComputeGridNormals(width, height, ctrl);
  return R_NewGridSurface(width, height, ctrl, errorTable);
}

void R_LoadPatchSurface(const byte *in, const bspFile_t *file, worldSurface_t *surf) {
  const int32_t shaderNum = R_ReadInt(in, 0), lightmapNum = R_SurfaceLightmapNum(in);
  float offset[2];
  surf->shader = R_SurfaceShader(shaderNum, lightmapNum, qfalse, offset);
  // Refused as the collision model refuses them, drawn or not: a quadratic mesh has an
  // odd number of rows and columns, at least three of each, and its points are the
  // surface's own vertexes (the record's range lies inside the lump).
  const int32_t width = R_ReadInt(in, 24), height = R_ReadInt(in, 25);
  const int32_t number = (int32_t)(surf - trw.world.surfaces);
  // The limits on each side are tested before the product is formed, so the product cannot
  // overflow.
  if (width < 3 || height < 3 || !(width & 1) || !(height & 1) || width > MAX_GRID_SIZE ||
      height > MAX_GRID_SIZE || width * height > MAX_PATCH_POINTS) {
    R_WorldDrop("R_LoadSurfaces: %s: patch %i has bad size %ix%i", trw.world.name, number, width,
                height);
  }
  const int32_t numVerts = R_ReadInt(in, 4);
  if (width * height > numVerts) {
    R_WorldDrop("R_LoadSurfaces: %s: patch %i has %ix%i points but %i vertexes", trw.world.name,
                number, width, height, numVerts);
  }
  if (trw.world.shaders[shaderNum].surfaceFlags & SURF_NODRAW_FLAG) {
    // Leaves before a grid is built, so there is nothing here to stitch or free.
    surf->data = &skipSurface;
    return;
  }
  const int32_t firstVert = R_ReadInt(in, 3);
  // Large enough for the size accepted above, and reused by each patch in turn.
  static drawVert_t points[MAX_PATCH_POINTS];
  const byte *vertIn = file->base + file->lumpOffset[LUMP_DRAWVERTS] + (int64_t)firstVert * BSP_VERTEX_SIZE;
  for (int32_t i = 0; i < width * height; i++) {
    R_CopyWorldVertex(vertIn + (int64_t)i * BSP_VERTEX_SIZE, &points[i], lightmapNum, offset);
  }
  gridSurface_t *grid = R_BuildPatchGrid(width, height, points);
  // From here until the move to the hunk, R_FreePendingGrids has zone memory to release.
  trw.gridsInZone = qtrue;
  surf->data = &grid->surfaceType;
  // the LoD group: every patch of one object carries the object's bounds
  vec3_t bounds[2];
  for (int i = 0; i < 3; i++) {
    bounds[0][i] = R_ReadFloat(in, 15 + i);
    bounds[1][i] = R_ReadFloat(in, 18 + i);
  }
  VectorAdd(bounds[0], bounds[1], grid->lodOrigin);
  VectorScale(grid->lodOrigin, 0.5f, grid->lodOrigin);
  vec3_t d;
  VectorSubtract(bounds[0], grid->lodOrigin, d);
  // Distance from the centre to a corner, half the diagonal of the bounds.
  grid->lodRadius = VectorLength(d);
}

void R_StitchAllPatches(void) {
  const int32_t count = trw.world.numSurfaces;
  int32_t stitches = 0;
  bool touched;
  // Repeats until a full pass finds no grid waiting, since grids that gained a line are waiting
  // again. It ends because each insertion adds a line and none takes a grid past MAX_GRID_SIZE.
  do {
    touched = false;
    for (int32_t i = 0; i < count; i++) {
      gridSurface_t *grid1 = R_GridOf(i);
      if (!grid1 || grid1->stitched) continue;
      // Set before the pairs are tried: if this grid is itself replaced, the new one starts
      // unmarked and is taken up in the next pass.
      grid1->stitched = 1;
      touched = true;
      for (int32_t j = 0; j < count; j++) {
        const gridSurface_t *grid2 = R_GridOf(j);
        // Grid 1 is looked up again for each j, as pairing it with itself may have replaced it.
        if (!grid2 || !R_SameLodGroup(R_GridOf(i), grid2)) continue;
        while (R_StitchGridPair(i, j)) stitches++;
      }
    }
  } while (touched);
  ri.Print(PRINT_ALL, "stitched %d LoD cracks\n", stitches);

  // Runs after all stitching, because errors are matched by edge points and those must be final.
  for (int32_t i = 0; i < count; i++) {
    gridSurface_t *grid = R_GridOf(i);
    if (!grid || grid->errorsShared) continue;
    grid->errorsShared = 2;
    // Starting at i + 1 misses nothing: earlier grids are all marked by now, either as a start or
    // by taking errors.
    R_ShareAllLodErrors(i + 1, grid);
  }
}

void R_MovePatchSurfacesToHunk(void) {
  for (int32_t i = 0; i < trw.world.numSurfaces; i++) {
    gridSurface_t *grid = R_GridOf(i);
    if (!grid) continue;
    const int64_t bytes = R_GridRecordBytes(grid->width, grid->height);
    gridSurface_t *copy = (gridSurface_t *)ri.Hunk_Alloc((int32_t)bytes, 1);
    memcpy(copy, grid, (size_t)bytes);
    // The copied pointer still aims into the old zone block, so it is set to the vertexes behind
    // the new record. The error tables get blocks of their own.
    copy->verts = (drawVert_t *)(copy + 1);
    copy->widthLodError = (float *)ri.Hunk_Alloc(grid->width * 4, 1);
    memcpy(copy->widthLodError, grid->widthLodError, (size_t)grid->width * 4);
    copy->heightLodError = (float *)ri.Hunk_Alloc(grid->height * 4, 1);
    memcpy(copy->heightLodError, grid->heightLodError, (size_t)grid->height * 4);
    // The world is pointed at the copy before the zone grid is freed.
    trw.world.surfaces[i].data = &copy->surfaceType;
    R_DeleteGridSurface(grid);
  }
  // The grids now belong to the hunk, and R_FreePendingGrids must not hand them to the zone's
  // free.
  trw.gridsInZone = qfalse;
}

void R_FreePendingGrids(void) {
  // Does nothing once the grids have moved, or when no surfaces exist, so it may be called at
  // either stage.
  if (!trw.gridsInZone || !trw.world.surfaces) return;
  for (int32_t i = 0; i < trw.world.numSurfaces; i++) {
    gridSurface_t *grid = R_GridOf(i);
    if (!grid) continue;
    // Cleared first, so that the table holds no pointer to a freed grid and a later lookup gives
    // null.
    trw.world.surfaces[i].data = nullptr;
    R_DeleteGridSurface(grid);
  }
  trw.gridsInZone = qfalse;
}
