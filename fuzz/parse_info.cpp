// Feeds arbitrary bytes to the text parsers, the info-string routines and the
// wildcard matchers: none may crash, hang or touch memory outside its buffers.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "common/core/common.h"
#include "fuzz/support/harness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static bool quiet = false;
  if (!quiet) {
    Fuzz_QuietPlatform();
    quiet = true;
  }
  // Below BIG_INFO_STRING no value can be long enough for the drop error.
  if (size >= BIG_INFO_STRING - 1) size = BIG_INFO_STRING - 2;
  static char text[BIG_INFO_STRING];
  static char work[BIG_INFO_STRING];
  memcpy(text, data, size);
  text[size] = '\0';

  Com_BeginParseSession("fuzz");
  const char *p = text;
  for (int i = 0; p && i < 4096; i++) Com_ParseExt(&p, (i & 1) != 0);
  p = text;
  for (int i = 0; i < 4096; i++) {
    Com_ParseComplex(&p, (i & 3) != 0);
    if (Com_TokenType() == TK_EOF) break;
  }
  p = text;
  Com_SkipBracedSection(&p, 0);
  Com_GetCurrentParseLine();

  memcpy(work, text, size + 1);
  Com_Compress(work);

  // The info routines, with the input as the info string and as the key.
  Info_ValueForKey(text, "name");
  Info_PeerValueForKey(text, text);
  Info_Tokenize(text);
  Info_ValueForKeyToken("name");
  char key[64], value[64];
  for (const char *s = text; *s;) s = Info_NextPair(s, key, sizeof(key), value, sizeof(value));
  Info_Print(text);

  memcpy(work, text, size + 1);
  Info_RemoveKey(work, "rate");
  char info[MAX_INFO_STRING];
  Y_strncpyz(info, text, sizeof(info));
  const char *half = text + size / 2;
  Info_SetValueForKey(info, sizeof(info), "name", half);
  Info_SetValueForKey(info, sizeof(info), half, "1");
  Info_SetValueForKey(info, sizeof(info), "name", nullptr);
  Info_SetValueForKey(work, sizeof(work), text, text);

  // Wildcards: the first half as pattern against the second.
  char pattern[BIG_INFO_STRING];
  size_t plen = size / 2;
  memcpy(pattern, text, plen);
  pattern[plen] = '\0';
  Com_Filter(pattern, half);
  Com_FilterPath(pattern, half);
  Com_WildcardMatch(pattern, half);

  memcpy(work, text, size + 1);
  char *fields[16];
  Com_Split(work, fields, 16, size ? (char)data[0] : ',');
  memcpy(work, text, size + 1);
  Y_CleanStr(work);
  char trunc[64];
  Com_TruncateLongString(trunc, text);
  Com_HexStrToInt(text);
  Y_atof(text);
  return 0;
}
