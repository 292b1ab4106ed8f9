// A null renderer until the renderer front end lands: it honours the interface
// version check and hands out a renderer configuration of the modules' layout.
#pragma once

#include <cstddef>
#include <cstdint>

#define REF_API_VERSION 8

// The renderer configuration as the modules receive it, byte for byte.
typedef struct {
  char renderer_string[1024];
  char vendor_string[1024];
  char version_string[1024];
  char extensions_string[8192];
  int32_t maxTextureSize;
  int32_t numTextureUnits;
  int32_t colorBits;
  int32_t depthBits;
  int32_t stencilBits;
  int32_t driverType;
  int32_t hardwareType;
  int32_t deviceSupportsGamma;
  int32_t textureCompression;
  int32_t textureEnvAddAvailable;
  int32_t vidWidth;
  int32_t vidHeight;
  float windowAspect;
  int32_t displayFrequency;
  int32_t isFullscreen;
  int32_t stereoEnabled;
  int32_t smpActive;
} rendererConfig_t;
static_assert(sizeof(rendererConfig_t) == 11332, "rendererConfig_t is part of the module ABI");
static_assert(offsetof(rendererConfig_t, maxTextureSize) == 11264, "maxTextureSize offset");
static_assert(offsetof(rendererConfig_t, hardwareType) == 11288, "hardwareType offset");
static_assert(offsetof(rendererConfig_t, vidWidth) == 11304, "vidWidth offset");
static_assert(offsetof(rendererConfig_t, stereoEnabled) == 11324, "stereoEnabled offset");

typedef struct {
  void (*Shutdown)(int code);
  void (*StartRegistration)(rendererConfig_t *config);
} rendererStandinExports_t;

// The renderer's entry: null (with the mismatch message) for any version but 8.
const rendererStandinExports_t *R_GetRefInterface(int apiVersion);
void RE_StandinStart(void);
void RE_StandinShutdown(void);
