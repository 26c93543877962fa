/*
 * Checks the binary form of LayerSpec and the descriptor that keeps a layer in slot words.
 * MainText supplies the usual layer, and CountingWords stands in for the slot memory. Many checks
 * read words at fixed offsets from the descriptor's Base instead of using its getters, so they pin
 * the stored layout as well as the behaviour.
 */
#include <gtest/gtest.h>

#include "core/types/layerspecmm.h"

namespace ambrel::types {
namespace {

LayerSpec MainText() {
  LayerSpec s;
  s.ID = "TEXT";
  s.Format = LF_TEXT_KORVEL;
  s.Index = 0;
  s.Type = 0;
  s.Base = 0x400;
  s.Blocks = {{0x400, 0x400}, {0x10400, 0x400}, {0x30000, 0x400}, {0x30800, 0x400}};
  s.Active = 1;
  s.Width = 80;
  s.Height = 48;
  // Bounds include their last cell, so 80 x 48 ends at 79, 47.
  s.Bounds = {0, 0, 79, 47};
  std::vector<int> rgb(16);
  // Repeats one hex digit three times, 5 giving 0x555, so the sixteen inputs all differ.
  for (int i = 0; i < 16; ++i) rgb[i] = i * 0x111;
  s.Palette.FromRGB12(rgb);
  return s;
}

TEST(LayerSpec, BinaryForm) {
  LayerSpec s = MainText();
  auto b = s.MarshalBinary();
  // 34 header bytes plus 97 for the sixteen-colour palette.
  ASSERT_EQ(b.size(), 131u);
  EXPECT_EQ(std::vector<std::uint8_t>(b.begin(), b.begin() + 8),
            (std::vector<std::uint8_t>{0x17, 0x01, 0x00, 0x00, 0x01, 0x50, 0x00, 0x30}));
  LayerSpec back;
  ASSERT_FALSE(back.UnmarshalBinary(b));
  EXPECT_EQ(back.ID, "TEXT");
  EXPECT_EQ(back.Format, LF_TEXT_KORVEL);
  EXPECT_EQ(back.Width, 80);
  EXPECT_EQ(back.Height, 48);
  EXPECT_EQ(back.Base, 0x400u);
  EXPECT_EQ(back.Bounds, s.Bounds);
  EXPECT_EQ(back.Palette.Items, s.Palette.Items);
  EXPECT_TRUE(back.Blocks.empty());

  LayerSpec t;
  t.ID = "TXT";
  // Seven hex digits, one more than the three stored bytes can hold.
  t.Base = 0x1234567;
  t.Pos = {-1, 0, 2};
  b = t.MarshalBinary();
  EXPECT_EQ(t.ID, "TXT ");
  EXPECT_EQ(std::string(b.begin() + 30, b.begin() + 34), "TXT ");
  EXPECT_EQ(std::vector<std::uint8_t>(b.begin() + 13, b.begin() + 16),
            (std::vector<std::uint8_t>{0x67, 0x45, 0x23}));
  EXPECT_EQ(std::vector<std::uint8_t>(b.begin() + 16, b.begin() + 22),
            (std::vector<std::uint8_t>{0xFF, 0xFF, 0, 0, 2, 0}));
  ASSERT_FALSE(back.UnmarshalBinary(b));
  EXPECT_EQ(back.Base, 0x234567u);
  EXPECT_EQ(back.Pos, t.Pos);

  struct Case {
    std::vector<std::uint8_t> data;
    std::string err;
  };
  // Right tag but one byte short of the header, so the length check has to answer and not the tag
  // check.
  std::vector<std::uint8_t> thirtyThree(33, 0);
  thirtyThree[0] = 23;
  const Case cases[] = {{thirtyThree, "not enough data"},
                        {{22, 1, 2}, "not a LayerSpec"},
                        {std::vector<std::uint8_t>(200, 22), "not a LayerSpec"},
                        {{}, "not enough data"}};
  for (const auto& k : cases) EXPECT_EQ(back.UnmarshalBinary(k.data).message(), k.err);
  LayerPos p;
  EXPECT_EQ(p.UnmarshalBinary(std::vector<std::uint8_t>(5)).message(),
            "not enough data for LayerPos");
  LayerRect r;
  EXPECT_EQ(r.UnmarshalBinary(std::vector<std::uint8_t>(7)).message(),
            "not enough data for LayerRect");
  EXPECT_EQ(MainText().String().substr(0, 60),
            "Index: 0, Id: TEXT, Format: Korvel TextBuffer (@ $00400), Ty");
}

// Counts writes so tests can tell "writes nothing" from "writes the same".
class CountingWords final : public WordBlock {
 public:
  CountingWords() : w_(0x100000) {}
  std::uint64_t Read(std::int64_t p) const override { return w_.Read(p); }
  void Write(std::int64_t p, std::uint64_t v) override {
    // Counted before forwarding and without comparing, so a write of an unchanged value counts
    // too.
    ++writes;
    w_.Write(p, v);
  }
  std::int64_t Size() const override { return w_.Size(); }
  int writes = 0;

 private:
  WordVector w_;
};

TEST(LayerDescriptor, WordsAndFlags) {
  auto mem = std::make_shared<CountingWords>();
  auto d = NewLayerSpecMapped(mem, false, 2);
  // Index 2 starts 512 words into the table, which makes 256 words for each descriptor.
  EXPECT_EQ(d.Base, kTextLayerTable + 512);
  // A word never written reads as four NUL characters, not as an empty string.
  EXPECT_EQ(d.GetID(), std::string(4, '\0'));
  d.SetID("HI");
  // The first character sits in the highest byte, and the missing two are filled with spaces.
  EXPECT_EQ(mem->Read(d.Base + 2), 0x48492020u);
  d.SetID("MONITOR");
  EXPECT_EQ(d.GetID(), "MONI");

  // Any non-zero word such as 7 should already count as active, so SetActive(true) has nothing to
  // write.
  mem->Write(d.Base + 3, 7);
  int before = mem->writes;
  d.SetActive(true);
  EXPECT_EQ(mem->writes, before);
  d.SetActive(false);
  EXPECT_EQ(mem->Read(d.Base + 3), 0u);

  // Setting the dirty mark, bit 0, keeps bit 1 but drops bit 16, so 0x10002 becomes 0x0003.
  mem->Write(d.Base, 0x10002);
  d.SetDirty(true);
  EXPECT_EQ(mem->Read(d.Base), 0x0003u);
  before = mem->writes;
  d.SetDirty(true);
  EXPECT_EQ(mem->writes, before);

  d.SetPaletteSize(3);
  // With three colours the valid indexes are 0 to 2, so this call must write nothing. Colour i
  // takes the words 27 + 2i and 28 + 2i, which puts the first word of colour 3 at 33.
  d.SetPaletteColor(3, {1, 2, 3, 4, 0, 0});
  EXPECT_EQ(mem->Read(d.Base + 27 + 6), 0u);
  d.SetPaletteColor(1, {1, 2, 3, 4, -1, 4});
  // The depth 4 stands above the low sixteen bits, where the offset -1 appears as 0x8000 - 1 =
  // 0x7FFF.
  EXPECT_EQ(mem->Read(d.Base + 30), 0x47FFFu);
  EXPECT_EQ(mem->Read(d.Base + 29), 0x01020304u);
  auto c = d.GetPaletteColor(1);
  ASSERT_TRUE(c);
  EXPECT_EQ(c->Offset, -1);
  EXPECT_EQ(c->Depth, 4);
  EXPECT_FALSE(d.GetPaletteColor(-1));
  EXPECT_EQ(d.GetPalette().Size(), 3);

  // A large block count does not open further places: index 4 is still ignored on writing and
  // reads as an empty range.
  d.SetNumBlocks(9);
  d.SetBlock(4, {5, 5});
  EXPECT_EQ(d.GetBlock(4), (BlockRange{0, 0}));
  // Bounds keep sixteen bits, so -1 is stored and read back as 65535.
  d.SetBounds(0, 0, 65535, -1);
  EXPECT_EQ(mem->Read(d.Base + 20), 65535u);
  EXPECT_EQ(mem->Read(d.Base + 21), 65535u);
  EXPECT_EQ(d.GetBounds().Y1, 65535);
  d.SetPos(1.5, -2, 3);
  EXPECT_EQ(d.GetPos().Y, -2);

  // Neither 14 nor 5 has a name, so both printed forms fall back.
  d.SetFormat(static_cast<LayerFormat>(14));
  d.SetSubFormat(static_cast<LayerSubFormat>(5));
  auto text = d.String();
  EXPECT_NE(text.find("Format: Custom buffer"), std::string::npos) << text;
  EXPECT_NE(text.find("SubFormat: Unknown"), std::string::npos) << text;
  EXPECT_NE(text.find("Active: false"), std::string::npos) << text;
}

// HasID answers as comparing GetID's text, for any stored word and name.
TEST(LayerDescriptor, HasIDMatchesTheTextCompare) {
  auto mem = std::make_shared<CountingWords>();
  auto d = NewLayerSpecMapped(mem, false, 0);
  // Besides plain IDs, these cover bits set above the low 32, a character byte over 0x7F and the
  // all-zero word.
  const std::uint64_t words[] = {0x54455854u, 0x48492020u, 0x1054455854u, 0x54C55854u, 0};
  // The name with \xC3\x85 is the UTF-8 form of character 0xC5: four characters in five bytes, so
  // a check on byte length alone would judge it wrongly.
  const std::string names[] = {"TEXT", "text", "HI", "HI  ", "TEX", "TEXTS", "T\xC3\x85XT", "", std::string(4, '\0')};
  for (std::uint64_t w : words) {
    mem->Write(d.Base + 2, w);
    for (const auto& n : names) EXPECT_EQ(d.HasID(n), d.GetID() == n) << std::hex << w << " " << n;
  }
}

TEST(LayerDescriptor, PaletteStaysInsideItsDescriptor) {
  auto mem = std::make_shared<CountingWords>();
  auto d = NewLayerSpecMapped(mem, true, 0);
  auto next = NewLayerSpecMapped(mem, true, 1);
  next.SetID("NEXT");
  LayerSpec s = MainText();
  // More colours than fit: 27 + 2 x 114 = 255 words stay inside the 256 of a descriptor, while a
  // 115th colour would end in the next one.
  s.Palette.Items.assign(200, VideoColor{9, 9, 9, 9, 0, 0});
  d.PopulateFromSpec(s);
  EXPECT_EQ(d.GetPaletteSize(), 114u);
  EXPECT_EQ(next.GetID(), "NEXT");
  // This is the first word an overlong palette would reach.
  EXPECT_EQ(mem->Read(next.Base), 0u);
}

TEST(LayerDescriptor, PopulateFromSpec) {
  auto mem = std::make_shared<CountingWords>();
  auto d = NewLayerSpecMapped(mem, false, 0);
  LayerSpec s = MainText();
  d.PopulateFromSpec(s);
  EXPECT_EQ(d.GetID(), "TEXT");
  EXPECT_TRUE(d.GetActive());
  EXPECT_EQ(d.GetNumBlocks(), 4u);
  EXPECT_EQ(d.GetBlock(3), (BlockRange{0x30800, 0x400}));
  EXPECT_EQ(d.GetWidth(), 80);
  EXPECT_TRUE(d.GetDirty());
  EXPECT_EQ(d.GetPalette().Items, s.Palette.Items);

  // Applied again: configuration words kept, palette and dirty bit rewritten.
  d.SetWidth(40);
  d.SetDirty(false);
  int before = mem->writes;
  d.PopulateFromSpec(s);
  // The stored ID matches the spec's, so the layer counts as set up and a width changed since then
  // survives.
  EXPECT_EQ(d.GetWidth(), 40);
  EXPECT_TRUE(d.GetDirty());
  // That is 34 writes: two words for each of the sixteen colours and two single words, with none
  // left for the configuration.
  EXPECT_EQ(mem->writes - before, 1 + 2 * 16 + 1);

  // A short ID never matches its padded stored form.
  LayerSpec t = s;
  t.ID = "TX";
  d.PopulateFromSpec(t);
  d.SetWidth(40);
  d.PopulateFromSpec(t);
  // The stored "TX  " differs from "TX", so the whole configuration is written again and the 40 is
  // lost.
  EXPECT_EQ(d.GetWidth(), 80);
}

}  // namespace
}  // namespace ambrel::types
