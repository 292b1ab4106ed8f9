// Arbitrary text as filter rules: through the parser, the writer and the checks, and
// as "filter.txt" through reading, adding a rule, pruning and writing. A text that
// parses must be written as text that reads back to the same writing; a file that does
// not parse must never be rewritten.
#include <cstdlib>
#include <cstring>

#include "fuzz/fs_fuzz.h"
#include "server/sv_local.h"

namespace {

char g_filterPath[512];

bool Init() {
  fsfuzz::Init();
  FS_Startup(0);
  snprintf(g_filterPath, sizeof(g_filterPath), "%s",
           FS_BuildOSPath(FS_GetHomePath(), FS_GetCurrentGameDir(), "filter.txt"));
  FS_CreatePath(g_filterPath);
  return true;
}

char *ReadWhole(const char *path, size_t *size) {
  FILE *f = fopen(path, "rb");
  if (!f) {
    *size = 0;
    return nullptr;
  }
  fseek(f, 0, SEEK_END);
  const long n = ftell(f);
  fseek(f, 0, SEEK_SET);
  char *buf = (char *)malloc((size_t)n + 1);
  *size = fread(buf, 1, (size_t)n, f);
  buf[*size] = '\0';
  fclose(f);
  return buf;
}

void CheckAll(const filterNode_s *chain, const char *userinfo) {
  netadr_t from;
  memset(&from, 0, sizeof(from));
  from.type = ADR_IP;
  from.ip[0] = 10;
  from.ip[3] = 5;
  SV_CheckFilterChain(chain, userinfo, &from);
  SV_CheckFilterChain(chain, "\\name\\^4B^7ob\\ip\\10.0.0.5\\rate\\25000", &from);
  from.type = ADR_LOOPBACK;
  if (SV_CheckFilterChain(chain, userinfo, &from)[0]) {
    abort();  // the local player is never filtered
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static bool ready = Init();
  (void)ready;
  if (size > (64 << 10)) {
    return 0;
  }
  static char text[(64 << 10) + 1];
  memcpy(text, data, size);
  text[size] = '\0';
  // The tail of the input doubles as a client's user info.
  char userinfo[MAX_INFO_STRING];
  const size_t tail = size < 200 ? size : 200;
  memcpy(userinfo, text + size - tail, tail);
  userinfo[tail] = '\0';

  static char first[4 << 20], second[4 << 20];
  filterNode_s *chain = nullptr;
  if (SV_ParseFilterText(text, "fuzz", &chain)) {
    CheckAll(chain, userinfo);
    if (SV_FormatFilterNodes(chain, first, sizeof(first)) >= 0) {
      filterNode_s *again = nullptr;
      if (!SV_ParseFilterText(first, "again", &again)) {
        abort();  // the writer wrote what the parser refuses
      }
      if (SV_FormatFilterNodes(again, second, sizeof(second)) < 0 || strcmp(first, second)) {
        abort();  // the written rules read back differently
      }
      SV_FreeFilterNodes(again);
    }
    SV_FreeFilterNodes(chain);
  }

  // The same bytes as the filter file.
  fsfuzz::WriteFile(g_filterPath, data, size);
  SV_SyncFilters("", nullptr);
  SV_SyncFilters("filter.txt", nullptr);
  netadr_t from;
  memset(&from, 0, sizeof(from));
  from.type = ADR_IP;
  SV_CheckFilters(userinfo, &from);
  filterNode_s *rule = nullptr;
  const char *added = size && (data[0] & 1) ? "name \"fuzz\" date \"2000-01-01 00:00\" drop"
                                            : "name \"fuzz\" date \"9999-01-01 00:00\" drop";
  if (!SV_ParseFilterText(added, "command", &rule)) {
    abort();
  }
  const bool fileParses = memchr(data, 0, size) == nullptr &&
                          SV_ParseFilterText(text, "fuzz", &chain) &&
                          (SV_FreeFilterNodes(chain), true);
  SV_SyncFilters("filter.txt", rule);
  size_t length = 0;
  char *after = ReadWhole(g_filterPath, &length);
  if (!fileParses && size > 0) {
    if (length != size || memcmp(after, data, size)) {
      abort();  // rules the parser did not understand were lost
    }
  } else if (after) {
    filterNode_s *back = nullptr;
    if (!SV_ParseFilterText(after, "back", &back)) {
      abort();  // the file as written does not read back
    }
    SV_FreeFilterNodes(back);
  }
  free(after);
  SV_CheckFilters(userinfo, &from);
  SV_SyncFilters("", nullptr);
  return 0;
}
