// The full-screen text editor every tool embeds: a document of coloured
// lines drawn on a slot's text screen (header, content, footer) and edited
// from the slot's key buffer. Lines carry their colours inline: U+E100 to
// U+E10F set the foreground, U+E110 to U+E11F the background, U+E120 to
// U+E127 the shade, U+E200 toggles inverse, and U+0006 takes the next code
// as a whole colour byte. The display text of a line is what is left once
// the codes are taken out; columns count display characters.
//
// A tool makes an editor with NewCoreEdit, sets colours, hooks and its
// listener, and calls Run, which blocks the slot's task until Done. The
// editor takes no locks: one task drives it.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/interfaces/role_set.h"
#include "runestring/runestring.h"

namespace ambrel::types {
class TextBuffer;
}

namespace ambrel::editor {

using interfaces::FullScreen;
using RuneLine = runestring::RuneVec;

struct CoreEditColors {
  int BarBG = 15, BarFG = 0, SelFG = 0, SelBG = 15, FGColor = 15, BGColor = 0;
};

// A line split for display: one colour word per display character (bits
// 0-3 foreground, 4-7 background, 0x100 inverse, 16-18 shade).
struct HRec {
  RuneLine Data;
  std::vector<std::uint32_t> Colour;
};

// An undo snapshot of the document. A line that did not change since the
// snapshot before shares that snapshot's copy, so a key costs one copied
// line, not the whole text.
struct EditorLineChange {
  std::vector<std::shared_ptr<const RuneLine>> Lines;
  int Line = 0, Column = 0, Hoffset = 0, Voffset = 0;
};

class CoreEdit;
using CoreEditFunc = std::function<void(CoreEdit&)>;

// A key bound to a function of the tool; visible hooks are listed in the
// footer and in Choice.
struct CoreEditHook {
  std::int32_t Key = 0;
  std::string Description;
  CoreEditFunc Hook;
  bool Visible = true;
  // The key's label ("^A", Ctrl+Shift glyph and letter, "F5", ...) and the
  // description.
  std::pair<RuneLine, std::string> GetShortcutInfo() const;
};
using HookMap = std::map<std::int32_t, CoreEditHook>;

// How a tool takes part in a run: every key is offered to it first.
class CoreEditListener {
 public:
  virtual ~CoreEditListener() = default;
  virtual void OnEditorBegin(CoreEdit&) {}
  virtual void OnEditorChange(CoreEdit&) {}
  virtual void OnEditorExit(CoreEdit&) {}
  virtual bool OnEditorKeypress(CoreEdit&, std::int32_t) { return false; }
  virtual void OnEditorMove(CoreEdit&) {}
  virtual void OnMouseClick(CoreEdit&, bool /*left*/, bool /*right*/) {}
  virtual void OnMouseMove(CoreEdit&, int /*x*/, int /*y*/) {}
};

// One cell of GridChooser.
struct GridItem {
  int FG = 15, BG = 0, ID = 0;
  std::string Label;
};

// Snapshots kept for undo; the oldest go first.
inline constexpr std::size_t kUndoLimit = 200;

class CoreEdit : public CoreEditColors {
 public:
  CoreEdit(const FullScreen& ent, std::string title, const std::string& text, bool isMutable,
           bool highlight);

  bool ForceExit = false;
  bool AutoIndent = false;
  bool Mutable = false;
  int Line = 0;
  int Column = 0;
  int Width = 0;
  std::vector<editor::RuneLine> Content;
  int ReservedBot = 2;
  int Hoffset = 0;
  CoreEditListener* EventHandler = nullptr;
  bool Highlight = false;
  std::string Title;
  std::string SubTitle;
  int ReservedRight = 0;
  FullScreen Int;
  int ReservedTop = 1;
  int ReservedLeft = 0;
  int Height = 0;
  int Voffset = 0;
  bool Running = true;
  bool CursorScrollWindow = false;
  int Shade = 0;
  int InsFGColor = 15, InsBGColor = 0;
  bool ShowColor = false;
  bool ShowOverwrite = false;
  bool Overwrite = false;
  int Inverse = 0;
  std::string SearchTerm;
  bool Changed = false;
  HookMap Hooks;
  int LastCutLine = -1;
  std::vector<editor::RuneLine> CutBuffer;
  // The selection: the anchor and the moving end, which follows the cursor
  // while SelMode is set. Columns are display columns.
  int SelStartCol = 0, SelStartLine = 0;
  int SelEndCol = 0, SelEndLine = 0;
  bool SelMode = false;
  bool SelRect = false;
  std::vector<EditorLineChange> UndoBuffer;
  int UndoPointer = 0;
  bool UndoIgnore = false;
  bool ShowSwatch = false;
  int MX = 0, MY = 99;
  bool MBL = false, MBR = false;
  bool MouseMoved = false;
  std::function<HRec(int, const editor::RuneLine&)> UserProcessHighlight;
  std::function<editor::RuneLine(int, const HRec&)> UserRecombine;
  bool CursorHidden = false;
  int VSkip = 1, HSkip = 1;
  CoreEditColors RealColors;

  // --- document
  void SetText(const std::string& text);
  // The document as UTF-8 lines joined by CR LF, colours as codes.
  std::string GetText() const;
  // The same without the colour codes: the text as typed.
  std::string GetPlainText() const;
  HRec ProcessHighlight(int index, const editor::RuneLine& line) const;
  editor::RuneLine Recombine(int index, const HRec& r) const;
  std::vector<editor::RuneLine> GetRawContent() const;
  // Lines above the cursor whose display text matches the pattern.
  int CountLinesToTop(const std::string& pattern) const;
  // The nearest line at or above the cursor's whose text (without its
  // colour codes) matches the pattern; -1 when none does.
  int LineMatchingAtOrAbove(const std::string& pattern) const;
  void ResetDimensions();

  // --- display
  void Display();
  void DisplayHeader();
  void DisplayContent();
  void DisplayFooter();
  void PositionCursor();
  void CheckPalette();
  bool InitMouse();
  bool ReadMouse();
  bool CheckScroll();

  // --- run loop
  int Run();
  void Done() { Running = false; }
  void OnEditorKeypress(std::int32_t key);

  // --- movement
  void CursorUp();
  void CursorDown();
  void CursorLeft();
  void CursorRight();
  void CursorHome();
  void CursorEnd();
  void CursorPageUp();
  void CursorPageDown();
  bool WordLeft();
  bool WordRight();
  void GotoLine(int n);
  void GotoColumn(int n);

  // --- editing
  void CursorCarriageReturn();
  void CursorInsertChar(std::int32_t ch);
  void CursorOverwriteChar(std::int32_t ch);
  void CursorBackspace();
  void InsertLine(int count);
  void DeleteCurrentLine();
  void Push();

  // --- selection, cut buffer and clipboard
  bool InSelection(int line, int column) const;
  // The selected parts into the cut buffer and, joined by CR LF with their
  // colour codes, onto the host clipboard.
  void CopySelection();
  // Deletes the selection (blanks it in overwrite mode); SelMode stays.
  void DelSelection();
  // Inserts the clipboard's text at the cursor, or the cut buffer when the
  // clipboard gives nothing; each character keeps its colours.
  void Paste();
  // Moves the cursor line into the cut buffer; cuts without a move between
  // them gather their lines.
  void CutLine();
  // Inserts the cut buffer's lines above the cursor line.
  void UncutLines();

  // --- search
  // The next case-insensitive match after the cursor, without wrapping, as
  // (line, column); (-1, -1) when none. An empty term repeats the last.
  std::pair<int, int> SearchForward(const std::string& term);
  // Moves to the next line whose display text starts with the prefix (ASCII
  // letters in any case); a one-character prefix starts below the cursor.
  bool FindNextPrefix(const editor::RuneLine& prefix);

  // --- hooks and prompts
  void AddHook(std::int32_t key, std::string description, CoreEditFunc fn, bool visible = true);
  std::vector<std::pair<editor::RuneLine, std::string>> GetShortcutInfo(const HookMap* map = nullptr) const;
  std::string GetCRTLine(const std::string& prompt);
  std::int32_t GetCRTKey();
  // The hook whose key was pressed; none when the slot goes away.
  std::optional<CoreEditHook> Choice(const std::string& prompt, const HookMap& map);
  int GridChooser(const std::string& title, const std::vector<GridItem>& items, int left, int top,
                  int cellW, int cellH);

  types::TextBuffer& Text() const;
  bool Dying() const;

 private:
  void ColourRefresh();
  void SelUpdate();
  // The selection's points in document order: first line and column, last
  // line and column.
  std::array<int, 4> SelOrdered() const;
  void StoreLine(int index, const HRec& r);
  void KeepCursorOnLine();
  void DrawPairs(const std::vector<std::pair<editor::RuneLine, std::string>>& pairs, int firstRow);
  void PutCell(std::int64_t x, std::int64_t y, std::uint64_t ch, std::uint64_t fg, std::uint64_t bg,
               std::uint64_t shade);
  // Prints through the text buffer at its cursor in the given colours.
  void Print(const editor::RuneLine& text, int fg, int bg);
  void Print(const std::string& text, int fg, int bg);
  void FillRow(int fg, int bg);
  bool lastHCMode_ = false;
  int drawnLine_ = 0, drawnColumn_ = 0;
  // The text buffer a whole redraw draws on, looked up once for it; none
  // outside a redraw.
  types::TextBuffer* drawing_ = nullptr;
};

std::unique_ptr<CoreEdit> NewCoreEdit(const FullScreen& ent, const std::string& title,
                                      const std::string& text, bool isMutable, bool highlight);

// The snapshot Push records, sharing the lines it has in common with
// `before` (the newest snapshot), also when lines were inserted or deleted
// in one place.
EditorLineChange NewEditorCopy(const CoreEdit& e, const EditorLineChange* before = nullptr);

// The text tools' editing keys, for their hooks.
// Starts or ends selecting; a selection in overwrite mode is a rectangle.
void EditorSelect(CoreEdit& e);
void EditorCopy(CoreEdit& e);    // copy the selection, end selecting
void EditorCutSel(CoreEdit& e);  // copy and delete the selection
void EditorPaste(CoreEdit& e);   // replace the selection by the clipboard
void EditorCut(CoreEdit& e);     // CutLine
void EditorUncut(CoreEdit& e);   // UncutLines
// The first undo keeps the state it leaves, so that redo reaches it again.
void EditorUndo(CoreEdit& e);
void EditorRedo(CoreEdit& e);
// Asks for a term on the footer and moves to its next match; a miss
// flashes the background and beeps.
void EditorFind(CoreEdit& e);

// The start state of a line in the given colours as a colour word.
std::uint32_t ColourWord(int fg, int bg);

// Edits a text full screen on the slot and returns it, or none when the
// slot went away. Ctrl+Shift+Q ends the edit; Ctrl+Shift+S selects, C
// copies, X cuts, V pastes, W finds, K and U cut and put back lines, Z and
// Y undo and redo.
std::optional<std::string> EditText(const FullScreen& ent, const std::string& title,
                                    const std::string& text);

}  // namespace ambrel::editor
