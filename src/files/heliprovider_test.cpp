/*
 * Exercises containers against a fake host whose files map shows what was written. The usual
 * pattern is to build an archive, copy its bytes from the map, clear the map and open the bytes
 * again, which reveals both the stored content and any write made by opening.
 */
#include "files/heliprovider.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "files/fakeprovider_test.h"

namespace ambrel::files {
namespace {

FileRecord Boot(const std::string& name, const std::string& text, int address = 0) {
  FileRecord r;
  r.FileName = name;
  r.Content.assign(text.begin(), text.end());
  r.Address = address;
  return r;
}

// Sorted so that the comparisons do not depend on the archive's own order. Entry names are listed
// in lower case even where the boot file had capitals.
std::vector<std::string> Entries(ZipFileProvider& z) {
  std::vector<std::string> out;
  for (const auto& f : z.Dir("*").files) out.push_back(GetFilename(f.Path));
  std::sort(out.begin(), out.end());
  return out;
}

TEST(HeliContainer, NewPakFromOneDiskImage) {
  auto host = std::make_shared<testing::FakeProvider>();
  auto store = std::make_shared<ProviderFileStore>(host);
  auto c = NewHeliContainerFromFile({Boot("GAME.dsk", "disk")}, "local/game.pak", "apple2e-en", store);
  ASSERT_TRUE(c.ok()) << c.error().message();
  EXPECT_EQ((*c)->ID().size(), 32u);
  // One boot file yields four entries: the identifier, the image and the two settings sections
  // that createIni fills.
  EXPECT_EQ(Entries(**c), (std::vector<std::string>{"boot.cfg", "control.cfg", "game.dsk", "heliid"}));
  ASSERT_TRUE(host->files.count("local/game.pak"));

  // Opened again from its file, it keeps its identifier and writes nothing.
  FileRecord rec;
  rec.Content = host->files["local/game.pak"];
  // The bytes were copied first. After clearing, an entry in the map can only come from a write
  // made by opening the archive.
  host->files.clear();
  auto again = NewHeliContainer(rec, "local/game.pak", store);
  ASSERT_TRUE(again.ok());
  EXPECT_EQ((*again)->ID(), (*c)->ID());
  EXPECT_TRUE(host->files.empty());
  EXPECT_EQ((*again)->GetStartup(), "GAME.dsk");
  EXPECT_EQ((*again)->GetAux(), "_.nib");
  // The stored profile wins over the default passed in.
  EXPECT_EQ((*again)->GetProfile("other"), "apple2e-en");
  EXPECT_EQ((*again)->GetControlFiles(), (std::vector<std::string>{"control", "control2", "control3", "control4"}));
  auto b = (*again)->GetBackdrop();
  EXPECT_EQ(b.source, "");
  EXPECT_FALSE(b.camtrack);
  EXPECT_EQ(b.opacity, 1.0);
  EXPECT_EQ(b.zrat, 0);
  EXPECT_EQ(b.zoom, 16.0);
  EXPECT_EQ((*again)->GetMusicTrack().leadin, 0);
}

TEST(HeliContainer, BootFilesAndState) {
  auto host = std::make_shared<testing::FakeProvider>();
  auto store = std::make_shared<ProviderFileStore>(host);
  // The two addresses need four and five hexadecimal digits; the disk image keeps its name without
  // an address.
  auto c = NewHeliContainerFromFile(
      {Boot("LOADER.bin", "L", 0x0803), Boot("DATA.dsk", "D"), Boot("BIG.bin", "B", 0x12345)}, "game.pak",
      "apple2e-en", store);
  ASSERT_TRUE(c.ok());
  EXPECT_EQ(Entries(**c), (std::vector<std::string>{"big#0x12345.bin", "boot.cfg", "control.cfg", "data.dsk",
                                                    "heliid", "loader#0x0803.bin"}));
  EXPECT_EQ((*c)->GetStartup(), "LOADER.bin");
  EXPECT_EQ((*c)->GetAux(), "DATA.dsk");
  // Found without the address in the name, and the address comes back in the record.
  EXPECT_EQ((*c)->GetFileContent("", "loader.bin").record.Address, 0x803);

  // The control section replaces the one written at creation, the video section is new, and boot
  // is not in this state, so its entry stays.
  presentation::Presentation p;
  p.WriteString("control", "init.controlprograms", "a,b");
  p.WriteString("video", "init.backdrop.zoom", "4.5");
  ASSERT_FALSE(SavePresentationState(p, **c));
  FileRecord rec;
  rec.Content = host->files["game.pak"];
  // A new object is needed to see the saved values, because the first one has kept its settings
  // since GetStartup was called.
  auto reopened = NewHeliContainer(rec, "game.pak", store);
  ASSERT_TRUE(reopened.ok());
  EXPECT_EQ((*reopened)->GetControlFiles(), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ((*reopened)->GetBackdrop().zoom, 4.5);
}

TEST(HeliContainer, AnArchiveWithoutIdentifierGetsOne) {
  auto host = std::make_shared<testing::FakeProvider>();
  auto store = std::make_shared<ProviderFileStore>(host);
  FileRecord none;
  ZipFileProvider plain(none, "x.pak", store);
  // Writing one entry through the base class stores an archive that has no identifier.
  ASSERT_FALSE(plain.SetFileContent("", "a.txt", Bytes{'a'}));
  FileRecord rec;
  rec.Content = host->files["x.pak"];
  host->files.clear();
  auto c = NewHeliContainer(rec, "x.pak", store);
  ASSERT_TRUE(c.ok());
  EXPECT_EQ((*c)->ID().size(), 32u);
  ASSERT_TRUE(host->files.count("x.pak"));
  // The new identifier was written into the archive: opened again, it has
  // the same one and writes nothing.
  FileRecord written;
  written.Content = host->files["x.pak"];
  host->files.clear();
  auto again = NewHeliContainer(written, "x.pak", store);
  ASSERT_TRUE(again.ok());
  EXPECT_EQ((*again)->ID(), (*c)->ID());
  EXPECT_TRUE(host->files.empty());
  // Not a zip archive: no container.
  FileRecord junk;
  junk.Content = Bytes{'j', 'u', 'n', 'k'};
  EXPECT_FALSE(NewHeliContainer(junk, "y.pak", store).ok());
}

TEST(HeliContainer, SortByName) {
  std::vector<FileDef> e(3);
  e[0].Name = "beta";
  e[1].Name = "Alpha";
  e[2].Name = "gamma";
  // The names themselves keep their capitals; lower case is used only for comparing.
  SortByName(e);
  EXPECT_EQ(e[0].Name, "Alpha");
  EXPECT_EQ(e[1].Name, "beta");
  EXPECT_EQ(e[2].Name, "gamma");
}

}  // namespace
}  // namespace ambrel::files
