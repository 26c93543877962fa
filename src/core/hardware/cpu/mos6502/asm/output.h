// Where an assembly goes: the machine that asked for it (its screen and its
// memory) and the file system that takes written blocks. Both are role
// interfaces so that the assembler does not depend on the interpreter and
// so that tests can watch a write; `FileSystemWriter` is the virtual file
// system's side.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "utils/error.h"

namespace ambrel::files {
class FileSystem;
}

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

// Writes through a file system's mounted providers.
class FileSystemWriter : public FileWriter {
 public:
  explicit FileSystemWriter(files::FileSystem& fs) : fs_(fs) {}
  Error WriteBytesViaProvider(std::string_view folder, std::string_view name,
                              std::span<const std::uint8_t> bytes) override;

 private:
  files::FileSystem& fs_;
};

}  // namespace ambrel::assembler
