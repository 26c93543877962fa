// The statements that run on the full-screen editor: EDIT (the program,
// or a text file, edited and entered back), XLIST (the program viewed one
// statement a line, coloured by token kind) and FEEDBACK (a message for
// the online service's bug tracker). Integer BASIC registers the same
// objects.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "core/dialect/applesoft/standardcommands.h"
#include "core/editor/editor.h"
#include "core/interfaces/program_store.h"
#include "core/interfaces/slot_files.h"
#include "core/slotservices.h"

namespace ambrel::applesoft {

// The program as EDIT shows it: each line's number right-aligned to the
// width of the highest number, two blanks and its first statement; each
// further statement on a line of its own under ":"; an empty line after
// each program line. Lines joined by CR LF. Entered back line by line it
// gives the same program.
std::string ProgramListing(interfaces::ProgramStore* e);
// Each statement of the program in order, with its label (the line number
// for a line's first statement, ":" for the others) right-aligned to the
// width of the highest line number, and whether it ends its line.
void EachLabelledStatement(interfaces::ProgramStore* e,
                           const std::function<void(const std::string&, const types::TokenList&, bool)>& fn);

// The program as XLIST shows it, with the editor's colour markup.
std::string ColouredListing(interfaces::ProgramStore* e);
// One statement's tokens, blank-separated, each coloured by its kind.
std::string TokenListAsString(const types::TokenList& tokens);

// The slot's editor-active flag, set for the life of the object, so that
// other layers leave the screen to the editor.
class EditorActive {
 public:
  explicit EditorActive(interfaces::ProcessorHost& e);
  ~EditorActive();
  EditorActive(const EditorActive&) = delete;
  EditorActive& operator=(const EditorActive&) = delete;

 private:
  int slot_;
};

// The quit key of the editors: a changed text asks the prompt; Yes sets
// `save`, Yes and No leave, Cancel goes back to editing. An unchanged text
// leaves at once.
void EditorExit(editor::CoreEdit& ed, bool& save, const std::string& prompt = "Save changes?");
// The keys the editors take before the editor's own handling: Delete
// deletes the line and Insert toggles overwrite (both then go on to the
// editor); with `colours`, the typing colour and shade keys, handled.
bool FormKey(editor::CoreEdit& ed, std::int32_t key, bool colours);
// The editors' selection, clipboard, cut-line and search keys: Select
// (Ctrl+Shift+S), Copy (C) and Where (W) always; on an editable text also
// Kill (K) and Unkill (U) for whole lines, Cut (X) and Paste (V).
void AddClipboardHooks(editor::CoreEdit& ed, bool editable);
// A glyph (codes 1024 to 1151) chosen from a grid, or -1 when cancelled.
int GetCharacter(editor::CoreEdit& ed, const std::string& prompt);
// Chooses a glyph and types it at the cursor.
void EditorChar(editor::CoreEdit& ed);
// The key map page, until Escape.
void ShowKeymap(editor::CoreEdit& ed);
// The editor's undo and redo, then the screen drawn anew.
void UndoAndRedraw(editor::CoreEdit& ed);
void RedoAndRedraw(editor::CoreEdit& ed);

class StandardCommandEDIT : public Statement, public editor::CoreEditListener {
 public:
  StandardCommandEDIT();
  Error Run(const StatementCall& c) override;
  std::string Syntax() override { return "EDIT"; }

  // A text whose save failed stays changed when the editor reopens on it.
  void OnEditorBegin(editor::CoreEdit& ed) override { ed.Changed = unsaved_; }
  void OnEditorExit(editor::CoreEdit& ed) override;
  bool OnEditorKeypress(editor::CoreEdit& ed, std::int32_t key) override;
  void OnMouseClick(editor::CoreEdit& ed, bool left, bool right) override;
  void OnMouseMove(editor::CoreEdit& ed, int x, int y) override;

  // The run's state: a text file (in colour or plain) rather than the
  // program, and whether the user accepted the text.
  bool textMode = false;
  bool richText = false;
  std::string textFile;
  bool save = false;

 private:
  Error EditFile(const interfaces::FullScreen& e, int line);
  Error EditProgram(const interfaces::FullScreen& e, int line);
  void InstallHooks(editor::CoreEdit& ed, bool editable);
  std::unique_ptr<editor::CoreEdit> edit_;
  bool unsaved_ = false;
};

class StandardCommandXLIST : public Statement, public editor::CoreEditListener {
 public:
  StandardCommandXLIST() { ImmediateMode = true; }
  Error Run(const StatementCall& c) override;
  std::string Syntax() override { return "XLIST"; }

  void OnEditorExit(editor::CoreEdit& ed) override;
  bool OnEditorKeypress(editor::CoreEdit& ed, std::int32_t key) override;

 private:
  bool openedit_ = false;
  bool save_ = false;
};

// The online client as the feedback form reaches it: the signed-in user's
// name and the bug tracker's create call.
class FeedbackClient {
 public:
  virtual ~FeedbackClient() = default;
  virtual std::string Username() = 0;
  virtual Error CreateUpdateBug(const core::BugReport& report) = 0;
};
// The process's client; none (the default) when the program runs without
// one. The caller keeps it alive while it is set.
void SetFeedbackClient(FeedbackClient* client);

// Builds the report (summary, body with the slot's disk image named, the
// program LOAD read last) and sends it. Without a client it fails with
// "Feedback not sent: no online service".
Error CreateFeedback(interfaces::SlotFiles* e, const std::string& summary,
                     const std::string& text);

class StandardCommandFEEDBACK : public Statement, public editor::CoreEditListener {
 public:
  StandardCommandFEEDBACK() { ImmediateMode = true; }
  Error Run(const StatementCall& c) override;
  std::string Syntax() override { return "FEEDBACK"; }

  void OnEditorBegin(editor::CoreEdit& ed) override { ed.Changed = false; }
  void OnEditorExit(editor::CoreEdit& ed) override;
  bool OnEditorKeypress(editor::CoreEdit& ed, std::int32_t key) override;

 private:
  bool save_ = false;
};

}  // namespace ambrel::applesoft
