/*
 * Decides by a name's prefix whether a disk image is read or written as a host file or through the
 * virtual file system. Reads pass straight to the chosen store, while a host write first has its
 * path resolved and compared with the permitted root. Callers that save a changed image take its
 * target from WritableImageName, since WriteImage itself does no renaming.
 */
#include "core/hardware/apple2/diskii_storage.h"

#include <filesystem>

#include "files/files.h"
#include "files/hostpaths.h"
#include "files/paths.h"
#include "utils/text.h"

namespace ambrel::apple2 {
namespace {

std::string HostPath(const std::string& name) {
  return utils::ReplaceAll(name, kLocalPrefix, "");
}

// Compares whole path components, so a root of /data does not admit /database, as a plain string
// prefix test would. The root itself counts as inside.
bool Inside(const std::filesystem::path& root, const std::filesystem::path& p) {
  auto r = root.begin(), q = p.begin();
  for (; r != root.end(); ++r, ++q) {
    if (r->empty()) continue;  // a trailing separator
    if (q == p.end() || *r != *q) return false;
  }
  return true;
}

Error WriteHostFile(const std::string& path, const ImageBytes& bytes) {
  namespace fs = std::filesystem;
  std::error_code ec;
  const fs::path root = fs::weakly_canonical(HostWriteRoot(), ec);
  const fs::path target = fs::weakly_canonical(fs::absolute(path, ec), ec);
  // A root without components would match every target in Inside, so an empty root is refused
  // separately.
  if (ec || HostWriteRoot().empty() || !Inside(root, target))
    return Error("Disk images are written only inside " + HostWriteRoot());
  // Through a temporary file and a rename: a failed write keeps the old image.
  return files::WriteBytes(target.string(), bytes, false);
}

}  // namespace

std::string HostWriteRoot() { return files::UserDataFolder(); }

Result<ImageBytes> ReadImage(const std::string& name) {
  if (utils::HasPrefix(name, kLocalPrefix)) return files::ReadBytes(HostPath(name));
  auto r = files::Files().ReadBytesViaProvider(files::GetPath(name), files::GetFilename(name));
  if (r.error.failed()) return r.error;
  return std::move(r.record.Content);
}

Error WriteImage(const std::string& name, const ImageBytes& bytes) {
  if (utils::HasPrefix(name, kLocalPrefix)) return WriteHostFile(HostPath(name), bytes);
  return files::Files().WriteBytesViaProvider(files::GetPath(name), files::GetFilename(name), bytes);
}

std::string WritableImageName(const std::string& name) {
  if (utils::HasPrefix(name, "/appleii") || utils::HasPrefix(name, "appleii"))
    return "/local/mydisks/" + files::GetFilename(name);
  return name;
}

}  // namespace ambrel::apple2
