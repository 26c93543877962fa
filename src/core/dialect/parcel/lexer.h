// A lexer driven by a grammar text: named regular-expression fragments
// (patterns), token definitions built from them, and rules kept for the
// owner. Tokenising tries every token at the current position and takes the
// longest match, ties going to the token defined first; tokens whose label
// begins with "." are recognised and dropped (comments). Matching is
// leftmost-first, and every token matches regardless of letter case.
//
// A lexer is filled once by `Load` and only read afterwards; `Tokenize`
// keeps its state locally, so calls that do not overlap `Load` may run at
// the same time.
#pragma once

#include <cstdint>
#include <istream>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "utils/error.h"

namespace re2 {
class RE2;
}

namespace ambrel::parcel {

struct Pattern {
  std::shared_ptr<const re2::RE2> r;
  std::string Label;
  // The expression with every reference to an earlier pattern expanded.
  std::string Content;
};
using PatternPtr = std::shared_ptr<Pattern>;

// A token definition (not the language token of the interpreters).
struct Token {
  std::string Label;
  PatternPtr p;
  // The bytes a non-empty match can begin with lie in [FirstLow, FirstHigh];
  // a token that may match no characters at all keeps the whole range.
  unsigned char FirstLow = 0;
  unsigned char FirstHigh = 255;
};
using TokenPtr = std::shared_ptr<Token>;

struct Rule {
  std::string Label;
  std::shared_ptr<const re2::RE2> r;
};
using RulePtr = std::shared_ptr<Rule>;

struct TokenMatchResult {
  std::int64_t Start = 0;
  std::int64_t End = 0;
  std::int64_t Length = 0;
  TokenPtr Token;
  bool Ignore = false;
  std::string Content;
};
using MatchPtr = std::shared_ptr<TokenMatchResult>;

// The owner's callbacks, kept by the lexer for the owner's use.
class GrammarDriver {
 public:
  virtual ~GrammarDriver() = default;
  virtual Error OnBeginStream(class Lexer& lexer) = 0;
  virtual Error OnEndStream(class Lexer& lexer) = 0;
  virtual Error OnTokenRecognized(TokenMatchResult* match) = 0;
  virtual Error OnTokenUnrecognized(const std::string& text, std::int64_t position,
                                    const Error& error) = 0;
};

struct TokenizeResult {
  std::vector<MatchPtr> matches;
  Error error;
};

class Lexer {
 public:
  explicit Lexer(GrammarDriver* driver = nullptr) : driver_(driver) {}

  std::vector<PatternPtr> Patterns;
  std::vector<TokenPtr> Tokens;
  std::vector<RulePtr> Rules;

  // Reads the grammar line by line; the first failing definition ends the
  // load (definitions before it stay).
  Error Load(std::istream& reader);
  Error AddPattern(const std::string& label, const std::string& expression);
  Error AddToken(const std::string& label, const std::string& expression);
  Error AddRule(const std::string& label, const std::string& expression);
  Result<PatternPtr> BuildPattern(const std::string& label, const std::string& expression) const;

  // Every token's match starting exactly at the position, in definition order.
  std::vector<MatchPtr> TokenMatches(std::string_view input, std::int64_t position) const;
  MatchPtr GetLongestTokenMatch(std::string_view input, std::int64_t position) const;
  // The recognised tokens; on text no token matches, those before it and
  // "unrecognized token at pos N".
  TokenizeResult Tokenize(std::string_view input) const;

  GrammarDriver* driver() const { return driver_; }

 private:
  std::map<std::string, int> patternIdx_;
  std::map<std::string, int> tokenIdx_;
  std::map<std::string, int> ruleIdx_;
  GrammarDriver* driver_;
};

}  // namespace ambrel::parcel
