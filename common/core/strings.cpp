// Bounded strings, formatting, colour codes, paths, the file-name hash and CRC-32.
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "common/core/common.h"

// Handles zero-terminated byte strings in buffers the caller owns, and returns either pointers
// into the caller's text or plain numbers. The bounded copy is the base: appending and adding an
// extension go through it, so its cut and its fatal checks apply there too. Formatting passes
// through static buffers shared by the whole program, and the checksum keeps its lookup table
// beside them. Letter case is folded for ASCII only, whatever the locale.
#define FORMAT_BUFFER_SIZE 32000

// Static storage starts zeroed, so the first temporary buffer is 0 and the CRC table counts as not
// built. No lock guards it, so calls that use it must not overlap on different threads.
static struct {
  char bigBuffer[FORMAT_BUFFER_SIZE];
  char tempBuffers[2][FORMAT_BUFFER_SIZE];
  int tempIndex;
  uint32_t crcTable[256];
  bool crcTableBuilt;
} str;

// ---------------------------------------------------------------- bounded strings

void Y_strncpyz(char *dest, const char *src, int destsize) {
  if (!dest) Com_Error(ERR_FATAL, "Y_strncpyz: NULL dest");
  if (destsize < 1) Com_Error(ERR_FATAL, "Y_strncpyz: destsize < 1");
  if (!src) Com_Error(ERR_FATAL, "Y_strncpyz: NULL src");
  int i = 0;
  // Stops one short of destsize to keep room for the zero: with destsize 4, "abcdef" becomes
  // "abc". The rest of dest is not padded.
  while (i < destsize - 1 && src[i]) {
    dest[i] = src[i];
    i++;
  }
  dest[i] = '\0';
}

void Y_strcat(char *dest, int size, const char *src) {
  int l1 = (int)strlen(dest);
  // The terminator needs a byte too, so a length equal to size is already an overflow. Past this
  // check size - l1 is at least 1, as Y_strncpyz demands.
  if (l1 >= size) Com_Error(ERR_FATAL, "Y_strcat: already overflowed");
  Y_strncpyz(dest + l1, src, size - l1);
}

// Has no bound, so the caller must provide the room. Passing the returned position to the next
// call appends without scanning the text again.
char *Y_stradd(char *dest, const char *src) {
  while (*src) *dest++ = *src++;
  *dest = '\0';
  return dest;
}

int Y_vsnprintf(char *buffer, int size, const char *format, va_list args) {
  if (size <= 0) return 0;
  int len = vsnprintf(buffer, (size_t)size, format, args);
  buffer[size - 1] = '\0';
  if (len < 0) {
    buffer[0] = '\0';
    return 0;
  }
  // vsnprintf returns the length it wanted, not what it wrote. With size 8, 7 characters return 7,
  // while 12 are cut to 7 and return 8.
  if (len >= size) return size;
  return len;
}

int Com_sprintf(char *dest, int size, const char *format, ...) {
  if (!dest) Com_Error(ERR_FATAL, "Com_sprintf: NULL dest");
  va_list args;
  va_start(args, format);
  // Formatting into the big buffer first lets dest itself be one of the arguments, because dest is
  // written only after they have all been read.
  int len = vsnprintf(str.bigBuffer, sizeof(str.bigBuffer), format, args);
  va_end(args);
  if (len < 0) len = 0;
  if (len >= (int)sizeof(str.bigBuffer)) Com_Error(ERR_FATAL, "Com_sprintf: overflowed bigbuffer");
  if (size < 1) return 0;
  int copied = len < size ? len : size - 1;
  memcpy(dest, str.bigBuffer, (size_t)copied);
  dest[copied] = '\0';
  // Warn only after copying: printing may format through this same buffer.
  if (len >= size) Com_Printf("^3Com_sprintf: overflow of %i in %i\n", len, size);
  return copied;
}

char *Com_TempFormat(const char *format, ...) {
  char *buf = str.tempBuffers[str.tempIndex];
  // Switching buffers on each call lets the result of one call be an argument of the next.
  str.tempIndex ^= 1;
  va_list args;
  va_start(args, format);
  Y_vsnprintf(buf, FORMAT_BUFFER_SIZE, format, args);
  va_end(args);
  return buf;
}

int Y_stricmp(const char *a, const char *b) {
  if (!a) return b ? -1 : 0;
  if (!b) return 1;
  for (;;) {
    unsigned char c1 = (unsigned char)*a++, c2 = (unsigned char)*b++;
    // Folds to lower case and compares unsigned, so '_' (95) sorts before 'A' (taken as 97).
    if (c1 != c2) {
      if (c1 >= 'A' && c1 <= 'Z') c1 = (unsigned char)(c1 + 'a' - 'A');
      if (c2 >= 'A' && c2 <= 'Z') c2 = (unsigned char)(c2 + 'a' - 'A');
      if (c1 != c2) return c1 < c2 ? -1 : 1;
    }
    if (!c1) return 0;
  }
}

int Y_stricmpn(const char *a, const char *b, int n) {
  if (!a) return b ? -1 : 0;
  if (!b) return 1;
  while (n-- > 0) {
    // Folds to upper case and compares signed, so the order differs from Y_stricmp: '_' (95) sorts
    // after 'a' (taken as 65), and bytes above 127 sort before ASCII.
    signed char c1 = (signed char)*a++, c2 = (signed char)*b++;
    if (c1 != c2) {
      if (c1 >= 'a' && c1 <= 'z') c1 = (signed char)(c1 - ('a' - 'A'));
      if (c2 >= 'a' && c2 <= 'z') c2 = (signed char)(c2 - ('a' - 'A'));
      if (c1 != c2) return c1 < c2 ? -1 : 1;
    }
    if (!c1) return 0;
  }
  return 0;
}

int Y_strncmp(const char *a, const char *b, int n) {
  while (n-- > 0) {
    signed char c1 = (signed char)*a++, c2 = (signed char)*b++;
    if (c1 != c2) return c1 < c2 ? -1 : 1;
    if (!c1) return 0;
  }
  return 0;
}

int Y_streq(const char *a, const char *b) { return strcmp(a, b) == 0 ? 1 : 0; }

char *Y_strlwr(char *s) {
  for (char *p = s; *p; p++)
    if (*p >= 'A' && *p <= 'Z') *p = (char)(*p + 'a' - 'A');
  return s;
}

static inline char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? (char)(c + 'a' - 'A') : c; }

const char *Y_stristr(const char *text, const char *find) {
  if (!text || !find) return nullptr;
  if (!*find) return text;
  for (; *text; text++) {
    const char *t = text, *f = find;
    while (*f && *t && LowerAscii(*t) == LowerAscii(*f)) {
      t++;
      f++;
    }
    if (!*f) return text;
  }
  return nullptr;
}

int Y_strreplace(const char *pattern, const char *replacement, char *buffer, int size) {
  if (!pattern || !replacement || !buffer || size < 1) return 0;
  int plen = (int)strlen(pattern), rlen = (int)strlen(replacement);
  if (plen == 0) return 0;
  int count = 0;
  int len = (int)strlen(buffer);
  char *s = strstr(buffer, pattern);
  while (s) {
    // A longer replacement stops before the text would reach size bytes.
    if (rlen > plen && len + (rlen - plen) >= size) break;
    // Moves the tail with its zero. For "a--b" with "--" replaced by "+", that is 4 - 1 - 2 + 1 =
    // 2 bytes.
    memmove(s + rlen, s + plen, (size_t)(len - (s - buffer) - plen + 1));
    memcpy(s, replacement, (size_t)rlen);
    len += rlen - plen;
    count++;
    // Resumes behind the inserted text, so replacing "a" with "aa" does not match its own output
    // forever.
    s = strstr(s + rlen, pattern);
  }
  return count;
}

char *Y_CleanStr(char *s) {
  char *d = s;
  for (const char *p = s; *p; p++) {
    // Of two carets the first is kept as text and the second may start a code: "^^1x" becomes
    // "^x".
    if (Y_IsColorString(p)) {
      p++;
      continue;
    }
    if (*p >= 32 && *p <= 126) *d++ = *p;
  }
  *d = '\0';
  return s;
}

int Com_CountChar(const char *s, char c) {
  int n = 0;
  for (; *s; s++)
    if (*s == c) n++;
  return n;
}

void Com_TruncateLongString(char *buffer, const char *s) {
  int len = (int)strlen(s);
  if (len <= 64) {
    Y_strncpyz(buffer, s, 64);
    return;
  }
  memcpy(buffer, s, 28);
  memcpy(buffer + 28, " ... ", 5);
  // 28 + 5 + 29 = 62 characters, so the zero goes at index 62.
  memcpy(buffer + 33, s + len - 29, 29);
  buffer[62] = '\0';
}

// The signed cast makes bytes above 127 count as blanks, and zero as well, so loops must test for
// the end first.
static inline bool IsBlank(char c) { return (signed char)c <= ' '; }

int Com_Split(char *s, char **fields, int count, char separator) {
  if (count < 1) return 0;
  // A control character such as tab as separator turns skipping off, since skipping would swallow
  // the separators of empty fields.
  bool skipBlanks = (unsigned char)separator >= ' ';
  int n = 0;
  char *p = s;
  for (;;) {
    if (skipBlanks)
      while (*p && IsBlank(*p)) p++;
    if (n == count - 1 || !*p) {
      if (!*p) break;  // an empty last field is not counted
      fields[n++] = p;
      char *e = strchr(p, separator);
      // With count 2 and ',', "a, b,c" gives "a" and "b"; "c" is lost.
      if (e) *e = '\0';  // the rest after the last field is dropped
      p += strlen(p);
      break;
    }
    fields[n++] = p;
    while (*p && *p != separator) p++;
    if (!*p) break;
    *p++ = '\0';
    if (!*p) break;
  }
  // Unused entries point at the empty end of the text, so callers can read all count fields.
  for (int i = n; i < count; i++) fields[i] = p + strlen(p);
  return n;
}

const char *Com_SkipCharset(const char *s, const char *set) {
  if (!s) return nullptr;
  while (*s && strchr(set, *s)) s++;
  return s;
}

const char *Com_SkipTokens(const char *s, int n, const char *set) {
  const char *p = s;
  int got = 0;
  while (got < n) {
    p = Com_SkipCharset(p, set);
    // With too few tokens the original start is returned, not the end. On success the result is
    // just behind the nth token: "a b c" with n 2 gives " c".
    if (!*p) return s;
    while (*p && !strchr(set, *p)) p++;
    got++;
  }
  return p;
}

bool Y_isanumber(const char *s) {
  if (!s || !*s) return false;
  char *end;
  (void)strtod(s, &end);
  return *end == '\0';
}

// The cast drops the fraction, so 2.5 compares as 2 and fails. f must lie within int's range.
bool Y_isintegral(float f) { return (float)(int)f == f; }

int Com_HexStrToInt(const char *s) {
  if (!s || s[0] != '0' || (s[1] != 'x' && s[1] != 'X') || !s[2]) return -1;
  int64_t v = 0;
  for (const char *p = s + 2; *p; p++) {
    int d;
    if (*p >= '0' && *p <= '9')
      d = *p - '0';
    else if (*p >= 'a' && *p <= 'f')
      d = *p - 'a' + 10;
    else if (*p >= 'A' && *p <= 'F')
      d = *p - 'A' + 10;
    else
      return -1;
    // v is at most 0x7fffffff before the shift, so 64 bits hold the result until the range check.
    v = (v << 4) | d;
    if (v > 0x7fffffff) return -1;  // would not fit the result
  }
  return (int)v;
}

// ---------------------------------------------------------------- colour codes

#define CT_A 0.73205f
#define CT_B 0.26795f
// Indexed by ColorIndexFromChar, so the order matters: entry 7 is the white fallback and 'a'
// selects entry 10.
const vec4_t g_color_table[COLOR_TABLE_SIZE] = {
    {0, 0, 0, 1},       {1, 0, 0, 1},       {0, 1, 0, 1},       {1, 1, 0, 1},
    {0.2f, 0.2f, 1, 1}, {0, 1, 1, 1},       {1, 0, 1, 1},       {1, 1, 1, 1},
    {1, 0.5f, 0, 1},    {0.6f, 0.6f, 1, 1}, {1, 0, 0, 1},       {1, CT_B, 0, 1},
    {1, 0.5f, 0, 1},    {1, CT_A, 0, 1},    {1, 1, 0, 1},       {CT_A, 1, 0, 1},
    {0.5f, 1, 0, 1},    {CT_B, 1, 0, 1},    {0, 1, 0, 1},       {0, 1, CT_B, 1},
    {0, 1, 0.5f, 1},    {0, 1, CT_A, 1},    {0, 1, 1, 1},       {0, CT_A, 1, 1},
    {0, 0.5f, 1, 1},    {0, CT_B, 1, 1},    {0, 0, 1, 1},       {CT_B, 0, 1, 1},
    {0.5f, 0, 1, 1},    {CT_A, 0, 1, 1},    {1, 0, 1, 1},       {1, 0, CT_A, 1},
    {1, 0, 0.5f, 1},    {1, 0, CT_B, 1},    {1, 1, 1, 1},       {0.5f, 0.5f, 0.5f, 1},
};

int ColorIndexFromChar(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'z') return c - 'a' + 10;
  if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
  return 7;
}

// ---------------------------------------------------------------- paths

const char *Com_SkipPath(const char *path) {
  const char *last = path;
  for (const char *p = path; *p; p++)
    if (*p == '/') last = p + 1;
  return last;
}

// The dot that starts the extension, or null.
static const char *ExtensionDot(const char *name) {
  const char *dot = strrchr(name, '.');
  const char *slash = strrchr(name, '/');
  // A dot in a folder name does not count: "maps.old/q1" has no extension.
  if (dot && (!slash || slash < dot)) return dot;
  return nullptr;
}

const char *Com_GetExtension(const char *name) {
  const char *dot = ExtensionDot(name);
  return dot ? dot + 1 : "";
}

bool Com_CompareExtension(const char *name, const char *ext) {
  int n = (int)strlen(name), e = (int)strlen(ext);
  if (e > n) return false;
  // Compares plain endings, so ext must include its dot if one is required.
  return Y_stricmp(name + n - e, ext) == 0;
}

void Com_StripExtension(const char *in, char *out, int size) {
  const char *dot = ExtensionDot(in);
  int len = dot ? (int)(dot - in) : (int)strlen(in);
  // In place, only a terminator is needed.
  if (in == out) {
    if (len < size) out[len] = '\0';
    return;
  }
  if (size < 1) return;
  if (len > size - 1) len = size - 1;
  memmove(out, in, (size_t)len);
  out[len] = '\0';
}

void Com_AddDefaultExtension(char *path, int size, const char *ext) {
  if (ExtensionDot(path)) return;
  Y_strcat(path, size, ext);
}

uint32_t Com_HashName(const char *name, uint32_t size) {
  uint32_t h = 0;
  // Stops at the first dot, even one in a folder name, unlike ExtensionDot.
  for (const char *p = name; *p && *p != '.'; p++) {
    char c = LowerAscii(*p);
    if (c == '\\') c = '/';
    h = h * 101 + (uint32_t)(unsigned char)c;
  }
  // Folds the high bits down, because the mask below keeps only the low ones: size 1024 keeps 10
  // bits.
  h = h ^ (h >> 10) ^ (h >> 20);
  return h & (size - 1);
}

// ---------------------------------------------------------------- CRC-32

uint32_t crc32_buffer(const byte *data, unsigned int length) {
  if (!str.crcTableBuilt) {
    for (uint32_t i = 0; i < 256; i++) {
      uint32_t c = i;
      // Eight steps, one per bit, lowest first; the lookup below therefore indexes with the low
      // byte and shifts right.
      for (int k = 0; k < 8; k++) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      str.crcTable[i] = c;
    }
    str.crcTableBuilt = true;
  }
  if (length == 0) return 0;
  uint32_t crc = 0xFFFFFFFFu;
  for (unsigned int i = 0; i < length; i++) crc = str.crcTable[(crc ^ data[i]) & 0xFF] ^ (crc >> 8);
  return crc ^ 0xFFFFFFFFu;
}
