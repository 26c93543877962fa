/*
 * Turns WOZ2 bytes into an image whose tracks the drive can load and write. OpenWOZ tries the
 * older format first, then NewWOZ2Image, which parses the chunks and refuses the image if a mapped
 * entry does not fit. Load525QTrackInto picks a quarter track through the track map and leaves it
 * in Track, which WriteByte depends on: a written byte goes to the track loaded last.
 */
#include "core/hardware/apple2/woz2/woz2.h"

#include <algorithm>

namespace ambrel::apple2::woz2 {

namespace {

constexpr std::uint8_t kSignature[8] = {'W', 'O', 'Z', '2', 0xFF, 0x0A, 0x0D, 0x0A};
const char* const kInvalid = "Not a valid WOZ2 image";
constexpr int kBlock = 512;

}  // namespace

WOZ2Track NewEmptyTrack() {
  WOZ2Track t;
  t.Data = std::make_shared<memory::MemByteSlice>(Bytes(6656, 0));
  t.Header = std::make_shared<memory::MemByteSlice>(Bytes(8, 0));
  woz::Write32(*t.Header, 4, woz::kBlankBitCount);
  t.BitCount = woz::kBlankBitCount;
  return t;
}

std::optional<WOZ2Track> WOZ2Image::GetTrack(int n) {
  // Entries are 8 bytes long, so entry 2 takes bytes 16 to 23 and TRKS must hold at least 24.
  if (n < 0 || TRKS.Data == nullptr || TRKS.Data->Len() - n * 8 < 8) return std::nullopt;
  WOZ2Track t;
  t.Header = TRKS.Data->Slice(n * 8, n * 8 + 8);
  const int start = woz::Read16(*t.Header, 0), blocks = woz::Read16(*t.Header, 2);
  t.BitCount = woz::Read32(*t.Header, 4);
  // With start 3 and 13 blocks the track spans bytes 1536 to 8191 and may hold up to 53,248 bits.
  if ((start + blocks) * kBlock > Size || t.BitCount > static_cast<std::uint32_t>(blocks) * 8 * kBlock ||
      t.BitCount > 0xFFFF) {
    return std::nullopt;
  }
  t.Data = Data->Slice(start * kBlock, (start + blocks) * kBlock);
  return t;
}

void WOZ2Image::Load525QTrackInto(int quarterTrack, TrackBits& into) {
  const int e = TrackMapEntry(quarterTrack);
  Track = std::nullopt;
  if (e != woz::kNoTrack) {
    // A new TRKS store (a restore) has views of its own.
    if (TRKS.Data != recordStore_) {
      records_.clear();
      recordStore_ = TRKS.Data;
    }
    if (static_cast<size_t>(e) >= records_.size()) records_.resize(static_cast<size_t>(e) + 1);
    Record& r = records_[static_cast<size_t>(e)];
    if (!r.made) {
      // An entry that does not fit is remembered too, as an empty track, so later head steps do
      // not check it again.
      r.track = GetTrack(e);
      r.made = true;
    }
    // The copy shares the record's Data pointer, so bytes written through Track are still there at
    // the next load.
    Track = r.track;
  }
  if (!Track || Track->BitCount == 0) {
    // Writes to a blank track are lost with it: each serving starts blank.
    if (!blank_) {
      blank_ = NewEmptyTrack();
    } else {
      static const Bytes kEmpty(6656, 0);
      blank_->Data->Write(0, kEmpty);
    }
    Track = blank_;
  }
  // One byte more than the whole bytes covers a trailing partial one: 51,200 bits give 6401 bytes.
  const int bytes = static_cast<int>(Track->BitCount / 8 + 1);
  woz::FillTrackBits(*Track->Data, bytes, static_cast<std::uint16_t>(Track->BitCount), into);
}

void WOZ2Image::WriteByte(int offset, std::uint8_t value) {
  if (WriteProtected() || !Track || offset < 0 || offset >= Track->Data->Len()) return;
  Track->Data->Set(offset, value);
  Track->Modified = true;
}

Result<std::shared_ptr<WOZ2Image>> NewWOZ2Image(const Bytes& input, std::shared_ptr<MemBytes> store) {
  auto img = std::make_shared<WOZ2Image>();
  if (!woz::ParseImage(input, std::move(store), kSignature, 8 * woz::kQuarterTracks, *img)) return Error(kInvalid);
  for (int q = 0; q < woz::kQuarterTracks; ++q) {
    const int e = img->TMAP.Data->Get(q);
    if (e != woz::kNoTrack && !img->GetTrack(e)) return Error(kInvalid);
  }
  return img;
}

Result<std::shared_ptr<woz::WOZImg>> OpenWOZ(const Bytes& input, std::shared_ptr<MemBytes> store) {
  // The store is passed on without a move, so the second attempt still has it when the first
  // fails. If both fail, the caller gets the WOZ2 error.
  if (auto one = woz::NewWOZImage(input, store)) return std::shared_ptr<woz::WOZImg>(*one);
  auto two = NewWOZ2Image(input, store);
  if (!two) return two.error();
  return std::shared_ptr<woz::WOZImg>(*two);
}

Result<Bytes> WOZSectorImageConverter::DeNibblizeImage(const Bytes& nibbles) {
  return woz::DeNibblizeImage(nibbles, woz::DefaultOrder());
}

Result<disk::DSKWrapper> WOZSectorImageConverter::ConvertWOZ(const Bytes& bytes) {
  auto img = OpenWOZ(bytes);
  if (!img) return img.error();
  return woz::ConvertToDSK(**img);
}

}  // namespace ambrel::apple2::woz2
