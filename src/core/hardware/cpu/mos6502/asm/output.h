// Where an assembly goes: the machine that asked for it (its screen and its
// memory) and the file system that takes written blocks. Both are role
// interfaces so that the assembler does not depend on the interpreter or on
// the virtual file system; the callers adapt theirs.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "utils/error.h"

namespace ambrel::assembler {

// The interpreter of a slot as the assembler uses it: text for its screen
// and words for its memory.
class AssemblyTarget {
 public:
  virtual ~AssemblyTarget() = default;
  virtual void PutStr(std::string_view text) = 0;
  virtual void SetMemory(std::uint64_t address, std::uint64_t value) = 0;
};

// Writes a whole file through the mounted file providers. `folder` and
// `name` are as `files::GetPath` and `files::GetFilename` give them; the
// writer decides
// case and mount (an overlay of the folder, else the first writable
// provider, else "Access is denied").
class FileWriter {
 public:
  virtual ~FileWriter() = default;
  virtual Error WriteBytesViaProvider(std::string_view folder, std::string_view name,
                                      std::span<const std::uint8_t> bytes) = 0;
};

}  // namespace ambrel::assembler
