// Addresses and the UDP sockets: parsing, printing and comparing network addresses,
// the IPv4 and IPv6 sockets with their port fallback, IPv6 multicast, the SOCKS 5
// relay, the local address list, and the frame's wait for packets.
#include <errno.h>
#include <time.h>

#include "sys_net.h"  // the platform's socket headers

#include <climits>
#include <cstdlib>
#include <cstring>

#include "common/core/sys.h"
#include "common/net/net.h"

// Weak until the client exists in every program: without it, what arrives for the
// client is dropped.
extern void CL_PacketEvent(const netadr_t *from, msg_t *msg) __attribute__((weak));

// Size of the local address list; NET_GetLocalAddress asks the system for this many entries at
// most and stops filling at the same number.
#define MAX_IPS 32
// Largest payload that Sys_SendPacket wraps for the relay. Its stack buffer is this plus the
// 10-byte header, 2010 bytes, so the length check there and this value must change together.
#define SOCKS_MAX_PAYLOAD 2000

// One address of this machine. addr and netmask share a family, and the bits set in netmask decide
// which address bits NET_IsLANAddress compares.
typedef struct {
  char ifname[16];
  netadrtype_t type;
  sa_family_t family;
  struct sockaddr_storage addr;
  struct sockaddr_storage netmask;
} nip_localaddr_t;

// All state of the socket layer. A descriptor of -1 means closed, because 0 is a valid descriptor,
// and the open, close and poll code tests for exactly that value.
static struct {
  int ipSocket = -1;
  int ip6Socket = -1;
  int multicast6Socket = -1;  // ip6Socket itself, or a socket of its own
  int socksSocket = -1;

  bool usingSocks;
  // Where wrapped datagrams go, taken from the proxy's reply. It is meaningful only while
  // usingSocks is true.
  struct sockaddr_in socksRelayAddr;

  // The address and port the IPv6 socket was asked to bind to. NET_JoinMulticast6 reads it to
  // decide whether multicast needs a socket of its own.
  struct sockaddr_in6 boundto;
  // The group address and interface index, filled by NET_SetMulticast6. It serves joining, leaving
  // and every conversion of an ADR_MULTICAST6 address, so it must be set before any of them.
  struct ipv6_mreq curgroup;

  // The state NET_Config applied last. It is compared with the new request to tell a start or stop
  // from a mere change of settings.
  bool networkingEnabled;

  nip_localaddr_t localIP[MAX_IPS];
  int numIP;

  cvar_t *net_enabled;
  cvar_t *net_socksEnabled;
  cvar_t *net_socksServer;
  cvar_t *net_socksPort;
  cvar_t *net_socksUsername;
  cvar_t *net_socksPassword;
  cvar_t *net_ip;
  cvar_t *net_ip6;
  cvar_t *net_port;
  cvar_t *net_port6;
  cvar_t *net_mcast6addr;
  cvar_t *net_mcast6iface;
  cvar_t *net_dropsim;

  int lastError;  // errno of the last failed socket call, for NET_ErrorString
  int nonLoopbackSends;
  bool numericOnly;
  netPacketHook_t packetHook;
  netSendHook_t sendHook;

  // The single receive buffer. A delivered message points into it, so its bytes last only until
  // the next datagram is read.
  byte packetData[MAX_MSGLEN + MSG_SPARE_BYTES];
  // Separate result buffers for the text with and without a port, so one result of each kind can
  // be used in the same print call. A second call of the same function overwrites its earlier
  // result.
  char adrText[2][48];
} nip;

// ---------------------------------------------------------------- errors
typedef struct {
  int code;
  const char *name;
} nip_errname_t;

// Searched from the top, so where a platform gives two names one number the earlier entry wins.
// Codes not listed get the system's own text.
static const nip_errname_t nip_errNames[] = {
    {EINTR, "EINTR"},
    {EBADF, "EBADF"},
    {EACCES, "EACCES"},
    {EFAULT, "EFAULT"},
    {EINVAL, "EINVAL"},
    {EMFILE, "EMFILE"},
    {EWOULDBLOCK, "EWOULDBLOCK"},
    {EINPROGRESS, "EINPROGRESS"},
    {EALREADY, "EALREADY"},
    {ENOTSOCK, "ENOTSOCK"},
    {EDESTADDRREQ, "EDESTADDRREQ"},
    {EMSGSIZE, "EMSGSIZE"},
    {EPROTOTYPE, "EPROTOTYPE"},
    {ENOPROTOOPT, "ENOPROTOOPT"},
    {EPROTONOSUPPORT, "EPROTONOSUPPORT"},
    {ESOCKTNOSUPPORT, "ESOCKTNOSUPPORT"},
    {EOPNOTSUPP, "EOPNOTSUPP"},
    {EPFNOSUPPORT, "EPFNOSUPPORT"},
    {EAFNOSUPPORT, "EAFNOSUPPORT"},
    {EADDRINUSE, "EADDRINUSE"},
    {EADDRNOTAVAIL, "EADDRNOTAVAIL"},
    {ENETDOWN, "ENETDOWN"},
    {ENETUNREACH, "ENETUNREACH"},
    {ENETRESET, "ENETRESET"},
    {ECONNABORTED, "ECONNABORTED"},
    {ECONNRESET, "ECONNRESET"},
    {ENOBUFS, "ENOBUFS"},
    {EISCONN, "EISCONN"},
    {ENOTCONN, "ENOTCONN"},
    {ESHUTDOWN, "ESHUTDOWN"},
    {ETOOMANYREFS, "ETOOMANYREFS"},
    {ETIMEDOUT, "ETIMEDOUT"},
    {ECONNREFUSED, "ECONNREFUSED"},
    {ELOOP, "ELOOP"},
    {ENAMETOOLONG, "ENAMETOOLONG"},
    {EHOSTDOWN, "EHOSTDOWN"},
    {EHOSTUNREACH, "EHOSTUNREACH"},
};

// Must run straight after the failed call, before printing or closing anything, since those may
// change the system's error value.
static void NET_NoteError(void) { nip.lastError = Sys_SocketError(); }

// Describes the last noted failure. Successful calls do not reset the code, so the text is useful
// only right after an error.
const char *NET_ErrorString(void) {
  const int code = nip.lastError;
  if (code == 0) {
    return "NO ERROR";
  }
  for (const nip_errname_t &e : nip_errNames) {
    if (e.code == code) {
      return e.name;
    }
  }
  return Sys_ErrorText(code);
}

// ---------------------------------------------------------------- address conversion
static bool NET_IsLoopbackSockaddr(const struct sockaddr *s) {
  if (s->sa_family == AF_INET) {
    return (((const byte *)&((const struct sockaddr_in *)s)->sin_addr)[0]) == 127;
  }
  if (s->sa_family == AF_INET6) {
    const struct in6_addr *a = &((const struct sockaddr_in6 *)s)->sin6_addr;
    return IN6_IS_ADDR_LOOPBACK(a) ||
           (IN6_IS_ADDR_V4MAPPED(a) && a->s6_addr[12] == 127);
  }
  return false;
}

// Every datagram and proxy connection passes here, so the tests can show that
// nothing leaves the machine.
static void NET_CountDestination(const struct sockaddr *s) {
  if (!NET_IsLoopbackSockaddr(s)) {
    nip.nonLoopbackSends++;
  }
}

int NET_NonLoopbackSends(void) { return nip.nonLoopbackSends; }
void NET_SetPacketHook(netPacketHook_t hook) { nip.packetHook = hook; }
void NET_SetSendHook(netSendHook_t hook) { nip.sendHook = hook; }
void NET_SetNumericResolver(bool numericOnly) { nip.numericOnly = numericOnly; }

// Builds the system's form of an address. Ports are copied unchanged, as both sides hold them in
// network byte order. Types without a branch leave the result zeroed.
static void NetadrToSockadr(const netadr_t *a, struct sockaddr_storage *s) {
  memset(s, 0, sizeof(*s));
  if (a->type == ADR_BROADCAST) {
    struct sockaddr_in *s4 = (struct sockaddr_in *)s;
    s4->sin_family = AF_INET;
    s4->sin_port = a->port;
    s4->sin_addr.s_addr = INADDR_BROADCAST;
  } else if (a->type == ADR_IP) {
    struct sockaddr_in *s4 = (struct sockaddr_in *)s;
    s4->sin_family = AF_INET;
    memcpy(&s4->sin_addr, a->ip, 4);
    s4->sin_port = a->port;
  } else if (a->type == ADR_IP6) {
    struct sockaddr_in6 *s6 = (struct sockaddr_in6 *)s;
    s6->sin6_family = AF_INET6;
    memcpy(&s6->sin6_addr, a->ip6, 16);
    s6->sin6_port = a->port;
    s6->sin6_scope_id = a->scope_id;
  } else if (a->type == ADR_MULTICAST6) {
    struct sockaddr_in6 *s6 = (struct sockaddr_in6 *)s;
    s6->sin6_family = AF_INET6;
    // The group comes from the configured state and not from the address passed in, so a caller
    // only has to set the type and the port.
    s6->sin6_addr = nip.curgroup.ipv6mr_multiaddr;
    s6->sin6_port = a->port;
  }
}

// The reverse of NetadrToSockadr. A family other than IPv4 or IPv6 leaves the type at ADR_BAD,
// which is 0, and Sys_StringToAdr relies on that to report failure. Broadcast and multicast
// addresses come back as plain ADR_IP and ADR_IP6.
static void SockadrToNetadr(const struct sockaddr *s, netadr_t *a) {
  memset(a, 0, sizeof(*a));
  if (s->sa_family == AF_INET) {
    const struct sockaddr_in *s4 = (const struct sockaddr_in *)s;
    a->type = ADR_IP;
    memcpy(a->ip, &s4->sin_addr, 4);
    a->port = s4->sin_port;
  } else if (s->sa_family == AF_INET6) {
    const struct sockaddr_in6 *s6 = (const struct sockaddr_in6 *)s;
    a->type = ADR_IP6;
    memcpy(a->ip6, &s6->sin6_addr, 16);
    a->port = s6->sin6_port;
    a->scope_id = s6->sin6_scope_id;
  }
}

// Returns the first entry of the wanted family, keeping the resolver's order of preference, or
// null. The result belongs to the list and dies with freeaddrinfo.
static const struct addrinfo *NET_SearchAddrInfo(const struct addrinfo *hints, sa_family_t family) {
  for (; hints; hints = hints->ai_next) {
    if (hints->ai_family == family) {
      return hints;
    }
  }
  return nullptr;
}

// Resolves a name or numeric address and leaves the port 0 for the caller to fill in. On failure
// the output is all zeros and the reason has been printed. A real host name may block here while a
// name server is asked.
static bool Sys_StringToSockaddr(const char *s, struct sockaddr *sadr, int sadr_len,
                                 sa_family_t family) {
  struct addrinfo hints;
  struct addrinfo *res = nullptr;
  memset(sadr, 0, (size_t)sadr_len);
  memset(&hints, 0, sizeof(hints));
  hints.ai_family = family;
  hints.ai_socktype = SOCK_DGRAM;
  // With this flag getaddrinfo accepts only numeric text and fails on a name instead of looking it
  // up.
  if (nip.numericOnly) {
    hints.ai_flags |= AI_NUMERICHOST;
  }
  const int err = getaddrinfo(s, nullptr, &hints, &res);
  if (err != 0) {
    const char *why = (err == EAI_NONAME || err == EAI_NODATA) ? "Unknown host."
                                                                : gai_strerror(err);
    Com_Printf("%s: Error resolving %s: %s\n", "Sys_StringToSockaddr", s, why);
    return false;
  }
  const struct addrinfo *search = nullptr;
  // With no family demanded, the "net_enabled" bits choose. For a host with both kinds of address,
  // 3 picks IPv4, 7 picks IPv6, and 1 never picks IPv6 even when the host has nothing else. Before
  // the variable is registered both families count as enabled.
  if (family == AF_UNSPEC) {
    const int enabled = nip.net_enabled ? nip.net_enabled->integer : (NET_ENABLEV4 | NET_ENABLEV6);
    if (enabled & NET_PRIOV6) {
      if (enabled & NET_ENABLEV6) search = NET_SearchAddrInfo(res, AF_INET6);
      if (!search && (enabled & NET_ENABLEV4)) search = NET_SearchAddrInfo(res, AF_INET);
    } else {
      if (enabled & NET_ENABLEV4) search = NET_SearchAddrInfo(res, AF_INET);
      if (!search && (enabled & NET_ENABLEV6)) search = NET_SearchAddrInfo(res, AF_INET6);
    }
  } else {
    search = NET_SearchAddrInfo(res, family);
  }
  bool ok = false;
  if (search) {
    // The caller may pass a plain sockaddr_in, so an address longer than its buffer is refused and
    // not cut.
    if ((int)search->ai_addrlen <= sadr_len) {
      memcpy(sadr, search->ai_addr, search->ai_addrlen);
      ok = true;
    }
  } else {
    Com_Printf("%s: Error resolving %s: No address of required type found.\n",
               "Sys_StringToSockaddr", s);
  }
  freeaddrinfo(res);
  return ok;
}

// Any family other than ADR_IP and ADR_IP6 is resolved as "either", and the settings then choose
// in Sys_StringToSockaddr.
bool Sys_StringToAdr(const char *s, netadr_t *a, netadrtype_t family) {
  struct sockaddr_storage sadr;
  sa_family_t fam = AF_UNSPEC;
  if (family == ADR_IP) {
    fam = AF_INET;
  } else if (family == ADR_IP6) {
    fam = AF_INET6;
  }
  if (!Sys_StringToSockaddr(s, (struct sockaddr *)&sadr, sizeof(sadr), fam)) {
    return false;
  }
  SockadrToNetadr((struct sockaddr *)&sadr, a);
  return a->type != ADR_BAD;
}

int NET_StringToAdr(const char *s, netadr_t *a, netadrtype_t family) {
  memset(a, 0, sizeof(*a));
  if (!s) {
    return 0;
  }
  if (!strcmp(s, "localhost")) {
    a->type = ADR_LOOPBACK;
    return 1;
  }
  char base[MAX_STRING_CHARS];
  Y_strncpyz(base, s, sizeof(base));
  char *search = base;
  char *port = nullptr;
  const char *colon = strchr(base, ':');
  // One colon separates a host from a port, while two or more can only be an IPv6 address. So
  // "::1" is taken whole with the default port, and a port for IPv6 needs the brackets, as in
  // "[::1]:27961".
  if (*base == '[' || (colon && strchr(colon + 1, ':'))) {
    // IPv6: [host]:port, or a bare address with two or more colons
    if (*base == '[') {
      search = base + 1;
    }
    char *end = strchr(base, ']');
    if (end) {
      *end = '\0';
      if (end[1] == ':') {
        port = end + 2;
      }
    }
  } else {
    char *c = strchr(base, ':');
    if (c) {
      *c = '\0';
      port = c + 1;
    }
  }
  // An empty host, as in ":27960", is refused before the resolver sees it. The address is cleared
  // again because a failed attempt may have written to it.
  if (!*search || !Sys_StringToAdr(search, a, family)) {
    memset(a, 0, sizeof(*a));
    a->type = ADR_BAD;
    return 0;
  }
  if (port) {
    a->port = htons((uint16_t)atoi(port));
    return 1;
  }
  a->port = htons((uint16_t)PORT_SERVER);
  return 2;
}

// ---------------------------------------------------------------- printing, comparing
static void NET_AddressText(const netadr_t *a, char *out, int size) {
  if (a->type == ADR_LOOPBACK) {
    Y_strncpyz(out, "loopback", size);
  } else if (a->type == ADR_BOT) {
    Y_strncpyz(out, "bot", size);
  } else if (a->type == ADR_IP || a->type == ADR_BROADCAST) {
    byte ip[4];
    if (a->type == ADR_BROADCAST) {
      memset(ip, 255, 4);
    } else {
      memcpy(ip, a->ip, 4);
    }
    if (!inet_ntop(AF_INET, ip, out, (socklen_t)size)) out[0] = '\0';
  } else if (a->type == ADR_IP6 || a->type == ADR_MULTICAST6) {
    struct sockaddr_storage s;
    // IPv6 goes through getnameinfo and not inet_ntop because a sockaddr also carries the scope,
    // which link-local addresses need in their text. NI_NUMERICHOST keeps it from asking a name
    // server.
    NetadrToSockadr(a, &s);
    if (getnameinfo((struct sockaddr *)&s, sizeof(struct sockaddr_in6), out, (socklen_t)size,
                    nullptr, 0, NI_NUMERICHOST) != 0) {
      out[0] = '\0';
    }
  } else {
    out[0] = '\0';
  }
}

const char *NET_AdrToString(const netadr_t *a) {
  NET_AddressText(a, nip.adrText[0], sizeof(nip.adrText[0]));
  return nip.adrText[0];
}

// IPv6 text is put in brackets so that its own colons cannot be confused with the one before the
// port; NET_StringToAdr reads the same form back. Loopback and bot addresses have no port to show.
const char *NET_AdrToStringWithPort(const netadr_t *a) {
  char *out = nip.adrText[1];
  const int size = sizeof(nip.adrText[1]);
  char host[NI_MAXHOST];
  if (a->type == ADR_LOOPBACK || a->type == ADR_BOT) {
    NET_AddressText(a, out, size);
  } else if (a->type == ADR_IP || a->type == ADR_BROADCAST) {
    NET_AddressText(a, host, sizeof(host));
    Com_sprintf(out, size, "%s:%hu", host, ntohs(a->port));
  } else if (a->type == ADR_IP6 || a->type == ADR_MULTICAST6) {
    NET_AddressText(a, host, sizeof(host));
    Com_sprintf(out, size, "[%s]:%hu", host, ntohs(a->port));
  } else {
    out[0] = '\0';
  }
  return out;
}

// Compares the first netmask bits and ignores the port. Types must match, so an IPv4 address never
// equals its IPv6-mapped form. Two loopback addresses are equal; other types without address
// bytes, bots among them, print a message and compare as different.
bool NET_CompareBaseAdrMask(const netadr_t *a, const netadr_t *b, int netmask) {
  if (a->type != b->type) {
    return false;
  }
  if (a->type == ADR_LOOPBACK) {
    return true;
  }
  const byte *pa;
  const byte *pb;
  int maxbits;
  if (a->type == ADR_IP) {
    pa = a->ip;
    pb = b->ip;
    maxbits = 32;
  } else if (a->type == ADR_IP6) {
    pa = a->ip6;
    pb = b->ip6;
    maxbits = 128;
  } else {
    Com_Printf("%s: bad address type\n", "NET_CompareBaseAdrMask");
    return false;
  }
  // Any length out of range means the whole address, which is how NET_CompareBaseAdr asks for it
  // with -1.
  if (netmask < 0 || netmask > maxbits) {
    netmask = maxbits;
  }
  // Whole bytes first, then the remaining bits. A length of 20 gives 2 whole bytes and 4 bits, so
  // the mask for the third byte is 0xF0. With a full length the rest is 0, and no byte past the
  // end is read.
  const int whole = netmask >> 3;
  if (memcmp(pa, pb, (size_t)whole) != 0) {
    return false;
  }
  const int rest = netmask & 7;
  if (rest) {
    const byte mask = (byte)(0xFF << (8 - rest));
    if ((pa[whole] & mask) != (pb[whole] & mask)) {
      return false;
    }
  }
  return true;
}

bool NET_CompareBaseAdr(const netadr_t *a, const netadr_t *b) {
  return NET_CompareBaseAdrMask(a, b, -1);
}

// Adds the port to the comparison for IP types only. Two loopback addresses are the same peer
// whatever their port fields hold.
bool NET_CompareAdr(const netadr_t *a, const netadr_t *b) {
  if (!NET_CompareBaseAdr(a, b)) {
    return false;
  }
  if (a->type == ADR_IP || a->type == ADR_IP6) {
    return a->port == b->port;
  }
  return true;
}

bool NET_IsLocalAddress(const netadr_t *a) { return a->type == ADR_LOOPBACK; }

// Tests the private ranges first and the machine's own addresses after them. Types other than
// loopback and the two IP families are never LAN.
bool NET_IsLANAddress(const netadr_t *a) {
  if (a->type == ADR_LOOPBACK) {
    return true;
  }
  if (a->type == ADR_IP) {
    if (a->ip[0] == 10 || a->ip[0] == 127) return true;
    // The upper four bits of the second byte must be 0001, which covers 172.16 to 172.31.
    if (a->ip[0] == 172 && (a->ip[1] & 0xF0) == 16) return true;
    if (a->ip[0] == 192 && a->ip[1] == 168) return true;
  } else if (a->type == ADR_IP6) {
    // Link-local fe80::/10: the first ten bits are fixed, so the second byte may run from 0x80 to
    // 0xBF.
    if (a->ip6[0] == 0xFE && (a->ip6[1] & 0xC0) == 0x80) return true;
    // Unique local fc00::/7, where the lowest bit of the first byte is free, so both 0xFC and 0xFD
    // match.
    if ((a->ip6[0] & 0xFE) == 0xFC) return true;
  } else {
    return false;
  }
  // NET_GetLocalAddress stores masks of all ones, so this loop matches only an address equal to
  // one of this machine's own, not its neighbours on the same subnet.
  for (int i = 0; i < nip.numIP; i++) {
    const nip_localaddr_t *l = &nip.localIP[i];
    if (l->type != a->type) {
      continue;
    }
    const byte *addr;
    const byte *mask;
    int len;
    if (a->type == ADR_IP) {
      addr = (const byte *)&((const struct sockaddr_in *)&l->addr)->sin_addr;
      mask = (const byte *)&((const struct sockaddr_in *)&l->netmask)->sin_addr;
      len = 4;
    } else {
      addr = (const byte *)&((const struct sockaddr_in6 *)&l->addr)->sin6_addr;
      mask = (const byte *)&((const struct sockaddr_in6 *)&l->netmask)->sin6_addr;
      len = 16;
    }
    const byte *p = a->type == ADR_IP ? a->ip : a->ip6;
    bool differs = false;
    for (int k = 0; k < len; k++) {
      if ((addr[k] & mask[k]) != (p[k] & mask[k])) {
        differs = true;
        break;
      }
    }
    if (!differs) {
      return true;
    }
  }
  return false;
}

void NET_ShowIP(void) {
  for (int i = 0; i < nip.numIP; i++) {
    netadr_t a;
    SockadrToNetadr((const struct sockaddr *)&nip.localIP[i].addr, &a);
    Com_Printf(a.type == ADR_IP6 ? "IP6: %s\n" : "IP: %s\n", NET_AdrToString(&a));
  }
}

// The interfaces' own addresses, read from the system rather than by resolving the
// host name, so that finding them never asks a name server.
static void NET_GetLocalAddress(void) {
  // The list is rebuilt from nothing on every call. If the host name cannot be read it stays
  // empty, and NET_IsLANAddress then has only the fixed ranges.
  nip.numIP = 0;
  char hostname[256];
  if (gethostname(hostname, sizeof(hostname)) != 0) {
    return;
  }
  // gethostname need not end a name that was cut to fit the buffer.
  hostname[sizeof(hostname) - 1] = '\0';
  Com_Printf("Hostname: %s\n", hostname);
  struct sockaddr_storage found[MAX_IPS];
  const int count = Sys_LocalAddresses(found, MAX_IPS);
  for (int i = 0; i < count && nip.numIP < MAX_IPS; i++) {
    const sa_family_t fam = found[i].ss_family;
    if (fam != AF_INET && fam != AF_INET6) {
      continue;
    }
    nip_localaddr_t *l = &nip.localIP[nip.numIP++];
    memset(l, 0, sizeof(*l));
    l->family = fam;
    l->type = fam == AF_INET ? ADR_IP : ADR_IP6;
    const size_t len = fam == AF_INET ? sizeof(struct sockaddr_in) : sizeof(struct sockaddr_in6);
    memcpy(&l->addr, &found[i], len);
    l->netmask.ss_family = fam;
    if (fam == AF_INET) {
      // A full mask asks for an exact match in NET_IsLANAddress.
      memset(&((struct sockaddr_in *)&l->netmask)->sin_addr, 0xFF, 4);
    } else {
      memset(&((struct sockaddr_in6 *)&l->netmask)->sin6_addr, 0xFF, 16);
    }
  }
  NET_ShowIP();
}

// ---------------------------------------------------------------- sockets
static bool NET_SetNonBlocking(int fd) { return Sys_SetSocketNonBlocking(fd); }

// Returns a bound, non-blocking UDP socket or -1. err receives the system's code when a socket
// call failed, and stays 0 when the interface text did not resolve. NET_OpenIP reads it to decide
// whether another port is worth trying.
static int NET_IPSocket(const char *netInterface, int port, int *err) {
  *err = 0;
  Com_Printf("Opening IP socket: %s:%i\n", netInterface[0] ? netInterface : "0.0.0.0", port);
  const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP);
  if (fd == -1) {
    NET_NoteError();
    *err = Sys_SocketError();
    Com_Printf("WARNING: NET_IPSocket: socket: %s\n", NET_ErrorString());
    return -1;
  }
  // NET_GetPacket reads until nothing is left, so a blocking socket would hang the program on the
  // last read. That is why this failure closes the socket, while a failed broadcast option only
  // warns.
  if (!NET_SetNonBlocking(fd)) {
    NET_NoteError();
    *err = Sys_SocketError();
    Com_Printf("WARNING: NET_IPSocket: ioctl FIONBIO: %s\n", NET_ErrorString());
    Sys_CloseSocket(fd);
    return -1;
  }
  int on = 1;
  if (setsockopt(fd, SOL_SOCKET, SO_BROADCAST, (const char *)&on, sizeof(on)) == -1) {
    NET_NoteError();
    Com_Printf("WARNING: NET_IPSocket: setsockopt SO_BROADCAST: %s\n", NET_ErrorString());
  }
  struct sockaddr_in address;
  if (!netInterface[0]) {
    memset(&address, 0, sizeof(address));
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = INADDR_ANY;
  } else if (!Sys_StringToSockaddr(netInterface, (struct sockaddr *)&address, sizeof(address),
                                   AF_INET)) {
    Sys_CloseSocket(fd);
    return -1;
  }
  // The port is set after resolving, because Sys_StringToSockaddr clears the whole structure.
  address.sin_port = htons((uint16_t)port);
  if (bind(fd, (struct sockaddr *)&address, sizeof(address)) == -1) {
    NET_NoteError();
    *err = Sys_SocketError();
    Com_Printf("WARNING: NET_IPSocket: bind: %s\n", NET_ErrorString());
    Sys_CloseSocket(fd);
    return -1;
  }
  return fd;
}

// The IPv6 counterpart of NET_IPSocket, with the same meaning of the result and of err. bindto, if
// not null, receives the requested address and port, and only after the bind succeeded.
static int NET_IP6Socket(const char *netInterface, int port, struct sockaddr_in6 *bindto,
                         int *err) {
  *err = 0;
  if (netInterface[0]) {
    if (strchr(netInterface, ':')) {
      Com_Printf("Opening IP6 socket: [%s]:%i\n", netInterface, port);
    } else {
      Com_Printf("Opening IP6 socket: %s:%i\n", netInterface, port);
    }
  } else {
    Com_Printf("Opening IP6 socket: [::]:%i\n", port);
  }
  const int fd = socket(AF_INET6, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP);
  if (fd == -1) {
    NET_NoteError();
    *err = Sys_SocketError();
    Com_Printf("WARNING: NET_IP6Socket: socket: %s\n", NET_ErrorString());
    return -1;
  }
  if (!NET_SetNonBlocking(fd)) {
    NET_NoteError();
    *err = Sys_SocketError();
    Com_Printf("WARNING: NET_IP6Socket: ioctl FIONBIO: %s\n", NET_ErrorString());
    Sys_CloseSocket(fd);
    return -1;
  }
  // Set explicitly: the system default differs between machines, and an IPv6 socket
  // that also took IPv4 would keep the IPv4 socket from sharing the port.
  int on = 1;
  if (setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, (const char *)&on, sizeof(on)) == -1) {
    NET_NoteError();
    Com_DPrintf("WARNING: NET_IP6Socket: setsockopt IPV6_V6ONLY: %s\n", NET_ErrorString());
  }
  struct sockaddr_in6 address;
  if (!netInterface[0]) {
    memset(&address, 0, sizeof(address));
    address.sin6_family = AF_INET6;
    address.sin6_addr = in6addr_any;
  } else if (!Sys_StringToSockaddr(netInterface, (struct sockaddr *)&address, sizeof(address),
                                   AF_INET6)) {
    Sys_CloseSocket(fd);
    return -1;
  }
  address.sin6_port = htons((uint16_t)port);
  if (bind(fd, (struct sockaddr *)&address, sizeof(address)) == -1) {
    NET_NoteError();
    *err = Sys_SocketError();
    Com_Printf("WARNING: NET_IP6Socket: bind: %s\n", NET_ErrorString());
    Sys_CloseSocket(fd);
    return -1;
  }
  if (bindto) {
    *bindto = address;
  }
  return fd;
}

// Fills curgroup from the settings without joining. If the address is unusable it sets the bit
// that disables multicast, so NET_JoinMulticast6 and multicast sends return early.
static void NET_SetMulticast6(void) {
  struct sockaddr_in6 addr;
  if (!*nip.net_mcast6addr->string ||
      !Sys_StringToSockaddr(nip.net_mcast6addr->string, (struct sockaddr *)&addr, sizeof(addr),
                            AF_INET6)) {
    Com_Printf("WARNING: NET_JoinMulticast6: Incorrect multicast address given, please set cvar "
               "%s to a sane value.\n",
               nip.net_mcast6addr->name);
    Cvar_SetIntegerValue(nip.net_enabled->name, nip.net_enabled->integer | NET_DISABLEMCAST);
    // The bit was changed by this code and not by the user, so the mark is cleared; otherwise the
    // next NET_Config would see a change and reopen the sockets.
    Cvar_SetModified(nip.net_enabled->name, false);
    return;
  }
  memcpy(&nip.curgroup.ipv6mr_multiaddr, &addr.sin6_addr, sizeof(struct in6_addr));
  // Index 0 leaves the choice of interface to the system, and NET_JoinMulticast6 then skips
  // setting one.
  nip.curgroup.ipv6mr_interface =
      *nip.net_mcast6iface->string ? (unsigned)nip.net_mcast6iface->integer : 0;
}

// Joins the configured group once; a repeated call does nothing until NET_LeaveMulticast6 or
// NET_CloseSockets has reset the socket. On failure the descriptor goes back to -1, so a later
// call may try again.
void NET_JoinMulticast6(void) {
  if (nip.ip6Socket == -1 || nip.multicast6Socket != -1 ||
      (nip.net_enabled->integer & NET_DISABLEMCAST)) {
    return;
  }
  int err;
  // A socket bound to every address, or to a group, can receive the group's packets itself. One
  // bound to a single unicast address cannot, so a second socket is bound to the group address on
  // the same port. If that fails, the main socket is tried anyway.
  if (IN6_IS_ADDR_MULTICAST(&nip.boundto.sin6_addr) ||
      IN6_IS_ADDR_UNSPECIFIED(&nip.boundto.sin6_addr)) {
    nip.multicast6Socket = nip.ip6Socket;
  } else {
    nip.multicast6Socket = NET_IP6Socket(nip.net_mcast6addr->string,
                                         ntohs(nip.boundto.sin6_port), nullptr, &err);
    if (nip.multicast6Socket == -1) {
      nip.multicast6Socket = nip.ip6Socket;
    }
  }
  if (nip.curgroup.ipv6mr_interface) {
    if (setsockopt(nip.multicast6Socket, IPPROTO_IPV6, IPV6_MULTICAST_IF,
                   (const char *)&nip.curgroup.ipv6mr_interface, sizeof(nip.curgroup.ipv6mr_interface)) == -1) {
      NET_NoteError();
      Com_Printf("NET_JoinMulticast6: Couldn't set scope on multicast socket: %s\n",
                 NET_ErrorString());
      // The main IPv6 socket still carries the normal traffic, so only a socket opened for
      // multicast alone may be closed here.
      if (nip.multicast6Socket != nip.ip6Socket) {
        Sys_CloseSocket(nip.multicast6Socket);
      }
      nip.multicast6Socket = -1;
      return;
    }
  }
  if (setsockopt(nip.multicast6Socket, IPPROTO_IPV6, IPV6_JOIN_GROUP, (const char *)&nip.curgroup,
                 sizeof(nip.curgroup)) == -1) {
    NET_NoteError();
    Com_Printf("NET_JoinMulticast6: Couldn't join multicast group: %s\n", NET_ErrorString());
    if (nip.multicast6Socket != nip.ip6Socket) {
      Sys_CloseSocket(nip.multicast6Socket);
    }
    nip.multicast6Socket = -1;
  }
}

void NET_LeaveMulticast6(void) {
  if (nip.multicast6Socket == -1) {
    return;
  }
  // A shared socket must leave the group explicitly because it stays open. For a separate one
  // closing is enough, since the system drops the membership with it.
  if (nip.multicast6Socket == nip.ip6Socket) {
    setsockopt(nip.multicast6Socket, IPPROTO_IPV6, IPV6_LEAVE_GROUP, (const char *)&nip.curgroup,
               sizeof(nip.curgroup));
  } else {
    Sys_CloseSocket(nip.multicast6Socket);
  }
  nip.multicast6Socket = -1;
}

// ---------------------------------------------------------------- SOCKS 5
static bool NET_SocksSend(const byte *buf, int len) {
  // MSG_NOSIGNAL turns a proxy that hung up into an error return; without it the process would
  // receive SIGPIPE, which ends it by default.
  if (send(nip.socksSocket, (const char *)buf, (size_t)len, MSG_NOSIGNAL) == -1) {
    NET_NoteError();
    Com_Printf("%s: send: %s\n", "NET_OpenSocks", NET_ErrorString());
    return false;
  }
  return true;
}

// Returns the number of bytes, -1 on error, or 0 when the proxy closed the connection. The
// callers' length checks turn that 0 into a bad response.
static int NET_SocksRecv(byte *buf, int size) {
  const ssize_t len = recv(nip.socksSocket, (char *)buf, (size_t)size, 0);
  if (len == -1) {
    NET_NoteError();
    Com_Printf("%s: recv: %s\n", "NET_OpenSocks", NET_ErrorString());
  }
  return (int)len;
}

// Sets up the relay over TCP: connect, agree on a method, log in if asked, then request a UDP
// relay for the local port. usingSocks becomes true only on the last line, so each early return
// leaves IPv4 traffic going out directly.
static void NET_OpenSocks(int port) {
  nip.usingSocks = false;
  Com_Printf("Opening connection to SOCKS server.\n");
  // The connection stays open after the setup although nothing more is sent on it, because a SOCKS
  // 5 proxy ends the UDP relay when its TCP connection closes. NET_CloseSockets closes it.
  nip.socksSocket = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
  if (nip.socksSocket == -1) {
    NET_NoteError();
    Com_Printf("WARNING: NET_OpenSocks: socket: %s\n", NET_ErrorString());
    return;
  }
  // A proxy that never answers must not hold the program forever.
  struct timeval tv = {5, 0};
  setsockopt(nip.socksSocket, SOL_SOCKET, SO_RCVTIMEO, (const char *)&tv, sizeof(tv));
  setsockopt(nip.socksSocket, SOL_SOCKET, SO_SNDTIMEO, (const char *)&tv, sizeof(tv));

  struct sockaddr_in address;
  struct addrinfo hints;
  struct addrinfo *res = nullptr;
  memset(&hints, 0, sizeof(hints));
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  if (nip.numericOnly) {
    hints.ai_flags |= AI_NUMERICHOST;
  }
  const int gai = getaddrinfo(nip.net_socksServer->string, nullptr, &hints, &res);
  if (gai != 0) {
    Com_Printf("WARNING: NET_OpenSocks: gethostbyname: %s\n", gai_strerror(gai));
    return;
  }
  if (res->ai_family != AF_INET) {
    freeaddrinfo(res);
    Com_Printf("WARNING: NET_OpenSocks: gethostbyname: address type was not AF_INET\n");
    return;
  }
  memcpy(&address, res->ai_addr, sizeof(address));
  freeaddrinfo(res);
  address.sin_port = htons((uint16_t)nip.net_socksPort->integer);
  NET_CountDestination((struct sockaddr *)&address);
  if (connect(nip.socksSocket, (struct sockaddr *)&address, sizeof(address)) == -1) {
    NET_NoteError();
    Com_Printf("%s: connect: %s\n", "NET_OpenSocks", NET_ErrorString());
    return;
  }

  const char *user = nip.net_socksUsername->string;
  const char *pass = nip.net_socksPassword->string;
  // Login by name and password is offered when either one is set. The greeting then lists two
  // methods, 0 for no login and 2 for the password; otherwise it lists only 0.
  const bool rfc1929 = *user || *pass;
  byte buf[64];
  int len;
  if (rfc1929) {
    const byte greet[4] = {5, 2, 0, 2};
    if (!NET_SocksSend(greet, 4)) return;
  } else {
    const byte greet[3] = {5, 1, 0};
    if (!NET_SocksSend(greet, 3)) return;
  }
  len = NET_SocksRecv(buf, 32);
  if (len == -1) return;
  if (len != 2 || buf[0] != 5) {
    Com_Printf("%s: bad auth.method response\n", "NET_OpenSocks");
    return;
  }
  if (buf[1] != 0 && buf[1] != 2) {
    Com_Printf("%s: unsupported auth.method\n", "NET_OpenSocks");
    return;
  }
  if (buf[1] == 2) {
    // Each length travels in one byte, so both strings are cut at 255. strnlen stops at 256
    // characters, which is enough to tell that a string is too long.
    const int ulen = (int)strnlen(user, 256) > 255 ? 255 : (int)strlen(user);
    const int plen = (int)strnlen(pass, 256) > 255 ? 255 : (int)strlen(pass);
    byte auth[3 + 255 + 255];
    // Version, name length, name, password length, password. With the name "ab" and the password
    // "xyz" the second length lands at index 4 and the message is 3 + 2 + 3 = 8 bytes.
    auth[0] = 1;
    auth[1] = (byte)ulen;
    memcpy(auth + 2, user, (size_t)ulen);
    auth[2 + ulen] = (byte)plen;
    memcpy(auth + 3 + ulen, pass, (size_t)plen);
    const bool sent = NET_SocksSend(auth, 3 + ulen + plen);
    memset(auth, 0, sizeof(auth));  // the password leaves no copy behind
    if (!sent) return;
    len = NET_SocksRecv(buf, 64);
    if (len == -1) return;
    if (len != 2 || buf[0] != 1 || buf[1] != 0) {
      Com_Printf("%s: bad auth response\n", "NET_OpenSocks");
      return;
    }
  }
  // Command 3 asks for a UDP relay and address type 1 means IPv4. The address stays zero, and only
  // the local port is filled in at offset 8, already in network order.
  byte req[10] = {5, 3, 0, 1, 0, 0, 0, 0, 0, 0};
  const uint16_t nport = htons((uint16_t)port);
  memcpy(req + 8, &nport, 2);
  if (!NET_SocksSend(req, 10)) return;
  byte reply[68];
  len = NET_SocksRecv(reply, 68);
  if (len == -1) return;
  // Ten bytes are the shortest usable reply: four of header, four of IPv4 address and two of port.
  // The reads at offsets 4 and 8 below depend on this check.
  if (len < 10 || reply[0] != 5) {
    Com_Printf("%s: bad response\n", "NET_OpenSocks");
    return;
  }
  if (reply[1] != 0) {
    Com_Printf("%s: request denied: %i\n", "NET_OpenSocks", reply[1]);
    return;
  }
  if (reply[3] != 1) {
    Com_Printf("%s: relay address is not IPV4: %i\n", "NET_OpenSocks", reply[3]);
    return;
  }
  memset(&nip.socksRelayAddr, 0, sizeof(nip.socksRelayAddr));
  nip.socksRelayAddr.sin_family = AF_INET;
  memcpy(&nip.socksRelayAddr.sin_addr, reply + 4, 4);
  memcpy(&nip.socksRelayAddr.sin_port, reply + 8, 2);
  nip.usingSocks = true;
}

// ---------------------------------------------------------------- sending
void Sys_SendPacket(int length, const void *data, const netadr_t *to) {
  // Loopback and bot addresses have no socket, so callers must handle them before coming here. Any
  // other type ends the program with a fatal error.
  if (to->type != ADR_BROADCAST && to->type != ADR_IP && to->type != ADR_IP6 &&
      to->type != ADR_MULTICAST6) {
    Com_Error(ERR_FATAL, "Sys_SendPacket: bad address type %i", to->type);
  }
  // Comes before the socket tests, so a test sees its broadcasts even with no socket open. These
  // datagrams are not counted as sent.
  if (nip.sendHook && (to->type == ADR_BROADCAST || to->type == ADR_MULTICAST6)) {
    nip.sendHook(to, data, length);
    return;
  }
  int fd;
  if (to->type == ADR_IP || to->type == ADR_BROADCAST) {
    fd = nip.ipSocket;
  } else {
    fd = nip.ip6Socket;
    if (to->type == ADR_MULTICAST6 && (nip.net_enabled->integer & NET_DISABLEMCAST)) {
      return;
    }
  }
  // A closed socket drops the packet silently, which is the normal case when that address family
  // is disabled.
  if (fd == -1 || length < 0) {
    return;
  }
  struct sockaddr_storage addr;
  NetadrToSockadr(to, &addr);
  NET_CountDestination((struct sockaddr *)&addr);
  ssize_t ret;
  // Only plain IPv4 goes through the relay. Broadcast and IPv6 packets are sent directly even
  // while the proxy is in use.
  if (nip.usingSocks && to->type == ADR_IP) {
    byte buf[10 + SOCKS_MAX_PAYLOAD];
    if (length > SOCKS_MAX_PAYLOAD) {
      Com_Printf("Sys_SendPacket: %s\n", "packet too large for the SOCKS relay");
      return;
    }
    // The relay header: two reserved bytes, fragment number 0, address type 1, then the real
    // destination and port. The payload starts at offset 10, and NET_ReadSocket removes the same
    // layout from incoming packets.
    buf[0] = 0;
    buf[1] = 0;
    buf[2] = 0;
    buf[3] = 1;
    memcpy(buf + 4, to->ip, 4);
    memcpy(buf + 8, &to->port, 2);
    memcpy(buf + 10, data, (size_t)length);
    NET_CountDestination((struct sockaddr *)&nip.socksRelayAddr);
    ret = sendto(fd, (const char *)buf, (size_t)length + 10, 0, (struct sockaddr *)&nip.socksRelayAddr,
                 sizeof(nip.socksRelayAddr));
  } else {
    // Some systems refuse an address length that does not fit the family, so the size of the whole
    // storage cannot be passed.
    const socklen_t alen =
        addr.ss_family == AF_INET ? sizeof(struct sockaddr_in) : sizeof(struct sockaddr_in6);
    ret = sendto(fd, (const char *)data, (size_t)length, 0, (struct sockaddr *)&addr, alen);
  }
  if (ret == -1) {
    NET_NoteError();
    // A full send buffer loses the packet without a message, as the network itself may lose any
    // UDP packet.
    if (nip.lastError == EAGAIN || nip.lastError == EWOULDBLOCK) {
      return;
    }
    // A machine with no address to broadcast from reports this on each scan, so it is not worth a
    // warning.
    if (nip.lastError == EADDRNOTAVAIL && to->type == ADR_BROADCAST) {
      return;
    }
    Com_Printf("Sys_SendPacket: %s\n", NET_ErrorString());
  }
}

// ---------------------------------------------------------------- receiving
static void NET_DeliverPacket(const netadr_t *from, msg_t *msg) {
  // One socket serves both sides, so the running state decides who gets the packet: the server
  // when one runs or the program is dedicated, otherwise the client. An installed hook replaces
  // both but is still told which side it would have been.
  const bool server =
      Cvar_VariableIntegerValue("sv_running") || Cvar_VariableIntegerValue("dedicated");
  if (nip.packetHook) {
    nip.packetHook(server ? NETSRC_SERVER : NETSRC_CLIENT, from, msg);
  } else if (server) {
    Com_RunAndTimeServerPacket(from, msg);
  } else if (CL_PacketEvent) {
    // The function is declared weak, so its address is null in a program without a client, and the
    // test above is what keeps this call from jumping there.
    CL_PacketEvent(from, msg);
  }
}

// Reads one datagram from fd; false when none waits or the receiving must end.
static bool NET_ReadSocket(int fd, bool *got) {
  struct sockaddr_storage from;
  socklen_t fromlen = sizeof(from);
  msg_t msg;
  *got = false;
  // The message covers MAX_MSGLEN bytes while the buffer has MSG_SPARE_BYTES more, as the rule for
  // every message buffer demands.
  MSG_Init(&msg, nip.packetData, MAX_MSGLEN);
  const ssize_t ret = recvfrom(fd, (char *)nip.packetData, MAX_MSGLEN, 0, (struct sockaddr *)&from,
                               &fromlen);
  if (ret == -1) {
    NET_NoteError();
    const int e = nip.lastError;
    // These codes mean that nothing is waiting, that a call was interrupted, or that a peer's
    // machine rejected an earlier send. They are routine on a UDP socket and would only flood the
    // console.
    if (e != EAGAIN && e != EWOULDBLOCK && e != ECONNRESET && e != ECONNREFUSED && e != EINTR) {
      Com_Printf("NET_GetPacket: %s\n", NET_ErrorString());
    }
    // True with got still false tells NET_GetPacket that this socket gave nothing in this round,
    // while the other sockets go on being read.
    return true;
  }
  *got = true;
  netadr_t adr;
  SockadrToNetadr((struct sockaddr *)&from, &adr);
  // recvfrom cuts a longer datagram without saying so, therefore one that fills the buffer exactly
  // is treated as cut. Returning false ends the reading of all sockets for this call; what still
  // waits is picked up by the next NET_Sleep.
  if (ret >= MAX_MSGLEN) {
    Com_Printf("Oversize packet from %s\n", NET_AdrToString(&adr));
    return false;
  }
  int len = (int)ret;
  // Only a packet from the relay's exact address and port carries the header. Direct packets
  // arrive on the same socket and must keep their first ten bytes.
  if (nip.usingSocks && fd == nip.ipSocket && from.ss_family == AF_INET &&
      !memcmp(&((struct sockaddr_in *)&from)->sin_addr, &nip.socksRelayAddr.sin_addr, 4) &&
      ((struct sockaddr_in *)&from)->sin_port == nip.socksRelayAddr.sin_port) {
    const byte *d = nip.packetData;
    if (len < 10 || d[0] != 0 || d[1] != 0 || d[2] != 0 || d[3] != 1) {
      return false;
    }
    // The real sender stands in the header, so it replaces the relay's address; the layers above
    // then see the peer itself and answers go back to it.
    memset(&adr, 0, sizeof(adr));
    adr.type = ADR_IP;
    memcpy(adr.ip, d + 4, 4);
    memcpy(&adr.port, d + 8, 2);
    len -= 10;
    // The payload moves down over the header within one buffer, so the ranges overlap and memcpy
    // would not do. A datagram of 110 bytes leaves a payload of 100.
    memmove(nip.packetData, d + 10, (size_t)len);
  }
  const float dropsim = nip.net_dropsim ? nip.net_dropsim->value : 0.0f;
  // Simulated loss in percent. The random number runs from 0 to 32767, so a setting of 50 gives a
  // limit of 16383.5 and drops half of the packets. got is already true, so reading goes on after
  // a drop.
  if (dropsim > 0.0f && dropsim <= 100.0f) {
    if ((rand() & 0x7FFF) < dropsim * 327.67f) {
      return true;
    }
  }
  msg.cursize = len;
  msg.readcount = 0;
  NET_DeliverPacket(&adr, &msg);
  return true;
}

// Takes one datagram from each ready socket per round, so a busy socket cannot starve the others,
// and stops after a round in which no socket gave anything. This relies on the sockets being
// non-blocking.
static void NET_GetPacket(const bool ready[3]) {
  // If multicast shares the IPv6 socket its slot is -1, which keeps one socket from being read
  // twice. NET_Sleep builds the same array, and the order of the two must agree because ready is
  // indexed by it.
  const int fds[3] = {nip.ipSocket, nip.ip6Socket,
                      nip.multicast6Socket != nip.ip6Socket ? nip.multicast6Socket : -1};
  for (;;) {
    bool any = false;
    for (int i = 0; i < 3; i++) {
      if (!ready[i] || fds[i] == -1) {
        continue;
      }
      bool got;
      if (!NET_ReadSocket(fds[i], &got)) {
        return;
      }
      any = any || got;
    }
    if (!any) {
      return;
    }
  }
}

int NET_Sleep(int microseconds) {
  // A negative time would mean an endless wait to some poll calls, so it becomes a check that does
  // not wait.
  if (microseconds < 0) {
    microseconds = 0;
  }
  const int fds[3] = {nip.ipSocket, nip.ip6Socket,
                      nip.multicast6Socket != nip.ip6Socket ? nip.multicast6Socket : -1};
  struct pollfd pfd[3];
  int slot[3];
  int n = 0;
  for (int i = 0; i < 3; i++) {
    if (fds[i] != -1) {
      pfd[n].fd = fds[i];
      pfd[n].events = POLLIN;
      pfd[n].revents = 0;
      // Closed sockets are left out of the poll list, so slot leads back from a poll entry to its
      // socket. With only IPv6 open, entry 0 belongs to socket 1.
      slot[n] = i;
      n++;
    }
  }
  // With no socket open the wait is a plain sleep of the full time (ppoll on no
  // descriptors), so a server without networking does not spin.
  const int r = Sys_PollSockets(pfd, n, microseconds);
  if (r < 0) {
    // A signal that interrupts the wait is normal and is reported to the caller simply as no
    // packets.
    if (Sys_SocketError() != EINTR) {
      NET_NoteError();
      Com_Printf("^3Warning: select() syscall failed: %s\n", NET_ErrorString());
    }
    return 1;
  }
  if (r == 0) {
    return 1;
  }
  bool ready[3] = {false, false, false};
  for (int k = 0; k < n; k++) {
    // A pending error also counts as ready. Reading the socket fetches and clears it; ignored, it
    // would make every later poll return at once.
    if (pfd[k].revents & (POLLIN | POLLERR)) {
      ready[slot[k]] = true;
    }
  }
  NET_GetPacket(ready);
  return 0;
}

// ---------------------------------------------------------------- configuration
static bool NET_GetCvars(void) {
  const bool dedicated = Cvar_VariableIntegerValue("dedicated") != 0;
  bool modified = false;

  // A dedicated server starts with IPv4 only, other programs with both families. The range 0 to 15
  // covers the four option bits.
  nip.net_enabled = Cvar_Get("net_enabled", dedicated ? "1" : "3",
                             CVAR_ARCHIVE_ND | CVAR_LATCH | CVAR_NORESTART);
  Cvar_CheckRange(nip.net_enabled, "0", "15", CV_INTEGER);
  Cvar_SetDescription(nip.net_enabled,
                      "Networking options, bitmask:\n 1 - enable IPv4\n 2 - enable IPv6\n 4 - "
                      "prioritize IPv6 connections over IPv4\n 8 - disable IPv6 multicast");
  modified |= nip.net_enabled->modified;
  nip.net_enabled->modified = false;

  nip.net_ip = Cvar_Get("net_ip", "0.0.0.0", CVAR_LATCH);
  modified |= nip.net_ip->modified;
  nip.net_ip->modified = false;

  nip.net_ip6 = Cvar_Get("net_ip6", "::", CVAR_LATCH);
  modified |= nip.net_ip6->modified;
  nip.net_ip6->modified = false;

  nip.net_port = Cvar_Get("net_port", "27960", CVAR_LATCH | CVAR_NORESTART);
  Cvar_CheckRange(nip.net_port, "0", "65535", CV_INTEGER);
  modified |= nip.net_port->modified;
  nip.net_port->modified = false;

  nip.net_port6 = Cvar_Get("net_port6", "27960", CVAR_LATCH | CVAR_NORESTART);
  Cvar_CheckRange(nip.net_port6, "0", "65535", CV_INTEGER);
  modified |= nip.net_port6->modified;
  nip.net_port6->modified = false;

  nip.net_mcast6addr = Cvar_Get("net_mcast6addr", "ff04::5c1d:3e07:a2b4:19f6",
                                CVAR_ARCHIVE_ND | CVAR_LATCH);
  modified |= nip.net_mcast6addr->modified;
  nip.net_mcast6addr->modified = false;

  nip.net_mcast6iface = Cvar_Get("net_mcast6iface", "0", CVAR_ARCHIVE_ND | CVAR_LATCH);
  modified |= nip.net_mcast6iface->modified;
  nip.net_mcast6iface->modified = false;

  nip.net_socksEnabled = Cvar_Get("net_socksEnabled", "0", CVAR_ARCHIVE_ND | CVAR_LATCH);
  Cvar_CheckRange(nip.net_socksEnabled, "0", "1", CV_INTEGER);
  modified |= nip.net_socksEnabled->modified;
  nip.net_socksEnabled->modified = false;

  nip.net_socksServer = Cvar_Get("net_socksServer", "", CVAR_ARCHIVE_ND | CVAR_LATCH);
  modified |= nip.net_socksServer->modified;
  nip.net_socksServer->modified = false;

  nip.net_socksPort = Cvar_Get("net_socksPort", "1080", CVAR_ARCHIVE_ND | CVAR_LATCH);
  Cvar_CheckRange(nip.net_socksPort, "0", "65535", CV_INTEGER);
  modified |= nip.net_socksPort->modified;
  nip.net_socksPort->modified = false;

  nip.net_socksUsername = Cvar_Get("net_socksUsername", "", CVAR_ARCHIVE_ND | CVAR_LATCH);
  modified |= nip.net_socksUsername->modified;
  nip.net_socksUsername->modified = false;

  // Private: game modules may neither read nor set it.
  nip.net_socksPassword =
      Cvar_Get("net_socksPassword", "", CVAR_ARCHIVE_ND | CVAR_LATCH | CVAR_PRIVATE);
  Cvar_SetDescription(nip.net_socksPassword,
                      "Password for the SOCKS 5 proxy. Stored in clear text in the "
                      "configuration file.");
  modified |= nip.net_socksPassword->modified;
  nip.net_socksPassword->modified = false;

  // Not part of the result: NET_ReadSocket reads the value for each packet, so a change takes
  // effect without reopening any socket.
  nip.net_dropsim = Cvar_Get("net_dropsim", "", CVAR_TEMP);

  return modified;
}

// Closes whatever is open and marks it closed, so calling it again does no harm.
static void NET_CloseSockets(void) {
  if (nip.ipSocket != -1) {
    Sys_CloseSocket(nip.ipSocket);
    nip.ipSocket = -1;
  }
  // Must come before the IPv6 socket: once ip6Socket is -1 the comparison could no longer tell a
  // shared descriptor, and it would be closed twice.
  if (nip.multicast6Socket != -1) {
    if (nip.multicast6Socket != nip.ip6Socket) {
      Sys_CloseSocket(nip.multicast6Socket);
    }
    nip.multicast6Socket = -1;
  }
  if (nip.ip6Socket != -1) {
    Sys_CloseSocket(nip.ip6Socket);
    nip.ip6Socket = -1;
  }
  if (nip.socksSocket != -1) {
    Sys_CloseSocket(nip.socksSocket);
    nip.socksSocket = -1;
  }
  nip.usingSocks = false;
}

// Opens the enabled families, each with its own search for a free port. It expects all sockets to
// be closed already, since it overwrites the descriptors.
static void NET_OpenIP(void) {
  NET_GetLocalAddress();
  const int enabled = nip.net_enabled->integer;
  int err = 0;
  if (enabled & NET_ENABLEV6) {
    const int port6 = nip.net_port6->integer;
    // Several programs on one machine can start with the same setting and take successive ports.
    // From 27960 the tries run to 27969; from 65530 they stop at 65535 after six.
    for (int i = 0; i < NUM_SERVER_PORTS && port6 + i <= 65535; i++) {
      nip.ip6Socket = NET_IP6Socket(nip.net_ip6->string, port6 + i, &nip.boundto, &err);
      if (nip.ip6Socket != -1) {
        // The port really taken is written back so that others can read it. Clearing the mark
        // keeps this write from looking like a user's change at the next NET_Config.
        Cvar_SetIntegerValue("net_port6", port6 + i);
        nip.net_port6->modified = false;
        break;
      }
      // The system lacks this address family altogether, so no other port would help.
      if (err == EAFNOSUPPORT) {
        break;
      }
    }
    if (nip.ip6Socket == -1) {
      Com_Printf("WARNING: Couldn't bind to a v6 ip address.\n");
    }
  }
  if (enabled & NET_ENABLEV4) {
    const int port = nip.net_port->integer;
    for (int i = 0; i < NUM_SERVER_PORTS && port + i <= 65535; i++) {
      nip.ipSocket = NET_IPSocket(nip.net_ip->string, port + i, &err);
      if (nip.ipSocket != -1) {
        Cvar_SetIntegerValue("net_port", port + i);
        nip.net_port->modified = false;
        // The proxy is contacted only after the bind, because the relay request has to name the
        // local port that was finally taken.
        if (nip.net_socksEnabled->integer) {
          NET_OpenSocks(port + i);
        }
        break;
      }
      if (err == EAFNOSUPPORT) {
        break;
      }
    }
    if (nip.ipSocket == -1) {
      Com_Printf("WARNING: Couldn't bind to a v4 ip address.\n");
    }
  }
  NET_SetMulticast6();
}

// Compares the request with the current state. Off to on starts, on to off stops, on to on reopens
// the sockets only if a setting changed, and off to off leaves them alone. "net_enabled" 0 turns
// every request into off.
void NET_Config(bool enableNetworking) {
  const bool modified = NET_GetCvars();
  bool stop;
  bool start;
  if (!nip.net_enabled->integer) {
    enableNetworking = false;
  }
  if (enableNetworking == nip.networkingEnabled) {
    if (enableNetworking && modified) {
      stop = true;
      start = true;
    } else {
      stop = false;
      start = false;
    }
  } else {
    stop = !enableNetworking;
    start = enableNetworking;
    nip.networkingEnabled = enableNetworking;
  }
  // With networking disabled by the setting, the sockets are closed even if the recorded state was
  // already off.
  if (!nip.net_enabled->integer && !start) {
    stop = true;
  }
  // Stopping comes before starting, so that a reopen can bind the same ports again.
  if (stop) {
    NET_CloseSockets();
  }
  if (start && nip.net_enabled->integer) {
    NET_OpenIP();
  }
}

// Asks for networking to be on, so with unchanged settings and networking already running the
// sockets stay as they are.
void NET_Restart_f(void) { NET_Config(true); }

void NET_Init(void) {
  Com_DPrintf("Socket layer initialized\n");
  // The recorded state starts as off, so this first call opens the sockets unless "net_enabled" is
  // 0.
  NET_Config(true);
  Cmd_AddCommand("net_restart", NET_Restart_f);
}
