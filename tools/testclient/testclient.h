// An in-process game client for tests and benchmarks, built on the engine's own
// message code. Each client owns a UDP socket on a loopback address of its own
// (127.x.y.z), so many of them in one process are told apart by the server. It runs
// the connect handshake, the client side of the net channel (with the legacy
// protocol's scrambling in both directions), parses gamestates, server commands and
// delta-compressed snapshots into the rings a real client keeps (32 snapshots, 8192
// parse entities, 1024 baselines), and sends acknowledgements, reliable client
// commands and keyed user commands back. Packet loss can be simulated both ways.
//
// Nothing here blocks on the server: the server runs in the same thread, so the
// caller alternates between the server's frame and the client's Poll / Frame.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/net/net.h"

namespace testclient {

enum State {
  TC_DISCONNECTED = 0,
  TC_CONNECTING = 1,   // "getchallenge" sent
  TC_CHALLENGING = 2,  // "connect" sent
  TC_CONNECTED = 3,    // the channel is open; waiting for the gamestate
  TC_PRIMED = 4,       // the gamestate arrived; user commands go out
  TC_ACTIVE = 5,       // a valid snapshot of an active client arrived
};

enum {
  TC_PACKET_BACKUP = 32,
  TC_PACKET_MASK = TC_PACKET_BACKUP - 1,
  TC_MAX_PARSE_ENTITIES = 8192,
  TC_PARSE_MASK = TC_MAX_PARSE_ENTITIES - 1,
  TC_CMD_BACKUP = 64,
  TC_CMD_MASK = TC_CMD_BACKUP - 1,
  TC_MAX_RELIABLE = 128,
  TC_RELIABLE_MASK = TC_MAX_RELIABLE - 1,
};

// Snapshot flags as the server sends them.
enum { TC_SNAPFLAG_RATE_DELAYED = 1, TC_SNAPFLAG_NOT_ACTIVE = 2, TC_SNAPFLAG_SERVERCOUNT = 4 };

// One parsed snapshot; its entities are parseEntities[(parseEntitiesNum + k) & mask].
struct Snapshot {
  int32_t valid;
  int32_t snapFlags;
  int32_t serverTime;
  int32_t messageNum;
  int32_t deltaNum;  // -1 for an uncompressed snapshot
  int32_t areabytes;
  byte areamask[32];
  playerState_t ps;
  int32_t numEntities;
  int32_t parseEntitiesNum;
  int32_t serverCommandNum;
};

// What the client saw of one snapshot message, kept in arrival order.
struct SnapshotRecord {
  int32_t serverTime;
  int32_t messageNum;
  int32_t deltaNum;
  int32_t snapFlags;
  int32_t numEntities;
  int32_t messageBytes;  // the whole message as reassembled
  int32_t receivedAt;    // Sys_Milliseconds when parsed
  bool valid;
};

struct Counters {
  int64_t packetsReceived;  // datagrams, connectionless ones included
  int64_t bytesReceived;    // their UDP payload bytes
  int64_t messagesParsed;   // sequenced messages accepted by the channel
  int64_t packetsSent;
  int64_t bytesSent;
  int64_t droppedIn;   // sequenced packets thrown away by the loss simulation
  int64_t droppedOut;  // packets not sent by the loss simulation
  int64_t gamestates;
  int64_t snapshots;        // snapshot messages parsed
  int64_t validSnapshots;   // of those, decoded completely
  int64_t fullSnapshots;    // of those, not delta-compressed
  int64_t unscrambledBytes;  // legacy: bytes that the descrambling changed
};

class Client;
// Handles one svc_download in a server message (the opcode has been read); false stops
// parsing the rest of the message.
typedef bool (*DownloadHandler)(Client *client, msg_t *msg, void *context);

struct ClientData;  // the plain records: channel, rings, gamestate

class Client {
 public:
  // bindAddress: the numeric IPv4 loopback address the socket binds to (port chosen
  // by the system).
  explicit Client(const char *bindAddress = "127.0.0.1");
  ~Client();
  Client(const Client &) = delete;
  Client &operator=(const Client &) = delete;

  bool Ok() const;  // the socket is bound
  const netadr_t &Address() const;

  // Starts the handshake with the server at 127.0.0.1:port. userinfo holds the
  // client's own keys ("\\name\\x\\rate\\8000"); the client adds "protocol", "qport",
  // "challenge" and, for protocol 71, "client". Protocol 68 is the legacy form.
  void Connect(int port, const std::string &userinfo, int protocol = 71, int qport = -1);
  // Reads every waiting datagram, waiting up to waitMs for the first; returns how many
  // were read (dropped ones included).
  int Poll(int waitMs = 0);
  // One client frame: a handshake request when one is due, else (from primed on) a new
  // user command, and the next message.
  void Frame();
  // Writes and sends the next message now: acknowledgements, the unacknowledged
  // reliable commands and the newest user commands.
  void SendPacket();
  void AddReliableCommand(const std::string &text);
  // Sends "disconnect" as a reliable command (three times, as a client leaving does).
  void Disconnect();

  // The movement of the user commands to come.
  void SetMove(int forward, int right, int up, int buttons);
  // Loss simulation: throw away every Nth sequenced packet arriving, and every Mth one
  // about to be sent (0 for none).
  void SetLoss(int dropIncomingEvery, int dropOutgoingEvery);
  // Always ask for uncompressed snapshots (clc_moveNoDelta).
  void SetNoDelta(bool noDelta);
  // Commands repeated from earlier packets (0..5, default 1).
  void SetPacketDup(int dup);
  void SetDownloadHandler(DownloadHandler handler, void *context);

  State state() const;
  const Counters &counters() const;
  // Set when a message could not be parsed (it was then thrown away), empty otherwise.
  const char *error() const;
  int clientNum() const;
  int serverId() const;
  int checksumFeed() const;
  int challenge() const;
  // The last "print" connectionless text and the last "disconnect" reason.
  const std::string &lastPrint() const;
  const std::string &disconnectReason() const;

  // The newest snapshot (valid or not; see valid), and any still in the ring.
  const Snapshot &snap() const;
  const Snapshot *SnapshotFor(int messageNum) const;
  const entityState_t &SnapshotEntity(const Snapshot &s, int k) const;
  // The entity with that number in the snapshot, or null.
  const entityState_t *FindEntity(const Snapshot &s, int number) const;
  const entityState_t &Baseline(int number) const;
  const char *Configstring(int index) const;
  // Server commands in arrival order (repeats left out).
  const std::vector<std::string> &serverCommands() const;
  const std::vector<SnapshotRecord> &snapshotLog() const;
  void ClearSnapshotLog();

  // The channel, for tests that look at sequences.
  const netchan_t &netchan() const;
  int serverMessageSequence() const;
  int serverCommandSequence() const;

  // For the download helper: the raw parts it needs to take part in parsing.
  ClientData *data() { return d_; }

 private:
  void HandleConnectionless(msg_t *msg);
  void HandleSequenced(msg_t *msg);
  void SendHandshake();
  void SendDatagram(const byte *data, int length);
  void TransmitMessage(msg_t *msg);

  ClientData *d_;
  int fd_ = -1;
  netadr_t self_{};
  netadr_t server_{};
  std::string userinfo_;
  std::string lastPrint_;
  std::string disconnectReason_;
  std::vector<std::string> serverCommandLog_;
  std::vector<SnapshotRecord> snapshotLog_;
};

}  // namespace testclient
