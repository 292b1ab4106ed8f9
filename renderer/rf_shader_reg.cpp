// Handing out shaders: the shader system's start with its built-in shaders, finding or
// building a shader by name and lightmap index, the registration calls and their
// handles, remapping one shader onto another, and "shaderlist".
#include <cstring>

#include "renderer/rf_image.h"
#include "renderer/rf_shader.h"

// Builds shaders one at a time in shared scratch storage. R_InitShaderParse clears it, either a
// script body or a single image fills it, and R_FinalizeShader hands back the resulting shader, so
// these steps must run in that order and two builds must not overlap. Lookups come first: names
// lose their extension, pick a hash chain and are compared without regard to case. The
// registration calls reduce the result to an integer handle in which 0 stands for the default
// shader.
shader_t workShader;
shaderStage_t workStages[MAX_SHADER_STAGES];
shader_t *shaderHashTable[SHADER_HASH_SIZE];

namespace {

// Backing store for the texMods pointers in workStages; R_InitShaderParse ties one row to each
// stage's first bundle.
tcMod_t workTexMods[MAX_SHADER_STAGES][TR_MAX_TEXMODS];
// Set by R_FindShaderText and read by ParseWorkStage, because the stage callback has no parameter
// for it.
qboolean workExtended;

// Adapts R_ParseStageBlock to the callback R_ParseShaderBody takes. The stage number indexes
// workStages directly, so it must stay below MAX_SHADER_STAGES.
qboolean ParseWorkStage(int32_t stage, const char **text) {
  return R_ParseStageBlock(&workShader, &workStages[stage], text, workExtended);
}

// Fields not written here keep the zeros from R_InitShaderParse. The stage is returned so that a
// caller can add an alphaGen or the lightmap mark.
shaderStage_t *ImplicitStage(int32_t slot, image_t *image, int32_t rgbGen, uint32_t stateBits) {
  shaderStage_t *s = &workStages[slot];
  s->active = 1;
  s->bundle[0].images[0] = image;
  s->bundle[0].rgbGen = rgbGen;
  s->stateBits = stateBits;
  return s;
}

// The stages of a shader made from an image alone, by the lightmap index.
void R_SetImplicitStages(image_t *image) {
  // Source GL_SRC_ALPHA (5) with destination GL_ONE_MINUS_SRC_ALPHA (0x60), in the encoding of the
  // stage parser's blend tables.
  const uint32_t alphaBlend = 0x65;
  switch (workShader.lightmapIndex) {
    // The index RE_RegisterShader and RE_RegisterShaderNoMip pass: vertex colour and vertex alpha,
    // blended, without depth test or depth write.
    case -4:
      ImplicitStage(0, image, 6, alphaBlend | GLS_DEPTHTEST_DISABLE)->bundle[0].alphaGen = 4;
      break;
    case -3:
      ImplicitStage(0, image, 5, GLS_DEPTHMASK_TRUE)->bundle[0].alphaGen = 1;
      break;
    case -2:
      ImplicitStage(0, image, 1, GLS_DEPTHMASK_TRUE);
      break;
    case -1:
      ImplicitStage(0, image, 9, GLS_DEPTHMASK_TRUE);
      break;
    // R_FindOrCreateShader has already bounded the index, so this is a real lightmap. It is laid
    // down first and the image multiplies it: 0x13 is GL_DST_COLOR with GL_ZERO, the same pair as
    // "blendfunc filter".
    default:
      ImplicitStage(0, R_LightmapImage(workShader.lightmapIndex), 2, GLS_DEPTHMASK_TRUE)
          ->bundle[0].isLightmap = 1;
      ImplicitStage(1, image, 2, 0x13);
      break;
  }
}

// Skips both the name lookup and the scripts, so it works before R_ScanShaderFiles has run.
shader_t *BuiltIn(const char *name, image_t *image, int32_t rgbGen, uint32_t stateBits) {
  R_InitShaderParse(name, -1);
  ImplicitStage(0, image, rgbGen, stateBits);
  return R_FinalizeShader();
}

}  // namespace

void R_InitShaderParse(const char *name, int32_t lightmapIndex) {
  memset(&workShader, 0, sizeof(workShader));
  memset(workStages, 0, sizeof(workStages));
  memset(workTexMods, 0, sizeof(workTexMods));
  Y_strncpyz(workShader.name, name, sizeof(workShader.name));
  workShader.lightmapSearchIndex = workShader.lightmapIndex = lightmapIndex;
  // Has to follow the clearing of workStages, which also wipes these pointers; ParseTexMod writes
  // through them.
  for (int32_t i = 0; i < MAX_SHADER_STAGES; i++) workStages[i].bundle[0].texMods = workTexMods[i];
}

void R_InitShaderSystem(void) {
  ri.Print(PRINT_ALL, "Initializing Shaders\n");
  memset(shaderHashTable, 0, sizeof(shaderHashTable));
  tr.numShaders = 0;

  // Comes first because RemapTarget expects handle 0, the answer for a failed registration, to
  // lead back to tr.defaultShader.
  tr.defaultShader = BuiltIn("<default>", trImages.defaultImage, 0, GLS_DEPTHMASK_TRUE);
  tr.whiteShader = BuiltIn(R_ShaderDeviceSteps()->whiteShaderName, trImages.whiteImage, 5,
                           0x65 | GLS_DEPTHTEST_DISABLE);
  // Spelled out instead of using BuiltIn, since the sort value must be set before
  // R_FinalizeShader.
  R_InitShaderParse("<stencil shadow>", -1);
  ImplicitStage(0, trImages.defaultImage, 0, GLS_DEPTHMASK_TRUE);
  workShader.sort = 14;
  tr.shadowShader = R_FinalizeShader();
  tr.cinematicShader = BuiltIn("<cinematic>", trImages.defaultImage, 1, GLS_DEPTHTEST_DISABLE);

  // The shaders below may be defined by scripts, so the script index must exist before they are
  // looked up.
  R_ScanShaderFiles();

  tr.projectionShadowShader = R_FindOrCreateShader("projectionShadow", -1, qtrue);
  tr.flareShader = R_FindOrCreateShader("flareShader", -1, qtrue);
  if (!tr.flareShader->defaultShader) {
    // Flares are tested against the depth themselves; drawn, they ignore it and fog.
    for (int32_t i = 0; i < tr.flareShader->stageCount && tr.flareShader->stages[i]; i++) {
      tr.flareShader->stages[i]->stateBits |= GLS_DEPTHTEST_DISABLE;
      tr.flareShader->stages[i]->bundle[0].fogAdjust = 0;
    }
  }
  tr.sunShader = R_FindOrCreateShader("sun", -1, qtrue);
}

shader_t *R_FindOrCreateShader(const char *name, int32_t lightmapIndex, qboolean mipmaps) {
  if (lightmapIndex < -4) {
    ri.Print(PRINT_WARNING, "WARNING: shader '%s' has invalid lightmap index of %d\n", name,
             lightmapIndex);
    lightmapIndex = -3;
  } else if (lightmapIndex >= tr.numLightmaps) {
    lightmapIndex = -3;
  }
  char stripped[MAX_YPATH];
  Com_StripExtension(name, stripped, sizeof(stripped));
  for (shader_t *s = shaderHashTable[Com_HashName(stripped, SHADER_HASH_SIZE)]; s; s = s->next) {
    // A defaulted shader matches whatever the index, so a name that failed once is not tried again
    // for each lightmap. The mipmaps argument is not compared: the first registration decides it.
    if (!Y_stricmp(s->name, stripped) &&
        (s->lightmapSearchIndex == lightmapIndex || s->defaultShader)) {
      return s;
    }
  }

  R_InitShaderParse(stripped, lightmapIndex);
  const char *text = R_FindShaderText(stripped, &workExtended);
  if (text) {
    if (r_printShaders && r_printShaders->integer) ri.Print(PRINT_ALL, "*SHADER* %s\n", name);
    int32_t numStages = 0;
    R_ParseShaderBody(&workShader, &text, workExtended, ParseWorkStage, &numStages);
    return R_FinalizeShader();
  }

  // Uses the name as given, extension included, while the shader itself is stored under the
  // stripped name.
  image_t *image =
      R_FindImageFile(name, mipmaps ? (IMAGE_MIPMAP | IMAGE_PICMIP) : IMAGE_CLAMP_EDGE);
  if (!image) {
    ri.Print(PRINT_DEVELOPER, "Couldn't find image file for shader %s\n", name);
    // The failed shader is finalized as well, marked so that registration answers 0 for it.
    workShader.defaultShader = 1;
  } else {
    R_SetImplicitStages(image);
  }
  return R_FinalizeShader();
}

shader_t *R_FindShaderOrDefault(const char *name, int32_t lightmapIndex, qboolean mipmaps) {
  if (!name || !name[0]) return tr.defaultShader;
  return R_FindOrCreateShader(name, lightmapIndex, mipmaps);
}

namespace {

// The name must not be null, as strlen reads it at once; an empty name gives the default shader
// and thus 0.
rhandle_t RegisterShader(const char *name, int32_t lightmapIndex, qboolean mipmaps) {
  if (strlen(name) >= MAX_YPATH) {
    ri.Print(PRINT_ALL, "Shader name exceeds MAX_YPATH\n");
    return 0;
  }
  const shader_t *s = name[0] ? R_FindOrCreateShader(name, lightmapIndex, mipmaps) : tr.defaultShader;
  return s->defaultShader ? 0 : s->index;
}

}  // namespace

rhandle_t R_RegisterShaderLightmap(const char *name, int32_t lightmapIndex) {
  return RegisterShader(name, lightmapIndex, qtrue);
}

rhandle_t RE_RegisterShader(const char *name) {
  if (!name) {
    ri.Print(PRINT_ALL, "NULL shader\n");
    return 0;
  }
  return RegisterShader(name, -4, qtrue);
}

// Its callers never pass a null name; one is answered as RE_RegisterShader answers it.
rhandle_t RE_RegisterShaderNoMip(const char *name) {
  if (!name) {
    ri.Print(PRINT_ALL, "NULL shader\n");
    return 0;
  }
  return RegisterShader(name, -4, qfalse);
}

shader_t *R_GetShaderByHandle(rhandle_t handle) {
  if (handle < 0 || handle >= tr.numShaders) {
    ri.Print(PRINT_WARNING, "R_GetShaderByHandle: out of range hShader '%d'\n", handle);
    return tr.defaultShader;
  }
  return tr.shaders[handle];
}

// Takes the first variant of the name, whatever its lightmap index, and never loads anything.
shader_t *R_FindLoadedShader(const char *name) {
  if (!name || !name[0]) return tr.defaultShader;
  char stripped[MAX_YPATH];
  Com_StripExtension(name, stripped, sizeof(stripped));
  for (shader_t *s = shaderHashTable[Com_HashName(stripped, SHADER_HASH_SIZE)]; s; s = s->next) {
    if (!Y_stricmp(s->name, stripped)) return s;
  }
  return tr.defaultShader;
}

namespace {

// A shader of that name, loaded now when it has to be; null when there is none. A
// defaulted shader of the name counts as none, as its handle does.
shader_t *RemapTarget(const char *name) {
  shader_t *s = R_FindLoadedShader(name);
  if (!s || s == tr.defaultShader || s->defaultShader) {
    s = R_GetShaderByHandle(R_RegisterShaderLightmap(name, 0));
  }
  return s == tr.defaultShader ? nullptr : s;
}

}  // namespace

void RE_RemapShader(const char *oldShader, const char *newShader, const char *timeOffset) {
  if (!oldShader || !newShader) return;
  shader_t *from = RemapTarget(oldShader);
  if (!from) {
    ri.Print(PRINT_WARNING, "WARNING: RE_RemapShader: shader %s not found\n", oldShader);
    return;
  }
  // Both names are resolved before any shader is changed, so a missing target leaves earlier
  // remaps as they were.
  shader_t *to = RemapTarget(newShader);
  if (!to) {
    ri.Print(PRINT_WARNING, "WARNING: RE_RemapShader: new shader %s not found\n", newShader);
    return;
  }
  char stripped[MAX_YPATH];
  Com_StripExtension(oldShader, stripped, sizeof(stripped));
  for (shader_t *s = shaderHashTable[Com_HashName(stripped, SHADER_HASH_SIZE)]; s; s = s->next) {
    // Onto its own name (any variant of it) clears the remap, so no variant of a name
    // ends up drawn as another variant of itself.
    if (!Y_stricmp(s->name, stripped)) s->remappedShader = Y_stricmp(s->name, to->name) ? to : nullptr;
  }
  // Stored on the target, so it is shared by every shader remapped onto it.
  if (timeOffset) to->timeOffset = Y_atof(timeOffset);
}

void R_ShaderList_f(void) {
  // Any argument to the command switches the listing from creation slots to tr.sortedShaders.
  const bool sorted = ri.Cmd_Argc() > 1;
  ri.Print(PRINT_ALL, "-----------------------\n");
  for (int32_t i = 0; i < tr.numShaders; i++) {
    const shader_t *s = sorted ? tr.sortedShaders[i] : tr.shaders[i];
    const char *iterator = s->stageIterator == R_ShaderDeviceSteps()->genericIterator ? "gen "
                           : s->stageIterator == R_ShaderDeviceSteps()->skyIterator ? "sky "
                                                                : "    ";
    ri.Print(PRINT_ALL, "%i %s%s%s%s: %s%s\n", s->stageCount, s->lightmapIndex >= 0 ? "L " : "  ",
             s->multitextureEnv ? "MT(x) " : "      ", s->explicitlyDefined ? "E " : "  ", iterator,
             s->name, s->defaultShader ? " (DEFAULTED)" : "");
  }
  ri.Print(PRINT_ALL, "%i total shaders\n", tr.numShaders);
  ri.Print(PRINT_ALL, "------------------\n");
}
