/*
 * Runs the full-screen editor on the stored program or on a text file, chosen by whether the
 * argument evaluates to a number. Run settles that in textMode and textFile, then EditFile or
 * EditProgram builds the CoreEdit, installs the key hooks and stays in the editor's own loop.
 * Hooks report back through the save member and Done, and the text is written back only after that
 * loop has returned with save set. The same object is the editor's event handler, so keys and
 * mouse events come back to it while the loop runs.
 */
#include <algorithm>
#include <chrono>
#include <thread>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <functional>
#include <optional>
#include <vector>

#include "core/dialect/applesoft/editor_statements.h"
#include "core/dialect/applesoft/file_statements.h"
#include "core/dialect/applesoft/statement_support.h"
#include "core/interpreter/runtime_cells.h"
#include "core/memory/input_view.h"
#include "core/memory/memorymap.h"
#include "core/settings/render_switches.h"
#include "core/types/textbuffer.h"
#include "files/autosave.h"
#include "files/files.h"
#include "files/filetypes.h"
#include "files/paths.h"
#include "fmt/console.h"
#include "utils/numbers.h"

namespace ambrel::applesoft {

using editor::CoreEdit;
using types::NewToken;
using types::TokenType;

namespace {

// These codes lie in Unicode's private use area, so an ordinary typed character cannot be mistaken
// for a command.
constexpr std::int32_t kQuit = 0xE081, kAutoIndent = 0xE071, kSave = 0xE07F, kRedo = 0xE089,
                       kUndo = 0xE08A, kInsert = 0xE079, k4080 = 0xE084, kChars = 0xE075,
                       kKeyHelp = 0xE078, kForeground = 0xE076, kBackground = 0xE072,
                       kKill = 0xE07B, kUnkill = 0xE085, kCutSel = 0xE088, kPaste = 0xE086,
                       kSelect = 0xE083, kCopy = 0xE073, kWhere = 0xE087;

// The text of a runes line as UTF-8.
std::string Utf8(const editor::RuneLine& line) {
  runestring::RuneString s;
  s.Runes = line;
  return s.String();
}

// An integer literal in any of the usual bases ("12", "$1F", "0x1F",
// "0o17", "0b101"), or none.
std::optional<std::int64_t> IntegerLiteral(const std::string& text) {
  std::string t = utils::ToLower(text);
  int base = 10;
  if (utils::HasPrefix(t, "$")) t = t.substr(1), base = 16;
  else if (utils::HasPrefix(t, "0x")) t = t.substr(2), base = 16;
  else if (utils::HasPrefix(t, "0o")) t = t.substr(2), base = 8;
  else if (utils::HasPrefix(t, "0b")) t = t.substr(2), base = 2;
  // A prefix with no digits after it, such as "$" alone, is no number.
  if (t.empty()) return std::nullopt;
  // strtoll reports overflow through errno and never sets it to zero itself, so an old error would
  // look like a new one.
  errno = 0;
  char* end = nullptr;
  const long long v = std::strtoll(t.c_str(), &end, base);
  // strtoll stops at the first bad character and accepts a sign, so both are tested here: "12ab"
  // and "-5" give none, and Run then takes them as strings.
  if (errno != 0 || end == nullptr || *end != '\0' || t[0] == '-' || t[0] == '+') return std::nullopt;
  return v;
}

void UpdateSubTitle(CoreEdit& ed) {
  ed.SubTitle = ed.Overwrite ? "OVR" : "INS";
  if (ed.AutoIndent) ed.SubTitle += ",IND";
}

void EditorToggle4080(CoreEdit& ed) {
  if (apple2helpers::GetColumns(ed.Int) == 80) {
    apple2helpers::MODE40(ed.Int);
    ed.ReservedBot = 4;
    ed.VSkip = 2, ed.HSkip = 2;
  } else {
    apple2helpers::TEXTMAX(ed.Int);
    ed.ReservedBot = 2;
    ed.VSkip = 1, ed.HSkip = 1;
  }
  // Comes after the mode and margin changes above, so that the editor is laid out and redrawn for
  // the new screen.
  ed.ResetDimensions();
  ed.Display();
}

// Shows the 16 colours as blank cells on their own background. Callers take a negative result as
// no choice and keep the colour they had.
int GetColor(CoreEdit& ed, const std::string& prompt) {
  std::vector<editor::GridItem> items;
  for (int c = 0; c < 16; ++c) items.push_back({15, c, c, "  "});
  const int r = ed.GridChooser(prompt, items, 22, 9, 4, 2);
  apple2helpers::Clearscreen(ed.Int);
  return r;
}

// A line the program editor gives back to line entry: a numbered line or
// a ":" line that continues the one before. Anything else would run as a
// direct command.
bool ProgramLine(const std::string& line) {
  const std::string t = utils::TrimLeft(line);
  return !t.empty() && ((t[0] >= '0' && t[0] <= '9') || t[0] == ':');
}

}  // namespace

// Sets DisableMetaMode for the slot as long as the object lives, so that each way out of Run, the
// error returns included, switches it back. A slot number outside the table is left alone in both
// places, since indexing with it would run past the end.
EditorActive::EditorActive(interfaces::ProcessorHost& e) : slot_(e.GetMemIndex()) {
  if (slot_ >= 0 && slot_ < settings::kSlots) interpreter::DisableMetaMode[static_cast<std::size_t>(slot_)] = true;
}
EditorActive::~EditorActive() {
  if (slot_ >= 0 && slot_ < settings::kSlots) interpreter::DisableMetaMode[static_cast<std::size_t>(slot_)] = false;
}

void EachLabelledStatement(interfaces::ProgramStore* e,
                           const std::function<void(const std::string&, const types::TokenList&, bool)>& fn) {
  types::Algorithm& code = e->GetCode();
  const auto keys = code.GetSortedKeys();
  const std::size_t width = keys.empty() ? 1 : std::to_string(keys.back()).size();
  for (const auto n : keys) {
    auto line = code.Get(n);
    if (!line) continue;
    for (std::size_t i = 0; i < line->Content.size(); ++i) {
      const std::string label = i == 0 ? std::to_string(n) : ":";
      fn(std::string(width > label.size() ? width - label.size() : 0, ' ') + label, line->Content[i],
         i + 1 == line->Content.size());
    }
  }
}

// Gives each statement a row of its own, with a blank row after each program line. EditProgram
// reads this layout back, so the labels must stay in the form ProgramLine accepts: digits or a
// colon after leading blanks.
std::string ProgramListing(interfaces::ProgramStore* e) {
  std::string out;
  EachLabelledStatement(e, [&](const std::string& label, const types::TokenList& s, bool last) {
    out += label + "  " + e->TokenListAsString(s) + "\r\n";
    if (last) out += "\r\n";
  });
  return out;
}

// Leaves at once when nothing has changed, otherwise asks. Yes sets save and leaves, No only
// leaves, and Cancel does neither, so the editor stays open. The flag is set but never cleared
// here, so the caller has to reset it before each use.
void EditorExit(CoreEdit& ed, bool& save, const std::string& prompt) {
  if (!ed.Changed) {
    ed.Done();
    return;
  }
  // The choices write to this function's locals by reference, so the chosen hook has to be run
  // before it returns.
  editor::HookMap choices;
  bool yes = false, leave = false;
  choices[static_cast<std::int32_t>('Y')] = {'Y', "Yes", [&](CoreEdit&) { yes = leave = true; }};
  choices[static_cast<std::int32_t>('N')] = {'N', "No", [&](CoreEdit&) { leave = true; }};
  choices[static_cast<std::int32_t>('C')] = {'C', "Cancel", [](CoreEdit&) {}};
  auto hook = ed.Choice(prompt, choices);
  if (!hook) {  // the slot goes away
    ed.Done();
    return;
  }
  hook->Hook(ed);
  if (yes) save = true;
  if (leave) ed.Done();
  apple2helpers::Clearscreen(ed.Int);
}

// Offers the 128 codes from 1024 to 1151; EditorChar takes a negative result as no choice.
int GetCharacter(CoreEdit& ed, const std::string& prompt) {
  std::vector<editor::GridItem> items;
  const int bg = settings::HighContrast.load() ? 0 : 2;
  for (int code = 1024; code < 1152; ++code) {
    runestring::RuneString glyph;
    glyph.Runes.push_back(code);
    items.push_back({15, bg, code, glyph.String()});
  }
  const int r = ed.GridChooser(prompt, items, 22, 4, 3, 2);
  apple2helpers::Clearscreen(ed.Int);
  return r;
}

void EditorChar(CoreEdit& ed) {
  const int code = GetCharacter(ed, "Character:");
  if (code < 0) return;
  if (ed.Overwrite) {
    ed.CursorOverwriteChar(code);
  } else {
    ed.CursorInsertChar(code);
  }
}

void ShowKeymap(CoreEdit& ed) {
  auto r = files::Files().ReadBytesViaProvider("/system/help", "keymap.t");
  if (r.error) return;
  const editor::FullScreen& e = ed.Int;
  const std::string text = utils::Unescape(std::string(r.record.Content.begin(), r.record.Content.end()));
  int lines = 0;
  for (std::size_t at = text.find("\r\n"); at != std::string::npos; at = text.find("\r\n", at + 2)) ++lines;
  // Centres the page by its count of line ends: 10 lines on 24 rows start at row 7, and a page
  // taller than the screen starts at row 0.
  apple2helpers::Gotoxy(e, 0, std::max(0, (apple2helpers::GetRows(e) - lines) / 2));
  e.As<interfaces::TextOutput>().PutStr(text);
  interfaces::ProcessorHost& host = e.As<interfaces::ProcessorHost>();
  memory::MemoryMap* mm = host.GetMemoryMap();
  // Without a memory map there is no key buffer to wait on, so the loop is not entered.
  if (mm == nullptr) return;
  // Polls every 50 milliseconds until ESC (27) is read or the editor is dying; other keys do not
  // end the wait. The size is tested first, so the buffer is read only when it holds a key.
  while (!ed.Dying()) {
    e.As<interfaces::Pacing>().ParkWhileStopped();
    if (memory::InputView(*mm).KeyBufferSize(host.GetMemIndex()) > 0 &&
        memory::InputView(*mm).KeyBufferGet(host.GetMemIndex()) == 27)
      break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  apple2helpers::Clearscreen(e);
}

void UndoAndRedraw(CoreEdit& ed) {
  editor::EditorUndo(ed);
  apple2helpers::Clearscreen(ed.Int);
}

void RedoAndRedraw(CoreEdit& ed) {
  editor::EditorRedo(ed);
  apple2helpers::Clearscreen(ed.Int);
}

StandardCommandEDIT::StandardCommandEDIT() {
  NoTokens = true;
  ImmediateMode = true;
}

// Kill, Unkill, Cut and Paste change the text, so a view that may not be edited gets only Select,
// Copy and Where.
void AddClipboardHooks(CoreEdit& ed, bool editable) {
  if (editable) {
    ed.AddHook(kKill, "Kill", editor::EditorCut);
    ed.AddHook(kUnkill, "Unkill", editor::EditorUncut);
    ed.AddHook(kCutSel, "Cut", editor::EditorCutSel);
    ed.AddHook(kPaste, "Paste", editor::EditorPaste);
  }
  ed.AddHook(kSelect, "Select", editor::EditorSelect);
  ed.AddHook(kCopy, "Copy", editor::EditorCopy);
  ed.AddHook(kWhere, "Where", editor::EditorFind);
}

// The hooks capture this, so the object must outlive the editor's loop. Set textMode and richText
// before the call: they decide here, once, whether the colour hooks are added.
void StandardCommandEDIT::InstallHooks(CoreEdit& ed, bool editable) {
  ed.AddHook(kQuit, "Quit", [this](CoreEdit& x) { EditorExit(x, save); });
  AddClipboardHooks(ed, editable);
  if (editable) {
    ed.AddHook(kAutoIndent, "AInd", [](CoreEdit& x) {
      x.AutoIndent = !x.AutoIndent;
      UpdateSubTitle(x);
    });
    // Only marks the text for saving and ends the loop; the write is done by EditFile or
    // EditProgram after Run returns.
    ed.AddHook(kSave, "Save", [this](CoreEdit& x) {
      save = true;
      x.Done();
    });
    ed.AddHook(kRedo, "Redo", RedoAndRedraw);
    ed.AddHook(kUndo, "Undo", UndoAndRedraw);
    ed.AddHook(kInsert, "Ins", [](CoreEdit& x) {
      x.Overwrite = !x.Overwrite;
      UpdateSubTitle(x);
    });
    ed.AddHook(kChars, "Chars", EditorChar);
    ed.AddHook(kKeyHelp, "KeyHelp", ShowKeymap);
    if (textMode && richText) {
      ed.AddHook(kForeground, "FgCol", [](CoreEdit& x) {
        if (const int c = GetColor(x, "Foreground:"); c >= 0) x.InsFGColor = c;
      });
      ed.AddHook(kBackground, "BgCol", [](CoreEdit& x) {
        if (const int c = GetColor(x, "Background:"); c >= 0) x.InsBGColor = c;
      });
    }
  }
  ed.AddHook(k4080, "40/80", EditorToggle4080);
}

// Handles the keys that work without a hook. Colour keys carry their value in the low digits:
// 0xE105 sets foreground 5, 0xE11A background 10 and 0xE123 shade 3. True is returned for these
// only; deleting a line and switching overwrite act but return false.
bool FormKey(CoreEdit& ed, std::int32_t key, bool colours) {
  if (key == 0xE009) {
    ed.DeleteCurrentLine();
    ed.Changed = true;
    return false;
  }
  if (key == 0xE008) {
    ed.Overwrite = !ed.Overwrite;
    return false;
  }
  if (!colours) return false;
  if (key >= 0xE100 && key <= 0xE10F) {
    ed.InsFGColor = key - 0xE100;
  } else if (key >= 0xE110 && key <= 0xE11F) {
    ed.InsBGColor = key - 0xE110;
  } else if (key >= 0xE120 && key <= 0xE127) {
    ed.Shade = key & 7;
  } else {
    return false;
  }
  return true;
}

// ESC is used up here only while a selection is open, which it drops. For a program textMode is
// false, so the colour swap and the colour keys of FormKey have no effect.
bool StandardCommandEDIT::OnEditorKeypress(CoreEdit& ed, std::int32_t key) {
  if (key == 27 && ed.SelMode) {
    ed.SelMode = false;
    return true;
  }
  if (textMode && key == 0xE01E) {
    std::swap(ed.FGColor, ed.BGColor);
    return true;
  }
  return FormKey(ed, key, textMode);
}

void StandardCommandEDIT::OnEditorExit(CoreEdit& ed) { apple2helpers::Clearscreen(ed.Int); }

void StandardCommandEDIT::OnMouseMove(CoreEdit& ed, int x, int y) {
  if (!ed.MBL) return;
  // A drag selects from where the cursor stood.
  if (!ed.SelMode) editor::EditorSelect(ed);
  const int line = y + ed.Voffset - 1;
  if (line < 0 || line >= static_cast<int>(ed.Content.size())) return;
  // Moved by steps, so that the selection's end follows.
  ed.GotoLine(line);
  ed.GotoColumn(x + ed.Hoffset);
  ed.Display();
}

void StandardCommandEDIT::OnMouseClick(CoreEdit& ed, bool left, bool right) {
  fmt::Printf("Mouse Buttons at (%v, %v)\n", left, right);
  if (!left) return;
  interfaces::ProcessorHost& host = ed.Int.As<interfaces::ProcessorHost>();
  memory::MemoryMap* mm = host.GetMemoryMap();
  // Clicks on row 0 and below row 45 are turned into the keys 0xE004 and 0xE005 through the slot's
  // key buffer; those between move the cursor directly.
  if (ed.MY == 0) {
    if (mm != nullptr) memory::InputView(*mm).KeyBufferAdd(host.GetMemIndex(), 0xE004);
  } else if (ed.MY <= 45) {
    const int line = ed.MY + ed.Voffset - 1;
    if (line >= static_cast<int>(ed.Content.size())) return;
    ed.Line = line;
    ed.Column = ed.MX + ed.Hoffset;
    ed.Display();
  } else if (mm != nullptr) {
    memory::InputView(*mm).KeyBufferAdd(host.GetMemIndex(), 0xE005);
  }
}

// EDIT [line | file]: the program in the full-screen editor, entered back
// when the user saves; or a text file of the work folder.
Error StandardCommandEDIT::Run(const StatementCall& c) {
  const interfaces::Caller& e = c.caller;
  auto& wiring = e.As<interfaces::SlotWiring>();
  // These are members, so values left by an earlier run would otherwise send a program edit to
  // EditFile.
  textMode = richText = false;
  EditorActive active(e.As<interfaces::ProcessorHost>());
  e.As<interfaces::TextInput>().SetBuffer(runestring::RuneString());
  std::string arg;
  // The contents are joined with nothing between them, so a name that was split into several
  // tokens is put together again.
  for (const auto& t : c.tokens.Content) arg += t->Content;
  arg = utils::Trim(arg);
  fmt::Printf("EDIT [%s]\n", arg);
  int line = 0;
  if (!arg.empty()) {
    auto d = wiring.GetDialect();
    if (!d) return Error("SYNTAX ERROR");
    types::TokenList tokens;
    // Only a non-zero integer goes in as a number; other text, "0" included, goes in as a string.
    const auto literal = IntegerLiteral(arg);
    if (literal && *literal != 0) {
      tokens.Push(NewToken(TokenType::NUMBER, std::to_string(*literal)));
    } else {
      tokens.Push(NewToken(TokenType::STRING, arg));
    }
    auto v = d->ParseTokensForResult(c.caller, tokens);
    if (!v.ok()) return v.error();
    // Users count from 1 and the editor from 0: EDIT 5 gives 4, and EDIT 1 gives 0, for which the
    // cursor is not moved.
    if ((*v)->IsIn({TokenType::NUMBER, TokenType::INTEGER, TokenType::BOOLEAN})) {
      // A line past the int range (EDIT 99999999999) is past the program's
      // end: the cursor goes to its last line.
      line = utils::WholeInRange<int>((*v)->AsNumeric()).value_or(INT_MAX) - 1;
    } else {
      textMode = true;
      std::string name = (*v)->Content;
      // A relative name is put below the work folder and lowered: A.TXT in /work/ becomes
      // /work/a.txt. A name that starts with a slash keeps its own path.
      const std::string dir = utils::Trim(wiring.GetWorkDir(), "/");
      if (!dir.empty() && !utils::HasPrefix(name, "/")) name = "/" + dir + "/" + name;
      textFile = utils::ToLower(name);
    }
  }
  auto full = e.Roles().Take<interfaces::FullScreen>();
  if (!full) return Error("NO FULL SCREEN");
  return textMode ? EditFile(*full, line) : EditProgram(*full, line);
}

// Edits textFile and writes it back, holding the file's lock from before the text is shown until
// after the last write. Errors are returned only before the editor opens; a failed write is shown
// in the title instead.
Error StandardCommandEDIT::EditFile(const interfaces::FullScreen& e, int line) {
  const std::string ext = files::GetExt(textFile);
  const std::string folder = files::GetPath(textFile), name = files::GetFilename(textFile);
  fmt::Printf("Ext = %s\nfilename = %s\n", ext, textFile);
  // An unknown extension is edited as rich text. A known type is rich too unless it is launchable
  // or marked EditPlain, and a binary one is refused.
  richText = !files::IsLaunchable(ext).ok;
  if (const files::FileMeta* meta = files::FileTypeOf(ext)) {
    if (meta->Binary) return Error("CANNOT EDIT BINARY FILE");
    if (meta->EditPlain) richText = false;
  } else {
    richText = true;
  }
  fmt::Printf("Rich text file: %v\n", richText);
  std::string text;
  bool locked = false, readOnly = false;
  // A name that does not exist opens as an empty, editable text, and the file is first written on
  // save.
  const bool exists = files::Files().ExistsViaProvider(folder, name);
  if (exists) {
    auto r = files::Files().ReadBytesViaProvider(folder, name);
    if (r.error) return r.error;
    text = utils::Unescape(std::string(r.record.Content.begin(), r.record.Content.end()));
    // The call returns an error, so the negation means the lock was obtained. Without it the file
    // opens as a view.
    locked = !files::Files().LockViaProvider(folder, name);
    readOnly = !locked;
  }
  apple2helpers::MonitorPanel(e, true);
  apple2helpers::TEXTMAX(e);
  // Stays on until the loop has ended. An early return added in between would leave it on, the
  // panel open and the file locked.
  e.As<interfaces::TextInput>().SetIgnoreSpecial(true);
  edit_ = editor::NewCoreEdit(e, "", text, !readOnly, false);
  CoreEdit& ed = *edit_;
  ed.ShowSwatch = true;
  ed.AutoIndent = true;
  UpdateSubTitle(ed);
  ed.Title = std::string(readOnly ? "VIEW" : "EDIT") + (richText ? " (RICH TEXT) File: " : " (PLAIN TEXT) File: ") +
             textFile;
  ed.BarFG = 15, ed.BarBG = 6, ed.FGColor = 15, ed.BGColor = 0;
  InstallHooks(ed, !readOnly);
  if (!readOnly && richText) ed.ShowColor = ed.ShowOverwrite = true;
  ed.EventHandler = this;
  if (line > 0) ed.GotoLine(line);
  save = false;
  unsaved_ = false;
  std::optional<std::string> failure;
  // A failed write keeps the editor open with the text, so that nothing
  // typed is lost; the user can quit without saving.
  for (;;) {
    ed.Running = true;
    if (failure) ed.Title = "NOT SAVED: " + *failure;
    const int run = ed.Run();
    // A negative result drops the text even if save is set; quitting without saving ends here as
    // well.
    if (run < 0 || !save) break;
    std::string out;
    if (richText) {
      // Puts back the escapes that Unescape took out when the file was read.
      out = utils::Escape(ed.GetText());
    } else {
      out = ed.GetPlainText();
    }
    if (Error err = files::Files().WriteBytesViaProvider(folder, name, files::Bytes(out.begin(), out.end()))) {
      failure = err.message();
      // EditorExit never clears this flag, so if it stayed set, answering No after a failed write
      // would write the file again.
      save = false;
      unsaved_ = true;
      continue;
    }
    break;
  }
  e.As<interfaces::TextInput>().SetIgnoreSpecial(false);
  // Only a lock taken by this run is released; a file opened as a view keeps the lock it was found
  // with.
  if (locked) (void)files::Files().UnlockViaProvider(folder, name);
  apple2helpers::MonitorPanel(e, false);
  return {};
}

// Edits the listing of the stored program and, on save, builds the program anew by parsing the
// rows one by one.
Error StandardCommandEDIT::EditProgram(const interfaces::FullScreen& e, int line) {
  fmt::Printf("Text mode\n");
  const std::string listing = ProgramListing(&e.As<interfaces::ProgramStore>());
  apple2helpers::MonitorPanel(e, true);
  apple2helpers::TEXTMAX(e);
  e.As<interfaces::TextInput>().SetIgnoreSpecial(true);
  edit_ = editor::NewCoreEdit(e, "", listing, true, false);
  CoreEdit& ed = *edit_;
  ed.ShowSwatch = false;
  ed.AutoIndent = true;
  UpdateSubTitle(ed);
  ed.Title = "EDIT (BASIC)";
  ed.BarFG = 15, ed.BarBG = 3, ed.FGColor = 15, ed.BGColor = 0, ed.SelBG = 5;
  InstallHooks(ed, true);
  ed.EventHandler = this;
  // The number counts rows of the listing, not BASIC line numbers: EDIT 10 goes to the tenth row,
  // blank rows included.
  if (line > 0) ed.GotoLine(line);
  save = unsaved_ = false;
  const int run = ed.Run();
  e.As<interfaces::TextInput>().SetIgnoreSpecial(false);
  // Rows left out of the program are gathered here and printed once the editor's panel is closed.
  std::vector<std::string> skipped;
  if (run >= 0 && save) {
    auto d = e.As<interfaces::SlotWiring>().GetDialect();
    fmt::Printf("EDIT parsed by %s\n", e.As<interfaces::SlotWiring>().GetName());
    // Emptied first, so that lines deleted in the editor do not survive. From here on the program
    // exists only as the editor's text until the loop has parsed it.
    e.As<interfaces::ProgramStore>().SetCode(types::Algorithm());
    d->SetSkipMemParse(true);
    for (const auto& raw : ed.GetRawContent()) {
      const std::string text = Utf8(raw);
      if (utils::Trim(text).empty()) continue;
      if (!ProgramLine(text)) {
        skipped.push_back(utils::Trim(text));
        continue;
      }
      fmt::Printf("*** %s\n", text);
      (void)d->Parse(e, text);
    }
    d->SetSkipMemParse(false);
    FixMemoryPtrs(e, *d);
    const int slot = e.As<interfaces::ProcessorHost>().GetMemIndex();
    // Saves only for a slot within the table that has a target set; the range test must come
    // first, as Get is called with the slot.
    if (slot >= 0 && slot < files::AutosaveTargets::kSlots && !files::AutosaveTarget().Get(slot).empty())
      (void)files::AutoSave(slot, d->GetWorkspace(&e.As<interfaces::ProgramStore>()));
  }
  apple2helpers::MonitorPanel(e, false);
  for (const auto& s : skipped) e.As<interfaces::TextOutput>().PutStr("SKIPPED LINE WITHOUT NUMBER: " + s + "\r\n");
  return {};
}

}  // namespace ambrel::applesoft
