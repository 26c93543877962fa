// The picture of a vector graphics layer: a list of 3-D primitives (lines,
// triangles, quads, boxes, circles, polygons, arcs, spheres, pyramids)
// written into the layer's region of slot memory in a fixed binary form,
// from which the renderer rebuilds its geometry. Turtles and the voxel cube
// map produce the primitives; the buffer owns its turtles and renders them
// all into the region.
//
// Region: word 0 the number of vectors (written last), word 1 the updated
// flag (the renderer clears it), then each vector: count << 32 | type, the
// colour word, then the X, Y and Z values two 32-bit floats a word.
//
// Rendering and the renderer's read of the region meet on one of a
// process-wide table of ten locks, so a half-written list is never decoded.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "core/types/slotwords.h"
#include "utils/error.h"

namespace ambrel::types {

class Turtle;
class CubeMap;
class DecalFontSource;

using VectorType = std::uint64_t;
enum : VectorType {
  VT_TURTLE = 0, VT_LINE = 1, VT_CURVE = 2, VT_POINT = 3, VT_CUBE = 4, VT_TRIANGLE_LINE = 5,
  VT_TRIANGLE = 6, VT_QUAD = 7, VT_WIRE_CUBE = 8, VT_QUAD_LINE = 9, VT_CIRCLE = 10,
  VT_CIRCLE_LINE = 11, VT_SPHERE = 12, VT_POLY = 13, VT_POLY_LINE = 14, VT_ARC = 15,
  VT_ARC_LINE = 16, VT_PYRAMID = 17,
};
std::string VectorTypeString(VectorType t);

struct Vector {
  VectorType Type = 0;
  std::int64_t VectorCount = 0;
  std::uint64_t RGBA = 0;
  std::vector<float> X, Y, Z;

  std::string String() const;
  std::vector<std::uint64_t> MarshalBinary() const;
  // Writes the binary form over out[0, Words()).
  void MarshalInto(std::span<std::uint64_t> out) const;
  // Words this vector takes in its binary form.
  std::size_t Words() const { return 3 * static_cast<std::size_t>(VectorCount / 2) + 5; }
  Error UnmarshalBinary(std::span<const std::uint64_t> words);
};

using VectorPtr = std::shared_ptr<Vector>;
// Consecutive X, Y, Z triples; none when the count is not a multiple of 3.
VectorPtr NewVector(VectorType type, std::uint64_t colour, std::span<const float> values);

struct VectorList {
  std::vector<VectorPtr> items;
  // Empties the list; the vectors nobody else holds are kept for `Add` to
  // fill again, so a picture drawn again allocates nothing.
  void Clear();
  // Appends a vector as `NewVector` makes it, reusing a kept one.
  void Add(VectorType type, std::uint64_t colour, std::span<const float> values);
  // Keeps the vectors of `taken` (moved out of this list) for `Add` and
  // empties it.
  void Recycle(std::vector<VectorPtr>& taken);
  // How many times the list was emptied.
  std::uint64_t Clears() const { return clears_; }
  // On passing the limit: the words so far (count = vectors appended) and
  // "Out of vector memory".
  Error MarshalBinary(std::size_t limit, std::vector<std::uint64_t>& out) const;
  // The same over `out` and `wordAt` (where each vector's words begin, and
  // one past the last) as they were for a list whose first `from` vectors
  // were these: only the vectors from there on are laid out again.
  Error MarshalBinary(std::size_t limit, std::vector<std::uint64_t>& out, std::size_t from,
                      std::vector<std::size_t>& wordAt) const;
  Error UnmarshalBinary(std::span<const std::uint64_t> words);

 private:
  std::vector<VectorPtr> spare_;
  std::uint64_t clears_ = 0;
};

// The process-wide vector locks; entry base / 0x100000.
std::mutex& VectorLock(std::int64_t base);

class VectorBuffer {
 public:
  VectorBuffer(std::int64_t base, std::int64_t size, WordBlockPtr data,
               DecalFontSource* fonts = nullptr);
  ~VectorBuffer();
  VectorBuffer(const VectorBuffer&) = delete;
  VectorBuffer& operator=(const VectorBuffer&) = delete;

  Turtle& GetTurtle(int n);
  Turtle& SelectedTurtle() { return GetTurtle(selected); }
  void Select(int n) { selected = n; }
  int Selected() const { return selected; }
  const std::map<int, std::unique_ptr<Turtle>>& Turtles() const { return turtle; }
  Error Render();
  Error WriteToMemory();
  void Lock();
  void Unlock();
  int Slot() const { return Data->Slot(); }

  WordBlockPtr Data;
  VectorList Vectors;
  std::int64_t BaseAddress;
  std::int64_t Size;
  std::unique_ptr<CubeMap> Cubes;
  DecalFontSource* Fonts;

 private:
  // Writes the region again from vector `from` on, the vectors before it
  // being as last written.
  Error WriteFrom(std::size_t from);
  // Draws a turtle at the end of the list, taking back from the stash
  // what it drew before where it can; `kept` grows by what stayed where
  // it was.
  Error RenderTurtle(Turtle& t, bool reuse, std::size_t& kept);

  std::map<int, std::unique_ptr<Turtle>> turtle;
  int selected = 1;
  // The region's words as last marshalled, where each vector's words
  // begin, and whether the region holds them.
  std::vector<std::uint64_t> words_;
  std::vector<std::size_t> wordAt_;
  bool written_ = false;
  // What the last rendering left: the list as its turtles replayed it
  // (unless something else changed it since), in this turtle order.
  bool rendered_ = false;
  std::uint64_t clears_ = 0;
  std::size_t listSize_ = 0;
  std::vector<const Turtle*> order_;
  // The vectors after the first turtle that has to draw again, from list
  // index stashBase_ on, for later turtles to take back.
  std::vector<VectorPtr> stash_;
  std::size_t stashBase_ = 0;
};

// The buffer of a vector layer, made with turtle 1 selected, its pen set
// to colour 7 by the first recorded step, and the idle picture rendered.
std::unique_ptr<VectorBuffer> NewVectorBufferMapped(std::int64_t base, std::int64_t size,
                                                    WordBlockPtr data,
                                                    DecalFontSource* fonts = nullptr);

}  // namespace ambrel::types
