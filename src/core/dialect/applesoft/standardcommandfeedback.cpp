#include <atomic>
#include <chrono>
#include <climits>

#include "core/dialect/applesoft/editor_statements.h"
#include "core/dialect/applesoft/statement_support.h"
#include "host/clipboard.h"
#include "utils/numbers.h"

namespace ambrel::applesoft {

using editor::CoreEdit;
using types::NewToken;
using types::TokenType;

namespace {

std::atomic<FeedbackClient*> client{nullptr};

constexpr std::int32_t kQuit = 0xE081, kSave = 0xE07F, kRedo = 0xE089, kUndo = 0xE08A,
                       kChars = 0xE075, kKeyHelp = 0xE078;

}  // namespace

void SetFeedbackClient(FeedbackClient* c) { client.store(c); }

Error CreateFeedback(interfaces::SlotFiles* e, const std::string& summary, const std::string& text) {
  FeedbackClient* c = client.load();
  if (c == nullptr) return Error("Feedback not sent: no online service");
  core::BugReport r;
  const std::string user = c->Username();
  r.Summary = summary.empty() ? "Feedback from " + user : summary;
  const std::string disk = e->GetDiskImage();
  r.Body = disk.empty() ? text : "Disk image: " + disk + "\r\n" + text;
  r.Creator = user;
  r.Created = std::chrono::duration_cast<std::chrono::seconds>(
                  std::chrono::system_clock::now().time_since_epoch())
                  .count();
  auto record = e->GetFileRecord();
  r.Filepath = record["FilePath"];
  r.Filename = record["FileName"];
  return c->CreateUpdateBug(r);
}

// FEEDBACK [line]: a form for a message to the online service; Save sends
// it with the names of the slot's disk and of the program loaded last.
Error StandardCommandFEEDBACK::Run(const StatementCall& c) {
  const interfaces::Caller& e = c.caller;
  auto& input = e.As<interfaces::TextInput>();
  auto& output = e.As<interfaces::TextOutput>();
  input.SetBuffer(runestring::RuneString());
  int line = 0;
  if (c.tokens.Size() > 0) {
    std::string arg;
    for (const auto& t : c.tokens.Content) arg += t->Content;
    types::TokenList tokens;
    const bool number = !arg.empty() && arg.find_first_not_of("0123456789") == std::string::npos &&
                        arg.find_first_not_of('0') != std::string::npos;
    tokens.Push(NewToken(number ? TokenType::NUMBER : TokenType::STRING, arg));
    if (auto d = e.As<interfaces::SlotWiring>().GetDialect()) {
      auto v = d->ParseTokensForResult(c.caller, tokens);
      if (v.ok() && (*v)->IsIn({TokenType::NUMBER, TokenType::INTEGER}) && (*v)->AsNumeric() > 0)
        line = utils::WholeInRange<int>((*v)->AsNumeric()).value_or(INT_MAX);  // past the end: the last
    }
  }
  save_ = false;
  EditorActive active(e.As<interfaces::ProcessorHost>());
  apple2helpers::MonitorPanel(e, true);
  apple2helpers::TEXTMAX(e);
  apple2helpers::Clearscreen(e);
  input.SetIgnoreSpecial(true);
  auto full = e.Roles().Take<interfaces::FullScreen>();
  if (!full) return Error("NO FULL SCREEN");
  auto ed = editor::NewCoreEdit(*full, "Please enter your feedback... ", "", true, false);
  ed->ShowSwatch = ed->ShowColor = ed->ShowOverwrite = true;
  ed->BarFG = 15, ed->BarBG = 6, ed->FGColor = 15, ed->BGColor = 2, ed->SelFG = 12, ed->SelBG = 2;
  ed->AddHook(kQuit, "Quit", [this](CoreEdit& x) { EditorExit(x, save_, "Save and send your feedback?"); });
  ed->AddHook(kSave, "Save", [this](CoreEdit& x) {
    save_ = true;
    x.Done();
  });
  AddClipboardHooks(*ed, true);
  ed->AddHook(kRedo, "Redo", RedoAndRedraw);
  ed->AddHook(kUndo, "Undo", UndoAndRedraw);
  ed->AddHook(kChars, "Chars", EditorChar);
  ed->AddHook(kKeyHelp, "KeyHelp", ShowKeymap);
  ed->EventHandler = this;
  if (line > 0) ed->GotoLine(line);
  const int run = ed->Run();
  apple2helpers::MonitorPanel(e, false);
  input.SetIgnoreSpecial(false);
  if (run < 0 || !save_) return {};
  // The message as typed: the editor's colour codes are its own.
  if (Error err = CreateFeedback(&e.As<interfaces::SlotFiles>(), "", ed->GetPlainText())) {
    output.PutStr(err.message() + "\r\n");
    return {};
  }
  output.PutStr("Your feedback has been sent...\r\n");
  return {};
}

bool StandardCommandFEEDBACK::OnEditorKeypress(CoreEdit& ed, std::int32_t key) {
  if (key == 0xE00A) {
    // Shift+Insert: the clipboard goes to the command line, not the form.
    ed.Int.As<interfaces::TextInput>().SetBuffer(runestring::Cast(host::ReadClipboard()));
    return true;
  }
  return FormKey(ed, key, true);
}

void StandardCommandFEEDBACK::OnEditorExit(CoreEdit& ed) { apple2helpers::Clearscreen(ed.Int); }

}  // namespace ambrel::applesoft
