/*
 * Checks the file digest by writing known data to a temporary directory, starting the file system
 * on it, and hashing the same bytes in memory for comparison. The fixture keeps the contents of
 * the two main files so that each test can cut out the part it expects to be hashed.
 */
#include <string>

#include "common/files/files.h"
#include "tests/common/core/shared/shared_test.h"

namespace {

std::string MD5Upper(const std::string &s) {
  MD5Context_t ctx;
  MD5Init(&ctx);
  MD5Update(&ctx, (const byte *)s.data(), (unsigned)s.size());
  byte d[16];
  MD5Final(&ctx, d);
  char hex[33];
  // Each write puts down two digits and a terminator that the next one overwrites; the last
  // terminator lands in the 33rd byte.
  for (int i = 0; i < 16; i++) snprintf(hex + 2 * i, 3, "%02X", d[i]);
  return hex;
}

class MD5File : public ::testing::Test {
 protected:
  // The files are written and the search paths set before FS_Startup, so that it starts on this
  // tree.
  void SetUp() override {
    dvtest::PrintCapture quiet;
    tmp_.write("base/yxdv4/default.cfg", "// defaults\n");
    std::string small(100, '\0'), big(5000, '\0');
    for (size_t i = 0; i < big.size(); i++) big[i] = (char)(i * 7 + 3);
    small = big.substr(0, 100);
    tmp_.write("home/small.key", small);
    tmp_.write("home/big.key", big);
    tmp_.write("home/empty.key", "");
    tmp_.write("base/onlybase.key", "base data");
    small_ = small;
    big_ = big;
    Cvar_SetEx("fs_basepath", (tmp_.str() + "/base").c_str(), true);
    Cvar_SetEx("fs_homepath", (tmp_.str() + "/home").c_str(), true);
    Cvar_SetEx("fs_steampath", "", true);
    Cvar_SetEx("fs_basegame", "yxdv4", true);
    Cvar_SetEx("fs_game", "", true);
    FS_Startup(0);
  }
  void TearDown() override {
    dvtest::PrintCapture quiet;
    // This runs before tmp_ is destroyed, so the file system shuts down while the directory object
    // still exists.
    FS_Shutdown(true);
  }

  dvtest::TempDir tmp_;
  std::string small_, big_;
};

}  // namespace

TEST_F(MD5File, DigestsTheWantedLengthAndPrefix) {
  // The file has 100 bytes, fewer than the 2048 asked for, so the digest covers what is there. A
  // length of 0 further down means the whole file.
  EXPECT_EQ(Com_MD5File("small.key", 2048, nullptr, 0), MD5Upper(small_));
  EXPECT_EQ(Com_MD5File("big.key", 2048, nullptr, 0), MD5Upper(big_.substr(0, 2048)));
  EXPECT_EQ(Com_MD5File("big.key", 0, nullptr, 0), MD5Upper(big_));
  EXPECT_EQ(Com_MD5File("big.key", 4097, nullptr, 0), MD5Upper(big_.substr(0, 4097)));
  EXPECT_EQ(Com_MD5File("small.key", 0, "pre", 3), MD5Upper("pre" + small_));
  EXPECT_EQ(Com_MD5File("small.key", 0, "", 3), MD5Upper(small_));  // an empty prefix adds nothing
  EXPECT_EQ(Com_MD5File("onlybase.key", 0, nullptr, 0), MD5Upper("base data"));
}

TEST_F(MD5File, UnreadableOrEmptyGivesEmptyText) {
  EXPECT_STREQ(Com_MD5File("missing.key", 0, nullptr, 0), "");
  // An empty file gives empty text, not the valid MD5 of no data, so a caller cannot tell it from
  // a missing file.
  EXPECT_STREQ(Com_MD5File("empty.key", 0, nullptr, 0), "");
}
