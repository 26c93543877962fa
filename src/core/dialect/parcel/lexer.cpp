/*
 * Builds a tokeniser from grammar text and runs it over input. Load sorts the lines into patterns,
 * tokens and rules; patterns and tokens go through BuildPattern, which replaces references by the
 * text of earlier patterns before compiling. Tokenize then walks the input from one longest match
 * to the next. Definitions live in vectors whose order decides ties, while the index maps hold the
 * latest position of each label.
 */
#include "core/dialect/parcel/lexer.h"

#include <re2/re2.h>

#include <sstream>

#include "fmt/format.h"
#include "utils/text.h"

namespace ambrel::parcel {
namespace {

Result<std::shared_ptr<const re2::RE2>> Compile(const std::string& expression) {
  re2::RE2::Options options;
  // RE2 logs a bad expression by default; here the error goes back to the caller instead.
  options.set_log_errors(false);
  auto re = std::make_shared<const re2::RE2>(expression, options);
  if (!re->ok()) return Error(re->error());
  return std::shared_ptr<const re2::RE2>(re);
}

// 0 gives the pattern form, 1 the token form and any other number the rule form. Only a token
// label may begin with a dot.
const re2::RE2& LineForm(int which) {
  static const re2::RE2 pattern("^[ \t]*pattern[ \t]+([A-Za-z0-9]+)[ \t]+(.+)$");
  static const re2::RE2 token("^[ \t]*token[ \t]+([.]?[A-Za-z0-9]+)[ \t]+(.+)$");
  static const re2::RE2 rule("^[ \t]*rule[ \t]+([A-Za-z0-9]+)[ \t]+(.+)$");
  return which == 0 ? pattern : which == 1 ? token : rule;
}

const re2::RE2& Reference() {
  // Only letters and underscores count as a name, so repeat counts such as {2} or {1,3} stay part
  // of the expression.
  static const re2::RE2 ref("([{][A-Za-z_]+[}])");
  return ref;
}

}  // namespace

Result<PatternPtr> Lexer::BuildPattern(const std::string& label,
                                       const std::string& expression) const {
  std::string text = expression;
  std::string ref;
  while (re2::RE2::PartialMatch(text, Reference(), &ref)) {
    const std::string name = ref.substr(1, ref.size() - 2);
    auto it = patternIdx_.find(name);
    if (it == patternIdx_.end()) return Error(fmt::Sprintf("sub pattern is not defined: {%s}", name));
    // The inserted Content has no references left to expand, so each pass removes one name and the
    // loop ends. With DIGIT as [0-9], {DIGIT}+ becomes [0-9]+. The text goes in without a group of
    // its own: with X as a|b, {X}c reads a|bc.
    text = utils::ReplaceAll(text, ref, Patterns[static_cast<std::size_t>(it->second)]->Content);
  }
  auto re = Compile(text);
  if (!re) return re.error();
  auto p = std::make_shared<Pattern>();
  p->r = *re;
  p->Label = label;
  p->Content = text;
  return p;
}

Error Lexer::AddPattern(const std::string& label, const std::string& expression) {
  auto p = BuildPattern(label, expression);
  if (!p) return p.error();
  // The index is taken before the push, so it names the new entry. A label defined again points to
  // the newer pattern, while expressions built earlier keep the text they were expanded with.
  patternIdx_[label] = static_cast<int>(Patterns.size());
  Patterns.push_back(*p);
  return {};
}

Error Lexer::AddToken(const std::string& label, const std::string& expression) {
  // The flag stands in front of the whole expression, so it also covers the text that references
  // bring in.
  auto p = BuildPattern(label, "(?i)" + expression);
  if (!p) return p.error();
  auto t = std::make_shared<Token>();
  t->Label = label;
  t->p = *p;
  // Every anchored match m has min <= m <= max, so its first byte lies
  // between theirs.
  std::string low, high;
  const re2::RE2& re = *t->p->r;
  // The range is a quick filter for GetLongestTokenMatch and may be wider than needed, never
  // narrower: for "and" it has to reach from A to a, since case is ignored. When RE2 can give no
  // range the defaults 0 to 255 stay, and the filter lets every byte through.
  if (!re2::RE2::FullMatch("", re) && re.PossibleMatchRange(&low, &high, 1)) {
    if (!low.empty()) t->FirstLow = static_cast<unsigned char>(low[0]);
    if (!high.empty()) t->FirstHigh = static_cast<unsigned char>(high[0]);
  }
  tokenIdx_[label] = static_cast<int>(Tokens.size());
  Tokens.push_back(t);
  return {};
}

Error Lexer::AddRule(const std::string& label, const std::string& expression) {
  auto re = Compile(expression);
  if (!re) return re.error();
  auto r = std::make_shared<Rule>();
  r->Label = label;
  r->r = *re;
  ruleIdx_[label] = static_cast<int>(Rules.size());
  Rules.push_back(r);
  return {};
}

Error Lexer::Load(std::istream& reader) {
  std::stringstream all;
  // An empty grammar is no error: the failed insertion marks only `all`, the reader is not bad,
  // and no definitions are added.
  all << reader.rdbuf();
  if (reader.bad()) return Error("cannot read the grammar");
  const auto lines = utils::Split(all.str(), '\n');
  for (std::size_t i = 0; i < lines.size(); ++i) {
    // Trimming the carriage return keeps a grammar with CRLF line ends from adding one to each
    // expression. A blank that matters at the end has to be written as [ ].
    const std::string line = utils::Trim(lines[i], " \t\r");
    if (line.empty()) continue;
    std::string label, expression;
    // Line numbers in messages count from 0 and include blank lines.
    const int at = static_cast<int>(i);
    if (re2::RE2::FullMatch(line, LineForm(0), &label, &expression)) {
      if (auto err = AddPattern(label, expression))
        return Error(fmt::Sprintf("Problem processing pattern at line %d: %v", at, err));
    } else if (re2::RE2::FullMatch(line, LineForm(1), &label, &expression)) {
      if (auto err = AddToken(label, expression))
        return Error(fmt::Sprintf("Problem processing token def at line %d: %v", at, err));
    } else if (re2::RE2::FullMatch(line, LineForm(2), &label, &expression)) {
      // A line that fits none of the three forms is passed over without an error.
      if (auto err = AddRule(label, expression))
        return Error(fmt::Sprintf("Problem processing rule def at line %d: %v", at, err));
    }
  }
  return {};
}

std::vector<MatchPtr> Lexer::TokenMatches(std::string_view input, std::int64_t position) const {
  std::vector<MatchPtr> out;
  if (position < 0 || position >= static_cast<std::int64_t>(input.size())) return out;
  const std::string_view rest = input.substr(static_cast<std::size_t>(position));
  for (const auto& t : Tokens) {
    // A leftmost-first search whose match begins at the position finds the
    // same text as a match anchored there.
    re2::StringPiece m;
    if (!t->p->r->Match(rest, 0, rest.size(), re2::RE2::ANCHOR_START, &m, 1)) continue;
    auto r = std::make_shared<TokenMatchResult>();
    r->Start = position;
    // Positions and lengths count bytes, not characters.
    r->End = position + static_cast<std::int64_t>(m.size());
    r->Length = r->End - r->Start;
    r->Token = t;
    r->Ignore = utils::HasPrefix(t->Label, ".");
    r->Content = std::string(m.data(), m.size());
    out.push_back(r);
  }
  return out;
}

MatchPtr Lexer::GetLongestTokenMatch(std::string_view input, std::int64_t position) const {
  if (position < 0 || position >= static_cast<std::int64_t>(input.size())) return nullptr;
  const std::string_view rest = input.substr(static_cast<std::size_t>(position));
  // The first of the longest matches, as TokenMatches lists them; only that
  // one is made into a match record.
  const TokenPtr* best = nullptr;
  re2::StringPiece bestText;
  const auto first = static_cast<unsigned char>(rest.front());
  for (const auto& t : Tokens) {
    // Skipping on the first byte saves running the expression where it cannot match.
    if (first < t->FirstLow || first > t->FirstHigh) continue;
    re2::StringPiece m;
    if (!t->p->r->Match(rest, 0, rest.size(), re2::RE2::ANCHOR_START, &m, 1)) continue;
    // Only a strictly longer match replaces the best one, which is what lets the earlier token win
    // a tie.
    if (!best || m.size() > bestText.size()) {
      best = &t;
      bestText = m;
    }
  }
  if (!best) return nullptr;
  auto r = std::make_shared<TokenMatchResult>();
  r->Start = position;
  r->End = position + static_cast<std::int64_t>(bestText.size());
  r->Length = r->End - r->Start;
  r->Token = *best;
  r->Ignore = utils::HasPrefix((*best)->Label, ".");
  r->Content = std::string(bestText.data(), bestText.size());
  return r;
}

TokenizeResult Lexer::Tokenize(std::string_view input) const {
  TokenizeResult out;
  std::int64_t pos = 0;
  auto m = GetLongestTokenMatch(input, pos);
  // A match of no characters would hold the position still; it counts as
  // nothing matching there.
  while (m && m->Length > 0) {
    // An ignored match is left out of the list but still moves the position on, so the text after
    // it is read as usual.
    if (!m->Ignore) out.matches.push_back(m);
    pos = m->End;
    m = GetLongestTokenMatch(input, pos);
  }
  // The loop also stops at the end of the input, which is success; empty input therefore gives no
  // matches and no error.
  if (pos < static_cast<std::int64_t>(input.size()))
    out.error = Error(fmt::Sprintf("unrecognized token at pos %d", pos));
  return out;
}

}  // namespace ambrel::parcel
