/*
 * Registers, before main runs, the one engine that the limit tests share, and turns address text
 * into engine addresses for them.
 */
#include <cstdlib>
#include <cstring>

#include "tests/server/limits/limits_test.h"

namespace svlimits {

namespace {

const auto *const g_env = ::testing::AddGlobalTestEnvironment(
    new dvtest::ServerEnvironment({.settings = "+set net_ip6 ::1",
                                   .vmGame = 1,
                                   .map = "sample",
                                   .quiet = !getenv("LIMITS_VERBOSE")}));

}  // namespace

netadr_t Adr(const char *text) {
  netadr_t a;
  // Zeroed first, so fields that parsing leaves unset are not stack garbage.
  memset(&a, 0, sizeof(a));
  NET_StringToAdr(text, &a, ADR_UNSPEC);
  return a;
}

}  // namespace svlimits
