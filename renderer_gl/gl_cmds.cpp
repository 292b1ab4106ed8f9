// The OpenGL forms of the front end's queueing where this build differs, and the back
// end's part of the records: raw cinematic frames drawn through the renderer's
// cinematic shader, the frame's draw buffer, the clears and colour masks of anaglyph
// stereo, and glFinish by "r_finish".
#include "renderer/rf_shader.h"
#include "renderer_gl/gl_fbo.h"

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
  R_QueueRawFrame(shader, x, y, w, h, cols, rows);
}

// ---------------------------------------------------------------- the frame and stereo

namespace {

void *Queue(int32_t id, int32_t bytes) {
  int32_t *cmd = (int32_t *)R_GetCommandBuffer(bytes);
  if (cmd) {
    *cmd = id;
  }
  return cmd;
}

clearColorFlagsCommand_t *QueueClear(int32_t fullViewport, int32_t bothStereoBuffers,
                                     int32_t resetColorMask) {
  clearColorFlagsCommand_t *clear =
      (clearColorFlagsCommand_t *)Queue(RC_CLEAR_COLOR_FLAGS, sizeof(clearColorFlagsCommand_t));
  if (clear) {
    clear->fullViewport = fullViewport;
    clear->bothStereoBuffers = bothStereoBuffers;
    clear->resetColorMask = resetColorMask;
  }
  return clear;
}

bool QueueColorMask(int32_t frame) {
  colorMaskCommand_t *mask = (colorMaskCommand_t *)Queue(RC_COLOR_MASK, sizeof(colorMaskCommand_t));
  if (!mask) {
    return false;
  }
  R_AnaglyphColorMask(mask->rgba, frame, r_anaglyphMode->integer);
  return true;
}

}  // namespace

void R_AnaglyphColorMask(byte mask[4], int32_t frame, int32_t mode) {
  // Red 1, green 2, blue 4 for the left and right eye of each mode.
  static const byte eyes[9][2] = {{7, 7}, {1, 6}, {1, 4}, {1, 2}, {2, 5}, {6, 1}, {4, 1}, {2, 1}, {5, 2}};
  byte bits = 7;
  if ((frame == 1 || frame == 2) && mode >= 1 && mode <= 8) {
    bits = eyes[mode][frame - 1];
  }
  mask[0] = (bits & 1) ? 1 : 0;
  mask[1] = (bits & 2) ? 1 : 0;
  mask[2] = (bits & 4) ? 1 : 0;
  mask[3] = 1;
}

void GL_BeginFrame(int32_t stereoFrame) {
  if (!rl.registered) {
    return;
  }
  R_BeginFrameState();
  VBO_CheckPrograms();
  glState.finishCalled = 0;
  GL_CheckErrors();
  beginFrameCommand_t *cmd = (beginFrameCommand_t *)Queue(RC_BEGIN_FRAME, sizeof(beginFrameCommand_t));
  if (!cmd) {
    return;
  }
  tr.lastRenderCommand = RC_BEGIN_FRAME;
  if (glConfig.stereoEnabled) {
    if (stereoFrame == 1) {
      cmd->buffer = GL_BACK_LEFT;
      if (r_fastsky->integer && !QueueClear(1, 0, r_anaglyphMode->integer ? 1 : 0)) {
        return;
      }
    } else if (stereoFrame == 2) {
      cmd->buffer = GL_BACK_RIGHT;
    } else {
      ri.Error(ERR_FATAL, "RE_BeginFrame: Stereo is enabled, but stereoFrame was %i", stereoFrame);
    }
  } else {
    cmd->buffer = Y_stricmp(r_drawBuffer->string, "GL_FRONT") == 0 ? GL_FRONT : GL_BACK;
    if (r_anaglyphMode->integer) {
      if (stereoFrame != 1 && stereoFrame != 2) {
        ri.Error(ERR_FATAL, "RE_BeginFrame: Stereo is enabled, but stereoFrame was %i", stereoFrame);
      }
      clearColorFlagsCommand_t *clear = nullptr;
      if (r_anaglyphMode->modified) {
        // Both eyes' buffers start black; without a stereo context that is the back
        // buffer alone, as the executor sees.
        clear = QueueClear(0, be.status->offscreen ? 0 : 1, 1);
        if (!clear) {
          return;
        }
      }
      if (stereoFrame == 1) {
        if (!QueueColorMask(1)) {
          return;
        }
        if (r_fastsky->integer) {
          if (clear) {
            clear->fullViewport = 1;
          } else if (!QueueClear(1, 0, 1)) {
            return;
          }
        }
      } else {
        if (!Queue(RC_CLEAR_DEPTH, sizeof(plainCommand_t)) || !QueueColorMask(2)) {
          return;
        }
      }
    } else {
      if (stereoFrame != 0) {
        ri.Error(ERR_FATAL, "RE_BeginFrame: Stereo is disabled, but stereoFrame was %i", stereoFrame);
      }
      if (r_anaglyphMode->modified && !QueueColorMask(0)) {
        return;
      }
      if (r_fastsky->integer && !QueueClear(1, 0, 0)) {
        return;
      }
    }
  }
  tr.refdef.stereoFrame = stereoFrame;
}

int32_t GL_DeviceCommand(const void *record) {
  // The frame's target, post-processing and the screen map.
  const int32_t handled = FBO_DeviceCommand(record);
  if (handled) {
    return handled;
  }
  const int32_t id = *(const int32_t *)record;
  switch (id) {
    case RC_DRAW_VIEW:
      GL_DrawView((const drawViewCommand_t *)record);
      return (int32_t)((sizeof(drawViewCommand_t) + 7) & ~(size_t)7);
    case RC_PRESENT:
      RB_EndSurface();
      if (backEnd.doneSurfaces && !glState.finishCalled) {
        ygl.Finish();
      }
      r_anaglyphMode->modified = false;
      return 0;
    case RC_COLOR_MASK: {
      const colorMaskCommand_t *cmd = (const colorMaskCommand_t *)record;
      ygl.ColorMask(cmd->rgba[0], cmd->rgba[1], cmd->rgba[2], cmd->rgba[3]);
      return (int32_t)((sizeof(*cmd) + 7) & ~(size_t)7);
    }
    case RC_CLEAR_COLOR_FLAGS: {
      const clearColorFlagsCommand_t *cmd = (const clearColorFlagsCommand_t *)record;
      if (cmd->fullViewport) {
        ygl.Viewport(0, 0, glConfig.vidWidth, glConfig.vidHeight);
        ygl.Scissor(0, 0, glConfig.vidWidth, glConfig.vidHeight);
      }
      if (cmd->resetColorMask) {
        ygl.ColorMask(1, 1, 1, 1);
      }
      ygl.ClearColor(0, 0, 0, 1);
      // Selecting the right back buffer of a context without stereo is an error on
      // every frame: there the one back buffer is both eyes'.
      if (cmd->bothStereoBuffers && glConfig.stereoEnabled) {
        ygl.DrawBuffer(GL_BACK_LEFT);
        ygl.Clear(GL_COLOR_BUFFER_BIT);
        ygl.DrawBuffer(GL_BACK_RIGHT);
      }
      ygl.Clear(GL_COLOR_BUFFER_BIT);
      return (int32_t)((sizeof(*cmd) + 7) & ~(size_t)7);
    }
    default:
      return 0;
  }
}
