// The keyboard reporters: READWORD and READLIST read a typed line,
// READCHAR and READCHARS single keys without echo, KEYP and BUTTONP look
// at the waiting keys and the paddle buttons. Keys come as a program on
// the machine gets them: the latch at $C000 (bit 7 set while a key waits),
// taken by a store to $C010.
//
// A wait for a key ends early when the slot's run must end: Ctrl-C, a kill
// of the routine waiting, a restart or teardown of the slot.
#include <chrono>
#include <optional>

#include "core/dialect/applesoft/statement_support.h"
#include "core/dialect/logo/dialect_logo.h"
#include "core/dialect/logo/primitives.h"
#include "core/hardware/apple2helpers/text.h"
#include "core/interfaces/role_set.h"
#include "core/memory/input_view.h"
#include "core/memory/memorymap.h"

namespace ambrel::logo {

using applesoft::kKeyboard;
using applesoft::kKeyboardStrobe;
using types::NewToken;
using types::TokenList;
using types::TokenPtr;
using types::TokenType;

namespace {

constexpr int kCtrlC = 3;

// Waits until the latch holds a key; false when the wait gave up first.
bool WaitForKey(LogoDriver& drv, interfaces::SlotDisplay* e, std::chrono::milliseconds poll) {
  while (true) {
    if (drv.WaitTurn()) return false;
    if (e->GetMemory(kKeyboard) >= 128) return true;
    drv.Clock->Sleep(poll);
  }
}

// A key read without echo; Ctrl-C is reported too, and ends the run.
std::optional<std::string> ReadKey(LogoDriver& drv, interfaces::SlotDisplay* e) {
  if (!WaitForKey(drv, e, std::chrono::milliseconds(5))) return std::nullopt;
  const auto ch = static_cast<char32_t>(e->GetMemory(kKeyboard) & 0xFF7F);
  e->SetMemory(kKeyboardStrobe, 0);
  if (ch == kCtrlC) drv.KeepBreak();
  std::string out;
  utils::AppendUtf8(out, ch);
  return out;
}

// The line typed at the keyboard, echoed as it is typed. Backspace (8, or
// 127 as the Backspace key arrives) rubs out; Return or line feed ends
// the line; Ctrl-C ends it and the run, with what was typed before it.
std::string GetCRTLine(DialectLogo& d, const interfaces::Caller& e) {
  LogoDriver& drv = *d.Driver;
  auto& memory = e.As<interfaces::SlotDisplay>();
  auto& out = e.As<interfaces::TextOutput>();
  e.As<interfaces::TextInput>().SetBuffer(runestring::RuneString());
  std::string text;
  auto echo = [&](auto&& write) {
    std::lock_guard lock(*drv.OutputLock);
    write();
  };
  // The cursor is the slot's own task's: a routine reads without showing it.
  const bool cursor = !drv.Group;
  while (true) {
    e.As<interfaces::ExecutionControl>().Post();
    if (cursor) apple2helpers::TextShowCursor(e);
    const bool key = WaitForKey(drv, &memory, std::chrono::milliseconds(10));
    if (cursor) apple2helpers::TextHideCursor(e);
    if (!key) return text;
    int ch = static_cast<int>(memory.GetMemory(kKeyboard) & 127);
    memory.SetMemory(kKeyboardStrobe, 0);
    if (d.IsUpperOnly() && ch >= 'a' && ch <= 'z') ch -= 32;
    if (ch == kCtrlC) {
      memory.SetMemory(kKeyboardStrobe, 0);
      echo([&] { out.PutStr("\r\n"); });
      if (Error err = e.As<interfaces::ExecutionControl>().Halt()) {
        if (auto dialect = e.As<interfaces::SlotWiring>().GetDialect()) dialect->HandleException(e, err);
      }
      drv.KeepBreak();
      return text;
    }
    if (ch == 8 || ch == 127) {
      if (!text.empty()) {
        text.pop_back();
        echo([&] {
          out.Backspace();
          out.RealPut(' ');
          out.Backspace();
        });
      }
      continue;
    }
    if (ch == 10 || ch == 13) {
      echo([&] { out.PutStr("\r\n"); });
      return text;
    }
    echo([&] { out.RealPut(ch); });
    text += static_cast<char>(ch);
  }
}

}  // namespace

Result<TokenPtr> StandardFunctionREADWORD::Compute(const TokenList&) {
  const interfaces::Caller e = Slot();
  if (!e) return NewToken(TokenType::WORD, "");
  return NewToken(TokenType::WORD, GetCRTLine(*D, e));
}

Result<TokenPtr> StandardFunctionREADLIST::Compute(const TokenList&) {
  const interfaces::Caller e = Slot();
  TokenPtr list = NewToken(TokenType::LIST, "");
  list->List = std::make_shared<TokenList>();
  if (!e) return list;
  const std::string line = GetCRTLine(*D, e);
  for (const auto& t : D->Tokenize(runestring::Cast(line)).Content) {
    if (t->Type != TokenType::LIST) t->Type = TokenType::WORD;
    list->List->Push(t);
  }
  return list;
}

Result<TokenPtr> StandardFunctionREADCHAR::Compute(const TokenList&) {
  const interfaces::Caller e = Slot();
  auto key = e ? ReadKey(*D->Driver, &e.As<interfaces::SlotDisplay>()) : std::nullopt;
  return NewToken(TokenType::WORD, key.value_or(""));
}

Result<TokenPtr> StandardFunctionREADCHARS::Compute(const TokenList& in) {
  const interfaces::Caller e = Slot();
  std::string out;
  for (std::int64_t n = IntegerReading(in.Get(0).get()); n > 0 && e; --n) {
    auto key = ReadKey(*D->Driver, &e.As<interfaces::SlotDisplay>());
    if (!key) break;
    out += *key;
  }
  return NewToken(TokenType::WORD, out);
}

Result<TokenPtr> StandardFunctionKEYP::Compute(const TokenList&) {
  auto* e = Slot().Find<interfaces::ProcessorHost>();
  auto* mm = e ? e->GetMemoryMap() : nullptr;
  const bool waiting = mm && memory::InputView(*mm).KeyBufferSize(e->GetMemIndex()) > 0;
  return NewToken(TokenType::NUMBER, waiting ? "1" : "0");
}

// Button numbers count modulo 4 (the memory map wraps them), a negative
// one from below: -1 is button 3.
Result<TokenPtr> StandardFunctionBUTTONP::Compute(const TokenList& in) {
  auto* e = Slot().Find<interfaces::ProcessorHost>();
  auto* mm = e ? e->GetMemoryMap() : nullptr;
  const auto button = static_cast<int>(IntegerReading(in.Get(0).get()) % 4);
  const bool down = mm && memory::InputView(*mm).IntGetPaddleButton(e->GetMemIndex(), button) != 0;
  return NewToken(TokenType::NUMBER, down ? "1" : "0");
}

}  // namespace ambrel::logo
