// Names shared by the whole file system and the helpers that work on host
// paths directly.
//
// Load-address names: a stored name may carry a binary file's load address
// between base and extension, "demo#0x0800.bin" or "DEMO#$2000.BIN"; the
// providers present it as "demo.bin" with `Address` 2048, and write it back
// as "%s#0x%.4x.%s". File patterns ("*.*", "*.bin") become regular
// expressions in which "*" is any run and "." a literal dot; every other
// character is taken literally, so a file named "A+B" is found by its name.
//
// Host helpers: paths below the user's home folder (HOME, read on every
// call), case-insensitive resolution of host paths (which also finds
// "demo#0x0800.bin" when "demo.bin" is asked for), and whole-file reads and
// writes. Stateless; host files are opened and closed within each call.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "files/provider.h"
#include "utils/error.h"

namespace ambrel::files {

// The value of HOME ("" when unset).
std::string HomeDir();
// HOME + "/" + folder.
std::string GetUserDirectory(const std::string& folder);
// GetUserDirectory(folder) + "/" + elements joined with "/".
std::string GetUserPath(const std::string& folder, const std::vector<std::string>& elements);

// True when the host reports file information for the path (stat).
bool Exists(const std::string& hostPath);

struct FoundPaths {
  bool found = false;
  std::vector<std::string> paths;
};
// Resolves a host file that may be stored with a load address: the path
// itself, else the glob folder/base#*.ext (folder/name#* without an
// extension). The folder and base are matched literally.
FoundPaths ExistsCP(const std::string& hostPath);

struct FoundPath {
  bool found = false;
  std::string path;  // in its stored letter case; when not found, the part reached
};
// The real letter case of a host path, element by element; the last element
// also answers for a stored name with a load address. Relative paths are
// never found.
FoundPath CheckPathCI(const std::string& hostPath);

// The entry names of a host folder, in host order.
Result<std::vector<std::string>> getFilenames(const std::string& hostFolder);

// Creates the folder and every missing parent with the mode.
Error MkdirAll(const std::string& path, unsigned mode);

// Whole-file read; "FILE NOT FOUND" when the file does not exist.
Result<Bytes> ReadBytes(const std::string& hostPath);
// Write or append (the file must exist). A write goes to a temporary file
// beside the target, which replaces the target by a rename once it is
// written whole, so a failure (a full disk, a kill) keeps the old file; the
// target keeps its mode (a new file: 0666 before the umask), and a link is
// followed. WriteBytes also flushes the file to the device.
Error WriteBytes(const std::string& hostPath, const Bytes& data, bool append);
Error WriteString(const std::string& hostPath, const std::string& text, bool append);

// Load-address names.
struct LoadAddressName {
  std::string base;       // name without "#..." and extension
  std::uint32_t address;  // the hexadecimal digits
  std::string extension;  // without the dot
};
// Matches a name that carries an address and whose extension is letters
// only (the providers' rule); nullopt otherwise.
std::optional<LoadAddressName> ParseLoadAddressName(const std::string& name);
// True when the name carries an address ("(?i)^(.+)#(0x|[$])([a-z0-9]+)[.]([a-z0-9]+)$").
bool HasLoadAddress(const std::string& name);
// "%s#0x%.4x.%s".
std::string FormatLoadAddressName(const std::string& base, int address, const std::string& ext);
// The record normalisation of host and zip providers: a FileName with a
// load address moves the stored name to Description, the address to
// Address (when 0) and leaves "base.ext" as FileName.
FileRecord filt(FileRecord record);

// The regular expression of a file pattern (empty means "*.*"), unanchored;
// caseless adds "(?i)".
std::string PatternToRegex(const std::string& pattern, bool caseless);
// The description of a BASIC program: the text after "<line> REM " on its
// first line, or "".
std::string RemDescription(const Bytes& content);

// Joins base and the elements of path and name lexically, resolving "." and
// "..": nullopt when the result would leave base.
std::optional<std::string> JoinInside(const std::string& base, const std::string& path,
                                      const std::string& name);

}  // namespace ambrel::files
