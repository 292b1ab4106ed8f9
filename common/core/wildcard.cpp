// Wildcard matching of names and paths, sorting of name lists, and the small
// services around them: the wall clock, the microsecond clock, random bytes.
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "common/core/common.h"
#include "common/core/sys.h"

// Matches names by walking pattern and text together, with a literal search wherever a '*' stands
// before more pattern. Com_Filter and Com_WildcardMatch share that search but end differently: the
// first accepts once the pattern is used up, the second wants the text used up too. Com_FilterPath
// evens out the separators and hands over to Com_Filter. The microsecond clock keeps its zero
// point in svc, and Com_Rand15 and Com_SeedRand15 share one generator state; neither is locked, so
// calls from several threads would race.
static struct {
  bool microInit;
  int64_t microBase;
} svc;

static inline char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? (char)(c + 'a' - 'A') : c; }

// Handles a '*' that is not the last pattern character: the literal text behind it
// must occur in the name; matching resumes behind its first occurrence.
static bool MatchStarLiteral(const char **filter, const char **name) {
  char literal[MAX_TOKEN_CHARS];
  int n = 0;
  const char *f = *filter;
  while (*f && *f != '*' && *f != '?' && n < (int)sizeof(literal) - 1) literal[n++] = *f++;
  literal[n] = '\0';
  if (n == 0) return true;  // another wildcard follows: go on there
  const char *hit = Y_stristr(*name, literal);
  if (!hit) return false;
  *filter = f;
  *name = hit + n;
  return true;
}

// Name left over behind the filter is accepted: "ab" takes "abc". The reverse fails, because the
// name's terminator differs from the next filter character, and that mismatch also keeps name from
// stepping past its end.
int Com_Filter(const char *filter, const char *name) {
  while (*filter) {
    if (*filter == '*') {
      filter++;
      if (!*filter) return 1;
      if (!MatchStarLiteral(&filter, &name)) return 0;
    } else if (*filter == '?') {
      if (!*name) return 0;
      filter++;
      name++;
    } else if (*filter == '[') {
      while (filter[1] == '[') filter++;
      filter++;
      char c = LowerAscii(*name);
      bool found = false;
      while (*filter && !found) {
        // A ']' closes the set only when no second one follows it: in "[]]" the first is a member
        // and the second closes.
        if (filter[0] == ']' && filter[1] != ']') break;
        // A '-' makes a range unless the closing ']' comes right behind it: "[a-c]" takes 'B'
        // through the lowered bounds, while "[a-]" lists 'a' and '-'.
        if (filter[1] == '-' && filter[2] && (filter[2] != ']' || filter[3] == ']')) {
          char lo = LowerAscii(filter[0]), hi = LowerAscii(filter[2]);
          // The test of *name makes a set fail at the end of the name, so the step forward below
          // cannot pass the terminator.
          if (*name && c >= lo && c <= hi) found = true;
          filter += 3;
        } else {
          if (*name && LowerAscii(*filter) == c) found = true;
          filter++;
        }
      }
      if (!found) return 0;
      // Skip the rest of the set; a set the filter never closes matches nothing.
      while (*filter && !(filter[0] == ']' && filter[1] != ']')) filter++;
      if (!*filter) return 0;
      filter++;
      name++;
    } else {
      if (LowerAscii(*filter) != LowerAscii(*name)) return 0;
      filter++;
      name++;
    }
  }
  return 1;
}

// Copy of a path of at most 63 characters with '\\' and ':' as '/'.
static void FilterPathCopy(char *out, const char *in) {
  int i = 0;
  for (; in[i] && i < MAX_YPATH - 1; i++) out[i] = (in[i] == '\\' || in[i] == ':') ? '/' : in[i];
  out[i] = '\0';
}

// Both copies are cut at 63 characters, so whatever lies beyond has no part in the match.
int Com_FilterPath(const char *filter, const char *name) {
  char f[MAX_YPATH], n[MAX_YPATH];
  FilterPathCopy(f, filter);
  FilterPathCopy(n, name);
  return Com_Filter(f, n);
}

int Com_WildcardMatch(const char *pattern, const char *text) {
  while (*pattern) {
    if (*pattern == '*') {
      pattern++;
      if (!*pattern) return 1;
      if (!MatchStarLiteral(&pattern, &text)) return 0;
    } else if (*pattern == '?') {
      if (!*text) return 0;
      pattern++;
      text++;
    } else {
      if (LowerAscii(*pattern) != LowerAscii(*text)) return 0;
      pattern++;
      text++;
    }
  }
  return *text ? 0 : 1;
}

// Looks for exactly the wildcards Com_WildcardMatch knows; a '[' is an ordinary character to both.
bool Com_HasWildcard(const char *text) { return text && strpbrk(text, "*?") != nullptr; }

const char *Com_FindSubstringNoCase(const char *text, const char *pattern, int patternLength) {
  if (!text || !pattern || patternLength < 0) return nullptr;
  // The last start that leaves room for the pattern: 5 characters of text and a pattern of 3 give
  // 2. A longer pattern gives a negative value and the loop is skipped; length 0 matches at the
  // start.
  int last = (int)strlen(text) - patternLength;
  for (int i = 0; i <= last; i++) {
    int j = 0;
    while (j < patternLength && LowerAscii(text[i + j]) == LowerAscii(pattern[j])) j++;
    if (j == patternLength) return text + i;
  }
  return nullptr;
}

static int CompareStrings(const void *a, const void *b) {
  return strcmp(*(char *const *)a, *(char *const *)b);
}

// Takes the index of the last entry, not the count, and sorts ascending by strcmp.
void Com_QuicksortStrings(char **list, int lastIndex) {
  if (lastIndex > 0) qsort(list, (size_t)lastIndex + 1, sizeof(char *), CompareStrings);
}

void Com_SortList(char **list, int count, bool quick) {
  if (quick && count > 1) {
    Com_QuicksortStrings(list, count - 1);
    return;
  }
  bool swapped;
  do {
    swapped = false;
    for (int i = 0; i + 1 < count; i++) {
      const char *a = list[i], *b = list[i + 1];
      for (int k = 0; a[k] && b[k]; k++) {
        if (a[k] == b[k]) continue;
        // Puts the greater string first, the reverse of the quick path. Only the first differing
        // character decides; a string and its own prefix stay in the order they had.
        if ((signed char)b[k] > (signed char)a[k]) {
          char *t = list[i];
          list[i] = list[i + 1];
          list[i + 1] = t;
          swapped = true;
        }
        break;
      }
    }
  } while (swapped);
}

int Com_RealTime(qtime_t *qtime) {
  time_t t = time(nullptr);
  if (qtime) {
    struct tm tms;
    // When the conversion fails, the caller's structure keeps its old contents; the return value
    // does not depend on it.
    if (localtime_r(&t, &tms)) {
      qtime->tm_sec = tms.tm_sec;
      qtime->tm_min = tms.tm_min;
      qtime->tm_hour = tms.tm_hour;
      qtime->tm_mday = tms.tm_mday;
      qtime->tm_mon = tms.tm_mon;
      qtime->tm_year = tms.tm_year;
      qtime->tm_wday = tms.tm_wday;
      qtime->tm_yday = tms.tm_yday;
      qtime->tm_isdst = tms.tm_isdst;
    }
  }
  return (int)(int32_t)(int64_t)t;
}

int64_t Com_Microseconds(void) {
  struct timespec ts;
  if (clock_gettime(CLOCK_MONOTONIC, &ts) != 0) {
    svc.microInit = false;  // no counter: try it again next time
    return (int64_t)Sys_Milliseconds() * 1000;
  }
  int64_t now = (int64_t)ts.tv_sec * 1000000 + ts.tv_nsec / 1000;
  // The first good reading becomes the zero point, so that call returns 0 and later ones the time
  // since.
  if (!svc.microInit) {
    svc.microInit = true;
    svc.microBase = now;
  }
  return now - svc.microBase;
}

void Com_RandomBytes(byte *buffer, int count) {
  if (count <= 0) return;
  // Nothing is returned to the caller, so the message below is the only sign that the system's
  // source failed.
  if (Sys_RandomBytes(buffer, count)) return;
  Com_Printf("^3Com_RandomBytes: using weak randomization\n");
  srand((unsigned)time(nullptr));
  for (int i = 0; i < count; i++) buffer[i] = (byte)(rand() % 256);
}

namespace {
unsigned rand15State = 1;
}  // namespace

// A linear congruential step; the upper bits are the better ones.
int Com_Rand15(void) {
  rand15State = rand15State * 1103515245u + 12345u;
  // Gives 0 to 32767. From the starting state 1 the step yields 1103527590, whose upper half is
  // 16838.
  return (int)((rand15State >> 16) & 0x7fff);
}

void Com_SeedRand15(unsigned seed) { rand15State = seed; }

// A fixed 1 GiB; nothing is measured.
int Com_AvailableMemory(void) { return 0x40000000; }
