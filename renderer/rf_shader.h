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

// ---------------------------------------------------------------- body parse
// The sun a script's sun keywords set, for the sky drawing.
extern vec3_t sunLight;
extern vec3_t sunDirection;

// Parses one stage block from after its "{" into work stage number stage; false ends
// the shader as defaulted.
typedef qboolean (*stageParser_t)(int32_t stage, const char **text);

// Parses a shader's body from just after its name: general keywords, stage blocks
// through parseStage and, in ".shaderx" texts, conditions. Sets explicitlyDefined on
// success and defaultShader on failure; *numStages counts the stages parsed.
void R_ParseShaderBody(shader_t *shader, const char **text, qboolean extended,
                       stageParser_t parseStage, int32_t *numStages);

void R_ParseSortKeyword(shader_t *shader, const char **text);
// A condition's named value: vid_width, vid_height or a cvar's string.
void R_ConditionValue(const char *name, char *out, int32_t size);
genFunc_t R_ParseWaveFunc(const char *shaderName, const char *word);
void R_ParseWaveParams(const char *shaderName, const char **text, waveForm_t *wave);
qboolean R_ParseVector3(const char *shaderName, const char **text, vec3_t v);
