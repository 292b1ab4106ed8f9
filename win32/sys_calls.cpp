// Winsock and executable memory for the network layer and the module compiler.
#include <winsock2.h>
#include <ws2tcpip.h>
#include <iphlpapi.h>
#include <windows.h>

#include <cerrno>
#include <cstring>

#include "common/core/sys.h"

// Winsock is started on first need: the non-blocking switch, the address listing and the explicit
// start all pass through one startup helper, and this flag keeps later calls from starting it
// again. A failed start leaves the flag false, so the next call tries once more. Code memory is
// separate and keeps no state here: a block is allocated writable, filled by the caller, sealed to
// executable, then freed.
static struct {
  bool started;
} sysNet;

static void Net_Startup(void) {
  if (!sysNet.started) {
    WSADATA data;
    sysNet.started = WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }
}

// Winsock's failures as the errno values the network layer compares with.
int Sys_SocketError(void) {
  // Read before anything else, since a later Winsock call could replace the thread's last error.
  const int e = WSAGetLastError();
  static const int map[][2] = {
      {WSAEINTR, EINTR},           {WSAEBADF, EBADF},
      {WSAEACCES, EACCES},         {WSAEFAULT, EFAULT},
      {WSAEINVAL, EINVAL},         {WSAEMFILE, EMFILE},
      {WSAEWOULDBLOCK, EWOULDBLOCK}, {WSAEINPROGRESS, EINPROGRESS},
      {WSAEALREADY, EALREADY},     {WSAENOTSOCK, ENOTSOCK},
      {WSAEDESTADDRREQ, EDESTADDRREQ}, {WSAEMSGSIZE, EMSGSIZE},
      {WSAEPROTOTYPE, EPROTOTYPE}, {WSAENOPROTOOPT, ENOPROTOOPT},
      {WSAEPROTONOSUPPORT, EPROTONOSUPPORT}, {WSAEOPNOTSUPP, EOPNOTSUPP},
      {WSAEAFNOSUPPORT, EAFNOSUPPORT}, {WSAEADDRINUSE, EADDRINUSE},
      {WSAEADDRNOTAVAIL, EADDRNOTAVAIL}, {WSAENETDOWN, ENETDOWN},
      {WSAENETUNREACH, ENETUNREACH}, {WSAENETRESET, ENETRESET},
      {WSAECONNABORTED, ECONNABORTED}, {WSAECONNRESET, ECONNRESET},
      {WSAENOBUFS, ENOBUFS},       {WSAEISCONN, EISCONN},
      {WSAENOTCONN, ENOTCONN},     {WSAETIMEDOUT, ETIMEDOUT},
      {WSAECONNREFUSED, ECONNREFUSED}, {WSAELOOP, ELOOP},
      {WSAENAMETOOLONG, ENAMETOOLONG}, {WSAEHOSTUNREACH, EHOSTUNREACH},
  };
  for (const auto &m : map) {
    if (m[0] == e) return m[1];
  }
  return e;  // the few without an errno value keep their Winsock number
}

void Sys_CloseSocket(int fd) { closesocket((SOCKET)fd); }

bool Sys_SetSocketNonBlocking(int fd) {
  Net_Startup();
  u_long on = 1;
  return ioctlsocket((SOCKET)fd, FIONBIO, &on) != SOCKET_ERROR;
}

int Sys_PollSockets(struct pollfd *fds, int count, int microseconds) {
  // WSAPoll refuses an empty set, so the wait becomes a plain sleep, rounded down: 2500
  // microseconds sleep 2 ms.
  if (count == 0) {
    Sleep((DWORD)(microseconds / 1000));
    return 0;
  }
  // Winsock's poll counts whole milliseconds; a wait shorter than one still waits one.
  int msec = (microseconds + 999) / 1000;
  // Rounded up, so 1 gives 1 ms and 1001 gives 2, while 0 stays 0 and returns at once.
  return WSAPoll(fds, (ULONG)count, msec);
}

int Sys_LocalAddresses(struct sockaddr_storage *out, int max) {
  Net_Startup();
  ULONG size = 16384;
  IP_ADAPTER_ADDRESSES *list = (IP_ADAPTER_ADDRESSES *)HeapAlloc(GetProcessHeap(), 0, size);
  if (!list) return 0;
  if (GetAdaptersAddresses(AF_UNSPEC, GAA_FLAG_SKIP_ANYCAST | GAA_FLAG_SKIP_MULTICAST |
                                          GAA_FLAG_SKIP_DNS_SERVER,
                           nullptr, list, &size) != NO_ERROR) {
    HeapFree(GetProcessHeap(), 0, list);
    return 0;
  }
  int n = 0;
  // Both loops test the limit, so a full array ends the walk and a max of 0 writes nothing.
  for (IP_ADAPTER_ADDRESSES *a = list; a && n < max; a = a->Next) {
    for (IP_ADAPTER_UNICAST_ADDRESS *u = a->FirstUnicastAddress; u && n < max; u = u->Next) {
      const int fam = u->Address.lpSockaddr->sa_family;
      if (fam != AF_INET && fam != AF_INET6) continue;
      // The address fills only the front of the slot (16 bytes for IPv4, 28 for IPv6); clearing
      // keeps the rest zero.
      memset(&out[n], 0, sizeof(out[n]));
      memcpy(&out[n], u->Address.lpSockaddr,
             fam == AF_INET ? sizeof(struct sockaddr_in) : sizeof(struct sockaddr_in6));
      n++;
    }
  }
  HeapFree(GetProcessHeap(), 0, list);
  return n;
}

void Sys_StartSockets(void) { Net_Startup(); }

void *Sys_AllocCodeMemory(size_t size) {
  return VirtualAlloc(nullptr, size, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
}

// Write the code before this call: afterwards the pages are read and execute only, and a write to
// them faults.
bool Sys_SealCodeMemory(void *block, size_t size) {
  DWORD old;
  if (!VirtualProtect(block, size, PAGE_EXECUTE_READ, &old)) return false;
  // Keeps the processor from running stale instructions cached for these addresses.
  FlushInstructionCache(GetCurrentProcess(), block, size);
  return true;
}

void Sys_FreeCodeMemory(void *block, size_t size) {
  (void)size;
  // MEM_RELEASE demands a size of 0 and the exact address VirtualAlloc returned; it frees the
  // whole reservation.
  VirtualFree(block, 0, MEM_RELEASE);
}
