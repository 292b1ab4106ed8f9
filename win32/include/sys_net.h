// The socket headers of the network layer: Winsock, with the few names the POSIX
// socket interface has and Winsock lacks.
#pragma once

#include <winsock2.h>
#include <ws2tcpip.h>

#include <cerrno>

typedef unsigned short sa_family_t;
// Winsock sockets are never inherited by programs the engine starts, and a send on a
// broken connection fails without a signal: both flags have no Windows form.
#ifndef SOCK_CLOEXEC
#define SOCK_CLOEXEC 0
#endif
#ifndef MSG_NOSIGNAL
#define MSG_NOSIGNAL 0
#endif

// Socket failures the C run time has no errno value for keep their Winsock numbers.
#ifndef ESOCKTNOSUPPORT
#define ESOCKTNOSUPPORT WSAESOCKTNOSUPPORT
#endif
#ifndef EPFNOSUPPORT
#define EPFNOSUPPORT WSAEPFNOSUPPORT
#endif
#ifndef ESHUTDOWN
#define ESHUTDOWN WSAESHUTDOWN
#endif
#ifndef ETOOMANYREFS
#define ETOOMANYREFS WSAETOOMANYREFS
#endif
#ifndef EHOSTDOWN
#define EHOSTDOWN WSAEHOSTDOWN
#endif
