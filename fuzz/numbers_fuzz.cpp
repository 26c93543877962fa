// Number reading as the interpreters meet it in typed text and files: the
// float forms of BASIC and Logo and the $FF / 0xFF integers, and the
// formatting of whatever was read.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "utils/numbers.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace ambrel::utils;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const double d = StrToFloat64(text);
  (void)StrToFloat(text);
  (void)StrToFloatStr(text);
  (void)StrToFloatStrApple(text);
  (void)StrToFloatStrAppleLogo(text);
  (void)SuperStrToInt(text);
  (void)FormatFloat(d);
  (void)FormatApple(d);
  (void)FormatLogo(d);
  (void)SignificantDigits(1 + static_cast<int>(size % 17), d);
  return 0;
}
