// Sockets, executable memory, real paths and the open-file limit in POSIX terms.
#include <errno.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/core/sys.h"

// Stateless wrappers over POSIX and Linux calls; only the code-memory functions depend on order:
// allocate, fill, seal, then free with the same size.
int Sys_SocketError(void) { return errno; }

void Sys_CloseSocket(int fd) { close(fd); }

bool Sys_SetSocketNonBlocking(int fd) {
  int on = 1;
  return ioctl(fd, FIONBIO, &on) != -1;
}

// ppoll keeps waits finer than a millisecond: 1500000 microseconds become 1 s and 500000000 ns. A
// negative time fails instead of waiting forever.
int Sys_PollSockets(struct pollfd *fds, int count, int microseconds) {
  struct timespec ts = {microseconds / 1000000, (long)(microseconds % 1000000) * 1000L};
  return ppoll(fds, (nfds_t)count, &ts, nullptr);
}

int Sys_LocalAddresses(struct sockaddr_storage *out, int max) {
  struct ifaddrs *list = nullptr;
  if (getifaddrs(&list) != 0) {
    return 0;
  }
  int n = 0;
  for (struct ifaddrs *ifa = list; ifa && n < max; ifa = ifa->ifa_next) {
    if (!ifa->ifa_addr) continue;
    const int fam = ifa->ifa_addr->sa_family;
    if (fam != AF_INET && fam != AF_INET6) continue;
    // The copy fills only the family's own size, so the rest of the slot is cleared first.
    memset(&out[n], 0, sizeof(out[n]));
    memcpy(&out[n], ifa->ifa_addr,
           fam == AF_INET ? sizeof(struct sockaddr_in) : sizeof(struct sockaddr_in6));
    n++;
  }
  freeifaddrs(list);
  return n;
}

void *Sys_AllocCodeMemory(size_t size) {
  void *block = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  return block == MAP_FAILED ? nullptr : block;
}

// Write permission goes as execute arrives, so the code must be complete: a later write faults.
bool Sys_SealCodeMemory(void *block, size_t size) {
  return mprotect(block, size, PROT_READ | PROT_EXEC) == 0;
}

void Sys_FreeCodeMemory(void *block, size_t size) { munmap(block, size); }

void Sys_RaiseOpenFileLimit(int wanted) {
  struct rlimit rl;
  if (getrlimit(RLIMIT_NOFILE, &rl) == 0 && rl.rlim_cur < (rlim_t)wanted) {
    // Only the soft limit rises, capped at the hard one: soft 1024, hard 4096, wanted 8192 gives
    // 4096.
    rl.rlim_cur = rl.rlim_max < (rlim_t)wanted ? rl.rlim_max : (rlim_t)wanted;
    setrlimit(RLIMIT_NOFILE, &rl);
  }
}

bool Sys_RealPath(const char *path, char *out, int size) {
  char real[PATH_MAX];
  if (!path || !realpath(path, real)) {
    return false;
  }
  const int n = snprintf(out, (size_t)size, "%s", real);
  // A cut path counts as failure: 10 characters need a size of 11.
  return n >= 0 && n < size;
}
