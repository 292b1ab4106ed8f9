/*
 * Builds the command line for a dedicated server, reads facts out of map and area files, parses
 * the server's console output, and follows bots through a test client's snapshots. Map text goes
 * from the entity lump through a key/value parser to a filter by class name, which yields the item
 * origins the watcher matches against. The watcher first needs the slots found in a status answer;
 * each round then feeds new snapshots, in log order, to one function that updates distances,
 * visible items and pick-ups. That function compares each snapshot with the state kept from the
 * one before, so its steps depend on their order.
 */
#include "tests/server/botplay/bots_env.h"

#include "api/game_abi.h"
#include "common/core/shared.h"
#include "tests/support/svpeer.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <sstream>

namespace bots {

std::vector<std::string> DedicatedArgs(const std::string &home, int port,
                                       const std::vector<std::string> &extra) {
  std::vector<std::string> args = {"+set", "fs_basepath", dvtest::BinaryDir(), "+set",
                                   "fs_homepath", home, "+set", "sv_pure", "0"};
  if (port > 0) {
    for (const char *w : {"+set", "net_enabled", "1", "+set", "net_ip", "127.0.0.1", "+set",
                          "net_port"}) {
      args.push_back(w);
    }
    // The port must come straight after "net_port", the last word the loop pushed, because it is
    // that setting's value.
    args.push_back(std::to_string(port));
  } else {
    for (const char *w : {"+set", "net_enabled", "0"}) args.push_back(w);
  }
  // The caller's words go last, so a "+map" among them comes after the settings above.
  args.insert(args.end(), extra.begin(), extra.end());
  return args;
}

std::string DedicatedProgram() { return DV_DED_PROGRAM; }

std::string ContentPath(const std::string &relative) {
  return dvtest::BinaryDir() + "/yxdv4/" + relative;
}

int32_t Word(const std::string &b, size_t at) {
  // A result of 0 can mean a stored zero or a read past the end. In a 124-byte header the last
  // readable word is at 120.
  return at + 4 > b.size() ? 0 : (int32_t)Com_ReadLE32((const byte *)b.data() + at);
}

std::string AreaHeader(std::string bytes) {
  if (bytes.size() < 124) return "";
  if (Word(bytes, 4) == 5) {
    // XOR with the same key undoes itself. The key is the low byte of i * 119: 0 for byte 8, 119
    // for byte 9, 101 for byte 11 (357 - 256). The first 8 bytes stay plain, which is why the
    // version can be tested beforehand.
    for (int i = 0; i < 124 - 8; i++) bytes[8 + i] = (char)(bytes[8 + i] ^ (uint8_t)(i * 119));
  }
  return bytes.substr(0, 124);
}

namespace {

// The entity text of a version-46 map: lump 0 of the directory after the ident and
// the version (the ident is not checked: the engine reads only the version).
std::string EntityLump(const std::string &bsp) {
  // The directory is 17 entries of 8 bytes after the first 8 bytes, so anything under 144 bytes is
  // refused.
  if (bsp.size() < 8 + 17 * 8 || Word(bsp, 4) != 46) return "";
  const uint32_t offset = (uint32_t)Word(bsp, 8), length = (uint32_t)Word(bsp, 12);
  // The sum is taken in 64 bits: offset 0xFFFFFFF0 with length 0x20 would wrap to 0x10 in 32 bits
  // and pass. Negative words have become large unsigned values and fail here too.
  if ((uint64_t)offset + length > bsp.size()) return "";
  std::string text = bsp.substr(offset, length);
  const size_t zero = text.find('\0');
  return zero == std::string::npos ? text : text.substr(0, zero);
}

// The entities as key/value lists: quoted strings between braces.
std::vector<std::map<std::string, std::string>> ParseEntities(const std::string &text) {
  std::vector<std::map<std::string, std::string>> out;
  std::vector<std::string> quoted;
  bool open = false;
  for (size_t i = 0; i < text.size(); i++) {
    const char ch = text[i];
    if (ch == '{') {
      open = true;
      quoted.clear();
    } else if (ch == '}' && open) {
      std::map<std::string, std::string> e;
      // Strings pair up as key, value; an odd last one is dropped, and a repeated key keeps its
      // last value.
      for (size_t k = 0; k + 1 < quoted.size(); k += 2) e[quoted[k]] = quoted[k + 1];
      out.push_back(e);
      open = false;
    } else if (ch == '"') {
      const size_t end = text.find('"', i + 1);
      if (end == std::string::npos) break;
      quoted.push_back(text.substr(i + 1, end - i - 1));
      // Jumping to the closing quote keeps braces inside a string from opening or closing an
      // entity.
      i = end;
    }
  }
  return out;
}

// The filter is a plain function pointer, so the lambdas passed in can't capture; whatever they
// compare with travels through arg.
std::vector<MapItem> Select(const std::string &bsp, bool (*keep)(const std::string &, const void *),
                            const void *arg) {
  std::vector<MapItem> items;
  for (const auto &e : ParseEntities(EntityLump(bsp))) {
    const auto cls = e.find("classname");
    const auto origin = e.find("origin");
    if (cls == e.end() || origin == e.end() || !keep(cls->second, arg)) continue;
    MapItem item;
    item.classname = cls->second;
    if (std::sscanf(origin->second.c_str(), "%f %f %f", &item.origin[0], &item.origin[1],
                    &item.origin[2]) != 3) {
      continue;
    }
    items.push_back(item);
  }
  return items;
}

}  // namespace

std::vector<MapItem> MapItems(const std::string &bspBytes) {
  return Select(
      bspBytes,
      [](const std::string &cls, const void *) {
        return cls.rfind("item_", 0) == 0 || cls.rfind("weapon_", 0) == 0;
      },
      nullptr);
}

std::vector<MapItem> MapEntities(const std::string &bspBytes, const std::string &classname) {
  return Select(
      bspBytes,
      [](const std::string &cls, const void *want) { return cls == *(const std::string *)want; },
      &classname);
}

std::map<std::string, int> StatusBots(const std::string &statusText) {
  std::map<std::string, int> out;
  std::istringstream lines(statusText);
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream words(line);
    int slot, score;
    std::string ping, name, address;
    // Lines that don't begin with two integers, such as headings, fail here and are skipped. The
    // name is read as a single word.
    if (!(words >> slot >> score >> ping >> name >> address)) continue;
    if (address == "bot") out[name] = slot;
  }
  return out;
}

std::string Ask(dvtest::ChildProgram &program, const std::string &line, const std::string &until,
                int waitMs) {
  // The mark is taken before sending, so an earlier answer with the same ending can't satisfy the
  // wait.
  const size_t mark = program.Output().size();
  if (!program.Send(line) || !program.WaitFor(until, waitMs, mark)) return "";
  const std::string &out = program.Output();
  const size_t end = out.find(until, mark) + until.size();
  return out.substr(mark, end - mark);
}

// ---------------------------------------------------------------- watching the bots

namespace {

float Distance(const float *a, const float *b) {
  const float d[3] = {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
  return std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
}

// A bot stands at an item when its box touches the item's: a player is 30 units wide
// and an item 30, so their centres are at most 30 apart across the floor, and a frame
// of running (16 units at 320 a second) more.
constexpr float kAtItem = 48.0f;

bool At(const float *bot, const float *item) {
  const float dx = bot[0] - item[0], dy = bot[1] - item[1];
  // Height has its own limit of 64, apart from the distance across the floor.
  return std::sqrt(dx * dx + dy * dy) <= kAtItem && std::fabs(bot[2] - item[2]) <= 64.0f;
}

}  // namespace

void BotWatch::Round() {
  dvtest::clockNow += 8;  // the client's resends follow this program's clock
  c_->Poll(8);
  c_->Frame();
  const auto &log = c_->snapshotLog();
  for (; logIndex_ < log.size(); logIndex_++) {
    if (!log[logIndex_].valid) continue;
    const testclient::Snapshot *s = c_->SnapshotFor(log[logIndex_].messageNum);
    // The log entry and the stored snapshot must agree on server time, so a snapshot other than
    // the logged one is not looked at.
    if (s && s->valid && s->serverTime == log[logIndex_].serverTime) Look(*s);
  }
}

bool BotWatch::BotNear(const testclient::Snapshot &s, const float *at) const {
  for (const auto &[name, slot] : bots_) {
    const entityState_t *e = c_->FindEntity(s, slot);
    if (e && At(e->pos.trBase, at)) return true;
    // The item vanished somewhere between two snapshots, so the bot's previous position counts as
    // well. This relies on lastBotAt_ not having been replaced yet.
    const auto last = lastBotAt_.find(slot);
    if (last != lastBotAt_.end() && At(last->second.data(), at)) return true;
  }
  return false;
}

void BotWatch::Look(const testclient::Snapshot &s) {
  // Until bots are followed nothing is recorded, so firstTime_ starts with them. Repeated or older
  // server times are ignored.
  if (bots_.empty() || s.serverTime <= lastTime_) return;
  if (firstTime_ < 0) firstTime_ = s.serverTime;
  lastTime_ = s.serverTime;
  std::map<int, bool> present;
  for (int k = 0; k < s.numEntities; k++) {
    const entityState_t &e = c_->SnapshotEntity(s, k);
    if (e.number < MAX_GAME_CLIENTS) continue;
    auto known = itemEntity_.find(e.number);
    if (known == itemEntity_.end()) {
      for (size_t i = 0; i < items_.size(); i++) {
        const float *o = items_[i].origin;
        // The height tolerance is much wider than the one across the floor, so an entity resting
        // above or below its map origin still matches.
        if (std::fabs(e.pos.trBase[0] - o[0]) < 1.0f && std::fabs(e.pos.trBase[1] - o[1]) < 1.0f &&
            std::fabs(e.pos.trBase[2] - o[2]) < 48.0f) {
          known = itemEntity_.emplace(e.number, (int)i).first;
          break;
        }
      }
    }
    if (known != itemEntity_.end()) present[e.number] = true;
  }
  // Absence alone doesn't count as a pick-up; a bot must have been near. An item that reappears
  // and vanishes again is listed twice.
  for (const auto &[number, was] : present_) {
    if (present.count(number)) continue;
    const int item = itemEntity_[number];
    if (BotNear(s, items_[item].origin)) picked_.push_back(item);
  }
  present_ = present;
  std::map<int, std::vector<float>> botAt;
  for (const auto &[name, slot] : bots_) {
    const entityState_t *e = c_->FindEntity(s, slot);
    // A bot missing from this snapshot also drops out of lastBotAt_, so the gap until it is seen
    // again adds nothing to its travelled distance.
    if (!e) continue;
    const float *at = e->pos.trBase;
    const auto last = lastBotAt_.find(slot);
    if (last != lastBotAt_.end()) {
      travelled_[slot] += std::hypot(at[0] - last->second[0], at[1] - last->second[1]);
    }
    if (!start_.count(slot)) start_[slot] = {at[0], at[1], at[2]};
    const float d = Distance(at, start_[slot].data());
    if (d > farthest_[slot]) farthest_[slot] = d;
    botAt[slot] = {at[0], at[1], at[2]};
  }
  lastBotAt_ = botAt;
}

float BotWatch::Travelled(int slot) const {
  const auto t = travelled_.find(slot);
  return t == travelled_.end() ? 0.0f : t->second;
}

float BotWatch::Farthest(int slot) const {
  const auto f = farthest_.find(slot);
  return f == farthest_.end() ? 0.0f : f->second;
}

std::vector<std::string> BotWatch::ChatFrom(const std::string &name) const {
  std::vector<std::string> out;
  const std::string prefix = "chat \"" + name + ": ";
  for (const std::string &cmd : c_->serverCommands()) {
    // The size test demands at least one character of text: for "nova" the prefix is 12 long, so a
    // 13-character command, just prefix and closing quote, is rejected.
    if (cmd.rfind(prefix, 0) == 0 && cmd.size() > prefix.size() + 1 && cmd.back() == '"') {
      out.push_back(cmd);
    }
  }
  return out;
}

std::string BotWatch::Describe() const {
  std::ostringstream s;
  s << "server time " << firstTime_ << " to " << lastTime_ << "; " << itemEntity_.size()
    << " item entities seen of " << items_.size() << "; picked:";
  for (int i : picked_) s << " " << items_[i].classname;
  for (const auto &[name, slot] : bots_) {
    s << "; " << name << " (slot " << slot << ") ";
    const auto st = start_.find(slot);
    // A bot without a start position was in no snapshot looked at, which tells it apart from one
    // that stood still.
    if (st == start_.end()) {
      s << "never seen";
    } else {
      s << "from " << st->second[0] << " " << st->second[1] << " " << st->second[2]
        << " travelled " << Travelled(slot) << ", at most " << Farthest(slot) << " away";
      const auto last = lastBotAt_.find(slot);
      if (last != lastBotAt_.end()) {
        s << " now at " << last->second[0] << " " << last->second[1] << " " << last->second[2];
      }
    }
  }
  s << "; commands:";
  for (const std::string &cmd : c_->serverCommands()) s << " [" << cmd << "]";
  return s.str();
}

}  // namespace bots
