// The OpenGL entry points: every one is looked up by name through the window layer
// (renderer import slot 51) into one table, in the order of its group, so a test can
// stand a table of its own in for the driver.
#include <cstring>

#include "renderer_gl/gl_local.h"

yglTable_t ygl;

const yglEntry_t yglCore[YGL_CORE_COUNT] = {
    {&ygl.AlphaFunc, "glAlphaFunc"},
    {&ygl.BindTexture, "glBindTexture"},
    {&ygl.BlendFunc, "glBlendFunc"},
    {&ygl.Clear, "glClear"},
    {&ygl.ClearColor, "glClearColor"},
    {&ygl.ClearDepth, "glClearDepth"},
    {&ygl.Color4f, "glColor4f"},
    {&ygl.ColorMask, "glColorMask"},
    {&ygl.ColorPointer, "glColorPointer"},
    {&ygl.CullFace, "glCullFace"},
    {&ygl.DeleteTextures, "glDeleteTextures"},
    {&ygl.DepthFunc, "glDepthFunc"},
    {&ygl.DepthMask, "glDepthMask"},
    {&ygl.DepthRange, "glDepthRange"},
    {&ygl.Disable, "glDisable"},
    {&ygl.DisableClientState, "glDisableClientState"},
    {&ygl.DrawArrays, "glDrawArrays"},
    {&ygl.DrawBuffer, "glDrawBuffer"},
    {&ygl.DrawElements, "glDrawElements"},
    {&ygl.Enable, "glEnable"},
    {&ygl.EnableClientState, "glEnableClientState"},
    {&ygl.Finish, "glFinish"},
    {&ygl.GenTextures, "glGenTextures"},
    {&ygl.GetBooleanv, "glGetBooleanv"},
    {&ygl.GetError, "glGetError"},
    {&ygl.GetIntegerv, "glGetIntegerv"},
    {&ygl.GetString, "glGetString"},
    {&ygl.LineWidth, "glLineWidth"},
    {&ygl.LoadIdentity, "glLoadIdentity"},
    {&ygl.LoadMatrixf, "glLoadMatrixf"},
    {&ygl.MatrixMode, "glMatrixMode"},
    {&ygl.NormalPointer, "glNormalPointer"},
    {&ygl.PolygonMode, "glPolygonMode"},
    {&ygl.PolygonOffset, "glPolygonOffset"},
    {&ygl.PopMatrix, "glPopMatrix"},
    {&ygl.PushMatrix, "glPushMatrix"},
    {&ygl.ReadPixels, "glReadPixels"},
    {&ygl.Scissor, "glScissor"},
    {&ygl.ShadeModel, "glShadeModel"},
    {&ygl.StencilFunc, "glStencilFunc"},
    {&ygl.StencilOp, "glStencilOp"},
    {&ygl.TexCoordPointer, "glTexCoordPointer"},
    {&ygl.TexEnvi, "glTexEnvi"},
    {&ygl.TexImage2D, "glTexImage2D"},
    {&ygl.TexParameteri, "glTexParameteri"},
    {&ygl.TexSubImage2D, "glTexSubImage2D"},
    {&ygl.VertexPointer, "glVertexPointer"},
    {&ygl.Viewport, "glViewport"},
};

void GL_ClearEntryPoints(void) { memset(&ygl, 0, sizeof(ygl)); }

bool GL_Resolve(const yglEntry_t *entry) {
  void *p = ri.GLW_GetProcAddress ? ri.GLW_GetProcAddress(entry->name) : nullptr;
  // The cells are function pointers of several types; the address is copied as it is.
  memcpy(entry->cell, &p, sizeof(p));
  return p != nullptr;
}

const yglEntry_t *GL_ResolveGroup(const yglEntry_t *group, int32_t count) {
  for (int32_t i = 0; i < count; i++) {
    if (!GL_Resolve(&group[i])) {
      return &group[i];
    }
  }
  return nullptr;
}

void GL_ResolveCore(void) {
  const yglEntry_t *missing = GL_ResolveGroup(yglCore, YGL_CORE_COUNT);
  if (missing) {
    ri.Error(ERR_FATAL, "Error resolving core OpenGL function '%s'", missing->name);
  }
}
