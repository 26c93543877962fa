// WOZ 2.0 bit-stream disk images, served to the Disk II drive through the
// same WOZImg view as WOZ 1.0. Tracks live in 512-byte blocks addressed from
// the start of the file, so a track's bits are a view of the image and the
// drive's writes land in place; the header CRC is renewed before a save.
// Blank and converted disks are always WOZ 1.0; this unit only reads.
//
// Every TRK entry is checked against the file before it is used: blocks
// inside the image, bit count within the blocks and below 65,536 (the
// drive's 16-bit count), so a crafted image gives "Not a valid WOZ2 image".
//
// Also here: the auto-mount's conversion of NIB and WOZ files to sectors
// (WOZSectorImageConverter), which tries WOZ 1.0 and then WOZ 2.0.
#pragma once

#include <memory>
#include <vector>

#include "core/hardware/apple2/woz/woz.h"
#include "files/automount.h"

namespace ambrel::apple2::woz2 {

using woz::Bytes;
using woz::MemBytes;
using woz::TrackBits;

struct WOZ2Track {
  std::shared_ptr<MemBytes> Header;  // the 8-byte TRK entry
  std::shared_ptr<MemBytes> Data;    // the track's blocks
  bool Modified = false;
  std::uint32_t BitCount = 0;
};

class WOZ2Image : public woz::WOZImageBase {
 public:
  std::optional<WOZ2Track> Track;

  int GetOptimalBitTiming() override { return INFO.Data->Get(39); }
  void Load525QTrackInto(int quarterTrack, TrackBits& into) override;
  bool TrackOK() override { return Track.has_value(); }
  void WriteByte(int offset, std::uint8_t value) override;

  // The track of TRK entry n, or none when TRKS ends before it or the entry
  // does not fit the file.
  std::optional<WOZ2Track> GetTrack(int n);

 private:
  // What a head step reuses: the views of each TRK entry once cut from
  // the TRKS store recordStore_ (none: the entry does not fit), and the
  // blank track, which starts blank again whenever it is served.
  struct Record {
    bool made = false;
    std::optional<WOZ2Track> track;
  };
  std::vector<Record> records_;
  std::optional<WOZ2Track> blank_;
  std::shared_ptr<MemBytes> recordStore_;  // held, so its address names it
};

WOZ2Track NewEmptyTrack();

Result<std::shared_ptr<WOZ2Image>> NewWOZ2Image(const Bytes& input, std::shared_ptr<MemBytes> store = nullptr);

// The drive's load chain for bit-stream files: WOZ 1.0, then WOZ 2.0.
Result<std::shared_ptr<woz::WOZImg>> OpenWOZ(const Bytes& input, std::shared_ptr<MemBytes> store = nullptr);

class WOZSectorImageConverter : public files::SectorImageConverter {
 public:
  Result<Bytes> DeNibblizeImage(const Bytes& nibbles) override;
  Result<disk::DSKWrapper> ConvertWOZ(const Bytes& woz) override;
};

}  // namespace ambrel::apple2::woz2
