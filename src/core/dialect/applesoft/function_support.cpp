#include "core/dialect/applesoft/function_support.h"

#include <cstdlib>

#include "core/hardware/apple2helpers/cpu.h"
#include "core/hardware/apple2helpers/draw.h"
#include "core/hardware/apple2helpers/layers.h"

namespace ambrel::applesoft {

types::TokenPtr NumberToken(double x) {
  return types::NewToken(types::TokenType::NUMBER, NumberText(x));
}

double ValueOfText(std::string_view text) {
  std::string kept;
  std::size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  for (; i < text.size(); ++i) {
    const char c = text[i];
    if (c == ' ') continue;  // the machine skips blanks inside numbers
    if ((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.' || c == 'E' || c == 'e')
      kept += c;
    else
      break;
  }
  if (kept.empty()) return 0;
  char* end = nullptr;
  const double v = std::strtod(kept.c_str(), &end);
  // Text that does not read whole ("1E", "1-2") or overflows reads as 0.
  if (end != kept.c_str() + kept.size() || !std::isfinite(v)) return 0;
  return v;
}

RandomSource& RandomSource::Process() {
  static RandomSource source;
  return source;
}

RandomSource::RandomSource() : gen_(std::random_device{}()) {}

double RandomSource::Next() {
  std::lock_guard<std::mutex> lock(m_);
  return std::generate_canonical<double, 53>(gen_);
}

void RandomSource::Seed(std::int64_t seed) {
  std::lock_guard<std::mutex> lock(m_);
  gen_.seed(static_cast<std::uint64_t>(seed));
}

int ScreenColour(const interfaces::Display& e, int x, int y) {
  const auto modes = apple2helpers::GetActiveVideoModes(e);
  if (modes.size() != 1) return 0;
  if (modes[0] == "LOGR") return static_cast<int>(apple2helpers::LOGRGet40(e, x, y));
  if (modes[0] == "DLGR") return static_cast<int>(apple2helpers::LOGRGet80(e, x, y));
  return 0;
}

double CallUsr(const interfaces::Console& e, double x) {
  auto& host = e.As<interfaces::ProcessorHost>();
  auto& mm = *host.GetMemoryMap();
  const int slot = host.GetMemIndex();
  types::Float5b f;
  f.SetValue(x);
  f.WriteMemoryFACFormat(mm, slot, 157);
  apple2helpers::DoCall(10, e, true);
  types::Float5b back;
  back.ReadMemoryFACFormat(mm, slot, 157);
  return back.GetValue();
}

}  // namespace ambrel::applesoft
