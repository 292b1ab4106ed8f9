/*
 * Prepares the archive and settings the download tests run with, and plays the client's end of a
 * transfer. Prepare writes the archive into the server's home, and Started keeps a copy of the
 * reference list that tests later alter and restore. RunCommand hands client text straight to the
 * server's download handlers. DownloadClient joins by challenge, then skips connectionless packets
 * and passes the others through Process before Decode turns them into DownloadMsg values.
 */
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#include "pk3writer.h"
#include "tests/server/download/download_test.h"

namespace svdownload {

namespace {

std::string g_levelRefs;

std::string ReadFile(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class DownloadEnvironment : public dvtest::ServerEnvironment {
 public:
  DownloadEnvironment()
      : ServerEnvironment({.settings = "+set sv_maxclients 4", .vmGame = 1, .map = "sample"}) {}

 protected:
  void Prepare() override {
    // The map's own archive, about 50 KB: the map and noise that does not compress.
    std::string noise(50000, '\0');
    // The fixed seed yields the same noise, and so the same archive contents, on each run.
    std::mt19937 rng(4711);
    for (char &c : noise) c = static_cast<char>(rng());
    const std::string bsp = ReadFile(dvtest::BinaryDir() + "/yxdv4/maps/sample.bsp");
    ASSERT_FALSE(bsp.empty());
    std::filesystem::create_directories(ServerHome().path() / "yxdv4");
    ASSERT_TRUE(pk3writer::Write(MapArchivePath(),
                                 {{"maps/sample.bsp", bsp, 8}, {"sound/noise.wav", noise, 0}}));
  }
  void Started() override { g_levelRefs = Cvar_VariableString("sv_referencedPakNames"); }
};

const auto *const g_env = ::testing::AddGlobalTestEnvironment(new DownloadEnvironment);

}  // namespace

std::string LevelReferencedPaks() { return g_levelRefs; }
std::string MapArchivePath() { return (ServerHome().path() / "yxdv4" / "sample.pk3").string(); }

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

DownloadClient::DownloadClient(const std::string &ip, int qport) : JoinedPeer(ip) {
  if (!Peer::ok()) return;
  const int challenge = RequestChallenge();
  if (challenge < 0) {
    ADD_FAILURE() << "no challenge for " << ip;
    return;
  }
  Join(challenge, qport, dvtest::ConnectUserinfo(challenge, qport, "tester", 71, 90000));
}

DownloadMsg DownloadClient::Decode(msg_t *msg, bool expectSize) {
  DownloadMsg m;
  MSG_Bitstream(msg);
  m.reliableAck = MSG_ReadLong(msg);
  if (MSG_ReadByte(msg) != svc_download) return m;
  // The reader returns a signed short, so 65535 arrives as -1 and the mask turns it back.
  m.block = MSG_ReadShort(msg) & 0xFFFF;
  // Number 0 comes round again at block 65536, where no size follows, so the caller has to say
  // whether this is the start of the file.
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
  // A length out of range ends the decoding before ended is assigned; a negative one would become
  // a huge size_t in resize.
  if (chunk < 0 || chunk > 16384) return m;
  m.data.resize(static_cast<size_t>(chunk));
  if (chunk > 0) MSG_ReadData(msg, m.data.data(), chunk);
  // Reading past the packet's end pushes readcount over cursize, so a truncated message does not
  // count as ended.
  m.ended = MSG_ReadByte(msg) == svc_EOF && msg->readcount <= msg->cursize;
  return m;
}

std::vector<DownloadMsg> DownloadClient::Receive(int expectBlock, int waitMs) {
  std::vector<DownloadMsg> out;
  for (const std::string &d : ReceiveRaw(waitMs)) {
    if (dvtest::IsConnectionless(d)) continue;
    byte data[MAX_MSGLEN + MSG_SPARE_BYTES];
    msg_t msg;
    if (!Process(d, data, &msg)) {
      ADD_FAILURE() << "the channel refused a packet of " << d.size() << " bytes";
      continue;
    }
    out.push_back(Decode(&msg, expectBlock == 0));
  }
  return out;
}

}  // namespace svdownload
