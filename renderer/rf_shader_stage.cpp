// One stage block of a shader script: images, blending, depth and alpha test, colour
// and alpha generators, texture coordinates and their modifiers.
#include <cstring>

#include "renderer/rf_image.h"
#include "renderer/rf_shader.h"

namespace {

// Turns the text between a stage's braces into a filled shaderStage_t. R_ParseStageBlock loops
// over the keywords and passes longer ones to helpers, which read their arguments through the same
// text cursor and write into the stage's first bundle. Blend, depth and alpha test choices wait in
// local variables until the closing brace, where defaults that depend on several keywords are
// settled and the bits are merged. Most bad values only draw a warning, while a missing image or
// an unknown keyword gives up the stage.
inline const char *Arg(const char **text) { return R_ShaderArg(text); }
inline bool Number(const char **text, float *out) { return R_ShaderNumber(text, out); }

// The float-to-byte rule: clamped to 0..1 first, so 1.5 is 255 and never wraps.
byte ColorByte(float v) {
  // Written as a negated comparison so that NaN, which fails every comparison, also ends as 0
  // instead of reaching the cast.
  if (!(v > 0.0f)) return 0;
  if (v >= 1.0f) return 255;
  // Truncates and does not round: 0.5 gives 127.5 and so 127.
  return (byte)(v * 255.0f);
}

// Returns the position in the table plus one, which fits the low four bits and leaves 0 to mean
// that no blending was given. GL_SRC_ALPHA is fifth and gives 5. The order of the names is
// therefore the encoding and must not change.
int32_t SrcBlend(const char *name, const char *shaderName) {
  static const char *const names[] = {"GL_ZERO", "GL_ONE", "GL_DST_COLOR",
                                      "GL_ONE_MINUS_DST_COLOR", "GL_SRC_ALPHA",
                                      "GL_ONE_MINUS_SRC_ALPHA", "GL_DST_ALPHA",
                                      "GL_ONE_MINUS_DST_ALPHA", "GL_SRC_ALPHA_SATURATE"};
  for (int i = 0; i < 9; i++) {
    if (!Y_stricmp(name, names[i])) return i + 1;
  }
  ri.Print(PRINT_WARNING, "WARNING: unknown blend mode '%s' in shader '%s', substituting GL_ONE\n",
           name, shaderName);
  return 2;
}

// Same scheme as SrcBlend, shifted four bits up so that both results can be joined with OR:
// GL_ONE_MINUS_SRC_ALPHA is sixth and gives 0x60. The list differs from the source one, with
// GL_SRC_COLOR in place of GL_DST_COLOR and no saturate mode.
int32_t DstBlend(const char *name, const char *shaderName) {
  static const char *const names[] = {"GL_ZERO", "GL_ONE", "GL_SRC_COLOR",
                                      "GL_ONE_MINUS_SRC_COLOR", "GL_SRC_ALPHA",
                                      "GL_ONE_MINUS_SRC_ALPHA", "GL_DST_ALPHA",
                                      "GL_ONE_MINUS_DST_ALPHA"};
  for (int i = 0; i < 8; i++) {
    if (!Y_stricmp(name, names[i])) return (i + 1) << 4;
  }
  ri.Print(PRINT_WARNING, "WARNING: unknown blend mode '%s' in shader '%s', substituting GL_ONE\n",
           name, shaderName);
  return 0x20;
}

// Bits 1 and 2 of imageFlags switch mipmaps and picmip off; flags passed in are kept. The bits are
// read when an image is requested, so they must be set before the stage that names the image.
int32_t MapFlags(const shader_t *shader, int32_t flags) {
  if (!(shader->imageFlags & 1)) flags |= IMAGE_MIPMAP;
  if (!(shader->imageFlags & 2)) flags |= IMAGE_PICMIP;
  return flags;
}

// Returns null after the warning; the callers then fail the whole stage.
image_t *FindStageImage(const shader_t *shader, const char *name, int32_t flags) {
  image_t *image = R_FindImageFile(name, flags);
  if (!image) {
    ri.Print(PRINT_WARNING, "WARNING: R_FindImageFile could not find '%s' in shader '%s'\n", name,
             shader->name);
  }
  return image;
}

// The words of a "tcMod" line, joined by single blanks.
void ParseTexMod(shader_t *shader, stageBundle_t *bundle, const char **text) {
  const char *name = shader->name;
  // The line is collected before anything is checked, so the cursor already stands past it when a
  // modifier is unknown or short of numbers, and the stage loop goes on with the next keyword.
  char line[1024] = "";
  for (;;) {
    const char *token = Arg(text);
    if (!token[0]) break;
    Y_strcat(line, sizeof(line), token);
    Y_strcat(line, sizeof(line), " ");
  }
  if (bundle->numTexMods == TR_MAX_TEXMODS) {
    ri.Error(ERR_DROP, "ERROR: too many tcMod stages in shader '%s'", name);
    // Keeps the slot below from being taken past the end of texMods should ri.Error come back.
    return;
  }
  // The slot is counted before its arguments are read. Each branch sets the type last, so a line
  // that breaks off keeps its slot with type 0 from the cleared work area.
  tcMod_t *mod = &bundle->texMods[bundle->numTexMods++];
  const char *p = line;
  const char *token = Arg(&p);
  if (!Y_stricmp(token, "turb")) {
    // The order is base, amplitude, phase, frequency: "turb 0 0.1 0 1" sets amplitude 0.1 and
    // frequency 1. No wave function name is read here, unlike "stretch".
    if (!Number(&p, &mod->wave.base)) {
      ri.Print(PRINT_WARNING, "WARNING: missing tcMod turb parms in shader '%s'\n", name);
      return;
    }
    if (!Number(&p, &mod->wave.amplitude) || !Number(&p, &mod->wave.phase) ||
        !Number(&p, &mod->wave.frequency)) {
      ri.Print(PRINT_WARNING, "WARNING: missing tcMod turb in shader '%s'\n", name);
      return;
    }
    mod->type = 2;
  } else if (!Y_stricmp(token, "scale")) {
    if (!Number(&p, &mod->scale[0]) || !Number(&p, &mod->scale[1])) {
      ri.Print(PRINT_WARNING, "WARNING: missing scale parms in shader '%s'\n", name);
      return;
    }
    mod->type = 4;
  } else if (!Y_stricmp(token, "scroll")) {
    if (!Number(&p, &mod->scroll[0]) || !Number(&p, &mod->scroll[1])) {
      ri.Print(PRINT_WARNING, "WARNING: missing scale scroll parms in shader '%s'\n", name);
      return;
    }
    mod->type = 3;
  } else if (!Y_stricmp(token, "stretch")) {
    const char *func = Arg(&p);
    if (!func[0]) {
      ri.Print(PRINT_WARNING, "WARNING: missing stretch parms in shader '%s'\n", name);
      return;
    }
    mod->wave.func = R_ParseWaveFunc(name, func);
    if (!Number(&p, &mod->wave.base) || !Number(&p, &mod->wave.amplitude) ||
        !Number(&p, &mod->wave.phase) || !Number(&p, &mod->wave.frequency)) {
      ri.Print(PRINT_WARNING, "WARNING: missing stretch parms in shader '%s'\n", name);
      return;
    }
    mod->type = 5;
  } else if (!Y_stricmp(token, "transform")) {
    // Script order of the six numbers: the matrix by its first index, then the shift. "transform 1
    // 0 0 1 0.5 0" gives ones at [0][0] and [1][1] and translate[0] = 0.5.
    float *values[6] = {&mod->matrix[0][0], &mod->matrix[0][1], &mod->matrix[1][0],
                        &mod->matrix[1][1], &mod->translate[0], &mod->translate[1]};
    for (float *v : values) {
      if (!Number(&p, v)) {
        ri.Print(PRINT_WARNING, "WARNING: missing transform parms in shader '%s'\n", name);
        return;
      }
    }
    mod->type = 1;
  } else if (!Y_stricmp(token, "rotate")) {
    if (!Number(&p, &mod->rotateSpeed)) {
      ri.Print(PRINT_WARNING, "WARNING: missing tcMod rotate parms in shader '%s'\n", name);
      return;
    }
    mod->type = 6;
  } else if (!Y_stricmp(token, "entityTranslate")) {
    mod->type = 7;
  } else {
    ri.Print(PRINT_WARNING, "WARNING: unknown tcMod '%s' in shader '%s'\n", token, name);
  }
}

// False, which fails the stage, is kept for a missing file name. A video that cannot be played
// leaves the bundle's image untouched and parsing continues.
bool ParseVideoMap(stageBundle_t *bundle, const char *shaderName, const char **text) {
  const char *token = Arg(text);
  if (!token[0]) {
    ri.Print(PRINT_WARNING, "WARNING: missing parameter for 'videoMap' keyword in shader '%s'\n",
             shaderName);
    return false;
  }
  const int32_t handle = ri.CIN_PlayCinematic(token, 0, 0, 256, 256, 26);
  if (handle == -1) {
    ri.Print(PRINT_WARNING, "WARNING: could not load '%s' for 'videoMap' keyword in shader '%s'\n",
             token, shaderName);
    return true;
  }
  // The handle indexes scratchImages below, so it is bounded on both sides first.
  if (handle < 0 || handle >= MAX_CINEMATIC_SCRATCH) return true;  // no scratch image for it
  // The image for a handle is created once and then shared by later stages whose video gets the
  // same handle.
  if (!trImages.scratchImages[handle]) {
    char name[32];
    Com_sprintf(name, sizeof(name), "*scratch%i", handle);
    trImages.scratchImages[handle] =
        R_CreateImage(name, nullptr, nullptr, 256, 256, IMAGE_NO_SCALE | IMAGE_CLAMP_EDGE | 0x100);
  }
  bundle->images[0] = trImages.scratchImages[handle];
  bundle->isVideoMap = 1;
  bundle->videoMapHandle = handle;
  return true;
}

void ParseRgbGen(shader_t *shader, stageBundle_t *bundle, const char **text) {
  const char *token = Arg(text);
  if (!token[0]) {
    ri.Print(PRINT_WARNING, "WARNING: missing parameters for rgbGen in shader '%s'\n", shader->name);
    return;
  }
  static const struct { const char *word; int32_t gen; } words[] = {
      {"identity", 2}, {"identityLighting", 1}, {"entity", 3},          {"oneMinusEntity", 4},
      {"vertex", 6},   {"exactVertex", 5},      {"lightingDiffuse", 9}, {"oneMinusVertex", 7},
  };
  // "wave" and "const" read further arguments, so they are handled apart from the plain words in
  // the table.
  if (!Y_stricmp(token, "wave")) {
    R_ParseWaveParams(shader->name, text, &bundle->rgbWave);
    bundle->rgbGen = 8;
    return;
  }
  if (!Y_stricmp(token, "const")) {
    vec3_t colour = {0, 0, 0};
    R_ParseVector3(shader->name, text, colour);
    // "const ( 1 0.5 0 )" is stored as 255, 127, 0. The fourth byte is left alone because it
    // belongs to "alphaGen const", so the two keywords may come in either order.
    for (int i = 0; i < 3; i++) bundle->constantColor[i] = ColorByte(colour[i]);
    bundle->rgbGen = 11;
    return;
  }
  for (const auto &w : words) {
    if (!Y_stricmp(token, w.word)) {
      bundle->rgbGen = w.gen;
      // Vertex colour brings vertex alpha along unless an alphaGen has been chosen. "identity" is
      // also stored as 0 and so counts as not chosen here; an alphaGen line after this one
      // replaces the value.
      if (w.gen == 6 && bundle->alphaGen == 0) bundle->alphaGen = 4;
      return;
    }
  }
  ri.Print(PRINT_WARNING, "WARNING: unknown rgbGen parameter '%s' in shader '%s'\n", token,
           shader->name);
}

void ParseAlphaGen(shader_t *shader, stageBundle_t *bundle, const char **text) {
  const char *token = Arg(text);
  if (!token[0]) {
    ri.Print(PRINT_WARNING, "WARNING: missing parameters for alphaGen in shader '%s'\n",
             shader->name);
    return;
  }
  static const struct { const char *word; int32_t gen; } words[] = {
      {"identity", 0}, {"entity", 2}, {"oneMinusEntity", 3}, {"vertex", 4},
      {"lightingSpecular", 6}, {"oneMinusVertex", 5},
  };
  if (!Y_stricmp(token, "wave")) {
    R_ParseWaveParams(shader->name, text, &bundle->alphaWave);
    bundle->alphaGen = 7;
    return;
  }
  if (!Y_stricmp(token, "const")) {
    float alpha = 0;
    Number(text, &alpha);
    bundle->constantColor[3] = ColorByte(alpha);
    bundle->alphaGen = 9;
    return;
  }
  if (!Y_stricmp(token, "portal")) {
    bundle->alphaGen = 8;
    // The range lives on the shader and not on the stage, so a later portal stage overwrites it. A
    // missing number is no failure: 256 is used.
    if (!Number(text, &shader->portalRange)) {
      shader->portalRange = 256;
      ri.Print(PRINT_WARNING,
               "WARNING: missing range parameter for alphaGen portal in shader '%s', defaulting "
               "to 256\n",
               shader->name);
    }
    return;
  }
  for (const auto &w : words) {
    if (!Y_stricmp(token, w.word)) {
      bundle->alphaGen = w.gen;
      return;
    }
  }
  ri.Print(PRINT_WARNING, "WARNING: unknown alphaGen parameter '%s' in shader '%s'\n", token,
           shader->name);
}

void ParseTcGen(shader_t *shader, stageBundle_t *bundle, const char **text) {
  const char *token = Arg(text);
  if (!token[0]) {
    ri.Print(PRINT_WARNING, "WARNING: missing texgen parm in shader '%s'\n", shader->name);
  } else if (!Y_stricmp(token, "environment")) {
    bundle->tcGen = 4;
    // A look ahead: any other word stays for the stage loop.
    const char *saved = *text;
    // Parsed with line breaks disallowed, so a keyword on the next line cannot be taken for the
    // option. Without "firstPerson" the cursor is put back and tcGen stays 4.
    if (!Y_stricmp(Com_ParseExt(text, false), "firstPerson")) {
      bundle->tcGen = 5;
    } else {
      *text = saved;
    }
  } else if (!Y_stricmp(token, "lightmap")) {
    bundle->tcGen = 2;
  } else if (!Y_stricmp(token, "texture") || !Y_stricmp(token, "base")) {
    bundle->tcGen = 3;
  } else if (!Y_stricmp(token, "vector")) {
    // Two vectors follow on the line, filling tcGenVectors[0] and then [1].
    R_ParseVector3(shader->name, text, bundle->tcGenVectors[0]);
    R_ParseVector3(shader->name, text, bundle->tcGenVectors[1]);
    bundle->tcGen = 7;
  } else {
    ri.Print(PRINT_WARNING, "WARNING: unknown texgen parm in shader '%s'\n", shader->name);
  }
}

}  // namespace

// The cursor must stand just past the opening brace and ends past the closing one. The stage is
// expected to be zeroed, because 0 in rgbGen and alphaGen is read as not set. On qfalse the stage
// is left partly filled and its state bits are not written.
qboolean R_ParseStageBlock(shader_t *shader, shaderStage_t *stage, const char **text,
                           qboolean extended) {
  const char *name = shader->name;
  stageBundle_t *bundle = &stage->bundle[0];
  stage->active = 1;
  int32_t src = 0, dst = 0, depthWrite = GLS_DEPTHMASK_TRUE, depthFunc = 0, alphaTest = 0;
  // Remembers an explicit "depthwrite", so that blendfunc does not switch depth writing off
  // whichever of the two comes first.
  bool depthWriteGiven = false;
  for (;;) {
    const char *token = Com_ParseExt(text, true);
    // Line breaks are skipped by this call, so an empty token means the text ran out before the
    // closing brace.
    if (!token[0]) {
      ri.Print(PRINT_WARNING, "WARNING: no matching '}' found\n");
      return qfalse;
    }
    if (!strcmp(token, "}")) break;
    // In a plain script the word is not recognised and ends in the unknown parameter branch.
    const bool screenMap = extended && !Y_stricmp(token, "screenMap");
    if (!Y_stricmp(token, "map")) {
      token = Arg(text);
      if (!token[0]) {
        ri.Print(PRINT_WARNING, "WARNING: missing parameter for 'map' keyword in shader '%s'\n",
                 name);
        return qfalse;
      }
      if (!Y_stricmp(token, "$whiteimage")) {
        bundle->images[0] = trImages.whiteImage;
      } else if (!Y_stricmp(token, "$lightmap")) {
        // the world's lightmap of the shader's index; white without one
        bundle->isLightmap = 1;
        bundle->images[0] = R_LightmapImage(shader->lightmapIndex);
      } else {
        bundle->images[0] = FindStageImage(shader, token, MapFlags(shader, 0));
        if (!bundle->images[0]) return qfalse;
      }
    } else if (!Y_stricmp(token, "clampmap") || screenMap) {
      // Without offscreen rendering the stage is not marked, and the image named on the line
      // serves as an ordinary texture.
      if (screenMap && be.status && be.status->offscreen) {
        bundle->isScreenMap = 1;
        shader->hasScreenMap = 1;
      }
      // A screenMap image is requested without edge clamping, unlike a clampmap one.
      const int32_t flags = screenMap ? 0 : IMAGE_CLAMP_EDGE;
      token = Arg(text);
      if (!token[0]) {
        ri.Print(PRINT_WARNING, "WARNING: missing parameter for '%s' keyword in shader '%s'\n",
                 bundle->isScreenMap ? "screenMap" : "clampMap", name);
        return qfalse;
      }
      bundle->images[0] = FindStageImage(shader, token, MapFlags(shader, flags));
      if (!bundle->images[0]) return qfalse;
    } else if (!Y_stricmp(token, "animMap")) {
      // Plain scripts stop at 8 frames; extended ones may use the full array.
      const int32_t limit = extended ? MAX_IMAGE_ANIMATIONS : 8;
      token = Arg(text);
      if (!token[0]) {
        ri.Print(PRINT_WARNING, "WARNING: missing parameter for 'animMap' keyword in shader '%s'\n",
                 name);
        return qfalse;
      }
      bundle->imageAnimationSpeed = Y_atof(token);
      int32_t found = 0;
      for (;;) {
        token = Arg(text);
        if (!token[0]) break;
        // Names past the limit are still read and counted, which clears the line and gives the
        // warning its number, but they are not loaded. Ten names in a plain script keep 8 images
        // and report 10.
        if (found < limit) {
          image_t *image = FindStageImage(shader, token, MapFlags(shader, 0));
          if (!image) return qfalse;
          bundle->images[found] = image;
          bundle->numImageAnimations = found + 1;
        }
        found++;
      }
      if (found > limit) {
        ri.Print(PRINT_WARNING,
                 "WARNING: ignoring excess images for 'animMap' (found %d, max is %d) in shader "
                 "'%s'\n",
                 found, limit, name);
      }
    } else if (!Y_stricmp(token, "videoMap")) {
      if (!ParseVideoMap(bundle, name, text)) return qfalse;
    } else if (!Y_stricmp(token, "alphaFunc")) {
      token = Arg(text);
      if (!token[0]) {
        ri.Print(PRINT_WARNING,
                 "WARNING: missing parameter for 'alphaFunc' keyword in shader '%s'\n", name);
        return qfalse;
      }
      // The three tests are values of one field, not separate flags, so a later alphaFunc replaces
      // an earlier one.
      if (!Y_stricmp(token, "GT0")) alphaTest = 0x1000;
      else if (!Y_stricmp(token, "LT128")) alphaTest = 0x2000;
      else if (!Y_stricmp(token, "GE128")) alphaTest = 0x3000;
      else {
        ri.Print(PRINT_WARNING, "WARNING: invalid alphaFunc name '%s' in shader '%s'\n", token, name);
        alphaTest = 0;
      }
    } else if (!Y_stricmp(token, "depthfunc")) {
      token = Arg(text);
      if (!token[0]) {
        ri.Print(PRINT_WARNING,
                 "WARNING: missing parameter for 'depthfunc' keyword in shader '%s'\n", name);
        return qfalse;
      }
      // "lequal" has no bits of its own; it is the state left when GLS_DEPTHFUNC_EQUAL is absent.
      if (!Y_stricmp(token, "lequal")) depthFunc = 0;
      else if (!Y_stricmp(token, "equal")) depthFunc = GLS_DEPTHFUNC_EQUAL;
      else ri.Print(PRINT_WARNING, "WARNING: unknown depthfunc '%s' in shader '%s'\n", token, name);
    } else if (!Y_stricmp(token, "detail")) {
      stage->isDetail = 1;
    } else if (!Y_stricmp(token, "blendfunc")) {
      token = Arg(text);
      if (!token[0]) {
        ri.Print(PRINT_WARNING, "WARNING: missing parm for blendFunc in shader '%s'\n", name);
        continue;
      }
      // Shorthands for pairs from the tables above: "add" is GL_ONE with GL_ONE, "filter" is
      // GL_DST_COLOR with GL_ZERO, and "blend" is GL_SRC_ALPHA with GL_ONE_MINUS_SRC_ALPHA.
      if (!Y_stricmp(token, "add")) {
        src = 2, dst = 0x20;
      } else if (!Y_stricmp(token, "filter")) {
        src = 3, dst = 0x10;
      } else if (!Y_stricmp(token, "blend")) {
        src = 5, dst = 0x60;
      } else {
        src = SrcBlend(token, name);
        token = Arg(text);
        if (!token[0]) {
          ri.Print(PRINT_WARNING, "WARNING: missing parm for blendFunc in shader '%s'\n", name);
          continue;
        }
        dst = DstBlend(token, name);
      }
      // What is blended leaves the depth buffer alone unless the script asked for the write.
      if (!depthWriteGiven) depthWrite = 0;
    } else if (!Y_stricmp(token, "rgbGen")) {
      ParseRgbGen(shader, bundle, text);
    } else if (!Y_stricmp(token, "alphaGen")) {
      ParseAlphaGen(shader, bundle, text);
    } else if (!Y_stricmp(token, "texgen") || !Y_stricmp(token, "tcGen")) {
      ParseTcGen(shader, bundle, text);
    } else if (!Y_stricmp(token, "tcMod")) {
      ParseTexMod(shader, bundle, text);
    } else if (!Y_stricmp(token, "depthwrite")) {
      depthWrite = GLS_DEPTHMASK_TRUE;
      depthWriteGiven = true;
    } else if (extended && !Y_stricmp(token, "depthFragment")) {
      stage->depthFragment = 1;
    } else {
      ri.Print(PRINT_WARNING, "WARNING: unknown parameter '%s' in shader '%s'\n", token, name);
      // An unknown keyword fails the stage, whereas unknown values for rgbGen, tcMod and the like
      // are passed over with a warning.
      return qfalse;
    }
  }

  // Without an rgbGen, unblended stages and those with source GL_ONE or GL_SRC_ALPHA get
  // identityLighting (1), the others identity (2). "filter" has source 3 and so gets 2.
  if (bundle->rgbGen == 0) bundle->rgbGen = (src == 0 || src == 2 || src == 5) ? 1 : 2;
  // GL_ONE with GL_ZERO simply replaces what is there, so it is treated as no blending and writes
  // depth like an opaque stage.
  if (src == 2 && dst == 0x10) {
    src = dst = 0;
    depthWrite = GLS_DEPTHMASK_TRUE;
  }
  // Must follow the rgbGen default, since a colour generator of 2 may have been filled in just
  // above.
  if (bundle->alphaGen == 0 && (bundle->rgbGen == 2 || bundle->rgbGen == 9)) bundle->alphaGen = 1;
  // Applies while the shader has no sort value, so an earlier sort, also one set here by a
  // previous stage, is kept. For the two blends below the requested depth write is traded for a
  // place in the drawing order.
  if (depthWriteGiven && shader->sort == 0.0f) {
    if (src == 5 && dst == 0x60) {
      // polygonOffset is read at this moment, so it must be set on the shader before the stage is
      // parsed.
      shader->sort = shader->polygonOffset ? 4.0f : 3.01f;
      depthWrite = 0;
    } else if (src == 1 && dst == 0x40 && bundle->rgbGen == 5) {
      shader->sort = 5.0f;
      depthWrite = 0;
    }
  }
  // The parts use separate bits and can be joined with OR: "blend" with "GE128", default depth
  // function and no depth write gives 0x3065.
  stage->stateBits = (uint32_t)(alphaTest | depthFunc | src | dst | depthWrite);
  return qtrue;
}
