// The file-type table: one row (`FileMeta`) per lower-case extension,
// saying which dialect runs a file, which command opens it, whether it is a
// disk image, an archive that can be entered like a folder, text, binary,
// audio or a picture, and which extension a saved file of that type gets.
// Built once on first use and only read afterwards, so any task may read it
// without a lock.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace ambrel::files {

struct FileMeta {
  std::string Ext;
  std::string Description;
  std::string Dialect;   // "fp", "int", "logo", "shell" or ""
  std::string Launcher;  // "%f" is replaced by the file's VFS path; ends in CR LF
  bool Bootable = false;
  std::string System;    // "apple2", "zxspectrum" or ""
  std::string SaveExt;
  bool Plain = false;
  bool EditPlain = false;
  bool Binary = false;
  bool Audio = false;
  bool Visual = false;
  bool Browsable = false;
  bool IsHighCapacity = false;
};

// The table, keyed by extension.
const std::map<std::string, FileMeta>& FileTypes();
// The row of an extension in any case, or null.
const FileMeta* FileTypeOf(const std::string& ext);

struct Launch {
  bool ok = false;
  std::string dialect;
  std::string launcher;
};
Launch IsLaunchable(const std::string& ext);
struct Runnable {
  bool ok = false;
  std::string dialect;
};
Runnable IsRunnable(const std::string& ext);

// Rows sorted longer extension first, then in byte order.
using FileMetas = std::vector<FileMeta>;
FileMetas GetTypeCode();
FileMetas GetTypeBin();
FileMetas GetTypeAll();
std::string GetPreferredExt(const std::string& ext);
bool Apple2IsHighCapacity(const std::string& ext, std::int64_t size);

}  // namespace ambrel::files
