#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>

#include "assets/assets.h"
#include "core/hardware/apple2/diskii.h"
#include "core/hardware/testrig_test.h"

namespace ambrel::hardware {
namespace {

namespace fs = std::filesystem;

// A temporary HOME with a roms folder, restored afterwards.
class UserRoms : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const char* h = std::getenv("HOME")) oldHome_ = h;
    home_ = fs::temp_directory_path() / ("ambrel-roms-" + std::to_string(::getpid()));
    fs::create_directories(home_ / "Documents/Ambrel/roms");
    ::setenv("HOME", home_.c_str(), 1);
  }
  void TearDown() override {
    ::setenv("HOME", oldHome_.c_str(), 1);
    fs::remove_all(home_);
  }
  void Put(const std::string& name, const assets::Bytes& data) {
    std::ofstream(home_ / "Documents/Ambrel/roms" / name, std::ios::binary)
        .write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
  }
  fs::path home_;
  std::string oldHome_;
};

TEST_F(UserRoms, AUserImageIsUsedAndLoggedWithItsHash) {
  auto rom = assets::Asset("data/apple2o.rom");
  ASSERT_TRUE(rom);
  // Our stand-in with another banner: "STAND-IN" becomes "USER-ROM".
  const std::string from = "STAND-IN", to = "USER-ROM";
  assets::Bytes mine = *rom;
  bool changed = false;
  for (size_t i = 0; i + from.size() <= mine.size(); ++i) {
    bool match = true;
    for (size_t k = 0; k < from.size(); ++k) match &= mine[i + k] == (from[k] | 0x80);
    if (!match) continue;
    for (size_t k = 0; k < to.size(); ++k) mine[i + k] = static_cast<std::uint8_t>(to[k] | 0x80);
    changed = true;
  }
  ASSERT_TRUE(changed);
  Put("apple2o.rom", mine);
  ::testing::internal::CaptureStderr();
  testing::Rig rig;
  ASSERT_FALSE(rig.Build("apple2.yaml"));
  const std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("ROM data/apple2o.rom: user file ~/Documents/Ambrel/roms/apple2o.rom, sha256 "),
            std::string::npos)
      << log;
  rig.PowerOn();
  rig.Run(1020484 / 2);
  EXPECT_EQ(rig.Line(0), "USER-ROM ROM (NO BASIC)");
}

// The table of known hashes names our own stand-in when a user copies it,
// and lists the genuine images with their hashes left empty.
TEST_F(UserRoms, KnownHashesRecogniseACopiedStandIn) {
  auto rom = assets::Asset("data/diskii_aw.rom");
  ASSERT_TRUE(rom);
  Put("diskii_aw.rom", *rom);
  ::testing::internal::CaptureStderr();
  ASSERT_TRUE(LoadData("data/diskii_aw.rom", 0, 0));
  const std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find(", a copy of the built-in stand-in."), std::string::npos) << log;
  auto table = assets::Asset("roms/known.yaml");
  ASSERT_TRUE(table);
  const std::string text(table->begin(), table->end());
  EXPECT_NE(text.find("asset: data/apple2e_enhanced_aw.rom\n    sha256: \"\"\n    kind: genuine"),
            std::string::npos)
      << text;
}

TEST_F(UserRoms, StandInsAreListedUnlessAUserFileReplacesThem) {
  auto has = [](const Machine& m, const std::string& a) {
    return std::find(m.StandIns.begin(), m.StandIns.end(), a) != m.StandIns.end();
  };
  {
    testing::Rig rig;
    ASSERT_FALSE(rig.Build("apple2e-en.yaml"));
    EXPECT_TRUE(has(rig.m, "data/apple2e_enhanced_aw.rom"));
    EXPECT_TRUE(has(rig.m, "data/parallel.rom"));  // a card's page
    // An interpreter slot shows no note.
    rig.m.CPU->MachineMode = false;
    EXPECT_FALSE(ShowStandInNote(rig.slot, rig.m));
  }
  auto rom = assets::Asset("data/apple2e_enhanced_aw.rom");
  ASSERT_TRUE(rom);
  Put("apple2e_enhanced_aw.rom", *rom);
  testing::Rig rig;
  ASSERT_FALSE(rig.Build("apple2e-en.yaml"));
  EXPECT_FALSE(has(rig.m, "data/apple2e_enhanced_aw.rom"));
  EXPECT_TRUE(has(rig.m, "data/parallel.rom"));
}

TEST_F(UserRoms, WrongSizesAreRefusedShortMainImagesRightAligned) {
  Put("parallel.rom", assets::Bytes(100, 0xEA));
  ::testing::internal::CaptureStderr();
  auto words = LoadData("data/parallel.rom", 0, 0);
  const std::string log = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(words);
  EXPECT_EQ(words->size(), 256u);
  EXPECT_EQ((*words)[0], 0x08u);  // the built-in ROM (PHP)
  EXPECT_NE(log.find("ROM data/parallel.rom: user file rejected (size 100, expected 256); using "
                     "the stand-in."),
            std::string::npos)
      << log;

  assets::Bytes small(12288);
  for (size_t i = 0; i < small.size(); ++i) small[i] = static_cast<std::uint8_t>(i * 7);
  Put("apple2plus.rom", small);
  auto all = LoadData("data/apple2plus.rom", 0, 0);
  ASSERT_TRUE(all);
  ASSERT_EQ(all->size(), 20480u);
  EXPECT_EQ((*all)[0], 0u);
  EXPECT_EQ((*all)[20480 - 1], small.back());
  EXPECT_EQ((*all)[0x2000], small[0]);  // $D000
}

// The Disk II card holds our own boot PROM from construction; the machine
// builder's loader lets a user's copy replace it, and a file that is no
// boot PROM is refused with a message while ours stays.
TEST_F(UserRoms, DiskIICardTakesAUserBootPROMOnlyWhenItIsOne) {
  const assets::Bytes ours = assets::Asset("data/diskii.rom").value();
  EXPECT_EQ(ours, assets::Asset("data/diskii_aw.rom").value()) << "one boot PROM";
  assets::Bytes mine = ours;
  mine[0xFD] = 0x11;
  struct Case {
    const char* what;
    std::optional<assets::Bytes> file;
    assets::Bytes page;
    const char* log;
  };
  const Case cases[] = {
      {"no user file", std::nullopt, ours, ""},
      {"a user copy", mine, mine, "user file ~/Documents/Ambrel/roms/diskii.rom, sha256 "},
      {"wrong size", assets::Bytes(100, 0xEA), ours,
       "user file rejected (size 100, expected 256); using the stand-in."},
      {"no boot signature", assets::Bytes(256, 0xEA), ours,
       "Disk II boot PROM refused: the user file for data/diskii.rom is not a boot PROM (256 bytes"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove(home_ / "Documents/Ambrel/roms/diskii.rom");
    if (c.file) Put("diskii.rom", *c.file);
    memory::MemoryMap mm;
    testsupport::SlotHandle slot(&mm, 0);
    apple2::IOCardDiskII card(mm, 0, slot, nullptr);
    EXPECT_EQ(card.ROM, std::vector<Word>(ours.begin(), ours.end())) << "built in";
    ::testing::internal::CaptureStderr();
    card.LoadBootPROM(LoadData);
    const std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(card.ROM, std::vector<Word>(c.page.begin(), c.page.end()));
    EXPECT_NE(log.find(c.log), std::string::npos) << log;
  }
}

}  // namespace
}  // namespace ambrel::hardware
