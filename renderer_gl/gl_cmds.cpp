// The OpenGL forms of the front end's queueing where this build differs: raw
// cinematic frames are drawn through the renderer's cinematic shader, whose stage
// image becomes the client's scratch image.
#include "renderer/rf_shader.h"
#include "renderer_gl/gl_local.h"

void GL_StretchRaw(int32_t x, int32_t y, int32_t w, int32_t h, int32_t cols, int32_t rows,
                   const byte *data, int32_t client, qboolean dirty) {
  if (!rl.registered) {
    return;
  }
  if (cols < 1 || rows < 1 || (cols & (cols - 1)) || (rows & (rows - 1))) {
    ri.Error(ERR_DROP, "Draw_StretchRaw: size not a power of 2: %i by %i", cols, rows);
    return;
  }
  const int32_t start = r_speeds->integer ? ri.Milliseconds() : 0;
  RE_UploadCinematic(w, h, cols, rows, data, client, dirty);
  if (r_speeds->integer) {
    ri.Print(PRINT_ALL, "yglTexSubImage2D %i, %i: %i msec\n", cols, rows, ri.Milliseconds() - start);
  }
  shader_t *shader = tr.cinematicShader;
  if (!shader || !shader->stages[0]) {
    return;
  }
  // RE_UploadCinematic checked the slot.
  shader->stages[0]->bundle[0].images[0] = trImages.scratchImages[client];
  stretchPicCommand_t *cmd = (stretchPicCommand_t *)R_GetCommandBuffer(sizeof(*cmd));
  if (!cmd) {
    return;
  }
  cmd->commandId = RC_STRETCH_PIC;
  cmd->shader = shader;
  cmd->x = (float)x;
  cmd->y = (float)y;
  cmd->w = (float)w;
  cmd->h = (float)h;
  cmd->s1 = 0.5f / cols;
  cmd->t1 = 0.5f / rows;
  cmd->s2 = 1.0f - 0.5f / cols;
  cmd->t2 = 1.0f - 0.5f / rows;
}
