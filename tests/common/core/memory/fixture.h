// Shared set-up for the memory, error and printing tests: the runtime's memory, cvars
// and commands come up once per program; each helper here drives one seam.
#pragma once

#include <csetjmp>
#include <cstdint>
#include <string>
#include <vector>

#include "common/core/common.h"
#include "common/core/sys.h"
#include "tests/support/dvtest.h"

namespace memtest {

// The block header as the zone lays it out in front of user data.
struct BlockHeader {
  BlockHeader *next;
  BlockHeader *prev;
  int32_t size;
  int32_t tag;
  int32_t id;
  int32_t pad;
};
static_assert(sizeof(BlockHeader) == 32);

inline BlockHeader *HeaderOf(void *p) { return (BlockHeader *)p - 1; }

// A main zone of its own for one test, so block layouts are known exactly.
class TestZone {
 public:
  explicit TestZone(int size);
  ~TestZone();
  // The zone's own bytes run from base() to end().
  unsigned char *base() const { return base_; }
  unsigned char *end() const { return base_ + size_; }
  // The first block's header, right behind the zone record.
  BlockHeader *first() const { return first_; }

 private:
  std::vector<unsigned char> memory_;
  unsigned char *base_;
  int size_;
  void *previous_;
  BlockHeader *first_;
};

// The test clock behind Sys_Milliseconds.
void SetClock(int msec);
void AdvanceClock(int msec);

// Runs body as one frame would: with the recovery point armed. True when an error
// resumed at the recovery point, false when body returned normally.
bool RunFrame(void (*body)());

// Runs fn, expects the fatal exit, and returns its text; the error state is reset
// afterwards so the program can go on raising errors.
template <typename F>
std::string ExpectFatal(F &&fn) {
  dvtest::SysExit e = dvtest::ExpectExit(fn);
  Com_ResetErrorState();
  errorRecoveryArmed = false;  // the exit left any frame that armed it
  EXPECT_EQ(e.status, 1);
  return e.message;
}

// Runs a console command line and returns what it printed.
std::string Exec(const char *text);

}  // namespace memtest
