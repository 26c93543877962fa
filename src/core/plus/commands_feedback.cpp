// `@system.feedback{}`: a full-screen form for a message to the online
// service's report store, filed as a new bug report when the user saves
// it. A message that could not be sent comes back in the next form.
#include <array>
#include <memory>
#include <string>

#include "core/dialect/applesoft/editor_statements.h"
#include "core/editor/editor.h"
#include "core/hardware/apple2helpers/layers.h"
#include "core/hardware/apple2helpers/text.h"
#include "core/plus/families.h"
#include "core/settings/settings.h"
#include "runestring/runestring.h"

namespace ambrel::plus {

namespace {

using editor::CoreEdit;

constexpr std::int32_t kQuit = 0xE081, kSave = 0xE07F, kRedo = 0xE089, kUndo = 0xE08A, kChars = 0xE075;

// The form's lines as one text: CR LF between lines, leading empty lines
// dropped.
std::string JoinedText(const CoreEdit& ed) {
  std::string out;
  for (const auto& line : ed.Content) {
    if (!out.empty()) out += "\r\n";
    runestring::RuneString r;
    r.Runes = line;
    out += r.String();
  }
  return out;
}

class PlusFeedback final : public PlusCommand, public editor::CoreEditListener {
 public:
  PlusFeedback() { Configure("VIDEOMODE", "ALTCASE{n}", 0, 1); }

  void OnEditorBegin(CoreEdit& ed) override { ed.Changed = !kept_.empty(); }
  void OnEditorExit(CoreEdit& ed) override { apple2helpers::Clearscreen(ed.Int); }
  bool OnEditorKeypress(CoreEdit& ed, std::int32_t key) override {
    if (key == 0xE00A) {
      // Shift+Insert pastes into the form, as the Paste hook does.
      editor::EditorPaste(ed);
      return true;
    }
    return applesoft::FormKey(ed, key, textMode_);
  }

 protected:
  Error Work(TokenList&) override {
    const auto full = Interpreter.Take<interfaces::FullScreen>();
    if (!full) return Error("NO FULL SCREEN");
    const interfaces::FullScreen& e = *full;
    e.As<interfaces::TextInput>().SetBuffer(runestring::RuneString());
    save_ = false;
    textMode_ = true;
    applesoft::EditorActive active(e.As<interfaces::ProcessorHost>());
    apple2helpers::MonitorPanel(e, true);
    apple2helpers::TEXTMAX(e);
    apple2helpers::Clearscreen(e);
    e.As<interfaces::TextInput>().SetIgnoreSpecial(true);
    auto ed = editor::NewCoreEdit(e, "Please enter your feedback... ", kept_, true, false);
    ed->ShowSwatch = ed->ShowColor = ed->ShowOverwrite = true;
    ed->BarFG = 15, ed->BarBG = 6, ed->BGColor = 2, ed->FGColor = 15, ed->SelBG = 2, ed->SelFG = 12;
    ed->AddHook(kQuit, "Quit", [this](CoreEdit& x) {
      x.Int.As<interfaces::SlotDisplay>().SetMemory(37, static_cast<std::uint64_t>(x.Height + x.ReservedTop));
      x.Int.As<interfaces::SlotDisplay>().SetMemory(36, 1);
      applesoft::EditorExit(x, save_, "Save and send your feedback?");
    });
    ed->AddHook(kSave, "Save", [this](CoreEdit& x) {
      save_ = true;
      x.Done();
    });
    applesoft::AddClipboardHooks(*ed, true);
    ed->AddHook(kRedo, "Redo", applesoft::RedoAndRedraw);
    ed->AddHook(kUndo, "Undo", applesoft::UndoAndRedraw);
    ed->AddHook(kChars, "Chars", applesoft::EditorChar);
    ed->EventHandler = this;
    (void)ed->Run();
    apple2helpers::MonitorPanel(e, false);
    e.As<interfaces::TextInput>().SetIgnoreSpecial(false);
    if (!save_) return {};
    const std::string text = JoinedText(*ed);
    if (Error err = applesoft::CreateFeedback(&e.As<interfaces::SlotFiles>(), "", text)) {
      kept_ = text;
      const std::string m = err.message();
      e.As<interfaces::TextOutput>().PutStr((m.rfind("Feedback not sent", 0) == 0 ? m : "Feedback not sent: " + m) + "\r\n");
      return {};
    }
    kept_.clear();
    e.As<interfaces::TextOutput>().PutStr("Your feedback has been sent...\r\n");
    return {};
  }

 private:
  bool save_ = false;
  bool textMode_ = false;
  std::string kept_;  // the text of a send that failed
};

}  // namespace

void AddFeedbackTypes(ConstructorTable& t) { t["PlusFeedback"] = Make<PlusFeedback>; }

}  // namespace ambrel::plus
