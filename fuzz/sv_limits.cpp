// The address table under hostile traffic: arbitrary sender addresses of every family,
// clock jumps in both directions, and any burst and period a caller might pass. Every
// bucket found must belong to the address asked for, a second lookup must find the
// same record, and the leaky-bucket answer must be 0 or 1.
#include <cstdlib>
#include <cstring>

#include "common/core/sys.h"
#include "fuzz/support/harness.h"
#include "server/sv_local.h"

namespace {

int g_clock;
int FuzzClock(void) { return g_clock; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static bool ready = false;
  if (!ready) {
    ready = true;
    Fuzz_QuietPlatform();
    Sys_SetTestClock(FuzzClock);
  }
  SV_ResetRateLimits();
  g_clock = 0;
  // Each step: op, family, clock step (2 bytes), then 16 address bytes.
  const size_t step = 20;
  for (size_t at = 0; at + step <= size && at < 20000 * step; at += step) {
    const uint8_t *p = data + at;
    netadr_t a;
    memset(&a, 0, sizeof(a));
    static const netadrtype_t families[] = {ADR_IP, ADR_IP6, ADR_LOOPBACK, ADR_BOT, ADR_BAD};
    a.type = families[p[1] % 5];
    // Few distinct addresses make chains deep and records recycle.
    memcpy(a.ip6, p + 4, 16);
    if (p[0] & 0x80) {
      memset(a.ip6 + 1, 0, 15);
    }
    g_clock = (int)((uint32_t)g_clock + (uint32_t)(int16_t)(p[2] | (p[3] << 8)) * 37u);
    const int period = (p[0] & 0x40) ? 1000 : (int)(p[0] & 0x3f) - 1;
    const int burst = (p[0] >> 2) & 0xf;
    int r = 0;
    switch (p[0] & 3) {
      case 0:
        r = SV_RateLimitAddress(&a, burst, period);
        break;
      case 1:
        SV_RefundAddressToken(&a, period);
        break;
      case 2:
        SV_ForgiveAddressPenalty(&a, period);
        break;
      default:
        r = SV_LimitQueryReply() + SV_LimitOutboundReply();
        break;
    }
    if (r < 0 || r > 2) abort();
    addressBucket_t *b = SV_BucketForAddress(&a, 1000);
    if (b && (a.type == ADR_IP || a.type == ADR_IP6)) {
      const size_t len = a.type == ADR_IP ? 4 : 16;
      if (b->type != a.type || memcmp(b->address, a.ip6, len) != 0) abort();
      if (SV_BucketForAddress(&a, 1000) != b) abort();
    }
  }
  return 0;
}
