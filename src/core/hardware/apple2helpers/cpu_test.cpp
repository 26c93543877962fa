/*
 * Checks the slot's 6502 from outside: the tests put bytes into a test slot's memory, run them
 * through Exec6502Code, DoCall or the ROM hook, then look at memory, registers and the text
 * screen. The fixture mounts a generated disk as drive 1 and replaces the slot's core before each
 * of its tests, because drives, cores and CPU profiles are kept outside the slot object and would
 * carry over from one test to the next. The RWTS tests go through a small assembled program, so
 * building it needs ca65 and ld65 and a working directory that holds testdata.
 */
#include "core/hardware/apple2helpers/cpu.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <thread>

#include "core/hardware/apple2helpers/slot_test.h"
#include "core/hardware/apple2helpers/text.h"
#include "core/hardware/cpu/mos6502/core6502.h"
#include "core/memory/softregisters.h"
#include "fmt/format.h"

namespace ambrel::apple2helpers {
namespace {

using testing::TestSlot;

// Drives over images held here; a write-back can be made to fail.
class FakeDrives final : public RWTSDrives {
 public:
  // A drive with no entry gives null, which is how drive 2 plays an empty drive in the failure
  // cases.
  files::MountedImagePtr Image(int drive) override {
    auto it = images.find(drive);
    return it == images.end() ? nullptr : it->second;
  }
  // A refused write leaves `written` as it was, so an entry there proves that a store went
  // through. The whole image is kept, not just the changed sector.
  Error WriteBack(int drive, files::MountedImage& image) override {
    if (failWrites) return Error("disk full");
    written[drive] = image.pack.ImageBytes();
    return {};
  }
  std::map<int, files::MountedImagePtr> images;
  std::map<int, files::Bytes> written;
  bool failWrites = false;
};

// Fills 35 tracks of 16 sectors of 256 bytes. Within a sector i * 7 takes each byte value once,
// and i / 256 shifts the run from sector to sector, so a read from a neighbouring sector or a
// shifted one shows up. Track 17, sector 0 starts at 69632: the product is 0 modulo 256 and 69632
// / 256 = 272, so its first bytes are 16, 23, 30.
files::Bytes Pattern() {
  files::Bytes b(143360);
  for (std::size_t i = 0; i < b.size(); ++i) b[i] = static_cast<std::uint8_t>((i * 7 + i / 256) & 0xFF);
  return b;
}

// The RWTS program, assembled and linked by cc65's tools.
const files::Bytes& RWTSProgram() {
  // Built on first use and kept for the process, so the tools run once however many tests ask. A
  // failed build is kept too, as an empty program, which RunRWTS reports.
  static const files::Bytes prog = [] {
    namespace fs = std::filesystem;
    // The process id keeps test processes running side by side out of each other's directory.
    fs::path dir = fs::temp_directory_path() / fmt::Sprintf("ambrel_rwts_%d", ::getpid());
    fs::create_directories(dir);
    std::string cmd = fmt::Sprintf("ca65 -o %s/rwts.o testdata/rwts.s && ld65 -C testdata/fixture.cfg -o %s/rwts.bin %s/rwts.o",
                                   dir.string(), dir.string(), dir.string());
    if (std::system(cmd.c_str()) != 0) return files::Bytes{};
    std::ifstream in(dir / "rwts.bin", std::ios::binary);
    // The extra parentheses keep this from being parsed as a function declaration.
    files::Bytes b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    fs::remove_all(dir);
    return b;
  }();
  return prog;
}

class CPUTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto img = files::OpenMountedImage(Pattern(), "/local", "test.dsk");
    ASSERT_TRUE(img.ok()) << img.error().message();
    drives->images[1] = *img;
    SetRWTSDrives(drives);
    TrashCPU(slot);
  }
  // The drives are shared by the whole process, so the fake ones are withdrawn before the next
  // test.
  void TearDown() override { SetRWTSDrives(nullptr); }

  // Runs the RWTS program and returns (error byte, status register).
  std::pair<int, int> RunRWTS(int drive, int track, int sector, int command) {
    const auto& prog = RWTSProgram();
    EXPECT_FALSE(prog.empty()) << "ca65/ld65 did not build the fixture";
    for (std::size_t i = 0; i < prog.size(); ++i) slot.SetMemory(0x800 + static_cast<int>(i), prog[i]);
    slot.SetMemory(0x300, drive);
    slot.SetMemory(0x301, track);
    slot.SetMemory(0x302, sector);
    slot.SetMemory(0x303, command);
    // Starts at $0800 with the stack pointer at $01FF. The program takes its parameters from $0300
    // to $0303 and leaves its results at $0310 and $0311, so a caller can read both after the run.
    EXPECT_EQ(Exec6502Code(slot, 0, 0, 0, 0x800, 0x80, 0x1FF, false), kStopNormal);
    return {static_cast<int>(slot.GetMemory(0x310)), static_cast<int>(slot.GetMemory(0x311))};
  }

  TestSlot slot;
  std::shared_ptr<FakeDrives> drives = std::make_shared<FakeDrives>();
};

TEST_F(CPUTest, RWTSReadsASectorOfTheMountedDisk) {
  auto [err, p] = RunRWTS(1, 17, 0, 1);
  EXPECT_EQ(err, 0x00);
  // Bit 0 of the status register is the carry, which RWTS clears on success and sets on an error.
  EXPECT_EQ(p & 1, 0);
  const auto image = Pattern();
  for (int i = 0; i < 256; ++i) {
    ASSERT_EQ(slot.GetMemory(0x2000 + i), image[static_cast<std::size_t>(17 * 4096 + i)]) << i;
  }
  EXPECT_EQ(slot.GetMemory(0x900E), 254u);  // volume found
  EXPECT_EQ(slot.GetMemory(0x9010), 1u);    // drive of last access
  // The IOB holds a slot number times 16, so $60 is slot 6.
  EXPECT_EQ(slot.GetMemory(0x900F), 0x60u);
}

TEST_F(CPUTest, RWTSFailures) {
  struct Case {
    int drive, track, sector, command, err, carry;
  };
  // In order: a drive number that does not exist, a drive without a disk, a track past 34, a
  // sector past 15, and the format command, which is refused with the format error.
  for (const Case& c : {Case{3, 17, 0, 1, 0x40, 1}, Case{2, 0, 0, 1, 0x40, 1},
                        Case{1, 35, 0, 1, 0x80, 1}, Case{1, 0, 16, 1, 0x80, 1},
                        Case{1, 0, 0, 4, 0x08, 1}}) {
    auto [err, p] = RunRWTS(c.drive, c.track, c.sector, c.command);
    EXPECT_EQ(err, c.err) << c.drive << " " << c.track << " " << c.sector;
    EXPECT_EQ(p & 1, c.carry);
  }
}

TEST_F(CPUTest, RWTSWritesOnlyReportSuccessOnceStored) {
  for (int i = 0; i < 256; ++i) slot.SetMemory(0x2000 + i, 0xA5);
  auto [err, p] = RunRWTS(1, 3, 2, 2);
  EXPECT_EQ(err, 0x00);
  EXPECT_EQ(p & 1, 0);
  ASSERT_TRUE(drives->written.count(1));
  // DOS order: logical sector 2 of track 3.
  EXPECT_EQ(drives->written[1][3 * 4096 + 2 * 256], 0xA5);
  // First and last byte together show that the full 256 bytes arrived, from 12800 to 13055.
  EXPECT_EQ(drives->written[1][3 * 4096 + 2 * 256 + 255], 0xA5);

  // A write that cannot reach the file is a drive error and leaves the
  // image as it was.
  drives->failWrites = true;
  for (int i = 0; i < 256; ++i) slot.SetMemory(0x2000 + i, 0x11);
  std::tie(err, p) = RunRWTS(1, 4, 0, 2);
  EXPECT_EQ(err, 0x40);
  EXPECT_EQ(p & 1, 1);
  std::array<std::uint8_t, 256> back{};
  ASSERT_FALSE(drives->images[1]->pack.ReadSector(4, 0, back));
  // Track 4 starts at 16384, where the pattern holds 64. Finding 0x11 here would mean that the
  // failed write had stayed in the mounted image.
  EXPECT_EQ(back[0], Pattern()[4 * 4096]);

  // Storing works again, so the next error can come only from the write protection.
  drives->failWrites = false;
  drives->images[1]->pack.WriteProtected = true;
  std::tie(err, p) = RunRWTS(1, 4, 0, 2);
  EXPECT_EQ(err, kRWTSWriteProtected);
  EXPECT_EQ(p & 1, 1);
}

TEST_F(CPUTest, RegistryKeepsOneCorePerSlot) {
  Core6502* a = GetCPU(slot);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(GetCPU(slot), a);
  // Outside machine mode a new core finds the DOS vectors in low memory.
  EXPECT_EQ(slot.GetMemory(0x36), 0xF0u);
  EXPECT_EQ(slot.GetMemory(0x3D0), 0x4Cu);
  EXPECT_EQ(slot.GetMemory(0x3FF), 0xFFu);
  // Marks the old core. Its replacement is told apart by its PC and not by its address, since the
  // allocator may hand out the same address again.
  a->PC = 0x1234;
  TrashCPU(slot);
  Core6502* b = GetCPU(slot);
  EXPECT_EQ(b->PC, 0xFFEE);
  EXPECT_EQ(GetZ80CPU(slot), nullptr);  // no Z80 code yet

  SetCPUProfile(slot.GetMemIndex(), {"6502", 1020484});
  TrashCPU(slot);
  EXPECT_FALSE(GetCPU(slot)->IsCmos());
  // An empty model name gives a CMOS core, like the default. The profile outlives this test, so
  // this also undoes the "6502" set above.
  SetCPUProfile(slot.GetMemIndex(), {"", 1020484});
  TrashCPU(slot);
  EXPECT_TRUE(GetCPU(slot)->IsCmos());

  struct FakeZ80 : Z80Core {};
  SetZ80Factory([](interfaces::ProcessorHost&) { return std::make_unique<FakeZ80>(); });
  TrashZ80CPU(slot);
  Z80Core* z = GetZ80CPU(slot);
  EXPECT_NE(z, nullptr);
  EXPECT_EQ(GetZ80CPU(slot), z);
  // The factory goes first, so that the trash after it cannot build another fake core.
  SetZ80Factory(nullptr);
  TrashZ80CPU(slot);
}

TEST_F(CPUTest, CallOfTheHomeEntryClearsWithoutRunningCode) {
  TEXT40(slot);
  PutStr(slot, "HELLO");
  ASSERT_NE(slot.Text().GetValueXY(0, 0), 0u);
  // Nothing but a BRK stands where the ROM would be.
  for (int a = 0xF800; a < 0x10000; ++a) slot.SetMemory(a, 0x00);
  Core6502* c = GetCPU(slot);
  c->GlobalCycles = 0;
  // 64600 is $FC58. Had the core run there, it would have met the BRK and counted cycles; a count
  // still at 0 shows that native code did the work.
  EXPECT_TRUE(DoCall(64600, slot, true));
  EXPECT_EQ(c->GlobalCycles, 0);
  EXPECT_EQ(slot.Text().GetValueXY(0, 0) & 0x7F, 0x20u);
  EXPECT_EQ(slot.Text().CX, 0);
}

TEST_F(CPUTest, CallRunsUnservedAddressesAsCodeUntilTheirReturn) {
  // $0300: JSR $0310 ; INC $10 ; RTS     $0310: PHA ; PLA ; RTS
  const int code[] = {0x20, 0x10, 0x03, 0xE6, 0x10, 0x60};
  const int sub[] = {0x48, 0x68, 0x60};
  for (int i = 0; i < 6; ++i) slot.SetMemory(0x300 + i, code[i]);
  for (int i = 0; i < 3; ++i) slot.SetMemory(0x310 + i, sub[i]);
  slot.SetMemory(0x10, 41);
  // False means that no native routine served the address, though the code did run. The RTS at
  // $0312 must return to $0303 and not end the run: otherwise $10 would still hold 41.
  EXPECT_FALSE(DoCall(0x300, slot, true));
  EXPECT_EQ(slot.GetMemory(0x10), 42u);
  EXPECT_EQ(slot.GetMemory(memory::OSpeakerMode), 0u);
  // The core asking before a JSR: served entries say so, others do not.
  EXPECT_TRUE(DoCall(0xFC58, slot, false));
  EXPECT_FALSE(DoCall(0x300, slot, false));
}

// The core's ROM hook asks for the slot's roles on the first JSR and keeps
// them, and answers each JSR for the deepest child interpreter, as a CALL
// does; a host that is not a whole slot is served nothing.
TEST_F(CPUTest, RomHookAnswersForTheRunningChild) {
  struct Parent : TestSlot {
    TestSlot* child = nullptr;
    interfaces::SlotRoles GetChild() override { return child; }
  };
  Parent parent;
  TestSlot child(4);
  TEXT40(parent);
  TEXT40(child);
  PutStr(parent, "HELLO");
  PutStr(child, "HELLO");
  TrashCPU(parent);  // the slot's core, its host the parent
  Core6502* c = GetCPU(parent);
  ASSERT_NE(c, nullptr);
  const RomHookFunc hook = RomHook();
  // The parent has no child yet, so this first call makes the hook look up the slot's roles while
  // there is nothing below it.
  EXPECT_FALSE(hook(0x300, c->Int, false));
  // Set after the roles were looked up: a hook that had kept the child along with them would miss
  // this one and clear the parent's screen.
  parent.child = &child;
  EXPECT_TRUE(hook(0xFC58, c->Int, false));
  EXPECT_EQ(child.Text().GetValueXY(0, 0) & 0x7F, 0x20u);
  EXPECT_EQ(parent.Text().GetValueXY(0, 0) & 0x7F, 'H' & 0x7F);

  testsupport::HostHandle host(&parent.machine.Map(), 3);
  EXPECT_FALSE(Display::Of(host));
  // Takes a new hook, because the first one already holds the parent's roles.
  EXPECT_FALSE(RomHook()(0xFC58, &host, false));
}

TEST_F(CPUTest, NativeMoveAndLineInput) {
  // Little-endian pointers: source start $4000, source end $4003, an unused pair, destination
  // $5000. The end is inclusive, so four bytes move.
  const int ptrs[] = {0x00, 0x40, 0x03, 0x40, 0x00, 0, 0x00, 0x50};  // $3C..$43
  for (int i = 0; i < 8; ++i) slot.SetMemory(0x3C + i, ptrs[i]);
  for (int i = 0; i < 4; ++i) slot.SetMemory(0x4000 + i, 10 + i);
  EXPECT_TRUE(DoCall(0xFE2C, slot, true));
  for (int i = 0; i < 4; ++i) EXPECT_EQ(slot.GetMemory(0x5000 + i), 10u + i);

  // The literal is split because "\x08C" would be read as one longer hex escape. The backspace
  // takes back the B, which leaves A and C and a length of 2 in X.
  slot.Type("AB\x08" "C\r");
  EXPECT_TRUE(DoCall(0xFD6F, slot, true));
  Core6502* c = GetCPU(slot);
  EXPECT_EQ(c->X, 2);
  EXPECT_EQ(slot.GetMemory(0x200), 'A' | 0x80u);
  EXPECT_EQ(slot.GetMemory(0x201), 'C' | 0x80u);
  // N and Z are both clear, as they would be after loading the length 2.
  EXPECT_EQ(c->P & 0x82, 0);

  slot.Type("q");
  EXPECT_TRUE(DoCall(0xFD0C, slot, true));
  EXPECT_EQ(c->A, 'q' | 0x80);
  EXPECT_TRUE(slot.keys.empty());
}

// $FC58 is served in the tests above, so a refusal here comes from the setting. It is global and
// must be put back for later tests.
TEST_F(CPUTest, MachineModeServesNothing) {
  settings::AllowDisklessBoot[static_cast<std::size_t>(slot.GetMemIndex())] = true;
  EXPECT_FALSE(DoCall(0xFC58, slot, false));
  settings::AllowDisklessBoot[static_cast<std::size_t>(slot.GetMemIndex())] = false;
}

}  // namespace
}  // namespace ambrel::apple2helpers

namespace ambrel::apple2helpers {
namespace {

TEST(Concurrency, RegistryFromTwoTasks) {
  testing::TestSlot s(6);
  TrashCPU(s);
  Core6502* seen[2] = {nullptr, nullptr};
  std::thread a([&] {
    // Each thread writes its own element, and they are compared after both joins, so the test adds
    // no race of its own.
    for (int i = 0; i < 100; ++i) seen[0] = GetCPU(s);
  });
  std::thread b([&] {
    for (int i = 0; i < 100; ++i) {
      seen[1] = GetCPU(s);
      GetZ80CPU(s);
    }
  });
  a.join();
  b.join();
  EXPECT_EQ(seen[0], seen[1]);
}

}  // namespace
}  // namespace ambrel::apple2helpers
