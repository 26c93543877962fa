// The read-only tools on the editor: the viewer (a text with a Quit key)
// and the hypertext help viewer, whose pages mark headings with "==",
// bullets with "*" and links with [[target|label]]; Return follows a link,
// Escape goes back.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/editor/editor.h"
#include "utils/error.h"

namespace ambrel::editor {

// A text shown read-only, Ctrl+Shift+Q leaves.
class Viewer : public CoreEditListener {
 public:
  Viewer(const FullScreen& ent, const std::string& title, const std::string& text);
  // Runs until Quit or the slot ends; the editor's result.
  int Do();
  void OnEditorExit(CoreEdit&) override;
  void OnMouseClick(CoreEdit& e, bool left, bool right) override;
  void OnMouseMove(CoreEdit& e, int x, int y) override;
  CoreEdit& Edit() { return *edit_; }

 private:
  std::unique_ptr<CoreEdit> edit_;
  FullScreen int_;
};

// A labelled bar of block glyphs: the label at (x, y), then the percentage
// and `width` - 4 cells of done and still-to-do glyphs on the row below.
void DrawProgressBar(types::TextBuffer& t, int x, int y, const std::string& label, int width,
                     double fraction);

// Texts bigger than this are not shown whole but refused.
inline constexpr std::size_t kViewerLimit = 4u << 20;

struct HelpItem {
  std::string Label;
  int Line = 0, X0 = 0, X1 = 0;
  std::string Target;
};

struct HelpPos {
  int Voffset = 0, Hoffset = 0, Line = 0, Column = 0;
  std::string Filename;
  std::vector<editor::RuneLine> Content;
};

// The help folder pages come from ("/boot/help", or "/local/help" with
// -localhelp).
std::string HelpFolder();
void SetHelpFolder(const std::string& folder);

inline constexpr const char* kHelpMissing = "Oh, where oh where did my little help go!";

class HelpController : public CoreEditListener {
 public:
  HelpController(std::string title, std::string raw, std::string helpbase, std::string defaultfile);
  int Do(const FullScreen& ent);
  // The page's text; on failure the missing-page text and the error.
  std::pair<std::string, Error> LoadText(const std::string& name) const;
  HRec ProcessHighlight(int index, const editor::RuneLine& line);
  const HelpItem* LinkAt(int line, int col) const;
  const HelpItem* NextLink(int line, int col, int first, int last);
  const HelpItem* PrevLink(int line, int col, int first, int last);
  void NewStack(const std::string& text, const std::string& target);
  void Pop();

  bool OnEditorKeypress(CoreEdit& e, std::int32_t key) override;
  void OnEditorExit(CoreEdit& e) override;
  void OnMouseClick(CoreEdit& e, bool left, bool right) override;
  void OnMouseMove(CoreEdit& e, int x, int y) override;

  // Set up for a run (exposed for the tests, which drive it without Run).
  void Prepare(const FullScreen& ent);
  CoreEdit* Edit() { return edit_.get(); }
  int mouseLine = 0, mouseCol = 0;
  std::string filename;
  std::vector<HelpPos> stack;

 private:
  void Follow(const HelpItem& link);
  std::string title_, raw_, helpbase_, defaultfile_;
  std::map<int, std::vector<HelpItem>> links_;
  std::unique_ptr<CoreEdit> edit_;
};

// The help system on its first page "quickhelp".
void HelpPresent(const FullScreen& ent);

}  // namespace ambrel::editor
