// Null renderer: honours the interface version and the configuration record, gives
// out small handles and logs every call. It reaches the engine only through the import
// table it is handed, as a real renderer does.
#include "renderer/renderer_standin.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {

// Answers the renderer interface without drawing, keeping all its state in the single static
// record nr. RE_NullGetRefInterface copies the engine's import table into nr and returns
// nullExports, whose functions mostly format their arguments through Log and return an empty
// result. The registration calls share one name table through Handle, and StartRegistration builds
// the configuration that is later handed out. Video capture does real work: it generates a
// picture, converts or encodes it, and passes it back through the imports. The RE_Null functions
// at the end let a test set the configuration and read back the log and handles.
constexpr int kMaxNames = 256;
// The capacity includes the terminating zero, so the log holds at most 1048575 characters.
constexpr int kLogSize = 1 << 20;

// The one instance is static and starts zeroed: no imports, no names, an empty log that is already
// a valid string, and the default configuration.
struct nullRenderer_t {
  // A copy, so the caller's table need not outlive the binding call.
  rendererImports_t ri;
  bool haveImports;
  rendererConfig_t config;
  int width, height, maxTextureSize, hardwareClass;
  bool testConfigSet;
  char names[kMaxNames][64];  // handle n is names[n - 1]
  int numNames;
  char log[kLogSize];
  int logLength;
  // Stored inverted so that the zeroed record starts with logging on.
  bool logOff;
  int videoFrames;  // captured since the renderer was bound
};

nullRenderer_t nr;

// The attribute makes the compiler check each call's arguments against its format string.
void Log(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
void Log(const char *fmt, ...) {
  if (nr.logOff) return;
  char line[512];
  va_list ap;
  va_start(ap, fmt);
  int n = vsnprintf(line, sizeof(line), fmt, ap);
  va_end(ap);
  if (n < 0) return;
  // vsnprintf returns the length the whole text needed, not what it wrote. A 600-character line
  // comes back as 600 but only 511 characters are in the buffer, so n is cut to that.
  if (n >= (int)sizeof(line)) n = (int)sizeof(line) - 1;
  // A log nobody reads would grow without end: start over when it is full.
  if (nr.logLength + n + 1 > kLogSize) nr.logLength = 0;
  // Copies the text without its terminator; the zero written below closes the log, and the next
  // call overwrites it. The space check above counted that extra byte.
  memcpy(nr.log + nr.logLength, line, (size_t)n);
  nr.logLength += n;
  nr.log[nr.logLength] = 0;
}

// Looks the name up among those already stored and adds it when absent. Models, skins and shaders
// share the table, so one name registered as a model and then as a skin gets the same handle. A
// null name counts as the empty string and takes a handle like other names.
rhandle_t Handle(const char *kind, const char *name) {
  if (!name) name = "";
  for (int i = 0; i < nr.numNames; i++) {
    if (!strcmp(nr.names[i], name)) {
      Log("%s %s %d\n", kind, name, i + 1);
      return i + 1;
    }
  }
  // With 256 names stored, a new one gets handle 0, which is never a valid handle since they start
  // at 1; names already stored are still found above.
  if (nr.numNames >= kMaxNames) {
    Log("%s %s 0\n", kind, name);
    return 0;
  }
  snprintf(nr.names[nr.numNames], sizeof(nr.names[0]), "%s", name);
  nr.numNames++;
  Log("%s %s %d\n", kind, name, nr.numNames);
  return nr.numNames;
}

}  // namespace

// Computes each channel from position and frame alone, so a test can rebuild the expected picture.
// The casts wrap at 256. Frame 1 at x 2, y 3 gives red 2 + 3 = 5, green 6 + 1 = 7 and blue 2 ^ 3 ^
// 7 = 6.
void RE_NullVideoPicture(int frame, int width, int height, byte *rgb) {
  for (int y = 0; y < height; y++) {
    for (int x = 0; x < width; x++) {
      byte *p = rgb + ((size_t)y * width + x) * 3;
      p[0] = (byte)(x + 3 * frame);
      p[1] = (byte)(2 * y + frame);
      p[2] = (byte)(x ^ y ^ (7 * frame));
    }
  }
}

int RE_NullVideoFramesTaken(void) { return nr.videoFrames; }

namespace {

void RE_Shutdown(int32_t code) {
  Log("Shutdown %d\n", code);
  // Forgetting the names makes the next registration count from 1 again. The log, the imports and
  // the video frame count survive.
  nr.numNames = 0;
}

// Builds the configuration in nr first, reports the size to the engine, then copies the result
// out. The copy in nr remains the one RE_GetRendererConfig returns.
void RE_StartRegistration(rendererConfig_t *config) {
  memset(&nr.config, 0, sizeof(nr.config));
  snprintf(nr.config.rendererString, sizeof(nr.config.rendererString), "null renderer");
  nr.config.vidWidth = nr.testConfigSet ? nr.width : 640;
  nr.config.vidHeight = nr.testConfigSet ? nr.height : 480;
  nr.config.maxTextureSize = nr.testConfigSet ? nr.maxTextureSize : 2048;
  nr.config.hardwareClass = nr.testConfigSet ? nr.hardwareClass : 0;
  nr.config.windowAspect = 1.0f;
  Log("StartRegistration %d %d\n", nr.config.vidWidth, nr.config.vidHeight);
  // Both the table and this entry may be absent, as when a test binds without imports.
  if (nr.haveImports && nr.ri.CL_SetScreenScale) {
    nr.ri.CL_SetScreenScale(1.0f, nr.config.vidWidth, nr.config.vidHeight);
  }
  if (config) *config = nr.config;
}

rhandle_t RE_RegisterModel(const char *name) { return Handle("RegisterModel", name); }
rhandle_t RE_RegisterSkin(const char *name) { return Handle("RegisterSkin", name); }
rhandle_t RE_RegisterShader(const char *name) { return Handle("RegisterShader", name); }
rhandle_t RE_RegisterShaderNoMip(const char *name) { return Handle("RegisterShaderNoMip", name); }
void RE_LoadWorldMap(const char *name) { Log("LoadWorldMap %s\n", name ? name : ""); }
void RE_SetExternalVis(const byte *vis) { (void)vis; Log("SetExternalVis\n"); }
void RE_FinishRegistration(void) { Log("FinishRegistration\n"); }
void RE_StartScene(void) { Log("StartScene\n"); }
void RE_AddRefEntityToScene(const refEntity_t *ent, qboolean intShaderTime) {
  if (!ent) {
    // The type is logged as -1 so that a null entity stays visible in the log.
    Log("AddRefEntityToScene -1 %d\n", (int)intShaderTime);
    return;
  }
  Log("AddRefEntityToScene %d %d %g %g %g\n", ent->reType, (int)intShaderTime,
      (double)ent->origin[0], (double)ent->origin[1], (double)ent->origin[2]);
}
void RE_AddPolyToScene(rhandle_t shader, int32_t numVerts, const polyVertex_t *verts,
                       int32_t numPolys) {
  (void)verts;
  Log("AddPolyToScene %d %d %d\n", shader, numVerts, numPolys);
}
qboolean RE_SampleLightAtPoint(const vec3_t point, vec3_t ambient, vec3_t directed,
                               vec3_t dir) {
  (void)point;
  (void)ambient;
  (void)directed;
  (void)dir;
  Log("SampleLightAtPoint\n");
  // False with the output vectors untouched: the caller must not read them after this answer.
  return qfalse;
}
void RE_AddLightToScene(const vec3_t origin, float intensity, float r, float g, float b) {
  (void)origin;
  Log("AddLightToScene %g %g %g %g\n", intensity, r, g, b);
}
void RE_AddAdditiveLightToScene(const vec3_t origin, float intensity, float r, float g,
                                float b) {
  (void)origin;
  Log("AddAdditiveLightToScene %g %g %g %g\n", intensity, r, g, b);
}
void RE_RenderScene(const sceneDef_t *scene) {
  Log("RenderScene %d %d %d %d\n", scene ? scene->x : 0, scene ? scene->y : 0,
      scene ? scene->width : 0, scene ? scene->height : 0);
}
void RE_SetDrawColor(const float *rgba) {
  if (!rgba) {
    Log("SetDrawColor none\n");
  } else {
    Log("SetDrawColor %g %g %g %g\n", rgba[0], rgba[1], rgba[2], rgba[3]);
  }
}
void RE_DrawStretchPic(float x, float y, float w, float h, float s1, float t1, float s2, float t2,
                       rhandle_t shader) {
  Log("DrawStretchPic %g %g %g %g %g %g %g %g %d\n", x, y, w, h, s1, t1, s2, t2, shader);
}
// What a cinematic picture held, so that tests can compare it without a copy.
uint32_t PictureHash(const byte *data, int32_t cols, int32_t rows) {
  // Zero stands for no picture; the sizes are tested before they are widened, because a negative
  // one would become huge as size_t.
  if (!data || cols <= 0 || rows <= 0) return 0;
  // Four bytes a pixel: a 256 x 256 picture hashes 262144 bytes.
  return RE_NullPictureHash(data, (size_t)cols * (size_t)rows * 4);
}
void RE_StretchRaw(int32_t x, int32_t y, int32_t w, int32_t h, int32_t cols, int32_t rows,
                   const byte *data, int32_t client, qboolean dirty) {
  // The hash is an argument, so it is computed even while logging is off.
  Log("StretchRaw %d %d %d %d %d %d %d %d %08x\n", x, y, w, h, cols, rows, client, (int)dirty,
      PictureHash(data, cols, rows));
}
void RE_UploadCinematic(int32_t w, int32_t h, int32_t cols, int32_t rows, const byte *data,
                        int32_t client, qboolean dirty) {
  Log("UploadCinematic %d %d %d %d %d %d %08x\n", w, h, cols, rows, client, (int)dirty,
      PictureHash(data, cols, rows));
}
void RE_BeginFrame(int32_t stereoFrame) { Log("BeginFrame %d\n", stereoFrame); }
void RE_EndFrame(int32_t *frontEndMsec, int32_t *backEndMsec) {
  if (frontEndMsec) *frontEndMsec = 0;
  if (backEndMsec) *backEndMsec = 0;
  // The two numbers record whether the caller asked for each timing, not the timings, which are
  // always zero.
  Log("EndFrame %d %d\n", frontEndMsec ? 1 : 0, backEndMsec ? 1 : 0);
}
int32_t RE_BuildMarkFragments(int32_t numPoints, const vec3_t *points, const vec3_t projection,
                              int32_t maxPoints, vec3_t *pointBuffer, int32_t maxFragments,
                              markFragmentSpan_t *fragments) {
  (void)points;
  (void)projection;
  (void)pointBuffer;
  (void)fragments;
  Log("BuildMarkFragments %d %d %d\n", numPoints, maxPoints, maxFragments);
  return 0;
}
qboolean RE_InterpolateTag(tagOrientation_t *tag, rhandle_t model, int32_t startFrame,
                           int32_t endFrame, float fraction, const char *tagName) {
  (void)tag;
  Log("InterpolateTag %d %d %d %g %s\n", model, startFrame, endFrame, fraction,
      tagName ? tagName : "");
  return qfalse;
}
void RE_GetModelBounds(rhandle_t model, vec3_t mins, vec3_t maxs) {
  // Either vector may be null; the one that is given becomes a zero-size box at the origin.
  for (int i = 0; i < 3; i++) {
    if (mins) mins[i] = 0;
    if (maxs) maxs[i] = 0;
  }
  Log("GetModelBounds %d\n", model);
}
void RE_RegisterFont(const char *fontName, int32_t pointSize, fontGlyphs_t *font) {
  (void)font;
  Log("RegisterFont %s %d\n", fontName ? fontName : "", pointSize);
}
void RE_RemapShader(const char *oldShader, const char *newShader, const char *timeOffset) {
  Log("RemapShader %s %s %s\n", oldShader ? oldShader : "", newShader ? newShader : "",
      timeOffset ? timeOffset : "");
}
qboolean RE_NextEntityToken(char *buffer, int32_t size) {
  // An empty token together with the false result ends the caller's parse at once.
  if (buffer && size > 0) buffer[0] = 0;
  Log("NextEntityToken\n");
  return qfalse;
}
qboolean RE_PointInPVS(const vec3_t p1, const vec3_t p2) {
  (void)p1;
  (void)p2;
  Log("PointInPVS\n");
  return qfalse;
}
// A picture that depends only on the frame number, handed back as a real renderer
// hands its finished frame: padded blue-green-red rows, or a JPEG at quality 90.
void RE_CaptureVideoFrame(int32_t width, int32_t height, byte *captureBuffer, byte *encodeBuffer,
                          qboolean motionJpeg) {
  Log("CaptureVideoFrame %d %d %d\n", width, height, (int)motionJpeg);
  // Refused captures are logged but leave before the counter, so they do not use up a frame
  // number.
  if (!nr.haveImports || !captureBuffer || !encodeBuffer || width <= 0 || height <= 0) return;
  // The old value is used, so the first capture shows frame 0 and videoFrames then holds the
  // number taken.
  const int frame = nr.videoFrames++;
  RE_NullVideoPicture(frame, width, height, captureBuffer);
  if (motionJpeg) {
    // The encoder is told the output has room for the raw picture size, 230400 bytes for 320 x
    // 240, and the size it returns is what goes to the AVI writer.
    const int32_t size = nr.ri.JPG_SaveToBuffer(encodeBuffer, width * 3 * height, 90, width, height,
                                                captureBuffer, 0);
    nr.ri.CL_WriteAviVideoFrame(encodeBuffer, size);
    return;
  }
  // Rows are rounded up to a multiple of four bytes. Width 5 gives row 15 and padded 18 & ~3 = 16;
  // width 4 gives 12, which stays 12.
  const int32_t row = width * 3, padded = (row + 3) & ~3;
  for (int32_t y = 0; y < height; y++) {
    const byte *src = captureBuffer + (size_t)y * row;
    byte *dst = encodeBuffer + (size_t)y * padded;
    for (int32_t x = 0; x < width; x++) {
      // Red and blue change places, since the source is red first and the output blue first.
      dst[x * 3] = src[x * 3 + 2];
      dst[x * 3 + 1] = src[x * 3 + 1];
      dst[x * 3 + 2] = src[x * 3];
    }
    // Zeroing the padding, one byte for width 5, keeps the output the same from run to run;
    // nothing is written when the row already fits.
    memset(dst + row, 0, (size_t)(padded - row));
  }
  nr.ri.CL_WriteAviVideoFrame(encodeBuffer, height * padded);
}
void RE_DiscardFrame(void) { Log("DiscardFrame\n"); }
void RE_ReapplyGamma(void) { Log("ReapplyGamma\n"); }
qboolean RE_CanMinimizeWindow(void) { return qtrue; }
// Points at the live record, which the next StartRegistration rewrites in place.
const rendererConfig_t *RE_GetRendererConfig(void) { return &nr.config; }
void RE_AllowVertexLighting(qboolean allowed) { Log("AllowVertexLighting %d\n", (int)allowed); }
void RE_WaitDeviceIdle(void) { Log("WaitDeviceIdle\n"); }

// Slots 15 (linear lights) and 32 (post-processing) may be empty, and are here.
const rendererExports_t nullExports = {
    RE_Shutdown,          RE_StartRegistration,   RE_RegisterModel,
    RE_RegisterSkin,      RE_RegisterShader,      RE_RegisterShaderNoMip,
    RE_LoadWorldMap,      RE_SetExternalVis,      RE_FinishRegistration,
    RE_StartScene,        RE_AddRefEntityToScene, RE_AddPolyToScene,
    RE_SampleLightAtPoint, RE_AddLightToScene,    RE_AddAdditiveLightToScene,
    nullptr,              RE_RenderScene,         RE_SetDrawColor,
    RE_DrawStretchPic,    RE_StretchRaw,          RE_UploadCinematic,
    RE_BeginFrame,        RE_EndFrame,            RE_BuildMarkFragments,
    RE_InterpolateTag,    RE_GetModelBounds,      RE_RegisterFont,
    RE_RemapShader,       RE_NextEntityToken,     RE_PointInPVS,
    RE_CaptureVideoFrame, RE_DiscardFrame,        nullptr,
    RE_ReapplyGamma,      RE_CanMinimizeWindow,   RE_GetRendererConfig,
    RE_AllowVertexLighting, RE_WaitDeviceIdle};

}  // namespace

const rendererExports_t *RE_NullGetRefInterface(int apiVersion, const rendererImports_t *imports) {
  if (apiVersion != REF_API_VERSION) {
    // The message goes through the table just handed in, because a refused call stores nothing and
    // any earlier binding stays as it was.
    if (imports && imports->Print) {
      imports->Print(0, "Mismatched REF_API_VERSION: expected %i, got %i\n", REF_API_VERSION,
                     apiVersion);
    }
    return nullptr;
  }
  // Null imports still get the operations; a table kept from an earlier call then remains in use.
  if (imports) {
    nr.ri = *imports;
    nr.haveImports = true;
  }
  return &nullExports;
}

uint32_t RE_NullPictureHash(const byte *data, size_t length) {
  uint32_t hash = 2166136261u;  // FNV-1a
  for (size_t i = 0; i < length; i++) {
    // The xor comes before the multiply, which is what makes this the 1a variant. Unsigned
    // arithmetic wraps modulo 2^32, and a length of 0 returns the starting value.
    hash = (hash ^ data[i]) * 16777619u;
  }
  return hash;
}

// Takes effect at the next StartRegistration and stays in force for later ones, as nothing here
// clears testConfigSet.
void RE_NullSetTestConfig(int width, int height, int maxTextureSize, int hardwareClass) {
  nr.width = width;
  nr.height = height;
  nr.maxTextureSize = maxTextureSize;
  nr.hardwareClass = hardwareClass;
  nr.testConfigSet = true;
}

// Returns the live buffer: later logged calls, a restart of a full log or a clear change the text
// under the pointer.
const char *RE_NullCallLog(void) { return nr.log; }

void RE_NullClearLog(void) {
  nr.logLength = 0;
  nr.log[0] = 0;
}

void RE_NullSetLogging(bool on) { nr.logOff = !on; }

// Searches without registering, so asking for an unknown name adds nothing. After Shutdown the
// names are gone and it returns 0.
rhandle_t RE_NullHandleOf(const char *name) {
  for (int i = 0; i < nr.numNames; i++) {
    if (!strcmp(nr.names[i], name)) return i + 1;
  }
  return 0;
}

const rendererImports_t *RE_NullImports(void) { return nr.haveImports ? &nr.ri : nullptr; }
