// The server browser: the local, global and favourite lists the UI module reads and
// edits, their cache file, the ping slots and the status records.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/net/net.h"

#define MAX_OTHER_SERVERS 128
#define MAX_GLOBAL_SERVERS 4096
#define MAX_PINGREQUESTS 32
#define MAX_SERVERSTATUSREQUESTS 16
#define SERVER_CACHE_FILE "servercache.dat"

// One browser entry; stored byte for byte in the cache file, so its layout is fixed.
typedef struct {
  netadr_t adr;
  char hostName[32];
  char mapName[32];
  char game[32];
  int32_t netType;
  int32_t gameType;
  int32_t clients;
  int32_t bots;
  int32_t maxClients;
  int32_t minPing;
  int32_t maxPing;
  int32_t ping;
  int32_t visible;
  int32_t punkbuster;
  int32_t auth;
  int32_t password;
  char modversion[32];
  int32_t humanPlayers;
  int32_t needPass;
} serverInfo_t;

static_assert(sizeof(netadr_t) == 28, "netadr_t is stored in the server cache");
static_assert(offsetof(netadr_t, port) == 20 && offsetof(netadr_t, scope_id) == 24,
              "netadr_t layout");
static_assert(sizeof(serverInfo_t) == 212, "serverInfo_t is stored in the server cache");
static_assert(offsetof(serverInfo_t, hostName) == 28 && offsetof(serverInfo_t, mapName) == 60 &&
                  offsetof(serverInfo_t, game) == 92 && offsetof(serverInfo_t, netType) == 124 &&
                  offsetof(serverInfo_t, ping) == 152 && offsetof(serverInfo_t, visible) == 156 &&
                  offsetof(serverInfo_t, password) == 168 &&
                  offsetof(serverInfo_t, modversion) == 172 &&
                  offsetof(serverInfo_t, humanPlayers) == 204 &&
                  offsetof(serverInfo_t, needPass) == 208,
              "serverInfo_t field offsets");

typedef struct {
  int32_t numlocalservers;
  serverInfo_t localServers[MAX_OTHER_SERVERS];
  int32_t numglobalservers;  // -1 while a master query waits for its first answer
  serverInfo_t globalServers[MAX_GLOBAL_SERVERS];
  int32_t numGlobalServerAddresses;
  netadr_t globalServerAddresses[MAX_GLOBAL_SERVERS];
  int32_t numfavoriteservers;
  serverInfo_t favoriteServers[MAX_OTHER_SERVERS];
  int32_t pingUpdateSource;
} serverLists_t;

extern serverLists_t clb;

// The list a UI source number names (0 local, 1 and 2 global, 3 favourites); null for
// any other, with its capacity and count.
serverInfo_t *CL_ServerList(int source, int *capacity, int32_t **count);

void CL_ServerInfoText(int source, int n, char *buffer, int size);
int CL_AddServer(int source, const char *name, const char *address);
void CL_RemoveServer(int source, const char *address);
void CL_MarkServerVisible(int source, int n, int visible);
void CL_ResetServerPings(int source);
int CL_ServerPing(int source, int n);
int CL_ServerIsVisible(int source, int n);
int CL_CompareServers(int source, int sortKey, int reverse, int s1, int s2);
void CL_LoadServerCache(void);
void CL_SaveServerCache(void);

// Ping slots and status records the UI polls.
int CL_GetPingQueueCount(void);
void CL_ClearPing(int n);
void CL_GetPing(int n, char *buffer, int size, int32_t *pingTime);
void CL_GetPingInfo(int n, char *buffer, int size);
int CL_UpdateVisiblePings(int source);
int CL_ServerStatus(const char *address, char *buffer, int size);
void CL_SetServerInfoByAddress(const netadr_t *from, const char *info, int ping);

// Answers CL_PacketEvent hands over.
void CL_ServerInfoPacket(const netadr_t *from, msg_t *msg);
void CL_ServerStatusResponse(const netadr_t *from, msg_t *msg);
void CL_ServersResponsePacket(const netadr_t *from, msg_t *msg, bool extended);

// "ping", "localservers", "globalservers", "serverstatus".
void CL_InitBrowserCommands(void);
