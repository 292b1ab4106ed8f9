#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "common/core/startup_local.h"
#include "common/core/sys.h"
#include "tests/server/limits/limits_test.h"

namespace svlimits {

int clockNow = 1000;

namespace {

int g_port = 0;
dvtest::TempDir *g_home;

int TestClock() { return clockNow; }
void TestSleep(int) {}

class LimitsEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    g_home = new dvtest::TempDir();
    Sys_SetTestClock(TestClock);
    Com_SetFrameSleepHook(TestSleep);
    NET_SetNumericResolver(true);
    g_port = dvtest::FreeLoopbackPort();
    ASSERT_GT(g_port, 0);
    static char commandLine[MAX_SYS_CMDLINE];
    std::snprintf(commandLine, sizeof(commandLine),
                  "+set fs_basepath %s +set fs_homepath %s +set net_enabled 1 "
                  "+set net_ip 127.0.0.1 +set net_ip6 ::1 +set net_port %d "
                  "+set net_socksEnabled 0 +set sv_pure 0 +set com_hunkMegs 64 "
                  "+set com_zoneMegs 32 +set dedicated 1",
                  dvtest::BinaryDir().c_str(), g_home->str().c_str(), g_port);
    if (!getenv("LIMITS_VERBOSE")) quiet_ = new dvtest::PrintCapture();
    Com_Init(commandLine);
    NET_Init();
    Cvar_Set("vm_game", "1");
    Cmd_ExecuteString("map sample");
    ASSERT_EQ(level.state, LEVEL_RUNNING);
    ASSERT_EQ(Cvar_VariableIntegerValue("net_port"), g_port);
    delete quiet_;
    quiet_ = nullptr;
  }
  dvtest::PrintCapture *quiet_ = nullptr;
  void TearDown() override {
    EXPECT_EQ(NET_NonLoopbackSends(), 0) << "the tests sent packets off this machine";
  }
};

const auto *const g_env = ::testing::AddGlobalTestEnvironment(new LimitsEnvironment);

}  // namespace

int ServerPort() { return g_port; }

netadr_t Adr(const char *text) {
  netadr_t a;
  memset(&a, 0, sizeof(a));
  NET_StringToAdr(text, &a, ADR_UNSPEC);
  return a;
}

Peer::Peer(const std::string &ip) {
  fd_ = socket(AF_INET, SOCK_DGRAM, 0);
  if (fd_ < 0) return;
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = 0;
  if (inet_pton(AF_INET, ip.c_str(), &a.sin_addr) != 1 ||
      bind(fd_, reinterpret_cast<sockaddr *>(&a), sizeof(a)) != 0) {
    close(fd_);
    fd_ = -1;
    return;
  }
  socklen_t len = sizeof(a);
  getsockname(fd_, reinterpret_cast<sockaddr *>(&a), &len);
  memset(&adr_, 0, sizeof(adr_));
  adr_.type = ADR_IP;
  memcpy(adr_.ip, &a.sin_addr, 4);
  adr_.port = a.sin_port;
}

Peer::~Peer() {
  if (fd_ >= 0) close(fd_);
}

bool Peer::SendOOB(const std::string &text) const {
  return SendRaw(std::string(4, '\xff') + text);
}

bool Peer::SendRaw(const std::string &packet) const {
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(static_cast<uint16_t>(g_port));
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return sendto(fd_, packet.data(), packet.size(), 0, reinterpret_cast<sockaddr *>(&to),
                sizeof(to)) == static_cast<ssize_t>(packet.size());
}

std::vector<std::string> Peer::Receive(int waitMs) const {
  std::vector<std::string> out;
  pollfd p{fd_, POLLIN, 0};
  if (poll(&p, 1, waitMs) <= 0) return out;
  char buf[2048];
  for (int i = 0; i < 100000; i++) {
    const ssize_t n = recv(fd_, buf, sizeof(buf), MSG_DONTWAIT);
    if (n < 0) break;
    out.emplace_back(buf, static_cast<size_t>(n));
  }
  return out;
}

void PumpServer() {
  for (int i = 0; i < 1000 && NET_Sleep(0) == 0; i++) {
  }
}

std::string ConnectPacket(const std::string &userinfo) {
  const std::string text = std::string(4, '\xff') + "connect \"" + userinfo + "\"";
  std::vector<byte> buf(2048 + MSG_SPARE_BYTES);
  msg_t m;
  MSG_InitOOB(&m, buf.data(), 2048);
  memcpy(buf.data(), text.data(), text.size() + 1);
  m.cursize = static_cast<int>(text.size()) + 1;
  if (!Huff_Compress(&m, 12)) return "";
  return std::string(reinterpret_cast<char *>(buf.data()), static_cast<size_t>(m.cursize));
}

std::string Payload(const std::string &datagram) {
  if (datagram.size() < 4 || datagram.compare(0, 4, std::string(4, '\xff')) != 0) {
    return "(not connectionless)";
  }
  return datagram.substr(4);
}

}  // namespace svlimits
