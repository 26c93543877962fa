/*
 * Recognises a disk image and maps track and sector numbers to byte offsets in it.
 * NewDSKWrapperBin checks the size and runs Identify, which tries the container, the file systems,
 * known opening bytes, the raw nibble size and at last the file name, and stops at the first that
 * settles it. The outcome is kept in Format, Layout and CurrentSectorOrder, which must be set
 * before the disk is encoded for the drive. Seek, ReadSector and WriteSector then turn Format and
 * Layout into SectorPointer, the shared position.
 */
#include "disk/diskimage.h"
#include "utils/text.h"

#include <algorithm>
#include <cctype>

#include "core/types/textbuffer.h"
#include "fmt/console.h"

namespace ambrel::disk {

// These lists and the layout maps below must agree: kProDOSOrder[j] equals
// kMapProDOS[kDOSOrder[j]]. For physical sector 1, kDOSOrder gives 7 and kMapProDOS[7] gives 8,
// which is kProDOSOrder[1].
const std::vector<int> kDOSOrder = {0, 7, 14, 6, 13, 5, 12, 4, 11, 3, 10, 2, 9, 1, 8, 15};
const std::vector<int> kProDOSOrder = {0, 8, 1, 9, 2, 10, 3, 11, 4, 12, 5, 13, 6, 14, 7, 15};
const std::vector<int> kLinear16 = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
const std::vector<int> kLinear13 = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};

namespace {

// Where logical sector s of a track lies in the image, by layout.
constexpr int kMapDOSAlt[16] = {0, 7, 14, 6, 13, 5, 12, 4, 11, 3, 10, 2, 9, 1, 8, 15};
// A ProDOS-order image stores block b of a track in its 256-byte halves 2b
// and 2b + 1; the logical (DOS) sectors of those blocks are 0/14, 13/12,
// 11/10, ..., 1/15, so logical sector s lies at this half.
constexpr int kMapProDOS[16] = {0, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 15};
// Holds the same values as kMapProDOS, so both layouts address sectors alike and differ in the
// name they report.
constexpr int kMapDiversiDOS[16] = {0, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 15};

struct Geometry {
  const char* name;
  int bpd, tpd, spt, uspt;
};
// Rows are indexed by the number of DiskFormatID, so their order must follow the enum.
// ProDOSCustom has no row, as its sizes are in the DiskFormat itself. For a 16-sector disk the
// figures agree: 35 x 16 x 256 and 280 x 512 are both 143360.
constexpr Geometry kGeometry[] = {
    {"Unrecognized", 16, 35, 16, 16},
    {"Apple DOS 13 Sector", 222, 35, 13, 13},
    {"Apple DOS 16 Sector", 280, 35, 16, 16},
    {"ProDOS", 280, 35, 16, 16},
    {"ProDOS 800Kb", 1600, 80, 40, 40},
    {"Pascal", 280, 35, 16, 16},
    {"SSI RDOS 3 (16/13/Physical)", 222, 35, 16, 13},
    {"SSI RDOS 32 (13/13/Physical)", 222, 35, 13, 13},
    {"SSI RDOS 32 (16/16/PD)", 280, 35, 16, 16},
    {"ProDOS 400Kb", 800, 80, 20, 20},
};

const Geometry& GeometryOf(DiskFormatID id) {
  int i = static_cast<int>(id);
  // An ID beyond the table falls back to the Unrecognized row, which still gives 35 tracks of 16
  // sectors to address.
  if (i < 0 || i > 9) i = 0;
  return kGeometry[i];
}

bool EndsWith(const std::string& s, const std::string& suffix) {
  return s.size() >= suffix.size() && s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

std::uint32_t Le32(const std::uint8_t* p) {
  // The top byte is widened to unsigned first, since shifting it by 24 as an int could reach the
  // sign bit.
  return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

}  // namespace

// A custom format answers from its own fields. For other IDs these fields stay 0 after
// DiskFormat::Of, so callers must go through the accessors and not read the fields.
int DiskFormat::BPD() const { return ID == DiskFormatID::ProDOSCustom ? bpd : GeometryOf(ID).bpd; }
int DiskFormat::TPD() const { return ID == DiskFormatID::ProDOSCustom ? tpd : GeometryOf(ID).tpd; }
int DiskFormat::SPT() const { return ID == DiskFormatID::ProDOSCustom ? spt : GeometryOf(ID).spt; }
int DiskFormat::USPT() const { return ID == DiskFormatID::ProDOSCustom ? uspt : GeometryOf(ID).uspt; }
std::string DiskFormat::String() const {
  return ID == DiskFormatID::ProDOSCustom ? "ProDOS Custom" : GeometryOf(ID).name;
}

std::string String(SectorOrder order) {
  switch (order) {
    case SectorOrderDOS33:
    case SectorOrderDOS32: return "DOS";
    case SectorOrderDOS33Alt: return "DOS Alternate";
    case SectorOrderProDOS: return "ProDOS";
    case SectorOrderDiversiDOS: return "DiversiDOS";
    default: return "Linear";
  }
}

std::string String(RDOSFormat f) {
  switch (f) {
    case RDOS3: return "RDOS3";
    case RDOS32: return "RDOS32";
    case RDOS33: return "RDOS33";
    default: return "Unknown";
  }
}

int PokeToAscii(int v, bool alternate) {
  return static_cast<int>(types::pokeToAscii(static_cast<std::uint64_t>(v), alternate));
}

// For an image without a container both ends are empty and this is a copy of Data.
DSKContainer DSKWrapper::ImageBytes() const {
  DSKContainer out;
  out.reserve(Prefix.size() + Data.size() + Suffix.size());
  out.insert(out.end(), Prefix.begin(), Prefix.end());
  out.insert(out.end(), Data.begin(), Data.end());
  out.insert(out.end(), Suffix.begin(), Suffix.end());
  return out;
}

Error DSKWrapper::SetTrack(int t) {
  // The bound comes from Format, so the format must be known first. A refused track leaves the
  // position as it was.
  if (t < 0 || t >= Format.TPD()) return Error("Invalid track");
  CurrentTrack = t;
  SetSectorPointer();
  return {};
}

Error DSKWrapper::SetSector(int s) {
  // Bounded by USPT and not SPT: an RDOS3 track takes up 16 sectors in the image, but only 0 to 12
  // can be selected.
  if (s < 0 || s >= Format.USPT()) return Error("Invalid sector");
  CurrentSector = s;
  SetSectorPointer();
  return {};
}

// Example: in the DOS33Alt layout with 16 sectors per track, track 1 sector 1 maps to 7, giving (7
// + 16) * 256 = 5888. The maps cover 16 entries, so higher sectors, as on 400K and 800K disks, are
// used unmapped. DOS33, DOS32 and linear layouts also keep the sector number.
void DSKWrapper::SetSectorPointer() {
  int s = CurrentSector;
  int p = s;
  if (s >= 0 && s < 16) {
    switch (Layout) {
      case SectorOrderDOS33Alt: p = kMapDOSAlt[s]; break;
      case SectorOrderProDOS: p = kMapProDOS[s]; break;
      case SectorOrderDiversiDOS: p = kMapDiversiDOS[s]; break;
      default: break;
    }
  }
  SectorPointer = (p + CurrentTrack * Format.SPT()) * 256;
}

Error DSKWrapper::Seek(int t, int s) {
  // The track is stored before the sector is checked, so a bad sector leaves the new track
  // selected.
  if (auto err = SetTrack(t)) return err;
  return SetSector(s);
}

Error DSKWrapper::ReadSector(int t, int s, std::span<std::uint8_t, 256> out) {
  if (auto err = Seek(t, s)) return err;
  // A valid track and sector can still lie past the data, because the geometry may be larger than
  // the image: track 34 sector 15 at 16 sectors per track starts at 143104, beyond a 116480-byte
  // image.
  if (SectorPointer < 0 || static_cast<size_t>(SectorPointer) + 256 > Data.size())
    return Error("Sector outside image");
  std::copy_n(Data.begin() + SectorPointer, 256, out.begin());
  return {};
}

Error DSKWrapper::WriteSector(int t, int s, std::span<const std::uint8_t> bytes) {
  if (auto err = Seek(t, s)) return err;
  if (SectorPointer < 0 || static_cast<size_t>(SectorPointer) + 256 > Data.size())
    return Error("Sector outside image");
  // Input over 256 bytes is cut, and shorter input is padded with zeros so that nothing of the old
  // sector remains: 100 bytes are followed by 156 zeros.
  size_t n = std::min<size_t>(bytes.size(), 256);
  std::copy_n(bytes.begin(), n, Data.begin() + SectorPointer);
  std::fill_n(Data.begin() + SectorPointer + n, 256 - n, 0);
  return {};
}

// --- Recognition.

void DSKWrapper::HandOver(const std::vector<std::uint8_t>& bytes) {
  // Without a drive there is nowhere to write, which is normal for a wrapper that only reads
  // files.
  if (!Nibbles) return;
  for (size_t i = 0; i < bytes.size(); ++i) Nibbles->SetNibble(static_cast<int>(i), bytes[i]);
}

void DSKWrapper::EncodeAndHandOver() {
  // Tested here as well, so that the disk is not encoded when nobody takes the result.
  if (Nibbles) HandOver(Nibblize());
}

void DSKWrapper::HandOverZeros() {
  // Overwrites the whole nibble store, so that a disk the drive held before does not remain
  // visible behind an image that gets no encoding.
  if (Nibbles) HandOver(std::vector<std::uint8_t>(kNibbleDiskBytes, 0));
}

// A file that does not look like a usable container is no error: found stays false and Identify
// goes on with the whole file. Errors are kept for a container whose header contradicts itself or
// the file.
Error DSKWrapper::Is2MG(bool& found, DiskFormat& format, SectorOrder& order, DSKWrapper& inner) {
  found = false;
  format = DiskFormat{};
  order = SectorOrderDOS33;
  if (Data.size() < 64 || !std::equal(Data.begin(), Data.begin() + 4, "2IMG")) return {};
  const std::uint8_t* h = Data.data();
  std::uint32_t imageFormat = Le32(h + 12);
  std::uint32_t blocks = Le32(h + 20);
  std::uint32_t offset = Le32(h + 24);
  std::uint32_t headerLength = Le32(h + 28);
  fmt::Println("Disk has 2MG Magic");
  fmt::Printf("Block count %d\n", blocks);
  // Signed 64-bit arithmetic lets an offset past the end of the file come out negative instead of
  // wrapping round.
  long long rest = static_cast<long long>(Data.size()) - offset;
  long long length = std::max<long long>(headerLength, rest);
  // The accepted lengths are 280, 800 and 1600 blocks of 512 bytes.
  if (length != 143360 && length != 409600 && length != 819200) {
    fmt::Printf("Bad size %d bytes @ start %d\n", length, offset);
    return {};
  }
  if (imageFormat != 0 && imageFormat != 1) return {};
  if (offset < 64) return Error("Invalid 2MG header");
  // Must come before the copy below, which would otherwise read past the end of Data.
  if (static_cast<long long>(offset) + length > static_cast<long long>(Data.size()))
    return Error("Truncated 2MG image");

  DSKContainer disk(Data.begin() + offset, Data.begin() + offset + length);
  // The header's format field says how the data is ordered; the data alone
  // cannot tell (a DOS 3.3 catalog starts alike in both orders), so the
  // inner recognition is told through the name, as a .do or .po file is.
  auto made = NewDSKWrapperBin(Nibbles, std::move(disk), Filename + (imageFormat == 0 ? ".do" : ".po"));
  if (!made) return made.error();
  inner = std::move(made.value());
  // Cut from this wrapper's Data, which still holds the whole file; Identify replaces it with the
  // inner disk only afterwards.
  inner.Prefix.assign(Data.begin(), Data.begin() + offset);
  inner.Suffix.assign(Data.begin() + offset + length, Data.end());
  found = true;
  // The container's own order and the data length decide the format; for a
  // floppy-sized volume the inner recognition has looked at the very data
  // in the header's order, so what it found is kept.
  if (length == 143360 && inner.Format.ID != DiskFormatID::Unrecognized) {
    format = inner.Format;
    order = inner.Layout;
  } else if (imageFormat == 0) {
    format = DiskFormat::Of(DiskFormatID::AppleDOS16);
    order = SectorOrderDOS33;
  } else if (length == 143360) {
    format = DiskFormat::Of(DiskFormatID::ProDOS);
    order = SectorOrderProDOS;
  } else {
    format = DiskFormat::Of(length == 819200 ? DiskFormatID::ProDOS800 : DiskFormatID::ProDOS400);
    order = SectorOrderProDOSLinear;
  }
  return {};
}

// The order of the tests matters, since each success returns and later tests rely on weaker signs.
// A branch that settles the format sets the layout and sector order first and hands over to the
// drive last, because Nibblize takes no arguments and has only the wrapper's state to work from.
Error DSKWrapper::Identify() {
  Format = DiskFormat{};
  // The lower-case name is stored back, so the suffix tests ignore case and Filename no longer has
  // the spelling the caller gave.
  Filename = utils::AsciiLower(Filename);
  // Minus one means no hint, because 0 is already SectorOrderDOS33.
  int hint = -1;
  if (EndsWith(Filename, ".po")) {
    hint = SectorOrderProDOS;
  } else if (EndsWith(Filename, ".do")) {
    hint = SectorOrderDOS33;
  }
  auto proDOSOrderFor = [this](SectorOrder layout) {
    if (layout == SectorOrderDOS33) CurrentSectorOrder = kDOSOrder;
    if (layout == SectorOrderProDOS || layout == SectorOrderProDOSLinear) CurrentSectorOrder = kProDOSOrder;
  };
  const size_t size = Data.size();

  // 2MG container.
  {
    bool found = false;
    DiskFormat format;
    SectorOrder order;
    DSKWrapper inner;
    if (auto err = Is2MG(found, format, order, inner)) return err;
    if (found) {
      // The inner wrapper was built with the same nibbler and has already handed over its disk, so
      // this path returns without encoding again.
      Data = std::move(inner.Data);
      Prefix = std::move(inner.Prefix);
      Suffix = std::move(inner.Suffix);
      CurrentSectorOrder = inner.CurrentSectorOrder;
      RDOSFormat = inner.RDOSFormat;
      Layout = order;
      Format = format;
      return {};
    }
  }

  // ProDOS.
  Recognition pd = IsProDOS();
  fmt::Printf("Is ProDOS=%v, Format=%s, Layout=%s\n", pd.found, pd.format.String(), String(pd.order));
  if (pd.found) {
    if (pd.format.ID == DiskFormatID::ProDOSCustom) {
      if (size >= 409600) {
        // A block image of a hard disk or a 3.5-inch disk: blocks lie one
        // after the other, and the drive gets no encoding.
        int blocks = static_cast<int>(size / 512);
        // 409600 bytes are exactly 800 blocks, for which the table has a fixed row.
        if (blocks == 800) {
          Format = DiskFormat::Of(DiskFormatID::ProDOS400);
        } else {
          int spt = 2 * ((blocks + 159) / 160);
          Format = DiskFormat{DiskFormatID::ProDOSCustom, blocks, spt, spt, 80};
        }
        Layout = SectorOrderProDOSLinear;
        CurrentSectorOrder = kProDOSOrder;
        HandOverZeros();
        return {};
      }
      Format = DiskFormat::Of(DiskFormatID::ProDOS);
      Layout = pd.order;
    } else if (pd.format.ID == DiskFormatID::ProDOS) {
      Format = DiskFormat::Of(DiskFormatID::ProDOS);
      // A .do or .po suffix overrides the order that recognition found; the sector order is then
      // derived from the final layout.
      Layout = hint >= 0 ? static_cast<SectorOrder>(hint) : pd.order;
      proDOSOrderFor(Layout);
      EncodeAndHandOver();
      return {};
    } else {
      Format = DiskFormat::Of(DiskFormatID::ProDOS800);
      Layout = pd.order;
      proDOSOrderFor(Layout);
      // An 800K disk has no encoding for this drive, so its store is cleared instead.
      HandOverZeros();
      return {};
    }
  }

  fmt::Println("not prodos");
  switch (IsRDOS()) {
    case RDOS3:
      RDOSFormat = RDOS3;
      Format = DiskFormat::Of(DiskFormatID::RDOS3);
      Layout = SectorOrderDOS33Alt;
      CurrentSectorOrder = kDOSOrder;
      EncodeAndHandOver();
      return {};
    case RDOS32:
      RDOSFormat = RDOS32;
      Format = DiskFormat::Of(DiskFormatID::RDOS32);
      Layout = SectorOrderDOS33Alt;
      CurrentSectorOrder = kDOSOrder;
      HandOverZeros();
      return {};
    case RDOS33:
      RDOSFormat = RDOS33;
      Format = DiskFormat::Of(DiskFormatID::RDOS33);
      Layout = SectorOrderProDOS;
      CurrentSectorOrder = kProDOSOrder;
      EncodeAndHandOver();
      return {};
    default: break;
  }

  fmt::Println("not rdos");
  Recognition dos = IsAppleDOS();
  if (dos.found) {
    Format = dos.format;
    Layout = hint >= 0 ? static_cast<SectorOrder>(hint) : dos.order;
    // Chosen after the hint has been applied, so that Layout and CurrentSectorOrder describe the
    // same order.
    switch (Layout) {
      case SectorOrderDOS33: CurrentSectorOrder = kDOSOrder; break;
      case SectorOrderProDOS: CurrentSectorOrder = kProDOSOrder; break;
      default: CurrentSectorOrder = kLinear16; break;
    }
    EncodeAndHandOver();
    return {};
  }

  fmt::Println("not appledos");
  // The first 32 bytes are written as 64 lower-case hex digits and compared with known openings. A
  // match is provisional: of the three, only ProDOS influences the tests further down.
  if (size >= 32) {
    static constexpr struct {
      const char* print;
      DiskFormatID id;
    } kFingerprints[] = {
        {"99b900080a0a0a990008c8d0f4a62ba9098527adcc03854184408a4a4a4a4a09", DiskFormatID::AppleDOS13},
        {"01a527c909d018a52b4a4a4a4a09c0853fa95c853e18adfe086dff088dfe08ae", DiskFormatID::AppleDOS16},
        {"0138b0034c32a18643c903088a29704a4a4a4a09c08549a0ff844828c8b148d0", DiskFormatID::ProDOS},
    };
    static constexpr char kHex[] = "0123456789abcdef";
    std::string print;
    for (int i = 0; i < 32; ++i) {
      print += kHex[Data[i] >> 4];
      print += kHex[Data[i] & 15];
    }
    for (const auto& f : kFingerprints)
      if (print == f.print) Format = DiskFormat::Of(f.id);
  }

  // An image of this size, 35 tracks of 6656 bytes, already consists of nibbles and is handed over
  // as it is.
  if (size == static_cast<size_t>(kNibbleDiskBytes)) {
    Format = DiskFormat::Of(DiskFormatID::AppleDOS16);
    HandOver(Data);
    return {};
  }

  fmt::Println("not a nib");
  // The remaining tests need one of three plain sizes: 35 x 16 x 256, 35 x 13 x 256 or 1600 x 512.
  // Anything else is left unrecognized, which is not an error.
  if (size != 143360 && size != 116480 && size != 819200) {
    Format = DiskFormat{};
    HandOverZeros();
    return {};
  }

  // A table of contents counts only if it names 35 tracks; its sector count then separates DOS 3.3
  // from the 13-sector DOS.
  if (auto vtoc = AppleDOSGetVTOC(); vtoc && vtoc->Tracks() == 35) {
    fmt::Printf("DOS Tracks = %d, Sectors = %d\n", 35, vtoc->Sectors());
    if (vtoc->Sectors() == 16) {
      Layout = SectorOrderDOS33;
      CurrentSectorOrder = kDOSOrder;
      Format = DiskFormat::Of(DiskFormatID::AppleDOS16);
      EncodeAndHandOver();
    } else if (vtoc->Sectors() == 13) {
      Layout = SectorOrderDOS32;
      CurrentSectorOrder = kLinear13;
      Format = DiskFormat::Of(DiskFormatID::AppleDOS13);
      EncodeAndHandOver();
    }
    return {};
  }

  // The volume name has to be non-empty too, so that a match without a name is not taken for
  // Pascal.
  if (auto pas = IsPascal(); pas.found && !pas.name.empty()) {
    Format = DiskFormat::Of(DiskFormatID::Pascal);
    Layout = SectorOrderDOS33;
    CurrentSectorOrder = kDOSOrder;
    EncodeAndHandOver();
    return {};
  }

  fmt::Println("not pascal");
  CurrentSectorOrder = kProDOSOrder;
  if (Format.ID == DiskFormatID::ProDOS && size == 819200) Format = DiskFormat::Of(DiskFormatID::ProDOS800);
  fmt::Println(Format.String());
  auto volumeHeader = [](const Result<VDH>& h, int blocks) {
    // Storage type 15 marks a ProDOS volume header. Asking for the expected block count as well
    // makes a chance match under the wrong sector order unlikely.
    return h && h->StorageType() == 15 && h->TotalBlocks() == blocks;
  };
  if (Format.ID == DiskFormatID::ProDOS) {
    if (volumeHeader(PRODOSGetVDH(2), 280)) {
      Layout = SectorOrderDOS33;
      CurrentSectorOrder = kDOSOrder;
      EncodeAndHandOver();
      return {};
    }
    // The layout is changed before the same header is requested again, so the second attempt sees
    // block 2 through the other sector map. If it fails too, the hint branches below set Layout
    // anew.
    Layout = SectorOrderDOS33Alt;
    if (volumeHeader(PRODOSGetVDH(2), 280)) {
      EncodeAndHandOver();
      return {};
    }
  } else if (Format.ID == DiskFormatID::ProDOS800) {
    if (volumeHeader(PRODOS800GetVDH(2), 1600)) {
      Layout = SectorOrderDOS33;
      CurrentSectorOrder = kDOSOrder;
      HandOverZeros();
      return {};
    }
  }

  fmt::Println("checking hint");
  // With no structure recognised, the suffix alone decides. Even without one the disk is still
  // encoded in DOS order, and the format stays unrecognized.
  if (hint == SectorOrderDOS33) {
    Layout = SectorOrderDOS33;
    CurrentSectorOrder = kDOSOrder;
    Format = DiskFormat::Of(DiskFormatID::AppleDOS16);
  } else if (hint == SectorOrderProDOS) {
    Format = DiskFormat::Of(DiskFormatID::ProDOS);
    Layout = SectorOrderProDOS;
    CurrentSectorOrder = kProDOSOrder;
  } else {
    fmt::Println("using a shot in the dark");
    Format = DiskFormat{};
    Layout = SectorOrderDOS33;
    CurrentSectorOrder = kDOSOrder;
  }
  EncodeAndHandOver();
  return {};
}

Result<DSKWrapper> NewDSKWrapperBin(Nibbler* nibbler, DSKContainer data, const std::string& filename) {
  // 116480 bytes, the 13-sector size, is the one length accepted below 143360. Larger sizes pass
  // here and are left for Identify to judge.
  if (data.size() != 116480 && data.size() < 143360) return Error("Incorrect disk bytes");
  DSKWrapper w;
  w.Data = std::move(data);
  w.Filename = filename;
  // Set before Identify, which writes to the nibbler while it recognises. The pointer is not owned
  // and has to outlive the wrapper's use of it.
  w.Nibbles = nibbler;
  if (auto err = w.Identify()) return err;
  fmt::Printf("Disk is %s with %s order\n", w.Format.String(), String(w.Layout));
  return w;
}

}  // namespace ambrel::disk
