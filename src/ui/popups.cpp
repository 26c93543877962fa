/*
 * Runs the blocking screens that menu entries step out to: a disk picker and a line input, bare or
 * in a box. The picker keeps one file catalog per slot, made on first use and pointed at the
 * caller's slot and drive each time. InputPopup draws its box and hands over to GetCRTLine, which
 * polls the slot's keyboard latch and edits the line on the "OOSD" text layer. Both must run on
 * the thread that may wait for that slot.
 */
#include "ui/popups.h"

#include <array>
#include <chrono>
#include <memory>

#include "core/hardware/apple2helpers/layers.h"
#include "core/hardware/control/catalog.h"
#include "core/interfaces/key_wait.h"
#include "core/interfaces/producable.h"
#include "core/interpreter/runtime_cells.h"
#include "core/types/textbuffer.h"
#include "files/filetypes.h"

namespace ambrel::ui {

namespace {

struct Picker {
  std::unique_ptr<control::FileCatalog> catalog;
  int line = 0;
};
// One entry for each slot 0 to 9, kept for the life of the program so that a picker reopens where
// it was left.
std::array<Picker, 10> pickers;

control::FileCatalogSettings PickerSettings() {
  control::FileCatalogSettings s;
  s.BootstrapDisk = false;
  s.InsertDisk = true;
  s.Title = "lumoFile File Manager";
  std::string pattern;
  for (const auto& [ext, meta] : files::FileTypes()) {
    if (!meta.Bootable) continue;
    s.DiskExtensions.push_back(ext);
    // Joins the bootable extensions with bars: "dsk" and "po" would give "*.(dsk|po)".
    pattern += (pattern.empty() ? "" : "|") + ext;
  }
  s.Pattern = "*.(" + pattern + ")";
  s.HidePaths = {"FILECACHE", "system"};
  return s;
}

}  // namespace

void CatalogPresentDiskPicker(const FullScreen& ent, int drive) {
  const int slot = ent.As<interfaces::ProcessorHost>().GetMemIndex();
  if (slot < 0 || slot > 9) return;
  Picker& p = pickers[static_cast<std::size_t>(slot)];
  if (!p.catalog) {
    p.catalog = std::make_unique<control::FileCatalog>(ent, PickerSettings());
    p.catalog->RepeatInterval = std::chrono::milliseconds(100);
    p.catalog->RepeatStart = std::chrono::seconds(1);
  }
  // The catalog is reused, so the slot's interfaces and the drive are set on every call and not
  // only when it is made.
  p.catalog->Int = ent;
  p.catalog->settings.TargetDisk = drive;
  // Set for as long as the catalog has the keyboard and cleared when it returns.
  auto& meta = interpreter::DisableMetaMode[static_cast<std::size_t>(slot)];
  meta = true;
  auto [line, err] = p.catalog->Do(p.line);
  (void)err;  // the catalog tells its own failures
  // The catalog answers -1 once an image went in; the line it was left on
  // is where the next opening starts.
  p.line = line >= 0 ? line : p.catalog->edit ? static_cast<int>(p.catalog->edit->Line) : 0;
  meta = false;
}

std::string GetCRTLine(const FullScreen& ent, const std::string& prompt, const std::string& initial) {
  types::TextBuffer& t = apple2helpers::TextOf(ent, "OOSD");
  interfaces::SlotDisplay& screen = ent.As<interfaces::SlotDisplay>();
  const int slot = ent.As<interfaces::ProcessorHost>().GetMemIndex();
  // Stays empty when the slot has no producer; Post then does nothing.
  std::function<void(int)> post;
  if (interfaces::Producable* host = ent.As<interfaces::SlotWiring>().GetProducer()) post = host->GetMemoryCallback(slot);
  const auto Post = [&] {
    if (post) post(slot);
  };
  t.PutStr(prompt);
  t.PutStr(initial);
  Post();
  std::string line = initial;
  for (;;) {
    Post();
    t.ShowCursor();
    // Waits in steps of 5 milliseconds with Post as its callback. When the wait ends without a
    // key, the line typed so far is returned with no line break put out.
    if (!interfaces::WaitForKeyDown(screen, ent.As<interfaces::ProcessorHost>(), &ent.As<interfaces::Pacing>(),
                                    std::chrono::milliseconds(5), Post)) {
      t.HideCursor();
      return line;
    }
    t.HideCursor();
    // Bit 7 of the latch says that a key is waiting and is masked off: 0x8D becomes 13, Return.
    const auto key = static_cast<char>(screen.GetMemory(0xC000) & 0xFF7F);
    // Writing the strobe address clears that bit; otherwise the same key would be read again on
    // the next round.
    screen.SetMemory(0xC010, 0);
    if (key == 10 || key == 13) {
      t.PutStr("\r\n");
      return line;
    }
    if (key == 127) {
      // Stops Delete from wiping the prompt. The initial text is part of the line and can be
      // deleted.
      if (line.empty()) continue;
      line.pop_back();
      // Steps back, overwrites the character with a space and steps back again, since putting the
      // space moves the cursor on.
      t.CursorLeft();
      t.Put(' ');
      t.CursorLeft();
      Post();
      continue;
    }
    t.Put(static_cast<std::uint64_t>(static_cast<unsigned char>(key)));
    Post();
    line.push_back(key);
  }
}

std::string InputPopup(const FullScreen& ent, const std::string& title, const std::string& prompt,
                       const std::string& initial) {
  types::TextBuffer& t = apple2helpers::TextOf(ent, "OOSD");
  t.AddNamedWindow("std", 0, 0, 79, 47);
  // Restores the full window after the line has been read, on an exception as well as on return.
  struct Back {
    types::TextBuffer& t;
    ~Back() {
      t.SetNamedWindow("std");
      t.HideCursor();
    }
  } back{t};
  t.FGColor = 15;
  t.BGColor = 2;
  t.DrawTextBox(5, 20, 70, 8, title, true, true);
  t.PutStr(title + "\r\n");
  t.ShowCursor();
  return GetCRTLine(ent, prompt + ": ", initial);
}

}  // namespace ambrel::ui
