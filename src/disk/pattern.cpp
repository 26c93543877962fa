/*
 * Turns a catalog filter into an RE2 expression and tests names against it. The constructor first
 * keeps ordinary characters as expression syntax, and converts the pattern again with them quoted
 * only if that does not compile. Matching then uses whichever expression compiled.
 */
#include "disk/pattern.h"

#include <re2/re2.h>

namespace ambrel::disk {

namespace {

std::string Convert(std::string_view pattern, bool question, bool literal) {
  std::string out;
  for (char c : pattern) {
    if (c == '.') {
      out += "[.]";
    } else if (c == '*') {
      out += ".*";
    } else if (c == '?' && question) {
      out += ".";
    } else if (literal) {
      out += RE2::QuoteMeta(std::string(1, c));
    } else {
      out += c;
    }
  }
  return out;
}

std::unique_ptr<RE2> Compile(const std::string& expr, bool anchored) {
  RE2::Options opts;
  opts.set_case_sensitive(false);
  opts.set_log_errors(false);
  // Without the group, the anchors would bind to the outer alternatives only: A|B would become
  // ^A|B$ and accept a name that merely starts with A.
  auto re = std::make_unique<RE2>(anchored ? "^(?:" + expr + ")$" : expr, opts);
  if (!re->ok()) return nullptr;
  return re;
}

}  // namespace

NamePattern::NamePattern(std::string_view pattern, bool anchored, bool question) {
  if (pattern.empty()) {
    all_ = true;
    return;
  }
  expression_ = Convert(pattern, question, false);
  re_ = Compile(expression_, anchored);
  if (!re_) {
    expression_ = Convert(pattern, question, true);
    re_ = Compile(expression_, anchored);
  }
}

NamePattern::~NamePattern() = default;
NamePattern::NamePattern(NamePattern&&) noexcept = default;
NamePattern& NamePattern::operator=(NamePattern&&) noexcept = default;

bool NamePattern::Matches(std::string_view name) const {
  if (all_) return true;
  if (!re_) return false;
  return RE2::PartialMatch(re2::StringPiece(name.data(), name.size()), *re_);
}

}  // namespace ambrel::disk
