// One 5.25-inch drive of the Disk II controller. It holds a disk in one of
// two forms:
//  - a bit-stream image (WOZ 1.0 or 2.0): the drive keeps the bits of the
//    quarter track under the head and hands the controller's sequencer one
//    bit at a time (ReadBit), or takes one (WriteBit);
//  - a nibble image (a .nib file, or a sector image while sector images are
//    kept as nibbles): 35 tracks of 6,656 bytes served one byte per latch
//    read.
// The head follows the four phase magnets: in half tracks for nibbles
// (Step), in quarter tracks for bit streams (UpdatePhaseControl, then StepQ
// when the controller's settle timer fires).
//
// State lives in the drive's block of slot memory (29,995 words from
// ODiskIIDrive + 29,995 × drive): the registers below, then the nibble image
// eight bytes a word from word 64. A WOZ image lives in the write buffer,
// the block's words 64 on followed by 15,000 more words, so freezes see it;
// a larger image keeps its own array.
//
//   word  0 half track      1 track offset    2 nibble position
//        3 write mode       5 half-track magnets  6 bit pointer
//        7 latch counter    9 update pending 10 latch value
//       11 nibble form     13 quarter-track magnets 18 quarter track
//
// After four zero bits in a row the drive reads random bits (about one in
// four is a 1), as the real drive's amplifier does on a blank stretch.
//
// Runs on the machine's task; the card hands loads from other threads to
// that task.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/hardware/apple2/slotcard.h"
#include "core/hardware/apple2/woz/woz.h"
#include "core/memory/memorycontrolblock.h"
#include "disk/diskimage.h"

namespace ambrel::apple2 {

inline constexpr int kDriveBlockWords = 29995;
inline constexpr int kDriveExtraBase = 667503;
inline constexpr int kDriveExtraWords = 15000;

class DiskIIDrive final : public disk::Nibbler {
 public:
  enum Reg : int {
    kHalfTrack = 0, kTrackOffset = 1, kNibblePos = 2, kWriteMode = 3, kMagnets = 5,
    kBitPtr = 6, kLatchCounter = 7, kUpdatePending = 9, kLatchValue = 10, kUseNib = 11,
    kQMagnets = 13, kQuarterTrack = 18, kNibbleBase = 64,
  };

  DiskIIDrive(SpeedUpFunc activation, memory::MemoryMap& mm, int slotIndex, int drive);

  // ---- loading (the card runs these on the machine's task)
  // Empty path: a fresh blank WOZ image. Returns whether an image was loaded.
  bool InsertDisk(const std::string& path);
  bool InsertDiskBin(const std::vector<std::uint8_t>& bytes, const std::string& name);
  // Drops both images; the nibble form is left.
  void Empty();
  std::shared_ptr<memory::MemBytes> GetWBuffer();

  std::shared_ptr<woz::WOZImg> Disk;
  std::unique_ptr<disk::DSKWrapper> NibImage;

  // ---- Nibbler
  std::uint8_t GetNibble(int position) override;
  void SetNibble(int position, std::uint8_t value) override;

  // ---- flags
  // Asked on every switch access: read through the word itself.
  [[gnu::always_inline]] bool UseNib() const {
    return useNib_ ? memory::LoadWord(*useNib_) != 0 : Get(kUseNib) != 0;
  }
  void SetUseNib(bool on) { Set(kUseNib, on ? 1 : 0); }
  void SetWriteMode(bool on) { Set(kWriteMode, on ? 1 : 0); }
  bool WriteModeOn() const { return Get(kWriteMode) != 0; }
  bool DiskUpdatePending() const { return Get(kUpdatePending) != 0; }
  void SetDiskUpdatePending(bool on) { Set(kUpdatePending, on ? 1 : 0); }
  void SetBitPtr(int p) { memory::StoreWord(*bitPtr_, static_cast<Word>(p)); }
  void SetDriveOn(bool on);
  void SetOn(bool on);
  // Tells the I/O chip's disk speed-up only.
  void Activate(bool on) {
    if (activation_) activation_(on);
  }
  bool IsWriteProtected();
  int QuarterTrack() const { return static_cast<int>(Get(kQuarterTrack)); }
  int HalfTrack() const { return static_cast<int>(Get(kHalfTrack)); }
  void SetQuarterTrack(int q) { Set(kQuarterTrack, static_cast<Word>(q)); }
  void SetHalfTrack(int h);

  // ---- head
  void Step(int k);                    // nibble form
  bool UpdatePhaseControl(int k);      // bit-stream form: the magnets changed
  void StepQ();                        // bit-stream form: the head settles

  // ---- bits (bit-stream form), every eight sequencer cycles
  int ReadBit() { return BitsReady() ? NextBit() : 0; }
  // A run of reads during which the head does not move: BitsReady once
  // (false: no disk, every bit reads 0), then NextBit for each bit, as
  // ReadBit would give them.
  [[gnu::always_inline]] bool BitsReady() {
    if (!Disk) return false;
    if (lastQTrack_ < 0 || static_cast<int>(memory::LoadWord(*quarterTrack_)) != lastQTrack_)
        [[unlikely]]
      PrepareTrack();
    return true;
  }
  int NextBit() {
    const auto p = static_cast<std::uint32_t>(memory::LoadWord(*bitPtr_));
    // The pointer stays below the count it was stored for; only a new
    // track's count can leave it past the end.
    const std::uint32_t b = p < bitCount_ ? p : p % bitCount_;
    const int bit = (bits_[b / 8] >> (7 - b % 8)) & 1;
    memory::StoreWord(*bitPtr_, b + 1 >= bitCount_ ? 0 : b + 1);
    if (bit) {
      zeroCount_ = 0;
      return 1;
    }
    // The amplifier of a real drive turns a long quiet stretch into noise.
    if (++zeroCount_ > 3) [[unlikely]]
      return NoiseBit();
    return 0;
  }
  void WriteBit(int bit);
  // The bits of the track under the head, for a reader that walks them
  // itself (the card's read path): good while Generation() stays, which
  // every track load, eject and written bit changes. The pointer and the
  // run of zeros are NextBit's own.
  const std::uint8_t* TrackBits() const { return bits_.data(); }
  std::uint32_t TrackBitCount() const { return bitCount_; }
  std::uint64_t Generation() const { return generation_; }
  // Whether the bits are the loaded track's, as BitsReady would leave
  // them, without loading one.
  [[gnu::always_inline]] bool TrackSteady() const {
    return Disk && lastQTrack_ >= 0 &&
           static_cast<int>(memory::LoadWord(*quarterTrack_)) == lastQTrack_;
  }
  std::uint32_t BitPointer() const {
    return static_cast<std::uint32_t>(memory::LoadWord(*bitPtr_));
  }
  int ZeroRun() const { return zeroCount_; }
  void SetReadPlace(std::uint32_t pointer, int zeros) {
    memory::StoreWord(*bitPtr_, pointer);
    zeroCount_ = zeros;
  }

  // ---- bytes (nibble form)
  std::uint8_t ReadLatch();
  void SetLatchValue(std::uint8_t v);
  void Write();

  int Index() const { return drive_; }
  Word Register(int reg) const { return Get(reg); }

 private:
  Word Get(int reg) const { return mcb_.Read(reg); }
  void Set(int reg, Word v) { mcb_.Write(reg, v); }
  bool MotorOn() const;
  void CheckQuarterTrack();
  void LoadTrack(int q);
  bool LoadSectorImage(std::vector<std::uint8_t> bytes, const std::string& name);
  bool InsertBytes(const std::vector<std::uint8_t>& bytes, const std::string& name, bool cut);
  // The first bit after a load reads quarter track 0 unless the head has
  // moved; a head move loads its quarter track.
  void PrepareTrack();
  // Out of line, so the bit loops that inline ReadBit stay small.
  [[gnu::noinline]] int NoiseBit() { return Random() % 255 >= 192 ? 1 : 0; }
  std::uint32_t Random() {
    // xorshift64*: the drive's own source, so the bit loop takes no lock.
    random_ ^= random_ >> 12;
    random_ ^= random_ << 25;
    random_ ^= random_ >> 27;
    return static_cast<std::uint32_t>((random_ * 0x2545F4914F6CDD1Dull) >> 32);
  }

  SpeedUpFunc activation_;
  memory::MemoryMap* mm_;
  int slot_;
  int drive_;
  memory::MemoryControlBlock mcb_;
  Word* bitPtr_ = nullptr;
  Word* quarterTrack_ = nullptr;
  const Word* useNib_ = nullptr;  // nullptr: a slot without memory, read through mcb_
  Word scratch_[2] = {0, 0};  // stands in for the words of a slot without memory
  int zeroCount_ = 0;
  int lastQTrack_ = -1;
  std::uint64_t generation_ = 0;
  std::vector<std::uint8_t> bits_;
  std::uint32_t bitCount_ = 0;
  std::uint64_t random_;
};

// The drive's path setting (Disk0Path or Disk1Path of the slot).
std::string DrivePath(int slotIndex, int drive);
void SetDrivePath(int slotIndex, int drive, const std::string& path);

}  // namespace ambrel::apple2
