#include "freeze/freezestate.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include <sys/stat.h>

#include "core/hardware/apple2helpers/cpu.h"
#include "core/hardware/cpu/mos6502/core6502.h"
#include "core/interpreter/interpreter.h"
#include "core/interpreter/interpreter_test.h"
#include "core/memory/softregisters.h"
#include "core/settings/diskpaths.h"
#include "freeze/freeze_test.h"
#include "fmt/format.h"
#include "utils/compress.h"

namespace ambrel::freeze {
namespace {

namespace fs = std::filesystem;
using interpreter::testing::Slot;
using interpreter::testing::Statements;
using interpreter::testing::TestDialect;
using types::CodeRef;
using types::EntityState;

// The test language under the short name a snapshot can bootstrap.
class FpDialect : public TestDialect {
 public:
  std::string GetShortName() override { return "fp"; }
};

struct FpSlot : Slot {
  explicit FpSlot(int index) : Slot(index) {
    interpreter::RegisterDialect("fp", [] { return std::make_shared<FpDialect>(); });
    E().SetDialect(std::make_shared<FpDialect>(), false, true);
  }
};

// Words a restore keeps or sets itself: the slot's cameras and tint, its
// layer-state word, the emptied key buffer and each layer descriptor's
// first word (the restore marks every layer for redrawing).
bool Excluded(int i) {
  const bool descriptorHead = (i >= memory::OTextLayers && (i - memory::OTextLayers) % 256 == 0 &&
                               i < memory::OGraphicsLayers + 16 * 256);
  return (i >= interpreter::kThawKeepFirst && i <= interpreter::kThawKeepLast) ||
         i == interpreter::kThawKeepTint || i == memory::OLayerState ||
         i == memory::OKeyBufferCount || descriptorHead;
}

// A slot running a program: memory patterned, the 6502 halted, line 10
// called from the second statement of line 20.
void Populate(FpSlot& s, int seed) {
  const int slot = s.vm->Index();
  for (int i = 0; i < 0x100000; i += 7) s.mm.W(slot, i, static_cast<std::uint64_t>(i * seed) & 0xFFFF);
  s.E().GetCode().Put(10, Statements("print a"));
  s.E().GetCode().Put(20, Statements("count : gosub 10 : print b"));
  s.E().SetState(EntityState::kRunning);
  s.E().SetPC(CodeRef{20, 1, 0, 0});
  s.E().Call(CodeRef{10, 0, 0, 0}, s.E().GetCode(), EntityState::kRunning, false, "sub10",
             s.E().GetTokenStack(), s.E().GetDialect());
  apple2helpers::GetCPU(s.E())->SetHalted(true);
}

Bytes Plain(const std::string& t) { return Bytes(t.begin(), t.end()); }

// Three kilobytes of nested aliases that stand for 10^9 tokens of a
// program line.
const std::string& AliasBomb() {
  static const std::string text = [] {
    std::string t = "created: 2026-01-01T00:00:00Z\nlists:\n  - &l0 [";
    for (int i = 0; i < 10; ++i) t += std::string(i ? ", " : "") + "{type: 1, content: x}";
    t += "]\n";
    for (int level = 1; level < 9; ++level) {
      t += fmt::Sprintf("  - &l%d [", level);
      for (int i = 0; i < 10; ++i) t += fmt::Sprintf("%s{type: 1, list: *l%d}", i ? ", " : "", level - 1);
      t += "]\n";
    }
    t += "ostate:\n  alg:\n    10: [*l8, *l8, *l8, *l8]\n";
    return t;
  }();
  return text;
}

// Twenty megabytes of "[]": a few kilobytes under xz.
const std::string& FlowBomb() {
  static const std::string text = [] {
    std::string t = "created: 2026-01-01T00:00:00Z\nomode: [";
    for (int i = 0; i < 10000000; ++i) t += "[],";
    t += "[]]\n";
    return t;
  }();
  return text;
}

class FreezeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::temp_directory_path() / fmt::Sprintf("ambrel_freeze_%d", ::getpid());
    fs::create_directories(dir);
  }
  void TearDown() override { fs::remove_all(dir); }
  std::vector<std::uint64_t> Words(FpSlot& s) {
    std::vector<std::uint64_t> out(0x100000);
    for (int i = 0; i < 0x100000; ++i) out[static_cast<std::size_t>(i)] = s.mm.ReadGlobal(s.vm->Index(), i);
    return out;
  }
  fs::path dir;
};

TEST_F(FreezeTest, FileReadFromOutsideHasTheKeysInOrder) {
  FpSlot s(2);
  Populate(s, 3);
  FreezeState st = NewFreezeState(s.E(), false);
  const std::string path = (dir / "a.frz").string();
  ASSERT_FALSE(st.SaveToFile(path));

  std::ifstream in(path, std::ios::binary);
  std::vector<std::uint8_t> head(6);
  in.read(reinterpret_cast<char*>(head.data()), 6);
  EXPECT_EQ(head, (std::vector<std::uint8_t>{0xFD, 0x37, 0x7A, 0x58, 0x5A, 0x00}));

  const std::string script = (dir / "check.py").string();
  std::ofstream(script) << R"(import datetime, lzma, re, subprocess, sys, yaml
raw = subprocess.run(["xz", "-dc", sys.argv[1]], check=True, capture_output=True).stdout
doc = yaml.safe_load(raw)
print(",".join(doc.keys()))
fraction = re.search(rb"^created: [0-9T:-]+[.][0-9]+Z$", raw, re.M) is not None
print(doc["compressor"], isinstance(doc["created"], datetime.datetime) and fraction)
print(len(lzma.decompress(bytes(doc["zmem"]))))
print(list(doc["ostate"]["alg"].keys()), doc["ostate"]["pc"]["line"])
)";
  const std::string out = (dir / "out.txt").string();
  ASSERT_EQ(std::system(fmt::Sprintf("python3 %s %s > %s", script, path, out).c_str()), 0);
  std::ifstream res(out);
  std::string keys, comp, size, prog;
  std::getline(res, keys);
  std::getline(res, comp);
  std::getline(res, size);
  std::getline(res, prog);
  EXPECT_EQ(keys,
            "created,omode,ostate,skipram,profile,cpu,memmode,vidmode,zmem,disk0,disk1,disk0wp,"
            "disk1wp,blobs,activehud,activegfx,compressor");
  EXPECT_EQ(comp, "xz True");
  EXPECT_EQ(size, "8388608");
  EXPECT_EQ(prog, "[10, 20] 10");
}

TEST_F(FreezeTest, ApplyToAnotherSlotRestoresMemoryAndProgram) {
  FpSlot a(2), b(3);
  Populate(a, 5);
  b.mm.W(3, 0x300, 0x99);
  b.mm.W(3, memory::OLayerState, 1);
  FreezeState st = NewFreezeState(a.E(), false);
  auto bytes = st.SaveToBytes();
  ASSERT_TRUE(bytes);
  FreezeState loaded;
  ASSERT_FALSE(loaded.LoadFromBytes(*bytes));
  ASSERT_EQ(st.OState.CallStack.Size(), 1);
  ASSERT_EQ(loaded.OState.CallStack.Size(), 1);
  ASSERT_FALSE(loaded.Apply(b.E()));

  const auto wa = Words(a), wb = Words(b);
  int differing = 0;
  for (int i = 0; i < 0x100000; ++i) {
    if (!Excluded(i) && wa[static_cast<std::size_t>(i)] != wb[static_cast<std::size_t>(i)]) ++differing;
  }
  EXPECT_EQ(differing, 0);
  EXPECT_EQ(b.mm.ReadGlobal(3, memory::OLayerState), 1u) << "the layer-state word is the slot's own";

  EXPECT_EQ(b.E().GetState(), EntityState::kRunning);
  EXPECT_EQ(b.E().GetPC().Line, 10);
  EXPECT_EQ(b.E().GetCode().String(), a.E().GetCode().String());
  ASSERT_EQ(b.E().GetStack().Size(), 1);
  EXPECT_EQ(b.E().GetStack().Get(0)->State, EntityState::kRunning);
  // The restored call level returns into the restored program.
  ASSERT_FALSE(b.E().Return(true));
  EXPECT_EQ(b.E().GetPC(), (CodeRef{20, 2, 0, 0}));
  EXPECT_TRUE(apple2helpers::GetCPU(b.E())->Halted());
}

// With a child interpreter attached (a task or a sub-program) the slot's
// program is the child's: the snapshot takes it from the innermost
// interpreter and restores it into the innermost one, and each root keeps
// its own.
TEST_F(FreezeTest, TheInnermostInterpreterIsTakenAndRestored) {
  FpSlot a(2), b(3);
  apple2helpers::GetCPU(a.E())->SetHalted(true);
  a.E().GetCode().Put(10, Statements("print a"));
  const interfaces::SlotRoles kidA = a.E().NewChild("kid");
  a.E().SetChild(kidA);
  auto* from = kidA.Get<interfaces::ProgramStore>();
  from->GetCode().Put(30, Statements("print c"));
  from->SetPC(CodeRef{30, 0, 0, 0});
  b.E().GetCode().Put(40, Statements("print d"));
  const interfaces::SlotRoles kidB = b.E().NewChild("kid");
  b.E().SetChild(kidB);
  auto* to = kidB.Get<interfaces::ProgramStore>();

  const FreezeState st = NewFreezeState(a.E(), false);
  ASSERT_TRUE(st.OMode);
  EXPECT_TRUE(st.OState.Alg.ContainsKey(30));
  EXPECT_FALSE(st.OState.Alg.ContainsKey(10)) << "the root's program was taken";
  EXPECT_EQ(st.OState.PC.Line, 30);
  ASSERT_FALSE(st.Apply(b.E()));
  EXPECT_TRUE(to->GetCode().ContainsKey(30));
  EXPECT_EQ(to->GetPC().Line, 30);
  EXPECT_TRUE(b.E().GetCode().ContainsKey(40)) << "the root's program was replaced";
  EXPECT_FALSE(b.E().GetCode().ContainsKey(30));
  a.E().SetChild(nullptr);
  b.E().SetChild(nullptr);
}

TEST_F(FreezeTest, HandWrittenSnapshotsLoad) {
  FpSlot s(2);
  s.mm.W(2, 0x300, 42);
  // No memory (skipram) and a memory image under gzip (no compressor).
  std::vector<std::uint8_t> image(std::size_t{0x100000} * 8, 0);
  image[0x301 * 8 + 7] = 7;
  const auto gz = utils::GZIPBytes(image);
  std::string zmem;
  for (std::uint8_t b : gz) zmem += fmt::Sprintf("- %d\n", b);
  struct Case {
    std::string name, text;
    int want300, want301;
  } cases[] = {
      {"skipped memory",
       "created: 2026-01-02T03:04:05.5Z\nomode: false\nskipram: true\ncpu: {a: 1, x: 2, y: 3, sp: 255, p: 48, pc: 768}\n"
       "activegfx: {HGR1: false}\n",
       42, 0},
      {"gzip image", "created: 2026-01-02T03:04:05+01:00\nskipram: false\ncompressor: \"\"\nzmem:\n" + zmem, 0, 7},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    s.mm.W(2, 0x300, 42);
    s.mm.W(2, 0x301, 0);
    FreezeState st;
    ASSERT_FALSE(st.LoadFromBytes({c.text.begin(), c.text.end()}));
    ASSERT_FALSE(st.Apply(s.E()));
    EXPECT_EQ(s.mm.ReadGlobal(2, 0x300), static_cast<std::uint64_t>(c.want300));
    EXPECT_EQ(s.mm.ReadGlobal(2, 0x301), static_cast<std::uint64_t>(c.want301));
  }
  FreezeState st;
  const std::string text = "created: 2026-01-02T03:04:05.25Z\nskipram: true\n";
  ASSERT_FALSE(st.LoadFromBytes({text.begin(), text.end()}));
  EXPECT_EQ(std::chrono::duration_cast<std::chrono::milliseconds>(st.Created.time_since_epoch()).count() % 1000, 250);
}

TEST_F(FreezeTest, DamagedSnapshotsChangeNothing) {
  FpSlot s(2);
  Populate(s, 3);
  const FreezeState good = NewFreezeState(s.E(), false);
  const std::string text = good.YAML();
  auto withZMem = [&](std::vector<std::uint8_t> zmem, std::string compressor = "xz") {
    FreezeState st = good;
    st.ZMem = std::move(zmem);
    st.Compressor = std::move(compressor);
    return st;
  };
  FreezeState badState = good;
  badState.OState.State = 99;
  FreezeState badDialect = good;
  badDialect.OState.Dialect = "cobol";
  FreezeState badLine = good;
  badLine.OState.PC = CodeRef{30, 0, 0, 0};
  FreezeState badEntry = good;
  badEntry.OState.CallStack.Content[0] = std::make_shared<interfaces::StackEntry>(*good.OState.CallStack.Get(0));
  badEntry.OState.CallStack.Content[0]->State = 0;
  FreezeState badStatement = good;
  badStatement.OState.PC = CodeRef{10, 9, 0, 0};
  std::vector<std::uint8_t> nine(std::size_t{9} << 20, 0);

  // Files that do not decode: the state they were loaded into stays.
  auto xz = utils::XZBytes({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
  struct Bad {
    std::string name;
    std::vector<std::uint8_t> bytes;
  } files[] = {
      {"three bytes", {1, 2, 3}},
      {"cut xz", std::vector<std::uint8_t>(xz.begin(), xz.begin() + static_cast<long>(xz.size() / 2))},
      {"not yaml", {'c', 'r', 'e', 'a', 't', 'e', 'd', ':', ' ', '[', '\n'}},
      {"byte out of range", [] { std::string t = "created: 2026-01-01T00:00:00Z\nzmem:\n- 300\n"; return std::vector<std::uint8_t>(t.begin(), t.end()); }()},
      {"nested without end", [] { std::string t = "created: 2026-01-01T00:00:00Z\nomode: " + std::string(100000, '['); return std::vector<std::uint8_t>(t.begin(), t.end()); }()},
      {"alias bomb", Bytes(AliasBomb().begin(), AliasBomb().end())},
      {"xz of a million empty lists", utils::XZBytes(Bytes(FlowBomb().begin(), FlowBomb().end()))},
      {"created after 2262", Plain("created: 2300-01-01T00:00:00Z\n")},
      {"created before 1678", Plain("created: 1600-01-01T00:00:00Z\n")},
      {"created on February 30", Plain("created: 2026-02-30T00:00:00Z\n")},
      {"one byte list used twice", Plain("created: 2026-01-01T00:00:00Z\nzmem:\n- 1\n- 2\n"
                                         "blobs: {a: ambrel-byte-list-0, b: ambrel-byte-list-0}\n")},
      {"a card's state too large", [] {
         std::string t = "created: 2026-01-01T00:00:00Z\nblobs:\n  mouse:\n";
         for (int i = 0; i < 70000; ++i) t += "  - 1\n";
         return Plain(t);
       }()},
  };
  for (const auto& f : files) {
    SCOPED_TRACE(f.name);
    FreezeState st = good;
    EXPECT_TRUE(st.LoadFromBytes(f.bytes));
    EXPECT_EQ(st.YAML(), text);
  }
  FreezeState bomb;
  EXPECT_EQ(bomb.LoadFromBytes(Plain(AliasBomb())).message(), "not a valid freeze file: it has too many nodes");
  const std::string three = (dir / "three.frz").string();
  std::ofstream(three, std::ios::binary) << "abc";
  FreezeState fromFile;
  EXPECT_TRUE(fromFile.LoadFromFile(three));
  EXPECT_TRUE(fromFile.LoadFromFile((dir / "missing.frz").string()));

  // Snapshots that decode but do not check out: the slot stays as it was.
  std::vector<std::uint8_t> shortImage(1000, 1);
  struct Refused {
    std::string name;
    FreezeState st;
  } refused[] = {
      {"short image", withZMem(utils::XZBytes(shortImage))},
      {"image too large", withZMem(utils::XZBytes(nine))},
      {"cut image", withZMem(std::vector<std::uint8_t>(good.ZMem.begin(), good.ZMem.end() - 20))},
      {"gzip that is xz", withZMem(good.ZMem, "")},
      {"unknown run state", badState},
      {"unknown dialect", badDialect},
      {"running a line that is not there", badLine},
      {"statement past the line", badStatement},
      {"call level in no run state", badEntry},
  };
  FpSlot other(3);
  other.E().SetState(EntityState::kStopped);
  other.mm.W(3, 0x300, 0x55);
  const auto before = Words(other);
  for (const auto& r : refused) {
    SCOPED_TRACE(r.name);
    EXPECT_TRUE(r.st.Apply(other.E()));
    EXPECT_EQ(Words(other), before);
    EXPECT_EQ(other.E().GetState(), EntityState::kStopped);
    EXPECT_EQ(other.E().GetCode().Size(), 0);
  }
}

TEST_F(FreezeTest, FailedSavesLeaveNoFile) {
  FpSlot s(2);
  const FreezeState st = NewFreezeState(s.E(), true);
  EXPECT_TRUE(st.Compressor.empty());
  EXPECT_TRUE(st.ZMem.empty());
  const fs::path missing = dir / "no" / "such" / "x.frz";
  EXPECT_TRUE(st.SaveToFile(missing.string()));
  EXPECT_FALSE(fs::exists(missing.parent_path()));
  // A directory in the way: the save fails and the directory stays.
  fs::create_directories(dir / "taken.frz");
  EXPECT_TRUE(st.SaveToFile((dir / "taken.frz").string()));
  EXPECT_TRUE(fs::is_directory(dir / "taken.frz"));
  for (const auto& e : fs::directory_iterator(dir))
    EXPECT_NE(e.path().extension(), ".part") << e.path();
  // A new snapshot takes a mode the umask has cut: others cannot rewrite
  // it. A good save replaces an older snapshot whole and keeps its mode.
  const std::string path = (dir / "ok.frz").string();
  const mode_t mask = ::umask(022);
  const Error created = st.SaveToFile(path);
  ::umask(mask);
  ASSERT_FALSE(created);
  EXPECT_EQ(fs::status(path).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
  std::ofstream(path, std::ios::trunc) << "old";
  fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write);
  ASSERT_FALSE(st.SaveToFile(path));
  EXPECT_EQ(fs::status(path).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
  FreezeState back;
  EXPECT_FALSE(back.LoadFromFile(path));
  EXPECT_TRUE(back.SkipRAM);
  // Two saves to one path at the same time each succeed and leave a whole
  // snapshot: they never share a temporary file.
  std::vector<std::thread> savers;
  std::atomic<int> failed{0};
  for (int t = 0; t < 2; ++t)
    savers.emplace_back([&] {
      for (int i = 0; i < 10; ++i)
        if (st.SaveToFile(path)) ++failed;
    });
  for (auto& t : savers) t.join();
  EXPECT_EQ(failed.load(), 0);
  EXPECT_FALSE(FreezeState().LoadFromFile(path));
}

TEST_F(FreezeTest, TheDiskInADriveTravelsWithTheSnapshot) {
  testing::Machine a(4, true), b(5, false);
  apple2::IOCardDiskII* da = testing::DiskII(a);
  apple2::IOCardDiskII* db = testing::DiskII(b);
  ASSERT_NE(da, nullptr);
  ASSERT_NE(db, nullptr);
  ASSERT_NE(da->GetDisk(0), nullptr) << "the sector image is held as a bit stream";
  da->Drive(0).Disk->SetWriteProtected(true);
  settings::Disk0Path[4].Set("/local/MyDisks/work.dsk");
  FreezeState st = NewFreezeState(a.s.E(), false);
  ASSERT_TRUE(st.Blobs.count("nib0"));
  EXPECT_TRUE(st.Disk0WP);
  auto bytes = st.SaveToBytes();
  ASSERT_TRUE(bytes);
  FreezeState back;
  ASSERT_FALSE(back.LoadFromBytes(*bytes));
  ASSERT_EQ(db->GetDisk(0), nullptr);
  ASSERT_FALSE(back.Apply(b.s.E()));
  ASSERT_NE(db->GetDisk(0), nullptr);
  // The drive holds the snapshot's image (laid out anew in the drive's own
  // buffer, so compared by size).
  EXPECT_EQ(db->GetDisk(0)->GetData()->Bytes().size(), da->GetDisk(0)->GetData()->Bytes().size());
  EXPECT_TRUE(db->Drive(0).IsWriteProtected());
  EXPECT_EQ(settings::Disk0Path[5].Get(), "/local/MyDisks/work.dsk");
  settings::Disk0Path[4].Set("");
  settings::Disk0Path[5].Set("");
}

// Bits the card wrote since the program last touched a switch are still
// owed to its sequencer when a snapshot is taken; the snapshot's disk must
// hold them, as the drive does once it is brought up to date.
TEST_F(FreezeTest, ASnapshotHoldsTheBitsWrittenSinceTheLastSwitch) {
  testing::Machine a(4, true);
  apple2::IOCardDiskII* d = testing::DiskII(a);
  ASSERT_NE(d, nullptr);
  // Motor on, write mode, then bytes of $FF each loaded, shifted out and
  // left to run through a long stretch of bit cells with no switch
  // touched: DEX / BNE around 256 times a byte.
  const std::vector<int> code = {
      0xAD, 0xE9, 0xC0, 0xAD, 0xEE, 0xC0,              // $0300: motor on, read
      0xA9, 0xFF, 0x8D, 0xEF, 0xC0,                    // $0306: write mode
      0xA9, 0xFF, 0x8D, 0xED, 0xC0, 0xAD, 0xEC, 0xC0,  // $030B: a byte loaded, Q6 low
      0xCA, 0xD0, 0xFD,                                // $0313: DEX / BNE
      0x4C, 0x0B, 0x03};
  for (std::size_t i = 0; i < code.size(); ++i)
    a.s.mm.WriteInterpreterMemory(4, 0x300 + static_cast<int>(i), static_cast<memory::Word>(code[i]));
  auto& cpu = *a.machine.CPU;
  cpu.MachineMode = true;
  cpu.Init();
  cpu.PC = 0x300;
  // A few bytes out, then stop in a byte's bit cells, well after its last
  // switch access.
  int loads = 0;
  for (int i = 0; i < 200000 && loads < 4; ++i) {
    cpu.FetchExecute();
    loads += cpu.PC == 0x313;
  }
  for (int i = 0; i < 300; ++i) cpu.FetchExecute();
  ASSERT_EQ(loads, 4);
  FreezeState st = NewFreezeState(a.s.E(), false);
  ASSERT_TRUE(st.Blobs.count("nib0"));
  a.machine.Chip->SettleCards();
  auto& disk = *d->GetDisk(0);
  EXPECT_TRUE(disk.IsModified());
  EXPECT_TRUE(st.Blobs["nib0"] == disk.GetData()->Bytes()) << "the snapshot lacks the owed bits";
}

}  // namespace
}  // namespace ambrel::freeze
