// Catalog name patterns. Users filter disk catalogs with patterns such as
// "HELLO.A", "hello.*" or "H?LLO": "." stands for a literal point, "*" for
// any run of characters and, where the file system allows it, "?" for one
// character; every other character keeps its regular-expression meaning.
// Matching ignores case. A pattern that does not form a valid expression is
// matched literally (only the wildcards keep their meaning), so names with
// "(" or "+" can still be looked up.
#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace re2 {
class RE2;
}

namespace ambrel::disk {

class NamePattern {
 public:
  // anchored: the whole name must match; question: "?" is the one-character
  // wildcard. An empty anchored pattern matches every name.
  NamePattern(std::string_view pattern, bool anchored, bool question);
  ~NamePattern();
  NamePattern(NamePattern&&) noexcept;
  NamePattern& operator=(NamePattern&&) noexcept;

  bool Matches(std::string_view name) const;
  // The expression as built from the pattern (for the console traces).
  const std::string& Expression() const { return expression_; }

 private:
  std::string expression_;
  bool all_ = false;
  std::unique_ptr<re2::RE2> re_;
};

}  // namespace ambrel::disk
