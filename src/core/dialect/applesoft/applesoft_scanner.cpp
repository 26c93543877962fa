// The Applesoft scanner: a typed line into tokens.
#include <cstdlib>

#include "core/dialect/applesoft/dialect_applesoft.h"
#include "utils/lower_equals.h"
#include "utils/text.h"

namespace ambrel::applesoft {
namespace {

using types::NewToken;
using types::TokenList;
using types::TokenType;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsBlank(char32_t c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Digits with an optional point and fraction, or a point and fraction, then
// an optional exponent; or inf, infinity, nan. A number too large or too
// small for the machine is still a number: the evaluator overflows it or
// reads it as 0, as the machine does.
bool IsFloat32(const std::string& w) {
  // The index moves through the word once, part by part, and the word is a number only if it ends
  // exactly at the word's end: "5." and ".5E-3" pass, while "12AB" stops at the A and fails.
  std::size_t i = 0;
  if (i < w.size() && (w[i] == '+' || w[i] == '-')) ++i;
  const std::string_view rest = std::string_view(w).substr(i);
  if (utils::LowerEquals(rest, "inf") || utils::LowerEquals(rest, "infinity") ||
      utils::LowerEquals(rest, "nan"))
    return true;
  std::size_t digits = 0;
  while (i < w.size() && IsDigit(w[i])) ++i, ++digits;
  if (i < w.size() && w[i] == '.') {
    ++i;
    while (i < w.size() && IsDigit(w[i])) ++i, ++digits;
  }
  // A point with no digit on either side is not a number, so "." alone fails here.
  if (digits == 0) return false;
  if (i < w.size() && (w[i] == 'e' || w[i] == 'E')) {
    ++i;
    if (i < w.size() && (w[i] == '+' || w[i] == '-')) ++i;
    std::size_t exp = 0;
    while (i < w.size() && IsDigit(w[i])) ++i, ++exp;
    // An E needs at least one digit after it, so "1E" and "1E+" are refused here and left for
    // IsExponentStart to recognise.
    if (exp == 0) return false;
  }
  return i == w.size();
}

// "^[+-]?([0-9]+)([.]([0-9]+))?[eE]$" and the same with a trailing sign.
bool IsExponentStart(const std::string& w, bool withSign) {
  std::size_t i = 0;
  if (i < w.size() && (w[i] == '+' || w[i] == '-')) ++i;
  std::size_t digits = 0;
  while (i < w.size() && IsDigit(w[i])) ++i, ++digits;
  if (digits == 0) return false;
  if (i < w.size() && w[i] == '.') {
    ++i;
    std::size_t frac = 0;
    while (i < w.size() && IsDigit(w[i])) ++i, ++frac;
    // Unlike IsFloat32, a point here must have a digit after it: "1.5E" passes and "1.E" does not.
    if (frac == 0) return false;
  }
  if (i >= w.size() || (w[i] != 'e' && w[i] != 'E')) return false;
  ++i;
  // With withSign the word must end in the sign ("1E+", waiting for its digits); without it the
  // word must end in the E ("1E", waiting for a sign or digits).
  if (withSign) {
    if (i >= w.size() || (w[i] != '+' && w[i] != '-')) return false;
    ++i;
  }
  return i == w.size();
}

// "^[@]?[a-zA-Z][a-zA-Z0-9.]*[$%#!]?$"
bool IsVariablePattern(const std::string& w) {
  std::size_t i = 0;
  if (i < w.size() && w[i] == '@') ++i;
  if (i >= w.size() || !IsLetter(w[i])) return false;
  ++i;
  while (i < w.size() && (IsLetter(w[i]) || IsDigit(w[i]) || w[i] == '.')) ++i;
  // At most one suffix is taken, and it must be the last character: "A$" passes, "A$B" does not.
  if (i < w.size() && std::string_view("$%#!").find(w[i]) != std::string_view::npos) ++i;
  return i == w.size();
}

bool IsOneOf(const std::string& w, std::initializer_list<std::string_view> set) {
  for (std::string_view s : set)
    if (w == s) return true;
  return false;
}

void AppendUtf8(std::string& s, char32_t c) {
  if (c < 0x80) {
    s += static_cast<char>(c);
    return;
  }
  // Beyond ASCII the character goes through a one-rune RuneString, whose String() gives its bytes.
  runestring::RuneString r;
  r.Runes.push_back(static_cast<decltype(r.Runes)::value_type>(c));
  s += r.String();
}

char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool AllAscii(std::string_view w) {
  for (unsigned char c : w)
    if (c >= 0x80) return false;
  return true;
}

// One bit per key length, with every length of 31 or more sharing the top bit. A clear bit proves
// that no key has the length; a set bit still needs the comparison in Contains.
std::uint32_t LengthBit(std::size_t n) { return 1u << (n < 31 ? n : 31); }

}  // namespace

void DialectApplesoft::KeywordSet::Add(const std::string& key) {
  Keys.insert(key);
  // A key beyond ASCII is found through the hashed keys alone.
  if (key.empty() || !AllAscii(key)) return;
  const auto first = static_cast<unsigned char>(key[0]);
  // The key is filed under its first byte as written, while Contains looks under the lowered first
  // letter of the word.
  ByFirst[first].push_back(key);
  Lengths[first] |= LengthBit(key.size());
}

// An ASCII word lowers to ASCII, which no key beyond ASCII equals, and
// never to a capital, so a key holding one is never matched, as with the
// hashed lookup of the lowered word.
bool DialectApplesoft::KeywordSet::Contains(std::string_view w) const {
  if (w.empty() || !AllAscii(w)) return Keys.count(utils::ToLower(w)) != 0;
  const auto first = static_cast<unsigned char>(LowerAscii(w[0]));
  // Most words that are not keywords can stop here, without a string being lowered or hashed.
  if (!(Lengths[first] & LengthBit(w.size()))) return false;
  for (const std::string& k : ByFirst[first]) {
    if (k.size() != w.size()) continue;
    // The bucket already guarantees the first character, so the comparison starts at the second.
    // Only the word is lowered, not the key.
    std::size_t i = 1;
    while (i < k.size() && LowerAscii(w[i]) == k[i]) ++i;
    if (i == k.size()) return true;
  }
  return false;
}

std::shared_ptr<const DialectApplesoft::KeywordSet> DialectApplesoft::Keywords() {
  std::lock_guard lock(keywordsMu_);
  // The set is rebuilt when the number of commands differs from the number it was built from. A
  // new set replaces the old one instead of changing it, so a scan that still holds the old
  // pointer keeps a steady set.
  if (!keywords_ || keywords_->Count != Commands.Content.size()) {
    auto set = std::make_shared<KeywordSet>();
    set->Keys.reserve(Commands.Content.size());
    for (const auto& [key, c] : Commands.Content) set->Add(key);
    set->Count = Commands.Content.size();
    keywords_ = std::move(set);
  }
  return keywords_;
}

bool DialectApplesoft::Evaluate(const std::string& w, TokenList& list) {
  return Evaluate(w, list, *Keywords());
}

// Turns one word into a token, or merges it into the last token, trying the kinds in a fixed
// order: a keyword wins over a number, and a number over a variable, so "INF" is a NUMBER. A word
// that fits no kind adds nothing and still returns true. False means that the word is a command
// taking no tokens, and Tokenize then keeps the rest of the statement as raw text.
bool DialectApplesoft::Evaluate(const std::string& w, TokenList& list, const KeywordSet& keywords) {
  if (w.empty()) return true;
  const std::string l = utils::ToLower(w);
  // Null when the list is empty, so each use below tests it or the list's size first.
  types::Token* last = list.Size() > 0 ? list.Content.back().get() : nullptr;
  auto lastIs = [&](TokenType t) { return last && last->Type == t; };
  auto add = [&](TokenType t, std::string content) { list.Push(NewToken(t, std::move(content))); };
  // An ASCII word keeps its length when lowered, so the logic and type
  // words are looked for only among words of their lengths; the
  // punctuation tests below compare single characters.
  const bool ascii = AllAscii(w);
  const std::size_t size = w.size();
  const bool one = size == 1;

  if (w[0] == '!') {
    add(TokenType::LABELREF, utils::ToUpper(w));
    return true;
  }
  if (keywords.Contains(l)) {
    add(TokenType::KEYWORD, l);
    return !Commands.Content[l]->HasNoTokens();
  }
  // A word beyond ASCII may change length when lowered, so it is tested whatever its size.
  if ((!ascii || size == 2 || size == 3) && IsLogic(w)) {
    add(TokenType::LOGIC, l);
    return true;
  }
  if (IsFloat32(w)) {
    const int n = list.Size();
    // The second of two operators in a row is taken as the number's sign: 5*-3 has become 5, * and
    // -, and the 3 turns the - into the NUMBER -3. In 5-3 only one operator comes before the 3, so
    // it stays a subtraction.
    if (n >= 2 && list.Content[n - 1]->Type == TokenType::OPERATOR &&
        list.Content[n - 2]->Type == TokenType::OPERATOR) {
      last->Type = TokenType::NUMBER;
      last->Content += w;
    } else if (last && IsExponentStart(last->Content, true)) {
      // Completes an exponent scanned in pieces: "1E+" followed by "5" becomes "1E+5".
      last->Content += w;
    } else if (n >= 2 && last->Type == TokenType::OPERATOR && last->Content == "-" &&
               list.Content[n - 2]->IsIn({TokenType::ASSIGNMENT, TokenType::COMPARITOR})) {
      // After = or a comparison a minus can only be a sign, so A=-5 ends in the single NUMBER -5.
      last->Type = TokenType::NUMBER;
      last->Content = "-" + w;
    } else {
      add(TokenType::NUMBER, w);
    }
    return true;
  }
  if (one && IsOneOf(w, {";", ",", ":"})) {
    // The colon of HIMEM: and LOMEM: is part of the command's name. Left as a separator it would
    // end the statement before the address.
    if (w == ":" && last && IsOneOf(utils::ToLower(last->Content), {"himem", "lomem"})) {
      last->Content += ":";
      last->Type = TokenType::KEYWORD;
    } else {
      add(TokenType::SEPARATOR, w);
    }
    return true;
  }
  if ((!ascii || size == 5 || size == 6 || size == 7 || size == 10) && IsType(w)) {
    add(TokenType::TYPENAME, w);
    return true;
  }
  if (one && IsOneOf(w, {"(", "[", "{"})) {
    if (lastIs(TokenType::VARIABLE)) {
      // Function names are looked up with their bracket, as in "left$(". On a match the bracket
      // joins the FUNCTION token and no OPENPAREN follows; an array such as A( matches neither
      // table and gets both a VARIABLE and an OPENPAREN.
      const std::string name = utils::ToLower(last->Content + w);
      if (Functions.ContainsKey(name)) {
        last->Content += w;
        last->Type = TokenType::FUNCTION;
        return true;
      }
      auto found = PlusFunctions.GetFunctionByNameContext(CurrentNameSpace, name);
      if (found.found) {
        last->Content += w;
        last->Type = TokenType::PLUSFUNCTION;
        return true;
      }
    }
    add(TokenType::OPENPAREN, w);
    return true;
  }
  if (one && IsOneOf(w, {")", "]", "}"})) {
    add(TokenType::CLOSEPAREN, w);
    return true;
  }
  if (one && IsOneOf(w, {"+", "-", "/", "*", "^", "&", "|", "%", "@"})) {
    if ((w == "+" || w == "-") && last && IsExponentStart(last->Content, false)) {
      last->Content += w;
      last->Type = TokenType::NUMBER;
    } else {
      add(TokenType::OPERATOR, w);
    }
    return true;
  }
  if (!one || !IsOneOf(w, {"<", ">", "#"})) {
    if (w[0] == '=') {
      if (list.Size() == 0) {
        add(TokenType::ASSIGNMENT, w);
      } else if (keywords.Contains(utils::ToLower(last->Content + w))) {
        last->Content += w;
        last->Type = TokenType::KEYWORD;
      } else if (lastIs(TokenType::COMPARITOR) && w == "=") {
        // A < followed by = grows into one <= token.
        last->Content += "=";
      } else {
        add(TokenType::ASSIGNMENT, w);
      }
    } else if (IsVariablePattern(w)) {
      add(TokenType::VARIABLE, utils::ToUpper(w));
    } else if (IsPlusVariableName(w)) {
      add(TokenType::PLUSVARIABLE, w);
    } else if (w[0] == '"' || w[0] == '\'') {
      // The first and last characters are dropped as the quotes, so the word must arrive with
      // both; Tokenize adds a missing closing double quote at the end of the line.
      add(TokenType::STRING, w.size() <= 2 ? std::string() : w.substr(1, w.size() - 2));
    }
    return true;
  }
  if (list.Size() == 0) {
    add(TokenType::COMPARITOR, w);
  } else if (lastIs(TokenType::ASSIGNMENT) && last->Content == "=" && (w == "<" || w == ">")) {
    last->Content += w;
  } else if (lastIs(TokenType::COMPARITOR)) {
    // Joins pairs typed apart or together: < and then > become <>.
    last->Content += w;
  } else {
    add(TokenType::COMPARITOR, w);
  }
  return true;
}

types::TokenList DialectApplesoft::TokenizeText(const std::string& s) {
  return Tokenize(runestring::Cast(s));
}

types::TokenList DialectApplesoft::Tokenize(const runestring::RuneString& s) {
  // One keyword set serves the whole line, and holding the pointer keeps it alive if another call
  // replaces the cached one.
  const std::shared_ptr<const KeywordSet> keywords = Keywords();
  auto evaluate = [&](const std::string& w, TokenList& l) { return Evaluate(w, l, *keywords); };
  TokenList list;
  std::string word;
  // cont turns false when Evaluate meets a command that takes no tokens.
  bool squote = false, dquote = false, cont = true;
  const auto& runes = s.Runes;
  const std::size_t n = runes.size();
  // The list's length and its last token, to tell whether a word changed
  // the list: the same length and the same content followed by the type's
  // number.
  struct Snapshot {
    int size = 0;
    std::string content;
    int type = 0;
  };
  auto snapshot = [&] {
    if (list.Size() == 0) return Snapshot{};
    const auto& t = *list.Content.back();
    return Snapshot{list.Size(), t.Content, static_cast<int>(t.Type)};
  };
  auto unchanged = [&](const Snapshot& b) {
    const Snapshot a = snapshot();
    if (a.size != b.size) return false;
    if (a.content == b.content && a.type == b.type) return true;
    return a.content + std::to_string(a.type) == b.content + std::to_string(b.type);
  };
  for (std::size_t i = 0; i < n; ++i) {
    const char32_t c = static_cast<char32_t>(runes[i]);
    const bool quoted = squote || dquote;
    if (IsBlank(c) && quoted) {
      AppendUtf8(word, c);
    } else if (c < 128 && VarSuffixes.find(static_cast<char>(c)) != std::string::npos &&
               !quoted) {
      AppendUtf8(word, c);
      // The suffix closes its word at once, with no blank needed after it: with $ as a suffix, A$B
      // gives A$ and then B.
      cont = evaluate(word, list);
      word.clear();
    } else if (!IsBreakingCharacter(c) || quoted) {
      if (c == '\'' && !dquote) {
        // An opening apostrophe first finishes the word before it, so that word stays out of the
        // string.
        if (!word.empty() && !squote) {
          evaluate(word, list);
          word.clear();
        }
        word += '\'';
        squote = !squote;
      } else if (c == '"' && !squote) {
        // An open string holds at least its quote, so an empty word means that this quote opens
        // one.
        if (word.empty()) {
          word = "\"";
        } else if (!dquote) {
          evaluate(word, list);
          word = "\"";
        } else {
          word += '"';
          evaluate(word, list);
          word.clear();
        }
        dquote = !dquote;
      } else {
        AppendUtf8(word, c);
        // A keyword is taken as soon as the word so far spells it, so PRINTA splits into PRINT and
        // A. The listed words wait for a break, since longer ones begin with some of them: CAT
        // would cut CATALOG short, and HGR would cut HGR2.
        if (!quoted && keywords->Contains(word) &&
            !IsOneOf(utils::ToLower(word), {"cat", "go", "to", "on", "hgr", "at", "gr"})) {
          cont = evaluate(word, list);
          word.clear();
        }
      }
    } else {
      // The sign of an exponent stays in its word: in 2.5E-3 the word so far is "2.5E", which
      // starts with a digit and has one before the E. AE-3 starts with a letter, so its minus is
      // an operator.
      if ((c == '+' || c == '-') && word.size() >= 2 &&
          (word.back() == 'E' || word.back() == 'e') && IsDigit(word[0]) &&
          IsDigit(word[word.size() - 2])) {
        word += static_cast<char>(c);
      } else {
        if (!word.empty()) {
          const auto before = snapshot();
          cont = evaluate(word, list);
          if (unchanged(before)) {
            // A word that changed nothing is kept across a blank, so the next characters join it:
            // if "1E" made no token, "1E 5" still reads as 1E5. Before any other break character
            // it is dropped.
            if (!IsBlank(c)) word.clear();
          } else {
            word.clear();
          }
        }
        if (!IsBlank(c)) {
          std::string one;
          AppendUtf8(one, c);
          cont = evaluate(one, list);
        }
      }
    }
    if (!cont) {
      // The rest of the statement as written: to the next colon outside
      // quotes, or to the end of the line after REM.
      const bool rem = list.Size() && list.Content.back()->Type == TokenType::KEYWORD &&
                       list.Content.back()->Content == "rem";
      std::string raw;
      bool q = false;
      std::size_t j = i + 1;
      for (; j < n; ++j) {
        const char32_t r = static_cast<char32_t>(runes[j]);
        // Colons between double quotes belong to the text: in "A:B",C:PRINT the raw part is
        // "A:B",C.
        if (r == '"') q = !q;
        if (r == ':' && !q && !rem) break;
        AppendUtf8(raw, r);
      }
      list.Push(NewToken(TokenType::RAWTEXT, utils::Trim(raw, " ")));
      // Steps back one place, so the loop's own increment lands on the colon and scans it as the
      // separator.
      i = j - 1;
      cont = true;
      word.clear();
    }
  }
  if (!word.empty()) {
    // An unclosed string gets its closing quote here, since Evaluate drops the last character:
    // PRINT "HI gives HI whole.
    if (dquote) word += '"';
    evaluate(word, list);
  }
  return list;
}

}  // namespace ambrel::applesoft
