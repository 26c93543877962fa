#include <chrono>

#include "core/dialect/applesoft/statement_support.h"
#include "core/interfaces/key_wait.h"
#include "files/buffer.h"
#include "files/paths.h"

namespace ambrel::applesoft {

Error StandardCommandGET::Run(const StatementCall& c) {
  const interfaces::Caller& e = c.caller;
  auto& host = e.As<interfaces::ProcessorHost>();
  auto& ram = e.As<interfaces::SlotDisplay>();
  auto d = e.As<interfaces::SlotWiring>().GetDialect();
  for (const auto& part : e.As<interfaces::ProgramStore>().SplitOnTokenWithBrackets(
           c.tokens, *types::NewToken(types::TokenType::SEPARATOR, ",")).Content) {
    if (part.Size() == 0 || part.Content[0]->Type != types::TokenType::VARIABLE)
      return Error("SYNTAX ERROR");
    if (const std::string channel = e.As<interfaces::TextInput>().GetInChannel(); !channel.empty()) {
      // A text file open for reading gives its next byte; past the end
      // the read fails as INPUT's does.
      auto b = files::DOSFiles().DOSGET(files::GetPath(channel), files::GetFilename(channel));
      if (b.error) return Error("END OF DATA");
      AssignText(c.caller, part, std::string(1, static_cast<char>(b.bytes[0] & 0x7F)), c.scope, c.lpc);
      continue;
    }
    apple2helpers::TextShowCursor(e);
    if (!interfaces::WaitForKeyDown(ram, host, &e.As<interfaces::Pacing>(), std::chrono::milliseconds(25)))
      return Error();
    apple2helpers::TextHideCursor(e);
    int key = static_cast<int>(ram.GetMemory(kKeyboard) & 0x7F);
    ram.SetMemory(kKeyboardStrobe, 0);
    if (key == 3 && e.As<interfaces::ExecutionControl>().IsBreakable()) return Error("BREAK");
    if (d && d->IsUpperOnly() && key >= 'a' && key <= 'z') key -= 32;
    AssignText(c.caller, part, std::string(1, static_cast<char>(key)), c.scope, c.lpc);
  }
  return Error();
}

}  // namespace ambrel::applesoft
