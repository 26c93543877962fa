/*
 * Converts Applesoft program lines to the in-memory image and lists such an image as text again.
 * ApplesoftTokenize joins continuation lines, writes each line's pointer, number and closing zero,
 * and feeds the body character by character to a BodyWriter that appends to the image. BodyWriter
 * holds letters back until they form a keyword or a break shows that they are plain text.
 * ApplesoftDetoks walks the bytes in order with its own quote and remark flags.
 */
#include "tokenizer/applesoft.h"

#include <array>
#include <charconv>
#include <string>
#include <unordered_map>

#include "utils/text.h"

namespace ambrel::tokenizer {
namespace {

// Applesoft's own token order: a keyword's byte is $80 plus its position.
constexpr std::array<std::string_view, 107> kKeywords = {
    "END",    "FOR",    "NEXT",   "DATA",   "INPUT",  "DEL",     "DIM",    "READ",   "GR",
    "TEXT",   "PR#",    "IN#",    "CALL",   "PLOT",   "HLIN",    "VLIN",   "HGR2",   "HGR",
    "HCOLOR=", "HPLOT", "DRAW",   "XDRAW",  "HTAB",   "HOME",    "ROT=",   "SCALE=", "SHLOAD",
    "TRACE",  "NOTRACE", "NORMAL", "INVERSE", "FLASH", "COLOR=", "POP",    "VTAB",   "HIMEM:",
    "LOMEM:", "ONERR",  "RESUME", "RECALL", "STORE",  "SPEED=",  "LET",    "GOTO",   "RUN",
    "IF",     "RESTORE", "&",     "GOSUB",  "RETURN", "REM",     "STOP",   "ON",     "WAIT",
    "LOAD",   "SAVE",   "DEF",    "POKE",   "PRINT",  "CONT",    "LIST",   "CLEAR",  "GET",
    "NEW",    "TAB(",   "TO",     "FN",     "SPC(",   "THEN",    "AT",     "NOT",    "STEP",
    "+",      "-",      "*",      "/",      "^",      "AND",     "OR",     ">",      "=",
    "<",      "SGN",    "INT",    "ABS",    "USR",    "FRE",     "SCRN(",  "PDL",    "POS",
    "SQR",    "RND",    "LOG",    "EXP",    "COS",    "SIN",     "TAN",    "ATN",    "PEEK",
    "LEN",    "STR$",   "VAL",    "ASC",    "CHR$",   "LEFT$",   "RIGHT$", "MID$",
};

constexpr std::uint8_t kPRINT = 0xBA;
constexpr std::uint8_t kREM = 0xB2;

// The map is built on the first call and never freed, so lookups stay valid while other statics
// are destroyed. "?" is a name only here, so $BA lists as PRINT.
const std::unordered_map<std::string, std::uint8_t>& ByName() {
  static const auto* table = [] {
    auto* m = new std::unordered_map<std::string, std::uint8_t>;
    for (std::size_t i = 0; i < kKeywords.size(); ++i)
      (*m)[std::string(kKeywords[i])] = static_cast<std::uint8_t>(0x80 + i);
    (*m)["?"] = kPRINT;
    return m;
  }();
  return *table;
}

// Feed dereferences TokenOf for these without a check, so each character here must also be a name
// in ByName.
bool IsOneCharKeyword(char c) {
  return std::string_view("&+-*/^>=<?").find(c) != std::string_view::npos;
}

bool IsBreaking(char c) { return std::string_view(" ():,.;").find(c) != std::string_view::npos; }

// The words whose "=" may stand apart from them ("COLOR = 5").
bool IsSpacedAssignWord(const std::string& w) {
  return w == "COLOR" || w == "HCOLOR" || w == "SPEED" || w == "SCALE";
}

class BodyWriter {
 public:
  explicit BodyWriter(std::vector<std::uint8_t>& out) : out_(out) {}

  // The order of the tests matters: operators outside strings and remarks, then the 32..127
  // filter, remark text, string text, and last the search for words. Because remark text comes
  // before quotes, a quote in a remark opens no string.
  void Feed(char c) {
    const char up = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
    if (IsOneCharKeyword(up) && !quote_ && !remData_) {
      if (auto t = Joined(pending_, std::string(1, up)); !pending_.empty() && t) {
        Token(*t, utils::ToUpper(pending_) + up);
      } else {
        FlushPending();
        Token(*TokenOf(std::string(1, up)), std::string(1, up));
      }
      pending_.clear();
      return;
    }
    const auto u = static_cast<unsigned char>(c);
    if (u < 32 || u > 127) return;
    if (remData_) {
      if (c == ':') {
        FlushPending();
        out_.push_back(':');
        remData_ = false;
      } else {
        pending_ += c;
      }
      return;
    }
    if (quote_) {
      out_.push_back(u);
      if (c == '"') quote_ = false;
      lastKeyword_.clear();
      return;
    }
    if (c == '"') {
      FlushPending();
      out_.push_back('"');
      quote_ = true;
      lastKeyword_.clear();
      return;
    }
    // COLOR followed by a blank skips this branch and stays pending, so an "=" after the blank can
    // still join it.
    if (IsBreaking(c) && !IsSpacedAssignWord(pending_)) {
      // HIMEM plus ":" or TAB plus "(" is one keyword. Otherwise the break ends the word, and
      // clearing lastKeyword_ keeps AT N from becoming ATN.
      if (auto t = Joined(pending_, std::string(1, c)); !pending_.empty() && t) {
        Token(*t, utils::ToUpper(pending_) + c);
      } else {
        FlushPending();
        if (c != ' ') out_.push_back(u);
        lastKeyword_.clear();
      }
      pending_.clear();
      return;
    }
    if (c != ' ') pending_ += c;
    const std::string word = utils::ToUpper(pending_);
    if (!lastKeyword_.empty()) {
      // Letters after a keyword wait in pending_, so its byte is still the last one and can be
      // swapped: ON then ERR turns $B4 into $A5, HGR then 2 turns $91 into $90.
      if (auto t = TokenOf(lastKeyword_ + word)) {
        out_.back() = *t;
        lastKeyword_ += word;
        pending_.clear();
        return;
      }
    }
    // The whole of pending_ is compared: TOTAL gives TO's byte and then TAL, but in 1TO10 the
    // leading 1 hides TO.
    if (auto t = TokenOf(word)) {
      out_.push_back(*t);
      // With lastKeyword_ in front, PRINTREM does not match REM, while the blank in PRINT REM has
      // cleared lastKeyword_ and a remark starts.
      const std::string joined = lastKeyword_ + word;
      if (joined == "REM" || joined == "DATA") remData_ = true;
      lastKeyword_ = word;
      pending_.clear();
    }
  }

  void Finish() { FlushPending(); }

 private:
  static std::optional<std::uint8_t> Joined(const std::string& a, const std::string& b) {
    return TokenOf(a + b);
  }
  void Token(std::uint8_t t, std::string keyword) {
    out_.push_back(t);
    lastKeyword_ = std::move(keyword);
  }
  void FlushPending() {
    out_.insert(out_.end(), pending_.begin(), pending_.end());
    pending_.clear();
  }

  std::vector<std::uint8_t>& out_;
  std::string pending_;
  std::string lastKeyword_;
  bool quote_ = false;
  bool remData_ = false;
};

constexpr std::string_view kLineTrim = " \r\n\t";

}  // namespace

std::optional<std::string> KeywordOf(std::uint8_t token) {
  if (token < 0x80 || token - 0x80 >= static_cast<int>(kKeywords.size())) return std::nullopt;
  return std::string(kKeywords[token - 0x80]);
}

std::optional<std::uint8_t> TokenOf(std::string_view keyword) {
  const auto& m = ByName();
  auto it = m.find(utils::ToUpper(keyword));
  if (it == m.end()) return std::nullopt;
  return it->second;
}

std::vector<std::uint8_t> ApplesoftTokenize(const std::vector<std::string>& lines,
                                            const Warn& warn) {
  // Listing puts each further statement on a line that begins with ":".
  std::vector<std::string> joined;
  for (const auto& raw : lines) {
    std::string line = utils::Trim(raw, kLineTrim);
    if (!joined.empty() && utils::HasPrefix(line, ":"))
      joined.back() += line;
    else
      joined.push_back(std::move(line));
  }

  std::vector<std::uint8_t> image;
  for (const auto& text : joined) {
    const std::string line = utils::Trim(text, kLineTrim);
    if (line.empty()) continue;
    int number = 0;
    std::string body;
    const auto blank = line.find(' ');
    if (blank == std::string::npos) {
      if (warn) warn("failed to split: " + line);
    } else {
      const std::string head = line.substr(0, blank);
      long long n = 0;
      // A head such as "10A", which from_chars leaves partly unread, or one too large for long
      // long keeps number 0; the body is still written.
      auto r = std::from_chars(head.data(), head.data() + head.size(), n);
      if (r.ec == std::errc() && r.ptr == head.data() + head.size()) number = static_cast<int>(n);
      body = utils::Trim(line.substr(blank + 1), " ");
    }
    const std::size_t start = image.size();
    // Room for the next-line pointer, which is known only once the body is written. start is an
    // index because the vector may move as it grows.
    image.push_back(0);
    image.push_back(0);
    image.push_back(static_cast<std::uint8_t>(number & 0xFF));
    image.push_back(static_cast<std::uint8_t>((number >> 8) & 0xFF));
    // A new writer for each line, so an open quote or remark ends with its line.
    BodyWriter writer(image);
    for (char c : body) writer.Feed(c);
    writer.Finish();
    image.push_back(0);
    // For "10 ?1" the line takes 7 bytes, so the pointer is $0801 + 7 = $0808, stored low byte
    // first.
    const int next = kProgramStart + static_cast<int>(image.size());
    image[start] = static_cast<std::uint8_t>(next & 0xFF);
    image[start + 1] = static_cast<std::uint8_t>((next >> 8) & 0xFF);
  }
  image.push_back(0);
  image.push_back(0);
  return image;
}

std::string ApplesoftDetoks(const std::vector<std::uint8_t>& image) {
  const std::size_t n = image.size();
  if (n < 2) return "\r\n";
  std::string out;
  std::size_t pos = 0;
  // pos never passes n, so the unsigned difference cannot wrap. The pointer is only tested for
  // zero; the next line is found behind the zero byte, whatever address the image was linked for.
  while (n - pos >= 2) {
    const int next = image[pos] | (image[pos + 1] << 8);
    if (next == 0) break;
    pos += 2;
    if (n - pos < 2) break;
    const int number = image[pos] | (image[pos + 1] << 8);
    pos += 2;
    const std::string digits = std::to_string(number);
    out += digits;
    out += ' ';
    if (pos >= n) break;
    bool first = true, quote = false, rem = false;
    while (pos < n && image[pos] != 0) {
      const std::uint8_t b = image[pos++];
      if (b >= 0x80) {
        if (const auto kw = KeywordOf(b)) {
          if (!first) out += ' ';
          out += *kw;
          out += ' ';
        } else {
          out += " ERROR ";
        }
        if (b == kREM) rem = true;
      } else if (b == '"' && !rem) {
        out += '"';
        quote = !quote;
      } else if (b == ':' && !quote && !rem) {
        out += '\n';
        out.append(digits.size() - 1, ' ');
        out += ": ";
        first = true;
        continue;
      } else if ((b == '\r' || b == '\n') && rem) {
        out += '*';
      } else {
        out += static_cast<char>(b);
      }
      first = false;
    }
    if (pos < n) ++pos;  // the line's zero byte
    out += '\n';
  }
  return out;
}

}  // namespace ambrel::tokenizer
