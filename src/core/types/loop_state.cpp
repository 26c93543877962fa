/*
 * Flattens loops into words for the stack's image and gives range-checked access to the stack.
 */
#include "core/types/loop_state.h"

#include <bit>

#include "core/types/pack_name.h"

namespace ambrel::types {

namespace {
// Narrowing to float first leaves the upper 32 bits zero: 10 becomes 0x41200000.
std::uint64_t FloatWord(double v) {
  return std::bit_cast<std::uint32_t>(static_cast<float>(v));
}
}  // namespace

std::vector<std::uint64_t> LoopState::MarshalBinary() const {
  std::vector<std::uint64_t> out = PackName(VarName, 16);
  out.push_back(FloatWord(Step));
  out.push_back(FloatWord(Start));
  out.push_back(FloatWord(Finish));
  // Negative lines are sign-extended, so -1 becomes all ones.
  out.push_back(static_cast<std::uint64_t>(Entry.Line));
  out.push_back(static_cast<std::uint64_t>(Entry.Statement));
  return out;
}

std::optional<LoopState> LoopStack::Get(int i) const {
  if (i < 0 || i >= Size()) return std::nullopt;
  return Content[static_cast<std::size_t>(i)];
}

void LoopStack::Remove(int i) {
  if (i < 0 || i >= Size()) return;
  Content.erase(Content.begin() + i);
}

std::vector<std::uint64_t> LoopStack::MarshalBinary() const {
  std::vector<std::uint64_t> out;
  // One count word plus nine per loop: two loops take 19.
  out.reserve(1 + 9 * Content.size());
  out.push_back(Content.size());
  for (const auto& l : Content) {
    auto w = l.MarshalBinary();
    out.insert(out.end(), w.begin(), w.end());
  }
  return out;
}

}  // namespace ambrel::types
