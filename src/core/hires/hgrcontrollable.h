// The contract of the four bitmap buffers of a slot (hi-res, double hi-res,
// super hi-res, indexed): plotting, filling and clearing, Apple shape
// tables with a collision count, reading colours back, and decoding the
// words of one scanline into the colours the renderer shows. Drawing
// helpers and the renderer hold a buffer only through this contract.
//
// `BitmapBuffer` carries what all four share: the shape-drawing walk and
// its scratch fields. Shapes are collected on the 280 x 192 grid whatever
// the buffer's size and then applied by the buffer's own rule. One buffer
// draws one shape at a time; nothing here takes a lock.
#pragma once

#include <cstdint>
#include <span>
#include <utility>
#include <vector>

namespace ambrel::hires {

// One Apple shape table definition, one integer per byte, ending with 0.
using ShapeEntry = std::vector<int>;

class HGRControllable {
 public:
  virtual ~HGRControllable() = default;
  virtual void Clear(std::uint64_t value) = 0;
  virtual std::uint32_t ColorAt(int x, int y) = 0;
  virtual std::vector<std::uint32_t> ColorsForScanLine(std::span<const std::uint64_t> words,
                                                       bool mono) = 0;
  virtual void Fill(std::uint64_t colour) = 0;
  virtual std::uint64_t GetCollisionCount() const = 0;
  virtual std::pair<int, int> GetLastXY() const = 0;
  virtual int OffsetToScanline(std::int64_t offset) const = 0;
  virtual void Plot(int x, int y, std::uint64_t colour) = 0;
  virtual void SetCollisionCount(std::uint64_t value) = 0;
  virtual void Shape(const ShapeEntry& shape, int x, int y, int scale, double rotation,
                     std::uint64_t colour, bool draw) = 0;
  virtual std::int64_t XYToOffset(int x, int y) const = 0;
};

class BitmapBuffer : public HGRControllable {
 public:
  std::uint64_t GetCollisionCount() const override { return CollisionCount; }
  void SetCollisionCount(std::uint64_t value) override { CollisionCount = value; }
  std::pair<int, int> GetLastXY() const override { return {LASTX, LASTY}; }
  void Shape(const ShapeEntry& shape, int x, int y, int scale, double rotation,
             std::uint64_t colour, bool draw) override;

  // The pixels the shape being drawn reaches, each once (key lx + 280 * ly),
  // and a mark per pixel of the page for those reached; both are kept from
  // shape to shape, so a warm buffer draws without allocating, and a shape
  // that crosses its pixels again and again collects each only once.
  std::vector<int> Spritedata;
  std::vector<std::uint8_t> Reached;
  std::uint64_t CollisionCount = 0;
  int LASTX = 0, LASTY = 0;

 protected:
  // Applies one collected point; draw false means toggle. The default suits
  // buffers of colour indices: toggling maps a colour to its complement
  // within its group of four, and a plot over a lit pixel counts as a
  // collision.
  virtual void ApplyShapePoint(int lx, int ly, std::int64_t value, bool draw);
};

// Korvel (Apple II interleaved) address of the first byte of hi-res row y.
constexpr std::int64_t HiresRowBase(int y) {
  return (y % 8) * 1024 + ((y / 8) % 8) * 128 + (y / 64) * 40;
}
// The row that holds an offset of a hi-res page (inverse of HiresRowBase).
constexpr int HiresOffsetToScanline(std::int64_t offset) {
  return static_cast<int>((offset % 128) / 40 * 64 + (offset % 1024) / 128 * 8 + offset / 1024);
}

}  // namespace ambrel::hires
