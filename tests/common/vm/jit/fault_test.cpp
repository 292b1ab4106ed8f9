// Compiled code: the fault texts under every value of the run-time checks, hostile
// modules kept in their sandbox, and the few results the interpreter gives otherwise.
#include <cmath>
#include <cstring>

#include "tests/common/vm/int_conds.h"
#include "tests/common/vm/jit/jit_test.h"

namespace {

int32_t Bits(float f) {
  int32_t i;
  memcpy(&i, &f, 4);
  return i;
}

virtualMachine_t *g_current;
intptr_t g_lastArgs[16];

// The processor features of each form of the system-call stub: 0 plain, 1 with SSE4.1.
bool StubFormAvailable(int form) { return form == 0 || __builtin_cpu_supports("sse4.1"); }
int StubFeatures(int saved, int form) {
  const int plain = saved & ~CPU_SSE41;
  return form == 0 ? plain : plain | CPU_SSE41;
}

// 0: a weighted sum of the arguments; 3: range check of 16 bytes; 4: writes a word
// where the module asks.
intptr_t TestSyscall(intptr_t *args) {
  memcpy(g_lastArgs, args, sizeof(g_lastArgs));
  switch (args[0]) {
    case 0:
      return args[1] + 10 * args[2] + 100 * args[15];
    case 3:
      VM_CheckDataRange(g_current, (uint32_t)args[1], 16);
      return 1;
    case 4: {
      const uint32_t a = (uint32_t)args[1];
      VM_CheckDataRange(g_current, a, 4);
      const int32_t forged = 8;
      memcpy(g_current->dataBase + a, &forged, 4);
      return 0;
    }
    case 5:
      // Only the low 32 bits are the module's word.
      return (intptr_t)(uintptr_t)0xFFFFFFFF00000004ull;
    case 7: {
      // The handler itself faults: a divide by the module's word.
      int32_t q = 1;
      const int32_t d = (int32_t)args[1];
      __asm__ volatile("cltd\n\tidivl %1" : "+a"(q) : "r"(d) : "edx", "cc");
      return q;
    }
    default:
      return -1;
  }
}

const std::string kData = ".data\n.word 0\n.code\n";

// A procedure that calls itself (through call) with the given number of loaded words
// below the call: a call keeps them in its operand-stack window (constants below a call
// stay in the compiler's model and take no room there).
std::string RecursionHoldingWords(int words, const char *call) {
  std::string s = kData + ".proc main 16\ncallp r\nleave 16\n.endproc\n.proc r 8\n";
  for (int k = 0; k < words; k++) s += "const 0\nload4\n";
  s += call;
  for (int k = 0; k < words; k++) s += "add\n";
  return s + "leave 8\n.endproc\n";
}

// Runs entry 0 of a compiled module; the drop error's text, or "=<result>".
std::string RunCompiled(const std::string &source, int checks, int forceMask = 0) {
  jit::SetChecks(checks);
  std::string why;
  // The server game's slot clears the forced mask on every compile; the others keep it.
  virtualMachine_t *vm = jit::Load(jit::Asm(source), true, TestSyscall, &why, forceMask ? 1 : 0);
  if (!vm) return "refused: " + why;
  if (forceMask) {
    // The mask is read at compile time: compile again with it set.
    vm->destroy(vm);
    vm->forceDataMask = 1;
    std::vector<uint8_t> image = jit::Asm(source);
    if (!VM_CompileX86(vm, image.data())) return "recompile failed";
  }
  g_current = vm;
  int32_t r = 0;
  std::string msg = jit::DropMessage([&] { r = (int32_t)VM_Call(vm, 0, 0); });
  jit::Unload(vm);
  jit::SetChecks(15);
  if (msg != "<no error>") return msg;
  std::string result = std::to_string(r);
  return result.insert(0, 1, '=');
}

struct FaultCase {
  const char *what;
  std::string source;
  std::string withBit8;     // expected with check bit 8 set
  std::string withoutBit8;  // and with it clear
};

const char kInside[] = "program tried to execute code at bad location inside VM";
const char kOutside[] = "program tried to execute code outside VM";

TEST(JitFaults, FaultTextsAndHostileModulesUnderEveryCheckValue) {
  const std::vector<FaultCase> cases = {
      {"computed call into a body",
       kData + ".proc main 16\nconst body\nconst 0\nadd\ncall\nleave 16\n.endproc\n"
               ".proc f 8\nconst 1\nbody: const 2\nadd\nleave 8\n.endproc\n",
       kInside, kInside},
      {"computed call past the code",
       kData + ".proc main 16\nconst 5000\nconst 0\nadd\ncall\nleave 16\n.endproc\n", kOutside,
       kOutside},
      {"computed jump into another procedure",
       kData + ".proc main 16\nconst other\nconst 0\nadd\njump\nconst 0\nleave 16\n.endproc\n"
               ".proc f 8\nconst 0\npop\nother: const 0\nleave 8\n.endproc\n",
       kInside, kInside},
      {"computed jump past the code",
       kData + ".proc main 16\nconst -1\nconst 0\nadd\njump\nconst 0\nleave 16\n.endproc\n", kInside,
       kInside},
      {"computed jump to an instruction that is no target",
       kData + ".proc main 16\nconst there\nconst 0\nadd\njump\nconst 0\nleave 16\nthere: const 5\nleave 16\n.endproc\n",
       kInside, kInside},
      {"computed jump to an unmarked depth",
       kData + ".proc main 16\nconst 0\nconst mid\nconst 0\nadd\njump\nconst 0\nmid: add\nleave 16\n.endproc\n",
       kInside, kInside},
      {"computed jump to a procedure entry",
       kData + ".proc main 16\nconst main\nconst 0\nadd\njump\nconst 0\nleave 16\n.endproc\n", kInside,
       kInside},
      {"endless recursion",
       kData + ".proc main 16\ncallp r\nleave 16\n.endproc\n.proc r 64\ncallp r\nleave 64\n.endproc\n",
       "program tried to overflow program stack", "program tried to overflow program stack"},
      // Loaded words: a call keeps them in its operand-stack window (constants below a
      // call stay in the compiler's model and take no room there).
      {"recursion holding words on the operand stack", RecursionHoldingWords(28, "callp r\n"),
       "program tried to overflow opcode stack", "program tried to overflow opcode stack"},
      {"computed recursion holding words on the operand stack",
       RecursionHoldingWords(26, "const r\nconst 0\nadd\ncall\n"),
       "program tried to overflow opcode stack", "program tried to overflow opcode stack"},
      {"load far outside the segment",
       kData + ".proc main 16\nconst 0x7FFFFFF0\nconst 0\nadd\nload4\nleave 16\n.endproc\n",
       "program tried to read out of data segment", "=0"},
      {"store far outside the segment",
       kData + ".proc main 16\nconst 0x7FFFFFF0\nconst 0\nadd\nconst 77\nstore4\n"
               "const 0x1FFF0\nconst 0\nadd\nload4\nleave 16\n.endproc\n",
       "program tried to write out of data segment", "=77"},
      {"byte store far outside the segment",
       kData + ".proc main 16\nconst 0x40000001\nconst 0\nadd\nconst 9\nstore1\nconst 1\nload1\nleave 16\n.endproc\n",
       "program tried to write out of data segment", "=9"},
      {"block copy past the segment",
       ".data\n.word 0 0 0\n.code\n.proc main 16\nconst 0x1FFFC\nconst 0\nadd\nconst 0\nblock_copy 8\n"
       "const 0\nleave 16\n.endproc\n",
       "VM block copy out of data segment", "VM block copy out of data segment"},
      {"engine range check",
       kData + ".proc main 16\nconst 0x1FFF8\narg 8\nsyscall 3\nleave 16\n.endproc\n",
       "program tried to bypass data segment bounds", "program tried to bypass data segment bounds"},
      {"division by zero",
       kData + ".proc main 16\nconst 7\nlocal 8\nload4\ndivi\nleave 16\n.endproc\n",
       "Unhandled exception caught\ninteger divide by zero", "Unhandled exception caught\ninteger divide by zero"},
      // Returns go through the processor stack: a module cannot forge them.
      {"return index overwritten in the frame",
       kData + ".proc main 16\ncallp f\nconst 3\nadd\nleave 16\n.endproc\n"
               ".proc f 8\nlocal 8\nconst 1\nstore4\nconst 4\nleave 8\n.endproc\n",
       "=7", "=7"},
      {"return index overwritten by a system call",
       kData + ".proc main 16\nlocal 0\narg 8\nsyscall 4\npop\nconst 77\nleave 16\nconst 55\nleave 16\n.endproc\n",
       "=77", "=77"},
      {"computed jump to a listed target",
       kData + ".proc main 16\nconst there\nconst 0\nadd\njump\nconst 0\nleave 16\n"
               "there:\nconst 12\nleave 16\n.endproc\n.target there\n",
       "=12", "=12"},
      {"computed call of a procedure",
       kData + ".proc main 16\nconst f\nconst 0\nadd\ncall\nleave 16\n.endproc\n"
               ".proc f 8\nconst 21\nleave 8\n.endproc\n",
       "=21", "=21"},
  };
  for (int checks = 0; checks < 16; checks++) {
    for (const FaultCase &c : cases) {
      const std::string want = (checks & 8) ? c.withBit8 : c.withoutBit8;
      const std::string got = RunCompiled(c.source, checks);
      // Processor faults name their address after the fixed text.
      EXPECT_EQ(got.substr(0, want.size()), want) << c.what << ", checks " << checks << ": " << got;
    }
  }
}

TEST(JitFaults, ForcedMaskWrapsComputedAddressesWhateverTheChecks) {
  const std::string far =
      kData + ".proc main 16\nconst 0x7FFFFFF0\nconst 0\nadd\nconst 77\nstore4\n"
              "const 0x1FFF0\nconst 0\nadd\nload4\nleave 16\n.endproc\n";
  EXPECT_EQ(RunCompiled(far, 15, 1), "=77");
  EXPECT_EQ(RunCompiled(far, 15, 0), "program tried to write out of data segment");
}

int32_t RunBoth(const std::string &source, bool compiled) {
  jit::SetChecks(15);
  std::string why;
  virtualMachine_t *vm = jit::Load(jit::Asm(source), compiled, TestSyscall, &why);
  if (!vm) {
    ADD_FAILURE() << why;
    return INT32_MIN;
  }
  g_current = vm;
  const int32_t r = (int32_t)VM_Call(vm, 0, 0);
  jit::Unload(vm);
  return r;
}

TEST(JitCompiler, DiffersFromTheInterpreterOnlyWhereAllowed) {
  struct Case {
    const char *what;
    std::string body;
    int32_t interpreted, compiled;
  };
  const float nan = std::nanf("");
  const std::vector<Case> cases = {
      // 0 - x keeps +0 positive; the interpreter flips the sign bit.
      {"negating +0", "constf 0\nnegf\n", Bits(-0.0f), Bits(0.0f)},
      {"negating 2", "constf 2\nnegf\n", Bits(-2.0f), Bits(-2.0f)},
      // No compiled float comparison jumps on NaN.
      {"EQF with NaN", "const " + std::to_string(Bits(nan)) + "\nconstf 1\neqf yes\nconst 0\nleave 16\nyes:\nconst 1\n", 1, 0},
      {"NEF with NaN", "const " + std::to_string(Bits(nan)) + "\nconstf 1\nnef yes\nconst 0\nleave 16\nyes:\nconst 1\n", 0, 0},
      {"LTF with NaN", "const " + std::to_string(Bits(nan)) + "\nconstf 1\nltf yes\nconst 0\nleave 16\nyes:\nconst 1\n", 0, 0},
      // Whole words only: the last 3 bytes of a 7-byte copy stay.
      {"block copy remainder",
       "const buf+8\nconst buf\nblock_copy 7\nconst buf+8\nload4\nconst buf+12\nload4\nadd\n",
       0x04030201 + 0x0A070605, 0x04030201 + 0x0A0A0A0A},
  };
  const std::string data = ".data\nbuf: .byte 1 2 3 4 5 6 7 8\n.byte 10 10 10 10 10 10 10 10\n.code\n";
  for (const Case &c : cases) {
    const std::string source = data + ".proc main 16\n" + c.body + "leave 16\n.endproc\n";
    EXPECT_EQ(RunBoth(source, false), c.interpreted) << c.what;
    EXPECT_EQ(RunBoth(source, true), c.compiled) << c.what;
  }
}

TEST(JitFaultsDeathTest, AFaultInTheSystemCallHandlerStaysFatal) {
  // The handler is engine code, whichever form of the module calls it.
  const std::string source = kData + ".proc main 16\nconst 0\narg 8\nsyscall 7\nleave 16\n.endproc\n";
  for (bool compiled : {false, true}) {
    EXPECT_EXIT(RunBoth(source, compiled), ::testing::KilledBySignal(SIGFPE), "fatal integer divide by zero")
        << compiled;
  }
}

TEST(JitCompiler, OperandsReadStraightFromMemoryAgreeWithTheInterpreter) {
  // The second operand is a local no register holds: the operation or comparison reads
  // it in place.
  const std::vector<std::string> ops = {"add", "sub", "band", "bor", "bxor", "muli", "mulu"};
  const std::vector<std::string> compares = {"eq", "ne", "lti", "lei", "gti", "gei", "ltu", "leu", "gtu", "geu"};
  const auto agree = [](const std::string &source) {
    Hunk_SetMark();  // each module gives its segment back
    const int32_t compiled = RunBoth(source, true);
    const int32_t interpreted = RunBoth(source, false);
    Hunk_ClearToMark();
    return compiled == interpreted;
  };
  for (const auto &[a, b] : std::vector<std::pair<int32_t, int32_t>>{{-7, 3}, {5, -2}, {9, 9}, {INT32_MIN, 1}}) {
    const std::string head = kData + ".proc main 24\nlocal 8\nconst " + std::to_string(a) + "\nstore4\nlocal 12\nconst " +
                             std::to_string(b) + "\nstore4\nlocal 8\nload4\nlocal 12\nload4\n";
    for (const std::string &op : ops) {
      const std::string source = head + op + "\nleave 24\n.endproc\n";
      EXPECT_TRUE(agree(source)) << a << " " << op << " " << b;
    }
    for (const std::string &cmp : compares) {
      const std::string source = head + cmp + " yes\nconst 0\nleave 24\nyes:\nconst 1\nleave 24\n.endproc\n";
      EXPECT_TRUE(agree(source)) << a << " " << cmp << " " << b;
    }
  }
}

TEST(JitCompiler, SystemCallsSeeFifteenArgumentsAndTheirNumber) {
  std::string body;
  for (int k = 0; k < 15; k++) body += "const " + std::to_string(1000 + k) + "\narg " + std::to_string(8 + 4 * k) + "\n";
  body += "syscall 0\n";
  const std::string source = kData + ".proc main 72\n" + body + "leave 72\n.endproc\n";
  // The stub takes another form where the processor has SSE4.1; both must agree.
  const int saved = com_cpuFeatures;
  for (int sse41 : {0, 1}) {
    if (!StubFormAvailable(sse41)) continue;
    com_cpuFeatures = StubFeatures(saved, sse41);
    // A constant call has the code in place; a computed one goes through the stub.
    for (const std::string &call : {std::string("syscall 0\n"), std::string("const -1\nconst 0\nadd\ncall\n")}) {
      std::string computed = source;
      computed.replace(computed.find("syscall 0\n"), 10, call);
      memset(g_lastArgs, 0, sizeof(g_lastArgs));
      EXPECT_EQ(RunBoth(computed, true), 1000 + 10 * 1001 + 100 * 1014) << call;
      EXPECT_EQ(g_lastArgs[0], 0);
      for (int k = 1; k < 16; k++) EXPECT_EQ(g_lastArgs[k], 999 + k) << k << " sse41 " << sse41 << " " << call;
    }
    // Negative words arrive sign-extended, in either word of a pair.
    RunBoth(kData + ".proc main 16\nconst -5\narg 8\nconst -7\narg 12\nsyscall 0\nleave 16\n.endproc\n", true);
    EXPECT_EQ(g_lastArgs[1], -5) << sse41;
    EXPECT_EQ(g_lastArgs[2], -7) << sse41;
    RunBoth(kData + ".proc main 16\nconst -1\narg 8\nconst 0\narg 12\nsyscall 6\nleave 16\n.endproc\n", true);
    EXPECT_EQ(g_lastArgs[0], 6) << sse41;
  }
  com_cpuFeatures = saved;
  // A result with high bits set is used as an address by its low word alone.
  const std::string load = ".data\n.word 0\n.word 77\n.code\n.proc main 16\nsyscall 5\nload4\nleave 16\n.endproc\n";
  EXPECT_EQ(RunBoth(load, false), 77);
  EXPECT_EQ(RunBoth(load, true), 77);
}

// The words a system call sees past a small frame lie in its caller's frame; the stub
// reads those a pair at a time. Every word must arrive whole and sign-extended,
// whatever the frame's size and whether a pair straddles its end.
TEST(JitCompiler, SystemCallsFromSmallFramesSeeTheCallersWords) {
  const auto callerWord = [](int offset) { return (offset / 4) % 2 ? -(1000 + offset) : 1000 + offset; };
  const auto ownWord = [](int offset) { return (offset / 4) % 2 ? 2000 + offset : -(2000 + offset); };
  const int saved = com_cpuFeatures;
  for (int frame : {8, 12, 16, 20, 24, 28, 32, 40, 48, 60, 64, 68, 72}) {
    std::string main = ".proc main 104\n";
    for (int off = 8; off < 104; off += 4) {
      main += "local " + std::to_string(off) + "\nconst " + std::to_string(callerWord(off)) + "\nstore4\n";
    }
    main += "callp f\nleave 104\n.endproc\n";
    std::string f = ".proc f " + std::to_string(frame) + "\n";
    for (int off = 8; off < frame; off += 4) {
      f += "local " + std::to_string(off) + "\nconst " + std::to_string(ownWord(off)) + "\nstore4\n";
    }
    f += "syscall 0\nleave " + std::to_string(frame) + "\n.endproc\n";
    const std::string source = kData + main + f;
    for (int form = 0; form < 3; form++) {  // interpreted, then each form of the stub
      if (form > 0 && !StubFormAvailable(form - 1)) continue;
      com_cpuFeatures = StubFeatures(saved, form > 0 ? form - 1 : 0);
      memset(g_lastArgs, 0, sizeof(g_lastArgs));
      Hunk_SetMark();  // each module gives its segment back
      RunBoth(source, form > 0);
      Hunk_ClearToMark();
      for (int k = 1; k < 16; k++) {
        const int at = 4 + 4 * k;  // from the frame's start
        // The caller's return slot (each form keeps its own) and the word after it.
        if (at == frame || at == frame + 4) continue;
        const int32_t want = at < frame ? ownWord(at) : callerWord(at - frame);
        EXPECT_EQ(g_lastArgs[k], want) << "frame " << frame << " word " << k << " form " << form;
      }
    }
  }
  com_cpuFeatures = saved;
}

TEST(JitCompiler, JumpsReachAcrossLongCodeBothWays) {
  // Conditional and unconditional jumps over bodies too long for a short displacement.
  std::string pad;
  for (int k = 0; k < 120; k++) pad += "const g\nconst g\nload4\nconst 1\nadd\nstore4\n";
  const std::string source =
      ".data\ng: .word 0\n.code\n.proc main 16\nlocal 8\nconst 0\nstore4\ntop:\n"
      "local 8\nload4\nconst 3\ngei done\n" + pad +
      "local 8\nlocal 8\nload4\nconst 1\nadd\nstore4\njmp top\ndone:\nconst g\nload4\nleave 16\n.endproc\n";
  EXPECT_EQ(RunBoth(source, false), 360);
  EXPECT_EQ(RunBoth(source, true), 360);
}

TEST(JitCompiler, EntryWordsAndProgramStackFollowTheCallingConvention) {
  // vmMain(command, a0, a1): the words lie 8, 12 and 16 above the first frame.
  const std::string source =
      kData + ".proc main 16\nlocal 24\nload4\nconst 100\nmuli\nlocal 28\nload4\nconst 10\nmuli\n"
              "add\nlocal 32\nload4\nadd\nleave 16\n.endproc\n";
  jit::SetChecks(15);
  virtualMachine_t *vm = jit::Load(jit::Asm(source), true, TestSyscall);
  ASSERT_NE(vm, nullptr);
  const int32_t top = vm->programStack;
  EXPECT_EQ(VM_Call(vm, 2, 5, 6, 7), 567);
  EXPECT_EQ(vm->programStack, top);
  EXPECT_EQ(vm->callLevel, 0);
  jit::Unload(vm);
}

}  // namespace

namespace {

TEST(JitCompiler, JoinsForgetRegisterCopiesEvenAfterBlankedPatterns) {
  // The join below starts with a self-copy that the checker blanks (and unmarks); the
  // copy of x held in a register on one path must not be used on the other.
  const std::string source =
      kData + ".proc main 16\n"
              "local 24\nload4\nconst 0\nne other\n"
              "local 8\nconst 7\nstore4\njmp join\n"
              "other:\nlocal 8\nlocal 24\nload4\nstore4\n"
              "join:\nlocal 12\nlocal 12\nload4\nstore4\n"
              "local 8\nload4\nleave 16\n.endproc\n";
  for (int arg : {0, 5}) {
    for (bool compiled : {false, true}) {
      std::string why;
      virtualMachine_t *vm = jit::Load(jit::Asm(source), compiled, TestSyscall, &why);
      ASSERT_NE(vm, nullptr) << why;
      EXPECT_EQ(VM_Call(vm, 1, arg, 0), arg ? arg : 7) << "compiled " << compiled;
      jit::Unload(vm);
    }
  }
}

}  // namespace

namespace {

TEST(JitCompiler, InlinesSquareRootAndWithSse41FloorAndCeiling) {
  // The handler answers -1 to all three: an inlined call never reaches it.
  auto run = [](int slot, int number, float x) {
    const std::string source = kData + ".proc main 16\nconstf " + std::to_string(x) +
                               "\narg 8\nsyscall " + std::to_string(number) + "\nleave 16\n.endproc\n";
    std::string why;
    virtualMachine_t *vm = jit::Load(jit::Asm(source), true, TestSyscall, &why, slot);
    EXPECT_NE(vm, nullptr) << why;
    if (!vm) return 0;
    const int32_t r = (int32_t)VM_Call(vm, 0, 0);
    jit::Unload(vm);
    return r;
  };
  EXPECT_EQ(run(0, 106, 6.25f), Bits(2.5f));
  const int saved = com_cpuFeatures;
  com_cpuFeatures &= ~CPU_SSE41;
  EXPECT_EQ(run(1, 107, 2.5f), -1);  // no SSE4.1: through the handler
  if (__builtin_cpu_supports("sse4.1")) {
    com_cpuFeatures |= CPU_SSE41;
    EXPECT_EQ(run(1, 107, -2.5f), Bits(-3.0f));  // floor of cgame and ui
    EXPECT_EQ(run(2, 108, 2.25f), Bits(3.0f));   // ceiling
    EXPECT_EQ(run(0, 110, 2.5f), Bits(2.0f));    // the server game's numbers
    EXPECT_EQ(run(0, 111, -2.5f), Bits(-2.0f));
    EXPECT_EQ(run(0, 107, 2.5f), -1);            // 107 is no math call there
  }
  com_cpuFeatures = saved;
}

}  // namespace

namespace {

// Every way a compiled block copy is emitted (both ends constant, computed, through the
// shared routine; source and destination apart or overlapping) leaves the segment as
// the word-by-word upward copy of the whole words does, under every check value; a copy
// running past the segment's end is refused.
TEST(JitCompiler, BlockCopiesMoveWholeWordsUpwardsInEveryShape) {
  const int kBuf = 1536;
  std::string data = ".data\nbuf:";
  for (int k = 0; k < kBuf; k++) data += (k % 32 ? " " : "\n.byte ") + std::to_string((k * 7 + 3) & 255);
  data += "\n.code\n";
  struct Shape {
    int dst, src;
  };
  const Shape shapes[] = {{0, 600}, {600, 0}, {100, 104}, {104, 100}, {112, 100}, {64, 64}};
  const int sizes[] = {4, 7, 8, 12, 16, 20, 28, 208, 256, 260, 600};
  for (int checks : {0, 15}) {
    for (const Shape &sh : shapes) {
      for (int n : sizes) {
        for (bool computed : {false, true}) {
          const std::string add = computed ? "\nconst 0\nadd\n" : "\n";
          const std::string source = data + ".proc main 16\nconst buf+" + std::to_string(sh.dst) + add +
                                     "const buf+" + std::to_string(sh.src) + add + "block_copy " +
                                     std::to_string(n) + "\nconst 0\nleave 16\n.endproc\n";
          jit::SetChecks(checks);
          Hunk_SetMark();  // hundreds of modules: each gives its segment back
          std::string why;
          virtualMachine_t *vm = jit::Load(jit::Asm(source), true, TestSyscall, &why);
          ASSERT_NE(vm, nullptr) << why;
          uint8_t want[kBuf];
          memcpy(want, vm->dataBase, kBuf);
          for (int w = 0; w < n / 4; w++) memcpy(want + sh.dst + 4 * w, want + sh.src + 4 * w, 4);
          EXPECT_EQ(jit::DropMessage([&] { VM_Call(vm, 0, 0); }), "<no error>");
          EXPECT_EQ(memcmp(vm->dataBase, want, kBuf), 0)
              << "dst " << sh.dst << " src " << sh.src << " n " << n << " computed " << computed
              << " checks " << checks;
          jit::Unload(vm);
          Hunk_ClearToMark();
        }
      }
    }
  }
  jit::SetChecks(15);
  // Past the end, from either side, for the inline and the shared copy (the checker
  // refuses such constant addresses already).
  for (int n : {16, 208, 600}) {
    for (bool dstEnd : {false, true}) {
      const std::string end = "const " + std::to_string(0x20000 - n + 4) + "\nconst 0\nadd\n";
      const std::string source = data + ".proc main 16\n" + (dstEnd ? end : "const buf\n") +
                                 (dstEnd ? "const buf\n" : end) + "block_copy " + std::to_string(n) +
                                 "\nconst 0\nleave 16\n.endproc\n";
      EXPECT_EQ(RunCompiled(source, 15), "VM block copy out of data segment") << n << " " << dstEnd;
    }
  }
}

}  // namespace

namespace {

// The first argument reaches a compiled callee in a register as well as in its slot;
// whatever changes the slot between OP_ARG and the call is what the callee sees.
TEST(JitCompiler, CalleesSeeTheirFirstArgumentAsLastWritten) {
  struct Case {
    const char *what;
    std::string main;
    int32_t want;
  };
  const std::string f = ".proc f 16\nlocal 24\nload4\nconst 3\nadd\nleave 16\n.endproc\n";
  const std::string g = ".proc g 8\nlocal 16\nload4\ncvfi\nleave 8\n.endproc\n";
  const std::vector<Case> cases = {
      {"constant", "const 7\narg 8\ncallp f\n", 10},
      {"computed value", "local 24\nload4\nconst 2\nmuli\narg 8\ncallp f\n", 2 * 6 + 3},
      {"slot stored again", "const 7\narg 8\nlocal 8\nconst 5\nstore4\ncallp f\n", 8},
      {"slot stored through a pointer", "const 7\narg 8\nlocal 8\nconst 0\nadd\nconst 5\nstore4\ncallp f\n", 8},
      {"slot copied over", "local 24\nload4\narg 8\nlocal 8\nconst buf\nblock_copy 4\ncallp f\n", 0x04030201 + 3},
      {"slot written by the engine", "local 24\nload4\narg 8\nlocal 8\narg 8\nsyscall 4\npop\ncallp f\n", 8 + 3},
      {"computed call", "local 24\nload4\narg 8\nconst f\nconst 0\nadd\ncall\n", 9},
      {"float argument", "constf 4.5\narg 8\ncallp g\n", 4},
      {"below other words",
       "local 24\nload4\nlocal 24\nload4\nlocal 24\nload4\nlocal 24\nload4\nlocal 24\nload4\n"
       "local 24\nload4\nlocal 24\nload4\nconst 1\nadd\narg 8\ncallp f\nadd\nadd\nadd\nadd\nadd\nadd\n",
       6 * 6 + 7 + 3},
  };
  const std::string data = ".data\nbuf: .byte 1 2 3 4 5 6 7 8\n.code\n";
  for (const Case &c : cases) {
    const std::string source = data + ".proc main 16\n" + c.main + "leave 16\n.endproc\n" + f + g;
    for (bool compiled : {false, true}) {
      std::string why;
      virtualMachine_t *vm = jit::Load(jit::Asm(source), compiled, TestSyscall, &why);
      ASSERT_NE(vm, nullptr) << c.what << ": " << why;
      g_current = vm;
      EXPECT_EQ(VM_Call(vm, 1, 6, 0), c.want) << c.what << ", compiled " << compiled;
      jit::Unload(vm);
    }
  }
}

}  // namespace

namespace {

// A target that only one conditional jump reaches starts knowing what the registers
// held at that jump (here the argument in its register and x in another).
TEST(JitCompiler, SingleWayTargetsStartFromTheirJump) {
  const std::string source =
      kData + ".proc main 16\n"
              "local 24\nload4\nlocal 28\nload4\nadd\narg 8\nlocal 24\nload4\nconst 0\nne other\n"
              "local 24\nconst 9\nstore4\nlocal 8\nconst 40\nstore4\nlocal 24\nload4\nleave 16\n"
              "other:\nlocal 24\nload4\nlocal 8\nload4\nadd\nleave 16\n.endproc\n";
  for (int arg : {0, 5}) {
    for (bool compiled : {false, true}) {
      std::string why;
      virtualMachine_t *vm = jit::Load(jit::Asm(source), compiled, TestSyscall, &why);
      ASSERT_NE(vm, nullptr) << why;
      EXPECT_EQ(VM_Call(vm, 2, arg, 2), arg ? arg + arg + 2 : 9) << "compiled " << compiled;
      jit::Unload(vm);
    }
  }
}

}  // namespace

namespace {

// Calls to a procedure that tests an argument against a constant and returns an
// argument or a constant on one side: compiled code decides the leaf at the call, and
// both forms must give what the procedure computes.
TEST(JitCompiler, LeafCallsGiveTheProcedureResultInEveryShape) {
  struct Shape {
    std::string body;  // %c: the condition, %k: the constant
    int32_t (*want)(bool cond, int32_t a, int32_t b);
    bool testsSecond;
  };
  const std::vector<Shape> shapes = {
      // The leaf falls through and returns the tested argument.
      {"local 24\nload4\nconst %k\n%c body\nlocal 24\nload4\nleave 16\n"
       "body:\nlocal 24\nload4\nconst 1000\nadd\nleave 16\n",
       [](bool c, int32_t a, int32_t) { return c ? (int32_t)((uint32_t)a + 1000u) : a; }, false},
      // The leaf is where the test jumps, and returns a constant.
      {"local 28\nload4\nconst %k\n%c leaf\nlocal 24\nload4\nconst 1000\nadd\nleave 16\n"
       "leaf:\nconst 77\nleave 16\n",
       [](bool c, int32_t a, int32_t) { return c ? 77 : (int32_t)((uint32_t)a + 1000u); }, true},
      // The second argument tested, the first returned.
      {"local 28\nload4\nconst %k\n%c body\nlocal 24\nload4\nleave 16\n"
       "body:\nlocal 28\nload4\nleave 16\n",
       [](bool c, int32_t a, int32_t b) { return c ? b : a; }, true},
  };
  const int32_t values[] = {-5, 0, 1, 2, 3, 100001, INT32_MAX, INT32_MIN};
  const int32_t constants[] = {2, -3, 100000};
  // f(b, a): the call leaves b in the register that the callee's test of its second
  // argument uses, so a body that expects a there must load it itself.
  const std::string main = kData +
                           ".proc main 16\nlocal 24\nload4\nconst 1\nadd\nconst -1\nadd\narg 12\n"
                           "local 28\nload4\narg 8\ncallp f\nleave 16\n.endproc\n";
  for (const Shape &shape : shapes) {
    for (const vmtest::IntCond &cond : vmtest::kIntConds) {
      for (int32_t k : constants) {
        std::string body;
        for (size_t i = 0; i < shape.body.size(); i++) {
          if (shape.body[i] == '%' && i + 1 < shape.body.size()) {
            body += shape.body[++i] == 'c' ? std::string(cond.name) : std::to_string(k);
          } else {
            body += shape.body[i];
          }
        }
        const std::vector<uint8_t> image = jit::Asm(main + ".proc f 16\n" + body + ".endproc\n");
        Hunk_SetMark();
        for (bool compiled : {false, true}) {
          virtualMachine_t *vm = jit::Load(image, compiled, TestSyscall);
          ASSERT_NE(vm, nullptr) << body;
          for (int32_t a : values) {
            for (int32_t b : {a, 2, -1}) {
              const bool c = cond.holds(shape.testsSecond ? a : b, k);
              EXPECT_EQ(VM_Call(vm, 1, a, b), shape.want(c, b, a))
                  << cond.name << " " << k << " a " << a << " b " << b << " compiled " << compiled
                  << "\n" << body;
            }
          }
          jit::Unload(vm);
        }
        Hunk_ClearToMark();
      }
    }
  }
}

// The leaf returned at the call still takes the callee's frame: a recursion whose last
// call crosses the bottom of the program stack faults there, at the depth the same
// recursion without a leaf shape reaches.
TEST(JitCompiler, LeafCallsFaultAtTheDepthOfTheFullCall) {
  const auto recursion = [](const char *leaf) {
    return kData + ".proc main 16\nlocal 24\nload4\narg 8\ncallp down\nleave 16\n.endproc\n"
                   ".proc down 16\nlocal 24\nload4\nconst 1\ngei more\n" +
           leaf + "more:\nlocal 24\nload4\nconst 1\nsub\narg 8\ncallp down\nconst 1\nadd\n"
                  "leave 16\n.endproc\n";
  };
  const char *const leaf = "const 0\nleave 16\n";
  const char *const noLeaf = "const 0\nconst 0\nadd\nleave 16\n";  // the same, no leaf shape
  // A fresh slot for every run: a fault leaves the slot's program stack where it was.
  // Each gives its memory back.
  const auto faultAt = [](const std::vector<uint8_t> &image, bool compiled, int depth) {
    Hunk_SetMark();
    virtualMachine_t *vm = jit::Load(image, compiled, TestSyscall);
    std::string got = "refused";
    if (vm) got = jit::DropMessage([&] { VM_Call(vm, 0, depth); });
    jit::Unload(vm);
    Hunk_ClearToMark();
    return got;
  };
  const auto deepest = [&](const std::vector<uint8_t> &image, bool compiled) {
    int lo = 0, hi = VM_STACK_SIZE / 16 + 2;
    while (lo + 1 < hi) {
      const int mid = (lo + hi) / 2;
      (faultAt(image, compiled, mid) == "<no error>" ? lo : hi) = mid;
    }
    return lo;
  };
  const int depth = deepest(jit::Asm(recursion(noLeaf)), false);
  ASSERT_GT(depth, 1000);
  const std::vector<uint8_t> image = jit::Asm(recursion(leaf));
  EXPECT_EQ(deepest(image, false), depth);
  EXPECT_EQ(faultAt(image, false, depth + 1), "VM programStack overflow");
  for (int checks : {0, 15}) {
    jit::SetChecks(checks);
    EXPECT_EQ(deepest(image, true), depth) << checks;
    EXPECT_EQ(faultAt(image, true, depth + 1), "program tried to overflow program stack") << checks;
  }
  jit::SetChecks(15);
}

}  // namespace
