// Weak stand-ins, for the tests only, of the address limits, the queries, the filter
// check and the heartbeat request, until their own files provide them. The limits
// follow the leaky-bucket rule so that the door's tests see real rationing.
#include <cstring>
#include <string>

#include "common/core/sys.h"
#include "server/sv_local.h"

std::string g_pendingBannedAddress;  // a test may name one address text to refuse

namespace {
addressBucket_t g_buckets[4096];
}

__attribute__((weak)) int SV_LeakyBucketLimit(leakyBucket_t *bucket, int burst, int period) {
  const int now = Sys_Milliseconds();
  const int interval = now - bucket->lastTime;
  if (interval < 0 || interval / period > bucket->burst) {
    bucket->burst = 0;
    bucket->lastTime = now;
  } else {
    bucket->burst -= interval / period;
    bucket->lastTime = now - interval % period;
  }
  if (bucket->burst >= burst) {
    return 1;
  }
  bucket->burst++;
  return 0;
}

__attribute__((weak)) addressBucket_t *SV_BucketForAddress(const netadr_t *address, int period) {
  (void)period;
  if (address->type != ADR_IP && address->type != ADR_IP6) {
    static addressBucket_t dummy;
    return &dummy;
  }
  const int len = address->type == ADR_IP ? 4 : 16;
  for (addressBucket_t &b : g_buckets) {
    if (b.type == address->type && !memcmp(b.address, address->ip6, len)) {
      return &b;
    }
  }
  for (addressBucket_t &b : g_buckets) {
    if (b.type == 0) {
      b.type = address->type;
      memcpy(b.address, address->ip6, len);
      b.bucket.lastTime = Sys_Milliseconds();
      return &b;
    }
  }
  return nullptr;
}

__attribute__((weak)) int SV_RateLimitAddress(const netadr_t *address, int burst, int period) {
  addressBucket_t *b = SV_BucketForAddress(address, period);
  return !b || SV_LeakyBucketLimit(&b->bucket, burst, period);
}

__attribute__((weak)) void SV_RefundAddressToken(const netadr_t *address, int period) {
  addressBucket_t *b = SV_BucketForAddress(address, period);
  if (b && b->bucket.burst > 0) {
    b->bucket.burst--;
  }
}

__attribute__((weak)) void SV_ForgiveAddressPenalty(const netadr_t *address, int period) {
  addressBucket_t *b = SV_BucketForAddress(address, period);
  if (b && b->penalty > 0) {
    b->penalty--;
  }
}

__attribute__((weak)) void SVC_Status(const netadr_t *from) { (void)from; }
__attribute__((weak)) void SVC_Info(const netadr_t *from) { (void)from; }

__attribute__((weak)) const char *SV_CheckFilters(const char *userinfo, const netadr_t *from) {
  (void)userinfo;
  if (!g_pendingBannedAddress.empty() && g_pendingBannedAddress == NET_AdrToString(from)) {
    return "Banned.";
  }
  return "";
}

