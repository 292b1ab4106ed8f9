// Arbitrary text through the bot library's lexer, with the configuration files' flags
// and with the entity text's, and as a map's entity text through the entity store and
// its queries.
#include <cstring>

#include "botlib/be_aas_bsp.h"
#include "botlib/l_script.h"
#include "fuzz/botlib_fuzz.h"

namespace {

void CheckToken(const script_t *script, const scriptToken_t &t) {
  const size_t len = strnlen(t.text, MAX_TOKEN);
  if (len >= MAX_TOKEN || t.type < TT_STRING || t.type > TT_PUNCTUATION) {
    abort();
  }
  if (t.whiteSpaceStart > t.whiteSpaceEnd || t.whiteSpaceStart < script->buffer ||
      t.whiteSpaceEnd > script->end || script->cursor > script->end) {
    abort();
  }
  if (t.type == TT_NUMBER && !(t.subtype & TT_FLOAT) == !(t.subtype & TT_INTEGER)) {
    abort();  // a number is either a float or an integer
  }
  if ((t.type == TT_STRING || t.type == TT_LITERAL || t.type == TT_NAME) &&
      (t.subtype < 1 || t.subtype >= MAX_TOKEN)) {
    abort();
  }
}

void Lex(const uint8_t *data, size_t size, int flags) {
  script_t *script = LoadScriptMemory((const char *)data, (int)size, "fuzz");
  if (!script) {
    abort();
  }
  SetScriptFlags(script, flags);
  scriptToken_t token;
  int lastLine = 1;
  while (PS_ReadToken(script, &token)) {
    CheckToken(script, token);
    if (token.line < lastLine) {
      abort();
    }
    lastLine = token.line;
    char text[MAX_TOKEN];
    memcpy(text, token.text, sizeof(text));
    PS_StripDoubleQuotes(text);
    PS_StripSingleQuotes(text);
  }
  PS_ExpectTokenType(script, TT_STRING, 0, &token);
  FreeScript(script);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  botfuzz::Init();
  if (size > (1 << 20)) {
    return 0;
  }
  // an exact-size copy, so a read past the text is seen
  uint8_t *copy = (uint8_t *)malloc(size ? size : 1);
  memcpy(copy, data, size);
  Lex(copy, size, 0);
  Lex(copy, size, SCFL_NOSTRINGWHITESPACES | SCFL_NOSTRINGESCAPECHARS);
  free(copy);

  char *text = (char *)malloc(size + 1);
  memcpy(text, data, size);
  text[size] = '\0';
  botfuzz::S().entityText = text;
  AAS_LoadBSPFile();
  char value[16];
  vec3_t v;
  float f;
  int i;
  for (int ent = AAS_NextBSPEntity(0); ent; ent = AAS_NextBSPEntity(ent)) {
    AAS_BSPEntityString(ent, "classname", value, sizeof(value));
    AAS_BSPEntityVector(ent, "origin", v);
    AAS_BSPEntityFloat(ent, "angle", &f);
    AAS_BSPEntityInt(ent, "spawnflags", &i);
  }
  AAS_ClearBSPData();
  botfuzz::S().entityText = "";
  free(text);
  botfuzz::EndInput();
  return 0;
}
