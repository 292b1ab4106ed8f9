#include "tests/support/recbackend.h"

#include <cstdio>
#include <cstring>

#include "renderer/rf_local.h"

namespace recbackend {
namespace {

Recorder g_rec;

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
  snprintf(config->versionString, sizeof(config->versionString), "1.0 (%d)", NewHandle());
  snprintf(config->extensionsString, sizeof(config->extensionsString), "%s", g_rec.extensions.c_str());
  config->maxTextureSize = 4096;
  config->numTextureUnits = 2;
  config->textureEnvAdd = 1;
  g_rec.status.instance = qtrue;
  g_rec.status.active = g_rec.failStart ? qfalse : qtrue;
}

void RB_Shutdown(int32_t code) {
  Add(Format("Shutdown %d", code));
  g_rec.status.active = qfalse;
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

void RB_ReadPixels(byte *buffer, int32_t w, int32_t h) {
  Add(Format("ReadPixels %d %d", w, h));
  if (g_rec.picture) {
    g_rec.picture(buffer, w, h);
  } else {
    Gradient(buffer, w, h);
  }
}

const rendererBackEnd_t table = {
    &g_rec.status,     RB_Initialize, RB_Shutdown,   RB_ReleaseLevel,  RB_WaitIdle,
    RB_AllocateDescriptorSets, RB_CreateStandardPipelines, RB_BeginFrame, RB_EndFrame,
    RB_BeginMainPass,  RB_ClearColor, RB_ClearDepth, RB_Set2D,         RB_SetViewport,
    RB_DrawBatch,      RB_Bloom,      RB_ReadPixels, nullptr,
};

}  // namespace

Recorder &Rec() { return g_rec; }

void Reset() {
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
    if (c.compare(0, prefix.size(), prefix) == 0) out.push_back(c);
  }
  return out;
}

void GradientPixel(int x, int y, int width, int height, byte out[3]) {
  out[0] = (byte)(width > 1 ? x * 255 / (width - 1) : 0);
  out[1] = (byte)(height > 1 ? y * 255 / (height - 1) : 0);
  out[2] = (byte)(200 - x / 8 % 200);
}

void Gradient(byte *rgb, int width, int height) {
  for (int y = 0; y < height; y++) {
    for (int x = 0; x < width; x++) {
      GradientPixel(x, y, width, height, rgb + ((size_t)y * width + x) * 3);
    }
  }
}

}  // namespace recbackend
