// Flares through GL: each flare of the view reads the depth buffer under its point in
// the same frame (the driver waits for the drawing so far), fades in or out by the
// answer, and the visible ones are drawn as glows in window coordinates.
#include "renderer/rf_effects.h"
#include "renderer_gl/gl_fbo.h"
#include "renderer_gl/gl_local.h"

namespace {


bool OfThisView(const lensFlare_t *f) {
  return f->frameSceneNum == backEnd.viewParms.frameSceneNum &&
         f->portalKind == backEnd.viewParms.portalKind;
}

void Release(lensFlare_t **link) {
  lensFlare_t *f = *link;
  *link = f->next;
  f->next = r_flareList.free;
  r_flareList.free = f;
}

}  // namespace

float GL_FlareDrawDepth(const lensFlare_t *f, int32_t portalKind) {
  // The front end's clip depth runs from w at the near plane to 0 at the far one; GL's
  // is w - 2z. The window depth is then a little in front of the point, so that its own
  // surface does not hide it.
  const float bias = portalKind ? 1.5f : 0.5f;
  const float z = f->clipW - 2.0f * f->clipZ;
  return (z + f->clipW - bias) / (2.0f * f->clipW);
}

void RB_RenderFlares(void) {
  if (!r_flares->integer || (backEnd.refdef.flags & RDF_HYPERSPACE)) return;
  backEnd.currentEntity = &backEnd.worldEntity;
  backEnd.ori = backEnd.viewParms.world;
  const bool multisample = fboState.multisampleActive != 0;
  if (multisample) FBO_ResolveMultisample(1);

  const int32_t frame = backEnd.viewParms.frameCount;
  bool draw = false;
  for (lensFlare_t **link = &r_flareList.active; *link;) {
    lensFlare_t *f = *link;
    if (f->addedFrame != frame && f->addedFrame != frame - 1) {
      Release(link);  // not added in this frame or the last one: out of view
      continue;
    }
    f->drawIntensity = 0.0f;
    if (OfThisView(f)) {
      backEnd.pc.c_flareTests++;
      glState.finishCalled = 0;
      float depth = 0.0f;
      ygl.ReadPixels(f->windowX, f->windowY, 1, 1, GL_DEPTH_COMPONENT, GL_FLOAT, &depth);
      const float drawDepth = GL_FlareDrawDepth(f, backEnd.viewParms.portalKind);
      RB_FadeFlare(f, depth > drawDepth ? qtrue : qfalse);
      if (f->drawIntensity <= 0.0f) {
        Release(link);  // faded out
        continue;
      }
      draw = true;
    }
    link = &f->next;
  }
  if (multisample) FBO_BindMain();
  if (!draw) return;

  if (backEnd.viewParms.portalKind) ygl.Disable(GL_CLIP_PLANE0);
  const int32_t *viewport = backEnd.viewParms.viewport;
  ygl.PushMatrix();
  ygl.LoadIdentity();
  ygl.MatrixMode(GL_PROJECTION);
  ygl.PushMatrix();
  ygl.LoadMatrixf(GL_SetOrthoMatrix((float)viewport[0], (float)(viewport[0] + viewport[2]),
                                    (float)viewport[1], (float)(viewport[1] + viewport[3]),
                                    -99999.0f, 99999.0f));
  ygl.MatrixMode(GL_MODELVIEW);
  for (lensFlare_t *f = r_flareList.active; f; f = f->next) {
    if (OfThisView(f) && f->drawIntensity > 0.0f) RB_DrawFlareQuad(f);
  }
  ygl.MatrixMode(GL_PROJECTION);
  ygl.PopMatrix();
  ygl.MatrixMode(GL_MODELVIEW);
  ygl.PopMatrix();
}
