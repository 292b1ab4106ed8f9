#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>

#include "common/core/startup_local.h"
#include "common/core/sys.h"
#include "pk3writer.h"
#include "tests/server/download/download_test.h"

namespace svdownload {

int clockNow = 1000;

namespace {

int g_port = 0;
dvtest::TempDir *g_home;
std::string g_levelRefs;

int TestClock() { return clockNow; }
void TestSleep(int) {}

std::string ReadFile(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class DownloadEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    g_home = new dvtest::TempDir();
    // The map's own archive, about 50 KB: the map and noise that does not compress.
    std::string noise(50000, '\0');
    std::mt19937 rng(4711);
    for (char &c : noise) c = static_cast<char>(rng());
    const std::string bsp = ReadFile(dvtest::BinaryDir() + "/yxdv4/maps/sample.bsp");
    ASSERT_FALSE(bsp.empty());
    std::filesystem::create_directories(g_home->path() / "yxdv4");
    ASSERT_TRUE(pk3writer::Write(MapArchivePath(),
                                 {{"maps/sample.bsp", bsp, 8}, {"sound/noise.wav", noise, 0}}));

    Sys_SetTestClock(TestClock);
    Com_SetFrameSleepHook(TestSleep);
    NET_SetNumericResolver(true);
    g_port = dvtest::FreeLoopbackPort();
    ASSERT_GT(g_port, 0);
    static char commandLine[MAX_SYS_CMDLINE];
    std::snprintf(commandLine, sizeof(commandLine),
                  "+set fs_basepath %s +set fs_homepath %s +set net_enabled 1 "
                  "+set net_ip 127.0.0.1 +set net_port %d +set net_socksEnabled 0 "
                  "+set sv_pure 0 +set com_hunkMegs 64 +set com_zoneMegs 32 +set dedicated 1 "
                  "+set sv_maxclients 4",
                  dvtest::BinaryDir().c_str(), g_home->str().c_str(), g_port);
    dvtest::PrintCapture quiet;
    Com_Init(commandLine);
    NET_Init();
    Cvar_Set("vm_game", "1");
    Cmd_ExecuteString("map sample");
    ASSERT_EQ(level.state, LEVEL_RUNNING);
    g_levelRefs = Cvar_VariableString("sv_referencedPakNames");
  }
  void TearDown() override {
    EXPECT_EQ(NET_NonLoopbackSends(), 0) << "the tests sent packets off this machine";
  }
};

const auto *const g_env = ::testing::AddGlobalTestEnvironment(new DownloadEnvironment);

std::string ConnectPacket(const std::string &userinfo) {
  byte data[MAX_MSGLEN + MSG_SPARE_BYTES];
  msg_t msg;
  MSG_InitOOB(&msg, data, MAX_MSGLEN);
  MSG_WriteLong(&msg, -1);
  const std::string text = "connect \"" + userinfo + "\"";
  MSG_WriteData(&msg, text.data(), (int)text.size() + 1);
  if (!Huff_Compress(&msg, 12)) return "";
  return std::string(reinterpret_cast<char *>(data), (size_t)msg.cursize);
}

}  // namespace

int ServerPort() { return g_port; }
const dvtest::TempDir &Home() { return *g_home; }
std::string LevelReferencedPaks() { return g_levelRefs; }
std::string MapArchivePath() { return (g_home->path() / "yxdv4" / "sample.pk3").string(); }

void PumpServer() {
  for (int i = 0; i < 1000 && NET_Sleep(0) == 0; i++) {
  }
}

void ServerStep(int msec) {
  int elapsed = 0;
  for (int guard = 0; elapsed < msec && guard < 10000; guard++) {
    PumpServer();
    const int wait = SV_MsecUntilNextPacket();
    if (wait <= 0) continue;
    const int step = wait < msec - elapsed ? wait : msec - elapsed;
    clockNow += step;
    elapsed += step;
  }
  clockNow += msec - elapsed;
  PumpServer();
  SV_Frame(msec);
}

void RunCommand(serverClient_t *cl, const std::string &text) {
  Cmd_TokenizeString(text.c_str());
  const std::string verb = Cmd_Argv(0);
  if (verb == "download") {
    SV_Download_f(cl);
  } else if (verb == "nextdl") {
    SV_NextDownload_f(cl);
  } else if (verb == "stopdl") {
    SV_StopDownload_f(cl);
  } else if (verb == "donedl") {
    SV_DoneDownload_f(cl);
  } else {
    ADD_FAILURE() << "not a download command: " << text;
  }
}

void ClearSlots() {
  for (int i = 0; i < svs.numClients; i++) {
    SV_FreeClient(&svs.clients[i]);
    memset(&svs.clients[i], 0, sizeof(svs.clients[i]));
  }
}

DownloadClient::DownloadClient(const std::string &ip, int qport) {
  fd_ = socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  inet_pton(AF_INET, ip.c_str(), &a.sin_addr);
  if (fd_ < 0 || bind(fd_, reinterpret_cast<sockaddr *>(&a), sizeof(a)) != 0) {
    ADD_FAILURE() << "cannot bind " << ip;
    return;
  }
  socklen_t len = sizeof(a);
  getsockname(fd_, reinterpret_cast<sockaddr *>(&a), &len);
  netadr_t self{};
  self.type = ADR_IP;
  memcpy(self.ip, &a.sin_addr, 4);
  self.port = a.sin_port;

  SendRaw(std::string(4, '\xff') + "getchallenge");
  PumpServer();
  std::vector<std::string> got = ReceiveRaw();
  if (got.empty() || sscanf(got[0].c_str() + 4, "challengeResponse %d", &challenge_) != 1) {
    ADD_FAILURE() << "no challenge for " << ip;
    return;
  }
  const std::string userinfo = "\\name\\tester\\rate\\90000\\challenge\\" +
                               std::to_string(challenge_) + "\\qport\\" + std::to_string(qport) +
                               "\\protocol\\71";
  SendRaw(ConnectPacket(userinfo));
  PumpServer();
  got = ReceiveRaw();
  if (got.empty() || got[0].substr(4) != "connectResponse " + std::to_string(challenge_)) {
    ADD_FAILURE() << "no connection for " << ip << ": " << (got.empty() ? "" : got[0]);
    return;
  }
  for (int i = 0; i < svs.numClients; i++) {
    if (svs.clients[i].state >= CS_CONNECTED &&
        NET_CompareAdr(&svs.clients[i].netchan.remoteAddress, &self)) {
      slot_ = &svs.clients[i];
    }
  }
  netadr_t server{};
  server.type = ADR_IP;
  server.ip[0] = 127;
  server.ip[3] = 1;
  server.port = htons(static_cast<uint16_t>(g_port));
  Netchan_Setup(NETSRC_CLIENT, &chan_, &server, qport, challenge_, false);
}

DownloadClient::~DownloadClient() {
  if (fd_ >= 0) close(fd_);
}

bool DownloadClient::SendRaw(const std::string &bytes) const {
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(static_cast<uint16_t>(g_port));
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return sendto(fd_, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr *>(&to),
                sizeof(to)) == static_cast<ssize_t>(bytes.size());
}

std::vector<std::string> DownloadClient::ReceiveRaw(int waitMs) const {
  std::vector<std::string> out;
  pollfd p{fd_, POLLIN, 0};
  if (poll(&p, 1, waitMs) <= 0) return out;
  char buf[MAX_MSGLEN];
  for (;;) {
    const ssize_t n = recv(fd_, buf, sizeof(buf), MSG_DONTWAIT);
    if (n < 0) break;
    out.emplace_back(buf, static_cast<size_t>(n));
  }
  return out;
}

DownloadMsg DownloadClient::Decode(msg_t *msg, bool expectSize) {
  DownloadMsg m;
  MSG_Bitstream(msg);
  m.reliableAck = MSG_ReadLong(msg);
  if (MSG_ReadByte(msg) != svc_download) return m;
  m.block = MSG_ReadShort(msg) & 0xFFFF;
  if (m.block == 0 && expectSize) {
    m.hasSize = true;
    m.size = MSG_ReadLong(msg);
    if (m.size < 0) {
      m.refusal = MSG_ReadString(msg);
      m.ended = MSG_ReadByte(msg) == svc_EOF;
      return m;
    }
  }
  const int chunk = MSG_ReadShort(msg);
  if (chunk < 0 || chunk > 16384) return m;
  m.data.resize(static_cast<size_t>(chunk));
  if (chunk > 0) MSG_ReadData(msg, m.data.data(), chunk);
  m.ended = MSG_ReadByte(msg) == svc_EOF && msg->readcount <= msg->cursize;
  return m;
}

std::vector<DownloadMsg> DownloadClient::Receive(int expectBlock, int waitMs) {
  std::vector<DownloadMsg> out;
  for (const std::string &d : ReceiveRaw(waitMs)) {
    byte data[MAX_MSGLEN + MSG_SPARE_BYTES];
    msg_t msg;
    MSG_Init(&msg, data, MAX_MSGLEN);
    memcpy(data, d.data(), d.size());
    msg.cursize = static_cast<int>(d.size());
    if (d.size() >= 4 && d.compare(0, 4, std::string(4, '\xff')) == 0) continue;
    if (!Netchan_Process(&chan_, &msg)) {
      ADD_FAILURE() << "the channel refused a packet of " << d.size() << " bytes";
      continue;
    }
    out.push_back(Decode(&msg, expectBlock == 0));
  }
  return out;
}

}  // namespace svdownload
