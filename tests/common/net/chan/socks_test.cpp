// The SOCKS 5 relay: a small proxy written here checks the exchange byte by byte and
// every refusal, and a real proxy (dante) relays datagrams both ways. All on 127.0.0.1.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <fstream>
#include <thread>

#include "tests/common/net/chan/chan_test.h"

namespace {

// Filled by the hook while the engine sleeps, and emptied at each opening through the proxy.
std::vector<std::string> received;

// Puts the sender with its port in front of the bytes, so one string comparison checks both whom
// the engine believes the packet came from and what it holds.
void Capture(netsrc_t, const netadr_t *from, msg_t *msg) {
  received.push_back(std::string(NET_AdrToStringWithPort(from)) + " " +
                     std::string(reinterpret_cast<char *>(msg->data),
                                 static_cast<size_t>(msg->cursize)));
}

// The address is bound with port 0; the system picks a free one, and getsockname reads it back for
// the caller. Stream sockets also start listening, while datagram sockets are ready once bound.
int Listen(int type, int *port) {
  const int fd = socket(AF_INET, type, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (fd < 0 || bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof(a)) != 0) return -1;
  if (type == SOCK_STREAM) listen(fd, 4);
  socklen_t len = sizeof(a);
  getsockname(fd, reinterpret_cast<sockaddr *>(&a), &len);
  *port = ntohs(a.sin_port);
  return fd;
}

// Reads what is there within a bounded wait; empty on time-out or end.
std::vector<byte> ReadSome(int fd, int ms = 3000) {
  pollfd p{fd, POLLIN, 0};
  std::vector<byte> out;
  if (poll(&p, 1, ms) <= 0) return out;
  byte buf[2048];
  const ssize_t n = recv(fd, buf, sizeof(buf), 0);
  if (n > 0) out.assign(buf, buf + n);
  return out;
}

// One connection through the proxy script: each reply answers one read; an empty
// reply (or the end of the list) closes the connection.
struct FakeProxy {
  int listenFd = -1;
  int port = 0;
  std::vector<std::vector<byte>> replies;
  std::vector<std::vector<byte>> got;  // what the engine sent, step by step
  std::thread thread;

  void Start() {
    // Done on the caller's thread, so port is known when Start returns, and a connection made
    // before the thread reaches accept waits in the queue.
    listenFd = Listen(SOCK_STREAM, &port);
    thread = std::thread([this] {
      pollfd p{listenFd, POLLIN, 0};
      // Bounded, so that Finish can join even if the engine did not connect.
      if (poll(&p, 1, 5000) <= 0) return;
      const int c = accept(listenFd, nullptr, nullptr);
      if (c < 0) return;
      for (const std::vector<byte> &reply : replies) {
        std::vector<byte> in = ReadSome(c);
        if (in.empty()) break;
        // Recorded before the empty reply is looked at, so a request that gets no answer is still
        // in the list.
        got.push_back(in);
        if (reply.empty()) break;
        // MSG_NOSIGNAL turns a connection the engine has already closed into a failed send; the
        // signal would end the test process.
        send(c, reply.data(), reply.size(), MSG_NOSIGNAL);
      }
      close(c);
    });
  }
  // Joins before closing, because the thread uses the listening socket. A second call does
  // nothing, so the destructor may follow an explicit Finish.
  void Finish() {
    if (thread.joinable()) thread.join();
    if (listenFd >= 0) close(listenFd);
    listenFd = -1;
  }
  // Covers a test left early by a failed assertion: destroying a thread that is still joinable
  // ends the program.
  ~FakeProxy() { Finish(); }
};

std::vector<byte> RelayReply(int ip0, int port) {
  return {5, 0, 0, 1, static_cast<byte>(ip0), 0, 0, 1, static_cast<byte>(port >> 8),
          static_cast<byte>(port)};
}

// Sets everything before NET_Config, which opens the socket and talks to the proxy in one go; a
// fake proxy must therefore be running before this is called.
void OpenThroughProxy(int proxyPort, const char *user, const char *pass) {
  chantest::QuietNetworkCvars();
  Cvar_Set("net_enabled", "1");
  int port;
  const int probe = Listen(SOCK_DGRAM, &port);  // a port free at this moment
  close(probe);
  Cvar_SetIntegerValue("net_port", port);
  Cvar_Set("net_socksEnabled", "1");
  Cvar_Set("net_socksServer", "127.0.0.1");
  Cvar_SetIntegerValue("net_socksPort", proxyPort);
  Cvar_Set("net_socksUsername", user);
  Cvar_Set("net_socksPassword", pass);
  received.clear();
  NET_SetPacketHook(Capture);
  NET_Config(true);
}

// Clears the name and password so that the next run does not offer them.
void CloseProxyRun() {
  NET_Config(false);
  NET_SetPacketHook(nullptr);
  Cvar_Set("net_socksUsername", "");
  Cvar_Set("net_socksPassword", "");
  chantest::QuietNetworkCvars();
}

// Read back from the cvar, because the engine writes the port it really bound there when the
// wanted one is busy.
int BoundPort() { return Cvar_VariableIntegerValue("net_port"); }

const std::string kOpening = "Opening connection to SOCKS server.\n";

TEST(Socks, RefusalsEndTheExchangeWithTheirMessage) {
  const std::vector<byte> none = {5, 0};
  const std::vector<byte> password = {5, 2};
  const std::vector<byte> authOk = {1, 0};
  struct Case {
    const char *what;
    const char *user;
    std::vector<std::vector<byte>> replies;
    const char *printed;
  };
  // The replies are given in order, and the last of each list is the one that must end the
  // exchange. Lengths count as well as contents: a 2-byte answer is refused with 1 or 3 bytes, and
  // the 10-byte consent with 9.
  const Case cases[] = {
      {"no acceptable method", "", {{5, 0xFF}}, "NET_OpenSocks: unsupported auth.method\n"},
      {"method reply too short", "", {{5}}, "NET_OpenSocks: bad auth.method response\n"},
      {"method reply too long", "", {{5, 0, 0}}, "NET_OpenSocks: bad auth.method response\n"},
      {"wrong version", "", {{4, 0}}, "NET_OpenSocks: bad auth.method response\n"},
      {"closed at once", "", {{}}, "NET_OpenSocks: bad auth.method response\n"},
      {"password refused", "user", {password, {1, 1}}, "NET_OpenSocks: bad auth response\n"},
      {"password reply of a wrong version", "user", {password, {2, 0}},
       "NET_OpenSocks: bad auth response\n"},
      {"password reply too long", "user", {password, {1, 0, 0}},
       "NET_OpenSocks: bad auth response\n"},
      {"request denied", "", {none, {5, 1, 0, 1, 127, 0, 0, 1, 0, 9}},
       "NET_OpenSocks: request denied: 1\n"},
      {"relay not IPv4", "", {none, {5, 0, 0, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 9}},
       "NET_OpenSocks: relay address is not IPV4: 4\n"},
      {"request reply too short", "", {none, {5, 0, 0, 1, 127, 0, 0, 1, 0}},
       "NET_OpenSocks: bad response\n"},
      {"request reply of a wrong version", "user", {password, authOk, {4, 0, 0, 1, 127, 0, 0, 1, 0, 9}},
       "NET_OpenSocks: bad response\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    FakeProxy proxy;
    proxy.replies = c.replies;
    proxy.Start();
    dvtest::PrintCapture capture;
    OpenThroughProxy(proxy.port, c.user, *c.user ? "secret" : "");
    proxy.Finish();
    const std::string text = capture.text();
    const size_t at = text.find(kOpening);
    ASSERT_NE(at, std::string::npos) << text;
    // Compared from just behind the opening line, so the refusal has to be the first thing printed
    // after it.
    EXPECT_EQ(text.substr(at + kOpening.size(), strlen(c.printed)), c.printed) << text;
    // The password was set in the cases with a user name; it must not show up in the printed text.
    EXPECT_EQ(text.find("secret"), std::string::npos);

    // no relay: a datagram goes straight to its destination
    int rport;
    const int direct = Listen(SOCK_DGRAM, &rport);
    const netadr_t to = chantest::Adr(Com_TempFormat("127.0.0.1:%i", rport));
    NET_OutOfBandPrint(NETSRC_CLIENT, &to, "direct");
    // 4 marker bytes and 6 of text. A relay header would have added 10 more, so the length shows
    // that the datagram went out unwrapped.
    EXPECT_EQ(ReadSome(direct).size(), 10u);
    close(direct);
    CloseProxyRun();
  }
}

TEST(Socks, ConnectFailureIsReported) {
  int port;
  const int fd = Listen(SOCK_STREAM, &port);
  // The port was free for this test a moment ago, so connecting to it is refused at once and does
  // not time out.
  close(fd);  // nothing listens there now
  dvtest::PrintCapture capture;
  OpenThroughProxy(port, "", "");
  EXPECT_NE(capture.text().find(kOpening + "NET_OpenSocks: connect: ECONNREFUSED\n"),
            std::string::npos)
      << capture.text();
  CloseProxyRun();
}

// The whole exchange with the user name and password, then datagrams through the relay.
TEST(Socks, UsesThePasswordMethodAndWrapsDatagramsForTheRelay) {
  int relayPort;
  // A plain datagram socket plays the relay; the proxy's last reply sends the engine to it.
  const int relay = Listen(SOCK_DGRAM, &relayPort);
  FakeProxy proxy;
  proxy.replies = {{5, 2}, {1, 0}, RelayReply(127, relayPort)};
  proxy.Start();
  dvtest::PrintCapture capture;
  OpenThroughProxy(proxy.port, "user", "secret");
  proxy.Finish();
  const int port = BoundPort();
  ASSERT_EQ(proxy.got.size(), 3u) << capture.text();
  // Version 5 and two methods on offer: 0 without a login and 2 with a password.
  EXPECT_EQ(proxy.got[0], (std::vector<byte>{5, 2, 0, 2}));
  // The name and the password have their lengths in front, 4 and 6.
  EXPECT_EQ(proxy.got[1], (std::vector<byte>{1, 4, 'u', 's', 'e', 'r', 6, 's', 'e', 'c', 'r', 'e', 't'}));
  // Asks for a datagram relay (3) and gives the engine's own UDP port, high byte first, with the
  // address left as zeros.
  EXPECT_EQ(proxy.got[2], (std::vector<byte>{5, 3, 0, 1, 0, 0, 0, 0, static_cast<byte>(port >> 8),
                                             static_cast<byte>(port)}));
  EXPECT_EQ(capture.text().find("secret"), std::string::npos);
  EXPECT_EQ(capture.text().find("NET_OpenSocks:"), std::string::npos) << capture.text();

  // out: the relay header with the destination, then the packet
  const netadr_t to = chantest::Adr("127.0.0.9:2345");
  NET_OutOfBandPrint(NETSRC_CLIENT, &to, "via");
  const std::vector<byte> out = ReadSome(relay);
  // 10 header bytes with the final destination, then the 7 bytes of the packet as they would have
  // been sent directly. 2345 splits into 9 and 41.
  const std::vector<byte> expect = {0, 0, 0, 1, 127, 0, 0, 9, 2345 >> 8, 2345 & 0xFF,
                                    0xFF, 0xFF, 0xFF, 0xFF, 'v', 'i', 'a'};
  EXPECT_EQ(out, expect);

  // in: the relay's header names the sender and is taken off; a short or foreign
  // header ends the receiving
  sockaddr_in engine{};
  engine.sin_family = AF_INET;
  engine.sin_port = htons(static_cast<uint16_t>(port));
  engine.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const std::vector<byte> bad = {0, 0, 0, 3, 127, 0, 0, 9, 0, 1, 'x'};
  const std::vector<byte> good = {0, 0, 0, 1, 127, 0, 0, 9, 2345 >> 8, 2345 & 0xFF, 'h', 'i'};
  // The bad datagram, whose address type is 3 and not 1, goes first, so that the good one also
  // proves that receiving carries on afterwards.
  for (const std::vector<byte> *d : {&bad, &good}) {
    sendto(relay, d->data(), d->size(), 0, reinterpret_cast<sockaddr *>(&engine), sizeof(engine));
  }
  for (int i = 0; i < 100 && received.empty(); i++) NET_Sleep(10000);
  ASSERT_EQ(received.size(), 1u);
  // The address is the one in the header, not that of the relay socket that really sent the
  // datagram.
  EXPECT_EQ(received[0], "127.0.0.9:2345 hi");
  close(relay);
  CloseProxyRun();
}

TEST(Socks, PasswordIsPrivateAndSaysWhereItIsKept) {
  const cvar_t *pass = Cvar_FindVar("net_socksPassword");
  ASSERT_NE(pass, nullptr);  // registered by the earlier runs
  EXPECT_TRUE(pass->flags & CVAR_PRIVATE);
  EXPECT_TRUE(pass->flags & CVAR_NODEFAULT);
  ASSERT_NE(pass->description, nullptr);
  EXPECT_NE(std::string(pass->description).find("configuration file"), std::string::npos);
  // Filled beforehand so that a read that wrote nothing can be told from one that returned
  // something else.
  char buf[64] = "unchanged";
  Cvar_VariableStringBufferSafe("net_socksPassword", buf, sizeof(buf), CVAR_PRIVATE);
  EXPECT_STRNE(buf, "unchanged") << "a module read gives something other than the value";
}

// A real SOCKS 5 server, started here with its own configuration, relays a print to a
// socket of the test and the answer back.
TEST(Socks, RelaysThroughARealProxy) {
  const char *danted = "/usr/sbin/danted";
  if (access(danted, X_OK) != 0) GTEST_SKIP() << "danted is not installed (package dante-server)";
  dvtest::TempDir dir;
  int proxyPort;
  const int probe = Listen(SOCK_STREAM, &proxyPort);
  close(probe);
  const std::string conf = dir.str() + "/danted.conf";
  {
    // The inner block closes the file, which writes it out completely before the proxy is started
    // to read it.
    std::ofstream f(conf);
    f << "logoutput: " << dir.str() << "/danted.log\n"
      << "internal: 127.0.0.1 port = " << proxyPort << "\n"
      << "external: 127.0.0.1\n"
      << "clientmethod: none\nsocksmethod: none\n"
      << "user.privileged: root\nuser.unprivileged: nobody\n"
      << "client pass {\n from: 127.0.0.0/8 to: 0.0.0.0/0\n}\n"
      << "socks pass {\n from: 127.0.0.0/8 to: 127.0.0.0/8\n command: udpassociate udpreply\n}\n";
  }
  const std::string pidfile = dir.str() + "/danted.pid";
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // The child gets a process group of its own, so that one signal reaches the proxy and the
    // processes it starts. The parent makes the same call below, because either of the two may run
    // first.
    setpgid(0, 0);
    const int devnull = open("/dev/null", O_RDWR);
    dup2(devnull, 1);
    dup2(devnull, 2);
    execl(danted, danted, "-f", conf.c_str(), "-p", pidfile.c_str(), "-N", "1",
          static_cast<char *>(nullptr));
    // Reached only if execl failed; _exit keeps the child from going on as a second test runner.
    _exit(127);
  }
  setpgid(pid, pid);
  // Stops the proxy however the test ends. It is declared after dir and so destroyed before it,
  // while the directory still exists. The group has about 2 seconds to end on SIGTERM before
  // SIGKILL follows.
  struct StopProxy {
    pid_t pid;
    ~StopProxy() {
      kill(-pid, SIGTERM);
      for (int i = 0; i < 100 && waitpid(pid, nullptr, WNOHANG) == 0; i++) usleep(20000);
      kill(-pid, SIGKILL);
      waitpid(pid, nullptr, WNOHANG);
    }
  } stop{pid};
  bool up = false;
  // Tries for about 5 seconds until the proxy accepts connections. A new socket is made for each
  // try, since one whose connect failed cannot be relied on for another.
  for (int i = 0; i < 100 && !up; i++) {
    const int c = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(proxyPort));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    up = connect(c, reinterpret_cast<sockaddr *>(&a), sizeof(a)) == 0;
    close(c);
    if (!up) usleep(50000);
  }
  if (up) {
    dvtest::PrintCapture capture;
    OpenThroughProxy(proxyPort, "", "");
    EXPECT_EQ(capture.text().find("NET_OpenSocks:"), std::string::npos) << capture.text();

    int peerPort;
    const int peer = Listen(SOCK_DGRAM, &peerPort);
    const netadr_t to = chantest::Adr(Com_TempFormat("127.0.0.1:%i", peerPort));
    NET_OutOfBandPrint(NETSRC_CLIENT, &to, "print\nthrough the proxy\n");
    sockaddr_in from{};
    socklen_t flen = sizeof(from);
    byte buf[256];
    pollfd p{peer, POLLIN, 0};
    ssize_t n = -1;
    if (poll(&p, 1, 5000) > 0) {
      // from becomes the proxy's outgoing address, and the answer has to go there for the proxy to
      // carry it back.
      n = recvfrom(peer, buf, sizeof(buf), 0, reinterpret_cast<sockaddr *>(&from), &flen);
    }
    // 28 bytes and not 38: the proxy has taken the 10-byte relay header off.
    EXPECT_EQ(n, 4 + 24);
    if (n == 28) {
      EXPECT_EQ(std::string(reinterpret_cast<char *>(buf) + 4, 24), "print\nthrough the proxy\n");
    }
    const char answer[] = "\xff\xff\xff\xffprint\nback\n";
    // One byte less than the array, leaving out the string's terminator.
    sendto(peer, answer, sizeof(answer) - 1, 0, reinterpret_cast<sockaddr *>(&from), flen);
    for (int i = 0; i < 300 && received.empty(); i++) NET_Sleep(10000);
    EXPECT_EQ(received.size(), 1u);
    if (!received.empty()) {
      // The peer's own port is expected, as named in the header the proxy puts on the answer, and
      // not the port of the proxy's relay.
      EXPECT_EQ(received[0],
                Com_TempFormat("127.0.0.1:%i \xff\xff\xff\xffprint\nback\n", peerPort));
    }
    close(peer);
    CloseProxyRun();
  }
  EXPECT_TRUE(up) << "danted did not start";
}

}  // namespace
