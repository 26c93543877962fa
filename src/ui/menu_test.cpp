// The menu driven headless: a test slot with an on-screen-display layer,
// keys and pointer moves handed in one per poll, the display's cells read
// at every poll, and fakes for the tones and the program's services.
#include <gtest/gtest.h>

#include <unistd.h>

#include <bit>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>

#include "core/hardware/apple2helpers/cpu.h"
#include "core/hardware/apple2helpers/slot_test.h"
#include "core/hardware/cpu/mos6502/core6502.h"
#include "core/hardware/servicebus/servicebus.h"
#include "core/interpreter/runtime_cells.h"
#include "core/interpreter/tool_on_task_test.h"
#include "core/host_cells.h"
#include "core/memory/control_view.h"
#include "core/memory/input_view.h"
#include "files/freenames.h"
#include "presentation/presentation.h"
#include "core/memory/memorymap.h"
#include "core/settings/render_switches.h"
#include "core/settings/settings.h"
#include "core/types/ocamera.h"
#include "core/types/slotmemory.h"
#include "core/types/textbuffer.h"
#include "app/apisettings/apisettings.h"
#include "files/userfolders.h"
#include "ui/machines.h"
#include "ui/menu_parts.h"
#include "ui/menu_v5.h"
#include "ui/ui.h"

namespace ambrel::ui {
namespace {

namespace fs = std::filesystem;
using Screen = std::vector<std::vector<std::uint64_t>>;

constexpr std::uint64_t kDown = 0xE003, kUp = 0xE002, kEsc = 27, kRet = 13, kSpace = 32;

// One step of the user: a key, or the pointer moved to a cell with the
// left button held or not.
struct Step {
  std::uint64_t key = 0;
  int col = -1, row = -1;
  bool left = false, right = false;
};
Step Key(std::uint64_t k) { return {k}; }
Step Pointer(int col, int row, bool left = false, bool right = false) { return {0, col, row, left, right}; }

class Harness : public ::testing::Test {
 protected:
  void SetUp() override {
    home = fs::temp_directory_path() / ("ambrel_menu_" + std::to_string(::getpid()));
    fs::remove_all(home);
    fs::create_directories(home);
    const char* old = std::getenv("HOME");
    oldHome = old != nullptr ? old : "";
    ::setenv("HOME", home.c_str(), 1);
    ASSERT_FALSE(files::PrepareUserFolders());
    TheServices().tone = [this](int hz, int) { tones.push_back(hz); };
    TheServices().sleep = [this](int) { Poll(); };
    TheTreeServices() = {};
    TheTreeServices().quit = [this] { ++quits; };
  }
  void TearDown() override {
    TheServices() = {};
    TheTreeServices() = {};
    settings::HighContrast = false;
    settings::SpeakerVolume[kSlot] = 0.5;
    settings::SerialDipSW1 = 233;
    ::setenv("HOME", oldHome.c_str(), 1);
    fs::remove_all(home);
  }

  // Runs the menu over the steps; when they are used up, Escape keys close
  // whatever is still open.
  void Open(std::vector<Step> s) {
    steps.assign(s.begin(), s.end());
    screens.clear();
    memory::MemoryMap& mm = *slot.GetMemoryMap();
    memory::InputView(mm).IntSetMouseX(kSlot, 0);
    memory::InputView(mm).IntSetMouseY(kSlot, 0);
    memory::InputView(mm).IntSetMouseButtons(kSlot, false, false);
    TestMenu(slot);
  }

  void Poll() {
    screens.push_back(Cells());
    memory::MemoryMap& mm = *slot.GetMemoryMap();
    if (steps.empty()) {
      memory::InputView(mm).KeyBufferAdd(kSlot, kEsc);
      return;
    }
    Step s = steps.front();
    steps.pop_front();
    if (s.key != 0) {
      memory::InputView(mm).KeyBufferAdd(kSlot, s.key);
    } else {
      memory::InputView(mm).IntSetMouseX(kSlot, static_cast<memory::Word>(s.col));
      memory::InputView(mm).IntSetMouseY(kSlot, static_cast<memory::Word>(s.row));
      memory::InputView(mm).IntSetMouseButtons(kSlot, s.left, s.right);
    }
  }

  Screen Cells() {
    types::TextBuffer& t = slot.Text("OOSD");
    Screen out(48, std::vector<std::uint64_t>(80));
    for (int y = 0; y < 48; ++y)
      for (int x = 0; x < 80; ++x) out[y][x] = t.GetValueXY(x, y);
    return out;
  }
  static std::uint64_t Code(std::uint64_t cell) { return types::decodePackedCharLegacy(cell).Char; }
  // A glyph code as it reads back from a cell.
  static std::uint64_t Glyph(std::uint64_t code) {
    return Code(types::encodePackedCharLegacy(code, types::VA_NORMAL, 0, 0, 0, 1, 1, false));
  }
  static std::uint64_t Fg(std::uint64_t cell) { return (cell >> 16) & 15; }
  static std::uint64_t Bg(std::uint64_t cell) { return (cell >> 20) & 15; }
  // A row's text between two columns, blank cells as spaces.
  static std::string Text(const Screen& s, int row, int from, int to) {
    std::string out;
    for (int x = from; x <= to; ++x) {
      const std::uint64_t c = Code(s[row][x]);
      out += c == kBlank ? ' ' : c < 128 ? static_cast<char>(c) : '#';
    }
    return out;
  }
  // A value as the default settings read it back from the files.
  static std::string Saved(const std::string& section, const std::string& key) {
    auto v = apisettings::NewDefaultSettings().P.ReadString(section, key);
    return v ? *v : "(none)";
  }
  // The default settings folder's files and their times.
  std::map<std::string, fs::file_time_type> Files() {
    std::map<std::string, fs::file_time_type> out;
    for (const auto& e : fs::directory_iterator(home / "Documents/Ambrel/settings/default"))
      out[e.path().filename().string()] = e.last_write_time();
    return out;
  }

  static constexpr int kSlot = 3;
  apple2helpers::testing::TestSlot slot{kSlot};
  std::deque<Step> steps;
  std::vector<Screen> screens;
  std::vector<int> tones;
  int quits = 0;
  fs::path home;
  std::string oldHome;
};

TEST_F(Harness, RootBoxLayoutColoursAndMarks) {
  Open({});
  ASSERT_FALSE(screens.empty());
  const Screen& s = screens.front();
  // The box: columns 1 to 24, rows 1 to 26, the title in 12 on 2, the
  // first entry selected (inverted), the shade on column 25 and row 27.
  EXPECT_EQ(Text(s, 1, 1, 24), " Ambrel Menu            ");
  EXPECT_EQ(Fg(s[1][2]), 12u);
  EXPECT_EQ(Bg(s[1][2]), 2u);
  EXPECT_EQ(Text(s, 2, 1, 8), " Profile");
  EXPECT_EQ(Fg(s[2][2]), 2u);
  EXPECT_EQ(Bg(s[2][2]), 15u);
  EXPECT_EQ(Code(s[2][23]), kChevron);
  EXPECT_EQ(Fg(s[3][2]), 15u);
  EXPECT_EQ(Bg(s[3][2]), 2u);
  EXPECT_EQ(Text(s, 25, 1, 13), " Quit Ambrel ");
  EXPECT_EQ(Code(s[26][5]), std::uint64_t{' '});
  for (auto [x, y] : {std::pair{25, 10}, {5, 27}, {25, 27}}) {
    const auto shade = Code(s[y][x]);
    EXPECT_TRUE(shade == 1057 || shade == 1058) << x << "," << y << ": " << shade;
  }
  EXPECT_EQ(Code(s[10][26]), std::uint64_t{' '});
  // Check entries and the hint of "Reset this VM".
  EXPECT_EQ(Code(s[15][23]), kCheckOff);  // High Contrast
  EXPECT_EQ(Code(s[19][19]), static_cast<std::uint64_t>(kKeyControl));
  EXPECT_EQ(Code(s[19][20]), static_cast<std::uint64_t>(kKeyShift));
  EXPECT_EQ(Code(s[19][21]), static_cast<std::uint64_t>(kKeyLeft));
  EXPECT_EQ(tones.front(), 967);
  // Escape leaves nothing on the display and writes no settings file.
  EXPECT_EQ(Code(Cells()[1][2]), std::uint64_t{' '});
  EXPECT_EQ(settings::MuteExceptBeep.load(), false);
  EXPECT_EQ(OpenMenus(), 0);
}

TEST_F(Harness, CloseWithoutChangeWritesNothing) {
  (void)apisettings::NewDefaultSettings();
  const auto before = Files();
  Open({Key(kDown), Key(kUp), Key(kEsc)});
  EXPECT_EQ(Files(), before);
}

TEST_F(Harness, SpaceTogglesHighContrastAndPersistsIt) {
  std::vector<Step> s(13, Key(kDown));
  s.push_back(Key(kSpace));
  Open(s);
  EXPECT_TRUE(settings::HighContrast.load());
  EXPECT_EQ(Saved("video", "init.highcontrast"), "1");
  // The mark turns on after Space and the menu stays open.
  EXPECT_EQ(Code(screens.back()[15][23]), kCheckOn);
  // Opened again the boxes take the high-contrast colours; the title is
  // readable (0 on 15).
  Open({});
  const Screen& h = screens.front();
  EXPECT_EQ(Fg(h[1][2]), 0u);
  EXPECT_EQ(Bg(h[1][2]), 15u);
  EXPECT_EQ(Fg(h[2][2]), 15u);
  EXPECT_EQ(Bg(h[2][2]), 0u);
}

TEST_F(Harness, SpeakerVolumeThroughTheAudioBranch) {
  std::vector<Step> s(6, Key(kDown));
  s.push_back(Key(kRet));
  for (int i = 0; i < 3; ++i) s.push_back(Key(kDown));
  s.push_back(Key(kRet));
  for (int i = 0; i < 7; ++i) s.push_back(Key(kDown));
  s.push_back(Key(kRet));
  Open(s);
  EXPECT_DOUBLE_EQ(settings::SpeakerVolume[kSlot].load(), 0.7);
  EXPECT_EQ(Saved("audio", "init.speaker.volume"), "0.7");
  // Return on an entry closes every level at once: the tones of opening,
  // two submenus and the activation.
  EXPECT_EQ(tones, (std::vector<int>{967, 967, 967, 967, 967, 967, 488}));
}

TEST_F(Harness, PercentageMenuShowsRadioMarks) {
  // Audio > Master at 50 %: radio marks, the sixth one on.
  std::vector<Step> s(6, Key(kDown));
  s.push_back(Key(kRet));
  s.push_back(Key(kDown));
  s.push_back(Key(kDown));
  s.push_back(Key(kRet));
  Open(s);
  // The Audio box opens at column 26 with its title on the entry's row
  // (7) and its first entry on the row below.
  bool audioBox = false;
  int radios = 0, on = 0;
  for (const Screen& sc : screens) {
    audioBox = audioBox || Text(sc, 7, 26, 31) == " Audio";
    int r = 0, o = 0;
    for (int y = 0; y < 48; ++y)
      for (int x = 0; x < 80; ++x) {
        const auto c = Code(sc[y][x]);
        r += c == Glyph(kRadioOff) || c == Glyph(kRadioOn);
        o += c == Glyph(kRadioOn);
      }
    if (r > radios) radios = r, on = o;
  }
  EXPECT_TRUE(audioBox);
  EXPECT_EQ(radios, 11);
  EXPECT_EQ(on, 1);
}

TEST_F(Harness, DipSwitchesAndTheirPersistence) {
  std::vector<Step> s(4, Key(kDown));  // Hardware
  s.push_back(Key(kRet));
  s.push_back(Key(kRet));  // Super Serial Card
  for (int i = 0; i < 4; ++i) s.push_back(Key(kDown));  // without ports: SW1 is the fifth
  s.push_back(Key(kRet));
  s.push_back(Key(kSpace));
  Open(s);
  EXPECT_EQ(settings::SerialDipSW1.load(), 105);
  EXPECT_EQ(Saved("hardware", "init.serial.dipsw1"), "105");
  // Before Space: marks on SW1-4, SW1-6 and SW1-7 only.
  // The first drawing of the SW1 box: marks on SW1-4, SW1-6 and SW1-7.
  std::string marks;
  for (const Screen& sc : screens) {
    for (int y = 0; y < 48; ++y)
      for (int x = 0; x < 75; ++x)
        if (Text(sc, y, x, x + 3) == "SW1-")
          for (int m = x; m < 80; ++m)
            if (Code(sc[y][m]) == kCheckOn) marks += Text(sc, y, x + 4, x + 4);
    if (!marks.empty()) break;
  }

  EXPECT_EQ(marks, "467");
}

TEST_F(Harness, MouseHoverAndReleaseActs) {
  // Hover "Video" (row 7), release on it: its box opens on columns 26 to
  // 55; a release outside closes it, a second one the root.
  Open({Pointer(5, 7), Pointer(5, 7, true), Pointer(5, 7, false), Pointer(70, 40), Pointer(70, 40, true),
        Pointer(70, 40, false), Pointer(70, 41, true), Pointer(70, 41, false)});
  bool videoBox = false;
  for (const Screen& s : screens)
    if (Text(s, 6, 26, 31) == " Video") videoBox = true;
  EXPECT_TRUE(videoBox);
  EXPECT_EQ(quits, 0);
}

TEST_F(Harness, RightPressDuringLeftHoldIsNoRelease) {
  // A right press while the left button is held does not act; only the
  // left release does.
  Open({Pointer(5, 25), Pointer(5, 25, true), Pointer(5, 25, true, true), Key(kEsc)});
  EXPECT_EQ(quits, 0);
  Open({Pointer(5, 25), Pointer(5, 25, true), Pointer(5, 25, false)});
  EXPECT_EQ(quits, 1);
}

TEST_F(Harness, QuitClosesAsTheWindowDoesAndSavesNothing) {
  const std::string before = Saved("video", "init.highcontrast");
  std::vector<Step> s(13, Key(kDown));
  s.push_back(Key(kSpace));  // High Contrast, in the menu's copy only
  for (int i = 0; i < 10; ++i) s.push_back(Key(kDown));
  s.push_back(Key(kRet));
  Open(s);
  EXPECT_EQ(quits, 1);
  EXPECT_EQ(Saved("video", "init.highcontrast"), before);
  EXPECT_EQ(OpenMenus(), 0);
}

TEST_F(Harness, ResetDefaultIsNotUndoneByTheClosingMenu) {
  const std::string builtIn = Saved("video", "init.highcontrast");
  std::vector<Step> s(13, Key(kDown));
  s.push_back(Key(kSpace));  // High Contrast on, kept in the menu's copy
  for (int i = 0; i < 5; ++i) s.push_back(Key(kUp));
  s.push_back(Key(kRet));  // Presets
  for (int i = 0; i < 3; ++i) s.push_back(Key(kDown));
  s.push_back(Key(kRet));  // Reset Default
  Open(s);
  EXPECT_EQ(Saved("video", "init.highcontrast"), builtIn);
}

TEST_F(Harness, WarpSetsTheSlotsCPUSpeed) {
  std::vector<Step> s(4, Key(kDown));  // Hardware
  s.push_back(Key(kRet));
  s.push_back(Key(kDown));  // CPU
  s.push_back(Key(kRet));
  s.push_back(Key(kDown));
  s.push_back(Key(kDown));  // Warp
  s.push_back(Key(kRet));
  for (int i = 0; i < 4; ++i) s.push_back(Key(kDown));
  s.push_back(Key(kRet));  // 400%
  Open(s);
  mos6502::Core6502* cpu = apple2helpers::GetCPU(slot);
  ASSERT_NE(cpu, nullptr);
  EXPECT_DOUBLE_EQ(cpu->GetWarp(), 4.0);
  cpu->SetWarpUser(1);
}

TEST_F(Harness, FreezeSaveAndTheLoadList) {
  std::vector<std::string> told;
  TheTreeServices().notify = [&told](const FullScreen&, const std::string& t) { told.push_back(t); };
  std::vector<Step> s(3, Key(kDown));  // Freeze
  s.push_back(Key(kRet));
  s.push_back(Key(kDown));  // Save States
  s.push_back(Key(kRet));
  s.push_back(Key(kDown));
  s.push_back(Key(kDown));
  s.push_back(Key(kRet));  // the third
  Open(s);
  const fs::path file = home / "Documents/Ambrel/MySaves/nodisk/Ambrel2.frz";
  ASSERT_TRUE(fs::exists(file)) << (told.empty() ? "" : told.front());
  EXPECT_TRUE(told.empty());
  std::vector<Step> again(3, Key(kDown));
  again.push_back(Key(kRet));
  again.push_back(Key(kRet));  // Load States
  Open(again);
  bool listed = false;
  for (const Screen& sc : screens)
    for (int y = 0; y < 48; ++y)
      for (int x = 0; x < 60; ++x) listed = listed || Text(sc, y, x, x + 15) == "3: Ambrel2.frz  ";
  EXPECT_TRUE(listed);
}

TEST_F(Harness, AspectReachesCamerasMinusOneToSeven) {
  memory::MemoryMap& mm = *slot.GetMemoryMap();
  setSlotAspect(mm, kSlot, 1.78889);
  auto words = types::NewSlotWords(mm, kSlot);
  for (int n = -1; n <= 7; ++n)
    EXPECT_DOUBLE_EQ(std::bit_cast<double>(types::NewOrbitController(words, n).Word(11)), 1.78889) << n;
  EXPECT_EQ(mm.ReadGlobal(kSlot, 700124), 0u);
}

TEST_F(Harness, ProfileMenuListsTheBuiltInProfilesInOrder) {
  const std::vector<std::string> want{"apple2e-en.yaml", "apple2e-en-cpm.yaml", "apple2e.yaml",
                                      "apple2-plus.yaml", "apple2-dsys.yaml", "apple2.yaml",
                                      "apple2c.yaml", "zx-spectrum-48k.yaml", "zx-spectrum-128k.yaml",
                                      "zx-spectrum-open-48k.yaml"};
  std::vector<std::string> got;
  for (const auto& m : GetMachineList()) got.push_back(m.Filename);
  EXPECT_EQ(got, want);
  // Choosing "Apple ][" (the sixth) sets the profile and the restart word.
  Open({Key(kRet), Key(kDown), Key(kDown), Key(kDown), Key(kDown), Key(kDown), Key(kRet)});
  EXPECT_EQ(settings::SlotMachineProfile[kSlot].Get(), "apple2.yaml");
  EXPECT_NE(memory::ControlView(*slot.GetMemoryMap()).IntGetSlotRestart(kSlot), 0u);
  settings::SlotMachineProfile[kSlot].Set("apple2e-en.yaml");
}

TEST(MenuWidget, Sizing) {
  struct Case {
    std::vector<std::string> texts;
    std::string hint;
    std::int64_t x, w, h, xAfter;
  };
  const std::vector<Case> cases{
      {{"abc", "abcdefghij", "x"}, "", 1, 14, 5, 1},
      {{std::string(50, 'a')}, Hint(U"\u0103\u0104"), 1, 44, 3, 1},
      {{"abcdefghij"}, "", 70, 14, 3, 65},
  };
  for (const Case& c : cases) {
    MenuPtr m = Menu::NewMenu(nullptr);
    m->Title("t");
    m->X = c.x;
    for (const auto& t : c.texts) m->Add(t, t, nullptr).Hint = c.hint;
    m->SetOptimumSize();
    EXPECT_EQ(m->W, c.w);
    EXPECT_EQ(m->H, c.h);
    EXPECT_EQ(m->X, c.xAfter);
  }
}

// Open on a running slot's own task, the menu parks for a stop from another
// thread, takes no key while stopped and acts on those typed meanwhile after
// the resume.
TEST(MenuWidget, AStopWhileItWaitsParksAndTheKeysWaitForTheResume) {
  int chosen = -1;  // outlives the menu, which the slot's end waits for
  interpreter::testing::ToolOnTask s;
  MenuPtr m = Menu::NewMenu(nullptr);
  m->Title("t");
  m->Add("first", "first", [&chosen](int i) { chosen = i; });
  m->SetOptimumSize();
  int ran = 0;
  ASSERT_TRUE(s.Open([&ran, m](const interfaces::SlotRoles& on) { ran = m->Run(on); }));
  s.StopTypeAndResume("\r", [&] { return s.Screen("OOSD"); });
  EXPECT_EQ(ran, -1) << "Return acts and closes the menu";
  EXPECT_EQ(chosen, 0);
}

// The slot's Disk II as the bus sees it: every request noted, the write
// protection answered.
class FakeDrives : public servicebus::ServiceBusSubscriber {
 public:
  explicit FakeDrives(int slot) : slot_(slot) {
    for (int k : {0, 1, 2, 5, 6}) servicebus::Subscribe(slot, k, this);
  }
  ~FakeDrives() override { servicebus::Unsubscribe(slot_, this); }
  void HandleServiceBusInjection(const servicebus::InjectionHandler&) override {}
  void InjectServiceBusRequest(const servicebus::ServiceBusRequest&) override {}
  std::pair<servicebus::ServiceBusResponse, bool> HandleServiceBusRequest(
      const servicebus::ServiceBusRequest& r) override {
    if (r.Type == servicebus::DiskIIQueryWriteProtect) return {{r.Type, std::any(protect)}, true};
    std::string what;
    if (const int* d = std::any_cast<int>(&r.Payload)) what = std::to_string(*d);
    if (const auto* t = std::any_cast<servicebus::DiskTargetString>(&r.Payload))
      what = std::to_string(t->Drive) + " " + t->Filename;
    if (const auto* t = std::any_cast<std::string>(&r.Payload)) what = *t;
    requests.push_back(std::to_string(static_cast<int>(r.Type)) + ": " + what);
    return {{r.Type, {}}, true};
  }
  std::vector<std::string> requests;
  bool protect = false;

 private:
  int slot_;
};

// Hardware > Disks > Drive (1 or 2) > an entry.
std::vector<Step> DriveEntry(int drive, int entry, std::uint64_t act = kRet) {
  std::vector<Step> s(4, Key(kDown));
  s.push_back(Key(kRet));
  for (int i = 0; i < 3; ++i) s.push_back(Key(kDown));
  s.push_back(Key(kRet));  // Disks
  for (int i = 0; i < 4 + drive; ++i) s.push_back(Key(kDown));
  s.push_back(Key(kRet));
  for (int i = 0; i < entry; ++i) s.push_back(Key(kDown));
  s.push_back(Key(act));
  return s;
}

TEST_F(Harness, DriveEntriesAreRequestsOnTheSlotsBus) {
  FakeDrives drives(kSlot);
  Open(DriveEntry(1, 2));  // Drive 2 > Insert blank
  Open(DriveEntry(1, 2));
  Open(DriveEntry(0, 1));  // Drive 1 > Write Protect
  ASSERT_EQ(drives.requests.size(), 3u);
  // Two blanks within one second still get names of their own.
  const std::string& first = drives.requests[0];
  ASSERT_EQ(first.rfind("2: 1 /local/MyDisks/blank_", 0), 0u) << first;
  EXPECT_EQ(first.size(), std::string("2: 1 /local/MyDisks/blank_YYYYMMDD_HHMMSS.woz").size());
  EXPECT_EQ(drives.requests[1].rfind("2: 1 /local/MyDisks/blank_", 0), 0u);
  EXPECT_NE(drives.requests[1], first);
  EXPECT_EQ(drives.requests[2], "5: 0");
  // The mark follows the card's answer.
  drives.protect = true;
  Open(DriveEntry(0, 0, kEsc));
  bool marked = false;
  for (const Screen& sc : screens)
    for (int y = 0; y < 48; ++y)
      for (int x = 0; x + 15 < 80; ++x)
        if (Text(sc, y, x, x + 13) == " Write Protect") marked = marked || Code(sc[y][x + 15]) == kCheckOn;
  EXPECT_TRUE(marked);
}

TEST_F(Harness, InsertDiskOpensThePickerForItsDrive) {
  std::vector<int> picked;
  TheTreeServices().diskPicker = [&picked](const FullScreen&, int drive) { picked.push_back(drive); };
  Open(DriveEntry(0, 3));
  Open(DriveEntry(1, 3));
  EXPECT_EQ(picked, (std::vector<int>{0, 1}));
}

TEST_F(Harness, DiskSwitchesPersistAndThirteenSectorsRestarts) {
  std::vector<Step> s(4, Key(kDown));
  s.push_back(Key(kRet));
  for (int i = 0; i < 3; ++i) s.push_back(Key(kDown));
  s.push_back(Key(kRet));  // Disks
  s.push_back(Key(kSpace));  // Use 13 Sectors
  s.push_back(Key(kDown));
  s.push_back(Key(kSpace));  // Convert DSK->WOZ
  Open(s);
  EXPECT_TRUE(settings::DiskII13Sector[kSlot].load());
  EXPECT_NE(memory::ControlView(*slot.GetMemoryMap()).IntGetSlotRestart(kSlot), 0u);
  EXPECT_EQ(Saved("hardware", "init.apple2.disk.nodskwoz"), settings::NoDSKWOZ.load() ? "1" : "0");
  settings::DiskII13Sector[kSlot] = false;
  settings::NoDSKWOZ = !settings::NoDSKWOZ.load();
  memory::ControlView(*slot.GetMemoryMap()).IntSetSlotRestart(kSlot, 0);
}

TEST_F(Harness, CycleAccurateRenderIsStoredBeforeTheMenuCloses) {
  std::vector<Step> s(5, Key(kDown));
  s.push_back(Key(kRet));  // Video
  for (int i = 0; i < 3; ++i) s.push_back(Key(kDown));
  s.push_back(Key(kSpace));  // Cycle Accurate Render, then Escape at once
  Open(s);
  EXPECT_TRUE(settings::UnifiedRender[kSlot].load());
  EXPECT_EQ(Saved("video", "init.unified"), "1");
  settings::UnifiedRender[kSlot] = false;
}

TEST_F(Harness, PresetsSaveUnderACleanNameAndLoadAfterTheMenuCloses) {
  const fs::path settingsDir = home / "Documents/Ambrel/settings";
  fs::create_directories(settingsDir / "05_Work");
  std::ofstream(settingsDir / "05_Work/video.cfg") << "";
  std::vector<std::string> given;
  TheTreeServices().setPState = [&given](const FullScreen&, presentation::Presentation&, const std::string& folder) {
    given.push_back(folder);
  };
  // Presets > Save Preset > the fifth, named "Ni/gh.t2" at the box.
  slot.Type("\x7f\x7f\x7f\x7fNi/gh.t2\r");
  std::vector<Step> s(8, Key(kDown));
  s.push_back(Key(kRet));
  s.push_back(Key(kDown));
  s.push_back(Key(kRet));
  for (int i = 0; i < 4; ++i) s.push_back(Key(kDown));
  s.push_back(Key(kRet));
  Open(s);
  // The file layer keeps names in lower case.
  EXPECT_TRUE(fs::exists(settingsDir / "05_night2/video.cfg"));
  EXPECT_FALSE(fs::exists(settingsDir / "05_Work"));
  EXPECT_TRUE(given.empty());
  // Load Preset: the first (empty) does nothing, the fifth is given to the
  // slot once the menu has closed.
  std::vector<Step> l(8, Key(kDown));
  l.push_back(Key(kRet));
  l.push_back(Key(kRet));
  l.push_back(Key(kRet));
  Open(l);
  EXPECT_TRUE(given.empty());
  for (int i = 0; i < 4; ++i) l.insert(l.end() - 1, Key(kDown));
  Open(l);
  EXPECT_EQ(given, (std::vector<std::string>{"/local/settings/05_night2"}));
}

TEST_F(Harness, RecordingsAndTheDebuggerGoThroughTheProgram) {
  std::string recorded;
  std::vector<int> pages;
  TheTreeServices().audioRecording = [&recorded](char c) { recorded += c; };
  TheTreeServices().debuggerPage = [&pages](int attach) { pages.push_back(attach); };
  // Audio > Recording > Record Synth, then Stop.
  std::vector<Step> s(6, Key(kDown));
  s.push_back(Key(kRet));
  for (int i = 0; i < 5; ++i) s.push_back(Key(kDown));
  s.push_back(Key(kRet));
  s.push_back(Key(kDown));
  s.push_back(Key(kSpace));
  s.push_back(Key(kDown));
  s.push_back(Key(kDown));
  s.push_back(Key(kRet));
  Open(s);
  EXPECT_EQ(recorded, "A ");
  // Tools > Web Debugger > Attach VM #3 while slot 2 has a disk: the page
  // at once; Disabled only clears the target.
  settings::Disk0Path[2].Set("/local/MyDisks/game.dsk");
  std::vector<Step> d(10, Key(kDown));
  d.push_back(Key(kRet));
  d.push_back(Key(kDown));
  d.push_back(Key(kDown));
  d.push_back(Key(kRet));
  for (int i = 0; i < 4; ++i) d.push_back(Key(kDown));
  d.push_back(Key(kRet));
  Open(d);
  EXPECT_EQ(settings::DebuggerAttachedSlot.load(), 3);
  EXPECT_EQ(pages, (std::vector<int>{3}));
  settings::DebuggerAttachedSlot = 0;
  settings::Disk0Path[2].Set({});
}

// The tree's shape for a profile, looked up by keys.
TEST(MenuTree, RenderModeSubmenusFollowTheProfile) {
  apple2helpers::testing::TestSlot slot{4};
  struct Case {
    std::string profile;
    std::vector<std::string> fonts;
    std::vector<std::string> tail;  // the texts after "Tint mode"
  };
  const std::vector<Case> cases{
      {"zx-spectrum-48k.yaml", {}, {"Spectrum Render mode"}},
      {"apple2e-en.yaml", {"fonts/x.yaml"}, {"GR Render mode", "HGR Render mode", "DHGR Render mode", "SHR Render mode", "Fonts"}},
      {"nothing.yaml", {}, {}},
  };
  for (const Case& c : cases) {
    Opening o(slot, *slot.GetMemoryMap(), 4);
    o.settingsFolders.assign(16, "01_empty");
    o.TakeProfile(c.profile);
    o.fonts = c.fonts;
    MenuPtr root = BuildTree(o);
    Menu* video = root->Find("video");
    ASSERT_NE(video, nullptr);
    std::vector<std::string> tail;
    bool after = false;
    for (const auto& i : video->Items) {
      if (after) tail.push_back(i->Text);
      after = after || i->Label == "tintmenu";
    }
    EXPECT_EQ(tail, c.tail) << c.profile;
    // With the cycle-accurate renderer the render and font menus hide,
    // the scan lines stay.
    settings::UnifiedRender[4] = true;
    video->OnBeforeDraw(*video);
    for (const auto& i : video->Items) {
      const bool hide = i->Label == "rendermenu" || i->Label == "rendermenugr" || i->Label == "font" ||
                        i->Label == "aspect";
      if (hide) {
        EXPECT_TRUE(i->Hidden) << i->Text;
      }
      if (i->Label == "scanlines" || i->Label == "vertBlendU") {
        EXPECT_FALSE(i->Hidden) << i->Text;
      }
    }
    settings::UnifiedRender[4] = false;
  }
}

TEST(FreeNames, TheSameSecondGivesAnotherName) {
  const fs::path dir = fs::temp_directory_path() / ("ambrel_names_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  std::ofstream(dir / "audio-7.raw") << "taken";
  const std::string a = files::FreeTimedPath(dir.string(), "audio-%d.raw", 7);
  const std::string b = files::FreeTimedPath(dir.string(), "audio-%d.raw", 7);
  EXPECT_EQ(a, (dir / "audio-7-2.raw").string());
  EXPECT_EQ(b, (dir / "audio-7-3.raw").string());
  fs::remove_all(dir);
}

}  // namespace
}  // namespace ambrel::ui
