// Shared helpers used by every subsystem: bounded strings and formatting, paths,
// colour codes, the text parser, wildcards, sorting, info strings, vector math,
// digests and checksums.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "api/base.h"
#include "api/cm_types.h"

#define DV_PRINTF(f, a) __attribute__((format(printf, f, a)))

// ---------------------------------------------------------------- bounded strings
// Misuse (null pointers, a size below 1, an already overflowed buffer) is fatal.
void Y_strncpyz(char *dest, const char *src, int destsize);
void Y_strcat(char *dest, int size, const char *src);
// Copies src and returns the position of dest's new terminating zero.
char *Y_stradd(char *dest, const char *src);
// Always terminates; returns the length written, or size when the output was cut.
int Y_vsnprintf(char *buffer, int size, const char *format, va_list args);
// Returns the number of characters copied; an overflow is reported and cut.
int Com_sprintf(char *dest, int size, const char *format, ...) DV_PRINTF(3, 4);
// Formats into one of two rotating buffers; valid until the call after next.
char *Com_TempFormat(const char *format, ...) DV_PRINTF(1, 2);

int Y_stricmp(const char *a, const char *b);
int Y_stricmpn(const char *a, const char *b, int n);
int Y_strncmp(const char *a, const char *b, int n);
int Y_streq(const char *a, const char *b);
char *Y_strlwr(char *s);
const char *Y_stristr(const char *text, const char *find);
// Replaces every pattern in buffer (of size bytes) in place; returns the count.
int Y_strreplace(const char *pattern, const char *replacement, char *buffer, int size);
// Drops colour codes and characters outside 32..126, in place.
char *Y_CleanStr(char *s);
int Com_CountChar(const char *s, char c);
// buffer holds 64 bytes; long texts keep their head and tail around " ... ".
void Com_TruncateLongString(char *buffer, const char *s);
// Splits s in place at separator into at most count fields; returns the field count.
int Com_Split(char *s, char **fields, int count, char separator);
const char *Com_SkipCharset(const char *s, const char *set);
const char *Com_SkipTokens(const char *s, int n, const char *set);
bool Y_isanumber(const char *s);
bool Y_isintegral(float f);
// "0x" and hexadecimal digits; -1 for anything else.
int Com_HexStrToInt(const char *s);

// ---------------------------------------------------------------- colour codes
// A caret followed by any character but NUL or another caret selects a colour.
#define Y_COLOR_ESCAPE '^'
#define S_COLOR_BLACK "^0"
#define S_COLOR_RED "^1"
#define S_COLOR_GREEN "^2"
#define S_COLOR_YELLOW "^3"
#define S_COLOR_BLUE "^4"
#define S_COLOR_CYAN "^5"
#define S_COLOR_MAGENTA "^6"
#define S_COLOR_WHITE "^7"
#define COLOR_TABLE_SIZE 36

inline bool Y_IsColorString(const char *p) {
  return p && p[0] == Y_COLOR_ESCAPE && p[1] != '\0' && p[1] != Y_COLOR_ESCAPE;
}
// "0"-"9" give 0-9, letters 10-35 without case, anything else 7 (white).
int ColorIndexFromChar(char c);
extern const vec4_t g_color_table[COLOR_TABLE_SIZE];

// ---------------------------------------------------------------- paths
const char *Com_SkipPath(const char *path);
const char *Com_GetExtension(const char *name);
bool Com_CompareExtension(const char *name, const char *ext);
void Com_StripExtension(const char *in, char *out, int size);
void Com_AddDefaultExtension(char *path, int size, const char *ext);
// Case, slash kind and extension do not change the hash; size is a power of two.
uint32_t Com_HashName(const char *name, uint32_t size);

// ---------------------------------------------------------------- checksums, byte order
uint32_t crc32_buffer(const byte *data, unsigned int length);

inline int16_t BigShort(int16_t v) { return (int16_t)__builtin_bswap16((uint16_t)v); }
inline int32_t BigLong(int32_t v) { return (int32_t)__builtin_bswap32((uint32_t)v); }
// The processor is little-endian; these keep file and wire code explicit.
inline int16_t LittleShort(int16_t v) { return v; }
inline int32_t LittleLong(int32_t v) { return v; }
inline float LittleFloat(float v) { return v; }

// Unaligned little-endian reads and writes of file and wire bytes.
inline uint16_t Com_ReadLE16(const byte *p) { return (uint16_t)(p[0] | (p[1] << 8)); }
inline uint32_t Com_ReadLE32(const byte *p) {
  return (uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) | ((uint32_t)p[3] << 24);
}
inline float Com_ReadLEFloat(const byte *p) {
  uint32_t u = Com_ReadLE32(p);
  float f;
  memcpy(&f, &u, 4);
  return f;
}
inline void Com_WriteLE16(byte *p, uint16_t v) {
  p[0] = (byte)v;
  p[1] = (byte)(v >> 8);
}
inline void Com_WriteLE32(byte *p, uint32_t v) {
  p[0] = (byte)v;
  p[1] = (byte)(v >> 8);
  p[2] = (byte)(v >> 16);
  p[3] = (byte)(v >> 24);
}
inline void Com_WriteLEFloat(byte *p, float f) {
  uint32_t u;
  memcpy(&u, &f, 4);
  Com_WriteLE32(p, u);
}

// ---------------------------------------------------------------- digests
// MD4 of the buffer folded to 32 bits (A ^ B ^ C ^ D): map and archive checksums.
uint32_t Com_BlockChecksum(const void *buffer, int length);

typedef struct {
  uint32_t state[4];
  uint64_t bits;
  byte buffer[64];
} MD5Context_t;
void MD5Init(MD5Context_t *ctx);
void MD5Update(MD5Context_t *ctx, const byte *data, unsigned int length);
void MD5Final(MD5Context_t *ctx, byte digest[16]);

// MD5 of a file outside the search path as 32 upper-case hex digits ("" when the
// file cannot be read or is empty); length 0 digests the whole file.
const char *Com_MD5File(const char *filename, int length, const char *prefix, int prefixLen);
// Draws fresh random keys for the keyed address digest.
void Com_MD5AddrInit(void);
// Keyed digest of an address for stateless challenges. adrType is the network
// code's address type (3 broadcast and 4 IPv4 digest 4 address bytes, 5 IPv6 and 6
// IPv6 multicast 16 bytes, others none); port as stored, in network byte order.
uint32_t Com_MD5Addr(int adrType, const byte *address, uint16_t port, int32_t value);

// ---------------------------------------------------------------- text parser
typedef enum {
  TK_GENERIC = 0,
  TK_STRING,
  TK_WORD,
  TK_NEWLINE,
  TK_EOF,
  TK_EQ,
  TK_NEQ,
  TK_LT,
  TK_LTE,
  TK_GT,
  TK_GTE,
  TK_AND,
  TK_OR,
  TK_SCOPE_OPEN,
  TK_SCOPE_CLOSE,
  TK_MATCH
} tokenType_t;

void Com_BeginParseSession(const char *name);
int Com_GetCurrentParseLine(void);
// The token is in a static buffer of MAX_TOKEN_CHARS; the cursor becomes null at
// the end of the text.
char *Com_Parse(const char **cursor);
char *Com_ParseExt(const char **cursor, bool allowLineBreaks);
char *Com_ParseComplex(const char **cursor, bool allowLineBreaks);
// The kind of the last Com_ParseComplex token.
tokenType_t Com_TokenType(void);
void Com_ScriptError(const char *format, ...) DV_PRINTF(1, 2);
int Com_Compress(char *text);
bool Com_SkipBracedSection(const char **cursor, int depth);
void Com_SkipRestOfLine(const char **cursor);
void Com_Parse1DMatrix(const char **cursor, int n, float *out);

// ---------------------------------------------------------------- wildcards, sorting
int Com_Filter(const char *filter, const char *name);
int Com_FilterPath(const char *filter, const char *name);
int Com_WildcardMatch(const char *pattern, const char *text);
bool Com_HasWildcard(const char *text);
const char *Com_FindSubstringNoCase(const char *text, const char *pattern, int patternLength);
void Com_QuicksortStrings(char **list, int lastIndex);
void Com_SortList(char **list, int count, bool quick);

// ---------------------------------------------------------------- small services
void Info_Print(const char *s);
int Com_RealTime(qtime_t *qtime);
int64_t Com_Microseconds(void);
void Com_RandomBytes(byte *buffer, int count);
// The engine's own 15-bit generator (0..32767): one sequence for every subsystem that
// wants cheap, repeatable noise; never for keys.
int Com_Rand15(void);
void Com_SeedRand15(unsigned seed);
void Com_SnapVector(float *v);
int Com_AvailableMemory(void);

// ---------------------------------------------------------------- info strings
// Values come back in one of two rotating static buffers of BIG_INFO_STRING.
const char *Info_ValueForKey(const char *s, const char *key);
// For info strings a peer sent: an over-long value is refused with a warning and
// gives "" instead of raising a drop error.
const char *Info_PeerValueForKey(const char *s, const char *key);
bool Info_SetValueForKey(char *s, int size, const char *key, const char *value);
int Info_RemoveKey(char *s, const char *key);
// Copies the next pair into the sized buffers (cut to fit) and returns the position
// after it.
const char *Info_NextPair(const char *s, char *key, int keySize, char *value, int valueSize);
// Splits s once into tables for repeated lookups (input beyond 1023 characters is cut).
void Info_Tokenize(const char *s);
const char *Info_ValueForKeyToken(const char *key);

// ---------------------------------------------------------------- math
#ifndef M_PI
#define M_PI 3.14159265358979323846
#endif
#define DEG2RAD(a) ((a) * (M_PI / 180.0))
#define RAD2DEG(a) ((a) * (180.0 / M_PI))

extern const vec3_t vec3_origin;
extern const vec3_t axisDefault[3];

#define DotProduct(x, y) ((x)[0] * (y)[0] + (x)[1] * (y)[1] + (x)[2] * (y)[2])
#define VectorSubtract(a, b, c) \
  ((c)[0] = (a)[0] - (b)[0], (c)[1] = (a)[1] - (b)[1], (c)[2] = (a)[2] - (b)[2])
#define VectorAdd(a, b, c) \
  ((c)[0] = (a)[0] + (b)[0], (c)[1] = (a)[1] + (b)[1], (c)[2] = (a)[2] + (b)[2])
#define VectorCopy(a, b) ((b)[0] = (a)[0], (b)[1] = (a)[1], (b)[2] = (a)[2])
#define VectorScale(v, s, o) ((o)[0] = (v)[0] * (s), (o)[1] = (v)[1] * (s), (o)[2] = (v)[2] * (s))
#define VectorMA(v, s, b, o) \
  ((o)[0] = (v)[0] + (b)[0] * (s), (o)[1] = (v)[1] + (b)[1] * (s), (o)[2] = (v)[2] + (b)[2] * (s))
#define VectorClear(a) ((a)[0] = (a)[1] = (a)[2] = 0)
#define VectorNegate(a, b) ((b)[0] = -(a)[0], (b)[1] = -(a)[1], (b)[2] = -(a)[2])
#define VectorSet(v, x, y, z) ((v)[0] = (x), (v)[1] = (y), (v)[2] = (z))
#define Vector4Copy(a, b) ((b)[0] = (a)[0], (b)[1] = (a)[1], (b)[2] = (a)[2], (b)[3] = (a)[3])

inline void CrossProduct(const vec3_t a, const vec3_t b, vec3_t out) {
  out[0] = a[1] * b[2] - a[2] * b[1];
  out[1] = a[2] * b[0] - a[0] * b[2];
  out[2] = a[0] * b[1] - a[1] * b[0];
}
vec_t VectorLength(const vec3_t v);
vec_t VectorLengthSquared(const vec3_t v);
vec_t Distance(const vec3_t a, const vec3_t b);
vec_t DistanceSquared(const vec3_t a, const vec3_t b);
inline bool VectorCompare(const vec3_t a, const vec3_t b) {
  return a[0] == b[0] && a[1] == b[1] && a[2] == b[2];
}
inline void VectorInverse(vec3_t v) {
  v[0] = -v[0];
  v[1] = -v[1];
  v[2] = -v[2];
}

void AngleVectors(const vec3_t angles, vec3_t forward, vec3_t right, vec3_t up);
void VectorToAngles(const vec3_t value, vec3_t angles);
vec_t VectorNormalize(vec3_t v);
vec_t VectorNormalize2(const vec3_t v, vec3_t out);
float Y_rsqrt(float x);
void VectorRotate(const vec3_t in, const vec3_t matrix[3], vec3_t out);
void MatrixMultiply(const vec3_t a[3], const vec3_t b[3], vec3_t out[3]);
void AxisClear(vec3_t axis[3]);
void AxisCopy(const vec3_t from[3], vec3_t to[3]);
void PerpendicularVector(vec3_t dst, const vec3_t src);
void RotatePointAroundVector(vec3_t dst, const vec3_t dir, const vec3_t point, float degrees);
void MakeNormalVectors(const vec3_t forward, vec3_t right, vec3_t up);
bool PlaneFromPoints(plane_t *plane, const vec3_t a, const vec3_t b, const vec3_t c);
void SetPlaneSignbits(plane_t *plane);
int BoxOnPlaneSide(const vec3_t mins, const vec3_t maxs, const plane_t *plane);
float RadiusFromBounds(const vec3_t mins, const vec3_t maxs);
void ClearBounds(vec3_t mins, vec3_t maxs);
void AddPointToBounds(const vec3_t point, vec3_t mins, vec3_t maxs);
int ClampMoveChar(int value);
int Y_log2(int value);
float Y_atof(const char *text);
float Y_acos(float x);
