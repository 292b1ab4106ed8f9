// Downloads: a missing archive fetched from a dedicated server child; download blocks
// as a scripted server could send them, well-formed and crafted; the permission bits;
// HTTP from a python3 server on 127.0.0.1, server-directed and by "dlmap"/"download".
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "client/cl_curl.h"
#include "common/files/files.h"
#include "pk3writer.h"
#include "tests/client/client_env.h"
#include "tests/client/http_server.h"
#include "tests/support/child.h"

using cltest::Console;

namespace {

std::string ReadWhole(const std::filesystem::path &path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Byte-for-byte equality, reported by sizes only (the data is binary).
#define EXPECT_SAME_BYTES(got, want)                                              \
  EXPECT_TRUE((got) == (want)) << "got " << (got).size() << " bytes, want " << (want).size()

std::string HomeFile(const std::string &relative) {
  return (dvtest::ClientHome().path() / relative).string();
}

// The names in the home's download folder, sorted, one a line.
std::string DownloadFolder() {
  std::vector<std::string> names;
  std::error_code ignored;
  for (const auto &entry :
       std::filesystem::directory_iterator(HomeFile("download"), ignored)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  std::string out;
  for (const std::string &name : names) out += name + "\n";
  return out;
}

// An archive of about 40 KB that does not compress, so that it takes many blocks.
std::string MakeArchive(const std::string &path, unsigned seed) {
  std::string noise(40000, '\0');
  std::mt19937 rng(seed);
  for (char &c : noise) c = static_cast<char>(rng());
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  EXPECT_TRUE(pk3writer::Write(path, {{"sound/noise.wav", noise, 0}}));
  return ReadWhole(path);
}

// The reliable commands queued after sequence since, one per line.
std::string QueuedSince(int since) {
  std::string out;
  for (int i = since + 1; i <= clc.reliableSequence; i++) {
    out += clc.reliableCommands[i & (MAX_RELIABLE_COMMANDS - 1)];
    out += '\n';
  }
  return out;
}

struct ServerMessage {
  byte data[MAX_MSGLEN + MSG_SPARE_BYTES];
  msg_t msg;
  ServerMessage() {
    MSG_Init(&msg, data, MAX_MSGLEN);
    MSG_Bitstream(&msg);
    MSG_WriteLong(&msg, 0);
  }
  // One download block; the size word only when given.
  ServerMessage &Block(int block, const std::string &chunk, bool withSize = false, int size = 0) {
    MSG_WriteByte(&msg, svc_download);
    MSG_WriteShort(&msg, block);
    if (withSize) MSG_WriteLong(&msg, size);
    MSG_WriteShort(&msg, (int)chunk.size());
    MSG_WriteData(&msg, chunk.data(), (int)chunk.size());
    return *this;
  }
  ServerMessage &Command(int sequence, const char *text) {
    MSG_WriteByte(&msg, svc_serverCommand);
    MSG_WriteLong(&msg, sequence);
    MSG_WriteString(&msg, text);
    return *this;
  }
};

template <typename F>
std::string RunCaught(F fn) {
  dvtest::clockNow += 200;  // errors close together would count as a loop
  dvtest::PrintCapture capture;
  const std::string error = dvtest::CatchDropMessage(fn);
  if (error == "(no error)") return capture.text();
  return capture.text() + "ERROR: " + error;
}

// Parses the message; what it printed, then "ERROR: " and a drop error's text.
std::string Parse(ServerMessage &m) {
  MSG_WriteByte(&m.msg, svc_EOF);
  m.msg.readcount = 0;
  m.msg.bit = 0;
  msg_t *msg = &m.msg;
  return RunCaught([msg] { CL_ParseServerMessage(msg); });
}

// A connection as a gamestate leaves it, with the server's permission bits and host,
// the client's own bits (a forced set: the cvar is read-only) and the list of pairs.
void Connected(int clientBits, int serverBits, const char *url = "") {
  dvtest::PrintCapture quiet;
  if (cls.state != CONN_DISCONNECTED) CL_Disconnect(false);
  memset(&cl, 0, sizeof(cl));
  memset(&clc, 0, sizeof(clc));
  cls.state = CONN_CONNECTED;
  NET_StringToAdr("127.0.0.1:27960", &clc.serverAddress, ADR_UNSPEC);
  Cvar_SetEx("cl_allowDownload", std::to_string(clientBits).c_str(), true);
  clc.sv_allowDownload = serverBits;
  Y_strncpyz(clc.sv_dlURL, url, sizeof(clc.sv_dlURL));
}

std::string BeginWith(const char *list) {
  Y_strncpyz(clc.downloadList, list, sizeof(clc.downloadList));
  return RunCaught([] { CL_BeginDownload(); });
}

// The references the server announced: the archive's checksum, or a wrong one.
void ReferenceArchive(const std::string &path, const char *name, bool right) {
  const int sum = right ? FS_PakFileChecksum(path.c_str()) : 12345;
  FS_SetReferencedPaks(std::to_string(sum).c_str(), name);
}

const char kPair[] = "@yxdv4/dlone.pk3@yxdv4/dlone.pk3";

TEST(ServerDownload, BlocksArriveInOrderAndTheFileMustBeReferenced) {
  const dvtest::TempDir source;
  const std::string archive = MakeArchive(source.str() + "/dlone.pk3", 7);
  for (bool right : {true, false}) {
    SCOPED_TRACE(right ? "referenced" : "wrong checksum");
    Connected(1, 1 | 2);
    ReferenceArchive(source.str() + "/dlone.pk3", "yxdv4/dlone", right);
    EXPECT_EQ(BeginWith(kPair),
              "WARNING: server does not allow download redirection (sv_allowDownload is 3)\n");
    EXPECT_EQ(QueuedSince(0), "download yxdv4/dlone.pk3\n");
    EXPECT_STREQ(clc.downloadTempName, "download/dlone.pk3.tmp");

    const size_t first = 4096;
    ServerMessage b0;
    b0.Block(0, archive.substr(0, first), true, (int)archive.size());
    EXPECT_EQ(Parse(b0), "");
    EXPECT_EQ(QueuedSince(1), "nextdl 0\n");
    EXPECT_EQ(Cvar_VariableIntegerValue("cl_downloadSize"), (int)archive.size());

    // a later block while block 1 is expected, and block 0 sent again with the
    // command that follows it in the same message
    ServerMessage ahead;
    ahead.Block(5, archive.substr(0, 100));
    EXPECT_EQ(Parse(ahead), "");
    ServerMessage again;
    again.Block(0, archive.substr(0, first), true, (int)archive.size()).Command(1, "print hi");
    EXPECT_EQ(Parse(again), "");
    EXPECT_EQ(clc.serverCommandSequence, 1);
    EXPECT_STREQ(clc.serverCommands[1], "print hi");
    EXPECT_EQ(QueuedSince(2), "");
    EXPECT_EQ(clc.downloadBlock, 1);

    int block = 1;
    std::string acks;
    for (size_t at = first; at < archive.size(); at += first, block++) {
      acks += "nextdl " + std::to_string(block) + "\n";
      ServerMessage m;
      m.Block(block, archive.substr(at, first));
      EXPECT_EQ(Parse(m), "");
    }
    EXPECT_EQ(clc.downloadCount, (int)archive.size());
    ServerMessage end;
    end.Block(block, "");
    const std::string out = Parse(end);
    EXPECT_FALSE(std::filesystem::exists(HomeFile("download/dlone.pk3.tmp")));
    if (right) {
      EXPECT_SAME_BYTES(ReadWhole(HomeFile("download/dlone.pk3")), archive);
      EXPECT_EQ(out.find("ERROR"), std::string::npos) << out;
      EXPECT_EQ(QueuedSince(2), acks + "nextdl " + std::to_string(block) + "\ndonedl\n");
    } else {
      EXPECT_NE(out.find("ERROR: Incorrect checksum for file: download/dlone.pk3"),
                std::string::npos)
          << out;
      // a refused file is not left where the file system would mount it
      EXPECT_FALSE(std::filesystem::exists(HomeFile("download/dlone.pk3")));
    }
    std::filesystem::remove(HomeFile("download/dlone.pk3"));
  }
  FS_SetReferencedPaks("", "");
}

TEST(ServerDownload, CraftedBlocksStopTheFileOrDrop) {
  const std::string zip = std::string("PK\x03\x04", 4) + std::string(60, 'z');
  struct Case {
    const char *name;
    std::function<void(ServerMessage &)> write;
    const char *printed;  // what the parse prints, "ERROR: " and the drop's text after it
    bool stopped;         // "stopdl" went out
  } cases[] = {
      {"21 bytes are no archive",
       [&](ServerMessage &m) { m.Block(0, zip.substr(0, 21), true, 100); },
       "^3Invalid pak signature for download/dlone.pk3\n", true},
      {"a chunk of 16385 bytes",
       [](ServerMessage &m) {
         MSG_WriteByte(&m.msg, svc_download);
         MSG_WriteShort(&m.msg, 0);
         MSG_WriteLong(&m.msg, 20000);
         MSG_WriteShort(&m.msg, 16385);
       },
       "ERROR: CL_ParseDownload: Invalid size 16385 for download chunk", false},
      {"a negative size is the server's refusal",
       [](ServerMessage &m) {
         MSG_WriteByte(&m.msg, svc_download);
         MSG_WriteShort(&m.msg, 0);
         MSG_WriteLong(&m.msg, -5);
         MSG_WriteString(&m.msg, "Could not download \"yxdv4/dlone.pk3\" because not found");
       },
       "ERROR: Could not download \"yxdv4/dlone.pk3\" because not found", false},
      {"bytes past the announced size", [&](ServerMessage &m) { m.Block(0, zip, true, 30); },
       "^3Download of download/dlone.pk3 runs past its size of 30 bytes\n", true},
      {"a bad chunk after the file was begun",
       [&](ServerMessage &m) {
         m.Block(0, zip, true, 1000);
         MSG_WriteByte(&m.msg, svc_download);
         MSG_WriteShort(&m.msg, 1);
         MSG_WriteShort(&m.msg, -1);
       },
       "ERROR: CL_ParseDownload: Invalid size -1 for download chunk", false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Connected(1, 1 | 2);
    BeginWith(kPair);
    const int mark = clc.reliableSequence;
    ServerMessage m;
    c.write(m);
    const std::string out = Parse(m);
    EXPECT_NE(out.find(c.printed), std::string::npos) << out;
    if (c.stopped) {
      // the list is empty afterwards: the end of downloads follows, with no file
      EXPECT_EQ(QueuedSince(mark).substr(0, 7), "stopdl\n");
    }
    EXPECT_FALSE(std::filesystem::exists(HomeFile("download/dlone.pk3.tmp")));
  }
  // a block that nothing asked for
  Connected(1, 1 | 2);
  ServerMessage m;
  m.Block(0, zip, true, (int)zip.size()).Command(1, "print after");
  EXPECT_EQ(Parse(m), "Server sending download, but no download was requested\n");
  EXPECT_EQ(QueuedSince(0), "stopdl\n");
  EXPECT_EQ(clc.serverCommandSequence, 1);
}

TEST(ServerDownload, LocalNamesThatAreNoArchiveNamesAreSkipped) {
  Connected(1, 1 | 2);
  const std::string out = BeginWith(
      "@yxdv4/a.pk3@..@yxdv4/b.pk3@x.cfg@yxdv4/c.pk3@maps/@yxdv4/t.pk3@t\tab.pk3"
      "@yxdv4/u.pk3@\x1b[2Ju.pk3@yxdv4/d.pk3@a:b.pk3@yxdv4/e.pk3@e.pk3");
  EXPECT_EQ(cltest::LinesStartingWith(out, "WARNING: Invalid"),
            "WARNING: Invalid download name ..\nWARNING: Invalid download name x.cfg\n"
            "WARNING: Invalid download name maps/\nWARNING: Invalid download name t\tab.pk3\n"
            "WARNING: Invalid download name \x1b[2Ju.pk3\n");
  EXPECT_STREQ(clc.downloadName, "download/b.pk3");
  EXPECT_EQ(QueuedSince(0), "download yxdv4/d.pk3\n");
  EXPECT_STREQ(clc.downloadList, "@yxdv4/e.pk3@e.pk3");
}

TEST(ServerDownload, PermissionBitsChooseTheTransport) {
  struct Case {
    int client, server;
    const char *url;
    const char *printed;
  } cases[] = {
      {1 | 2, 1, "",
       "WARNING: server allows download redirection, but it disabled by client configuration "
       "(cl_allowDownload is 3)\n"},
      {1 | 2, 1 | 2, "", ""},
      {1, 1 | 2, "http://127.0.0.1:1", 
       "WARNING: server does not allow download redirection (sv_allowDownload is 3)\n"},
      {1, 1, "", "WARNING: server allows download redirection, but does not have sv_dlURL set\n"},
      {1 | 2 | 4, 1 | 2, "",
       "ERROR: UDP Downloads are disabled on your client. (cl_allowDownload is 7)"},
      {1, 1 | 8, "http://127.0.0.1:1/base", "URL: http://127.0.0.1:1/base/yxdv4/dlone.pk3\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::to_string(c.client) + " " + std::to_string(c.server));
    Connected(c.client, c.server, c.url);
    const std::string out = BeginWith(kPair);
    if (c.printed[0]) {
      EXPECT_NE(out.find(c.printed), std::string::npos) << out;
    } else {
      EXPECT_EQ(out, "");
    }
    CL_cURL_Shutdown();
  }
  Cvar_SetEx("cl_allowDownload", "1", true);
}

// Frames of the client while real time passes, until done() or about ten seconds.
template <typename F>
std::string FramesUntil(F done) {
  std::string out;
  for (int i = 0; i < 2000 && !done(); i++) {
    usleep(5000);
    out += dvtest::ClientFrame(5);
  }
  return out;
}

TEST(HttpDownload, TheServerDirectedDownloadDisconnectsAndReconnects) {
  cltest::HttpServer http;
  ASSERT_TRUE(http.ok());
  const std::string archive = MakeArchive(http.FilesDir() + "/dlone.pk3", 9);
  Connected(1, 1, (http.Base() + "/files").c_str());
  ReferenceArchive(http.FilesDir() + "/dlone.pk3", "yxdv4/dlone", true);
  EXPECT_EQ(BeginWith(kPair), "URL: " + http.Base() + "/files/yxdv4/dlone.pk3\n");
  EXPECT_EQ(QueuedSince(0), "disconnect\n");
  EXPECT_EQ(clc.cURLDisconnected, 1);
  Cvar_Set("cl_reconnectArgs", "127.0.0.1:27960");
  cltest::TakeCommands();
  FramesUntil([] { return !clc.cURLUsed; });
  EXPECT_SAME_BYTES(ReadWhole(HomeFile("download/dlone.pk3")), archive);
  // the file system took the archive in and the connection is made again
  EXPECT_EQ(FS_ReadFile("sound/noise.wav", nullptr), 40000);
  EXPECT_EQ(cltest::TakeCommands(), "connect 127.0.0.1:27960\n");
  Cvar_Set("cl_reconnectArgs", "");
  EXPECT_EQ(http.Log(), "GET /files/yxdv4/dlone.pk3 | DvkVelt-YXr | opYX://127.0.0.1\n");
  std::filesystem::remove(HomeFile("download/dlone.pk3"));
  FS_SetReferencedPaks("", "");

  // a missing file, a body that is no archive, one cut short and one that fails its
  // checksum end the connection once libcurl is done, and leave no file behind
  http.WriteFile("junk.pk3", std::string(100, 'j'));
  struct Case {
    const char *list;
    const char *route;
    std::string error;
  } cases[] = {
      {"@missing.pk3@yxdv4/missing.pk3", "/files",
       "Download Error: HTTP response code said error Code: 404 URL: " + http.Base() +
           "/files/missing.pk3"},
      {"@junk.pk3@yxdv4/junk.pk3", "/files",
       "CL_cURL_CallbackWrite: invalid pak signature for download/junk.pk3"},
      {kPair, "/short", "Download Error: Transferred a partial file Code: 200"},
      {kPair, "/files", "Incorrect checksum for file: download/dlone.pk3"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.error);
    Connected(1, 1 | 8, (http.Base() + c.route).c_str());
    ReferenceArchive(http.FilesDir() + "/dlone.pk3", "yxdv4/dlone", false);
    BeginWith(c.list);
    std::string text;
    for (int i = 0; i < 2000 && clc.downloadCURLM; i++) {
      usleep(5000);
      text += RunCaught([] { CL_cURL_PerformDownload(); });
    }
    EXPECT_NE(text.find("ERROR: " + c.error), std::string::npos) << text;
    EXPECT_EQ(DownloadFolder(), "");
  }
  FS_SetReferencedPaks("", "");

  // a "disconnect" while the body arrives ends the transfer and removes its file
  Connected(1, 1 | 8, (http.Base() + "/slow").c_str());
  BeginWith(kPair);
  const std::string temp = HomeFile("download/dlone.pk3.tmp");
  for (int i = 0; i < 2000 && !std::filesystem::exists(temp); i++) {
    usleep(5000);
    RunCaught([] { CL_cURL_PerformDownload(); });
  }
  ASSERT_TRUE(std::filesystem::exists(temp));
  Console("disconnect");
  EXPECT_EQ(clc.downloadCURLM, nullptr);
  EXPECT_EQ(DownloadFolder(), "");
}

// Runs a user-requested transfer to its end.
std::string UserDownload(const std::string &line) {
  std::string out = Console(line);
  out += FramesUntil([] { return !Com_DL_Running(); });
  return out;
}

TEST(HttpDownload, DlmapFetchesByTheTemplateAndNamesTheFileSafely) {
  cltest::HttpServer http;
  ASSERT_TRUE(http.ok());
  const std::string archive = MakeArchive(http.FilesDir() + "/dlmapone.pk3", 11);
  Connected(1, 1);
  Console("disconnect");

  EXPECT_EQ(Console("dlmap"), "usage: dlmap <mapname>\n");
  Cvar_Set("cl_dlURL", "");
  EXPECT_EQ(Console("dlmap x"), "^3cl_dlURL cvar is not set\n");
  Cvar_Set("cl_dlURL", (http.Base() + "/files").c_str());
  EXPECT_EQ(Console("dlmap a:b"), "^3invalid file name: 'a:b'.\n");

  // a map an archive already holds is not fetched again
  {
    std::filesystem::create_directories(dvtest::ClientHome().path() / "yxdv4");
    ASSERT_TRUE(pk3writer::Write(HomeFile("yxdv4/zzhave.pk3"), {{"maps/dlhave.bsp", "x", 0}}));
    dvtest::PrintCapture quiet;
    FS_Restart_f();
  }
  EXPECT_EQ(Console("dlmap dlhave.pk3"), "^3 map dlhave already exists in yxdv4/zzhave.pk3\n");
  std::filesystem::remove(HomeFile("yxdv4/zzhave.pk3"));

  // no "%1": a '/' and the escaped name follow
  std::string out = UserDownload("dlmap dlmapone");
  EXPECT_NE(out.find("URL: " + http.Base() + "/files/dlmapone\n"), std::string::npos) << out;
  out = UserDownload("download dlmapone.pk3");
  EXPECT_NE(out.find("URL: " + http.Base() + "/files/dlmapone.pk3\n"), std::string::npos);
  EXPECT_NE(out.find("^2download/dlmapone.pk3 downloaded\n"), std::string::npos) << out;
  EXPECT_SAME_BYTES(ReadWhole(HomeFile("download/dlmapone.pk3")), archive);
  // the same name again is stored beside it with the other's checksum
  out = UserDownload("download dlmapone.pk3");
  char second[64];
  snprintf(second, sizeof(second), "download/dlmapone.%08x.pk3",
           (unsigned)FS_PakFileChecksum(HomeFile("download/dlmapone.pk3").c_str()));
  EXPECT_NE(out.find(std::string("^2") + second + " downloaded\n"), std::string::npos) << out;
  EXPECT_SAME_BYTES(ReadWhole(HomeFile(second)), archive);

  // a name with spaces goes escaped; "%1" takes it and lets the header name the file
  http.WriteFile("with space.pk3", archive);
  Cvar_Set("cl_dlURL", (http.Base() + "/cd/named.pk3/%1").c_str());
  out = UserDownload("download \"with space.pk3\"");
  EXPECT_NE(out.find("URL: " + http.Base() + "/cd/named.pk3/with%20space.pk3\n"),
            std::string::npos)
      << out;
  EXPECT_SAME_BYTES(ReadWhole(HomeFile("download/named.pk3")), archive);
  struct BadName {
    const char *inURL;  // URL-encoded for the server to decode
    const char *name;
  } badNames[] = {{"named.zip", "named.zip"},
                  {"c:named.pk3", "c:named.pk3"},
                  {"na%09med.pk3", "na\tmed.pk3"},
                  {"%07named.pk3", "\anamed.pk3"}};  // no "%1": the template holds it
  for (const BadName &bad : badNames) {
    SCOPED_TRACE(bad.inURL);
    Cvar_Set("cl_dlURL", (http.Base() + "/cd/" + bad.inURL + "/%1").c_str());
    out = UserDownload("download dlmapone.pk3");
    EXPECT_NE(
        out.find(std::string("^1Com_DL_HeaderCallback: bad file name '") + bad.name + "'\n"),
        std::string::npos)
        << out;
    EXPECT_NE(out.find("^1Download Error: "), std::string::npos) << out;
  }

  // "download -" ends a transfer that is still running and removes its file
  Cvar_Set("cl_dlURL", (http.Base() + "/slow").c_str());
  Console("download dlmapone.pk3");
  const std::string temp = HomeFile(download.TempName);
  FramesUntil([&] { return std::filesystem::exists(temp); });
  ASSERT_TRUE(std::filesystem::exists(temp));
  Console("download -");
  EXPECT_FALSE(Com_DL_Running());
  EXPECT_FALSE(std::filesystem::exists(temp));
  // the referer of a user-requested transfer is its own URL
  EXPECT_NE(http.Log().find("GET /slow/dlmapone.pk3 | DvkVelt-YXr | " + http.Base() +
                            "/slow/dlmapone.pk3\n"),
            std::string::npos)
      << http.Log();
  std::filesystem::remove_all(HomeFile("download"));
  Cvar_Set("cl_dlURL", "");
  dvtest::PrintCapture quiet;
  FS_Restart_f();
}

// A body larger than an archive can be is stopped by both transfers, with a message, and
// leaves nothing in the download folder. The endless body meets a lowered limit: the
// real one would take 2 GB to reach.
TEST(HttpDownload, ABodyLargerThanAnArchiveIsStopped) {
  cltest::HttpServer http;
  ASSERT_TRUE(http.ok());
  const int64_t largest = dlLargestBody;
  struct Case {
    const char *route;
    int64_t limit;
    const char *why;  // after the name
  } cases[] = {
      {"/huge", largest, " is larger than the largest archive of 2147483646 bytes"},
      {"/endless", 1048576, " is larger than the largest archive of 1048576 bytes"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.route);
    dlLargestBody = c.limit;
    Connected(1, 1 | 8, (http.Base() + c.route).c_str());
    BeginWith(kPair);
    std::string text;
    for (int i = 0; i < 2000 && clc.downloadCURLM; i++) {
      usleep(5000);
      text += RunCaught([] { CL_cURL_PerformDownload(); });
    }
    EXPECT_NE(text.find(std::string("ERROR: CL_cURL_CallbackWrite: download/dlone.pk3") + c.why),
              std::string::npos)
        << text;
    EXPECT_EQ(DownloadFolder(), "");

    Console("disconnect");
    Cvar_Set("cl_dlURL", (http.Base() + c.route).c_str());
    text = UserDownload("download dlone.pk3");
    EXPECT_NE(text.find(std::string("^3Com_DL_CallbackWrite(): dlone") + c.why + ".\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("^1Download Error: "), std::string::npos) << text;
    EXPECT_EQ(DownloadFolder(), "");
  }
  dlLargestBody = largest;
  Cvar_Set("cl_dlURL", "");

  // libcurl itself ends a body at its announced length; the write callback holds the
  // same line should more ever come
  const std::string archive = MakeArchive(http.FilesDir() + "/dlone.pk3", 3);
  downloadState_t state{};
  state.easy = curl_easy_init();
  ASSERT_NE(state.easy, nullptr);
  const std::string url = http.Base() + "/files/dlone.pk3";
  curl_easy_setopt(state.easy, CURLOPT_URL, url.c_str());
  curl_easy_setopt(state.easy, CURLOPT_WRITEFUNCTION,
                   +[](void *, size_t size, size_t count, void *) { return size * count; });
  ASSERT_EQ(curl_easy_perform(state.easy), CURLE_OK);
  Y_strncpyz(state.Name, "dlone", sizeof(state.Name));
  Y_strncpyz(state.TempName, "download/dlone.test.tmp", sizeof(state.TempName));
  std::string data = archive;
  {
    dvtest::PrintCapture capture;
    EXPECT_EQ(Com_DL_CallbackWrite(data.data(), 1, data.size(), &state), data.size());
    EXPECT_EQ(Com_DL_CallbackWrite(data.data(), 1, 1, &state), 0u);
    EXPECT_EQ(capture.text(), "^3Com_DL_CallbackWrite(): dlone runs past its announced size of " +
                                  std::to_string(archive.size()) + " bytes.\n");
  }
  FS_FCloseFile(state.fHandle);
  curl_easy_cleanup(state.easy);
  std::filesystem::remove(HomeFile(state.TempName));
}

TEST(HttpDownload, SizesAndPercentagesReadAsTheConsoleShowsThem) {
  struct {
    int64_t bytes;
    const char *text;
  } sizes[] = {{0, "0B"},          {1023, "1023B"},       {1024, "1KB"},
               {1048575, "1023KB"}, {1048576, "1.0MB"},   {1572864, "1.5MB"},
               {31457280, "30.0MB"}, {52323942, "49.9MB"}};
  for (const auto &s : sizes) {
    char text[32];
    Com_DL_SizeText(s.bytes, text, sizeof(text));
    EXPECT_STREQ(text, s.text) << s.bytes;
  }
  // a 30 MB body: past 21 MB the percentage needs more than 32 bits
  downloadState_t state{};
  Y_strncpyz(state.Name, "big", sizeof(state.Name));
  const int64_t total = 30 * 1048576;
  struct {
    int64_t now;
    const char *progress;
  } steps[] = {{total / 10, " downloading big: 3.0MB (10%)"},
               {total / 2, " downloading big: 15.0MB (50%)"},
               {total * 9 / 10, " downloading big: 27.0MB (90%)"},
               {total, " downloading big: 30.0MB (100%)"}};
  for (const auto &s : steps) {
    Com_DL_ProgressCallback(&state, total, s.now, 0, 0);
    EXPECT_STREQ(state.progress, s.progress);
  }
  Com_DL_ProgressCallback(&state, 0, 2048, 0, 0);
  EXPECT_STREQ(state.progress, " downloading big: 2KB");
}

// Joins the server at connect, or hosts the sample level when it is empty.
std::vector<std::string> ProgramArgs(const dvtest::TempDir &home, int port,
                                     const std::string &connect) {
  return cltest::ProgramArgs(home, port, connect.empty() ? "+map sample" : "+connect " + connect);
}

TEST(Programs, AClientFetchesTheMapArchiveFromADedicatedServerAndPlays) {
  dvtest::TempDir serverHome, clientHome;
  // the map in an archive of the server's only, with noise so that it takes many blocks
  std::string noise(60000, '\0');
  std::mt19937 rng(5);
  for (char &c : noise) c = static_cast<char>(rng());
  std::filesystem::create_directories(serverHome.path() / "yxdv4");
  const std::string path = (serverHome.path() / "yxdv4" / "sample.pk3").string();
  const std::string bsp = ReadWhole(dvtest::BinaryDir() + "/yxdv4/maps/sample.bsp");
  ASSERT_FALSE(bsp.empty()) << "the sample map is built with the tree";
  ASSERT_TRUE(pk3writer::Write(
      path, {{"maps/sample.bsp", bsp, 8},
             {"sound/noise.wav", noise, 0}}));
  const int serverPort = dvtest::FreeLoopbackPort();
  dvtest::ChildProgram server(dvtest::BinaryDir() + "/dravik-ded",
                              ProgramArgs(serverHome, serverPort, ""));
  ASSERT_TRUE(server.WaitFor("Server Initialization", 10000)) << server.Output();
  dvtest::ChildProgram client(
      DV_GL_PROGRAM, ProgramArgs(clientHome, dvtest::FreeLoopbackPort(),
                                 "127.0.0.1:" + std::to_string(serverPort)));
  ASSERT_TRUE(client.WaitFor("Need paks: @yxdv4/sample.pk3@yxdv4/sample.pk3", 20000))
      << server.Output();
  EXPECT_TRUE(client.WaitFor("cgame: snapshot ", 30000)) << client.Output();
  EXPECT_SAME_BYTES(ReadWhole(clientHome.path() / "download" / "sample.pk3"), ReadWhole(path));
  EXPECT_TRUE(server.WaitFor("completed", 1000)) << server.Output();
  client.Send("quit");
  EXPECT_EQ(client.Wait(10000), 0);
  server.Send("quit");
  EXPECT_EQ(server.Wait(10000), 0);
}

TEST(Programs, AnArchiveThatFailsItsChecksumIsGoneAtTheNextStart) {
  dvtest::TempDir serverHome, clientHome;
  std::filesystem::create_directories(serverHome.path() / "yxdv4");
  const std::string path = (serverHome.path() / "yxdv4" / "sample.pk3").string();
  const std::string bsp = ReadWhole(dvtest::BinaryDir() + "/yxdv4/maps/sample.bsp");
  ASSERT_FALSE(bsp.empty()) << "the sample map is built with the tree";
  ASSERT_TRUE(pk3writer::Write(path, {{"maps/sample.bsp", bsp, 8}}));
  const int serverPort = dvtest::FreeLoopbackPort();
  dvtest::ChildProgram server(dvtest::BinaryDir() + "/dravik-ded",
                              ProgramArgs(serverHome, serverPort, ""));
  // the archive's checksum is taken while the level starts, before the game module
  ASSERT_TRUE(server.WaitFor("ybgame: started", 10000)) << server.Output();
  // the server now sends other bytes than the archive it announced
  const std::string planted = path + ".new";
  ASSERT_TRUE(pk3writer::Write(planted, {{"maps/sample.bsp", bsp, 8},
                                         {"planted.cfg", "echo planted content ran\n", 0}}));
  std::filesystem::rename(planted, path);

  const auto clientArgs = [&](const std::string &extra) {
    return cltest::ProgramArgs(clientHome, dvtest::FreeLoopbackPort(), extra);
  };
  {
    dvtest::ChildProgram client(DV_GL_PROGRAM,
                                clientArgs("+connect 127.0.0.1:" + std::to_string(serverPort)));
    EXPECT_TRUE(client.WaitFor("Incorrect checksum for file: download/sample.pk3", 30000))
        << client.Output();
    client.Send("quit");
    EXPECT_EQ(client.Wait(10000), 0);
  }
  EXPECT_FALSE(std::filesystem::exists(clientHome.path() / "download" / "sample.pk3"));
  EXPECT_FALSE(std::filesystem::exists(clientHome.path() / "download" / "sample.pk3.tmp"));
  // started again, the client finds nothing of the refused archive
  dvtest::ChildProgram again(DV_GL_PROGRAM, clientArgs("+exec planted.cfg"));
  EXPECT_TRUE(again.WaitFor("couldn't exec planted.cfg", 20000)) << again.Output();
  again.Send("quit");
  EXPECT_EQ(again.Wait(10000), 0);
  EXPECT_EQ(again.Output().find("planted content ran"), std::string::npos);
  server.Send("quit");
  EXPECT_EQ(server.Wait(10000), 0);
}

}  // namespace
