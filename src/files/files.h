// The file interface: the one door through which the program reads,
// writes, lists, copies, deletes and tags files. Paths are slash-separated
// VFS paths in which case does not matter ("/local/MyDisks/game.dsk",
// "/boot/boot"); the first element names a mount.
//
// `FileSystem` holds the four mount tables (guest, offline, signed-in,
// project; each one `MappedFileProvider`), chosen afresh on every call
// from the online state; the overlay table, consulted before the mounts;
// and the tab-completion caches. The process has one (`Files()`); tests
// make their own.
//
// Soundness rules kept by every operation: a ".." that would climb out of
// its mount (or above the root) is refused ("Access is denied" for
// changes, not found for reads); failures are reported as failures; the
// overlay, project and completion tables take their own locks.
//
// What this layer does not do itself: the online areas, the disk-image and
// archive providers and auto-mount plug in through `Hooks`, `MountAll` and
// `SetDriveProvider`.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "files/mappedprovider.h"
#include "files/provider.h"

namespace ambrel::files {

// What the file interface asks of the rest of the program. The defaults
// are those of a program with no online client: not connected, so the
// offline table is used.
struct Hooks {
  std::function<bool()> offline = [] { return false; };
  std::function<bool()> noSession = [] { return true; };
  // The online client's connection test (it may try to reconnect); false
  // when there is no client.
  std::function<bool()> isConnected = [] { return false; };
  std::function<bool()> authenticated = [] { return false; };
  // The bus clock: noted, started and stopped around a read.
  std::function<bool()> clockRunning = [] { return true; };
  std::function<void()> startClock = [] {};
  std::function<void()> stopClock = [] {};
  // The product's short name ("ambrel"; "fen" in the special edition).
  std::function<std::string()> productName = [] { return std::string("ambrel"); };
  // The VFS path of the disk image in a slot's first drive ("" when empty).
  std::function<std::string(int)> currentDiskPath = [](int) { return std::string(); };
  // Auto-mount of an image or archive named on a path (normalised form).
  std::function<void(const std::string&)> autoMount = [](const std::string&) {};
};

enum class TableKind { Guest, Offline, SignedIn, Project };

struct Completions {
  std::vector<std::string> folders;
  std::vector<std::string> files;
};

class FileSystem {
 public:
  // userFolder is the host folder mounted as "local" (HOME +
  // "/Documents/Ambrel" for the process).
  FileSystem(std::string userFolder, Hooks hooks = {});

  // Wiring.
  void MountAll(TableKind table, const std::string& mount, ProviderHolder holder);
  // The two drive providers, "disk0" and "disk1", the same objects in the
  // guest, offline and signed-in tables.
  void SetDriveProvider(int drive, ProviderPtr provider);
  // Replaces the project table and the mode in one step.
  void SetProject(std::shared_ptr<MappedFileProvider> table, bool on);
  // Project mode alone, the table kept (on only while there is a table).
  bool ProjectMode();
  void SetProjectMode(bool on);
  OverlayTable& Overlays() { return *overlays_; }
  OverlayPtr overlays() const { return overlays_; }
  Hooks& hooks() { return hooks_; }
  const std::string& userFolder() const { return userFolder_; }

  // The current mount table, and which one it is.
  std::vector<ProviderPtr> providers();
  TableKind CurrentTable();

  ContentResult ReadBytesViaProvider(const std::string& path, const std::string& name);
  Error WriteBytesViaProvider(const std::string& path, const std::string& name, const Bytes& data);
  DirListing ReadDirViaProvider(const std::string& path, const std::string& pattern);
  bool ExistsViaProvider(const std::string& path, const std::string& name);
  Error DeleteViaProvider(const std::string& fullPath);
  Error MkdirViaProvider(const std::string& fullPath);
  Error CopyFileViaProviders(const std::string& from, const std::string& to);
  Error SetLoadAddressViaProvider(const std::string& path, const std::string& name, int address);
  Error LockViaProvider(const std::string& path, const std::string& name);
  Error UnlockViaProvider(const std::string& path, const std::string& name);
  Error RenameViaProvider(const std::string& path, const std::string& name, const std::string& newName);
  Error MetaUpdateViaProvider(const std::string& path, const std::string& name,
                              const std::map<std::string, std::string>& meta);
  Result<std::vector<std::string>> ResolveFileViaProvider(const std::string& path,
                                                          const std::string& name);
  DirListing RecursiveDirViaProvider(const std::string& path, const std::string& pattern);
  Error RecursiveCopyViaProvider(const std::string& from, const std::string& to,
                                 const std::function<void(double)>& progress = nullptr);
  Completions GetCompletions(const std::string& partial);

 private:
  struct CacheEntry {
    std::vector<FileDef> dirs, files;
    std::chrono::steady_clock::time_point expires;
  };
  std::shared_ptr<MappedFileProvider>& Table(TableKind kind);
  void RecursiveDir(const std::string& path, const std::string& pattern, int depth,
                    std::vector<FileDef>& out);

  std::string userFolder_;
  Hooks hooks_;
  OverlayPtr overlays_;
  std::shared_ptr<MappedFileProvider> guest_, offline_, signedIn_;
  std::mutex projectMu_;
  std::shared_ptr<MappedFileProvider> project_;
  bool projectMode_ = false;
  std::mutex cacheMu_;
  std::map<std::string, CacheEntry> completions_;
};

// A normalised VFS path: lower-cased, "." and ".." resolved, one leading
// "/"; nullopt when a ".." would leave its mount or the root.
std::optional<std::string> NormalisePath(const std::string& path);

// The user data folder of the process: HOME + "/Documents/Ambrel".
std::string UserDataFolder();

// The process's file system, created on first use, after the user folder is
// prepared; its reads run the process's video-sync clock. Every operation
// is a method of it: `Files().ReadBytesViaProvider(path, name)`.
FileSystem& Files();

}  // namespace ambrel::files
