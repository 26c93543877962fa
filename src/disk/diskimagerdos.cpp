// RDOS volumes: recognition, the flat catalog of track 1 and file reading.
#include "disk/diskimagerdos.h"

#include <algorithm>

#include "disk/atokens.h"
#include "disk/diskimage.h"
#include "disk/pattern.h"
#include "fmt/console.h"

namespace ambrel::disk {

namespace {

// The two signatures differ only in their last byte, which tells the variants apart.
constexpr std::uint8_t kSignature2[6] = {0xD2, 0xC4, 0xCF, 0xD3, 0xA0, 0xB2};
constexpr std::uint8_t kSignature3[6] = {0xD2, 0xC4, 0xCF, 0xD3, 0xA0, 0xB3};

// Every value other than RDOS33 counts as 13 sectors, even on a 16-sector image, because RDOS3
// uses only 13 of them.
int SectorsPerTrack(RDOSFormat f) { return f == RDOS33 ? 16 : 13; }

}  // namespace

std::string RDOSFileType::Ext() const {
  static constexpr const char* kExt[] = {"UNK", "APL", "BIN", "TXT"};
  return value >= 0 && value <= 3 ? kExt[value] : "UNK";
}

std::string RDOSFileType::String() const {
  static constexpr const char* kText[] = {"Unknown", "Applesoft Basic Program", "Binary File", "ASCII Text"};
  return value >= 0 && value <= 3 ? kText[value] : "Unknown";
}

// Characters are stored with the high bit set, which is stripped here. A zero ends the name early
// and trailing spaces are padding. The extension comes from the type byte, so patterns are matched
// against names such as HELLO.BIN.
std::string RDOSFileDescriptor::Name() const {
  std::string s;
  for (int i = 0; i < 24; ++i) {
    char c = static_cast<char>(Data[i] & 0x7F);
    if (c == 0) break;
    s += c;
  }
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s + "." + Type().Ext();
}

RDOSFormat RDOSVolume::Recognise() {
  if (disk_.Data.size() != 143360 && disk_.Data.size() != 116480) return RDOSFormatNone;
  // Gives 16 or 13 sectors per track. The signature is then sought at the raw start of track 1,
  // byte 4096 or 3328, without any sector mapping, so recognition does not depend on the layout.
  size_t s = disk_.Data.size() / 35 / 256;
  const std::uint8_t* p = disk_.Data.data() + s * 256;
  if (std::equal(p, p + 6, kSignature2)) return s == 13 ? RDOS32 : RDOS3;
  if (std::equal(p, p + 6, kSignature3) && s == 16) return RDOS33;
  return RDOSFormatNone;
}

std::vector<RDOSFileDescriptor> RDOSVolume::GetCatalog(const std::string& pattern) {
  NamePattern match(pattern, false, true);
  fmt::Printf("RDOS pattern = %s\n", match.Expression());
  std::vector<std::uint8_t> buffer;
  std::array<std::uint8_t, 256> sector;
  // Eleven sectors hold 88 entries of 32 bytes.
  for (int s = 0; s < 11; ++s) {
    // A sector that does not lie inside the image ends the catalog there.
    if (disk_.ReadSector(1, s, sector)) break;
    buffer.insert(buffer.end(), sector.begin(), sector.end());
  }
  std::vector<RDOSFileDescriptor> out;
  for (size_t at = 0; at + 32 <= buffer.size(); at += 32) {
    RDOSFileDescriptor fd;
    std::copy_n(buffer.begin() + at, 32, fd.Data.begin());
    // Type 0 ends the catalog, while the two marks tested below only hide one entry and the scan
    // goes on.
    if (fd.Data[24] == 0x00) break;
    fmt::Printf("%s vs %s\n", fd.Name(), match.Expression());
    if (fd.Data[24] != 0xA0 && fd.Data[0] != 0x80 && match.Matches(fd.Name())) out.push_back(fd);
  }
  return out;
}

FileContents RDOSVolume::ReadFileRaw(const RDOSFileDescriptor& fd) {
  FileContents out;
  // Depends on the wrapper's RDOSFormat being set already; a wrong variant would send every sector
  // number to another place.
  int k = SectorsPerTrack(disk_.RDOSFormat);
  int first = fd.StartSector(), count = fd.NumSectors(), length = fd.Length();
  // A file that runs past the last track gives empty data and no error: start 450 with 10 sectors
  // ends at 460, beyond 35 × 13 = 455.
  if (first + count > 35 * k) return out;
  std::array<std::uint8_t, 256> sector;
  for (int n = first; n < first + count && static_cast<int>(out.data.size()) < length; ++n) {
    // Sectors that fall outside the image (the physical map of 13-sector
    // images reaches past a track's end) end the file there.
    if (disk_.ReadSector(n / k, n % k, sector)) break;
    // The last sector is cut to the stored length: 300 bytes take 256 from the first sector and 44
    // from the second.
    int take = std::min(256, length - static_cast<int>(out.data.size()));
    out.data.insert(out.data.end(), sector.begin(), sector.begin() + take);
  }
  out.length = static_cast<int>(out.data.size());
  return out;
}

FileContents RDOSVolume::ReadFile(const RDOSFileDescriptor& fd) {
  FileContents raw = ReadFileRaw(fd);
  if (raw.error) return raw;
  FileContents out;
  std::string ext = fd.Type().Ext();
  if (ext == "APL") {
    // The program becomes a text listing, so the length set at the end is that of the listing, not
    // of the stored bytes.
    std::string text = ApplesoftDetoks(raw.data);
    out.address = fd.LoadAddress();
    out.data.assign(text.begin(), text.end());
  } else if (ext == "TXT") {
    out.data = std::move(raw.data);
    // Text is stored with the high bit set; clearing it gives plain ASCII. No load address is
    // reported for text.
    for (auto& b : out.data) b &= 0x7F;
  } else {
    out.address = fd.LoadAddress();
    out.data = std::move(raw.data);
  }
  out.length = static_cast<int>(out.data.size());
  return out;
}

}  // namespace ambrel::disk
