#include "core/hardware/apple2/diskii.h"

#include <algorithm>
#include <array>
#include <limits>
#include <utility>

#include "assets/assets.h"
#include "core/hardware/apple2/diskii_storage.h"
#include "core/hardware/apple2/iochip.h"
#include "core/hardware/apple2/smartport.h"
#include "core/hardware/apple2helpers/layers.h"
#include "core/interfaces/processor_host.h"
#include "core/memory/memorymap.h"
#include "core/memory/softregisters.h"
#include "core/settings/diskpaths.h"
#include "core/settings/settings.h"
#include "files/paths.h"
#include "files/stdlog.h"
#include "fmt/format.h"
#include "utils/text.h"

namespace ambrel::apple2 {
namespace {

namespace sb = servicebus;

constexpr std::int64_t kNever = std::numeric_limits<std::int64_t>::max();
constexpr int kWriteProtectQueryKind = sb::DiskIIQueryWriteProtect;

constexpr unsigned SequenceOf(unsigned S) { return ((S >> 4) & 0x0E) | (S & 1); }

// Read-mode tables are indexed by the sequence state, the data register and
// the pulse (or disk bit): ReadIndex(S, D) | pulse. An entry holds the
// state and data register after it, (S << 8 | D) << 16, and the index they
// make, so a run of cycles is a chain of lookups with nothing to take apart
// until it ends.
using ReadTable = std::array<std::uint32_t, 16 * 256 * 2>;
constexpr unsigned ReadIndex(unsigned S, unsigned D) { return SequenceOf(S) << 9 | D << 1; }
constexpr std::uint32_t ReadEntry(unsigned S, unsigned D) {
  return (S << 8 | D) << 16 | ReadIndex(S, D);
}

// cycles read-mode cycles from each index, the pulse seen in the first
// `seen` of them.
constexpr ReadTable MakeReadTable(int cycles, int seen) {
  ReadTable t{};
  for (unsigned seq = 0; seq < 16; ++seq)
    for (unsigned d = 0; d < 256; ++d)
      for (unsigned pulse = 0; pulse < 2; ++pulse) {
        unsigned S = (seq & 0x0E) << 4 | (seq & 1), D = d;
        for (int k = 0; k < cycles; ++k) lss::ReadStep(S, D, k < seen ? pulse : 0);
        t[seq << 9 | d << 1 | pulse] = ReadEntry(S, D);
      }
  return t;
}
// One cycle, for a run that ends before the next cell: the branch on the
// command leaves the cycle.
constexpr ReadTable kReadSteps = MakeReadTable(1, 1);

}  // namespace

// Runs that a read takes whole. A bit cell is counted from its reading
// cycle (clock 7), whose pulse the cell's first two cycles see (clock 1
// clears it): head[c] runs from clock c up to the next cell (only from
// clock 0 does the pulse still count), tail[k - 1] the first k cycles of a
// cell, cell a whole one. Made by the first read of any card: their 458,752
// sequencer cycles are past what every compiler evaluates at compile time,
// and a program that never reads a disk never makes them.
struct DiskIIReadRuns {
  std::array<ReadTable, 7> head, tail;
  ReadTable cell;
};

namespace {

// Zeroed storage (480 KiB): the kernel maps its pages only when the tables
// are made, and making them allocates nothing, so a boot from disk does not.
DiskIIReadRuns gRuns;

const DiskIIReadRuns& Runs() {
  [[maybe_unused]] static const bool made = [] {
    for (int c = 0; c < 7; ++c) gRuns.head[static_cast<size_t>(c)] = MakeReadTable(7 - c, c == 0 ? 1 : 0);
    for (int k = 1; k <= 7; ++k) gRuns.tail[static_cast<size_t>(k - 1)] = MakeReadTable(k, std::min(k, 2));
    gRuns.cell = MakeReadTable(8, 2);
    return true;
  }();
  return gRuns;
}

bool EndsWithCI(const std::string& s, const std::string& tail) {
  return s.size() >= tail.size() && utils::ToLower(s.substr(s.size() - tail.size())) == tail;
}

// The path with the text after its last "." replaced (or the extension
// added when there is none).
std::string WithExtension(const std::string& path, const std::string& ext) {
  const auto dot = path.rfind('.');
  const auto slash = path.rfind('/');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
    return path + "." + ext;
  return path.substr(0, dot + 1) + ext;
}

constexpr const char* kBootPROM = "data/diskii.rom";

// Whether a page looks like a Disk II boot PROM: 256 bytes with the
// signature the slot scan looks for at offsets 1, 3 and 5.
bool IsBootPROM(const std::vector<Word>& page) {
  return page.size() == 256 && (page[1] & 0xFF) == 0x20 && (page[3] & 0xFF) == 0x00 &&
         (page[5] & 0xFF) == 0x03;
}

bool InAppleII(const std::string& p) {
  return utils::HasPrefix(p, "/appleii") || utils::HasPrefix(p, "appleii");
}

sb::ServiceBusResponse Answer(sb::ServiceBusRequestType type, bool v) {
  sb::ServiceBusResponse r;
  r.Type = type;
  r.Payload = v;
  return r;
}

}  // namespace

IOCardDiskII::IOCardDiskII(memory::MemoryMap& mm, int slotIndex, const apple2helpers::Display& e,
                           SpeedUpFunc activation)
    : e_(e), regs_(&mm, slotIndex, false), leds_(&mm, slotIndex, false) {
  Name = "IOCardDiskII";
  this->mm = &mm;
  index = slotIndex;
  for (int n = 0; n < 2; ++n)
    disks_[static_cast<size_t>(n)] = std::make_unique<DiskIIDrive>(activation, mm, slotIndex, n);
  regs_.Add(memory::ODiskIIController, 8);
  data_ = regs_.GetRef(kDataRegister);
  state_ = regs_.GetRef(kState);
  clock_ = regs_.GetRef(kClock);
  if (!data_) data_ = &raw_[0];
  if (!state_) state_ = &raw_[1];
  if (!clock_) clock_ = &raw_[2];
  current_ = regs_.GetRef(kCurrent);
  motor_ = regs_.GetRef(kMotor);
  q6_ = regs_.GetRef(kQ6);
  // Made with the card, so that making a path allocates nothing; its
  // pages are touched only by a path.
  path_ = std::make_unique_for_overwrite<std::uint32_t[]>(kPathCells);
  leds_.Add(memory::OLED0, 2);
  led_[0] = leds_.GetRef(0);
  led_[1] = leds_.GetRef(1);
  for (int kind : {sb::DiskIISwap, sb::DiskIIEject, sb::DiskIIInsertBlank, sb::DiskIIInsertBytes,
                   sb::DiskIIInsertFilename, sb::DiskIIToggleWriteProtect,
                   sb::DiskIIQueryWriteProtect})
    sb::Subscribe(slotIndex, kind, this);
  subscribed_ = true;
  notice_ = [this](const std::string& text) {
    files::LogLine(text);
    if (apple2helpers::GETHUD(e_, "OOSD") != nullptr) apple2helpers::OSDShow(e_, text);
  };
  // Our own boot PROM, built into the program.
  if (auto own = assets::Asset(kBootPROM); own && own->size() == ROM.size())
    ROM.assign(own->begin(), own->end());
  Rearm();
}

void IOCardDiskII::LoadBootPROM(const ROMLoader& load) {
  auto page = load(kBootPROM, 0, 0);
  if (!page) {
    if (notice_) notice_(fmt::Sprintf("Disk II boot PROM: %v", page.error().message()));
    return;
  }
  // Our own page always passes, so a refused one is the user's file.
  if (!IsBootPROM(*page)) {
    if (notice_)
      notice_(fmt::Sprintf("Disk II boot PROM refused: the user file for %s is not a boot PROM "
                           "(%d bytes, no $20 $00 $03 at bytes 1, 3 and 5); keeping the built-in "
                           "one.",
                           kBootPROM, page->size()));
    return;
  }
  ROM = std::move(*page);
}

IOCardDiskII::~IOCardDiskII() {
  if (subscribed_) sb::Unsubscribe(index, this);
}

// ---- registers

Word IOCardDiskII::Register(int r) const {
  switch (r) {
    case kDataRegister: return memory::LoadWord(*data_);
    case kState: return memory::LoadWord(*state_);
    case kClock: return memory::LoadWord(*clock_);
    case kCurrent: return current_ ? memory::LoadWord(*current_) : regs_.Read(r);
    case kMotor: return motor_ ? memory::LoadWord(*motor_) : regs_.Read(r);
    default: return regs_.Read(r);
  }
}

inline void IOCardDiskII::SetRegister(int r, Word v) {
  switch (r) {
    case kDataRegister: memory::StoreWord(*data_, v & 0xFF); return;
    case kState: memory::StoreWord(*state_, v & 0xFF); return;
    case kClock: memory::StoreWord(*clock_, v & 7); return;
    case kQ6:
      if (q6_ && memory::LoadWord(*q6_) == v) return;
      regs_.Write(r, v);
      return;
    default: regs_.Write(r, v);
  }
}

inline void IOCardDiskII::SetLED(int drive, bool on) {
  const int at = memory::OLED0 + (drive & 1);
  const Word v = on ? 1 : 0;
  const Word* w = led_[drive & 1];
  if ((w ? memory::LoadWord(*w) : mm->ReadGlobal(index, at)) != v) mm->WriteGlobal(index, at, v);
}

inline void IOCardDiskII::Blink(int d) {
  driveBlinkCycles_ = currentCycles_ + kBlinkDelay;
  SetLED(d, true);
  // Every read of the latch lands here. The deadline only moved later: an
  // event due earlier still fires first and rearms, finding nothing due.
  nextEvent_ = std::min(nextEvent_, driveBlinkCycles_ + 1);
}

// ---- lifecycle

void IOCardDiskII::Init(int slot) {
  IOCard::Init(slot);
  SetRegister(kDataRegister, 0);
  SetRegister(kCurrent, 0);
  SetRegister(kClock, 0);
  SetRegister(kQ6, 0);
  SetRegister(kState, 0);
  ratio_ = 2.0;
  ratioTiming_ = 32;
  lssFraction_ = 0;
  onPath_ = false;
  Mirror();
}

void IOCardDiskII::Done(int slotIndex) {
  if (subscribed_) sb::Unsubscribe(index, this);
  subscribed_ = false;
  // A disk still waiting for its motor to stop is written back now.
  CheckUpdate();
  IOCard::Done(slotIndex);
}

void IOCardDiskII::Reset() {
  for (auto& d : disks_) d->SetOn(false);
}

// ---- clock

void IOCardDiskII::Increment(std::int64_t cycles) { Count(cycles); }

inline void IOCardDiskII::Count(std::int64_t cycles) {
  currentCycles_ += cycles;
  owedCycles_ += cycles;
  if (owedCycles_ != 0) Owed();
  if (currentCycles_ >= nextEvent_) Events();
  if (hasPosted_.load(std::memory_order_relaxed) || hasInjected_.load(std::memory_order_relaxed))
      [[unlikely]]
    CarryRequests();
}

void IOCardDiskII::CarryRequests() {
  if (hasPosted_.load(std::memory_order_relaxed)) DrainPosted();
  if (hasInjected_.load(std::memory_order_relaxed) && !MotorOn()) {
    hasInjected_.store(false, std::memory_order_relaxed);
    HandleServiceBusInjection([this](const sb::ServiceBusRequest& r) { return Carry(r); });
  }
}

std::int64_t IOCardDiskII::ClockSlack() { return Slack(); }

std::int64_t IOCardDiskII::ClockedCount(std::int64_t owed) { return ClockedSettle(*this, owed); }

inline std::int64_t IOCardDiskII::Slack() {
  if (hasPosted_.load(std::memory_order_acquire) ||
      (hasInjected_.load(std::memory_order_acquire) && !MotorOn()))
    return 1;
  // Only the motor timers and the head's settling are due: the sequencer
  // shows nothing but through the switches, which give it its cycles
  // first, so it runs them then, however many.
  if (nextEvent_ != kNever) {
    // Saturated: the count and a deadline are both bounded, but the
    // difference of two int64 values must never be what keeps it so.
    std::int64_t left = 0;
    if (__builtin_sub_overflow(nextEvent_, currentCycles_, &left)) return nextEvent_ > 0 ? kAtClockLimit : 1;
    return std::min(left, kAtClockLimit);
  }
  // A stopped motor drops what the sequencer is owed, so the card only
  // counts until a switch or a request (which wakes the clock) reaches it;
  // a turning one is still settled at the clock's limit.
  return MotorOn() ? kAtClockLimit : kUntilWoken;
}

void IOCardDiskII::RunOwed() { Owed(); }

inline void IOCardDiskII::Owed() {
  const std::int64_t n = owedCycles_;
  owedCycles_ = 0;
  DiskIIDrive& d = Drive(Selected());
  if (!MotorOn() || !d.Disk || d.UseNib()) {
    // The sequencer stands still; what it was owed is dropped, so a long
    // pause never comes back as a stall.
    lssFraction_ = 0;
    return;
  }
  // The division is made again only for a disk of another bit timing.
  if (const int timing = d.Disk->GetOptimalBitTiming(); timing != ratioTiming_) [[unlikely]] {
    ratioTiming_ = timing;
    ratio_ = 64.0 / (timing > 0 ? timing : 32);
  }
  std::int64_t steps = 2 * n;
  // The usual bit timing makes two steps a cycle exactly, with no
  // fraction to carry: no floating-point chain on every access.
  if (ratioTiming_ != 32 || lssFraction_ != 0) [[unlikely]] {
    const double total = static_cast<double>(n) * ratio_ + lssFraction_;
    steps = static_cast<std::int64_t>(total);
    lssFraction_ = total - static_cast<double>(steps);
  }
  if (steps <= 0) return;
  // Reading, as a program polling the latch is: no command but clears and
  // shifts, straight to the runs.
  if (const unsigned S = static_cast<unsigned>(memory::LoadWord(*state_)) & 0xFF; (S & 0x0C) == 0) {
    if (!onPath_ || !PathRun(d, S, static_cast<int>(steps))) ReadRun(d, S, static_cast<int>(steps));
  } else {
    RunSequencer(d, static_cast<int>(steps));
  }
}

namespace {
// What a read run leaves in the registers, to know them again.
constexpr std::uint32_t Seen(unsigned S, unsigned D, unsigned c, unsigned pulse) {
  return S << 16 | D << 8 | c << 1 | (pulse != 0 ? 1u : 0u);
}
constexpr std::uint32_t kPathZeros = 0x6000, kPathIndex = 0x1FFF;
}  // namespace

inline void IOCardDiskII::EndRun(std::uint32_t e, unsigned c, unsigned pulse) {
  const unsigned S = (e >> 24) & 0xFF, D = (e >> 16) & 0xFF;
  seen_ = Seen(S, D, c, pulse);
  lssPulse_ = static_cast<std::uint8_t>(pulse);
  memory::StoreWord(*data_, D);
  memory::StoreWord(*clock_, c);
  memory::StoreWord(*state_, S);
}

void IOCardDiskII::MakePath(DiskIIDrive& d) {
  const std::uint32_t L = d.TrackBitCount();
  const std::uint8_t* B = d.TrackBits();
  pathLen_ = 0;
  pathNone_ = true;
  if (L == 0 || L > kPathCells) return;
  auto bit = [B](std::uint32_t p) { return static_cast<unsigned>((B[p / 8] >> (7 - p % 8)) & 1); };
  // Four zeros in a row bring in the drive's noise: no path on such a track.
  int zeros = 0;
  for (std::uint32_t k = 0; k < L + 4; ++k) {
    zeros = bit(k % L) ? 0 : zeros + 1;
    if (zeros > 3) return;
  }
  // The zeros ending at the track's last bit, counted round from its start.
  zeros = 0;
  for (std::uint32_t k = 0; k < 2 * L; ++k) zeros = bit(k % L) ? 0 : zeros + 1;
  const ReadTable& cell = Runs().cell;
  std::uint32_t e = ReadEntry(0, 0);
  for (int rev = 0; rev < 8; ++rev) {
    const std::uint32_t start = e;
    for (std::uint32_t p = 0; p < L; ++p) {
      const unsigned b = bit(p);
      zeros = b ? 0 : zeros + 1;
      path_[p] = e | static_cast<std::uint32_t>(zeros) << 13;
      e = cell[(e & 0xFFFF) | b];
    }
    // A path that comes back to its start holds for every revolution.
    if (e == start && rev > 0) {
      pathLen_ = L;
      pathNone_ = false;
      return;
    }
  }
}

void IOCardDiskII::JoinPath(DiskIIDrive& d, std::uint32_t entry, std::uint32_t p, unsigned s) {
  if (pathDrive_ != &d || pathGen_ != d.Generation()) {
    pathDrive_ = &d;
    pathGen_ = d.Generation();
    pathLen_ = 0;
    pathNone_ = false;
    pathTries_ = 0;
  }
  if (pathLen_ == 0) {
    // A path costs a few revolutions of lookups: only a track read for a
    // while (about half a revolution of polls) is worth one.
    if (pathNone_ || ++pathTries_ < 8192) return;
    MakePath(d);
    if (pathLen_ == 0) return;
  }
  if (p >= pathLen_) return;
  // The zeros NextBit counts: up to bit p once it is read, else before it.
  const std::uint32_t zeroAt = s != 0 ? p : (p == 0 ? pathLen_ - 1 : p - 1);
  const int zeros = static_cast<int>((path_[zeroAt] & kPathZeros) >> 13);
  if ((path_[p] & ~kPathZeros) != entry || d.ZeroRun() != zeros) return;
  onPath_ = true;
  pathCell_ = p;
  pathSteps_ = s;
  pointer_ = d.BitPointer();
  zeros_ = zeros;
}

bool IOCardDiskII::PathRun(DiskIIDrive& d, unsigned S, int n) {
  const unsigned D = static_cast<unsigned>(memory::LoadWord(*data_)) & 0xFF;
  unsigned c = static_cast<unsigned>(memory::LoadWord(*clock_)) & 7;
  unsigned pulse = lssPulse_;
  const DiskIIReadRuns& runs = Runs();
  {
    // Along the path: the cell the run ends in and its entry at once.
    if (Seen(S, D, c, pulse) == seen_ && &d == pathDrive_ && d.TrackSteady() &&
        d.Generation() == pathGen_ && d.BitPointer() == pointer_ && d.ZeroRun() == zeros_)
        [[likely]] {
      const std::uint32_t total = pathSteps_ + static_cast<std::uint32_t>(n);
      std::uint32_t p = pathCell_ + total / 8;
      if (p >= pathLen_) p %= pathLen_;
      const unsigned rest = total % 8;
      const std::uint32_t at = path_[p];
      std::uint32_t e = at;
      std::uint32_t next = p;
      std::uint32_t zeroAt = p == 0 ? pathLen_ - 1 : p - 1;
      c = 7;
      pulse = 0;
      if (rest != 0) {
        const std::uint8_t* B = d.TrackBits();
        const unsigned bit = (B[p / 8] >> (7 - p % 8)) & 1;
        e = runs.tail[rest - 1][(at & kPathIndex) | bit];
        c = rest - 1;
        pulse = rest <= 2 ? bit : 0;
        next = p + 1 >= pathLen_ ? 0 : p + 1;
        zeroAt = p;
      }
      const int zeros = static_cast<int>((path_[zeroAt] & kPathZeros) >> 13);
      d.SetReadPlace(next, zeros);
      pathCell_ = p;
      pathSteps_ = rest;
      pointer_ = next;
      zeros_ = zeros;
      EndRun(e, c, pulse);
      return true;
    }
    onPath_ = false;
  }
  return false;
}

void IOCardDiskII::ReadRun(DiskIIDrive& d, unsigned S, int n) {
  // Reading (Q6 and Q7 low, for the whole batch): up to the next cell,
  // whole cells, then the first cycles of a cell, a lookup each. The table
  // gives only clears and shifts, so the write-protect bit and the pending
  // byte are not looked at.
  unsigned D = static_cast<unsigned>(memory::LoadWord(*data_)) & 0xFF;
  unsigned c = static_cast<unsigned>(memory::LoadWord(*clock_)) & 7;
  unsigned pulse = lssPulse_;
  const DiskIIReadRuns& runs = Runs();
  std::uint32_t e = ReadEntry(S, D);
  if (c != 7 && n < static_cast<int>(7 - c)) {
    // A run that ends before the next cell, a cycle at a time.
    for (; n > 0; --n) {
      if (c == 1) pulse = 0;
      c = (c + 1) & 7;
      e = kReadSteps[(e & 0xFFFF) | (pulse != 0 ? 1u : 0u)];
    }
  } else {
    if (c != 7) {
      e = runs.head[c][(e & 0xFFFF) | (pulse != 0 ? 1u : 0u)];
      n -= static_cast<int>(7 - c);
      pulse = 0;
    }
    c = 7;
    // The head stands still for the run: the drive is asked once whether
    // it has bits, then for each.
    if (n > 0) {
      const bool bits = d.BitsReady();
      auto next = [&d, bits] { return bits ? static_cast<unsigned>(d.NextBit()) : 0u; };
      if (n >= 8) {
        for (; n >= 8; n -= 8) e = runs.cell[(e & 0xFFFF) | next()];
        pulse = 0;
      }
      // The run ends at a cell's start or in a cell: the path may go on
      // from there.
      const std::uint32_t at = bits ? d.BitPointer() : 0;
      const std::uint32_t start = e;
      if (n > 0) {
        const unsigned bit = next();
        e = runs.tail[static_cast<size_t>(n - 1)][(e & 0xFFFF) | bit];
        c = static_cast<unsigned>(n - 1);
        pulse = n <= 2 ? bit : 0;
      }
      if (bits) JoinPath(d, start, at, static_cast<unsigned>(n));
    }
  }
  EndRun(e, c, pulse);
}

void IOCardDiskII::RunSequencer(DiskIIDrive& d, int n) {
  unsigned S = static_cast<unsigned>(memory::LoadWord(*state_)) & 0xFF;
  unsigned D = static_cast<unsigned>(memory::LoadWord(*data_)) & 0xFF;
  unsigned c = static_cast<unsigned>(memory::LoadWord(*clock_)) & 7;
  // Sensing or writing: the write-protect bit and the pending byte stay
  // the same for the whole batch.
  const unsigned P = static_cast<unsigned>(regs_.Read(kPendingWrite)) & 0xFF;
  const bool W = d.IsWriteProtected();
  // Each command as D = ((D << shl) >> shr) & keep | in, so the loop takes
  // no branch on the command; the table is made again only when the
  // write-protect bit or the pending byte changed since the last batch.
  if (const unsigned key = (W ? 0x100u : 0u) | P; key != opsKey_) {
    opsKey_ = key;
    for (unsigned k = 0; k < 16; ++k) {
      switch (k) {
        case 0x8: case 0xC: ops_[k] = {0, 0, 0xFF, 0}; break;
        case 0x9: ops_[k] = {1, 0, 0xFF, 0}; break;
        case 0xD: ops_[k] = {1, 0, 0xFF, 1}; break;
        case 0xA: case 0xE: ops_[k] = {0, 1, 0x7F, static_cast<std::uint8_t>(W ? 0x80 : 0)}; break;
        case 0xB: case 0xF: ops_[k] = {0, 0, 0, static_cast<std::uint8_t>(P)}; break;
        default: ops_[k] = {0, 0, 0, 0}; break;
      }
    }
  }
  const SequencerOp* ops = ops_;
  unsigned pulse = lssPulse_;
  const bool writing = !W;
  for (int i = 0; i < n; ++i) {
    if (c == 1) pulse = 0;
    if (c == 7) {
      pulse = static_cast<unsigned>(d.ReadBit());
      if ((S & 0x08) && writing) d.WriteBit(static_cast<int>((D >> 7) & 1));
    }
    c = (c + 1) & 7;
    const unsigned I = (S & ~0x12u) | (pulse ? 0u : 0x10u) | ((D >> 6) & 2u);
    const unsigned E = kDiskIISequencer[I];
    S = (E & 0xC0) | (I & 0x1E) | ((E >> 5) & 1) | ((E & 0x10) << 1);
    const SequencerOp& op = ops[E & 0x0F];
    D = ((((D << op.shl) & 0xFF) >> op.shr) & op.keep) | op.in;
  }
  onPath_ = false;
  lssPulse_ = static_cast<std::uint8_t>(pulse);
  memory::StoreWord(*data_, D);
  memory::StoreWord(*clock_, c);
  memory::StoreWord(*state_, S);
}

void IOCardDiskII::Rearm() {
  nextEvent_ = kNever;
  auto soonest = [this](std::int64_t t) {
    if (t != 0 && t < nextEvent_) nextEvent_ = t;
  };
  // The motor deadlines fire once the count has passed them.
  soonest(driveBlinkCycles_ ? driveBlinkCycles_ + 1 : 0);
  soonest(driveSlowdownCycles_ ? driveSlowdownCycles_ + 1 : 0);
  soonest(driveOffCycles_ ? driveOffCycles_ + 1 : 0);
  soonest(timerCycles_);
}

void IOCardDiskII::Events() {
  const int d = Selected();
  if (driveBlinkCycles_ != 0 && driveBlinkCycles_ < currentCycles_) {
    driveBlinkCycles_ = 0;
    SetLED(d, false);
  }
  if (driveSlowdownCycles_ != 0 && driveSlowdownCycles_ < currentCycles_) {
    driveSlowdownCycles_ = 0;
    Drive(d).Activate(false);
  }
  if (timerCycles_ != 0 && currentCycles_ >= timerCycles_) {
    timerCycles_ = 0;
    Advance();
    Drive(Selected()).StepQ();
  }
  if (driveOffCycles_ != 0 && driveOffCycles_ < currentCycles_) {
    driveOffCycles_ = 0;
    Advance();
    Drive(d).SetOn(false);
    settings::SetUserCanChangeSpeed(true);
    CheckUpdate();
  }
  Rearm();
}

// ---- switches

void IOCardDiskII::MotorSwitch(int k, int& d) {
  switch (k) {
    case 8:
      SetLED(d, false);
      driveOffCycles_ = currentCycles_ + kMotorOffDelay;
      driveSlowdownCycles_ = currentCycles_ + kSlowdownDelay;
      break;
    case 9:
      SetLED(d, true);
      driveOffCycles_ = driveSlowdownCycles_ = 0;
      Drive(d).SetOn(true);
      settings::SetUserCanChangeSpeed(false);
      break;
    case 10:
      SetLED(1, false);
      SetRegister(kCurrent, 0);
      d = 0;
      break;
    case 11:
      SetLED(0, false);
      SetRegister(kCurrent, 1);
      d = 1;
      break;
  }
  Rearm();
}

void IOCardDiskII::HandleIO(int reg, Word* value, IOType t) { Access(reg, value, t); }

inline void IOCardDiskII::Access(int reg, Word* value, IOType t) {
  const int k = reg & 15;
  Advance();
  int d = Selected();
  if (Drive(d).UseNib()) {
    HandleNibbles(k, value, t, d);
  } else {
    HandleBitStream(k, value, t, d);
  }
}

// Every latch read lands here: what ClockedAccess calls, in its order,
// with the bodies inlined.
std::int64_t IOCardDiskII::ClockedIO(std::int64_t owed, int reg, Word* value, IOType t) {
  if (owed > 0) Count(owed);
  Access(reg, value, t);
  return Slack();
}

inline void IOCardDiskII::HandleBitStream(int k, Word* value, IOType t, int d) {
  if (k >= 8 && k <= 11) {
    MotorSwitch(k, d);
  } else if (k < 8) {
    if (Drive(d).UpdatePhaseControl(k)) {
      timerCycles_ = currentCycles_ + kHeadSettle;
      Rearm();
    }
  } else {
    Word s = Register(kState);
    switch (k) {
      case 12: SetRegister(kQ6, 0); s &= ~Word{0x04}; break;
      case 13: SetRegister(kQ6, 1); s |= 0x04; break;
      case 14: s &= ~Word{0x08}; SetRegister(kWriteMode, 0); break;
      case 15: s |= 0x08; SetRegister(kWriteMode, 1); break;
    }
    SetRegister(kState, s);
    if (k == 12 || k == 13) Blink(d);
  }
  if (t == IOT_WRITE) {
    if (Register(kWriteMode) != 0 && (k & 1)) SetRegister(kPendingWrite, *value & 0xFF);
    return;
  }
  if (k & 1) {
    *value = 0;
  } else {
    *value = Drive(d).Disk ? Register(kDataRegister) : 0xFF;
  }
}

void IOCardDiskII::HandleNibbles(int k, Word* value, IOType t, int d) {
  DiskIIDrive& drive = Drive(d);
  Word out = t == IOT_WRITE ? *value : 0;
  if (k >= 8 && k <= 11) {
    MotorSwitch(k, d);
  } else if (k < 8) {
    drive.Step(k);
  } else {
    switch (k) {
      case 12:
        drive.Write();
        out = drive.NibImage ? drive.ReadLatch() : 0xFF;
        Blink(d);
        break;
      case 13:
        if (t == IOT_WRITE) drive.SetLatchValue(static_cast<std::uint8_t>(*value));
        out = drive.ReadLatch();
        Blink(d);
        break;
      case 14:
        drive.SetWriteMode(false);
        out = drive.NibImage && drive.NibImage->WriteProtected ? 0x80 : 0;
        break;
      case 15: drive.SetWriteMode(true); break;
    }
  }
  // The byte stored with a write to an odd switch is what the next write
  // puts on the disk. The drive's own write mode decides, since the card's
  // write-mode word belongs to the bit-stream path.
  const bool writing = Register(kWriteMode) != 0 || drive.WriteModeOn();
  if (writing && (k & 1) && t == IOT_WRITE) drive.SetLatchValue(static_cast<std::uint8_t>(*value));
  if (t == IOT_READ) *value = out & 0xFF;
}

// ---- service bus

std::pair<sb::ServiceBusResponse, bool> IOCardDiskII::HandleServiceBusRequest(
    const sb::ServiceBusRequest& r) {
  if (r.Type == kWriteProtectQueryKind) {
    const int n = std::any_cast<int>(r.Payload);
    return {Answer(r.Type, writeProtected_[static_cast<size_t>(n & 1)].load()), true};
  }
  {
    std::lock_guard<std::mutex> l(postedMu_);
    posted_.push_back(r);
  }
  hasPosted_.store(true, std::memory_order_release);
  WakeClock();
  return {Answer(r.Type, true), true};
}

void IOCardDiskII::InjectServiceBusRequest(const sb::ServiceBusRequest& r) {
  IOCard::InjectServiceBusRequest(r);
  hasInjected_.store(true, std::memory_order_release);
  WakeClock();
}

void IOCardDiskII::DrainPosted() {
  std::vector<sb::ServiceBusRequest> todo;
  {
    std::lock_guard<std::mutex> l(postedMu_);
    todo.swap(posted_);
    hasPosted_.store(false, std::memory_order_relaxed);
  }
  for (const auto& r : todo) Carry(r);
}

void IOCardDiskII::CarryPosted() {
  if (hasPosted_.load(std::memory_order_acquire)) DrainPosted();
}

void IOCardDiskII::EmptyDrive(int n) {
  DiskIIDrive& d = Drive(n);
  d.Empty();
  d.SetUseNib(false);
}

void IOCardDiskII::Mirror() {
  for (int n = 0; n < 2; ++n)
    writeProtected_[static_cast<size_t>(n)].store(Drive(n).IsWriteProtected());
}

std::pair<sb::ServiceBusResponse, bool> IOCardDiskII::Carry(const sb::ServiceBusRequest& r) {
  Advance();
  auto drive = [&r]() {
    if (const auto* t = std::any_cast<sb::DiskTargetString>(&r.Payload)) return t->Drive;
    if (const auto* t = std::any_cast<sb::DiskTargetBytes>(&r.Payload)) return t->Drive;
    if (const auto* n = std::any_cast<int>(&r.Payload)) return *n;
    return 0;
  };
  const int n = drive();
  const bool named = n == 0 || n == 1;
  bool answer = true;
  switch (r.Type) {
    case sb::DiskIIEject:
      CheckUpdate();
      EmptyDrive(n & 1);
      if (named) SetDrivePath(index, n, "");
      break;
    case sb::DiskIISwap: {
      CheckUpdate();
      struct Held {
        std::string path;
        ImageBytes bytes;
        bool any = false;
      } held[2];
      for (int i = 0; i < 2; ++i) {
        DiskIIDrive& d = Drive(i);
        held[i].path = DrivePath(index, i);
        if (d.Disk) {
          held[i].bytes = d.Disk->GetData()->ByteSlice(0, d.Disk->GetSize());
          held[i].any = true;
        } else if (d.NibImage) {
          held[i].bytes.resize(disk::kNibbleDiskBytes);
          for (int k = 0; k < disk::kNibbleDiskBytes; ++k) held[i].bytes[k] = d.GetNibble(k);
          held[i].any = true;
        }
      }
      // Each drive rebuilds the other's image in its own storage.
      for (int i = 0; i < 2; ++i) {
        const Held& from = held[1 - i];
        EmptyDrive(i);
        if (from.any) Drive(i).InsertDiskBin(from.bytes, from.path);
        SetDrivePath(index, i, from.path);
      }
      break;
    }
    case sb::DiskIIInsertBlank: {
      const auto& t = std::any_cast<const sb::DiskTargetString&>(r.Payload);
      CheckUpdate();
      EmptyDrive(n & 1);
      Drive(n).Disk = woz::CreateWOZEmpty(Drive(n).GetWBuffer());
      if (named) SetDrivePath(index, n, t.Filename);
      break;
    }
    case sb::DiskIIInsertFilename: {
      const auto& t = std::any_cast<const sb::DiskTargetString&>(r.Payload);
      CheckUpdate();
      EmptyDrive(n & 1);
      // An image that cannot be read or is no disk leaves the drive empty,
      // and the slot's record of its disks says so.
      answer = Drive(n).InsertDisk(t.Filename);
      if (named) SetDrivePath(index, n, answer ? t.Filename : "");
      break;
    }
    case sb::DiskIIInsertBytes: {
      const auto& t = std::any_cast<const sb::DiskTargetBytes&>(r.Payload);
      CheckUpdate();
      EmptyDrive(n & 1);
      answer = Drive(n).InsertDiskBin(t.Bytes, t.Filename);
      if (named) SetDrivePath(index, n, answer ? t.Filename : "");
      break;
    }
    case sb::DiskIIToggleWriteProtect: SetWriteProtected(n, !Drive(n).IsWriteProtected()); break;
    case sb::DiskIIQueryWriteProtect: answer = Drive(n).IsWriteProtected(); break;
    default: return {{}, false};
  }
  Mirror();
  return {Answer(r.Type, answer), true};
}

// ---- write-back

Error IOCardDiskII::WriteBack(DiskIIDrive& drive) {
  std::string path = DrivePath(index, drive.Index());
  if (!drive.UseNib() && drive.Disk && drive.Disk->IsModified()) {
    if (path.empty()) return {};
    if (!EndsWithCI(path, ".woz") || InAppleII(path)) path = WithExtension(path, "woz");
    path = WritableImageName(path);
    SetDrivePath(index, drive.Index(), path);
    drive.Disk->UpdateCRC32();
    const auto bytes = drive.Disk->GetData()->ByteSlice(0, drive.Disk->GetSize());
    if (auto err = WriteImage(path, bytes); err.failed()) return err;
    drive.Disk->SetModified(false);
    return {};
  }
  if (drive.UseNib() && drive.NibImage && drive.DiskUpdatePending()) {
    if (path.empty()) return {};
    const bool sectors = settings::NoDSKWOZ.load();
    if (!sectors && !EndsWithCI(path, ".nib")) path = WithExtension(path, "nib");
    path = WritableImageName(path);
    SetDrivePath(index, drive.Index(), path);
    ImageBytes nibbles(disk::kNibbleDiskBytes);
    for (int k = 0; k < disk::kNibbleDiskBytes; ++k) nibbles[k] = drive.GetNibble(k);
    ImageBytes bytes;
    if (sectors) {
      const int spt = drive.NibImage->Format.SPT();
      Result<ImageBytes> decoded =
          spt == 13   ? woz::DeNibblizeImage13(nibbles)
          : spt == 16 ? woz::DeNibblizeImage(nibbles, drive.NibImage->CurrentSectorOrder)
                      : Result<ImageBytes>(Error("Cannot write back a disk of this format"));
      if (!decoded) return decoded.error();
      bytes = std::move(*decoded);
    } else {
      bytes = std::move(nibbles);
    }
    if (auto err = WriteImage(path, bytes); err.failed()) return err;
    drive.SetDiskUpdatePending(false);
  }
  return {};
}

void IOCardDiskII::CheckUpdate() {
  for (auto& d : disks_) {
    // A failure keeps the disk marked changed: the next motor stop, request
    // or eject tries again, and nothing is lost in memory.
    if (auto err = WriteBack(*d); err.failed() && notice_)
      notice_(fmt::Sprintf("Write of disk image failed with: %v", err.message()));
  }
}

// ---- drive operations

void IOCardDiskII::SetDisk(int n, std::shared_ptr<woz::WOZImg> image) {
  if (n != 0 && n != 1) return;
  EmptyDrive(n);
  Drive(n).Disk = std::move(image);
  Mirror();
}

std::shared_ptr<woz::WOZImg> IOCardDiskII::GetDisk(int n) {
  if ((n != 0 && n != 1) || Drive(n).UseNib()) return nullptr;
  return Drive(n).Disk;
}

disk::DSKWrapper* IOCardDiskII::GetDiskNib(int n) {
  if ((n != 0 && n != 1) || !Drive(n).UseNib()) return nullptr;
  return Drive(n).NibImage.get();
}

void IOCardDiskII::EjectHelper(int n) {
  if (n != 0 && n != 1) return;
  EmptyDrive(n);
  Mirror();
}

void IOCardDiskII::SetWriteProtected(int n, bool on) {
  DiskIIDrive& d = Drive(n);
  if (d.Disk) d.Disk->SetWriteProtected(on);
  if (d.NibImage) d.NibImage->WriteProtected = on;
  Mirror();
}

bool IOCardDiskII::InsertHelperBin(int n, const std::vector<std::uint8_t>& bytes,
                                   const std::string& name) {
  if (n != 0 && n != 1) return false;
  Drive(n).InsertDiskBin(bytes, name);
  Mirror();
  return true;
}

// ---- the machine's card

namespace {

// The machine's I/O chip: the first mapping labelled "Apple2IOChip".
Apple2IOChip* FindIOChip(interfaces::ProcessorHost& e) {
  memory::MemoryMap* mm = e.GetMemoryMap();
  if (mm == nullptr || !mm->HasMemory(e.GetMemIndex())) return nullptr;
  for (const auto& block : mm->BlockMapper(e.GetMemIndex()).Blocks()) {
    memory::Mappable* dev = block->Device();
    if (dev == nullptr || dev->GetLabel() != "Apple2IOChip") continue;
    if (auto* chip = dynamic_cast<Apple2IOChip*>(dev)) return chip;
  }
  return nullptr;
}

}  // namespace

bool RequestDrives(interfaces::ProcessorHost& e, int kind, std::any payload) {
  const bool taken = sb::SendServiceBusMessage(e.GetMemIndex(), kind, std::move(payload)).second;
  if (Apple2IOChip* chip = taken ? FindIOChip(e) : nullptr) {
    for (const auto& card : chip->cards) {
      if (!card) continue;
      if (auto* disk = dynamic_cast<IOCardDiskII*>(card.get())) disk->CarryPosted();
      if (auto* port = dynamic_cast<IOCardSmartPort*>(card.get())) port->CarryPosted();
    }
  }
  return taken;
}

IOCardDiskII* FindDiskII(interfaces::ProcessorHost& e) {
  Apple2IOChip* chip = FindIOChip(e);
  if (chip == nullptr) return nullptr;
  for (const auto& card : chip->cards)
    if (card && card->CardName() == "IOCardDiskII") return dynamic_cast<IOCardDiskII*>(card.get());
  return nullptr;
}

std::shared_ptr<woz::WOZImg> GetDisk(interfaces::ProcessorHost& e, int drive) {
  IOCardDiskII* card = FindDiskII(e);
  return card ? card->GetDisk(drive) : nullptr;
}

disk::DSKWrapper* GetDiskNib(interfaces::ProcessorHost& e, int drive) {
  IOCardDiskII* card = FindDiskII(e);
  return card ? card->GetDiskNib(drive) : nullptr;
}

bool DiskInsertBin(interfaces::ProcessorHost& e, int drive, const std::vector<std::uint8_t>& bytes,
                   const std::string& name, bool writeProtected) {
  IOCardDiskII* card = FindDiskII(e);
  if (card == nullptr || (drive != 0 && drive != 1)) return false;
  card->EjectHelper(drive);
  card->InsertHelperBin(drive, bytes, name);
  card->SetWriteProtected(drive, writeProtected);
  card->Init(card->Slot);
  return card->GetDisk(drive) != nullptr;
}

// ---- state record

std::array<std::uint8_t, IOCardDiskII::kStateSize> IOCardDiskII::ToBytes() {
  CatchUp();
  Advance();
  std::array<std::uint8_t, kStateSize> b = {
      static_cast<std::uint8_t>(Register(kPendingWrite)),
      static_cast<std::uint8_t>(Register(kDataRegister)),
      static_cast<std::uint8_t>(Register(kWriteMode) != 0 ? 1 : 0),
      static_cast<std::uint8_t>(Register(kState)),
      static_cast<std::uint8_t>(Register(kQ6)),
      static_cast<std::uint8_t>(Register(kCurrent)),
      static_cast<std::uint8_t>(MotorOn() ? 1 : 0),
  };
  const auto c = static_cast<std::uint64_t>(currentCycles_);
  for (std::size_t i = 0; i < 8; ++i) b[7 + i] = static_cast<std::uint8_t>(c >> (8 * i));
  return b;
}

bool IOCardDiskII::FromBytes(const std::vector<std::uint8_t>& b) {
  // A record shorter than its seven registers is not one of ours.
  if (b.size() < 7) return false;
  std::uint64_t c = 0;
  if (b.size() >= kStateSize)
    for (int i = 0; i < 8; ++i) c |= std::uint64_t{b[7 + static_cast<size_t>(i)]} << (8 * i);
  if (c > static_cast<std::uint64_t>(kMaxStateCycles)) return false;
  // What the card was owed belongs to the state being replaced.
  CatchUp();
  owedCycles_ = 0;
  lssFraction_ = 0;
  onPath_ = false;
  SetRegister(kPendingWrite, b[0]);
  SetRegister(kDataRegister, b[1]);
  SetRegister(kWriteMode, b[2]);
  SetRegister(kState, b[3]);
  SetRegister(kQ6, b[4]);
  SetRegister(kCurrent, b[5]);
  SetRegister(kMotor, b[6]);
  const std::int64_t before = currentCycles_;
  currentCycles_ = static_cast<std::int64_t>(c);
  // An armed deadline keeps what it had left (none is ever further off
  // than the motor's delay), so no timer of the replaced state lands far
  // before or after the new count.
  for (std::int64_t* t : {&driveBlinkCycles_, &driveSlowdownCycles_, &driveOffCycles_, &timerCycles_}) {
    if (*t == 0) continue;
    const std::int64_t left = std::clamp<std::int64_t>(*t - before, 0, kMotorOffDelay);
    *t = std::max<std::int64_t>(currentCycles_ + left, 1);
  }
  if (MotorOn()) {
    driveOffCycles_ = currentCycles_ + kMotorOffDelay;
    driveSlowdownCycles_ = currentCycles_ + kSlowdownDelay;
  }
  Rearm();
  CatchUp();  // the chip learns of the restored timers
  return true;
}

}  // namespace ambrel::apple2
