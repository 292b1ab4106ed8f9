// Damaged bot content through the dedicated program: a home of the test's own holds a
// mutated copy of one bot file or of the bot level's area file over the sample content;
// the server refuses it with the reader's text, and goes on answering its console.
#include <cstddef>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "api/botlib_abi.h"
#include "common/core/shared.h"
#include "tests/server/botplay/bots_env.h"

namespace {

using dvtest::ChildProgram;

// One damaged file: which file of the content (below "yxdv4/"), what is done to it,
// and the refusal the server prints for it.
struct Mutation {
  std::string name;
  std::string file;
  std::function<std::string(const std::string &)> mutate;
  std::string refusal;
  std::string then = "";  // lines printed after the refusal, in this order
};

void Put32(std::string *b, size_t at, int32_t v) { Com_WriteLE32((byte *)&(*b)[at], (uint32_t)v); }
// The area file as the sample content has it (a version-4 file: the header is plain).
const std::string &AreaFile() {
  static const std::string bytes = bots::ReadFile(bots::ContentPath("maps/bots.aas"));
  return bytes;
}
size_t LumpOffset(int lump) { return (size_t)bots::Word(AreaFile(), 12 + 8 * lump); }
size_t LumpLength(int lump) { return (size_t)bots::Word(AreaFile(), 16 + 8 * lump); }
// The file with one 32-bit field of record 1 of a lump set.
std::function<std::string(const std::string &)> SetField(int lump, size_t recordSize, size_t field,
                                                          int32_t value) {
  return [=](const std::string &b) {
    std::string out = b;
    Put32(&out, LumpOffset(lump) + recordSize + field, value);
    return out;
  };
}
std::function<std::string(const std::string &)> SetHeader(size_t at, int32_t value) {
  return [=](const std::string &b) {
    std::string out = b;
    Put32(&out, at, value);
    return out;
  };
}
std::function<std::string(const std::string &)> Cut(std::function<size_t()> length) {
  return [=](const std::string &b) { return b.substr(0, length()); };
}

const char *const kAas = "maps/bots.aas";
const std::string kAasText = "aas file maps/bots.aas";
// The library refuses an area file with a fatal print (the level then has no bots).
const std::string kFatal = "Fatal: ";

std::vector<Mutation> AreaFileMutations() {
  const int32_t huge = 0x7ffffff0;
  std::vector<Mutation> rows = {
      {"empty", kAas, Cut([] { return (size_t)0; }), "Fatal: maps/bots.aas is not an AAS file\n"},
      {"cut inside the header", kAas, Cut([] { return (size_t)100; }),
       "Fatal: maps/bots.aas is not an AAS file\n"},
      {"ident flipped", kAas, SetHeader(0, AASID ^ 0xff), "Fatal: maps/bots.aas is not an AAS file\n"},
      {"version 3", kAas, SetHeader(4, 3), kFatal + kAasText + " is version 3, not 5\n"},
      {"checksum of another map", kAas,
       [](const std::string &b) {
         std::string out = b;
         Put32(&out, 8, bots::Word(b, 8) ^ 0x10000);
         return out;
       },
       kFatal + kAasText + " is out of date\n"},
      {"cut inside the areas", kAas,
       Cut([] { return LumpOffset(AASLUMP_AREAS) + LumpLength(AASLUMP_AREAS) / 2; }),
       kFatal + kAasText + ": the areas lump lies outside the file\n"},
      {"faces lump far beyond the end", kAas, SetHeader(12 + 8 * AASLUMP_FACES, huge),
       kFatal + kAasText + ": the faces lump lies outside the file\n"},
      {"nodes lump of negative length", kAas, SetHeader(16 + 8 * AASLUMP_NODES, -12),
       kFatal + kAasText + ": the nodes lump lies outside the file\n"},
      {"edge to a vertex beyond the lump", kAas,
       SetField(AASLUMP_EDGES, sizeof(aasEdge_t), offsetof(aasEdge_t, v), huge),
       kFatal + kAasText + ": edges 1: vertex out of range\n"},
      {"face beside an area beyond the lump", kAas,
       SetField(AASLUMP_FACES, sizeof(aasFace_t), offsetof(aasFace_t, frontArea), huge),
       kFatal + kAasText + ": faces 1: area out of range\n"},
      {"area whose faces run past the face index", kAas,
       SetField(AASLUMP_AREAS, sizeof(aasArea_t), offsetof(aasArea_t, firstFace), huge),
       kFatal + kAasText + ": areas 1: faces out of the face index\n"},
      {"reachability to an area beyond the lump", kAas,
       SetField(AASLUMP_REACHABILITY, sizeof(aasReachability_t),
                offsetof(aasReachability_t, areaNum), -5),
       kFatal + kAasText + ": reachabilities 1: area out of range\n"},
      {"node tree looping back to the root", kAas,
       SetField(AASLUMP_NODES, sizeof(aasNode_t), offsetof(aasNode_t, children), 1),
       kFatal + kAasText + ": nodes 1: the tree loops back\n"},
      {"node child beyond the lump", kAas,
       SetField(AASLUMP_NODES, sizeof(aasNode_t), offsetof(aasNode_t, children) + 4, huge),
       kFatal + kAasText + ": nodes 1: child out of range\n"},
      {"area settings whose reachabilities run past the lump", kAas,
       SetField(AASLUMP_AREASETTINGS, sizeof(aasAreaSettings_t),
                offsetof(aasAreaSettings_t, firstReachableArea), huge),
       kFatal + kAasText + ": area settings 1: reachabilities out of range\n"},
  };
  // without the level's areas the module takes no bots
  for (Mutation &m : rows) m.then = "addbot: no bots on this level (no bot library or area file)\n";
  return rows;
}

// ---------------------------------------------------------------- bot files

// The line of a place in a text, from 1, as the script reader counts it.
int LineOf(const std::string &text, size_t at) {
  int line = 1;
  for (size_t i = 0; i < at && i < text.size(); i++) line += text[i] == '\n';
  return line;
}

// Where a piece of a bot file stands: the first `what` after the first `after`.
size_t Find(const std::string &text, const std::string &after, const std::string &what) {
  const size_t anchor = text.find(after);
  return anchor == std::string::npos ? anchor : text.find(what, anchor);
}

// A garbage token: `what` (after `after`) replaced by `with`; the reader names the
// line of the replacement.
Mutation Replace(const std::string &name, const std::string &file, const std::string &after,
                 const std::string &what, const std::string &with, const std::string &message,
                 const std::string &then) {
  const std::string text = bots::ReadFile(bots::ContentPath("botfiles/" + file));
  const size_t at = Find(text, after, what);
  if (at == std::string::npos) return {name, "botfiles/" + file, nullptr, "no " + what};
  return {name, "botfiles/" + file,
          [=](const std::string &b) { return b.substr(0, at) + with + b.substr(at + what.size()); },
          "Error: file " + file + ", line " + std::to_string(LineOf(text, at)) + ": " + message +
              "\n",
          then};
}

// The file cut right after `what` (after `after`); the reader stops on that line.
Mutation CutAfter(const std::string &name, const std::string &file, const std::string &after,
                  const std::string &what, const std::string &message, const std::string &then) {
  const std::string text = bots::ReadFile(bots::ContentPath("botfiles/" + file));
  const size_t at = Find(text, after, what);
  if (at == std::string::npos) return {name, "botfiles/" + file, nullptr, "no " + what};
  const size_t end = at + what.size();
  return {name, "botfiles/" + file, [=](const std::string &b) { return b.substr(0, end); },
          "Error: file " + file + ", line " + std::to_string(LineOf(text, end)) + ": " + message +
              "\n",
          then};
}

// The bot files read at the library's set-up (items, weapons, synonyms, random strings,
// match templates, reply chats) and when "addbot nova 4" loads nova (the default
// character and hers at skill 4, her item weights, her chat). The sample module reads
// no weapon weights.
std::vector<Mutation> BotFileMutations() {
  // Without its item or weapon configuration the library is not set up: no bots. The
  // chat tables it can do without. A character file that fails has the default character
  // stand in; item weights or a chat that fail keep the bot out.
  const std::string noBots = "addbot: no bots on this level (no bot library or area file)\n";
  const std::string entered = "addbot: nova entered the game\n";
  const std::string defaultNova = "Warning: couldn't find skill 4 in bots/nova_c.c\n"
                                  "loaded cached default skill 4 from bots/nova_c.c\n";
  const std::string keptOut = "addbot: nova has no item weights or chat\n";
  return {
      Replace("items: an unknown field", "items.c", "", "respawntime", "respawnafter",
              "unknown structure field respawnafter", "Fatal: couldn't load item config\n" + noBots),
      Replace("weapons: a name for a number", "weapons.c", "", "speed 1800", "speed fast",
              "expected number, found fast", "Fatal: couldn't load the weapon config\n" + noBots),
      Replace("synonyms: a list of one", "syn.c", "", "[(\"level\", 1), (\"map\", 1)]",
              "[(\"level\", 1)]", "synonym must have at least two entries", entered),
      Replace("random strings: a number for a name", "rnd.c", "", "greeting =", "7 =",
              "unknown random 7", entered),
      Replace("match templates: a fraction for a variable", "match.c", "\"where\"", "1",
              "1.5", "invalid token 1.5", entered),
      Replace("reply chats: the wrong bracket", "rchat.c", "", "[\"hello\"", "(\"hello\"",
              "expected [, found (", entered),
      Replace("character: a name for the skill", "bots/nova_c.c", "", "skill 4", "skill four",
              "expected a number, found four", defaultNova + "loaded bots/default_i.c\n" + entered),
      Replace("character: a brace for a value", "bots/nova_c.c", "skill 4", "0.6", "{",
              "expected integer, float or string, found {", defaultNova + entered),
      Replace("character: an index past the table", "bots/nova_c.c", "skill 4",
              "CHARACTERISTIC_AIM_ACCURACY", "80", "characteristic index out of range [0, 80]",
              defaultNova + entered),
      CutAfter("character: cut inside a string", "bots/nova_c.c", "skill 4",
               "CHARACTERISTIC_CHAT_FILE       \"bots/ch", "missing trailing quote",
               defaultNova + entered),
      Replace("default character: a characteristic twice", "bots/default_c.c", "skill 4",
              "CHARACTERISTIC_GENDER", "CHARACTERISTIC_NAME", "characteristic 0 already initialized",
              "Warning: couldn't find skill 4 in bots/default_c.c\n"),
      Replace("item weights: a name for a value", "bots/nova_i.c", "", "return 90", "return ninety",
              "invalid return value ninety", "Fatal: couldn't load weights\n" + keptOut),
      CutAfter("item weights: cut after return", "bots/nova_i.c", "", "return",
               "couldn't read expected token", "Fatal: couldn't load weights\n" + keptOut),
      Replace("chat: a misspelt type", "bots/chat.c", "chat \"nova\"", "type", "tipe",
              "expected type found tipe", "Fatal: couldn't load chat nova from bots/chat.c\n" + keptOut),
      Replace("chat: a fraction in a message", "bots/chat.c", "chat \"nova\"", "greeting, \"",
              "3.5, \"", "unknown message component 3.5",
              "Fatal: couldn't load chat nova from bots/chat.c\n" + keptOut),
  };
}

// Runs the server on the bot level over a home that holds the mutated file, adds a bot
// and asks for "status"; returns everything it printed until it quit, and its exit
// status in *status.
class Run {
 public:
  explicit Run(const Mutation &m) {
    if (!m.mutate) {
      error_ = m.name + ": " + m.refusal + " in the sample content";
      return;
    }
    const std::string original = bots::ReadFile(bots::ContentPath(m.file));
    if (original.empty()) {
      error_ = "no " + m.file + " in the sample content";
      return;
    }
    const std::filesystem::path path = home_.path() / "yxdv4" / m.file;
    std::filesystem::create_directories(path.parent_path());
    if (!bots::WriteFile(path.string(), m.mutate(original))) {
      error_ = "can't write " + path.string();
      return;
    }
    server_ = std::make_unique<ChildProgram>(
        bots::DedicatedProgram(),
        bots::DedicatedArgs(home_.str(), 0, {"+set", "bot_enable", "1", "+map", "bots"}));
    server_->Send("addbot nova 4");
    server_->Send("status");
  }
  // Waits for the answer to "status" and quits; "" when the program answered and
  // ended normally, else what went wrong.
  std::string Finish() {
    if (!error_.empty()) return error_;
    if (!server_->ok()) return "the program did not start";
    if (!server_->WaitFor("map: bots\n", 60000)) return "no answer to status";
    server_->Send("quit");
    const int status = server_->Wait(30000);
    if (status != 0) return "exit status " + std::to_string(status);
    return "";
  }
  std::string Output() { return server_ ? server_->Output() : ""; }

 private:
  dvtest::TempDir home_;
  std::string error_;
  std::unique_ptr<ChildProgram> server_;
};

// The table runs a few servers side by side: each waits mostly on its own start.
void RunTable(const std::vector<Mutation> &table) {
  const size_t kTogether = 4;
  for (size_t first = 0; first < table.size(); first += kTogether) {
    std::vector<std::unique_ptr<Run>> runs;
    for (size_t i = first; i < first + kTogether && i < table.size(); i++) {
      runs.push_back(std::make_unique<Run>(table[i]));
    }
    for (size_t k = 0; k < runs.size(); k++) {
      const Mutation &m = table[first + k];
      const std::string problem = runs[k]->Finish();
      const std::string out = runs[k]->Output();
      EXPECT_EQ(problem, "") << m.name << "\n" << out;
      const size_t refused = out.find(m.refusal);
      EXPECT_NE(refused, std::string::npos) << m.name << ": no \"" << m.refusal << "\"\n" << out;
      // the lines of m.then, each after the one before
      size_t at = refused;
      for (size_t start = 0; refused != std::string::npos && start < m.then.size();) {
        const size_t newline = m.then.find('\n', start);
        const size_t end = newline == std::string::npos ? m.then.size() : newline + 1;
        const std::string line = m.then.substr(start, end - start);
        at = out.find(line, at);
        if (at == std::string::npos) {
          ADD_FAILURE() << m.name << ": no " << line << "after the refusal\n" << out;
          break;
        }
        start = end;
      }
    }
  }
}

TEST(HostileBotContent, DamagedBotFilesAreRefusedWithTheReadersTextsAndTheServerGoesOn) {
  RunTable(BotFileMutations());
}

TEST(HostileBotContent, DamagedAreaFilesAreRefusedWithTheirTextsAndTheServerGoesOn) {
  ASSERT_GT(AreaFile().size(), 124u) << "the sample content has no bot level";
  RunTable(AreaFileMutations());
}

}  // namespace
