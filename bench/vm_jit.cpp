// Compiled module code against the same logic built natively and interpreted, per
// kernel of the test module; and the compile time of a synthetic 250,000-instruction
// image. Each compiled run reports "compiled/native" and "interpreted/compiled"; the
// kernels that make system calls name the form of the argument copy they ran.
#include <benchmark/benchmark.h>
#include <dlfcn.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "common/core/common.h"
#include "common/core/sys.h"
#include "common/vm/vm_local.h"
#include "fuzz/support/harness.h"
#include "bench/testmod_host.h"
#include "bench/vm_ratio.h"
#include "bench/vmgame/vmgame_host.h"
#include "tests/modules/testmod.h"


namespace {

using vmbench::TestModSyscall;
using vmbench::TestModDllSyscall;

// Measures module code in three forms, interpreted, compiled and native, and separately the time
// the compiler takes on a large generated image. TheModules fills this structure once on first
// use, and the kernel benchmark reads it only when ok is set. The timed loops run the compiled
// form alone; the ratios to the other forms are taken after the loop and reported as counters.
// Every path first goes through InitEngine, so any benchmark can be the first or only one to run.
struct Modules {
  virtualMachine_t interp, compiled, native;
  vmDllEntry_t dllEntry = nullptr;
  bool ok = false;
};

void InitEngine() {
  static bool done = false;
  if (done) return;
  done = true;
  Fuzz_QuietPlatform();
  Harness_InitCore("64", "128");
  Cvar_Get("vm_rtChecks", "15", 0);
  // The engine's own start-up probe, so the code measured is the code it runs.
  Com_DetectCPU();
}

// Loading is tried once and the outcome kept: after a failure later callers get the same structure
// with ok still false, without another attempt.
Modules &TheModules() {
  static Modules m;
  static bool tried = false;
  if (tried) return m;
  tried = true;
  InitEngine();
  const std::string dir = std::string(DV_BINARY_DIR) + "/tests/modules/";
  std::ifstream in(dir + "testmod.yvm", std::ios::binary);
  // The extra parentheses around the first iterator keep this from being parsed as a function
  // declaration.
  const std::vector<uint8_t> image((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  void *lib = dlopen((dir + "testmodx86_64.so").c_str(), RTLD_NOW);
  if (image.empty() || !lib) return m;
  m.dllEntry = (vmDllEntry_t)dlsym(lib, "dllEntry");
  memset(&m.native, 0, sizeof(m.native));
  m.native.name = "ybgame";
  m.native.entryPoint = (vmMainFunc_t)dlsym(lib, "vmMain");
  if (!m.dllEntry || !m.native.entryPoint) return m;
  // The library gets its system call function before anything can enter vmMain.
  m.dllEntry(TestModDllSyscall);
  m.ok = vmgame::SetUpSlot(&m.interp, image, false, TestModSyscall) &&
         vmgame::SetUpSlot(&m.compiled, image, true, TestModSyscall);
  return m;
}

struct Kernel {
  const char *name;
  int command;
  int32_t a0, a1;
};
// BM_Compiled picks a row by its benchmark argument, so the range it is registered with has to
// match the number of rows here.
const Kernel kKernels[] = {
    {"fib", TM_FIB, 22, 0},
    {"loop", TM_LOOP, 200000, 0},
    {"copy", TM_COPY, 20000, 0},
    {"float", TM_FLOAT, 200000, 0x3F800000},
    {"syscalls", TM_SYSCALLS, 50000, 0},
};

using vmbench::BestRatio;

// Time of a over time of b, so a result above 1 means a is the slower: 3 ms against 1 ms gives 3.
double CallRatio(virtualMachine_t *a, virtualMachine_t *b, const Kernel &k, int reps,
                 int milliseconds) {
  return BestRatio([&] { benchmark::DoNotOptimize(VM_Call(a, 2, k.command, k.a0, k.a1)); },
                   [&] { benchmark::DoNotOptimize(VM_Call(b, 2, k.command, k.a0, k.a1)); }, reps,
                   milliseconds);
}

void BM_Compiled(benchmark::State &state) {
  Modules &m = TheModules();
  const Kernel &k = kKernels[state.range(0)];
  // The kernels that make system calls say which form of the argument copy they ran.
  state.SetLabel(k.command == TM_SYSCALLS ? std::string(k.name) + ", " + VM_SystemCallCopyForm() + " copy" : k.name);
  if (!m.ok) {
    state.SkipWithError("test module not built (build the tests first)");
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(VM_Call(&m.compiled, 2, k.command, k.a0, k.a1));
  // Taken after the timed loop, so it does not count in the reported time. The library may enter
  // this function several times while it settles on an iteration count, and these seconds are then
  // spent each time.
  state.counters["compiled/native"] = CallRatio(&m.compiled, &m.native, k, 6, 2000);
  state.counters["interpreted/compiled"] = CallRatio(&m.interp, &m.compiled, k, 1, 200);
  if (k.command == TM_SYSCALLS) {
    // The same against the native module entering as it does in the engine.
    m.dllEntry(vmbench::TestModEngineDllSyscall);
    state.counters["compiled/engine-native"] = CallRatio(&m.compiled, &m.native, k, 6, 2000);
    // The library holds a single system call function for all its callers, so the usual one is put
    // back for the runs that follow.
    m.dllEntry(TestModDllSyscall);
  }
}
BENCHMARK(BM_Compiled)->DenseRange(0, 4)->Unit(benchmark::kMicrosecond);

// Game-like code: per entity a record copy, vector operations, a trace and a link.
void BM_Game(benchmark::State &state) {
  InitEngine();
  vmgame::Modules &g = vmgame::Load();
  state.SetLabel(std::string("game, ") + VM_SystemCallCopyForm() + " copy");
  if (!g.ok) {
    state.SkipWithError("game-like module not built");
    return;
  }
  const int frames = 40;
  // The native result is the reference. Forms that computed different things would make the ratios
  // meaningless, so a mismatch skips the benchmark.
  const int32_t want = vmgame::Run(&g.native, frames);
  if (vmgame::Run(&g.compiled, frames) != want || vmgame::Run(&g.interp, frames) != want) {
    state.SkipWithError("the three forms disagree");
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(vmgame::Run(&g.compiled, frames));
  const auto run = [frames](virtualMachine_t *vm) { return [vm, frames] { vmgame::Run(vm, frames); }; };
  state.counters["compiled/native"] = BestRatio(run(&g.compiled), run(&g.native), 6, 2000);
  state.counters["interpreted/compiled"] = BestRatio(run(&g.interp), run(&g.compiled), 1, 200);
}
BENCHMARK(BM_Game)->Unit(benchmark::kMicrosecond);

// A synthetic image: procedures of arithmetic, loads and stores, branches and calls.
std::vector<uint8_t> SyntheticImage(int target) {
  std::vector<uint8_t> code;
  int count = 0;
  auto op = [&](int o) {
    code.push_back((uint8_t)o);
    count++;
  };
  auto op4 = [&](int o, int32_t v) {
    op(o);
    for (int k = 0; k < 4; k++) code.push_back((uint8_t)((uint32_t)v >> (8 * k)));
  };
  auto op1 = [&](int o, int v) {
    op(o);
    code.push_back((uint8_t)v);
  };
  std::vector<int> procs;
  while (count < target - 200) {
    procs.push_back(count);
    op4(OP_ENTER, 64);
    for (int s = 0; s < 12; s++) {
      // The destination address stays on the operand stack beneath the value until OP_STORE4 takes
      // both. The offsets run from 16 to 44, inside the 64-byte frame.
      op4(OP_LOCAL, 16 + 4 * (s % 8));
      op4(OP_LOCAL, 16 + 4 * ((s + 3) % 8));
      op(OP_LOAD4);
      op4(OP_CONST, 0x100 + 4 * s);
      op(OP_LOAD4);
      op(OP_ADD);
      op4(OP_CONST, s + 1);
      op(OP_MULI);
      op(OP_STORE4);
      op4(OP_LOCAL, 16);
      op(OP_LOAD4);
      op4(OP_CONST, 7);
      // Targets are instruction numbers, not byte offsets. The argument is evaluated before op
      // counts this instruction, so with the branch at i the two constants and the store are i + 1
      // to i + 3, and i + 4 is the first one after them.
      op4(OP_GTI, count + 4);  // skips the next store when taken
      op4(OP_CONST, 0x200);
      op4(OP_CONST, s);
      op(OP_STORE4);
      if (procs.size() > 2 && s == 6) {
        op4(OP_LOCAL, 20);
        op(OP_LOAD4);
        op1(OP_ARG, 8);
        // The last entry is the procedure being written, so this calls the one before it. In the
        // third, procs is {0, 197, 394} and the call goes to 197.
        op4(OP_CONST, procs[procs.size() - 2]);
        op(OP_CALL);
        op(OP_POP);
      }
    }
    op4(OP_CONST, 0);
    op4(OP_LEAVE, 64);
    op(OP_PUSH);
    op4(OP_LEAVE, 64);
  }
  const int dataLength = 4096;
  // Nine 32-bit fields make 36 bytes, so the code starts at 36 and the data right after it.
  // BM_Compile250k reads the instruction count back at byte 4 and the code length at byte 12.
  const int32_t header[9] = {VM_MAGIC_VER2, count, 36, (int32_t)code.size(), 36 + (int32_t)code.size(),
                             dataLength, 0, 0, 0};
  std::vector<uint8_t> image(36 + code.size() + dataLength);
  for (int k = 0; k < 9; k++)
    for (int b = 0; b < 4; b++) image[4 * k + b] = (uint8_t)((uint32_t)header[k] >> (8 * b));
  std::copy(code.begin(), code.end(), image.begin() + 36);
  return image;
}

void BM_Compile250k(benchmark::State &state) {
  InitEngine();
  const std::vector<uint8_t> image = SyntheticImage(250000);
  virtualMachine_t vm;
  for (auto _ : state) {
    state.PauseTiming();
    // Each iteration loads into hunk memory above this mark, and every way out of the iteration
    // clears back to it, so repeated loads do not pile up.
    Hunk_SetMark();
    memset(&vm, 0, sizeof(vm));
    vm.name = "ybgame";
    vm.systemCall = TestModSyscall;
    if (VM_LoadImage(&vm, image.data(), (int)image.size(), 1, -2)) {
      state.SkipWithError("synthetic image refused");
      Hunk_ClearToMark();
      return;
    }
    vm.instructionCount = VM_LittleLong(image.data() + 4);
    vm.programStack = (int32_t)(vm.dataMask + 1);
    vm.stackBottom = vm.programStack - VM_STACK_SIZE;
    state.ResumeTiming();
    const int ok = VM_CompileX86(&vm, image.data());
    state.PauseTiming();
    // The compiler returns only success or failure, so decoding and checking are repeated here to
    // get a message; if both pass, the general text is used.
    if (!ok) {
      std::vector<vmInstruction_t> ins((size_t)vm.instructionCount + 8);
      const char *err = VM_DecodeInstructions(image.data() + 36, VM_LittleLong(image.data() + 12),
                                              vm.instructionCount, ins.data());
      if (!err) err = VM_CheckInstructions(ins.data(), vm.instructionCount, vm.jumpTargets,
                                           vm.numJumpTargets, vm.exactDataLength);
      state.SkipWithError(err ? err : "compile failed");
      Hunk_ClearToMark();
      return;
    }
    // The machine is destroyed while the hunk memory it was loaded into still exists, and only
    // then is that memory released.
    vm.destroy(&vm);
    Hunk_ClearToMark();
    state.ResumeTiming();
  }
  state.counters["instructions"] = (double)VM_LittleLong(image.data() + 4);
}
BENCHMARK(BM_Compile250k)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
