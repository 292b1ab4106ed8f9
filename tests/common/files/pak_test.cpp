// pk3 archives and the cache file: members and checksums, compression methods,
// refused members, the cache's warm start, damage and sweeping, the parking ring.
#include <dirent.h>

#include <filesystem>
#include <fstream>

#include "tests/common/files/fs_fixture.h"

namespace fstest {
namespace {

using pk3writer::Member;

// An independent reckoning of both checksums: Python's zip reader and an MD4 of our own.
const char *kChecksumScript = R"PY(
import struct, sys, zipfile
def md4(data):
    def F(x,y,z): return (x & y) | (~x & z)
    def G(x,y,z): return (x & y) | (x & z) | (y & z)
    def H(x,y,z): return x ^ y ^ z
    def rol(v,s): v &= 0xffffffff; return ((v << s) | (v >> (32 - s))) & 0xffffffff
    msg = bytearray(data); n = len(msg) * 8
    msg.append(0x80)
    while len(msg) % 64 != 56: msg.append(0)
    msg += struct.pack('<Q', n)
    a, b, c, d = 0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476
    for off in range(0, len(msg), 64):
        X = struct.unpack('<16I', msg[off:off+64]); A, B, C, D = a, b, c, d
        for i in range(16):
            k = [0,1,2,3][i % 4]; s = [3,7,11,19][i % 4]
            if k == 0: A = rol(A + F(B,C,D) + X[i], s)
            elif k == 1: D = rol(D + F(A,B,C) + X[i], s)
            elif k == 2: C = rol(C + F(D,A,B) + X[i], s)
            else: B = rol(B + F(C,D,A) + X[i], s)
        for i in range(16):
            idx = [0,4,8,12,1,5,9,13,2,6,10,14,3,7,11,15][i]; s = [3,5,9,13][i % 4]; k = i % 4
            if k == 0: A = rol(A + G(B,C,D) + X[idx] + 0x5a827999, s)
            elif k == 1: D = rol(D + G(A,B,C) + X[idx] + 0x5a827999, s)
            elif k == 2: C = rol(C + G(D,A,B) + X[idx] + 0x5a827999, s)
            else: B = rol(B + G(C,D,A) + X[idx] + 0x5a827999, s)
        for i in range(16):
            idx = [0,8,4,12,2,10,6,14,1,9,5,13,3,11,7,15][i]; s = [3,9,11,15][i % 4]; k = i % 4
            if k == 0: A = rol(A + H(B,C,D) + X[idx] + 0x6ed9eba1, s)
            elif k == 1: D = rol(D + H(A,B,C) + X[idx] + 0x6ed9eba1, s)
            elif k == 2: C = rol(C + H(D,A,B) + X[idx] + 0x6ed9eba1, s)
            else: B = rol(B + H(C,D,A) + X[idx] + 0x6ed9eba1, s)
        a = (a + A) & 0xffffffff; b = (b + B) & 0xffffffff
        c = (c + C) & 0xffffffff; d = (d + D) & 0xffffffff
    return struct.pack('<4I', a, b, c, d)
def fold(data):
    w = struct.unpack('<4I', md4(data)); v = w[0] ^ w[1] ^ w[2] ^ w[3]
    return v - (1 << 32) if v >= (1 << 31) else v
assert md4(b'abc').hex() == 'a448017aaf21d8525fc10ae87aa6729d'
feed = int(sys.argv[2]) if len(sys.argv) > 2 else 0
crcs = b''
for info in zipfile.ZipFile(sys.argv[1]).infolist():
    if info.compress_type in (0, 8) and info.file_size != 0:
        crcs += struct.pack('<I', info.CRC)
print(fold(crcs), fold(struct.pack('<i', feed) + crcs))
)PY";

// Returns the first mounted archive with this base name in search order, or null. The record
// belongs to the file system and may be freed by a restart, so look it up again after each Start.
pack_t *FindPack(const std::string &basename) {
  for (searchpath_t *sp = fs.searchpaths; sp; sp = sp->next) {
    if (sp->pack && basename == sp->pack->pakBasename) {
      return sp->pack;
    }
  }
  return nullptr;
}

// The count includes the entries "." and ".." and the descriptor opendir itself uses, so only the
// difference between two calls has a meaning. It is 0 where /proc cannot be opened.
int OpenDescriptors() {
  int n = 0;
  if (DIR *d = opendir("/proc/self/fd")) {
    while (readdir(d)) {
      n++;
    }
    closedir(d);
  }
  return n;
}

class PakTest : public FsTest {};

// The members cover a deflated, a stored and an empty file, a configuration file and a name in
// mixed case. The script leaves the empty member's CRC out of the sum, so both checksums match
// only if the engine skips it too.
TEST_F(PakTest, ChecksumsMatchIndependentComputation) {
  std::string big(70000, 'q');
  for (size_t i = 0; i < big.size(); i++) {
    // The i / 13 term stretches the pattern's period from 256 bytes to 13 * 256 = 3328.
    big[i] = (char)(i * 7 + i / 13);
  }
  const std::vector<Member> members = {{"maps/a.bsp", big, 8},
                                       {"scripts/x.shader", "textures/x { }", 0},
                                       {"empty.txt", "", 8},
                                       {"autoexec.cfg", "echo hi", 8},
                                       {"Models/Players/A.MD3", "md3", 8}};
  const std::string path = Pak("base/yxdv4/pak0.pk3", members);
  // A negative feed checks that its sign survives the command line and the script's packing as a
  // signed 32-bit value.
  const int feed = -123456789;
  Start("", feed);
  std::ofstream(Root() + "/check.py") << kChecksumScript;
  FILE *p = popen(("python3 " + Root() + "/check.py " + path + " " + std::to_string(feed)).c_str(), "r");
  ASSERT_NE(p, nullptr);
  char line[128] = {0};
  // The script first asserts its MD4 against the known digest of "abc". If that fails it prints
  // nothing on standard output, and the test stops here instead of comparing wrong numbers.
  ASSERT_NE(fgets(line, sizeof(line), p), nullptr);
  pclose(p);
  int wantChecksum = 0, wantPure = 0;
  ASSERT_EQ(sscanf(line, "%d %d", &wantChecksum, &wantPure), 2) << line;

  pack_t *pak = FindPack("pak0");
  ASSERT_NE(pak, nullptr);
  EXPECT_EQ(pak->checksum, wantChecksum);
  EXPECT_EQ(pak->pureChecksum, wantPure);
  // Asking by path must agree with the record that the scan mounted.
  EXPECT_EQ(FS_PakFileChecksum(path.c_str()), wantChecksum);
  int pure = 0;
  char name[64];
  ASSERT_TRUE(FS_FindPakOfFile("maps/a.bsp", &pure, name, sizeof(name)));
  EXPECT_EQ(pure, wantPure);
  EXPECT_STREQ(name, "yxdv4/pak0");
  // Names are lower-cased; the configuration file's CRC counts but it cannot be read.
  EXPECT_EQ(pak->numfiles, 4);
  // The table size is a power of two above the member count, so 8 follows here from the 5 stored
  // members as well as from the 4 kept ones.
  EXPECT_EQ(pak->hashSize, 8);
  EXPECT_GT(FS_FOpenFileRead("models/players/a.md3", nullptr, false), 0);
  EXPECT_EQ(FS_FOpenFileRead("autoexec.cfg", nullptr, false), -1);

  // A new feed changes the pure checksum only.
  FS_Shutdown(true);
  // FS_ResetCache is not called in between, so a record kept from the first start may be reused,
  // and its pure checksum must still follow the new feed.
  Start("", feed + 1);
  pak = FindPack("pak0");
  ASSERT_NE(pak, nullptr);
  EXPECT_EQ(pak->checksum, wantChecksum);
  EXPECT_NE(pak->pureChecksum, wantPure);
}

// The size is the smallest power of two above the member count: 1 gives 2, 3 gives 4 and 5 gives
// 8. For 5000 that would be 8192, but the table stops at 4096.
TEST_F(PakTest, HashSizeFollowsMemberCount) {
  const struct {
    int members;
    int hashSize;
  } cases[] = {{1, 2}, {3, 4}, {5, 8}, {5000, 4096}};
  for (const auto &c : cases) {
    std::vector<Member> members;
    for (int i = 0; i < c.members; i++) {
      members.push_back({"f/" + std::to_string(i) + ".dat", "x", 0});
    }
    // These archives lie beside base and home, so Start does not mount them and FS_LoadPak is what
    // reads them.
    const std::string path = Pak("p" + std::to_string(c.members) + ".pk3", members);
    Start();
    pack_t *pak = FS_LoadPak(path.c_str());
    ASSERT_NE(pak, nullptr);
    EXPECT_EQ(pak->hashSize, c.hashSize) << c.members;
    EXPECT_EQ(pak->numfiles, c.members);
    FS_Shutdown(true);
  }
}

TEST_F(PakTest, UnsupportedOrOversizedMembersAreRefused) {
  // An archive whose only member claims method 14: patch both headers.
  const std::string lzma = Pak("base/yxdv4/lzma.pk3", Members({{"maps/only.bsp", "raw bytes"}}, 0));
  Python("d = bytearray(open('" + lzma + "','rb').read())\n"
         "d[8] = 14\n"
         "i = d.find(b'PK\\x01\\x02')\n"
         "d[i+10] = 14\n"
         "open('" + lzma + "','wb').write(d)\n");
  // A member whose recorded size is 2 GB or more: patch the size fields.
  const std::string big = Pak("base/yxdv4/big.pk3", Members({{"huge.dat", "abcd"}, {"ok.txt", "fine"}}, 0));
  Python("import struct\n"
         "d = bytearray(open('" + big + "','rb').read())\n"
         "i = d.find(b'PK\\x01\\x02')\n"
         "d[i+24:i+28] = struct.pack('<I', 0xFFFFFFFF)\n"
         "open('" + big + "','wb').write(d)\n");
  // The scan must come after the patching, or it would read the intact archives.
  const std::string out = Start();
  EXPECT_THAT(out, ::testing::HasSubstr("^3lzma.pk3|maps/only.bsp: unsupported compression method 14\n"));
  // An archive left without a usable member is not mounted at all, while big.pk3 below stays
  // mounted with the one member that remains.
  EXPECT_EQ(FindPack("lzma"), nullptr);
  pack_t *pak = FindPack("big");
  ASSERT_NE(pak, nullptr);
  EXPECT_EQ(pak->numfiles, 1);
  EXPECT_EQ(FS_FOpenFileRead("huge.dat", nullptr, false), -1);
  EXPECT_EQ(FS_FOpenFileRead("ok.txt", nullptr, false), 4);
}

// The names alone need about 205 to 208 bytes each with their terminators, roughly 620 KB for 3000
// members. That fits into the 1000000 bytes left free, but twice as much does not, so the limit is
// tested and not plain exhaustion.
TEST_F(PakTest, DirectoryTooLargeForTheZoneIsIgnored) {
  std::vector<Member> members;
  for (int i = 0; i < 3000; i++) {
    members.push_back({"textures/" + std::string(190, 'x') + std::to_string(i) + ".tga", "", 0});
  }
  const std::string path = Pak("big.pk3", members);
  Start();
  // Leave less than twice the record's size free.
  const int keep = 1000000;
  // The archive is loaded by hand after this, because Start itself needs the zone and must run
  // before it is filled.
  void *hog = Z_Malloc(Z_AvailableMemory() - keep);
  dvtest::PrintCapture capture;
  EXPECT_EQ(FS_LoadPak(path.c_str()), nullptr);
  EXPECT_EQ(capture.text(), "^3big.pk3: directory too large for the zone memory, archive ignored\n");
  Z_Free(hog);
  // The refusal must not be remembered: with the memory back, the same archive loads.
  EXPECT_NE(FS_LoadPak(path.c_str()), nullptr);
}

TEST_F(PakTest, ShortReadIsNotSuccess) {
  std::string data(5000, 'z');
  // The local header takes 30 bytes and the name 10, so without an extra field the deflated data
  // starts at byte 40, where the damage below begins.
  const std::string path = Pak("base/yxdv4/bad.pk3", Members({{"maps/x.bsp", data}}, 8));
  // Damage the deflated bytes: the member cannot be read whole.
  Python("d = bytearray(open('" + path + "','rb').read())\n"
         "for i in range(40, 50): d[i] ^= 0x55\n"
         "open('" + path + "','wb').write(d)\n");
  Start();
  // A non-null start value makes the null check below meaningful: FS_ReadFile itself has to clear
  // the pointer when it fails. The value must never be dereferenced.
  void *buf = reinterpret_cast<void *>(1);
  dvtest::PrintCapture capture;
  EXPECT_EQ(FS_ReadFile("maps/x.bsp", &buf), -1);
  EXPECT_EQ(buf, nullptr);
  // The failed read must also have given back its load buffer, or the depth would stay above 0.
  EXPECT_EQ(FS_LoadStackDepth(), 0);
}

// The archive fuzzer starts from these seeds: each must stay an archive the file
// system takes (but the one whose sizes claim 4 GB), with the members it was written
// with, so the fuzzer begins inside the archive code.
TEST_F(PakTest, FuzzSeedsAreArchivesWithTheirMembers) {
  const struct {
    const char *seed;
    int members;  // -1: refused
    const char *member;
  } seeds[] = {
      {"stored", 3, "maps/seed.bsp"},        {"deflated", 3, "text/repeat.txt"},
      {"configs", 5, "vm/seed.yvm"},         {"long_names", 3, "UPPER/Case.TXT"},
      {"huge_central", 3, "small.txt"},      {"huge_local", 3, "small.txt"},
      {"huge_max", -1, nullptr},
  };
  const std::string dir = dvtest::SourceDir() + "/fuzz/seeds/pk3_open/";
  for (const auto &s : seeds) {
    ASSERT_TRUE(std::filesystem::copy_file(dir + s.seed + ".pk3",
                                           Base() + "/yxdv4/" + s.seed + ".pk3"))
        << s.seed;
  }
  const std::string out = Start();
  for (const auto &s : seeds) {
    pack_t *pak = FindPack(s.seed);
    // A count of -1 expects the whole archive to be refused, so there is no record to compare.
    if (s.members < 0) {
      EXPECT_EQ(pak, nullptr) << s.seed;
      continue;
    }
    ASSERT_NE(pak, nullptr) << s.seed << "\n" << out;
    // This compares numAllFiles because numfiles leaves out configuration files that an archive
    // may not supply.
    EXPECT_EQ(pak->numAllFiles, s.members) << s.seed;
  }
  // Lookups go through the whole search path, not one archive. Two seeds name small.txt, so both
  // lookups get the same answer; the loop above is what checks each archive by itself.
  for (const auto &s : seeds) {
    if (s.member) {
      EXPECT_GE(FS_FOpenFileRead(s.member, nullptr, false), 0) << s.member;
    }
  }
  // The claimed sizes are what a reader gets told.
  EXPECT_EQ(FS_FOpenFileRead("big.txt", nullptr, false), 0x7ffffffe);
}

// Which configuration files an archive may not supply is decided by the program, not by
// the "dedicated" cvar, which does not exist yet when the first scan runs.
TEST_F(PakTest, ArchivesNeverSupplyTheProgramsOwnConfigurationFiles) {
  // Static storage keeps the address handed to Com_SetClient valid for the whole run. A null
  // client stands for the server program in the table below.
  static const comClient_t clientProgram = {};
  const struct {
    const comClient_t *client;
    const char *ownConfig;
    const char *otherConfig;
  } programs[] = {{nullptr, "yxconfig_server.cfg", "yxconfig.cfg"},
                  {&clientProgram, "yxconfig.cfg", "yxconfig_server.cfg"}};
  Pak("base/yxdv4/cfg.pk3", Members({{"autoexec.cfg", "echo archived autoexec"},
                                      {"yxconfig.cfg", "echo archived yxconfig"},
                                      {"yxconfig_server.cfg", "echo archived yxconfig_server"}}));
  // exec and the commands the file inserted, as a configuration file runs at start-up
  auto exec = [this](const std::string &name) {
    // This capture has to span both steps, since exec inserts the file's commands and Cbuf_Execute
    // runs them. Run has a capture of its own inside this one, and the expected text needs the
    // output of both.
    dvtest::PrintCapture capture;
    Run("exec " + name);
    Cbuf_Execute();
    return capture.text();
  };
  for (const auto &program : programs) {
    SCOPED_TRACE(program.ownConfig);
    // The program kind is set before the scan, because the scan decides which members are dropped.
    // Changing it later would leave the records as they were.
    Com_SetClient(program.client);
    FS_Shutdown(true);
    FS_ResetCache();  // a fresh process of that kind reads the archive again
    Start();
    EXPECT_EQ(exec(program.ownConfig), std::string("couldn't exec ") + program.ownConfig + "\n");
    EXPECT_EQ(exec("autoexec.cfg"), "couldn't exec autoexec.cfg\n");
    // the other program's file is ordinary content here
    EXPECT_EQ(exec(program.otherConfig),
              std::string("execing ") + program.otherConfig + "\narchived " +
                  std::string(program.otherConfig, strlen(program.otherConfig) - 4) + "\n");
    pack_t *pak = FindPack("cfg");
    ASSERT_NE(pak, nullptr);
    // Of three members, autoexec.cfg and the program's own configuration file are dropped, which
    // leaves the other program's file.
    EXPECT_EQ(pak->numfiles, 1);
  }
  // The client is global. WarmStartOpensNoArchive expects yxconfig_server.cfg to be dropped, which
  // holds only without a client.
  Com_SetClient(nullptr);
}

// ---------------------------------------------------------------- the cache file
class CacheTest : public FsTest {
 protected:
  std::string CacheFile() const { return Home() + "/pk3cache.dat"; }
  // Archive i holds maps/m<i>.bsp, found in no other, so reading that name shows which archive was
  // used. The number has two digits, so names sort in numeric order up to 100 archives.
  void MakePaks(int n) {
    for (int i = 0; i < n; i++) {
      char name[64];
      snprintf(name, sizeof(name), "base/yxdv4/p%02d.pk3", i);
      Pak(name, Members({{"maps/m" + std::to_string(i) + ".bsp", "map"}, {"t.txt", "t"}}));
    }
  }
  // A fresh process: the cache file is read again.
  std::string Restart() {
    // Shutting down alone would keep records in memory. Only after the reset does the next Start
    // depend on the cache file.
    FS_Shutdown(true);
    FS_ResetCache();
    return Start();
  }
};

TEST_F(CacheTest, WarmStartOpensNoArchive) {
  MakePaks(5);
  Pak("base/yxdv4/cfg.pk3", Members({{"autoexec.cfg", "echo not run"}, {"AUTOEXEC.CFG", "x"},
                                      {"yxconfig_server.cfg", "seta a 1"}, {"c.txt", "c"}}));
  Start();
  fsStats_t st;
  FS_GetStats(&st);
  // Five numbered archives and cfg.pk3 make six reads, as nothing was cached before.
  EXPECT_EQ(st.pakReads, 6);
  EXPECT_EQ(st.cacheWrites, 1);
  ASSERT_TRUE(Exists("home/pk3cache.dat"));

  const std::string out = Restart();
  FS_GetStats(&st);
  EXPECT_THAT(out, ::testing::HasSubstr("...found 6 cached paks\n"));
  EXPECT_EQ(st.pakReads, 0);  // no archive was opened
  EXPECT_EQ(st.cachedLoaded, 6);
  EXPECT_EQ(st.parked, 0);
  // The records rebuilt from the cache behave as read ones: lookups, dropped files, reads.
  EXPECT_EQ(FS_FOpenFileRead("autoexec.cfg", nullptr, false), -1);
  EXPECT_EQ(FS_FOpenFileRead("yxconfig_server.cfg", nullptr, false), -1);
  void *buf = nullptr;
  // The text "map" is 3 bytes long. Comparing the buffer as a C string also requires the null that
  // follows the contents.
  ASSERT_EQ(FS_ReadFile("maps/m3.bsp", &buf), 3);
  EXPECT_STREQ((const char *)buf, "map");
  FS_FreeFile(buf);
  pack_t *pak = FindPack("cfg");
  ASSERT_NE(pak, nullptr);
  // The first three members are configuration files that the scan drops, with AUTOEXEC.CFG
  // matching in lower case, so only c.txt is left.
  EXPECT_EQ(pak->numfiles, 1);
  EXPECT_EQ(FS_PakFileChecksum(pak->pakFilename), pak->checksum);
}

TEST_F(CacheTest, ChangedAndDeletedArchivesAreReadAndReleased) {
  MakePaks(10);
  Start();
  // Touch one archive and delete another: one read, one release, one skipped record.
  const std::string touched = Base() + "/yxdv4/p01.pk3";
  struct stat st0;
  ASSERT_EQ(stat(touched.c_str(), &st0), 0);
  // The new member name and contents change the archive's recorded file data, which is what makes
  // its cached record stale.
  Pak("base/yxdv4/p01.pk3", Members({{"maps/new.bsp", "changed!"}}));
  std::filesystem::remove(Base() + "/yxdv4/p02.pk3");
  Restart();
  fsStats_t st;
  FS_GetStats(&st);
  EXPECT_EQ(st.pakReads, 1);
  // Ten records are in the cache file: p01 no longer matches and p02 has no archive, which leaves
  // 8 loaded and 2 skipped. Only p01 still exists to be read again.
  EXPECT_EQ(st.cachedLoaded, 8);
  EXPECT_EQ(st.cachedSkipped, 2);
  EXPECT_EQ(FS_FOpenFileRead("maps/new.bsp", nullptr, false), 8);
  // Only three changes: the cache file is not written again.
  EXPECT_EQ(st.cacheWrites, 0);

  // Within one process: deleting archives releases their records; more than 7
  // changes rewrite the cache file.
  for (int i = 3; i < 10; i++) {
    char name[64];
    snprintf(name, sizeof(name), "%s/yxdv4/p%02d.pk3", Base().c_str(), i);
    std::filesystem::remove(name);
  }
  Start();
  FS_GetStats(&st);
  // The loop removed p03 to p09, seven archives; p00 and the rewritten p01 remain.
  EXPECT_EQ(st.released, 7);
  EXPECT_EQ(st.cacheWrites, 1);
}

// Writes a cache file by hand: each record as the layout defines it.
struct Record {
  std::string path;
  std::vector<std::string> names;
  int64_t ctime = 0, mtime = 0;
  int32_t size = 0;
  // Overrides for damage.
  int pathLen = -1, namesLen = -1, numFiles = -1, crcCount = -1, extra = 0;
  uint32_t badOffset = 0;
  bool unterminatedPath = false, unterminatedNames = false;
};

// Writes the low byte first by shifting, so the bytes do not depend on the host's byte order.
void Put32(std::string &out, uint32_t v) {
  for (int i = 0; i < 4; i++) {
    out.push_back((char)(v >> (8 * i)));
  }
}

// Ten 32-bit values (40 bytes) come first, then the padded path, the padded names, 12 bytes per
// member and 4 bytes per CRC. For "maps/m0.bsp" and "t.txt" the offsets are 0 and 12, and the
// names' 12 + 6 = 18 bytes are padded to 20.
std::string Encode(const Record &r) {
  std::string names;
  std::vector<uint32_t> offsets;
  for (const auto &n : r.names) {
    offsets.push_back((uint32_t)names.size());
    names += n;
    names.push_back('\0');
  }
  while (names.size() % 4) {
    names.push_back('\0');
  }
  // Only the last byte of the padded block changes, so a reader notices this only if it checks the
  // end of the block and not just single names.
  if (r.unterminatedNames) {
    names.back() = 'x';
  }
  std::string path = r.path;
  path.push_back('\0');
  while (path.size() % 4) {
    path.push_back('\0');
  }
  if (r.unterminatedPath) {
    path.back() = 'x';
  }
  std::string out;
  Put32(out, r.pathLen >= 0 ? (uint32_t)r.pathLen : (uint32_t)path.size());
  Put32(out, r.namesLen >= 0 ? (uint32_t)r.namesLen : (uint32_t)names.size());
  Put32(out, r.numFiles >= 0 ? (uint32_t)r.numFiles : (uint32_t)r.names.size());
  // The count is one above the number of CRCs written below: two members give 3 with two values
  // stored. That makes the damage case's 4 the first count too high.
  Put32(out, r.crcCount >= 0 ? (uint32_t)r.crcCount : (uint32_t)r.names.size() + 1);
  Put32(out, (uint32_t)r.extra);
  Put32(out, (uint32_t)r.ctime);
  Put32(out, (uint32_t)(r.ctime >> 32));
  Put32(out, (uint32_t)r.mtime);
  Put32(out, (uint32_t)(r.mtime >> 32));
  Put32(out, (uint32_t)r.size);
  out += path + names;
  for (size_t i = 0; i < r.names.size(); i++) {
    Put32(out, r.badOffset ? r.badOffset : offsets[i]);
    // The recorded size is 4 although the archives hold the 3 bytes "map". A lookup that returns 4
    // was therefore answered from the cache and one that returns 3 from the archive.
    Put32(out, 4);
    Put32(out, 0);
  }
  for (size_t i = 0; i < r.names.size(); i++) {
    // These CRCs are made up; the test checks sizes and counts, not checksums.
    Put32(out, 0x1234 + (uint32_t)i);
  }
  return out;
}

TEST_F(CacheTest, DamagedRecordStopsReadingAndKeepsEarlierOnes) {
  MakePaks(3);
  std::vector<Record> good;
  for (int i = 0; i < 3; i++) {
    Record r;
    char name[64];
    snprintf(name, sizeof(name), "%s/yxdv4/p%02d.pk3", Base().c_str(), i);
    r.path = name;
    r.names = {"maps/m" + std::to_string(i) + ".bsp", "t.txt"};
    int64_t size;
    // The size and both times must be those of the real archive, or the intact records would be
    // skipped as stale.
    ASSERT_TRUE(Sys_FileStat(name, &size, &r.mtime, &r.ctime));
    r.size = (int32_t)size;
    good.push_back(r);
  }
  // A damage function alters a copy of the second record. Some values are chosen to pass a simpler
  // check: 0x7FFFFFFC is a multiple of 4, so only a comparison with the remaining data can refuse
  // it.
  const struct {
    const char *what;
    void (*damage)(Record &);
    bool truncate;
  } cases[] = {
      {"path length 786", [](Record &r) { r.pathLen = 786; }, false},
      {"path length not a multiple of 4", [](Record &r) { r.pathLen = 6; }, false},
      {"extra of 2", [](Record &r) { r.extra = 2; }, false},
      {"negative extra", [](Record &r) { r.extra = -4; }, false},
      {"names shorter than the member count", [](Record &r) { r.namesLen = 1; }, false},
      {"huge names length", [](Record &r) { r.namesLen = 0x7FFFFFFC; }, false},
      {"huge member count", [](Record &r) { r.numFiles = 0x7FFFFFFF; }, false},
      {"CRC count above members + 1", [](Record &r) { r.crcCount = 4; }, false},
      {"CRC count 0", [](Record &r) { r.crcCount = 0; }, false},
      {"path not terminated", [](Record &r) { r.unterminatedPath = true; }, false},
      {"names not terminated", [](Record &r) { r.unterminatedNames = true; }, false},
      {"name offset out of range", [](Record &r) { r.badOffset = 4000; }, false},
      {"short file", [](Record &) {}, true},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    Record bad = good[1];
    c.damage(bad);
    std::string file;
    Put32(file, FS_CACHE_HEADER);
    file += Encode(good[0]);
    std::string second = Encode(bad);
    if (c.truncate) {
      // The record ends in two 4-byte CRCs, so cutting 6 bytes leaves the first of them half
      // present.
      second.resize(second.size() - 6);
    } else {
      // An intact record follows the damaged one, and it must still not be used: lengths that
      // cannot be relied on give no place to resume reading.
      second += Encode(good[2]);
    }
    file += second;
    FS_Shutdown(true);
    FS_ResetCache();
    // The file is written after the shutdown and reset and closed within this statement, so Start
    // reads exactly these bytes.
    std::ofstream(CacheFile(), std::ios::binary) << file;
    const std::string out = Start();
    EXPECT_THAT(out, ::testing::HasSubstr("...found 1 cached paks\n"));
    fsStats_t st;
    FS_GetStats(&st);
    EXPECT_EQ(st.pakReads, 2);  // the archives the cache did not cover
    EXPECT_EQ(FS_FOpenFileRead("maps/m0.bsp", nullptr, false), 4);  // the recorded size
    // The third record also claims 4 bytes, so 3 shows that this archive was read anew.
    EXPECT_EQ(FS_FOpenFileRead("maps/m2.bsp", nullptr, false), 3);
  }
}

TEST_F(CacheTest, RingStaysBoundedAcrossRestarts) {
  // With 20 archives more than the ring holds, some must be closed again during the first scan.
  const int n = MAX_PAK_PARKED + 20;
  for (int i = 0; i < n; i++) {
    char name[64];
    snprintf(name, sizeof(name), "base/yxdv4/r%03d.pk3", i);
    Pak(name, Members({{"f" + std::to_string(i) + ".txt", "x"}}, 0));
  }
  Start();
  fsStats_t st;
  FS_GetStats(&st);
  EXPECT_EQ(st.parked, MAX_PAK_PARKED);
  // Both baselines are taken after the first start has filled the ring, so any growth in the
  // rounds below comes from restarting and reading.
  const int fds = OpenDescriptors();
  const int zone = Z_AvailableMemory();
  for (int round = 0; round < 4; round++) {
    Run("fs_restart");
    // Reading from every archive opens each closed one again.
    for (int i = 0; i < n; i += 37) {
      void *buf;
      ASSERT_EQ(FS_ReadFile(("f" + std::to_string(i) + ".txt").c_str(), &buf), 1);
      FS_FreeFile(buf);
    }
  }
  FS_GetStats(&st);
  EXPECT_LE(st.parked, MAX_PAK_PARKED);
  EXPECT_LE(OpenDescriptors(), fds + 2);
  // The free memory must match to the byte, because a record leaked in a restart would lower it in
  // every round.
  EXPECT_EQ(Z_AvailableMemory(), zone);
}

// The archive lies outside the game directories and is loaded by hand, so the free memory measured
// before FS_LoadPak is the value its release must restore.
TEST_F(CacheTest, VanishedArchiveIsReleasedAndClosed) {
  const std::string path = Pak("loose.pk3", Members({{"a.txt", "a"}}));
  Start();
  const int zone = Z_AvailableMemory();
  ASSERT_NE(FS_LoadPak(path.c_str()), nullptr);
  std::filesystem::remove(path);
  FS_Shutdown(true);
  Start();
  fsStats_t st;
  FS_GetStats(&st);
  EXPECT_EQ(st.parked, 0);
  EXPECT_EQ(st.released, 1);
  EXPECT_EQ(Z_AvailableMemory(), zone);
}

TEST_F(CacheTest, MountedArchiveRewrittenOnDiskStaysReadableUntilRestart) {
  const std::string path = Pak("base/yxdv4/dl.pk3", Members({{"a.txt", "old"}}));
  Start();
  // The checksum is copied out, since the record it comes from is freed by the restart below.
  const int oldSum = FindPack("dl")->checksum;
  // As a finished download replaces a mounted archive and its checksum is asked for.
  Pak("base/yxdv4/dl.pk3", Members({{"a.txt", "new!"}, {"b.txt", "b"}}));
  const int newSum = FS_PakFileChecksum(path.c_str());
  EXPECT_NE(newSum, -1);
  EXPECT_NE(newSum, oldSum);
  // The search path still looks names up in the record it mounted.
  EXPECT_EQ(FS_FOpenFileRead("a.txt", nullptr, false), 3);
  EXPECT_EQ(FS_FOpenFileRead("b.txt", nullptr, false), -1);
  // A restart mounts the new archive and frees the old record.
  FS_Shutdown(true);
  Start();
  EXPECT_EQ(FindPack("dl")->checksum, newSum);
  EXPECT_EQ(FS_FOpenFileRead("b.txt", nullptr, false), 1);
}

TEST_F(CacheTest, RecordOutsideTheCacheIsFreedAtShutdown) {
  Pak("base/yxdv4/u.pk3", Members({{"a.txt", "a"}}));
  Start();
  const int zone = Z_AvailableMemory();
  // As when the archive's stat failed right after reading it: the cache never held it.
  pack_t *pak = FindPack("u");
  ASSERT_NE(pak, nullptr);
  // Once taken out of the cache, the record is held only by the search path, so shutting down has
  // to free it.
  FS_UncachePak(pak);
  FS_Shutdown(true);
  Start();
  fsStats_t st;
  FS_GetStats(&st);
  EXPECT_EQ(st.parked, 1);
  // The restart reads the same archive into a new record of equal size. Free memory is unchanged
  // only if the old record was freed.
  EXPECT_EQ(Z_AvailableMemory(), zone);
  EXPECT_EQ(FS_FOpenFileRead("a.txt", nullptr, false), 1);
}

}  // namespace
}  // namespace fstest
