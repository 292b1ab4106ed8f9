// Time, randomness, processor affinity and the memory figure of the Linux platform.
#include <sched.h>
#include <sys/random.h>
#include <sys/sysinfo.h>
#include <time.h>

#include <cerrno>
#include <cstring>

#include "common/core/common.h"
#include "common/core/sys.h"

static struct {
  bool baseTaken;
  int64_t baseMsec;  // monotonic time of the first Sys_Milliseconds call
  int (*testClock)(void);
  bool randomFails;
  bool affinityRecorded;
  cpu_set_t startAffinity;
} sysClock;

static int64_t Sys_MonotonicMsec(void) {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return (int64_t)ts.tv_sec * 1000 + ts.tv_nsec / 1000000;
}

int Sys_Milliseconds(void) {
  if (sysClock.testClock) {
    return sysClock.testClock();
  }
  int64_t now = Sys_MonotonicMsec();
  if (!sysClock.baseTaken) {
    sysClock.baseTaken = true;
    sysClock.baseMsec = now;
  }
  // Wraps like a 32-bit millisecond counter after about 24 days; callers compare
  // differences, never absolute values.
  return (int)(uint32_t)(uint64_t)(now - sysClock.baseMsec);
}

void Sys_SetTestClock(int (*clock)(void)) { sysClock.testClock = clock; }

// The monotonic clock needs no period set; the start-up forces the "arch" value here.
void Sys_InitTimer(void) { Cvar_Set("arch", Sys_Arch()); }

bool Sys_RandomBytes(void *buffer, int length) {
  if (sysClock.randomFails || !buffer || length < 0) {
    return false;
  }
  unsigned char *out = (unsigned char *)buffer;
  int done = 0;
  while (done < length) {
    // getrandom may return fewer bytes for large requests or after a signal.
    ssize_t got = getrandom(out + done, (size_t)(length - done), 0);
    if (got < 0) {
      if (errno == EINTR) {
        continue;
      }
      return false;
    }
    done += (int)got;
  }
  return true;
}

void Sys_SetRandomFailure(bool fail) { sysClock.randomFails = fail; }

void Sys_SetAffinityMask(int mask) {
  if (!sysClock.affinityRecorded) {
    CPU_ZERO(&sysClock.startAffinity);
    if (sched_getaffinity(0, sizeof(sysClock.startAffinity), &sysClock.startAffinity) == 0) {
      sysClock.affinityRecorded = true;
    }
  }
  if (mask == 0) {
    if (sysClock.affinityRecorded) {
      sched_setaffinity(0, sizeof(sysClock.startAffinity), &sysClock.startAffinity);
    }
    return;
  }
  cpu_set_t set;
  CPU_ZERO(&set);
  for (int cpu = 0; cpu < 32; cpu++) {
    if ((unsigned)mask & (1u << cpu)) {
      CPU_SET(cpu, &set);
    }
  }
  if (sched_setaffinity(0, sizeof(set), &set) == 0) {
    Com_Printf("setting CPU affinity mask to %i\n", mask);
  } else {
    Com_Printf("^3error setting CPU affinity mask %i\n", mask);
  }
}

bool Sys_IsLowMemory(void) {
  struct sysinfo info;
  if (sysinfo(&info) != 0) {
    return false;
  }
  uint64_t total = (uint64_t)info.totalram * (uint64_t)info.mem_unit;
  return total <= (uint64_t)96 * 1024 * 1024;
}
