// What the server's own files share: the persistent and level records, client slots,
// world sectors, and the routines that pass between the server's parts.
#pragma once

#include "api/game_abi.h"
#include "common/collision/cm.h"
#include "common/core/common.h"
#include "common/files/files.h"
#include "common/net/net.h"
#include "common/vm/vm.h"
#include "server/server.h"

#define MAX_CLIENTS_LIMIT 64
#define MAX_RELIABLE_COMMANDS 128
#define SNAPSHOT_ENTITIES 32768
#define PACKET_BACKUP 32
#define PACKET_MASK (PACKET_BACKUP - 1)
#define MAX_ENT_CLUSTERS 16
#define AREA_DEPTH 4
#define AREA_NODES 64

typedef enum { LEVEL_DEAD = 0, LEVEL_LOADING = 1, LEVEL_RUNNING = 2 } levelState_t;

typedef enum {
  CS_FREE = 0,
  CS_ZOMBIE = 1,
  CS_CONNECTED = 2,
  CS_PRIMED = 3,
  CS_ACTIVE = 4
} serverClientState_t;

struct worldSector_s;

typedef struct serverEntity_s {
  entityState_t baseline;
  int32_t numClusters;
  int32_t clusternums[MAX_ENT_CLUSTERS];
  int32_t lastCluster;
  int32_t areanum;
  int32_t areanum2;
  int32_t snapshotCounter;
  struct worldSector_s *worldSector;
  struct serverEntity_s *nextEntityInWorldSector;
} serverEntity_t;

typedef struct worldSector_s {
  int32_t axis;  // -1 for a leaf
  float dist;
  struct worldSector_s *children[2];
  serverEntity_t *entities;
} worldSector_t;

#define MAX_SNAPSHOT_ENTITIES 256
#define SNAPSHOT_FRAMES 128  // global entity frames kept in the shared ring
#define MAX_MAP_AREA_BYTES 32
#define DOWNLOAD_WINDOW 48
#define DOWNLOAD_BLOCK 1024

// One snapshot as sent to one client; its entities point into the shared ring.
typedef struct {
  int32_t areabytes;
  byte areabits[MAX_MAP_AREA_BYTES];  // after building: bit set = area NOT visible
  playerState_t ps;
  int32_t num_entities;
  int32_t messageSent;   // svs.msgTime when sent
  int32_t messageAcked;  // Sys_Milliseconds of the first acknowledgement, 0 before
  int32_t messageSize;
  int32_t frameNum;  // the global entity frame its pointers belong to
  entityState_t *entities[MAX_SNAPSHOT_ENTITIES];
} clientFrame_t;

// The entity states of one server frame, copied once into the shared ring.
typedef struct {
  entityState_t *entities[MAX_GENTITIES];
  int32_t frameNum;
  int32_t start;
  int32_t count;
} snapshotFrame_t;

struct leakyBucket_s {
  int32_t lastTime;
  int32_t burst;
};
typedef struct leakyBucket_s leakyBucket_t;

typedef struct {
  serverClientState_t state;
  char userinfo[MAX_INFO_STRING];
  char name[32];
  char tld[3];
  char reliableCommands[MAX_RELIABLE_COMMANDS][MAX_STRING_CHARS];
  int32_t reliableSequence;
  int32_t reliableAcknowledge;
  int32_t reliableSent;
  gameEntity_t *gentity;
  usercmd_t lastUsercmd;
  int32_t deltaMessage;
  int32_t lastPacketTime;
  int32_t lastSnapshotTime;
  int32_t rate;
  int32_t snapshotMsec;
  int32_t timeOffset;  // added to the level time until a gamestate of this level is acknowledged
  int32_t csUpdated[MAX_CONFIGSTRINGS];
  clientFrame_t frames[PACKET_BACKUP];
  netchan_t netchan;
  // client messages and commands
  int32_t lastClientCommand;
  char lastClientCommandString[MAX_STRING_CHARS];
  int32_t gotCP;
  int32_t pureAuthentic;
  int32_t rateDelayed;
  leakyBucket_t gamestateLimit;  // gamestate resends: burst 4, period 1000
  leakyBucket_t userinfoLimit;   // "userinfo": burst 5, period 1000
  leakyBucket_t floodLimit;      // other client commands: burst 8, period 500
  // connection bookkeeping
  int32_t challenge;
  int32_t compat;
  int32_t longCommands;
  int32_t justConnected;
  int32_t gamestateMessageNum;
  int32_t messageAcknowledge;
  int32_t lastConnectTime;
  int32_t lastDisconnectTime;
  int32_t timeoutCount;
  int32_t ping;
  const char *countryName;  // from the country table, "BOT" for a bot; null for none
  // what a slot holds outside its own record, released by SV_FreeClient
  struct svQueuedMessage_s *queueHead;
  struct svQueuedMessage_s **queueTail;
  int32_t queueLength;  // messages waiting in the queue
  char downloadName[64];
  fileHandle_t download;
  int32_t downloadSize;
  int32_t downloadCount;
  int32_t downloadClientBlock;
  int32_t downloadCurrentBlock;
  int32_t downloadXmitBlock;
  int32_t downloadEOF;
  int32_t downloadSendTime;
  byte *downloadBlocks[DOWNLOAD_WINDOW];
  int32_t downloadBlockSize[DOWNLOAD_WINDOW];
  leakyBucket_t doneDownloadLimit;
} serverClient_t;

typedef struct {
  int32_t initialized;
  int32_t time;
  int32_t msgTime;
  int32_t snapFlagServerCount;
  serverClient_t *clients;
  int32_t numClients;  // records in clients
  // the shared ring of entity states and the global frames pointing into it
  int32_t numSnapshotEntities;
  int32_t nextSnapshotEntity;
  int32_t freeSnapshotEntities;
  entityState_t *snapshotEntities;
  snapshotFrame_t snapshotFrames[SNAPSHOT_FRAMES];
  int32_t nextFrameNum;
  int32_t oldestFrameNum;
  int32_t zombieFrameNum;
  snapshotFrame_t *currentFrame;
  // heartbeats: per master slot an IPv4 and an IPv6 address and the next resolve time
  int32_t nextHeartbeatTime;
  netadr_t masterAdr[5][2];
  int32_t masterResolveTime[5];
  // the next download pass when "sv_dlRate" paces them
  int32_t nextDownloadTime;
} serverPersistent_t;

typedef struct {
  levelState_t state;
  int32_t restarting;
  int32_t serverId;
  int32_t restartedServerId;
  int32_t checksumFeed;
  int32_t checksumFeedServerId;
  int32_t snapshotCounter;
  int32_t timeResidual;
  char *configstrings[MAX_CONFIGSTRINGS];
  serverEntity_t svEntities[MAX_GENTITIES];
  const char *entityParsePoint;
  gameEntity_t *gentities;
  int32_t gentitySize;
  int32_t numEntities;
  playerState_t *gameClients;
  int32_t gameClientSize;
  int32_t botEnabled;
  int32_t restartTime;
  int32_t time;
  byte baselineUsed[MAX_GENTITIES];
} serverLevel_t;

extern serverPersistent_t svs;
extern serverLevel_t level;
extern virtualMachine_t *gvm;

extern cvar_t *sv_fps;
extern cvar_t *sv_maxclients;
extern cvar_t *sv_privateClients;
extern cvar_t *sv_levelTimeReset;
extern cvar_t *sv_pure;
extern cvar_t *sv_killserver;
extern cvar_t *sv_nofallDamage;
extern cvar_t *sv_gametype;
extern cvar_t *sv_filter;

// The client slots that exist: "sv_maxclients", held to the array's own size so that a
// value forced in mid-level can never index past it.
inline int SV_ClientCount(void) {
  return sv_maxclients && sv_maxclients->integer < svs.numClients ? sv_maxclients->integer
                                                                  : svs.numClients;
}

// sv_init.cpp
void SV_SendConfigstringToClient(serverClient_t *cl, int index);
void SV_SendPendingConfigstrings(serverClient_t *cl);
void SV_ClearLevel(void);
// Every non-empty configstring and every baseline, as a gamestate carries them; with
// currentInfo the server and system info come from the cvars as they are now.
void SV_WriteGamestateStrings(msg_t *msg, bool currentInfo);

// sv_client.cpp: what the level spawn and the system calls need of client slots
void SV_SendReliableText(serverClient_t *cl, const char *text);
void SV_SendReliableTextAll(const char *text);
void SV_DisconnectClient(serverClient_t *drop, const char *reason);
void SV_DisconnectClientWithReason(serverClient_t *drop, const char *message, const char *reason);
void SV_FreeClient(serverClient_t *cl);

// sv_game.cpp
void SV_LoadGameModule(void);
void SV_StartGameModule(bool restart);
intptr_t SV_DispatchGameTrap(intptr_t *args);
void *SV_GameDataPointer(intptr_t address);
// A record the engine or the bot library reads field by field: aligned in a bytecode
// module, and present when required (else a drop error).
void *SV_GameRecordPointer(intptr_t call, intptr_t address, bool required);
gameEntity_t *SV_GentityForNumber(int num);
playerState_t *SV_PlayerStateForClient(int num);
serverEntity_t *SV_SvEntityForGentity(const gameEntity_t *gEnt);
gameEntity_t *SV_SvEntityToGentity(const serverEntity_t *svEnt);

// sv_world.cpp
void SV_ResetSectors(void);
void SV_LinkEntity(gameEntity_t *ent);
void SV_UnlinkEntity(gameEntity_t *ent);
int SV_EntitiesInBox(const vec3_t mins, const vec3_t maxs, int *list, int maxcount);
clipModelHandle_t SV_EntityClipModel(const gameEntity_t *ent);
void SV_SectorList_f(void);

// sv_bot.cpp
void SV_BotRegisterCvars(void);
void SV_BotInitBotLib(void);
int SV_BotLibSetup(void);
int SV_BotLibClose(void);
void SV_BotThinkFrame(int time);
int SV_BotClaimClientSlot(void);
void SV_BotFreeClient(int clientNum);
int SV_BotNextConsoleMessage(int client, char *buf, int size);
int SV_BotSnapshotEntity(int client, int index);
int BotImport_DebugPolygonAdd(int color, int numPoints, const vec3_t *points);
void BotImport_DebugPolygonRemove(int id);
intptr_t SV_BotForward(virtualMachine_t *vm, intptr_t *args);

// sv_ccmds.cpp
void SV_RegisterOperatorCommands(void);

// ---------------------------------------------------------------- the server's door
// A message waiting behind unsent fragments on a client's channel.
typedef struct svQueuedMessage_s {
  msg_t msg;
  byte data[MAX_MSGLEN];
  char commandText[MAX_STRING_CHARS];  // a legacy client's scrambling key when queued
  struct svQueuedMessage_s *next;
} svQueuedMessage_t;

// sv_main.cpp
void SV_PacketEvent(const netadr_t *from, msg_t *msg);
int SV_MsecUntilNextPacket(void);
void SV_QueueReliableCommand(serverClient_t *cl, const char *text);
void SV_ApplyRateCvars(void);
// Test seams: the remote console's global bad-password bucket.
int SV_RconBadPasswordBurst(void);

// sv_client.cpp
void SV_GetChallenge(const netadr_t *from);
void SVC_DirectConnect(const netadr_t *from);
void SV_ApplyUserinfo(serverClient_t *cl, bool update, bool filter);
void SV_FreeIP4DB(void);
const char *SV_CountryName(const char *tld);
// The two-letter code of an address: "**" on a local network, else from "ip4db.dat".
void SV_CountryForAddress(const netadr_t *from, char *tld, int size);
// Names the newcomer's country in the join message each slot got queued after the
// sequence noted for it.
void SV_AmendJoinMessages(const int32_t *noted, const serverClient_t *newcomer);
// The challenge of an address for the clock period t (svs.time >> 14).
int32_t SV_ChallengeFor(const netadr_t *from, int32_t t);

// The address limits (sv_ratelimit.cpp) and the queries (sv_query.cpp) as the door
// calls them.
typedef struct addressBucket_s {
  int32_t type;  // ADR_IP or ADR_IP6; 0 for a record never used
  byte address[16];
  leakyBucket_t bucket;
  int32_t hash;
  int32_t penalty;
  struct addressBucket_s *prev;
  struct addressBucket_s *next;
} addressBucket_t;

addressBucket_t *SV_BucketForAddress(const netadr_t *address, int period);
int SV_LeakyBucketLimit(leakyBucket_t *bucket, int burst, int period);
int SV_RateLimitAddress(const netadr_t *address, int burst, int period);
// A connectionless request's own allowance (burst 10, period 1000): true when it must be
// dropped, said with who's name under "developer".
bool SV_RequestLimited(const netadr_t *from, const char *who);
void SV_RefundAddressToken(const netadr_t *address, int period);
void SV_ForgiveAddressPenalty(const netadr_t *address, int period);
void SVC_Status(const netadr_t *from);
void SVC_Info(const netadr_t *from);

// ---------------------------------------------------------------- address limits
// sv_ratelimit.cpp: the pool of address buckets and the global buckets outlive every
// server run. Refusals of connection requests share one outbound bucket (burst 10,
// period 200): 1 when the refusal must not be sent.
int SV_LimitOutboundReply(void);
// The status and info queries share one bucket (burst 10, period 100).
int SV_LimitQueryReply(void);
// Test seam: forgets every address bucket and empties the global buckets.
void SV_ResetRateLimits(void);
// ---------------------------------------------------------------- client messages
// sv_clientmsg.cpp: every sequenced message of a client, its commands and moves.
void SV_ParseClientMessage(serverClient_t *cl, msg_t *msg);
// 0 when the rest of the message must be ignored.
int SV_RunClientCommand(serverClient_t *cl, const char *text);
void SV_SendClientGameState(serverClient_t *cl);
// cmd may be null: the client starts from an all-zero command.
void SV_ActivateClient(serverClient_t *cl, const usercmd_t *cmd);
void SV_RunUserCommand(serverClient_t *cl, const usercmd_t *cmd);
// cl null: the table goes to the console.
void SV_PrintLocations(serverClient_t *cl);

// ---------------------------------------------------------------- snapshots
// sv_snapshot.cpp
void SV_ResetSnapshotStorage(void);
void SV_EndSnapshotFrame(void);
void SV_SendSnapshots(void);
void SV_BuildAndSendSnapshot(serverClient_t *cl);
// Records the gamestate in the snapshot frame of the outgoing sequence and sends it.
void SV_SendGamestateMessage(msg_t *msg, serverClient_t *cl);
// The unacknowledged server commands, as every snapshot and gamestate carries them.
void SV_WritePendingCommands(msg_t *msg, const serverClient_t *cl);
// The snapshot message of the client's frame for that outgoing sequence, up to its
// padding.
void SV_WriteSnapshot(msg_t *msg, serverClient_t *cl, int outgoing);
// Entity deltas are encoded once per server frame for every client that needs the same
// one (on by default); tests switch it off to compare with the plain encoding.
void SV_ShareEntityDeltas(bool share);
// The encoded deltas stop serving: what they were made from may change.
void SV_ForgetEntityDeltas(void);

// ---------------------------------------------------------------- server net channel
// sv_netchan.cpp
void SV_Netchan_Transmit(serverClient_t *cl, msg_t *msg);
// The rate wait in ms after sending, or -1 when nothing was waiting.
int SV_Netchan_TransmitNextFragment(serverClient_t *cl);
bool SV_Netchan_Process(serverClient_t *cl, msg_t *msg);
void SV_Netchan_FreeQueue(serverClient_t *cl);
int SV_MsecUntilRateAllows(const serverClient_t *cl);

// ---------------------------------------------------------------- heartbeats
// sv_main.cpp
void SV_SendHeartbeats(void);
void SV_SendFinalHeartbeats(void);

// ---------------------------------------------------------------- downloads
// sv_download.cpp
void SV_Download_f(serverClient_t *cl);
void SV_NextDownload_f(serverClient_t *cl);
void SV_StopDownload_f(serverClient_t *cl);
void SV_DoneDownload_f(serverClient_t *cl);
// Closes the file, forgets the name and frees the block buffers.
void SV_CloseDownload(serverClient_t *cl);
int SV_WriteDownloadBlock(serverClient_t *cl);
int SV_SendDownloadBlocks(void);

// ---------------------------------------------------------------- operator commands
// sv_ccmds.cpp
void SV_RegisterDedicatedCommands(void);
void SV_UnregisterDedicatedCommands(void);
serverClient_t *SV_ClientForSlotArg(void);
serverClient_t *SV_ClientForArg(void);
// Sets the user-info key of the third token to the fourth and tells the game module.
void SV_SetClientUserinfoKey(serverClient_t *cl);

// ---------------------------------------------------------------- filter rules
// sv_filter.cpp: "" when the client may stay, else the refusal text.
const char *SV_CheckFilters(const char *userinfo, const netadr_t *from);
// name "" frees the rules; node null only re-reads the file when it changed.
struct filterNode_s;
void SV_SyncFilters(const char *name, struct filterNode_s *node);
void SV_Filter_f(void);
void SV_FilterCmd_f(void);
// The rule language without the file, for tests and fuzzing. Parsing prints its error
// and gives false (nothing built); formatting gives the length, or -1 when it does not fit.
bool SV_ParseFilterText(const char *text, const char *parseName, struct filterNode_s **chain);
int SV_FormatFilterNodes(const struct filterNode_s *chain, char *buffer, int size);
void SV_FreeFilterNodes(struct filterNode_s *chain);
const char *SV_CheckFilterChain(const struct filterNode_s *chain, const char *userinfo,
                                const netadr_t *from);
// Ban ends: minutes carried into hours, days, months and years; whole months.
void SV_AddMinutesToDate(qtime_t *date, int64_t minutes);
void SV_AddMonthsToDate(qtime_t *date, int64_t months);
