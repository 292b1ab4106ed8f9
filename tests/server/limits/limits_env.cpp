#include <cstdlib>
#include <cstring>

#include "tests/server/limits/limits_test.h"

namespace svlimits {

namespace {

dvtest::ServerOptions LimitsOptions() {
  dvtest::ServerOptions o;
  o.settings = "+set net_ip6 ::1";
  o.vmGame = 1;
  o.map = "sample";
  o.quiet = !getenv("LIMITS_VERBOSE");
  return o;
}

const auto *const g_env =
    ::testing::AddGlobalTestEnvironment(new dvtest::ServerEnvironment(LimitsOptions()));

}  // namespace

netadr_t Adr(const char *text) {
  netadr_t a;
  memset(&a, 0, sizeof(a));
  NET_StringToAdr(text, &a, ADR_UNSPEC);
  return a;
}

}  // namespace svlimits
