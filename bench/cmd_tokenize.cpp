// Cmd_TokenizeString against a naive split at blanks, on typical command lines; the
// ratio is reported as a counter of the tokenizer's run.
#include <benchmark/benchmark.h>

#include <cstring>
#include <ctime>

#include "common/core/common.h"
#include "fuzz/support/harness.h"

namespace {

// Compares the engine's command tokenizer with a bare split at blanks over the same five lines.
// Two benchmarks time each one alone; a third runs both back to back and reports the quotient of
// their times. The engine core is started by a static initializer, so it is ready before main runs
// any benchmark.
const char *const kLines[] = {
    "bind MOUSE1 \"+attack; wait; -attack\"",
    "seta cl_maxpackets 125",
    "connect scheme://127.0.0.1:27960/x // join",
    "say \"hello there, everyone on the server\" /* note */ and more words here",
    "set r_mode -1;set r_customwidth 1920;set r_customheight 1080",
};

bool g_ready = [] {
  Fuzz_QuietPlatform();
  Harness_InitCore(nullptr, nullptr);
  return true;
}();

// The simplest possible tokenizer: copy and cut at blanks.
int NaiveSplit(const char *text, char *buf, const char **argv, int maxArgs) {
  size_t l = strlen(text);
  // Copies the terminator too, so buf needs strlen + 1 bytes. The words in argv point into buf and
  // last until the next call.
  memcpy(buf, text, l + 1);
  int argc = 0;
  char *p = buf;
  while (*p && argc < maxArgs) {
    // Zeroing the blanks ends the word before them: "seta cl_maxpackets 125" gives three words.
    while (*p == ' ') {
      *p++ = 0;
    }
    // Trailing blanks lead here, and leaving now avoids counting an empty word.
    if (!*p) {
      break;
    }
    argv[argc++] = p;
    while (*p && *p != ' ') {
      p++;
    }
  }
  return argc;
}

void BM_NaiveSplit(benchmark::State &state) {
  static char buf[BIG_INFO_STRING];
  static const char *argv[MAX_STRING_TOKENS];
  for (auto _ : state) {
    for (const char *line : kLines) {
      benchmark::DoNotOptimize(NaiveSplit(line, buf, argv, MAX_STRING_TOKENS));
    }
  }
  // 5 is the number of entries in kLines and must change with it.
  state.SetItemsProcessed(state.iterations() * 5);
}

void BM_CmdTokenizeString(benchmark::State &state) {
  for (auto _ : state) {
    for (const char *line : kLines) {
      Cmd_TokenizeString(line);
      benchmark::DoNotOptimize(Cmd_Argc());
    }
  }
  state.SetItemsProcessed(state.iterations() * 5);
}

// Both in one run, so the ratio is measured under the same conditions.
void BM_TokenizeRatio(benchmark::State &state) {
  static char buf[BIG_INFO_STRING];
  static const char *argv[MAX_STRING_TOKENS];
  // 100,000 lines a side make the cost of reading the clock negligible.
  const int rounds = 20000;
  double ratio = 0;
  for (auto _ : state) {
    struct timespec a, b, c;
    clock_gettime(CLOCK_MONOTONIC, &a);
    for (int r = 0; r < rounds; r++) {
      for (const char *line : kLines) {
        benchmark::DoNotOptimize(NaiveSplit(line, buf, argv, MAX_STRING_TOKENS));
      }
    }
    clock_gettime(CLOCK_MONOTONIC, &b);
    for (int r = 0; r < rounds; r++) {
      for (const char *line : kLines) {
        Cmd_TokenizeString(line);
        benchmark::DoNotOptimize(Cmd_Argc());
      }
    }
    clock_gettime(CLOCK_MONOTONIC, &c);
    // The nanosecond difference may be negative, and the seconds make up for it: 1.9 s to 2.1 s is
    // 1e9 - 8e8 = 2e8 ns.
    double naive = (b.tv_sec - a.tv_sec) * 1e9 + (b.tv_nsec - a.tv_nsec);
    double full = (c.tv_sec - b.tv_sec) * 1e9 + (c.tv_nsec - b.tv_nsec);
    // Each iteration overwrites this, so the counter shows the last one.
    ratio = full / naive;
  }
  state.counters["tokenize_over_naive"] = ratio;
}

}  // namespace

BENCHMARK(BM_NaiveSplit);
BENCHMARK(BM_CmdTokenizeString);
BENCHMARK(BM_TokenizeRatio)->Iterations(20);

BENCHMARK_MAIN();
