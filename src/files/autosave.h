// Autosave backups: a slot whose autosave target is set saves its program
// to that file after each change, and first copies the file already there
// to the next free numbered backup beside it ("prog.apl" -> "prog_1.apl",
// "prog_2.apl", ...), so every save leaves the previous version behind.
//
// The targets are one entry per slot (0 to 9), set by the AUTOSAVE
// statement and cleared when the slot's machine is initialised; each slot
// uses only its own entry, and the table guards them with a lock. The log
// lines go to the platform's standard logger.
#pragma once

#include <array>
#include <mutex>
#include <string>

#include "files/files.h"

namespace ambrel::files {

class AutosaveTargets {
 public:
  static constexpr int kSlots = 10;
  void Set(int slot, const std::string& target);
  std::string Get(int slot) const;

 private:
  mutable std::mutex mu_;
  std::array<std::string, kSlots> targets_;
};

// The process's table (`AutosaveTarget`).
AutosaveTargets& AutosaveTarget();

// The first backup name that does not exist yet ("local/prog_1.apl").
std::string GetNextAutosaveFilename(FileSystem& fs, const std::string& target);
// Saves data to the slot's target after backing up the old content.
Error AutoSave(FileSystem& fs, const AutosaveTargets& targets, int slot, const Bytes& data);
Error AutoSave(int slot, const Bytes& data);

}  // namespace ambrel::files
