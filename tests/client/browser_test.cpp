// The server browser as the UI module reaches it: the lists and their edits, the info
// text of an entry, the cache file, the guarded calls of a bytecode module, and the
// master-list answers.
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>

#include "tests/support/child.h"

#include "api/ui_abi.h"
#include "client/cl_browser.h"
#include "common/files/files.h"
#include "tests/client/client_env.h"

namespace {

// Runs fn and hands back the text of the error it dropped with. A call that drops nothing yields
// "(no error)", so the tables below can expect success and failure through the same comparison.
template <typename F>
std::string Drop(F fn) {
  return cltest::UIDrop(fn);
}
using cltest::BytecodeUI;
// Each word is one slot of the module's call: the call number first, then its arguments. Pointers
// go in as intptr_t, as a native module would pass them.
intptr_t Call(std::initializer_list<intptr_t> words) { return cltest::UICall(words); }

// Zeroing the whole record also sets the counts to 0 and leaves pings at 0, not at the -1 that a
// reset ping has. Tests call it at both ends because clb is a global that outlives each of them.
void ClearLists() {
  memset(&clb, 0, sizeof(clb));
}

// Built from the current game directory at the time of the call, so the tests read and damage the
// same file that the save and load calls use.
std::string CachePath() {
  return (dvtest::ClientHome().path() / FS_GetCurrentGameDir() / SERVER_CACHE_FILE).string();
}

// Appends the words in the byte order of the machine. The comparisons with the cache file
// therefore hold on a little-endian host, the order the python3 scripts here read and write.
std::string Words(std::initializer_list<int32_t> words) {
  std::string s;
  for (int32_t w : words) s.append((const char *)&w, 4);
  return s;
}

TEST(ServerBrowser, AddingRemovingAndMarkingEntries) {
  ClearLists();
  // The result tells three cases apart: 1 for an entry added, 0 for an address already in the list
  // even under another name, and -1 for a source that has no list or a list that is full.
  EXPECT_EQ(Call({UI_LAN_ADDSERVER, 3, (intptr_t) "one", (intptr_t) "127.0.0.1:27961"}), 1);
  EXPECT_EQ(Call({UI_LAN_ADDSERVER, 3, (intptr_t) "again", (intptr_t) "127.0.0.1:27961"}), 0);
  EXPECT_EQ(Call({UI_LAN_ADDSERVER, 3, (intptr_t) "two", (intptr_t) "127.0.0.1:27962"}), 1);
  EXPECT_EQ(Call({UI_LAN_ADDSERVER, 7, (intptr_t) "x", (intptr_t) "127.0.0.1:1"}), -1);
  EXPECT_EQ(Call({UI_LAN_GETSERVERCOUNT, 3}), 2);
  EXPECT_EQ(clb.favoriteServers[0].visible, 1);
  EXPECT_STREQ(clb.favoriteServers[0].hostName, "one");
  // Removal goes by address alone. With two entries, taking out the first leaves a count of 1 and
  // puts "two" in slot 0, so an index held across a removal names another server.
  Call({UI_LAN_REMOVESERVER, 3, (intptr_t) "127.0.0.1:27961"});
  EXPECT_EQ(Call({UI_LAN_GETSERVERCOUNT, 3}), 1);
  EXPECT_STREQ(clb.favoriteServers[0].hostName, "two");  // the rest moved down
  char text[64];
  Call({UI_LAN_GETSERVERADDRESSSTRING, 3, 0, (intptr_t)text, sizeof(text)});
  EXPECT_STREQ(text, "127.0.0.1:27962");
  // One entry is left from above, so starting at 1 adds MAX_OTHER_SERVERS - 1 more and fills the
  // array exactly. The add that follows is then the first without a slot.
  for (int i = 1; i < MAX_OTHER_SERVERS; i++) {
    char adr[32];
    snprintf(adr, sizeof(adr), "127.0.0.1:%d", 30000 + i);
    ASSERT_EQ(Call({UI_LAN_ADDSERVER, 3, (intptr_t) "f", (intptr_t)adr}), 1);
  }
  EXPECT_EQ(Call({UI_LAN_ADDSERVER, 3, (intptr_t) "full", (intptr_t) "127.0.0.1:40000"}), -1);
  // Index -1 stands for all entries. No server was added to source 0, so the loop below can only
  // reach its total if the marking ignores the count.
  Call({UI_LAN_MARKSERVERVISIBLE, 0, -1, 1});
  int visible = 0;
  for (const serverInfo_t &s : clb.localServers) visible += s.visible;
  EXPECT_EQ(visible, MAX_OTHER_SERVERS);  // the whole array, used or not
  // sources 1 and 2 name one list
  EXPECT_EQ(Call({UI_LAN_ADDSERVER, 1, (intptr_t) "g", (intptr_t) "127.0.0.1:27970"}), 1);
  EXPECT_EQ(Call({UI_LAN_ADDSERVER, 2, (intptr_t) "g", (intptr_t) "127.0.0.1:27970"}), 0);
  EXPECT_EQ(Call({UI_LAN_GETSERVERCOUNT, 2}), 1);
  EXPECT_EQ(Call({UI_LAN_GETSERVERCOUNT, 9}), 0);
  ClearLists();
}

TEST(ServerBrowser, IndexesOutsideTheListAreEmptyAnswers) {
  ClearLists();
  // The slot is filled by hand and numlocalservers stays 0. The answer of 77 below thus shows that
  // these calls check an index against the size of the array, not against the number of servers in
  // use.
  clb.localServers[0].ping = 77;
  clb.localServers[0].visible = 1;
  // Index 128 is one past the last of the 128 local slots, 4096 one past the last global slot, and
  // source 5 has no list. All of these must answer ping -1 and visible 0.
  struct {
    int source, n;
    int ping, visible;
  } cases[] = {{0, 0, 77, 1}, {0, -1, -1, 0}, {0, -5, -1, 0}, {0, 128, -1, 0},
               {2, 4096, -1, 0}, {5, 0, -1, 0}};
  for (const auto &c : cases) {
    EXPECT_EQ(Call({UI_LAN_GETSERVERPING, c.source, c.n}), c.ping) << c.source << " " << c.n;
    EXPECT_EQ(Call({UI_LAN_SERVERISVISIBLE, c.source, c.n}), c.visible);
    // The old text proves that the call wrote to the buffer: a bad index must leave an empty
    // string, not whatever the caller had there before.
    char text[64] = "untouched";
    Call({UI_LAN_GETSERVERADDRESSSTRING, c.source, c.n, (intptr_t)text, sizeof(text)});
    // Only the first case expects visible 1, so this test of the expected value picks out the
    // cases whose source or index is out of range.
    if (c.visible == 0) {
      EXPECT_STREQ(text, "");
    }
    strcpy(text, "untouched");
    Call({UI_LAN_GETSERVERINFO, c.source, c.n, (intptr_t)text, sizeof(text)});
    if (c.visible == 0) {
      EXPECT_STREQ(text, "");
    }
    // Slot 0 is compared by ping with slot n. The valid case compares the slot with itself and
    // gives 0; a bad index also gives 0, so a sort sees such a pair as equal.
    EXPECT_EQ(Call({UI_LAN_COMPARESERVERS, c.source, 4, 0, c.n, 0}), 0);
  }
  // a negative index other than -1 marks nothing
  Call({UI_LAN_MARKSERVERVISIBLE, 0, -2, 0});
  EXPECT_EQ(clb.localServers[0].visible, 1);
  // Slot 127 is the last one and was 0 before. Finding -1 there with a count of 0 shows that the
  // reset covers the whole array.
  Call({UI_LAN_RESETPINGS, 0});
  EXPECT_EQ(clb.localServers[127].ping, -1);
  ClearLists();
}

TEST(ServerBrowser, ComparingEntries) {
  ClearLists();
  // Slots 0 and 2 share a ping to give the equal case. The counts stay 0, as the comparison needs
  // only slots inside the array.
  clb.globalServers[0].ping = 50;
  clb.globalServers[1].ping = 80;
  clb.globalServers[2].ping = 50;
  Y_strncpyz(clb.globalServers[0].hostName, "alpha", 32);
  Y_strncpyz(clb.globalServers[1].hostName, "Beta", 32);
  // Key 4 compares pings and key 0 host names, without regard to case: by plain character codes
  // "Beta" would come before "alpha", yet the result is -1. Any nonzero reverse flips the sign, so
  // 80 against 50 with reverse 7 gives -1. An unknown key such as 9 and a slot outside the array
  // both give 0.
  struct {
    int key, reverse, s1, s2, result;
  } cases[] = {{4, 1, 0, 1, 1}, {4, 0, 0, 1, -1}, {4, 0, 0, 2, 0}, {4, 7, 1, 0, -1},
               {0, 0, 0, 1, -1}, {0, 1, 0, 1, 1},  {9, 0, 0, 1, 0}, {4, 0, 0, 4096, 0}};
  for (const auto &c : cases) {
    EXPECT_EQ(Call({UI_LAN_COMPARESERVERS, 2, c.key, c.reverse, c.s1, c.s2}), c.result)
        << c.key << " " << c.reverse << " " << c.s1 << " " << c.s2;
  }
  ClearLists();
}

TEST(ServerBrowser, InfoTextListsTheKeysInOrder) {
  ClearLists();
  Call({UI_LAN_ADDSERVER, 3, (intptr_t) "Host", (intptr_t) "127.0.0.1:27960"});
  serverInfo_t &s = clb.favoriteServers[0];
  Y_strncpyz(s.mapName, "q1", 32);
  Y_strncpyz(s.game, "base", 32);
  Y_strncpyz(s.modversion, "1.2", 32);
  // Most of the numbers differ from each other, so two fields swapped in the text would show up in
  // the comparison below.
  s.clients = 3, s.bots = 1, s.maxClients = 8, s.ping = 40, s.minPing = 5, s.maxPing = 300;
  s.gameType = 4, s.netType = 1, s.needPass = 1, s.humanPlayers = 2, s.auth = 0,
  s.password = 1;
  char text[1024];
  Call({UI_LAN_GETSERVERINFO, 3, 0, (intptr_t)text, sizeof(text)});
  EXPECT_STREQ(text,
               "\\hostname\\Host\\mapname\\q1\\clients\\3\\bots\\1\\sv_maxclients\\8\\ping\\40"
               "\\minping\\5\\maxping\\300\\game\\base\\gametype\\4\\nettype\\1"
               "\\addr\\127.0.0.1:27960\\punkbuster\\0\\g_needpass\\1\\g_humanplayers\\2"
               "\\auth\\0\\password\\1\\modversion\\1.2");
  // Ten bytes hold nine characters and the terminator. "\hostname" is exactly nine characters
  // long, so the text is cut before the first value and still ends properly.
  Call({UI_LAN_GETSERVERINFO, 3, 0, (intptr_t)text, 10});
  EXPECT_STREQ(text, "\\hostname");
  ClearLists();
}

TEST(ServerBrowser, ConfigstringOutsideTheTableLeavesTheBuffer) {
  char text[16] = "untouched";
  // Unlike the server list calls, a bad index here returns 0 and does not touch the buffer. A
  // caller must look at the result before it uses the text.
  EXPECT_EQ(Call({UI_GETCONFIGSTRING, 1024, (intptr_t)text, sizeof(text)}), 0);
  EXPECT_STREQ(text, "untouched");
  EXPECT_EQ(Call({UI_GETCONFIGSTRING, -1, (intptr_t)text, sizeof(text)}), 0);
  EXPECT_STREQ(text, "untouched");
}

TEST(ServerCache, SavedListsLoadByteForByte) {
  ClearLists();
  for (int i = 0; i < 3; i++) {
    char adr[32];
    snprintf(adr, sizeof(adr), "127.0.0.1:%d", 27960 + i);
    Call({UI_LAN_ADDSERVER, 2, (intptr_t) "global", (intptr_t)adr});
  }
  Call({UI_LAN_ADDSERVER, 3, (intptr_t) "fav", (intptr_t) "127.0.0.1:27999"});
  // This value is looked up again in the file at 12 + 212 + 152: past the head of three words,
  // past entry 0 of 212 bytes, then at the ping's offset inside entry 1.
  clb.globalServers[1].ping = 123;
  clb.globalServers[4000].gameType = 9;  // unused slots are kept too
  // The copy must be taken before ClearLists, as it is what the loaded arrays are compared with.
  serverLists_t saved = clb;
  Call({UI_LAN_SAVECACHEDSERVERS});
  ClearLists();
  // A leftover count of waiting addresses has to be reset by the load, since the file does not
  // hold those addresses.
  clb.numGlobalServerAddresses = 5;
  Call({UI_LAN_LOADCACHEDSERVERS});
  EXPECT_EQ(clb.numglobalservers, 3);
  EXPECT_EQ(clb.numfavoriteservers, 1);
  EXPECT_EQ(clb.numGlobalServerAddresses, 0);
  // The whole arrays are compared as raw bytes, which covers slot 4000 although the count is 3.
  // The save thus writes the arrays as they lie in memory.
  EXPECT_EQ(memcmp(clb.globalServers, saved.globalServers, sizeof(saved.globalServers)), 0);
  EXPECT_EQ(memcmp(clb.favoriteServers, saved.favoriteServers, sizeof(saved.favoriteServers)),
            0);
  // the file's own layout, read as any other program would
  std::ifstream in(CachePath(), std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The size is 12 bytes of head plus 4096 global and 128 favorite entries of 212 bytes each: 12 +
  // 4224 * 212 = 895500. A change to the layout of serverInfo_t breaks this and every offset
  // below.
  ASSERT_EQ(bytes.size(), 895500u);
  // The head holds the global count, the favorite count and the size in bytes of the two arrays,
  // 4224 * 212 = 895488.
  EXPECT_EQ(bytes.substr(0, 12), Words({3, 1, 895488}));
  // and as a script reads it, field by field at the documented offsets
  const std::string script =
      "python3 -c \"import struct,sys; d=open(sys.argv[1],'rb').read(); "
      "g,f,z=struct.unpack_from('<iii',d,0); t,=struct.unpack_from('<i',d,868364); "
      "p,=struct.unpack_from('>H',d,12+212+20); q,=struct.unpack_from('<i',d,12+212+152); "
      "sys.exit(0 if (len(d),g,f,z,t,p,q)==(895500,3,1,895488,4,27961,123) else 1)\" " +
      CachePath();
  // The script exits with 0 only if all seven values agree. It reads the port as big-endian,
  // because addresses are stored in network order, and the other fields as little-endian.
  EXPECT_EQ(std::system(script.c_str()), 0);
  int32_t type;
  // The favorites start right after the global array, at 12 + 4096 * 212 = 868364. The first field
  // of an entry is its address type.
  memcpy(&type, bytes.data() + 868364, 4);
  EXPECT_EQ(type, ADR_IP);
  // The host name lies 28 bytes into the entry. The length of 4 takes in the terminator, so a
  // longer name that begins with "fav" would not match.
  EXPECT_EQ(bytes.substr(868364 + 28, 4), std::string("fav", 4));
  uint16_t port;
  memcpy(&port, bytes.data() + 12 + 212 + 20, 2);
  // The bytes are copied out as they stand, in network order, so the expected value is swapped
  // instead.
  EXPECT_EQ(port, BigShort(27961));
  int32_t ping;
  memcpy(&ping, bytes.data() + 12 + 212 + 152, 4);
  EXPECT_EQ(ping, 123);
  ClearLists();
}

TEST(ServerCache, DamagedFilesLoadAsEmptyLists) {
  // each file as another program writes it: python3's struct, little-endian words
  const char *cases[] = {
      "struct.pack('<iii',3,1,0)+bytes(895488)",       // wrong size word
      "b'\\x01'*11",                                   // too short for the head
      "struct.pack('<iii',-2,1,895488)+bytes(895488)",  // counts outside the arrays
      "struct.pack('<iii',5000,1,895488)+bytes(895488)",
      "struct.pack('<iii',1,129,895488)+bytes(895488)",
      "struct.pack('<iii',1,-1,895488)+bytes(895488)",
      "struct.pack('<iii',1,1,895488)+bytes(1000)",     // cut short
  };
  for (const char *expression : cases) {
    const std::string script = std::string("python3 -c \"import struct,sys; "
                                           "open(sys.argv[1],'wb').write(") +
                               expression + ")\" " + CachePath();
    // Each file replaces the one before it, so a case is tested on its own. A script that failed
    // would leave the old file in place, hence the assertion.
    ASSERT_EQ(std::system(script.c_str()), 0) << expression;
    // Counts of 7 make the zeros below meaningful: the load has to clear them itself when it
    // refuses a file, and must not keep the old lists.
    clb.numglobalservers = 7;
    clb.numfavoriteservers = 7;
    Call({UI_LAN_LOADCACHEDSERVERS});
    EXPECT_EQ(clb.numglobalservers, 0) << expression;
    EXPECT_EQ(clb.numfavoriteservers, 0);
    // the list calls that go by the counts stay inside the arrays
    char text[64];
    Call({UI_LAN_GETSERVERADDRESSSTRING, 2, 0, (intptr_t)text, sizeof(text)});
    Call({UI_LAN_UPDATEVISIBLEPINGS, 3});
    Call({UI_LAN_REMOVESERVER, 3, (intptr_t) "127.0.0.1:1"});
    // An add that returns 1 shows that the refused file left a count the list code can go on from.
    // With a count of -2 or 5000 the new entry would be written outside the array.
    EXPECT_EQ(Call({UI_LAN_ADDSERVER, 2, (intptr_t) "g", (intptr_t) "127.0.0.1:2"}), 1);
    ClearLists();
  }
  // Leaves no damaged file for later tests and gives the last case, a load with no file to read.
  std::remove(CachePath().c_str());
  ClearLists();
  Call({UI_LAN_LOADCACHEDSERVERS});
  EXPECT_EQ(clb.numglobalservers, 0);
}

TEST(HostileUI, GuardedCallsStayInsideTheSegment) {
  BytecodeUI ui;
  // Pointers from a bytecode module are offsets into its segment, so 16 in the table below names
  // this text. The 16 bytes are 15 characters and the terminator.
  memcpy(ui.segment + 16, "127.0.0.1:27960", 16);
  // The segment ends at 8192. A refused call has a span that passes it, such as 100 bytes from
  // 8142 or the 4-byte ping from 8189, which would end at 8193. The address string case also has
  // the bad index -3, and the bounds error still comes first. UI_Q_VSNPRINTF is refused whatever
  // its offsets are.
  struct {
    std::initializer_list<intptr_t> call;
    const char *error;
  } cases[] = {
      {{UI_NET_STRINGTOADR, 16, 8192 - 27}, "NET_StringToAdr: program tried to bypass data segment bounds"},
      {{UI_NET_SENDPACKET, 0, 100, 8192 - 50, 16}, "NET_SendPacket: program tried to bypass data segment bounds"},
      {{UI_LAN_GETPING, 0, 100, 16, 8192 - 3}, "CL_GetPing: program tried to bypass data segment bounds"},
      {{UI_LAN_GETPING, 0, 8190, 16, 100}, "CL_GetPing: program tried to bypass data segment bounds"},
      {{UI_Q_VSNPRINTF, 100, 200, 16, 300}, "UI_Q_VSNPRINTF: not available to a bytecode module"},
      {{UI_LAN_GETSERVERINFO, 0, 0, 8100, 200}, "LAN_GetServerInfo: program tried to bypass data segment bounds"},
      {{UI_LAN_GETSERVERADDRESSSTRING, 0, -3, 8100, 200}, "LAN_GetServerAddressString: program tried to bypass data segment bounds"},
      {{UI_MEMSET, 8000, 0, 500}, "memset: program tried to bypass data segment bounds"},
      {{UI_LAN_SERVERSTATUS, 16, 8100, 200}, "LAN_GetServerStatus: program tried to bypass data segment bounds"},
      {{UI_NET_STRINGTOADR, 16, 8192 - 29}, "(no error)"},
      {{UI_NET_SENDPACKET, 0, -1, 0, 16}, "(no error)"},
  };
  for (const auto &c : cases) {
    const std::vector<intptr_t> words(c.call);
    EXPECT_EQ(Drop([&] {
                // The system call takes an array of arguments, so the words are copied into 16
                // zeroed slots and those a case does not give read as 0.
                intptr_t args[16] = {0};
                for (size_t i = 0; i < words.size(); i++) args[i] = words[i];
                CL_UISystemCall(args);
              }),
              c.error)
        << words[0];
  }
  // The conversion accepted last wrote its 28-byte address at 8163, so it ends with byte 8190 and
  // the final byte of the segment keeps its 0.
  int32_t type;
  memcpy(&type, ui.segment + 8192 - 29, 4);
  EXPECT_EQ(type, ADR_IP);
  EXPECT_EQ(ui.segment[8191], 0);  // nothing past the checked span
  CL_ServerStatus(nullptr, nullptr, 0);
}

// A master's list packet: the head and a record per address, each "\" + 4 + 2 bytes.
std::string ListPacket(int first, int count, bool closed = true) {
  // The four 0xff bytes mark a packet outside any connection. The escape ends before the "g",
  // since that is no hexadecimal digit.
  std::string p = "\xff\xff\xff\xffgetserversResponse";
  for (int i = first; i < first + count; i++) {
    p += '\\';
    // The number i becomes the low three bytes of a 10.x.y.z address, so different numbers give
    // different servers: 300 is 10.0.1.44. The last two bytes are the port in network order,
    // 0x6d38 = 27960.
    const unsigned char rec[6] = {10, (unsigned char)(i >> 16), (unsigned char)(i >> 8),
                                  (unsigned char)i, 0x6d, 0x38};
    // The length is given because a record can hold zero bytes, which would end a plain string.
    p.append((const char *)rec, 6);
  }
  // The backslash before "EOT" is also the separator that closes the last record. Without it the
  // list ends in a record that does not count.
  if (closed) p += "\\EOT";
  return p;
}

// Hands a packet to the client as if it had come from the given address, with no socket involved.
// The packet must fit into MAX_MSGLEN, since the copy is not checked. A failed assertion in here
// leaves only this helper, not the test that called it.
void Deliver(const std::string &packet, const char *from) {
  netadr_t adr;
  ASSERT_TRUE(NET_StringToAdr(from, &adr, ADR_IP));
  byte buffer[MAX_MSGLEN];
  msg_t msg;
  MSG_Init(&msg, buffer, sizeof(buffer));
  memcpy(buffer, packet.data(), packet.size());
  msg.cursize = (int)packet.size();
  CL_PacketEvent(&adr, &msg);
}

TEST(MasterList, AnswersFillTheGlobalList) {
  ClearLists();
  Cvar_Set("sv_master1", "127.0.0.1:27950");
  dvtest::PrintCapture cap;
  cltest::Console("globalservers 1 68");
  EXPECT_NE(cap.text().find("Requesting servers from 127.0.0.1:27950 (127.0.0.1:27950)...\n"),
            std::string::npos)
      << cap.text();
  // A count of -1 marks a query still waiting for its first answer, which tells it from a list
  // that came back empty.
  EXPECT_EQ(clb.numglobalservers, -1);
  // a list from an address nobody asked changes nothing
  Deliver(ListPacket(0, 10), "127.0.0.2:27950");
  EXPECT_EQ(clb.numglobalservers, -1);
  Deliver(ListPacket(0, 200), "127.0.0.1:27950");
  // The first accepted answer replaces the -1 with a real count, and later answers add to that.
  EXPECT_EQ(clb.numglobalservers, 200);
  EXPECT_NE(cap.text().find("getserversResponse:200 servers parsed (total 200)\n"),
            std::string::npos);
  // The packet holds addresses 100 to 299. Those up to 199 are already listed, so 100 are new and
  // the total becomes 300.
  Deliver(ListPacket(100, 200), "127.0.0.1:27950");  // 100 of them seen already
  EXPECT_EQ(clb.numglobalservers, 300);
  // the last record without a separator after it does not count
  Deliver(ListPacket(1000, 3, false), "127.0.0.1:27950");
  // Of the records 1000, 1001 and 1002 the last has no separator behind it, so only two are added.
  EXPECT_EQ(clb.numglobalservers, 302);
  // a fresh query: 5000 distinct addresses fill the list and leave 904 waiting
  cltest::Console("globalservers 1 68");
  // Twenty packets of 250 records bring 5000 addresses. The list takes 4096 of them and the other
  // 5000 - 4096 = 904 wait as bare addresses, while the printed total counts both.
  for (int first = 0; first < 5000; first += 250) Deliver(ListPacket(first, 250), "127.0.0.1:27950");
  EXPECT_EQ(clb.numglobalservers, 4096);
  EXPECT_EQ(clb.numGlobalServerAddresses, 904);
  EXPECT_NE(cap.text().find("getserversResponse:250 servers parsed (total 5000)\n"),
            std::string::npos);
  char text[32];
  Call({UI_LAN_GETSERVERADDRESSSTRING, 2, 0, (intptr_t)text, sizeof(text)});
  // Number 0 is the first record of the first packet, so the servers keep the order in which they
  // arrived.
  EXPECT_STREQ(text, "10.0.0.0:27960");
  Cvar_Set("sv_master1", "");
  ClearLists();
}

TEST(MasterList, UsageAndMissingMasters) {
  // Clears sv_master1 to sv_master5, so that no default or earlier value can stand in for a
  // missing master.
  for (int i = 1; i <= 5; i++) Cvar_Set((std::string("sv_master") + char('0' + i)).c_str(), "");
  EXPECT_EQ(cltest::Console("globalservers"),
            "usage: globalservers <master# 0-5> <protocol> [keywords]\n");
  EXPECT_EQ(cltest::Console("globalservers 6 68"),
            "usage: globalservers <master# 0-5> <protocol> [keywords]\n");
  EXPECT_EQ(cltest::Console("globalservers 0 68"),
            "CL_GlobalServers_f: Error: No master server addresses.\n");
  // Asking for one master that has no address gives another message than asking for all of them
  // when none is set.
  EXPECT_EQ(cltest::Console("globalservers 2 68"),
            "CL_GlobalServers_f: Error: No master server address given.\n");
  Cvar_Set("sv_master2", "127.0.0.1:27950");
  Cvar_Set("sv_master4", "127.0.0.1:27951");
  // Empties the queue first, so that the check below sees only what this query adds.
  cltest::TakeCommands();
  cltest::Console("globalservers 0 68 full");
  // Master 0 sends nothing itself. It queues one command for each master that is set, in rising
  // order and with the keywords passed on; 1, 3 and 5 are empty and left out.
  EXPECT_EQ(cltest::TakeCommands(), "globalservers 2 68 full\nglobalservers 4 68 full\n");
  Cvar_Set("sv_master2", "");
  Cvar_Set("sv_master4", "");
}

}  // namespace

namespace {

// One datagram caught by the send hook, with its port already in host order.
struct SentDatagram {
  netadrtype_t type;
  int port;
  std::string bytes;
};
// At namespace scope because the hook is a plain function and has no other way to reach the test.
std::vector<SentDatagram> swallowed;

void Swallow(const netadr_t *to, const void *data, int length) {
  // The port is swapped from network order. The mask keeps a port above 32767 from turning
  // negative through the signed 16-bit value.
  swallowed.push_back({to->type, BigShort((int16_t)to->port) & 0xffff,
                       std::string((const char *)data, (size_t)length)});
}

TEST(LocalScan, SendsEachPortTwiceToBroadcastAndMulticast) {
  swallowed.clear();
  // While the hook is set the datagrams are recorded instead of sent. It is removed right after
  // the command, and the unchanged send counter confirms that nothing went out to the network.
  NET_SetSendHook(Swallow);
  const int before = NET_NonLoopbackSends();
  // Set up to see what the scan resets: the count must go from 9 to 0, but the visible flag of a
  // slot must survive.
  clb.localServers[5].visible = 1;
  clb.numlocalservers = 9;
  EXPECT_EQ(cltest::Console("localservers"), "Scanning for servers on the local network...\n");
  NET_SetSendHook(nullptr);
  EXPECT_EQ(NET_NonLoopbackSends(), before);
  EXPECT_EQ(clb.numlocalservers, 0);
  EXPECT_EQ(clb.localServers[5].visible, 1);
  // Two rounds over four ports, each sent once to broadcast and once to multicast: 2 * 4 * 2 = 16.
  ASSERT_EQ(swallowed.size(), 16u);
  int broadcast = 0, multicast = 0;
  for (size_t i = 0; i < swallowed.size(); i++) {
    EXPECT_EQ(swallowed[i].bytes, "\xff\xff\xff\xffgetinfo xxx");
    EXPECT_EQ(swallowed[i].bytes.size(), 15u);
    // Two datagrams in a row share a port, and the ports start over after eight: i = 6 and 7 give
    // 27963, i = 8 gives 27960 again.
    EXPECT_EQ(swallowed[i].port, 27960 + (int)(i / 2) % 4);
    broadcast += swallowed[i].type == ADR_BROADCAST;
    multicast += swallowed[i].type == ADR_MULTICAST6;
  }
  EXPECT_EQ(broadcast, 8);
  EXPECT_EQ(multicast, 8);
}

}  // namespace

namespace {

// A dedicated server of the build on a free 127.0.0.1 port, running the sample level.
struct DedicatedServer {
  // The order of the members matters. The child's arguments use home and port, so both must be set
  // up before it, and on destruction the child goes before its folder.
  dvtest::TempDir home;
  int port = dvtest::FreeLoopbackPort();
  dvtest::ChildProgram child;
  DedicatedServer()
      : child(DV_DED_PROGRAM,
              {"+set", "fs_basepath", dvtest::BinaryDir(), "+set", "fs_homepath", home.str(),
               "+set", "net_enabled", "1", "+set", "net_ip", "127.0.0.1", "+set", "net_port",
               std::to_string(port), "+set", "sv_hostname", "childhost", "+set",
               "sv_pure", "0", "+map", "sample"}) {}
  std::string address() const { return "127.0.0.1:" + std::to_string(port); }
};

// Client frames until done() holds or about two seconds of real waiting pass.
template <typename F>
std::string FramesUntil(F done) {
  // done() is checked before each frame, so no frame runs if it already holds. The result is the
  // printed text and does not tell whether the wait ran out, so the caller must check its
  // condition again.
  std::string out;
  for (int i = 0; i < 200 && !done(); i++) {
    out += dvtest::ClientFrame(10);
    NET_Sleep(10000);  // the frames skip their own wait, and with it the socket
  }
  return out;
}

TEST(DedicatedChild, PingAndStatusOfARealServer) {
  DedicatedServer server;
  ASSERT_TRUE(server.child.ok());
  ASSERT_TRUE(server.child.WaitFor("ybgame: started", 15000)) << server.child.Output();
  // wait for the level to run: the child answers getinfo once it does
  char text[MAX_STRING_CHARS];
  int32_t ping = 0;
  // A request sent before the level runs may go unanswered, so the ping is sent anew up to 20
  // times. Each try waits about two seconds at most.
  for (int attempt = 0; attempt < 20 && ping == 0; attempt++) {
    // Frees slot 0, so that the next ping takes it and the calls below can ask for index 0.
    CL_ClearPing(0);
    cltest::Console("ping " + server.address());
    FramesUntil([&] {
      Call({UI_LAN_GETPING, 0, (intptr_t)text, sizeof(text), (intptr_t)&ping});
      return ping != 0;
    });
  }
  // The loop also ends when its tries run out, with ping still 0, and this is where that shows.
  EXPECT_GE(ping, 1);
  EXPECT_EQ(std::string(text), server.address());
  Call({UI_LAN_GETPINGINFO, 0, (intptr_t)text, sizeof(text)});
  EXPECT_EQ(std::string(Info_ValueForKey(text, "hostname")), "childhost")
      << text;
  EXPECT_EQ(std::string(Info_ValueForKey(text, "nettype")), "1");
  CL_ClearPing(0);
  dvtest::PrintCapture cap;
  cltest::Console("serverstatus " + server.address());
  // The heading of the player table comes after the settings, so once it is printed the settings
  // are complete as well.
  FramesUntil([&] { return cap.text().find("num: score: ping: name:") != std::string::npos; });
  const std::string out = cap.text();
  EXPECT_NE(out.find("Server settings:\n"), std::string::npos) << out;
  // The listing pads each key to 24 characters, so the expected line is built with the same
  // format.
  char line[64];
  snprintf(line, sizeof(line), "%-24s%s\n", "sv_hostname", "childhost");
  EXPECT_NE(out.find(line), std::string::npos) << out;
  EXPECT_NE(out.find("\nPlayers:\nnum: score: ping: name:\n"), std::string::npos);
  server.child.Send("quit");
  server.child.Wait(5000);
}

TEST(DedicatedChild, AnInfoAnswerOfAnotherProtocolIsIgnored) {
  memset(&clb, 0, sizeof(clb));
  cltest::Console("ping 127.0.0.1:27999");
  // The ping above made the client expect an answer from this address, so the packet is turned
  // down for its protocol 70 and not for its sender.
  Deliver("\xff\xff\xff\xffinfoResponse\n\\protocol\\70\\hostname\\odd", "127.0.0.1:27999");
  char text[64];
  // The odd start value shows that the call stores a 0 for a ping still waiting, and does not just
  // leave the variable alone.
  int32_t ping = -5;
  Call({UI_LAN_GETPING, 0, (intptr_t)text, sizeof(text), (intptr_t)&ping});
  EXPECT_EQ(ping, 0);
  Deliver("\xff\xff\xff\xffinfoResponse\n\\protocol\\71\\hostname\\fine", "127.0.0.1:27999");
  Call({UI_LAN_GETPING, 0, (intptr_t)text, sizeof(text), (intptr_t)&ping});
  // The answer comes at once, yet the time counts as at least 1, because 0 means that no answer
  // has come.
  EXPECT_GE(ping, 1);
  CL_ClearPing(0);
}

}  // namespace

namespace {

// The fake master script (tests/client/fake_master.py) as a child: it listens on
// loopback ports the system picks and answers the k-th request with the datagrams the
// test chose.
struct FakeMaster {
  dvtest::TempDir folder;
  std::vector<int> ports;
  std::unique_ptr<dvtest::ChildProgram> child;
  // Numbers the files answer0, answer1 and so on, in the order in which the requests will be
  // answered.
  int answers = 0;
  // Sets the datagrams answering the next request; a true flag sends one from
  // 127.0.0.2, which nobody asked.
  void Answer(const std::vector<std::pair<bool, std::string>> &packets) {
    // Each datagram is stored as a 4-byte length, one flag byte and its contents. The length lets
    // the contents hold any byte, zeros and line breaks included.
    std::string file;
    for (const auto &[stranger, p] : packets) {
      const uint32_t length = (uint32_t)p.size();
      file.append((const char *)&length, 4);
      file += stranger ? '\1' : '\0';
      file += p;
    }
    folder.write("answer" + std::to_string(answers++), file);
  }
  // Starts the script and learns its ports. The answers have to be in the folder before the
  // request they belong to arrives, so the tests write them first.
  bool Start(int family, int sockets) {
    child = std::make_unique<dvtest::ChildProgram>(
        "/usr/bin/python3", std::vector<std::string>{dvtest::SourceDir() + "/tests/client/fake_master.py",
                                                     std::to_string(family), std::to_string(sockets),
                                                     folder.str()});
    if (!child->ok() || !child->WaitFor("\n", 5000)) return false;
    // The script's first line is "ports " and the numbers, and 6 is the length of that word with
    // its space. The numbers follow the order of the sockets.
    std::istringstream in(child->Output().substr(child->Output().find("ports ") + 6));
    int port;
    while (in >> port) ports.push_back(port);
    return (int)ports.size() == sockets;
  }
  // Waits until the master printed the line (request or answer) after the output seen so far.
  bool Saw(const std::string &line, size_t from) { return child->WaitFor(line + "\n", 5000, from); }
  // To be taken before a command is run. Saw() then looks only at later output, so an equal line
  // from an earlier request does not count.
  size_t Mark() { return child->Output().size(); }
};

// Client frames until done() holds for a few frames in a row or about three seconds pass:
// datagrams in flight arrive meanwhile.
template <typename F>
void FramesSettle(F done) {
  // Counts the frames in a row for which done() held and starts over when it fails. A value that
  // is reached and then passed, as when one datagram too many is counted, does not end the wait.
  int held = 0;
  for (int i = 0; i < 300 && held < 5; i++) {
    dvtest::ClientFrame(10);
    NET_Sleep(10000);
    held = done() ? held + 1 : 0;
  }
}

TEST(FakeMaster, ListsOverLoopbackUDP) {
  FakeMaster master;
  // first query: duplicates across packets, an unclosed record, and a stranger's list
  master.Answer({{true, ListPacket(7000, 10)},
                 {false, ListPacket(0, 200)},
                 {false, ListPacket(100, 200)},
                 {false, ListPacket(1000, 3, false)},
                 {true, ListPacket(8000, 10)}});
  // second query: 5000 addresses in 20 packets
  std::vector<std::pair<bool, std::string>> many;
  for (int first = 0; first < 5000; first += 250) many.push_back({false, ListPacket(first, 250)});
  master.Answer(many);
  ASSERT_TRUE(master.Start(4, 2)) << master.child->Output();
  const std::string name = "127.0.0.1:" + std::to_string(master.ports[0]);
  Cvar_Set("sv_master1", name.c_str());
  ClearLists();
  dvtest::PrintCapture cap;
  // The mark is taken before the command. Taken after it, the request line could already lie
  // behind the mark and be missed.
  size_t mark = master.Mark();
  cltest::Console("globalservers 1 68 full empty");
  ASSERT_TRUE(master.Saw("request 0 getservers 68 full empty", mark)) << master.child->Output();
  ASSERT_TRUE(master.Saw("answered 0", mark));
  // 200 from the first list, 100 new ones from the second and two from the unclosed one give 302.
  FramesSettle([] { return clb.numglobalservers == 302; });
  EXPECT_EQ(clb.numglobalservers, 302);  // neither stranger's list counted
  EXPECT_EQ(clb.numGlobalServerAddresses, 0);
  const std::string asked = "Requesting servers from " + name + " (" + name + ")...\n";
  cltest::ExpectInOrder(cap.text(), {asked.c_str(),
                                     "getserversResponse:200 servers parsed (total 200)\n",
                                     "getserversResponse:200 servers parsed (total 300)\n",
                                     "getserversResponse:  2 servers parsed (total 302)\n"});
  EXPECT_EQ(cltest::Count(cap.text(), "getserversResponse:"), 3);
  mark = master.Mark();
  cltest::Console("globalservers 1 68");
  ASSERT_TRUE(master.Saw("request 0 getservers 68", mark));
  ASSERT_TRUE(master.Saw("answered 1", mark));
  FramesSettle([] { return clb.numGlobalServerAddresses == 904; });
  EXPECT_EQ(clb.numglobalservers, 4096);
  EXPECT_EQ(clb.numGlobalServerAddresses, 904);
  EXPECT_NE(cap.text().find("getserversResponse:250 servers parsed (total 5000)\n"),
            std::string::npos);
  // master 0 asks every master set, each in turn
  const std::string second = "127.0.0.1:" + std::to_string(master.ports[1]);
  Cvar_Set("sv_master3", second.c_str());
  mark = master.Mark();
  cltest::Console("globalservers 0 68 full");
  // The command for master 0 only queues one command per master, and those are run here.
  Cbuf_Execute();
  EXPECT_TRUE(master.Saw("request 0 getservers 68 full", mark));
  EXPECT_TRUE(master.Saw("request 1 getservers 68 full", mark));
  Cvar_Set("sv_master1", "");
  Cvar_Set("sv_master3", "");
  ClearLists();
}

// Moves the client's sockets to the families given (bit 8 keeps multicast off), on ::1.
void UseFamilies(int enabled) {
  dvtest::PrintCapture quiet;
  Cvar_Set("net_ip6", "::1");
  Cvar_Set("net_port6", std::to_string(dvtest::FreeLoopbackPort()).c_str());
  Cvar_Set("net_enabled", std::to_string(enabled).c_str());
  // Comes last, so that the sockets are opened again with the values just set.
  NET_Restart_f();
}

// An IPv6 master's list packet: records "/" + 16 + 2 bytes.
std::string ExtListPacket(int count) {
  std::string p = "\xff\xff\xff\xffgetserversExtResponse";
  for (int i = 0; i < count; i++) {
    // The record is a "/" and then the address fd00::i with port 27960. The number goes into one
    // byte, so count has to stay at 256 or below for the addresses to differ.
    unsigned char rec[19] = {'/', 0xfd, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, (unsigned char)i,
                             0x6d, 0x38};
    p.append((const char *)rec, sizeof(rec));
  }
  // Closes the last IPv6 record and at the same time opens the IPv4 one. That is why the append
  // below skips the backslash of its own array.
  p += "\\";
  const unsigned char v4[7] = {'\\', 10, 9, 9, 9, 0x6d, 0x38};
  p.append((const char *)v4 + 1, 6);
  return p + "\\EOT";
}

TEST(FakeMaster, IPv6MastersAskForTheExtendedList) {
  FakeMaster master;
  master.Answer({{false, ExtListPacket(3)}});
  ASSERT_TRUE(master.Start(6, 1)) << master.child->Output();
  const int sentAway = NET_NonLoopbackSends();
  // IPv4 stays on for the first query. It lets the request go without an "ipv6" keyword and lets
  // the IPv4 record in the answer count.
  UseFamilies(NET_ENABLEV4 | NET_ENABLEV6 | NET_DISABLEMCAST);
  const std::string name = "[::1]:" + std::to_string(master.ports[0]);
  Cvar_Set("sv_master1", name.c_str());
  ClearLists();
  size_t mark = master.Mark();
  dvtest::PrintCapture cap;
  cltest::Console("globalservers 1 68 full");
  EXPECT_TRUE(master.Saw("request 0 getserversExt Yorvel3Brask 68 full", mark))
      << cap.text() << master.child->Output();
  FramesSettle([] { return clb.numglobalservers == 4; });
  EXPECT_EQ(clb.numglobalservers, 4);  // three IPv6 servers and one IPv4
  EXPECT_EQ(clb.globalServers[0].adr.type, ADR_IP6);
  EXPECT_EQ(clb.globalServers[0].adr.ip6[0], 0xfd);
  // The servers are listed in the order of the packet, so the IPv4 record is the fourth.
  EXPECT_EQ(clb.globalServers[3].adr.type, ADR_IP);
  // without IPv4 the request says so
  UseFamilies(NET_ENABLEV6 | NET_DISABLEMCAST);
  mark = master.Mark();
  cltest::Console("globalservers 1 68");
  EXPECT_TRUE(master.Saw("request 0 getserversExt Yorvel3Brask 68 ipv6", mark))
      << master.child->Output();
  EXPECT_EQ(NET_NonLoopbackSends(), sentAway);  // ::1 only
  Cvar_Set("sv_master1", "");
  // Puts the client back on IPv4 alone for the tests that follow.
  UseFamilies(NET_ENABLEV4);
  ClearLists();
}

TEST(FakeMaster, AnInfoAnswerOfAnotherProtocolOverUDPIsIgnored) {
  FakeMaster master;
  master.Answer({{false, "\xff\xff\xff\xffinfoResponse\n\\protocol\\70\\hostname\\odd"}});
  master.Answer({{false, "\xff\xff\xff\xffinfoResponse\n\\protocol\\68\\hostname\\old"}});
  ASSERT_TRUE(master.Start(4, 1));
  const std::string to = "127.0.0.1:" + std::to_string(master.ports[0]);
  // The first round gets the answer with protocol 70 and the second the one with 68. Clearing the
  // ping at the start lets both use slot 0.
  for (int round = 0; round < 2; round++) {
    CL_ClearPing(0);
    size_t mark = master.Mark();
    cltest::Console("ping " + to);
    ASSERT_TRUE(master.Saw("request 0 getinfo xxx", mark));
    ASSERT_TRUE(master.Saw("answered " + std::to_string(round), mark));
    char text[MAX_STRING_CHARS];
    int32_t ping = 0;
    // In round 0 there is nothing to wait for, so the condition holds at once and five frames run
    // in which the refused answer can arrive. Round 1 waits for a real ping.
    FramesSettle([&] {
      Call({UI_LAN_GETPING, 0, (intptr_t)text, sizeof(text), (intptr_t)&ping});
      return round == 0 || ping != 0;
    });
    if (round == 0) {
      EXPECT_EQ(ping, 0);  // still waiting: the answer did not count
    } else {
      EXPECT_GE(ping, 1);
      Call({UI_LAN_GETPINGINFO, 0, (intptr_t)text, sizeof(text)});
      EXPECT_STREQ(Info_ValueForKey(text, "hostname"), "old");
    }
  }
  CL_ClearPing(0);
}

// The test UI's browser against a dedicated server of the build: it pings the server it
// shows, draws its row and keeps it in the cache.
TEST(DedicatedChild, TheTestUIBrowsesPingsDrawsAndSaves) {
  DedicatedServer server;
  ASSERT_TRUE(server.child.ok());
  ASSERT_TRUE(server.child.WaitFor("ybgame: started", 15000)) << server.child.Output();
  // the level runs once the child answers a ping
  int32_t ping = 0;
  for (int attempt = 0; attempt < 20 && ping == 0; attempt++) {
    CL_ClearPing(0);
    cltest::Console("ping " + server.address());
    char text[64];
    FramesUntil([&] {
      Call({UI_LAN_GETPING, 0, (intptr_t)text, sizeof(text), (intptr_t)&ping});
      return ping != 0;
    });
  }
  ASSERT_GE(ping, 1);
  // Slot 0 is freed and the lists are emptied, so that the ping checked below comes from the
  // browser's own request and not from the loop above.
  CL_ClearPing(0);
  ClearLists();
  EXPECT_EQ(Call({UI_LAN_ADDSERVER, 3, (intptr_t) "child", (intptr_t)server.address().c_str()}), 1);
  EXPECT_EQ(cltest::LinesStartingWith(cltest::Console("ui_browse 3"), "ui: b"),
            "ui: browsing 1 servers\n");
  // Browsing resets the ping to -1. The wait below tests for more than 0, so neither this nor an
  // unset 0 can end it.
  EXPECT_EQ(clb.favoriteServers[0].ping, -1);
  // The log is cleared here, so the rows found in it were drawn after browsing began, first grey
  // while waiting and then green once answered.
  dvtest::ClearCallLog();
  FramesUntil([] { return clb.favoriteServers[0].ping > 0; });
  ASSERT_GT(clb.favoriteServers[0].ping, 0);
  dvtest::ClientFrame(10);  // one more refresh draws the answered row
  const std::string log = dvtest::CallLog();
  EXPECT_NE(log.find("SetDrawColor 0.5 0.5 0.5 1\nDrawStretchPic 8 32 624 14 0 0 1 1 "),
            std::string::npos)
      << log;
  // Searching from the end finds the last green row, and the color reset is then looked for behind
  // it.
  const size_t answered = log.rfind("SetDrawColor 0 1 0 1\nDrawStretchPic 8 32 624 14 0 0 1 1 ");
  ASSERT_NE(answered, std::string::npos) << log;
  EXPECT_NE(log.find("SetDrawColor none\n", answered), std::string::npos);
  // Kept now, so that the printed list and the saved file are both compared with one value even if
  // the browser pings again.
  const int shown = clb.favoriteServers[0].ping;
  const std::string list = cltest::Console("ui_servers");
  EXPECT_EQ(cltest::LinesStartingWith(list, "ui: server"),
            "ui: server 0 " + server.address() + " ping " + std::to_string(shown) +
                " host childhost\n");
  EXPECT_EQ(cltest::LinesStartingWith(cltest::Console("ui_savecache"), "ui: cache"),
            "ui: cache saved\n");
  std::ifstream in(CachePath(), std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_EQ(bytes.size(), 895500u);
  EXPECT_EQ(bytes.substr(4, 4), Words({1}));
  // The entry was added as "child", and the file holds "childhost": the server's answer replaced
  // the name. The tenth character is the terminator.
  EXPECT_EQ(bytes.substr(868364 + 28, 10), std::string("childhost\0", 10));
  int32_t saved;
  memcpy(&saved, bytes.data() + 868364 + 152, 4);
  // The ping lies 152 bytes into the entry, the same offset that the cache test uses for a global
  // server.
  EXPECT_EQ(saved, shown);
  server.child.Send("quit");
  server.child.Wait(5000);
  cltest::Console("ui_browse -1");  // the browser shows nothing again
  ClearLists();
}

}  // namespace

namespace {

TEST(ServerStatus, ALongAnswerIsCutAndItsTableStaysWhole) {
  const char *server = "127.0.0.1:27998";
  std::string packet = "\xff\xff\xff\xffstatusResponse\n\\sv_hostname\\long\\g_gametype\\0\n";
  // Forty players with names this long make over 11000 characters, more than the status record can
  // hold.
  const std::string name(280, 'n');
  for (int i = 0; i < 40; i++) packet += std::to_string(i) + " 50 " + name + "\n";
  packet += "7 9\n";  // no name after the ping
  dvtest::PrintCapture cap;
  cltest::Console(std::string("serverstatus ") + server);
  Deliver(packet, server);
  const std::string out = cap.text();
  EXPECT_NE(out.find("Server settings:\nsv_hostname             long\ng_gametype              0\n"),
            std::string::npos)
      << out;
  // All forty rows are printed in full, so the console listing works from the whole packet and not
  // from the shortened record.
  EXPECT_EQ(cltest::Count(out, "50    " + name + "\n"), 40);
  char row[512];
  snprintf(row, sizeof(row), "%-2d   %-3d    %-3d   %s\n", 39, 39, 50, name.c_str());
  EXPECT_NE(out.find(std::string("\n") + row), std::string::npos) << out;
  // The rows are numbered from 0, so the player without a name is row 40. The score 7 and ping 9
  // are kept and "unknown" stands in for the name.
  EXPECT_NE(out.find("\n40   7      9     unknown\n"), std::string::npos) << out;
  // the UI's copy of the text ends at the record's last character
  std::vector<char> text(16384, 'x');
  EXPECT_EQ(CL_ServerStatus(server, nullptr, 0), 0);
  CL_ServerStatus(nullptr, nullptr, 0);
  // The first call has no answer to give yet and returns 0. After the packet arrives the same call
  // returns 1 and fills the buffer.
  EXPECT_EQ(Call({UI_LAN_SERVERSTATUS, (intptr_t)server, (intptr_t)text.data(), 16384}), 0);
  Deliver(packet, server);
  EXPECT_EQ(Call({UI_LAN_SERVERSTATUS, (intptr_t)server, (intptr_t)text.data(), 16384}), 1);
  // The buffer has room for 16384 bytes, so the limit is the record's: 8191 characters and a
  // terminator. The buffer was filled with "x", which means the end found here was written by the
  // call.
  EXPECT_EQ(strlen(text.data()), 8191u);
  // In this form line breaks become backslashes, and an empty pair "\\" parts the settings from
  // the players. The last of the 33 characters is the "0" that begins the first player's row.
  EXPECT_EQ(std::string(text.data(), 33), "\\sv_hostname\\long\\g_gametype\\0\\\\0");
  CL_ServerStatus(nullptr, nullptr, 0);
}

}  // namespace
