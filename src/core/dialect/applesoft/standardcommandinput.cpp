#include <chrono>
#include <thread>

#include "core/dialect/applesoft/statement_support.h"
#include "core/interfaces/producable.h"
#include "core/interfaces/vm.h"
#include "core/interpreter/runtime_cells.h"
#include "core/memory/input_view.h"
#include "core/memory/memorymap.h"
#include "files/buffer.h"
#include "files/paths.h"

namespace ambrel::applesoft {

namespace {

constexpr int kInterruptRequest = 760650;
constexpr int kRestartRequest = 760651;

bool Requested(interfaces::ProcessorHost* e, int word) {
  auto* mm = e->GetMemoryMap();
  return mm != nullptr && mm->ReadGlobal(e->GetMemIndex(), word) != 0;
}

bool Dying(interfaces::ProcessorHost* e) { return e->VM() != nullptr && e->VM()->IsDying(); }

}  // namespace

Error StandardCommandINPUT::Run(const StatementCall& c) {
  const interfaces::Caller& e = c.caller;
  FileMode = !e.As<interfaces::TextInput>().GetFeedBuffer().empty();
  Break = false;
  promptString = "?";
  types::TokenList vars = c.tokens;
  const int sep = c.tokens.IndexOfN(0, types::TokenType::SEPARATOR, "");
  if (sep > 0 && c.tokens.Content[0]->Type == types::TokenType::STRING) {
    types::TokenList prompt = c.tokens.SubList(0, sep + 1);
    prompt.Open = true;
    auto v = e.As<interfaces::SlotWiring>().GetDialect()->ParseTokensForResult(c.caller, prompt);
    if (!v.ok()) return v.error();
    promptString = (*v)->Content;
    vars = c.tokens.SubList(sep + 1, c.tokens.Size());
  }
  if (vars.Size() == 0) return Error("SYNTAX ERROR");
  const std::string prompt = promptString;
  const auto parts =
      e.As<interfaces::ProgramStore>().SplitOnTokenWithBrackets(
          vars, *types::NewToken(types::TokenType::SEPARATOR, ","));
  for (const auto& part : parts.Content)
    if (part.Size() == 0 || part.Content[0]->Type != types::TokenType::VARIABLE)
      return Error("SYNTAX ERROR");
  // An answer that is no number for a number variable is asked again, the
  // whole statement over, as the machine does.
  for (bool again = true; again && !Break;) {
    again = false;
    promptString = prompt;
    std::string pending;
    for (const auto& part : parts.Content) {
      if (Break) break;
      if (pending.empty()) {
        auto line = GetLine(e);
        if (!line.ok()) return line.error();
        pending = *line;
      }
      if (Requested(&e.As<interfaces::ProcessorHost>(), kRestartRequest)) {
        (void)e.As<interfaces::ExecutionControl>().Halt();
        return Error();
      }
      if (Break) break;
      std::string value;
      const auto comma = pending.find(',');
      if (!IgnoreComma && comma != std::string::npos) {
        value = pending.substr(0, comma);
        pending = pending.substr(comma + 1);
      } else {
        value = pending;
        pending.clear();
      }
      const bool isString = part.Content[0]->Content.find('$') != std::string::npos;
      if (!isString && !ReadsAsNumber(value)) {
        e.As<interfaces::TextOutput>().PutStr("?REENTER\r\n");
        again = true;
        break;
      }
      AssignText(c.caller, part, value, c.scope, c.lpc);
      promptString = "?";
    }
  }
  return Error();
}

Result<std::string> StandardCommandINPUT::GetLine(const interfaces::StatementRoles& e) {
  if (!e.As<interfaces::TextInput>().GetInChannel().empty())
    return GetFileLine(&e.As<interfaces::TextInput>());
  return GetCRTLine(e);
}

Result<std::string> StandardCommandINPUT::GetFileLine(interfaces::TextInput* e) {
  const std::string channel = e->GetInChannel();
  auto field = files::DOSFiles().DOSINPUT(files::GetPath(channel), files::GetFilename(channel));
  // Past the last field the read fails as the machine's does, so that a
  // program's ONERR loop over a file ends (error 5 at $DE).
  if (field.error && field.bytes.empty()) return Error("END OF DATA");
  return std::string(field.bytes.begin(), field.bytes.end());
}

std::string StandardCommandINPUT::GetCRTLine(const interfaces::StatementRoles& slot) {
  auto* host = &slot.As<interfaces::ProcessorHost>();
  auto& in = slot.As<interfaces::TextInput>();
  auto& out = slot.As<interfaces::TextOutput>();
  auto& memory = slot.As<interfaces::SlotDisplay>();
  auto& run = slot.As<interfaces::ExecutionControl>();
  in.SetBuffer(runestring::RuneString());
  out.PutStr(promptString);
  promptString = "?";
  std::function<void(int)> post;
  if (auto* p = slot.As<interfaces::SlotWiring>().GetProducer())
    post = p->GetMemoryCallback(host->GetMemIndex());
  const int rate = std::max(1, static_cast<int>(interpreter::PasteSpeed));
  const auto interval = std::chrono::nanoseconds(1'000'000'000 / rate);
  auto last = std::chrono::steady_clock::now();
  std::string text;
  auto* mm = host->GetMemoryMap();
  while (true) {
    run.Post();
    apple2helpers::TextShowCursor(slot);
    if (post) post(host->GetMemIndex());
    while (memory.GetMemory(kKeyboard) < 128) {
      if (Requested(host, kInterruptRequest)) return text;
      if (Requested(host, kRestartRequest) || Dying(host)) return {};
      auto paste = in.GetPasteBuffer();
      if (!paste.Runes.empty() && std::chrono::steady_clock::now() - last > interval && mm) {
        const char32_t ch = paste.Runes.front();
        paste.Runes.erase(paste.Runes.begin());
        in.SetPasteBuffer(paste);
        memory::InputView(*mm).KeyBufferAddNoRedirect(host->GetMemIndex(),
                                                      static_cast<memory::Word>(ch));
        last = std::chrono::steady_clock::now();
        continue;
      }
      host->WaitForWorld();
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    apple2helpers::TextHideCursor(slot);
    int key = static_cast<int>(memory.GetMemory(kKeyboard) & 0x7F);
    memory.SetMemory(kKeyboardStrobe, 0);
    auto d = slot.As<interfaces::SlotWiring>().GetDialect();
    if (d && d->IsUpperOnly() && key >= 'a' && key <= 'z') key -= 32;
    if (key == 3) {
      if (!run.IsBreakable()) continue;
      memory.SetMemory(kKeyboardStrobe, 0);
      out.PutStr("\r\n");
      if (auto err = run.Halt(); err && d) d->HandleException(slot, err);
      Break = true;
      return text;
    }
    if (key == 10 || key == 13) {
      out.PutStr("\r\n");
      return text;
    }
    if (key == 127) {
      if (!text.empty()) {
        text.pop_back();
        out.Backspace();
        out.PutStr(" ");
        out.Backspace();
      }
    } else {
      out.RealPut(Masked ? '*' : key);
      text += static_cast<char>(HighChars ? key + 128 : key);
    }
    if (post) post(host->GetMemIndex());
  }
}

}  // namespace ambrel::applesoft
