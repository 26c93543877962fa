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
#include "core/interpreter/runtime_cells.h"
#include "core/memory/memorymap.h"
#include "core/settings/render_switches.h"
#include "core/settings/settings.h"
#include "core/types/ocamera.h"
#include "core/types/slotmemory.h"
#include "core/types/textbuffer.h"
#include "app/apisettings/apisettings.h"
#include "files/userfolders.h"
#include "ui/machines.h"
#include "ui/menu_v5.h"
#include "ui/ui.h"

namespace ambrel::ui {
namespace {

namespace fs = std::filesystem;
using Screen = std::vector<std::vector<std::uint64_t>>;

constexpr std::uint64_t kDown = 0xE003, kUp = 0xE002, kRight = 0xE001, kEsc = 27, kRet = 13, kSpace = 32;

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
    mm.IntSetMouseX(kSlot, 0);
    mm.IntSetMouseY(kSlot, 0);
    mm.IntSetMouseButtons(kSlot, false, false);
    TestMenu(slot);
  }

  void Poll() {
    screens.push_back(Cells());
    memory::MemoryMap& mm = *slot.GetMemoryMap();
    if (steps.empty()) {
      mm.KeyBufferAdd(kSlot, kEsc);
      return;
    }
    Step s = steps.front();
    steps.pop_front();
    if (s.key != 0) {
      mm.KeyBufferAdd(kSlot, s.key);
    } else {
      mm.IntSetMouseX(kSlot, static_cast<memory::Word>(s.col));
      mm.IntSetMouseY(kSlot, static_cast<memory::Word>(s.row));
      mm.IntSetMouseButtons(kSlot, s.left, s.right);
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

TEST_F(Harness, QuitAsksTheProgramToClose) {
  std::vector<Step> s(23, Key(kDown));
  s.push_back(Key(kRet));
  Open(s);
  EXPECT_EQ(quits, 1);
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
  TheTreeServices().notify = [&told](Interpretable&, const std::string& t) { told.push_back(t); };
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
  EXPECT_NE(slot.GetMemoryMap()->IntGetSlotRestart(kSlot), 0u);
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

}  // namespace
}  // namespace ambrel::ui
