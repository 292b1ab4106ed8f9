// A shader's body outside its stage blocks: the general keywords, the surface
// parameters, deforms, sky and fog parameters, and the conditions of ".shaderx" texts.
// A malformed body ends with a defaulted shader, never with an error.
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "renderer/rf_image.h"
#include "renderer/rf_shader.h"

// Both are globals rather than shader fields: each sun line that is parsed overwrites them, so the
// last one read counts.
vec3_t sunLight;
vec3_t sunDirection;

namespace {

// Yields an empty string once the line has no more words; the parsers below take that as a missing
// parameter.
inline const char *Arg(const char **text) { return R_ShaderArg(text); }
inline bool Number(const char **text, float *out) { return R_ShaderNumber(text, out); }

// A named surface parameter and the bits it adds to the shader's two flag words.
struct SurfaceParm {
  const char *name;
  int32_t surfaceFlags;
  int32_t contentFlags;
};

// Some of these bits steer shader finishing: content 0x40 ("fog") selects the fog pass, and
// surface 0x4 ("sky") and 0x20000 ("nodlight") rule out dynamic lights.
const SurfaceParm surfaceParms[] = {
    {"water", 0, 0x20},          {"slime", 0, 0x10},           {"lava", 0, 0x8},
    {"playerclip", 0, 0x10000},  {"monsterclip", 0, 0x20000},  {"nodrop", 0, (int32_t)0x80000000},
    {"nonsolid", 0x4000, 0},     {"origin", 0, 0x1000000},     {"trans", 0, 0x20000000},
    {"detail", 0, 0x8000000},    {"structural", 0, 0x10000000}, {"areaportal", 0, 0x8000},
    {"clusterportal", 0, 0x100000}, {"donotenter", 0, 0x200000}, {"fog", 0, 0x40},
    {"sky", 0x4, 0},             {"lightfilter", 0x8000, 0},   {"alphashadow", 0x10000, 0},
    {"hint", 0x100, 0},          {"slick", 0x2, 0},            {"noimpact", 0x10, 0},
    {"nomarks", 0x20, 0},        {"ladder", 0x8, 0},           {"nodamage", 0x1, 0},
    {"metalsteps", 0x1000, 0},   {"flesh", 0x40, 0},           {"nosteps", 0x2000, 0},
    {"nodraw", 0x80, 0},         {"pointlight", 0x800, 0},     {"nolightmap", 0x400, 0},
    {"nodlight", 0x20000, 0},    {"dust", 0x40000, 0},
};

void SkipLine(const char **text) { Com_SkipRestOfLine(text); }

// Flags are added up over several lines, and a name not in the table is passed over without a
// message.
void ParseSurfaceParm(shader_t *shader, const char **text) {
  const char *token = Arg(text);
  for (const SurfaceParm &parm : surfaceParms) {
    if (!Y_stricmp(token, parm.name)) {
      shader->surfaceFlags |= parm.surfaceFlags;
      shader->contentFlags |= parm.contentFlags;
      return;
    }
  }
}

// Reads three colour parts, an intensity and two angles in degrees. Values missing from the line
// keep the zeros set here, since Number leaves its target alone when there is no word.
void ParseSun(const char **text) {
  vec3_t colour = {0, 0, 0};
  float intensity = 0, a = 0, b = 0;
  for (int i = 0; i < 3; i++) Number(text, &colour[i]);
  const float length = sqrtf(colour[0] * colour[0] + colour[1] * colour[1] + colour[2] * colour[2]);
  // Scaling the colour to length 1 makes the intensity alone set the brightness: colour 3 4 0 with
  // intensity 100 gives 60 80 0. A black colour is left at zero to avoid dividing by zero.
  if (length > 0) {
    for (int i = 0; i < 3; i++) colour[i] /= length;
  }
  Number(text, &intensity);
  for (int i = 0; i < 3; i++) sunLight[i] = colour[i] * intensity;
  Number(text, &a);
  Number(text, &b);
  // The first factor is 1/180, so this turns degrees into radians. Angle a turns around the
  // vertical axis and b is the height above the horizon: 0 and 90 point straight up, 90 and 0
  // along the second axis.
  a *= 0.0055555557f * 3.1415927f;
  b *= 0.0055555557f * 3.1415927f;
  sunDirection[0] = cosf(a) * cosf(b);
  sunDirection[1] = sinf(a) * cosf(b);
  sunDirection[2] = sinf(b);
  SkipLine(text);
}

void ParseDeform(shader_t *shader, const char **text) {
  const char *name = shader->name;
  const char *token = Arg(text);
  if (!token[0]) {
    ri.Print(PRINT_WARNING, "WARNING: missing deform parm in shader '%s'\n", name);
    return;
  }
  if (shader->numDeforms == MAX_SHADER_DEFORMS) {
    ri.Print(PRINT_WARNING, "WARNING: MAX_SHADER_DEFORMS in '%s'\n", name);
    return;
  }
  // The slot is taken before its parameters are read. The type is stored last in the branches that
  // can fail, so a deform cut short by a missing parameter does not get one.
  deform_t *ds = &shader->deforms[shader->numDeforms++];
  const char *missing = "WARNING: missing deformVertexes parm in shader '%s'\n";
  if (!Y_stricmp(token, "projectionShadow")) {
    ds->deformation = 5;
  } else if (!Y_stricmp(token, "autosprite")) {
    ds->deformation = 6;
  } else if (!Y_stricmp(token, "autosprite2")) {
    ds->deformation = 7;
  } else if (!Y_stricmpn(token, "text", 4)) {
    // The digit picks one of eight types: "text3" gives 11. With no digit, or one above 7, the
    // type is 8.
    const int n = token[4] - '0';
    ds->deformation = 8 + ((n >= 0 && n <= 7) ? n : 0);
  } else if (!Y_stricmp(token, "bulge")) {
    if (!Number(text, &ds->bulgeWidth) || !Number(text, &ds->bulgeHeight) ||
        !Number(text, &ds->bulgeSpeed)) {
      ri.Print(PRINT_WARNING, "WARNING: missing deformVertexes bulge parm in shader '%s'\n", name);
      return;
    }
    ds->deformation = 3;
  } else if (!Y_stricmp(token, "wave")) {
    float divisor;
    if (!Number(text, &divisor)) {
      ri.Print(PRINT_WARNING, missing, name);
      return;
    }
    // The spread is the reciprocal of the divisor, so 64 gives 0.015625. Zero cannot be inverted
    // and is replaced by a spread of 100 with a warning.
    if (divisor == 0.0f) {
      ds->deformationSpread = 100.0f;
      ri.Print(PRINT_WARNING,
               "WARNING: illegal div value of 0 in deformVertexes command for shader '%s'\n",
               name);
    } else {
      ds->deformationSpread = 1.0f / divisor;
    }
    R_ParseWaveParams(name, text, &ds->deformationWave);
    ds->deformation = 1;
  } else if (!Y_stricmp(token, "normal")) {
    // This form takes just an amplitude and a frequency, with no wave function, base or phase.
    if (!Number(text, &ds->deformationWave.amplitude) ||
        !Number(text, &ds->deformationWave.frequency)) {
      ri.Print(PRINT_WARNING, missing, name);
      return;
    }
    ds->deformation = 2;
  } else if (!Y_stricmp(token, "move")) {
    for (int i = 0; i < 3; i++) {
      if (!Number(text, &ds->moveVector[i])) {
        ri.Print(PRINT_WARNING, missing, name);
        return;
      }
    }
    R_ParseWaveParams(name, text, &ds->deformationWave);
    ds->deformation = 4;
  } else {
    ri.Print(PRINT_WARNING, "WARNING: unknown deformVertexes subtype '%s' found in shader '%s'\n",
             token, name);
  }
}

// One box word of "skyparms": "-" for none, else six sides "%s_%s.tga" (a missing
// side is the default image). False when the line holds no word.
bool ParseSkyBox(const char **text, int32_t flags, struct image_s **box) {
  static const char *const suffixes[6] = {"rt", "bk", "lf", "ft", "up", "dn"};
  const char *token = Arg(text);
  if (!token[0]) return false;
  // With "-" the six entries of box are left untouched, and the word still counts as present.
  if (!strcmp(token, "-")) return true;
  char base[MAX_TOKEN_CHARS];
  Y_strncpyz(base, token, sizeof(base));
  for (int i = 0; i < 6; i++) {
    char path[MAX_YPATH];
    // A base of "env/dusk" gives "env/dusk_rt.tga" first. The order of the suffixes fixes which
    // side each entry of box holds.
    Com_sprintf(path, sizeof(path), "%s_%s.tga", base, suffixes[i]);
    image_t *image = R_FindImageFile(path, flags);
    box[i] = image ? image : trImages.defaultImage;
  }
  return true;
}

// Reads the outer box, the cloud height and the inner box, in that order. The shader becomes a sky
// at the very end, so an incomplete line leaves isSky unset, and a body without stages or fog is
// then defaulted.
void ParseSkyParms(shader_t *shader, const char **text) {
  const bool neat = r_neatsky && r_neatsky->integer;
  // The outer box clamps at its edges in both cases, while the inner one does not. The neat
  // setting turns off mipmaps and picture reduction for both, and sets the same image flags as
  // "nomipmaps".
  const int32_t outerFlags = neat ? IMAGE_CLAMP_EDGE : (IMAGE_MIPMAP | IMAGE_PICMIP | IMAGE_CLAMP_EDGE);
  const int32_t innerFlags = neat ? 0 : (IMAGE_MIPMAP | IMAGE_PICMIP);
  if (neat) shader->imageFlags |= 1 | 2;
  float height = 0;
  if (!ParseSkyBox(text, outerFlags, shader->outerBox) || !Number(text, &height)) {
    ri.Print(PRINT_WARNING, "WARNING: 'skyParms' missing parameter in shader '%s'\n", shader->name);
    return;
  }
  // A height that reads as 0 means 512. The sky coordinates are prepared at once for the resulting
  // height.
  shader->cloudHeight = height == 0.0f ? 512.0f : height;
  R_PrepareSkyTexCoords(shader->cloudHeight);
  if (!ParseSkyBox(text, innerFlags, shader->innerBox)) {
    ri.Print(PRINT_WARNING, "WARNING: 'skyParms' missing parameter in shader '%s'\n", shader->name);
    return;
  }
  shader->isSky = 1;
}

// A missing or unknown word only warns and leaves cullType as it was; the shader is not defaulted
// for it.
void ParseCull(shader_t *shader, const char **text) {
  const char *token = Arg(text);
  if (!token[0]) {
    ri.Print(PRINT_WARNING, "WARNING: missing cull parms in shader '%s'\n", shader->name);
  } else if (!Y_stricmp(token, "none") || !Y_stricmp(token, "twosided") ||
             !Y_stricmp(token, "disable")) {
    shader->cullType = 2;
  } else if (!Y_stricmp(token, "back") || !Y_stricmp(token, "backside") ||
             !Y_stricmp(token, "backsided")) {
    shader->cullType = 1;
  } else {
    ri.Print(PRINT_WARNING, "WARNING: invalid cull parm '%s' in shader '%s'\n", token, shader->name);
  }
}

// ---------------------------------------------------------------- conditions

struct Operand {
  char text[MAX_TOKEN_CHARS];
  bool quoted;
};

// Reads one side of a comparison; false when the line holds none.
bool ReadOperand(const char **text, Operand *out) {
  const char *token = Com_ParseComplex(text, false);
  out->quoted = Com_TokenType() == TK_STRING;
  Y_strncpyz(out->text, token, sizeof(out->text));
  // An empty quoted string is a valid operand, so an empty text alone does not mean that nothing
  // was there.
  return token[0] || out->quoted;
}

// An unquoted "$name" stands for the named value.
void Resolve(Operand *o) {
  // The mark stays false after the replacement, so a named value such as "$vid_width" is still
  // compared as a number against another unquoted operand.
  if (!o->quoted && o->text[0] == '$') {
    char value[256];
    R_ConditionValue(o->text + 1, value, sizeof(value));
    Y_strncpyz(o->text, value, sizeof(o->text));
  }
}

// The argument c is a three-way result, negative, zero or positive, so numbers and strings share
// this code. The default case stands for "less or equal", which holds because callers admit
// nothing but comparison tokens.
bool Compare(tokenType_t op, int c) {
  switch (op) {
    case TK_EQ: return c == 0;
    case TK_NEQ: return c != 0;
    case TK_GT: return c > 0;
    case TK_GTE: return c >= 0;
    case TK_LT: return c < 0;
    default: return c <= 0;
  }
}

// This relies on the comparison tokens lying together in tokenType_t from TK_EQ to TK_GTE. Another
// token placed between them would pass here and be compared as "less or equal".
bool IsComparison(tokenType_t t) { return t >= TK_EQ && t <= TK_GTE; }

// The expression after "(" up to its ")"; false on a malformed one.
bool ParseConditionExpression(const char *name, const char **text, bool *result) {
  bool value = false;
  // Starting from false joined by "or" makes the first term the value itself, with no special case
  // for it.
  tokenType_t connector = TK_OR;
  for (;;) {
    Operand left, right;
    if (!ReadOperand(text, &left)) {
      ri.Print(PRINT_WARNING, "WARNING: expecting lvalue for condition in shader %s\n", name);
      return false;
    }
    char op[MAX_TOKEN_CHARS];
    Y_strncpyz(op, Com_ParseComplex(text, false), sizeof(op));
    const tokenType_t opType = Com_TokenType();
    bool term;
    tokenType_t next;
    if (IsComparison(opType)) {
      if (!ReadOperand(text, &right)) {
        ri.Print(PRINT_WARNING, "WARNING: expecting rvalue for condition in shader %s\n", name);
        return false;
      }
      // The token after a full comparison may stand on the next line, whereas operands and
      // operators are read without crossing a line end.
      Com_ParseComplex(text, true);
      next = Com_TokenType();
      Resolve(&left);
      Resolve(&right);
      // Two unquoted sides compare as integers, so a word that is no number counts as 0. One
      // quoted side makes it a text comparison, where 900 is greater than "1024" because '9' comes
      // after '1'.
      if (!left.quoted && !right.quoted) {
        const int a = atoi(left.text), b = atoi(right.text);
        term = Compare(opType, a < b ? -1 : a > b ? 1 : 0);
      } else {
        term = Compare(opType, strcmp(left.text, right.text));
      }
    } else if (opType == TK_OR || opType == TK_AND || opType == TK_SCOPE_CLOSE) {
      if (left.quoted) {
        term = left.text[0] != '\0';
      } else {
        Resolve(&left);
        term = atoi(left.text) != 0;
      }
      next = opType;
    } else {
      ri.Print(PRINT_WARNING, "WARNING: unexpected operator '%s' for comparison in shader %s\n",
               op, name);
      return false;
    }
    // Strictly left to right: a || b && c is (a || b) && c.
    value = connector == TK_AND ? (value && term) : (value || term);
    // Each term is folded in before the next is read, and there is no short cut: later terms are
    // still parsed. For 1 || 1 && 0 the value goes 1, 1, 0.
    if (next == TK_OR || next == TK_AND) {
      connector = next;
      continue;
    }
    if (next == TK_SCOPE_CLOSE) {
      *result = value;
      return true;
    }
    ri.Print(PRINT_WARNING, "WARNING: expecting ')' in shader %s\n", name);
    return false;
  }
}

// "(" expression ")" after "if" or "elif".
bool ParseCondition(const char *name, const char **text, bool *result) {
  Com_ParseComplex(text, false);
  // On failure result is not written, so a caller must look at the return value before using it.
  if (Com_TokenType() != TK_SCOPE_OPEN) {
    ri.Print(PRINT_WARNING, "WARNING: expecting '(' in '%s'\n", name);
    return false;
  }
  if (!ParseConditionExpression(name, text, result)) {
    ri.Print(PRINT_WARNING, "WARNING: error parsing condition in '%s'\n", name);
    return false;
  }
  return true;
}

// Skips the item a false branch governs: a braced block whole, else one line.
void SkipItem(const char **text) {
  // The next item is read through a copy of the position. It may start on a later line, which lets
  // a branch stand below its condition.
  const char *p = *text;
  const char *token = Com_ParseExt(&p, true);
  if (!strcmp(token, "{")) {
    // The opening brace has been read already, hence the starting depth of 1.
    Com_SkipBracedSection(&p, 1);
    *text = p;
  } else if (token[0]) {
    *text = p;
    SkipLine(text);
  } else {
    *text = p;
  }
}

}  // namespace

// Crossing a line end is not allowed here, which is what keeps optional parameters from swallowing
// the next keyword.
const char *R_ShaderArg(const char **text) { return Com_ParseExt(text, false); }

bool R_ShaderNumber(const char **text, float *out) {
  const char *token = Arg(text);
  // A missing word leaves out unchanged, so callers can set a default beforehand.
  if (!token[0]) return false;
  *out = Y_atof(token);
  return true;
}

void R_ConditionValue(const char *name, char *out, int32_t size) {
  if (!Y_stricmp(name, "vid_width")) {
    Com_sprintf(out, size, "%i", glConfig.vidWidth);
  } else if (!Y_stricmp(name, "vid_height")) {
    Com_sprintf(out, size, "%i", glConfig.vidHeight);
  } else {
    // Clearing the first character makes out an empty string before the variable lookup is asked
    // to fill it.
    out[0] = '\0';
    ri.Cvar_VariableStringBuffer(name, out, size);
  }
}

// A known word gives its fixed sort and anything else is read as a number. A result of 0 means
// unset to R_FinalizeShader, which then picks a sort itself.
void R_ParseSortKeyword(shader_t *shader, const char **text) {
  const char *token = Arg(text);
  if (!token[0]) {
    ri.Print(PRINT_WARNING, "WARNING: missing sort parameter in shader '%s'\n", shader->name);
    return;
  }
  static const struct { const char *word; float sort; } words[] = {
      {"portal", 1}, {"sky", 2}, {"opaque", 3}, {"decal", 4}, {"seeThrough", 5},
      {"banner", 6}, {"additive", 10}, {"nearest", 16}, {"underwater", 8},
  };
  for (const auto &w : words) {
    if (!Y_stricmp(token, w.word)) {
      shader->sort = w.sort;
      return;
    }
  }
  shader->sort = Y_atof(token);
}

genFunc_t R_ParseWaveFunc(const char *shaderName, const char *word) {
  static const char *const names[] = {"sin", "square", "triangle", "sawtooth",
                                      "inversesawtooth", "noise"};
  for (int i = 0; i < 6; i++) {
    // The position in the list is added to GF_SIN, so the names must stay in the order of the
    // genFunc_t values.
    if (!Y_stricmp(word, names[i])) return (genFunc_t)(GF_SIN + i);
  }
  ri.Print(PRINT_WARNING, "WARNING: invalid genfunc name '%s' in shader '%s'\n", word, shaderName);
  return GF_SIN;
}

// The parameters come as function, base, amplitude, phase and frequency. If the line ends early,
// those already read are kept, the rest stay as they were, and the caller is not told.
void R_ParseWaveParams(const char *shaderName, const char **text, waveForm_t *wave) {
  const char *missing = "WARNING: missing waveform parm in shader '%s'\n";
  const char *token = Arg(text);
  if (!token[0]) {
    ri.Print(PRINT_WARNING, missing, shaderName);
    return;
  }
  wave->func = R_ParseWaveFunc(shaderName, token);
  float *values[4] = {&wave->base, &wave->amplitude, &wave->phase, &wave->frequency};
  for (float *v : values) {
    if (!Number(text, v)) {
      ri.Print(PRINT_WARNING, missing, shaderName);
      return;
    }
  }
}

qboolean R_ParseVector3(const char *shaderName, const char **text, vec3_t v) {
  // Each parenthesis must come as a word of its own on the same line. On failure v may already
  // hold some of the new elements.
  if (strcmp(Arg(text), "(")) {
    ri.Print(PRINT_WARNING, "WARNING: missing parenthesis in shader '%s'\n", shaderName);
    return qfalse;
  }
  for (int i = 0; i < 3; i++) {
    if (!Number(text, &v[i])) {
      ri.Print(PRINT_WARNING, "WARNING: missing vector element in shader '%s'\n", shaderName);
      return qfalse;
    }
  }
  if (strcmp(Arg(text), ")")) {
    ri.Print(PRINT_WARNING, "WARNING: missing parenthesis in shader '%s'\n", shaderName);
    return qfalse;
  }
  return qtrue;
}

// Success leaves by the single return at the closing brace after setting explicitlyDefined. Each
// break out of the loop instead reaches the last line, which marks the shader as defaulted. The
// caller's numStages then holds the stages completed up to that point.
void R_ParseShaderBody(shader_t *shader, const char **text, qboolean extended,
                       stageParser_t parseStage, int32_t *numStages) {
  const char *name = shader->name;
  *numStages = 0;
  const char *token = Com_ParseExt(text, true);
  if (strcmp(token, "{")) {
    ri.Print(PRINT_WARNING, "WARNING: expecting '{', found '%s' instead in shader '%s'\n", token,
             name);
    shader->defaultShader = 1;
    return;
  }
  int chain = -1;      // -1 no chain, 1 no branch taken yet, 0 a branch taken
  bool taken = false;  // some branch of the current chain was parsed
  for (;;) {
    token = Com_ParseComplex(text, true);
    if (!token[0]) {
      ri.Print(PRINT_WARNING, "WARNING: no concluding '}' in shader %s\n", name);
      break;
    }
    if (!strcmp(token, "}")) {
      // An empty body is accepted only for fog or sky, which can do without stages; otherwise it
      // is defaulted without a message.
      if (*numStages > 0 || (shader->contentFlags & 0x40) || shader->isSky) {
        shader->explicitlyDefined = 1;
        return;
      }
      break;
    }
    if (!strcmp(token, "{")) {
      if (*numStages == MAX_SHADER_STAGES) {
        ri.Print(PRINT_WARNING, "WARNING: too many stages in shader %s (max is %i)\n", name,
                 MAX_SHADER_STAGES);
        break;
      }
      // The stage parser gets the slot number and continues from the same text position. The count
      // goes up after it succeeds, so a failed stage is not counted.
      if (!parseStage(*numStages, text)) break;
      (*numStages)++;
      continue;
    }
    if (!Y_stricmpn(token, "yer", 3)) {
      SkipLine(text);
    } else if (!Y_stricmp(token, "yxmap_sun") || !Y_stricmp(token, "yxmap_sunExt")) {
      ParseSun(text);
    } else if (!Y_stricmp(token, "deformVertexes")) {
      ParseDeform(shader, text);
    } else if (!Y_stricmp(token, "tesssize")) {
      SkipLine(text);
    } else if (!Y_stricmp(token, "clampTime")) {
      float t;
      if (Number(text, &t)) shader->clampTime = t;
    } else if (!Y_stricmpn(token, "yxmap", 5)) {
      SkipLine(text);
    } else if (!Y_stricmp(token, "surfaceParm")) {
      ParseSurfaceParm(shader, text);
    } else if (!Y_stricmp(token, "nomipmaps")) {
      // This flag pair includes the one "nopicmip" sets, so it covers both.
      shader->imageFlags |= 1 | 2;
    } else if (!Y_stricmp(token, "nopicmip")) {
      shader->imageFlags |= 2;
    } else if (extended && !Y_stricmp(token, "novlcollapse")) {
      // Flag 8 keeps R_FinalizeShader from collapsing the stages for the vertex light setting. The
      // keyword is known only in extended texts and counts as unknown elsewhere.
      shader->imageFlags |= 8;
    } else if (!Y_stricmp(token, "polygonOffset")) {
      shader->polygonOffset = 1;
    } else if (!Y_stricmp(token, "entityMergable")) {
      shader->entityMergable = 1;
    } else if (!Y_stricmp(token, "fogParms")) {
      // A bad colour ends the body and defaults the shader, while a missing distance merely warns.
      // Words after the distance are ignored.
      if (!R_ParseVector3(name, text, shader->fogColor)) break;
      if (!Number(text, &shader->fogDistance)) {
        ri.Print(PRINT_WARNING, "WARNING: missing parm for 'fogParms' keyword in shader '%s'\n",
                 name);
      } else {
        SkipLine(text);
      }
    } else if (!Y_stricmp(token, "portal")) {
      shader->sort = 1;
    } else if (!Y_stricmp(token, "skyparms")) {
      ParseSkyParms(shader, text);
    } else if (!Y_stricmp(token, "light")) {
      // The parameter is read and dropped, so that it is not taken for a keyword.
      Arg(text);
    } else if (!Y_stricmp(token, "cull")) {
      ParseCull(shader, text);
    } else if (!Y_stricmp(token, "sort")) {
      R_ParseSortKeyword(shader, text);
    } else if (extended && !Y_stricmp(token, "if")) {
      bool value;
      if (!ParseCondition(name, text, &value)) break;
      taken = value;
      // A true branch needs no work: the item it governs is the next thing in the text, and the
      // loop parses it like any other keyword or stage. Only false branches have to be stepped
      // over.
      if (value) {
        chain = 0;
      } else {
        SkipItem(text);
        chain = 1;
      }
    } else if (extended && (!Y_stricmp(token, "elif") || !Y_stricmp(token, "else"))) {
      // The chain stays open across ordinary items until an "else" closes it, so "elif" and "else"
      // are rejected only when no "if" is open.
      if (chain == -1) {
        ri.Print(PRINT_WARNING, "WARNING: unexpected '%s' in '%s'\n", token, name);
        break;
      }
      if (!Y_stricmp(token, "elif")) {
        bool value;
        // The condition is parsed even when an earlier branch was taken, to move past it; a
        // malformed one still defaults the shader.
        if (!ParseCondition(name, text, &value)) break;
        // At most one branch of a chain is parsed. For if (0) A elif (1) B else C, A is skipped, B
        // sets taken and is parsed, and C is skipped because taken is set.
        if (!taken && value) {
          taken = true;
          chain = 0;
        } else {
          SkipItem(text);
          chain = taken ? 0 : 1;
        }
      } else {
        if (taken) SkipItem(text);
        // Closing the chain makes a second "else" after this one an error.
        taken = false;
        chain = -1;
      }
    } else {
      ri.Print(PRINT_WARNING, "WARNING: unknown general shader parameter '%s' in '%s'\n", token,
               name);
      break;
    }
  }
  shader->defaultShader = 1;
}
