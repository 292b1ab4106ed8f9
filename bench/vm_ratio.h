// How the module benchmarks compare two forms of the same work (compiled, interpreted,
// native): by the fastest run of each, the runs taken in turns.
#pragma once

#include <algorithm>
#include <chrono>

namespace vmbench {

// The fastest of reps runs: on a shared machine the others carry the interruptions.
template <typename F>
double BestSeconds(F &&run, int reps) {
  double best = 1e9;
  for (int r = 0; r < reps; r++) {
    const auto t0 = std::chrono::steady_clock::now();
    run();
    const double t = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    best = std::min(best, t);
  }
  return best;
}

// The ratio of two forms' fastest runs, taken in blocks of five runs of one form and
// then five of the other, for at least reps blocks each and the given time. Runs within
// a block find the form warm (caches and branch history its own); the blocks spread
// each form over the whole time, as the machine's speed drifts (clock, neighbours) and
// code here can run at one of two steady speeds for a second or so at a time.
template <typename A, typename B>
double BestRatio(A &&a, B &&b, int reps, int milliseconds) {
  double bestA = 1e9, bestB = 1e9;
  const auto start = std::chrono::steady_clock::now();
  for (int r = 0; r < reps || std::chrono::steady_clock::now() - start <
                                  std::chrono::milliseconds(milliseconds);
       r++) {
    bestA = std::min(bestA, BestSeconds(a, 5));
    bestB = std::min(bestB, BestSeconds(b, 5));
  }
  return bestA / bestB;
}

}  // namespace vmbench
