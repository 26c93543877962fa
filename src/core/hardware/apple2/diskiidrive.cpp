/*
 * Emulates one floppy drive: it loads an image, moves the head as the stepper magnets switch, and
 * passes bits or bytes under the head. An image is held either as a bit stream in Disk or as
 * nibbles in NibImage, and loading one form drops the other. The nibble form steps by half tracks
 * and is read through ReadLatch; the bit form steps by quarter tracks, with UpdatePhaseControl
 * setting the magnets before StepQ moves the head. Registers live in the slot's emulated memory,
 * while bits_ is a private copy of the current track, so PrepareTrack must run before its bits are
 * used.
 */
#include "core/hardware/apple2/diskiidrive.h"

#include <chrono>

#include "core/hardware/apple2/diskii_storage.h"
#include "core/hardware/apple2/woz2/woz2.h"
#include "core/memory/memorymap.h"
#include "core/memory/softregisters.h"
#include "core/settings/diskpaths.h"
#include "core/settings/settings.h"
#include "files/paths.h"
#include "utils/text.h"

namespace ambrel::apple2 {
namespace {

// Half tracks to move, by half track mod 4 and the four magnets.
constexpr int kStep[4][16] = {
    {0, 0, 1, 1, 0, 0, 1, 1, -1, -1, 0, 0, -1, -1, 0, 0},
    {0, -1, 0, -1, 1, 0, 1, 0, 0, -1, 0, -1, 1, 0, 1, 0},
    {0, 0, -1, -1, 0, 0, -1, -1, 1, 1, 0, 0, 1, 1, 0, 0},
    {0, 1, 0, 1, -1, 0, -1, 0, 0, 1, 0, 1, -1, 0, -1, 0},
};
// Where the magnets pull the head within the eight quarter tracks of the
// four phases; -1 where they pull nowhere (none, or two opposite ones).
constexpr int kPosition[16] = {-1, 0, 2, 1, 4, -1, 3, 2, 6, 7, -1, 0, 5, 6, 4, -1};

// The address has no drive number in it: both drives of a slot share one motor word.
constexpr int kMotorWord = memory::ODiskIIController + 7;
constexpr int kNibbleBytes = disk::kNibbleDiskBytes;
constexpr int kTrackBytes = disk::kNibbleTrackBytes;

bool EndsWith(const std::string& s, const std::string& tail) {
  return s.size() >= tail.size() &&
         utils::ToLower(s.substr(s.size() - tail.size())) == tail;
}

}  // namespace

// Even drive numbers use the first path list and odd ones the second; the slot index wraps at ten,
// so 12 reads cell 2.
std::string DrivePath(int slotIndex, int drive) {
  auto& cell = (drive % 2 == 0 ? settings::Disk0Path : settings::Disk1Path)[slotIndex % 10];
  return cell.Get();
}

void SetDrivePath(int slotIndex, int drive, const std::string& path) {
  auto& cell = (drive % 2 == 0 ? settings::Disk0Path : settings::Disk1Path)[slotIndex % 10];
  cell.Set(path);
}

DiskIIDrive::DiskIIDrive(SpeedUpFunc activation, memory::MemoryMap& mm, int slotIndex, int drive)
    : activation_(std::move(activation)),
      mm_(&mm),
      slot_(slotIndex),
      drive_(drive),
      mcb_(&mm, slotIndex, false) {
  mcb_.Add(memory::ODiskIIDrive + kDriveBlockWords * drive, kDriveBlockWords);
  bitPtr_ = mcb_.GetRef(kBitPtr);
  quarterTrack_ = mcb_.GetRef(kQuarterTrack);
  useNib_ = mcb_.GetRef(kUseNib);
  // Without a direct reference into slot memory the pointers fall back to private cells, so later
  // code can follow them without a null test.
  if (bitPtr_ == nullptr) bitPtr_ = &scratch_[0];
  if (quarterTrack_ == nullptr) quarterTrack_ = &scratch_[1];
  // A whole track record's bits: loading a track then allocates nothing.
  bits_.reserve(woz::kTrackRecordSize);
  // The multiplier differs for each slot and drive, so two drives built at the same clock tick
  // still start from different random states.
  random_ = static_cast<std::uint64_t>(
                std::chrono::steady_clock::now().time_since_epoch().count()) ^
            (0x9E3779B97F4A7C15ull * static_cast<std::uint64_t>(slotIndex * 2 + drive + 1));
}

// Joins the drive's nibble area and its extra area into one buffer for a bit-stream image. The
// nibble store begins at the same address, so the two image forms cannot be kept side by side.
std::shared_ptr<memory::MemBytes> DiskIIDrive::GetWBuffer() {
  memory::MemoryControlBlock b(mm_, slot_, false);
  b.Add(memory::ODiskIIDrive + kDriveBlockWords * drive_ + kNibbleBase,
        kDriveBlockWords - kNibbleBase);
  b.Add(kDriveExtraBase + kDriveExtraWords * drive_, kDriveExtraWords);
  return memory::NewMemAmbrel(*mm_, slot_, b);
}

// ---- Nibbler

std::uint8_t DiskIIDrive::GetNibble(int k) {
  // Eight nibbles share a word, lowest byte first: nibble 10 is in the second word, shifted down
  // by 16 bits.
  if (k < 0) return 0;
  const Word w = Get(kNibbleBase + k / 8);
  return static_cast<std::uint8_t>(w >> (8 * (k % 8)));
}

void DiskIIDrive::SetNibble(int k, std::uint8_t v) {
  if (k < 0) return;
  const int at = kNibbleBase + k / 8;
  const int shift = 8 * (k % 8);
  const Word w = Get(at);
  Set(at, (w & ~(Word{0xFF} << shift)) | (Word{v} << shift));
}

// ---- loading

void DiskIIDrive::Empty() {
  Disk.reset();
  NibImage.reset();
  lastQTrack_ = -1;
  bits_.clear();
  bitCount_ = 0;
  ++generation_;
}

bool DiskIIDrive::InsertDisk(const std::string& path) {
  if (path.empty()) {
    SetDrivePath(slot_, drive_, "");
    Disk = woz::CreateWOZEmpty(GetWBuffer());
    lastQTrack_ = -1;
    return true;
  }
  auto bytes = ReadImage(path);
  // A failed read returns before the loaded image or the recorded path is touched. The path is
  // recorded only once the bytes have loaded.
  if (!bytes) return false;
  if (!InsertBytes(*bytes, path, true)) return false;
  SetDrivePath(slot_, drive_, path);
  return true;
}

bool DiskIIDrive::InsertDiskBin(const std::vector<std::uint8_t>& bytes, const std::string& name) {
  if (!InsertBytes(bytes, name, false)) return false;
  SetDrivePath(slot_, drive_, name);
  return true;
}

bool DiskIIDrive::InsertBytes(const std::vector<std::uint8_t>& bytes, const std::string& name,
                              bool cut) {
  SetUseNib(false);
  // No track has this number, so the next track check loads from the new image even if the head
  // has not moved.
  lastQTrack_ = -1;
  // Content is tried before the name: bytes that open as WOZ are used as such whatever the
  // extension. Only then does ".nib" select nibbles, and everything else is taken as sectors.
  if (auto w = woz2::OpenWOZ(bytes, GetWBuffer())) {
    Disk = *w;
    NibImage.reset();
    return true;
  }
  if (EndsWith(name, ".nib")) {
    auto d = disk::NewDSKWrapperBin(this, bytes, name);
    if (!d) return false;
    Disk.reset();
    NibImage = std::make_unique<disk::DSKWrapper>(std::move(*d));
    NibImage->Nibbles = this;
    SetUseNib(true);
    return true;
  }
  std::vector<std::uint8_t> sectors = bytes;
  // Drops a partial last sector: 143400 bytes become 560 sectors of 256, or 143360 bytes.
  if (cut) sectors.resize(sectors.size() / 256 * 256);
  return LoadSectorImage(std::move(sectors), files::GetFilename(name));
}

bool DiskIIDrive::LoadSectorImage(std::vector<std::uint8_t> bytes, const std::string& name) {
  const bool asNibbles = settings::NoDSKWOZ.load();
  // The WOZ conversion must not overwrite the nibble store it reads from:
  // it reads the wrapper's sectors, not the nibbles, so encoding into this
  // drive is only needed for the nibble form.
  auto d = disk::NewDSKWrapperBin(asNibbles ? this : nullptr, std::move(bytes), name);
  if (!d) return false;
  if (asNibbles) {
    Disk.reset();
    NibImage = std::make_unique<disk::DSKWrapper>(std::move(*d));
    NibImage->Nibbles = this;
    SetUseNib(true);
    return true;
  }
  NibImage.reset();
  Disk = woz::CreateWOZFromDSK(*d, GetWBuffer());
  return true;
}

// ---- motor and protection

bool DiskIIDrive::MotorOn() const { return mm_->ReadInterpreterMemory(slot_, kMotorWord) != 0; }

void DiskIIDrive::SetDriveOn(bool on) { mm_->WriteInterpreterMemory(slot_, kMotorWord, on ? 1 : 0); }

void DiskIIDrive::SetOn(bool on) {
  if (activation_) activation_(on);
  SetDriveOn(on);
}

bool DiskIIDrive::IsWriteProtected() {
  if (UseNib()) return NibImage && NibImage->WriteProtected;
  return Disk && Disk->WriteProtected();
}

// ---- head

void DiskIIDrive::SetHalfTrack(int h) {
  Set(kHalfTrack, static_cast<Word>(h));
  // Two half tracks share one stored track: 4 and 5 both give track 2. Half track 80 would give
  // track 40, past the end of the store, so the offset stays at track 34.
  int offset = (h / 2) * kTrackBytes;
  if (offset > kNibbleBytes - 1) offset = 34 * kTrackBytes;
  Set(kTrackOffset, static_cast<Word>(offset));
  Set(kNibblePos, 0);
}

// The low bit of k switches a magnet on or off and the bits above it choose the phase, so 3 turns
// phase 1 on. The magnet is recorded even with the motor off, and counts once the motor runs. From
// half track 0, phase 1 alone looks up +1 and moves the head inward.
void DiskIIDrive::Step(int k) {
  const int phase = (k / 2) % 4;
  Word magnets = Get(kMagnets) & ~(Word{1} << phase);
  if (k & 1) magnets |= Word{1} << phase;
  Set(kMagnets, magnets);
  if (!MotorOn()) return;
  const int ht = HalfTrack();
  const int d = kStep[ht % 4][magnets & 15];
  if (d == 0) return;
  int next = ht + d;
  if (next < 0) next = 0;
  if (next > 80) next = 80;
  if (next != ht) SetHalfTrack(next);
}

// Returns true only if a magnet changed. It never moves the head; that is left to StepQ.
bool DiskIIDrive::UpdatePhaseControl(int k) {
  const Word old = Get(kQMagnets);
  Word magnets = old & ~(Word{1} << (k / 2));
  if (k & 1) magnets |= Word{1} << (k / 2);
  if (magnets == old) return false;
  Set(kQMagnets, magnets);
  return true;
}

void DiskIIDrive::StepQ() {
  if (!MotorOn()) return;
  const int q = QuarterTrack();
  int pos = kPosition[Get(kQMagnets) & 15];
  // Magnets that pull nowhere are given the head's own position, which makes the move below zero.
  if (pos < 0) pos = q % 8;
  // Takes the shortest way round the eight positions, from -4 to +3; adding 8 keeps the remainder
  // from going negative. From quarter track 10 (position 2) with a pull to 6, (6 - 2 + 12) % 8 is
  // 0, so the head moves -4 to 6.
  int next = q + ((pos - q % 8 + 4 + 8) % 8) - 4;
  if (next < 0) next = 0;
  if (next > woz::kQuarterTracks - 1) next = woz::kQuarterTracks - 1;
  if (next == q) return;
  SetQuarterTrack(next);
  if (Disk) LoadTrack(next);
}

void DiskIIDrive::LoadTrack(int q) {
  lastQTrack_ = q;
  ++generation_;
  // The track's bits land in the buffer the last track used.
  woz::TrackBits t{std::move(bits_), 0};
  Disk->Load525QTrackInto(q, t);
  bits_ = std::move(t.bits);
  bitCount_ = t.bitCount;
  // A track of no bits would stop the pointer arithmetic; the image
  // formats give the blank track instead, and so does this guard.
  if (bitCount_ == 0 || bits_.size() * 8 < bitCount_) {
    bits_.assign(woz::kBlankBytesUsed, 0);
    bitCount_ = woz::kBlankBitCount;
  }
}

// The quarter track is a word in slot memory and can change without StepQ, so it is compared with
// the track last loaded.
void DiskIIDrive::CheckQuarterTrack() {
  const int q = static_cast<int>(memory::LoadWord(*quarterTrack_));
  if (q != lastQTrack_) LoadTrack(q);
}

// ---- bits

void DiskIIDrive::PrepareTrack() {
  if (!Disk->TrackOK() && lastQTrack_ < 0) {
    SetQuarterTrack(0);
    LoadTrack(0);
  }
  CheckQuarterTrack();
}

void DiskIIDrive::WriteBit(int bit) {
  // A protected disk keeps its bits: neither the track the head reads nor
  // the image (nor its changed mark, which would send it to the host file).
  if (!Disk || lastQTrack_ < 0 || Disk->WriteProtected()) return;
  CheckQuarterTrack();
  // Bits run from the high end of each byte: bit 10 is mask 0x20 in byte 1.
  const std::uint32_t b = static_cast<std::uint32_t>(memory::LoadWord(*bitPtr_)) % bitCount_;
  std::uint8_t& byte = bits_[b / 8];
  const std::uint8_t mask = static_cast<std::uint8_t>(0x80 >> (b % 8));
  const std::uint8_t v = bit ? (byte | mask) : (byte & ~mask);
  // Writing the value already there leaves the image unmarked and the generation unchanged.
  if (v == byte) return;
  byte = v;
  ++generation_;
  Disk->WriteByte(static_cast<int>(b / 8), v);
  Disk->SetModified(true);
}

// ---- bytes

std::uint8_t DiskIIDrive::ReadLatch() {
  const Word counter = (Get(kLatchCounter) + 1) % 16;
  Set(kLatchCounter, counter);
  if (Get(kWriteMode) != 0) return counter != 0 ? 0x80 : 0x7F;
  if (counter == 0) return 0x7F;
  if (!NibImage) return 0xFF;
  const int pos = static_cast<int>(Get(kNibblePos));
  const std::uint8_t v = GetNibble(static_cast<int>(Get(kTrackOffset)) + pos);
  if (MotorOn()) Set(kNibblePos, static_cast<Word>(pos + 1 >= kTrackBytes ? 0 : pos + 1));
  return v;
}

void DiskIIDrive::SetLatchValue(std::uint8_t v) {
  // Outside write mode the given value is dropped and the latch holds 0xFF.
  Set(kLatchValue, Get(kWriteMode) != 0 ? v : 0xFF);
}

void DiskIIDrive::Write() {
  if (Get(kWriteMode) == 0) return;
  int pos = static_cast<int>(Get(kNibblePos));
  if (NibImage && !NibImage->WriteProtected) {
    SetNibble(static_cast<int>(Get(kTrackOffset)) + pos,
              static_cast<std::uint8_t>(Get(kLatchValue)));
    SetDiskUpdatePending(true);
    ++pos;
  }
  // A track is a ring: after its last nibble, 6655, writing goes on at 0.
  if (pos >= kTrackBytes) pos = 0;
  Set(kNibblePos, static_cast<Word>(pos));
}

}  // namespace ambrel::apple2
