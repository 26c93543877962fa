// WOZ 1.0 bit-stream disk images: the store behind the Disk II drive. The
// drive never sees sectors; it reads a quarter track's raw bits at once and
// writes single bytes back into the image. Besides reading files this unit
// builds blank images and images from sector images, and goes the way back:
// bits to nibbles, 6-and-2 and 5-and-3 fields to sectors (ConvertToDSK).
//
// Chunks and track records are views (`MemBytes::Slice`) into the one byte
// store of the image, so a store that is a view of slot memory keeps the
// disk where freezes see it.
//
// Driven by: the drive's load chain (NewWOZImage, then the WOZ 2.0 reader),
// Load525QTrackInto on every head move, WriteByte while writing; the Disk II
// card's write-back (UpdateCRC32, ConvertToDSK) and the auto-mount.
//
// Every field is checked before use: a crafted file is refused with "Not a
// valid WOZ image" rather than read past its end.
//
// Not modelled: splice fields (written as 0, never read); 3.5-inch tracks.
// Not thread-safe: one image belongs to one drive on the machine's task.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/memory/memorycontrolblock.h"
#include "disk/diskimage.h"
#include "utils/error.h"

namespace ambrel::apple2::woz {

using memory::MemBytes;
using Bytes = std::vector<std::uint8_t>;

constexpr int kCreatedImageSize = 233216;
constexpr int kTrackRecordSize = 6656;
constexpr int kBitStreamBytes = 6646;
constexpr int kBlankBytesUsed = 6400;
constexpr int kBlankBitCount = 51200;
constexpr int kQuarterTracks = 160;
constexpr int kNoTrack = 255;

// A quarter track's bits as the drive takes them: most significant bit of
// each byte first.
struct TrackBits {
  Bytes bits;
  std::uint16_t bitCount = 0;
};

// The first `bytes` of a track store (at most its length) as the bits of a
// track of `bitCount` bits, in `into`'s reused buffer.
void FillTrackBits(MemBytes& from, int bytes, std::uint16_t bitCount, TrackBits& into);

// The drive's view of a bit-stream image, WOZ 1.0 or 2.0.
class WOZImg {
 public:
  virtual ~WOZImg() = default;
  virtual std::shared_ptr<MemBytes> GetData() = 0;
  // One bit cell in 125-nanosecond units.
  virtual int GetOptimalBitTiming() = 0;
  virtual int GetSize() = 0;
  virtual bool IsModified() = 0;
  virtual void SetModified(bool modified) = 0;
  // The bits of a quarter track, put in `into` (whose buffer is reused, so
  // a head step allocates nothing once the buffer has grown); the track
  // becomes the current one that WriteByte changes.
  virtual void Load525QTrackInto(int quarterTrack, TrackBits& into) = 0;
  TrackBits Load525QTrack(int quarterTrack) {
    TrackBits t;
    Load525QTrackInto(quarterTrack, t);
    return t;
  }
  virtual void SetWriteProtected(bool on) = 0;
  virtual bool WriteProtected() = 0;
  virtual bool TrackOK() = 0;
  virtual void UpdateCRC32() = 0;
  // Stores one byte of the current track's bit stream; a write-protected
  // image, no current track, or an offset outside its bits, changes nothing.
  virtual void WriteByte(int offset, std::uint8_t value) = 0;
  // INFO disk type (1 = 5.25-inch) and a TMAP entry, for the conversion to
  // sectors.
  virtual int DiskType() = 0;
  virtual int TrackMapEntry(int quarterTrack) = 0;
};

struct WOZChunk {
  std::string ID;
  std::uint32_t Size = 0;
  std::shared_ptr<MemBytes> Data;
};

// The INFO chunk's fields, shared by both versions.
struct WOZInfo {
  std::shared_ptr<MemBytes> Data;
  int DiskType() const { return Data->Get(1); }
  bool WriteProtected() const { return Data->Get(2) == 1; }
  void SetWriteProtected(bool on) { Data->Set(2, on ? 1 : 0); }
  void SetSynchronized(bool on) { Data->Set(3, on ? 1 : 0); }
  void SetCleaned(bool on) { Data->Set(4, on ? 1 : 0); }
  void SetCreator(const std::string& creator);
  // "5.25 inch floppy created by <creator>".
  std::string String() const;
};

// Little-endian numbers in a byte store; reads past the end give 0.
std::uint16_t Read16(MemBytes& b, int at);
std::uint32_t Read32(MemBytes& b, int at);
void Write16(MemBytes& b, int at, std::uint16_t v);
void Write32(MemBytes& b, int at, std::uint32_t v);

// CRC-32 (zip) of bytes 12 to the end, as both headers carry it.
std::uint32_t ImageCRC(MemBytes& data, int size);

// Walks the chunks from offset 12; ends at the first one that does not fit.
std::vector<WOZChunk> WalkChunks(const std::shared_ptr<MemBytes>& data, int size);

// What both versions share: the byte store, the chunks and the flags.
class WOZImageBase : public WOZImg {
 public:
  std::shared_ptr<MemBytes> Data;
  std::map<std::string, WOZChunk> Chunks;  // the uninterpreted ones
  WOZInfo INFO;
  WOZChunk TMAP;
  WOZChunk TRKS;
  bool Modified = false;
  int Size = 0;

  std::shared_ptr<MemBytes> GetData() override { return Data; }
  int GetSize() override { return Size; }
  bool IsModified() override { return Modified; }
  void SetModified(bool modified) override { Modified = modified; }
  void SetWriteProtected(bool on) override { INFO.SetWriteProtected(on); }
  bool WriteProtected() override { return INFO.WriteProtected(); }
  void UpdateCRC32() override;
  int DiskType() override { return INFO.DiskType(); }
  int TrackMapEntry(int quarterTrack) override;
};

// Puts the input in its store (a new buffer when the store is absent or too
// short), checks the signature and CRC and sorts out the chunks. False when
// the check fails or INFO (60 bytes), TMAP (160) or TRKS (minTrks) is
// missing or short.
bool ParseImage(const Bytes& input, std::shared_ptr<MemBytes> store, const std::uint8_t (&signature)[8],
                std::uint32_t minTrks, WOZImageBase& into);

class WOZImage : public WOZImageBase {
 public:
  std::shared_ptr<MemBytes> Track;  // the current 6656-byte record

  int GetOptimalBitTiming() override { return 32; }
  void Load525QTrackInto(int quarterTrack, TrackBits& into) override;
  bool TrackOK() override { return Track != nullptr; }
  void WriteByte(int offset, std::uint8_t value) override;

  // The record n of TRKS, or none when TRKS ends before it.
  std::shared_ptr<MemBytes> GetTrack(int n);
  // Cuts the views of every mapped record and the blank track now, so that
  // head steps (a boot's) allocate nothing.
  void PrepareRecords();

 private:
  // The views head steps reuse: the records by entry of the TRKS store
  // they were cut from, and the blank track, which starts blank again
  // whenever it is served.
  std::vector<std::shared_ptr<MemBytes>> records_;
  std::shared_ptr<MemBytes> blank_;
  std::shared_ptr<MemBytes> recordStore_;  // held, so its address names it
  const std::shared_ptr<MemBytes>& Record(int e);
};

// Reads a WOZ 1.0 file into the store (a new buffer when the store is
// absent or too short). "Not a valid WOZ image" for a wrong signature, CRC
// or any field that does not fit.
Result<std::shared_ptr<WOZImage>> NewWOZImage(const Bytes& input, std::shared_ptr<MemBytes> store = nullptr);
// 35 blank tracks in the created layout; the CRC is left as the store held it.
std::shared_ptr<WOZImage> CreateWOZEmpty(std::shared_ptr<MemBytes> store = nullptr);
// A 16-sector image's tracks as bits, with its CRC.
std::shared_ptr<WOZImage> CreateWOZFromDSK(disk::DSKWrapper& dsk, std::shared_ptr<MemBytes> store = nullptr);

// --- Track records.
Bytes NewEmptyTrack();
Bytes NewTrackFromNibbles(const Bytes& nibbles, Bytes syncs);
Bytes CalcSyncsForNibbles(const Bytes& nibbles);
struct Bitstream {
  Bytes bytes;
  std::uint16_t bytesUsed = 0;
  std::uint16_t bitCount = 0;
};
Bitstream NibblesToBitstream(const Bytes& nibbles, const Bytes& syncs);
// The nibbles of a bit stream, padded with $FF before the first address
// prologue to 6656.
Result<Bytes> ExtractTrackNibbles(const TrackBits& track);

// --- Sector decoding.
std::vector<int> DefaultOrder();
Bytes Decode62(const Bytes& field);
Bytes Decode53(const Bytes& field);
Result<Bytes> DeNibblizeImage(const Bytes& nibbles, const std::vector<int>& order);
Result<Bytes> DeNibblizeImage13(const Bytes& nibbles);
// A 35-track 5.25-inch bit-stream image as a 16-sector DOS-order image.
Result<disk::DSKWrapper> ConvertToDSK(WOZImg& image);

}  // namespace ambrel::apple2::woz
