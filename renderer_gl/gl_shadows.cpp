// Stencil shadow volumes through GL: the batch's silhouette quads (built by the front
// end's edge table) are drawn twice without colour, back faces counting up and front
// faces counting down, and after the view's surfaces one quad over the screen darkens
// every pixel whose count is not zero.
#include "renderer/rf_effects.h"
#include "renderer_gl/gl_local.h"

namespace {

enum : uint32_t {
  GL_STENCIL_TEST = 0x0B90,
  GL_COLOR_WRITEMASK = 0x0C23,
  GL_ALWAYS = 0x0207,
  GL_NOTEQUAL = 0x0205,
  GL_KEEP = 0x1E00,
  GL_INCR = 0x1E02,
  GL_DECR = 0x1E03,
  GL_TRIANGLE_STRIP = 0x0005,
};

bool EnoughStencil(void) { return glConfig.stencilBits >= 4; }

}  // namespace

void RB_ShadowTessEnd(void) {
  if (!EnoughStencil()) return;
  const int32_t n = tess.numVertexes;
  vec3_t light;
  RB_ShadowLightDirection(light);
  RB_BuildShadowVolume(light, qtrue);

  if (GL_Multitexture()) GL_ClientState(1, 0);
  GL_ClientState(0, 0);
  ygl.VertexPointer(3, GL_FLOAT, 16, tess.xyz);
  if (ygl.LockArraysEXT) ygl.LockArraysEXT(0, 2 * n);
  if (GL_Multitexture()) GL_SelectUnit(0);
  ygl.Disable(GL_TEXTURE_2D);
  GL_State(0x12);  // one times zero: nothing reaches the colour
  ygl.Color4f(0.2f, 0.2f, 0.2f, 1.0f);
  uint8_t mask[4] = {1, 1, 1, 1};
  ygl.GetBooleanv(GL_COLOR_WRITEMASK, mask);
  ygl.ColorMask(0, 0, 0, 0);
  ygl.Enable(GL_STENCIL_TEST);
  ygl.StencilFunc(GL_ALWAYS, 1, 255);
  GL_Cull(1);
  ygl.StencilOp(GL_KEEP, GL_KEEP, GL_INCR);
  R_DrawElements(tess.numIndexes, tess.indexes);
  GL_Cull(0);
  ygl.StencilOp(GL_KEEP, GL_KEEP, GL_DECR);
  R_DrawElements(tess.numIndexes, tess.indexes);
  if (ygl.UnlockArraysEXT) ygl.UnlockArraysEXT();
  ygl.ColorMask(mask[0], mask[1], mask[2], mask[3]);
  // Off again, so the surfaces drawn after it leave the counts alone.
  ygl.Disable(GL_STENCIL_TEST);
  ygl.Enable(GL_TEXTURE_2D);
  tess.numIndexes = 0;
  rbEffects.shadowsDrawn = qtrue;
}

void RB_ShadowFinish(void) {
  if (!rbEffects.shadowsDrawn) return;
  rbEffects.shadowsDrawn = qfalse;
  if (cg_shadows->integer != 2 || !EnoughStencil()) return;
  static const float quad[4][3] = {{-100, 100, -10}, {100, 100, -10}, {-100, -100, -10}, {100, -100, -10}};
  ygl.Enable(GL_STENCIL_TEST);
  ygl.StencilFunc(GL_NOTEQUAL, 0, 255);
  ygl.Disable(GL_CLIP_PLANE0);
  GL_Cull(2);
  if (GL_Multitexture()) GL_SelectUnit(0);
  ygl.Disable(GL_TEXTURE_2D);
  ygl.LoadIdentity();
  ygl.Color4f(0.6f, 0.6f, 0.6f, 1.0f);
  GL_State(0x113);  // the screen's colour times the quad's, depth written
  if (GL_Multitexture()) GL_ClientState(1, 0);
  GL_ClientState(0, 0);
  ygl.VertexPointer(3, GL_FLOAT, 0, quad);
  ygl.DrawArrays(GL_TRIANGLE_STRIP, 0, 4);
  ygl.Color4f(1, 1, 1, 1);
  ygl.Disable(GL_STENCIL_TEST);
  ygl.Enable(GL_TEXTURE_2D);
}
