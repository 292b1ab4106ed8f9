// Framebuffer objects: the scene is drawn off-screen (multisampled when asked), at the
// render size, and every frame ends with a program pass that applies gamma, overbright
// and greyscale on the way to the window, scaled into the render-scale rectangle. The
// screen map that stages sample and the capture target for supersampling live here too.
#include <cmath>
#include <cstring>

#include "renderer/rf_image.h"
#include "renderer/rf_tess.h"
#include "renderer_gl/gl_fbo.h"

// Owns the off-screen targets and carries a frame from them to the window. FBO_Init makes the
// records, FBO_BindMain directs drawing into them, and FBO_Present runs the final pass, the
// captures and the swap before binding the scene target again. The functions share fboState:
// currentImage names the record with the newest picture, resolvePending says that the multisampled
// scene has yet to be copied to FBO_MAIN, and drawBound and readBound mirror the driver's
// bindings. Programs must be built and the render scale worked out before FBO_Init, since it
// depends on both.
fboState_t fboState;

namespace {

fboState_t &F = fboState;

// The renderer's settings group: a change of one of these rebuilds the programs.
constexpr int32_t kRendererGroup = 1;

// Clears every unit of the cache that holds the texture: deleting a bound texture
// unbinds it in the driver.
void ForgetTexture(uint32_t texture) {
  // Units with nothing bound hold 0 in the cache, so a zero name would match all of them.
  if (!texture) return;
  const int32_t units = GL_Multitexture() ? glConfig.numTextureUnits : 1;
  for (int32_t unit = 0; unit < units && unit < 8; unit++) {
    if (glState.currenttextures[unit] == texture) GL_BindToUnit(unit, 0);
  }
  GL_SelectUnit(0);
}

// The pixel format and type a colour texture of the internal format is made with.
// The driver's preferred format is taken when it names one; the type always matches
// the internal format: a driver may prefer float texels for an 8-bit format, which
// is not what the format stores.
void PixelFormatFor(int32_t internal, uint32_t *format, uint32_t *type) {
  *format = GL_RGBA;
  *type = (internal == (int32_t)GL_RGBA12 || internal == (int32_t)GL_RGBA16) ? (uint32_t)GL_UNSIGNED_SHORT : (uint32_t)GL_UNSIGNED_BYTE;
  // These format queries belong to OpenGL 4.3, so older versions keep the defaults set above.
  if (!ygl.GetInternalformativ || glExt.version <= 42) return;
  // Old errors are drained first, so that the check after the queries sees only theirs.
  while (ygl.GetError() != GL_NO_ERROR) {
  }
  int32_t queriedFormat = 0, queriedType = 0;
  ygl.GetInternalformativ(GL_TEXTURE_2D, (uint32_t)internal, GL_TEXTURE_IMAGE_FORMAT, 1, &queriedFormat);
  ygl.GetInternalformativ(GL_TEXTURE_2D, (uint32_t)internal, GL_TEXTURE_IMAGE_TYPE, 1, &queriedType);
  // The queried type serves only as a test: an error or a bare "normalized" answer means the
  // driver named nothing usable, and the defaults stay.
  if (ygl.GetError() != GL_NO_ERROR || (uint32_t)queriedType == GL_UNSIGNED_NORMALIZED) return;
  if (queriedFormat) *format = (uint32_t)queriedFormat;
}

void Blit(int32_t sx0, int32_t sy0, int32_t sx1, int32_t sy1, int32_t dx0, int32_t dy0, int32_t dx1, int32_t dy1,
          uint32_t mask, uint32_t filter) {
  ygl.BlitFramebuffer(sx0, sy0, sx1, sy1, dx0, dy0, dx1, dy1, mask, filter);
}

// The scissor test is on in this back end and limits blits and clears as well.
void ScissorAll(int32_t width, int32_t height) { ygl.Scissor(0, 0, width, height); }

// The record must already be bound for drawing and have its size filled in. New storage has
// undefined contents until this clear.
void ClearRecord(const glFbo_t *record, bool depth) {
  ScissorAll(record->width, record->height);
  ygl.ClearColor(0, 0, 0, 1);
  if (depth) {
    GL_State(0x100);  // depth writes on, so the clear reaches the depth buffer
    ygl.Clear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  } else {
    ygl.Clear(GL_COLOR_BUFFER_BIT);
  }
}

// The attachment point has to agree with the format of the depth storage, which is chosen by the
// same setting.
uint32_t DepthAttachment(void) {
  return r_stencilbits->integer ? GL_DEPTH_STENCIL_ATTACHMENT : GL_DEPTH_ATTACHMENT;
}

// The multisample record, made and checked; false leaves it deleted.
bool CreateMultisample(int32_t requested) {
  glFbo_t *ms = &F.multisample;
  ms->multiSampled = 1;  // its attachments are renderbuffers, also when it fails
  const int32_t width = glConfig.vidWidth, height = glConfig.vidHeight;
  // Odd requests are rounded up to even ones: 3 becomes 4, and 4 stays 4.
  int32_t samples = (requested + 1) & ~1;
  // Counts above the driver's maximum are refused without asking it: a driver may
  // answer them with either error, and some counts between may still work.
  int32_t maximum = -1;
  ygl.GetIntegerv(GL_MAX_SAMPLES, &maximum);
  // If the query gives no usable answer, the counts are simply tried from the requested one down.
  // With a request of 16 and a maximum of 8, the counts 16, 14, 12 and 10 are reported and the
  // first attempt is 8.
  if (maximum >= 2) {
    maximum &= ~1;
    for (; samples > maximum; samples -= 2) {
      ri.Print(PRINT_ALL, "...%ix MSAA is not available\n", samples);
    }
  }
  ygl.GenFramebuffers(1, &ms->fbo);
  FBO_Bind(GL_FRAMEBUFFER, ms->fbo);
  ygl.GenRenderbuffers(1, &ms->color);
  ygl.BindRenderbuffer(GL_RENDERBUFFER, ms->color);
  // The loop below judges each attempt by GetError, so errors from earlier calls must be gone.
  while (ygl.GetError() != GL_NO_ERROR) {
  }
  bool stored = false;
  for (; samples >= 2; samples -= 2) {
    ygl.RenderbufferStorageMultisample(GL_RENDERBUFFER, samples, (uint32_t)F.colorFormat, width, height);
    const uint32_t error = ygl.GetError();
    if (error == GL_NO_ERROR) {
      stored = true;
      break;
    }
    // Only these two errors mean that the sample count was refused. Anything else, such as running
    // out of memory, ends the search.
    if (error != GL_INVALID_VALUE && error != GL_INVALID_OPERATION) break;
    ri.Print(PRINT_ALL, "...%ix MSAA is not available\n", samples);
  }
  if (!stored) {
    FBO_Delete(ms);
    return false;
  }
  ri.Print(PRINT_ALL, "...using %ix MSAA\n", samples);
  ygl.FramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, ms->color);
  ygl.GenRenderbuffers(1, &ms->depthStencil);
  ygl.BindRenderbuffer(GL_RENDERBUFFER, ms->depthStencil);
  // Depth must use the sample count that the colour buffer ended up with, or the framebuffer would
  // be incomplete.
  ygl.RenderbufferStorageMultisample(GL_RENDERBUFFER, samples,
                                     r_stencilbits->integer ? GL_DEPTH24_STENCIL8 : GL_DEPTH_COMPONENT24, width,
                                     height);
  if (ygl.GetError() != GL_NO_ERROR) {
    FBO_Delete(ms);
    return false;
  }
  ygl.FramebufferRenderbuffer(GL_FRAMEBUFFER, DepthAttachment(), GL_RENDERBUFFER, ms->depthStencil);
  const uint32_t status = ygl.CheckFramebufferStatus(GL_FRAMEBUFFER);
  if (status != GL_FRAMEBUFFER_COMPLETE) {
    ri.Print(PRINT_WARNING, "Failed to create MS FBO (status %s, error %s)\n", GL_EnumName(status),
             GL_EnumName(ygl.GetError()));
    FBO_Delete(ms);
    return false;
  }
  // The size is stored before the clear, because ClearRecord takes its scissor rectangle from the
  // record.
  ms->width = width;
  ms->height = height;
  ClearRecord(ms, true);
  FBO_Unbind();
  return true;
}

// Records 0 to 3 at the render size and the screen map's; false after cleaning up.
bool CreateMainRecords(bool depth) {
  const int32_t w = glConfig.vidWidth, h = glConfig.vidHeight;
  // Only FBO_MAIN reports its pixel format and type, which FBO_Init prints.
  if (!FBO_Create(FBO_MAIN, w, h, depth, &F.pixelFormat, &F.pixelType) || !FBO_Create(FBO_POST, w, h, depth, nullptr, nullptr) ||
      !FBO_Create(FBO_SCREENMAP, 128, 64, 0, nullptr, nullptr) ||
      !FBO_Create(FBO_SCREENMAP_BLUR, 128, 64, 0, nullptr, nullptr)) {
    // FBO_Clean removes everything, including a multisample record made earlier, so the caller
    // must not go on to use that one.
    FBO_Clean();
    return false;
  }
  return true;
}

// Puts y = 0 at the top, which matches FBO_DrawQuad, where the top corners take t = 1.
void SetOrtho(int32_t width, int32_t height) {
  ygl.MatrixMode(GL_PROJECTION);
  ygl.LoadMatrixf(GL_SetOrthoMatrix(0, (float)width, (float)height, 0, 0, 1));
  ygl.MatrixMode(GL_MODELVIEW);
  ygl.LoadIdentity();
}

// The gamma pass from the current image into whatever is bound for drawing.
void GammaQuad(float gammaInv, float overbright) {
  // The record being sampled must not be the one bound for drawing. The callers keep to this by
  // drawing into FBO_POST or the window.
  GL_BindToUnit(0, F.records[F.currentImage].color);
  ARB_ProgramEnable(arbPrograms.ids[PROGRAM_BASE_VP], arbPrograms.ids[PROGRAM_GAMMA_FP]);
  ygl.ProgramLocalParameter4fARB(GL_FRAGMENT_PROGRAM_ARB, 0, gammaInv, gammaInv, gammaInv, overbright);
  FBO_DrawQuad(glConfig.vidWidth, glConfig.vidHeight);
  ARB_ProgramDisable();
}

}  // namespace

// ---------------------------------------------------------------- names
const char *GL_EnumName(uint32_t value) {
  static const struct {
    uint32_t value;
    const char *name;
  } names[] = {
      {GL_NO_ERROR, "GL_NO_ERROR"},
      {GL_INVALID_ENUM, "GL_INVALID_ENUM"},
      {GL_INVALID_VALUE, "GL_INVALID_VALUE"},
      {GL_INVALID_OPERATION, "GL_INVALID_OPERATION"},
      {GL_STACK_OVERFLOW, "GL_STACK_OVERFLOW"},
      {GL_STACK_UNDERFLOW, "GL_STACK_UNDERFLOW"},
      {GL_OUT_OF_MEMORY, "GL_OUT_OF_MEMORY"},
      {GL_BYTE, "GL_BYTE"},
      {GL_UNSIGNED_BYTE, "GL_UNSIGNED_BYTE"},
      {GL_SHORT, "GL_SHORT"},
      {GL_UNSIGNED_SHORT, "GL_UNSIGNED_SHORT"},
      {GL_INT, "GL_INT"},
      {GL_UNSIGNED_INT, "GL_UNSIGNED_INT"},
      {GL_FLOAT, "GL_FLOAT"},
      {GL_DOUBLE, "GL_DOUBLE"},
      {GL_RGB, "GL_RGB"},
      {GL_RGBA, "GL_RGBA"},
      {GL_UNSIGNED_SHORT_4_4_4_4, "GL_UNSIGNED_SHORT_4_4_4_4"},
      {GL_UNSIGNED_INT_8_8_8_8, "GL_UNSIGNED_INT_8_8_8_8"},
      {GL_UNSIGNED_INT_10_10_10_2, "GL_UNSIGNED_INT_10_10_10_2"},
      {GL_RGBA4, "GL_RGBA4"},
      {GL_RGBA8, "GL_RGBA8"},
      {GL_RGB10_A2, "GL_RGB10_A2"},
      {GL_RGBA12, "GL_RGBA12"},
      {GL_RGBA16, "GL_RGBA16"},
      {GL_BGR, "GL_BGR"},
      {GL_BGRA, "GL_BGRA"},
      {GL_UNSIGNED_SHORT_4_4_4_4_REV, "GL_UNSIGNED_SHORT_4_4_4_4_REV"},
      {GL_UNSIGNED_INT_8_8_8_8_REV, "GL_UNSIGNED_INT_8_8_8_8_REV"},
      {GL_UNSIGNED_INT_2_10_10_10_REV, "GL_UNSIGNED_INT_2_10_10_10_REV"},
      {GL_UNSIGNED_NORMALIZED, "GL_UNSIGNED_NORMALIZED"},
      {GL_R11F_G11F_B10F, "GL_R11F_G11F_B10F"},
      {GL_FRAMEBUFFER_COMPLETE, "GL_FRAMEBUFFER_COMPLETE"},
      {GL_FRAMEBUFFER_INCOMPLETE_ATTACHMENT, "GL_FRAMEBUFFER_INCOMPLETE_ATTACHMENT"},
      {GL_FRAMEBUFFER_INCOMPLETE_MISSING_ATTACHMENT, "GL_FRAMEBUFFER_INCOMPLETE_MISSING_ATTACHMENT"},
      {GL_FRAMEBUFFER_INCOMPLETE_DRAW_BUFFER, "GL_FRAMEBUFFER_INCOMPLETE_DRAW_BUFFER"},
      {GL_FRAMEBUFFER_INCOMPLETE_READ_BUFFER, "GL_FRAMEBUFFER_INCOMPLETE_READ_BUFFER"},
      {GL_FRAMEBUFFER_UNSUPPORTED, "GL_FRAMEBUFFER_UNSUPPORTED"},
  };
  // The first match wins, and its text is a constant that stays valid.
  for (const auto &n : names) {
    if (n.value == value) return n.name;
  }
  // Up to eight unnamed values can stand in one message.
  static char buffers[8][32];
  static int32_t next;
  char *out = buffers[next];
  // The index wraps from 7 to 0, so a ninth unnamed value overwrites the first. Callers should
  // print the text at once rather than keep the pointer.
  next = (next + 1) & 7;
  Com_sprintf(out, sizeof(buffers[0]), "0x%04x", value);
  return out;
}

// ---------------------------------------------------------------- binding
void FBO_Bind(uint32_t target, uint32_t fbo) {
  // GL_FRAMEBUFFER sets both bindings, so the call can be skipped only when both already match.
  // The cache holds true only while bindings go through this function or FBO_Unbind.
  if (target == GL_FRAMEBUFFER) {
    if (F.drawBound == fbo && F.readBound == fbo) return;
    F.drawBound = F.readBound = fbo;
  } else if (target == GL_DRAW_FRAMEBUFFER) {
    if (F.drawBound == fbo) return;
    F.drawBound = fbo;
  } else {
    if (F.readBound == fbo) return;
    F.readBound = fbo;
  }
  ygl.BindFramebuffer(target, fbo);
}

void FBO_Unbind(void) {
  if (F.drawBound || F.readBound) ygl.BindFramebuffer(GL_FRAMEBUFFER, 0);
  F.drawBound = F.readBound = 0;
}

void FBO_SetViewport(int32_t x, int32_t y, int32_t width, int32_t height) {
  ygl.Viewport(x, y, width, height);
  // The scissor test stays on, so a viewport moved without its scissor rectangle would be cut off
  // by the old one.
  ygl.Scissor(x, y, width, height);
}

// ---------------------------------------------------------------- records
int32_t FBO_Create(int32_t index, int32_t width, int32_t height, int32_t depth, uint32_t *format, uint32_t *type) {
  // On success the record is filled in, cleared and unbound, and the result is 1. On failure the
  // record is deleted and the result is 0.
  glFbo_t *f = &F.records[index];
  f->depthStencil = 0;
  f->multiSampled = 0;
  ygl.GenTextures(1, &f->color);
  GL_BindToUnit(0, f->color);
  ygl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  ygl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  ygl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, glExt.clampMode);
  ygl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, glExt.clampMode);
  // Records from FBO_BLOOM on have a fixed 10-bit format; the ones before it follow the r_hdr
  // choice.
  const int32_t internal = index < FBO_BLOOM ? F.colorFormat : (int32_t)GL_RGB10_A2;
  uint32_t pixelFormat, pixelType;
  PixelFormatFor(internal, &pixelFormat, &pixelType);
  if (format) *format = pixelFormat;
  if (type) *type = pixelType;
  ygl.TexImage2D(GL_TEXTURE_2D, 0, internal, width, height, 0, pixelFormat, pixelType, nullptr);
  ygl.GenFramebuffers(1, &f->fbo);
  FBO_Bind(GL_FRAMEBUFFER, f->fbo);
  ygl.FramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, f->color, 0);
  if (depth) {
    // One depth texture serves every record that asks for depth. The first to ask creates it at
    // its own size, so the others must have that size too; the callers ask only for render-size
    // records.
    if (!F.sharedDepth) {
      ygl.GenTextures(1, &F.sharedDepth);
      GL_BindToUnit(0, F.sharedDepth);
      ygl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
      ygl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
      if (r_stencilbits->integer) {
        ygl.TexImage2D(GL_TEXTURE_2D, 0, GL_DEPTH24_STENCIL8, width, height, 0, GL_DEPTH_STENCIL,
                       GL_UNSIGNED_INT_24_8, nullptr);
      } else {
        ygl.TexImage2D(GL_TEXTURE_2D, 0, GL_DEPTH_COMPONENT24, width, height, 0, GL_DEPTH_COMPONENT, GL_FLOAT,
                       nullptr);
      }
    }
    f->depthStencil = F.sharedDepth;
    ygl.FramebufferTexture2D(GL_FRAMEBUFFER, DepthAttachment(), GL_TEXTURE_2D, F.sharedDepth, 0);
  }
  // Leaves unit 0 empty, so the new attachment is not also bound for sampling while it is cleared.
  GL_BindToUnit(0, 0);
  const uint32_t status = ygl.CheckFramebufferStatus(GL_FRAMEBUFFER);
  if (status != GL_FRAMEBUFFER_COMPLETE) {
    ri.Print(PRINT_WARNING, "Failed to create %s (%s:%s) FBO (status %s, error %s)\n", GL_EnumName((uint32_t)internal),
             GL_EnumName(pixelFormat), GL_EnumName(pixelType), GL_EnumName(status), GL_EnumName(ygl.GetError()));
    FBO_Delete(f);
    return 0;
  }
  // The size is filled in only for a complete framebuffer; a failed record goes back to all zeros.
  f->width = width;
  f->height = height;
  ClearRecord(f, depth != 0);
  FBO_Unbind();
  return 1;
}

// May be called on a record that was never made or was already deleted: with no framebuffer name
// it is only zeroed. Otherwise the attachments go first and the framebuffer last.
void FBO_Delete(glFbo_t *record) {
  if (!record->fbo) {
    memset(record, 0, sizeof(*record));
    return;
  }
  FBO_Bind(GL_FRAMEBUFFER, record->fbo);
  if (record->multiSampled) {
    ygl.BindRenderbuffer(GL_RENDERBUFFER, 0);
    if (record->color) ygl.DeleteRenderbuffers(1, &record->color);
    if (record->depthStencil) ygl.DeleteRenderbuffers(1, &record->depthStencil);
  } else {
    // The cache must drop the name before the texture goes, or a new texture given the same name
    // could look as if it were already bound.
    ForgetTexture(record->color);
    ygl.FramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, 0, 0);
    if (record->color) ygl.DeleteTextures(1, &record->color);
    if (record->depthStencil) {
      ygl.FramebufferTexture2D(GL_FRAMEBUFFER, DepthAttachment(), GL_TEXTURE_2D, 0, 0);
      // The shared depth texture is only detached here. Other records may still use it, and
      // FBO_Clean deletes it after all of them.
      if (record->depthStencil != F.sharedDepth) {
        ForgetTexture(record->depthStencil);
        ygl.DeleteTextures(1, &record->depthStencil);
      }
    }
  }
  // Unbinding first keeps the deleted name out of drawBound and readBound.
  FBO_Unbind();
  ygl.DeleteFramebuffers(1, &record->fbo);
  memset(record, 0, sizeof(*record));
}

// Takes down every record and switches the feature off. It also serves as the failure path of the
// set-up, so it has to cope with records that are only partly made.
void FBO_Clean(void) {
  FBO_Unbind();
  FBO_Delete(&F.multisample);
  for (int32_t i = 0; i < FBO_BLOOM; i++) FBO_Delete(&F.records[i]);
  FBO_DeleteBloom();
  if (F.sharedDepth) {
    ForgetTexture(F.sharedDepth);
    ygl.DeleteTextures(1, &F.sharedDepth);
    F.sharedDepth = 0;
  }
  F.available = qfalse;
  F.bloomReady = qfalse;
  F.multisampleActive = qfalse;
  F.resolvePending = qfalse;
  // The front end reads these flags; GL_BeginFrame, for one, picks its stereo clear by offscreen.
  be.status->offscreen = be.status->captureImage = qfalse;
}

// ---------------------------------------------------------------- set-up
void GL_SetupRenderScale(int32_t verbose) {
  // Starts from the whole window with no filtering, so each early return below leaves a usable
  // rectangle.
  F.renderScaleActive = qfalse;
  F.x0 = F.y0 = 0;
  F.x1 = rl.windowWidth;
  F.y1 = rl.windowHeight;
  F.blitFilter = GL_NEAREST;
  F.supersample = qfalse;
  if (!ygl.GenProgramsARB || !ygl.GenFramebuffers) return;
  if (!r_fbo->integer) {
    if (verbose && r_renderScale->integer) {
      ri.Print(PRINT_ALL, "...ignoring \\r_renderScale due to disabled FBO\n");
    }
    return;
  }
  if (r_ext_supersample->integer) {
    F.supersample = qtrue;
    F.blitFilter = GL_LINEAR;
  }
  const int32_t ww = rl.windowWidth, wh = rl.windowHeight;
  const int32_t rw = glConfig.vidWidth, rh = glConfig.vidHeight;
  // With equal sizes there is nothing to scale, though a supersampling filter chosen above stays
  // in force.
  if (ww == rw && wh == rh) return;
  const int32_t mode = r_renderScale->integer;
  if (mode > 0) {
    // Even modes keep the picture's proportions and leave bars; odd modes fill the window. From
    // mode 3 on the scaling is smoothed.
    if ((mode & 1) == 0 && rw > 0 && rh > 0 && wh > 0) {
      if ((float)ww / (float)wh >= (float)rw / (float)rh) {
        // The window is wider than the picture, so the bars go left and right. A 1024x768 picture
        // in a 1920x1080 window is drawn 1440 wide, giving bars of 240 and an x range of 240 to
        // 1680.
        const int32_t bar = (int32_t)(((float)ww - (float)wh / (float)rh * (float)rw) * 0.5f);
        F.x0 = bar;
        F.x1 = ww - bar;
      } else {
        // The window is taller in proportion, so the bars go above and below. A 1920x1080 picture
        // in a 1280x1024 window is drawn 720 high, giving bars of 152 and a y range of 152 to 872.
        const int32_t bar = (int32_t)(((float)wh - (float)ww / (float)rw * (float)rh) * 0.5f);
        F.y0 = bar;
        F.y1 = wh - bar;
      }
    }
    F.blitFilter = mode >= 3 ? GL_LINEAR : GL_NEAREST;
  }
  // Reached for mode 0 as well: whenever the sizes differ, the picture has to be scaled to the
  // window.
  F.renderScaleActive = qtrue;
}

void FBO_Init(void) {
  // Also runs when settings change during play, so the old records are removed before new ones are
  // made.
  if (ygl.GenFramebuffers) FBO_Clean();
  F.available = qfalse;
  F.multisampleActive = qfalse;
  if (!r_fbo->integer) return;
  if (!ARB_ProgramsAvailable() || !ygl.GenFramebuffers) {
    ri.Print(PRINT_WARNING, "...FBO is not available\n");
    return;
  }
  ygl.GetError();
  // The first two blits clear the whole window, since the picture itself never covers the bars.
  // Two clears reach both buffers of a double-buffered window.
  F.windowClears = F.renderScaleActive ? 2 : 0;
  // -1 selects 4 bits per channel, 0 selects 8, and every other value selects 16.
  F.colorFormat = r_hdr->integer == -1 ? (int32_t)GL_RGBA4 : r_hdr->integer == 0 ? (int32_t)GL_RGBA8 : (int32_t)GL_RGBA16;
  bool made = false;
  if (r_ext_multisample->integer > 0 && ygl.RenderbufferStorageMultisample &&
      CreateMultisample(r_ext_multisample->integer)) {
    F.multisampleActive = qtrue;
    // The multisample record has its own depth buffer, so the plain records get one only when
    // r_flares is set. A failure here has already cleaned up everything, hence the return.
    if (!CreateMainRecords(r_flares->integer != 0)) return;
    made = true;
  }
  // Without multisampling the scene is drawn straight into FBO_MAIN, which then needs depth
  // itself.
  if (!made && !CreateMainRecords(true)) return;
  if (F.supersample && !FBO_Create(FBO_CAPTURE, rl.captureWidth, rl.captureHeight, 0, nullptr, nullptr)) {
    FBO_Clean();
    return;
  }
  F.available = qtrue;
  be.status->offscreen = be.status->captureImage = qtrue;
  F.resolvePending = F.multisampleActive;
  // Left bound, so drawing goes off-screen from now on.
  FBO_Bind(GL_FRAMEBUFFER, F.multisampleActive ? F.multisample.fbo : F.records[FBO_MAIN].fbo);
  F.currentImage = 0;
  ri.Print(PRINT_ALL, "...using %s (%s:%s) FBO\n", GL_EnumName((uint32_t)F.colorFormat), GL_EnumName(F.pixelFormat),
           GL_EnumName(F.pixelType));
}

void GL_InitPostProcess(void) {
  // The settings baked into the programs, and those that remake the framebuffers,
  // form the renderer's group: the end of a frame rebuilds after a change. (The
  // texture mode and gamma are the front end's, applied as each frame begins.)
  cvar_t *const grouped[] = {r_dlightSpecColor, r_dlightSpecPower,   r_greyscale,        r_bloom_threshold_mode,
                             r_bloom_modulate,  r_bloom_filter_size, r_bloom_blend_base, r_ext_multisample,
                             r_hdr};
  for (cvar_t *var : grouped) {
    if (var && var->name) ri.Cvar_SetGroup(var, kRendererGroup);
  }
  // No real tap count is -1, so the first ARB_SetBlurParams call computes its weights.
  F.blurTaps = -1;
  F.drawBound = F.readBound = 0;
  // The order matters: FBO_Init checks that the programs exist, and it reads the scale and
  // supersampling flags that GL_SetupRenderScale sets.
  ARB_BuildPrograms();
  GL_SetupRenderScale(1);
  FBO_Init();
  // Clears the group's change mark, so the first GL_EndFrame does not rebuild what was just built.
  ri.Cvar_ResetGroup(kRendererGroup, true);
}

void GL_ShutdownPostProcess(void) {
  if (ygl.GenFramebuffers) FBO_Clean();
  ARB_DeletePrograms();
}

// ---------------------------------------------------------------- targets and blits
void FBO_BindMain(void) {
  if (!F.available) return;
  FBO_Bind(GL_FRAMEBUFFER, F.multisampleActive ? F.multisample.fbo : F.records[FBO_MAIN].fbo);
  // Whatever is drawn from here on reaches FBO_MAIN only through another resolve.
  F.resolvePending = F.multisampleActive;
  F.currentImage = 0;
}

// Copies either colour or depth, not both. It leaves resolvePending alone, so callers clear the
// flag once no more drawing into the multisample record is expected.
void FBO_ResolveMultisample(int32_t depth) {
  F.currentImage = 0;
  const int32_t w = glConfig.vidWidth, h = glConfig.vidHeight;
  FBO_Bind(GL_READ_FRAMEBUFFER, F.multisample.fbo);
  FBO_Bind(GL_DRAW_FRAMEBUFFER, F.records[FBO_MAIN].fbo);
  ScissorAll(w, h);
  // Both rectangles have the same size because a multisample blit cannot scale. Depth also demands
  // the nearest filter.
  Blit(0, 0, w, h, 0, 0, w, h, depth ? GL_DEPTH_BUFFER_BIT : GL_COLOR_BUFFER_BIT, GL_NEAREST);
  FBO_Bind(GL_READ_FRAMEBUFFER, F.records[FBO_MAIN].fbo);
}

void FBO_BlitToScreen(int32_t index) {
  const glFbo_t *src = &F.records[index];
  FBO_Bind(GL_READ_FRAMEBUFFER, src->fbo);
  FBO_Bind(GL_DRAW_FRAMEBUFFER, 0);
  ygl.DrawBuffer(GL_BACK);
  if (F.renderScaleActive) {
    if (F.windowClears > 0) {
      F.windowClears--;
      // The clear obeys the scissor rectangle, so it is opened to the whole window before being
      // narrowed to the picture.
      FBO_SetViewport(0, 0, rl.windowWidth, rl.windowHeight);
      ygl.ClearColor(0, 0, 0, 1);
      ygl.Clear(GL_COLOR_BUFFER_BIT);
    }
    FBO_SetViewport(F.x0, F.y0, F.x1 - F.x0, F.y1 - F.y0);
  } else {
    ScissorAll(rl.windowWidth, rl.windowHeight);
  }
  // Without render scaling the rectangle is the full window, as GL_SetupRenderScale set it.
  Blit(0, 0, src->width, src->height, F.x0, F.y0, F.x1, F.y1, GL_COLOR_BUFFER_BIT, F.blitFilter);
  F.currentImage = index;
}

void FBO_CopyToCapture(void) {
  const glFbo_t *src = &F.records[F.currentImage];
  const glFbo_t *dst = &F.records[FBO_CAPTURE];
  FBO_Bind(GL_READ_FRAMEBUFFER, src->fbo);
  FBO_Bind(GL_DRAW_FRAMEBUFFER, dst->fbo);
  ScissorAll(dst->width, dst->height);
  Blit(0, 0, src->width, src->height, 0, 0, dst->width, dst->height, GL_COLOR_BUFFER_BIT, GL_LINEAR);
  // The capture record stays bound for reading, so the captures that FBO_Present runs next take
  // their pixels from it.
  FBO_Bind(GL_READ_FRAMEBUFFER, dst->fbo);
}

// Draws a textured rectangle over the given area in projection units. It sets no colour, program
// or texture; callers arrange those first.
void FBO_DrawQuad(int32_t width, int32_t height) {
  const float w = (float)width, h = (float)height;
  static float xyz[4][3];
  static const float st[4][2] = {{0, 1}, {1, 1}, {0, 0}, {1, 0}};
  const float corners[4][3] = {{0, 0, 0}, {w, 0, 0}, {0, h, 0}, {w, h, 0}};
  memcpy(xyz, corners, sizeof(xyz));
  // Unit 1 could still have a coordinate array enabled from an earlier draw, and its pointer would
  // be read along with this quad.
  if (GL_Multitexture()) GL_ClientState(1, 0);
  GL_ClientState(0, CLS_TEXCOORD_ARRAY);
  ygl.TexCoordPointer(2, GL_FLOAT, 0, st);
  ygl.VertexPointer(3, GL_FLOAT, 0, xyz);
  ygl.DrawArrays(GL_TRIANGLE_STRIP, 0, 4);
}

// ---------------------------------------------------------------- blur
void FBO_BlurTap(int32_t taps, int32_t j, float *offset, float *weight) {
  // Three taps sit between texels, where linear filtering mixes two neighbours per sample. The
  // weights 5, 6 and 5 over 16 add up to 1.
  if (taps == 3) {
    static const float offsets[3] = {-1.2f, 0.0f, 1.2f}, weights[3] = {5, 6, 5};
    *offset = offsets[j];
    *weight = weights[j] / 16.0f;
    return;
  }
  // Binomial weights over taps centred on the texel.
  *offset = (float)j - (float)(taps - 1) * 0.5f;
  // Builds the binomial coefficient step by step. For 6 taps and j = 2 it goes 1, 5, 10; divided
  // by 2^5 that is a weight of 0.3125, at offset -0.5.
  double coefficient = 1.0;
  for (int32_t k = 1; k <= j; k++) coefficient = coefficient * (double)(taps - k) / (double)k;
  *weight = (float)(coefficient / std::ldexp(1.0, taps - 1));
}

// Parameters go to the fragment program bound at the moment, so the blur program must be enabled
// before the call.
void ARB_SetBlurParams(int32_t width, int32_t height, int32_t taps, int32_t horizontal) {
  if (taps < 1) taps = 1;
  if (taps > 20) taps = 20;
  float offset;
  // The weights are kept for the latest tap count only. They are worked out again when the count
  // changes, for instance between the screen map's 6 taps and a different bloom setting.
  if (taps != F.blurTaps) {
    F.blurTaps = taps;
    for (int32_t j = 0; j < taps; j++) FBO_BlurTap(taps, j, &offset, &F.blurWeights[j]);
  }
  for (int32_t j = 0; j < taps; j++) {
    float weight;
    FBO_BlurTap(taps, j, &offset, &weight);
    if (horizontal) {
      // Offsets are counted in texels and divided by the size to give texture coordinates: -2.5
      // texels at a width of 128 become about -0.0195.
      ygl.ProgramLocalParameter4fARB(GL_FRAGMENT_PROGRAM_ARB, (uint32_t)j, offset / (float)width, 0, 0,
                                     F.blurWeights[j]);
    } else {
      ygl.ProgramLocalParameter4fARB(GL_FRAGMENT_PROGRAM_ARB, (uint32_t)j, 0, offset / (float)height, 0,
                                     F.blurWeights[j]);
    }
  }
}

// Blurs across into the partner, then down into the destination. The destination may be the
// source, because the second pass reads only the partner; the partner must be a different record
// of the same size. The blur program stays enabled on return.
void FBO_BlurLevel(const glFbo_t *source, const glFbo_t *partner, const glFbo_t *destination) {
  FBO_SetViewport(0, 0, source->width, source->height);
  FBO_Bind(GL_DRAW_FRAMEBUFFER, partner->fbo);
  GL_BindToUnit(0, source->color);
  const bool programs = ARB_ProgramsAvailable() != 0;
  if (programs) {
    ARB_ProgramEnable(arbPrograms.ids[PROGRAM_BASE_VP], arbPrograms.ids[PROGRAM_BLUR_FP]);
    ARB_SetBlurParams(source->width, source->height, arbBlurTaps, 1);
  }
  FBO_DrawQuad(glConfig.vidWidth, glConfig.vidHeight);
  FBO_Bind(GL_DRAW_FRAMEBUFFER, destination->fbo);
  GL_BindToUnit(0, partner->color);
  // The same program runs again; only its offsets change, from horizontal to vertical.
  if (programs) ARB_SetBlurParams(source->width, source->height, arbBlurTaps, 0);
  FBO_DrawQuad(glConfig.vidWidth, glConfig.vidHeight);
}

// ---------------------------------------------------------------- the screen map
void GL_RestoreViewport(void) {
  ygl.MatrixMode(GL_PROJECTION);
  ygl.LoadMatrixf(backEnd.viewParms.projectionMatrix);
  ygl.MatrixMode(GL_MODELVIEW);
  // Viewport and scissor go back to the view's own values after the full-target passes.
  be.SetViewport(backEnd.viewParms.viewport, backEnd.viewParms.scissor);
}

void FBO_BuildScreenMap(void) {
  const int32_t w = glConfig.vidWidth, h = glConfig.vidHeight;
  FBO_SetViewport(0, 0, w, h);
  // Resolves by hand and leaves resolvePending set, because more of the scene may follow in the
  // multisample record and need a resolve of its own.
  if (F.resolvePending) {
    FBO_Bind(GL_READ_FRAMEBUFFER, F.multisample.fbo);
    FBO_Bind(GL_DRAW_FRAMEBUFFER, F.records[FBO_MAIN].fbo);
    Blit(0, 0, w, h, 0, 0, w, h, GL_COLOR_BUFFER_BIT, GL_NEAREST);
  }
  const int32_t *v = backEnd.viewParms.viewport;
  glFbo_t *map = &F.records[FBO_SCREENMAP], *blur = &F.records[FBO_SCREENMAP_BLUR];
  FBO_Bind(GL_READ_FRAMEBUFFER, F.records[FBO_MAIN].fbo);
  FBO_Bind(GL_DRAW_FRAMEBUFFER, map->fbo);
  // Takes the upper three quarters of the view, as GL counts y from the bottom: a viewport 1080
  // high at y = 0 is read from 270 to 1080. It is squeezed into the small map.
  Blit(v[0], v[1] + v[3] / 4, v[0] + v[2], v[1] + v[3], 0, 0, map->width, map->height, GL_COLOR_BUFFER_BIT,
       GL_LINEAR);
  SetOrtho(w, h);
  GL_Cull(2);
  ygl.Disable(GL_CLIP_PLANE0);
  ygl.Color4f(1, 1, 1, 1);
  GL_State(0x412);
  FBO_SetViewport(0, 0, map->width, map->height);
  if (ARB_ProgramsAvailable()) {
    ARB_ProgramEnable(arbPrograms.ids[PROGRAM_BASE_VP], arbPrograms.ids[PROGRAM_BLUR6_FP]);
  }
  FBO_Bind(GL_DRAW_FRAMEBUFFER, blur->fbo);
  GL_BindToUnit(0, map->color);
  if (ARB_ProgramsAvailable()) ARB_SetBlurParams(map->width, map->height, 6, 1);
  FBO_DrawQuad(w, h);
  // The second pass writes back into the map, so the finished blur lies in the texture that
  // FBO_ScreenMapTexture returns.
  FBO_Bind(GL_DRAW_FRAMEBUFFER, map->fbo);
  GL_BindToUnit(0, blur->color);
  if (ARB_ProgramsAvailable()) ARB_SetBlurParams(map->width, map->height, 6, 0);
  FBO_DrawQuad(w, h);
  ARB_ProgramDisable();
  GL_RestoreViewport();
  // The rest of the frame has to continue in the scene's target, not in the map.
  FBO_BindMain();
  F.screenMapBuilt = qtrue;
}

uint32_t FBO_ScreenMapTexture(void) { return F.records[FBO_SCREENMAP].color; }

// ---------------------------------------------------------------- the end of a frame
void FBO_PostProcess(void) {
  const float gammaInv = 1.0f / r_gamma->value;
  // One overbright bit gives a factor of 2, two bits give 4.
  const float overbright = (float)(1 << tr.overbrightBits);
  ARB_ProgramDisable();
  if (!backEnd.projection2D) RB_Begin2D();
  FBO_SetViewport(0, 0, glConfig.vidWidth, glConfig.vidHeight);
  // If bloom already ran, the flag is clear. Resolving again would reset currentImage to the scene
  // without bloom.
  if (F.resolvePending) {
    FBO_ResolveMultisample(0);
    F.resolvePending = qfalse;
  }
  ygl.Color4f(1, 1, 1, 1);
  GL_State(0x412);
  GL_Cull(2);
  // A colour mask left over from the second eye would otherwise filter the finished picture.
  if (r_anaglyphMode->integer) ygl.ColorMask(1, 1, 1, 1);
  const bool minimized = ri.CL_WindowMinimized && ri.CL_WindowMinimized();
  if (r_bloom->integer && ARB_ProgramsAvailable() && GL_Multitexture()) {
    // A nonzero result means that bloom drew the window, gamma included. With 0 the gamma pass
    // below is still due, reading whichever record currentImage names.
    if (FBO_Bloom(gammaInv, overbright, minimized ? 0 : 1)) return;
  }
  if (!F.renderScaleActive && !backEnd.captureBits && !minimized) {
    FBO_Unbind();
    ygl.DrawBuffer(GL_BACK);
    GammaQuad(gammaInv, overbright);
    return;
  }
  // Scaling and captures need the finished picture in a record first. A minimized window gets no
  // blit, but the picture is still made.
  FBO_Bind(GL_FRAMEBUFFER, F.records[FBO_POST].fbo);
  GammaQuad(gammaInv, overbright);
  F.currentImage = FBO_POST;
  // The blit leaves FBO_POST bound for reading, which is where captures without supersampling find
  // the frame.
  if (!minimized) FBO_BlitToScreen(FBO_POST);
}

void FBO_Present(void) {
  if (F.available) FBO_PostProcess();
  // Screenshots and video frames read the finished frame before the swap leaves it
  // undefined; the first frame has nothing worth keeping yet.
  if (backEnd.captureBits && tr.frameCount > 1) {
    // With supersampling the frame is first reduced to the capture size, and the captures read
    // that copy.
    if (F.available && F.supersample && F.records[FBO_CAPTURE].fbo) {
      FBO_SetViewport(0, 0, rl.captureWidth, rl.captureHeight);
      FBO_CopyToCapture();
    }
    RB_RunCaptures();
  }
  if (ri.GLimp_EndFrame) ri.GLimp_EndFrame();
  // The map belongs to one frame; until the next one is built, GB_ScreenMapDescriptor answers 0.
  F.screenMapBuilt = qfalse;
  FBO_BindMain();
}

// ---------------------------------------------------------------- commands
namespace {

qboolean screenMapAfterView;  // the view being drawn is the frame's first and needs one

}  // namespace

int32_t FBO_DeviceCommand(const void *record) {
  // The map is built when the record after the view arrives, since only then are all of the view's
  // draws queued. RB_EndSurface flushes the last batch first.
  if (screenMapAfterView) {
    screenMapAfterView = qfalse;
    RB_EndSurface();
    if (F.available) FBO_BuildScreenMap();
  }
  const int32_t id = *(const int32_t *)record;
  switch (id) {
    case RC_BEGIN_FRAME:
      if (F.available) {
        FBO_BindMain();
        // An off-screen framebuffer has no back buffer, so the draw buffer named in the record
        // applies only to the window.
        ygl.DrawBuffer(GL_COLOR_ATTACHMENT0);
      } else {
        ygl.DrawBuffer((uint32_t)((const beginFrameCommand_t *)record)->buffer);
      }
      // Returning 0 hands the record on to GL_DeviceCommand's own cases, which for a view means
      // that it is drawn there.
      return 0;
    case RC_DRAW_VIEW:
      if (F.available && tr.screenMapUsed && !backEnd.doneSurfaces && !F.screenMapBuilt) {
        screenMapAfterView = qtrue;
      }
      return 0;
    case RC_POST_PROCESS:
      RB_EndSurface();
      if (F.available) {
        // Clearing the flag here stops the later passes from resolving the same picture again.
        if (F.resolvePending && tr.frameSceneNum == 1) {
          FBO_ResolveMultisample(0);
          F.resolvePending = qfalse;
        }
        // Catches the bloom settings that FBO_BloomBefore2D passes over. Gamma is left to the end
        // of the frame.
        if (r_bloom->integer && GL_Multitexture() && !backEnd.doneBloom && backEnd.doneSurfaces) {
          if (!backEnd.projection2D) RB_Begin2D();
          ygl.Color4f(1, 1, 1, 1);
          FBO_Bloom(0, 0, 0);
        }
      }
      if (r_showImages->integer) RB_DrawImageOverview();
      backEnd.donePostProcess = qtrue;
      // Records are laid out in steps of 8 bytes, so a size of 4 counts as 8 and one of 12 as 16.
      return (int32_t)((sizeof(plainCommand_t) + 7) & ~(size_t)7);
    default:
      return 0;
  }
}

void GL_EndFrame(int32_t *frontEndMsec, int32_t *backEndMsec) {
  RE_EndFrame(frontEndMsec, backEndMsec);
  // Changes are applied between frames, once RE_EndFrame is done with the old programs and
  // records.
  if (!rl.registered || !ri.Cvar_CheckGroup(kRendererGroup)) return;
  ARB_BuildPrograms();
  // Only these two settings affect the storage; for the others new programs are enough. Bloom
  // records removed along the way come back at the next FBO_Bloom.
  if (r_ext_multisample->modified || r_hdr->modified) FBO_Init();
  ri.Cvar_ResetGroup(kRendererGroup, true);
}
