// The renderer front end's one entry: the client hands it the engine services and
// receives the renderer's operations. The device it draws on is installed beforehand
// (renderer/backend.h).
#pragma once

#include "api/renderer_abi.h"

// Copies the 56 services and returns the 38 operations, or null (with a message) for
// any interface version but REF_API_VERSION.
const rendererExports_t *R_GetRefInterface(int32_t apiVersion, const rendererImports_t *imports);
