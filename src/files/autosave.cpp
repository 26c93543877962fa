/*
 * Keeps one autosave target per slot and saves program data to it. A save looks up the target,
 * picks a free backup name, copies the old file there and only then overwrites the target, so a
 * failed read or backup leaves the old file untouched. A slot with no target, or one out of range,
 * saves nothing and reports no error.
 */
#include "files/autosave.h"

#include "files/paths.h"
#include "files/stdlog.h"
#include "fmt/format.h"

namespace ambrel::files {

void AutosaveTargets::Set(int slot, const std::string& target) {
  if (slot < 0 || slot >= kSlots) return;
  std::lock_guard lock(mu_);
  targets_[static_cast<std::size_t>(slot)] = target;
}

std::string AutosaveTargets::Get(int slot) const {
  if (slot < 0 || slot >= kSlots) return "";
  std::lock_guard lock(mu_);
  return targets_[static_cast<std::size_t>(slot)];
}

AutosaveTargets& AutosaveTarget() {
  static AutosaveTargets targets;
  return targets;
}

std::string GetNextAutosaveFilename(FileSystem& fs, const std::string& target) {
  std::string folder = GetPath(target);
  std::string file = GetFilename(target);
  std::string ext = GetExt(file);
  std::size_t dot = file.rfind('.');
  std::string base = dot == std::string::npos ? file : file.substr(0, dot);
  // The lowest free number wins, so a deleted backup's number is used again.
  for (int n = 1;; ++n) {
    // The dot is part of the format, so a name without an extension ends in one: "prog" gives
    // "prog_1.".
    std::string candidate = fmt::Sprintf("%s_%d.%s", base, n, ext);
    if (!fs.ExistsViaProvider(folder, candidate)) return folder + "/" + candidate;
  }
}

Error AutoSave(FileSystem& fs, const AutosaveTargets& targets, int slot, const Bytes& data) {
  std::string target = targets.Get(slot);
  LogLine(fmt::Sprintf("[autosave] called with target %s", target));
  if (target.empty()) return Error();
  std::string backup = GetNextAutosaveFilename(fs, target);
  // On a first save there is no old file, so no backup is made.
  if (fs.ExistsViaProvider(GetPath(target), GetFilename(target))) {
    auto old = fs.ReadBytesViaProvider(GetPath(target), GetFilename(target));
    if (old.error) {
      LogLine(fmt::Sprintf("[autosave] error reading old file: %v", old.error));
      return old.error;
    }
    if (auto err = fs.WriteBytesViaProvider(GetPath(backup), GetFilename(backup), old.record.Content); err) {
      LogLine(fmt::Sprintf("[autosave] error writing old file: %v", err));
      return err;
    }
    LogLine(fmt::Sprintf("[autosave] backed up %s to %s", target, backup));
  }
  LogLine(fmt::Sprintf("[autosave] saving %d bytes to %s", data.size(), target));
  return fs.WriteBytesViaProvider(GetPath(target), GetFilename(target), data);
}

Error AutoSave(int slot, const Bytes& data) { return AutoSave(Files(), AutosaveTarget(), slot, data); }

}  // namespace ambrel::files
