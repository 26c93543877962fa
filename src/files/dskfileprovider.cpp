/*
 * Presents a mounted Apple II disk image as a folder and turns file writes and deletes into
 * changes of the whole image. Reads fetch the shared image pointer under the provider's lock, then
 * hold the image's own lock while the volume code works. Writes and deletes go through Change,
 * which takes up a newer image file, edits in memory and writes all bytes back. The helpers at the
 * top turn a listed name into stem, type and load address. MountDSKImage attaches an image to its
 * own path and, on request, to a drive.
 */
#include "files/dskfileprovider.h"
#include "utils/text.h"

#include <algorithm>
#include <cctype>
#include <optional>

#include "files/hostpaths.h"
#include "files/paths.h"

namespace ambrel::files {

namespace {

// Text after the last "." of a name ("" without one).
std::string NameExt(const std::string& name) {
  auto dot = name.rfind('.');
  return dot == std::string::npos ? "" : name.substr(dot + 1);
}

std::string Stem(const std::string& name) {
  std::string ext = NameExt(name);
  if (ext.empty() && name.find('.') == std::string::npos) return name;
  return ReplaceAll(name, "." + ext, "");
}

disk::FileType DOSTypeFor(const std::string& ext) {
  // The listing's own suffixes first (hello.a, notes.t, pic.s), so that a
  // file written back under its listed name keeps its type; then the short
  // type names (prog.apl).
  static constexpr struct {
    const char* ext;
    std::uint8_t type;
  } kListed[] = {{"t", 0x00}, {"i", 0x01}, {"a", 0x02}, {"s", 0x04}};
  for (const auto& l : kListed)
    if (utils::AsciiLower(ext) == l.ext) return disk::FileType{l.type};
  for (int v : {0x00, 0x01, 0x02, 0x04, 0x08, 0x10, 0x20, 0x40})
    if (disk::FileType{static_cast<std::uint8_t>(v)}.Ext() == utils::AsciiUpper(ext)) return disk::FileType{static_cast<std::uint8_t>(v)};
  // An unknown suffix falls back to type 0x04: prog.bas is stored that way, as bas is neither a
  // listed suffix nor a short type name.
  return disk::FileType{0x04};
}

disk::ProDOSFileType ProDOSTypeFor(const std::string& ext) {
  for (int v = 0; v < 256; ++v) {
    disk::ProDOSFileType t{static_cast<std::uint8_t>(v)};
    if (t.Known() && t.Ext() == utils::AsciiUpper(ext)) return t;
  }
  return disk::ProDOSFileType{0x06};
}

constexpr int kWriteAddress = 0x4000;

// A name as a write gives it: stem, extension and the load address of a
// name such as game#0x0800.bin.
struct TargetName {
  std::string stem, ext;
  std::optional<int> address;
};

TargetName ParseTarget(const std::string& name) {
  // game#0x0800.bin gives stem game, extension bin and address 0x0800. The mask keeps the low 16
  // bits, so an address of 0x12000 would become 0x2000.
  if (auto parsed = ParseLoadAddressName(name))
    return {parsed->base, parsed->extension, static_cast<int>(parsed->address & 0xFFFF)};
  return {Stem(name), NameExt(name), std::nullopt};
}

// The load address a write uses: the one in the name, else that of the
// file it replaces (so a file written back under its listed name keeps its
// address), else the default.
int DOSAddressFor(disk::DSKWrapper& w, const TargetName& t) {
  if (t.address) return *t.address;
  auto old = w.AppleDOSNamedCatalogEntry(t.stem);
  // Only an old file of type 0x04 hands its address on: rewriting pic.s, stored with 0x2000, keeps
  // 0x2000. The address comes from reading the file, while ProDOS below has it in the catalog
  // entry.
  if (old.ok() && old->HoldsFile() && old->Type().value == 0x04) return w.AppleDOSReadFile(*old).address;
  return kWriteAddress;
}

int ProDOSAddressFor(disk::DSKWrapper& w, const std::string& path, const TargetName& t) {
  if (t.address) return *t.address;
  auto old = w.PRODOSGetNamedEntry(path, t.stem);
  if (old.ok() && old->StorageType() != disk::StorageDirectory) return old->AuxType();
  return kWriteAddress;
}

}  // namespace

DSKFileProvider::DSKFileProvider(MountedImagePtr image, FileStorePtr store)
    : image_(std::move(image)), store_(std::move(store)) {}

void DSKFileProvider::SetImage(MountedImagePtr image) {
  std::lock_guard lock(mu_);
  image_ = std::move(image);
}

// The returned shared pointer keeps the image alive after SetImage puts in another. mu_ is free
// again on return and callers take image->mu only afterwards, so the two locks are never held
// together.
MountedImagePtr DSKFileProvider::Image() const {
  std::lock_guard lock(mu_);
  return image_;
}

std::string DSKFileProvider::GetCurrentPath() {
  std::lock_guard lock(mu_);
  return cwd_;
}

Error DSKFileProvider::SetCurrentPath(const std::string& path, bool) {
  std::lock_guard lock(mu_);
  cwd_ = path;
  return {};
}

bool DSKFileProvider::Exists(const std::string& path, const std::string& name) {
  auto image = Image();
  if (!image) return false;
  // The root exists as soon as an image is mounted, even when its catalog is empty.
  if (path.empty() && name.empty()) return true;
  std::lock_guard lock(image->mu);
  auto cat = image->pack.GenericGetCatalog(path, utils::AsciiUpper(name));
  return cat.ok() && !cat->empty();
}

DirListing DSKFileProvider::ListAt(const std::string& dir, const std::string& pattern) {
  DirListing out;
  auto image = Image();
  if (!image) return out;
  std::lock_guard lock(image->mu);
  auto cat = image->pack.GenericGetCatalog(dir, pattern.empty() ? "*" : pattern);
  if (!cat.ok()) {
    out.error = cat.error();
    return out;
  }
  for (const auto& m : *cat) {
    FileDef f;
    f.Size = m.Size;
    f.Description = m.Type;
    if (m.Directory) {
      f.Name = m.Name;
      f.Kind = FileType::Directory;
      out.dirs.push_back(f);
      continue;
    }
    f.Kind = FileType::File;
    f.Extension = NameExt(m.Name);
    // hello.a becomes Name hello and Extension a, while Path keeps the listed name. Folders above
    // keep their name whole, such as games.DIR.
    f.Name = f.Extension.empty() && m.Name.find('.') == std::string::npos
                 ? m.Name
                 : m.Name.substr(0, m.Name.rfind('.'));
    f.Path = Trim(dir + "/" + m.Name, "/");
    out.files.push_back(f);
  }
  return out;
}

// GetCurrentPath releases mu_ before ListAt locks it again through Image; holding it across the
// call would deadlock, as the mutex is not recursive.
DirListing DSKFileProvider::Dir(const std::string& pattern) { return ListAt(GetCurrentPath(), pattern); }

DirListing DSKFileProvider::DirFromBase(const std::string& path, const std::string& pattern) {
  // An unknown folder gives an empty listing, not an error.
  if (!Exists(path, "")) return {};
  return ListAt(path, pattern);
}

ContentResult DSKFileProvider::GetFileContent(const std::string& path, const std::string& name) {
  auto image = Image();
  if (!image) return {FileRecord{}, Error("FILE NOT FOUND")};
  std::lock_guard lock(image->mu);
  auto r = image->pack.GenericReadData(path, name);
  // Whatever the volume code reports, the caller sees FILE NOT FOUND.
  if (r.error) return {FileRecord{}, Error("FILE NOT FOUND")};
  FileRecord rec;
  rec.FileName = name;
  rec.FilePath = path;
  rec.ContentSize = static_cast<std::int64_t>(r.data.size());
  rec.Content = std::move(r.data);
  rec.Address = r.address;
  return {rec, Error()};
}

// Holds the image's lock from the comparison with the file to the write-back, so other users of
// the same MountedImage never see a half-done change. The callback runs under that lock and must
// not take it again. An error from the callback is returned as it is, and nothing is written to
// the file.
template <class ChangeFn>
Error DSKFileProvider::Change(ChangeFn change) {
  auto image = Image();
  if (!image) return Error("Access is denied");
  std::lock_guard lock(image->mu);
  if (image->pack.WriteProtected) return Error("Access is denied");
  const std::string full = image->pack.Filename;
  const std::string folder = GetPath(full), file = GetFilename(full);

  // Take up what another holder of the same disk wrote since we last looked.
  if (store_) {
    auto now = store_->ReadFile(folder, file);
    // Whole contents are compared. pack and onFile are replaced together, because the next change
    // judges the file by onFile.
    if (!now.error && now.record.Content != image->onFile) {
      auto fresh = disk::NewDSKWrapperBin(nullptr, now.record.Content, full);
      if (fresh.ok()) {
        image->pack = std::move(fresh.value());
        image->onFile = now.record.Content;
      }
    }
  }

  // Copied after the newer file was taken up, so that undoing a failed write-back drops this
  // change alone and keeps the other writer's files.
  disk::DSKWrapper before = image->pack;
  if (auto err = change(image->pack)) return err;
  Bytes bytes = image->pack.ImageBytes();
  Error err = store_ ? store_->WriteFile(folder, file, bytes) : Error("Access is denied");
  if (err) {
    image->pack = std::move(before);
    return err;
  }
  // Set only after the write succeeded; otherwise the next change would take the unchanged file
  // for someone else's work.
  image->onFile = std::move(bytes);
  return {};
}

Error DSKFileProvider::SetFileContent(const std::string& path, const std::string& name, const Bytes& data) {
  const TargetName t = ParseTarget(name);
  return Change([&](disk::DSKWrapper& w) -> Error {
    switch (w.Format.ID) {
      case disk::DiskFormatID::AppleDOS16:
        // The path plays no part here, since DOS 3.3 volumes have no folders.
        return w.AppleDOSWriteFile(t.stem, DOSTypeFor(t.ext), data, DOSAddressFor(w, t));
      case disk::DiskFormatID::ProDOS:
        return w.PRODOSWriteFile(path, t.stem, ProDOSTypeFor(t.ext), data, ProDOSAddressFor(w, path, t));
      default: return Error("Access is denied");
    }
  });
}

Error DSKFileProvider::Delete(const std::string& path, const std::string& name) {
  // Parsed as for a write, so pic.s deletes PIC: the stem alone picks the file, and neither suffix
  // nor address is checked.
  const std::string stem = ParseTarget(name).stem;
  return Change([&](disk::DSKWrapper& w) -> Error {
    switch (w.Format.ID) {
      case disk::DiskFormatID::AppleDOS16: return w.AppleDOSDeleteFile(stem);
      case disk::DiskFormatID::ProDOS: return w.PRODOSDeleteFile(path, stem);
      default: return Error("Access is denied");
    }
  });
}

Error DSKFileProvider::MkDir(const std::string&, const std::string&) {
  return Error("Not supported on disk images");
}
Error DSKFileProvider::Rename(const std::string&, const std::string&, const std::string&) {
  return Error("Not supported on disk images");
}
Error DSKFileProvider::SetLoadAddress(const std::string&, const std::string&, int) {
  return Error("Not supported on disk images");
}
Error DSKFileProvider::Meta(const std::string&, const std::string&, const std::map<std::string, std::string>&) {
  return Error("Not supported on disk images");
}

Result<MountedImagePtr> OpenMountedImage(const Bytes& bytes, const std::string& path, const std::string& name) {
  std::string full = Trim(path, "/") + "/" + name;
  auto w = disk::NewDSKWrapperBin(nullptr, bytes, full);
  if (!w.ok()) return w.error();
  auto image = std::make_shared<MountedImage>();
  image->pack = std::move(w.value());
  // These must be the file's full bytes, header included, since Change compares them with the file
  // as the store reads it.
  image->onFile = bytes;
  return image;
}

Result<std::string> MountDSKImage(DiskMounts& mounts, const std::string& path, const std::string& name, int drive) {
  if (!mounts.store) return Error("File Not Found");
  auto file = mounts.store->ReadFile(path, name);
  if (file.error) return file.error;
  // Opening comes before any registration, so an image that cannot be opened leaves overlays and
  // drives as they were. Overlay and drive then get the same MountedImage and share its lock and
  // contents.
  auto image = OpenMountedImage(file.record.Content, path, name);
  if (!image.ok()) return image.error();
  std::string full = Trim(path, "/") + "/" + name;
  if (mounts.overlays) mounts.overlays->AddMapping(full, std::make_shared<DSKFileProvider>(*image, mounts.store));
  if (drive == 0 && mounts.drive0) {
    mounts.drive0->SetImage(*image);
    return std::string("/disk0/");
  }
  if (drive == 1 && mounts.drive1) {
    mounts.drive1->SetImage(*image);
    return std::string("/disk1/");
  }
  return path + "/" + name;
}

}  // namespace ambrel::files
