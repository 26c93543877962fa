/*
 * Tests the settings bridge against a real memory map, a fake window and cores made by the
 * registry, always on slot 0. HOME points to a temporary folder while a test runs, so persisted
 * settings stay out of the user's own. Many of the settings are process-wide cells that outlive a
 * test, which is why the fixture and some tests reset what they changed. The last test also
 * rebuilds the slot's core on a second thread while the first reads and writes its speed.
 */
#include "app/apisettings/apisettings.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <bit>
#include <map>
#include <sstream>
#include <thread>

#include "core/hardware/cpu/mos6502/registry.h"
#include "core/memory/control_view.h"
#include "core/memory/display_view.h"
#include "core/memory/memorymap.h"
#include "core/memory/softregisters.h"
#include "core/memory/video_view.h"
#include "core/settings/diskpaths.h"
#include "core/settings/settings.h"
#include "core/types/ocamera.h"
#include "files/userfolders.h"
#include "testsupport/slot_handle.h"

namespace ambrel::apisettings {
namespace {

namespace fs = std::filesystem;

// The target starts with a memory map only. The window and interpreter stay null until a test sets
// them, so settings that need one begin as unknown and refuse writes.
class SettingsBridge : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes that run at the same time out of each other's folder; a
    // leftover folder of the same name is removed first.
    home = fs::temp_directory_path() / ("ambrel_apisettings_" + std::to_string(::getpid()));
    fs::remove_all(home);
    fs::create_directories(home);
    const char* old = std::getenv("HOME");
    // Copied into a string before setenv runs, because the pointer from getenv may no longer be
    // valid afterwards.
    oldHome = old != nullptr ? old : "";
    ::setenv("HOME", home.c_str(), 1);
    // An error converts to true, so false means success. This has to follow the change of HOME for
    // the folders to be made in the temporary one.
    ASSERT_FALSE(files::PrepareUserFolders());
    memory::ControlView(mm).SlotReset(0);
    t.mm = &mm;
  }
  void TearDown() override {
    ::setenv("HOME", oldHome.c_str(), 1);
    fs::remove_all(home);
    // These cells belong to the process, not to the fixture, and would carry their values into the
    // next test.
    settings::AutoLiveRecording = false;
    settings::DisableDiskSpeedUp[0] = false;
    settings::InvertPaddle0[0] = settings::InvertPaddle1[0] = false;
    settings::NoDSKWOZ = false;
    settings::DHGRColorOption[0] = 0;
  }
  std::string Get(const std::string& path) { return GetConfig(t, path).text; }
  // A failed save fails the test here, while a path that was merely refused comes back as false,
  // so a test can expect a refusal.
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

// The rows run in order on one slot, so a later row for a path starts from the value an earlier
// one left. "three" comes after "0x3" to show that text without a number overwrites the 3 with 0.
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
      {"video/init.video.shrmode", "2", "2"},
      {"video/init.video.tintmode", "0b11", "3"},
      {"video/init.video.dhgrhighbit", "2", "2"},
      {"input/init.joystick.reversex", "1", "1"},
      {"input/init.joystick.reversey", "yes", "0"},
      {"hardware/init.apple2.disk.nodskwoz", "1", "1"},
      {"video/init.aspect", "1.5x", "1.50"},
  };
  for (const Case& c : cases) {
    EXPECT_TRUE(Set(c.path, c.value)) << c.path;
    EXPECT_EQ(Get(c.path), c.readBack) << c.path << " = " << c.value;
  }
  // The last write to this path was "three", so the register holds 0, not 3.
  EXPECT_EQ(memory::VideoView(mm).IntGetHGRRender(0), 0u);
  // What the program reads: the registers, the per-slot cells, and the
  // aspect word of every camera of the slot.
  EXPECT_EQ(mm.ReadGlobal(0, memory::OSHRRender), 2u);
  EXPECT_EQ(memory::DisplayView(mm).IntGetVideoTint(0), 3u);
  EXPECT_EQ(settings::DHGRColorOption[0].load(), 2);
  EXPECT_TRUE(settings::InvertPaddle0[0].load());
  EXPECT_TRUE(settings::NoDSKWOZ.load());
  // The block size 80 and word 11 are spelled out as numbers, so the check does not lean on the
  // constants the setter uses. The 1.5 comes from the row "1.5x", read by its leading number.
  for (int camera = -1; camera <= 7; ++camera)
    EXPECT_EQ(std::bit_cast<double>(static_cast<std::uint64_t>(
                  mm.ReadGlobal(0, static_cast<int>(types::kCameraBase + 80 * camera + 11)))),
              1.5)
        << "camera " << camera;
}

// The window's side as plain fields.
struct FakeWindow final : WindowSettings {
  // A switch that is not in the map yet is added as false, so only kWindowed starts on.
  bool Get(Switch s) override { return on[s]; }
  void Set(Switch s, bool v) override { on[s] = v; }
  std::string VideoMode(int) override { return mode; }
  std::map<Switch, bool> on{{kWindowed, true}};
  std::string mode = "HGR";
};

TEST_F(SettingsBridge, WindowSettingsAndTheActiveRenderMode) {
  // Without a window the path is unknown, which is more than an empty text: known itself is false.
  EXPECT_EQ(GetConfig(t, "video/current.fullscreen").known, false) << "no window: not a setting";
  EXPECT_FALSE(Set("audio/init.master.mute", "1"));
  FakeWindow w;
  t.window = &w;
  EXPECT_EQ(Get("video/current.fullscreen"), "0");
  struct Case {
    const char* value;
    bool windowed;
  } fullscreen[] = {{"1", false}, {"0", true}, {"yes", false}, {"", false}};
  // Only "0" brings the window back. "yes" and the empty text both clear kWindowed, as fullscreen
  // is stored as its opposite.
  for (const Case& c : fullscreen) {
    EXPECT_TRUE(Set("video/current.fullscreen", c.value));
    EXPECT_EQ(w.on[WindowSettings::kWindowed], c.windowed) << "'" << c.value << "'";
    EXPECT_EQ(Get("video/current.fullscreen"), c.windowed ? "0" : "1");
  }
  for (const char* path : {"audio/init.master.mute", "video/current.mousemovecamera.enabled",
                           "video/current.mousemovecamera.alternate", "system/current.suppressmenu"}) {
    // "true" is accepted but is not "1", so the switch reads "0" before the second write turns it
    // on.
    EXPECT_TRUE(Set(path, "true"));
    EXPECT_EQ(Get(path), "0") << path;
    EXPECT_TRUE(Set(path, "1"));
    EXPECT_EQ(Get(path), "1") << path;
  }
  EXPECT_TRUE(w.on[WindowSettings::kMuted] && w.on[WindowSettings::kSuppressMenu]);
  // The render mode of the mode on screen; a mode without one reads 2 and
  // takes nothing.
  EXPECT_TRUE(Set("video/current.rendermode", "4"));
  // The fake window reports HGR, so the 4 must have gone to that mode's register.
  EXPECT_EQ(memory::VideoView(mm).IntGetHGRRender(0), 4u);
  EXPECT_EQ(Get("video/current.rendermode"), "4");
  w.mode = "SHR1";
  EXPECT_TRUE(Set("video/current.rendermode", "1"));
  EXPECT_EQ(mm.ReadGlobal(0, memory::OSHRRender), 1u);
  w.mode = "TEXT";
  // Taken before the write in text mode, to compare with afterwards whatever values the slot reset
  // gave these registers.
  const memory::Word gr = memory::VideoView(mm).IntGetGRRender(0),
                     dhgr = memory::VideoView(mm).IntGetDHGRRender(0);
  // Accepted although text mode has no register; the checks below show that none of the three
  // registers moved.
  EXPECT_TRUE(Set("video/current.rendermode", "0"));
  EXPECT_EQ(Get("video/current.rendermode"), "2");
  EXPECT_EQ(memory::VideoView(mm).IntGetHGRRender(0), 4u);
  EXPECT_EQ(memory::VideoView(mm).IntGetGRRender(0), gr);
  EXPECT_EQ(memory::VideoView(mm).IntGetDHGRRender(0), dhgr);
}

// Covers three kinds of refusal: a key that is not in the table, paths without a "/", and a known
// path that has no setter.
TEST_F(SettingsBridge, UnknownAndReadOnlyPaths) {
  for (const char* path : {"video/nosuch", "video", "", "hgrmode", "system/current.freezedir"})
    EXPECT_FALSE(Set(path, "1")) << path;
  EXPECT_EQ(GetConfig(t, "video/nosuch").known, false);
  EXPECT_EQ(Get("video"), "");
  EXPECT_FALSE(Get("system/current.freezedir").empty());
  // The slot's machine settings read empty while it has none.
  EXPECT_EQ(GetConfig(t, "hardware/current.cpu.model").known, false);
  // The target has no interpreter, so there is no core to take the speed.
  EXPECT_FALSE(Set("hardware/current.cpu.warp", "2"));
  // Card options of the profile: "1" only when present and true.
  EXPECT_EQ(Get("override/ssc.disable.telnetserver"), "0");
  // One option holds a bool and one a string, to show that only a true bool reads "1".
  settings::SlotOverrides[0].Set(std::make_shared<std::map<std::string, std::any>>(
      std::map<std::string, std::any>{{"ssc.disable.telnetserver", true}, {"other", std::string("yes")}}));
  EXPECT_EQ(Get("override/ssc.disable.telnetserver"), "1");
  EXPECT_EQ(Get("override/SSC.disable.telnetserver"), "0");
  EXPECT_EQ(Get("override/other"), "0");
  // The capital keeps this from being taken as an override; the table does not hold it either, so
  // the text is empty rather than "0".
  EXPECT_EQ(Get("Override/ssc.disable.telnetserver"), "");
  // The override map is process-wide, so it is cleared for the tests that follow.
  settings::SlotOverrides[0].Set(nullptr);
}

TEST_F(SettingsBridge, PersistsWhereThePresentationFilesReadIt) {
  EXPECT_TRUE(Set("Video/Init.Video.HgrMode", "0x3", true));
  EXPECT_EQ(Get("video/init.video.hgrmode"), "3");
  // Opened anew, so the 3 found below was really saved and is not just the value in the register.
  DefaultSettings d = NewDefaultSettings();
  auto v = d.P.ReadInt("video", "init.video.hgrmode");
  ASSERT_TRUE(v) << v.error().message();
  EXPECT_EQ(*v, 3);
  // The other keys of the section are still there.
  EXPECT_TRUE(d.P.ReadInt("video", "init.video.grmode"));
  // This file would appear if the section were saved in the letter case of the request.
  EXPECT_FALSE(fs::exists(home / "Documents" / "Ambrel" / "settings" / "default" / "Video.cfg"));
}

// The CPU settings answer from the slot's core once its machine has made
// one and refuse before; a setting read or written while the slot is
// rebuilt again and again uses a core that stays whole.
TEST_F(SettingsBridge, CPUSettingsOfTheSlotsCoreAndDuringRebuilds) {
  testsupport::HostHandle host(&mm, 0);
  t.interpreter = &host;
  EXPECT_EQ(Get("hardware/current.cpu.warp"), "") << "no core yet";
  EXPECT_FALSE(Set("hardware/current.cpu.warp", "2")) << "no core yet";
  // The host alone is not enough: until this call the slot has no core, and the two checks above
  // expect a refusal.
  mos6502::GetCPU(host);
  const struct {
    const char* path;
    const char* set;  // none: read only
    const char* readBack;
  } cases[] = {
      {"hardware/current.cpu.warp", nullptr, "1.00"},
      {"hardware/current.cpu.model", nullptr, "65C02"},
      {"hardware/current.cpu.warp", "2", "2.00"},
      {"hardware/current.cpu.model", "6502", "6502"},
  };
  // The order matters: the rows without a value to set read a new core's defaults before the later
  // rows change them.
  for (const auto& c : cases) {
    if (c.set != nullptr) {
      EXPECT_TRUE(Set(c.path, c.set)) << c.path;
    }
    EXPECT_EQ(Get(c.path), c.readBack) << c.path;
  }
  // A speed the core's clock cannot count is refused and changes nothing.
  for (const char* bad : {"nan", "inf", "-inf", "1e30", "-1e30", "9223372036854775808", "1e999", "0", "-2", "fast"}) {
    // "nan" fails every comparison, "fast" reads as 0, and 9223372036854775808 is far above the
    // limit of 1000. The 2.00 set by the table above must survive each of them.
    EXPECT_FALSE(Set("hardware/current.cpu.warp", bad)) << bad;
    EXPECT_EQ(Get("hardware/current.cpu.warp"), "2.00") << bad;
  }
  // Drops the core that runs at 2.00, so that the loop below can meet only a new core's 1.00 or
  // its own 3.00.
  mos6502::DropCPU(0);

  std::atomic<bool> done{false};
  std::thread rebuilds([&] {
    for (int i = 0; i < 20000; ++i) {
      // Until the next line makes a new core the slot has none, which is why the reading thread
      // accepts an empty answer.
      mos6502::DropCPU(0);
      mos6502::GetCPU(host);
    }
    done = true;
  });
  int answered = 0;
  while (!done) {
    const std::string warp = Get("hardware/current.cpu.warp");
    EXPECT_TRUE(warp.empty() || warp == "1.00" || warp == "3.00") << warp;
    if (SetConfig(t, "hardware/current.cpu.warp", "3", false).value_or(false)) ++answered;
  }
  rebuilds.join();
  // Without this the test would also pass if every write had been refused.
  EXPECT_GT(answered, 0);
  // The registry outlives this test, but the host and memory map do not, so the last core is
  // dropped before they go.
  mos6502::DropCPU(0);
}

}  // namespace
}  // namespace ambrel::apisettings
