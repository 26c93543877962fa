// Catalog and file reading by volume format: one listing record for every
// file system and one read call that dispatches on the image's format.
#include "disk/control.h"
#include "utils/text.h"

#include <algorithm>
#include <cctype>

#include "disk/diskimage.h"
#include "fmt/console.h"

namespace ambrel::disk {

namespace {

// The file systems that the calls below choose between; several format IDs share one, since they
// differ in geometry or variant and not in which catalog call applies.
enum class Group { None, DOS, RDOS, Pascal, ProDOS };

// An ID without a case here, Unrecognized among them, becomes None. A new format must be added
// here before its files can be listed or read.
Group GroupOf(DiskFormatID id) {
  switch (id) {
    case DiskFormatID::AppleDOS13:
    case DiskFormatID::AppleDOS16: return Group::DOS;
    case DiskFormatID::RDOS3:
    case DiskFormatID::RDOS32:
    case DiskFormatID::RDOS33: return Group::RDOS;
    case DiskFormatID::Pascal: return Group::Pascal;
    case DiskFormatID::ProDOS:
    case DiskFormatID::ProDOS400:
    case DiskFormatID::ProDOS800:
    case DiskFormatID::ProDOSCustom: return Group::ProDOS;
    default: return Group::None;
  }
}

}  // namespace

// The pattern goes to the file system's own catalog call, while the path matters for ProDOS alone.
// A catalog error is returned without the partial list. An image without a known file system gives
// an empty list and no error, unlike GenericReadData, which reports one.
Result<std::vector<DSKFileMetaData>> DSKWrapper::GenericGetCatalog(const std::string& path,
                                                                   const std::string& pattern) {
  fmt::Printf("GenericGetCatalog(%s, %s)\n", path, pattern);
  std::vector<DSKFileMetaData> out;
  // Taken once, so that the entries of one call share the same time where the DOS, RDOS and Pascal
  // branches have no date to offer.
  const auto now = std::chrono::system_clock::now();
  switch (GroupOf(Format.ID)) {
    case Group::DOS: {
      auto cat = AppleDOSGetCatalog(pattern);
      if (cat.error) return cat.error;
      for (const auto& fd : cat.files) {
        DSKFileMetaData m;
        m.Name = fd.Name();
        // Counted in whole sectors, so this is the space the file takes and not its exact length:
        // 6 sectors give 1536.
        m.Size = fd.TotalSectors() * 256;
        m.Type = fd.Type().String();
        m.Ext = fd.Type().Ext();
        m.CreatedDate = m.ModifiedDate = now;
        out.push_back(m);
      }
      break;
    }
    case Group::RDOS: {
      fmt::Println("RDOS");
      for (const auto& fd : RDOSGetCatalog(pattern)) {
        DSKFileMetaData m;
        m.Name = fd.Name();
        m.Size = fd.Length();
        m.Type = fd.Type().String();
        m.Ext = fd.Type().Ext();
        m.CreatedDate = m.ModifiedDate = now;
        out.push_back(m);
      }
      break;
    }
    case Group::Pascal: {
      auto cat = PascalGetCatalog(pattern);
      if (!cat) return cat.error();
      for (const auto& fe : *cat) {
        DSKFileMetaData m;
        m.Name = fe.GetName();
        m.Size = fe.Length();
        m.Type = fe.Kind().String();
        m.Ext = fe.Kind().Ext();
        m.CreatedDate = m.ModifiedDate = now;
        out.push_back(m);
      }
      break;
    }
    case Group::ProDOS: {
      // Block 2 is where the volume directory of a ProDOS disk starts; the path is resolved from
      // there.
      auto cat = PRODOSGetCatalogPathed(2, path, pattern);
      if (cat.error) return cat.error;
      for (const auto& fd : cat.files) {
        DSKFileMetaData m;
        m.Name = fd.Name();
        m.Size = fd.EndOfFile();
        m.Type = fd.Type().String();
        m.Ext = fd.Type().Ext();
        // The creation stamp lies 24 bytes into the directory entry and the modification stamp at
        // 33, four bytes each.
        m.CreatedDate = prodosStampBytesToTime(fd.Data.data() + 24);
        m.ModifiedDate = prodosStampBytesToTime(fd.Data.data() + 33);
        // A directory is told by its flag, so the extension is cleared; this has to follow the
        // assignment of Ext.
        if (m.Ext == "DIR") {
          m.Ext.clear();
          m.Directory = true;
        }
        out.push_back(m);
      }
      break;
    }
    case Group::None: break;
  }
  return out;
}

// The name is used as a catalog pattern for DOS, RDOS and Pascal, and must match exactly one file:
// no match and several matches both end as "file not found". RDOS and Pascal reads leave the
// address at 0. Callers must test the error field, because a reader's error is passed on together
// with its data.
GenericData DSKWrapper::GenericReadData(const std::string& path, const std::string& name) {
  fmt::Printf("GenericReadData(%s)\n", name);
  GenericData out;
  auto notFound = [&] {
    out.error = Error("file not found");
    return out;
  };
  switch (GroupOf(Format.ID)) {
    case Group::DOS: {
      auto cat = AppleDOSGetCatalog(name);
      if (cat.error) {
        out.error = cat.error;
        return out;
      }
      if (cat.files.size() != 1) return notFound();
      auto r = AppleDOSReadFile(cat.files[0]);
      // The contents are echoed to the console before the move below empties r.data.
      fmt::Println(std::string(r.data.begin(), r.data.end()));
      out.address = r.address;
      out.data = std::move(r.data);
      out.error = r.error;
      return out;
    }
    case Group::RDOS: {
      auto cat = RDOSGetCatalog(name);
      fmt::Println("Info returned");
      if (cat.size() != 1) return notFound();
      auto r = RDOSReadFile(cat[0]);
      out.data = std::move(r.data);
      out.error = r.error;
      return out;
    }
    case Group::Pascal: {
      auto cat = PascalGetCatalog(name);
      if (!cat) {
        out.error = cat.error();
        return out;
      }
      fmt::Println("Info returned");
      if (cat->size() != 1) return notFound();
      auto r = PascalReadFile((*cat)[0]);
      out.data = std::move(r.data);
      out.error = r.error;
      return out;
    }
    case Group::ProDOS: {
      fmt::Println("PRODOS");
      // The whole directory is fetched and compared here, ignoring case on both sides. The first
      // equal name wins, so the single-match rule of the other branches does not apply.
      auto cat = PRODOSGetCatalogPathed(2, path, "*");
      if (cat.error) {
        out.error = cat.error;
        return out;
      }
      std::string want = utils::AsciiLower(name);
      for (const auto& fd : cat.files) {
        if (utils::AsciiLower(fd.Name()) != want) continue;
        auto r = PRODOSReadFile(fd);
        out.address = r.address;
        out.data = std::move(r.data);
        out.error = r.error;
        return out;
      }
      return notFound();
    }
    case Group::None: break;
  }
  // Reached only for Group::None, as the other cases return by themselves.
  out.error = Error("Unsupported type");
  return out;
}

}  // namespace ambrel::disk
