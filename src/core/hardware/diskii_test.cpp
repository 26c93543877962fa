// The Disk II card in a machine built from the shipped profile: booting
// through the stand-in ROM's slot scan and our boot PROM, the sequencer as
// a program sees it, writing, write-back and requests from other threads.
#include <gtest/gtest.h>

#include <zlib.h>

#include <atomic>
#include <random>
#include <sstream>
#include <thread>

#include "assets/assets.h"
#include "core/hardware/apple2/woz/woz.h"
#include "core/hardware/disk_rig_test.h"
#include "core/hardware/servicebus/servicebus.h"
#include "disk/diskimage.h"
#include "files/files.h"
#include "files/hostpaths.h"

namespace ambrel::hardware {
namespace {

using testing::Bytes;
using testing::DiskRig;
using testing::kSecond;

void InsertBytes(const std::string& name, const Bytes& bytes, int drive = 0) {
  servicebus::SendServiceBusMessage(0, servicebus::DiskIIInsertBytes,
                                    servicebus::DiskTargetBytes{drive, name, bytes});
}

// Boots from reset and checks what the boot sector reports: both entries
// with X = $60, the sectors where the PROM put them, within 3 seconds.
void ExpectBoots(DiskRig& rig) {
  ASSERT_TRUE(rig.RunUntil([&] { return rig.Line(6) == "READ OK"; }, 3 * kSecond))
      << rig.Line(5) << " / " << rig.Line(6);
  EXPECT_EQ(rig.Line(5), "BOOT OK");
  EXPECT_EQ(rig.Peek(0x280), 0x60) << "X at the first entry";
  EXPECT_EQ(rig.Peek(0x281), 0x60) << "X at the second entry";
  const Bytes boot = testing::BootDisk();
  for (int i = 0; i < 256; ++i) ASSERT_EQ(rig.Peek(0x800 + i), boot[static_cast<size_t>(i)]) << i;
  const Bytes five = testing::Pattern(5);
  for (int i = 0; i < 256; ++i) ASSERT_EQ(rig.Peek(0x2000 + i), five[static_cast<size_t>(i)]) << i;
}

std::filesystem::path Scratch(const std::string& name) {
  auto dir = testing::TestHome() / "scratch";
  std::filesystem::create_directories(dir);
  return dir / name;
}

TEST(DiskIIPROM, PagesCarryTheBootSignature) {
  // The reset scan's signature, and $CnFF: 0 for 16 sectors, $FF for 13.
  for (const auto& [name, id] : {std::pair{"data/diskii_aw.rom", 0x00}, {"data/diskii_13s.rom", 0xFF}}) {
    const Bytes rom = assets::Asset(name).value();
    ASSERT_EQ(rom.size(), 256u) << name;
    EXPECT_EQ((Bytes{rom[1], rom[3], rom[5], rom[7]}), (Bytes{0x20, 0x00, 0x03, 0x3C})) << name;
    EXPECT_EQ(rom[255], id) << name;
  }
}

TEST(DiskIIPROM, ThirteenSectorPageSaysSo) {
  settings::DiskII13Sector[0].store(true);
  DiskRig rig;
  settings::DiskII13Sector[0].store(false);
  rig.ColdStart();
  EXPECT_TRUE(rig.RunUntil(
      [&] {
        for (int r = 0; r < 24; ++r)
          if (rig.Line(r) == "13-SECTOR BOOT NEEDS YOUR OWN BOOT ROM") return true;
        return false;
      },
      2 * kSecond));
}

TEST(DiskIIBoot, SectorImageAsBitStream) {
  DiskRig rig;
  InsertBytes("boot.dsk", testing::BootDisk());
  rig.ColdStart();
  ExpectBoots(rig);
  EXPECT_TRUE(rig.DiskII().GetDisk(0)) << "converted to a bit-stream image";
}

TEST(DiskIIBoot, SectorImageAsNibbles) {
  DiskRig rig;
  settings::NoDSKWOZ.store(true);
  InsertBytes("boot.dsk", testing::BootDisk());
  rig.ColdStart();
  ExpectBoots(rig);
  EXPECT_TRUE(rig.DiskII().GetDiskNib(0)) << "kept as nibbles";
}

TEST(DiskIIBoot, WOZFilesWrittenIndependently) {
  const auto dsk = Scratch("boot.dsk");
  testing::WriteHostFile(dsk, testing::BootDisk());
  for (const std::string version : {"1", "2"}) {
    SCOPED_TRACE("WOZ " + version);
    const auto woz = Scratch("boot" + version + ".woz");
    if (version == "1") {
      testing::RunWoz({"make1", dsk.string(), woz.string()});
    } else {
      testing::RunWoz({"make2", dsk.string(), woz.string(), "32"});
    }
    DiskRig rig;
    InsertBytes("boot.woz", testing::ReadHostFile(woz));
    rig.ColdStart();
    ExpectBoots(rig);
  }
}

TEST(DiskIIBoot, FromTheHeadLeftFarOut) {
  DiskRig rig;
  auto& card = rig.DiskII();
  ASSERT_TRUE(card.InsertHelperBin(0, testing::BootDisk(), "boot.dsk"));
  // Move the head to quarter track 150 as the magnets would: from 151 with
  // phase 3 on, the motor running.
  auto& drive = card.Drive(0);
  drive.SetQuarterTrack(151);
  drive.UpdatePhaseControl(7);
  drive.SetDriveOn(true);
  drive.StepQ();
  drive.UpdatePhaseControl(6);
  drive.SetDriveOn(false);
  ASSERT_EQ(drive.QuarterTrack(), 150);
  rig.ColdStart();
  ExpectBoots(rig);
  EXPECT_EQ(drive.QuarterTrack(), 0);
}

// ---- the machine's card, found through its I/O chip

TEST(DiskIIMachine, PackageFunctionsFindTheCardAndInsertImages) {
  DiskRig rig;
  auto& card = rig.DiskII();
  EXPECT_EQ(apple2::FindDiskII(rig.slot), &card);
  EXPECT_FALSE(apple2::GetDisk(rig.slot, 0));
  EXPECT_FALSE(apple2::GetDiskNib(rig.slot, 0));

  // The disk it replaces is not written back.
  const auto replaced = testing::TestHome() / "Documents/Ambrel/replaced.woz";
  ASSERT_TRUE(card.InsertHelperBin(0, testing::BootDisk(), "local:" + replaced.string()));
  card.GetDisk(0)->SetModified(true);
  struct Case {
    const char* what;
    bool nibbles;
    int drive;
    bool locked, woz;
  };
  for (const Case c : {Case{"as nibbles, locked", true, 0, true, false},
                       Case{"drive 3", false, 2, false, false},
                       Case{"as a bit stream, locked", false, 0, true, true},
                       Case{"as a bit stream", false, 0, false, true}}) {
    SCOPED_TRACE(c.what);
    settings::NoDSKWOZ.store(c.nibbles);
    rig.Peek(0xC0EB);  // drive 2 selected
    EXPECT_EQ(apple2::DiskInsertBin(rig.slot, c.drive, testing::BootDisk(), "virtual#0", c.locked),
              c.woz);
    if (c.drive > 1) continue;
    EXPECT_EQ(card.Register(apple2::IOCardDiskII::kCurrent), 0u) << "registers reset";
    EXPECT_EQ(apple2::GetDisk(rig.slot, 0) != nullptr, c.woz);
    EXPECT_EQ(apple2::GetDiskNib(rig.slot, 0) != nullptr, c.nibbles);
    EXPECT_EQ(apple2::GetDisk(rig.slot, 0), card.GetDisk(0));
    EXPECT_EQ(card.Drive(0).IsWriteProtected(), c.locked);
    const auto [answers, handled] =
        servicebus::SendServiceBusMessage(0, servicebus::DiskIIQueryWriteProtect, 0);
    ASSERT_TRUE(handled && !answers.empty());
    EXPECT_EQ(std::any_cast<bool>(answers[0].Payload), c.locked) << "the query's copy";
  }
  settings::NoDSKWOZ.store(false);
  EXPECT_FALSE(std::filesystem::exists(replaced));
  rig.ColdStart();
  ExpectBoots(rig);
  // The toggle request, carried out on the machine's task once the motor
  // has stopped.
  servicebus::SendServiceBusMessage(0, servicebus::DiskIIToggleWriteProtect, 0);
  rig.Run(apple2::IOCardDiskII::kMotorOffDelay + 1000);
  EXPECT_TRUE(card.Drive(0).IsWriteProtected());

  // A slot without a machine has no card.
  memory::MemoryMap bare;
  testsupport::SlotHandle none(&bare, 0);
  EXPECT_EQ(apple2::FindDiskII(none), nullptr);
  EXPECT_FALSE(apple2::DiskInsertBin(none, 0, testing::BootDisk(), "x.dsk"));
  EXPECT_FALSE(apple2::GetDisk(none, 0));
}

// A request made for the user (a command, the menu, the file manager, the
// swap key) acts at once, with no machine cycle run: one only posted waits
// for the machine's code.
TEST(DiskIIMachine, RequestsForTheUserActAtOnce) {
  DiskRig rig;
  apple2::IOCardDiskII& card = rig.DiskII();
  auto held = [&](int drive) { return card.GetDisk(drive) != nullptr || card.GetDiskNib(drive) != nullptr; };
  servicebus::SendServiceBusMessage(0, servicebus::DiskIIInsertBytes,
                                    servicebus::DiskTargetBytes{1, "posted.dsk", testing::BootDisk()});
  EXPECT_FALSE(held(1)) << "posted, not yet carried";
  EXPECT_TRUE(apple2::RequestDrives(rig.slot, servicebus::DiskIISwap, std::string("Disk swap")));
  EXPECT_TRUE(held(0)) << "the posted disk, then the swap, carried at once";
  EXPECT_FALSE(held(1));
  EXPECT_TRUE(apple2::RequestDrives(rig.slot, servicebus::DiskIIEject, 0));
  EXPECT_FALSE(held(0));

  // A slot with no drives takes none.
  memory::MemoryMap bare;
  testsupport::SlotHandle none(&bare, 9);
  EXPECT_FALSE(apple2::RequestDrives(none, servicebus::DiskIISwap, std::string("Disk swap")));
}

// The SmartPort card's media and the Disk II's write protection, asked for
// the user the same way, act at once too: the slot's record of its disks
// and the protection's answer show them with no machine cycle run.
TEST(DiskIIMachine, SmartPortAndProtectionRequestsActAtOnce) {
  DiskRig rig;
  apple2::IOCardSmartPort& port = rig.SmartPort();
  const int slot = rig.slot.GetMemIndex();
  auto& path = settings::SmartPortPath[static_cast<std::size_t>(slot)];
  path.Set("");
  EXPECT_TRUE(apple2::RequestDrives(rig.slot, servicebus::SmartPortInsertBytes,
                                    servicebus::DiskTargetBytes{2, "/hd.po", Bytes(143360)}));
  ASSERT_NE(port.Device(), nullptr);
  EXPECT_EQ(port.Device()->Filename, "/hd.po");
  EXPECT_EQ(path.Get(), "/hd.po");
  EXPECT_TRUE(apple2::RequestDrives(rig.slot, servicebus::SmartPortEject, 0));
  EXPECT_EQ(port.Device(), nullptr);
  EXPECT_EQ(path.Get(), "");

  apple2::IOCardDiskII& card = rig.DiskII();
  ASSERT_TRUE(card.InsertHelperBin(0, testing::BootDisk(), "boot.dsk"));
  auto protectedNow = [] {
    const auto answers = servicebus::SendServiceBusMessage(0, servicebus::DiskIIQueryWriteProtect, 0).first;
    return !answers.empty() && std::any_cast<bool>(answers.front().Payload);
  };
  const bool before = protectedNow();
  EXPECT_TRUE(apple2::RequestDrives(rig.slot, servicebus::DiskIIToggleWriteProtect, 0));
  EXPECT_NE(protectedNow(), before);
  EXPECT_NE(card.Drive(0).IsWriteProtected(), before);
}

// ---- the sequencer as a program sees it

// LDX #$60, drive 1, motor on, read mode, then the 7-cycle loop
// LDA $C0EC / BPL collecting 256 nibbles at $2000.
Bytes CollectLoop() {
  return {0xA2, 0x60, 0xAD, 0xEA, 0xC0, 0xAD, 0xE9, 0xC0, 0xAD, 0xEE, 0xC0, 0xA0, 0x00,
          0xAD, 0xEC, 0xC0, 0x10, 0xFB, 0x99, 0x00, 0x20, 0xC8, 0xD0, 0xF5, 0x4C, 0x18, 0x03};
}

// Runs of $FF collapse to one: a fast loop may see a sync byte twice.
std::vector<int> Collapse(const std::vector<int>& in) {
  std::vector<int> out;
  for (int v : in)
    if (out.empty() || v != 0xFF || out.back() != 0xFF) out.push_back(v);
  return out;
}

TEST(DiskIISequencer, SevenCycleLoopCollectsThePredictedNibbles) {
  std::mt19937 rng(1234);
  Bytes dsk(143360);
  for (auto& b : dsk) b = static_cast<std::uint8_t>(rng());
  const auto dskPath = Scratch("random.dsk"), wozPath = Scratch("random.woz");
  testing::WriteHostFile(dskPath, dsk);
  testing::RunWoz({"make1", dskPath.string(), wozPath.string()});
  const Bytes woz = testing::ReadHostFile(wozPath);
  for (int trial = 0; trial < 10; ++trial) {
    SCOPED_TRACE(trial);
    DiskRig rig;
    auto& card = rig.DiskII();
    ASSERT_TRUE(card.InsertHelperBin(0, woz, "random.woz"));
    rig.PowerOn();
    const int start = static_cast<int>(rng() % 50000);
    card.Drive(0).SetBitPtr(start);
    rig.mm->WriteInterpreterMemory(0, memory::ODiskIIController + apple2::IOCardDiskII::kClock,
                                   rng() % 8);
    rig.Start(0x300, CollectLoop());
    ASSERT_TRUE(rig.RunUntil([&] { return rig.CPU().PC == 0x318; }, kSecond));
    std::vector<int> got;
    for (int i = 0; i < 256; ++i) got.push_back(rig.Peek(0x2000 + i));
    std::vector<int> want;
    std::istringstream in(testing::RunWoz({"nibbles", wozPath.string(), "0", "600",
                                           std::to_string(start)}));
    for (std::string hex; in >> hex;) want.push_back(std::stoi(hex, nullptr, 16));
    // The first nibbles may be cut by the random start; from the fourth on
    // the loop is in step with the disk.
    const auto g = Collapse(std::vector<int>(got.begin() + 3, got.end()));
    const auto w = Collapse(want);
    auto at = std::search(w.begin(), w.end(), g.begin(), g.end());
    EXPECT_NE(at, w.end()) << "the collected nibbles are not a run of the track's";
  }
}

TEST(DiskIISequencer, RunsAtTheImagesBitTiming) {
  const auto dsk = Scratch("fast.dsk"), woz = Scratch("fast.woz");
  testing::WriteHostFile(dsk, testing::BootDisk());
  testing::RunWoz({"make2", dsk.string(), woz.string(), "28"});
  DiskRig rig;
  auto& card = rig.DiskII();
  const Bytes file = testing::ReadHostFile(woz);
  ASSERT_TRUE(card.InsertHelperBin(0, file, "fast.woz"));
  // The bit count of the first TRK entry (TRKS data starts at 256).
  const std::uint32_t bits = file[260] | file[261] << 8 | file[262] << 16;
  EXPECT_EQ(card.GetDisk(0)->Load525QTrack(0).bitCount, bits);
  rig.PowerOn();
  rig.Start(0x300, CollectLoop());
  ASSERT_TRUE(rig.RunUntil([&] { return rig.CPU().PC == 0x318; }, kSecond));
  EXPECT_DOUBLE_EQ(card.SequencerRatio(), 64.0 / 28);
}

TEST(DiskIISequencer, SensesWriteProtection) {
  for (const bool on : {false, true}) {
    DiskRig rig;
    auto& card = rig.DiskII();
    ASSERT_TRUE(card.InsertHelperBin(0, testing::BootDisk(), "boot.dsk"));
    card.GetDisk(0)->SetWriteProtected(on);
    rig.PowerOn();
    // LDX #$60, motor on, LDA $C08D,X, LDA $C08E,X, STA $2000, JMP *.
    rig.Start(0x300, {0xA2, 0x60, 0xBD, 0x89, 0xC0, 0xBD, 0x8D, 0xC0, 0xBD, 0x8E, 0xC0, 0x8D,
                      0x00, 0x20, 0x4C, 0x0E, 0x03});
    ASSERT_TRUE(rig.RunUntil([&] { return rig.CPU().PC == 0x30E; }, kSecond));
    EXPECT_EQ(rig.Peek(0x2000) & 0x80, on ? 0x80 : 0x00) << "protected " << on;
  }
}

// ---- writing

// Straight-line 6502 code that writes the nibbles at the DOS cadence:
// STA $C08D,X / ORA $C08C,X every 32 cycles, every 40 for sync bytes.
Bytes WriterCode(const std::vector<std::uint8_t>& nibbles, const std::vector<bool>& sync) {
  Bytes c = {0xA2, 0x60, 0xBD, 0x89, 0xC0, 0xBD, 0x8D, 0xC0, 0xBD, 0x8E, 0xC0};
  auto pad = [&c](int cycles) {
    if (cycles % 2) {
      c.insert(c.end(), {0x24, 0x00});  // BIT $00
      cycles -= 3;
    }
    for (; cycles > 0; cycles -= 2) c.push_back(0xEA);
  };
  for (size_t i = 0; i < nibbles.size(); ++i) {
    c.insert(c.end(), {0xA9, nibbles[i]});
    // The first byte turns write mode on; the rest load at Q6 high.
    if (i == 0) {
      c.insert(c.end(), {0x9D, 0x8F, 0xC0});
    } else {
      c.insert(c.end(), {0x9D, 0x8D, 0xC0});
    }
    c.insert(c.end(), {0x1D, 0x8C, 0xC0});
    pad((sync[i] ? 40 : 32) - 11);
  }
  // Read mode, motor off, stop.
  c.insert(c.end(), {0xBD, 0x8E, 0xC0, 0xBD, 0x88, 0xC0});
  const int self = 0x4000 + static_cast<int>(c.size());
  c.insert(c.end(), {0x4C, static_cast<std::uint8_t>(self), static_cast<std::uint8_t>(self >> 8)});
  return c;
}

// Physical sectors 0 and 5 of track 0 of the image, with sync gaps.
void SectorsToWrite(std::vector<std::uint8_t>& nib, std::vector<bool>& sync) {
  auto w = disk::NewDSKWrapperBin(nullptr, testing::BootDisk(), "boot.dsk").value();
  const auto track = w.NibblizeTrack(0);
  auto gap = [&](int n) {
    for (int i = 0; i < n; ++i) {
      nib.push_back(0xFF);
      sync.push_back(true);
    }
  };
  gap(40);
  for (int want : {0, 5}) {
    const auto& t = track.nibbles;
    for (size_t i = 0; i + 9 < t.size(); ++i) {
      if (t[i] != 0xD5 || t[i + 1] != 0xAA || t[i + 2] != 0x96) continue;
      if ((((t[i + 7] << 1) | 1) & t[i + 8]) != want) continue;
      size_t j = i + 14;
      while (!(t[j] == 0xD5 && t[j + 1] == 0xAA && t[j + 2] == 0xAD)) ++j;
      for (size_t k = i; k < j + 3 + 343 + 3; ++k) {
        nib.push_back(t[k]);
        sync.push_back(track.marks[k] == 0xFF);
      }
      break;
    }
    gap(20);
  }
}

std::uint32_t StoredCRC(const Bytes& woz) {
  return woz[8] | woz[9] << 8 | woz[10] << 16 | static_cast<std::uint32_t>(woz[11]) << 24;
}

TEST(DiskIIWrite, WrittenSectorsReadBackAndAreSaved) {
  DiskRig rig;
  servicebus::SendServiceBusMessage(0, servicebus::DiskIIInsertBlank,
                                    servicebus::DiskTargetString{0, "/appleii/blank.dsk"});
  std::vector<std::uint8_t> nib;
  std::vector<bool> sync;
  SectorsToWrite(nib, sync);
  rig.PowerOn();
  rig.Start(0x4000, WriterCode(nib, sync));
  rig.Run(10);  // the blank disk arrives
  ASSERT_TRUE(rig.DiskII().GetDisk(0));
  ASSERT_TRUE(rig.RunUntil([&] { return rig.Peek(rig.CPU().PC) == 0x4C &&
                                        rig.Peek(rig.CPU().PC + 1) == (rig.CPU().PC & 0xFF); },
                           kSecond));
  EXPECT_TRUE(rig.DiskII().GetDisk(0)->IsModified());

  // The motor stops 2,040,968 cycles later; then the disk is saved.
  std::string saved;
  ASSERT_TRUE(rig.RunUntil(
      [&] {
        const auto found = files::CheckPathCI(files::UserDataFolder() + "/mydisks/blank.woz");
        saved = found.path;
        return found.found;
      },
                           apple2::IOCardDiskII::kMotorOffDelay + 100000))
      << settings::Disk0Path[0].Get();
  EXPECT_EQ(settings::Disk0Path[0].Get(), "/local/mydisks/blank.woz");
  const Bytes file = testing::ReadHostFile(saved);
  ASSERT_GT(file.size(), 12u);
  EXPECT_EQ(StoredCRC(file), crc32(0, file.data() + 12, static_cast<uInt>(file.size() - 12)));
  EXPECT_FALSE(rig.DiskII().GetDisk(0)->IsModified());
  EXPECT_EQ(std::filesystem::status(saved).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write |
                std::filesystem::perms::group_read | std::filesystem::perms::others_read);

  // The saved file boots through our PROM (the other rig's card is still
  // on the bus, so the disk goes in directly).
  DiskRig again;
  ASSERT_TRUE(again.DiskII().InsertHelperBin(0, file, "blank.woz"));
  again.ColdStart();
  ExpectBoots(again);
}

// A protected disk stays as it was: the DOS writer's nibbles change neither
// the image nor, once the motor has stopped, the host file it came from. The
// writable disk beside it shows the same program does write and save.
TEST(DiskIIWrite, ProtectedDiskIsNeitherChangedNorSaved) {
  const auto dsk = Scratch("protect.dsk");
  testing::WriteHostFile(dsk, testing::BootDisk());
  std::vector<std::uint8_t> nib;
  std::vector<bool> sync;
  SectorsToWrite(nib, sync);
  for (const bool protect : {false, true}) {
    SCOPED_TRACE(protect ? "write-protected" : "writable");
    const auto folder = testing::TestHome() / (protect ? "Documents/Ambrel/locked" : "Documents/Ambrel/open");
    const auto host = folder / "disk.woz";
    std::filesystem::create_directories(folder);
    testing::RunWoz({"make1", dsk.string(), host.string()});
    const Bytes original = testing::ReadHostFile(host);
    ASSERT_GT(original.size(), 256u);
    DiskRig rig;
    auto& card = rig.DiskII();
    ASSERT_TRUE(card.InsertHelperBin(0, original, "local:" + host.string()));
    card.SetWriteProtected(0, protect);
    ASSERT_EQ(card.Drive(0).IsWriteProtected(), protect);
    const auto image = card.GetDisk(0);
    const Bytes before = image->GetData()->Bytes();
    rig.PowerOn();
    rig.Start(0x4000, WriterCode(nib, sync));
    ASSERT_TRUE(rig.RunUntil([&] { return rig.Peek(rig.CPU().PC) == 0x4C &&
                                          rig.Peek(rig.CPU().PC + 1) == (rig.CPU().PC & 0xFF); },
                             kSecond));
    EXPECT_EQ(image->IsModified(), !protect);
    EXPECT_EQ(image->GetData()->Bytes() == before, protect);
    // Past the motor's stop, when a changed disk goes back to its file.
    rig.Run(apple2::IOCardDiskII::kMotorOffDelay + 100000);
    card.CheckUpdate();
    std::vector<std::filesystem::path> files;
    for (const auto& e : std::filesystem::directory_iterator(folder)) files.push_back(e.path());
    ASSERT_EQ(files.size(), 1u) << "no other image was made";
    EXPECT_EQ(files[0], host);
    EXPECT_EQ(testing::ReadHostFile(host) == original, protect);
  }
}

TEST(DiskIIWrite, FailedWriteBackIsReportedAndRetried) {
  DiskRig rig;
  auto& card = rig.DiskII();
  std::vector<std::string> notes;
  card.SetNotice([&](const std::string& s) { notes.push_back(s); });
  // A host path outside the user folder is refused.
  ASSERT_TRUE(card.InsertHelperBin(0, testing::BootDisk(), "local:/tmp/outside.woz"));
  card.GetDisk(0)->SetModified(true);
  card.CheckUpdate();
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_NE(notes[0].find("Write of disk image failed"), std::string::npos) << notes[0];
  EXPECT_TRUE(card.GetDisk(0)->IsModified()) << "kept for the next write-back";
  EXPECT_FALSE(std::filesystem::exists("/tmp/outside.woz"));
  // Inside the user folder the next write-back succeeds.
  const auto inside = testing::TestHome() / "Documents/Ambrel/inside.woz";
  std::filesystem::create_directories(inside.parent_path());
  settings::Disk0Path[0].Set("local:" + inside.string());
  card.CheckUpdate();
  EXPECT_EQ(notes.size(), 1u);
  EXPECT_FALSE(card.GetDisk(0)->IsModified());
  EXPECT_TRUE(std::filesystem::exists(inside));
}

// ---- motor

TEST(DiskIIMotor, StopsLateAndALongPauseCostsNothing) {
  DiskRig rig;
  auto& card = rig.DiskII();
  ASSERT_TRUE(card.InsertHelperBin(0, testing::BootDisk(), "boot.dsk"));
  rig.PowerOn();
  auto motor = [&] { return card.Register(apple2::IOCardDiskII::kMotor); };
  // LDA $C0E9, LDA $C0E8, JMP *.
  rig.Start(0x300, {0xAD, 0xE9, 0xC0, 0xAD, 0xE8, 0xC0, 0x4C, 0x06, 0x03});
  rig.Run(20);
  EXPECT_NE(motor(), 0u);
  rig.Run(apple2::IOCardDiskII::kMotorOffDelay - 1000);
  EXPECT_NE(motor(), 0u) << "still running";
  rig.Run(2000);
  EXPECT_EQ(motor(), 0u);
  // A minute idle, then the motor again: the sequencer does not work off
  // the pause (the bit pointer moves by about the new cycles only).
  rig.Run(60 * kSecond / 50);
  const auto before = card.Drive(0).Register(apple2::DiskIIDrive::kBitPtr);
  rig.Start(0x300, {0xAD, 0xE9, 0xC0, 0x4C, 0x03, 0x03});
  rig.Run(400);
  const auto after = card.Drive(0).Register(apple2::DiskIIDrive::kBitPtr);
  EXPECT_LT((after - before + 51200) % 51200, 200u);
}

// ---- requests from other threads

TEST(DiskIIConcurrency, ImageRequestsWhileTheMachineRuns) {
  DiskRig rig;
  const Bytes disk = testing::BootDisk();
  InsertBytes("boot.dsk", disk);
  rig.ColdStart();
  std::atomic<bool> stop{false};
  std::thread sender([&] {
    for (int i = 0; i < 40 && !stop; ++i) {
      InsertBytes("boot.dsk", disk, i % 2);
      servicebus::SendServiceBusMessage(0, servicebus::DiskIIQueryWriteProtect, 0);
      if (i % 5 == 0) servicebus::SendServiceBusMessage(0, servicebus::DiskIIEject, 1);
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  });
  rig.RunUntil([] { return false; }, kSecond / 2);
  stop = true;
  sender.join();
  rig.Run(100);
  EXPECT_TRUE(rig.DiskII().GetDisk(0));
}

}  // namespace
}  // namespace ambrel::hardware
