// DOS 3.3 volumes: recognition, catalog, track/sector lists, reading,
// writing and deleting.
#include "disk/diskimageappledos.h"
#include "utils/text.h"

#include <algorithm>
#include <cctype>
#include <set>

#include "disk/atokens.h"
#include "disk/diskimage.h"
#include "disk/pattern.h"
#include "disk/undo.h"
#include "fmt/format.h"

namespace ambrel::disk {

namespace {

constexpr int kCatalogEntries = 105;

}  // namespace

std::string FileType::Ext() const {
  switch (value) {
    case 0x00: return "TXT";
    case 0x01: return "INT";
    case 0x02: return "APL";
    case 0x04: return "BIN";
    case 0x08: return "S";
    case 0x10: return "REL";
    case 0x20: return "A";
    case 0x40: return "B";
    default: return "BIN";
  }
}

std::string FileType::String() const {
  switch (value) {
    case 0x00: return "ASCII Text";
    case 0x01: return "Integer Basic Program";
    case 0x02: return "Applesoft Basic Program";
    case 0x04: return "Binary File";
    case 0x08: return "S File Type";
    case 0x10: return "Relocatable Object Code";
    case 0x20: return "A File Type";
    case 0x40: return "B File Type";
    default: return "Unknown";
  }
}

bool VTOC::IsFree(int track, int sector) const {
  if (track < 0 || track >= 50 || sector < 0 || sector > 15) return false;
  int at = 0x38 + 4 * track + (sector >= 8 ? 0 : 1);
  return (Data[at] >> (sector & 7)) & 1;
}

void VTOC::SetFree(int track, int sector, bool free) {
  if (track < 0 || track >= 50 || sector < 0 || sector > 15) return;
  int at = 0x38 + 4 * track + (sector >= 8 ? 0 : 1);
  std::uint8_t bit = static_cast<std::uint8_t>(1 << (sector & 7));
  Data[at] = free ? (Data[at] | bit) : (Data[at] & ~bit);
}

Error VTOC::Publish(DSKWrapper& w) const { return w.WriteSector(t, s, Data); }

std::string FileDescriptor::NameUnadorned() const {
  std::string s;
  for (int i = 3; i < 33; ++i) s += static_cast<char>(PokeToAscii(Data[i], false) & 0xFF);
  return utils::AsciiLower(utils::Trim(s, " "));
}

std::string FileDescriptor::Name() const {
  std::string n = NameUnadorned();
  switch (Type().value) {
    case 0x00: return n + ".t";
    case 0x01: return n + ".i";
    case 0x02: return n + ".a";
    case 0x04: return n + ".s";
    default: return n;
  }
}

void FileDescriptor::SetTotalSectors(int n) {
  Data[33] = n & 0xFF;
  Data[34] = (n >> 8) & 0xFF;
  std::fputs(fmt::Sprintf("Call to set sector count to %d\n", n).c_str(), stdout);
  std::fputs(fmt::Sprintf("Sector count bytes are %d, %d\n", Data[33], Data[34]).c_str(), stdout);
}

Error FileDescriptor::Publish(DSKWrapper& w) const {
  if (sectoroffset < 0 || sectoroffset + 35 > 256) return Error("Invalid catalog entry");
  std::array<std::uint8_t, 256> sector;
  if (auto err = w.ReadSector(trackid, sectorid, sector)) return err;
  std::copy(Data.begin(), Data.end(), sector.begin() + sectoroffset);
  return w.WriteSector(trackid, sectorid, sector);
}

namespace {

// Visits the catalog entries (up to 105, seven to a sector, following the
// chain) until visit returns true; returns whether one did, or the error
// that stopped the walk. A chain that comes back to a sector it has passed
// is damaged: it is reported rather than listed again. sectors, when given,
// receives the number of catalog sectors read.
template <class Visit>
Result<bool> WalkCatalog(DSKWrapper& w, const VTOC& vtoc, Visit visit, int* sectors = nullptr) {
  int t = vtoc.CatalogTrack(), s = vtoc.CatalogSector();
  std::set<int> seen = {t * 16 + s};
  std::array<std::uint8_t, 256> sector;
  if (auto err = w.ReadSector(t, s, sector)) return err;
  if (sectors) *sectors = 1;
  for (int i = 0; i < kCatalogEntries; ++i) {
    int k = i % 7;
    FileDescriptor fd;
    fd.trackid = t;
    fd.sectorid = s;
    fd.sectoroffset = 0x0B + 35 * k;
    std::copy_n(sector.begin() + fd.sectoroffset, 35, fd.Data.begin());
    if (visit(fd)) return true;
    if (k == 6) {
      if (sector[1] == 0) break;
      t = sector[1];
      s = sector[2];
      if (!seen.insert(t * 16 + s).second) return Error("Catalog loops");
      if (auto err = w.ReadSector(t, s, sector)) return err;
      if (sectors) ++*sectors;
    }
  }
  return false;
}

}  // namespace

// --- Reading.

Result<VTOC> AppleDOSVolume::GetVTOC() {
  VTOC v;
  if (auto err = disk_.ReadSector(17, 0, v.Data)) return err;
  return v;
}

Recognition AppleDOSVolume::Recognise() {
  DiskFormat savedFormat = disk_.Format;
  SectorOrder savedLayout = disk_.Layout;
  Recognition r{false, savedFormat, savedLayout};
  int sectors = 0;
  if (disk_.Data.size() == 143360) {
    sectors = 16;
  } else if (disk_.Data.size() == 116480) {
    sectors = 13;
    disk_.Format = DiskFormat::Of(DiskFormatID::AppleDOS13);
  }
  if (sectors != 0) {
    // The VTOC and the first catalog sector (track 17, sectors 0 and 15)
    // lie at the same place in DOS and ProDOS order, so a volume reads as
    // "found" in either; only the rest of the catalog chain tells them
    // apart. Each order is scored by how many catalog sectors its chain
    // passes; the order the name implies is tried first and wins a tie.
    std::vector<SectorOrder> orders = {SectorOrderDOS33, SectorOrderDOS33Alt, SectorOrderProDOS,
                                       SectorOrderProDOSLinear};
    if (utils::AsciiLower(disk_.Filename).ends_with(".po")) std::swap(orders[0], orders[2]);
    int best = 0;
    for (SectorOrder order : orders) {
      disk_.Layout = order;
      auto vtoc = GetVTOC();
      if (!vtoc || vtoc->Tracks() != 35 || vtoc->Sectors() != sectors) continue;
      int chain = 0;
      bool files = false;
      auto walked = WalkCatalog(
          disk_, *vtoc,
          [&](const FileDescriptor& fd) {
            files = files || (fd.InUse() && fd.Type().Known());
            return false;
          },
          &chain);
      if (!walked || !files || chain <= best) continue;
      best = chain;
      r = {true, DiskFormat::Of(sectors == 16 ? DiskFormatID::AppleDOS16 : DiskFormatID::AppleDOS13), order};
    }
  }
  disk_.Format = savedFormat;
  disk_.Layout = savedLayout;
  return r;
}

DOSCatalog AppleDOSVolume::GetCatalog(const std::string& pattern) {
  DOSCatalog out;
  auto vtoc = GetVTOC();
  if (!vtoc) {
    out.error = vtoc.error();
    return out;
  }
  out.vtoc = *vtoc;
  NamePattern match(pattern, true, false);
  auto walked = WalkCatalog(disk_, out.vtoc, [&](const FileDescriptor& fd) {
    if (fd.InUse() && fd.Type().Known() && match.Matches(fd.Name())) out.files.push_back(fd);
    return false;
  });
  if (!walked) out.error = walked.error();
  return out;
}

namespace {

// Walks the track/sector list chain of an entry, calling visit for every
// list sector; a link followed before ends the walk.
template <class Visit>
Error WalkTSList(DSKWrapper& w, const FileDescriptor& fd, Visit visit) {
  int t = fd.Data[0], s = fd.Data[1];
  std::set<int> seen = {t * 100 + s};
  std::array<std::uint8_t, 256> sector;
  while (t != 0 || s != 0) {
    if (auto err = w.ReadSector(t, s, sector)) return err;
    visit(TrackSector{t, s}, sector);
    t = sector[1];
    s = sector[2];
    if (!seen.insert(t * 100 + s).second) break;
  }
  return {};
}

}  // namespace

DOSSectors AppleDOSVolume::GetTSListSectors(const FileDescriptor& fd) {
  DOSSectors out;
  out.error = WalkTSList(disk_, fd, [&](TrackSector at, const auto&) { out.sectors.push_back(at); });
  return out;
}

namespace {

// The file's sectors in order, a (0, 0) pair standing for a hole: random
// access text files leave sectors they never wrote as (0, 0) and go on
// after them, so the whole list is walked. Pairs outside the volume count
// as holes too; holes after the last real sector are dropped.
DOSSectors SectorMap(DSKWrapper& w, const FileDescriptor& fd) {
  DOSSectors out;
  int tpd = w.Format.TPD(), spt = w.Format.SPT();
  out.error = WalkTSList(w, fd, [&](TrackSector, const std::array<std::uint8_t, 256>& list) {
    for (int p = 0x0C; p + 1 < 256; p += 2) {
      int t = list[p], s = list[p + 1];
      bool real = t != 0 && t < tpd && s < spt;
      out.sectors.push_back(real ? TrackSector{t, s} : TrackSector{0, 0});
    }
  });
  while (!out.sectors.empty() && out.sectors.back() == TrackSector{0, 0}) out.sectors.pop_back();
  return out;
}

}  // namespace

DOSSectors AppleDOSVolume::GetFileSectors(const FileDescriptor& fd) {
  DOSSectors out = SectorMap(disk_, fd);
  std::erase(out.sectors, TrackSector{0, 0});
  return out;
}

FileContents AppleDOSVolume::ReadFileSectors(const FileDescriptor& fd, int n) {
  FileContents out;
  auto sectors = SectorMap(disk_, fd);
  if (sectors.error) {
    out.error = sectors.error;
    return out;
  }
  std::array<std::uint8_t, 256> sector;
  int count = 0;
  for (auto ts : sectors.sectors) {
    if (n != -1 && count >= n) break;
    if (ts == TrackSector{0, 0}) {
      // A hole reads as a sector of zeros.
      sector.fill(0);
    } else if (auto err = disk_.ReadSector(ts.track, ts.sector, sector)) {
      out.error = err;
      break;
    }
    out.data.insert(out.data.end(), sector.begin(), sector.end());
    ++count;
  }
  out.length = static_cast<int>(out.data.size());
  return out;
}

FileContents AppleDOSVolume::ReadFile(const FileDescriptor& fd) {
  FileContents raw = ReadFileSectors(fd, -1);
  if (raw.error) return raw;
  const auto& d = raw.data;
  auto word = [&](size_t at) -> int { return at + 1 < d.size() ? d[at] | (d[at + 1] << 8) : 0; };
  // A stored length that reaches past the bytes read is cut to them.
  auto slice = [&](size_t from, int len) {
    size_t a = std::min(from, d.size());
    size_t b = std::min(a + static_cast<size_t>(std::max(len, 0)), d.size());
    return std::vector<std::uint8_t>(d.begin() + a, d.begin() + b);
  };
  FileContents out;
  switch (fd.Type().value) {
    case 0x00:
      out.length = static_cast<int>(d.size());
      out.data = d;
      break;
    case 0x01:
    case 0x02: {
      out.length = word(0);
      auto program = slice(2, out.length);
      std::string text = fd.Type().value == 0x01 ? IntegerDetoks(program) : ApplesoftDetoks(program);
      out.address = 0x801;
      out.data.assign(text.begin(), text.end());
      break;
    }
    case 0x04:
      out.address = word(0);
      out.length = word(2);
      out.data = slice(4, out.length);
      break;
    default:
      out.length = word(0);
      out.data = slice(2, out.length);
      break;
  }
  return out;
}

// --- Writing.

DOSFree AppleDOSVolume::GetFreeSectors(int bytes) {
  DOSFree out;
  auto vtoc = GetVTOC();
  if (!vtoc) {
    out.error = vtoc.error();
    return out;
  }
  int m = vtoc->PairsPerList();
  if (m <= 0 || m > 122) {
    out.error = Error("Invalid VTOC");
    return out;
  }
  // As DOS does: as many data sectors as the bytes fill (one for an empty
  // file) and one list sector per m of them. A spare sector would make a
  // file read back longer than it was written.
  int data = std::max(1, (bytes + 255) / 256);
  int lists = (data + m - 1) / m;
  int need = data + lists;
  std::vector<TrackSector> taken;
  for (int t = std::min(disk_.Format.TPD(), 50) - 1; t >= 0 && static_cast<int>(taken.size()) < need; --t) {
    // A pair on track 0 means "no sector" in a track/sector list, so track 0
    // holds no file data whatever the VTOC says; nor does the catalog track.
    if (t == 0 || t == vtoc->CatalogTrack()) continue;
    for (int sec = std::min(disk_.Format.SPT(), 16) - 1; sec >= 0 && static_cast<int>(taken.size()) < need; --sec)
      if (vtoc->IsFree(t, sec)) taken.push_back({t, sec});
  }
  if (static_cast<int>(taken.size()) < need) {
    out.error = Error("Insufficent space");
    return out;
  }
  out.lists.assign(taken.begin(), taken.begin() + lists);
  out.data.assign(taken.begin() + lists, taken.end());
  return out;
}

namespace {

bool SameName(const FileDescriptor& fd, const std::string& name) {
  return fd.NameUnadorned() == utils::AsciiLower(utils::Trim(name, " "));
}

}  // namespace

Result<FileDescriptor> AppleDOSVolume::NextFreeCatalogEntry(const std::string& name) {
  auto vtoc = GetVTOC();
  if (!vtoc) return vtoc.error();
  FileDescriptor found;
  auto r = WalkCatalog(disk_, *vtoc, [&](const FileDescriptor& fd) {
    if (fd.Data[0] == 0xFF || !fd.Type().Known() || fd.TotalSectors() == 0 || SameName(fd, name)) {
      found = fd;
      return true;
    }
    return false;
  });
  if (!r) return r.error();
  if (!*r) return Error("No free entry");
  return found;
}

Result<FileDescriptor> AppleDOSVolume::NamedCatalogEntry(const std::string& name) {
  auto vtoc = GetVTOC();
  if (!vtoc) return vtoc.error();
  FileDescriptor found;
  auto r = WalkCatalog(disk_, *vtoc, [&](const FileDescriptor& fd) {
    if (SameName(fd, name)) {
      found = fd;
      return true;
    }
    return false;
  });
  if (!r) return r.error();
  if (!*r) return Error("Not found");
  return found;
}

Error AppleDOSVolume::WriteFile(const std::string& rawName, FileType type,
                                    std::span<const std::uint8_t> data, int address) {
  Undo undo(disk_);
  // Only 30 characters are stored; looking up more would never find the
  // file again and a second save would add a second entry of that name.
  std::string name = utils::AsciiUpper(rawName).substr(0, 30);
  auto vtoc = GetVTOC();
  if (!vtoc) return vtoc.error();
  std::fputs(fmt::Sprintf("Writing file with type %s\n", type.Ext()).c_str(), stdout);

  std::vector<std::uint8_t> stored;
  if (type.value == 0x04) {
    std::fputs(fmt::Sprintf("Length is %d\n", data.size()).c_str(), stdout);
    stored = {static_cast<std::uint8_t>(address & 0xFF), static_cast<std::uint8_t>((address >> 8) & 0xFF),
              static_cast<std::uint8_t>(data.size() & 0xFF), static_cast<std::uint8_t>((data.size() >> 8) & 0xFF)};
  } else if (type.value != 0x00) {
    // Every other type reads back as a length word and that many bytes.
    stored = {static_cast<std::uint8_t>(data.size() & 0xFF), static_cast<std::uint8_t>((data.size() >> 8) & 0xFF)};
  }
  if (type.value != 0x00 && data.size() > 0xFFFF) return Error("File too large");
  stored.insert(stored.end(), data.begin(), data.end());

  FileDescriptor entry;
  if (auto named = NamedCatalogEntry(name); named) {
    if (named->HoldsFile() && named->Type().value != type.value) return Error("File type mismatch");
    if (named->HoldsFile()) {
      if (auto err = RemoveFile(*named)) return undo.Finish(err);
    }
    entry = *named;
  } else if (named.error().message() != "Not found") {
    return named.error();
  } else {
    auto free = NextFreeCatalogEntry(name);
    if (!free) return free.error();
    entry = *free;
  }

  auto sectors = GetFreeSectors(static_cast<int>(stored.size()));
  if (sectors.error) return undo.Finish(sectors.error);
  vtoc = GetVTOC();
  if (!vtoc) return undo.Finish(vtoc.error());

  // Every data sector is written in full, padded with zeros, so that no byte
  // of an earlier file shows through a text file that reads all its sectors.
  for (size_t k = 0; k < sectors.data.size(); ++k) {
    size_t from = std::min(k * 256, stored.size());
    size_t to = std::min(from + 256, stored.size());
    auto ts = sectors.data[k];
    if (auto err = disk_.WriteSector(ts.track, ts.sector, std::span(stored).subspan(from, to - from)))
      return undo.Finish(err);
  }
  const int m = vtoc->PairsPerList();
  for (size_t j = 0; j < sectors.lists.size(); ++j) {
    std::array<std::uint8_t, 256> list{};
    if (j + 1 < sectors.lists.size()) {
      list[1] = static_cast<std::uint8_t>(sectors.lists[j + 1].track);
      list[2] = static_cast<std::uint8_t>(sectors.lists[j + 1].sector);
    }
    // The index of the first data sector this list covers: DOS keeps it at
    // $05-$06 and random access text files rely on it.
    list[5] = static_cast<std::uint8_t>((j * m) & 0xFF);
    list[6] = static_cast<std::uint8_t>((j * m) >> 8);
    for (int p = 0; p < m; ++p) {
      size_t k = j * m + p;
      if (k >= sectors.data.size()) break;
      list[0x0C + 2 * p] = static_cast<std::uint8_t>(sectors.data[k].track);
      list[0x0D + 2 * p] = static_cast<std::uint8_t>(sectors.data[k].sector);
      vtoc->SetFree(sectors.data[k].track, sectors.data[k].sector, false);
    }
    if (auto err = disk_.WriteSector(sectors.lists[j].track, sectors.lists[j].sector, list)) return undo.Finish(err);
    vtoc->SetFree(sectors.lists[j].track, sectors.lists[j].sector, false);
  }
  if (auto err = vtoc->Publish(disk_)) return undo.Finish(err);

  for (int i = 3; i < 33; ++i) entry.Data[i] = 0xA0;
  for (size_t i = 0; i < name.size() && i < 30; ++i) {
    auto c = static_cast<std::uint8_t>(name[i]);
    entry.Data[3 + i] = (c >= 0x20 && c <= 0x7F) ? (c | 0x80) : 0xA0;
  }
  entry.Data[0] = static_cast<std::uint8_t>(sectors.lists[0].track);
  entry.Data[1] = static_cast<std::uint8_t>(sectors.lists[0].sector);
  entry.Data[2] = type.value;
  // DOS counts the track/sector lists with the data sectors.
  entry.SetTotalSectors(static_cast<int>(sectors.data.size() + sectors.lists.size()));
  return undo.Finish(entry.Publish(disk_));
}

Error AppleDOSVolume::RemoveFile(const FileDescriptor& fd) {
  Undo undo(disk_);
  auto vtoc = GetVTOC();
  if (!vtoc) return vtoc.error();
  if (!fd.HoldsFile()) return Error("File does not exist");
  if (fd.Locked()) return Error("FILE LOCKED");
  auto lists = GetTSListSectors(fd);
  if (lists.error) return lists.error;
  auto data = GetFileSectors(fd);
  if (data.error) return data.error;
  for (auto ts : data.sectors) vtoc->SetFree(ts.track, ts.sector, true);
  for (auto ts : lists.sectors) vtoc->SetFree(ts.track, ts.sector, true);
  if (auto err = vtoc->Publish(disk_)) return undo.Finish(err);
  FileDescriptor dead = fd;
  dead.Data[0] = 0xFF;
  for (int i = 3; i < 33; ++i) dead.Data[i] = 0xA0;
  return undo.Finish(dead.Publish(disk_));
}

Error AppleDOSVolume::DeleteFile(const std::string& name) {
  auto fd = NamedCatalogEntry(name);
  if (!fd) return fd.error();
  if (!fd->HoldsFile()) return Error("Not found");
  return RemoveFile(*fd);
}

}  // namespace ambrel::disk
