// The server browser's lists as the UI module sees them, and the cache file that keeps
// the global and favourite lists between runs.
#include "client/cl_browser.h"

#include <cstring>

#include "client/cl_local.h"
#include "common/core/sys.h"
#include "common/files/files.h"

// Keeps the local, global and favourite server lists in one shared record, clb, and gives callers
// access to them by source number and index. Console commands and the ping pass send queries, and
// the packet handlers match the replies by address against ping slots, status records and the
// queried masters before storing anything. A ping reply goes into its slot and from there into
// each list entry with that address, while a master's reply appends new entries that wait to be
// pinged. A global count of -1 means that a master was asked and has not answered yet, so code
// that indexes by the count has to rule it out first. The cache functions write and read the
// global and favourite arrays as raw memory behind a small header.
serverLists_t clb;

namespace {

// The cache holds both whole arrays after three words: the counts and this size.
const int32_t kCacheArraysSize =
    (int32_t)(sizeof(clb.globalServers) + sizeof(clb.favoriteServers));
// The arrays go to the cache file byte for byte, so their size is part of the file format. A
// change to serverInfo_t or to the array limits stops the build here instead of silently changing
// what the file holds.
static_assert(sizeof(clb.globalServers) + sizeof(clb.favoriteServers) == 895488,
              "server cache arrays");

// Compares instead of subtracting, because a difference such as -2147483648 - 1 would overflow and
// could give the wrong sign.
int CL_CompareInts(int a, int b) { return a < b ? -1 : (a > b ? 1 : 0); }

}  // namespace

// Hands out the count by pointer so that callers can change it. Sources 1 and 2 share the global
// array and its count. For an unknown source the list and the count pointer are both null, so test
// the list before reading through count.
serverInfo_t *CL_ServerList(int source, int *capacity, int32_t **count) {
  switch (source) {
    case 0:
      *capacity = MAX_OTHER_SERVERS;
      *count = &clb.numlocalservers;
      return clb.localServers;
    case 1:
    case 2:
      *capacity = MAX_GLOBAL_SERVERS;
      *count = &clb.numglobalservers;
      return clb.globalServers;
    case 3:
      *capacity = MAX_OTHER_SERVERS;
      *count = &clb.numfavoriteservers;
      return clb.favoriteServers;
    default:
      *capacity = 0;
      *count = nullptr;
      return nullptr;
  }
}

namespace {

// Entry n of a source's list, or null when the source is unknown or n lies outside.
serverInfo_t *CL_ServerEntry(int source, int n) {
  int capacity;
  int32_t *count;
  serverInfo_t *list = CL_ServerList(source, &capacity, &count);
  // The limit is the array's capacity, not the current count, so an index past the listed servers
  // still yields an entry with whatever that slot holds.
  if (!list || n < 0 || n >= capacity) {
    return nullptr;
  }
  return &list[n];
}

}  // namespace

// Builds the info string in a local buffer of fixed size and then copies it, cut to the caller's
// size. An unknown source or index gives an empty string, and a size below 1 leaves the buffer
// untouched.
void CL_ServerInfoText(int source, int n, char *buffer, int size) {
  if (size < 1) {
    return;
  }
  const serverInfo_t *server = CL_ServerEntry(source, n);
  if (!server) {
    buffer[0] = '\0';
    return;
  }
  char info[MAX_STRING_CHARS];
  // Info_SetValueForKey edits an existing string, so the buffer has to be a terminated empty one
  // before the first key goes in.
  info[0] = '\0';
  char number[16];
#define SET_TEXT(key, value) Info_SetValueForKey(info, sizeof(info), key, value)
// Both steps sit in one comma expression, so the macro acts as a single statement. The shared
// number buffer can be reused at once because its text is put into info before the next call; 16
// bytes hold even "-2147483648".
#define SET_INT(key, value) \
  (Com_sprintf(number, sizeof(number), "%i", (int)(value)), SET_TEXT(key, number))
  SET_TEXT("hostname", server->hostName);
  SET_TEXT("mapname", server->mapName);
  SET_INT("clients", server->clients);
  SET_INT("bots", server->bots);
  SET_INT("sv_maxclients", server->maxClients);
  SET_INT("ping", server->ping);
  SET_INT("minping", server->minPing);
  SET_INT("maxping", server->maxPing);
  SET_TEXT("game", server->game);
  SET_INT("gametype", server->gameType);
  SET_INT("nettype", server->netType);
  SET_TEXT("addr", NET_AdrToStringWithPort(&server->adr));
  SET_INT("punkbuster", server->punkbuster);
  SET_INT("g_needpass", server->needPass);
  SET_INT("g_humanplayers", server->humanPlayers);
  SET_INT("auth", server->auth);
  SET_INT("password", server->password);
  SET_TEXT("modversion", server->modversion);
#undef SET_INT
#undef SET_TEXT
  Y_strncpyz(buffer, info, size);
}

// Returns 1 when the server was added, 0 when its address is listed already, and -1 when the
// source is unknown, the list is full or it still waits for a master.
int CL_AddServer(int source, const char *name, const char *address) {
  int capacity;
  int32_t *count;
  serverInfo_t *list = CL_ServerList(source, &capacity, &count);
  // The test for a negative count matters for the global list: at -1 the new entry would be
  // written in front of the array.
  if (!list || *count < 0 || *count >= capacity) {
    return -1;
  }
  netadr_t adr;
  memset(&adr, 0, sizeof(adr));
  NET_StringToAdr(address, &adr, ADR_UNSPEC);
  for (int i = 0; i < *count; i++) {
    if (NET_CompareAdr(&list[i].adr, &adr)) {
      return 0;
    }
  }
  serverInfo_t *entry = &list[*count];
  entry->adr = adr;
  Y_strncpyz(entry->hostName, name, sizeof(entry->hostName));
  entry->visible = 1;
  (*count)++;
  return 1;
}

// Removes the first entry with this address and keeps the order of the rest. An address that is
// not listed changes nothing.
void CL_RemoveServer(int source, const char *address) {
  int capacity;
  int32_t *count;
  serverInfo_t *list = CL_ServerList(source, &capacity, &count);
  if (!list) {
    return;
  }
  netadr_t adr;
  memset(&adr, 0, sizeof(adr));
  NET_StringToAdr(address, &adr, ADR_UNSPEC);
  // Keeps the scan and the move inside the array. A waiting global list has a count of -1, so the
  // loop doesn't run.
  const int used = *count < capacity ? *count : capacity;
  for (int i = 0; i < used; i++) {
    if (NET_CompareAdr(&list[i].adr, &adr)) {
      // The ranges overlap, hence memmove. With 5 used entries and a match at index 1, the 3
      // entries behind it move down by one; a match at the last index moves nothing.
      memmove(&list[i], &list[i + 1], (size_t)(used - i - 1) * sizeof(serverInfo_t));
      (*count)--;
      return;
    }
  }
}

// An index of -1 marks the whole array, including slots beyond the current count. Other indices
// outside the array are ignored.
void CL_MarkServerVisible(int source, int n, int visible) {
  int capacity;
  int32_t *count;
  serverInfo_t *list = CL_ServerList(source, &capacity, &count);
  if (!list) {
    return;
  }
  if (n == -1) {
    for (int i = 0; i < capacity; i++) list[i].visible = visible;
  } else if (n >= 0 && n < capacity) {
    list[n].visible = visible;
  }
}

// Sets the whole array to -1, the value that makes CL_UpdateVisiblePings query a visible entry
// again.
void CL_ResetServerPings(int source) {
  int capacity;
  int32_t *count;
  serverInfo_t *list = CL_ServerList(source, &capacity, &count);
  for (int i = 0; list && i < capacity; i++) list[i].ping = -1;
}

int CL_ServerPing(int source, int n) {
  const serverInfo_t *server = CL_ServerEntry(source, n);
  // An entry that can't be reached reads as -1, the same as one not pinged yet.
  return server ? server->ping : -1;
}

int CL_ServerIsVisible(int source, int n) {
  const serverInfo_t *server = CL_ServerEntry(source, n);
  return server ? server->visible : 0;
}

// Orders two entries of one list by the chosen column: below 0 puts s1 first, above 0 puts s2
// first. A bad index or an unknown sort key makes the two equal, so a sort leaves them as they
// are.
int CL_CompareServers(int source, int sortKey, int reverse, int s1, int s2) {
  const serverInfo_t *a = CL_ServerEntry(source, s1);
  const serverInfo_t *b = CL_ServerEntry(source, s2);
  if (!a || !b) {
    return 0;
  }
  int result;
  switch (sortKey) {
    case 0:
      result = Y_stricmp(a->hostName, b->hostName);
      break;
    case 1:
      result = Y_stricmp(a->mapName, b->mapName);
      break;
    case 2:
      result = CL_CompareInts(a->clients, b->clients);
      break;
    case 3:
      result = CL_CompareInts(a->gameType, b->gameType);
      break;
    case 4:
      result = CL_CompareInts(a->ping, b->ping);
      break;
    default:
      return 0;
  }
  if (reverse) {
    // Flips the sign by cases, which also brings any size of result down to -1, 0 or 1.
    return result > 0 ? -1 : (result < 0 ? 1 : 0);
  }
  return result;
}

static void CL_CheckCachedAddresses(serverInfo_t *servers, int count) {
  for (int i = 0; i < count; i++) {
    int32_t kind;
    // Copies the word out as an integer because the file may hold a value that the enum type
    // doesn't have, and reading that through the enum is not defined.
    memcpy(&kind, &servers[i].adr.type, sizeof(kind));
    if (kind < ADR_BAD || kind > ADR_UNSPEC) {
      kind = ADR_BAD;
      memcpy(&servers[i].adr.type, &kind, sizeof(kind));
    }
  }
}

// Fills the global and favourite lists from the cache, or leaves both empty when the file is
// absent, too short or doesn't fit this build's array sizes.
void CL_LoadServerCache(void) {
  // Cleared before the file is opened, so each early return leaves empty lists.
  clb.numglobalservers = clb.numfavoriteservers = clb.numGlobalServerAddresses = 0;
  fileHandle_t f = 0;
  const int length = FS_Home_FOpenFileRead(SERVER_CACHE_FILE, &f);
  if (!f) {
    return;
  }
  // The header alone takes 12 bytes, three 32-bit words.
  if (length < 12) {
    FS_FCloseFile(f);
    return;
  }
  // Starts at zero so that a read which delivers nothing fails the size comparison below.
  int32_t head[3] = {0, 0, 0};
  FS_Read(head, sizeof(head), f);
  // counts outside the arrays would send every later list call past their ends
  if (head[2] == kCacheArraysSize && head[0] >= 0 && head[0] <= MAX_GLOBAL_SERVERS &&
      head[1] >= 0 && head[1] <= MAX_OTHER_SERVERS &&
      FS_Read(clb.globalServers, sizeof(clb.globalServers), f) ==
          (int)sizeof(clb.globalServers) &&
      FS_Read(clb.favoriteServers, sizeof(clb.favoriteServers), f) ==
          (int)sizeof(clb.favoriteServers)) {
    // The counts are set only after both arrays came in whole, so they can't cover entries that
    // were not read.
    clb.numglobalservers = head[0];
    clb.numfavoriteservers = head[1];
    // an address kind the file made up is read as its raw word and becomes no address
    CL_CheckCachedAddresses(clb.globalServers, MAX_GLOBAL_SERVERS);
    CL_CheckCachedAddresses(clb.favoriteServers, MAX_OTHER_SERVERS);
  } else {
    // a refused or cut-short file leaves nothing half read behind
    memset(clb.globalServers, 0, sizeof(clb.globalServers));
    memset(clb.favoriteServers, 0, sizeof(clb.favoriteServers));
  }
  FS_FCloseFile(f);
}

// Writes the header, the global array and the favourite array in the order CL_LoadServerCache
// reads them. Whole arrays are written whatever the counts are, so the file's length stays the
// same.
void CL_SaveServerCache(void) {
  const fileHandle_t f = FS_FOpenFileWrite(SERVER_CACHE_FILE);
  if (!f) {
    return;
  }
  // a list still waiting for its master's first answer is saved empty
  const int32_t head[3] = {clb.numglobalservers < 0 ? 0 : clb.numglobalservers,
                           clb.numfavoriteservers, kCacheArraysSize};
  FS_Write(head, sizeof(head), f);
  FS_Write(clb.globalServers, sizeof(clb.globalServers), f);
  FS_Write(clb.favoriteServers, sizeof(clb.favoriteServers), f);
  FS_FCloseFile(f);
}

// ---- ping slots, status records and the queries that fill the lists ----

namespace {

// One query in flight. A nonzero port with time 0 is waiting for its reply; a nonzero port with
// time 1 or more has been answered, and info holds the reply.
typedef struct {
  netadr_t adr;  // a port of 0 marks the slot free
  // Send time in milliseconds from CL_Now.
  int32_t start;
  int32_t time;  // 0 while waiting
  char info[MAX_INFO_STRING];
} ping_t;

// One "getstatus" exchange, shared by the console command and by CL_ServerStatus, which polls it.
typedef struct {
  // The reply joined into one string with backslashes between its lines.
  char string[BIG_INFO_STRING];
  netadr_t address;
  int32_t time;
  // Send time set by CL_ServerStatus, used for resending and for finding the oldest record. It
  // goes back to 0 once the text is handed out, which makes the record the first choice by age.
  int32_t startTime;
  // 1 from the sending of a query until its reply has been stored.
  int32_t pending;
  // 1 when the reply is to be printed to the console as it arrives.
  int32_t print;
  // 1 when nobody needs the text any more, so the record may go to another address.
  int32_t retrieved;
} serverStatus_t;

ping_t cl_pinglist[MAX_PINGREQUESTS];
serverStatus_t cl_serverStatusList[MAX_SERVERSTATUSREQUESTS];

// Which addresses a master query has listed: chained records hashed over the address.
#define DUP_BUCKETS 1024
typedef struct dupRecord_s {
  netadr_t adr;
  struct dupRecord_s *next;
} dupRecord_t;
// The records come from this fixed pool and are never freed singly; CL_ClearDuplicates gives them
// all back at once.
dupRecord_t dupPool[MAX_GLOBAL_SERVERS];
dupRecord_t *dupBuckets[DUP_BUCKETS];
int dupUsed;

// Masters a "globalservers" query went to since the last one: only they may fill the list.
#define MAX_MASTER_SERVERS 5
netadr_t queriedMasters[MAX_MASTER_SERVERS];
int numQueriedMasters;

int CL_Now(void) { return Sys_Milliseconds(); }

// Hashes the address bytes without the port, so servers on one host share a chain. Address kinds
// other than IPv4 and IPv6 all go into bucket 0.
unsigned CL_AdrHash(const netadr_t *adr) {
  int length;
  if (adr->type == ADR_IP) {
    length = 4;
  } else if (adr->type == ADR_IP6) {
    length = 16;
  } else {
    return 0;
  }
  uint32_t h = 0;
  for (int i = 0; i < length; i++) h = h * 101 + adr->ip6[i];
  // Folds the upper half into the lower before masking, so the high bits count too. The mask of
  // 1023 works because the bucket count is a power of two.
  return (h ^ (h >> 16)) & (DUP_BUCKETS - 1);
}

// Both resets belong together: with the pool rewound but the buckets kept, old chains would run
// through records that are being handed out again.
void CL_ClearDuplicates(void) {
  memset(dupBuckets, 0, sizeof(dupBuckets));
  dupUsed = 0;
}

// True when the address was listed already; otherwise it is recorded (while room lasts).
bool CL_SeenBefore(const netadr_t *adr) {
  const unsigned bucket = CL_AdrHash(adr);
  for (const dupRecord_t *r = dupBuckets[bucket]; r; r = r->next) {
    if (NET_CompareAdr(&r->adr, adr)) return true;
  }
  // With the pool used up, a new address is still reported as unseen but not remembered.
  if (dupUsed < MAX_GLOBAL_SERVERS) {
    dupRecord_t *r = &dupPool[dupUsed++];
    r->adr = *adr;
    r->next = dupBuckets[bucket];
    dupBuckets[bucket] = r;
  }
  return false;
}

void CL_InitServerEntry(serverInfo_t *server, const netadr_t *adr) {
  // The visible flag is set from outside through CL_MarkServerVisible, so it has to survive the
  // clearing of the entry.
  const int32_t visible = server->visible;
  memset(server, 0, sizeof(*server));
  server->adr = *adr;
  server->ping = -1;
  server->visible = visible;
}

void CL_SetServerInfo(serverInfo_t *server, const char *info, int ping) {
  // Without an info string only the ping changes and the details known so far stay.
  if (info) {
    server->clients = atoi(Info_ValueForKey(info, "clients"));
    Y_strncpyz(server->hostName, Info_ValueForKey(info, "hostname"), sizeof(server->hostName));
    Y_strncpyz(server->mapName, Info_ValueForKey(info, "mapname"), sizeof(server->mapName));
    server->maxClients = atoi(Info_ValueForKey(info, "sv_maxclients"));
    Y_strncpyz(server->game, Info_ValueForKey(info, "game"), sizeof(server->game));
    server->gameType = atoi(Info_ValueForKey(info, "gametype"));
    server->netType = atoi(Info_ValueForKey(info, "nettype"));
    server->minPing = atoi(Info_ValueForKey(info, "minping"));
    server->maxPing = atoi(Info_ValueForKey(info, "maxping"));
    server->punkbuster = atoi(Info_ValueForKey(info, "punkbuster"));
    server->auth = atoi(Info_ValueForKey(info, "auth"));
    server->password = atoi(Info_ValueForKey(info, "password"));
    server->bots = atoi(Info_ValueForKey(info, "bots"));
    Y_strncpyz(server->modversion, Info_ValueForKey(info, "modversion"),
               sizeof(server->modversion));
    server->humanPlayers = atoi(Info_ValueForKey(info, "g_humanplayers"));
    server->needPass = atoi(Info_ValueForKey(info, "g_needpass"));
  }
  server->ping = ping;
}

void CL_SendGetinfo(const netadr_t *to) { NET_OutOfBandPrint(NETSRC_CLIENT, to, "getinfo xxx"); }

// The family option of "ping" and "serverstatus"; the address is the last argument.
netadrtype_t CL_FamilyArgument(void) {
  // With a single argument there is no option, so either address family will do.
  if (Cmd_Argc() != 3) return ADR_UNSPEC;
  if (!strcmp(Cmd_Argv(1), "-4")) return ADR_IP;
  if (!strcmp(Cmd_Argv(1), "-6")) return ADR_IP6;
  Com_Printf("warning: only -4 or -6 as address type understood.\n");
  return ADR_UNSPEC;
}

// Picks the record for an address: first the one that already holds it, then one whose text was
// retrieved, then the one with the earliest start time. The result is never null but may belong to
// another server, so callers compare or overwrite its address.
serverStatus_t *CL_GetServerStatus(const netadr_t *from) {
  for (serverStatus_t &s : cl_serverStatusList) {
    if (NET_CompareAdr(from, &s.address)) return &s;
  }
  for (serverStatus_t &s : cl_serverStatusList) {
    if (s.retrieved) return &s;
  }
  serverStatus_t *oldest = &cl_serverStatusList[0];
  for (serverStatus_t &s : cl_serverStatusList) {
    if (s.startTime < oldest->startTime) oldest = &s;
  }
  return oldest;
}

// Sends "getinfo" to one server and occupies a ping slot for it. The reply is matched in
// CL_ServerInfoPacket.
void CL_Ping_f(void) {
  if (Cmd_Argc() != 2 && Cmd_Argc() != 3) {
    Com_Printf("usage: ping [-4|-6] <server>\n");
    return;
  }
  const netadrtype_t family = CL_FamilyArgument();
  netadr_t to;
  memset(&to, 0, sizeof(to));
  if (!NET_StringToAdr(Cmd_Argv(Cmd_Argc() - 1), &to, family)) {
    return;
  }
  const int now = CL_Now();
  ping_t *slot = nullptr;
  for (ping_t &p : cl_pinglist) {
    // A slot can be taken when it is free, when it has waited 500 ms without a reply, or when its
    // reply took 500 ms or longer.
    if (!p.adr.port || (!p.time && now - p.start >= 500) || (p.time && p.time >= 500)) {
      slot = &p;
      break;
    }
  }
  if (!slot) {
    // With no such slot, the one with the earliest send time is given up.
    slot = &cl_pinglist[0];
    for (ping_t &p : cl_pinglist) {
      if (p.start < slot->start) slot = &p;
    }
  }
  memset(slot, 0, sizeof(*slot));
  slot->adr = to;
  slot->start = now;
  // The null info leaves names and counts alone and sets the ping to 0 in each list entry with
  // this address.
  CL_SetServerInfoByAddress(&to, nullptr, 0);
  CL_SendGetinfo(&to);
}

// Empties the local list, then asks the local network by broadcast and multicast. The servers that
// answer are added by CL_ServerInfoPacket.
void CL_LocalServers_f(void) {
  Com_Printf("Scanning for servers on the local network...\n");
  clb.numlocalservers = 0;
  // Source 0 is what lets CL_ServerInfoPacket add servers that no ping slot is waiting for.
  clb.pingUpdateSource = 0;
  for (serverInfo_t &s : clb.localServers) {
    const int32_t visible = s.visible;
    memset(&s, 0, sizeof(s));
    s.visible = visible;
  }
  // Four 0xff bytes mark a packet outside any connection. None of them is zero, so strlen counts
  // them too: 4 + 11 = 15 bytes.
  static const char message[] = "\xff\xff\xff\xffgetinfo xxx";
  for (int pass = 0; pass < 2; pass++) {  // a packet may be lost
    // Tries four consecutive ports, as several servers may run on one machine. With two passes and
    // two address kinds that makes 16 packets.
    for (int port = PORT_SERVER; port < PORT_SERVER + 4; port++) {
      netadr_t to;
      memset(&to, 0, sizeof(to));
      to.port = BigShort((int16_t)port);
      to.type = ADR_BROADCAST;
      NET_SendPacket(NETSRC_CLIENT, (int)strlen(message), message, &to);
      to.type = ADR_MULTICAST6;
      NET_SendPacket(NETSRC_CLIENT, (int)strlen(message), message, &to);
    }
  }
}

// Asks one master server for its list, or with master 0 queues one such query for each sv_master
// cvar that is set. The keywords after the protocol are passed on to the master.
void CL_GlobalServers_f(void) {
  const int master = Cmd_Argc() >= 3 ? atoi(Cmd_Argv(1)) : -1;
  if (Cmd_Argc() < 3 || master < 0 || master > MAX_MASTER_SERVERS) {
    Com_Printf("usage: globalservers <master# 0-%d> <protocol> [keywords]\n", MAX_MASTER_SERVERS);
    return;
  }
  if (master == 0) {
    int sent = 0;
    // Emptied before the queued commands run; each of them then adds its own master to the set.
    numQueriedMasters = 0;
    for (int i = 1; i <= MAX_MASTER_SERVERS; i++) {
      char cvarName[16];
      Com_sprintf(cvarName, sizeof(cvarName), "sv_master%d", i);
      if (Cvar_VariableString(cvarName)[0]) {
        char text[MAX_STRING_CHARS];
        // Each command ends in a newline, which keeps it apart from the next one in the command
        // buffer.
        Com_sprintf(text, sizeof(text), "globalservers %d %s %s\n", i, Cmd_Argv(2),
                    Cmd_ArgsFrom(3));
        Cbuf_AddText(text);
        sent++;
      }
    }
    if (!sent) Com_Printf("CL_GlobalServers_f: Error: No master server addresses.\n");
    return;
  }
  char cvarName[16];
  Com_sprintf(cvarName, sizeof(cvarName), "sv_master%d", master);
  const char *name = Cvar_VariableString(cvarName);
  if (!name[0]) {
    Com_Printf("CL_GlobalServers_f: Error: No master server address given.\n");
    return;
  }
  netadr_t to;
  memset(&to, 0, sizeof(to));
  const int resolved = NET_StringToAdr(name, &to, ADR_UNSPEC);
  if (!resolved) {
    Com_Printf("CL_GlobalServers_f: Error: could not resolve address of master %s\n", name);
    return;
  }
  if (resolved == 2) to.port = BigShort(27900);
  Com_Printf("Requesting servers from %s (%s)...\n", name, NET_AdrToStringWithPort(&to));
  // Marks the list as waiting. The old entries stay in the array until the first accepted reply
  // sets the count to 0.
  clb.numglobalservers = -1;
  clb.pingUpdateSource = 2;
  // a run of master-0 queries collects every master; a single query names its own
  bool known = false;
  for (int i = 0; i < numQueriedMasters; i++) known |= NET_CompareAdr(&queriedMasters[i], &to);
  if (!known) {
    // A master asked again takes no second place. When the set is full, it starts over with this
    // master as its first member.
    if (numQueriedMasters == MAX_MASTER_SERVERS) numQueriedMasters = 0;
    queriedMasters[numQueriedMasters++] = to;
  }
  char command[MAX_STRING_CHARS];
  if (to.type == ADR_IP6 || to.type == ADR_MULTICAST6) {
    // With IPv4 enabled the request names no family; otherwise it adds "ipv6" to ask for that
    // family alone.
    const int enabled = Cvar_VariableIntegerValue("net_enabled");
    Com_sprintf(command, sizeof(command), (enabled & NET_ENABLEV4) ? "getserversExt %s %s"
                                                                   : "getserversExt %s %s ipv6",
                "Yorvel3Brask", Cmd_Argv(2));
  } else {
    Com_sprintf(command, sizeof(command), "getservers %s", Cmd_Argv(2));
  }
  for (int i = 3; i < Cmd_Argc(); i++) {
    Y_strcat(command, sizeof(command), " ");
    Y_strcat(command, sizeof(command), Cmd_Argv(i));
  }
  // The command contains text typed by the user, so it goes through "%s"; a percent sign in a
  // keyword would otherwise be taken as a format.
  NET_OutOfBandPrint(NETSRC_SERVER, &to, "%s", command);
}

// Asks a named server for its status, or the connected one when no address is given. That needs an
// active connection that is not a demo, since a demo has no server to answer.
void CL_ServerStatus_f(void) {
  netadr_t to;
  memset(&to, 0, sizeof(to));
  if (Cmd_Argc() == 2 || Cmd_Argc() == 3) {
    const netadrtype_t family = CL_FamilyArgument();
    if (!NET_StringToAdr(Cmd_Argv(Cmd_Argc() - 1), &to, family)) return;
  } else {
    if (cls.state != CONN_ACTIVE || clc.demoplaying) {
      Com_Printf("Not connected to a server.\n");
      Com_Printf("usage: serverstatus [-4|-6] <server>\n");
      return;
    }
    to = clc.serverAddress;
  }
  NET_OutOfBandPrint(NETSRC_CLIENT, &to, "getstatus");
  // The record may have belonged to another address, so its address and flags are all set anew for
  // this query.
  serverStatus_t *status = CL_GetServerStatus(&to);
  status->address = to;
  status->pending = 1;
  status->print = 1;
  status->retrieved = 0;
}

// Appends to a status text without passing its end.
void CL_StatusAppend(serverStatus_t *status, const char *text) {
  Y_strcat(status->string, sizeof(status->string), text);
}

}  // namespace

// Goes through all three arrays to their full capacity and doesn't stop at a match, because one
// server can be both a favourite and in the global list.
void CL_SetServerInfoByAddress(const netadr_t *from, const char *info, int ping) {
  for (serverInfo_t &s : clb.localServers) {
    if (NET_CompareAdr(from, &s.adr)) CL_SetServerInfo(&s, info, ping);
  }
  for (serverInfo_t &s : clb.globalServers) {
    if (NET_CompareAdr(from, &s.adr)) CL_SetServerInfo(&s, info, ping);
  }
  for (serverInfo_t &s : clb.favoriteServers) {
    if (NET_CompareAdr(from, &s.adr)) CL_SetServerInfo(&s, info, ping);
  }
}

int CL_GetPingQueueCount(void) {
  int count = 0;
  for (const ping_t &p : cl_pinglist) count += p.adr.port ? 1 : 0;
  return count;
}

// Clearing the port is enough to free the slot; the other fields stay until the slot is cleared
// for its next use.
void CL_ClearPing(int n) {
  if (n >= 0 && n < MAX_PINGREQUESTS) cl_pinglist[n].adr.port = 0;
}

// Reports a slot's address and ping. A pingTime of 0 means a free slot or a reply still awaited;
// any other value is final, either the measured time or the time waited when the limit passed.
void CL_GetPing(int n, char *buffer, int size, int32_t *pingTime) {
  if (n < 0 || n >= MAX_PINGREQUESTS || !cl_pinglist[n].adr.port) {
    if (size > 0) buffer[0] = '\0';
    *pingTime = 0;
    return;
  }
  ping_t *p = &cl_pinglist[n];
  Y_strncpyz(buffer, NET_AdrToStringWithPort(&p->adr), size);
  int time = p->time;
  if (!time) {
    const int waited = CL_Now() - p->start;
    int maxPing = Cvar_VariableIntegerValue("cl_maxPing");
    // The limit is never below 100 ms. With cl_maxPing at 50, a slot that has waited 80 ms still
    // reports 0, and one that has waited 130 ms reports 130.
    if (maxPing < 100) maxPing = 100;
    time = waited >= maxPing ? waited : 0;
  }
  // Passes on the slot's own time rather than the reported one: after a timeout the caller gets
  // 130, say, but the list entries get 0, which CL_UpdateVisiblePings reads as no answer.
  CL_SetServerInfoByAddress(&p->adr, p->info, p->time);
  *pingTime = time;
}

void CL_GetPingInfo(int n, char *buffer, int size) {
  if (size < 1) return;
  if (n < 0 || n >= MAX_PINGREQUESTS || !cl_pinglist[n].adr.port) {
    buffer[0] = '\0';
    return;
  }
  Y_strncpyz(buffer, cl_pinglist[n].info, size);
}

// Does one step of pinging and is meant to be called repeatedly. It starts queries for visible
// entries without a ping while slots are free, then collects finished slots. The result is nonzero
// while slots are occupied or when this call finished some.
int CL_UpdateVisiblePings(int source) {
  if (source < 0 || source > 3) return 0;
  clb.pingUpdateSource = source;
  bool status = false;
  if (CL_GetPingQueueCount() < MAX_PINGREQUESTS) {
    if (source == 1) return 0;
    int capacity;
    int32_t *count;
    serverInfo_t *list = CL_ServerList(source, &capacity, &count);
    // A global list that waits for its master has a count of -1 and is treated as empty.
    const int used = *count < 0 ? 0 : (*count < capacity ? *count : capacity);
    int slots = CL_GetPingQueueCount();
    for (int i = 0; i < used; i++) {
      serverInfo_t *server = &list[i];
      if (!server->visible) continue;
      if (server->ping == -1) {
        if (slots >= MAX_PINGREQUESTS) break;
        // An entry keeps its ping of -1 while its query runs, so without this check each call
        // would send it another one.
        bool held = false;
        for (const ping_t &p : cl_pinglist) held |= p.adr.port && NET_CompareAdr(&p.adr, &server->adr);
        if (held) continue;
        for (ping_t &p : cl_pinglist) {
          if (p.adr.port) continue;
          memset(&p, 0, sizeof(p));
          p.adr = server->adr;
          p.start = CL_Now();
          CL_SendGetinfo(&p.adr);
          // Counted along with the sends so that the loop stops as soon as the slots run out.
          slots++;
          break;
        }
      } else if (server->ping == 0 && source == 2 && clb.numGlobalServerAddresses > 0) {
        // no answer in time: a waiting address takes the place
        const netadr_t next = clb.globalServerAddresses[--clb.numGlobalServerAddresses];
        // This clears the visible flag too, so the new address is not pinged until it is marked
        // visible.
        memset(server, 0, sizeof(*server));
        server->adr = next;
        server->ping = -1;
      }
    }
  } else {
    status = true;
  }
  for (int i = 0; i < MAX_PINGREQUESTS; i++) {
    if (!cl_pinglist[i].adr.port) continue;
    char text[MAX_STRING_CHARS];
    int32_t ping;
    // Called for its side effect as well: it copies the slot's result into the lists, which has to
    // happen before the slot is freed.
    CL_GetPing(i, text, sizeof(text), &ping);
    if (ping) {
      CL_ClearPing(i);
      status = true;
    }
  }
  return status || CL_GetPingQueueCount() > 0;
}

// Polls for a server's status text: 1 means the buffer was filled, 0 means ask again later. A null
// address drops all records, and a null buffer gives up the one for this address.
int CL_ServerStatus(const char *address, char *buffer, int size) {
  if (!address) {
    for (serverStatus_t &s : cl_serverStatusList) {
      s.address.port = 0;
      s.retrieved = 1;
    }
    return 0;
  }
  netadr_t to;
  memset(&to, 0, sizeof(to));
  if (!NET_StringToAdr(address, &to, ADR_UNSPEC)) return 0;
  serverStatus_t *status = CL_GetServerStatus(&to);
  if (!buffer) {
    status->retrieved = 1;
    return 0;
  }
  if (NET_CompareAdr(&to, &status->address)) {
    if (!status->pending) {
      Y_strncpyz(buffer, status->string, size);
      status->retrieved = 1;
      // Puts the delivered record first in line when CL_GetServerStatus looks for the oldest.
      status->startTime = 0;
      return 1;
    }
    // Sends again only after the resend time has passed. With a start at 10000 and a resend time
    // of 750, calls up to 10750 return 0 and a call at 10751 repeats the query.
    if (status->startTime >= CL_Now() - Cvar_VariableIntegerValue("cl_serverStatusResendTime")) {
      return 0;
    }
  } else if (!status->retrieved) {
    // The record found serves another address whose text has not been fetched, so nothing is sent
    // and the caller has to try again.
    return 0;
  }
  status->address = to;
  status->pending = 1;
  status->print = 0;
  status->retrieved = 0;
  status->time = 0;
  status->startTime = CL_Now();
  NET_OutOfBandPrint(NETSRC_CLIENT, &to, "getstatus");
  return 0;
}

// Takes a "getinfo" reply. It completes the ping slot waiting for the sender; with no such slot,
// and with a local scan as the current source, the sender becomes a new local server.
void CL_ServerInfoPacket(const netadr_t *from, msg_t *msg) {
  const char *infoString = MSG_ReadString(msg);
  char info[MAX_INFO_STRING];
  Y_strncpyz(info, infoString, sizeof(info));
  const int protocol = atoi(Info_ValueForKey(info, "protocol"));
  if (protocol != 68 && protocol != 71) {
    Com_DPrintf("Different protocol info packet: %s\n", info);
    return;
  }
  for (ping_t &p : cl_pinglist) {
    if (!p.adr.port || p.time || !NET_CompareAdr(from, &p.adr)) continue;
    p.time = CL_Now() - p.start;
    // A time of 0 means waiting, so a reply within the same millisecond is stored as 1.
    if (p.time < 1) p.time = 1;
    Com_DPrintf("ping time %dms from %s\n", p.time, NET_AdrToString(from));
    Y_strncpyz(p.info, info, sizeof(p.info));
    // The sender's address kind is stored as 1 for IPv4, 2 for IPv6 and 0 otherwise. It goes into
    // the slot's copy of the info, and the list entries receive it when CL_GetPing passes that
    // copy on.
    const int type = (from->type == ADR_IP || from->type == ADR_BROADCAST)
                         ? 1
                         : (from->type == ADR_IP6 ? 2 : 0);
    char number[8];
    Com_sprintf(number, sizeof(number), "%d", type);
    Info_SetValueForKey(p.info, sizeof(p.info), "nettype", number);
    CL_SetServerInfoByAddress(from, info, p.time);
    return;
  }
  if (clb.pingUpdateSource != 0) return;
  // The scan sends each request twice, so a second reply from the same server is normal and is
  // dropped.
  for (int i = 0; i < clb.numlocalservers; i++) {
    if (NET_CompareAdr(from, &clb.localServers[i].adr)) return;
  }
  if (clb.numlocalservers >= MAX_OTHER_SERVERS) {
    Com_DPrintf("MAX_OTHER_SERVERS hit, dropping infoResponse\n");
    return;
  }
  // The new entry gets its address and a ping of -1; its name and other details arrive with the
  // reply to its own ping.
  CL_InitServerEntry(&clb.localServers[clb.numlocalservers++], from);
  char text[MAX_INFO_STRING];
  Y_strncpyz(text, MSG_ReadString(msg), sizeof(text));
  if (text[0]) {
    const size_t length = strlen(text);
    if (text[length - 1] == '\n') text[length - 1] = '\0';
    Com_Printf("%s: %s\n", NET_AdrToStringWithPort(from), text);
  }
}

// Stores a status reply in the record that holds the sender's address. A reply from any other
// address is dropped.
void CL_ServerStatusResponse(const netadr_t *from, msg_t *msg) {
  serverStatus_t *status = nullptr;
  for (serverStatus_t &s : cl_serverStatusList) {
    if (NET_CompareAdr(from, &s.address)) {
      status = &s;
      break;
    }
  }
  if (!status) return;
  const char *line = MSG_ReadStringLine(msg);
  Y_strncpyz(status->string, line, sizeof(status->string));
  if (status->print) {
    Com_Printf("Server settings:\n");
    const char *s = line;
    char key[MAX_STRING_CHARS], value[MAX_STRING_CHARS];
    while (s && *s) {
      s = Info_NextPair(s, key, sizeof(key), value, sizeof(value));
      if (!key[0]) break;
      Com_Printf("%-24s", key);
      Com_Printf("%s\n", value);
    }
  }
  CL_StatusAppend(status, "\\");
  if (status->print) {
    Com_Printf("\nPlayers:\n");
    Com_Printf("num: score: ping: name:\n");
  }
  for (int i = 0;; i++) {
    line = MSG_ReadStringLine(msg);
    // An empty line ends the player list, as does the end of the message.
    if (!line[0]) break;
    CL_StatusAppend(status, "\\");
    CL_StatusAppend(status, line);
    if (status->print) {
      // A player line is score, ping and name parted by spaces. From 5 40 "Ann" come score 5 and
      // ping 40, and the name is all that follows the second space, so it may contain spaces
      // itself.
      const int score = atoi(line);
      const char *space = strchr(line, ' ');
      const int ping = space ? atoi(space + 1) : 0;
      const char *second = space ? strchr(space + 1, ' ') : nullptr;
      Com_Printf("%-2d   %-3d    %-3d   %s\n", i, score, ping, second ? second + 1 : "unknown");
    }
  }
  CL_StatusAppend(status, "\\");
  status->time = CL_Now();
  status->pending = 0;
  // A printed reply has served its purpose, so its record can be reused at once.
  if (status->print) status->retrieved = 1;
}

// Reads a master's packed address records and appends the new ones to the global list. One query
// can bring several packets, and several masters can add to the same list.
void CL_ServersResponsePacket(const netadr_t *from, msg_t *msg, bool extended) {
  bool queried = false;
  for (int i = 0; i < numQueriedMasters; i++) queried |= NET_CompareAdr(from, &queriedMasters[i]);
  if (!queried) {
    Com_DPrintf("server list from %s, which was not asked: ignored\n",
                NET_AdrToStringWithPort(from));
    return;
  }
  // Just the first reply after a query empties the list; later ones find a count of 0 or more and
  // add to it.
  if (clb.numglobalservers == -1) {
    clb.numglobalservers = 0;
    clb.numGlobalServerAddresses = 0;
    CL_ClearDuplicates();
  }
  const byte *data = msg->data;
  const int end = msg->cursize;
  // Starts behind the four marker bytes and skips the command word up to the first separator.
  int at = 4;
  while (at < end && data[at] != '\\' && !(extended && data[at] == '/')) at++;
  netadr_t addresses[256];
  int parsed = 0;
  while (at < end && parsed < 256) {
    netadr_t adr;
    memset(&adr, 0, sizeof(adr));
    int next;
    if (data[at] == '\\') {
      // Seven bytes have to follow the separator: four of address, two of port and the next
      // separator. That keeps the check of data[next] below inside the message.
      if (end - at - 1 < 7) break;
      adr.type = ADR_IP;
      memcpy(adr.ip, data + at + 1, 4);
      // The port is copied without swapping, as netadr_t keeps it in network order too.
      memcpy(&adr.port, data + at + 5, 2);
      next = at + 7;
    } else if (extended && data[at] == '/') {
      // The IPv6 record needs 19 bytes: 16 of address, two of port and the next separator.
      if (end - at - 1 < 19) break;
      adr.type = ADR_IP6;
      memcpy(adr.ip6, data + at + 1, 16);
      memcpy(&adr.port, data + at + 17, 2);
      // The record carries no scope, and an IPv6 link-local address can't be reached without one,
      // so the master's is used.
      adr.scope_id = from->scope_id;
      next = at + 19;
    } else {
      break;
    }
    // a record counts only when another separator follows it
    if (data[next] != '\\' && data[next] != '/') break;
    addresses[parsed++] = adr;
    at = next;
  }
  for (int i = 0; i < parsed; i++) {
    if (clb.numglobalservers < MAX_GLOBAL_SERVERS) {
      if (CL_SeenBefore(&addresses[i])) continue;
      serverInfo_t *server = &clb.globalServers[clb.numglobalservers++];
      memset(server, 0, sizeof(*server));
      server->adr = addresses[i];
      server->ping = -1;
    } else if (clb.numGlobalServerAddresses < MAX_GLOBAL_SERVERS) {
      // With the list full, further addresses wait here; CL_UpdateVisiblePings takes them from the
      // end to replace servers that gave no answer.
      clb.globalServerAddresses[clb.numGlobalServerAddresses++] = addresses[i];
    }
  }
  Com_Printf("getserversResponse:%3d servers parsed (total %d)\n", parsed,
             clb.numglobalservers + clb.numGlobalServerAddresses);
}

// Registers the four commands. "globalservers" with master 0 depends on its own name being
// registered, since it queues further commands under it.
void CL_InitBrowserCommands(void) {
  Cmd_AddCommand("ping", CL_Ping_f);
  Cmd_AddCommand("localservers", CL_LocalServers_f);
  Cmd_AddCommand("globalservers", CL_GlobalServers_f);
  Cmd_AddCommand("serverstatus", CL_ServerStatus_f);
}
