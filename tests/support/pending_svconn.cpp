// A weak stand-in, for the tests only, of the filter check until the filter rules
// exist: it refuses the one address a test names.
#include <cstring>
#include <string>

#include "common/core/sys.h"
#include "server/sv_local.h"

std::string g_pendingBannedAddress;  // a test may name one address text to refuse

__attribute__((weak)) const char *SV_CheckFilters(const char *userinfo, const netadr_t *from) {
  (void)userinfo;
  if (!g_pendingBannedAddress.empty() && g_pendingBannedAddress == NET_AdrToString(from)) {
    return "Banned.";
  }
  return "";
}

