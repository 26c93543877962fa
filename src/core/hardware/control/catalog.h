// The file catalog: a full-screen browser of the virtual file system on a
// slot's text screen, folders first, an entry a line with its kind, size
// and description. Return opens the entry as its kind asks (a folder, a
// disk or hard-disk image to boot, a pak, a program in its language, a text
// to read); Escape goes up and leaves at the root. The general file manager
// (CatalogPresent) keeps one per slot.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "core/editor/editor.h"
#include "files/provider.h"

namespace ambrel::control {

using interfaces::FullScreen;

struct FileCatalogSettings {
  bool BootstrapDisk = false;
  bool InsertDisk = false;
  int TargetDisk = 0;
  std::string Pattern;
  std::string Title;
  std::string Path;
  std::vector<std::string> DiskExtensions;
  std::vector<std::string> HidePaths;
};

// True when the text is one of the list's, without regard to case.
bool inList(const std::string& text, const std::vector<std::string>& list);

class FileCatalog : public editor::CoreEditListener {
 public:
  FileCatalog(const FullScreen& ent, FileCatalogSettings settings);

  // Runs until the user leaves (-1) or opens an entry (its index in recs).
  std::pair<int, Error> Do(int firstLine);
  // The listing text of recs.
  std::string ListingText() const;
  // Opens recs[selected] as its kind asks, with `edit` the listing's
  // editor; true when the catalog is to be left.
  bool Open();
  // Reads the folder into recs (folders first, each sorted by name).
  Error ReadListing();

  // Ctrl+Shift+D: the first press arms the entry, a second one on it
  // deletes it; any other key disarms.
  void Delete(editor::CoreEdit& e);
  void NewFolder(editor::CoreEdit& e);
  // Ctrl+Shift+E: a plain-text file in the language's editor (its "edit"
  // command), or in the slot's full-screen editor when it has none.
  void EditFile(editor::CoreEdit& e);
  void RenameFile(editor::CoreEdit& e);
  // Ctrl+Shift+C and X mark the entry; Ctrl+Shift+V carries out every mark
  // into this folder, never over an existing name ("name 1" and on).
  void Copy(editor::CoreEdit& e);
  void Cut(editor::CoreEdit& e);
  void Paste(editor::CoreEdit& e);
  // The name itself when free in the folder, else "base n.ext".
  static std::string FreeName(const std::string& folder, const std::string& name);

  // The drives: Ctrl+Shift+M inserts the entry into the selected drive (or
  // the SmartPort for a large image), J ejects it (saving a changed disk
  // into /local/mydisks), S selects the other drive, W toggles its write
  // protection, A swaps the two drives' disks, O opens an image or pak as
  // a folder, B restarts the slot (or boots the pak shown), R resets the
  // whole emulator.
  void Disk1(editor::CoreEdit& e);
  // False when a changed disk could not be saved: it then stays in.
  bool EjectDisk1(editor::CoreEdit& e);
  void EjectSP();
  void ToggleDrive(editor::CoreEdit& e);
  void ToggleWP1(editor::CoreEdit& e);
  void Swap(editor::CoreEdit& e);
  void GetVolumes(editor::CoreEdit& e);
  void BrowseDisk(editor::CoreEdit& e);
  void Reboot(editor::CoreEdit& e);
  void RebootHelimode(editor::CoreEdit& e);
  // Ctrl+Shift+P: a new pak in /local holding the file under the cursor,
  // the boot sections naming it and the default presentation; never over
  // a pak already there ("name 1.pak" and on).
  void CreateHelifile(editor::CoreEdit& e);
  // The name a changed disk is saved under in /local/mydisks: its own
  // save when it came from there, else a name no other save has.
  static std::string SaveName(const std::string& diskPath);

  // A held line key (0xE320 up, 0xE321 down) repeats from RepeatStart
  // after it went down, every RepeatInterval, until its release (0xE328,
  // 0xE329): the key due now, if any. The repeat task of a listing only
  // hands the key to the editor's loop, so the editor has one thread.
  std::pair<std::int32_t, bool> GetRepeatKey(std::chrono::steady_clock::time_point now);
  std::chrono::milliseconds RepeatInterval{100}, RepeatStart{1000};

  bool OnEditorKeypress(editor::CoreEdit& e, std::int32_t key) override;
  void OnMouseClick(editor::CoreEdit& e, bool left, bool right) override;
  void OnMouseMove(editor::CoreEdit& e, int x, int y) override;

  std::string path;
  std::string title, filter;
  std::vector<files::FileDef> recs, frecs;
  FullScreen Int;
  // Every role of the slot, for the language's own "edit" command; none
  // leaves the edit to the slot's full-screen editor.
  interfaces::SlotRoles Roles;
  int selected = -1;
  FileCatalogSettings settings;
  int SelectedDrive = 0;
  std::string DelTarget;
  struct Mark {
    files::FileRecord record;
    bool folder = false;
  };
  std::map<std::string, Mark> CopyList, CutList;
  std::chrono::steady_clock::time_point lastTime{};
  editor::RuneLine searchTerm;
  std::unique_ptr<editor::CoreEdit> edit;

 private:
  std::mutex repeatMu_;
  std::int32_t repeatKey_ = 0;
  std::chrono::steady_clock::time_point keyDown_{}, lastRepeat_{};
  void TypeAhead(editor::CoreEdit& e, std::int32_t key);
  void SetupHooks(editor::CoreEdit& e);
  void Help(editor::CoreEdit& e);
  void InfoPopup(editor::CoreEdit& e, const std::string& title, const std::string& text);
  std::string InputPopup(editor::CoreEdit& e, const std::string& title, const std::string& prompt);
  // Waits for Y or N; false when the slot goes away.
  bool YesNoPopup(editor::CoreEdit& e, const std::string& title, const std::string& text);
  const files::FileDef* Current(editor::CoreEdit& e) const;
  // The entry under the cursor when it is a file; a folder is refused with
  // "Can't <verb> directory - yet".
  const files::FileDef* FileOnly(editor::CoreEdit& e, const std::string& title, const std::string& verb);
  std::string EntryPath(const files::FileDef& f) const;
  std::string Folder() const;  // path without its slashes
  void BootDisk(const files::FileDef& f, const std::string& ext);
  // Selects slot 0 and restarts it (into the pending pak); the meta key
  // that selects it is posted on metaSlot.
  void BootInSlot0(int metaSlot);
  // Cleared when the slot boots a pak: the exit then leaves the layers off.
  bool restoreLayers_ = true;
  // A video recording of the slot ends before the slot boots, runs or
  // shows something else.
  void StopVideoRecording();
};

// Held by every run of a catalog, on any slot: while at least one is open
// the window leaves out its two overlays, only the voices labelled "beep"
// sound, and frames are drawn (a suspended display shows the catalog).
// When the last one ends the overlays come back and the sound is put back
// as the first one found it, unless someone else changed it meanwhile.
class CatalogFlags {
 public:
  CatalogFlags();
  ~CatalogFlags();
  CatalogFlags(const CatalogFlags&) = delete;
  CatalogFlags& operator=(const CatalogFlags&) = delete;
};
// Whether a catalog is open on any slot (the window then leaves out its two
// overlays).
bool CatalogHidesOverlays();

// The general file manager on the slot; the index of the entry opened, or
// -1. A folder that cannot be listed is reported on the slot's display and
// the next opening starts at the root; so does every opening while the
// online service is not connected. The file system's offline flag follows
// the connection; project mode is put back as it was found.
int CatalogPresent(const FullScreen& ent);

// Shows the release notes once per build (always with force); true when
// they were shown and have been closed.
bool CheckNewReleaseNotes(const FullScreen& ent, bool force);
// The marker file of the last notes shown.
std::string ReleaseMarkerPath();
inline constexpr const char* kReleaseStamp = "202508200717";

}  // namespace ambrel::control
