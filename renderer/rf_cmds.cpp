// The render command list: the front end writes every drawing request as a record,
// and the executor runs the list on the back end when the frame ends or is flushed.
#include <cmath>
#include <cstring>

#include "renderer/rf_tess.h"
#include "renderer/rf_view.h"

// The batch being filled. Commands that must come after its triangles, such as a depth clear or
// the end of the frame, call RB_EndSurface first.
tessBatch_t tess;

namespace {

constexpr int32_t PAD8(int32_t n) { return (n + 7) & ~7; }

// Room kept behind every record for the present command and the end code.
constexpr int32_t COMMAND_RESERVE = 12;

// Claims bytes, rounded up to 8, and returns null when the list is full; reserve is space that
// must stay free behind the record but is not claimed. The caller must write commandId at once,
// because the executor takes whatever lies there as a record.
void *R_ReserveCommand(int32_t bytes, int32_t reserve) {
  renderCmdBuffer_t *cmdList = &rl.frame->commands;
  bytes = PAD8(bytes);
  // A record that could not fit even an empty list is a programming error and fatal, unlike a list
  // that is merely full.
  if (bytes >= MAX_RENDER_COMMANDS) {
    ri.Error(ERR_FATAL, "R_GetCommandBuffer: bad size %i", bytes);
  }
  if (cmdList->used + bytes + reserve > MAX_RENDER_COMMANDS) {
    return nullptr;
  }
  void *cmd = cmdList->cmds + cmdList->used;
  cmdList->used += bytes;
  tr.lastRenderCommand = 0;
  return cmd;
}

// The record following the first ones that begin the frame: a view marked for the
// screen map there makes the frame start with the screen-map pass.
qboolean R_FrameStartsWithScreenMap(const byte *data) {
  for (;;) {
    // Records start on multiples of 8, as R_ReserveCommand pads them, so the scan must round up in
    // the same way.
    data = (const byte *)(((uintptr_t)data + 7) & ~(uintptr_t)7);
    const int32_t id = *(const int32_t *)data;
    if (id == RC_BEGIN_FRAME) {
      data += sizeof(beginFrameCommand_t);
      continue;
    }
    if (id == RC_DRAW_VIEW) {
      return ((const drawViewCommand_t *)data)->refdef.needScreenMap ? qtrue : qfalse;
    }
    return qfalse;
  }
}

void RB_ClearColorAs2D(const float rgba[4]) {
  const qboolean was2D = backEnd.projection2D;
  backEnd.projection2D = qtrue;
  be.ClearColor(rgba);
  // The flag is put back because RB_StretchPic relies on it: left set, the next picture would skip
  // RB_Begin2D.
  backEnd.projection2D = was2D;
}

// A build may time the overview (or draw its own).
void RB_ShowImageOverview(void) {
  if (rf->ShowImages) {
    rf->ShowImages();
  } else {
    RB_DrawImageOverview();
  }
}

void RB_SetColor(const colorCommand_t *cmd) {
  for (int i = 0; i < 4; i++) {
    backEnd.color2D[i] = R_ColorFloatToByte(cmd->color[i]);
  }
}

void RB_TryBloom(void) {
  // The device is asked only while bloom is enabled and not yet done. If it declines, doneBloom
  // stays clear and a later call in the frame tries again.
  if (r_bloom->integer && !backEnd.doneBloom && be.Bloom()) {
    backEnd.doneBloom = qtrue;
  }
}

// Pictures in a row with the same shader share one batch; a change of shader draws what is pending
// and opens a new one.
void RB_StretchPic(const stretchPicCommand_t *cmd) {
  if (tess.shader != cmd->shader) {
    if (tess.numIndexes) {
      RB_EndSurface();
    }
    RB_BeginSurface(cmd->shader, 0);
  }
  // The first picture after 3D drawing switches the projection and runs bloom before its quad is
  // added, so the 2D layer stays out of the bloom.
  if (!backEnd.projection2D) {
    RB_Begin2D();
    RB_TryBloom();
  }
  RB_AddStretchQuad(cmd->x, cmd->y, cmd->w, cmd->h, cmd->s1, cmd->t1, cmd->s2, cmd->t2,
                    backEnd.color2D);
}

void RB_BeginFrame(const byte *list) {
  // The scan begins at the head of the list, and its answer is needed before the frame is opened
  // because the device's BeginFrame takes it.
  backEnd.screenMapPass = R_FrameStartsWithScreenMap(list);
  be.BeginFrame(backEnd.screenMapPass);
  backEnd.frameBegun = qtrue;
  tess.depthRange = 0;
  backEnd.depthRange = 4;
  if (r_clear->integer) {
    static const float debugClear[4] = {1.0f, 0.0f, 0.5f, 1.0f};
    RB_ClearColorAs2D(debugClear);
  }
}

void RB_Present(void) {
  RB_EndSurface();
  // A post-process command has already drawn the overview when donePostProcess is set, so it is
  // not drawn twice.
  if (r_showImages->integer && !backEnd.donePostProcess) {
    RB_ShowImageOverview();
  }
  tr.screenMapNeeded = qfalse;
  be.EndFrame();
  backEnd.frameBegun = qfalse;
  if (be.status->fencePending) {
    RB_RunCaptures();
  }
  // Clearing these flags lets the next frame's first picture set up 2D again and lets bloom run
  // once more.
  backEnd.projection2D = qfalse;
  backEnd.doneSurfaces = qfalse;
  backEnd.donePostProcess = qfalse;
  backEnd.doneBloom = qfalse;
}

}  // namespace

byte R_ColorFloatToByte(float f) {
  // Module colours are any float: clamp first, so 1.1 stays white and NaN is black.
  if (!(f > 0.0f)) {
    return 0;
  }
  if (f >= 1.0f) {
    return 255;
  }
  // The fraction is cut off: 0.5 gives 127.5 and is stored as 127.
  return (byte)(f * 255.0f);
}

void RB_Begin2D(void) {
  backEnd.projection2D = qtrue;
  be.Set2D(glConfig.vidWidth, glConfig.vidHeight);
  backEnd.depthRange = 4;
  // 2D drawing takes its shader time from the clock, in milliseconds and in seconds: 2500 becomes
  // 2.5.
  backEnd.refdef.time = ri.Milliseconds();
  backEnd.refdef.floatTime = (double)backEnd.refdef.time * 0.001;
}

// ---------------------------------------------------------------- writing the list

void *R_GetCommandBuffer(int32_t bytes) { return R_ReserveCommand(bytes, COMMAND_RESERVE); }

void RE_SetDrawColor(const float *rgba) {
  if (!rl.registered) {
    return;
  }
  colorCommand_t *cmd = (colorCommand_t *)R_GetCommandBuffer(sizeof(*cmd));
  if (!cmd) {
    return;
  }
  cmd->commandId = RC_COLOR;
  static const float white[4] = {1.0f, 1.0f, 1.0f, 1.0f};
  // The colour is copied, so the caller's array may change before the list runs; null selects
  // white.
  memcpy(cmd->color, rgba ? rgba : white, sizeof(cmd->color));
}

void RE_DrawStretchPic(float x, float y, float w, float h, float s1, float t1, float s2,
                       float t2, rhandle_t shader) {
  if (!rl.registered) {
    return;
  }
  stretchPicCommand_t *cmd = (stretchPicCommand_t *)R_GetCommandBuffer(sizeof(*cmd));
  if (!cmd) {
    return;
  }
  cmd->commandId = RC_STRETCH_PIC;
  // The handle is resolved while queuing, so the executor compares shader pointers only. With a
  // full list the picture is silently left out.
  cmd->shader = R_GetShaderByHandle(shader);
  cmd->x = x;
  cmd->y = y;
  cmd->w = w;
  cmd->h = h;
  cmd->s1 = s1;
  cmd->t1 = t1;
  cmd->s2 = s2;
  cmd->t2 = t2;
}

void R_QueueDrawViewCommand(drawSurf_t *drawSurfs, int32_t numDrawSurfs) {
  drawViewCommand_t *cmd = (drawViewCommand_t *)R_GetCommandBuffer(sizeof(*cmd));
  if (!cmd) {
    return;
  }
  cmd->commandId = RC_DRAW_VIEW;
  // The view state is copied into the record because tr holds the next view's by the time the list
  // runs. The surface list is kept only as a pointer and must stay valid until then.
  cmd->refdef = tr.refdef;
  cmd->viewParms = tr.viewParms;
  cmd->drawSurfs = drawSurfs;
  cmd->numDrawSurfs = numDrawSurfs;
  if (tr.numDrawViews == 0) {
    tr.firstDrawView = cmd;
  }
  tr.numDrawViews++;
  tr.lastRenderCommand = 0;
}

void RE_QueuePostProcess(void) {
  if (!rl.registered) {
    return;
  }
  plainCommand_t *cmd = (plainCommand_t *)R_GetCommandBuffer(sizeof(*cmd));
  if (cmd) {
    cmd->commandId = RC_POST_PROCESS;
  }
}

// The request lasts until RE_EndFrame clears it. Until then R_FlushRenderCommands drops its lists,
// unless a capture is waiting.
void RE_DiscardFrame(void) { backEnd.discard = qtrue; }

void R_BeginFrameState(void) {
  tr.frameSceneNum = 0;
  tr.frameCount++;
  backEnd.doneBloom = qfalse;
  // Changed settings are applied once, before this frame's commands are queued, and each flag is
  // cleared so that the work is not repeated every frame.
  if (r_textureMode->modified) {
    r_textureMode->modified = false;
    R_ApplyTextureMode(r_textureMode->string);
  }
  if (r_gamma->modified || r_greyscale->modified || r_dither->modified) {
    r_gamma->modified = false;
    r_greyscale->modified = false;
    r_dither->modified = false;
    RE_ReapplyGamma();
  }
}

void RE_BeginFrame(int32_t stereoFrame) {
  if (!rl.registered) {
    return;
  }
  R_BeginFrameState();
  beginFrameCommand_t *cmd = (beginFrameCommand_t *)R_GetCommandBuffer(sizeof(*cmd));
  if (!cmd) {
    return;
  }
  cmd->commandId = RC_BEGIN_FRAME;
  // This must follow the reservation, which sets lastRenderCommand to 0.
  tr.lastRenderCommand = RC_BEGIN_FRAME;
  if (glConfig.stereoEnabled) {
    if (stereoFrame == 1) {
      cmd->buffer = 17;
    } else if (stereoFrame == 2) {
      cmd->buffer = 18;
    } else {
      ri.Error(ERR_FATAL, "RE_BeginFrame: Stereo is enabled, but stereoFrame was %i", stereoFrame);
    }
  } else {
    if (stereoFrame != 0) {
      ri.Error(ERR_FATAL, "RE_BeginFrame: Stereo is disabled, but stereoFrame was %i", stereoFrame);
    }
    cmd->buffer = 0;
  }
  // The second eye of a stereo pair leaves here, so the colour clear below is queued only with the
  // first.
  if (stereoFrame == 2) {
    tr.refdef.stereoFrame = stereoFrame;
    return;
  }
  if (r_fastsky->integer && be.status->fastClear) {
    plainCommand_t *clear = (plainCommand_t *)R_GetCommandBuffer(sizeof(*clear));
    if (clear) {
      clear->commandId = RC_CLEAR_COLOR;
    }
  }
  tr.refdef.stereoFrame = stereoFrame;
}

// Called before the frame's final flush, so the back-end counts printed are from lists run since
// the last report, the previous frame's final one included, while the front-end counts are this
// frame's.
void R_ReportFrameSpeeds(void) {
  tr.pc.c_texelsBound = R_SumTexelsUsedThisFrame();
  const frontEndCounters_t *f = &tr.pc;
  const backEndCounters_t *b = &backEnd.pc;
  switch (r_speeds->integer) {
    case 1:
      ri.Print(PRINT_ALL, "%i/%i shaders/surfs %i leafs %i verts %i/%i tris %.2f mtex %.2f dc\n",
               b->c_shaders, b->c_surfaces, f->c_leafs, b->c_vertexes, b->c_indexes / 3,
               (b->c_totalIndexes + b->c_dlightIndexes) / 3, f->c_texelsBound * 0.000001, 0.0);
      break;
    case 2:
      ri.Print(PRINT_ALL, "(patch) %i sin %i sclip  %i sout %i bin %i bclip %i bout\n",
               f->c_sphere_cull_patch_in, f->c_sphere_cull_patch_clip, f->c_sphere_cull_patch_out,
               f->c_box_cull_patch_in, f->c_box_cull_patch_clip, f->c_box_cull_patch_out);
      ri.Print(PRINT_ALL, "(md3) %i sin %i sclip  %i sout %i bin %i bclip %i bout\n",
               f->c_sphere_cull_md3_in, f->c_sphere_cull_md3_clip, f->c_sphere_cull_md3_out,
               f->c_box_cull_md3_in, f->c_box_cull_md3_clip, f->c_box_cull_md3_out);
      break;
    case 3:
      ri.Print(PRINT_ALL, "viewcluster: %i\n", tr.viewCluster);
      break;
    case 4:
      if (b->c_dlightVertexes) {
        ri.Print(PRINT_ALL, "dlight srf:%i  culled:%i  verts:%i  tris:%i\n", f->c_dlightSurfaces,
                 f->c_dlightSurfacesCulled, b->c_dlightVertexes, b->c_dlightIndexes / 3);
      }
      break;
    case 5:
      ri.Print(PRINT_ALL, "zFar: %.0f\n", tr.viewParms.zFar);
      break;
    case 6:
      ri.Print(PRINT_ALL, "flare adds:%i tests:%i renders:%i\n", b->c_flareAdds, b->c_flareTests,
               b->c_flareRenders);
      break;
    default:
      break;
  }
  memset(&tr.pc, 0, sizeof(tr.pc));
  // The back-end time survives the reset because RE_EndFrame still has to return it, including the
  // time of flushes made earlier in the frame.
  const int32_t msec = backEnd.pc.msec;
  memset(&backEnd.pc, 0, sizeof(backEnd.pc));
  backEnd.pc.msec = msec;
}

void RE_EndFrame(int32_t *frontEndMsec, int32_t *backEndMsec) {
  if (!rl.registered) {
    return;
  }
  // Other records leave 12 bytes free; this one asks for only 4, the end code, so a list that
  // refuses further drawing can still take its present command.
  plainCommand_t *cmd = (plainCommand_t *)R_ReserveCommand(sizeof(*cmd), 4);
  if (!cmd) {
    return;
  }
  cmd->commandId = RC_PRESENT;
  R_ReportFrameSpeeds();
  // The list runs before the frame data is reset because its view records point to their surfaces
  // instead of holding them.
  R_FlushRenderCommands();
  R_ResetFrameData();
  if (frontEndMsec) {
    *frontEndMsec = tr.frontEndMsec;
  }
  tr.frontEndMsec = 0;
  if (backEndMsec) {
    *backEndMsec = backEnd.pc.msec;
  }
  backEnd.pc.msec = 0;
  backEnd.discard = qfalse;
}

void R_FlushRenderCommands(void) {
  renderCmdBuffer_t *cmdList = &rl.frame->commands;
  *(int32_t *)(cmdList->cmds + cmdList->used) = RC_END;
  // The list is emptied before the early returns below, so one that is not run is dropped and not
  // carried into the next flush.
  cmdList->used = 0;
  // With no capture waiting, a minimized window or a discarded frame drops the list. A waiting
  // capture overrides the discard and is given up only when the window is minimized and
  // RE_CanMinimizeWindow says no.
  if (!backEnd.captureBits) {
    if (ri.CL_WindowMinimized() || backEnd.discard) {
      return;
    }
  } else if (ri.CL_WindowMinimized() && !RE_CanMinimizeWindow()) {
    backEnd.captureBits = 0;
    return;
  }
  if (r_skipBackEnd->integer) {
    return;
  }
  rf->ExecuteRenderCommands(cmdList->cmds);
}

void R_FlushPendingRenderCommands(void) {
  if (rl.registered) {
    R_FlushRenderCommands();
  }
}

// ---------------------------------------------------------------- the executor

void RB_ExecuteRenderCommands(const void *data) {
  backEnd.startTime = ri.Milliseconds();
  const byte *list = (const byte *)data;
  const byte *p = list;
  for (;;) {
    // Each case below advances by its record's plain size, and this rounding skips the padding: a
    // 20-byte record at offset 0 occupies 24, and 20 is rounded up to 24.
    p = (const byte *)(((uintptr_t)p + 7) & ~(uintptr_t)7);
    const int32_t id = *(const int32_t *)p;
    // The device sees each record first. A positive answer is the number of bytes it consumed;
    // otherwise the record goes to the switch.
    if (be.DeviceCommand) {
      const int32_t size = be.DeviceCommand(p);
      if (size > 0) {
        p += size;
        continue;
      }
    }
    switch (id) {
      case RC_COLOR:
        RB_SetColor((const colorCommand_t *)p);
        p += sizeof(colorCommand_t);
        break;
      case RC_STRETCH_PIC:
        RB_StretchPic((const stretchPicCommand_t *)p);
        p += sizeof(stretchPicCommand_t);
        break;
      case RC_DRAW_VIEW:
        RB_DrawView((const drawViewCommand_t *)p);
        p += sizeof(drawViewCommand_t);
        break;
      case RC_BEGIN_FRAME:
        RB_BeginFrame(list);
        p += sizeof(beginFrameCommand_t);
        break;
      case RC_PRESENT:
        RB_Present();
        p += sizeof(plainCommand_t);
        break;
      case RC_POST_PROCESS:
        // Pending quads are drawn first so that bloom and the overview work on the finished
        // picture.
        RB_EndSurface();
        RB_TryBloom();
        if (r_showImages->integer) {
          RB_ShowImageOverview();
        }
        backEnd.donePostProcess = qtrue;
        p += sizeof(plainCommand_t);
        break;
      case RC_SKIP:
        p += sizeof(skipCommand_t);
        break;
      case RC_CLEAR_DEPTH:
        // The pending triangles must be drawn against the old depth values, so the batch ends
        // before the clear.
        RB_EndSurface();
        be.ClearDepth(cg_shadows->integer == 2 ? qtrue : qfalse);
        p += sizeof(plainCommand_t);
        break;
      case RC_CLEAR_COLOR: {
        static const float black[4] = {0.0f, 0.0f, 0.0f, 1.0f};
        RB_ClearColorAs2D(black);
        p += sizeof(plainCommand_t);
        break;
      }
      default:
        // The end, or a list flushed before its present command.
        if (backEnd.frameBegun) {
          // A list without a present command still closes its frame, but the 2D, bloom and
          // post-process flags stay as they are, unlike in RB_Present.
          RB_EndSurface();
          be.EndFrame();
          backEnd.frameBegun = qfalse;
        }
        // The time is added, not assigned, because one frame may run several lists.
        backEnd.pc.msec += ri.Milliseconds() - backEnd.startTime;
        return;
    }
  }
}
