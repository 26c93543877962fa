// The Disk II drive's head, latch and random bits, the card's state
// record and write protection, and the SmartPort block device, on a slot's
// memory without a machine.
#include <gtest/gtest.h>

#include <any>
#include <vector>

#include "core/hardware/apple2/diskii.h"
#include "core/hardware/apple2/smartport.h"
#include "core/hardware/apple2/woz/woz.h"
#include "core/hardware/servicebus/servicebus.h"
#include "core/memory/memorymap.h"
#include "core/memory/softregisters.h"
#include "core/settings/diskpaths.h"
#include "testsupport/slot_handle.h"

namespace ambrel::apple2 {
namespace {

using Slot = testsupport::SlotHandle;

void Motor(memory::MemoryMap& mm, bool on) {
  mm.WriteInterpreterMemory(0, memory::ODiskIIController + IOCardDiskII::kMotor, on ? 1 : 0);
}

TEST(DiskIIDrive, QuarterTrackStepping) {
  memory::MemoryMap mm;
  DiskIIDrive d(nullptr, mm, 0, 0);
  struct Case {
    int from, magnets, to;
  };
  // Magnets: bit n = phase n. Opposite or no phases hold the head; a pull
  // exactly opposite goes four quarter tracks back.
  const Case cases[] = {
      {0, 9, 0},    {0, 1, 0},  {3, 1, 0},    {4, 4, 4},     {10, 8, 6},  {12, 2, 10},
      {12, 3, 9},   {40, 5, 40}, {40, 10, 40}, {40, 15, 40}, {41, 0, 41}, {159, 2, 159},
      {157, 1, 160 - 1}, {1, 8, 0},
  };
  Motor(mm, true);
  for (const auto& c : cases) {
    d.SetQuarterTrack(c.from);
    for (int p = 0; p < 4; ++p) d.UpdatePhaseControl(2 * p + ((c.magnets >> p) & 1));
    d.StepQ();
    EXPECT_EQ(d.QuarterTrack(), c.to) << c.from << " with magnets " << c.magnets;
  }
  // With the motor off the magnets change and the head stays.
  Motor(mm, false);
  d.SetQuarterTrack(20);
  EXPECT_TRUE(d.UpdatePhaseControl(3));
  EXPECT_FALSE(d.UpdatePhaseControl(3)) << "no change";
  d.StepQ();
  EXPECT_EQ(d.QuarterTrack(), 20);
}

TEST(DiskIIDrive, HalfTrackStepping) {
  memory::MemoryMap mm;
  DiskIIDrive d(nullptr, mm, 0, 0);
  // Motor off: the magnet is remembered, the head stays.
  d.Step(3);
  EXPECT_EQ(d.HalfTrack(), 0);
  d.Step(2);
  Motor(mm, true);
  // Phases 1, 2, 3, 0 in turn walk inward one half track each.
  for (int i = 0; i < 200; ++i) {
    const int p = (i + 1) % 4;
    d.Step(2 * p + 1);
    d.Step(2 * p);
  }
  EXPECT_EQ(d.HalfTrack(), 80) << "held at the last half track";
  EXPECT_EQ(d.Register(DiskIIDrive::kTrackOffset), 34u * 6656) << "capped at track 34";
  for (int i = 0; i < 200; ++i) {
    const int p = (3 - i % 4 + 4) % 4;
    d.Step(2 * p + 1);
    d.Step(2 * p);
  }
  EXPECT_EQ(d.HalfTrack(), 0);
}

TEST(DiskIIDrive, NibbleLatch) {
  memory::MemoryMap mm;
  DiskIIDrive d(nullptr, mm, 0, 0);
  EXPECT_EQ(d.ReadLatch(), 0xFF) << "no image";
  std::vector<std::uint8_t> nib(disk::kNibbleDiskBytes);
  for (size_t i = 0; i < nib.size(); ++i) nib[i] = static_cast<std::uint8_t>(0x80 | i);
  ASSERT_TRUE(d.InsertDiskBin(nib, "x.nib"));
  EXPECT_TRUE(d.UseNib());
  Motor(mm, true);
  d.SetLatchValue(0);
  std::vector<int> got;
  for (int i = 0; i < 32; ++i) got.push_back(d.ReadLatch());
  // Every sixteenth read shows a byte that is not ready and does not move on.
  int next = 0;
  for (int i = 0; i < 32; ++i) {
    if ((i + 2) % 16 == 0) {  // the read without an image counted too
      EXPECT_EQ(got[static_cast<size_t>(i)], 0x7F) << i;
    } else {
      EXPECT_EQ(got[static_cast<size_t>(i)], 0x80 | next++) << i;
    }
  }
}

TEST(DiskIIDrive, LongZeroRunsReadAsRandomBits) {
  memory::MemoryMap mm;
  DiskIIDrive d(nullptr, mm, 0, 0);
  ASSERT_TRUE(d.InsertDisk(""));  // a blank disk: no 1 bits at all
  int ones = 0;
  for (int i = 0; i < 3; ++i) EXPECT_EQ(d.ReadBit(), 0) << "three zeros read as zeros";
  for (int i = 0; i < 20000; ++i) ones += d.ReadBit();
  EXPECT_GT(ones, 20000 * 0.20);
  EXPECT_LT(ones, 20000 * 0.30);
}

TEST(DiskIICard, StateRecordRearmsTheMotor) {
  memory::MemoryMap mm;
  Slot e(&mm);
  IOCardDiskII card(mm, 0, e, nullptr);
  card.Init(6);
  Motor(mm, true);
  mm.WriteInterpreterMemory(0, memory::ODiskIIController + IOCardDiskII::kPendingWrite, 0xD5);
  card.Increment(12345);
  const auto record = card.ToBytes();
  ASSERT_EQ(record.size(), 15u);
  EXPECT_EQ(record[0], 0xD5);
  EXPECT_EQ(record[6], 1);

  IOCardDiskII other(mm, 0, e, nullptr);
  Motor(mm, false);
  other.FromBytes({record.begin(), record.end()});
  EXPECT_EQ(other.CurrentCycles(), 12345);
  EXPECT_NE(other.Register(IOCardDiskII::kMotor), 0u);
  other.Increment(IOCardDiskII::kMotorOffDelay);
  EXPECT_NE(other.Register(IOCardDiskII::kMotor), 0u) << "runs to its deadline";
  other.Increment(2);
  EXPECT_EQ(other.Register(IOCardDiskII::kMotor), 0u);
  const auto now = other.CurrentCycles();
  EXPECT_FALSE(other.FromBytes({1, 2, 3}));  // too short to be a record: ignored
  EXPECT_EQ(other.CurrentCycles(), now);
}

// Two recordings played in turn into one card: the second's count lies
// anywhere, and the first left the motor's timers armed.
TEST(DiskIICard, StateRecordsFromFilesAreBoundedAndKeepTheTimers) {
  memory::MemoryMap mm;
  Slot e(&mm);
  IOCardDiskII card(mm, 0, e, nullptr);
  card.Init(6);
  Motor(mm, true);
  card.Increment(1000);
  auto record = card.ToBytes();
  auto withCount = [&](std::uint64_t c) {
    std::vector<std::uint8_t> v(record.begin(), record.end());
    for (int i = 0; i < 8; ++i) v[7 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(c >> (8 * i));
    return v;
  };
  for (std::uint64_t bad : {std::uint64_t{1} << 63, ~std::uint64_t{0}, std::uint64_t(IOCardDiskII::kMaxStateCycles) + 1}) {
    EXPECT_FALSE(card.FromBytes(withCount(bad))) << bad;
    EXPECT_EQ(card.CurrentCycles(), 1000);
    EXPECT_GT(card.ClockSlack(), 0);
  }
  // Far back and far ahead, within bounds: the armed deadlines move with
  // the count, and the slack is what they have left.
  ASSERT_EQ(record[6], 1);
  ASSERT_TRUE(card.FromBytes(withCount(5)));  // the motor turns: its timers are armed
  record[6] = 0;                              // the later records leave them running
  for (std::uint64_t c : {std::uint64_t(IOCardDiskII::kMaxStateCycles), std::uint64_t{7}, std::uint64_t{0}}) {
    ASSERT_TRUE(card.FromBytes(withCount(c)));
    EXPECT_EQ(card.CurrentCycles(), static_cast<std::int64_t>(c));
    const std::int64_t slack = card.ClockSlack();
    EXPECT_GT(slack, 0);
    EXPECT_LE(slack, IOCardDiskII::kMotorOffDelay + 1);
  }
}

// Requests sent over the bus wait for the card's clock; carried at once,
// the drives and the slot's record of its disks show them before the CPU
// runs again.
TEST(DiskIICard, PostedRequestsCarriedAtOnce) {
  memory::MemoryMap mm;
  Slot e(&mm);
  IOCardDiskII card(mm, 0, e, nullptr);
  card.Init(6);
  settings::Disk0Path[0].Set("");
  settings::Disk1Path[0].Set("");
  namespace sb = servicebus;
  EXPECT_TRUE(sb::SendServiceBusMessage(0, sb::DiskIIInsertBytes,
                                        sb::DiskTargetBytes{1, "/x.dsk", std::vector<std::uint8_t>(143360)})
                  .second);
  EXPECT_EQ(settings::Disk1Path[0].Get(), "") << "waits for the clock";
  card.CarryPosted();
  EXPECT_EQ(settings::Disk1Path[0].Get(), "/x.dsk");
  sb::SendServiceBusMessage(0, sb::DiskIISwap, std::string("Disk swap"));
  card.CarryPosted();
  card.CarryPosted();  // nothing left: no second swap
  EXPECT_EQ(settings::Disk0Path[0].Get(), "/x.dsk");
  EXPECT_EQ(settings::Disk1Path[0].Get(), "");
  card.Done(6);
  settings::Disk0Path[0].Set("");
}

// An insert that yields no disk (a file that cannot be read, bytes that
// are no image) leaves the drive empty, and the slot's record of its disks
// names none: it does not claim the disk the user asked for.
TEST(DiskIICard, InsertThatYieldsNoDiskNamesNone) {
  memory::MemoryMap mm;
  Slot e(&mm);
  IOCardDiskII card(mm, 0, e, nullptr);
  card.Init(6);
  namespace sb = servicebus;
  const struct {
    int kind;
    std::any payload;
  } cases[] = {
      {sb::DiskIIInsertFilename, sb::DiskTargetString{0, "/no/such/disk.dsk"}},
      {sb::DiskIIInsertBytes, sb::DiskTargetBytes{0, "/tiny.dsk", std::vector<std::uint8_t>(7)}},
      {sb::DiskIIInsertBytes, sb::DiskTargetBytes{0, "/bad.nib", std::vector<std::uint8_t>(100)}},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(card.InsertHelperBin(0, std::vector<std::uint8_t>(143360), "/old.dsk"));
    settings::Disk0Path[0].Set("/old.dsk");
    sb::SendServiceBusMessage(0, c.kind, c.payload);
    card.CarryPosted();
    EXPECT_EQ(settings::Disk0Path[0].Get(), "") << c.kind;
    EXPECT_EQ(card.GetDisk(0), nullptr) << c.kind;
    EXPECT_EQ(card.GetDiskNib(0), nullptr) << c.kind;
  }
  card.Done(6);
}

// A write-protected disk keeps its bits: in write mode the sequencer
// writes nothing while the drive senses protection (the image is not even
// marked changed), the drive refuses a bit written anyway, and so does the
// image a byte.
TEST(DiskIICard, WriteProtectedDiskKeepsItsBits) {
  for (bool protect : {false, true}) {
    SCOPED_TRACE(protect ? "write-protected" : "writable");
    memory::MemoryMap mm;
    Slot e(&mm);
    IOCardDiskII card(mm, 0, e, nullptr);
    card.Init(6);
    auto dsk = disk::NewDSKWrapperBin(nullptr, disk::DSKContainer(143360), "x.dsk").value();
    card.SetDisk(0, woz::CreateWOZFromDSK(dsk));
    card.SetWriteProtected(0, protect);
    const auto image = card.GetDisk(0);
    const auto before = image->GetData()->Bytes();
    Word v = 0;
    card.HandleIO(9, &v, IOT_READ);   // motor on
    card.HandleIO(13, &v, IOT_READ);  // Q6 high: load
    v = 0xFF;
    card.HandleIO(15, &v, IOT_WRITE);  // Q7 high: write mode, $FF pending
    card.Increment(20000);             // the sequencer loads and writes $FF
    card.HandleIO(13, &v, IOT_READ);   // brings the sequencer up to date
    EXPECT_EQ(image->IsModified(), !protect);
    EXPECT_EQ(image->GetData()->Bytes() == before, protect);
    if (protect) {
      for (int i = 0; i < 64; ++i) card.Drive(0).WriteBit(i & 1);
      EXPECT_EQ(image->GetData()->Bytes(), before) << "the drive refuses the bits";
      EXPECT_FALSE(image->IsModified());
      for (int i = 0; i < 64; ++i) image->WriteByte(i, static_cast<std::uint8_t>(i));
      EXPECT_EQ(image->GetData()->Bytes(), before) << "the image refuses the bytes";
    }
  }
}

// The latch a program reads does not depend on how the card's clock is
// sliced: read after every cycle (the sequencer a cycle at a time) or after
// runs of 1 to 40 cycles (whole bit cells and the rest of one), the same
// disk gives the same byte at the same cycle.
TEST(DiskIICard, LatchTheSameHoweverTheClockIsSliced) {
  disk::DSKContainer bytes(143360);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 29 + i / 256);
  struct Reader {
    memory::MemoryMap mm;
    Slot e{&mm};
    IOCardDiskII card{mm, 0, e, nullptr};
    Word Read() {
      Word v = 0;
      card.HandleIO(12, &v, IOT_READ);  // Q6 low: the data latch
      return v;
    }
  };
  Reader fine, sliced;
  for (Reader* r : {&fine, &sliced}) {
    r->card.Init(6);
    auto dsk = disk::NewDSKWrapperBin(nullptr, bytes, "x.dsk").value();
    r->card.SetDisk(0, woz::CreateWOZFromDSK(dsk));
    Word v = 0;
    r->card.HandleIO(9, &v, IOT_READ);   // motor on
    r->card.HandleIO(14, &v, IOT_READ);  // Q7 low: read mode
    r->Read();
  }
  constexpr int kCycles = 40000;
  std::vector<Word> latch;
  int nibbles = 0;
  for (int c = 0; c < kCycles; ++c) {
    fine.card.Increment(1);
    latch.push_back(fine.Read());
    if (latch.back() >= 0x80 && (c == 0 || latch[latch.size() - 2] < 0x80)) ++nibbles;
  }
  EXPECT_GT(nibbles, 1000) << "the disk is read";
  int at = 0;
  for (int i = 0;; ++i) {
    const int slice = 1 + (i * 7) % 40;
    if (at + slice > kCycles) break;
    sliced.card.Increment(slice);
    at += slice;
    ASSERT_EQ(sliced.Read(), latch[static_cast<size_t>(at - 1)]) << "cycle " << at;
  }
}

// A long read, polled as a program does and at odd moments, against the
// sequencer stepped a cycle at a time over the same track's bits: the
// card's runs, its read path included (made once a track has been read a
// while), give the same latch at every read.
TEST(DiskIICard, LongReadMatchesTheSequencerSteppedByHand) {
  disk::DSKContainer bytes(143360);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 31 + i / 256);
  memory::MemoryMap mm;
  Slot e{&mm};
  IOCardDiskII card{mm, 0, e, nullptr};
  card.Init(6);
  auto dsk = disk::NewDSKWrapperBin(nullptr, bytes, "x.dsk").value();
  card.SetDisk(0, woz::CreateWOZFromDSK(dsk));
  Word v = 0;
  card.HandleIO(9, &v, IOT_READ);   // motor on
  card.HandleIO(14, &v, IOT_READ);  // Q7 low: read mode
  card.HandleIO(12, &v, IOT_READ);
  DiskIIDrive& drive = card.Drive(0);
  ASSERT_TRUE(drive.BitsReady());
  const std::uint8_t* bits = drive.TrackBits();
  const std::uint32_t count = drive.TrackBitCount();
  // Reading by hand: two sequencer cycles a CPU cycle, a bit every eight.
  unsigned S = 0, D = 0, c = 0, pulse = 0;
  std::uint32_t p = 0;
  int zeros = 0;
  auto cycle = [&] {
    for (int k = 0; k < 2; ++k) {
      if (c == 1) pulse = 0;
      if (c == 7) {
        pulse = (bits[p / 8] >> (7 - p % 8)) & 1;
        p = (p + 1) % count;
        zeros = pulse ? 0 : zeros + 1;
        ASSERT_LE(zeros, 3) << "a quiet stretch would read noise";
      }
      c = (c + 1) & 7;
      lss::ReadStep(S, D, pulse);
    }
  };
  // Polls of a seven-cycle loop, with now and then a pause of up to a few
  // bit cells, over more than two revolutions.
  int nibbles = 0;
  Word last = 0;
  for (int i = 0; i < 120000; ++i) {
    const int slice = i % 97 == 0 ? 1 + (i / 97) % 64 : (i % 5 == 0 ? 16 : 7);
    for (int k = 0; k < slice; ++k) cycle();
    card.Increment(slice);
    card.HandleIO(12, &v, IOT_READ);
    ASSERT_EQ(v, D) << "read " << i;
    if (v >= 0x80 && last < 0x80) ++nibbles;
    last = v;
  }
  EXPECT_GT(nibbles, 20000) << "the disk is read";
  EXPECT_EQ(drive.Register(DiskIIDrive::kBitPtr), p) << "the drive's place";
}

TEST(SmartPortBlockDevice, BlocksAndRefusals) {
  EXPECT_EQ(NewSmartPortBlockDevice({'2', 'I', 'M', 'x'}, "a").error().message(),
            "Bad magic: not a 2MG file");
  EXPECT_TRUE(NewSmartPortBlockDevice({'2', 'I', 'M', 'G', 0, 0}, "a").error().failed())
      << "a header too short";

  // Headerless: the volume directory says 10 blocks, the file holds 3.
  std::vector<std::uint8_t> po(3 * 512, 0);
  po[2 * 512 + 41] = 10;
  auto d = NewSmartPortBlockDeviceNoHeader(po, "a.po");
  EXPECT_EQ(d->BlockCount, 10);
  EXPECT_EQ(d->StatusBlocks(), 3);
  EXPECT_EQ(d->GetRawBlock(7).value(), std::vector<std::uint8_t>(512, 0)) << "past the file";
  EXPECT_EQ(d->GetRawBlock(10).error().message(), "Invalid block reference 10");
  EXPECT_EQ(d->GetRawBlock(-1).error().message(), "Invalid block reference -1");
  const std::vector<std::uint8_t> ones(512, 1);
  ASSERT_FALSE(d->SetRawBlock(6, ones).failed());
  EXPECT_EQ(d->Data.size(), 7u * 512) << "grown with zero blocks";
  EXPECT_TRUE(d->Updated);
  EXPECT_EQ(d->GetRawBlock(6).value(), ones);
  EXPECT_EQ(d->SetRawBlock(1, std::vector<std::uint8_t>(100)).message(), "Invalid block size");

  std::vector<std::uint8_t> img(64 + 4 * 512, 0);
  img[0] = '2', img[1] = 'I', img[2] = 'M', img[3] = 'G';
  img[19] = 0x80;  // locked
  img[20] = 4;
  img[24] = 64;
  auto locked = NewSmartPortBlockDevice(img, "l.2mg").value();
  EXPECT_TRUE(locked->Locked());
  EXPECT_EQ(locked->SetRawBlock(1, ones).message(), "Device is read-only");
  EXPECT_FALSE(locked->Updated);
}

TEST(SmartPortName, Normalised) {
  EXPECT_EQ(SmartPortName("appleii//disks/x.2mg/"), "/appleii/disks/x.2mg");
  EXPECT_EQ(SmartPortName("local:/home/u//x.po"), "local:/home/u/x.po");
}

}  // namespace
}  // namespace ambrel::apple2
