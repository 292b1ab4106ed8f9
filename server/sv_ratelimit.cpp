// Rationing of connectionless requests: a leaky bucket per recently seen address,
// drawn from a fixed pool and found through a hashed table, and the few global
// buckets that bound what the server answers in total. Nothing here is cleared while
// the program runs, so limits and penalties outlive a server shutdown.
#include <cstring>

#include "common/core/sys.h"
#include "server/sv_local.h"

#define ADDRESS_HASH_SIZE 1024
#define ADDRESS_POOL_SIZE 16384
// Past this depth a found bucket moves to the head of its chain.
#define BUCKET_PROMOTE_DEPTH 8

typedef struct {
  addressBucket_t *heads[ADDRESS_HASH_SIZE];
  addressBucket_t pool[ADDRESS_POOL_SIZE];
  int32_t cursor;
  // Shared by every address of a family without buckets of its own (loopback, bots).
  addressBucket_t dummy;
  leakyBucket_t query;     // status and info queries together
  leakyBucket_t outbound;  // refusals of connection requests
} svAddressLimits_t;

static svAddressLimits_t svl;

static int SV_AddressLength(const netadr_t *address) {
  if (address->type == ADR_IP) {
    return 4;
  }
  if (address->type == ADR_IP6) {
    return 16;
  }
  return 0;
}

static int SV_HashForAddress(const netadr_t *address) {
  const int length = SV_AddressLength(address);
  const byte *bytes = address->type == ADR_IP ? address->ip : address->ip6;
  // Unsigned arithmetic gives the wrapping sum of the signed 32-bit formula.
  uint32_t sum = 0;
  for (int i = 0; i < length; i++) {
    sum += (uint32_t)(119 + i) * bytes[i];
  }
  const int32_t h = (int32_t)sum;
  return (int)((h ^ (h >> 10) ^ (h >> 20)) & (ADDRESS_HASH_SIZE - 1));
}

static void SV_UnlinkBucket(addressBucket_t *bucket) {
  if (bucket->prev) {
    bucket->prev->next = bucket->next;
  } else if (svl.heads[bucket->hash] == bucket) {
    svl.heads[bucket->hash] = bucket->next;
  }
  if (bucket->next) {
    bucket->next->prev = bucket->prev;
  }
  bucket->prev = nullptr;
  bucket->next = nullptr;
}

static void SV_LinkBucketAtHead(addressBucket_t *bucket) {
  addressBucket_t *head = svl.heads[bucket->hash];
  bucket->prev = nullptr;
  bucket->next = head;
  if (head) {
    head->prev = bucket;
  }
  svl.heads[bucket->hash] = bucket;
}

addressBucket_t *SV_BucketForAddress(const netadr_t *address, int period) {
  if (!address) {
    return nullptr;
  }
  const int length = SV_AddressLength(address);
  if (!length) {
    return &svl.dummy;
  }
  const byte *bytes = address->type == ADR_IP ? address->ip : address->ip6;
  const int32_t now = Sys_Milliseconds();
  const int hash = SV_HashForAddress(address);

  int depth = 0;
  for (addressBucket_t *bucket = svl.heads[hash]; bucket; bucket = bucket->next, depth++) {
    if (bucket->type != ADR_IP && bucket->type != ADR_IP6) {
      return &svl.dummy;
    }
    // The family must match too: an IPv6 address that begins with an IPv4 address's
    // bytes and ends in zeros hashes alike and must not share its bucket.
    if (bucket->type != address->type || memcmp(bucket->address, bytes, (size_t)length) != 0) {
      continue;
    }
    if (depth > BUCKET_PROMOTE_DEPTH && bucket->prev) {
      SV_UnlinkBucket(bucket);
      SV_LinkBucketAtHead(bucket);
    }
    return bucket;
  }

  // A new bucket: the next record of the pool that is unused or has drained.
  const uint32_t periodU = period > 0 ? (uint32_t)period : 1u;
  for (int tries = 0; tries < ADDRESS_POOL_SIZE; tries++) {
    addressBucket_t *bucket = &svl.pool[svl.cursor];
    svl.cursor = (svl.cursor + 1) % ADDRESS_POOL_SIZE;
    if (bucket->type != 0) {
      const uint32_t held = periodU * (uint32_t)bucket->bucket.burst;
      const uint32_t idle = (uint32_t)now - (uint32_t)bucket->bucket.lastTime;
      if (!(held < idle)) {
        continue;  // still holding tokens
      }
      SV_UnlinkBucket(bucket);
    }
    memset(bucket, 0, sizeof(*bucket));
    bucket->type = address->type;
    memcpy(bucket->address, bytes, (size_t)length);
    bucket->bucket.lastTime = now;
    bucket->bucket.burst = 0;
    bucket->hash = hash;
    bucket->penalty = 0;
    SV_LinkBucketAtHead(bucket);
    return bucket;
  }
  return nullptr;
}

int SV_LeakyBucketLimit(leakyBucket_t *bucket, int burst, int period) {
  if (!bucket) {
    return 1;
  }
  if (period < 1) {
    period = 1;
  }
  const int32_t now = Sys_Milliseconds();
  // The clock may wrap; the difference of two readings stays meaningful.
  const int32_t interval = (int32_t)((uint32_t)now - (uint32_t)bucket->lastTime);
  const int32_t drained = interval / period;
  if (interval < 0 || drained > bucket->burst) {
    bucket->burst = 0;
    bucket->lastTime = now;
  } else {
    bucket->burst -= drained;
    bucket->lastTime = (int32_t)((uint32_t)now - (uint32_t)(interval % period));
  }
  if (bucket->burst >= burst) {
    return 1;
  }
  bucket->burst++;
  return 0;
}

int SV_RateLimitAddress(const netadr_t *address, int burst, int period) {
  addressBucket_t *bucket = SV_BucketForAddress(address, period);
  if (!bucket) {
    return 1;
  }
  return SV_LeakyBucketLimit(&bucket->bucket, burst, period);
}

bool SV_RequestLimited(const netadr_t *from, const char *who) {
  if (!SV_RateLimitAddress(from, 10, 1000)) {
    return false;
  }
  if (com_developer && com_developer->integer) {
    Com_Printf("%s: rate limit from %s exceeded, dropping request\n", who, NET_AdrToString(from));
  }
  return true;
}

void SV_RefundAddressToken(const netadr_t *address, int period) {
  addressBucket_t *bucket = SV_BucketForAddress(address, period);
  if (bucket && bucket->bucket.burst > 0) {
    bucket->bucket.burst--;
  }
}

void SV_ForgiveAddressPenalty(const netadr_t *address, int period) {
  addressBucket_t *bucket = SV_BucketForAddress(address, period);
  if (bucket && bucket->penalty > 0) {
    bucket->penalty--;
  }
}

int SV_LimitQueryReply(void) { return SV_LeakyBucketLimit(&svl.query, 10, 100); }

int SV_LimitOutboundReply(void) { return SV_LeakyBucketLimit(&svl.outbound, 10, 200); }

void SV_ResetRateLimits(void) { memset(&svl, 0, sizeof(svl)); }
