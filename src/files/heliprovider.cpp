/*
 * Adds an identifier and start-up settings to a zip archive. Both factory functions construct a
 * container and call Init, which keeps an existing identifier or creates one and then stores
 * settings and boot files. The getters go through State, which reads the settings entries on first
 * use and keeps them, so later writes to those entries are not seen by the same object.
 */
#include "files/heliprovider.h"

#include <algorithm>
#include <random>

#include "files/hostpaths.h"
#include "files/paths.h"
#include "fmt/console.h"

namespace ambrel::files {

namespace {

// State reads back only these sections; an entry saved under another section name stays in the
// archive unread.
constexpr const char* kSections[] = {"boot", "video", "palette", "control", "camera", "audio", "input", "hardware"};

}  // namespace

std::string randomId(int n) {
  std::random_device seed;
  std::mt19937 gen(seed());
  // The distribution uses int because the standard does not allow character types here. Each value
  // gives two digits, high half first: 167 becomes "a7", and n = 16 gives 32 digits.
  std::uniform_int_distribution<int> byte(0, 255);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (int i = 0; i < n; ++i) {
    int b = byte(gen);
    out += kHex[b >> 4];
    out += kHex[b & 15];
  }
  return out;
}

void SortByName(std::vector<FileDef>& entries) {
  std::sort(entries.begin(), entries.end(),
            [](const FileDef& a, const FileDef& b) { return ToLower(a.Name) < ToLower(b.Name); });
}

HeliContainer::HeliContainer(FileRecord source, std::string fullpath, FileStorePtr store)
    : ZipFileProvider(std::move(source), fullpath, std::move(store)), fullpath_(std::move(fullpath)) {}

Error HeliContainer::Init(const std::vector<FileRecord>& bootFiles, const std::string& profile) {
  // An archive that already has an identifier is left as it is; boot files and profile are then
  // ignored.
  if (auto r = GetFileContent("", "heliid"); !r.error) {
    id_.assign(r.record.Content.begin(), r.record.Content.end());
    return {};
  }
  id_ = randomId(16);
  if (auto err = SetFileContent("", "HELIID", Bytes(id_.begin(), id_.end()))) return err;
  createIni(bootFiles, profile);
  for (const auto& f : bootFiles) {
    std::string name = f.FileName;
    auto dot = name.rfind('.');
    // A program's load address goes into its entry name: "LOADER.bin" at 0x0803 is listed as
    // "loader#0x0803.bin". createIni has stored the plain name, and a lookup by that name still
    // finds the entry.
    if (dot != std::string::npos && name.substr(dot + 1) == "bin")
      name = FormatLoadAddressName(name.substr(0, dot), static_cast<int>(f.Address), "bin");
    fmt::Printf("bootfile.Filename = [%s]\n", name);
    if (auto err = SetFileContent("", name, f.Content)) return err;
  }
  return {};
}

void HeliContainer::createIni(const std::vector<FileRecord>& bootFiles, const std::string& profile) {
  if (bootFiles.empty()) return;
  presentation::Presentation p(fullpath_);
  p.WriteString("boot", "init.description", "pakfile of " + bootFiles[0].FileName);
  p.WriteString("boot", "init.startfile", bootFiles[0].FileName);
  // File 0 is the start file, so the others are numbered from 1: with three files, the second
  // becomes auxdisk1 and the third auxdisk2.
  for (size_t i = 1; i < bootFiles.size(); ++i)
    p.WriteString("boot", "init.auxdisk" + std::to_string(i), bootFiles[i].FileName);
  if (bootFiles.size() == 1) p.WriteString("boot", "init.auxdisk1", "_.nib");
  p.WriteString("boot", "init.profile", profile);
  p.WriteString("control", "init.controlprograms", "control,control2,control3,control4");
  (void)SavePresentationState(p, *this);
}

Error SavePresentationState(const presentation::Presentation& state, HeliContainer& container) {
  for (const auto& [section, graph] : state.G) {
    (void)graph;
    // Stops at the first failure, with earlier sections already stored. Sections absent from the
    // state keep their old entries.
    if (auto err = container.SetFileContent("", section + ".cfg", state.GetBytes(section))) return err;
  }
  return {};
}

presentation::Presentation& HeliContainer::State() {
  std::lock_guard lock(stateMu_);
  if (!state_) {
    state_.emplace(fullpath_);
    for (const char* section : kSections) {
      auto r = GetFileContent("", std::string(section) + ".cfg");
      // A missing entry is normal and leaves its section unset; the getters then fall back to
      // their defaults.
      if (!r.error) state_->LoadBytes(section, r.record.Content);
    }
  }
  return *state_;
}

std::string HeliContainer::GetStartup() {
  auto v = State().ReadString("boot", "init.startfile");
  if (!v.ok()) {
    fmt::Printf("error reading startup state: %s\n", v.error().message());
    return "";
  }
  return *v;
}

std::string HeliContainer::GetAux() { return State().ReadString("boot", "init.auxdisk1").value_or(""); }

std::string HeliContainer::GetProfile(const std::string& defaultProfile) {
  return State().ReadString("boot", "init.profile").value_or(defaultProfile);
}

std::vector<std::string> HeliContainer::GetControlFiles() {
  auto v = State().ReadString("control", "init.controlprograms");
  // The same four names that createIni writes, so an archive without this setting behaves like a
  // new one.
  if (!v.ok()) return {"control", "control2", "control3", "control4"};
  return Split(*v, ',');
}

HeliContainer::Backdrop HeliContainer::GetBackdrop() {
  auto& s = State();
  Backdrop b;
  b.source = s.ReadString("video", "init.backdrop.source").value_or("");
  // Stored as a number; any value but 0 turns it on.
  b.camtrack = s.ReadInt("video", "init.backdrop.camtrack").value_or(0) != 0;
  b.opacity = s.ReadFloat("video", "init.backdrop.opacity").value_or(1.0);
  b.zrat = s.ReadFloat("video", "init.backdrop.zrat").value_or(0);
  b.zoom = s.ReadFloat("video", "init.backdrop.zoom").value_or(16.0);
  return b;
}

HeliContainer::MusicTrack HeliContainer::GetMusicTrack() {
  auto& s = State();
  MusicTrack m;
  m.source = s.ReadString("audio", "init.music.source").value_or("");
  m.leadin = s.ReadInt("audio", "init.music.leadin").value_or(0);
  m.fadein = s.ReadInt("audio", "init.music.fadein").value_or(0);
  return m;
}

Result<std::shared_ptr<HeliContainer>> NewHeliContainer(const FileRecord& record, const std::string& path,
                                                        FileStorePtr store) {
  auto c = std::make_shared<HeliContainer>(record, path, std::move(store));
  // Without boot files createIni returns at once, so Init writes at most the identifier and the
  // profile given here is not used.
  if (auto err = c->Init({}, "apple2e-en")) return err;
  return c;
}

Result<std::shared_ptr<HeliContainer>> NewHeliContainerFromFile(const std::vector<FileRecord>& bootFiles,
                                                                const std::string& path, const std::string& profile,
                                                                FileStorePtr store) {
  // The record has a name and a folder but no content, so the archive starts empty and Init goes
  // on to create the identifier, settings and files.
  FileRecord source;
  source.FileName = GetFilename(path);
  source.FilePath = GetPath(path);
  auto c = std::make_shared<HeliContainer>(source, path, std::move(store));
  if (auto err = c->Init(bootFiles, profile)) return err;
  return c;
}

}  // namespace ambrel::files
