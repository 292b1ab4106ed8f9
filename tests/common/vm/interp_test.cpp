// The interpreter: opcode semantics, calls and system calls, and what a hostile module
// gets for trying to leave its sandbox.
#include <cmath>
#include <cstring>

#include "tests/common/vm/int_conds.h"
#include "tests/common/vm/vm_test.h"

namespace {

using vmtest::Asm;
using vmtest::DropMessage;

std::string Module(const std::string &body, const std::string &data = ".data\n.word 0\n") {
  return data + ".code\n.proc main 16\n" + body + "leave 16\n.endproc\n";
}

int32_t Bits(float f) {
  int32_t i;
  memcpy(&i, &f, 4);
  return i;
}

virtualMachine_t *g_current;
intptr_t g_lastArgs[16];

// 0: a weighted sum of the arguments; 1: calls back into the module with entry 1;
// 2: reads a module string through the address rule; 3: reads a 16-byte range.
intptr_t TestSyscall(intptr_t *args) {
  memcpy(g_lastArgs, args, sizeof(g_lastArgs));
  switch (args[0]) {
    case 0:
      return args[1] + 10 * args[2] + 100 * args[15];
    case 1:
      return VM_Call(g_current, 1, 1, (int32_t)args[1]) * 2;
    case 2: {
      const uint32_t a = (uint32_t)args[1];
      VM_CheckDataRange(g_current, a, 6);
      return (intptr_t)strlen((const char *)g_current->dataBase + (a & g_current->dataMask));
    }
    case 3:
      VM_CheckDataRange(g_current, (uint32_t)args[1], 16);
      return 1;
    case 4: {
      // Writes a word where the module asks: a hostile module aims it at its own
      // return index.
      const uint32_t a = (uint32_t)args[1];
      VM_CheckDataRange(g_current, a, 4);
      const int32_t forged = 8;
      memcpy(g_current->dataBase + a, &forged, 4);
      return 0;
    }
    default:
      return -1;
  }
}

int32_t RunModule(const std::string &source, int32_t command = 0, int32_t a0 = 0, int32_t a1 = 0) {
  std::string why;
  virtualMachine_t *vm = vmtest::Load(Asm(source), TestSyscall, &why);
  if (!vm) {
    ADD_FAILURE() << "refused: " << why;
    return INT32_MIN;
  }
  g_current = vm;
  int32_t r = (int32_t)VM_Call(vm, 2, command, a0, a1);
  vmtest::Unload(vm);
  return r;
}

struct OpCase {
  const char *what;
  std::string body;
  int32_t expect;
};

std::string Cond(const char *op, const std::string &a, const std::string &b) {
  return a + "\n" + b + "\n" + op + " yes\nconst 0\nleave 16\nyes:\nconst 1\n";
}

TEST(VmInterpreter, OpcodesGiveTheirDefinedResults) {
  const float nan = std::nanf("");
  const std::string nanBits = "const " + std::to_string(Bits(nan));
  const std::vector<OpCase> cases = {
      {"add wraps", "const 0x7FFFFFFF\nconst 1\nadd\n", INT32_MIN},
      {"sub", "const 5\nconst 7\nsub\n", -2},
      {"negi", "const 9\nnegi\n", -9},
      {"muli", "const -3\nconst 7\nmuli\n", -21},
      {"mulu low bits", "const 0x10001\nconst 0x10001\nmulu\n", 0x20001},
      {"divi truncates", "const -7\nconst 2\ndivi\n", -3},
      {"divu", "const -2\nconst 2\ndivu\n", 0x7FFFFFFF},
      {"modi sign of dividend", "const -7\nconst 2\nmodi\n", -1},
      {"modu", "const -1\nconst 10\nmodu\n", 5},
      {"band", "const 0xF0F0\nconst 0xFF00\nband\n", 0xF000},
      {"bor", "const 0xF0F0\nconst 0x0F00\nbor\n", 0xFFF0},
      {"bxor", "const 0xF0F0\nconst 0xFF00\nbxor\n", 0x0FF0},
      {"bcom", "const 0\nbcom\n", -1},
      {"lsh uses 5 bits", "const 1\nconst 33\nlsh\n", 2},
      {"rshi keeps sign", "const -16\nconst 2\nrshi\n", -4},
      {"rshu", "const 0x80000000\nconst 31\nrshu\n", 1},
      {"sex8", "const 0x1280\nsex8\n", -128},
      {"sex16", "const 0x18000\nsex16\n", -32768},
      {"load1 zero-extends", "const 0\nload1\n", 0xF0},
      {"load2 zero-extends", "const 0\nload2\n", 0x80F0},
      {"load4", "const 0\nload4\n", (int32_t)0xFFFF80F0u},
      {"addf", "constf 1.5\nconstf 2.25\naddf\n", Bits(3.75f)},
      {"subf", "constf 1.5\nconstf 2.25\nsubf\n", Bits(-0.75f)},
      {"mulf", "constf 1.5\nconstf 2.25\nmulf\n", Bits(3.375f)},
      {"divf", "constf 1\nconstf 3\ndivf\n", Bits(1.0f / 3.0f)},
      {"negf flips the sign bit", "constf 0\nnegf\n", INT32_MIN},
      {"cvif", "const -3\ncvif\n", Bits(-3.0f)},
      {"cvfi truncates", "constf -2.75\ncvfi\n", -2},
      {"cvfi out of range", "constf 3e9\ncvfi\n", INT32_MIN},
      {"cvfi nan", nanBits + "\ncvfi\n", INT32_MIN},
      {"eq", Cond("eq", "const 4", "const 4"), 1},
      {"ne", Cond("ne", "const 4", "const 4"), 0},
      {"lti signed", Cond("lti", "const -1", "const 1"), 1},
      {"lei", Cond("lei", "const 1", "const 1"), 1},
      {"gti", Cond("gti", "const -1", "const 1"), 0},
      {"gei", Cond("gei", "const 2", "const 1"), 1},
      {"ltu unsigned", Cond("ltu", "const -1", "const 1"), 0},
      {"leu", Cond("leu", "const 1", "const -1"), 1},
      {"gtu", Cond("gtu", "const -1", "const 1"), 1},
      {"geu", Cond("geu", "const 0", "const 1"), 0},
      {"eqf", Cond("eqf", "constf 0", "constf -0"), 1},
      {"eqf nan jumps", Cond("eqf", nanBits, "constf 1"), 1},
      {"nef nan does not", Cond("nef", nanBits, "constf 1"), 0},
      {"ltf nan does not", Cond("ltf", nanBits, "constf 1"), 0},
      {"ltf", Cond("ltf", "constf -1", "constf 1"), 1},
      {"lef", Cond("lef", "constf 1", "constf 1"), 1},
      {"gtf", Cond("gtf", "constf 1", "constf 2"), 0},
      {"gef", Cond("gef", "constf 2", "constf 2"), 1},
      {"store1 low byte", "const 4\nconst 0x1234\nstore1\nconst 4\nload4\n", 0x34},
      {"store2 low half", "const 4\nconst 0x12345678\nstore2\nconst 4\nload4\n", 0x5678},
      {"block copy", "const 4\nconst 0\nblock_copy 4\nconst 4\nload4\n", (int32_t)0xFFFF80F0u},
      {"store wraps into the segment", "const 0x20002\nconst 0\nadd\nconst 0x55\nstore1\nconst 2\nload1\n", 0x55},
      {"local and argument", "local 8\nconst 41\nstore4\nlocal 8\nload4\nconst 1\nadd\n", 42},
      {"ignore and break", "break\nconst 3\n", 3},
  };
  const std::string data = ".data\n.byte 0xF0 0x80 0xFF 0xFF\n.word 0\n";
  for (const OpCase &c : cases) {
    EXPECT_EQ(RunModule(Module(c.body, data)), c.expect) << c.what;
  }
}

// The interpreter runs common sequences as one step; a jump into the middle of one must
// run just the rest of it. Each group runs from its start (command 0), and from "mid"
// (command 1) with the words given pushed first. Locals: 8 holds 5, 12 holds 3; inc(x)
// answers x + 100, and its argument goes where local 8 is.
TEST(VmInterpreter, SequencesGiveTheSameResultsFromTheirMiddle) {
  struct MidCase {
    const char *what;
    std::string group;  // ends with one word on the stack, the result
    std::string side;   // the words "mid" expects, one per line
    int32_t whole;
    int32_t fromMid;
  };
  const std::vector<MidCase> cases = {
      {"compare two locals", "local 8\nload4\nmid: local 12\nload4\ngei yes\nconst 0\nleave 16\nyes: const 1\n",
       "const 2\n", 1, 0},
      {"compare a local with a constant", "local 8\nload4\nmid: const 4\ngei yes\nconst 0\nleave 16\nyes: const 1\n",
       "const 2\n", 1, 0},
      {"compare with a constant", "const 5\nconst 4\nmid: gei yes\nconst 0\nleave 16\nyes: const 1\n",
       "const 1\nconst 2\n", 1, 0},
      {"operation on two locals", "local 8\nload4\nmid: local 12\nload4\nsub\n", "const 10\n", 2, 7},
      {"operation on a local and a constant", "local 8\nload4\nmid: const 1\nlsh\n", "const 3\n", 10, 6},
      {"local updated from a local", "local 8\nmid: local 12\nload4\nconst 4\nadd\nstore4\nlocal 8\nload4\n",
       "local 12\n", 7, 5},
      {"local update entered at its constant",
       "local 8\nlocal 12\nload4\nmid: const 4\nadd\nstore4\nlocal 8\nload4\n", "local 8\nconst 10\n", 7, 14},
      {"address and computed value",
       "local 8\nlocal 12\nload4\nmid: const 1\nsub\nconst 2\nmuli\nstore4\nlocal 8\nload4\n",
       "local 8\nconst 10\n", 4, 18},
      {"constant stored to a local", "local 8\nmid: const 9\nstore4\nlocal 8\nload4\n", "local 12\n", 9, 5},
      {"operation then store", "local 8\nconst 1\nconst 2\nadd\nmid: store4\nlocal 8\nload4\n",
       "local 8\nconst 20\n", 3, 20},
      {"local returned", "local 12\nmid: load4\n", "local 8\n", 3, 5},
      {"operation with a local returned", "const 20\nlocal 8\nload4\nmid: sub\n", "const 30\nconst 4\n", 15,
       26},
      {"operation with a local returned, entered at the return", "const 20\nlocal 8\nload4\nsub\nmid:\n",
       "const 7\n", 15, 7},
      {"address kept, then a call on a local's neighbour",
       "local 8\nlocal 12\nload4\nconst 1\nsub\nmid: arg 8\ncallp inc\nstore4\nlocal 8\nload4\n",
       "local 8\nconst 10\n", 102, 110},
      {"address kept, entered at the call's own sequence",
       "local 8\nmid: local 12\nload4\nconst 1\nsub\narg 8\ncallp inc\nstore4\nlocal 8\nload4\n",
       "local 12\n", 102, 2},
      {"result stored, then a call on a local's neighbour",
       "local 8\nconst 7\nmid: store4\nlocal 12\nload4\nconst 1\nsub\narg 8\ncallp inc\nlocal 8\nload4\nadd\n",
       "local 12\nconst 20\n", 104, 138},
      {"constant argument, then a call", "const 7\nmid: arg 8\ncallp inc\n", "const 9\n", 107, 109},
      {"local updated by an expression, entered inside the expression",
       "local 8\nlocal 8\nload4\nlocal 12\nload4\nmid: const 2\nmuli\nadd\nstore4\nlocal 8\nload4\n",
       "local 8\nconst 10\nconst 4\n", 11, 18},
      {"result stored, entered at the call's own sequence",
       "local 12\nconst 7\nstore4\nmid: local 12\nload4\nconst 1\nsub\narg 8\ncallp inc\nlocal 8\nload4\nadd\n",
       "", 112, 104},
  };
  for (const MidCase &c : cases) {
    int words = 0;
    for (char ch : c.side) words += ch == '\n';
    std::string filler;
    for (int k = 1; k < words; k++) filler += "pop\n";
    if (words == 0) filler = "const 0\n";
    const std::string src =
        ".data\n.word 0\n.code\n.proc main 16\n"
        "local 8\nconst 5\nstore4\nlocal 12\nconst 3\nstore4\n"
        "local 24\nload4\nconst 1\neq side\n" +
        c.group + "leave 16\nside:\n" + c.side + "const 0\nconst 0\neq mid\n" + filler +
        "leave 16\n.endproc\n"
        ".proc inc 16\nlocal 24\nload4\nconst 100\nadd\nleave 16\n.endproc\n";
    EXPECT_EQ(RunModule(src, 0), c.whole) << c.what;
    EXPECT_EQ(RunModule(src, 1), c.fromMid) << c.what << " from the middle";
  }
}

// A local updated by an expression is run with the old value taken from the local at
// the end, where nothing in the expression can have changed it. Locals: 8 holds 5, 12
// holds 3; inc(x) answers x + 100, and its argument goes where local 8 is.
TEST(VmInterpreter, LocalUpdatesSeeTheValueTheyLoaded) {
  const std::vector<OpCase> cases = {
      {"sum of products", "local 8\nlocal 8\nload4\nlocal 12\nload4\nlocal 12\nload4\nmuli\nadd\nstore4\n", 14},
      {"expression reading the local", "local 8\nlocal 8\nload4\nlocal 8\nload4\nconst 3\nlsh\nsub\nstore4\n", -35},
      {"division in the expression", "local 8\nlocal 8\nload4\nconst 100\nlocal 12\nload4\ndivi\nadd\nstore4\n", 38},
      {"constant step", "local 8\nlocal 8\nload4\nconst 7\nbxor\nstore4\n", 2},
      {"local stored inside the expression",
       "local 8\nlocal 8\nload4\nconst 1\nlocal 8\nconst 50\nstore4\nadd\nstore4\n", 6},
      {"call writing the local inside the expression",
       "local 8\nlocal 8\nload4\nlocal 12\nload4\narg 8\ncallp inc\nadd\nstore4\n", 108},
      {"other local updated", "local 12\nlocal 12\nload4\nlocal 8\nload4\nconst 1\nsub\nmuli\nstore4\n"
       "local 8\nlocal 12\nload4\nstore4\n", 12},
  };
  for (const OpCase &c : cases) {
    const std::string src =
        ".data\n.word 0\n.code\n.proc main 16\n"
        "local 8\nconst 5\nstore4\nlocal 12\nconst 3\nstore4\n" +
        c.body + "local 8\nload4\nleave 16\n.endproc\n"
        ".proc inc 16\nlocal 24\nload4\nconst 100\nadd\nleave 16\n.endproc\n";
    EXPECT_EQ(RunModule(src), c.expect) << c.what;
  }
  // main's frame ends 24 bytes below the top of the data segment: a word at 44 lies
  // past it, and a store there wraps to the start of the segment as any store does.
  const std::string wrap = ".data\n.word 0\n.word 0\n";
  EXPECT_EQ(RunModule(Module("local 44\nconst 9\nstore4\nconst 4\nload4\n", wrap)), 9);
  EXPECT_EQ(RunModule(Module("local 44\nlocal 24\nload4\nconst 6\nadd\nstore4\nconst 4\nload4\n", wrap)), 6);
  EXPECT_EQ(RunModule(Module("local 36\nconst 9\nstore4\nconst 4\nload4\nlocal 36\nload4\nadd\n", wrap)), 9);
  virtualMachine_t *vm = vmtest::Load(
      Asm(Module("local 8\nconst 5\nstore4\nlocal 8\nlocal 8\nload4\nconst 1\nconst 0\ndivi\nadd\nstore4\n"
                 "local 8\nload4\n")),
      TestSyscall);
  ASSERT_NE(vm, nullptr);
  const std::string msg = DropMessage([&] { VM_Call(vm, 0, 0); });
  EXPECT_EQ(msg.rfind("Unhandled exception caught\ninteger divide by zero at address ", 0), 0u) << msg;
  vmtest::Unload(vm);
}

TEST(VmInterpreter, DivisionFaultsAreDropErrors) {
  const std::vector<std::string> bodies = {"const 1\nconst 0\ndivi\n", "const 1\nconst 0\nmodu\n",
                                           "const 0x80000000\nconst -1\ndivi\n"};
  const std::vector<std::string> names = {"integer divide by zero", "integer divide by zero",
                                          "integer overflow"};
  for (size_t k = 0; k < bodies.size(); k++) {
    virtualMachine_t *vm = vmtest::Load(Asm(Module(bodies[k])), TestSyscall);
    ASSERT_NE(vm, nullptr);
    std::string msg = DropMessage([&] { VM_Call(vm, 0, 0); });
    EXPECT_EQ(msg.rfind("Unhandled exception caught\n" + names[k] + " at address ", 0), 0u) << msg;
    vmtest::Unload(vm);
  }
}

TEST(VmInterpreter, EntryWordsAndResultFollowTheCallingConvention) {
  // vmMain's frame is 16: the entry number and arguments sit at 24, 28 and 32.
  const std::string src = Module(
      "local 24\nload4\nconst 10000\nmuli\nlocal 28\nload4\nconst 100\nmuli\nadd\nlocal 32\nload4\nadd\n");
  EXPECT_EQ(RunModule(src, 5, 7, 9), 50709);
  virtualMachine_t *vm = vmtest::Load(Asm(Module("const -5\n")), TestSyscall);
  ASSERT_NE(vm, nullptr);
  EXPECT_EQ(VM_Call(vm, 0, 0), (intptr_t)-5);
  // The stack is back where it started.
  EXPECT_EQ(vm->programStack, (int32_t)(vm->dataMask + 1));
  vmtest::Unload(vm);
}

TEST(VmInterpreter, CallsProceduresAndTheEngine) {
  // f(a, b) = a - b; system call 0 gets fifteen argument words.
  const std::string src =
      ".data\n.word 0\n.lit\nname: .string \"dravik\"\n.code\n"
      ".proc main 72\n"
      "local 80\nload4\nconst 1\neq nested\n"
      "const 9\narg 8\nconst 4\narg 12\ncallp f\n"
      "const 2\narg 8\nconst 3\narg 12\nconst 5\narg 64\nsyscall 0\nadd\n"
      "const name\narg 8\nsyscall 2\nadd\nleave 72\n"
      "nested:\nlocal 84\nload4\nconst 1\nadd\nleave 72\n"
      ".endproc\n"
      ".proc f 16\nlocal 24\nload4\nlocal 28\nload4\nsub\nleave 16\n.endproc\n";
  // 5 + (2 + 30 + 500) + 6
  EXPECT_EQ(RunModule(src, 0), 543);
  EXPECT_EQ(g_lastArgs[0], 2);
  // A system call that calls back into the module: (a0 + 1) * 2 + 1.
  std::string twoEntry =
      ".data\n.word 0\n.code\n.proc main 16\nlocal 24\nload4\nconst 1\neq inner\n"
      "local 28\nload4\narg 8\nsyscall 1\nconst 1\nadd\nleave 16\n"
      "inner:\nlocal 28\nload4\nconst 1\nadd\nleave 16\n.endproc\n";
  EXPECT_EQ(RunModule(twoEntry, 0, 20), 43);
  // Recursion through a call on n - 1 and a return of n + the result, which run as
  // single steps; entered at its argument, the call takes the word it finds there.
  const std::string sums =
      ".data\n.word 0\n.code\n.proc main 16\nlocal 24\nload4\nconst 1\neq other\n"
      "local 28\nload4\narg 8\ncallp sum\nleave 16\n"
      "other:\nlocal 28\nload4\narg 8\ncallp below\nleave 16\n.endproc\n"
      ".proc sum 16\nlocal 24\nload4\nconst 0\ngti more\nconst 0\nleave 16\n"
      "more:\nlocal 24\nload4\nconst 1\nsub\narg 8\ncallp sum\nlocal 24\nload4\nadd\nleave 16\n"
      ".endproc\n"
      ".proc below 16\nlocal 24\nload4\nconst 5\neq in\n"
      "local 24\nload4\nconst 1\nsub\nmid: arg 8\ncallp sum\nleave 16\n"
      "in:\nconst 100\nconst 0\nconst 0\neq mid\npop\nconst 0\nleave 16\n.endproc\n";
  EXPECT_EQ(RunModule(sums, 0, 10), 55);
  EXPECT_EQ(RunModule(sums, 1, 10), 45);
  EXPECT_EQ(RunModule(sums, 1, 5), 5050);
  // Returns on both sides of a call back into the module: rec(n) recurses to 0, whose
  // system call runs sum(4) = 10 and doubles it; each frame then adds its n.
  const std::string reentry =
      ".data\n.word 0\n.code\n.proc main 16\nlocal 24\nload4\nconst 1\neq inner\n"
      "local 28\nload4\narg 8\ncallp rec\nleave 16\n"
      "inner:\nlocal 28\nload4\narg 8\ncallp sum\nleave 16\n.endproc\n"
      ".proc rec 16\nlocal 24\nload4\nconst 0\ngti more\nconst 4\narg 8\nsyscall 1\nleave 16\n"
      "more:\nlocal 24\nload4\nconst 1\nsub\narg 8\ncallp rec\nlocal 24\nload4\nadd\nleave 16\n"
      ".endproc\n"
      ".proc sum 16\nlocal 24\nload4\nconst 0\ngti more2\nconst 0\nleave 16\n"
      "more2:\nlocal 24\nload4\nconst 1\nsub\narg 8\ncallp sum\nlocal 24\nload4\nadd\nleave 16\n"
      ".endproc\n";
  EXPECT_EQ(RunModule(reentry, 0, 10), 75);
  // The lowest call number still names a system call, the highest.
  EXPECT_EQ(RunModule(".data\n.word 0\n.code\n.proc main 16\nconst 0x80000000\ncall\nleave 16\n.endproc\n"),
            -1);
  EXPECT_EQ(g_lastArgs[0], INT32_MAX);
}

// A procedure opening with a test of an argument against a constant has its entry and
// that test run as one step. Each comparison is called directly and computed, on both
// sides of its constant; a loop back to the opening test runs it without the entry.
TEST(VmInterpreter, ProceduresOpeningWithATestDecideItOnEntry) {
  for (const vmtest::IntCond &c : vmtest::kIntConds) {
    // Command 0 calls t(a) directly, 1 through a computed target; t answers 1000 when
    // its test holds, else 1. Command 2 calls u(a), which steps a towards 3 by a loop
    // back to its opening test and answers the number of steps. Commands 3 and 4 call
    // v(a), which answers a itself when its test fails, directly and computed. Command 5
    // calls w(a), which answers like v but keeps a block between that return and where
    // its test goes. Command 6 calls x(a), which loops like u with a test of two locals.
    const std::string src = std::string(".data\n.word 0\n.code\n.proc main 16\n") +
                            "local 24\nload4\nconst 5\neq callw\n"
                            "local 24\nload4\nconst 6\neq callx\n"
                            "local 24\nload4\nconst 3\nlti tests\n"
                            "local 28\nload4\narg 8\nlocal 24\nload4\nconst 3\neq direct\n"
                            "const v\nconst 0\nadd\ncall\nleave 16\n"
                            "direct:\ncallp v\nleave 16\n"
                            "tests:\nlocal 12\nconst t\nstore4\nlocal 24\nload4\nconst 2\neq loop\n"
                            "local 28\nload4\narg 8\nlocal 24\nload4\nconst 1\neq computed\n"
                            "callp t\nleave 16\n"
                            "computed:\nlocal 12\nload4\ncall\nleave 16\n"
                            "loop:\nlocal 28\nload4\narg 8\ncallp u\nleave 16\n"
                            "callw:\nlocal 28\nload4\narg 8\ncallp w\nleave 16\n"
                            "callx:\nlocal 28\nload4\narg 8\ncallp x\nleave 16\n.endproc\n"
                            ".proc x 16\nlocal 8\nconst 0\nstore4\nlocal 12\nconst 3\nstore4\n"
                            "again2:\nlocal 24\nload4\nlocal 12\nload4\n" + c.name + " out2\n"
                            "local 24\nlocal 24\nload4\nconst 1\nadd\nstore4\n"
                            "local 8\nlocal 8\nload4\nconst 1\nadd\nstore4\nconst again2\njump\n"
                            "out2:\nlocal 8\nload4\nleave 16\n.endproc\n"
                            ".proc t 16\nlocal 24\nload4\nconst 3\n" + c.name +
                            " yes\nconst 1\nleave 16\nyes:\nconst 1000\nleave 16\n.endproc\n"
                            ".proc u 16\nlocal 8\nconst 0\nstore4\n"
                            "again:\nlocal 24\nload4\nconst 3\n" + c.name + " out\n"
                            "local 24\nlocal 24\nload4\nconst 1\nadd\nstore4\n"
                            "local 8\nlocal 8\nload4\nconst 1\nadd\nstore4\nconst again\njump\n"
                            "out:\nlocal 8\nload4\nleave 16\n.endproc\n"
                            ".proc v 16\nlocal 24\nload4\nconst 3\n" + c.name +
                            " holds\nlocal 24\nload4\nleave 16\nholds:\nconst 1000\nleave 16\n.endproc\n"
                            ".proc w 16\nlocal 24\nload4\nconst 3\n" + c.name +
                            " further\nlocal 24\nload4\nleave 16\nconst 2000\nleave 16\n"
                            "further:\nconst 1000\nleave 16\n.endproc\n";
    std::string why;
    virtualMachine_t *vm = vmtest::Load(Asm(src), TestSyscall, &why);
    ASSERT_NE(vm, nullptr) << why;
    for (int32_t a : {-5, 2, 3, 4}) {
      const int32_t want = c.holds(a, 3) ? 1000 : 1;
      EXPECT_EQ(VM_Call(vm, 1, 0, a), want) << c.name << " " << a;
      EXPECT_EQ(VM_Call(vm, 1, 1, a), want) << c.name << " computed " << a;
      const int32_t own = c.holds(a, 3) ? 1000 : a;
      EXPECT_EQ(VM_Call(vm, 1, 3, a), own) << c.name << " returning its argument " << a;
      EXPECT_EQ(VM_Call(vm, 1, 4, a), own) << c.name << " computed, returning its argument " << a;
      EXPECT_EQ(VM_Call(vm, 1, 5, a), own) << c.name << " returning its argument, test going further " << a;
    }
    // u's test goes first at the entry and then after each step, so a loop that
    // ends at once, one that ends after steps and (for "ne") one that ends at 3.
    for (int32_t a : {-2, 3}) {
      int32_t steps = 0;
      for (int32_t v = a; !c.holds(v, 3) && steps < 10; v++) steps++;
      if (steps < 10) {
        EXPECT_EQ(VM_Call(vm, 1, 2, a), steps) << c.name << " loop " << a;
        EXPECT_EQ(VM_Call(vm, 1, 6, a), steps) << c.name << " loop on two locals " << a;
      }
    }
    vmtest::Unload(vm);
  }
}

TEST(VmInterpreter, DeepRecursionRunsOutOfProgramStack) {
  // Endless recursion runs into the bottom of the stack, in large frames and in the
  // smallest, where the calls are the most.
  for (const char *frame : {"64", "4"}) {
    const std::string deep = std::string(".data\n.word 0\n.code\n.proc main 16\ncallp r\nleave 16\n.endproc\n") +
                             ".proc r " + frame + "\ncallp r\nleave " + frame + "\n.endproc\n";
    virtualMachine_t *vm = vmtest::Load(Asm(deep), TestSyscall);
    ASSERT_NE(vm, nullptr);
    EXPECT_EQ(DropMessage([&] { VM_Call(vm, 0, 0); }), "VM programStack overflow") << frame;
    vmtest::Unload(vm);
  }
}

struct HostileCase {
  const char *what;
  std::string source;
  std::string message;
};

TEST(VmInterpreter, HostileModulesEndInDropErrors) {
  const std::string data = ".data\n.word 0\n.code\n";
  const std::vector<HostileCase> cases = {
      {"computed call into a body",
       data + ".proc main 16\nconst body\nconst 0\nadd\ncall\nleave 16\n.endproc\n"
              ".proc f 8\nconst 1\nbody: const 2\nadd\nleave 8\n.endproc\n",
       "program tried to execute code at bad location inside VM"},
      {"computed call past the code",
       data + ".proc main 16\nconst 5000\nconst 0\nadd\ncall\nleave 16\n.endproc\n",
       "VM program counter out of range in OP_CALL"},
      {"return to a forged index",
       data + ".proc main 16\ncallp f\nleave 16\n.endproc\n"
              ".proc f 8\nlocal 8\nconst 1\nstore4\nconst 0\nleave 8\n.endproc\n",
       "VM return address overwritten in OP_LEAVE"},
      {"the run's own return forged",
       data + ".proc main 16\nlocal 16\nconst 5\nstore4\nconst 0\nleave 16\n.endproc\n",
       "VM return address overwritten in OP_LEAVE"},
      {"return forged through a pointer",
       data + ".proc main 16\ncallp f\nleave 16\n.endproc\n"
              ".proc f 8\nlocal 0\nconst 8\nadd\nconst 1\nstore4\nconst 0\nleave 8\n.endproc\n",
       "VM return address overwritten in OP_LEAVE"},
      {"computed jump into another procedure",
       data + ".proc main 16\nconst other\nconst 0\nadd\njump\nconst 0\nleave 16\n.endproc\n"
              ".proc f 8\nconst 0\npop\nother: const 0\nleave 8\n.endproc\n",
       "program tried to execute code at bad location inside VM"},
      {"computed jump past the code",
       data + ".proc main 16\nconst -1\nconst 0\nadd\njump\nconst 0\nleave 16\n.endproc\n",
       "VM program counter out of range in OP_JUMP"},
      {"computed jump to an unmarked depth",
       data + ".proc main 16\nconst 0\nconst mid\nconst 0\nadd\njump\nconst 0\nmid: add\nleave 16\n.endproc\n",
       "program tried to execute code at bad location inside VM"},
      {"block copy past the segment",
       ".data\n.word 0 0 0\n.code\n.proc main 16\nconst 0x1FFFC\nconst 0\nadd\nconst 0\nblock_copy 8\nconst 0\nleave 16\n.endproc\n",
       "VM block copy out of data segment"},
      {"engine range check",
       data + ".proc main 16\nconst 0x1FFF8\narg 8\nsyscall 3\nleave 16\n.endproc\n",
       "program tried to bypass data segment bounds"},
      // Calls run their target's entry themselves: its tests still hold.
      {"recursion holding words on the operand stack",
       data + ".proc main 16\ncallp r\nleave 16\n.endproc\n.proc r 8\n" +
           [] {
             std::string s;
             for (int k = 0; k < 28; k++) s += "const 1\n";
             s += "callp r\n";
             for (int k = 0; k < 28; k++) s += "add\n";
             return s;
           }() +
           "leave 8\n.endproc\n",
       "VM opStack overflow"},
      {"computed recursion",
       data + ".proc main 16\ncallp r\nleave 16\n.endproc\n"
              ".proc r 64\nconst r\nconst 0\nadd\ncall\nleave 64\n.endproc\n",
       "VM programStack overflow"},
  };
  for (const HostileCase &c : cases) {
    std::string why;
    virtualMachine_t *vm = vmtest::Load(Asm(c.source), TestSyscall, &why);
    ASSERT_NE(vm, nullptr) << c.what << ": " << why;
    g_current = vm;
    EXPECT_EQ(DropMessage([&] { VM_Call(vm, 0, 0); }), c.message) << c.what;
    vmtest::Unload(vm);
  }
  // A system call that overwrites the index it should return to: the call still comes
  // back to where it was made.
  EXPECT_EQ(RunModule(data + ".proc main 16\nlocal 0\narg 8\nsyscall 4\npop\nconst 77\nleave 16\n"
                             "const 55\nleave 16\n.endproc\n"),
            77);
  // Computed addresses are masked: far loads and stores land inside the segment.
  EXPECT_EQ(RunModule(data + ".proc main 16\nconst 0x7FFFFFF0\nconst 0\nadd\nconst 77\nstore4\n"
                       "const 0x1FFF0\nconst 0\nadd\nload4\nleave 16\n.endproc\n"),
            77);
  // A computed jump to a listed target of its own procedure is fine.
  EXPECT_EQ(RunModule(data + ".proc main 16\nconst there\nconst 0\nadd\njump\nconst 0\nleave 16\n"
                       "there:\nconst 12\nleave 16\n.endproc\n.target there\n"),
            12);
}

}  // namespace
