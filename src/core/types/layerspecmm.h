// The view of one layer descriptor: 256 words in a slot's memory that name
// a layer, say where its screen memory lies, how large it is, where it is
// placed, whether it is shown and which palette it uses. Each slot has a
// table of 16 text-layer descriptors and one of 16 graphics-layer
// descriptors. The view keeps no copy: reads take the words straight from
// the slot, writes go through the slot's machine write (logged, shared,
// seen by listeners). Beside the words it carries the screen objects the
// machine set-up attached to the layer; those are not saved.
//
// Word 0 holds the dirty (bit 0) and refresh (bit 1) flags; the palette
// starts at word 27, two words a colour, so a descriptor holds at most 114
// colours and longer palettes are cut there rather than written into the
// next descriptor.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "core/types/layerspec.h"
#include "core/types/slotwords.h"

namespace ambrel::types {

inline constexpr std::int64_t kTextLayerTable = 761707;     // 0xB9F6B
inline constexpr std::int64_t kGraphicsLayerTable = 765803;  // 0xBAF6B
inline constexpr std::int64_t kLayerDescriptorWords = 256;
inline constexpr int kMaxDescriptorColors = 114;

// Four characters packed a byte each, first in bits 24-31, padded with spaces.
std::uint64_t PackLayerID(const std::string& id);

class LayerSpecMapped {
 public:
  // `slot` views the slot's memory with positions equal to slot offsets.
  LayerSpecMapped(WordBlockPtr slot, std::int64_t base) : Mm(std::move(slot)), Base(base) {}

  int Index() const { return Mm->Slot(); }

  std::uint64_t GetIndex() const { return Word(1); }
  void SetIndex(std::uint64_t v) { Put(1, v); }
  std::string GetID() const;
  // GetID() == id, without building the text for a four-letter ASCII id
  // (inline: a lookup by name asks it of each layer in turn).
  bool HasID(const std::string& id) const {
    if (id.size() == 4) {
      const auto c = [&id](int i) { return static_cast<std::uint32_t>(static_cast<unsigned char>(id[i])); };
      const std::uint32_t packed = c(0) << 24 | c(1) << 16 | c(2) << 8 | c(3);
      // Each of the word's bytes gives one character below 0x80 and two
      // from 0x80 up, so four characters below 0x80 match exactly the word
      // whose bytes they are.
      if ((packed & 0x80808080u) == 0) return (Word(2) & 0xFFFFFFFFu) == packed;
    }
    return GetID() == id;
  }
  void SetID(const std::string& id) { Put(2, PackLayerID(id)); }
  bool GetActive() const { return Word(3) != 0; }
  void SetActive(bool on);
  std::uint64_t GetKind() const { return Word(4); }
  LayerFormat GetFormat() const { return static_cast<LayerFormat>(Word(5) & 0xFF); }
  void SetFormat(LayerFormat f) { Put(5, f); }
  LayerSubFormat GetSubFormat() const { return static_cast<LayerSubFormat>(Word(6) & 0xFF); }
  void SetSubFormat(LayerSubFormat f) { Put(6, f); }
  std::uint64_t GetNumBlocks() const { return Word(7); }
  void SetNumBlocks(std::uint64_t n) { Put(7, n); }
  BlockRange GetBlock(int n) const;
  void SetBlock(int n, BlockRange r);
  std::int64_t GetBase() const { return static_cast<std::int64_t>(Word(8)); }
  std::uint16_t GetWidth() const { return Word(16) & 0xFFFF; }
  void SetWidth(std::uint16_t v) { Put(16, v); }
  std::uint16_t GetHeight() const { return Word(17) & 0xFFFF; }
  void SetHeight(std::uint16_t v) { Put(17, v); }
  struct Bounds {
    int X0, Y0, X1, Y1;
  };
  Bounds GetBounds() const;
  LayerRect GetBoundsRect() const;
  void SetBounds(int x0, int y0, int x1, int y1);
  struct Pos {
    double X, Y, Z;
  };
  Pos GetPos() const;
  void SetPos(double x, double y, double z);
  bool GetMono() const { return Word(25) != 0; }
  void SetMono(bool on);
  std::uint64_t GetPaletteSize() const { return Word(26); }
  // Sizes beyond the descriptor's room are cut to 114.
  void SetPaletteSize(std::uint64_t n);
  std::optional<VideoColor> GetPaletteColor(int k) const;
  void SetPaletteColor(int k, const VideoColor& c);
  VideoPalette GetPalette() const;
  void SetPalette(const VideoPalette& p);
  bool GetDirty() const { return Word(0) & 1; }
  void SetDirty(bool on) { SetFlag(0, on); }
  bool GetRefresh() const { return Word(0) & 2; }
  void SetRefresh(bool on) { SetFlag(1, on); }
  std::string String() const;

  void PopulateFromSpec(const LayerSpec& spec);

  WordBlockPtr Mm;
  std::int64_t Base;
  std::shared_ptr<TextBuffer> Control;
  std::shared_ptr<VectorBuffer> VControl;
  std::shared_ptr<hires::HGRControllable> HControl;
  std::shared_ptr<CubeScreen> CubeControl;

 private:
  std::uint64_t Word(int w) const { return Mm->Read(Base + w); }
  void Put(int w, std::uint64_t v) { Mm->Write(Base + w, v); }
  void SetFlag(int bit, bool on);
  int StoredColors() const;
};

// Descriptor i (0-15) of the text or graphics table of a slot.
LayerSpecMapped NewLayerSpecMapped(WordBlockPtr slot, bool graphics, int i);

}  // namespace ambrel::types
