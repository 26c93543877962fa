// A logger that deliberately does nothing: call sites that once traced keep
// their calls, at no cost.
#pragma once

#include <string_view>

namespace ambrel::log {

template <class... A>
inline void Printf(std::string_view, const A&...) {}

}  // namespace ambrel::log
