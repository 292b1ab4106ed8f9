// The test module's kernels, interpreted and native, through VM_Call. Prints the
// interpreted/native ratio of each kernel's fastest runs, taken in turns, at the end.
#include <benchmark/benchmark.h>

#include <cstdio>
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

// Loads the test module twice, as bytecode for the interpreter and as a shared library, and times
// the same calls through both. Setup has to succeed before either machine is called, and its
// result, kept in ready, gates the kernel benchmarks and the closing ratio table. The benchmark
// library times each form by itself; the table is measured afresh after that, with the two forms
// in turns. The game-like module is loaded separately and carries its own ok flag.
virtualMachine_t interpVm;
virtualMachine_t nativeVm;
std::vector<uint8_t> image;
bool ready;

using vmbench::TestModSyscall;
using vmbench::TestModDllSyscall;

bool Setup() {
  Fuzz_QuietPlatform();
  Harness_InitCore(nullptr, nullptr);
  Com_InitHunkMemory();
  const std::string dir = std::string(DV_BINARY_DIR) + "/tests/modules/";
  std::ifstream in(dir + "testmod.yvm", std::ios::binary);
  image.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  interpVm.name = "ybgame";
  interpVm.systemCall = TestModSyscall;
  // A file that cannot be opened leaves image empty; testing that first keeps an empty buffer from
  // reaching the loader.
  if (image.empty() || VM_LoadImage(&interpVm, image.data(), (int)image.size(), 1, -2)) {
    std::fprintf(stderr, "bench_vm: build tests/modules first (%stestmod.yvm)\n", dir.c_str());
    return false;
  }
  vmImageHeader_t h;
  VM_ReadHeader(image.data(), &h);
  interpVm.instructionCount = h.instructionCount;
  // The program stack starts at the end of the data and its limit lies VM_STACK_SIZE below: a
  // dataMask of 0xFFFF gives a top of 65536. The mask has to come from the loaded image, so this
  // follows VM_LoadImage.
  interpVm.programStack = (int32_t)(interpVm.dataMask + 1);
  interpVm.stackBottom = interpVm.programStack - VM_STACK_SIZE;
  if (!VM_PrepareInterpreter2(&interpVm, image.data())) {
    return false;
  }
  void *lib = Sys_LoadLibrary((dir + "testmodx86_64.so").c_str());
  if (!lib) {
    std::fprintf(stderr, "bench_vm: cannot load %stestmodx86_64.so\n", dir.c_str());
    return false;
  }
  ((vmDllEntry_t)Sys_GetProcAddress(lib, "dllEntry"))(TestModDllSyscall);
  nativeVm.name = "ybgame";
  nativeVm.systemCall = TestModSyscall;
  nativeVm.entryPoint = (vmMainFunc_t)Sys_GetProcAddress(lib, "vmMain");
  nativeVm.dataMask = 0xFFFFFFFFu;
  return nativeVm.entryPoint != nullptr;
}

struct Kernel {
  const char *name;
  int command;
  int arg0;
  int arg1;
};

// Each row gives two registered benchmarks and one line of the ratio table. The benchmarks keep
// pointers to the rows, so the table has to outlive them.
const Kernel kKernels[] = {
    {"empty_call", TM_EMPTY, 0, 0},   {"int_loop", TM_LOOP, 1000, 0},
    {"recursion", TM_FIB, 15, 0},     {"memory_copy", TM_COPY, 100, 0},
    {"float_math", TM_FLOAT, 1000, 0x3F800000}, {"syscall_loop", TM_SYSCALLS, 1000, 0},
};

// The game-like module: the same run interpreted and native.
void BM_Game(benchmark::State &state, bool native) {
  vmgame::Modules &g = vmgame::Load();
  if (!g.ok) {
    state.SkipWithError("game-like module not built");
    return;
  }
  virtualMachine_t *vm = native ? &g.native : &g.interp;
  for (auto _ : state) {
    benchmark::DoNotOptimize(vmgame::Run(vm, 4));
  }
}

void BM_Kernel(benchmark::State &state, const Kernel *k, bool native) {
  if (!ready) {
    state.SkipWithError("module not loaded");
    return;
  }
  virtualMachine_t *vm = native ? &nativeVm : &interpVm;
  for (auto _ : state) {
    benchmark::DoNotOptimize(VM_Call(vm, 2, k->command, k->arg0, k->arg1));
  }
}

// Interpreted and native runs of one piece of work in turns, each sample long enough (a
// batch of calls of at least 20 us) that the clock's own cost does not count.
template <typename F>
double InTurnsRatio(F &&call, virtualMachine_t *interp, virtualMachine_t *native) {
  // The batch is sized on the native form and used for both, so the ratio per call is unchanged. A
  // native call of 3 us gives (int)6.67 + 1 = 7 calls, or 21 us a sample; one of 20 us or more
  // runs singly.
  const double one = vmbench::BestSeconds([&] { benchmark::DoNotOptimize(call(native)); }, 5);
  const int batch = one >= 20e-6 ? 1 : (int)(20e-6 / one) + 1;
  const auto run = [&call, batch](virtualMachine_t *vm) {
    return [&call, batch, vm] {
      for (int n = 0; n < batch; n++) benchmark::DoNotOptimize(call(vm));
    };
  };
  return vmbench::BestRatio(run(interp), run(native), 6, 1000);
}

void PrintRatios() {
  std::printf("\ninterpreted/native ratio per kernel (fastest runs, taken in turns)\n");
  for (const Kernel &k : kKernels) {
    const auto call = [&k](virtualMachine_t *vm) { return VM_Call(vm, 2, k.command, k.arg0, k.arg1); };
    std::printf("  %-14s %8.1f\n", k.name, InTurnsRatio(call, &interpVm, &nativeVm));
  }
  vmgame::Modules &g = vmgame::Load();
  if (g.ok) {
    const auto call = [](virtualMachine_t *vm) { return vmgame::Run(vm, 4); };
    std::printf("  %-14s %8.1f\n", "game", InTurnsRatio(call, &g.interp, &g.native));
  }
}

}  // namespace

int main(int argc, char **argv) {
  // A failed setup does not end the program: the kernel benchmarks are still registered and skip
  // themselves with an error, while the game benchmarks go by their own module's flag.
  ready = Setup();
  for (const Kernel &k : kKernels) {
    benchmark::RegisterBenchmark((std::string("vm/") + k.name + "/interpreted").c_str(), BM_Kernel, &k, false);
    benchmark::RegisterBenchmark((std::string("vm/") + k.name + "/native").c_str(), BM_Kernel, &k, true);
  }
  benchmark::RegisterBenchmark("vm/game/interpreted", BM_Game, false);
  benchmark::RegisterBenchmark("vm/game/native", BM_Game, true);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (ready) PrintRatios();
  return 0;
}
