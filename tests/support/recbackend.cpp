/*
 * Implements a renderer back-end table on one shared Recorder, so front-end code runs without a
 * graphics device. Front-end calls arrive through Table(), drawing and resource entries append
 * text to g_rec.calls, and some also keep the data they were given. Pipeline lookups and other
 * plain queries answer without a log line. A test calls Reset first, sets flags or callbacks
 * through Rec(), runs the front end, then reads Log(), Calls() or the stored data.
 */
#include "tests/support/recbackend.h"

#include <cstdio>
#include <cstring>

#include "renderer/rf_image.h"

namespace recbackend {
namespace {

Recorder g_rec;

// One formatted piece holds at most 1023 characters and anything longer is cut. The batch loggers
// therefore append piece by piece instead of formatting a whole line at once.
std::string Format(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
std::string Format(const char *fmt, ...) {
  char text[1024];
  va_list ap;
  va_start(ap, fmt);
  vsnprintf(text, sizeof(text), fmt, ap);
  va_end(ap);
  return text;
}

void Add(const std::string &line) { g_rec.calls.push_back(line); }

void RB_Initialize(rendererConfig_t *config) {
  Add("Initialize");
  snprintf(config->rendererString, sizeof(config->rendererString), "recording device");
  snprintf(config->vendorString, sizeof(config->vendorString), "tests");
  // Taking a handle here makes the version text show which start this was: right after Reset it
  // reads "1.0 (1)", and a later start gets a higher number.
  snprintf(config->versionString, sizeof(config->versionString), "1.0 (%d)", NewHandle());
  snprintf(config->extensionsString, sizeof(config->extensionsString), "%s", g_rec.extensions.c_str());
  config->maxTextureSize = 4096;
  config->numTextureUnits = 2;
  config->textureEnvAdd = 1;
  // The instance flag is set even when failStart leaves the device inactive, so a test can tell a
  // failed device from a missing instance.
  g_rec.status.instance = qtrue;
  g_rec.status.active = g_rec.failStart ? qfalse : qtrue;
}

void RB_Shutdown(int32_t code) {
  Add(Format("Shutdown %d", code));
  g_rec.status.active = qfalse;
  // Only code 1 keeps the instance alive; every other code drops it together with the device.
  g_rec.status.instance = code == 1 ? qtrue : qfalse;
}

void RB_ReleaseLevel() { Add("ReleaseLevel"); }
void RB_WaitIdle() { Add("WaitIdle"); }
void RB_AllocateDescriptorSets() { Add("AllocateDescriptorSets"); }
void RB_CreateStandardPipelines() { Add(Format("CreateStandardPipelines %d", NewHandle())); }

void RB_BeginFrame(qboolean screenMapFirst) {
  Add(Format("BeginFrame %d", screenMapFirst));
  g_rec.status.fencePending = qfalse;
}

void RB_EndFrame() {
  Add("EndFrame");
  // The fence stays pending from a submitted frame until the next BeginFrame clears it. With
  // submit off, the frame ends with nothing to wait for.
  g_rec.status.fencePending = g_rec.submit ? qtrue : qfalse;
}

void RB_BeginMainPass() { Add("BeginMainPass"); }

void RB_ClearColor(const float *rgba) {
  Add(Format("ClearColor %g %g %g %g 2d=%d", rgba[0], rgba[1], rgba[2], rgba[3],
             backEnd.projection2D));
}

void RB_ClearDepth(qboolean stencil) { Add(Format("ClearDepth %d", stencil)); }
void RB_Set2D(int32_t w, int32_t h) { Add(Format("Set2D %d %d", w, h)); }

void RB_SetViewport(const int32_t *v, const int32_t *s) {
  Add(Format("SetViewport %d %d %d %d scissor %d %d %d %d", v[0], v[1], v[2], v[3], s[0], s[1],
             s[2], s[3]));
}

void RB_DrawBatch(const tessBatch_s *batch) {
  std::string line = Format("DrawBatch %s %d %d", batch->shader ? batch->shader->name : "(none)",
                            batch->numVertexes, batch->numIndexes);
  // Vertices are taken as quads in groups of four: i and i + 2 are opposite corners, and the first
  // vertex's colour stands for the quad. The count must be a multiple of four, or i + 2 reads past
  // the batch.
  for (int i = 0; i < batch->numVertexes; i += 4) {
    line += Format(" [%g %g %g %g rgba %d %d %d %d]", batch->xyz[i][0], batch->xyz[i][1],
                   batch->xyz[i + 2][0], batch->xyz[i + 2][1], batch->color[i][0],
                   batch->color[i][1], batch->color[i][2], batch->color[i][3]);
  }
  Add(line);
}

qboolean RB_Bloom() {
  Add("Bloom");
  return qtrue;
}

// The image a descriptor handle belongs to, for the bind lines.
std::string DescriptorName(uint64_t descriptor) {
  // Logging the image's name keeps bind lines independent of handle numbers. A descriptor that no
  // listed image owns, such as a screen map value set by the test, is written as "#" and its
  // number.
  for (int32_t i = 0; i < trImages.numImages; i++) {
    if (trImages.images[i]->descriptor == descriptor) return trImages.images[i]->name;
  }
  return Format("#%llu", (unsigned long long)descriptor);
}

void RB_CreateImage(image_t *image, int32_t w, int32_t h, int32_t format, int32_t levels) {
  // Image handles count on their own, so the other calls' numbers stay as they were.
  static uint64_t nextImageHandle = 1000;
  // The counter is a function static that Reset does not rewind, so these values go on rising from
  // one test to the next and should not be compared with fixed numbers.
  image->handle = nextImageHandle++;
  image->view = nextImageHandle++;
  image->descriptor = nextImageHandle++;
  Add(Format("CreateImage %s %d %d format %d levels %d", image->name, w, h, format, levels));
}

void RB_UploadImageData(image_t *image, int32_t x, int32_t y, int32_t w, int32_t h,
                        qboolean mipmap, const byte *pixels, int64_t length, int32_t bytesPerTexel) {
  Add(Format("UploadImageData %s %d %d %d %d mipmap %d bpt %d", image->name, x, y, w, h, mipmap,
             bytesPerTexel));
  // Counts the texels of the whole level chain, halving each side but never below 1. A 4 x 2
  // mipmapped image gives 8 + 2 + 1 = 11 texels, which is 44 bytes at 4 bytes per texel.
  int64_t texels = (int64_t)w * h;
  int32_t lw = w, lh = h;
  while (mipmap && (lw > 1 || lh > 1)) {
    lw = lw > 1 ? lw >> 1 : 1;
    lh = lh > 1 ? lh >> 1 : 1;
    texels += (int64_t)lw * lh;
  }
  Upload up;
  up.image = image->name;
  up.x = x;
  up.y = y;
  up.width = w;
  up.height = h;
  up.mipmap = mipmap != 0;
  up.bytesPerTexel = bytesPerTexel;
  up.length = length;
  // Never past what the caller said it handed over.
  const int64_t needed = texels * bytesPerTexel;
  up.bytes.assign(pixels, pixels + (needed < length ? needed : length));
  g_rec.uploads.push_back(std::move(up));
}

void RB_UpdateImageDescriptor(image_t *image, int32_t minMode, int32_t magFilter) {
  Add(Format("UpdateImageDescriptor %s %d %d", image->name, minMode, magFilter));
}

void RB_DestroyImage(image_t *image) { Add(Format("DestroyImage %s", image->name)); }

void RB_BindDescriptor(int32_t slot, uint64_t descriptor) {
  Add(Format("BindDescriptor %d %s", slot, DescriptorName(descriptor).c_str()));
}

void RB_RebuildGammaPipelines() {
  Add("RebuildGammaPipelines");
  g_rec.gammaPipelines.push_back("rebuild");
}

void RB_DrawImagePipeline(int32_t pipeline, const tessBatch_s *batch, qboolean indexed) {
  std::string line = Format("DrawImagePipeline %d %d %d indexed %d", pipeline,
                            batch->numVertexes, batch->numIndexes, indexed);
  for (int i = 0; i < batch->numVertexes; i++) {
    line += Format(" [%g %g %g rgba %d %d %d %d]", batch->xyz[i][0], batch->xyz[i][1],
                   batch->xyz[i][2], batch->color[i][0], batch->color[i][1], batch->color[i][2],
                   batch->color[i][3]);
  }
  Add(line);
}

// Finds are not logged (finishing makes many); the cache itself is the record.
int32_t RB_FindPipeline(int32_t start, const vk_pipeline_def_t *def, qboolean) {
  // The search begins at start, so an equal definition before it is not found and a second copy is
  // appended. The comparison is bytewise over the whole struct, padding included, so callers must
  // clear a definition before filling it or equal ones will not match.
  for (size_t i = start < 0 ? 0 : (size_t)start; i < g_rec.pipelines.size(); i++) {
    if (!memcmp(&g_rec.pipelines[i], def, sizeof(*def))) return (int32_t)i;
  }
  g_rec.pipelines.push_back(*def);
  return (int32_t)g_rec.pipelines.size() - 1;
}

void RB_GetPipelineDef(int32_t index, vk_pipeline_def_t *def) {
  if (index >= 0 && (size_t)index < g_rec.pipelines.size()) {
    *def = g_rec.pipelines[index];
  } else {
    // An index outside the cache yields a zeroed definition rather than stale caller memory.
    memset(def, 0, sizeof(*def));
  }
}

int32_t RB_MaxBoundDescriptorSets() { return g_rec.maxBoundDescriptorSets; }

void RB_BindPipeline(uint32_t pipeline) { Add(Format("BindPipeline %u", pipeline)); }
void RB_BindIndexes(const tessBatch_s *batch) { Add(Format("BindIndexes %d", batch->numIndexes)); }
void RB_BindGeometry(const tessBatch_s *, uint32_t flags) { Add(Format("BindGeometry 0x%x", flags)); }

void RB_Draw(const tessBatch_s *batch, int32_t depthRange, qboolean indexed) {
  Add(Format("Draw %d %d indexed %d depth %d", batch->numVertexes, batch->numIndexes, indexed,
             depthRange));
  // The callback runs after the line is logged and while the batch is still filled, so it must
  // copy whatever it wants to keep.
  if (g_rec.onDraw) g_rec.onDraw(batch);
}

int32_t RB_PushUniforms(const void *uniforms) {
  // A failed push stores no uniforms and uses no space, so the offsets of later successful pushes
  // are unaffected.
  if (g_rec.pushFails) {
    Add("PushUniforms full");
    return -1;
  }
  // Exactly 32 floats are read, so the caller's block must be at least 128 bytes. Offsets still
  // advance by 256: three pushes after Reset return 0, 256 and 512, and offset / 256 is the index
  // into uniforms.
  std::vector<float> u((const float *)uniforms, (const float *)uniforms + 32);
  g_rec.uniforms.push_back(u);
  const int32_t offset = g_rec.uniformUsed;
  g_rec.uniformUsed += 256;
  Add(Format("PushUniforms %d", offset));
  return offset;
}

uint64_t RB_ScreenMapDescriptor() { return g_rec.screenMapDescriptor; }

// Standard pipelines read back as a number that spells their keys.
uint32_t RB_StandardPipeline(int32_t t, int32_t a, int32_t b, int32_t c, int32_t d) {
  // Keys 1, 2, 0, 1, 0 give 112010. The digits can be read back only while each key stays between
  // 0 and 9, which also keeps these numbers below the effect range at 200000.
  return (uint32_t)(100000 + t * 10000 + a * 1000 + b * 100 + c * 10 + d);
}

void RB_CreateStaticBuffer(const byte *data, int32_t size) {
  Add(Format("CreateStaticBuffer %d", size));
  g_rec.staticBuffer.assign(data, data + size);
}

int32_t RB_UploadIndexes(int32_t count, const uint32_t *indexes) {
  Add(Format("UploadIndexes %d", count));
  // The returned offset is in bytes, at four bytes per index, and is taken before the insert.
  // After an upload of six indexes the next one starts at 24.
  const int32_t offset = (int32_t)g_rec.uploadedIndexes.size() * 4;
  g_rec.uploadedIndexes.insert(g_rec.uploadedIndexes.end(), indexes, indexes + count);
  return offset;
}

void RB_BindIndexBuffer(int32_t buffer, int32_t offset) {
  Add(Format("BindIndexBuffer %s %d", buffer == STATIC_BUFFER_WORLD ? "static" : "geometry", offset));
}

void RB_DrawIndexed(int32_t count, int32_t firstIndex) {
  Add(Format("DrawIndexed %d from %d", count, firstIndex));
}

// Effect pipelines read back as 200000 + kind * 100 + a * 10 + b.
uint32_t RB_EffectPipeline(int32_t kind, int32_t a, int32_t b) {
  return (uint32_t)(200000 + kind * 100 + a * 10 + b);
}

void RB_UpdateMVP(const float *m) {
  if (!m) {
    Add("UpdateMVP identity");
    return;
  }
  // Only the last four of the sixteen floats are logged, so a change elsewhere in the matrix does
  // not show.
  Add(Format("UpdateMVP %g %g %g %g", m[12], m[13], m[14], m[15]));
}

void RB_SetOrthoProjection(const int32_t *v, float depthScale, float depthOffset) {
  Add(Format("SetOrthoProjection %d %d %d %d scale %g offset %g", v[0], v[1], v[2], v[3],
             depthScale, depthOffset));
}

void RB_ProjectView() { Add("ProjectView"); }
void RB_BindFlareVisibility(int32_t record) { Add(Format("BindFlareVisibility %d", record)); }

uint32_t RB_ReadFlareVisibility(int32_t record) {
  Add(Format("ReadFlareVisibility %d", record));
  // Records outside 0 to 255 read as zero, and clearing them does nothing, though both calls are
  // still logged.
  return record >= 0 && record < 256 ? g_rec.flareSlots[record] : 0;
}

void RB_ZeroFlareVisibility(int32_t record) {
  Add(Format("ZeroFlareVisibility %d", record));
  if (record >= 0 && record < 256) g_rec.flareSlots[record] = 0;
}

void RB_ReadPixels(byte *buffer, int32_t w, int32_t h) {
  Add(Format("ReadPixels %d %d", w, h));
  if (g_rec.picture) {
    g_rec.picture(buffer, w, h);
  } else {
    Gradient(buffer, w, h);
  }
}

// The entries are matched to the struct by position alone. Swapping two with the same signature,
// such as ReleaseLevel and WaitIdle, would still compile, so keep the order in step with
// rendererBackEnd_t.
const rendererBackEnd_t table = {
    &g_rec.status,     RB_Initialize, RB_Shutdown,   RB_ReleaseLevel,  RB_WaitIdle,
    RB_AllocateDescriptorSets, RB_CreateStandardPipelines, RB_BeginFrame, RB_EndFrame,
    RB_BeginMainPass,  RB_ClearColor, RB_ClearDepth, RB_Set2D,         RB_SetViewport,
    RB_DrawBatch,      RB_Bloom,      RB_ReadPixels, nullptr,
    // images
    RB_CreateImage,    RB_UploadImageData, RB_UpdateImageDescriptor, RB_DestroyImage,
    RB_BindDescriptor, RB_RebuildGammaPipelines, RB_DrawImagePipeline,
    // pipelines
    RB_FindPipeline,   RB_GetPipelineDef, RB_MaxBoundDescriptorSets,
    // draw
    RB_BindPipeline,   RB_BindIndexes, RB_BindGeometry, RB_Draw, RB_PushUniforms,
    RB_ScreenMapDescriptor, RB_StandardPipeline,
    // static buffer
    RB_CreateStaticBuffer, RB_UploadIndexes, RB_BindIndexBuffer, RB_DrawIndexed,
    // sky, shadows and flares
    RB_EffectPipeline, RB_UpdateMVP, RB_SetOrthoProjection, RB_ProjectView,
    RB_BindFlareVisibility, RB_ReadFlareVisibility, RB_ZeroFlareVisibility,
};

}  // namespace

Recorder &Rec() { return g_rec; }

void Reset() {
  // Assigning into the same object keeps its address, so the status pointer in the table and
  // references from Rec() stay valid. Callbacks, caches and the handle counter all return to their
  // defaults.
  g_rec = Recorder();
  g_rec.status.fastClear = qtrue;
  g_rec.status.presentFormat = "B8G8R8A8_UNORM";
  g_rec.status.colorFormat = "B8G8R8A8_UNORM";
  g_rec.status.captureFormat = "B8G8R8A8_UNORM";
  g_rec.status.depthFormat = "D24_UNORM_S8_UINT";
}

const rendererBackEnd_t *Table() { return &table; }

int NewHandle() { return g_rec.nextHandle++; }

std::string Log() {
  std::string out;
  for (const std::string &c : g_rec.calls) {
    out += c;
    out += '\n';
  }
  return out;
}

std::vector<std::string> Calls(const std::string &prefix) {
  std::vector<std::string> out;
  for (const std::string &c : g_rec.calls) {
    // Matching is by plain characters: "Draw" also picks up DrawBatch and DrawIndexed lines, while
    // "Draw " with the space picks only the plain draws.
    if (c.compare(0, prefix.size(), prefix) == 0) out.push_back(c);
  }
  return out;
}

void GradientPixel(int x, int y, int width, int height, byte out[3]) {
  // A width or height of 1 would divide by zero, so it gives 0. At width 640, x = 320 gives 127
  // and x = 639 gives 255.
  out[0] = (byte)(width > 1 ? x * 255 / (width - 1) : 0);
  out[1] = (byte)(height > 1 ? y * 255 / (height - 1) : 0);
  // Blue drops by one every 8 pixels, from 200 at x = 0 to 199 at x = 8, and starts again from 200
  // at x = 1600.
  out[2] = (byte)(200 - x / 8 % 200);
}

void Gradient(byte *rgb, int width, int height) {
  for (int y = 0; y < height; y++) {
    for (int x = 0; x < width; x++) {
      // Rows are packed at three bytes per pixel with no padding, so the buffer needs width *
      // height * 3 bytes.
      GradientPixel(x, y, width, height, rgb + ((size_t)y * width + x) * 3);
    }
  }
}

}  // namespace recbackend
