// EDIT ["name]: the workspace's procedures (or one of them) in the slot's
// full-screen editor. On Save every line is first checked by the reader,
// then run as if typed, which redefines the procedures; a line that fails
// either way opens the editor again on the edited text, the error as its
// subtitle and the cursor on that line.
#pragma once

#include <memory>
#include <string>

#include "core/dialect/applesoft/editor_statements.h"
#include "core/dialect/logo/primitives.h"
#include "core/editor/editor.h"
#include "core/interfaces/dialecter.h"

namespace ambrel::logo {

class StandardCommandEDIT : public LogoCommand {
 public:
  Error Run(DialectLogo& d, const interfaces::Caller& e, const types::TokenList& args) override;

  // Set by the accepting keys, read when the editor closes.
  bool save = false;

 private:
  // One editor on `text`; false when the slot went away or the user left
  // without saving.
  bool EditOnce(DialectLogo& d, const interfaces::FullScreen& e, const std::string& text,
                const std::string& message, int line);
  // The edited lines checked, then run; the failing line's index and the
  // message, or none when all ran.
  struct Failure {
    int line = -1;
    std::string message;
  };
  Failure Enter(DialectLogo& d, const interfaces::LineEntry& e, const std::vector<std::string>& lines);
  void InstallHooks(editor::CoreEdit& ed, DialectLogo& d);

  std::unique_ptr<editor::CoreEdit> edit_;
  // BASIC's EDIT listens to the editor as Logo's does: the text starts
  // unchanged, Escape ends a selection, Delete and Insert act on the line
  // and the mode, the pointer selects and pages, and the screen is cleared
  // on leaving.
  applesoft::StandardCommandEDIT listener_;
};

// Shows the editors' key page over the editor until Escape, Ctrl-C, or the
// slot restarting or going away. Nothing when the page cannot be read.
void ShowKeyHelp(editor::CoreEdit& ed, LogoDriver& drv);

}  // namespace ambrel::logo
