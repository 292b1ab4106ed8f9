// The UDP sockets on 127.0.0.1 and ::1: two engines exchanging connectionless
// prints, the port fallback, the oversize limit, the drop simulation and the delay
// queue under the test clock.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>

#include "tests/common/net/chan/chan_test.h"

using chantest::Adr;

namespace {

// A copy of what the hook was given, so that a test can examine it after the receive buffer has
// been used again.
struct Captured {
  netsrc_t to;
  netadr_t from;
  std::string bytes;
};
// The hook gets no context argument, so the packets are gathered in a variable of the file. A
// forked engine fills its own copy.
std::vector<Captured> captured;

// The length comes from cursize, since a packet may contain zero bytes. The marker is kept, so
// expected strings begin with four 0xff.
void CapturePacket(netsrc_t to, const netadr_t *from, msg_t *msg) {
  captured.push_back({to, *from, std::string(reinterpret_cast<char *>(msg->data),
                                             static_cast<size_t>(msg->cursize))});
}

// A raw socket of the test's own, bound on loopback.
int RawSocket(int family, int port) {
  const int fd = socket(family, SOCK_DGRAM, 0);
  if (fd < 0) return -1;
  int rc;
  if (family == AF_INET) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    rc = bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof(a));
  } else {
    int on = 1;
    // Keeps the IPv6 socket off the IPv4 port space, so that both families can use the same
    // number.
    setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof(on));
    sockaddr_in6 a{};
    a.sin6_family = AF_INET6;
    a.sin6_port = htons(static_cast<uint16_t>(port));
    a.sin6_addr = in6addr_loopback;
    rc = bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof(a));
  }
  if (rc != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// A run of count ports free on 127.0.0.1 and ::1 at this moment.
int FreePorts(int count) {
  for (int attempt = 0; attempt < 200; attempt++) {
    const int base = 20000 + (getpid() * 37 + attempt * 101) % 30000;
    bool ok = true;
    for (int i = 0; i < count && ok; i++) {
      const int a = RawSocket(AF_INET, base + i);
      const int b = RawSocket(AF_INET6, base + i);
      ok = a >= 0 && b >= 0;
      if (a >= 0) close(a);
      if (b >= 0) close(b);
    }
    if (ok) return base;
  }
  return -1;
}

bool HasIPv6Loopback() {
  const int fd = RawSocket(AF_INET6, 0);
  if (fd < 0) return false;
  close(fd);
  return true;
}

// Opens the engine's sockets with the given bits and first port, capturing packets.
void OpenEngine(const char *enabled, int port) {
  chantest::QuietNetworkCvars();
  Cvar_Set("net_enabled", enabled);
  Cvar_SetIntegerValue("net_port", port);
  Cvar_SetIntegerValue("net_port6", port);
  captured.clear();
  NET_SetPacketHook(CapturePacket);
  NET_Config(true);
}

// Leaves captured as it is; callers still examine the packets after closing.
void CloseEngine() {
  NET_Config(false);
  NET_SetPacketHook(nullptr);
  chantest::QuietNetworkCvars();
}

// Waits, a bounded number of times, until a packet has been captured.
bool WaitForPacket(size_t count = 1) {
  for (int i = 0; i < 200 && captured.size() < count; i++) {
    NET_Sleep(10000);
  }
  return captured.size() >= count;
}

// A second engine in a child process: opens its sockets on its own port, sends a print
// to the first, waits for the answer, and tells by its exit status how it went.
pid_t StartSecondEngine(const char *enabled, int port, const char *peer) {
  // The parent goes straight back with the pid, or with -1 if the fork failed; what follows runs
  // in the child.
  const pid_t pid = fork();
  if (pid != 0) return pid;
  alarm(10);  // never outlive the test
  dvtest::PrintCapture quiet;
  const std::string peerText = peer;  // the runtime's format buffers get reused
  OpenEngine(enabled, port);
  const netadr_t to = Adr(peerText.c_str());
  NET_OutOfBandPrint(NETSRC_CLIENT, &to, "print\nhello from the second engine\n");
  const bool got = WaitForPacket();
  // 2 means no answer, 3 a wrong one, 4 that something was sent beyond loopback. The last check
  // may replace an earlier code, so 4 can hide the others.
  int status = 0;
  if (!got) status = 2;
  else if (captured[0].bytes != std::string("\xff\xff\xff\xffprint\nand back\n")) status = 3;
  if (NET_NonLoopbackSends() != 0) status = 4;
  // Leaves without the exit handlers and buffered output inherited from the test runner, which
  // belong to the parent.
  _exit(status);
}

// Polls for about 10 seconds. A child ended by a signal gives 100 plus its number, so the alarm
// (14) appears as 114; one that has to be killed here is reaped and gives -1.
int WaitChild(pid_t pid) {
  for (int i = 0; i < 1000; i++) {
    int status;
    if (waitpid(pid, &status, WNOHANG) == pid) {
      return WIFEXITED(status) ? WEXITSTATUS(status) : 100 + WTERMSIG(status);
    }
    usleep(10000);
  }
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  return -1;
}

// The first engine's socket is open before the child is forked, so the child's print cannot arrive
// too early and be lost. The engines use the first and the third port of a run of three.
void ExchangePrints(const char *enabled, const char *peerFormat) {
  const int port = FreePorts(3);
  ASSERT_GT(port, 0);
  dvtest::PrintCapture capture;
  OpenEngine(enabled, port);
  // Copied because the format buffers are reused, and OpenEngine in the child formats and prints
  // before the address is needed.
  const std::string peer = Com_TempFormat(peerFormat, port);
  const pid_t child = StartSecondEngine(enabled, port + 2, peer.c_str());
  ASSERT_GT(child, 0);
  EXPECT_TRUE(WaitForPacket());
  if (!captured.empty()) {
    EXPECT_EQ(captured[0].bytes, "\xff\xff\xff\xffprint\nhello from the second engine\n");
    // The sender's port shows that the second engine bound the port it was given and did not move
    // on to another.
    EXPECT_EQ(ntohs(captured[0].from.port), port + 2);
    NET_OutOfBandPrint(NETSRC_SERVER, &captured[0].from, "print\nand back\n");
  }
  EXPECT_EQ(WaitChild(child), 0);
  CloseEngine();
}

TEST(Socket, TwoEnginesExchangeAPrintOverIPv4) {
  ExchangePrints("1", "127.0.0.1:%i");
  ASSERT_FALSE(captured.empty());
  EXPECT_EQ(captured[0].from.type, ADR_IP);
  EXPECT_STREQ(NET_AdrToString(&captured[0].from), "127.0.0.1");
}

TEST(Socket, TwoEnginesExchangeAPrintOverIPv6) {
  if (!HasIPv6Loopback()) GTEST_SKIP() << "no IPv6 loopback on this machine";
  ExchangePrints("11", "[::1]:%i");  // IPv4 and IPv6, multicast off
  ASSERT_FALSE(captured.empty());
  EXPECT_EQ(captured[0].from.type, ADR_IP6);
  EXPECT_STREQ(NET_AdrToString(&captured[0].from), "::1");
}

TEST(Socket, IPv4AndIPv6ShareTheirPort) {
  if (!HasIPv6Loopback()) GTEST_SKIP() << "no IPv6 loopback on this machine";
  const int port = FreePorts(1);
  dvtest::PrintCapture capture;
  OpenEngine("11", port);
  EXPECT_EQ(Cvar_VariableIntegerValue("net_port"), port);
  EXPECT_EQ(Cvar_VariableIntegerValue("net_port6"), port);
  // Both lines must name the same port; the missing WARNING below shows that neither family had to
  // try a second one.
  EXPECT_NE(capture.text().find(Com_TempFormat("Opening IP6 socket: [::1]:%i\n", port)),
            std::string::npos);
  EXPECT_NE(capture.text().find(Com_TempFormat("Opening IP socket: 127.0.0.1:%i\n", port)),
            std::string::npos);
  EXPECT_EQ(capture.text().find("WARNING"), std::string::npos) << capture.text();
  CloseEngine();
}

TEST(Socket, TakesTheNextPortWhenTheFirstIsBusy) {
  const int port = FreePorts(3);
  // Held open until the end of the test so that the engine's first bind fails.
  const int busy = RawSocket(AF_INET, port);
  ASSERT_GE(busy, 0);
  dvtest::PrintCapture capture;
  OpenEngine("1", port);
  EXPECT_EQ(Cvar_VariableIntegerValue("net_port"), port + 1);
  // The three lines are looked for as one string, which proves their order: first attempt, its
  // failure, second attempt.
  EXPECT_NE(capture.text().find(Com_TempFormat("Opening IP socket: 127.0.0.1:%i\n"
                                               "WARNING: NET_IPSocket: bind: EADDRINUSE\n"
                                               "Opening IP socket: 127.0.0.1:%i\n",
                                               port, port + 1)),
            std::string::npos)
      << capture.text();
  // the socket answers on the port it took
  const netadr_t self = Adr(Com_TempFormat("127.0.0.1:%i", port + 1));
  NET_OutOfBandPrint(NETSRC_CLIENT, &self, "ping");
  EXPECT_TRUE(WaitForPacket());
  close(busy);
  CloseEngine();
}

TEST(Socket, WarnsWhenNoPortOfTheTenIsFree) {
  const int port = FreePorts(10);
  std::vector<int> busy;
  // Occupies port to port + 9, the whole range the engine tries.
  for (int i = 0; i < 10; i++) busy.push_back(RawSocket(AF_INET, port + i));
  dvtest::PrintCapture capture;
  OpenEngine("1", port);
  EXPECT_NE(capture.text().find("WARNING: Couldn't bind to a v4 ip address.\n"), std::string::npos);
  // NET_Sleep gives 1 when the time ran out with nothing read, and 0 when a packet was read.
  EXPECT_EQ(NET_Sleep(1000), 1);  // no socket: a plain sleep
  for (int fd : busy) close(fd);
  CloseEngine();
}

TEST(Socket, RefusesADatagramOf16KOrMoreAndDeliversOneByteLess) {
  const int port = FreePorts(1);
  dvtest::PrintCapture capture;
  OpenEngine("1", port);
  const int raw = RawSocket(AF_INET, 0);
  ASSERT_GE(raw, 0);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(static_cast<uint16_t>(port));
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const std::vector<char> big(MAX_MSGLEN, 'b');
  ASSERT_EQ(sendto(raw, big.data(), big.size(), 0, reinterpret_cast<sockaddr *>(&to), sizeof(to)),
            static_cast<ssize_t>(big.size()));
  // 0 because the datagram was taken off the socket, although the hook was not called for it.
  EXPECT_EQ(NET_Sleep(1000000), 0);
  EXPECT_TRUE(captured.empty());
  EXPECT_NE(capture.text().find("Oversize packet from 127.0.0.1\n"), std::string::npos);
  // 16383 bytes: the largest size that still goes through.
  ASSERT_EQ(sendto(raw, big.data(), big.size() - 1, 0, reinterpret_cast<sockaddr *>(&to),
                   sizeof(to)),
            static_cast<ssize_t>(big.size() - 1));
  EXPECT_TRUE(WaitForPacket());
  ASSERT_EQ(captured.size(), 1u);
  EXPECT_EQ(captured[0].bytes.size(), big.size() - 1);
  close(raw);
  CloseEngine();
}

TEST(Socket, DropSimulationAtAHundredDropsNearlyAll) {
  const int port = FreePorts(1);
  dvtest::PrintCapture capture;
  OpenEngine("1", port);
  Cvar_Set("net_dropsim", "100");
  const netadr_t self = Adr(Com_TempFormat("127.0.0.1:%i", port));
  // Sent to the engine's own address, so whatever survives the simulation comes back to the same
  // socket and is captured.
  for (int i = 0; i < 50; i++) NET_OutOfBandPrint(NETSRC_CLIENT, &self, "n%i", i);
  for (int i = 0; i < 5; i++) NET_Sleep(20000);
  EXPECT_LE(captured.size(), 1u);  // a random value of 32767 is let through
  Cvar_Set("net_dropsim", "");
  NET_OutOfBandPrint(NETSRC_CLIENT, &self, "kept");
  // One packet may have slipped through above, so the wait is for one more than are already there.
  EXPECT_TRUE(WaitForPacket(captured.size() + 1));
  CloseEngine();
}

// The delay queue releases packets by the test clock; NET_Sleep then sees them.
TEST(Socket, DelayedPacketsLeaveWhenTheirTimeHasPassed) {
  const int port = FreePorts(1);
  dvtest::PrintCapture capture;
  OpenEngine("1", port);
  // Registers the three cvars with their defaults, so that the settings below act on cvars that
  // exist.
  Cvar_Get("cl_packetdelay", "0", CVAR_CHEAT);
  Cvar_Get("sv_packetdelay", "0", CVAR_CHEAT);
  Cvar_Get("timescale", "1", 0);
  const netadr_t self = Adr(Com_TempFormat("127.0.0.1:%i", port));
  struct Case {
    const char *cvar;
    netsrc_t side;
    int delay;
    const char *timescale;
    int held;  // milliseconds the packet waits
  };
  // The wait is the delay, at most 999, divided by the timescale: 400 at 2 gives 200. A timescale
  // of 0 or below counts as 1, which avoids dividing by zero and a wait that runs backwards.
  const Case cases[] = {
      {"cl_packetdelay", NETSRC_CLIENT, 5000, "1", 999},  // at most 999
      {"sv_packetdelay", NETSRC_SERVER, 300, "1", 300},
      {"cl_packetdelay", NETSRC_CLIENT, 400, "2", 200},
      {"cl_packetdelay", NETSRC_CLIENT, 400, "0", 400},  // a stopped clock holds it as at 1
      {"sv_packetdelay", NETSRC_SERVER, 400, "-1", 400},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.cvar) + " " + std::to_string(c.delay) + " ts " + c.timescale);
    Cvar_SetIntegerValue(c.cvar, c.delay);
    Cvar_Set("timescale", c.timescale);
    captured.clear();
    const int start = chantest::clockNow;
    NET_OutOfBandPrint(c.side, &self, "late");
    // The packet got its release time when it was queued, so setting the delay back to 0 does not
    // let it go early.
    Cvar_Set(c.cvar, "0");
    chantest::clockNow = start + c.held;
    NET_FlushPacketQueue();  // due at start + held: not yet
    // At exactly start + held the packet is still queued and the sleep times out; one millisecond
    // later the flush sends it.
    EXPECT_EQ(NET_Sleep(20000), 1);
    EXPECT_TRUE(captured.empty());
    chantest::clockNow = start + c.held + 1;
    NET_FlushPacketQueue();
    EXPECT_TRUE(WaitForPacket());
    // Moves the clock on so that the next case starts at a later time than this one ended.
    chantest::clockNow += 10;
  }
  Cvar_Set("timescale", "1");
  // loopback packets are never held
  Cvar_Set("cl_packetdelay", "500");
  const netadr_t loop = chantest::Loopback();
  NET_OutOfBandPrint(NETSRC_CLIENT, &loop, "now");
  // Taken out at once, with no clock step and no flush, although a delay of 500 is set.
  EXPECT_EQ(chantest::DrainLoop(NETSRC_SERVER).size(), 1u);
  Cvar_Set("cl_packetdelay", "0");
  CloseEngine();
}

TEST(Socket, RestartCommandReopensOnChangedSettings) {
  // The second port is port + 11, beyond the ten that a fallback from the first could reach, so
  // finding it open means the new setting was used.
  const int port = FreePorts(12);
  dvtest::PrintCapture capture;
  chantest::QuietNetworkCvars();
  Cvar_SetIntegerValue("net_port", port);
  NET_Init();
  EXPECT_EQ(Cvar_VariableIntegerValue("net_port"), port);
  NET_SetPacketHook(CapturePacket);
  captured.clear();
  Cvar_SetIntegerValue("net_port", port + 11);
  // Drops the lines of the first opening, so that what is found below comes from the restart.
  capture.clear();
  Cmd_ExecuteString("net_restart");
  EXPECT_NE(capture.text().find(Com_TempFormat("Opening IP socket: 127.0.0.1:%i\n", port + 11)),
            std::string::npos)
      << capture.text();
  const netadr_t self = Adr(Com_TempFormat("127.0.0.1:%i", port + 11));
  NET_OutOfBandPrint(NETSRC_CLIENT, &self, "again");
  EXPECT_TRUE(WaitForPacket());
  // nothing changed: the sockets stay as they are
  capture.clear();
  Cmd_ExecuteString("net_restart");
  EXPECT_EQ(capture.text(), "");
  CloseEngine();
}

TEST(Socket, AnUnusableMulticastGroupTurnsMulticastOff) {
  if (!HasIPv6Loopback()) GTEST_SKIP() << "no IPv6 loopback on this machine";
  const int port = FreePorts(1);
  dvtest::PrintCapture capture;
  chantest::QuietNetworkCvars();
  Cvar_Set("net_mcast6addr", "not-a-group");
  OpenEngine("3", port);  // IPv4 and IPv6 with multicast allowed
  // OpenEngine has run QuietNetworkCvars again since the group was first set, so it is set once
  // more before the sockets are configured anew.
  Cvar_Set("net_mcast6addr", "not-a-group");
  NET_Config(true);
  EXPECT_NE(capture.text().find("WARNING: NET_JoinMulticast6: Incorrect multicast address given, "
                                "please set cvar net_mcast6addr to a sane value.\n"),
            std::string::npos)
      << capture.text();
  // The failure is recorded in the setting itself: 3 with bit 8 added is 11.
  EXPECT_EQ(Cvar_VariableIntegerValue("net_enabled"), 3 | NET_DISABLEMCAST);
  // with bit 8 nothing is joined and nothing goes to the group
  NET_JoinMulticast6();
  netadr_t group;
  memset(&group, 0, sizeof(group));
  group.type = ADR_MULTICAST6;
  group.port = htons(static_cast<uint16_t>(port));
  const int before = NET_NonLoopbackSends();
  Sys_SendPacket(4, "\xff\xff\xff\xff", &group);
  // The counter is compared with its value just before the send, because earlier sends may have
  // been counted already.
  EXPECT_EQ(NET_NonLoopbackSends(), before);
  CloseEngine();
}

TEST(Socket, SendingToANonNetworkAddressTypeIsFatal) {
  dvtest::PrintCapture capture;
  netadr_t a;
  memset(&a, 0, sizeof(a));
  a.type = ADR_LOOPBACK;
  chantest::clockNow += 10000;
  // Disarmed for this one call and restored afterwards, so that later tests have their recovery
  // back. ExpectExit takes the exit and gives its status and message.
  const bool wasArmed = errorRecoveryArmed;
  errorRecoveryArmed = false;  // a fatal error ends in Sys_Error
  dvtest::SysExit e = dvtest::ExpectExit([&] { Sys_SendPacket(1, "x", &a); });
  Com_ResetErrorState();
  errorRecoveryArmed = wasArmed;
  EXPECT_EQ(e.status, 1);
  EXPECT_NE(e.message.find("Sys_SendPacket: bad address type 2"), std::string::npos) << e.message;
}

}  // namespace

namespace {

// With networking off the frame's wait must still wait: a server with no sockets
// would otherwise spin through its frames.
TEST(Socket, SleepWithoutSocketsWaitsTheFullTime) {
  NET_Config(false);
  // Measured on the steady clock, since it is real waiting that counts here and the test clock
  // moves only when a test moves it.
  const auto start = std::chrono::steady_clock::now();
  NET_Sleep(30000);
  const auto waited = std::chrono::steady_clock::now() - start;
  // 30000 microseconds were asked for; the 1000 less leave room for rounding in the wait.
  EXPECT_GE(std::chrono::duration_cast<std::chrono::microseconds>(waited).count(), 29000);
}

}  // namespace
