// Helpers of the disk tests: a machine rig with its Disk II and SmartPort
// cards, sector images with the boot fixtures in place, the independent
// WOZ writer of the bit-stream image tests (wozcheck.py, one process for
// the test program) and a user folder of the test program's own.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/hardware/apple2/diskii.h"
#include "core/hardware/apple2/smartport.h"
#include "core/hardware/testrig_test.h"
#include "core/memory/softregisters.h"
#include "core/settings/diskpaths.h"
#include "core/settings/settings.h"
#include "core/hardware/apple2/woz/fixtures_test.h"

namespace ambrel::hardware::testing {

using Bytes = std::vector<std::uint8_t>;
inline constexpr std::int64_t kSecond = 1020484;

// HOME is a folder of the test program's own, set before the file system
// is first used, so write-backs land there.
inline const std::filesystem::path& TestHome() {
  static const std::filesystem::path home = [] {
    char tmpl[] = "/tmp/ambrel_disks_XXXXXX";
    const char* made = ::mkdtemp(tmpl);
    std::filesystem::path p = made ? made : "/tmp";
    ::setenv("HOME", p.c_str(), 1);
    if (made) {
      // Kept apart from `home`, which is gone by the time exit handlers run.
      static const std::string* dir = new std::string(made);
      std::atexit([] {
        std::error_code ec;
        std::filesystem::remove_all(*dir, ec);
      });
    }
    return p;
  }();
  return home;
}

using apple2::woz::testing::RunWoz;

inline Bytes ReadHostFile(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline void WriteHostFile(const std::filesystem::path& p, const Bytes& b) {
  std::filesystem::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(b.data()),
                                            static_cast<std::streamsize>(b.size()));
}

// 256 bytes that name their sector.
inline Bytes Pattern(int seed) {
  Bytes b(256);
  for (int i = 0; i < 256; ++i) b[static_cast<size_t>(i)] = static_cast<std::uint8_t>(i * 7 + seed * 31 + 1);
  return b;
}

// A 16-sector DOS-order image: the boot sector in track 0 sector 0 and a
// pattern in physical sector 5 (DOS sector 5 too), the rest zero.
inline Bytes BootDisk() {
  Bytes dsk(143360, 0);
  const Bytes boot = Fixture("diskboot.bin");
  std::copy(boot.begin(), boot.end(), dsk.begin());
  const Bytes five = Pattern(5);
  std::copy(five.begin(), five.end(), dsk.begin() + 5 * 256);
  return dsk;
}

struct DiskRig : Rig {
  DiskRig() {
    TestHome();
    settings::NoDSKWOZ.store(false);
    EXPECT_FALSE(Build("apple2e-en.yaml"));
  }
  ~DiskRig() { settings::NoDSKWOZ.store(false); }
  apple2::IOCardDiskII& DiskII() {
    return dynamic_cast<apple2::IOCardDiskII&>(*Chip().cards[6]);
  }
  apple2::IOCardSmartPort& SmartPort() {
    return dynamic_cast<apple2::IOCardSmartPort&>(*Chip().cards[7]);
  }
  // Runs until the test holds or the cycles are spent; true when it held.
  bool RunUntil(const std::function<bool()>& done, std::int64_t cycles) {
    const std::int64_t stop = CPU().GlobalCycles + cycles;
    while (CPU().GlobalCycles < stop) {
      Run(2000);
      if (done()) return true;
    }
    return done();
  }
  // Puts 6502 code at `at` and starts it there (no reset runs it over).
  void Start(int at, const Bytes& code) {
    for (size_t i = 0; i < code.size(); ++i) Poke(at + static_cast<int>(i), code[i]);
    CPU().PC = at;
  }
  // A cold start: the reset finds no valid power-up byte and scans the slots.
  void ColdStart() {
    Poke(0x3F4, 0);
    PowerOn();
  }
};

}  // namespace ambrel::hardware::testing
