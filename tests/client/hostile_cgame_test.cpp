// A bytecode client game module that hands the engine bad addresses and sizes: every
// call that writes or reads a record or buffer checks the whole range, so each ends in
// a drop error and nothing outside the module's memory is touched.
#include <cstdio>
#include <cstring>
#include <string>

#include "tests/client/client_env.h"
#include "pk3writer.h"
#include "yvmasm.h"

namespace {

// Answers 0 to every entry; 64 KB of memory, so the segment mask is 0x1ffff or so.
const char kModule[] =
    ".data\nreserved: .word 0\n.bss\nheap: .space 65536\n.code\n"
    ".proc vmMain 16\n  const 0\n  leave 16\n.endproc\n";

class HostileCGame : public ::testing::Test {
 protected:
  void SetUp() override {
    yvmasm::Output out;
    ASSERT_TRUE(yvmasm::Assemble(kModule, &out));
    dvtest::ClientHome().write("yxdv4/vm/cgame.yvm",
                               std::string(out.image.begin(), out.image.end()));
    ASSERT_EQ(cgvm, nullptr);
    Load();
  }
  // The drop error of each refused call stops the module: it is loaded again.
  static void Load() {
    dvtest::PrintCapture quiet;
    if (!cgvm) cgvm = VM_Create(VM_SLOT_CGAME, CL_CGameSystemCall, nullptr, VMMODE_INTERPRETED);
    ASSERT_NE(cgvm, nullptr);
    ASSERT_EQ(cgvm->entryPoint, nullptr);
    memcpy(cgvm->dataBase + 16, "abc", 4);  // a text for the calls that read one
  }
  void TearDown() override {
    if (cgvm) {
      VM_Free(cgvm);
      cgvm = nullptr;
    }
    std::filesystem::remove(dvtest::ClientHome().path() / "yxdv4/vm/cgame.yvm");
  }
};

TEST_F(HostileCGame, EveryCallWithARecordChecksItsWholeRange) {
  const intptr_t end = (intptr_t)cgvm->dataMask;  // the last byte of the segment
  struct Case {
    const char *name;
    intptr_t args[10];
  };
  const Case cases[] = {
      {"current snapshot number", {CG_GETCURRENTSNAPSHOTNUMBER, end - 2, 16}},
      {"snapshot server time", {CG_GETCURRENTSNAPSHOTNUMBER, 16, end - 1}},
      {"snapshot", {CG_GETSNAPSHOT, 0, end - 100}},
      {"user command", {CG_GETUSERCMD, 0, end - 10}},
      {"format integer", {CG_TESTPRINTINT, end - 2, -1000000}},
      {"format float", {CG_TESTPRINTFLOAT, end - 4, 0x4b189680}},
      {"register font", {CG_R_REGISTERFONT, 16, 12, end - 1000}},
      {"script token", {CG_PC_READ_TOKEN, 1, end - 100}},
      {"mark fragments",
       {CG_CM_MARKFRAGMENTS, 3, 16, 16, 100000, 64, 4, 128}},
      {"renderer configuration", {CG_GETGLCONFIG, end - 4000}},
      {"game state", {CG_GETGAMESTATE, end - 20000}},
      {"cvar text", {CG_CVAR_VARIABLESTRINGBUFFER, 16, end - 8, 64}},
      {"argument", {CG_ARGV, 0, end - 8, 64}},
      {"all arguments", {CG_ARGS, end - 8, 64}},
      {"file read", {CG_FS_READ, end - 8, 64, 1}},
      {"memset", {CG_MEMSET, 16, 0, end}},
      {"memcpy", {CG_MEMCPY, 16, end - 8, 64}},
      {"strncpy", {CG_STRNCPY, end - 8, 16, 64}},
      {"render entity", {CG_R_ADDREFENTITYTOSCENE, end - 100}},
      {"scene", {CG_R_RENDERSCENE, end - 100}},
      {"trace", {CG_CM_BOXTRACE, end - 10, 16, 16, 16, 16, 0, 1}},
      {"extension name buffer", {CG_TRAP_GETVALUE, end - 2, 64, 16}},
      {"vector", {CG_SNAPVECTOR, end - 4}},
  };
  for (const Case &c : cases) {
    Load();
    intptr_t args[16] = {0};
    memcpy(args, c.args, sizeof(c.args));
    dvtest::clockNow += 200;
    dvtest::PrintCapture quiet;
    auto run = [&args]() { CL_CGameSystemCall(args); };
    const std::string error = dvtest::CatchDropMessage(run);
    EXPECT_NE(error.find("program tried to bypass data segment bounds"), std::string::npos)
        << c.name << ": " << error;
  }
}

TEST_F(HostileCGame, RecordsInsideTheSegmentAreWritten) {
  cl.snap.messageNum = 42;
  cl.snap.serverTime = 777;
  intptr_t args[16] = {CG_GETCURRENTSNAPSHOTNUMBER, 100, 104};
  CL_CGameSystemCall(args);
  int32_t number, time;
  memcpy(&number, cgvm->dataBase + 100, 4);
  memcpy(&time, cgvm->dataBase + 104, 4);
  EXPECT_EQ(number, 42);
  EXPECT_EQ(time, 777);
  intptr_t format[16] = {CG_TESTPRINTINT, 200, 12345};
  EXPECT_EQ(CL_CGameSystemCall(format), 5);
  EXPECT_STREQ((const char *)cgvm->dataBase + 200, "12345");
  memset(&cl, 0, sizeof(cl));
}

}  // namespace

namespace {

// A well-behaved bytecode client game module in a pak: a pure server starts it
// compiled although "vm_cgame" asks for the native library.
TEST(PureServer, StartsTheBytecodeClientGameModuleFromItsPak) {
  const char module[] =
      ".data\nreserved: .word 0\n.bss\nheap: .space 4096\n.code\n"
      ".proc vmMain 16\n  const 0\n  leave 16\n.endproc\n";
  // the user-interface module goes bytecode too: one that answers its version, 6
  const char ui[] =
      ".data\nreserved: .word 0\n.bss\nheap: .space 4096\n.code\n"
      ".proc vmMain 16\n  const 6\n  leave 16\n.endproc\n";
  yvmasm::Output out, uiOut;
  ASSERT_TRUE(yvmasm::Assemble(module, &out));
  ASSERT_TRUE(yvmasm::Assemble(ui, &uiOut));
  const std::string pak = (dvtest::ClientHome().path() / "yxdv4/zz_cgame.pk3").string();
  std::filesystem::create_directories(dvtest::ClientHome().path() / "yxdv4");
  ASSERT_TRUE(pk3writer::Write(
      pak, {{"vm/cgame.yvm", std::string(out.image.begin(), out.image.end())},
            {"vm/ui.yvm", std::string(uiOut.image.begin(), uiOut.image.end())}}));
  Cvar_Set("sv_pure", "1");
  cltest::Console("map sample");
  std::string frames;
  for (int i = 0; i < 200 && cls.state != CONN_ACTIVE; i++) frames += cltest::GameFrame(16);
  EXPECT_EQ(cls.state, CONN_ACTIVE) << frames;
  EXPECT_TRUE(CL_PureServer());
  ASSERT_NE(cgvm, nullptr);
  EXPECT_EQ(cgvm->entryPoint, nullptr);  // not the native library
  EXPECT_TRUE(cgvm->compiled);
  {
    dvtest::PrintCapture quiet;
    cltest::Console("disconnect");
  }
  Cvar_Set("sv_pure", "0");
  std::filesystem::remove(pak);
  dvtest::PrintCapture quiet;
  CL_FlushMemory();  // the native modules again
}

}  // namespace
