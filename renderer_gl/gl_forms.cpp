// The OpenGL forms of front-end operations where this build differs: the image overview
// timed between two glFinish calls, a developer line per merged lightmap atlas, and the
// beam and axis entities drawn straight through GL instead of into the batch.
#include <cstring>

#include "renderer/rf_tess.h"
#include "renderer_gl/gl_local.h"

namespace {

enum : uint32_t { GL_LINES = 0x0001, GL_TRIANGLE_STRIP = 0x0005 };

void DrawBeam(const refEntity_t *e) {
  vec3_t direction, normalized, perpendicular;
  VectorSubtract(e->prevOrigin, e->origin, direction);
  if (VectorNormalize2(direction, normalized) == 0.0f) {
    return;  // start and end coincide: no beam
  }
  PerpendicularVector(perpendicular, normalized);
  VectorScale(perpendicular, 4.0f, perpendicular);
  float points[14][3];
  for (int32_t i = 0; i < 7; i++) {
    vec3_t ring;
    RotatePointAroundVector(ring, normalized, perpendicular, (float)(60 * i));
    for (int32_t k = 0; k < 3; k++) {
      points[2 * i][k] = e->origin[k] + ring[k];
      points[2 * i + 1][k] = e->origin[k] + ring[k] + direction[k];
    }
  }
  if (GL_Multitexture()) GL_SelectUnit(0);
  ygl.Disable(GL_TEXTURE_2D);
  GL_State(0x22);
  ygl.Color4f(1, 0, 0, 1);
  GL_ClientState(0, 0);
  ygl.VertexPointer(3, GL_FLOAT, 0, points);
  ygl.DrawArrays(GL_TRIANGLE_STRIP, 0, 14);
  ygl.Enable(GL_TEXTURE_2D);
}

void DrawAxis(const refEntity_t *) {
  static const float points[6][3] = {{0, 0, 0}, {16, 0, 0}, {0, 0, 0}, {0, 16, 0}, {0, 0, 0}, {0, 0, 16}};
  static const byte colors[6][4] = {{255, 0, 0, 255}, {255, 0, 0, 255}, {0, 255, 0, 255},
                                    {0, 255, 0, 255}, {0, 0, 255, 255}, {0, 0, 255, 255}};
  if (GL_Multitexture()) GL_SelectUnit(0);
  ygl.Disable(GL_TEXTURE_2D);
  GL_State(0x100);
  GL_ClientState(0, CLS_COLOR_ARRAY);
  ygl.ColorPointer(4, GL_UNSIGNED_BYTE, 0, colors);
  ygl.VertexPointer(3, GL_FLOAT, 0, points);
  ygl.LineWidth(3);
  ygl.DrawArrays(GL_LINES, 0, 6);
  ygl.LineWidth(1);
  ygl.Enable(GL_TEXTURE_2D);
}

}  // namespace

void RB_TessellateEntity(void *surface) {
  const sceneEntity_t *ent = backEnd.currentEntity;
  if (!ent || ent == &backEnd.worldEntity) {
    RB_TessEntity(surface);
    return;
  }
  switch (ent->e.reType) {
    case RT_SPRITE:
    case RT_RAIL_CORE:
    case RT_RAIL_RINGS:
    case RT_LIGHTNING:
      RB_TessEntity(surface);
      break;
    case RT_BEAM:
      DrawBeam(&ent->e);
      break;
    default:
      DrawAxis(&ent->e);
      break;
  }
}

void GL_ShowImages(void) {
  ygl.Finish();
  const int32_t start = ri.Milliseconds();
  RB_DrawImageOverview();  // enters 2D, clears and draws
  ygl.Finish();
  ri.Print(PRINT_ALL, "%i msec to draw all images\n", ri.Milliseconds() - start);
}

void GL_LightmapAtlasDone(int32_t atlas, const image_t *image) {
  ri.Print(PRINT_DEVELOPER, "lightmaps[%i]=%i\n", atlas, (int32_t)image->descriptor);
}
