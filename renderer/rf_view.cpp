// Views: the viewer's frame, the projection and its depth terms, the frustum, the
// culling tests, the transforms, and the views of portals and mirrors.
#include <cmath>
#include <cstring>

#include "renderer/rf_tess.h"
#include "renderer/rf_view.h"

// Turns a view description into a sorted slice of draw surfaces and a queued draw command.
// R_RenderOneView copies its parameters into tr.viewParms, derives the eye matrix, projection and
// frustum, collects surfaces, and sorts them before searching for portals. A portal or mirror
// makes R_RenderPortalView build a second view and call R_RenderOneView again, so the nested
// command is queued before the outer one. Shared state is tr.viewParms, trv.ori (the frame the
// local-space helpers read) and the tess batch, which carries portal vertices from the visibility
// test to the scissor. Depth terms wait for the world pass because they read the visible bounds.
viewFront_t trv;

namespace {

// Turns x forward, y left, z up into the eye space of the back end.
const float flipMatrix[16] = {0, 0, -1, 0, -1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1};

// The normal must have unit length, since the culling tests compare distances from these planes
// with sphere radii.
void SetSidePlane(plane_t *plane, const vec3_t normal, const vec3_t origin) {
  VectorCopy(normal, plane->normal);
  plane->dist = DotProduct(origin, normal);
  plane->type = PLANE_NON_AXIAL;
  SetPlaneSignbits(plane);
}

// (a, b) divided by its length.
void Norm2(double a, double b, float *p, float *q) {
  const double len = sqrt(a * a + b * b);
  *p = len > 0.0 ? (float)(a / len) : 0.0f;
  *q = len > 0.0 ? (float)(b / len) : 0.0f;
}

// Zero stays zero, so a plane with no tilt along a screen axis picks the middle of that axis in
// the oblique setup, not a corner.
float Sign(float v) { return v > 0.0f ? 1.0f : (v < 0.0f ? -1.0f : 0.0f); }

// The depth terms of the projection for the view's far distance.
void SetupDepthTerms(viewParms_t *vp) {
  const float n = r_znear->value;
  if (tr.refdef.flags & RDF_NOWORLDMODEL) {
    vp->zFar = 2048.0f;
  } else {
    float best = 0.0f;
    // The far distance is that of the farthest corner of the visible bounds: bit k of i picks the
    // minimum or maximum on axis k. Squared lengths are compared, so one square root is enough.
    for (int i = 0; i < 8; i++) {
      vec3_t corner;
      for (int k = 0; k < 3; k++) {
        corner[k] = vp->visBounds[(i >> k) & 1][k] - vp->orientation.origin[k];
      }
      const float d = DotProduct(corner, corner);
      if (d > best) best = d;
    }
    vp->zFar = sqrtf(best);
  }
  // A far plane at or inside the near one would divide by zero.
  if (!(vp->zFar >= n + 1.0f)) vp->zFar = n + 1.0f;
  // Depth runs backwards, 1 at the near plane and 0 at the far one. With n = 1 and zFar = 3, m[10]
  // is 0.5 and m[14] is 1.5: eye z = -1 gives 1.5 - 0.5 = 1 over w = 1, and eye z = -3 gives 1.5 -
  // 1.5 = 0.
  float *m = vp->projectionMatrix;
  const float depth = vp->zFar - n;
  m[2] = 0.0f;
  m[6] = 0.0f;
  m[10] = n / depth;
  m[14] = n * vp->zFar / depth;
}

// Oblique clipping: the near plane becomes the portal plane.
void SetupObliqueNearPlane(viewParms_t *vp) {
  const float *L = vp->orientation.axis[1], *U = vp->orientation.axis[2];
  const float *F = vp->orientation.axis[0];
  const float *N = vp->portalPlane.normal;
  // Eye x runs along -L, eye y along U and eye z along -F, so the plane's normal in eye space is
  // (-a, b, -c), and w is the signed distance of the eye from the plane.
  const float a = DotProduct(L, N), b = DotProduct(U, N), c = DotProduct(F, N);
  const float w = DotProduct(vp->orientation.origin, N) - vp->portalPlane.dist;
  float *m = vp->projectionMatrix;
  const float qx = (Sign(-a) + m[8]) / m[0];
  const float qy = (Sign(b) + m[9]) / m[5];
  const float denom = qx * -a + qy * b + c - w / r_znear->value;
  // A plane seen edge-on gives no oblique plane; the ordinary near plane stays.
  if (denom == 0.0f || !std::isfinite(denom)) return;
  const float k = 2.0f / denom;
  const float e[4] = {a * k, -b * k, c * k - 1.0f, -w * k};
  // The terms are tested before any is stored, so a failure leaves the ordinary depth terms whole.
  for (float v : e) {
    if (!std::isfinite(v)) return;
  }
  // Clip z becomes clip w minus k times the point's distance from the portal plane. A point on
  // that plane therefore gets depth 1, the value the ordinary near plane has.
  m[2] = e[0];
  m[6] = e[1];
  m[10] = e[2];
  m[14] = e[3];
}

void MakeIdentityFrame(coordFrame_t *f) {
  memset(f, 0, sizeof(*f));
  f->axis[0][0] = f->axis[1][1] = f->axis[2][2] = 1.0f;
}

// The first scene entity marking a portal within 64 units of the plane.
const sceneEntity_t *FindPortalEntity(const plane_t *plane) {
  for (int32_t i = 0; i < tr.refdef.numEntities; i++) {
    const sceneEntity_t *e = &tr.refdef.entities[i];
    if (e->e.reType != RT_PORTALSURFACE) continue;
    const float d = DotProduct(e->e.origin, plane->normal) - plane->dist;
    // The test takes both sides of the plane, and the first match wins even if a later entity lies
    // closer.
    if (d > 64.0f || d < -64.0f) continue;
    return e;
  }
  return nullptr;
}

// Narrows a scissor to the screen rectangle of the batch's vertices.
void PortalScissor(const coordFrame_t *ori, viewParms_t *parms) {
  float mvp[16];
  // The product takes batch vertices straight to clip space, so ori must be the frame those
  // vertices are stored in.
  R_MultiplyMatrix4(ori->modelMatrix, tr.viewParms.projectionMatrix, mvp);
  // The rectangle starts inside out, so the first projected vertex sets both ends of each range.
  float minX = 1.0f, minY = 1.0f, maxX = -1.0f, maxY = -1.0f;
  for (int32_t i = 0; i < tess.numVertexes; i++) {
    const float *v = tess.xyz[i];
    float clip[4];
    for (int r = 0; r < 4; r++) {
      clip[r] = v[0] * mvp[r] + v[1] * mvp[4 + r] + v[2] * mvp[8 + r] + mvp[12 + r];
    }
    // Only points in front of the eye can be divided by w; behind it the division would flip them
    // to the opposite side of the screen.
    if (clip[3] > 0.0f) {
      float x = clip[0] / clip[3], y = clip[1] / clip[3];
      if (clip[0] > clip[3]) x = 1.0f;
      if (clip[0] < -clip[3]) x = -1.0f;
      if (clip[1] > clip[3]) y = 1.0f;
      if (clip[1] < -clip[3]) y = -1.0f;
      if (x < minX) minX = x;
      if (x > maxX) maxX = x;
      if (y < minY) minY = y;
      if (y > maxY) maxY = y;
      continue;
    }
    float d[4];
    for (int p = 0; p < 4; p++) {
      d[p] = DotProduct(v, tr.viewParms.frustum[p].normal) - tr.viewParms.frustum[p].dist;
    }
    // A vertex behind the eye widens the rectangle to the screen edge whose frustum plane it
    // fails: plane 0 is the right edge, 1 the left, 2 the bottom and 3 the top. If it fails both
    // planes of a pair, the one it is farther behind decides.
    if (d[0] <= 0.0f && d[1] <= 0.0f) {
      if (d[0] < d[1]) maxX = 1.0f; else minX = -1.0f;
    } else if (d[0] <= 0.0f) {
      maxX = 1.0f;
    } else if (d[1] <= 0.0f) {
      minX = -1.0f;
    }
    if (d[2] <= 0.0f && d[3] <= 0.0f) {
      if (d[2] < d[3]) minY = -1.0f; else maxY = 1.0f;
    } else if (d[2] <= 0.0f) {
      minY = -1.0f;
    } else if (d[3] <= 0.0f) {
      maxY = 1.0f;
    }
  }
  const double w = tr.viewParms.viewport[2], h = tr.viewParms.viewport[3];
  // The low edge rounds down and the high edge up by half a pixel. For a width of 640, minX = -0.5
  // gives 159.5, cut to 159, and maxX = 0.5 gives 480.5, cut to 480, so the scissor is 321 wide.
  // At minX = -1 the -0.5 truncates to 0.
  const int32_t x0 = (int32_t)(((minX + 1.0) * w - 1.0) * 0.5);
  const int32_t y0 = (int32_t)(((minY + 1.0) * h - 1.0) * 0.5);
  parms->scissor[0] = tr.viewParms.viewport[0] + x0;
  parms->scissor[1] = tr.viewParms.viewport[1] + y0;
  parms->scissor[2] = (int32_t)(((maxX + 1.0) * w + 1.0) * 0.5) - x0;
  parms->scissor[3] = (int32_t)(((maxY + 1.0) * h + 1.0) * 0.5) - y0;
}

// Tessellates a portal surface and tells whether any of it faces the viewer on screen;
// shortest gets the squared distance of the nearest triangle.
bool PortalOnScreen(const drawSurf_t *ds, shader_t *shader, int32_t fog, float *shortest) {
  // The surface function writes into the shared batch, so the current entity, frame and shader are
  // set up before it is called through the type tag at the start of the surface.
  backEnd.currentEntity = &backEnd.worldEntity;
  backEnd.ori = tr.viewParms.world;
  RB_BeginSurface(shader, fog);
  tess.numIndexes = tess.numVertexes = 0;
  rb_surfaceTable[*(const int32_t *)ds->surface](ds->surface);
  // Each bit stands for one clip plane. A bit that survives the AND means the vertices all lie
  // beyond that same plane, so the surface can't be seen.
  uint32_t common = ~0u;
  for (int32_t i = 0; i < tess.numVertexes; i++) {
    vec4_t eye, clip;
    R_ModelPointToClip(tess.xyz[i], tr.viewParms.world.modelMatrix,
                       tr.viewParms.projectionMatrix, eye, clip);
    uint32_t flags = 0;
    if (clip[0] >= clip[3]) flags |= 0x1;
    if (clip[0] <= -clip[3]) flags |= 0x2;
    if (clip[1] >= clip[3]) flags |= 0x4;
    if (clip[1] <= -clip[3]) flags |= 0x8;
    if (clip[2] >= clip[3]) flags |= 0x10;
    if (clip[2] <= -clip[3]) flags |= 0x20;
    common &= flags;
  }
  bool onScreen = false;
  *shortest = 100000000.0f;
  if (tess.numVertexes > 0 && !common) {
    for (int32_t i = 0; i + 2 < tess.numIndexes; i += 3) {
      const float *v = tess.xyz[tess.indexes[i]];
      vec3_t delta;
      VectorSubtract(v, tr.viewParms.orientation.origin, delta);
      const float len = DotProduct(delta, delta);
      if (len < *shortest) *shortest = len;
      // delta points from the eye to the triangle, so a negative product means the normal points
      // back at the viewer. Only the first vertex of each triangle is sampled.
      if (DotProduct(delta, tess.normal[tess.indexes[i]]) < 0.0f) onScreen = true;
    }
  }
  // The vertices stay in the batch because PortalScissor still needs them; the caller must clear
  // numVertexes on each way out.
  tess.numIndexes = 0;
  return onScreen;
}

}  // namespace

// ---------------------------------------------------------------- transforms

void R_MultiplyMatrix4(const float *a, const float *b, float *out) {
  for (int i = 0; i < 4; i++) {
    for (int j = 0; j < 4; j++) {
      out[i * 4 + j] = a[i * 4 + 0] * b[0 * 4 + j] + a[i * 4 + 1] * b[1 * 4 + j] +
                       a[i * 4 + 2] * b[2 * 4 + j] + a[i * 4 + 3] * b[3 * 4 + j];
    }
  }
}

// Reads the frame in trv.ori, so the caller must load the right entity or world frame first. With
// the identity frame of the world the point comes back unchanged.
void R_WorldPointFromLocal(const vec3_t local, vec3_t world) {
  const coordFrame_t &o = trv.ori;
  for (int k = 0; k < 3; k++) {
    world[k] = local[0] * o.axis[0][k] + local[1] * o.axis[1][k] + local[2] * o.axis[2][k] +
               o.origin[k];
  }
}

// Leaves out the origin, as directions don't move with the entity. Scaled axes scale the result
// too.
void R_LocalDirToWorld(const vec3_t local, vec3_t world) {
  const coordFrame_t &o = trv.ori;
  for (int k = 0; k < 3; k++) {
    world[k] = local[0] * o.axis[0][k] + local[1] * o.axis[1][k] + local[2] * o.axis[2][k];
  }
}

void R_ModelPointToClip(const vec3_t point, const float *modelView, const float *projection,
                        vec4_t eye, vec4_t clip) {
  for (int r = 0; r < 4; r++) {
    eye[r] = point[0] * modelView[r] + point[1] * modelView[4 + r] +
             point[2] * modelView[8 + r] + modelView[12 + r];
  }
  for (int r = 0; r < 4; r++) {
    clip[r] = eye[0] * projection[r] + eye[1] * projection[4 + r] + eye[2] * projection[8 + r] +
              eye[3] * projection[12 + r];
  }
}

// clip[3] must not be zero. Window x and y count from the viewport's corner, not the screen's, and
// are rounded to whole pixels: ndc x = 0 in a 640-wide viewport gives 320.5, cut to 320.
void R_ClipToWindowCoords(const vec4_t clip, const viewParms_t *parms, vec4_t ndc,
                          vec4_t window) {
  ndc[0] = clip[0] / clip[3];
  ndc[1] = clip[1] / clip[3];
  ndc[2] = (clip[2] + clip[3]) * 0.5f / clip[3];
  ndc[3] = 1.0f;
  window[0] = (float)(int32_t)(0.5f * (1.0f + ndc[0]) * (float)parms->viewport[2] + 0.5f);
  window[1] = (float)(int32_t)(0.5f * (1.0f + ndc[1]) * (float)parms->viewport[3] + 0.5f);
  window[2] = ndc[2];
  window[3] = 1.0f;
}

// Measures the vector along each axis of one frame and rebuilds it along the matching axis of the
// other. out is cleared first, so it must not be the same array as in.
void R_TransferVectorBetweenAxes(const vec3_t in, const vec3_t from[3], const vec3_t to[3],
                                 vec3_t out) {
  VectorClear(out);
  for (int i = 0; i < 3; i++) {
    const float d = DotProduct(in, from[i]);
    VectorMA(out, d, to[i], out);
  }
}

void R_PlaneFromSurface(const void *surface, plane_t *plane) {
  memset(plane, 0, sizeof(*plane));
  // The fallback for a null, unknown or malformed surface is the plane x = 0, so callers get a
  // unit normal even then.
  plane->normal[0] = 1.0f;
  if (!surface) {
    return;
  }
  switch (*(const int32_t *)surface) {
    case SF_FACE:
      // The stored plane: normal then distance, as plane_t begins.
      memcpy(plane, &((const faceSurface_t *)surface)->plane, 4 * sizeof(float));
      break;
    case SF_TRIANGLES: {
      const triangleSurface_t *t = (const triangleSurface_t *)surface;
      if (t->numIndexes >= 3 && t->numVerts > 0) {
        const int32_t i0 = t->indexes[0], i1 = t->indexes[1], i2 = t->indexes[2];
        // Indexes are checked against the vertex count before use; a bad triangle leaves the
        // fallback plane.
        if (i0 >= 0 && i1 >= 0 && i2 >= 0 && i0 < t->numVerts && i1 < t->numVerts && i2 < t->numVerts) {
          PlaneFromPoints(plane, t->verts[i0].xyz, t->verts[i1].xyz, t->verts[i2].xyz);
        }
      }
      break;
    }
    case SF_POLY: {
      const scenePoly_t *p = (const scenePoly_t *)surface;
      if (p->numVerts >= 3) {
        PlaneFromPoints(plane, p->verts[0].xyz, p->verts[1].xyz, p->verts[2].xyz);
      }
      break;
    }
    default:
      break;
  }
  plane->type = PLANE_NON_AXIAL;
  SetPlaneSignbits(plane);
}

// ---------------------------------------------------------------- orientation and projection

void R_SetupViewerOrientation(void) {
  viewParms_t *vp = &tr.viewParms;
  coordFrame_t *ori = &trv.ori;
  MakeIdentityFrame(ori);
  VectorCopy(vp->orientation.origin, ori->viewOrigin);
  float viewer[16];
  const float *origin = vp->orientation.origin;
  // The axes fill the rotation and the last row moves the eye to zero. With the eye at (10, 0, 0)
  // looking along x, the world point (15, 0, 0) becomes 5 forward, which the flip turns into eye z
  // = -5.
  for (int i = 0; i < 3; i++) {
    const float *ax = vp->orientation.axis[i];
    viewer[0 + i] = ax[0];
    viewer[4 + i] = ax[1];
    viewer[8 + i] = ax[2];
    viewer[12 + i] = -DotProduct(ax, origin);
  }
  viewer[3] = viewer[7] = viewer[11] = 0.0f;
  viewer[15] = 1.0f;
  R_MultiplyMatrix4(viewer, flipMatrix, ori->modelMatrix);
  vp->world = *ori;
}

// Fills only the x, y and w terms; the depth terms stay zero until SetupDepthTerms runs. The
// frustum is built from dest->orientation, which must be set already.
void R_SetupProjectionMatrix(viewParms_t *dest, float zProj, qboolean computeFrustum) {
  float s = 0.0f;
  if (r_stereoSeparation->value != 0.0f) {
    if (dest->stereoFrame == 1) s = zProj / r_stereoSeparation->value;
    else if (dest->stereoFrame == 2) s = -zProj / r_stereoSeparation->value;
  }
  // Half the image size at distance zProj; dividing by 360 rather than 180 halves the angle. A
  // fovX of 90 gives xmax = zProj, hence m[0] = 1.
  const float ymax = (float)(zProj * tan((double)dest->fovY * M_PI / 360.0));
  const float xmax = (float)(zProj * tan((double)dest->fovX * M_PI / 360.0));
  float *m = dest->projectionMatrix;
  memset(m, 0, 16 * sizeof(float));
  m[0] = zProj / xmax;
  m[5] = zProj / ymax;
  m[8] = s / xmax;
  m[12] = zProj * s / xmax;
  m[11] = -1.0f;
  if (!computeFrustum) {
    return;
  }
  const float *F = dest->orientation.axis[0], *L = dest->orientation.axis[1];
  const float *U = dest->orientation.axis[2];
  vec3_t origin;
  VectorCopy(dest->orientation.origin, origin);
  if (s != 0.0f) VectorMA(origin, s, L, origin);
  float p, q;
  vec3_t n;
  // Side normals point into the view. At fovX 90 without stereo, p and q are both about 0.707, so
  // the right-hand plane's normal leans equally forward and left, and a point on the right edge
  // gives zero.
  Norm2(xmax + s, zProj, &p, &q);
  for (int k = 0; k < 3; k++) n[k] = p * F[k] + q * L[k];
  SetSidePlane(&dest->frustum[0], n, origin);
  Norm2(xmax - s, zProj, &p, &q);
  for (int k = 0; k < 3; k++) n[k] = p * F[k] - q * L[k];
  SetSidePlane(&dest->frustum[1], n, origin);
  Norm2(ymax, zProj, &p, &q);
  for (int k = 0; k < 3; k++) n[k] = p * F[k] + q * U[k];
  SetSidePlane(&dest->frustum[2], n, origin);
  for (int k = 0; k < 3; k++) n[k] = p * F[k] - q * U[k];
  SetSidePlane(&dest->frustum[3], n, origin);
  SetSidePlane(&dest->frustum[4], F, origin);
  // Moves the plane from the eye forward to the near distance. The culling tests here loop over
  // the four side planes only.
  dest->frustum[4].dist += r_znear->value;
}

void R_SetupEntityOrientation(const sceneEntity_t *ent, const viewParms_t *parms,
                              coordFrame_t *ori) {
  const refEntity_t &e = ent->e;
  VectorCopy(e.origin, ori->origin);
  for (int i = 0; i < 3; i++) VectorCopy(e.axis[i], ori->axis[i]);
  float m[16];
  for (int i = 0; i < 3; i++) {
    m[i * 4 + 0] = e.axis[i][0];
    m[i * 4 + 1] = e.axis[i][1];
    m[i * 4 + 2] = e.axis[i][2];
    m[i * 4 + 3] = 0.0f;
  }
  m[12] = e.origin[0];
  m[13] = e.origin[1];
  m[14] = e.origin[2];
  m[15] = 1.0f;
  // Entity to world first, then world to eye, which is why parms->world must belong to this same
  // view.
  R_MultiplyMatrix4(m, parms->world.modelMatrix, ori->modelMatrix);
  vec3_t delta;
  VectorSubtract(parms->orientation.origin, e.origin, delta);
  float k = 1.0f;
  if (e.scaledAxes) {
    // The first axis's length stands for all three. A zero-length axis puts the view origin at
    // zero instead of dividing by zero.
    const float len = VectorLength(e.axis[0]);
    k = len != 0.0f ? 1.0f / len : 0.0f;
  }
  for (int i = 0; i < 3; i++) ori->viewOrigin[i] = DotProduct(delta, e.axis[i]) * k;
}

// Other entity types get the world's frame, so their surfaces are treated as being in world space.
void R_OrientationForEntity(const sceneEntity_t *ent, const viewParms_t *parms,
                            coordFrame_t *ori) {
  if (ent->e.reType == RT_MODEL) {
    R_SetupEntityOrientation(ent, parms, ori);
  } else {
    *ori = parms->world;
  }
}

// ---------------------------------------------------------------- culling

int32_t R_CullLocalBounds(const vec3_t mins, const vec3_t maxs) {
  if (r_nocull->integer) {
    return CULL_CLIP;
  }
  vec3_t corners[8];
  for (int i = 0; i < 8; i++) {
    const vec3_t local = {(i & 1) ? maxs[0] : mins[0], (i & 2) ? maxs[1] : mins[1],
                          (i & 4) ? maxs[2] : mins[2]};
    R_WorldPointFromLocal(local, corners[i]);
  }
  bool clipped = false;
  for (int p = 0; p < 4; p++) {
    const plane_t *plane = &tr.viewParms.frustum[p];
    bool front = false, back = false;
    for (int i = 0; i < 8; i++) {
      // A corner exactly on the plane counts as behind it.
      if (DotProduct(corners[i], plane->normal) > plane->dist) front = true;
      else back = true;
    }
    if (!front) return CULL_OUT;
    if (back) clipped = true;
  }
  return clipped ? CULL_CLIP : CULL_IN;
}

int32_t R_CullWorldSphere(const vec3_t point, float radius) {
  if (r_nocull->integer) {
    return CULL_CLIP;
  }
  bool clipped = false;
  for (int p = 0; p < 4; p++) {
    const plane_t *plane = &tr.viewParms.frustum[p];
    const float d = DotProduct(point, plane->normal) - plane->dist;
    // With radius 8, a distance of -9 is out, -8 to 8 is clipped, and 9 is inside this plane.
    if (d < -radius) return CULL_OUT;
    if (d <= radius) clipped = true;
  }
  return clipped ? CULL_CLIP : CULL_IN;
}

// Only the centre goes through the entity's frame; the radius is used as given, even when the axes
// are scaled.
int32_t R_CullLocalSphere(const vec3_t point, float radius) {
  vec3_t world;
  R_WorldPointFromLocal(point, world);
  return R_CullWorldSphere(world, radius);
}

int32_t R_CullSceneLight(const sceneLight_t *light) {
  if (r_nocull->integer) {
    return CULL_CLIP;
  }
  if (!light->linear) {
    return R_CullWorldSphere(light->transformed, light->radius);
  }
  bool clipped = false;
  const float r = light->radius;
  for (int p = 0; p < 4; p++) {
    const plane_t *plane = &tr.viewParms.frustum[p];
    const float d1 = DotProduct(light->transformed, plane->normal) - plane->dist;
    const float d2 = DotProduct(light->transformed2, plane->normal) - plane->dist;
    // A linear light is a thick line, so it is out only if both ends are beyond the same plane by
    // more than the radius; the points between them are then beyond it too.
    if (d1 < -r && d2 < -r) return CULL_OUT;
    if (d1 <= r || d2 <= r) clipped = true;
  }
  return clipped ? CULL_CLIP : CULL_IN;
}

// ---------------------------------------------------------------- the view

void R_CollectViewSurfaces(void) {
  viewParms_t *vp = &tr.viewParms;
  // Cleared here so a view without the world traversal gets the far distance of no leaf.
  for (int k = 0; k < 3; k++) {
    vp->visBounds[0][k] = 99999.0f;
    vp->visBounds[1][k] = -99999.0f;
  }
  R_AddWorldSurfacesForView();
  R_QueueScenePolys();
  // The order matters: the depth terms read the bounds after the world pass, and they overwrite
  // the same four matrix entries the oblique plane replaces, so the oblique step must come second.
  SetupDepthTerms(vp);
  if (vp->portalKind != VIEW_MAIN) {
    SetupObliqueNearPlane(vp);
  }
  if (r_drawentities->integer) {
    R_AddEntitySurfaces();
  }
}

void R_RenderOneView(const viewParms_t *parms) {
  // An empty viewport queues no command at all.
  if (parms->viewport[2] <= 0 || parms->viewport[3] <= 0) {
    return;
  }
  trv.viewCount++;
  tr.viewParms = *parms;
  tr.viewParms.frameSceneNum = tr.frameSceneNum;
  tr.viewParms.frameCount = tr.frameCount;
  tr.viewParms.isMirror = tr.viewParms.portalKind == VIEW_MIRROR ? qtrue : qfalse;
  // The view owns the draw surfaces from here on. The count is taken before any portal is
  // followed, because nested views append their own surfaces behind these.
  const int32_t first = tr.refdef.numDrawSurfs;

  R_SetupViewerOrientation();
  R_SetupProjectionMatrix(&tr.viewParms, r_zproj->value, qtrue);
  R_CollectViewSurfaces();

  const int32_t count = tr.refdef.numDrawSurfs - first;
  drawSurf_t *surfs = &tr.refdef.drawSurfs[first];
  // A view with no surfaces still queues its command, but there is nothing to sort or search for
  // portals.
  if (count <= 0) {
    rf->QueueDrawViewCommand(surfs, count);
    return;
  }
  R_RadixSort(surfs, count);

  for (int32_t i = 0; i < count; i++) {
    shader_t *shader;
    int32_t entityNum, fog;
    R_DecodeSortKey(surfs[i].sort, &shader, &entityNum, &fog);
    // Portal shaders have a sort of at most 1 and come first in key order, so the search stops at
    // the first shader above that.
    if (shader->sort > 1.0f) {
      break;
    }
    if (shader->sort == 0.0f) {
      ri.Error(ERR_DROP, "Shader '%s'with sort == SS_BAD", shader->name);
    }
    if (R_RenderPortalView(&surfs[i], entityNum)) {
      // With r_portalOnly the nested view's command stands alone and this view's is never queued.
      if (r_portalOnly->integer) {
        return;
      }
      // Further portals are followed only when both fast sky and the fast clear are on; otherwise
      // the first one drawn ends the search.
      if (!(r_fastsky->integer && be.status->fastClear)) {
        break;
      }
    }
  }

  if (r_dlightMode->integer) {
    for (int32_t i = 0; i < tr.refdef.numLights; i++) {
      if (tr.refdef.lights[i].head) R_SortLitSurfaces(&tr.refdef.lights[i]);
    }
  }
  rf->QueueDrawViewCommand(surfs, count);
}

// Returns true once the surface has led to a nested view. Only tr.viewParms is put back
// afterwards; trv.ori keeps the frame the nested view left there.
qboolean R_RenderPortalView(const drawSurf_t *drawSurf, int32_t entityNum) {
  // Stops the recursion after one level: a portal seen through another portal or mirror is not
  // followed.
  if (tr.viewParms.portalKind != VIEW_MAIN) {
    ri.Print(PRINT_DEVELOPER, "WARNING: recursive mirror/portal found\n");
    return qfalse;
  }
  if (r_noportals->integer >= 2) {
    return qfalse;
  }
  shader_t *shader;
  int32_t entity, fog;
  R_DecodeSortKey(drawSurf->sort, &shader, &entity, &fog);
  float shortest;
  if (!PortalOnScreen(drawSurf, shader, fog, &shortest)) {
    tess.numVertexes = 0;
    return qfalse;
  }

  // The portal's plane in the world, and the frame the scissor is measured in.
  plane_t plane;
  R_PlaneFromSurface(drawSurf->surface, &plane);
  if (entityNum != WORLD_ENTITY_NUM && entityNum < tr.refdef.numEntities) {
    R_OrientationForEntity(&tr.refdef.entities[entityNum], &tr.viewParms, &trv.ori);
    vec3_t n;
    R_LocalDirToWorld(plane.normal, n);
    // Brings an entity's plane into the world: a plane at distance 8 along x on an unrotated
    // entity at x = 100 ends up at 108.
    plane.dist += DotProduct(n, trv.ori.origin);
    VectorCopy(n, plane.normal);
  } else {
    trv.ori = tr.viewParms.world;
  }
  const sceneEntity_t *portal = FindPortalEntity(&plane);
  if (!portal) {
    tess.numVertexes = 0;
    return qfalse;
  }
  const refEntity_t &e = portal->e;
  // Equal origins mark a mirror; otherwise prevOrigin is where the portal's camera stands.
  const bool mirror = VectorCompare(e.prevOrigin, e.origin);
  if (!mirror) {
    // shortest is already squared, so the range is squared to match. Mirrors skip this block, so
    // they ignore the range and still draw with r_noportals at 1.
    if (shortest > shader->portalRange * shader->portalRange || r_noportals->integer) {
      tess.numVertexes = 0;
      return qfalse;
    }
  }

  coordFrame_t surface, camera;
  memset(&surface, 0, sizeof(surface));
  memset(&camera, 0, sizeof(camera));
  VectorCopy(plane.normal, surface.axis[0]);
  PerpendicularVector(surface.axis[1], surface.axis[0]);
  CrossProduct(surface.axis[0], surface.axis[1], surface.axis[2]);
  viewParms_t next = tr.viewParms;
  VectorCopy(e.prevOrigin, next.pvsOrigin);
  if (mirror) {
    VectorScale(plane.normal, plane.dist, surface.origin);
    VectorCopy(surface.origin, camera.origin);
    // Negating only the normal axis makes the transfer a reflection. With the plane at x = 100 and
    // the eye at x = 130, the offset 30 becomes -30 and the new eye is at 70.
    VectorSubtract(vec3_origin, surface.axis[0], camera.axis[0]);
    VectorCopy(surface.axis[1], camera.axis[1]);
    VectorCopy(surface.axis[2], camera.axis[2]);
    next.portalKind = VIEW_MIRROR;
  } else {
    // Slides the portal entity's origin along the normal onto the surface, so offsets are measured
    // from the plane itself.
    const float d = plane.dist - DotProduct(plane.normal, e.origin);
    VectorMA(e.origin, d, plane.normal, surface.origin);
    VectorCopy(e.prevOrigin, camera.origin);
    // Two axes are negated, which is a half turn and not a reflection: looking straight into the
    // surface means looking out along e.axis[0].
    VectorSubtract(vec3_origin, e.axis[0], camera.axis[0]);
    VectorSubtract(vec3_origin, e.axis[1], camera.axis[1]);
    VectorCopy(e.axis[2], camera.axis[2]);
    next.portalKind = VIEW_PORTAL;
    float degrees = 0.0f;
    bool roll = false;
    const double time = (double)tr.refdef.time;
    if (e.prevFrame) {
      // A nonzero frame is a steady turn rate: frame 30 at time 2000 gives 60 degrees. With frame
      // zero the camera swings 4 degrees either side of skinIndex.
      degrees = e.frame ? (float)(e.frame * time * 0.001)
                        : (float)(e.skinIndex + 4.0 * sin(time * 0.003));
      roll = true;
    } else if (e.skinIndex) {
      degrees = (float)e.skinIndex;
      roll = true;
    }
    if (roll) {
      vec3_t rolled;
      RotatePointAroundVector(rolled, camera.axis[0], camera.axis[1], degrees);
      VectorCopy(rolled, camera.axis[1]);
      // The third axis is rebuilt from the rolled one to keep the frame at right angles.
      CrossProduct(camera.axis[0], camera.axis[1], camera.axis[2]);
    }
  }

  // The new view gets copies of the lights when the frame has room for them.
  const int32_t n = tr.viewParms.numLights;
  // Without room, next keeps the pointer it copied and shares this view's lights. Raising
  // tr.numLights reserves the copies so that later views don't reuse them.
  if (n > 0 && tr.numLights + n <= MAX_DLIGHTS) {
    sceneLight_t *copies = &rl.frame->lights[tr.numLights];
    memmove(copies, tr.viewParms.lights, (size_t)n * sizeof(sceneLight_t));
    tr.numLights += n;
    next.lights = copies;
  }

  // Must come before numVertexes is cleared, as it reads the batch. Otherwise the nested view
  // keeps this view's scissor.
  if (tess.numVertexes > 2 && r_fastsky->integer && be.status->fastClear) {
    PortalScissor(&trv.ori, &next);
  }
  tess.numVertexes = 0;

  vec3_t delta;
  VectorSubtract(tr.viewParms.orientation.origin, surface.origin, delta);
  // The eye's offset from the surface, re-expressed in the camera's axes, becomes its offset from
  // the camera.
  R_TransferVectorBetweenAxes(delta, surface.axis, camera.axis, next.orientation.origin);
  VectorAdd(next.orientation.origin, camera.origin, next.orientation.origin);
  for (int i = 0; i < 3; i++) {
    R_TransferVectorBetweenAxes(tr.viewParms.orientation.axis[i], surface.axis, camera.axis,
                                next.orientation.axis[i]);
  }
  // For a mirror the two negations cancel and this is the surface's own normal; for a portal it is
  // e.axis[0]. Either way the plane passes through the camera origin.
  VectorSubtract(vec3_origin, camera.axis[0], next.portalPlane.normal);
  next.portalPlane.dist = DotProduct(camera.origin, next.portalPlane.normal);
  next.portalPlane.type = PLANE_NON_AXIAL;
  SetPlaneSignbits(&next.portalPlane);

  // R_RenderOneView overwrites tr.viewParms, and the outer view needs its own back to test further
  // portals.
  const viewParms_t saved = tr.viewParms;
  R_RenderOneView(&next);
  tr.viewParms = saved;
  return qtrue;
}
