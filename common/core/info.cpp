// Info strings: "\key\value\key\value" sets with case-insensitive keys.
#include <cstdio>

#include "common/core/common.h"

// Looks up, edits and splits backslash-separated pairs without allocating. Single lookups scan the
// text and copy the value into one of two alternating static buffers; Info_SetValueForKey removes
// the old pair and appends the new one at the end. For many lookups in one text, Info_Tokenize
// splits a private copy once and Info_ValueForKeyToken searches that until the next tokenizing
// replaces it. Results point into this shared state, so callers copy what they want to keep.
#define INFO_TOKEN_MAX ((MAX_INFO_STRING / 3) + 2)

static struct {
  char valueBuffers[2][BIG_INFO_STRING];
  int valueIndex;
  // Tokenized form for repeated lookups.
  char tokenCopy[MAX_INFO_STRING];
  // A pair needs at least three bytes of tokenCopy, one key character and two terminators, which
  // is where the division by 3 in the array size fits.
  const char *tokenKeys[INFO_TOKEN_MAX];
  const char *tokenValues[INFO_TOKEN_MAX];
  int tokenCount;
} info;

static inline char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? (char)(c + 'a' - 'A') : c; }

static bool KeyMatches(const char *k, int klen, const char *key, int keyLen) {
  // Keys inside a text are not terminated, so lengths are compared before characters.
  if (klen != keyLen) return false;
  for (int i = 0; i < klen; i++)
    if (LowerAscii(k[i]) != LowerAscii(key[i])) return false;
  return true;
}

// Finds key; returns false when absent, else the value's start and length.
static bool FindValue(const char *s, const char *key, const char **value, int *valueLen) {
  int keyLen = (int)strlen(key);
  // The leading backslash is optional.
  if (*s == '\\') s++;
  for (;;) {
    const char *k = s;
    while (*s && *s != '\\') s++;
    // A last key without a value separator counts as absent.
    if (!*s) return false;
    int klen = (int)(s - k);
    s++;
    const char *v = s;
    while (*s && *s != '\\') s++;
    if (KeyMatches(k, klen, key, keyLen)) {
      *value = v;
      *valueLen = (int)(s - v);
      return true;
    }
    if (!*s) return false;
    s++;
  }
}

static const char *ValueForKey(const char *s, const char *key, bool fromPeer) {
  if (!s || !key || !*key) return "";
  const char *v;
  int vlen;
  if (!FindValue(s, key, &v, &vlen)) return "";
  if (vlen >= BIG_INFO_STRING) {
    // The same oversize value ends the operation for local text but is only reported and read as
    // empty for text from a peer.
    if (!fromPeer) Com_Error(ERR_DROP, "Info_ValueForKey: oversize infostring");
    Com_Printf("^3Info_ValueForKey: oversize value for key '%s' refused\n", key);
    return "";
  }
  // Alternating lets two results be used side by side; a third lookup overwrites the first.
  info.valueIndex ^= 1;
  char *out = info.valueBuffers[info.valueIndex];
  memcpy(out, v, (size_t)vlen);
  out[vlen] = '\0';
  return out;
}

const char *Info_ValueForKey(const char *s, const char *key) { return ValueForKey(s, key, false); }

const char *Info_PeerValueForKey(const char *s, const char *key) { return ValueForKey(s, key, true); }

// Removes the first matching pair with its leading backslash and returns the characters cut:
// taking "a" out of "\a\1\b\2" returns 4 and leaves "\b\2".
int Info_RemoveKey(char *s, const char *key) {
  if (!s || !key) return 0;
  int keyLen = (int)strlen(key);
  char *p = s;
  for (;;) {
    char *start = p;
    if (*p == '\\') p++;
    const char *k = p;
    while (*p && *p != '\\') p++;
    if (!*p) return 0;
    int klen = (int)(p - k);
    p++;
    while (*p && *p != '\\') p++;
    if (KeyMatches(k, klen, key, keyLen)) {
      int removed = (int)(p - start);
      memmove(start, p, strlen(p) + 1);
      return removed;
    }
    if (!*p) return 0;
  }
}

// A backslash inside a key or value would be read back as a separator.
static bool HasForbiddenChar(const char *s) { return strpbrk(s, "\\;\"") != nullptr; }

// size is the capacity of s including the terminator. A null or empty value deletes the key and
// succeeds even if it was absent.
bool Info_SetValueForKey(char *s, int size, const char *key, const char *value) {
  char newPair[BIG_INFO_STRING + 2];
  int len = (int)strlen(s);
  if (len >= size) {
    Com_Printf("^3Info_SetValueForKey(%s): oversize infostring\n", key ? key : "");
    return false;
  }
  if (!key || !*key || HasForbiddenChar(key)) {
    Com_Printf("^3Invalid key name: '%s'\n", key ? key : "");
    return false;
  }
  if (!value) {
    Info_RemoveKey(s, key);
    return true;
  }
  if (HasForbiddenChar(value)) {
    Com_Printf("^3Invalid value name: '%s'\n", value);
    return false;
  }
  // A refused value must leave the old pair in place: keep the text to put it back.
  char saved[BIG_INFO_STRING];
  const bool canRestore = len < (int)sizeof(saved);
  if (canRestore) memcpy(saved, s, (size_t)len + 1);
  // Removing first lets the new pair reuse the old one's room: with size 12, changing a to 333 in
  // "\a\1\b\2" gives 8 - 4 + 6 = 10 and fits, where 14 would not.
  int removed = Info_RemoveKey(s, key);
  if (!*value) return true;
  // Built bounded: an over-long pair is cut here and refused by the length check.
  int pairLen = snprintf(newPair, sizeof(newPair), "\\%s\\%s", key, value);
  if (pairLen < 0) pairLen = 0;
  // A pair too long for the build buffer is refused rather than appended cut.
  if (pairLen >= (int)sizeof(newPair) || len - removed + pairLen >= size) {
    if (canRestore) memcpy(s, saved, (size_t)len + 1);
    Com_Printf("^3Info string length exceeded for key '%s'\n", key);
    return false;
  }
  memcpy(s + len - removed, newPair, (size_t)pairLen + 1);
  return true;
}

// Copies up to the next backslash into a sized buffer; returns the stop position.
static const char *CopyField(const char *s, char *out, int outSize) {
  int n = 0;
  while (*s && *s != '\\') {
    // Characters beyond the buffer are dropped but still scanned, so the returned position is
    // right for the next field.
    if (n < outSize - 1) out[n++] = *s;
    s++;
  }
  if (outSize > 0) out[n] = '\0';
  return s;
}

// The next pair; hasValue tells whether a backslash introduced a value at all.
static const char *NextPair(const char *s, char *key, int keySize, char *value, int valueSize,
                            bool *hasValue) {
  if (valueSize > 0) value[0] = '\0';
  if (keySize > 0) key[0] = '\0';
  *hasValue = false;
  if (*s == '\\') s++;
  s = CopyField(s, key, keySize);
  if (!*s) return s;
  *hasValue = true;
  return CopyField(s + 1, value, valueSize);
}

const char *Info_NextPair(const char *s, char *key, int keySize, char *value, int valueSize) {
  bool hasValue;
  return NextPair(s, key, keySize, value, valueSize, &hasValue);
}

void Info_Print(const char *s) {
  char key[BIG_INFO_KEY], value[BIG_INFO_VALUE];
  while (*s) {
    bool hasValue;
    s = NextPair(s, key, sizeof(key), value, sizeof(value), &hasValue);
    // An empty key ends the listing even if text follows.
    if (!key[0]) break;
    Com_Printf("%-20s %s\n", key, hasValue ? value : "MISSING VALUE");
  }
}

// "\a\1\b" becomes three terminated strings, with a set to "1" and b to "". A null text leaves no
// tokens, so later lookups return "".
void Info_Tokenize(const char *s) {
  info.tokenCount = 0;
  info.tokenCopy[0] = '\0';
  if (!s) return;
  // The copy holds at most 1023 characters; the rest of a longer text is cut.
  char *out = info.tokenCopy;
  char *end = info.tokenCopy + sizeof(info.tokenCopy) - 1;
  while (*s && info.tokenCount < INFO_TOKEN_MAX) {
    while (*s == '\\') s++;
    if (!*s || out >= end) break;
    info.tokenKeys[info.tokenCount] = out;
    while (*s && *s != '\\' && out < end) *out++ = *s++;
    if (out >= end) {
      *out = '\0';
      // The copy filled up inside the key; end is the terminator just written, so the cut key gets
      // an empty value.
      info.tokenValues[info.tokenCount++] = end;
      break;
    }
    *out++ = '\0';
    if (*s != '\\') {
      info.tokenValues[info.tokenCount++] = out - 1;  // the key's own terminator: ""
      break;
    }
    // Steps over just one separator, so an empty value stays empty instead of taking the next key.
    s++;
    info.tokenValues[info.tokenCount] = out;
    while (*s && *s != '\\' && out < end) *out++ = *s++;
    *out = '\0';
    info.tokenCount++;
    if (out >= end) break;
    out++;
    if (*s == '\\') s++;
  }
}

// The first of duplicate keys wins, and the result points into tokenCopy.
const char *Info_ValueForKeyToken(const char *key) {
  for (int i = 0; i < info.tokenCount; i++)
    if (Y_stricmp(info.tokenKeys[i], key) == 0) return info.tokenValues[i];
  return "";
}
