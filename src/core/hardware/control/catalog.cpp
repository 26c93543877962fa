/*
 * Runs a full-screen file manager over a running machine, plus the release notes shown after an
 * update. FileCatalog::Do reads a folder into recs, renders it as editor text with one row per
 * entry, and runs the editor until a key, hook or click ends it. Handlers talk to that loop
 * through shared state: they change path or files and set Changed for a fresh listing, or set
 * selected for Open to act on. Open returns true when the machine takes over and false when the
 * list should come back. CatalogPresent keeps one catalog per slot between openings, while
 * CatalogFlags counts the open ones to mute sound and hide overlays.
 */
#include "core/hardware/control/catalog.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <sys/stat.h>

#include <thread>

#include "api/client.h"
#include "bus/bus.h"
#include "core/editor/help.h"
#include "core/hardware/apple2/diskii.h"
#include "core/hardware/apple2/iochip.h"
#include "core/hardware/spectrum/snapshot.h"
#include "core/hardware/apple2/woz/woz.h"
#include "core/hardware/servicebus/servicebus.h"
#include "core/interfaces/command_tables.h"
#include "core/interfaces/dialecter.h"
#include "core/interfaces/producable.h"
#include "core/memory/control_view.h"
#include "core/memory/display_view.h"
#include "core/memory/input_view.h"
#include "core/memory/video_view.h"
#include "core/types/token_list.h"
#include "core/hardware/apple2helpers/cpu.h"
#include "core/hardware/apple2helpers/layers.h"
#include "core/hardware/cpu/mos6502/core6502.h"
#include "core/hardware/machinespec.h"
#include "core/hardware/apple2helpers/text.h"
#include "core/host_cells.h"
#include "core/interfaces/vm.h"
#include "core/interpreter/runtime_cells.h"
#include "core/memory/memorymap.h"
#include "core/settings/diskpaths.h"
#include "core/settings/render_switches.h"
#include "core/settings/settings.h"
#include "core/types/textbuffer.h"
#include "files/automount.h"
#include "files/files.h"
#include "files/heliprovider.h"
#include "files/userfolders.h"
#include "files/zipfileprovider.h"
#include "files/filetypes.h"
#include "files/paths.h"
#include "fmt/console.h"
#include "fmt/format.h"
#include "utils/text.h"

namespace ambrel::control {

namespace {

using editor::CoreEdit;
using editor::DrawProgressBar;

// The cast to unsigned char matters: tolower on a negative char, which bytes from 0x80 up can be,
// is undefined.
std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Removes repeated separators at both ends but leaves inner ones, so "//a/b/" becomes "a/b" and
// "/" becomes the empty string.
std::string Strip(std::string s, char c = '/') {
  while (!s.empty() && s.front() == c) s.erase(s.begin());
  while (!s.empty() && s.back() == c) s.pop_back();
  return s;
}

// Pads with spaces and cuts to n bytes.
std::string Fit(std::string s, std::size_t n) {
  // The length is in bytes, so a multi-byte character could be cut in half; the listing runs names
  // through StripAccents before fitting them.
  s.resize(n, ' ');
  return s;
}

std::string U8(std::int32_t c) {
  runestring::RuneString r;
  r.Runes.push_back(c);
  return r.String();
}

// Slot number to array index. A negative slot would turn into a huge index, so the range has to
// hold before this is called.
std::size_t S(int slot) { return static_cast<std::size_t>(slot); }

}  // namespace

// Compares whole strings without regard to case; a prefix does not count, and an empty list
// matches nothing.
bool inList(const std::string& text, const std::vector<std::string>& list) {
  const std::string t = Lower(text);
  return std::any_of(list.begin(), list.end(), [&](const std::string& s) { return Lower(s) == t; });
}

// Members are initialised in the order the class declares them, whatever the order here. Since s
// is moved into settings, settings must be declared after path, title and filter, or those would
// copy from emptied strings.
FileCatalog::FileCatalog(const FullScreen& ent, FileCatalogSettings s)
    : path(s.Path), title(s.Title), filter(s.Pattern), Int(ent), settings(std::move(s)) {}

// The current folder without outer slashes, so the root is the empty string. Callers put "/" in
// front for the file providers and leave out the separator when the result is empty.
std::string FileCatalog::Folder() const { return Strip(path); }

// Rebuilds recs for the current path, folders first and then files. On an error it returns before
// touching recs, so the earlier listing stays.
Error FileCatalog::ReadListing() {
  fmt::Printf(">>> READING DIR: path=[%s], pattern=[%s]\n", path, filter);
  files::DirListing l = files::Files().ReadDirViaProvider(path, filter);
  if (l.error) return l.error;
  auto byName = [](const files::FileDef& a, const files::FileDef& b) {
    return Lower(a.Name) < Lower(b.Name);
  };
  // Names sort without case; the stable sort leaves names that differ only in case in the order
  // the provider gave them.
  std::stable_sort(l.dirs.begin(), l.dirs.end(), byName);
  std::stable_sort(l.files.begin(), l.files.end(), byName);
  frecs = l.files;
  recs.clear();
  const std::string here = Folder();
  for (auto& d : l.dirs) {
    // A folder is hidden by its bare name or by its full path. "system" therefore hides a folder
    // of that name at every level, while "appleii/media" hides media inside appleii alone. Files
    // are not filtered here.
    if (!settings.HidePaths.empty()) {
      std::string name = d.Name;
      if (!name.empty() && name.back() == '/') name.pop_back();
      if (!name.empty() && name.front() == '/') name.erase(name.begin());
      if (inList(name, settings.HidePaths) || inList(here + "/" + name, settings.HidePaths)) continue;
    }
    recs.push_back(std::move(d));
  }
  recs.insert(recs.end(), l.files.begin(), l.files.end());
  return {};
}

// Writes exactly one row per entry, in the order of recs, because Current and Open use the
// editor's line number as the index into recs. Adding a header row or skipping an entry here would
// make them act on the wrong file.
std::string FileCatalog::ListingText() const {
  const std::size_t width = settings::HighContrast.load() ? 40 : 20;
  std::string out;
  int count = 0;
  for (const auto& r : recs) {
    const bool dir = r.Kind == files::FileType::Directory;
    // The way up is listed but is not part of the count at the bottom.
    if (r.Name != "..") ++count;
    const std::string name = utils::StripAccents(r.Name);
    std::string desc;
    // Byte 7 is the bell control code; it is dropped from the description.
    for (char c : r.Description)
      if (c != 7) desc += c;
    desc = utils::StripAccents(desc);
    // A name too long for its column would be cut by Fit, so it is repeated whole in the
    // description when that is free. At width 20, a 26-byte name shows 20 bytes in its column and
    // all 26 at the end of the row.
    if (name.size() > width && desc.empty()) desc = name;
    out += U8(0xE114) + U8(dir ? 0xE10D : 0xE10F) + Fit(name, width) + " ";
    // The space is added before the cut to four bytes: "dsk" becomes "dsk " and keeps its gap,
    // while a four-letter extension fills the field and touches the size.
    out += Fit((dir ? std::string("dir") : r.Extension) + " ", 4);
    out += Fit(std::to_string(r.Size), 10);
    out += U8(0xE114) + U8(0xE10E) + desc + "\r\n";
  }
  // These last two lines lie past the end of recs, so Current yields null when the cursor stands
  // on them.
  out += " \r\n" + std::to_string(count) + " file(s)";
  return out;
}

// Shows a message box and blocks for up to two seconds (40 waits of 50 ms), less when the editor
// is dying; it takes no key. The box stays on screen, so callers redraw with Display or end the
// editor's run. Paste also relies on the cursor position it leaves behind.
void FileCatalog::InfoPopup(CoreEdit& e, const std::string& heading, const std::string& text) {
  types::TextBuffer& t = e.Text();
  t.AddNamedWindow("std", 0, 0, 79, 47);
  t.SetNamedWindow("std");
  const bool hc = settings::HighContrast.load();
  t.FGColor = hc ? 15 : 4;
  t.BGColor = hc ? 0 : 15;
  // The heading becomes the first line of the box, so line breaks around it are trimmed; callers
  // may pass "RENAME OK\r\n".
  std::string head = heading;
  while (!head.empty() && (head.front() == '\r' || head.front() == '\n')) head.erase(head.begin());
  while (!head.empty() && (head.back() == '\r' || head.back() == '\n')) head.pop_back();
  std::vector<std::string> lines{head};
  // Turning CRLF into LF before the split keeps a stray carriage return off the end of each line.
  // The text "\r\nOK" thus gives an empty line and then "OK".
  for (auto& piece : utils::Split(utils::ReplaceAll(text, "\r\n", "\n"), '\n')) lines.push_back(piece);
  t.HideCursor();
  t.DrawTextBoxAuto(lines, true, true);
  t.SetNamedWindow("std");
  for (int i = 0; i < 40 && !e.Dying(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  t.ShowCursor();
}

// Asks for one line of text inside a box. NewFolder and RenameFile take an empty answer as a
// cancel.
std::string FileCatalog::InputPopup(CoreEdit& e, const std::string& heading, const std::string& prompt) {
  types::TextBuffer& t = e.Text();
  t.AddNamedWindow("std", 0, 0, 79, 47);
  t.SetNamedWindow("std");
  const bool hc = settings::HighContrast.load();
  t.FGColor = hc ? 15 : 4;
  t.BGColor = hc ? 0 : 15;
  t.DrawTextBox(14, 20, 50, 5, heading, true, false);
  t.PutStr(heading);
  const std::string line = e.GetCRTLine(prompt + ": ");
  t.SetNamedWindow("std");
  return line;
}

// The entry under the cursor, or null on the lines below the entries. The pointer goes into recs
// and is valid only until ReadListing rebuilds it, so callers that do lengthy work copy the entry
// first.
const files::FileDef* FileCatalog::Current(CoreEdit& e) const {
  if (e.Line < 0 || e.Line >= static_cast<int>(recs.size())) return nullptr;
  return &recs[static_cast<std::size_t>(e.Line)];
}

// Path of an entry without a leading slash: "x.dsk" at the root, "a/b/x.dsk" in folder a/b. The
// same form is the key in CopyList and CutList and the value of DelTarget, so it has to stay the
// same for one file; callers add "/" for the providers.
std::string FileCatalog::EntryPath(const files::FileDef& f) const {
  const std::string P = Folder();
  return P + (P.empty() ? "" : "/") + f.Name + (f.Extension.empty() ? "" : "." + f.Extension);
}

// Deletion takes two presses on the same entry. The first stores its path in DelTarget and shows
// the hint; the second finds the same path there and deletes. Pressing on a different entry arms
// that one instead, and OnEditorKeypress disarms on other keys.
void FileCatalog::Delete(CoreEdit& e) {
  const files::FileDef* f = Current(e);
  if (f == nullptr || f->Name == "..") return;
  const std::string target = EntryPath(*f);
  // The old target is kept before it is overwritten, since the comparison below decides between
  // arming and deleting.
  const std::string old = DelTarget;
  DelTarget = target;
  if (old != target) {
    e.SubTitle = "Ctrl+D again to delete";
    return;
  }
  if (Error err = files::Files().DeleteViaProvider("/" + target)) {
    InfoPopup(e, "Delete", "\r\nFailed.");
    return;
  }
  // Disarmed only after success; Changed and Done then make Do read the folder again without the
  // entry.
  DelTarget.clear();
  e.Changed = true;
  e.Done();
  InfoPopup(e, "Delete", "\r\nOK.");
}

// Returns the name itself if it is free in the folder, else the first free numbered one:
// "game.dsk", then "game 1.dsk", then "game 2.dsk". Nothing is reserved, so the caller should
// write soon after asking.
std::string FileCatalog::FreeName(const std::string& folder, const std::string& name) {
  if (!files::Files().ExistsViaProvider(folder, name)) return name;
  const std::string ext = files::GetExt(name);
  // Cuts the extension and its dot: "game.dsk" has 8 bytes, less 3 and 1, which leaves "game". A
  // name without an extension is used whole.
  const std::string base = ext.empty() ? name : name.substr(0, name.size() - ext.size() - 1);
  for (int n = 1;; ++n) {
    std::string candidate = base + " " + std::to_string(n) + (ext.empty() ? "" : "." + ext);
    if (!files::Files().ExistsViaProvider(folder, candidate)) return candidate;
  }
}

namespace {
// The marked file read whole; its error when it cannot be read.
Error ReadMark(const std::string& folder, const files::FileDef& f, FileCatalog::Mark& mark) {
  const std::string name = f.Name + (f.Extension.empty() ? "" : "." + f.Extension);
  auto r = files::Files().ReadBytesViaProvider("/" + folder, name);
  if (r.error) return r.error;
  mark.record = std::move(r.record);
  // Paste names its target after record.FileName, so a record that arrives without a name gets the
  // one from the listing.
  if (mark.record.FileName.empty()) {
    mark.record.FileName = name;
    mark.record.FilePath = folder;
  }
  return {};
}
}  // namespace

// Marks an entry for Paste. A file's bytes are read now, so Paste writes what the file held when
// it was marked. A folder is kept by name only and is copied from its source path at paste time.
// The map is keyed by path, so marking an entry twice replaces the first mark.
void FileCatalog::Copy(CoreEdit& e) {
  const files::FileDef* f = Current(e);
  if (f == nullptr || f->Name == "..") return;
  Mark mark;
  if (f->Kind == files::FileType::Directory) {
    mark.folder = true;
    mark.record.FileName = f->Name;
    CopyList[EntryPath(*f)] = std::move(mark);
    InfoPopup(e, "Copy", "\r\nAdded dir");
  } else if (Error err = ReadMark(Folder(), *f, mark)) {
    InfoPopup(e, "Copy", "\r\nFailed to add file\r\n" + path + "/" + f->Name + "." + f->Extension + "\r\n" + err.message());
    return e.Display();
  } else {
    CopyList[EntryPath(*f)] = std::move(mark);
    InfoPopup(e, "Copy", "\r\nAdded file");
  }
  e.SubTitle = fmt::Sprintf("%d files to copy", CopyList.size());
  e.Display();
}

// Marks a file to be moved. Its content is held in memory and the source is left alone until Paste
// has written the copy. Folders are refused by FileOnly.
void FileCatalog::Cut(CoreEdit& e) {
  const files::FileDef* f = FileOnly(e, "Cut", "cut");
  if (f == nullptr) return;
  Mark mark;
  if (Error err = ReadMark(Folder(), *f, mark)) {
    InfoPopup(e, "Cut", "\r\nFailed to add file\r\n" + path + "/" + f->Name + "." + f->Extension + "\r\n" + err.message());
    return e.Display();
  }
  CutList[EntryPath(*f)] = std::move(mark);
  InfoPopup(e, "Cut", "\r\nAdded file");
  e.Display();
}

// Writes the marked files and folders into the current folder, copies first and then moves, and
// gathers the names that failed for one message at the end. One failure does not stop the rest.
void FileCatalog::Paste(CoreEdit& e) {
  const std::string here = "/" + Folder();
  types::TextBuffer& t = e.Text();
  // Four blank lines of 59 spaces make an empty box that the two progress bars are then drawn
  // into.
  InfoPopup(e, "Paste Progress", std::string(59, ' ') + "\r\n" + std::string(59, ' ') + "\r\n" +
                                     std::string(59, ' ') + "\r\n" + std::string(59, ' '));
  // The cursor position the box left is the anchor for both bars, so it has to be read before
  // anything else moves the cursor. The item bar sits three rows below the overall one.
  const int x = static_cast<int>(t.CX), y = static_cast<int>(t.CY);
  // At least 1, so that pasting with nothing marked does not divide by zero. With three marks, the
  // second starts at 1/3.
  const double total = static_cast<double>(std::max<std::size_t>(CopyList.size() + CutList.size(), 1));
  int done = 0;
  std::vector<std::string> failed;
  // Writes one marked file and returns the name it really used, with the error if there was one.
  // FreeName picks the name, so a file already in the folder is kept and the copy gets a number.
  auto write = [&](const Mark& m) -> std::pair<std::string, Error> {
    const std::string target = FreeName(here, m.record.FileName);
    DrawProgressBar(t, x, y + 3, "Item progress:", 60, 0);
    if (Error err = files::Files().WriteBytesViaProvider(here, target, m.record.Content)) return {target, err};
    DrawProgressBar(t, x, y + 3, "Item progress:", 60, 0.98);
    // Address 0 means there is no load address to carry over. An error here counts as a failed
    // write, which for a cut file also keeps the source from being deleted.
    if (m.record.Address != 0)
      if (Error err = files::Files().SetLoadAddressViaProvider(here, target, static_cast<int>(m.record.Address)))
        return {target, err};
    return {target, {}};
  };
  for (const auto& [source, mark] : CopyList) {
    DrawProgressBar(t, x, y, "Overall progress:", 60, done / total);
    if (mark.folder) {
      // A folder is not renamed to fit: an existing name counts as a failure, and the short
      // circuit keeps the recursive copy from running into it.
      if (files::Files().ExistsViaProvider(here, mark.record.FileName) ||
          files::Files().RecursiveCopyViaProvider("/" + source, here, [&](double f) {
            DrawProgressBar(t, x, y + 3, "Item progress:", 60, f);
          })) {
        failed.push_back(mark.record.FileName);
      }
    } else {
      fmt::Printf("[copy] Copy %d bytes from %s to %s/%s\n", mark.record.Content.size(), source, path,
                  mark.record.FileName);
      if (auto [target, err] = write(mark); err) failed.push_back(target);
    }
    DrawProgressBar(t, x, y + 3, "Item progress:", 60, 1);
    ++done;
  }
  for (const auto& [source, mark] : CutList) {
    DrawProgressBar(t, x, y, "Overall progress:", 60, done / total);
    // Counted before the skip and the failure exits below, so that every mark advances the overall
    // bar. The skip is needed because FreeName would otherwise write "x 1.dsk" beside "x.dsk" and
    // the original would then be deleted.
    ++done;
    // A file moved onto its own folder stays where it is.
    if (Strip(source) == Strip(Folder() + "/" + mark.record.FileName)) continue;
    fmt::Printf("Copy %d bytes to %s/%s\n", mark.record.Content.size(), path, mark.record.FileName);
    auto [target, err] = write(mark);
    // Going on to the next mark here leaves the source in place when its copy was not written.
    if (err) {
      failed.push_back(target);
      continue;
    }
    DrawProgressBar(t, x, y + 3, "Item progress:", 60, 0.5);
    // The source goes only once its copy is written.
    if (files::Files().DeleteViaProvider("/" + Strip(source))) failed.push_back(mark.record.FileName);
    DrawProgressBar(t, x, y + 3, "Item progress:", 60, 1);
  }
  // Both lists are emptied even when some items failed, so those have to be marked again.
  CopyList.clear();
  CutList.clear();
  e.Changed = true;
  e.Done();
  if (failed.empty()) {
    InfoPopup(e, "Paste", "\r\nOK");
  } else {
    InfoPopup(e, "Paste", "\r\nFailed: " + utils::Join(failed, ", "));
  }
}

// Creates a folder inside the current one. The listing is read again whether or not it worked.
void FileCatalog::NewFolder(CoreEdit& e) {
  const std::string name = InputPopup(e, "CREATE FOLDER\r\n", "New name");
  if (name.empty()) return e.Display();
  if (Error err = files::Files().MkdirViaProvider("/" + Folder() + (Folder().empty() ? "" : "/") + name)) {
    InfoPopup(e, "MKDIR FAILED\r\n", err.message());
  } else {
    InfoPopup(e, "MKDIR OK\r\n", "Create succeeded");
  }
  e.Changed = true;
  e.Done();
}

// The entry under the cursor if it is a file, else null. For a folder it has already told the user
// and redrawn the list, so a caller simply returns on null. The verb completes the sentence in the
// message.
const files::FileDef* FileCatalog::FileOnly(CoreEdit& e, const std::string& heading,
                                            const std::string& verb) {
  const files::FileDef* f = Current(e);
  if (f == nullptr || f->Name == "..") return nullptr;
  if (f->Kind != files::FileType::Directory) return f;
  InfoPopup(e, heading, "\r\nCan't " + verb + " directory - yet");
  e.Display();
  return nullptr;
}

// Edits a plain-text file, either with the "edit" command of the slot's language or with the
// editor here, and then puts the catalog's screen back. It works on the entry under the cursor,
// which is why Open can call it for the line just picked.
void FileCatalog::EditFile(CoreEdit& e) {
  const files::FileDef* cur = FileOnly(e, "Edit", "edit");
  if (cur == nullptr) return;
  const files::FileDef f = *cur;
  bool plain = false;
  // Editable means that the type table marks the extension as Plain, compared without case. Other
  // files leave just a console line.
  for (const auto& [ext, meta] : files::FileTypes())
    if (meta.Plain && Lower(ext) == Lower(f.Extension)) plain = true;
  if (!plain) {
    fmt::Printf("Not editable\n");
    return;
  }
  const int slot = Int.As<interfaces::ProcessorHost>().GetMemIndex();
  const std::string full = "/" + EntryPath(f);
  Int.As<interfaces::SlotWiring>().SetWorkDir("");
  // Kept so that whatever the command or editor does to this slot's setting can be undone at the
  // end.
  const bool meta = interpreter::DisableMetaMode[S(slot)];
  std::shared_ptr<interfaces::Commander> command;
  if (auto d = Int.As<interfaces::SlotWiring>().GetDialect()) {
    auto& list = d->GetCommands();
    if (auto it = list.Content.find("edit"); it != list.Content.end()) command = it->second;
  }
  // The language's command runs as a statement of the slot.
  if (const auto caller = interfaces::Caller::From(Roles); command && caller) {
    // The command gets a single string token, the file's full path, together with the slot's
    // program and position, as if the statement had been typed in the language.
    types::TokenList tokens;
    tokens.Push(types::NewToken(types::TokenType::STRING, full));
    auto& program = caller->As<interfaces::ProgramStore>();
    command->Execute(nullptr, *caller, tokens, program.GetCode(), program.GetPC());
  } else {
    // The language has no editor of its own: the text is edited here and
    // written back when it changed.
    const std::string folder = files::GetPath(full), name = files::GetFilename(full);
    auto r = files::Files().ReadBytesViaProvider(folder, name);
    std::string text;
    if (!r.error) text.assign(r.record.Content.begin(), r.record.Content.end());
    // The file holds escaped text while the editor works on the unescaped form. The comparison
    // below uses that same form, so leaving the text unchanged writes nothing, and a change goes
    // back through Escape.
    text = utils::Unescape(text);
    if (auto edited = editor::EditText(Int, "EDIT File: " + full.substr(1), text); edited && *edited != text) {
      const std::string out = utils::Escape(*edited);
      if (Error err = files::Files().WriteBytesViaProvider(folder, name, files::Bytes(out.begin(), out.end()))) {
        InfoPopup(e, "Edit", "\r\nFailed to save " + name + "\r\n" + err.message());
      }
    }
  }
  if (memory::MemoryMap* mm = Int.As<interfaces::ProcessorHost>().GetMemoryMap())
    memory::ControlView(*mm).IntSetSlotInterrupt(slot, 0);
  // From here on the catalog takes its screen back from the command or editor: panel, colours,
  // text mode and the saved meta setting come first, then a clear, and Display draws the list
  // last.
  apple2helpers::MonitorPanel(Int, true);
  types::TextBuffer& t = e.Text();
  t.BGColor = static_cast<std::uint64_t>(e.BGColor);
  t.FGColor = static_cast<std::uint64_t>(e.FGColor);
  apple2helpers::TEXTMAX(Int);
  apple2helpers::SetClientCopy(Int, false);  // the listing's editor still runs
  interpreter::DisableMetaMode[S(slot)] = meta;
  apple2helpers::Clearscreen(Int);
  e.Display();
}

// Renames a file within its folder; folders are refused by FileOnly and an empty answer cancels.
void FileCatalog::RenameFile(CoreEdit& e) {
  const files::FileDef* f = FileOnly(e, "Rename", "rename");
  if (f == nullptr) return;
  const files::FileDef entry = *f;
  std::string name = InputPopup(e, "RENAME FILE\r\n", "New name");
  if (name.empty()) return e.Display();
  // A new name typed without an extension keeps the old one: "demo" for "old.bas" gives
  // "demo.bas", while "demo.txt" is taken as typed.
  if (files::GetExt(name).empty() && !entry.Extension.empty()) name += "." + entry.Extension;
  const std::string old = entry.Name + (entry.Extension.empty() ? "" : "." + entry.Extension);
  if (Error err = files::Files().RenameViaProvider("/" + Folder(), old, name)) {
    InfoPopup(e, "RENAME FAILED\r\n", err.message());
  } else {
    InfoPopup(e, "RENAME OK\r\n", "Rename succeeded");
  }
  e.Changed = true;
  e.Done();
}

void FileCatalog::Help(CoreEdit& e) {
  InfoPopup(e, "HELP\r\n",
            "\r\n\r\n"
            "Ctrl+Shift+O   Open (browse) into disk image, zip or pakfile.\r\n"
            "Ctrl+Shift+N   Rename file.\r\n\r\n"
            "Ctrl+Shift+C   Copy (select file for copy)\r\n"
            "Ctrl+Shift+X   Cut (select file for cut/move)\r\n"
            "Ctrl+Shift+V   Paste (action file copies/moves)\r\n"
            "Ctrl+Shift+D   Delete file (do twice)\r\n\r\n"
            "Ctrl+Shift+E   Edit file.\r\n"
            "Ctrl+Shift+F   Create folder\r\n\r\n"
            "Ctrl+Shift+S   Select active drive.\r\n"
            "Ctrl+Shift+M   Mount disk in selected drive.\r\n"
            "Ctrl+Shift+J   Eject disk from selected drive.\r\n"
            "Ctrl+Shift+W   Toggle Write Protect on selected drive.\r\n"
            "Ctrl+Shift+A   Swap disks in drive 0 and 1\r\n\r\n"
            "Ctrl+Shift+B   Reboot current VM.\r\n"
            "Ctrl+Shift+R   Reboot current VM to helimode.\r\n\r\n");
  e.GetCRTKey();
  e.Display();
}

// Waits until Y or N is pressed in either case and ignores other keys.
bool FileCatalog::YesNoPopup(CoreEdit& e, const std::string& heading, const std::string& text) {
  types::TextBuffer& t = e.Text();
  t.AddNamedWindow("std", 0, 0, 79, 47);
  t.SetNamedWindow("std");
  t.FGColor = settings::HighContrast.load() ? 0 : 4;
  t.BGColor = 15;
  t.DrawTextBox(5, 20, 70, 8, heading, true, false);
  Int.As<interfaces::TextOutput>().PutStr(heading + "\r\n" + text);
  t.SetNamedWindow("std");
  for (;;) {
    const std::int32_t k = e.GetCRTKey();
    // A zero key while the editor is dying counts as No, so a shutdown does not hang in this loop;
    // a zero at other times just keeps waiting.
    if (k == 0 && e.Dying()) return false;
    if (k == 'Y' || k == 'y') return true;
    if (k == 'N' || k == 'n') return false;
  }
}

// --- the drives

namespace sb = servicebus;

namespace {
// Drive 1 has its own cell; any other number falls to drive 0, so callers that must not touch
// drive 0 check the number first.
settings::PerSlotGuarded<std::string>& DrivePathCell(int drive) {
  return drive == 1 ? settings::Disk1Path : settings::Disk0Path;
}
}  // namespace

// Shows the slot's recorded paths rather than asking the drives, which is why mounting and
// ejecting must update those records.
void FileCatalog::GetVolumes(CoreEdit& e) {
  const int slot = Int.As<interfaces::ProcessorHost>().GetMemIndex();
  InfoPopup(e, "Disk Status",
            fmt::Sprintf("\r\n\r\nDrive A: %s\r\nDrive B: %s\r\nSmartPort: %s\r\n",
                         settings::Disk0Path[S(slot)].Get(), settings::Disk1Path[S(slot)].Get(),
                         settings::SmartPortPath[S(slot)].Get()));
  e.Display();
}

// Mounts the file under the cursor without restarting the machine. A large image goes to the
// SmartPort, others to the selected Disk II drive.
void FileCatalog::Disk1(CoreEdit& e) {
  const files::FileDef* cur = Current(e);
  if (cur == nullptr || cur->Kind == files::FileType::Directory) return;
  const files::FileDef f = *cur;
  const int slot = Int.As<interfaces::ProcessorHost>().GetMemIndex();
  // A drive with a recorded disk is emptied first. If its changes could not be saved, EjectDisk1
  // returns false and the mount is dropped, so the old disk stays in.
  if (!DrivePathCell(SelectedDrive)[S(slot)].Get().empty() && !EjectDisk1(e)) return;
  Int.As<interfaces::SlotWiring>().SetWorkDir("/");
  const std::string full = "/" + EntryPath(f);
  const int kind = files::Apple2IsHighCapacity(f.Extension, f.Size) ? sb::SmartPortInsertFilename
                                                                   : sb::DiskIIInsertFilename;
  // The Disk II takes the disk at once; the SmartPort card carries its
  // request out on the machine's own loop, which waits while the catalog
  // runs. The slot's record of its disks is kept here at once, as the
  // other ways of inserting a disk do, so that the status and a restart
  // see the disk.
  (kind == sb::SmartPortInsertFilename ? settings::SmartPortPath : DrivePathCell(SelectedDrive))[S(slot)].Set(full);
  if (kind == sb::DiskIIInsertFilename) {
    apple2::RequestDrives(Int.As<interfaces::ProcessorHost>(), kind, sb::DiskTargetString{SelectedDrive, full});
    // The hook counts drives from 1, SelectedDrive from 0.
    if (auto show = core::ShowDriveDiskHook.Get()) show(SelectedDrive + 1, full);
  } else {
    sb::SendServiceBusMessage(slot, kind, sb::DiskTargetString{SelectedDrive, full});
  }
  GetVolumes(e);
}

// Picks the file name under which a changed disk is saved in /local/mydisks.
std::string FileCatalog::SaveName(const std::string& diskPath) {
  std::string name = files::GetFilename(diskPath);
  const std::string ext = files::GetExt(name);
  // The saved data is a WOZ image, so another extension gives way: "game.dsk" becomes "game.woz".
  // With "game.woz" already saved from elsewhere, FreeName makes it "game 1.woz", while
  // /local/mydisks/game.woz keeps its own name.
  if (Lower(ext) != "woz" && !ext.empty()) name = utils::ReplaceAll(name, "." + ext, ".woz");
  // A disk saved here before goes back over its own save; any other takes
  // a name no save has yet.
  const std::string own = Strip(diskPath);
  if (Lower(own) == Lower("local/mydisks/" + name)) return name;
  return FreeName("/local/mydisks", name);
}

// Ejects the selected drive, saving a changed disk first. It returns false only if that save
// failed, in which case the disk stays in; answering No to the question still ejects and returns
// true.
bool FileCatalog::EjectDisk1(CoreEdit& e) {
  const int slot = Int.As<interfaces::ProcessorHost>().GetMemIndex();
  if (std::shared_ptr<apple2::woz::WOZImg> disk = apple2::GetDisk(Int.As<interfaces::ProcessorHost>(), SelectedDrive);
      disk && disk->IsModified()) {
    const std::string diskPath =
        SelectedDrive == 0 || SelectedDrive == 1 ? DrivePathCell(SelectedDrive)[S(slot)].Get() : std::string();
    // A disk that came from /local/mydisks is saved back without asking. The 13 is the length of
    // "local/mydisks".
    const bool own = diskPath.size() >= 13 && utils::HasPrefix(Strip(diskPath), "local/mydisks");
    if (own || YesNoPopup(e, "DISK STATE CHANGED", "Save content of disk to local environment? (Y/N)")) {
      const std::string name = SaveName(diskPath.empty() ? "disk.woz" : diskPath);
      // The result is not looked at: the folder may exist already, and if it cannot be used the
      // write below reports an error.
      files::Files().MkdirViaProvider("/local/mydisks");
      auto data = disk->GetData();
      files::Bytes bytes;
      if (data) bytes = data->ByteSlice(0, disk->GetSize());
      if (Error err = files::Files().WriteBytesViaProvider("/local/mydisks", name, bytes)) {
        // The disk stays in: ejecting it now would lose what was written.
        InfoPopup(e, "Eject", "\r\nFailed to save " + name + "\r\n" + err.message());
        e.Display();
        return false;
      }
      fmt::Printf("Saved changed disk as /local/mydisks/%s\n", name);
    }
  }
  if (SelectedDrive == 0 || SelectedDrive == 1) DrivePathCell(SelectedDrive)[S(slot)].Set({});
  apple2::RequestDrives(Int.As<interfaces::ProcessorHost>(), sb::DiskIIEject, SelectedDrive);
  // One Eject empties the SmartPort as well as the selected drive, and both records are clear
  // before the volumes are shown.
  EjectSP();
  GetVolumes(e);
  return true;
}

void FileCatalog::EjectSP() {
  const int slot = Int.As<interfaces::ProcessorHost>().GetMemIndex();
  settings::SmartPortPath[S(slot)].Set({});
  sb::SendServiceBusMessage(slot, sb::SmartPortEject, SelectedDrive);
}

// Flips between the two drives: ~0 & 1 is 1 and ~1 & 1 is 0. Mount, eject, write protect and
// BootDisk all use the number set here.
void FileCatalog::ToggleDrive(CoreEdit& e) {
  SelectedDrive = (~SelectedDrive) & 1;
  InfoPopup(e, fmt::Sprintf("Drive %d Selected", SelectedDrive), "");
  e.Display();
}

// Flips write protection and then asks the drive for its state, so the message shows what the
// drive reports rather than what was requested.
void FileCatalog::ToggleWP1(CoreEdit& e) {
  const int slot = Int.As<interfaces::ProcessorHost>().GetMemIndex();
  apple2::RequestDrives(Int.As<interfaces::ProcessorHost>(), sb::DiskIIToggleWriteProtect, SelectedDrive);
  const auto answers = sb::SendServiceBusMessage(slot, sb::DiskIIQueryWriteProtect, SelectedDrive).first;
  // The pointer form of any_cast gives null for a payload of another type instead of throwing, so
  // that case and an empty answer end in the same message.
  const bool* on = answers.empty() ? nullptr : std::any_cast<bool>(&answers.front().Payload);
  if (on == nullptr) {
    InfoPopup(e, fmt::Sprintf("Drive %d WriteProtect", SelectedDrive), "\r\nNo drive answered.");
  } else {
    InfoPopup(e, fmt::Sprintf("Drive %d WriteProtect is %s", SelectedDrive, *on ? "Enabled" : "Disabled"), "");
  }
  e.Display();
}

// The catalog runs on the machine's task: the card swaps at once, so the
// volumes read next show the drives swapped.
void FileCatalog::Swap(CoreEdit& e) {
  apple2::RequestDrives(Int.As<interfaces::ProcessorHost>(), sb::DiskIISwap, std::string("Disk swap"));
  GetVolumes(e);
}

// Opens a disk image or pak as if it were a folder, by making its file name the end of path; the
// next pass of Do then lists it through the file providers.
void FileCatalog::BrowseDisk(CoreEdit& e) {
  const files::FileDef* f = Current(e);
  if (f == nullptr || f->Kind == files::FileType::Directory) return;
  if (!inList(f->Extension, settings.DiskExtensions) && f->Extension != "pak") {
    InfoPopup(e, "Disk Browse", "\r\nNot a disk!");
    return e.Display();
  }
  fmt::Printf("%s is a disk, pathing into it\n", f->Name);
  std::string p = path;
  while (!p.empty() && p.back() == '/') p.pop_back();
  // No closing slash is added. The Escape handling in OnEditorKeypress adds one before it works
  // out the level above.
  path = p + "/" + f->Name + "." + f->Extension;
  if (files::Files().ExistsViaProvider(files::GetPath("/" + Strip(path)), files::GetFilename(path)))
    fmt::Printf("Browse path: %s\n", path);
  e.Changed = true;
  e.Done();
}

// Restarts the machine. If the current folder lies at a pak, or failing that the working directory
// does, that pak is started in slot 0; without a pak, the catalog's own slot restarts.
void FileCatalog::Reboot(CoreEdit& e) {
  const std::string wd = Strip(Int.As<interfaces::SlotWiring>().GetWorkDir());
  fmt::Printf("working dir is %s\n", wd);
  std::string pak;
  if (files::HasSuffix(Folder(), ".pak")) {
    pak = Folder();
  } else if (files::HasSuffix(wd, ".pak")) {
    pak = wd;
  }
  memory::MemoryMap* mm = Int.As<interfaces::ProcessorHost>().GetMemoryMap();
  const int slot = Int.As<interfaces::ProcessorHost>().GetMemIndex();
  if (pak.empty()) {
    apple2helpers::MonitorPanel(Int, false);
    if (mm != nullptr) memory::ControlView(*mm).IntSetSlotRestart(slot, 1);
    e.Done();
    return;
  }
  // The drive's record is cleared and the pak set as pending before BootInSlot0 asks for the
  // restart, since the restart acts on what is recorded by then.
  settings::Disk0Path[S(slot)].Set({});
  core::SlotBootedPak[0].Set("/" + pak);
  core::PendingPakPath.Set(pak);
  BootInSlot0(slot);
}

// metaSlot is just the slot whose input receives the key; the slot selected and restarted is 0
// whatever it says.
void FileCatalog::BootInSlot0(int metaSlot) {
  // Slot 0 becomes the selected one (the frame loop takes the meta key
  // too) and restarts into the pending pak.
  if (interfaces::Producable* p = Int.As<interfaces::SlotWiring>().GetProducer()) p->Select(0);
  if (memory::MemoryMap* mm = Int.As<interfaces::ProcessorHost>().GetMemoryMap()) {
    memory::InputView(*mm).MetaKeySet(metaSlot, 0xE0A0, 32);
    memory::ControlView(*mm).IntSetSlotRestart(0, 1);
  }
}

// Leaves the catalog and asks for a full reset. ForceExit makes Do restore the screen and return
// instead of listing again.
void FileCatalog::RebootHelimode(CoreEdit& e) {
  // Clearing the mute here also settles its final state: the CatalogFlags destructor puts the
  // earlier value back only if the mute is still on.
  settings::MuteExceptBeep = false;
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  if (memory::MemoryMap* mm = Int.As<interfaces::ProcessorHost>().GetMemoryMap())
    memory::InputView(*mm).MetaKeySet(Int.As<interfaces::ProcessorHost>().GetMemIndex(), 0xE0A0, 32);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  e.ForceExit = true;
  e.Done();
  core::FullResetRequest = true;
}

// Wraps the file under the cursor in a new pak next to no existing one: "game.dsk" gives
// "game.pak", or "game 1.pak" if that is taken. Folders, zips and paks are left alone.
void FileCatalog::CreateHelifile(CoreEdit& e) {
  const files::FileDef* cur = Current(e);
  if (cur == nullptr || cur->Kind == files::FileType::Directory || cur->Extension == "zip" ||
      cur->Extension == "pak")
    return;
  const files::FileDef f = *cur;
  const std::string name = f.Name + "." + f.Extension;
  auto r = files::Files().ReadBytesViaProvider("/" + Folder(), name);
  if (r.error) {
    InfoPopup(e, "Failed to create LUMOPAK (read)\n\n", "Error: " + r.error.message());
    return e.Display();
  }
  if (r.record.FileName.empty()) r.record.FileName = name;
  // A user signed in to the online service keeps the pak in their own
  // area, the top of the file system; anyone else in /local.
  const bool signedIn = files::Files().CurrentTable() == files::TableKind::SignedIn;
  const std::string folder = signedIn ? "/" : "/local/";
  const std::string pak = folder + FreeName(folder, f.Name + ".pak");
  auto store = std::make_shared<files::FileSystemStore>(files::Files());
  auto made = files::NewHeliContainerFromFile({r.record}, pak, "apple2e-en", store);
  // The steps form a chain in which each runs only if the one before succeeded: build the
  // container, save a default presentation state in it, then make it the slot's presentation
  // source. The first error is the one reported.
  Error err = made.ok() ? Error{} : made.error();
  if (!err) err = files::SavePresentationState(files::NewPresentationStateDefault(files::Files(), pak), **made);
  if (!err)
    if (interfaces::Producable* p = Int.As<interfaces::SlotWiring>().GetProducer())
      p->SetPresentationSource(Int.As<interfaces::ProcessorHost>().GetMemIndex(), pak);
  if (err) {
    InfoPopup(e, "Failed to create LUMOPAK\n\n", "Error: " + err.message());
  } else {
    fmt::Printf("Created pak %s\n", pak);
    InfoPopup(e, "Created LUMOPAK\r\n\r\n", "\r\n\r\n" + pak);
  }
  e.Changed = true;
  e.Done();
}

// Binds the command keys to this catalog. Do builds a new editor for each listing, so this has to
// run again for each of them.
void FileCatalog::SetupHooks(CoreEdit& e) {
  auto quit = [this](CoreEdit& ed) {
    // With selected at -1, Do finds no entry to open and leaves its loop.
    selected = -1;
    ed.Done();
  };
  e.AddHook(0xE081, "Quit", quit);
  e.AddHook(0xE068, "", quit, false);
  e.AddHook(0xE07D, "Mount", [this](CoreEdit& ed) { Disk1(ed); });
  e.AddHook(0xE07A, "Eject", [this](CoreEdit& ed) { EjectDisk1(ed); });
  e.AddHook(0xE087, "Write", [this](CoreEdit& ed) { ToggleWP1(ed); });
  e.AddHook(0xE071, "Swap", [this](CoreEdit& ed) { Swap(ed); });
  e.AddHook(0xE083, "Drive", [this](CoreEdit& ed) { ToggleDrive(ed); });
  // A catalog that only picks a disk for a drive stops here: it offers quitting and the drive
  // commands, not those that change files or restart the machine.
  if (settings.InsertDisk) return;
  e.AddHook(0xE072, "Boot", [this](CoreEdit& ed) { Reboot(ed); });
  e.AddHook(0xE082, "Power", [this](CoreEdit& ed) { RebootHelimode(ed); });
  e.AddHook(0xE07F, "Open", [this](CoreEdit& ed) { BrowseDisk(ed); });
  e.AddHook(0xE075, "Edit", [this](CoreEdit& ed) { EditFile(ed); });
  e.AddHook(0xE080, "Pak", [this](CoreEdit& ed) { CreateHelifile(ed); });
  e.AddHook(0xE073, "Copy", [this](CoreEdit& ed) { Copy(ed); });
  e.AddHook(0xE074, "Del", [this](CoreEdit& ed) { Delete(ed); });
  e.AddHook(0xE076, "Folder", [this](CoreEdit& ed) { NewFolder(ed); });
  e.AddHook(0xE078, "Help", [this](CoreEdit& ed) { Help(ed); });
  e.AddHook(0xE07E, "Name", [this](CoreEdit& ed) { RenameFile(ed); });
  e.AddHook(0xE086, "Paste", [this](CoreEdit& ed) { Paste(ed); });
  e.AddHook(0xE088, "Cut", [this](CoreEdit& ed) { Cut(ed); });
}

// Jumps to the first entry that starts with the letters typed so far. "g" and "a" within a second
// of each other search for "ga"; after a longer pause the second letter starts a new search.
void FileCatalog::TypeAhead(CoreEdit& e, std::int32_t key) {
  const auto now = std::chrono::steady_clock::now();
  if (now - lastTime > std::chrono::seconds(1)) searchTerm.clear();
  searchTerm.push_back(key);
  const int line = e.Line, voff = e.Voffset;
  // Searches from the current line on, then once more from the top. If neither finds a match, the
  // cursor and scroll position go back to where they were.
  if (!e.FindNextPrefix(searchTerm)) {
    e.Line = 0, e.Voffset = 0;
    if (!e.FindNextPrefix(searchTerm)) e.Line = line, e.Voffset = voff;
  }
  lastTime = now;
}

// Gives the held movement key when its next repeat is due: the key must have been down for
// RepeatStart and the last repeat must be RepeatInterval old. It runs on the repeat thread while
// key presses arrive on the editor's, so the lock covers all three repeat fields.
std::pair<std::int32_t, bool> FileCatalog::GetRepeatKey(std::chrono::steady_clock::time_point now) {
  std::lock_guard<std::mutex> l(repeatMu_);
  if (repeatKey_ == 0 || now - keyDown_ < RepeatStart || now - lastRepeat_ < RepeatInterval) return {0, false};
  lastRepeat_ = now;
  return {repeatKey_, true};
}

// Sees keys before the editor does; true means the key is dealt with, false lets the editor and
// its hooks have it.
bool FileCatalog::OnEditorKeypress(CoreEdit& e, std::int32_t key) {
  // Any key but the second Ctrl+Shift+D disarms a pending delete.
  if (key != 0xE074) DelTarget.clear();
  switch (key) {
    case 0xE320:
    case 0xE321: {
      std::lock_guard<std::mutex> l(repeatMu_);
      // A press is stored as the matching movement code, 0xE320 as 0xE32A and 0xE321 as 0xE32B, so
      // that queued repeats come back through the plain movement cases below and do not restart
      // the timing.
      repeatKey_ = key == 0xE320 ? 0xE32A : 0xE32B;
      keyDown_ = lastRepeat_ = std::chrono::steady_clock::now();
    }
      // The first step is taken at once, after the block above has released the lock; later ones
      // come from the repeat thread in Do.
      return OnEditorKeypress(e, key == 0xE320 ? 0xE32A : 0xE32B);
    case 0xE328:
    case 0xE329: {
      std::lock_guard<std::mutex> l(repeatMu_);
      // Letting go clears the key, after which GetRepeatKey reports nothing due.
      repeatKey_ = 0;
      return false;
    }
    case 0xE32A:
      e.CursorUp();
      return true;
    case 0xE32B:
      e.CursorDown();
      return true;
    case 13:
    case 0xE326:
      // Return on the blank or count line below the entries selects nothing and is passed on.
      if (e.Line < static_cast<int>(recs.size())) {
        selected = e.Line;
        e.Done();
        return true;
      }
      return false;
    case 27:
    case 0xE327: {
      // At the root there is no level above, so Escape leaves the catalog; elsewhere it goes up
      // one folder.
      if (path.empty() || path == "/") {
        selected = -1;
        e.Done();
        return true;
      }
      // An image, archive or pak opened as a folder is named without the
      // closing "/": one level up is the folder that holds it.
      std::string p = path;
      if (!p.empty() && p.back() != '/') p += "/";
      auto parts = utils::Split(p, '/');
      fmt::Printf("parts = [%s]\n", utils::Join(parts, ","));
      // The closing slash leaves an empty last part, so two parts are dropped: "a/b/" splits into
      // "a", "b" and "" and becomes "a/". From "a/" nothing remains and the path becomes "/",
      // which Do trims to the empty root.
      parts.resize(parts.size() >= 2 ? parts.size() - 2 : 0);
      path = utils::Join(parts, "/") + "/";
      e.Changed = true;
      e.Done();
      return true;
    }
    case 0xE068:
      selected = -1;
      e.Done();
      return true;
    default:
      // The editor still sees the key: its hooks and movement keys apply.
      if (key >= 32 && key <= 126) TypeAhead(e, key);
      return false;
  }
}

void FileCatalog::OnMouseMove(CoreEdit& e, int x, int y) {
  fmt::Printf("Mouse at (%d, %d)\n", x, y);
  if (y >= 1 && y <= 45 && e.Voffset + y - 1 < static_cast<int>(e.Content.size())) {
    e.GotoLine(e.Voffset + y - 1);
    e.Display();
  }
  e.MouseMoved = true;
}

void FileCatalog::OnMouseClick(CoreEdit& e, bool left, bool) {
  if (!left) return;
  if (e.MY >= 1 && e.MY <= 45 && e.Voffset + e.MY - 1 < static_cast<int>(e.Content.size())) {
    e.GotoLine(e.Voffset + e.MY - 1);
    // A click queues a Return for the slot, so it opens the entry by the same route as the
    // keyboard.
    if (memory::MemoryMap* mm = Int.As<interfaces::ProcessorHost>().GetMemoryMap())
      memory::InputView(*mm).KeyBufferAdd(Int.As<interfaces::ProcessorHost>().GetMemIndex(), 13);
  }
}

void FileCatalog::StopVideoRecording() {
  // The recorder belongs to the slot's loop, which is the catalog's.
  if (auto& rec = Int.As<interfaces::RecordingControl>(); rec.IsRecordingVideo()) rec.StopRecordingHard();
}

// Puts a floppy image in the selected drive and either inserts it into the running machine or
// restarts the slot from it.
void FileCatalog::BootDisk(const files::FileDef& f, const std::string& ext) {
  const int slot = Int.As<interfaces::ProcessorHost>().GetMemIndex();
  const std::string full = "/" + Folder() + (Folder().empty() ? "" : "/") + f.Name + "." + ext;
  fmt::Printf("GOT A DISK %s %v\n", f.Name, settings.BootstrapDisk);
  fmt::Printf("booting\n");
  auto& drive = SelectedDrive == 1 ? settings::Disk1Path[S(slot)] : settings::Disk0Path[S(slot)];
  drive.Set(full);
  if (settings.InsertDisk) {
    // The disk selector puts the image into the running drive; the slot's
    // other media stay as they are.
    sb::SendServiceBusMessage(slot, sb::DiskIIInsertFilename, sb::DiskTargetString{SelectedDrive, full});
    return;
  }
  // For a restart, the SmartPort and any pending pak are cleared so that neither competes with the
  // floppy, and the launch record is set before the restart flag that makes use of it.
  settings::SmartPortPath[S(slot)].Set({});
  core::PendingPakPath.Set({});
  hardware::KeepAppleII(slot);
  settings::VMLauncherConfig launch;
  launch.Disks = {full};
  settings::PendingLaunch[S(slot)].Set(launch);
  if (memory::MemoryMap* mm = Int.As<interfaces::ProcessorHost>().GetMemoryMap())
    memory::ControlView(*mm).IntSetSlotRestart(slot, 1);
}

// Acts on the selected entry by its kind. True ends the catalog; false makes Do list path again,
// which serves both for a refusal and for stepping into a folder or archive, where path has just
// changed. selected must be a valid index, which Do checks first. The order of the tests matters,
// as an earlier match wins.
bool FileCatalog::Open() {
  const files::FileDef f = recs[static_cast<std::size_t>(selected)];
  const bool dir = f.Kind == files::FileType::Directory;
  // Some entries carry their extension inside the name, so it is taken from there when the field
  // is empty.
  std::string key = Lower(f.Extension.empty() ? files::GetExt(f.Name) : f.Extension);
  const files::FileMeta* type = files::FileTypeOf(key);
  fmt::Printf("rr.Extension = [%s]\n", f.Extension);
  const int slot = Int.As<interfaces::ProcessorHost>().GetMemIndex();
  memory::MemoryMap* mm = Int.As<interfaces::ProcessorHost>().GetMemoryMap();
  const std::string P = Folder();
  const std::string X = f.Extension;
  const std::string full = "/" + P + (P.empty() ? "" : "/") + f.Name + (X.empty() ? "" : "." + X);
  // Unknown files stop here and folders of no known type are handled further down, so the code
  // after the folder branch can use type without a null check.
  if (type == nullptr && !dir) {
    InfoPopup(*edit, "Unsupported FileType", "\r\nNo handler for this filetype.");
    return false;
  }
  if (!dir && Lower(X) == "wav") {
    // A recording of a cassette: the tape of the slot's Apple II.
    auto r = files::Files().ReadBytesViaProvider("/" + P, f.Name + "." + X);
    if (r.error) return false;
    // Looks up the device mapped at 0xC000 for this slot. The cast gives null when the machine
    // there is not an Apple II, and then the tape is not attached.
    auto* chip = mm == nullptr ? nullptr : [&]() -> apple2::Apple2IOChip* {
      auto [dev, ok] = mm->InterpreterMappableAtAddress(slot, 0xC000);
      return ok ? dynamic_cast<apple2::Apple2IOChip*>(dev) : nullptr;
    }();
    if (chip == nullptr) return false;
    if (Error err = chip->TapeAttach(r.record.Content)) {
      InfoPopup(*edit, "Tape", "\r\n" + err.message());
      return false;
    }
    return true;
  }
  if (!dir && Lower(X) == "z80") {
    // A Spectrum snapshot: the slot is rebuilt as the machine it was
    // taken on and resumes it.
    Result<spectrum::Z80Snapshot> snap = spectrum::ReadProgram(full);
    // The snapshot is parsed here to reject an unreadable one and to choose the 48K or 128K
    // profile; the launch record itself carries just the path.
    if (!snap.ok()) return false;
    settings::SlotMachineProfile[S(slot)].Set(snap->Is128K ? "zx-spectrum-128k.yaml" : "zx-spectrum-48k.yaml");
    settings::VMLauncherConfig launch;
    launch.ZXState = full;
    settings::PendingLaunch[S(slot)].Set(launch);
    if (mm != nullptr) memory::ControlView(*mm).IntSetSlotRestart(slot, 1);
    apple2helpers::MonitorPanel(Int, false);
    return true;
  }
  if (!dir && X == "pak") {
    fmt::Printf("In pak handler\n");
    core::PendingPakPath.Set(P + "/" + f.Name + ".pak");
    // The pak starts on a clean slot: 40-column text, no backdrop, no
    // layers, no music; the layers that were on before the catalog stay
    // off.
    apple2helpers::MonitorPanel(Int, false);
    apple2helpers::MODE40Preserve(Int);
    apple2helpers::Clearscreen(Int);
    apple2helpers::TextHideCursor(Int);
    // Tells the exit step in Do not to switch the earlier layers back on.
    restoreLayers_ = false;
    if (mm != nullptr) {
      memory::DisplayView(*mm).IntSetBackdrop(slot, "", 7, false, 0, 1, 1);
      memory::VideoView(*mm).IntSetLayerState(slot, 0);
      memory::ControlView(*mm).IntSetActiveState(slot, 0);
    }
    Int.As<interfaces::SlotAudio>().StopMusic();
    BootInSlot0(0);
    return true;
  }
  if (!dir && Lower(X) == "zip") {
    // An archive is listed like a folder; one that does not read says so
    // and the list stays.
    const std::string name = f.Name + "." + X;
    auto r = files::Files().ReadBytesViaProvider("/" + P, name);
    Error err = r.error;
    std::shared_ptr<files::ZipFileProvider> zip;
    if (!err) {
      zip = std::make_shared<files::ZipFileProvider>(r.record, full,
                                                    std::make_shared<files::FileSystemStore>(files::Files()));
      err = zip->ReadError();
    }
    if (err) {
      InfoPopup(*edit, "Zip Browse", "\r\nCannot read " + name + "\r\n" + err.message());
      return false;
    }
    // Mapping the archive to its own path lets the next listing be served from inside it. The
    // false returned here means success: Do goes round again with the new path.
    path = P + (P.empty() ? "" : "/") + name;
    files::Files().Overlays().AddMapping(path, zip);
    return false;
  }
  // Entering adds the name and a slash, so "a/" and "b" give "a/b/". The ".." entry drops the last
  // level the way Escape does, and at the root it stays at "/".
  if (dir && (type == nullptr || type->Browsable)) {
    fmt::Printf("dir=%s, path=%s\n", f.Name, path);
    if (f.Name == "..") {
      fmt::Printf("About to .. from %s\n", path);
      std::string p = path;
      if (p.empty() || p.back() != '/') p += "/";
      auto parts = utils::Split(p, '/');
      parts.resize(parts.size() >= 2 ? parts.size() - 2 : 0);
      path = utils::Join(parts, "/") + "/";
      fmt::Printf("NEW PATH after .. :%s\n", path);
    } else {
      if (!path.empty() && path.back() != '/') path += "/";
      path += f.Name + "/";
    }
    return false;
  }
  if (files::Apple2IsHighCapacity(X, f.Size)) {
    StopVideoRecording();
    fmt::Printf("GOT A HDD / 3.5 image %s %v\n", f.Name, settings.BootstrapDisk);
    fmt::Printf("booting\n");
    // A large image boots from the SmartPort, so both floppy records and any pending pak are
    // cleared; as with BootDisk, the launch record comes before the restart flag.
    settings::SmartPortPath[S(slot)].Set(full);
    settings::Disk0Path[S(slot)].Set({});
    settings::Disk1Path[S(slot)].Set({});
    core::PendingPakPath.Set({});
    hardware::KeepAppleII(slot);
    settings::VMLauncherConfig launch;
    launch.SmartPort = full;
    settings::PendingLaunch[S(slot)].Set(launch);
    if (mm != nullptr) memory::ControlView(*mm).IntSetSlotRestart(slot, 1);
    return true;
  }
  if (inList(X, settings.DiskExtensions)) {
    StopVideoRecording();
    BootDisk(f, X);
    return true;
  }
  if (Lower(X) == "cfg" || Lower(X) == "ini") {
    // EditFile reads the entry from the editor's cursor, which still stands on the selected line.
    EditFile(*edit);
    return false;
  }
  if (type->Binary || !type->Dialect.empty()) {
    StopVideoRecording();
    // A binary that is neither picture nor sound is run by a BASIC line that prints chr$(4), the
    // DOS command prefix, followed by BRUN and the name in capitals.
    if (type->Binary && !type->Visual && !type->Audio) {
      apple2helpers::TextRestoreScreen(Int);
      apple2helpers::MonitorPanel(Int, false);
      fmt::Printf("TRYING BRUN (cat)\n");
      apple2helpers::CommandResetOverride(Int, "fp", path, "? chr$(4); \"BRUN " + utils::AsciiUpper(f.Name) + "\"");
      return true;
    }
    const std::string& d = type->Dialect;
    if (d == "int" || d == "logo" || d == "fp") {
      std::string command;
      // A type's own launcher wins, with %f replaced by the full path; otherwise the language
      // decides between a load and a run command.
      if (!type->Launcher.empty()) {
        command = utils::ReplaceAll(type->Launcher, "%f", full);
      } else if (d == "logo") {
        command = "load \"" + full + "\r\n";
      } else {
        command = "run \"" + full + "\"\r\n";
      }
      apple2helpers::TextRestoreScreen(Int);
      apple2helpers::MonitorPanel(Int, false);
      settings::SlotMachineProfile[S(slot)].Set("apple2e-en.yaml");
      apple2helpers::CommandResetOverride(Int, d, path, command);
      return true;
    }
    return false;
  }
  // Anything else is shown read-only.
  StopVideoRecording();
  auto r = files::Files().ReadBytesViaProvider(files::GetPath(full), files::GetFilename(full));
  std::string text;
  if (!r.error) {
    const auto& c = r.record.Content;
    // Content above the viewer's limit is passed on as it is; smaller files are unescaped first.
    text = c.size() > editor::kViewerLimit
               ? std::string(c.begin(), c.end())
               : utils::Unescape(std::string_view(reinterpret_cast<const char*>(c.data()), c.size()));
  }
  apple2helpers::TextSaveScreen(Int);
  apple2helpers::TEXTMAX(Int);
  editor::Viewer v(Int, "Reader: " + f.Name + (X.empty() ? "" : "." + X), text);
  v.Do();
  return false;
}

namespace {
// Catalogs open now, on any slot; the frame loop reads the overlay flag
// every frame.
std::mutex flagsMu;
// flagsMu guards the count and muteBefore, while overlaysHidden is atomic so that it can be read
// without the lock.
int openCatalogs = 0;
bool muteBefore = false;
std::atomic<bool> overlaysHidden{false};
}  // namespace

CatalogFlags::CatalogFlags() {
  std::lock_guard lock(flagsMu);
  // Only the first open catalog records the mute setting. A second one would read the true set by
  // the first, and the sound would stay muted after both had closed.
  if (openCatalogs++ == 0) {
    muteBefore = settings::MuteExceptBeep.load();
    overlaysHidden = true;
  }
  settings::MuteExceptBeep = true;
  interpreter::RenderSuspended = false;
}

// The last catalog to close undoes the flags. The mute goes back only if it is still on, so a
// value cleared in the meantime, as RebootHelimode does, stands.
CatalogFlags::~CatalogFlags() {
  std::lock_guard lock(flagsMu);
  if (--openCatalogs > 0) return;
  overlaysHidden = false;
  if (settings::MuteExceptBeep.load()) settings::MuteExceptBeep = muteBefore;
}

bool CatalogHidesOverlays() { return overlaysHidden.load(); }

// Runs the catalog until the user leaves or something starts. It returns the index of the opened
// entry, or -1 for a quit, a failure or a disk selector, and the error if a folder could not be
// listed. firstLine places the cursor in the first listing only.
std::pair<int, Error> FileCatalog::Do(int firstLine) {
  // Held for the whole run, so its destructor resets the mute and overlay flags on every return
  // path.
  const CatalogFlags flags;
  auto [gfx, txt] = apple2helpers::GetActiveLayers(Int);
  txt.erase("OOSD");
  auto gfxOff = gfx;
  // Graphics layers are switched off in a copy, and gfx keeps the state to go back to. The count
  // check keeps operator[] from adding layers this machine does not have.
  for (const char* id : {"HGR1", "HGR2", "LOGR", "DLGR", "XGR1", "XGR2", "VCTR", "DHR1", "DHR2", "SHR1"})
    if (gfxOff.count(id)) gfxOff[id] = false;
  apple2helpers::SetActiveLayers(Int, gfxOff, txt);
  // A path that still ends at a pak from an earlier run starts in the folder holding it.
  if (files::HasSuffix(path, ".pak")) path = files::GetPath(path);
  auto& clock = bus::VideoSyncClock::Process();
  const bool clockWasRunning = clock.ClockRunning();
  if (!clockWasRunning) clock.StartClock(clock.ClockInterval());
  const int slot = Int.As<interfaces::ProcessorHost>().GetMemIndex();
  // Undoes the setup of this run for the returns below. The layer maps are copied into the lambda,
  // and the layers stay as they are if Open cleared restoreLayers_.
  auto exit = [&, gfx = gfx, txt = txt] {
    // A delete armed here is not carried out by a press in a later run.
    DelTarget.clear();
    CopyList.clear();
    CutList.clear();
    if (restoreLayers_) apple2helpers::SetActiveLayers(Int, gfx, txt);
    interpreter::DisableMetaMode[S(slot)] = false;
    apple2helpers::TextHideCursor(Int);
    // The clock goes back to how it was found.
    if (!clockWasRunning) clock.StopClock();
    // The paced processor does not make up for the time spent here.
    if (mos6502::Core6502* cpu = apple2helpers::GetCPU(Int)) cpu->RestartPacing();
  };
  while (path.find("//") != std::string::npos) path = utils::ReplaceAll(path, "//", "/");
  if (settings.InsertDisk) SelectedDrive = settings.TargetDisk;
  selected = -1;
  restoreLayers_ = true;
  apple2helpers::MonitorPanel(Int, true);
  apple2helpers::TextSaveScreen(Int);
  apple2helpers::TEXTMAX(Int);
  // Separate from exit because it is not wanted after Open has started something; the branches of
  // Open that need the old screen restore it themselves.
  auto endScreen = [&] {
    apple2helpers::TextRestoreScreen(Int);
    apple2helpers::MonitorPanel(Int, false);
  };
  int line = firstLine;
  for (;;) {
    // Going up to the root leaves "/", and paths are kept here without a leading slash.
    if (!path.empty() && path.front() == '/') path.erase(path.begin());
    if (Error err = ReadListing()) {
      endScreen();
      exit();
      return {-1, err};
    }
    edit = editor::NewCoreEdit(Int, title, ListingText(), false, true);
    edit->EventHandler = this;
    edit->BarBG = 15, edit->BarFG = 4, edit->SelFG = 4, edit->SelBG = 13, edit->FGColor = 15, edit->BGColor = 4;
    if (settings.InsertDisk) {
      edit->Title = "Ambrel Disk Selector";
      edit->SubTitle = "ENTER selects disk";
    } else if (!CopyList.empty()) {
      edit->SubTitle = fmt::Sprintf("%d files to copy", CopyList.size());
    } else if (!DelTarget.empty()) {
      edit->SubTitle = "Ctrl+D again to delete";
    }
    SetupHooks(*edit);
    if (line > 0 && line < static_cast<int>(recs.size())) edit->GotoLine(line);
    line = 0;
    // The repeat task only queues the key; the editor's loop handles it.
    std::atomic<bool> repeating{true};
    std::thread repeater([this, &repeating, slot] {
      while (repeating.load()) {
        std::this_thread::sleep_for(RepeatInterval);
        // Checked again after the sleep, so that no repeat is queued once the editor has finished.
        if (!repeating.load()) break;
        if (auto [key, due] = GetRepeatKey(std::chrono::steady_clock::now()); due)
          if (memory::MemoryMap* mm = Int.As<interfaces::ProcessorHost>().GetMemoryMap())
            memory::InputView(*mm).KeyBufferAdd(slot, static_cast<std::uint64_t>(key));
      }
    });
    const int r = edit->Run();
    // The thread refers to the local flag and to this catalog, so it is stopped and joined before
    // the pass ends and before edit can be replaced.
    repeating = false;
    repeater.join();
    if (r < 0 && edit->Dying()) return {-1, {}};
    // Tested before Changed, so that a forced exit is not turned into another listing.
    if (edit->ForceExit) {
      fmt::Printf("Force exit\n");
      endScreen();
      exit();
      return {-1, {}};
    }
    // A handler changed the path or the files: go round again and read the folder afresh.
    if (edit->Changed) {
      edit->Changed = false;
      continue;
    }
    if (selected < 0 || selected >= static_cast<int>(recs.size())) {
      fmt::Printf("Fallout here\n");
      endScreen();
      exit();
      return {selected, {}};
    }
    if (Open()) {
      exit();
      return {settings.InsertDisk ? -1 : selected, {}};
    }
    // Open kept the catalog going; the old index must not be applied to the next listing.
    selected = -1;
  }
}

// --- the general file manager

namespace {
// One catalog per slot, kept between openings so that it comes back in the same folder with the
// same drive selected.
std::array<std::unique_ptr<FileCatalog>, 10> cached;
// Filled with -1, which means no line to return to; plain zero-initialising would name the first
// entry.
std::array<int, 10> lastIndex = [] {
  std::array<int, 10> a{};
  a.fill(-1);
  return a;
}();
}  // namespace

// Opens the file manager for a machine's slot and returns the index of the entry opened, or -1
// when nothing was. The slot must be 0 to 9, the size of the two arrays above.
int CatalogPresent(const FullScreen& ent) {
  const int slot = ent.As<interfaces::ProcessorHost>().GetMemIndex();
  if (slot < 0 || slot > 9) return -1;
  // The file system follows the connection for the time of the run; a run
  // without one starts afresh at the root.
  api::Service& online = api::Online();
  const bool connected = online.IsConnected();
  online.SetOffline(!connected);
  const bool projectMode = files::Files().ProjectMode();
  auto& cat = cached[S(slot)];
  if (!connected) cat.reset();
  if (!cat) {
    FileCatalogSettings s;
    s.BootstrapDisk = true;
    s.Title = "lumoFile File Manager";
    std::string pattern;
    // Bootable types become the disk extensions, and all known types join into one pattern: "dsk"
    // and "woz" would give "*.(dsk|woz)".
    for (const auto& [ext, meta] : files::FileTypes()) {
      if (meta.Bootable) s.DiskExtensions.push_back(ext);
      pattern += (pattern.empty() ? "" : "|") + ext;
    }
    s.Pattern = "*.(" + pattern + ")";
    s.HidePaths = {"FILECACHE", "system", "fs", "boot", "appleii/media", "appleii/lumopaks", "appleii/spectrum"};
    cat = std::make_unique<FileCatalog>(ent, s);
  }
  // A cached catalog still holds the machine it was built with, so it is pointed at the present
  // one before each run.
  cat->Int = ent;
  interpreter::DisableMetaMode[S(slot)] = true;
  auto [index, err] = cat->Do(lastIndex[S(slot)]);
  lastIndex[S(slot)] = index;
  interpreter::DisableMetaMode[S(slot)] = false;
  // The offline and project modes are set back to what they were before the run, which may have
  // changed them.
  online.SetOffline(!connected);
  files::Files().SetProjectMode(projectMode);
  if (err) {
    // The folder could not be listed: say why, and start the next opening
    // at the root rather than at the folder that failed again.
    fmt::Printf("File manager: %s: %s\n", cat->path, err.message());
    const std::string shown = "Cannot list " + (cat->path.empty() ? std::string("/") : cat->path) + ": " + err.message();
    // Showing the message may throw Failure, which is caught so that the clean-up below still
    // happens. The text is built first because it uses the path of the catalog about to be
    // dropped.
    try {
      apple2helpers::OSDShow(ent, shown);
    } catch (const Failure&) {
      // A profile without an on-screen display: the console line stays.
    }
    cat.reset();
    lastIndex[S(slot)] = -1;
  }
  memory::MemoryMap* mm = ent.As<interfaces::ProcessorHost>().GetMemoryMap();
  if (mm != nullptr) {
    memory::ControlView(*mm).IntSetSlotInterrupt(slot, 0);
    if (lastIndex[S(slot)] != -1) {
      mm->WriteGlobalSilent(slot, 761668, 0);
      mm->WriteGlobal(slot, 761667, 0);
    }
  }
  return lastIndex[S(slot)];
}

// --- release notes

std::string ReleaseMarkerPath() {
  // getenv gives null when HOME is not set, and a string must not be built from null; the path
  // then starts at the root.
  const char* home = std::getenv("HOME");
  return std::string(home != nullptr ? home : "") + "/Documents/Ambrel/.lastRelease";
}

namespace {
const char* const kReleaseNotes =
    "\n"
    "==What's new in this build\n"
    "\n"
    "* The file manager\n"
    "  - Ctrl+Shift+` opens it over the running machine: folders first, then\n"
    "    files with their kind, size and description.\n"
    "  - Return opens an entry as its kind asks: a disk boots, a program runs,\n"
    "    a text shows read-only. Escape goes up a folder and leaves at the top.\n"
    "  - Type the start of a name to jump to it.\n"
    "* Help\n"
    "  - Ctrl+Shift+H opens the help pages; Return follows a link, Escape goes\n"
    "    back.\n"
    "  - Start with -localhelp to read your own pages from /local/help.\n";
}  // namespace

// Shows the release notes once per release stamp, or whenever force is set, and returns whether
// they were shown.
bool CheckNewReleaseNotes(const FullScreen& ent, bool force) {
  // Stamps are compared as text, so they need equal length for the order to hold. This start value
  // sorts lowest among digit strings, so without a marker file the notes appear.
  std::string last = "000000000000";
  {
    std::ifstream in(ReleaseMarkerPath());
    if (in) {
      // With exceptions turned off, a damaged file yields a discarded value and keeps the start
      // value. Valid JSON without a version string gives an empty one, which also sorts first.
      auto j = nlohmann::json::parse(in, nullptr, false);
      if (!j.is_discarded()) last = j.is_object() && j.contains("version") && j["version"].is_string()
                                       ? j["version"].get<std::string>()
                                       : std::string();
    }
  }
  if (!(last < kReleaseStamp) && !force) return false;
  {
    // The marker is written before the notes open, so a run that ends while they are on screen
    // does not show them again next time.
    std::ofstream out(ReleaseMarkerPath(), std::ios::trunc);
    if (out) out << nlohmann::json{{"version", kReleaseStamp}}.dump();
  }
  ::chmod(ReleaseMarkerPath().c_str(), 0755);
  const std::string notes = kReleaseNotes;
  if (notes.empty()) return false;
  editor::HelpController h("Release Notes", notes + "\n\nPress Ctrl+Shift+Q or ESC to continue...", "", "");
  fmt::Printf("Release notes shown\n");
  h.Do(ent);
  fmt::Printf("Release notes closed\n");
  return true;
}

}  // namespace ambrel::control
