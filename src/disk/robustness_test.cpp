// Damaged and hostile images: whatever their bytes say, listing, reading,
// writing and deleting end with a result or an error, never a crash, an
// out-of-bounds access (the sanitizer build checks) or a hang.
#include <gtest/gtest.h>

#include <random>

#include "disk/fixtures_test.h"
#include "disk/diskimage.h"

namespace ambrel::disk {
namespace {

using namespace testing;

// Opens the image, lists and reads what it can, then tries the writers that suit the recognised
// format. Results of reads are ignored, since an error is as acceptable as data; only a failed
// write has a condition to meet.
void Exercise(Bytes bytes, const std::string& name) {
  auto opened = NewDSKWrapperBin(nullptr, std::move(bytes), name);
  // Refusing to open the image is a valid outcome and ends the exercise.
  if (!opened.ok()) return;
  DSKWrapper& w = opened.value();
  auto cat = w.GenericGetCatalog("", "*");
  if (cat.ok()) {
    for (const auto& m : *cat) {
      (void)w.GenericReadData("", m.Name);
      // Goes one level down only, so damaged directories that point at each other cannot make this
      // loop endless.
      if (m.Directory) (void)w.GenericGetCatalog(m.Name, "*");
    }
  }
  // A writer either succeeds or leaves the image exactly as it was.
  auto unchangedOnFailure = [&](const char* what, auto write) {
    // The copy is taken anew for each writer, because an earlier one may have succeeded and
    // changed the image.
    Bytes before = w.Data;
    Error err = write();
    if (err) {
      EXPECT_EQ(w.Data, before) << what << " failed (" << err.message() << ") and changed the image";
    }
  };
  if (w.Format.ID == DiskFormatID::AppleDOS16) {
    unchangedOnFailure("write", [&] { return w.AppleDOSWriteFile("NEW", FileType{0}, Pattern(600), 0); });
    if (cat.ok() && !cat->empty()) {
      // Cuts the listed name at its last point, leaving the name without its suffix. Without a
      // point, rfind gives npos and substr keeps the whole name.
      std::string name = cat->front().Name.substr(0, cat->front().Name.rfind('.'));
      unchangedOnFailure("delete", [&] { return w.AppleDOSDeleteFile(name); });
    }
  }
  if (w.Format.ID == DiskFormatID::ProDOS) {
    unchangedOnFailure("write", [&] { return w.PRODOSWriteFile("", "NEW", ProDOSFileType{4}, Pattern(1500), 0); });
    unchangedOnFailure("directory delete", [&] { return w.PRODOSDeleteDirectory("", "games"); });
    unchangedOnFailure("delete", [&] { return w.PRODOSDeleteFile("", "seed"); });
  }
}

TEST(DiskRobustness, DamagedVolumesNeverCrash) {
  Bytes dos = MakeImage("dos-make", {{"files",
                                      {{{"name", "HELLO"}, {"type", 2}, {"hex", "0a080a00ba22484922000000"}},
                                       {{"name", "NOTES"}, {"type", 0}, {"size", 3000}},
                                       {{"name", "PIC"}, {"type", 4}, {"size", 9000}}}}});
  Bytes pd = MakeImage("pd-make", {{"files",
                                    {{{"path", "SEED"}, {"type", 4}, {"size", 300}},
                                     {{"path", "GAMES/BIG"}, {"type", 6}, {"size", 20000}},
                                     {{"path", "GAMES/IN/DEEP"}, {"type", 0xFC}, {"size", 700}}}}});
  // The fixed seed repeats the same damage on each run with the same standard library, so a
  // failure can be reproduced.
  std::mt19937 rng(1234);
  struct Target {
    const Bytes* image;
    const char* name;
    size_t from, to;  // the metadata bytes to damage
  } targets[] = {
      {&dos, "x.dsk", 17 * 4096, 18 * 4096},  // VTOC and catalog track
      {&dos, "x.dsk", 0, dos.size()},
      {&pd, "x.po", 2 * 512, 8 * 512},  // directory and bitmap blocks
      {&pd, "x.po", 0, pd.size()},
  };
  for (const auto& t : targets) {
    for (int round = 0; round < 40; ++round) {
      Bytes b = *t.image;
      // The distribution includes both ends, while the target range excludes its end, hence the
      // minus one.
      std::uniform_int_distribution<size_t> at(t.from, t.to - 1);
      std::uniform_int_distribution<int> value(0, 255);
      // Rounds 0 to 23 make 1 to 24 hits, and rounds 24 to 39 start again from 1. An offset can be
      // drawn twice, so this is the upper limit of changed bytes.
      int hits = 1 + round % 24;
      for (int i = 0; i < hits; ++i) b[at(rng)] = static_cast<std::uint8_t>(value(rng));
      Exercise(std::move(b), t.name);
    }
  }
}

TEST(DiskRobustness, ArbitraryBytesOfEverySize) {
  std::mt19937 rng(99);
  std::uniform_int_distribution<int> value(0, 255);
  // 143424 is 143360 plus a 64-byte header, and 1000000 is not a multiple of the 512-byte block.
  for (size_t size : {116480u, 143360u, 143424u, 232960u, 409600u, 819200u, 1000000u}) {
    for (int round = 0; round < 3; ++round) {
      Bytes b(size);
      for (auto& v : b) v = static_cast<std::uint8_t>(value(rng));
      if (round == 1) {
        // Claim a volume header so that the walks start.
        b[2 * 512 + 4] = 0xF5;
        // The block count is stored low byte first: 819200 bytes are 1600 blocks, or 0x40 then
        // 0x06.
        b[2 * 512 + 4 + 37] = (size / 512) & 0xFF;
        b[2 * 512 + 4 + 38] = (size / 512) >> 8;
      }
      if (round == 2 && size > 64) std::copy_n("2IMG", 4, b.begin());
      // Exercise takes its bytes by value, so both names start from the same image even though the
      // writers change theirs.
      Exercise(b, "x.po");
      Exercise(b, "x.dsk");
    }
  }
}

}  // namespace
}  // namespace ambrel::disk
