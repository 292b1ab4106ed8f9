// The shader system's own interfaces between its files: the script index built at
// renderer start and the lookup the shader loader asks for a definition's body.
#pragma once

#include "renderer/rf_local.h"

#define SHADER_TEXT_BUCKETS 2048
#define MAX_SHADER_FILES 16384

// Reads every ".shader" and ".shaderx" file under "scripts" into one compressed block
// on the hunk and indexes the definitions by name. Once per renderer start.
void R_ScanShaderFiles(void);

// Reads each listed file of "scripts" into buffers[i] (null when the file was rejected)
// and returns the sum of the compressed lengths of the accepted ones.
int32_t R_LoadShaderFiles(char **names, int32_t count, char **buffers);

// The body of the definition named name (no extension, any case): the text just past
// its name, or null. *extended tells whether it came from a ".shaderx" file.
const char *R_FindShaderText(const char *name, qboolean *extended);

// Forgets the index; the next scan rebuilds it (the hunk it lived on is gone).
void R_ClearShaderText(void);
