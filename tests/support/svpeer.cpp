/*
 * Runs a dedicated engine inside the test process and talks to it over UDP sockets on loopback.
 * The environment's start puts the clock and sleep hooks in place, starts the engine and, when
 * asked, opens the network and loads a map. A peer sends to g_port, PumpServer lets the engine
 * read the datagram, and the answer waits in the peer's socket until a receive call takes it. The
 * port and clockNow are shared by the whole program, so peers can reach the server only once the
 * start has chosen the port.
 */
#include "tests/support/svpeer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "common/core/startup_local.h"
#include "common/core/sys.h"

namespace dvtest {

int clockNow = 1000;

namespace {

int g_port = 0;

int HandSetClock() { return clockNow; }
void NoSleep(int) {}

const std::string kOOB(4, '\xff');

}  // namespace

const TempDir &ServerHome() {
  // Kept for the whole program: the engine holds paths into it until the end.
  static TempDir *home = new TempDir();
  return *home;
}

int ServerPort() { return g_port; }

netadr_t ServerAdr() {
  netadr_t a{};
  a.type = ADR_IP;
  a.ip[0] = 127;
  a.ip[3] = 1;
  // Kept in network byte order, as the peers' own addresses are.
  a.port = htons(static_cast<uint16_t>(g_port));
  return a;
}

// ---------------------------------------------------------------- the engine

void ServerEnvironment::SetUp() {
  Prepare();
  // A fatal assertion inside Prepare returns from Prepare alone, so this check keeps the engine
  // from starting without its files.
  if (::testing::Test::HasFatalFailure()) return;
  clockNow = options_.clockStart;
  // The hooks go in before Com_Init so that the start itself already runs on the tests' clock.
  Sys_SetTestClock(options_.clock ? options_.clock : HandSetClock);
  Com_SetFrameSleepHook(options_.sleep ? options_.sleep : NoSleep);
  NET_SetNumericResolver(true);
  std::string net = "+set net_enabled 0";
  if (options_.network) {
    g_port = FreeLoopbackPort();
    ASSERT_GT(g_port, 0);
    net = "+set net_enabled 1 +set net_ip 127.0.0.1 +set net_port " + std::to_string(g_port) +
          " +set net_socksEnabled 0";
  }
  // Static, so the text stays valid after this method returns, should the engine keep pointers
  // into it.
  static char commandLine[MAX_SYS_CMDLINE];
  const int length = std::snprintf(
      commandLine, sizeof(commandLine),
      "+set fs_basepath %s +set fs_homepath %s %s +set sv_pure 0 +set com_hunkMegs %d "
      "+set com_zoneMegs %d +set dedicated 1 %s",
      BinaryDir().c_str(), ServerHome().str().c_str(), net.c_str(), options_.hunkMegs,
      options_.zoneMegs, options_.settings.c_str());
  // snprintf returns the length it needed, so a result of the buffer's size or more means the line
  // was cut.
  ASSERT_LT(length, (int)sizeof(commandLine));
  std::unique_ptr<PrintCapture> quiet;
  if (options_.quiet) quiet = std::make_unique<PrintCapture>();
  Com_Init(commandLine);
  if (options_.network) NET_Init();
  if (options_.vmGame >= 0) Cvar_Set("vm_game", std::to_string(options_.vmGame).c_str());
  if (!options_.map.empty()) Cmd_ExecuteString(("map " + options_.map).c_str());
  // The text is taken before the capture is dropped, because the level check below prints it when
  // the map did not come up.
  if (quiet) startText_ = quiet->text();
  quiet.reset();
  if (!options_.map.empty()) {
    ASSERT_EQ(level.state, LEVEL_RUNNING) << startText_;
  }
  if (options_.network) {
    // The port was merely free when it was looked up. Had the engine settled on another, the peers
    // would send to the wrong one.
    ASSERT_EQ(Cvar_VariableIntegerValue("net_port"), g_port);
  }
  Started();
}

void ServerEnvironment::TearDown() {
  EXPECT_EQ(NET_NonLoopbackSends(), 0) << "the tests sent packets off this machine";
  // The engine is never shut down in a test program; its home goes with the tests.
  std::error_code ignored;
  // The overload with an error code keeps a failed removal from throwing out of the teardown.
  std::filesystem::remove_all(ServerHome().path(), ignored);
}

std::string Console(const std::string &line) {
  PrintCapture capture;
  Cmd_ExecuteString(line.c_str());
  return capture.text();
}

void PumpServer(int rounds) {
  // A zero wait makes the call return at once; the loop goes on while it answers 0, and rounds
  // bounds it.
  for (int i = 0; i < rounds && NET_Sleep(0) == 0; i++) {
  }
}

void ServerStep(int msec) {
  // Between frames the main frame sleeps until the next packet is due; the clock
  // moves through those waits.
  int elapsed = 0;
  // Walks the clock through the waits without passing msec: for 50 ms and waits of 20, the steps
  // are 20, 20 and 10. The guard ends the loop if the server keeps reporting that something is
  // due.
  for (int guard = 0; elapsed < msec && guard < 10000; guard++) {
    PumpServer(10000);
    const int wait = SV_MsecUntilNextPacket();
    // Something is due now, so another pump follows with the clock left where it is.
    if (wait <= 0) continue;
    const int step = wait < msec - elapsed ? wait : msec - elapsed;
    clockNow += step;
    elapsed += step;
  }
  // Adds what is left if the guard ended the loop early, so the clock moves by exactly msec before
  // the frame runs.
  clockNow += msec - elapsed;
  PumpServer(10000);
  SV_Frame(msec);
}

void FreeSlots(bool disconnect) {
  if (!svs.clients) return;
  for (int i = 0; i < svs.numClients; i++) {
    serverClient_t *cl = &svs.clients[i];
    // The order matters: disconnecting needs the slot's state, and freeing needs the pointers that
    // the memset then wipes.
    if (disconnect && cl->state >= CS_CONNECTED) SV_DisconnectClient(cl, nullptr);
    SV_FreeClient(cl);
    memset(cl, 0, sizeof(*cl));
  }
}

serverClient_t *SlotOf(const netadr_t &adr, serverClientState_t atLeast) {
  if (!svs.clients) return nullptr;
  for (int i = 0; i < svs.numClients; i++) {
    serverClient_t *cl = &svs.clients[i];
    // The test against CS_FREE matters when atLeast is CS_FREE itself: an empty slot must not
    // match by an address left in it.
    if (cl->state >= atLeast && cl->state != CS_FREE &&
        NET_CompareAdr(&cl->netchan.remoteAddress, &adr)) {
      return cl;
    }
  }
  return nullptr;
}

// ---------------------------------------------------------------- packets

std::string ConnectUserinfo(int challenge, int qport, const std::string &name, int protocol,
                            int rate) {
  return "\\name\\" + name + "\\rate\\" + std::to_string(rate) + "\\challenge\\" +
         std::to_string(challenge) + "\\qport\\" + std::to_string(qport) + "\\protocol\\" +
         std::to_string(protocol);
}

std::string ConnectPacket(const std::string &userinfo) {
  byte data[MAX_MSGLEN + MSG_SPARE_BYTES];
  msg_t msg;
  MSG_InitOOB(&msg, data, MAX_MSGLEN);
  // Minus one as a long is the four 0xff bytes that mark a connectionless packet.
  MSG_WriteLong(&msg, -1);
  const std::string text = "connect \"" + userinfo + "\"";
  // The extra byte sends the text's terminating zero too.
  MSG_WriteData(&msg, text.data(), (int)text.size() + 1);
  // Compression starts at byte 12, after the four 0xff bytes and the eight of "connect ", so the
  // command stays readable and the user info is packed.
  if (msg.overflowed || !Huff_Compress(&msg, 12)) return "";
  return std::string(reinterpret_cast<char *>(data), (size_t)msg.cursize);
}

bool IsConnectionless(const std::string &datagram) {
  return datagram.size() >= 4 && datagram.compare(0, 4, kOOB) == 0;
}

std::string Payload(const std::string &datagram) {
  if (!IsConnectionless(datagram)) return "(not connectionless)";
  return datagram.substr(4);
}

// ---------------------------------------------------------------- peers

Peer::Peer(const std::string &ip) {
  fd_ = socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  // The port in the address is left at 0, so the system picks a free one; getsockname below reads
  // back which.
  if (fd_ < 0 || inet_pton(AF_INET, ip.c_str(), &a.sin_addr) != 1 ||
      bind(fd_, reinterpret_cast<sockaddr *>(&a), sizeof(a)) != 0) {
    ADD_FAILURE() << "cannot bind " << ip;
    if (fd_ >= 0) close(fd_);
    // Makes ok() false and keeps the destructor from closing the descriptor a second time.
    fd_ = -1;
    return;
  }
  socklen_t len = sizeof(a);
  getsockname(fd_, reinterpret_cast<sockaddr *>(&a), &len);
  adr_.type = ADR_IP;
  memcpy(adr_.ip, &a.sin_addr, 4);
  adr_.port = a.sin_port;
}

Peer::~Peer() {
  if (fd_ >= 0) close(fd_);
}

bool Peer::SendRaw(const std::string &bytes) const {
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(static_cast<uint16_t>(g_port));
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return sendto(fd_, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr *>(&to),
                sizeof(to)) == static_cast<ssize_t>(bytes.size());
}

bool Peer::SendOOB(const std::string &text) const { return SendRaw(kOOB + text); }

bool Peer::SendConnect(const std::string &userinfo) const {
  const std::string packet = ConnectPacket(userinfo);
  EXPECT_NE(packet, "") << "the connect request does not fit";
  return !packet.empty() && SendRaw(packet);
}

std::vector<std::string> Peer::ReceiveRaw(int waitMs) const {
  std::vector<std::string> out;
  pollfd p{fd_, POLLIN, 0};
  if (fd_ < 0 || poll(&p, 1, waitMs) <= 0) return out;
  // Larger than the largest UDP payload, so no datagram is cut short.
  static char buf[65536];
  for (;;) {
    // The poll above did the waiting; this drains what is there. An empty datagram gives 0 and is
    // kept as an empty string, while a negative result ends the loop.
    const ssize_t n = recv(fd_, buf, sizeof(buf), MSG_DONTWAIT);
    if (n < 0) break;
    out.emplace_back(buf, static_cast<size_t>(n));
  }
  return out;
}

std::vector<std::string> Peer::ReceiveTexts(int waitMs) const {
  std::vector<std::string> out;
  for (const std::string &d : ReceiveRaw(waitMs)) {
    out.push_back(IsConnectionless(d) ? d.substr(4) : "(sequenced)");
  }
  return out;
}

// The reply is the first datagram in the socket, so one left over from an earlier step would be
// returned in its place. Drain the peer first if that can happen.
std::string Peer::Exchange(const std::string &text) const {
  EXPECT_TRUE(SendOOB(text));
  PumpServer();
  const std::vector<std::string> got = ReceiveTexts();
  return got.empty() ? "(nothing)" : got[0];
}

std::string Peer::Connect(const std::string &userinfo) const {
  EXPECT_TRUE(SendConnect(userinfo));
  PumpServer();
  const std::vector<std::string> got = ReceiveTexts();
  return got.empty() ? "(nothing)" : got[0];
}

// The shift cuts server time into windows of 16384 ms: time 16383 is in window 0 and 40000 in
// window 2. A challenge taken in one window may differ from that of the next.
int Peer::ChallengeNow() const { return SV_ChallengeFor(&adr_, svs.time >> 14); }

int Peer::RequestChallenge() const {
  int challenge = -1;
  const std::string reply = Exchange("getchallenge");
  // Any other reply, "(nothing)" included, fails to match and gives -1.
  if (sscanf(reply.c_str(), "challengeResponse %d", &challenge) != 1) return -1;
  return challenge;
}

JoinedPeer::JoinedPeer(const std::string &ip) : Peer(ip), chan_(std::make_unique<netchan_t>()) {
  memset(chan_.get(), 0, sizeof(netchan_t));
}

bool JoinedPeer::Join(int challenge, int qport, const std::string &userinfo) {
  EXPECT_TRUE(SendConnect(userinfo));
  PumpServer();
  const std::vector<std::string> got = ReceiveTexts();
  // A second reply fails the join too, even when the first is right.
  if (got.size() != 1 || got[0] != "connectResponse " + std::to_string(challenge)) {
    ADD_FAILURE() << "no connection for " << NET_AdrToString(&adr()) << ": "
                  << (got.empty() ? "(nothing)" : got[0]) << " (" << got.size() << " replies)";
    return false;
  }
  slot_ = SlotOf(adr());
  if (!slot_) {
    ADD_FAILURE() << "no slot holds " << NET_AdrToString(&adr());
    return false;
  }
  challenge_ = challenge;
  const netadr_t server = ServerAdr();
  // The client's side of the channel is set up after the server has accepted, with the qport and
  // challenge of the request, so that both ends agree.
  Netchan_Setup(NETSRC_CLIENT, chan_.get(), &server, qport, challenge, false);
  return true;
}

bool JoinedPeer::Process(const std::string &datagram, byte *data, msg_t *msg) {
  // The size check comes before the copy, which would otherwise run past the caller's buffer.
  if (IsConnectionless(datagram) || datagram.size() > MAX_MSGLEN) return false;
  MSG_Init(msg, data, MAX_MSGLEN);
  memcpy(data, datagram.data(), datagram.size());
  // MSG_Init starts an empty message, so the length has to be set after it for the channel to see
  // the copied bytes.
  msg->cursize = static_cast<int>(datagram.size());
  return Netchan_Process(chan_.get(), msg);
}

}  // namespace dvtest
