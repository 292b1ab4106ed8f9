// Null renderer: checks the interface version and fills a configuration with no
// window. It goes when the renderer front end lands.
#include <cstring>

#include "common/core/common.h"
#include "renderer/renderer_standin.h"

namespace {

struct rendererStandin_t {
  rendererConfig_t config;
  bool started;
};

rendererStandin_t rs;

void RE_NullShutdown(int code) {
  (void)code;
  rs.started = false;
}

void RE_NullStartRegistration(rendererConfig_t *config) {
  memset(&rs.config, 0, sizeof(rs.config));
  Y_strncpyz(rs.config.rendererString, "null renderer", sizeof(rs.config.rendererString));
  rs.config.maxTextureSize = 2048;
  rs.config.windowAspect = 1.0f;
  if (config) {
    *config = rs.config;
  }
}

const rendererStandinExports_t nullExports = {RE_NullShutdown, RE_NullStartRegistration};

}  // namespace

const rendererStandinExports_t *RE_NullGetRefInterface(int apiVersion) {
  if (apiVersion != REF_API_VERSION) {
    Com_Printf("Mismatched REF_API_VERSION: expected %i, got %i\n", REF_API_VERSION, apiVersion);
    return nullptr;
  }
  return &nullExports;
}

void RE_StandinStart(void) {
  const rendererStandinExports_t *re = RE_NullGetRefInterface(REF_API_VERSION);
  if (!re) {
    Com_Error(ERR_FATAL, "Couldn't initialize refresh");
  }
  re->StartRegistration(nullptr);
  rs.started = true;
  Com_Printf("Renderer: the null renderer stands in; no window is opened\n");
}

void RE_StandinShutdown(void) {
  if (rs.started) {
    nullExports.Shutdown(0);
  }
}
