// A case-blind comparison that makes no copy, for the scanners' tests of
// every word (apart from text.h, which nearly every file includes).
#pragma once

#include <string_view>

namespace ambrel::utils {

// Whether ToLower(text) == lower, with no copy made of ASCII text.
bool LowerEquals(std::string_view text, std::string_view lower);

}  // namespace ambrel::utils
