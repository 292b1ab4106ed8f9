// Random well-formed modules run interpreted and compiled under every value of the
// run-time checks must agree on results, module memory and the system calls made.
//
// Differences the two modes are allowed, and which the generator therefore avoids
// (each has its own test in fault_test.cpp):
// - OP_NEGF of +0.0 gives +0.0 compiled (0 - x) and -0.0 interpreted (sign flip):
//   every NEGF here is followed by adding +0.0, which maps both to +0.0.
// - OP_EQF with a NaN operand jumps interpreted, not compiled: no NaN is ever made
//   (divisors are at least 1, magnitudes stay far below overflow, square roots take
//   non-negative operands).
// - Block copies: compiled code copies whole words upwards (a 1 to 3 byte remainder is
//   not copied, overlapping ranges replicate): copies here are whole words, disjoint.
// - Computed addresses outside the data segment wrap interpreted and fault compiled
//   with check bit 8: every computed address here is masked into the globals.
// - Run-time faults name the same cause with different texts (compiled code has its
//   own fault routines): the generator makes no faulting programs.
// - Square roots (system call 106) are computed inline by compiled code: they are not
//   recorded among the calls.
// - The interpreter keeps return indexes in the frame's first word; compiled code
//   returns through the processor stack: only memory below the program stack is compared.
#include <cmath>
#include <cstring>
#include <random>
#include <sstream>

#include "tests/common/vm/jit/jit_test.h"

namespace {

constexpr int kGlobals = 32;     // words at "g"
constexpr int kFloats = 8;       // words at "fg"
constexpr int kBytes = 64;       // bytes at "gb"
constexpr int kLocals = 6;       // plain locals per frame
constexpr int kCounters = 3;     // loop counters per frame
constexpr int kFrame = 8 + 60 + 4 * (kLocals + kCounters);  // 15 outgoing words

class Generator {
 public:
  explicit Generator(uint32_t seed) : rng_(seed) {}

  std::string Program() {
    procs_ = 1 + Rand(3);
    std::ostringstream data;
    data << ".data\ng:\n";
    for (int k = 0; k < kGlobals; k++) data << "  .word " << (int32_t)rng_() % 100000 << "\n";
    data << "fg:\n";
    for (int k = 0; k < kFloats; k++) data << "  .float " << (Rand(2000) - 1000) / 8.0 << "\n";
    data << "gb:\n";
    for (int k = 0; k < kBytes; k++) data << "  .byte " << Rand(256) << "\n";
    for (int p = 0; p < procs_; p++) {
      proc_ = p;
      code_ << ".proc p" << p << " " << kFrame << "\n";
      const int n = 2 + Rand(4);
      for (int s = 0; s < n; s++) Statement(0, 0);
      IntExpr(2);
      code_ << "  leave " << kFrame << "\n.endproc\n";
    }
    return ".code\n" + code_.str() + data.str() + tables_.str();
  }

 private:
  int Rand(int n) { return (int)(rng_() % (uint32_t)n); }
  std::string Label() { return "L" + std::to_string(labels_++); }
  int LocalOffset(int k) { return 68 + 4 * k; }
  int CounterOffset(int k) { return 68 + 4 * (kLocals + k); }
  // Incoming arguments: vmMain gets four words, the others two.
  int ArgOffset(int k) { return kFrame + 8 + 4 * k; }

  void Const(int32_t v) { code_ << "  const " << v << "\n"; }

  int32_t RandomConstant() {
    static const int32_t special[] = {0, 1, -1, 2, 7, 31, 32, 255, 256, -128, 0x7FFF, 0x8000,
                                      0x7FFFFFFF, (int32_t)0x80000000, 100000, -99999};
    if (Rand(3)) return special[Rand(16)];
    return (int32_t)rng_();
  }

  // A computed address inside the globals: base + (e & (count - 1)) * width.
  void ComputedAddress(const char *base, int count, int shift, int depth) {
    code_ << "  const " << base << "\n";
    IntExpr(depth);
    Const(count - 1);
    code_ << "  band\n";
    if (shift) {
      Const(shift);
      code_ << "  lsh\n";
    }
    code_ << "  add\n";
  }

  void IntLeaf() {
    switch (Rand(8)) {
      case 0: case 1:
        Const(RandomConstant());
        break;
      case 2: case 3:
        code_ << "  local " << LocalOffset(Rand(kLocals)) << "\n  load4\n";
        break;
      case 4:
        code_ << "  local " << ArgOffset(Rand(proc_ == 0 ? 4 : 2)) << "\n  load4\n";
        break;
      case 5:
        code_ << "  const g+" << 4 * Rand(kGlobals) << "\n  load4\n";
        break;
      case 6:
        code_ << "  const gb+" << Rand(kBytes) << "\n  load1\n";
        if (Rand(2)) code_ << "  sex8\n";
        break;
      default:
        code_ << "  const gb+" << 2 * Rand(kBytes / 2) << "\n  load2\n";
        if (Rand(2)) code_ << "  sex16\n";
        break;
    }
  }

  void Compare(bool isFloat, const std::string &target) {
    static const char *const ints[] = {"eq", "ne", "lti", "lei", "gti", "gei", "ltu", "leu", "gtu", "geu"};
    static const char *const floats[] = {"eqf", "nef", "ltf", "lef", "gtf", "gef"};
    if (isFloat) {
      FloatExpr(1);
      FloatExpr(1);
      code_ << "  " << floats[Rand(6)] << " " << target << "\n";
    } else {
      IntExpr(1);
      if (Rand(3) == 0) {
        Const(Rand(3) ? Rand(5) - 2 : RandomConstant());
      } else {
        IntExpr(1);
      }
      code_ << "  " << ints[Rand(10)] << " " << target << "\n";
    }
  }

  // A conditional value through a temporary, as compilers of the bytecode make them;
  // inside a larger expression its jump targets have words below them on the stack.
  void Conditional(bool isFloat, int depth) {
    const std::string otherwise = Label(), done = Label();
    const int temp = LocalOffset(kLocals - 1);
    Compare(Rand(4) == 0, otherwise);
    for (int branch = 0; branch < 2; branch++) {
      code_ << "  local " << temp << "\n";
      if (isFloat) {
        FloatExpr(depth + 1);
      } else {
        IntExpr(depth + 1);
      }
      code_ << "  store4\n";
      if (branch == 0) code_ << "  jmp " << done << "\n" << otherwise << ":\n";
    }
    code_ << done << ":\n  local " << temp << "\n  load4\n";
  }

  void Call(int depth) {
    if (proc_ + 1 >= procs_ || depth > 1) {
      IntLeaf();
      return;
    }
    // Arguments are call-free, so nothing overwrites the outgoing area early.
    noCalls_++;
    IntExpr(1);
    code_ << "  arg 8\n";
    IntExpr(1);
    code_ << "  arg 12\n";
    noCalls_--;
    code_ << "  callp p" << proc_ + 1 + Rand(procs_ - proc_ - 1) << "\n";
  }

  void Syscall() {
    noCalls_++;
    const int which = Rand(3);
    if (which == 2) {
      // Reads module memory through the handler.
      ComputedAddress("gb", kBytes / 2, 0, 1);
      code_ << "  arg 8\n";
      Const(1 + Rand(16));
      code_ << "  arg 12\n  syscall 2\n";
    } else {
      IntExpr(1);
      code_ << "  arg 8\n";
      IntExpr(1);
      code_ << "  arg 12\n";
      for (int k = 2; k < 15; k += 1 + Rand(6)) {
        Const(RandomConstant());
        code_ << "  arg " << 8 + 4 * k << "\n";
      }
      code_ << "  syscall 1\n";
    }
    noCalls_--;
  }

  void IntExpr(int depth) {
    if (depth >= 4 || Rand(4) == 0) {
      IntLeaf();
      return;
    }
    static const char *const binary[] = {"add", "sub", "muli", "mulu", "band", "bor", "bxor"};
    switch (Rand(14)) {
      case 0: case 1: case 2: case 3:
        IntExpr(depth + 1);
        IntExpr(depth + 1);
        code_ << "  " << binary[Rand(7)] << "\n";
        break;
      case 4:
        IntExpr(depth + 1);
        Const(Rand(5) ? Rand(40) - 4 : RandomConstant());
        code_ << "  " << binary[Rand(7)] << "\n";
        break;
      case 5: {
        static const char *const shifts[] = {"lsh", "rshi", "rshu"};
        IntExpr(depth + 1);
        if (Rand(2)) {
          Const(Rand(34));
        } else {
          IntExpr(depth + 1);
        }
        code_ << "  " << shifts[Rand(3)] << "\n";
        break;
      }
      case 6: {
        static const char *const divs[] = {"divi", "modi", "divu", "modu"};
        const int k = Rand(4);
        IntExpr(depth + 1);
        IntExpr(depth + 1);
        if (k < 2) {
          // Signed: a positive divisor never faults and never overflows.
          Const(255);
          code_ << "  band\n";
        }
        Const(1);
        code_ << "  bor\n  " << divs[k] << "\n";
        break;
      }
      case 7: {
        static const char *const unary[] = {"negi", "bcom", "sex8", "sex16"};
        IntExpr(depth + 1);
        code_ << "  " << unary[Rand(4)] << "\n";
        break;
      }
      case 8: {
        Conditional(false, depth);
        break;
      }
      case 9:
        ComputedAddress("g", kGlobals, 2, depth + 1);
        code_ << "  load4\n";
        break;
      case 10:
        FloatExpr(depth + 1);
        code_ << "  cvfi\n";
        break;
      case 11:
        if (noCalls_) {
          IntLeaf();
        } else {
          Call(depth);
        }
        break;
      case 12:
        if (noCalls_) {
          IntLeaf();
        } else {
          Syscall();
        }
        break;
      default:
        ComputedAddress("gb", kBytes, 0, depth + 1);
        code_ << (Rand(2) ? "  load1\n" : "  load2\n");
        if (Rand(2)) code_ << (Rand(2) ? "  sex8\n" : "  sex16\n");
        break;
    }
  }

  void FloatLeaf() {
    static const double constants[] = {0.0, 0.5, -2.25, 3.0, 100.0, 0.001, -7.75, 1024.0};
    switch (Rand(3)) {
      case 0:
        code_ << "  constf " << constants[Rand(8)] << "\n";
        break;
      case 1:
        code_ << "  const fg+" << 4 * Rand(kFloats) << "\n  load4\n";
        break;
      default:
        IntExpr(3);
        Const(1023);
        code_ << "  band\n  cvif\n";
        break;
    }
  }

  void FloatExpr(int depth) {
    if (depth >= 3 || Rand(3) == 0) {
      FloatLeaf();
      return;
    }
    switch (Rand(6)) {
      case 0: case 1: {
        static const char *const ops[] = {"addf", "subf", "mulf"};
        FloatExpr(depth + 1);
        FloatExpr(depth + 1);
        code_ << "  " << ops[Rand(3)] << "\n";
        break;
      }
      case 2:
        FloatExpr(depth + 1);
        IntExpr(3);
        Const(255);
        code_ << "  band\n";
        Const(1);
        code_ << "  add\n  cvif\n  divf\n";
        break;
      case 3:
        FloatExpr(depth + 1);
        code_ << "  negf\n  constf 0\n  addf\n";
        break;
      case 4:
        if (noCalls_) {
          FloatLeaf();
          break;
        }
        // Square root, inlined by the compiler, of a non-negative value.
        noCalls_++;
        IntExpr(3);
        Const(0xFFFF);
        code_ << "  band\n  cvif\n  arg 8\n  syscall 106\n";
        noCalls_--;
        break;
      default: {
        Conditional(true, depth);
        break;
      }
    }
  }

  void Statement(int depth, int loops) {
    const int kind = depth >= 2 ? Rand(7) : Rand(12);
    switch (kind) {
      case 0: case 1:
        code_ << "  local " << LocalOffset(Rand(kLocals)) << "\n";
        IntExpr(0);
        code_ << "  store4\n";
        break;
      case 2:
        code_ << "  const g+" << 4 * Rand(kGlobals) << "\n";
        IntExpr(0);
        code_ << "  store4\n";
        break;
      case 3:
        ComputedAddress("g", kGlobals, 2, 1);
        IntExpr(1);
        code_ << "  store4\n";
        break;
      case 4: {
        const bool half = Rand(2);
        if (Rand(2)) {
          code_ << "  const gb+" << (half ? 2 * Rand(kBytes / 2) : Rand(kBytes)) << "\n";
        } else {
          ComputedAddress("gb", half ? kBytes / 2 : kBytes, half ? 1 : 0, 1);
        }
        IntExpr(1);
        code_ << (half ? "  store2\n" : "  store1\n");
        break;
      }
      case 5:
        code_ << "  const fg+" << 4 * Rand(kFloats) << "\n";
        FloatExpr(0);
        code_ << "  store4\n";
        break;
      case 6: {
        // Disjoint whole-word copies.
        const int words = 1 + Rand(8);
        const int dst = Rand(kGlobals / 2 - words + 1);
        const int src = kGlobals / 2 + Rand(kGlobals / 2 - words + 1);
        const bool up = Rand(2);
        code_ << "  const g+" << 4 * (up ? dst : src) << "\n  const g+" << 4 * (up ? src : dst)
              << "\n  block_copy " << 4 * words << "\n";
        break;
      }
      case 7: {
        const std::string otherwise = Label(), done = Label();
        Compare(Rand(4) == 0, otherwise);
        Block(depth + 1, loops);
        if (Rand(6) == 0) {
          IntExpr(1);
          code_ << "  leave " << kFrame << "\n";
        }
        code_ << "  jmp " << done << "\n" << otherwise << ":\n";
        Block(depth + 1, loops);
        code_ << done << ":\n";
        break;
      }
      case 8: {
        if (loops >= kCounters) break;
        const int c = CounterOffset(loops);
        const std::string top = Label(), done = Label();
        code_ << "  local " << c << "\n";
        Const(0);
        code_ << "  store4\n" << top << ":\n  local " << c << "\n  load4\n";
        Const(1 + Rand(4));
        code_ << "  gei " << done << "\n";
        Block(depth + 1, loops + 1);
        code_ << "  local " << c << "\n  local " << c << "\n  load4\n";
        Const(1);
        code_ << "  add\n  store4\n  jmp " << top << "\n" << done << ":\n";
        break;
      }
      case 9: {
        // A switch through a table of code addresses.
        const std::string table = "T" + std::to_string(labels_++), done = Label();
        std::string cases[4];
        for (auto &c : cases) c = Label();
        ComputedAddress(table.c_str(), 4, 2, 1);
        code_ << "  load4\n  jump\n";
        tables_ << table << ":\n";
        for (auto &c : cases) tables_ << "  .word " << c << "\n";
        for (auto &c : cases) {
          code_ << c << ":\n";
          Block(depth + 1, loops);
          code_ << "  jmp " << done << "\n";
        }
        code_ << done << ":\n";
        break;
      }
      case 10:
        IntExpr(0);
        code_ << "  pop\n";
        break;
      default:
        code_ << "  local " << LocalOffset(Rand(kLocals)) << "\n";
        if (Rand(2)) {
          Call(0);
        } else {
          Syscall();
        }
        code_ << "  store4\n";
        break;
    }
  }

  void Block(int depth, int loops) {
    const int n = 1 + Rand(2);
    for (int k = 0; k < n; k++) Statement(depth, loops);
  }

  std::mt19937 rng_;
  std::ostringstream code_;
  std::ostringstream tables_;
  int labels_ = 0;
  int procs_ = 1;
  int proc_ = 0;
  int noCalls_ = 0;
};

// What a run leaves behind: the result, the globals and the system calls seen.
struct Outcome {
  std::string error;
  int32_t result = 0;
  std::vector<uint8_t> globals;
  std::vector<int64_t> calls;
};

Outcome *g_outcome;
virtualMachine_t *g_vm;

intptr_t Syscall(intptr_t *args) {
  // Compiled code computes square roots inline: they never reach the handler.
  if (args[0] != 106) g_outcome->calls.push_back(args[0]);
  switch (args[0]) {
    case 1: {
      uint32_t h = 2166136261u;
      for (int k = 1; k < 16; k++) {
        g_outcome->calls.push_back(args[k]);
        h = (h ^ (uint32_t)args[k]) * 16777619u;
      }
      return (int32_t)h;
    }
    case 2: {
      const uint32_t at = (uint32_t)args[1], n = (uint32_t)args[2];
      g_outcome->calls.push_back(at);
      VM_CheckDataRange(g_vm, at, n);
      uint32_t sum = 0;
      for (uint32_t k = 0; k < n; k++) sum = sum * 33 + g_vm->dataBase[at + k];
      return (int32_t)sum;
    }
    case 106: {
      float f;
      const int32_t bits = (int32_t)args[1];
      memcpy(&f, &bits, 4);
      f = sqrtf(f);
      int32_t r;
      memcpy(&r, &f, 4);
      return r;
    }
    default:
      return -1;
  }
}

// Where two system-call records part, with what follows on each side.
std::string FirstDifference(const std::vector<int64_t> &a, const std::vector<int64_t> &b) {
  size_t k = 0;
  while (k < a.size() && k < b.size() && a[k] == b[k]) k++;
  if (k == a.size() && k == b.size()) return "";
  std::ostringstream s;
  s << "at " << k << ":";
  for (size_t j = k; j < k + 4 && j < a.size(); j++) s << " " << a[j];
  s << " /";
  for (size_t j = k; j < k + 4 && j < b.size(); j++) s << " " << b[j];
  return s.str();
}

Outcome RunModule(const std::vector<uint8_t> &image, bool compiled, const int32_t *args) {
  Outcome out;
  std::string why;
  virtualMachine_t *vm = nullptr;
  const std::string loadError = jit::DropMessage([&] { vm = jit::Load(image, compiled, Syscall, &why); });
  if (!vm) {
    out.error = "refused: " + why + loadError;
    return out;
  }
  g_outcome = &out;
  g_vm = vm;
  int32_t result = 0;
  out.error = jit::DropMessage([&] { result = (int32_t)VM_Call(vm, 3, 0, args[0], args[1], args[2]); });
  out.result = result;
  out.globals.assign(vm->dataBase, vm->dataBase + vm->exactDataLength);
  jit::Unload(vm);
  return out;
}

TEST(JitDifferential, RandomModulesAgreeWithTheInterpreterUnderEveryCheck) {
  constexpr int kPrograms = 10000;
  const int savedFeatures = com_cpuFeatures;
  const bool sse41 = __builtin_cpu_supports("sse4.1");
  for (int n = 0; n < kPrograms; n++) {
    Generator gen(0x5EED0000u + (uint32_t)n);
    const std::string source = gen.Program();
    const std::vector<uint8_t> image = jit::Asm(source);
    ASSERT_FALSE(image.empty()) << source;
    const int32_t args[3] = {n, n * 7919 - 5000, (int32_t)(0x9E3779B9u * (uint32_t)n)};
    Hunk_SetMark();
    const Outcome want = RunModule(image, false, args);
    ASSERT_EQ(want.error.rfind("refused", 0), std::string::npos) << want.error << source;
    for (int checks = 0; checks < 16; checks++) {
      jit::SetChecks(checks);
      // Half of the runs take the system-call stub of processors with SSE4.1.
      com_cpuFeatures = savedFeatures & ~CPU_SSE41;
      if ((checks & 1) && sse41) com_cpuFeatures |= CPU_SSE41;
      const Outcome got = RunModule(image, true, args);
      ASSERT_EQ(got.error, want.error) << "program " << n << " checks " << checks << "\n" << source;
      ASSERT_EQ(got.result, want.result) << "program " << n << " checks " << checks << "\n" << source;
      ASSERT_EQ(FirstDifference(got.calls, want.calls), "") << "program " << n << " checks " << checks << "\n" << source;
      ASSERT_TRUE(got.globals == want.globals) << "program " << n << " checks " << checks << "\n" << source;
    }
    Hunk_ClearToMark();
  }
  com_cpuFeatures = savedFeatures;
  jit::SetChecks(15);
}

}  // namespace
