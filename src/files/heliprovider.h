// A pak container: a zip archive that carries what a slot needs to start a
// program: its boot files (disk images or programs), a start-up
// state (presentation-state sections stored as "<section>.cfg" entries)
// and an identifier (the entry "HELIID").
//
// Driven by: the auto-mount of ".pak" files on a path (`NewHeliContainer`)
// and the file catalog making a new pak (`NewHeliContainerFromFile`); the
// VM host reads the start file, disks, profile, backdrop, music and control
// programs through the getters.
//
// Not here: the "projects" mount, whose providers need the online client.
//
// Thread-safe: the zip provider guards its entries; the start-up state is
// loaded once, under a lock, by the first getter.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "files/zipfileprovider.h"
#include "presentation/presentation.h"

namespace ambrel::files {

class HeliContainer : public ZipFileProvider {
 public:
  HeliContainer(FileRecord source, std::string fullpath, FileStorePtr store);

  // Gives the container its identifier and, with boot files, its content.
  Error Init(const std::vector<FileRecord>& bootFiles, const std::string& profile);

  const std::string& ID() const { return id_; }

  std::string GetStartup();
  std::string GetAux();
  std::string GetProfile(const std::string& defaultProfile);
  std::vector<std::string> GetControlFiles();
  struct Backdrop {
    std::string source;
    bool camtrack = false;
    double opacity = 1.0;
    double zrat = 0;
    double zoom = 16.0;
  };
  Backdrop GetBackdrop();
  struct MusicTrack {
    std::string source;
    std::int64_t leadin = 0;
    std::int64_t fadein = 0;
  };
  MusicTrack GetMusicTrack();

 private:
  presentation::Presentation& State();
  void createIni(const std::vector<FileRecord>& bootFiles, const std::string& profile);

  std::string fullpath_;
  std::string id_;
  std::mutex stateMu_;
  std::optional<presentation::Presentation> state_;
};

// Opens an existing pak (an identifier is added when it has none).
Result<std::shared_ptr<HeliContainer>> NewHeliContainer(const FileRecord& record, const std::string& path,
                                                        FileStorePtr store);
// Makes a new pak at path from the boot files.
Result<std::shared_ptr<HeliContainer>> NewHeliContainerFromFile(const std::vector<FileRecord>& bootFiles,
                                                                const std::string& path, const std::string& profile,
                                                                FileStorePtr store);

// Stores every section of the state as "<section>.cfg" in the container.
Error SavePresentationState(const presentation::Presentation& state, HeliContainer& container);

// 32 lower-case hexadecimal digits from n random bytes.
std::string randomId(int n);

// Orders directory entries by lower-cased name.
void SortByName(std::vector<FileDef>& entries);

}  // namespace ambrel::files
