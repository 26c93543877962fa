// Reading JSON that comes from outside the program (a network peer, a
// client of our servers, a file a user or another program wrote).
//
// nlohmann's parser itself does not recurse, but copying, printing and
// comparing a value do, one stack frame per level: a few hundred kilobytes
// of "[[[[" are enough to end the process in the first `dump()`. Every
// outside document is therefore measured before it is parsed, by a linear
// scan that counts the open arrays and objects outside strings, and one
// nested deeper than `kJSONDepthLimit` is refused before any value is made.
//
// This header includes nlohmann's: include it from .cpp files only.
#pragma once

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <string_view>

#include "utils/error.h"
#include "utils/numbers.h"

namespace ambrel::utils {

// Far above what any of our documents needs, far below what the stack
// takes.
inline constexpr std::size_t kJSONDepthLimit = 256;

// Why `text` may not be parsed: nesting deeper than `limit`. The scan
// does not check the syntax; that is the parser's.
Error JSONNesting(std::string_view text, std::size_t limit = kJSONDepthLimit);

// `text` parsed as an outside document, or why it cannot be ("not valid
// JSON", or nesting too deep). J is nlohmann::json or ordered_json.
template <class J = nlohmann::json>
Result<J> ParseOutsideJSON(std::string_view text, std::size_t limit = kJSONDepthLimit) {
  if (Error e = JSONNesting(text, limit)) return e;
  J j = J::parse(text, nullptr, false);
  if (j.is_discarded()) return Error("not valid JSON");
  return j;
}

// The whole number a JSON number holds when it fits T (a fraction is cut
// off), or none (see WholeInRange).
template <class T, class J>
std::optional<T> JSONWhole(const J& v) {
  if (v.is_number_unsigned()) {
    const auto u = v.template get<std::uint64_t>();
    if (u > static_cast<std::uint64_t>(std::numeric_limits<T>::max())) return std::nullopt;
    return static_cast<T>(u);
  }
  if (v.is_number_integer()) return WholeInRange<T>(v.template get<std::int64_t>());
  if (v.is_number_float()) return WholeInRange<T>(v.template get<double>());
  return std::nullopt;
}

}  // namespace ambrel::utils
