// ProDOS volumes: block access, recognition, directories, reading, writing
// and deleting. Every walk over a chain of blocks is bounded: a directory
// chain that loops ends at the first block seen twice, and nesting is
// limited, so a hostile image cannot make a walk run forever.
#include "disk/diskimagepd.h"
#include "utils/text.h"

#include <algorithm>
#include <cctype>
#include <ctime>
#include <optional>
#include <set>

#include "disk/atokens.h"
#include "disk/diskimage.h"
#include "disk/pattern.h"
#include "disk/undo.h"
#include "fmt/console.h"

namespace ambrel::disk {

namespace {

// The top directory runs at depth 0, so depth 64 is still processed and depth 65 is refused by
// DeleteDirectoryAt.
constexpr int kMaxDepth = 64;

// One row of the file type table: ext is the suffix that Name() appends after a period, text the
// long description.
struct TypeRow {
  std::uint8_t type;
  const char* ext;
  const char* text;
};

// GetCatalog leaves out entries whose type has no row here, so adding or removing a row also
// changes which files a listing and a path lookup can see. Suffixes are not unique: 0x60 and 0x6E
// share PRE, so a type cannot be recovered from its suffix.
constexpr TypeRow kTypes[] = {
    {0x00, "UNK", "Unknown"}, {0x01, "BAD", "Bad Block File"}, {0x02, "PCD", "Pascal Code"},
    {0x03, "PTX", "Pascal Text"}, {0x04, "TXT", "ASCII Text"}, {0x05, "PDA", "Pascal Data"},
    {0x06, "BIN", "Binary File"}, {0x07, "FNT", "Apple III Font"}, {0x08, "FOT", "HiRes/Double HiRes Graphics"},
    {0x09, "BA3", "Apple III BASIC Program"}, {0x0A, "DA3", "Apple III BASIC Data"},
    {0x0B, "WPF", "Generic Word Processing"}, {0x0C, "SOS", "SOS System File"},
    {0x0F, "DIR", "ProDOS Directory"}, {0x10, "RPD", "RPS Data"}, {0x11, "RPI", "RPS Index"},
    {0x12, "AFD", "AppleFile Discard"}, {0x13, "AFM", "AppleFile Model"}, {0x14, "AFR", "AppleFile Report"},
    {0x15, "SCL", "Screen Library"}, {0x16, "PFS", "PFS Document"}, {0x19, "ADB", "AppleWorks Database"},
    {0x1A, "AWP", "AppleWorks Word Processing"}, {0x1B, "ASP", "AppleWorks Spreadsheet"},
    {0x20, "TDM", "Desktop Manager File"}, {0x21, "IPS", "Instant Pascal Source"},
    {0x22, "UPV", "UCSD Pascal Volume"}, {0x29, "3SD", "SOS Directory"}, {0x2A, "8SC", "Source Code"},
    {0x2B, "8OB", "Object Code"}, {0x2C, "8IC", "Interpreted Code"}, {0x2D, "8LD", "Language Data"},
    {0x2E, "P8C", "ProDOS 8 Code Module"}, {0x41, "OCR", "Optical Character Recognition"},
    {0x42, "FTD", "File Type Definitions"}, {0x50, "GWP", "Apple IIgs Word Processing"},
    {0x51, "GSS", "Apple IIgs Spreadsheet"}, {0x52, "GDB", "Apple IIgs Database"},
    {0x53, "DRW", "Object Oriented Graphics"}, {0x54, "GDP", "Apple IIgs Desktop Publishing"},
    {0x55, "HMD", "HyperMedia"}, {0x56, "EDU", "Educational Program Data"}, {0x57, "STN", "Stationery"},
    {0x58, "HLP", "Help File"}, {0x59, "COM", "Communications"}, {0x5A, "CFG", "Configuration"},
    {0x5B, "ANM", "Animation"}, {0x5C, "MUM", "Multimedia"}, {0x5D, "ENT", "Entertainment"},
    {0x5E, "DVU", "Development Utility"}, {0x60, "PRE", "PC Pre-Boot"}, {0x66, "NCF", "ProDOS File Navigator Command File"},
    {0x6B, "BIO", "PC BIOS"}, {0x6D, "DVR", "PC Driver"}, {0x6E, "PRE", "PC Pre-Boot"},
    {0x6F, "HDV", "PC Hard Disk Image"}, {0x80, "GES", "System File"}, {0x81, "GEA", "Desk Accessory"},
    {0x82, "GEO", "Application"}, {0x83, "GED", "Document"}, {0x84, "GEF", "Font"},
    {0x85, "GEP", "Printer Driver"}, {0x86, "GEI", "Input Driver"}, {0x87, "GEX", "Auxiliary Driver"},
    {0x89, "GEV", "Swap File"}, {0x8B, "GEC", "Clock Driver"}, {0x8C, "GEK", "Interface Card Driver"},
    {0x8D, "GEW", "Formatting Data"}, {0xA0, "WP", " WordPerfect"}, {0xAB, "GSB", "Apple IIgs BASIC Program"},
    {0xAC, "TDF", "Apple IIgs BASIC TDF"}, {0xAD, "BDF", "Apple IIgs BASIC Data"},
    {0xB0, "SRC", "Apple IIgs Source Code"}, {0xB1, "OBJ", "Apple IIgs Object Code"},
    {0xB2, "LIB", "Apple IIgs Library"}, {0xB3, "S16", "Apple IIgs Application Program"},
    {0xB4, "RTL", "Apple IIgs Runtime Library"}, {0xB5, "EXE", "Apple IIgs Shell Script"},
    {0xB6, "PIF", "Apple IIgs Permanent INIT"}, {0xB7, "TIF", "Apple IIgs Temporary INIT"},
    {0xB8, "NDA", "Apple IIgs New Desk Accessory"}, {0xB9, "CDA", "Apple IIgs Classic Desk Accessory"},
    {0xBA, "TOL", "Apple IIgs Tool"}, {0xBB, "DRV", "Apple IIgs Device Driver"},
    {0xBC, "LDF", "Apple IIgs Generic Load File"}, {0xBD, "FST", "Apple IIgs File System Translator"},
    {0xBF, "DOC", "Apple IIgs Document"}, {0xC0, "PNT", "Apple IIgs Packed Super HiRes"},
    {0xC1, "PIC", "Apple IIgs Super HiRes"}, {0xC2, "ANI", "PaintWorks Animation"},
    {0xC3, "PAL", "PaintWorks Palette"}, {0xC5, "OOG", "Object-Oriented Graphics"},
    {0xC6, "SCR", "Script"}, {0xC7, "CDV", "Apple IIgs Control Panel"}, {0xC8, "FON", "Apple IIgs Font"},
    {0xC9, "FND", "Apple IIgs Finder Data"}, {0xCA, "ICN", "Apple IIgs Icon File"},
    {0xD5, "MUS", "Music"}, {0xD6, "INS", "Instrument"}, {0xD7, "MDI", "MIDI"},
    {0xD8, "SND", "Apple IIgs Audio"}, {0xDB, "DBM", "DB Master Document"}, {0xE0, "LBR", "Archive"},
    {0xE2, "ATK", "AppleTalk Data"}, {0xEE, "R16", "EDASM 816 Relocatable Code"},
    {0xEF, "PAR", "Pascal Area"}, {0xF0, "CMD", "ProDOS Command File"}, {0xF1, "OVL", "User Defined 1"},
    {0xF2, "UD2", "User Defined 2"}, {0xF3, "UD3", "User Defined 3"}, {0xF4, "UD4", "User Defined 4"},
    {0xF5, "BAT", "User Defined 5"}, {0xF6, "UD6", "User Defined 6"}, {0xF7, "UD7", "User Defined 7"},
    {0xF8, "PRG", "User Defined 8"}, {0xF9, "P16", "ProDOS-16 System File"},
    {0xFA, "INT", "Integer BASIC Program"}, {0xFB, "IVR", "Integer BASIC Variables"},
    {0xFC, "APL", "Applesoft BASIC Program"}, {0xFD, "VAR", "Applesoft BASIC Variables"},
    {0xFE, "REL", "Relocatable Object Code"}, {0xFF, "SYS", "ProDOS-8 System File"},
};

// Linear search that returns a pointer into the static table, valid for the life of the program,
// or nullptr for a type without a row.
const TypeRow* FindType(std::uint8_t t) {
  for (const auto& row : kTypes)
    if (row.type == t) return &row;
  return nullptr;
}

// An entry takes 39 bytes after the 4 link bytes of a block: 13 entries end at 4 + 39 * 13 = 511,
// while 14 would need 550 of the 512 bytes. EntryAt does no check of its own, so a count read from
// a header has to pass here first.
bool ValidEntriesPerBlock(int h) { return h >= 1 && h <= 13; }

// A ProDOS name: a letter, then letters, digits and periods.
bool ValidName(const std::string& name) {
  // The casts matter because isalpha and isalnum are undefined for negative char values. Length is
  // not tested here; WriteFile cuts the name to 15 characters before asking.
  if (name.empty() || !std::isalpha(static_cast<unsigned char>(name[0]))) return false;
  return std::all_of(name.begin(), name.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '.';
  });
}

// Reads entry k of a directory block as a record with its place.
ProDOSFileDescriptor EntryAt(const std::vector<std::uint8_t>& block, int blockNumber, int k) {
  ProDOSFileDescriptor fd;
  fd.blockid = blockNumber;
  // Entry 0 starts at 4, behind the previous and next block links; entry 12 starts at 472 and ends
  // at byte 510.
  fd.blockoffset = 4 + 39 * k;
  std::copy_n(block.begin() + fd.blockoffset, 39, fd.Data.begin());
  return fd;
}

}  // namespace

bool ProDOSFileType::Known() const { return FindType(value) != nullptr; }
std::string ProDOSFileType::Ext() const {
  const TypeRow* r = FindType(value);
  // An unlisted type gets the same suffix as a real binary file (0x06); Known() tells the two
  // apart.
  return r ? r->ext : "BIN";
}
std::string ProDOSFileType::String() const {
  const TypeRow* r = FindType(value);
  return r ? r->text : "Unknown";
}

// The low four bits of the first byte hold the length, 0 to 15, and the characters follow from
// byte 1. The result is lower case, so callers lower their own string before comparing with it.
std::string ProDOSFileDescriptor::NameUnadorned() const {
  int len = Data[0] & 0x0F;
  std::string s;
  for (int i = 1; i <= len; ++i) s += static_cast<char>(PokeToAscii(Data[i], false) & 0xFF);
  return utils::AsciiLower(utils::Trim(s, " "));
}

std::string ProDOSFileDescriptor::Name() const { return NameUnadorned() + "." + Type().Ext(); }

// Stores at most 15 characters in upper case and clears the unused bytes, so nothing of a longer
// earlier name remains.
void ProDOSFileDescriptor::SetName(const std::string& name) {
  std::string n = utils::AsciiUpper(name).substr(0, 15);
  for (int i = 1; i <= 15; ++i) Data[i] = i <= static_cast<int>(n.size()) ? static_cast<std::uint8_t>(n[i - 1]) : 0;
  // The high four bits carry the storage type and must survive a rename: a five-letter name on an
  // entry of storage type 2 gives 0x25. The cut to 15 keeps the length from spilling into those
  // bits.
  Data[0] = static_cast<std::uint8_t>((Data[0] & 0xF0) | n.size());
}

// Reads the block afresh and overlays just the header record, so the chain links and the file
// entries in the same block are kept as they are now on the disk, not as they were when the header
// was read.
Error VDH::Publish(DSKWrapper& w) const {
  auto block = w.PRODOSGetBlock(blockid);
  if (!block) return block.error();
  std::copy(Data.begin(), Data.end(), block->begin() + blockoffset);
  fmt::Printf("Writing dir header at block %d\n", blockid);
  fmt::Printf("Data=%v\n", *block);
  return w.PRODOSWrite(blockid, *block);
}

Error ProDOSFileDescriptor::Publish(DSKWrapper& w) const {
  // The place comes from the record itself, so it is checked before the copy: the offset must lie
  // past the 4 link bytes, and the 39 bytes must end inside the block.
  if (blockoffset < 4 || blockoffset + 39 > 512) return Error("Invalid directory entry");
  auto block = w.PRODOSGetBlock(blockid);
  if (!block) return block.error();
  std::copy(Data.begin(), Data.end(), block->begin() + blockoffset);
  return w.PRODOSWrite(blockid, *block);
}

// Decodes two little-endian words. The date word holds the day in bits 0 to 4, the month in bits 5
// to 8 and the year above them; the time word has the hour in its high byte and the minute in its
// low six bits. For example 12389 = 24 * 512 + 3 * 32 + 5 is 5 March 2024.
ProDOSTime prodosStampBytesToTime(const std::uint8_t* b) {
  int d = b[0] | (b[1] << 8);
  int t = b[2] | (b[3] << 8);
  // 35840 is 70 * 512, so year fields 0 to 69 fall in the 2000s and 70 to 99 in the 1900s.
  int year = d / 512 + 1900 + (d < 35840 ? 100 : 0);
  std::tm tm{};
  tm.tm_year = year - 1900;
  tm.tm_mon = ((d / 32) & 15) - 1;
  tm.tm_mday = d & 31;
  tm.tm_hour = t / 256;
  tm.tm_min = t & 63;
  // A negative value lets mktime work out whether daylight saving applied on that date. mktime
  // also normalises fields out of range, so an all-zero stamp becomes a date in late 1999 instead
  // of failing.
  tm.tm_isdst = -1;
  return std::chrono::system_clock::from_time_t(std::mktime(&tm));
}

// The inverse of prodosStampBytesToTime, in local time as mktime expects there. Seconds are
// dropped, and years 1970 to 2069 survive the round trip.
std::array<std::uint8_t, 4> timeToProdosStampBytes(ProDOSTime t) {
  std::time_t tt = std::chrono::system_clock::to_time_t(t);
  std::tm tm{};
  localtime_r(&tt, &tm);
  int year = tm.tm_year + 1900;
  int field = year >= 2000 ? year - 2000 : year - 1900;
  int d = (tm.tm_mday + 32 * (tm.tm_mon + 1) + 512 * field) & 0xFFFF;
  return {static_cast<std::uint8_t>(d & 0xFF), static_cast<std::uint8_t>(d >> 8),
          static_cast<std::uint8_t>(tm.tm_min), static_cast<std::uint8_t>(tm.tm_hour)};
}

// --- Block access.

bool ProDOSVolume::DirectBlocks() const {
  // 819200 bytes is 1600 blocks of 512. From that size up, or for a custom volume, block n lies at
  // byte n * 512 of the image and the sector layout plays no part.
  return disk_.Data.size() > 819199 || disk_.Format.ID == DiskFormatID::ProDOSCustom;
}

// Maps a block to the two 256-byte sectors that hold its halves, in order. With USPT() at 16 there
// are 8 blocks to a track, so block 10 is track 1, position 2: sectors 11 and 10 by the table, or
// 4 and 5 in a linear image.
ProDOSVolume::BlockSectors ProDOSVolume::GetBlockSectors(int n) const {
  static constexpr int kInterleave[8][2] = {{0, 14}, {13, 12}, {11, 10}, {9, 8}, {7, 6}, {5, 4}, {3, 2}, {1, 15}};
  // The lower limit of 1 keeps the division and remainder below from dividing by zero.
  int b = std::max(disk_.Format.USPT() / 2, 1);
  int track = n / b, c = n % b;
  if (disk_.Layout == SectorOrderProDOSLinear || disk_.Data.size() > 819199) return {track, 2 * c, 2 * c + 1};
  // Keeps the index inside the eight rows of the table.
  if (c < 0 || c > 7) c = 0;
  return {track, kInterleave[c][0], kInterleave[c][1]};
}

// Returns a copy of the block; changes to it reach the image when the caller passes it to Write.
Result<std::vector<std::uint8_t>> ProDOSVolume::GetBlock(int n) {
  if (DirectBlocks()) {
    if (n < 0 || static_cast<size_t>(n + 1) * 512 > disk_.Data.size()) return Error("Invalid block");
    return std::vector<std::uint8_t>(disk_.Data.begin() + n * 512, disk_.Data.begin() + (n + 1) * 512);
  }
  if (n < 0) return Error("Invalid block");
  auto at = GetBlockSectors(n);
  std::vector<std::uint8_t> out(512);
  if (auto err = disk_.ReadSector(at.track, at.first, std::span<std::uint8_t, 256>(out.data(), 256))) return err;
  if (auto err = disk_.ReadSector(at.track, at.second, std::span<std::uint8_t, 256>(out.data() + 256, 256))) return err;
  return out;
}

// Treats a track as 40 sectors, or 20 blocks, with the halves of a block side by side: block 25
// starts at sector 50, so it is track 1, sectors 10 and 11. Negative numbers go to GetBlock, which
// rejects them.
Result<std::vector<std::uint8_t>> ProDOSVolume::Get800Block(int n) {
  if (DirectBlocks() || n < 0) return GetBlock(n);
  int s = 2 * n;
  std::vector<std::uint8_t> out(512);
  if (auto err = disk_.ReadSector(s / 40, s % 40, std::span<std::uint8_t, 256>(out.data(), 256))) return err;
  // The first sector number is even, at most 38, so adding 1 never leaves the track.
  if (auto err = disk_.ReadSector(s / 40, s % 40 + 1, std::span<std::uint8_t, 256>(out.data() + 256, 256))) return err;
  return out;
}

// Stores exactly one block: shorter input is filled up with zeros and longer input is cut at 512
// bytes. WriteSaplingBlocks relies on the filling for the end of a file.
Error ProDOSVolume::Write(int n, std::span<const std::uint8_t> bytes) {
  std::vector<std::uint8_t> block(512, 0);
  std::copy_n(bytes.begin(), std::min<size_t>(bytes.size(), 512), block.begin());
  if (DirectBlocks()) {
    if (n < 0 || static_cast<size_t>(n + 1) * 512 > disk_.Data.size()) return Error("Invalid block");
    std::copy(block.begin(), block.end(), disk_.Data.begin() + n * 512);
    return {};
  }
  if (n < 0) return Error("Invalid block");
  auto at = GetBlockSectors(n);
  // The two halves are separate writes, so a failure of the second comes after the first has
  // already changed the image.
  if (auto err = disk_.WriteSector(at.track, at.first, std::span(block).first(256))) return err;
  return disk_.WriteSector(at.track, at.second, std::span(block).subspan(256));
}

// The header sits in the place of entry 0 of a directory's key block. Nothing here tests that
// block n really is a directory; callers check the storage type or the entry count before relying
// on the result. Block 2 is the volume directory.
Result<VDH> ProDOSVolume::GetVDH(int n) {
  auto block = GetBlock(n);
  if (!block) return block.error();
  VDH h;
  h.blockid = n;
  std::copy_n(block->begin() + 4, 39, h.Data.begin());
  return h;
}

Result<VDH> ProDOSVolume::Get800VDH(int n) {
  auto block = Get800Block(n);
  if (!block) return block.error();
  VDH h;
  h.blockid = n;
  std::copy_n(block->begin() + 4, 39, h.Data.begin());
  return h;
}

Result<std::vector<std::uint8_t>> ProDOSVolume::DirBlock(int n) {
  // Must choose the same mapping as the header read in GetCatalog. Since Get800Block falls back to
  // GetBlock for direct images, the two differ just for a ProDOS800 format on an image under
  // 819200 bytes.
  if (disk_.Format.ID == DiskFormatID::ProDOS800 || disk_.Format.ID == DiskFormatID::ProDOSCustom) return Get800Block(n);
  return GetBlock(n);
}

// Joins the bitmap blocks into one byte array in which a set bit means a free block, the highest
// bit of each byte standing for the lowest block number. Callers must look at error first, because
// bits may be partly filled when a later block fails.
ProDOSBitmap ProDOSVolume::GetVolumeBitmap() {
  ProDOSBitmap out;
  auto h = GetVDH(2);
  if (!h) {
    out.error = h.error();
    return out;
  }
  out.block = h->BitmapBlock();
  // One bitmap block covers 4096 blocks; larger volumes use consecutive ones.
  int count = std::max((h->TotalBlocks() + 4095) / 4096, 1);
  // 280 blocks need (280 + 4095) / 4096 = 1 bitmap block and 4097 need 2; a total of 0 still reads
  // one.
  for (int i = 0; i < count; ++i) {
    auto b = GetBlock(out.block + i);
    if (!b) {
      out.error = b.error();
      return out;
    }
    out.bits.insert(out.bits.end(), b->begin(), b->end());
  }
  return out;
}

// --- Recognition.

Recognition ProDOSVolume::Recognise() {
  // GetBlock takes the sector order from disk_, so each trial has to set the layout there. The old
  // values are put back before returning, and the caller gets the findings in the result alone.
  DiskFormat savedFormat = disk_.Format;
  SectorOrder savedLayout = disk_.Layout;
  Recognition r{false, savedFormat, savedLayout};
  const size_t size = disk_.Data.size();
  // The first order that fits wins. For images of 819200 bytes or more the layout does not affect
  // the read, so each trial sees the same header and the first order in the list is the one
  // reported.
  std::vector<SectorOrder> orders = {SectorOrderDOS33, SectorOrderDOS33Alt, SectorOrderProDOS};
  if (size != 819200) orders.push_back(SectorOrderProDOSLinear);
  if (size != 143360 && size != 819200) fmt::Println("Trying alternative format identification");
  for (SectorOrder order : orders) {
    disk_.Layout = order;
    if (size == 143360) fmt::Printf("Trying PRODOS with %s order\n", String(order));
    auto h = GetVDH(2);
    if (!h) break;
    // The high four bits hold the storage type, and 15 marks a volume directory header.
    bool volume = h->Data[0] >= 0xF0;
    if (size == 143360) {
      // The header's block count must agree with the image size: 280 * 512 = 143360 here, and 1600
      // * 512 = 819200 in the next case.
      if (volume && h->TotalBlocks() == 280) {
        r = {true, DiskFormat::Of(DiskFormatID::ProDOS), order};
        break;
      }
    } else if (size == 819200) {
      if (volume && h->TotalBlocks() == 1600) {
        r = {true, DiskFormat::Of(DiskFormatID::ProDOS800), order};
        break;
      }
    } else {
      fmt::Printf("Blocks = %d, Size/512 = %d, Storage Type = %d\n", h->TotalBlocks(), size / 512, h->Data[0] / 16);
      // The division drops a remainder, so trailing bytes short of a whole block do not prevent a
      // match.
      if (volume && size / 512 == static_cast<size_t>(h->TotalBlocks())) {
        r = {true, DiskFormat::Of(DiskFormatID::ProDOSCustom), order};
        break;
      }
    }
  }
  disk_.Format = savedFormat;
  disk_.Layout = savedLayout;
  return r;
}

// --- Directories.

ProDOSCatalog ProDOSVolume::GetCatalog(int keyBlock, const std::string& pattern) {
  // Walks the chain from the key block until as many used entries have been seen as the header
  // counts, or the chain ends. The file count therefore has to stay exact: if it is too low,
  // entries near the end drop out of the listing.
  ProDOSCatalog out;
  NamePattern match(pattern, true, false);
  fmt::Printf("FormatID = %s", disk_.Format.String());
  bool large = disk_.Format.ID == DiskFormatID::ProDOS800 || disk_.Format.ID == DiskFormatID::ProDOSCustom;
  fmt::Println(large ? "HC VDH" : "LC VDH");
  auto h = large ? Get800VDH(keyBlock) : GetVDH(keyBlock);
  if (!h) {
    out.error = h.error();
    return out;
  }
  out.header = *h;
  int per = h->EntriesPerBlock();
  int count = h->FileCount();
  fmt::Printf("ActiveCount = %d\n", count);
  // The count comes from the disk and steers the reads below, so it is tested before any entry is
  // taken from the block.
  if (!ValidEntriesPerBlock(per)) {
    out.error = Error("Invalid directory header");
    return out;
  }
  auto block = DirBlock(keyBlock);
  if (!block) return out;
  int current = keyBlock;
  std::set<int> seen = {current};
  // Slot 0 of the key block is the header itself, so the walk starts at 1 there and at 0 in the
  // blocks that follow.
  int k = 1, active = 0;
  while (active < count) {
    if (k >= per) {
      // Bytes 2 and 3 link to the next block, low byte first; 0 ends the chain.
      int next = (*block)[2] | ((*block)[3] << 8);
      if (next == 0 || !seen.insert(next).second) break;
      block = DirBlock(next);
      if (!block) break;
      current = next;
      k = 0;
      continue;
    }
    auto fd = EntryAt(*block, current, k++);
    if (fd.StorageType() == 0) continue;
    // Counted before the type filter because the header's count includes entries that are not
    // listed. Counting after it would send the walk looking for more entries than there are.
    ++active;
    if (fd.Data[16] == 0 || !fd.Type().Known()) continue;
    fmt::Printf("Checking [%s] against regex /%s/\n", fd.Name(), match.Expression());
    if (match.Matches(fd.Name())) out.files.push_back(fd);
  }
  return out;
}

namespace {

// The entry a path component names. Listings show a folder as games.DIR,
// so a component matches an entry's name with its type suffix (wildcards
// allowed) or without it, ignoring case: reads, writes and deletes then
// find the same folder under either name. A folder wins over a file that
// matches as well.
std::optional<ProDOSFileDescriptor> EntryForComponent(const ProDOSCatalog& cat, const std::string& component) {
  if (component.empty()) return std::nullopt;
  NamePattern match(component, true, false);
  std::string bare = utils::AsciiLower(component);
  std::optional<ProDOSFileDescriptor> found;
  for (const auto& fd : cat.files) {
    if (fd.NameUnadorned() != bare && !match.Matches(fd.Name())) continue;
    // Returning at once gives the folder its precedence, even when a matching file came earlier
    // and was put aside in found.
    if (fd.Data[16] == 0x0F) return fd;
    if (!found) found = fd;
  }
  return found;
}

}  // namespace

// Resolves one component per call and recurses on the remainder: "/games/arcade/" looks up games,
// then arcade inside it. The pattern is applied just in the last directory. A missing component
// gives an empty listing without an error, while a file in the middle of the path gives "Not a
// directory".
ProDOSCatalog ProDOSVolume::GetCatalogPathed(int start, const std::string& rawPath, const std::string& pattern) {
  std::string path = utils::Trim(rawPath, "/");
  if (path.empty()) return GetCatalog(start, pattern);
  size_t slash = path.find('/');
  std::string first = path.substr(0, slash);
  std::string rest = slash == std::string::npos ? "" : path.substr(slash + 1);
  ProDOSCatalog cat = GetCatalog(start, "");
  if (cat.error) return cat;
  auto named = EntryForComponent(cat, first);
  if (!named) return ProDOSCatalog{cat.header, {}, {}};
  if (named->Data[16] != 0x0F) return ProDOSCatalog{cat.header, {}, Error("Not a directory")};
  int key = named->KeyPointer();
  if (rest.empty()) return GetCatalog(key, pattern);
  return GetCatalogPathed(key, rest, pattern);
}

// Collects a directory's whole chain; blocks[i] is the number of the block whose bytes are in
// contents[i]. The contents are copies taken now, so a caller that has written to the directory
// since must fetch them again.
ProDOSDirBlocks ProDOSVolume::GetDirBlocks(int keyBlock) {
  ProDOSDirBlocks out;
  auto h = GetVDH(keyBlock);
  if (!h) {
    out.error = h.error();
    return out;
  }
  out.header = *h;
  std::set<int> seen;
  int n = keyBlock;
  // insert reports false for a number already present, which ends a looping chain at the first
  // repeat.
  while (n != 0 && seen.insert(n).second) {
    auto block = GetBlock(n);
    if (!block) {
      out.error = block.error();
      return out;
    }
    out.blocks.push_back(n);
    out.contents.push_back(*block);
    n = (*block)[2] | ((*block)[3] << 8);
  }
  return out;
}

// Walks the path as GetCatalogPathed does, but a missing component and a component that is a file
// both end in "Path not found". An empty path stands for the start directory.
ProDOSDirBlocks ProDOSVolume::FindDirBlocks(int start, const std::string& rawPath) {
  std::string path = utils::Trim(rawPath, "/");
  if (path.empty()) return GetDirBlocks(start);
  size_t slash = path.find('/');
  std::string first = utils::AsciiLower(path.substr(0, slash));
  std::string rest = slash == std::string::npos ? "" : path.substr(slash + 1);
  ProDOSCatalog cat = GetCatalog(start, "");
  ProDOSDirBlocks out;
  if (cat.error) {
    out.error = cat.error;
    return out;
  }
  if (auto named = EntryForComponent(cat, first); named && named->Data[16] == 0x0F)
    return FindDirBlocks(named->KeyPointer(), rest);
  out.error = Error("Path not found");
  return out;
}

namespace {

// The first entry of a directory's blocks (from entry 1 of the key block,
// entry 0 of the others) that accept takes, with its place and running
// number; visited counts the entries looked at.
struct EntryScan {
  // Empty when no entry was accepted; visited then equals the number of slots in the directory.
  // With 13 entries per block, four blocks have 12 + 3 * 13 = 51.
  std::optional<ProDOSFileDescriptor> found;
  int visited = 0;
};

// Unused slots are offered to accept as well, so the caller's test has to look at the storage
// type. That lets one scan serve both finding a file and finding a free slot.
template <class Accept>
Result<EntryScan> ScanEntries(const ProDOSDirBlocks& dir, Accept accept) {
  int per = dir.header.EntriesPerBlock();
  if (!ValidEntriesPerBlock(per)) return Error("Invalid directory header");
  EntryScan scan;
  for (size_t i = 0; i < dir.blocks.size(); ++i) {
    for (int k = i == 0 ? 1 : 0; k < per; ++k) {
      auto fd = EntryAt(dir.contents[i], dir.blocks[i], k);
      fd.entryNum = ++scan.visited;
      if (accept(fd)) {
        scan.found = fd;
        return scan;
      }
    }
  }
  return scan;
}

}  // namespace

Result<ProDOSFileDescriptor> ProDOSVolume::GetNamedEntry(const std::string& path, const std::string& name) {
  auto dir = FindDirBlocks(2, path);
  if (dir.error) return dir.error;
  std::string want = utils::AsciiLower(name);
  auto scan = ScanEntries(dir, [&](const ProDOSFileDescriptor& fd) {
    // A deleted entry can still hold its old name, so the name alone does not prove that the file
    // exists. The comparison uses the name without its type suffix.
    return fd.StorageType() != 0 && fd.NameUnadorned() == want;
  });
  if (!scan) return scan.error();
  // WriteFile compares this exact text to tell a new file from a real failure, so the two strings
  // must be changed together.
  if (!scan->found) return Error("Not found");
  return *scan->found;
}

// --- Reading.

FileContents ProDOSVolume::ReadFileSectors(const ProDOSFileDescriptor& fd) {
  // Collects the raw bytes up to the end-of-file mark of the entry. A seedling's key block is its
  // data; a sapling's key block is an index of up to 256 data blocks, or 131072 bytes.
  FileContents out;
  const int eof = fd.EndOfFile();
  switch (fd.StorageType()) {
    case StorageSeedling: {
      auto block = DirBlock(fd.KeyPointer());
      if (!block) {
        out.error = block.error();
        return out;
      }
      out.data.assign(block->begin(), block->begin() + std::min(512, eof));
      break;
    }
    case StorageSapling: {
      auto index = DirBlock(fd.KeyPointer());
      if (!index) {
        out.error = index.error();
        return out;
      }
      for (int i = 0; i < 256 && static_cast<int>(out.data.size()) < eof; ++i) {
        // The index keeps low bytes in its first half and high bytes in its second: 0x2C at i and
        // 0x01 at 256 + i make block 300.
        int n = (*index)[i] | ((*index)[256 + i] << 8);
        // The last block is usually cut short: 1300 bytes are taken as 512, 512 and 276.
        int take = std::min(512, eof - static_cast<int>(out.data.size()));
        if (n == 0) {
          // A sparse block: never written, reads as zeros.
          out.data.insert(out.data.end(), take, 0);
          continue;
        }
        auto block = DirBlock(n);
        if (!block) {
          // Leaves the loop with the bytes read so far still in data, next to the error.
          out.error = block.error();
          break;
        }
        out.data.insert(out.data.end(), block->begin(), block->begin() + take);
      }
      break;
    }
    case StorageTree:
      out.error = Error("Unimplemented yet... soz :(");
      return out;
    default:
      break;
  }
  out.length = static_cast<int>(out.data.size());
  return out;
}

FileContents ProDOSVolume::ReadFile(const ProDOSFileDescriptor& fd) {
  FileContents raw = ReadFileSectors(fd);
  // On failure the bytes already read stay in data, but length and address are cleared, so callers
  // should test error and not the size of data.
  if (raw.error) {
    raw.length = 0;
    raw.address = 0;
    return raw;
  }
  FileContents out;
  // This is the length recorded in the entry. For the two BASIC types data becomes a text listing,
  // whose size can differ from it.
  out.length = fd.EndOfFile();
  out.address = fd.AuxType();
  if (fd.Data[16] == 0xFA || fd.Data[16] == 0xFC) {
    std::string text = fd.Data[16] == 0xFA ? IntegerDetoks(raw.data) : ApplesoftDetoks(raw.data);
    out.data.assign(text.begin(), text.end());
  } else {
    out.data = std::move(raw.data);
  }
  return out;
}

// --- Writing.

Error ProDOSVolume::MarkBlocks(const std::vector<int>& blocks, bool free) {
  // Changes a copy of the bitmap and writes it back when the whole list has been accepted, so a
  // bad block number leaves the disk untouched.
  auto bitmap = GetVolumeBitmap();
  if (bitmap.error) return bitmap.error;
  for (int n : blocks) {
    if (n < 0 || static_cast<size_t>(n / 8) >= bitmap.bits.size()) return Error("Invalid block");
    // Block 10 is byte 1, bit 0x80 >> 2 = 0x20. Setting the bit frees the block, clearing it takes
    // the block.
    std::uint8_t bit = static_cast<std::uint8_t>(0x80 >> (n % 8));
    bitmap.bits[n / 8] = free ? (bitmap.bits[n / 8] | bit) : (bitmap.bits[n / 8] & ~bit);
  }
  for (size_t i = 0; i * 512 < bitmap.bits.size(); ++i) {
    if (auto err = Write(bitmap.block + static_cast<int>(i), std::span(bitmap.bits).subspan(i * 512, 512)))
      return err;
  }
  return {};
}

// Picks the lowest free blocks without reserving them: until the caller passes them to MarkBlocks,
// another call returns the same ones. On a shortage the blocks found are returned together with
// the error.
BlockList ProDOSVolume::GetFreeBlocks(int count, int bound) {
  BlockList out;
  auto bitmap = GetVolumeBitmap();
  if (bitmap.error) {
    out.error = bitmap.error;
    return out;
  }
  // The bitmap is read in whole blocks of 4096 bits, so a 280-block volume has bits for blocks
  // that do not exist. The bound keeps those from being handed out.
  int limit = std::min<int>(bound, static_cast<int>(bitmap.bits.size() * 8));
  for (int n = 0; n < limit && static_cast<int>(out.blocks.size()) < count; ++n)
    if (bitmap.bits[n / 8] & (0x80 >> (n % 8))) out.blocks.push_back(n);
  if (static_cast<int>(out.blocks.size()) < count) out.error = Error("Not enough blocks");
  return out;
}

Result<ProDOSFileDescriptor> ProDOSVolume::GetFirstFreeEntry(const std::string& path, const std::string&,
                                                             bool grow) {
  auto dir = FindDirBlocks(2, path);
  if (dir.error) return dir.error;
  // Storage type 0 marks both deleted entries and slots never used, so freed slots are taken again
  // before the directory grows.
  auto scan = ScanEntries(dir, [](const ProDOSFileDescriptor& fd) { return fd.StorageType() == 0; });
  if (!scan) return scan.error();
  if (scan->found) return *scan->found;
  if (!grow) return Error("No free slot: told not to grow directory");
  // The volume directory has its fixed four blocks; ProDOS never chains
  // more to it.
  if (dir.blocks.front() == 2) return Error("Directory full");
  // Opened before the first change, because growing touches the new block, the old last block, the
  // bitmap and the parent's entry, which have to agree with each other.
  Undo undo(disk_);
  auto volume = GetVDH(2);
  if (!volume) return volume.error();
  auto free = GetFreeBlocks(1, volume->TotalBlocks());
  if (free.error) return Error("Could not extend directory");
  int added = free.blocks[0];
  int last = dir.blocks.back();
  std::vector<std::uint8_t> fresh(512, 0);
  // The new block points back to the old last block and its forward link stays 0, so it becomes
  // the end of the chain.
  fresh[0] = last & 0xFF;
  fresh[1] = (last >> 8) & 0xFF;
  std::vector<std::uint8_t> tail = dir.contents.back();
  tail[2] = added & 0xFF;
  tail[3] = (added >> 8) & 0xFF;
  if (auto err = Write(added, fresh)) return undo.Finish(err);
  if (auto err = Write(last, tail)) return undo.Finish(err);
  if (auto err = MarkBlocks({added}, false)) return undo.Finish(err);
  // dir still describes the directory before it grew; GrowParentEntry adds the new block to the
  // count itself.
  if (auto err = undo.Finish(GrowParentEntry(dir))) return err;
  // An added block has no header, so its first free slot is entry 0. Its number carries on from
  // the last slot visited.
  auto fd = EntryAt(fresh, added, 0);
  fd.entryNum = scan->visited + 1;
  return fd;
}

Error ProDOSVolume::GrowParentEntry(const ProDOSDirBlocks& dir) {
  // The subdirectory header names the block and the number (from 1) of the
  // entry that holds it in its parent.
  int block = dir.header.Data[35] | (dir.header.Data[36] << 8);
  int number = dir.header.Data[37];
  auto parent = GetBlock(block);
  // Entry numbers start at 1 here, and 13 is the highest that fits: 4 + 39 * 13 = 511.
  if (!parent || number < 1 || 4 + 39 * number > 512) return Error("Invalid directory header");
  auto entry = EntryAt(*parent, block, number - 1);
  // Confirms that the entry found really is the one for this directory, so a header with a wrong
  // parent pointer cannot change the size of some other file.
  if (entry.StorageType() != StorageDirectory || entry.KeyPointer() != dir.blocks.front())
    return Error("Invalid directory header");
  int blocks = static_cast<int>(dir.blocks.size()) + 1;
  entry.Data[19] = blocks & 0xFF;
  entry.Data[20] = (blocks >> 8) & 0xFF;
  // A directory's end-of-file mark covers its whole blocks: growing from one block to two stores
  // 1024, as the bytes 0, 4 and 0.
  int eof = 512 * blocks;
  entry.Data[21] = eof & 0xFF;
  entry.Data[22] = (eof >> 8) & 0xFF;
  entry.Data[23] = (eof >> 16) & 0xFF;
  return entry.Publish(disk_);
}

Error ProDOSVolume::WriteSaplingBlocks(int index, const std::vector<int>& blocks,
                                           std::span<const std::uint8_t> data) {
  // An index block has room for 256 block numbers, and 256 * 512 = 131072.
  if (blocks.size() > 256 || data.size() > 131072) return Error("Too many data blocks");
  std::vector<std::uint8_t> idx(512, 0);
  for (size_t i = 0; i < blocks.size(); ++i) {
    idx[i] = blocks[i] & 0xFF;
    idx[256 + i] = (blocks[i] >> 8) & 0xFF;
    // Both ends are held to the data size, so a block past the end of the data gets an empty span
    // and is written as zeros.
    size_t from = std::min(i * 512, data.size());
    size_t to = std::min(from + 512, data.size());
    if (auto err = Write(blocks[i], data.subspan(from, to - from))) return err;
  }
  // The index goes out after the data blocks it names.
  return Write(index, idx);
}

Error ProDOSVolume::WriteFile(const std::string& path, const std::string& rawName, ProDOSFileType type,
                                  std::span<const std::uint8_t> data, int auxType) {
  // Covers the steps below, from removing an old file to marking the new blocks. The exits that
  // skip Finish are those taken before anything has been written.
  Undo undo(disk_);
  // Only 15 characters are stored; see the DOS 3.3 writer.
  std::string name = utils::AsciiUpper(rawName).substr(0, 15);
  if (!ValidName(name)) return Error("Invalid pathname");
  ProDOSFileDescriptor entry;
  bool kept = false;
  std::array<std::uint8_t, 4> created{};
  int access = 0;
  // An existing file is deleted first and its slot reused, keeping its creation stamp and access
  // bits. DeleteFile enforces those bits, so a file that may not be deleted or written cannot be
  // replaced either.
  if (auto named = GetNamedEntry(path, name); named) {
    // Saving a file over a directory would throw away everything in it.
    if (named->StorageType() == StorageDirectory) return Error("Is a directory");
    std::copy_n(named->Data.begin() + 24, 4, created.begin());
    access = named->Access();
    kept = true;
    if (auto err = DeleteFile(path, name)) return undo.Finish(err);
    // named was copied before the deletion and still holds the block and offset of the slot, which
    // is now unused.
    entry = *named;
  } else if (named.error().message() != "Not found") {
    return named.error();
  } else {
    auto free = GetFirstFreeEntry(path, name, true);
    if (!free) return undo.Finish(free.error());
    entry = *free;
  }

  auto volume = GetVDH(2);
  if (!volume) return undo.Finish(volume.error());
  const size_t L = data.size();
  // Under 512 bytes a single block is enough. Otherwise the count is one index block plus L / 512
  // + 1 data blocks: 700 bytes take 3 blocks. 131071 bytes take 257, one index and 256 data, the
  // most that WriteSaplingBlocks accepts.
  int c = L < 512 ? 1 : static_cast<int>(L / 512 + 2);
  auto blocks = GetFreeBlocks(c, volume->TotalBlocks());
  if (blocks.error) return undo.Finish(blocks.error);
  if (L < 512) {
    if (auto err = Write(blocks.blocks[0], data)) return undo.Finish(err);
  } else {
    std::vector<int> dataBlocks(blocks.blocks.begin() + 1, blocks.blocks.end());
    if (auto err = WriteSaplingBlocks(blocks.blocks[0], dataBlocks, data)) return undo.Finish(err);
  }
  // Looked up after GetFirstFreeEntry, which may have added a block to the directory.
  auto dir = FindDirBlocks(2, path);
  if (dir.error) return undo.Finish(dir.error);

  auto now = timeToProdosStampBytes(std::chrono::system_clock::now());
  entry.Data[31] = auxType & 0xFF;
  entry.Data[32] = (auxType >> 8) & 0xFF;
  entry.SetName(name);
  entry.Data[16] = type.value;
  // The block count in the entry includes the index block.
  entry.Data[19] = c & 0xFF;
  entry.Data[20] = (c >> 8) & 0xFF;
  entry.Data[17] = blocks.blocks[0] & 0xFF;
  entry.Data[18] = (blocks.blocks[0] >> 8) & 0xFF;
  entry.Data[21] = L & 0xFF;
  entry.Data[22] = (L >> 8) & 0xFF;
  entry.Data[23] = (L >> 16) & 0xFF;
  entry.SetStorageType(L < 512 ? StorageSeedling : StorageSapling);
  // A new file gets 0xC3, which contains both bits DeleteFileAt asks for, 0x80 and 0x02, so it can
  // later be replaced or deleted.
  entry.Data[30] = static_cast<std::uint8_t>(kept && access != 0 ? access : 0xC3);
  std::copy(kept ? created.begin() : now.begin(), kept ? created.end() : now.end(), entry.Data.begin() + 24);
  std::copy(now.begin(), now.end(), entry.Data.begin() + 33);
  // Each entry points back to the key block of its directory; the same number then finds the
  // header whose count is raised.
  int key = dir.blocks.empty() ? 2 : dir.blocks[0];
  entry.Data[37] = key & 0xFF;
  entry.Data[38] = (key >> 8) & 0xFF;
  if (auto err = entry.Publish(disk_)) return undo.Finish(err);

  auto header = GetVDH(key);
  if (!header) return undo.Finish(header.error());
  // Right for a replaced file too, since deleting the old one has already lowered the count by
  // one.
  header->SetFileCount(header->FileCount() + 1);
  if (auto err = header->Publish(disk_)) return undo.Finish(err);
  // The blocks were free until now. This works because nothing between GetFreeBlocks and here
  // allocates any others.
  return undo.Finish(MarkBlocks(blocks.blocks, false));
}

Error ProDOSVolume::DeleteFile(const std::string& path, const std::string& name) {
  // The Undo is opened here and not in DeleteFileAt, which recursion can enter many times, so one
  // Undo spans the whole operation.
  Undo undo(disk_);
  return undo.Finish(DeleteFileAt(path, name, 0));
}

Error ProDOSVolume::DeleteDirectory(const std::string& path, const std::string& name) {
  Undo undo(disk_);
  return undo.Finish(DeleteDirectoryAt(path, name, 0));
}

namespace {

// path names the directory that held the deleted entry, not the entry itself. The count must
// follow each deletion because GetCatalog uses it to decide when to stop; it is held at 0 so that
// it cannot go negative.
Error LowerCount(DSKWrapper& w, const std::string& path) {
  auto dir = w.PRODOSFindDirBlocks(2, path);
  if (dir.error) return dir.error;
  VDH header = dir.header;
  header.SetFileCount(std::max(header.FileCount() - 1, 0));
  return header.Publish(w);
}

}  // namespace

Error ProDOSVolume::DeleteFileAt(const std::string& path, const std::string& name, int depth) {
  auto fd = GetNamedEntry(path, name);
  if (!fd) return fd.error();
  // Deleting needs two access bits, 0x80 to destroy and 0x02 to write, and each has its own
  // message.
  if (!(fd->Access() & 0x80)) return Error("Permission denied");
  if (!(fd->Access() & 0x02)) return Error("Read-only file");
  std::vector<int> blocks;
  switch (fd->StorageType()) {
    case StorageSeedling: blocks.push_back(fd->KeyPointer()); break;
    case StorageSapling: {
      auto index = GetBlock(fd->KeyPointer());
      if (!index) return index.error();
      // The index block belongs to the file as well and is freed with the data blocks.
      blocks.push_back(fd->KeyPointer());
      // A zero entry is a sparse block (never written); the blocks after it
      // still belong to the file.
      for (int i = 0; i < 256; ++i) {
        int n = (*index)[i] | ((*index)[256 + i] << 8);
        if (n != 0) blocks.push_back(n);
      }
      break;
    }
    // The depth is passed on unchanged because this is still the same item, not a level further
    // down.
    case StorageDirectory: return DeleteDirectoryAt(path, name, depth);
    default: return Error("Special file deletion not implemented: yet.");
  }
  // The contents of the blocks are left as they are; deletion clears their claim in the bitmap and
  // marks the entry unused.
  if (auto err = MarkBlocks(blocks, true)) return err;
  ProDOSFileDescriptor dead = *fd;
  dead.SetStorageType(StorageUnused);
  if (auto err = dead.Publish(disk_)) return err;
  return LowerCount(disk_, path);
}

// Empties the directory depth first, then frees its own blocks and its entry in the parent. The
// first failure stops the work and is handed up to the public method that holds the Undo.
Error ProDOSVolume::DeleteDirectoryAt(const std::string& path, const std::string& name, int depth) {
  if (depth > kMaxDepth) return Error("Directories nested too deeply");
  auto fd = GetNamedEntry(path, name);
  if (!fd) return fd.error();
  if (fd->Data[16] != 0x0F) return Error("Not a directory");
  // The path of the directory itself, for reaching its children: "/games/" with arcade gives
  // "games/arcade", and an empty path gives just the name.
  std::string inner = utils::Trim(path, "/").empty() ? name : utils::Trim(path, "/") + "/" + name;
  auto listing = GetCatalog(fd->KeyPointer(), "*");
  if (listing.error) return listing.error;
  // listing is a snapshot, so deleting entries on the disk does not disturb this loop.
  for (const auto& f : listing.files) {
    Error err;
    if (f.StorageType() == StorageDirectory) {
      err = DeleteDirectoryAt(inner, f.NameUnadorned(), depth + 1);
    } else if (f.StorageType() == StorageTree) {
      err = Error("Tree file handling not supported currently");
    } else {
      err = DeleteFileAt(inner, f.NameUnadorned(), depth + 1);
    }
    if (err) return err;
  }
  // Read again from the disk, so the directory is removed on the evidence of a fresh listing and
  // not on the results of the loop.
  auto again = GetCatalog(fd->KeyPointer(), "*");
  if (again.error) return again.error;
  if (!again.files.empty()) return Error("Could not delete all subfiles");
  // Has to come before the entry is marked unused, because the lookup by path goes through that
  // entry.
  auto blocks = FindDirBlocks(2, inner);
  if (blocks.error) return blocks.error;
  if (auto err = MarkBlocks(blocks.blocks, true)) return err;
  ProDOSFileDescriptor dead = *fd;
  dead.SetStorageType(StorageUnused);
  if (auto err = dead.Publish(disk_)) return err;
  // Uses path, not inner: the count to lower is the one in the parent directory.
  return LowerCount(disk_, path);
}

}  // namespace ambrel::disk
