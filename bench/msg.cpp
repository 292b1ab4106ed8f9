// Throughput of the static Huffman bit stream (writing and reading whole buffers of
// bytes) and of entity delta encoding, each set against memcpy of the same bytes.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <random>
#include <vector>

#include "common/net/net.h"
#include "fuzz/support/harness.h"

namespace {

// Bytes moved per iteration by the memcpy, encode and decode benchmarks, so their throughput
// figures compare directly.
constexpr int kPayload = 8192;

// The fixed seed makes every call return the same bytes, so separate benchmarks work on identical
// input. Each byte is the low 8 bits of one generator output.
std::vector<byte> Payload() {
  std::mt19937 rng(1);
  std::vector<byte> p(kPayload);
  for (byte &b : p) {
    b = static_cast<byte>(rng());
  }
  return p;
}

// memcpy of the payload in bytes per second, measured once.
double MemcpyRate() {
  // Zero means not yet measured; later calls return the stored rate without spending another 200
  // ms.
  static double rate = 0;
  if (rate == 0) {
    std::vector<byte> src = Payload(), dst(kPayload);
    const auto start = std::chrono::steady_clock::now();
    long long bytes = 0;
    while (std::chrono::steady_clock::now() - start < std::chrono::milliseconds(200)) {
      // A thousand copies per clock read keep the cost of reading the clock out of the rate. The
      // last batch can run past 200 ms, which is why the elapsed time is taken again below.
      for (int i = 0; i < 1000; i++) {
        memcpy(dst.data(), src.data(), kPayload);
        benchmark::DoNotOptimize(dst.data());
        benchmark::ClobberMemory();
      }
      bytes += 1000LL * kPayload;
    }
    const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    rate = static_cast<double>(bytes) / secs;
  }
  return rate;
}

// Expects the bytes of the whole run, not of one iteration. bytes / MemcpyRate() is the seconds
// memcpy would need; kIsRate divides that by the run's time and kInvert flips the result. If
// memcpy needs 0.5 s and the run took 2 s, 0.5 / 2 inverts to 4.
void SetRatio(benchmark::State &state, double bytes) {
  // How many times slower than memcpy of the same bytes; filled in after the run.
  state.counters["memcpy_x"] = benchmark::Counter(
      bytes / MemcpyRate(), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_Memcpy(benchmark::State &state) {
  std::vector<byte> src = Payload(), dst(kPayload);
  for (auto _ : state) {
    memcpy(dst.data(), src.data(), kPayload);
    benchmark::DoNotOptimize(dst.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * kPayload);
}
BENCHMARK(BM_Memcpy);

void BM_HuffEncode(benchmark::State &state) {
  Fuzz_QuietPlatform();
  std::vector<byte> src = Payload();
  std::vector<byte> out(MAX_MSGLEN * 2 + MSG_SPARE_BYTES);
  msg_t msg;
  for (auto _ : state) {
    // Starting the message afresh makes each iteration write the same bits at the same place
    // instead of appending. The length passed leaves out MSG_SPARE_BYTES, so the buffer extends
    // past the limit the message knows.
    MSG_Init(&msg, out.data(), MAX_MSGLEN * 2);
    MSG_WriteData(&msg, src.data(), kPayload);
    benchmark::DoNotOptimize(msg.bit);
  }
  state.SetBytesProcessed(state.iterations() * kPayload);
  SetRatio(state, static_cast<double>(state.iterations()) * kPayload);
}
BENCHMARK(BM_HuffEncode);

void BM_HuffDecode(benchmark::State &state) {
  Fuzz_QuietPlatform();
  std::vector<byte> src = Payload(), back(kPayload);
  std::vector<byte> out(MAX_MSGLEN * 2 + MSG_SPARE_BYTES);
  msg_t msg;
  MSG_Init(&msg, out.data(), MAX_MSGLEN * 2);
  MSG_WriteData(&msg, src.data(), kPayload);
  const int cursize = msg.cursize;
  for (auto _ : state) {
    MSG_Init(&msg, out.data(), cursize);
    // The encoded size has to be put back after MSG_Init, which prepares the message without
    // knowing that the buffer already holds data.
    msg.cursize = cursize;
    MSG_ReadData(&msg, back.data(), kPayload);
    benchmark::DoNotOptimize(back.data());
  }
  // Compared outside the timed loop, so the check costs the measurement nothing; it sees the
  // output of the last iteration.
  if (back != src) {
    state.SkipWithError("decoded bytes differ");
  }
  state.SetBytesProcessed(state.iterations() * kPayload);
  SetRatio(state, static_cast<double>(state.iterations()) * kPayload);
}
BENCHMARK(BM_HuffDecode);

// Entities as a snapshot sees them: most rows unchanged, a moving few changed.
void BM_EntityDeltaEncode(benchmark::State &state) {
  Fuzz_QuietPlatform();
  constexpr int kCount = 256;
  std::mt19937 rng(2);
  std::vector<entityState_t> from(kCount), to(kCount);
  for (int i = 0; i < kCount; i++) {
    memset(&from[i], 0, sizeof(entityState_t));
    from[i].number = i;
    from[i].eType = static_cast<int>(rng() % 8);
    from[i].modelindex = static_cast<int>(rng() % 256);
    from[i].pos.trBase[0] = static_cast<float>(rng() % 4000);
    from[i].pos.trBase[1] = static_cast<float>(rng() % 4000);
    // Copying first limits the differences to the fields changed below.
    to[i] = from[i];
    to[i].pos.trTime = static_cast<int>(rng());
    // Steps of 0.37 give mostly fractional coordinates, while trBase[1] stays a whole number and
    // keeps its old value when the draw is 0.
    to[i].pos.trBase[0] += static_cast<float>(rng() % 100) * 0.37f;
    to[i].pos.trBase[1] += static_cast<float>(rng() % 20);
    if (i % 4 == 0) {
      to[i].event = static_cast<int>(rng() % 1024);
    }
  }
  std::vector<byte> out(MAX_MSGLEN + MSG_SPARE_BYTES);
  msg_t msg;
  long long bytes = 0;
  for (auto _ : state) {
    MSG_Init(&msg, out.data(), MAX_MSGLEN);
    for (int i = 0; i < kCount; i++) {
      MSG_WriteDeltaEntity(&msg, &from[i], &to[i], false);
    }
    benchmark::DoNotOptimize(msg.bit);
    bytes += msg.cursize;
  }
  state.SetItemsProcessed(state.iterations() * kCount);
  // Average encoded size: a 2560-byte message for the 256 entities would give 10.
  state.counters["wire_bytes_per_entity"] =
      static_cast<double>(bytes) / static_cast<double>(state.iterations() * kCount);
  // memcpy of the records the deltas describe.
  SetRatio(state, static_cast<double>(state.iterations()) * kCount * sizeof(entityState_t));
}
BENCHMARK(BM_EntityDeltaEncode);

}  // namespace

BENCHMARK_MAIN();
