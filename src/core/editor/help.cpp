/*
 * Puts two read-only screens on CoreEdit, a plain viewer and a hypertext help reader, and draws a
 * progress bar. For help, the editor calls ProcessHighlight through a hook; it turns a marked-up
 * line into coloured cells and notes in links_ which columns each link covers. Key and mouse
 * handlers move mouseLine and mouseCol, which LinkAt looks up there. Follow loads a target,
 * NewStack saves the page being left, and Pop brings it back. Prepare comes first, as it creates
 * the editor that paging and link search use.
 */
#include "core/editor/help.h"

#include <algorithm>

#include "core/hardware/apple2helpers/layers.h"
#include "core/hardware/apple2helpers/text.h"
#include "core/memory/input_view.h"
#include "core/memory/memorymap.h"
#include "core/types/textbuffer.h"
#include "core/settings/relaxed.h"
#include "files/files.h"
#include "files/paths.h"
#include "fmt/console.h"
#include "fmt/format.h"
#include "utils/text.h"

namespace ambrel::editor {

namespace {

constexpr std::int32_t kQuitKey = 0xE081;
constexpr std::int32_t kBullet = 0x45D;

settings::Guarded<std::string>& Folder() {
  static settings::Guarded<std::string> folder{std::string("/boot/help")};
  return folder;
}

std::string Trim(const std::string& s) {
  const auto first = s.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return {};
  const auto last = s.find_last_not_of(" \t\r\n");
  return s.substr(first, last - first + 1);
}

std::string Utf8(const RuneLine& l) {
  runestring::RuneString r;
  r.Runes = l;
  return r.String();
}

// Rows of the 80 x 48 screen that show lines: 1 to 45.
bool ListRow(int row) { return row >= 1 && row <= 45; }

}  // namespace

std::string HelpFolder() { return Folder().Get(); }
void SetHelpFolder(const std::string& folder) { Folder().Set(folder); }

// --- the viewer

Viewer::Viewer(const FullScreen& ent, const std::string& title, const std::string& text)
    : edit_(NewCoreEdit(ent, title,
                        text.size() > kViewerLimit
                            ? fmt::Sprintf("This file is too big to show (%d bytes; at most %d).",
                                           text.size(), kViewerLimit)
                            : text,
                        false, false)),
      int_(ent) {
  // The editor calls back through this pointer, so the Viewer has to stay at its address while
  // edit_ is in use.
  edit_->EventHandler = this;
}

int Viewer::Do() {
  auto [gfx, txt] = apple2helpers::GetActiveLayers(int_);
  edit_->BarFG = 0, edit_->BarBG = 15, edit_->FGColor = 15, edit_->BGColor = 0;
  edit_->AddHook(kQuitKey, "Quit", [](CoreEdit& e) {
    e.Running = false;
    e.Changed = false;
  });
  const int r = edit_->Run();
  // A negative result, such as the -1 for a dying slot, leaves the layers alone; otherwise those
  // active before the run come back.
  if (r >= 0) apple2helpers::SetActiveLayers(int_, gfx, txt);
  return r;
}

void Viewer::OnEditorExit(CoreEdit&) { apple2helpers::Clearscreen(int_); }

void Viewer::OnMouseMove(CoreEdit& e, int x, int y) {
  fmt::Printf("Mouse at (%d, %d)\n", x, y);
  if (ListRow(y) && y + e.Voffset - 1 < static_cast<int>(e.Content.size())) {
    e.GotoLine(y + e.Voffset - 1);
    e.Display();
  }
  e.MouseMoved = true;
}

void Viewer::OnMouseClick(CoreEdit& e, bool left, bool) {
  if (!left) return;
  if (ListRow(e.MY) && e.MY + e.Voffset - 1 < static_cast<int>(e.Content.size())) {
    e.GotoLine(e.MY + e.Voffset - 1);
    // Queues a Return for the slot, so a click both moves to the line and presses the key.
    if (memory::MemoryMap* mm = int_.As<interfaces::ProcessorHost>().GetMemoryMap())
      memory::InputView(*mm).KeyBufferAdd(int_.As<interfaces::ProcessorHost>().GetMemIndex(), 13);
  }
}

void DrawProgressBar(types::TextBuffer& t, int x, int y, const std::string& label, int width,
                     double fraction) {
  t.GotoXY(x, y);
  t.PutStr(label);
  t.GotoXY(x, y + 1);
  t.PutStr(fmt::Sprintf("%3d%%", static_cast<int>(100 * fraction)));
  // Four cells go to the percentage: width 60 at 0.5 gives 28 done cells of 56. The max keeps
  // clamp's bounds in order for widths under 4.
  const int done = std::clamp(static_cast<int>((width - 4) * fraction), 0, std::max(width - 4, 0));
  for (int i = 0; i < done; ++i) t.Put(0x469);
  for (int i = done; i < width - 4; ++i) t.Put(0x424);
}

// --- the help viewer

HelpController::HelpController(std::string title, std::string raw, std::string helpbase,
                               std::string defaultfile)
    : filename(defaultfile),
      title_(std::move(title)),
      raw_(std::move(raw)),
      helpbase_(std::move(helpbase)),
      defaultfile_(std::move(defaultfile)) {}

std::pair<std::string, Error> HelpController::LoadText(const std::string& name) const {
  std::string path = !name.empty() && name[0] == '/' ? name : helpbase_ + "/" + name;
  // "quickhelp" under "/boot/help" becomes "/boot/help/quickhelp.hlp"; a dot anywhere in the path
  // stops the suffix.
  if (path.find('.') == std::string::npos) path += ".hlp";
  fmt::Printf("Looking for file: %s\n", path);
  auto r = files::Files().ReadBytesViaProvider(files::GetPath(path), files::GetFilename(path));
  if (r.error) return {kHelpMissing, r.error};
  const auto& c = r.record.Content;
  return {utils::Unescape(std::string_view(reinterpret_cast<const char*>(c.data()), c.size())), {}};
}

HRec HelpController::ProcessHighlight(int index, const RuneLine& line) {
  HRec r;
  std::vector<HelpItem> links;
  const int baseFG = edit_ ? edit_->FGColor : 15, baseBG = edit_ ? edit_->BGColor : 2;
  const int selBG = edit_ ? edit_->SelBG : 14;
  int fg = baseFG, bg = baseBG, heading = 0;
  bool inLink = false;
  RuneLine linkText;
  std::int32_t prev = 0;
  auto show = [&](std::int32_t c, int f, int b) {
    r.Data.push_back(c);
    r.Colour.push_back(ColourWord(f, b));
  };
  for (std::int32_t c : line) {
    // Colour codes take up no cell: 0xE104 sets foreground 4, 0xE112 background 2. Tested before
    // the link branch, they stay out of link text.
    if (c >= 0xE100 && c <= 0xE10F) {
      fg = c - 0xE100;
    } else if (c >= 0xE110 && c <= 0xE11F) {
      bg = c - 0xE110;
    } else if (inLink) {
      if (c == ']' && prev == ']') {
        inLink = false;
        // The first closing bracket was already collected: for [[a|one]] linkText is "a|one]" here
        // and loses its last rune.
        if (!linkText.empty()) linkText.pop_back();
        const std::string text = Utf8(linkText);
        std::string target = text, label = text;
        if (auto bar = text.find('|'); bar != std::string::npos) {
          target = text.substr(0, bar);
          label = text.substr(bar + 1);
          if (auto more = label.find('|'); more != std::string::npos) label.resize(more);
        }
        target = Trim(target), label = Trim(label);
        // X0 and X1 count shown cells, not source columns, and X1 is inclusive: "See [[a|one]]"
        // gives 4 to 6. An empty label gets X1 = X0 - 1, which matches no column.
        HelpItem item{label, index, static_cast<int>(r.Data.size()), 0, target};
        const RuneLine shown = runestring::Cast(label).Runes;
        item.X1 = item.X0 + static_cast<int>(shown.size()) - 1;
        const bool active = (edit_ && edit_->Line == index && edit_->Column >= item.X0 && edit_->Column <= item.X1) ||
                            (mouseLine == index && mouseCol >= item.X0 && mouseCol <= item.X1);
        for (std::int32_t s : shown) {
          if (active) {
            show(s, bg, selBG);
          } else {
            show(s, selBG, bg);
          }
        }
        links.push_back(std::move(item));
        prev = 0;
        continue;
      }
      linkText.push_back(c);
    } else if (c == '*' && r.Data.empty()) {
      show(kBullet, 13, bg);
    } else if (c == '=' && r.Data.empty()) {
      // Leading equals signs are counted, not shown; from two on, plain text takes colour 13 in
      // place of fg.
      ++heading;
    } else if (c == '[' && prev == '[') {
      // The first bracket was shown as plain text before the second revealed a link, so its cell
      // is taken back from both arrays.
      r.Data.pop_back();
      r.Colour.pop_back();
      inLink = true;
      linkText.clear();
      prev = 0;
      continue;
    } else {
      show(c, heading >= 2 ? 13 : fg, bg);
    }
    prev = c;
  }
  // Replaces the line's earlier entry, even with an empty list, so redraws add no duplicates.
  links_[index] = std::move(links);
  return r;
}

// Knows only lines ProcessHighlight has been through. The pointer leads into links_ and dies when
// that line is processed again, so copy what is needed before a redraw.
const HelpItem* HelpController::LinkAt(int line, int col) const {
  auto it = links_.find(line);
  if (it == links_.end()) return nullptr;
  for (const auto& l : it->second)
    if (col >= l.X0 && col <= l.X1) return &l;
  return nullptr;
}

const HelpItem* HelpController::NextLink(int line, int col, int first, int last) {
  CoreEdit& e = *edit_;
  const int lines = static_cast<int>(e.Content.size());
  if (first < 0) first = e.Voffset;
  if (last < 0) last = std::min(e.Voffset + e.Height - 1, lines - 1);
  int start = first, startCol = col;
  // On a link, the search resumes one cell past its end, or it would find the same link again:
  // from a link at columns 4 to 6 it goes on at 7.
  if (const HelpItem* cur = LinkAt(std::max(line, first), col)) start = cur->Line, startCol = cur->X1 + 1;
  for (int l = start; l <= last && l < lines; ++l) {
    // Highlighting fills links_ for a line that may not have been drawn yet. It also replaces the
    // list cur points into, hence the copied numbers above.
    const int len = static_cast<int>(ProcessHighlight(l, e.Content[static_cast<std::size_t>(l)]).Data.size());
    for (int c = (l == start ? startCol : 0); c < len; ++c)
      if (const HelpItem* h = LinkAt(l, c)) return h;
  }
  return nullptr;
}

const HelpItem* HelpController::PrevLink(int line, int col, int first, int last) {
  CoreEdit& e = *edit_;
  const int lines = static_cast<int>(e.Content.size());
  if (first < 0) first = e.Voffset;
  if (last < 0) last = std::min(e.Voffset + e.Height - 1, lines - 1);
  int start = last, startCol = col;
  if (const HelpItem* cur = LinkAt(std::min(line, last), col)) {
    start = cur->Line, startCol = cur->X0 - 1;
    // A link at column 0 has nothing to its left, so the search moves up a line; the huge column
    // is cut to that line's last cell below.
    if (startCol < 0) --start, startCol = 1 << 20;
  }
  for (int l = start; l >= first && l >= 0; --l) {
    if (l >= lines) continue;
    const int len = static_cast<int>(ProcessHighlight(l, e.Content[static_cast<std::size_t>(l)]).Data.size());
    for (int c = std::min(l == start ? startCol : len - 1, len - 1); c >= 0; --c)
      if (const HelpItem* h = LinkAt(l, c)) return h;
  }
  return nullptr;
}

void HelpController::NewStack(const std::string& text, const std::string& target) {
  CoreEdit& e = *edit_;
  e.SubTitle = files::GetFilename(target);
  // Must come before SetText and the new filename, as it saves the text, position and name of the
  // page being left.
  stack.push_back({e.Voffset, e.Hoffset, e.Line, e.Column, filename, e.Content});
  filename = target;
  e.SetText(text);
  e.Line = e.Column = e.Voffset = e.Hoffset = 0;
  mouseLine = mouseCol = 0;
  e.Display();
}

void HelpController::Pop() {
  if (stack.empty()) return;
  CoreEdit& e = *edit_;
  HelpPos p = std::move(stack.back());
  stack.pop_back();
  e.Content = std::move(p.Content);
  e.Line = p.Line, e.Column = p.Column, e.Voffset = p.Voffset, e.Hoffset = p.Hoffset;
  e.SubTitle = files::GetFilename(p.Filename);
  filename = p.Filename;
}

void HelpController::Follow(const HelpItem& link) {
  const HelpItem item = link;  // the load replaces the link map
  fmt::Printf("Enter on %s -> %s\n", item.Label, item.Target);
  auto [text, err] = LoadText(item.Target);
  // A dead link changes nothing: neither page nor stack has been touched yet.
  if (err) {
    fmt::Printf("Failed to load document\n");
    return;
  }
  NewStack(text, item.Target);
}

bool HelpController::OnEditorKeypress(CoreEdit& e, std::int32_t key) {
  auto select = [&](const HelpItem* h) {
    if (h == nullptr) return false;
    mouseLine = h->Line, mouseCol = h->X0;
    e.Display();
    return true;
  };
  switch (key) {
    case 13:
    case 32:
      if (const HelpItem* h = LinkAt(mouseLine, mouseCol)) Follow(*h);
      return true;
    case 27:
      if (!stack.empty()) {
        Pop();
      } else {
        e.Running = false;
      }
      return true;
    case 0xE002:
      fmt::Printf("tab\n");
      // Looks among the visible lines first; if no link is left there, scrolls a page and tries
      // once more. A second miss leaves the selection where it was.
      if (!select(PrevLink(mouseLine, mouseCol, -1, -1))) {
        e.CursorPageUp();
        select(PrevLink(mouseLine, mouseCol, -1, -1));
      }
      return true;
    case 0xE003:
      fmt::Printf("tab\n");
      if (!select(NextLink(mouseLine, mouseCol, -1, -1))) {
        e.CursorPageDown();
        select(NextLink(mouseLine, mouseCol, -1, -1));
      }
      return true;
    default:
      return false;
  }
}

void HelpController::OnEditorExit(CoreEdit& e) { apple2helpers::Clearscreen(e.Int); }

void HelpController::OnMouseMove(CoreEdit& e, int x, int y) {
  mouseLine = y + e.Voffset - 1;
  mouseCol = x + e.Hoffset - 1;
  e.Display();
  e.MouseMoved = true;
}

void HelpController::OnMouseClick(CoreEdit& e, bool left, bool right) {
  fmt::Printf("Mouse Buttons at (%v, %v)\n", left, right);
  if (!left || e.MY < 1 || e.MY > 45) return;
  const int line = e.MY + e.Voffset - 1;
  if (line >= static_cast<int>(e.Content.size())) return;
  mouseLine = line;
  mouseCol = e.MX + e.Hoffset - 1;
  if (const HelpItem* h = LinkAt(mouseLine, mouseCol)) Follow(*h);
}

void HelpController::Prepare(const FullScreen& ent) {
  apple2helpers::MonitorPanel(ent, true);
  apple2helpers::TEXTMAX(ent);
  std::string text = raw_;
  // Text given to the constructor wins over the default file. The load error is not looked at, so
  // a missing file shows kHelpMissing as the page.
  if (text.empty()) text = LoadText(defaultfile_).first;
  edit_ = NewCoreEdit(ent, title_, text, false, false);
  edit_->SubTitle = files::GetFilename(defaultfile_);
  filename = defaultfile_;
  edit_->CursorScrollWindow = true;
  edit_->CursorHidden = true;
  // Captures this, so the controller must stay in place as long as the editor can call the hook.
  edit_->UserProcessHighlight = [this](int i, const RuneLine& l) { return ProcessHighlight(i, l); };
  edit_->UserRecombine = [](int, const HRec& h) { return h.Data; };
  edit_->BarFG = 2, edit_->BarBG = 15, edit_->FGColor = 15, edit_->BGColor = 2;
  edit_->SelFG = 2, edit_->SelBG = 14;
  // Has to follow the colour settings above, whose values it takes over.
  edit_->RealColors = static_cast<CoreEditColors&>(*edit_);
  edit_->EventHandler = this;
  edit_->AddHook(kQuitKey, "Quit", [](CoreEdit& e) { e.Running = false; });
}

int HelpController::Do(const FullScreen& ent) {
  Prepare(ent);
  const int r = edit_->Run();
  if (r >= 0) apple2helpers::MonitorPanel(ent, false);
  return r;
}

void HelpPresent(const FullScreen& ent) {
  HelpController h("Help System", "", HelpFolder(), "quickhelp");
  h.Do(ent);
}

}  // namespace ambrel::editor
