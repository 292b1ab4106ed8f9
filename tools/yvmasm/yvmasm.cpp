/*
 * Turns assembly text into a module image in three stages: the text becomes a list of statements,
 * a first pass sizes them and places the labels, and a second pass emits bytes with the label
 * values known. Both passes walk the same list and must agree on the size of a statement, or later
 * labels point to the wrong place. Code positions count instructions, while positions in the other
 * sections count bytes. The header, the jump targets and the symbol map are made last, from what
 * the passes collected.
 */
#include "yvmasm.h"

#include <cctype>
#include <cstring>
#include <map>
#include <sstream>

namespace yvmasm {
namespace {

struct OpDef {
  const char *name;
  int operand;  // 0, 1 or 4
};

// The index of an entry is the opcode byte that goes into the image, so the order must not change.
// Assemble also uses some indices directly: 3 enter, 4 leave, 5 call, 6 push, 8 const and 10 jump.
const OpDef kOps[60] = {
    {"undef", 0}, {"ignore", 0}, {"break", 0}, {"enter", 4}, {"leave", 4}, {"call", 0},
    {"push", 0},  {"pop", 0},    {"const", 4}, {"local", 4}, {"jump", 0},  {"eq", 4},
    {"ne", 4},    {"lti", 4},    {"lei", 4},   {"gti", 4},   {"gei", 4},   {"ltu", 4},
    {"leu", 4},   {"gtu", 4},    {"geu", 4},   {"eqf", 4},   {"nef", 4},   {"ltf", 4},
    {"lef", 4},   {"gtf", 4},    {"gef", 4},   {"load1", 0}, {"load2", 0}, {"load4", 0},
    {"store1", 0}, {"store2", 0}, {"store4", 0}, {"arg", 1}, {"block_copy", 4}, {"sex8", 0},
    {"sex16", 0}, {"negi", 0},   {"add", 0},   {"sub", 0},   {"divi", 0},  {"divu", 0},
    {"modi", 0},  {"modu", 0},   {"muli", 0},  {"mulu", 0},  {"band", 0},  {"bor", 0},
    {"bxor", 0},  {"bcom", 0},   {"lsh", 0},   {"rshi", 0},  {"rshu", 0},  {"negf", 0},
    {"addf", 0},  {"subf", 0},   {"divf", 0},  {"mulf", 0},  {"cvif", 0},  {"cvfi", 0},
};

// The values index the sizes and data arrays in Assemble.
enum Section { kCode, kData, kLit, kBss };

// A label is stored as a statement too, with ":" as its op and the name as its one argument.
// Section switches are not stored; their effect is kept in the section field.
struct Stmt {
  int line;
  Section section;
  std::string op;
  std::vector<std::string> args;
};

struct Asm {
  std::vector<Stmt> stmts;
  std::map<std::string, int64_t> labels;
  // Tells instruction numbers from byte addresses, which look alike once they are in labels. The
  // .word directive and the symbol map depend on it.
  std::map<std::string, bool> codeLabel;
  std::string error;
  int line = 0;

  // Keeps the first error only, since later ones may just follow from it. The result is false so
  // that a caller can fail and return in one statement. The line field must hold the current
  // statement's line beforehand.
  bool Fail(const std::string &msg) {
    if (error.empty()) error = "line " + std::to_string(line) + ": " + msg;
    return false;
  }
};

std::string Trim(const std::string &s) {
  // Stripping '\r' lets sources with CRLF line ends assemble, as getline removes only the '\n'.
  size_t a = s.find_first_not_of(" \t\r");
  if (a == std::string::npos) return "";
  size_t b = s.find_last_not_of(" \t\r");
  return s.substr(a, b - a + 1);
}

std::string Lower(std::string s) {
  for (char &c : s) c = (char)std::tolower((unsigned char)c);
  return s;
}

// Splits operands on commas and blanks, keeping a quoted string whole.
std::vector<std::string> SplitArgs(const std::string &rest) {
  std::vector<std::string> out;
  std::string cur;
  bool quoted = false;
  for (size_t i = 0; i < rest.size(); i++) {
    char c = rest[i];
    if (quoted) {
      if (c == '\\' && i + 1 < rest.size()) {
        char e = rest[++i];
        cur += e == 'n' ? '\n' : e == 't' ? '\t' : e == '0' ? '\0' : e;
      } else if (c == '"') {
        quoted = false;
        // The leading quote marks the argument as a string and also keeps an empty string "" from
        // being lost.
        out.push_back("\"" + cur);
        cur.clear();
      } else {
        cur += c;
      }
    } else if (c == '"') {
      quoted = true;
    } else if (c == ',' || c == ' ' || c == '\t') {
      if (!cur.empty()) out.push_back(cur);
      cur.clear();
    } else {
      cur += c;
    }
  }
  if (!cur.empty()) out.push_back(cur);
  return out;
}

// Base 0 accepts decimal, 0x and, with a leading zero, octal: "010" is 8. Trailing characters make
// it fail and leave *v untouched, which is how Eval recognises a label.
bool ParseNumber(const std::string &s, int64_t *v) {
  if (s.empty()) return false;
  char *end = nullptr;
  long long x = std::strtoll(s.c_str(), &end, 0);
  if (*end) return false;
  *v = x;
  return true;
}

bool Eval(Asm &a, const std::string &s, int64_t *v) {
  if (ParseNumber(s, v)) return true;
  // The search starts at index 1, so a sign in first place does not split the operand. "table+4"
  // splits into "table" and "+4", and the sign stays with the offset for ParseNumber.
  size_t k = s.find_first_of("+-", 1);
  std::string name = k == std::string::npos ? s : s.substr(0, k);
  int64_t off = 0;
  if (k != std::string::npos && !ParseNumber(s.substr(k), &off)) {
    return a.Fail("bad operand '" + s + "'");
  }
  auto it = a.labels.find(name);
  if (it == a.labels.end()) return a.Fail("unknown label '" + name + "'");
  *v = it->second + off;
  return true;
}

// Writes the low 32 bits, least significant byte first, whatever the byte order of the host.
void Put32(std::vector<uint8_t> &b, int64_t v) {
  uint32_t u = (uint32_t)v;
  for (int k = 0; k < 4; k++) b.push_back((uint8_t)(u >> (8 * k)));
}

// Overwrites four bytes in place; the vector must already reach at + 4.
void Set32(std::vector<uint8_t> &b, size_t at, int64_t v) {
  uint32_t u = (uint32_t)v;
  for (int k = 0; k < 4; k++) b[at + k] = (uint8_t)(u >> (8 * k));
}

// Copies the bit pattern instead of converting the value: "1.0" gives 0x3f800000.
int32_t FloatBits(const std::string &s) {
  float f = std::strtof(s.c_str(), nullptr);
  int32_t i;
  std::memcpy(&i, &f, 4);
  return i;
}

int FindOp(const std::string &name) {
  for (int i = 0; i < 60; i++) {
    if (name == kOps[i].name) return i;
  }
  return -1;
}

}  // namespace

uint32_t Crc32(const uint8_t *data, size_t length) {
  uint32_t crc = 0xFFFFFFFFu;
  for (size_t i = 0; i < length; i++) {
    crc ^= data[i];
    // The subtraction makes a mask of all ones when the low bit is set and of zero otherwise, so
    // the polynomial is applied without a branch.
    for (int k = 0; k < 8; k++) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
  }
  return length ? crc ^ 0xFFFFFFFFu : 0;
}

bool Assemble(const std::string &source, Output *out) {
  Asm a;
  *out = Output();
  int version = 2;
  std::istringstream in(source);
  std::string text;
  Section section = kCode;
  while (std::getline(in, text)) {
    a.line++;
    size_t cut = std::string::npos;
    bool quoted = false;
    for (size_t i = 0; i < text.size(); i++) {
      // Quotes are tracked so that a ';' or '#' inside a string does not start a comment. A quote
      // after a backslash does not end the string.
      if (text[i] == '"' && (i == 0 || text[i - 1] != '\\')) quoted = !quoted;
      if (!quoted && (text[i] == ';' || text[i] == '#')) {
        cut = i;
        break;
      }
    }
    if (cut != std::string::npos) text = text.substr(0, cut);
    text = Trim(text);
    // Peels labels off the front, so "a: b: push" gives two labels and an instruction. A colon
    // counts only before the first blank or quote, which leaves .string "x:y" whole.
    while (!text.empty()) {
      size_t colon = text.find(':');
      size_t space = text.find_first_of(" \t\"");
      if (colon != std::string::npos && (space == std::string::npos || colon < space)) {
        a.stmts.push_back({a.line, section, ":", {text.substr(0, colon)}});
        text = Trim(text.substr(colon + 1));
        continue;
      }
      break;
    }
    if (text.empty()) continue;
    size_t sp = text.find_first_of(" \t");
    std::string op = Lower(sp == std::string::npos ? text : text.substr(0, sp));
    std::string rest = sp == std::string::npos ? "" : text.substr(sp + 1);
    if (op == ".code") section = kCode;
    else if (op == ".data") section = kData;
    else if (op == ".lit") section = kLit;
    else if (op == ".bss") section = kBss;
    else a.stmts.push_back({a.line, section, op, SplitArgs(rest)});
  }

  // Pass 1: sizes and labels.
  int64_t sizes[4] = {0, 0, 0, 0};  // code: instructions; others: bytes
  std::vector<std::pair<std::string, int64_t>> procs;
  std::vector<std::pair<Section, std::pair<std::string, int64_t>>> sectionLabels;
  for (Stmt &s : a.stmts) {
    a.line = s.line;
    // The running size of the section is also the position a label gets here, before the size of
    // the statement itself is added.
    int64_t &pos = sizes[s.section];
    const std::string &op = s.op;
    if (op == ":") {
      sectionLabels.push_back({s.section, {s.args[0], pos}});
      continue;
    }
    if (op == ".version") {
      int64_t v;
      if (s.args.size() != 1 || !ParseNumber(s.args[0], &v) || (v != 1 && v != 2)) {
        out->error = "line " + std::to_string(s.line) + ": .version takes 1 or 2";
        return false;
      }
      // Only the layout at the end reads the version, so the directive may stand anywhere; the
      // last one wins.
      version = (int)v;
      continue;
    }
    if (s.section == kCode) {
      if (op == ".proc") {
        if (s.args.size() != 2) return (out->error = a.error = "line " + std::to_string(s.line) + ": .proc NAME FRAME", false);
        // The procedure's label is the number of its enter instruction, so calls land on the frame
        // setup.
        sectionLabels.push_back({kCode, {s.args[0], pos}});
        procs.push_back({s.args[0], pos});
        pos += 1;
      } else if (op == ".endproc") {
        pos += 2;
      } else if (op == "syscall" || op == "callp" || op == "jmp") {
        // These become two instructions, a const and a call or jump. The directives in the next
        // branch add none, so .raw bytes do not shift later labels.
        pos += 2;
      } else if (op == ".raw" || op == ".count" || op == ".header" || op == ".append" ||
                 op == ".truncate" || op == ".target") {
      } else if (op == "constf" || FindOp(op) >= 0) {
        pos += 1;
      } else {
        out->error = "line " + std::to_string(s.line) + ": unknown instruction '" + op + "'";
        return false;
      }
    } else {
      int64_t n = 0;
      if (op == ".word" || op == ".float") n = 4 * (int64_t)s.args.size();
      else if (op == ".half") n = 2 * (int64_t)s.args.size();
      else if (op == ".byte") n = (int64_t)s.args.size();
      else if (op == ".string") {
        for (auto &x : s.args) n += (int64_t)x.size();  // leading quote counts the NUL
      } else if (op == ".space" || op == ".align") {
        int64_t v;
        if (s.args.size() != 1 || !ParseNumber(s.args[0], &v) || v < 0 || (op == ".align" && v == 0)) {
          out->error = "line " + std::to_string(s.line) + ": bad " + op;
          return false;
        }
        // Padding is counted from the start of the section: at position 6, .align 4 adds (4 - 2) %
        // 4 = 2 bytes, and at position 8 it adds none.
        n = op == ".space" ? v : (v - pos % v) % v;
      } else {
        out->error = "line " + std::to_string(s.line) + ": unknown directive '" + op + "' in data";
        return false;
      }
      pos += n;
    }
  }
  // Data, lit and bss share one address space in this order. With 8 bytes of data and 3 of lit,
  // lit starts at 8 and bss at 11. The bases need the final sizes, so labels are resolved only
  // after the whole first pass.
  const int64_t dataBase = 0, litBase = sizes[kData], bssBase = sizes[kData] + sizes[kLit];
  for (auto &l : sectionLabels) {
    int64_t base = l.first == kCode ? 0 : l.first == kData ? dataBase : l.first == kLit ? litBase : bssBase;
    if (a.labels.count(l.second.first)) {
      out->error = "duplicate label '" + l.second.first + "'";
      return false;
    }
    a.labels[l.second.first] = base + l.second.second;
    a.codeLabel[l.second.first] = l.first == kCode;
  }

  // Pass 2: bytes.
  std::vector<uint8_t> code, data[4];
  std::vector<int32_t> targets;
  int64_t extraCount = 0;
  std::vector<std::pair<std::string, int64_t>> headerSets;
  std::vector<uint8_t> append;
  int64_t truncate = -1;
  // -1 means that no procedure is open; .endproc needs the frame size of the one that is.
  int64_t frame = -1;
  // The operand is as wide as the opcode table says, so value is ignored for opcodes without one.
  // emit(8, 5) adds the five bytes 8, 5, 0, 0, 0.
  auto emit = [&](int op, int64_t value) {
    code.push_back((uint8_t)op);
    if (kOps[op].operand == 4) Put32(code, value);
    else if (kOps[op].operand == 1) code.push_back((uint8_t)value);
  };
  // A failed operand leaves the loop, or just the operand list in directives that take several.
  // Either way the error stays in a.error, which is checked once after the loop.
  for (Stmt &s : a.stmts) {
    a.line = s.line;
    const std::string &op = s.op;
    if (op == ":" || op == ".version") continue;
    auto arg = [&](size_t k, int64_t *v) {
      if (k >= s.args.size()) return a.Fail("missing operand for " + op);
      return Eval(a, s.args[k], v);
    };
    int64_t v = 0;
    if (s.section == kCode) {
      if (op == ".proc") {
        if (!ParseNumber(s.args[1], &frame)) return (out->error = "line " + std::to_string(s.line) + ": bad frame", false);
        emit(3, frame);
      } else if (op == ".endproc") {
        if (frame < 0) {
          a.Fail(".endproc without .proc");
          break;
        }
        emit(6, 0);
        emit(4, frame);
        frame = -1;
      } else if (op == "syscall") {
        if (!arg(0, &v)) break;
        // System calls are the negative call targets: syscall 0 gives -1 and syscall 4 gives -5,
        // so 0 and up stay free for instruction numbers.
        emit(8, -v - 1);
        emit(5, 0);
      } else if (op == "callp" || op == "jmp") {
        if (!arg(0, &v)) break;
        emit(8, v);
        emit(op == "callp" ? 5 : 10, 0);
      } else if (op == "constf") {
        if (s.args.size() != 1) { a.Fail("constf takes a float"); break; }
        emit(8, FloatBits(s.args[0]));
      } else if (op == ".raw" || op == ".append") {
        for (size_t k = 0; k < s.args.size(); k++) {
          if (!arg(k, &v)) break;
          (op == ".raw" ? code : append).push_back((uint8_t)v);
        }
      } else if (op == ".count") {
        if (!arg(0, &v)) break;
        extraCount += v;
      } else if (op == ".truncate") {
        if (!arg(0, &v)) break;
        truncate = v;
      } else if (op == ".header") {
        if (s.args.size() != 2 || !Eval(a, s.args[1], &v)) { a.Fail(".header FIELD VALUE"); break; }
        headerSets.push_back({s.args[0], v});
      } else if (op == ".target") {
        if (!arg(0, &v)) break;
        targets.push_back((int32_t)v);
      } else {
        // The first pass has rejected unknown names, so the index is valid here.
        int o = FindOp(op);
        if (kOps[o].operand) {
          if (!arg(0, &v)) break;
        }
        if (o == 4 && s.args.empty()) v = frame;
        emit(o, v);
      }
    } else {
      std::vector<uint8_t> &d = data[s.section];
      if (op == ".word" || op == ".half" || op == ".byte") {
        for (size_t k = 0; k < s.args.size(); k++) {
          if (!arg(k, &v)) break;
          if (op == ".word") {
            Put32(d, v);
            // A word that is exactly a code label is listed as a jump target, so jump tables need
            // no .target lines. LABEL+1 is not found under that text and is not listed.
            auto it = a.codeLabel.find(s.args[k]);
            if (it != a.codeLabel.end() && it->second) targets.push_back((int32_t)v);
          } else if (op == ".half") {
            d.push_back((uint8_t)v);
            d.push_back((uint8_t)(v >> 8));
          } else {
            d.push_back((uint8_t)v);
          }
        }
      } else if (op == ".float") {
        for (auto &x : s.args) Put32(d, FloatBits(x));
      } else if (op == ".string") {
        for (auto &x : s.args) {
          // Skips the marking quote and adds the NUL, which matches the size the first pass
          // counted.
          d.insert(d.end(), x.begin() + 1, x.end());
          d.push_back(0);
        }
      } else if (op == ".space" || op == ".align") {
        int64_t n;
        ParseNumber(s.args[0], &n);
        // d.size() equals the position the first pass had here, so both passes compute the same
        // padding.
        if (op == ".align") n = (n - (int64_t)d.size() % n) % n;
        d.insert(d.end(), (size_t)n, 0);
      }
    }
  }
  if (!a.error.empty()) {
    out->error = a.error;
    return false;
  }

  // Layout: header, code, data, lit, jump targets.
  const int headerSize = version == 2 ? 36 : 32;
  std::vector<uint8_t> &img = out->image;
  img.assign((size_t)headerSize, 0);
  const int64_t codeOffset = headerSize;
  img.insert(img.end(), code.begin(), code.end());
  const int64_t dataOffset = (int64_t)img.size();
  // Only data and lit bytes are stored. Bss is present in the header as a size, and whatever its
  // directives emitted is dropped.
  img.insert(img.end(), data[kData].begin(), data[kData].end());
  img.insert(img.end(), data[kLit].begin(), data[kLit].end());
  if (version == 2) {
    for (int32_t t : targets) Put32(img, t);
  }
  int64_t fields[9] = {version == 2 ? 0x12721445 : 0x12721444, sizes[kCode] + extraCount, codeOffset,
                       (int64_t)code.size(), dataOffset, (int64_t)data[kData].size(),
                       (int64_t)data[kLit].size(), sizes[kBss], 4 * (int64_t)targets.size()};
  static const char *kFields[9] = {"magic", "count", "codeOffset", "codeLength", "dataOffset",
                                   "dataLength", "litLength", "bssLength", "jtrgLength"};
  // Overrides change the header value only; the bytes stay where the layout put them. If a field
  // is set twice, the last value wins.
  for (auto &hs : headerSets) {
    int k = 0;
    while (k < 9 && hs.first != kFields[k]) k++;
    if (k == 9) {
      out->error = "unknown header field '" + hs.first + "'";
      return false;
    }
    fields[k] = hs.second;
  }
  // Version 1 has eight fields of four bytes, so jtrgLength has no place in its 32-byte header.
  for (int k = 0; k < (version == 2 ? 9 : 8); k++) Set32(img, (size_t)(4 * k), fields[k]);
  img.insert(img.end(), append.begin(), append.end());
  // Cuts after the appended bytes, so N counts them too. A length beyond the image changes
  // nothing.
  if (truncate >= 0 && truncate < (int64_t)img.size()) img.resize((size_t)truncate);

  // Comes after the overrides, the append and the cut, because the checksum must cover the final
  // image. The file holds the checksum, the byte length of the list and the list itself: two
  // targets give a length of 8 and 16 bytes in total.
  if (version == 1 && !targets.empty()) {
    Put32(out->jts, Crc32(img.data(), img.size()));
    Put32(out->jts, 4 * (int64_t)targets.size());
    for (int32_t t : targets) Put32(out->jts, t);
  }
  std::ostringstream map;
  // A line holds 0 for code or 1 for the other sections, the value in hexadecimal, and the name.
  // std::map makes the order alphabetical.
  for (auto &l : a.labels) {
    map << (a.codeLabel[l.first] ? 0 : 1) << " " << std::hex << l.second << std::dec << " " << l.first
        << "\n";
  }
  out->map = map.str();
  return true;
}

}  // namespace yvmasm
