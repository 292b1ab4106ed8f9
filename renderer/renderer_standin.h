// A null renderer until the renderer front end lands: it honours the interface
// version check and hands out a renderer configuration of the modules' layout.
#pragma once

#include "api/renderer_abi.h"

typedef struct {
  void (*Shutdown)(int code);
  void (*StartRegistration)(rendererConfig_t *config);
} rendererStandinExports_t;

// The renderer's entry: null (with the mismatch message) for any version but 8.
const rendererStandinExports_t *RE_NullGetRefInterface(int apiVersion);
void RE_StandinStart(void);
void RE_StandinShutdown(void);
