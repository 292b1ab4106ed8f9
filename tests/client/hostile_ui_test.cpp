// A bytecode user-interface module that makes the system calls the test leaves in its
// memory: bad pointers and lengths end in drop errors, negative list indexes in empty
// answers, and no call reads or writes outside the module's memory or sends it.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "api/ui_abi.h"
#include "client/cl_browser.h"
#include "common/files/files.h"
#include "tests/client/client_env.h"
#include "yvmasm.h"

namespace {

// Entry 0 answers version 6; entry 8 (a console command) makes the system call whose
// number and nine argument words sit at "request" (address 4) and returns its result.
const char kHostileUI[] =
    ".data\nreserved: .word 0\nrequest: .space 40\n.bss\nheap: .space 8192\n.code\n"
    ".proc vmMain 64\n"
    "  local 72\n  load4\n  const 0\n  ne not_version\n  const 6\n  leave 64\n"
    "not_version:\n"
    "  local 72\n  load4\n  const 8\n  ne not_command\n"
    "  const request+4\n  load4\n  arg 8\n"
    "  const request+8\n  load4\n  arg 12\n"
    "  const request+12\n  load4\n  arg 16\n"
    "  const request+16\n  load4\n  arg 20\n"
    "  const request+20\n  load4\n  arg 24\n"
    "  const request+24\n  load4\n  arg 28\n"
    "  const request+28\n  load4\n  arg 32\n"
    "  const request+32\n  load4\n  arg 36\n"
    "  const request+36\n  load4\n  arg 40\n"
    "  const -1\n  const request\n  load4\n  sub\n  call\n  leave 64\n"
    "not_command:\n  const 0\n  leave 64\n"
    ".endproc\n";

const int kRequest = 4;  // where the call's words go
const int kText = 64;    // a text the calls that read one are given
const int kBuffer = 512;

// A UDP socket on 127.0.0.1 that call 90 may send to; what arrived is read back.
struct Receiver {
  int fd = socket(AF_INET, SOCK_DGRAM, 0);
  int port = 0;
  Receiver() {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, (sockaddr *)&a, sizeof(a));
    socklen_t len = sizeof(a);
    getsockname(fd, (sockaddr *)&a, &len);
    port = ntohs(a.sin_port);
  }
  ~Receiver() { close(fd); }
  // Every datagram that arrives within about 100 ms.
  std::string Take() {
    std::string all;
    pollfd p{fd, POLLIN, 0};
    while (poll(&p, 1, 100) > 0) {
      char buffer[2048];
      const ssize_t n = recv(fd, buffer, sizeof(buffer), 0);
      if (n <= 0) break;
      all += "[" + std::string(buffer, (size_t)n) + "]";
    }
    return all;
  }
};

class HostileBytecodeUI : public ::testing::Test {
 protected:
  void SetUp() override {
    yvmasm::Output out;
    ASSERT_TRUE(yvmasm::Assemble(kHostileUI, &out)) << out.error;
    dvtest::ClientHome().write("yxdv4/vm/ui.yvm", std::string(out.image.begin(), out.image.end()));
    Cvar_Set("vm_ui", "1");
    {
      // archives earlier tests removed may still stand in the search paths
      dvtest::PrintCapture quiet;
      FS_Restart_f();
    }
    Restart();
    ASSERT_NE(uivm, nullptr);
    ASSERT_EQ(uivm->entryPoint, nullptr);  // the bytecode, not the native library
  }
  void TearDown() override {
    std::filesystem::remove(dvtest::ClientHome().path() / "yxdv4/vm/ui.yvm");
    Cvar_Set("vm_ui", "0");
    Restart();
    memset(&clb, 0, sizeof(clb));
  }
  static void Restart() {
    dvtest::PrintCapture quiet;
    CL_ShutdownUI();
    cls.uiStarted = 1;
    CL_InitUI();
  }
  static uint8_t *Memory() { return uivm->dataBase; }
  static intptr_t End() { return (intptr_t)uivm->dataMask; }  // the segment's last byte
  // Leaves the call in the module's memory and lets the module make it: its result, or
  // the drop error it ended in (the client then starts the module afresh).
  static std::string Run(std::initializer_list<intptr_t> words, int32_t *result = nullptr) {
    int32_t w[10] = {0};
    int i = 0;
    for (intptr_t x : words) w[i++] = (int32_t)x;
    memcpy(Memory() + kRequest, w, sizeof(w));
    memcpy(Memory() + kText, "127.0.0.1:1", 12);
    dvtest::PrintCapture quiet;
    int32_t r = 0;
    const std::string error =
        cltest::UIDrop([&r] { r = (int32_t)VM_Call(uivm, 1, UI_CONSOLE_COMMAND, 0); });
    if (result) *result = r;
    return error;
  }
};

TEST_F(HostileBytecodeUI, BadPointersAndLengthsEndInDropErrors) {
  const intptr_t end = End();
  const intptr_t t = kText;
  struct Case {
    const char *name;
    std::initializer_list<intptr_t> call;
  };
  const Case cases[] = {
      {"cvar text", {UI_CVAR_VARIABLESTRINGBUFFER, t, end - 8, 64}},
      {"cvar info", {UI_CVAR_INFOSTRINGBUFFER, 2, end - 8, 64}},
      {"argument", {UI_ARGV, 0, end - 8, 64}},
      {"open file handle", {UI_FS_FOPENFILE, t, end - 1, 0}},
      {"read file", {UI_FS_READ, end - 8, 64, 1}},
      {"write file", {UI_FS_WRITE, end - 8, 64, 1}},
      {"file list", {UI_FS_GETFILELIST, t, t, end - 8, 64}},
      {"render entity", {UI_R_ADDREFENTITYTOSCENE, end - 100}},
      {"render entity 2", {UI_R_ADDREFENTITYTOSCENE2, end - 100}},
      {"polygon", {UI_R_ADDPOLYTOSCENE, 0, 100000, kBuffer}},
      {"light", {UI_R_ADDLIGHTTOSCENE, end - 4}},
      {"scene", {UI_R_RENDERSCENE, end - 100}},
      {"draw colour", {UI_R_SETCOLOR, end - 8}},
      {"tag", {UI_CM_LERPTAG, end - 10, 0, 0, 0, 0, t}},
      {"model bounds", {UI_R_MODELBOUNDS, 0, end - 4, kBuffer}},
      {"key name", {UI_KEY_KEYNUMTOSTRINGBUF, 32, end - 8, 64}},
      {"key binding", {UI_KEY_GETBINDINGBUF, 32, end - 8, 64}},
      {"clipboard", {UI_GETCLIPBOARDDATA, end - 8, 64}},
      {"renderer configuration", {UI_GETGLCONFIG, end - 4000}},
      {"client state", {UI_GETCLIENTSTATE, end - 4000}},
      {"configstring", {UI_GETCONFIGSTRING, 0, end - 8, 64}},
      {"ping text", {UI_LAN_GETPING, 0, end - 8, 64, kBuffer}},
      {"ping time", {UI_LAN_GETPING, 0, kBuffer, 64, end - 1}},
      {"ping info", {UI_LAN_GETPINGINFO, 0, end - 8, 64}},
      {"register cvar", {UI_CVAR_REGISTER, end - 8, t, t, 0}},
      {"update cvar", {UI_CVAR_UPDATE, end - 8}},
      {"font", {UI_R_REGISTERFONT, t, 12, end - 1000}},
      {"script token", {UI_PC_READ_TOKEN, 1, end - 100}},
      {"script line", {UI_PC_SOURCE_FILE_AND_LINE, 1, end - 8, kBuffer}},
      {"real time", {UI_REAL_TIME, end - 8}},
      {"server address", {UI_LAN_GETSERVERADDRESSSTRING, 0, 0, end - 8, 64}},
      {"server info", {UI_LAN_GETSERVERINFO, 0, 0, end - 8, 64}},
      {"server status", {UI_LAN_SERVERSTATUS, t, end - 8, 64}},
      {"address record", {UI_NET_STRINGTOADR, t, end - 10}},
      {"memset", {UI_MEMSET, end - 8, 0, 64}},
      {"memcpy to", {UI_MEMCPY, end - 8, t, 64}},
      {"memcpy from", {UI_MEMCPY, kBuffer, end - 8, 64}},
      {"strncpy", {UI_STRNCPY, end - 8, t, 64}},
      {"extension buffer", {UI_TRAP_GETVALUE, end - 2, 64, t}},
      {"packet data", {UI_NET_SENDPACKET, 0, 100, end - 50, t}},
  };
  for (const Case &c : cases) {
    const std::string error = Run(c.call);
    EXPECT_NE(error.find("program tried to bypass data segment bounds"), std::string::npos)
        << c.name << ": " << error;
  }
  EXPECT_EQ(Run({UI_Q_VSNPRINTF, kBuffer, kBuffer + 8, t, kBuffer + 16}),
            "UI_Q_VSNPRINTF: not available to a bytecode module");
  EXPECT_EQ(Run({UI_ERROR, t}), "127.0.0.1:1");
  EXPECT_EQ(Run({9999}), "Bad UI system trap: 9999");
}

TEST_F(HostileBytecodeUI, NegativeIndexesGetEmptyAnswers) {
  memset(&clb, 0, sizeof(clb));
  clb.numlocalservers = 1;
  clb.localServers[0].visible = 1;
  clb.localServers[0].ping = 33;
  struct Case {
    const char *name;
    std::initializer_list<intptr_t> call;
    int32_t result;
  };
  const Case cases[] = {
      {"count of an unknown source", {UI_LAN_GETSERVERCOUNT, -1}, 0},
      {"ping", {UI_LAN_GETSERVERPING, 0, -1}, -1},
      {"ping far before", {UI_LAN_GETSERVERPING, 0, -100000}, -1},
      {"visible", {UI_LAN_SERVERISVISIBLE, 0, -2}, 0},
      {"compare", {UI_LAN_COMPARESERVERS, 0, 4, 0, -3, 0}, 0},
      {"compare second", {UI_LAN_COMPARESERVERS, 0, 4, 0, 0, -3}, 0},
      {"add to an unknown source", {UI_LAN_ADDSERVER, -1, kText, kText}, -1},
      {"configstring", {UI_GETCONFIGSTRING, -1, kBuffer, 64}, 0},
      {"packet of a negative length", {UI_NET_SENDPACKET, 0, -1, kBuffer, kText}, 0},
  };
  for (const Case &c : cases) {
    int32_t result = 12345;
    EXPECT_EQ(Run(c.call, &result), "(no error)") << c.name;
    EXPECT_EQ(result, c.result) << c.name;
  }
  // texts of an entry before the list are empty
  for (int call : {UI_LAN_GETSERVERADDRESSSTRING, UI_LAN_GETSERVERINFO}) {
    memcpy(Memory() + kBuffer, "untouched", 10);
    EXPECT_EQ(Run({call, 0, -1, kBuffer, 64}), "(no error)");
    EXPECT_STREQ((const char *)Memory() + kBuffer, "") << call;
  }
  for (int slot : {-1, -7, 32}) {
    memcpy(Memory() + kBuffer, "untouched", 10);
    memset(Memory() + kBuffer + 64, 0x11, 4);
    EXPECT_EQ(Run({UI_LAN_GETPING, slot, kBuffer, 64, kBuffer + 64}), "(no error)");
    EXPECT_STREQ((const char *)Memory() + kBuffer, "");
    int32_t ping;
    memcpy(&ping, Memory() + kBuffer + 64, 4);
    EXPECT_EQ(ping, 0);
    memcpy(Memory() + kBuffer, "untouched", 10);
    EXPECT_EQ(Run({UI_LAN_GETPINGINFO, slot, kBuffer, 64}), "(no error)");
    EXPECT_STREQ((const char *)Memory() + kBuffer, "");
    EXPECT_EQ(Run({UI_LAN_CLEARPING, slot}), "(no error)");
  }
  // marking an index before the list changes nothing; -1 marks every entry
  EXPECT_EQ(Run({UI_LAN_MARKSERVERVISIBLE, 0, -2, 0}), "(no error)");
  EXPECT_EQ(clb.localServers[0].visible, 1);
  EXPECT_EQ(clb.localServers[127].visible, 0);
  EXPECT_EQ(Run({UI_LAN_MARKSERVERVISIBLE, 0, -1, 1}), "(no error)");
  EXPECT_EQ(clb.localServers[127].visible, 1);
  memset(&clb, 0, sizeof(clb));
}

TEST_F(HostileBytecodeUI, SendsOnlyItsOwnBytes) {
  Receiver rx;
  ASSERT_GT(rx.port, 0);
  const std::string to = "127.0.0.1:" + std::to_string(rx.port);
  const intptr_t end = End();
  // a span that runs past the segment, and one that wraps around the address space
  for (intptr_t data : {end - 3, (intptr_t)0xfffffff0}) {
    int32_t w[10] = {UI_NET_SENDPACKET, 0, 8, (int32_t)data, kText + 100};
    memcpy(Memory() + kRequest, w, sizeof(w));
    memcpy(Memory() + kText + 100, to.c_str(), to.size() + 1);
    dvtest::PrintCapture quiet;
    EXPECT_NE(cltest::UIDrop([] { VM_Call(uivm, 1, UI_CONSOLE_COMMAND, 0); }), "(no error)");
  }
  EXPECT_EQ(rx.Take(), "");
  // the module's own bytes go out as they are
  memcpy(Memory() + kBuffer, "mine", 4);
  int32_t w[10] = {UI_NET_SENDPACKET, 0, 4, kBuffer, kText + 100};
  memcpy(Memory() + kRequest, w, sizeof(w));
  memcpy(Memory() + kText + 100, to.c_str(), to.size() + 1);
  VM_Call(uivm, 1, UI_CONSOLE_COMMAND, 0);
  EXPECT_EQ(rx.Take(), "[mine]");
}

TEST_F(HostileBytecodeUI, RecordsInsideTheSegmentAreWritten) {
  // the records at the bottom of the module's stack (the top of the segment is in use)
  const intptr_t at = uivm->stackBottom - (intptr_t)sizeof(netadr_t);
  int32_t result = 0;
  EXPECT_EQ(Run({UI_NET_STRINGTOADR, kText, at}, &result), "(no error)");
  EXPECT_EQ(result, 1);
  netadr_t adr;
  memcpy(&adr, Memory() + at, sizeof(adr));
  EXPECT_EQ(adr.type, ADR_IP);
  EXPECT_EQ(BigShort((int16_t)adr.port), 1);
  // and the 4108-byte client state
  EXPECT_EQ(Run({UI_GETCLIENTSTATE, uivm->stackBottom - 4108}), "(no error)");
  int32_t state;
  memcpy(&state, Memory() + uivm->stackBottom - 4108, 4);
  EXPECT_EQ(state, cls.state);
}

}  // namespace
