// The OpenGL back end's table for the renderer front end: the frame (clears, 2D
// projection, viewport, the captures and the buffer swap), textures and their binding
// through the state cache; 2D batches (gl_draw2d.cpp), the command records of this build
// (gl_cmds.cpp), scene views (gl_walk.cpp, gl_stages.cpp), the world buffer
// (gl_vbo.cpp) and the read-back (gl_shot.cpp) fill the rest.
#include <cstring>

#include "renderer_gl/gl_backend.h"
#include "renderer_gl/gl_fbo.h"

qboolean gl_verifyState;

namespace {

backEndStatus_t glStatus;

void GB_Initialize(rendererConfig_t *) {}

// "r_clear" clears the frame's colour at its begin; here the depth goes with it.
bool clearDepthWithColor;

// The draw buffer comes with the frame's begin record (GL_DeviceCommand).
void GB_BeginFrame(qboolean) {
  glStatus.fencePending = qfalse;
  clearDepthWithColor = r_clear->integer != 0;
}

void GB_EndFrame(void) {
  // The end-of-frame pass, the captures (before the swap leaves the frame undefined)
  // and the swap.
  FBO_Present();
  // fencePending stays clear: after the swap nothing is left to read back.
  if (gl_verifyState) {
    const char *difference = GL_VerifyState();
    if (difference) {
      ri.Print(PRINT_WARNING, "GL state differs from the cache: %s\n", difference);
    }
  }
}

void GB_ClearColor(const float rgba[4]) {
  ygl.ClearColor(rgba[0], rgba[1], rgba[2], rgba[3]);
  ygl.Clear(clearDepthWithColor ? (uint32_t)(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT)
                                : (uint32_t)GL_COLOR_BUFFER_BIT);
  clearDepthWithColor = false;
}

// After every texture was deleted: no unit keeps a name, the highest unit first so
// unit 0 ends active.
void GB_ReleaseLevel(void) {
  VBO_Destroy();  // its client indexes lived in the level's memory
  if (!ygl.BindTexture) {
    return;
  }
  if (GL_Multitexture()) {
    for (int32_t unit = glConfig.numTextureUnits - 1; unit >= 0; unit--) {
      if (unit >= 8) continue;
      GL_SelectUnit(unit);
      ygl.BindTexture(GL_TEXTURE_2D, 0);
    }
  } else {
    ygl.BindTexture(GL_TEXTURE_2D, 0);
  }
  memset(glState.currenttextures, 0, sizeof(glState.currenttextures));
}

void GB_ClearDepth(qboolean stencil) {
  GL_State(0x100);
  ygl.Clear(stencil ? (uint32_t)(GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT) : (uint32_t)GL_DEPTH_BUFFER_BIT);
}

void GB_Set2D(int32_t width, int32_t height) {
  ygl.Viewport(0, 0, width, height);
  ygl.Scissor(0, 0, width, height);
  ygl.MatrixMode(GL_PROJECTION);
  ygl.LoadMatrixf(GL_SetOrthoMatrix(0, (float)width, (float)height, 0, 0, 1));
  ygl.MatrixMode(GL_MODELVIEW);
  ygl.LoadIdentity();
  GL_State(0x465);
  GL_Cull(2);
  ygl.Disable(GL_CLIP_PLANE0);
}

void GB_SetViewport(const int32_t viewport[4], const int32_t scissor[4]) {
  ygl.Viewport(viewport[0], viewport[1], viewport[2], viewport[3]);
  ygl.Scissor(scissor[0], scissor[1], scissor[2], scissor[3]);
}

// Descriptor slots from 2 on are texture units; the descriptor is the GL texture name.
// A unit the driver lacks is not bound: drawing falls back to one unit there.
void GB_BindDescriptor(int32_t slot, uint64_t descriptor) {
  const int32_t unit = slot - 2;
  if (unit < 0 || unit >= glConfig.numTextureUnits || (unit > 0 && !GL_Multitexture())) {
    return;
  }
  GL_BindToUnit(unit, (uint32_t)descriptor);
}

// The screen map once this frame's is built; until then stages sample black.
uint64_t GB_ScreenMapDescriptor(void) { return fboState.screenMapBuilt ? FBO_ScreenMapTexture() : 0; }

}  // namespace

const rendererBackEnd_t *RB_OpenGLBackEnd(void) {
  static rendererBackEnd_t table;
  table = *RB_NullBackEnd();
  memset(&glStatus, 0, sizeof(glStatus));
  glStatus.fastClear = qtrue;
  glStatus.presentFormat = glStatus.colorFormat = glStatus.captureFormat = "";
  glStatus.depthFormat = "";
  table.status = &glStatus;
  table.forms = &glForms;
  table.Initialize = GB_Initialize;
  table.BeginFrame = GB_BeginFrame;
  table.EndFrame = GB_EndFrame;
  table.ClearColor = GB_ClearColor;
  table.ClearDepth = GB_ClearDepth;
  table.Set2D = GB_Set2D;
  table.SetViewport = GB_SetViewport;
  table.BindDescriptor = GB_BindDescriptor;
  table.Bloom = FBO_BloomBefore2D;
  table.ScreenMapDescriptor = GB_ScreenMapDescriptor;
  table.ReleaseLevel = GB_ReleaseLevel;
  GL_FillImageSlots(&table);
  GL_FillDrawSlots(&table);
  GL_FillStaticBufferSlots(&table);
  table.DeviceCommand = GL_DeviceCommand;
  table.ReadPixels = GL_ReadPackedPixels;
  return &table;
}
