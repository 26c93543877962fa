// Apple Pascal volumes: recognition, directory and file reading.
#include "disk/diskimagepas.h"

#include <algorithm>
#include <cstring>

#include "disk/diskimage.h"
#include "disk/pattern.h"

namespace ambrel::disk {

// The value comes from a 16-bit field on disk and can be far outside the table, hence the range
// check before indexing.
std::string PascalFileType::Ext() const {
  static constexpr const char* kExt[] = {"UNK", "BAD", "PCD", "PTX", "PIF", "PDA", "GRF", "FOT", "SEC"};
  return value >= 0 && value <= 8 ? kExt[value] : "UNK";
}

// Kind 0 is in the table here as text, although Ext() gives it the same "UNK" as an unknown kind.
std::string PascalFileType::String() const {
  static constexpr const char* kText[] = {"ASCII Text",  "Bad Block",       "Pascal Code",
                                          "Pascal Text", "Pascal Info",     "Pascal Data",
                                          "Pascal Graphics", "HiRes Graphics", "Secure Directory"};
  return value >= 0 && value <= 8 ? kText[value] : "Unknown";
}

// The low four bits limit the length to 15, so the name ends at byte 21 at the latest and cannot
// run into LastBytes() at 22.
std::string PascalFileEntry::GetName() const {
  int n = data[6] & 0x0F;
  return std::string(reinterpret_cast<const char*>(data.data() + 7), static_cast<size_t>(n));
}

// The format stays ProDOS on every return, found or not, so a caller that needs the earlier one
// must keep it.
PascalVolume::Name PascalVolume::Recognise() {
  disk_.Format = DiskFormat::Of(DiskFormatID::ProDOS);
  auto block = disk_.PRODOSGetBlock(2);
  if (!block) return {};
  const auto& b = *block;
  // The volume header is laid out like a file entry: its first block and its kind must both be
  // zero.
  if (b[0] != 0 || b[1] != 0 || b[4] != 0 || b[5] != 0) return {};
  int n = b[6];
  if (n < 1 || n > 7) return {};
  std::string name;
  for (int i = 0; i < n; ++i) {
    std::uint8_t c = b[7 + i];
    // Must come before the character test, which would reject a zero. A length of 7 over "BLANK"
    // and two zeros gives "BLANK".
    if (c == 0) break;
    if (c < 32 || c > 126 || std::strchr("$=?,[#:", c)) return {};
    name += static_cast<char>(c);
  }
  return {true, name};
}

Result<std::vector<PascalFileEntry>> PascalVolume::GetCatalog(const std::string& pattern) {
  NamePattern match(pattern, false, true);
  auto first = disk_.PRODOSGetBlock(2);
  if (!first) return first.error();
  int end = (*first)[2] | ((*first)[3] << 8);
  // The directory runs from block 2 up to end: 6 means four blocks, 2 gives an empty list, and
  // more than 32 blocks is refused.
  if (end - 2 < 0 || end - 2 > 32) return Error("Directory appears corrupt");
  // The blocks are joined before entries are cut out, because entries cross block boundaries:
  // entry 18 covers bytes 494 to 519.
  std::vector<std::uint8_t> dir;
  for (int b = 2; b < end; ++b) {
    auto block = disk_.PRODOSGetBlock(b);
    if (!block) return block.error();
    dir.insert(dir.end(), block->begin(), block->end());
  }
  int count = (*first)[16] | ((*first)[17] << 8);
  std::vector<PascalFileEntry> out;
  // A count larger than the directory holds stops at the directory's end.
  for (int j = 0; j < count && static_cast<size_t>(26 + 26 * (j + 1)) <= dir.size(); ++j) {
    PascalFileEntry fe;
    std::copy_n(dir.begin() + 26 + 26 * j, 26, fe.data.begin());
    if (match.Matches(fe.GetName())) out.push_back(fe);
  }
  return out;
}

FileContents PascalVolume::ReadFile(const PascalFileEntry& fe) {
  FileContents out;
  // An entry that ends past the disk yields empty contents without an error.
  if (disk_.Format.BPD() < fe.NextBlock()) return out;
  const int length = fe.Length();
  // Stops at the entry's last block or at its length, whichever comes first, so an overlarge
  // LastBytes() cannot pull in the next file.
  for (int b = fe.FirstBlock(); b < fe.NextBlock() && static_cast<int>(out.data.size()) < length; ++b) {
    auto block = disk_.PRODOSGetBlock(b);
    if (!block) {
      // The blocks read so far are kept beside the error, and length counts just those.
      out.error = block.error();
      break;
    }
    // Blocks 10 to 12 with 200 last bytes give 1224: two takes of 512, then 200.
    int take = std::min(512, length - static_cast<int>(out.data.size()));
    out.data.insert(out.data.end(), block->begin(), block->begin() + take);
  }
  out.length = static_cast<int>(out.data.size());
  return out;
}

}  // namespace ambrel::disk
