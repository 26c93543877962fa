// The text settings: SETCURSOR (through the zero page's cursor bytes, as a
// program on the machine moves it), SETTEXTCOLOR, SETTEXTSIZE (SETTS),
// SETWIDTH, SETTEXTFONT, SETPROMPTSTRING and SETPROMPTCOLOR. Those that
// change the text screen do it under the slot's output lock, as printing
// does: a routine may set them while the typed line prints.
#include "core/dialect/logo/dialect_logo.h"
#include "core/dialect/logo/primitives.h"
#include "core/hardware/apple2helpers/layers.h"
#include "core/interfaces/role_set.h"
#include "core/interpreter/vm.h"
#include "core/settings/settings.h"
#include "core/types/textbuffer.h"

namespace ambrel::logo {

using types::TokenList;
using types::TokenPtr;
using types::TokenType;

namespace {

// The one value a setting takes: no list.
Result<TokenPtr> OneValue(DialectLogo& d, const interfaces::Caller& e, const TokenList& args) {
  auto v = EvalInputs(d, e, args);
  if (!v) return v.error();
  if ((*v)->Type == TokenType::LIST) return Error("I NEED A VALUE");
  return *v;
}

// Two or more values, given apart or as one list.
Result<TokenList> Values(DialectLogo& d, const interfaces::Caller& e, const TokenList& args,
                         bool exact) {
  auto v = EvalInputs(d, e, args);
  if (!v) return v.error();
  const TokenList items = (*v)->Type == TokenType::LIST ? Members(*v) : TokenList();
  if (exact ? items.Size() != 2 : items.Size() < 2) return Error("I NEED 2 VALUES");
  return items;
}

}  // namespace

Error StandardCommandSETCURSOR::Run(DialectLogo& d, const interfaces::Caller& e, const TokenList& args) {
  if (args.Content.empty()) return Error("I NEED A VALUE");
  auto xy = Values(d, e, args, false);
  if (!xy) return xy.error();
  if (!e) return {};
  std::lock_guard lock(*d.Driver->OutputLock);
  auto& memory = e.As<interfaces::SlotDisplay>();
  memory.SetMemory(36, static_cast<std::uint64_t>(IntegerReading(xy->Get(0).get())));
  memory.SetMemory(37, static_cast<std::uint64_t>(IntegerReading(xy->Get(1).get())));
  return {};
}

Error StandardCommandSETTEXTCOLOR::Run(DialectLogo& d, const interfaces::Caller& e,
                                       const TokenList& args) {
  auto colours = Values(d, e, args, true);
  if (!colours) return colours.error();
  if (!e) return {};
  std::lock_guard lock(*d.Driver->OutputLock);
  // Colours count modulo 16, negative ones from below (-1 is 15).
  auto colour = [](const TokenPtr& t) { return static_cast<std::uint64_t>(((IntegerReading(t.get()) % 16) + 16) % 16); };
  auto& text = apple2helpers::TEXT(e);
  text.FGColor = colour(colours->Get(0));
  text.BGColor = colour(colours->Get(1));
  return {};
}

Error StandardCommandSETTEXTSIZE::Run(DialectLogo& d, const interfaces::Caller& e, const TokenList& args) {
  auto v = EvalInputs(d, e, args);
  if (!v) return v.error();
  if (!(*v)->IsIn({TokenType::NUMBER, TokenType::INTEGER, TokenType::BOOLEAN})) return Error("I NEED A VALUE");
  std::lock_guard lock(*d.Driver->OutputLock);
  if (e) apple2helpers::TEXT(e).Font = static_cast<types::TextSize>(IntegerReading(v->get()));
  return {};
}

Error StandardCommandSETTEXTWIDTH::Run(DialectLogo& d, const interfaces::Caller& e, const TokenList& args) {
  auto v = OneValue(d, e, args);
  if (!v) return v.error();
  if (!e) return {};
  std::lock_guard lock(*d.Driver->OutputLock);
  if ((*v)->Content == "40") apple2helpers::TEXT40(e);
  if ((*v)->Content == "80") apple2helpers::TEXT80(e);
  return {};
}

// A font of the slot's list, loaded by the slot's machine; one out of the
// list, or one that does not load, changes nothing.
Error StandardCommandTEXTFONT::Run(DialectLogo& d, const interfaces::Caller& e, const TokenList& args) {
  auto v = OneValue(d, e, args);
  if (!v) return v.error();
  if (!e) return {};
  auto& host = e.As<interfaces::ProcessorHost>();
  const int slot = host.GetMemIndex();
  if (slot < 0 || slot >= settings::kSlots) return {};
  const auto fonts = settings::SlotFonts[static_cast<std::size_t>(slot)].Get();
  const std::int64_t n = IntegerReading(v->get());
  if (n < 0 || n >= static_cast<std::int64_t>(fonts.size())) return {};
  const std::vector<std::any> name{fonts[static_cast<std::size_t>(n)]};
  // The slot's own driver runs on the machine's loop, which carries the
  // load out at once; a routine asks the loop and waits a moment.
  if (auto* vm = dynamic_cast<interpreter::VM*>(host.VM()); vm && !d.Driver->Group) {
    (void)vm->Perform("vm.hud.loadfont", name);
  } else if (host.VM()) {
    (void)host.VM()->ExecuteRequestWithin("vm.hud.loadfont", name, std::chrono::seconds(1));
  }
  return {};
}

Error StandardCommandPROMPTSTRING::Run(DialectLogo& d, const interfaces::Caller& e, const TokenList& args) {
  auto v = OneValue(d, e, args);
  if (!v) return v.error();
  std::lock_guard lock(*d.Driver->OutputLock);
  if (e) e.As<interfaces::TextInput>().SetPrompt((*v)->Content);
  return {};
}

Error StandardCommandPROMPTCOLOR::Run(DialectLogo& d, const interfaces::Caller& e, const TokenList& args) {
  auto v = OneValue(d, e, args);
  if (!v) return v.error();
  if (!e) return {};
  const std::int64_t n = IntegerReading(v->get());
  std::lock_guard lock(*d.Driver->OutputLock);
  auto& input = e.As<interfaces::TextInput>();
  input.SetPromptColor(n == -1 ? 15 : static_cast<int>(n & 15));
  input.SetUsePromptColor(n != -1);
  return {};
}

}  // namespace ambrel::logo
