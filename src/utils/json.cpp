/*
 * Walks JSON text once, tracking string state and the count of open brackets, and returns an error
 * at the first bracket past the limit.
 */
#include "utils/json.h"

#include <string>

namespace ambrel::utils {

Error JSONNesting(std::string_view text, std::size_t limit) {
  std::size_t depth = 0;
  bool inString = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (inString) {
      if (c == '\\') {
        ++i;  // the escaped byte cannot end the string
      } else if (c == '"') {
        inString = false;
      }
      continue;
    }
    switch (c) {
      case '"':
        inString = true;
        break;
      case '[':
      case '{':
        if (++depth > limit) return Error("JSON nested deeper than " + std::to_string(limit) + " levels");
        break;
      case ']':
      case '}':
        // A closer with nothing open is passed over: the unsigned depth would wrap to a huge
        // count.
        if (depth > 0) --depth;
        break;
      default:
        break;
    }
  }
  return {};
}

}  // namespace ambrel::utils
