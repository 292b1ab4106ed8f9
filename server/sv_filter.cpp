// Filter and ban rules kept in the file named by "sv_filter": a tree of conditions on a
// client's user info, its colour-stripped name and the date, ending in "drop" actions.
#include <cstdio>
#include <cstdlib>

#include "common/core/sys.h"
#include "server/sv_local.h"

// ---------------------------------------------------------------- records

enum {
  FN_KIND = 0x0f,  // 0 drop, 1 "*", 2 "==", 3 "!=", 4 "<", 5 "<=", 6 ">", 7 ">="
  FN_DATE = 0x10,
  FN_FNAME = 0x20,
  FN_TEXT = 0x40,
  FN_QUOTED = 0x80
};
enum { FM_CVAR = 0x01, FM_EXPIRED = 0x02 };
enum { FK_DROP = 0, FK_MATCH = 1, FK_EQ = 2, FK_NEQ = 3, FK_LT = 4, FK_LTE = 5, FK_GT = 6, FK_GTE = 7 };

typedef struct filterNode_s {
  struct filterNode_s *next;   // the following alternative of the same chain
  struct filterNode_s *child;  // tried only when this condition holds
  const char *key;             // condition: key name; action: reason; date/fname: shared buffer
  union {
    const char *text;
    int32_t integer;
  } value;
  uint8_t flags;
  uint8_t marks;
  char storage[1];  // the copied texts follow the record in its zone block
} filterNode_t;

#define FILTER_MAX_KEY 255       // key names as parsed
#define FILTER_MAX_COPY 999      // key and reason texts as stored
#define FILTER_MAX_PATH 780
#define FILTER_MAX_DEPTH 256     // nesting bound: keeps every recursion over the tree shallow
#define FILTER_MAX_FILE (16 << 20)
#define FILTER_MAX_RULE 4096     // the text the "filter" command builds

static struct {
  filterNode_t *root;  // newest rule first
  int nodeCount;       // nodes built since the last load
  int expiringCount;   // "date" conditions of kind "<"
  int expiredCount;    // of the last sweep
  char path[FILTER_MAX_PATH + 1];  // the loaded file, "" for none
  int64_t size, mtime, ctime;
  // The remembered file exists but could not be read or parsed: it is never rewritten,
  // so rules the engine did not understand are not lost.
  bool unreadable;
  char date[20];
  uint32_t datePass;
  uint32_t checkPass;
  char name[256];  // the stripped name of the client being checked
  bool nameReady;
  char reason[FILTER_MAX_COPY + 1];
} filters;

// ---------------------------------------------------------------- nodes

void SV_FreeFilterNodes(filterNode_t *chain) {
  while (chain) {
    filterNode_t *next = chain->next;
    SV_FreeFilterNodes(chain->child);
    Z_Free(chain);
    chain = next;
  }
}

// An optional "-" and 1 to 24 digits, nothing else.
static bool SV_IsFilterInteger(const char *s) {
  if (*s == '-') {
    s++;
  }
  int n = 0;
  while (*s >= '0' && *s <= '9') {
    s++;
    n++;
  }
  return !*s && n >= 1 && n <= 24;
}

// atoi held to the int32 range, so that over-long digit runs stay defined.
static int32_t SV_FilterAtoi(const char *s) {
  const long long v = strtoll(s, nullptr, 10);
  if (v > INT32_MAX) {
    return INT32_MAX;
  }
  if (v < INT32_MIN) {
    return INT32_MIN;
  }
  return (int32_t)v;
}

static filterNode_t *SV_NewFilterNode(const char *key, const char *value, int kind, bool quoted) {
  const bool condition = kind != FK_DROP;
  const bool date = condition && !Y_stricmp(key, "date");
  const bool fname = condition && !Y_stricmp(key, "fname");
  int keyLen = 0;
  if (!date && !fname) {
    keyLen = (int)strlen(key);
    if (keyLen > FILTER_MAX_COPY) {
      keyLen = FILTER_MAX_COPY;
    }
  }
  const bool integer = condition && !quoted && SV_IsFilterInteger(value);
  const int valueLen = condition && !integer ? (int)strlen(value) : 0;
  filterNode_t *node = (filterNode_t *)Z_Malloc((int)sizeof(filterNode_t) + keyLen + valueLen + 2);
  char *text = node->storage;
  node->flags = (uint8_t)kind;
  if (date) {
    node->key = filters.date;
    node->flags |= FN_DATE;
    if (kind == FK_LT) {
      filters.expiringCount++;
    }
  } else if (fname) {
    node->key = filters.name;
    node->flags |= FN_FNAME;
  } else {
    memcpy(text, key, (size_t)keyLen);
    text[keyLen] = '\0';
    if (condition) {
      Y_strlwr(text);
    }
    node->key = text;
    text += keyLen + 1;
  }
  if (integer) {
    node->value.integer = SV_FilterAtoi(value);
  } else if (condition) {
    memcpy(text, value, (size_t)valueLen + 1);
    node->value.text = text;
    node->flags |= FN_TEXT;
    if (quoted) {
      node->flags |= FN_QUOTED;
    }
    if (text[0] == '$' && text[1] && text[1] != '$') {
      node->marks |= FM_CVAR;
    }
  }
  filters.nodeCount++;
  return node;
}

// ---------------------------------------------------------------- parser

// The expression tokenizer with one token of look-ahead that can be put back.
typedef struct {
  const char *cursor;
  bool pending;
  tokenType_t type;
  char text[MAX_TOKEN_CHARS];
} filterTokens_t;

static void SV_FilterToken(filterTokens_t *ts, bool allowLineBreaks) {
  if (ts->pending) {
    ts->pending = false;
    // A line end put back means nothing where line ends are skipped.
    if (!(ts->type == TK_NEWLINE && allowLineBreaks)) {
      return;
    }
  }
  const char *token = Com_ParseComplex(&ts->cursor, allowLineBreaks);
  ts->type = Com_TokenType();
  Y_strncpyz(ts->text, token, sizeof(ts->text));
}

static bool SV_IsCloseBrace(const filterTokens_t *ts) {
  return ts->type == TK_GENERIC && !strcmp(ts->text, "}");
}

static bool SV_IsOpenBrace(const filterTokens_t *ts) {
  return ts->type == TK_GENERIC && !strcmp(ts->text, "{");
}

static int SV_OperatorKind(tokenType_t type) {
  switch (type) {
    case TK_MATCH: return FK_MATCH;
    case TK_EQ: return FK_EQ;
    case TK_NEQ: return FK_NEQ;
    case TK_LT: return FK_LT;
    case TK_LTE: return FK_LTE;
    case TK_GT: return FK_GT;
    case TK_GTE: return FK_GTE;
    default: return -1;
  }
}

// Reads one chain into *chain; false after an error (printed). What was built stays
// linked for the caller to free.
static bool SV_ParseFilterNodes(filterTokens_t *ts, int depth, filterNode_t **chain, bool block) {
  if (depth > FILTER_MAX_DEPTH) {
    Com_ScriptError("nesting too deep");
    return false;
  }
  filterNode_t **tail = chain;
  for (;;) {
    SV_FilterToken(ts, block);
    if (ts->type == TK_EOF) {
      if (depth > 0 && !*chain) {
        // An opened block that ends with the text would leave its condition with nothing.
        Com_ScriptError("expecting new section/action node");
        return false;
      }
      return true;
    }
    if (ts->type == TK_NEWLINE) {
      if (*chain) {
        // Every chain opened on this line ends with it.
        ts->pending = true;
        return true;
      }
      Com_ScriptError("unexpected newline");
      return false;
    }
    if (SV_IsCloseBrace(ts) && *chain && block && depth > 0) {
      return true;
    }
    if (ts->type != TK_WORD) {
      Com_ScriptError("unexpected key/action '%s'", ts->text);
      return false;
    }

    filterNode_t *node;
    if (!Y_stricmp(ts->text, "drop")) {
      SV_FilterToken(ts, false);
      const char *reason = "";
      if (ts->type == TK_STRING) {
        reason = ts->text;
      } else if (ts->type == TK_NEWLINE || ts->type == TK_EOF || SV_IsCloseBrace(ts)) {
        ts->pending = true;
      } else {
        Com_ScriptError("unexpected '%s'", ts->text);
        return false;
      }
      node = SV_NewFilterNode(reason, "", FK_DROP, false);
      *tail = node;
      tail = &node->next;
      continue;
    }

    char key[FILTER_MAX_KEY + 1];
    Y_strncpyz(key, ts->text, sizeof(key));
    SV_FilterToken(ts, false);
    int kind = SV_OperatorKind(ts->type);
    if (kind >= 0) {
      SV_FilterToken(ts, false);
    } else {
      kind = !Y_stricmp(key, "date") ? FK_LT : FK_EQ;
    }
    if (ts->type != TK_WORD && ts->type != TK_STRING) {
      Com_ScriptError("expecting value for key '%s' instead of '%s'", key, ts->text);
      return false;
    }
    const bool quoted = ts->type == TK_STRING;
    if (!quoted) {
      if (!Y_stricmp(key, "date") || !Y_stricmp(key, "fname") || kind == FK_MATCH) {
        Com_ScriptError("expecting quoted string with '%s' key", key);
        return false;
      }
    }
    node = SV_NewFilterNode(key, ts->text, kind, quoted);
    *tail = node;
    tail = &node->next;

    // Where the nested chain is; tokens that decide nothing are passed over.
    for (;;) {
      SV_FilterToken(ts, false);
      if (SV_IsOpenBrace(ts)) {
        if (!SV_ParseFilterNodes(ts, depth + 1, &node->child, true)) {
          return false;
        }
        break;
      }
      if (ts->type == TK_WORD) {
        ts->pending = true;
        if (!SV_ParseFilterNodes(ts, depth + 1, &node->child, false)) {
          return false;
        }
        break;
      }
      if (ts->type == TK_NEWLINE || ts->type == TK_EOF) {
        SV_FilterToken(ts, true);
        if (!SV_IsOpenBrace(ts)) {
          Com_ScriptError("expecting new section/action node");
          return false;
        }
        if (!SV_ParseFilterNodes(ts, depth + 1, &node->child, true)) {
          return false;
        }
        break;
      }
    }
  }
}

bool SV_ParseFilterText(const char *text, const char *parseName, filterNode_t **chain) {
  static filterTokens_t ts;  // the token copy is too big for every caller's stack
  *chain = nullptr;
  ts.cursor = text;
  ts.pending = false;
  ts.type = TK_GENERIC;
  ts.text[0] = '\0';
  Com_BeginParseSession(parseName);
  if (!SV_ParseFilterNodes(&ts, 0, chain, true)) {
    SV_FreeFilterNodes(*chain);
    *chain = nullptr;
    return false;
  }
  return true;
}

// ---------------------------------------------------------------- writing

typedef struct {
  FILE *file;      // or, without one, the buffer
  char *buffer;
  int size;
  int length;
  bool overflowed;
} filterOut_t;

static void SV_FilterOut(filterOut_t *out, const char *fmt, ...) DV_PRINTF(2, 3);
static void SV_FilterOut(filterOut_t *out, const char *fmt, ...) {
  va_list args;
  va_start(args, fmt);
  if (out->file) {
    if (vfprintf(out->file, fmt, args) < 0) {
      out->overflowed = true;
    }
  } else if (!out->overflowed) {
    const int room = out->size - out->length;
    const int n = vsnprintf(out->buffer + out->length, (size_t)room, fmt, args);
    if (n < 0 || n >= room) {
      out->overflowed = true;
      out->buffer[out->length] = '\0';
    } else {
      out->length += n;
    }
  }
  va_end(args);
}

// Whether a node is written: not expired, and a condition only with something below it.
static bool SV_FilterNodeVisible(const filterNode_t *node) {
  if (node->marks & FM_EXPIRED) {
    return false;
  }
  if ((node->flags & FN_KIND) == FK_DROP) {
    return true;
  }
  for (const filterNode_t *c = node->child; c; c = c->next) {
    if (SV_FilterNodeVisible(c)) {
      return true;
    }
  }
  return false;
}

static const filterNode_t *SV_NextVisibleFilterNode(const filterNode_t *node) {
  while (node && !SV_FilterNodeVisible(node)) {
    node = node->next;
  }
  return node;
}

static void SV_WriteFilterNodes(const filterNode_t *chain, int depth, filterOut_t *out) {
  static const char *const operators[8] = {"", "* ", "== ", "!= ", "< ", "<= ", "> ", ">= "};
  for (const filterNode_t *node = SV_NextVisibleFilterNode(chain); node;) {
    for (int i = 0; i < depth; i++) {
      SV_FilterOut(out, "\t");
    }
    const int kind = node->flags & FN_KIND;
    if (kind == FK_DROP) {
      if (node->key[0]) {
        SV_FilterOut(out, "drop \"%s\"", node->key);
      } else {
        SV_FilterOut(out, "drop");
      }
    } else if (node->flags & FN_DATE) {
      SV_FilterOut(out, "date %s\"%s\"", kind == FK_LT ? "" : operators[kind], node->value.text);
    } else {
      const char *key = (node->flags & FN_FNAME) ? "fname" : node->key;
      const char *op = kind == FK_EQ ? "" : operators[kind];
      if (!(node->flags & FN_TEXT)) {
        SV_FilterOut(out, "%s %s%i", key, op, node->value.integer);
      } else if (node->flags & FN_QUOTED) {
        SV_FilterOut(out, "%s %s\"%s\"", key, op, node->value.text);
      } else {
        SV_FilterOut(out, "%s %s%s", key, op, node->value.text);
      }
    }
    if (kind != FK_DROP) {
      SV_FilterOut(out, " {\n");
      SV_WriteFilterNodes(node->child, depth + 1, out);
      SV_FilterOut(out, "\n");
      for (int i = 0; i < depth; i++) {
        SV_FilterOut(out, "\t");
      }
      SV_FilterOut(out, "}");
    }
    node = SV_NextVisibleFilterNode(node->next);
    // Every further node starts a line of its own, after an action too: a bare drop
    // followed on its line by another node would not read back.
    if (node) {
      SV_FilterOut(out, "\n");
    }
  }
}

int SV_FormatFilterNodes(const filterNode_t *chain, char *buffer, int size) {
  if (size < 1) {
    return -1;
  }
  filterOut_t out = {nullptr, buffer, size, 0, false};
  buffer[0] = '\0';
  SV_WriteFilterNodes(chain, 0, &out);
  return out.overflowed ? -1 : out.length;
}

// ---------------------------------------------------------------- evaluation

static const char *SV_FilterDate(void) {
  if (filters.datePass != filters.checkPass || !filters.date[0]) {
    qtime_t now;
    memset(&now, 0, sizeof(now));
    Com_RealTime(&now);
    Com_sprintf(filters.date, sizeof(filters.date), "%04i-%02i-%02i %02i:%02i",
                now.tm_year + 1900, now.tm_mon + 1, now.tm_mday, now.tm_hour, now.tm_min);
    filters.datePass = filters.checkPass;
  }
  return filters.date;
}

// The name the client sends, without colour codes and unprintable characters.
static const char *SV_FilterName(void) {
  if (!filters.nameReady) {
    char name[MAX_INFO_STRING];
    Y_strncpyz(name, Info_ValueForKeyToken("name"), sizeof(name));
    Y_CleanStr(name);
    Y_strncpyz(filters.name, name, sizeof(filters.name));
    filters.nameReady = true;
  }
  return filters.name;
}

// A dotted IPv4 address with nothing else: four parts 0..255.
static bool SV_ParseFilterAddress(const char *s, uint32_t *out) {
  uint32_t adr = 0;
  for (int part = 0; part < 4; part++) {
    if (part > 0) {
      if (*s != '.') {
        return false;
      }
      s++;
    }
    int digits = 0;
    uint32_t v = 0;
    while (*s >= '0' && *s <= '9' && digits < 4) {
      v = v * 10 + (uint32_t)(*s - '0');
      s++;
      digits++;
    }
    if (!digits || digits > 3 || v > 255) {
      return false;
    }
    adr = (adr << 8) | v;
  }
  *out = adr;
  return !*s;
}

static int SV_Compare3(long long a, long long b) { return a < b ? -1 : a > b ? 1 : 0; }

// An unquoted value: an address compares as an address and a word such as a name as
// text; only numbers compare as numbers, so neither "ip 10.0.0.5" nor "name bob" holds
// for every client.
static int SV_CompareUnquoted(const char *subject, const char *value) {
  uint32_t want;
  if (SV_ParseFilterAddress(value, &want)) {
    uint32_t have;
    if (SV_ParseFilterAddress(subject, &have)) {
      return SV_Compare3(have, want);
    }
    return Y_stricmp(subject, value);
  }
  const char *v = value;
  while (*v == ' ' || *v == '\t') {
    v++;
  }
  if (*v == '-' || *v == '+') {
    v++;
  }
  if (value[0] && !(*v >= '0' && *v <= '9')) {
    return Y_stricmp(subject, value);
  }
  return SV_Compare3(SV_FilterAtoi(subject), SV_FilterAtoi(value));
}

// -1 drop, 1 the condition holds, 0 it does not.
static int SV_EvalFilterNode(const filterNode_t *node) {
  const int kind = node->flags & FN_KIND;
  if (kind == FK_DROP) {
    Y_strncpyz(filters.reason, node->key, sizeof(filters.reason));
    return -1;
  }
  const char *subject;
  if (node->flags & FN_DATE) {
    subject = SV_FilterDate();
  } else if (node->flags & FN_FNAME) {
    subject = SV_FilterName();
  } else {
    subject = Info_ValueForKeyToken(node->key);
  }
  int c;
  if (!(node->flags & FN_TEXT)) {
    c = SV_Compare3(SV_FilterAtoi(subject), node->value.integer);
  } else {
    const char *value = node->value.text;
    if (node->marks & FM_CVAR) {
      value = Cvar_VariableString(value + 1);
    }
    if (kind == FK_MATCH) {
      return Com_WildcardMatch(value, subject) ? 1 : 0;
    }
    c = (node->flags & FN_QUOTED) ? Y_stricmp(subject, value) : SV_CompareUnquoted(subject, value);
  }
  switch (kind) {
    case FK_EQ: return c == 0;
    case FK_NEQ: return c != 0;
    case FK_LT: return c < 0;
    case FK_LTE: return c <= 0;
    case FK_GT: return c > 0;
    case FK_GTE: return c >= 0;
    default: return 0;
  }
}

// Depth first: the conditions on a path must all hold, siblings are alternatives.
static int SV_MatchFilterChain(const filterNode_t *chain) {
  for (const filterNode_t *node = chain; node; node = node->next) {
    const int r = SV_EvalFilterNode(node);
    if (r < 0) {
      return -1;
    }
    if (r > 0 && SV_MatchFilterChain(node->child) < 0) {
      return -1;
    }
  }
  return 0;
}

const char *SV_CheckFilterChain(const filterNode_t *chain, const char *userinfo,
                                const netadr_t *from) {
  if (!from || from->type == ADR_BAD || from->type == ADR_BOT || from->type == ADR_LOOPBACK) {
    return "";
  }
  if (!chain) {
    return "";
  }
  Info_Tokenize(userinfo ? userinfo : "");
  filters.nameReady = false;
  filters.name[0] = '\0';
  filters.reason[0] = '\0';
  filters.checkPass++;
  for (const filterNode_t *node = chain; node; node = node->next) {
    const int r = SV_EvalFilterNode(node);
    if (r < 0 || (r > 0 && SV_MatchFilterChain(node->child) < 0)) {
      return filters.reason[0] ? filters.reason : "Banned.";
    }
  }
  return "";
}

const char *SV_CheckFilters(const char *userinfo, const netadr_t *from) {
  return SV_CheckFilterChain(filters.root, userinfo, from);
}

// ---------------------------------------------------------------- expiry

static void SV_MarkFilterSubtree(filterNode_t *chain, bool expired) {
  for (filterNode_t *node = chain; node; node = node->next) {
    if (expired) {
      node->marks |= FM_EXPIRED;
    } else {
      node->marks &= (uint8_t)~FM_EXPIRED;
    }
    SV_MarkFilterSubtree(node->child, expired);
  }
}

static void SV_MarkExpiredFilters(filterNode_t *chain) {
  for (filterNode_t *node = chain; node; node = node->next) {
    if ((node->flags & FN_DATE) && (node->flags & FN_KIND) == FK_LT &&
        SV_EvalFilterNode(node) == 0) {
      node->marks |= FM_EXPIRED;
      SV_MarkFilterSubtree(node->child, true);
      filters.expiredCount++;
      continue;
    }
    SV_MarkExpiredFilters(node->child);
  }
}

// A condition is marked exactly when everything below it is; true when the whole chain
// is marked.
static bool SV_PropagateFilterMarks(filterNode_t *chain) {
  bool all = true;
  for (filterNode_t *node = chain; node; node = node->next) {
    if (node->child) {
      if (SV_PropagateFilterMarks(node->child)) {
        node->marks |= FM_EXPIRED;
      } else {
        node->marks &= (uint8_t)~FM_EXPIRED;
      }
    }
    if (!(node->marks & FM_EXPIRED)) {
      all = false;
    }
  }
  return all;
}

// Marks what has expired by the current time; the number of expired dates.
static int SV_SweepFilters(void) {
  filters.expiredCount = 0;
  filters.checkPass++;  // the date of now, not of the last check
  SV_MarkExpiredFilters(filters.root);
  if (filters.expiredCount > 0) {
    SV_PropagateFilterMarks(filters.root);
  }
  return filters.expiredCount;
}

// ---------------------------------------------------------------- dates

static bool SV_IsLeapYear(long long y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

static int SV_MonthLength(int month, long long year) {
  static const int lengths[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 1 && SV_IsLeapYear(year) ? 29 : lengths[month];
}

// Days since 1970-01-01 of a proleptic Gregorian date, and back.
static long long SV_DaysFromCivil(long long y, int m, int d) {
  y -= m <= 2;
  const long long era = (y >= 0 ? y : y - 399) / 400;
  const long long yoe = y - era * 400;
  const long long doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const long long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

static void SV_CivilFromDays(long long z, long long *y, int *m, int *d) {
  z += 719468;
  const long long era = (z >= 0 ? z : z - 146096) / 146097;
  const long long doe = z - era * 146097;
  const long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const long long mp = (5 * doy + 2) / 153;
  *d = (int)(doy - (153 * mp + 2) / 5 + 1);
  *m = (int)(mp < 10 ? mp + 3 : mp - 9);
  *y = yoe + era * 400 + (*m <= 2);
}

// Dates past the four-digit years would compare as text before today's; such bans end
// at the last minute of 9999 instead.
static void SV_SetFilterDate(qtime_t *date, long long year, int month, int day) {
  if (year > 9999) {
    date->tm_year = 9999 - 1900;
    date->tm_mon = 11;
    date->tm_mday = 31;
    date->tm_hour = 23;
    date->tm_min = 59;
    return;
  }
  date->tm_year = (int)(year - 1900);
  date->tm_mon = month;
  date->tm_mday = day;
}

void SV_AddMinutesToDate(qtime_t *date, int64_t minutes) {
  if (minutes < 0) {
    minutes = 0;
  }
  const long long total = (long long)date->tm_min + minutes;
  const long long hours = (long long)date->tm_hour + total / 60;
  const long long days = hours / 24;
  const long long z =
      SV_DaysFromCivil(date->tm_year + 1900LL, date->tm_mon + 1, date->tm_mday) + days;
  long long year;
  int month, day;
  SV_CivilFromDays(z, &year, &month, &day);
  date->tm_min = (int)(total % 60);
  date->tm_hour = (int)(hours % 24);
  SV_SetFilterDate(date, year, month - 1, day);
}

void SV_AddMonthsToDate(qtime_t *date, int64_t months) {
  if (months < 0) {
    months = 0;
  }
  const int oldMonth = date->tm_mon >= 0 && date->tm_mon < 12 ? date->tm_mon : 0;
  const long long index = oldMonth + months;
  const long long year = date->tm_year + 1900LL + index / 12;
  const int month = (int)(index % 12);
  // The last day of the old month stays the last day; February counts as 28 here.
  static const int plain[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const int length = SV_MonthLength(month, year);
  int day = date->tm_mday;
  if (day == plain[oldMonth] || day > length) {
    day = length;
  }
  SV_SetFilterDate(date, year, month, day);
}

// ---------------------------------------------------------------- the file

// The filter file's place below the home game directory. The name comes from a cvar,
// so it must not climb out of that directory or name a file the file system keeps for
// itself.
static bool SV_FilterPath(const char *name, char *out, int size) {
  const char *ext;
  if (!FS_Initialized() || !FS_GetHomePath()[0] || name[0] == '/' || name[0] == '\\' || (name[0] && name[1] == ':') ||
      FS_CheckDirTraversal(name) || !FS_IsAllowedExtension(name, false, &ext)) {
    Com_Printf("^3WARNING: refusing the filter file name \"%s\"\n", name);
    return false;
  }
  if (!FS_BuildOSPathChecked(out, size, FS_GetHomePath(), FS_GetCurrentGameDir(), name)) {
    Com_Printf("^3WARNING: refusing the filter file name \"%s\"\n", name);
    return false;
  }
  return true;
}

static void SV_ForgetFilters(void) {
  SV_FreeFilterNodes(filters.root);
  filters.root = nullptr;
  filters.nodeCount = 0;
  filters.expiringCount = 0;
  filters.path[0] = '\0';
  filters.unreadable = false;
}

// 1 rules read, 0 no rules (missing or empty file), -1 a file that is there but could
// not be read or parsed.
static int SV_ReadFilterFile(const char *path) {
  FILE *f = Sys_FOpen(path, "rb");
  if (!f) {
    int64_t size = 0;
    return Sys_FileStat(path, &size, nullptr, nullptr) && size > 0 ? -1 : 0;
  }
  long length = -1;
  if (fseek(f, 0, SEEK_END) == 0) {
    length = ftell(f);
  }
  if (length == 0) {
    fclose(f);
    return 0;
  }
  if (length < 0 || length > FILTER_MAX_FILE || fseek(f, 0, SEEK_SET) != 0) {
    fclose(f);
    Com_Printf("^3WARNING: cannot read the filter file %s\n", path);
    return -1;
  }
  char *text = (char *)Z_Malloc((int)length + 1);
  const size_t got = fread(text, 1, (size_t)length, f);
  fclose(f);
  if (got != (size_t)length) {
    Z_Free(text);
    Com_Printf("^3WARNING: cannot read the filter file %s\n", path);
    return -1;
  }
  text[length] = '\0';
  if ((long)strlen(text) != length) {
    // The parser would stop at the zero and a rewrite would lose the rest.
    Com_BeginParseSession(path);
    Com_ScriptError("unexpected NUL byte");
    Z_Free(text);
    return -1;
  }
  filterNode_t *chain;
  const bool ok = SV_ParseFilterText(text, path, &chain);
  Z_Free(text);
  if (!ok) {
    return -1;
  }
  filters.root = chain;
  filters.checkPass++;
  SV_FilterDate();
  return 1;
}

// Reads the file afresh and remembers what was read, an unreadable file included.
static bool SV_LoadFilterFile(const char *path) {
  SV_ForgetFilters();
  const int r = SV_ReadFilterFile(path);
  if (r == 0) {
    return false;
  }
  Y_strncpyz(filters.path, path, sizeof(filters.path));
  Sys_FileStat(path, &filters.size, &filters.mtime, &filters.ctime);
  filters.unreadable = r < 0;
  return r > 0;
}

static bool SV_FilterFileUnchanged(const char *path) {
  int64_t size, mtime, ctime;
  return filters.path[0] && !strcmp(path, filters.path) &&
         Sys_FileStat(path, &size, &mtime, &ctime) && size == filters.size &&
         mtime == filters.mtime && ctime == filters.ctime;
}

static void SV_WriteFilterFile(const char *path) {
  FILE *f = Sys_FOpen(path, "w");
  if (!f) {
    FS_CreatePath(path);
    f = Sys_FOpen(path, "w");
  }
  if (!f) {
    Com_Printf("^3WARNING: cannot write the filter file %s\n", path);
    return;
  }
  filterOut_t out = {f, nullptr, 0, 0, false};
  SV_WriteFilterNodes(filters.root, 0, &out);
  if (fclose(f) != 0 || out.overflowed) {
    Com_Printf("^3WARNING: cannot write the filter file %s\n", path);
  }
}

void SV_SyncFilters(const char *name, filterNode_t *node) {
  char path[FILTER_MAX_PATH + 1];
  const bool named = name && name[0];
  if (named && !SV_FilterPath(name, path, sizeof(path))) {
    SV_FreeFilterNodes(node);
    SV_ForgetFilters();
    return;
  }
  if (named && (node || filters.expiringCount > 0)) {
    if (!SV_FilterFileUnchanged(path)) {
      SV_LoadFilterFile(path);
    }
    bool write = false;
    if (node) {
      SV_MarkFilterSubtree(filters.root, false);
      filterNode_t *last = node;
      while (last->next) {
        last = last->next;
      }
      last->next = filters.root;
      filters.root = node;
      if (filters.expiringCount > 0) {
        SV_SweepFilters();
      }
      write = true;
    } else if (filters.expiringCount > 0 && SV_SweepFilters() > 0) {
      write = true;
    }
    if (write && filters.unreadable) {
      if (node) {
        Com_Printf(
            "^3WARNING: %s could not be read and is left as it is; the new rule holds until "
            "the file is read again\n",
            path);
      }
    } else if (write) {
      SV_WriteFilterFile(path);
    }
  }

  if (!named) {
    SV_ForgetFilters();
    return;
  }
  if (SV_FilterFileUnchanged(path)) {
    return;
  }
  if (SV_LoadFilterFile(path)) {
    Com_Printf("...%i filter nodes loaded from '%s'\n", filters.nodeCount, name);
  }
}

// ---------------------------------------------------------------- commands

static bool SV_FilterEnabled(void) {
  if (!sv_filter || !sv_filter->string[0]) {
    Com_Printf("Filter system is not enabled.\n");
    SV_SyncFilters("", nullptr);
    return false;
  }
  return true;
}

// A rule from a command may not drop everybody: no action at its top level.
static bool SV_FilterRuleAllowed(filterNode_t *rule) {
  for (const filterNode_t *node = rule; node; node = node->next) {
    if ((node->flags & FN_KIND) == FK_DROP) {
      Com_Printf("^3Standalone \"drop\" nodes is not allowed!\n");
      SV_FreeFilterNodes(rule);
      return false;
    }
  }
  return true;
}

// A double quote in a piece would end its string early and let the rest be read as
// rule text: a client's name could otherwise turn a ban into one on everybody.
static bool SV_FilterPieceSafe(const char *what, const char *text) {
  if (strchr(text, '"')) {
    Com_Printf("^3%s contains a double quote\n", what);
    return false;
  }
  return true;
}

static bool SV_AppendFilterPiece(char *rule, int size, const char *fmt, ...) DV_PRINTF(3, 4);
static bool SV_AppendFilterPiece(char *rule, int size, const char *fmt, ...) {
  const int length = (int)strlen(rule);
  va_list args;
  va_start(args, fmt);
  const int n = vsnprintf(rule + length, (size_t)(size - length), fmt, args);
  va_end(args);
  if (n < 0 || n >= size - length) {
    rule[length] = '\0';
    Com_Printf("^3the rule is too long\n");
    return false;
  }
  return true;
}

void SV_Filter_f(void) {
  if (!SV_FilterEnabled()) {
    return;
  }
  if (Cmd_Argc() < 2) {
    Com_Printf(
        "Usage: %s <id> [key1] [key2] ... [keyN] [date +<duration[h|d|w|m]>|<date> ] [reason "
        "<text>]\nDefault key is \"ip\"\nDefault duration unit is minutes, h(ours), d(ays), "
        "w(eeks), m(onths) suffixes can also be specified.\n",
        Cmd_Argv(0));
    return;
  }
  serverClient_t *cl = SV_ClientForArg();
  if (!cl) {
    Com_Printf("Unknown client '%s'\n", Cmd_Argv(1));
    return;
  }
  qtime_t now;
  memset(&now, 0, sizeof(now));
  Com_RealTime(&now);
  Info_Tokenize(cl->userinfo);

  char keys[FILTER_MAX_RULE] = "";
  char date[FILTER_MAX_RULE] = "";
  char reason[MAX_STRING_CHARS] = "";
  int numKeys = 0;
  const int argc = Cmd_Argc();
  for (int i = 2; i < argc; i++) {
    const char *arg = Cmd_Argv(i);
    if (!Y_stricmp(arg, "reason")) {
      if (++i >= argc) {
        Com_Printf("^3missing reason value\n");
        return;
      }
      if (!SV_FilterPieceSafe("the reason", Cmd_Argv(i))) {
        return;
      }
      Y_strncpyz(reason, Cmd_Argv(i), sizeof(reason));
      continue;
    }
    if (!Y_stricmp(arg, "date")) {
      if (++i >= argc) {
        Com_Printf("^3missing date value\n");
        return;
      }
      const char *v = Cmd_Argv(i);
      date[0] = '\0';
      if (v[0] != '+') {
        if (!SV_FilterPieceSafe("the date", v) ||
            !SV_AppendFilterPiece(date, sizeof(date), " date \"%s\"", v)) {
          return;
        }
        continue;
      }
      const char *s = v + 1;
      if (*s < '1' || *s > '9') {
        Com_Printf("expecting integer value for duration\n");
        return;
      }
      // Past a billion of any unit the ban ends in year 9999 anyway.
      int64_t amount = 0;
      for (; *s >= '0' && *s <= '9'; s++) {
        if (amount < 1000000000) {
          amount = amount * 10 + (*s - '0');
        }
      }
      qtime_t end = now;
      switch (*s) {
        case '\0': SV_AddMinutesToDate(&end, amount); break;
        case 'h': case 'H': SV_AddMinutesToDate(&end, amount * 60); break;
        case 'd': case 'D': SV_AddMinutesToDate(&end, amount * 1440); break;
        case 'w': case 'W': SV_AddMinutesToDate(&end, amount * 10080); break;
        case 'm': case 'M': SV_AddMonthsToDate(&end, amount); break;
        default:
          Com_Printf("^3unsupported date suffix '%c'\n", *s);
          return;
      }
      SV_AppendFilterPiece(date, sizeof(date), " date \"%04i-%02i-%02i %02i:%02i\"",
                           end.tm_year + 1900, end.tm_mon + 1, end.tm_mday, end.tm_hour,
                           end.tm_min);
      continue;
    }
    const char *value = Info_ValueForKeyToken(arg);
    if (!value[0]) {
      continue;
    }
    if (!SV_FilterPieceSafe(Com_TempFormat("the value of '%s'", arg), value) ||
        !SV_AppendFilterPiece(keys, sizeof(keys), " %s \"%s\"", arg, value)) {
      return;
    }
    numKeys++;
  }
  if (!numKeys) {
    const char *ip = Info_ValueForKeyToken("ip");
    if (!SV_FilterPieceSafe("the value of 'ip'", ip) ||
        !SV_AppendFilterPiece(keys, sizeof(keys), " ip \"%s\"", ip)) {
      return;
    }
  }
  char rule[FILTER_MAX_RULE];
  Y_strncpyz(rule, keys, sizeof(rule));
  if (!SV_AppendFilterPiece(rule, sizeof(rule), "%s", date) ||
      !(reason[0] ? SV_AppendFilterPiece(rule, sizeof(rule), " drop \"%s\"", reason)
                  : SV_AppendFilterPiece(rule, sizeof(rule), " drop"))) {
    return;
  }
  Com_DPrintf("bancmd: `%s`\n", rule);
  filterNode_t *chain;
  if (!SV_ParseFilterText(rule, "command", &chain) || !chain ||
      !SV_FilterRuleAllowed(chain)) {
    return;
  }
  SV_SyncFilters(sv_filter->string, chain);
  SV_DisconnectClient(cl, reason[0] ? reason : "Banned.");
}

void SV_FilterCmd_f(void) {
  if (!SV_FilterEnabled()) {
    return;
  }
  if (Cmd_Argc() < 2) {
    Com_Printf("Usage: %s <filter format string>\n", Cmd_Argv(0));
    return;
  }
  // The rule is the raw text after the command name and one separator.
  const char *text = Cmd_CommandText();
  while (*text && (unsigned char)*text <= ' ') {
    text++;
  }
  while (*text && (unsigned char)*text > ' ') {
    text++;
  }
  if (*text) {
    text++;
  }
  filterNode_t *chain;
  if (!SV_ParseFilterText(text, "command", &chain) || !chain || !SV_FilterRuleAllowed(chain)) {
    return;
  }
  SV_SyncFilters(sv_filter->string, chain);
}
