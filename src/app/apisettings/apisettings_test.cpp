#include "app/apisettings/apisettings.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "core/memory/memorymap.h"
#include "core/settings/settings.h"
#include "files/userfolders.h"

namespace ambrel::apisettings {
namespace {

namespace fs = std::filesystem;

class SettingsBridge : public ::testing::Test {
 protected:
  void SetUp() override {
    home = fs::temp_directory_path() / ("ambrel_apisettings_" + std::to_string(::getpid()));
    fs::remove_all(home);
    fs::create_directories(home);
    const char* old = std::getenv("HOME");
    oldHome = old != nullptr ? old : "";
    ::setenv("HOME", home.c_str(), 1);
    ASSERT_FALSE(files::PrepareUserFolders());
    mm.SlotReset(0);
    t.mm = &mm;
  }
  void TearDown() override {
    ::setenv("HOME", oldHome.c_str(), 1);
    fs::remove_all(home);
    settings::AutoLiveRecording = false;
    settings::DisableDiskSpeedUp[0] = false;
  }
  std::string Get(const std::string& path) { return GetConfig(t, path).text; }
  bool Set(const std::string& path, const std::string& value, bool persist = false) {
    auto r = SetConfig(t, path, value, persist);
    EXPECT_TRUE(r) << (r ? "" : r.error().message());
    return r && *r;
  }

  fs::path home;
  std::string oldHome;
  memory::MemoryMap mm;
  Target t;
};

TEST_F(SettingsBridge, ValuesConvertAndReadBack) {
  struct Case {
    const char* path;
    const char* value;
    const char* readBack;
  } cases[] = {
      {"video/init.video.hgrmode", "0x3", "3"},
      {"video/init.video.hgrmode", "three", "0"},
      {"VIDEO/Init.Video.GrMode", "010", "8"},
      {"hardware/init.liverecording", "true", "0"},
      {"hardware/init.liverecording", "1", "1"},
      {"input/init.uppercase", "true", "1"},
      {"input/init.uppercase", "0", "0"},
      {"input/init.uppercase", "", "1"},
      {"audio/init.master.volume", "0.25", "0.25"},
      {"audio/init.speaker.volume", "65C02", "65.00"},
      {"input/init.joystick.axis1", "2", "2"},
      {"hardware/init.apple2.disk.nowarp", "1", "1"},
  };
  for (const Case& c : cases) {
    EXPECT_TRUE(Set(c.path, c.value)) << c.path;
    EXPECT_EQ(Get(c.path), c.readBack) << c.path << " = " << c.value;
  }
  EXPECT_EQ(mm.IntGetHGRRender(0), 0u);
}

TEST_F(SettingsBridge, UnknownAndReadOnlyPaths) {
  for (const char* path : {"video/nosuch", "video", "", "hgrmode", "system/current.freezedir"})
    EXPECT_FALSE(Set(path, "1")) << path;
  EXPECT_EQ(GetConfig(t, "video/nosuch").known, false);
  EXPECT_EQ(Get("video"), "");
  EXPECT_FALSE(Get("system/current.freezedir").empty());
  // The slot's machine settings read empty while it has none.
  EXPECT_EQ(GetConfig(t, "hardware/current.cpu.model").known, false);
  EXPECT_FALSE(Set("hardware/current.cpu.warp", "2"));
  // Card options of the profile: "1" only when present and true.
  EXPECT_EQ(Get("override/ssc.disable.telnetserver"), "0");
  settings::SlotOverrides[0].Set(std::make_shared<std::map<std::string, std::any>>(
      std::map<std::string, std::any>{{"ssc.disable.telnetserver", true}, {"other", std::string("yes")}}));
  EXPECT_EQ(Get("override/ssc.disable.telnetserver"), "1");
  EXPECT_EQ(Get("override/SSC.disable.telnetserver"), "0");
  EXPECT_EQ(Get("override/other"), "0");
  EXPECT_EQ(Get("Override/ssc.disable.telnetserver"), "");
  settings::SlotOverrides[0].Set(nullptr);
}

TEST_F(SettingsBridge, PersistsWhereThePresentationFilesReadIt) {
  EXPECT_TRUE(Set("Video/Init.Video.HgrMode", "0x3", true));
  EXPECT_EQ(Get("video/init.video.hgrmode"), "3");
  DefaultSettings d = NewDefaultSettings();
  auto v = d.P.ReadInt("video", "init.video.hgrmode");
  ASSERT_TRUE(v) << v.error().message();
  EXPECT_EQ(*v, 3);
  // The other keys of the section are still there.
  EXPECT_TRUE(d.P.ReadInt("video", "init.video.grmode"));
  EXPECT_FALSE(fs::exists(home / "Documents" / "Ambrel" / "settings" / "default" / "Video.cfg"));
}

}  // namespace
}  // namespace ambrel::apisettings
