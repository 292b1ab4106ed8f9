// Jump targets (from the table, or spread over procedures with computed jumps), the
// pattern rewrites, and the side files read through the file system.
#include <cstring>
#include <filesystem>

#include "common/files/files.h"
#include "tests/common/vm/vm_test.h"

namespace {

using vmtest::Asm;

// Decodes and checks an accepted image; the jump table comes from the image (version 2)
// or is absent (version 1).
std::vector<vmInstruction_t> Checked(const std::string &source, std::string *printed = nullptr) {
  std::vector<uint8_t> img = Asm(source);
  virtualMachine_t vm;
  memset(&vm, 0, sizeof(vm));
  vm.name = "ybgame";
  Hunk_SetMark();
  dvtest::PrintCapture capture;
  std::vector<vmInstruction_t> code;
  if (VM_LoadImage(&vm, img.data(), (int)img.size(), 1, -2)) {
    ADD_FAILURE() << capture.text();
  } else {
    vmImageHeader_t h;
    VM_ReadHeader(img.data(), &h);
    code.assign((size_t)h.instructionCount + 8, vmInstruction_t{});
    const char *err = VM_DecodeInstructions(img.data() + h.codeOffset, h.codeLength,
                                            h.instructionCount, code.data());
    if (!err) {
      err = VM_CheckInstructions(code.data(), h.instructionCount, vm.jumpTargets,
                                 vm.numJumpTargets, vm.exactDataLength);
    }
    EXPECT_EQ(err, nullptr) << err;
    code.resize((size_t)h.instructionCount);
  }
  if (printed) *printed = capture.text();
  Hunk_ClearToMark();
  return code;
}

std::vector<int> Targets(const std::vector<vmInstruction_t> &code) {
  std::vector<int> out;
  for (size_t i = 0; i < code.size(); i++) {
    if (code[i].flags & VMF_JUMP_TARGET) out.push_back((int)i);
  }
  return out;
}

// main: 0 enter, 1 const 5, 2 pop, 3 local 24, 4 load4, 5 jump (computed), 6 const 1,
// 7 leave, 8 push, 9 leave; f: 10 enter, 11 const 2, 12 leave, 13 push, 14 leave.
const std::string kComputed =
    ".data\n.word 0\n.code\n.proc main 16\nconst 5\npop\nlocal 24\nload4\njump\nconst 1\n"
    "leave 16\n.endproc\n.proc f 8\nconst 2\nleave 8\n.endproc\n";

TEST(VmTargets, ComputedJumpsWithoutATableMarkEveryDepthZeroPlaceOfTheirProcedure) {
  std::vector<vmInstruction_t> code = Checked(".version 1\n" + kComputed);
  ASSERT_EQ(code.size(), 15u);
  EXPECT_EQ(Targets(code), (std::vector<int>{0, 1, 3, 6, 8, 10}));
  EXPECT_TRUE(code[0].flags & VMF_COMPUTED_JUMP);
  EXPECT_FALSE(code[10].flags & VMF_COMPUTED_JUMP);
  EXPECT_TRUE(code[9].flags & VMF_PROC_END);
  EXPECT_FALSE(code[7].flags & VMF_PROC_END);
  // The entry records the procedure's deepest operand stack.
  EXPECT_EQ(code[0].opStack, 4);
  EXPECT_EQ(code[11].proc, 10);
}

TEST(VmTargets, UsesASoundTableAndFallsBackFromABadOne) {
  // A sound table marks only what it lists (and the entries).
  std::vector<vmInstruction_t> code = Checked(kComputed + ".target 6\n");
  EXPECT_EQ(Targets(code), (std::vector<int>{0, 6, 10}));
  // An empty table marks nothing more.
  EXPECT_EQ(Targets(Checked(kComputed)), (std::vector<int>{0, 10}));
  std::string printed;
  code = Checked(kComputed + ".target 6\n.target 99\n", &printed);
  EXPECT_NE(printed.find("^3jump target 1 set on instruction 99 that is out of range [0..14]"),
            std::string::npos)
      << printed;
  EXPECT_EQ(Targets(code), (std::vector<int>{0, 1, 3, 6, 8, 10}));
  code = Checked(kComputed + ".target 4\n", &printed);
  EXPECT_NE(printed.find("^3jump target 0 set on instruction 4 (OP_LOAD4) with bad opStack 4\n"),
            std::string::npos)
      << printed;
  EXPECT_EQ(Targets(code), (std::vector<int>{0, 1, 3, 6, 8, 10}));
}

struct RewriteCase {
  const char *what;
  std::string body;
  std::vector<int> ops;  // from instruction 1
  int firstValue;
};

TEST(VmTargets, RewritesPatternsIntoShorterEquivalents) {
  const std::vector<RewriteCase> cases = {
      {"local copied onto itself", "local 8\nlocal 8\nload4\nstore4\nconst 0\n",
       {OP_IGNORE, OP_IGNORE, OP_IGNORE, OP_IGNORE, OP_CONST}, 3},
      {"forward skip over a jump", "const 1\nconst 2\neq skip\njmp far\nskip:\nconst 0\nleave 16\nfar:\nconst 1\n",
       {OP_CONST, OP_CONST, OP_NE, OP_IGNORE, OP_IGNORE, OP_CONST}, 1},
      {"call result stored straight", "local 8\nconst g\ncall\nstore4\nconst 4\nlocal 8\nload4\nstore4\nconst 0\n",
       {OP_CONST, OP_CONST, OP_CALL, OP_STORE4, OP_IGNORE, OP_IGNORE, OP_IGNORE, OP_IGNORE}, 4},
  };
  for (const RewriteCase &c : cases) {
    std::vector<vmInstruction_t> code =
        Checked(".data\n.word 0 0\n.code\n.proc main 16\n" + c.body + "leave 16\n.endproc\n"
                ".proc g 8\nconst 3\nleave 8\n.endproc\n");
    ASSERT_GT(code.size(), c.ops.size()) << c.what;
    for (size_t k = 0; k < c.ops.size(); k++) {
      EXPECT_EQ(code[1 + k].op, c.ops[k]) << c.what << " at " << 1 + k;
    }
    EXPECT_EQ(code[1].value, c.firstValue) << c.what;
  }
}

// A computed jump may land on the first instruction of a rewritten pattern: the
// blanked instruction there must stay a jump target, or that jump is refused.
TEST(VmTargets, RewrittenPatternKeepsTheJumpTargetAtItsStart) {
  std::vector<vmInstruction_t> code =
      Checked(".version 1\n.data\n.word 0\n.code\n.proc main 16\nconst 5\npop\nlocal 8\nlocal 8\n"
              "load4\nstore4\nlocal 24\nload4\njump\nconst 1\nleave 16\n.endproc\n");
  ASSERT_GT(code.size(), 7u);
  EXPECT_EQ(code[3].op, OP_IGNORE);
  EXPECT_TRUE(code[3].flags & VMF_JUMP_TARGET);
  EXPECT_FALSE(code[4].flags & VMF_JUMP_TARGET);
}

TEST(VmTargets, DropsAJumpToTheProcedureEndBehindAReturn) {
  // 0 enter, 1 const 1, 2 const 2, 3 eq, 4 const 5, 5 leave, 6 const 9, 7 jump, 8 const 0,
  // 9 leave, 10 push, 11 leave.
  std::vector<vmInstruction_t> code = Checked(
      ".data\n.word 0\n.code\n.proc main 16\nconst 1\nconst 2\neq other\nconst 5\nleave 16\n"
      "jmp theend\nother:\nconst 0\nleave 16\ntheend:\n.endproc\n");
  ASSERT_EQ(code.size(), 12u);
  EXPECT_EQ(code[6].op, OP_IGNORE);
  EXPECT_EQ(code[6].value, 1);
  EXPECT_EQ(code[7].op, OP_IGNORE);
  EXPECT_EQ(code[5].op, OP_LEAVE);
}

intptr_t NoSyscalls(intptr_t *) { return 0; }

TEST(VmTargets, RewrittenCodeKeepsItsResults) {
  // The inverted comparison and the stored call result, run.
  const std::string src =
      ".data\n.word 0 0\n.code\n.proc main 16\n"
      "local 8\nconst g\ncall\nstore4\nconst 4\nlocal 8\nload4\nstore4\n"
      "local 24\nload4\nconst 1\neq skip\njmp far\nskip:\nconst 4\nload4\nleave 16\n"
      "far:\nconst -1\nleave 16\n.endproc\n.proc g 8\nconst 33\nleave 8\n.endproc\n";
  virtualMachine_t *vm = vmtest::Load(Asm(src), NoSyscalls);
  ASSERT_NE(vm, nullptr);
  EXPECT_EQ(VM_Call(vm, 0, 1), 33);
  EXPECT_EQ(VM_Call(vm, 0, 2), -1);
  vmtest::Unload(vm);
}

class SideFiles : public ::testing::Test {
 protected:
  void TearDown() override {
    dvtest::PrintCapture quiet;  // a slot left inside a call is unloaded by force
    VM_BeginForcedUnload();
    VM_FreeAll();
    VM_EndForcedUnload();
  }
};

// A version-1 image as "ui" with its jts file written beside it.
void WriteUiModule(const yvmasm::Output &out, bool withJts, uint32_t crcXor = 0) {
  const std::string game = std::string(Cvar_VariableString("fs_basepath")) + "/yxdv4/vm/";
  auto put = [&](const std::string &name, std::vector<uint8_t> bytes) {
    FILE *f = fopen((game + name).c_str(), "wb");
    ASSERT_NE(f, nullptr);
    fwrite(bytes.data(), 1, bytes.size(), f);
    fclose(f);
  };
  put("ui.yvm", out.image);
  std::filesystem::remove(game + "ui.jts");
  if (withJts) {
    std::vector<uint8_t> jts = out.jts;
    jts[0] ^= (uint8_t)crcXor;
    put("ui.jts", jts);
  }
}

TEST_F(SideFiles, ReadsTheJumpTableFileOfAVersionOneImage) {
  yvmasm::Output out;
  ASSERT_TRUE(yvmasm::Assemble(".version 1\n" + kComputed + ".target 6\n", &out)) << out.error;
  ASSERT_EQ(out.jts.size(), 12u);
  WriteUiModule(out, true);
  dvtest::PrintCapture capture;
  virtualMachine_t *vm = VM_Create(2, NoSyscalls, nullptr, VMMODE_INTERPRETED);
  ASSERT_NE(vm, nullptr) << capture.text();
  EXPECT_NE(capture.text().find("Loading 1 external jump table targets\nLoading jts file vm/ui.jts...\n"),
            std::string::npos)
      << capture.text();
  ASSERT_EQ(vm->numJumpTargets, 1);
  EXPECT_EQ(vm->jumpTargets[0], 6);
  // The computed jump reaches the listed target and nowhere else.
  EXPECT_EQ(VM_Call(vm, 0, 6), 1);
  EXPECT_EQ(vmtest::DropMessage([&] { VM_Call(vm, 0, 8); }),
            "program tried to execute code at bad location inside VM");
}

TEST_F(SideFiles, IgnoresAJumpTableFileOfAnotherImage) {
  yvmasm::Output out;
  ASSERT_TRUE(yvmasm::Assemble(".version 1\n" + kComputed + ".target 6\n", &out)) << out.error;
  WriteUiModule(out, true, 0x5A);
  dvtest::PrintCapture capture;
  virtualMachine_t *vm = VM_Create(2, NoSyscalls, nullptr, VMMODE_INTERPRETED);
  ASSERT_NE(vm, nullptr) << capture.text();
  EXPECT_EQ(capture.text().find("jts"), std::string::npos) << capture.text();
  EXPECT_EQ(vm->numJumpTargets, 0);
  EXPECT_EQ(vm->jumpTargets, nullptr);
}

}  // namespace
