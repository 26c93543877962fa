/*
 * Opens workspace text in a full-screen editor and feeds the saved result back to the interpreter
 * line by line. Run fetches the text and loops: EditOnce shows it and tells whether it was saved,
 * then Enter checks and executes the lines. A failing line reopens the editor on the same text
 * with the error as its subtitle. Leaving without saving ends the loop with nothing entered. The
 * steps share edit_, which holds the editor and its text between them, and save, which a key hook
 * sets.
 */
#include "core/dialect/logo/prim_edit.h"

#include <chrono>
#include <thread>

#include "assets/assets.h"
#include "core/dialect/logo/dialect_logo.h"
#include "core/hardware/apple2helpers/layers.h"
#include "core/hardware/apple2helpers/text.h"
#include "core/interfaces/role_set.h"
#include "core/memory/input_view.h"
#include "core/memory/memorymap.h"
#include "utils/text.h"

namespace ambrel::logo {

using editor::CoreEdit;

namespace {

// Key codes under which InstallHooks registers the editor's actions; each must stay distinct, or
// two actions would claim the same key.
constexpr std::int32_t kAutoIndent = 0xE071, kChars = 0xE075, kKeyHelp = 0xE078, kInsert = 0xE079,
                       kSave = 0xE07F, kQuit = 0xE081, k4080 = 0xE084, kRedo = 0xE089, kUndo = 0xE08A;

// Rebuilds the subtitle from the two flags, for example INS,IND. It therefore also replaces an
// error message that EditOnce put there.
void UpdateSubTitle(CoreEdit& ed) {
  ed.SubTitle = ed.Overwrite ? "OVR" : "INS";
  if (ed.AutoIndent) ed.SubTitle += ",IND";
}

// 40 columns with double-sized cells and four rows below, or 80 with two.
void Toggle4080(CoreEdit& ed) {
  // Read before the mode changes, so wide describes the old screen: when it is true the editor is
  // on its way to 40 columns.
  const bool wide = apple2helpers::GetColumns(ed.Int) == 80;
  if (wide) {
    apple2helpers::MODE40(ed.Int);
  } else {
    apple2helpers::TEXTMAX(ed.Int);
  }
  ed.ReservedBot = wide ? 4 : 2;
  ed.VSkip = ed.HSkip = wide ? 2 : 1;
  ed.ResetDimensions();
  ed.Display();
}

std::string Utf8(const editor::RuneLine& line) {
  runestring::RuneString s;
  s.Runes = line;
  return s.String();
}

std::vector<std::string> EditedLines(const CoreEdit& ed) {
  std::vector<std::string> lines;
  for (const auto& raw : ed.GetRawContent()) lines.push_back(Utf8(raw));
  return lines;
}

}  // namespace

void ShowKeyHelp(CoreEdit& ed, LogoDriver& drv) {
  // The page is built in, so it shows whichever file areas are mounted.
  auto page = assets::Asset("eboot/system/help/keymap.t");
  if (!page) return;
  const editor::FullScreen& e = ed.Int;
  const std::string text = utils::Unescape(std::string(page->begin(), page->end()));
  int lines = 0;
  for (std::size_t at = text.find("\r\n"); at != std::string::npos; at = text.find("\r\n", at + 2)) ++lines;
  // Centres the page by its count of CR LF pairs: 24 rows and 10 lines start at row 7. A page
  // taller than the screen starts at row 0 instead of a negative row.
  apple2helpers::Gotoxy(e, 0, std::max(0, (apple2helpers::GetRows(e) - lines) / 2));
  e.As<interfaces::TextOutput>().PutStr(text);
  memory::MemoryMap* mm = e.As<interfaces::ProcessorHost>().GetMemoryMap();
  const int slot = e.As<interfaces::ProcessorHost>().GetMemIndex();
  // Polls every 50 ms until Escape (27) arrives or the wait is cancelled. The buffer size is
  // tested first, so a key is fetched only when one is waiting. Without a memory map there are no
  // keys to read, and the wait is skipped.
  while (mm != nullptr && !drv.WaitCancelled()) {
    if (memory::InputView(*mm).KeyBufferSize(slot) > 0 &&
        memory::InputView(*mm).KeyBufferGet(slot) == 27)
      break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  // A Ctrl-C ends the page only; the editor stays open.
  if (mm != nullptr && drv.HasCBreak()) memory::InputView(*mm).KeyBufferEmpty(slot);
  apple2helpers::Clearscreen(e);
}

// The hooks keep this and a reference to d, so both must outlive the editor.
void StandardCommandEDIT::InstallHooks(CoreEdit& ed, DialectLogo& d) {
  ed.AddHook(kAutoIndent, "AInd", [](CoreEdit& x) {
    x.AutoIndent = !x.AutoIndent;
    UpdateSubTitle(x);
  });
  applesoft::AddClipboardHooks(ed, true);
  ed.AddHook(kChars, "Chars", applesoft::EditorChar);
  ed.AddHook(kKeyHelp, "KeyHelp", [&d](CoreEdit& x) { ShowKeyHelp(x, *d.Driver); });
  ed.AddHook(kInsert, "Ins", [](CoreEdit& x) {
    x.Overwrite = !x.Overwrite;
    UpdateSubTitle(x);
  });
  // Sets save before ending the editor, because EditOnce reads the flag once Run has returned.
  ed.AddHook(kSave, "Save", [this](CoreEdit& x) {
    save = true;
    x.Done();
  });
  ed.AddHook(kQuit, "Quit", [this](CoreEdit& x) { applesoft::EditorExit(x, save); });
  ed.AddHook(k4080, "40/80", Toggle4080);
  ed.AddHook(kRedo, "Redo", applesoft::RedoAndRedraw);
  ed.AddHook(kUndo, "Undo", applesoft::UndoAndRedraw);
}

bool StandardCommandEDIT::EditOnce(DialectLogo& d, const interfaces::FullScreen& e, const std::string& text,
                                   const std::string& message, int line) {
  apple2helpers::MonitorPanel(e, true);
  apple2helpers::TEXTMAX(e);
  // A Ctrl-D on the screen is a character here, not a disk command.
  e.As<interfaces::TextInput>().SetIgnoreSpecial(true);
  // The editor stays in edit_ after this method returns, since Run still has to read the edited
  // lines from it.
  edit_ = editor::NewCoreEdit(e, "", text, true, !message.empty());
  CoreEdit& ed = *edit_;
  ed.Title = "EDIT (BASIC)";
  ed.AutoIndent = true;
  ed.ShowSwatch = false;
  UpdateSubTitle(ed);
  if (!message.empty()) ed.SubTitle = message;
  ed.BarFG = 15, ed.BarBG = 3, ed.FGColor = 15, ed.BGColor = 0, ed.SelBG = 5;
  InstallHooks(ed, d);
  ed.EventHandler = &listener_;
  if (line > 0) ed.GotoLine(line);
  // Cleared for each round; otherwise a save from the previous round would make a plain quit count
  // as saved.
  save = false;
  const int run = ed.Run();
  e.As<interfaces::TextInput>().SetIgnoreSpecial(false);
  return run >= 0 && save;
}

StandardCommandEDIT::Failure StandardCommandEDIT::Enter(DialectLogo& d, const interfaces::LineEntry& e,
                                                        const std::vector<std::string>& lines) {
  // All lines are checked before the first one runs, so a syntax error anywhere leaves the
  // workspace as it was.
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (Error err = d.SyntaxValid(lines[i])) return {static_cast<int>(i), err.message()};
  }
  // Run as typed, the definitions without their DEFINED lines and the
  // errors kept for the editor rather than printed.
  d.SaveState();
  d.SetSilentDefines(true);
  const bool quiet = d.SuppressError;
  d.SuppressError = true;
  // A negative line means success. The loop below relies on a new Failure starting that way, and
  // stops as soon as a line number is filled in.
  Failure failed;
  for (std::size_t i = 0; i < lines.size() && failed.line < 0; ++i) {
    if (Error err = d.Parse(e, lines[i])) failed = {static_cast<int>(i), err.message()};
  }
  d.SuppressError = quiet;
  d.SetSilentDefines(false);
  d.RestoreState();
  return failed;
}

Error StandardCommandEDIT::Run(DialectLogo& d, const interfaces::Caller& e, const types::TokenList& args) {
  if (!e) return {};
  // The editor draws, reads keys and offers the freeze and recording entries.
  const auto screen = interfaces::FullScreen::Of(e.As<interfaces::ProcessorHost>());
  if (!screen) return {};
  applesoft::EditorActive active(e.As<interfaces::ProcessorHost>());
  // No routine draws or changes the workspace while the editor is open.
  (void)d.Driver->KillAllCoroutines();
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  e.As<interfaces::TextInput>().SetBuffer(runestring::RuneString());
  std::string name;
  // A leading quote is removed, so "SQUARE asks for SQUARE. Without an argument the name stays
  // empty.
  if (!args.Content.empty() && args.Content[0]) name = utils::TrimLeft(args.Content[0]->Content, "\"");
  std::string text = utils::Join(d.GetWorkspaceBody(false, name), "\r\n");
  std::string message;
  int line = 0;
  // After a failure the next round starts from the lines the user typed, not from the workspace,
  // so no edits are lost. The lines are copied out first because EditOnce replaces edit_.
  while (EditOnce(d, *screen, text, message, line)) {
    const auto lines = EditedLines(*edit_);
    const Failure failed = Enter(d, e, lines);
    if (failed.line < 0) break;
    apple2helpers::BeepError(e);
    text = utils::Join(lines, "\r\n");
    message = failed.message;
    line = failed.line;
  }
  edit_.reset();
  // Each round of EditOnce switches the panel on, and this one call after the loop switches it
  // off.
  apple2helpers::MonitorPanel(e, false);
  return {};
}

}  // namespace ambrel::logo
