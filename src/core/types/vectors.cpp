/*
 * Turns turtle drawings into the word image of a vector region and reads that image back. Render
 * holds the region's lock while the turtles append to Vectors, then WriteFrom marshals the list
 * into words_ and stores it in Data. Between renderings the buffer remembers the turtle order, the
 * list's size and its clear count, so what lies ahead of the first change is neither drawn nor
 * stored again. Dropped vectors go to the list's spare pool, from which Add refills those with no
 * other holder.
 */
#include "core/types/vectors.h"

#include <algorithm>
#include <bit>

#include "core/types/cubeworld.h"
#include "core/types/turtle.h"
#include "fmt/format.h"

namespace ambrel::types {

// Names exist for types 0 to 7 only; VT_WIRE_CUBE (8) and above come out as "?".
std::string VectorTypeString(VectorType t) {
  static const char* const kNames[] = {"TURTLE", "LINE", "CURVE", "POINT",
                                       "CUBE", "TRIANGLE LINE", "TRIANGLE", "QUAD"};
  return t < 8 ? kNames[t] : "?";
}

std::string Vector::String() const {
  auto list = [](const std::vector<float>& v) {
    std::string s = "[";
    for (std::size_t i = 0; i < v.size(); ++i) {
      if (i) s += ' ';
      s += fmt::Sprintf("%v", v[i]);
    }
    return s + "]";
  };
  return fmt::Sprintf("VECTOR TYPE %s: {Type:%d VectorCount:%d RGBA:%d X:%s Y:%s Z:%s}",
                      VectorTypeString(Type), Type, VectorCount, RGBA, list(X), list(Y), list(Z));
}

namespace {

// Lays consecutive X, Y, Z triples out into `v`, keeping its lists' room.
void Fill(Vector& v, VectorType type, std::uint64_t colour, std::span<const float> values) {
  // Callers pass whole triples: six values give n = 2, X taking values 0 and 3, Y 1 and 4, Z 2 and
  // 5.
  const std::size_t n = values.size() / 3;
  v.Type = type;
  v.RGBA = colour;
  v.VectorCount = static_cast<std::int64_t>(n);
  // resize also shrinks, so a reused vector that held 8 points and now gets 2 keeps none of the
  // old ones.
  v.X.resize(n);
  v.Y.resize(n);
  v.Z.resize(n);
  for (std::size_t k = 0; k < n; ++k) {
    v.X[k] = values[3 * k];
    v.Y[k] = values[3 * k + 1];
    v.Z[k] = values[3 * k + 2];
  }
}

}  // namespace

VectorPtr NewVector(VectorType type, std::uint64_t colour, std::span<const float> values) {
  if (values.size() % 3 != 0) return nullptr;
  auto v = std::make_shared<Vector>();
  Fill(*v, type, colour, values);
  return v;
}

void VectorList::Clear() {
  // Counts even when the list was already empty; VectorBuffer compares this number to notice a
  // clear it did not make.
  ++clears_;
  if (spare_.empty()) {
    spare_.swap(items);
  } else {
    spare_.insert(spare_.end(), std::make_move_iterator(items.begin()), std::make_move_iterator(items.end()));
  }
  // The insert leaves moved-from null pointers in items, which must not stay in the list.
  items.clear();
}

void VectorList::Add(VectorType type, std::uint64_t colour, std::span<const float> values) {
  // A kept vector that someone else still holds is theirs now.
  while (!spare_.empty() && spare_.back().use_count() != 1) spare_.pop_back();
  if (values.size() % 3 != 0 || spare_.empty()) {
    items.push_back(NewVector(type, colour, values));
    return;
  }
  Fill(*spare_.back(), type, colour, values);
  // Moved, not copied, so the list becomes the sole owner; the null left at the pool's back is
  // popped next.
  items.push_back(std::move(spare_.back()));
  spare_.pop_back();
}

void VectorList::Recycle(std::vector<VectorPtr>& taken) {
  // Pointers that RenderTurtle took back are null by now and are skipped. The rest join the pool
  // unchecked, as Add tests for other holders later.
  for (auto& v : taken)
    if (v) spare_.push_back(std::move(v));
  taken.clear();
}

std::vector<std::uint64_t> Vector::MarshalBinary() const {
  std::vector<std::uint64_t> out(Words(), 0);
  MarshalInto(out);
  return out;
}

void Vector::MarshalInto(std::span<std::uint64_t> out) const {
  // Each coordinate block takes h + 1 words, so an even count ends in a zero word: 2 points and 3
  // points both give h = 1 and 2 + 3 * 2 = 8 words.
  const std::size_t h = static_cast<std::size_t>(VectorCount / 2);
  out[0] = (static_cast<std::uint64_t>(VectorCount) << 32) | (Type & 0xFFFFFFFF);
  out[1] = RGBA;
  const std::vector<float>* blocks[] = {&X, &Y, &Z};
  for (std::size_t b = 0; b < 3; ++b) {
    const std::vector<float>& f = *blocks[b];
    // Indexes from n on yield zero bits, which covers a list shorter than VectorCount as well as
    // the padding at a block's end.
    const std::size_t n = std::min(f.size(), static_cast<std::size_t>(std::max<std::int64_t>(VectorCount, 0)));
    const auto bits = [&](std::size_t i) -> std::uint64_t {
      return i < n ? std::bit_cast<std::uint32_t>(f[i]) : 0;
    };
    std::uint64_t* w = out.data() + 2 + b * (h + 1);
    for (std::size_t j = 0; j <= h; ++j) w[j] = bits(2 * j) | (bits(2 * j + 1) << 32);
  }
}

Error Vector::UnmarshalBinary(std::span<const std::uint64_t> words) {
  if (words.size() < 2) return Error("not enough data");
  std::uint64_t n = words[0] >> 32;
  std::size_t h = static_cast<std::size_t>(n / 2);
  // The size is 2 leading words plus three blocks of h + 1. The check comes before the first field
  // is set, so input that is too short leaves the vector as it was.
  if (words.size() < 3 * h + 5) return Error("not enough data");
  Type = words[0] & 0xFFFFFFFF;
  VectorCount = static_cast<std::int64_t>(n);
  RGBA = words[1];
  std::vector<float>* blocks[] = {&X, &Y, &Z};
  for (std::size_t b = 0; b < 3; ++b) {
    std::size_t start = 2 + b * (h + 1);
    blocks[b]->assign(n, 0.0f);
    for (std::size_t i = 0; i < n; ++i) {
      // i / 2 picks the word and the parity of i the half: point 3 is the high half of word start
      // + 1.
      std::uint64_t w = words[start + i / 2];
      (*blocks[b])[i] = std::bit_cast<float>(static_cast<std::uint32_t>(i % 2 == 0 ? w : w >> 32));
    }
  }
  return {};
}

Error VectorList::MarshalBinary(std::size_t limit, std::vector<std::uint64_t>& out) const {
  std::vector<std::size_t> wordAt;
  return MarshalBinary(limit, out, 0, wordAt);
}

Error VectorList::MarshalBinary(std::size_t limit, std::vector<std::uint64_t>& out, std::size_t from,
                                std::vector<std::size_t>& wordAt) const {
  // The vectors that fit, then their words written in one run.
  if (wordAt.empty()) wordAt.push_back(2);
  // wordAt has one entry more than the vectors it describes, hence the - 1; vectors beyond those
  // already laid out are done again whatever the caller claims.
  from = std::min({from, items.size(), wordAt.size() - 1});
  // With 8-word vectors, {2, 10, 18} and from = 1 become {2, 10}, and the layout resumes at word
  // 10.
  wordAt.resize(from + 1);
  std::size_t words = wordAt[from], count = from;
  Error err;
  for (; count < items.size(); ++count) {
    const std::size_t w = items[count]->Words();
    if (words + w > limit) {
      err = Error("Out of vector memory");
      break;
    }
    words += w;
    wordAt.push_back(words);
  }
  // resize leaves the words of the first `from` vectors untouched, which is why the last loop may
  // start there.
  out.resize(words);
  out[0] = count;
  out[1] = 1;
  for (std::size_t k = from; k < count; ++k) items[k]->MarshalInto(std::span(out).subspan(wordAt[k]));
  return err;
}

Error VectorList::UnmarshalBinary(std::span<const std::uint64_t> words) {
  if (words.empty()) return Error("not enough data");
  std::uint64_t n = words[0];
  // Dividing bounds n without a product that could wrap; the size test comes first so that the
  // subtraction cannot.
  if (words.size() < 2 || n > (words.size() - 2) / 8) return Error("not enough data");
  items.clear();
  std::size_t at = 2;
  for (std::uint64_t k = 0; k < n; ++k) {
    if (at >= words.size()) break;
    std::uint64_t c = words[at] >> 32;
    std::size_t len = 3 * static_cast<std::size_t>(c / 2) + 5;
    // A vector that would run past the end stops the decoding without an error, so the list can
    // hold fewer than n items.
    if (len > words.size() - at) break;
    auto v = std::make_shared<Vector>();
    if (auto err = v->UnmarshalBinary(words.subspan(at, len)); err) return err;
    items.push_back(std::move(v));
    at += len;
  }
  return {};
}

std::mutex& VectorLock(std::int64_t base) {
  static std::array<std::mutex, 10> locks;
  std::int64_t i = base / 0x100000;
  // Base 0x20000 gets lock 0 and 0x100000 lock 1, while bases from 0x900000 up share lock 9.
  return locks[static_cast<std::size_t>(i < 0 ? 0 : i > 9 ? 9 : i)];
}

VectorBuffer::VectorBuffer(std::int64_t base, std::int64_t size, WordBlockPtr data,
                           DecalFontSource* fonts)
    : Data(std::move(data)), BaseAddress(base), Size(size),
      Cubes(std::make_unique<CubeMap>(80, 48, 48, this)), Fonts(fonts) {}

// Defined here because deleting through the unique_ptr members needs the complete Turtle and
// CubeMap, which the header only declares.
VectorBuffer::~VectorBuffer() = default;

Turtle& VectorBuffer::GetTurtle(int n) {
  auto& t = turtle[n];
  // A new turtle makes the map larger than order_, so the next Render draws the whole list again.
  if (!t) t = NewTurtle(this);
  return *t;
}

// The mutex is not recursive: a thread must not call Render, which takes it too, between Lock and
// Unlock.
void VectorBuffer::Lock() { VectorLock(BaseAddress).lock(); }
void VectorBuffer::Unlock() { VectorLock(BaseAddress).unlock(); }

Error VectorBuffer::Render() {
  std::lock_guard lock(VectorLock(BaseAddress));
  auto& items = Vectors.items;
  // The list is as the turtles last drew it unless something else emptied
  // or filled it, or a turtle came.
  bool reuse = rendered_ && Vectors.Clears() == clears_ && items.size() == listSize_ &&
               order_.size() == turtle.size();
  if (reuse) {
    auto o = order_.begin();
    for (const auto& [n, t] : turtle) reuse = reuse && *o++ == t.get();
  }
  // Stays false until the drawing has succeeded, so after a failure the next rendering starts from
  // an empty list.
  rendered_ = false;
  if (!reuse) {
    Vectors.Clear();
    order_.clear();
    for (const auto& [n, t] : turtle) order_.push_back(t.get());
  }
  // Read after the Clear above, so a later difference means that the list was emptied during the
  // drawing.
  const std::uint64_t clears = Vectors.Clears();
  // The turtles whose drawing is where it was and as it was keep it in
  // place; from the first other one on, the list is drawn again, later
  // turtles taking back what they drew before. `kept` counts the leading
  // vectors that stayed where they were.
  std::size_t kept = 0;
  bool inPlace = reuse;
  Error err;
  for (auto& [n, t] : turtle) {
    if (inPlace) {
      // If turtle 1 spans vectors 0 to 4 and only turtle 2 changed, turtle 1 raises kept to 5 and
      // the list is cut there.
      if (t->Unchanged() && t->ReplayBegin() == kept) {
        t->Keep(kept);
        kept = t->ReplayEnd();
        continue;
      }
      // A turtle whose track only grew goes on from its track's end.
      const bool grown = t->Replayed() && t->ReplayBegin() == kept;
      const std::size_t cut = grown ? t->ReplayTrackEnd() : kept;
      // Stash entry i is the former list entry stashBase_ + i. This happens once per rendering at
      // most, as inPlace turns false below.
      stashBase_ = cut;
      stash_.assign(std::make_move_iterator(items.begin() + static_cast<std::ptrdiff_t>(cut)),
                    std::make_move_iterator(items.end()));
      items.resize(cut);
      inPlace = false;
      if (grown) {
        kept = cut;
        if ((err = t->Resume(t->ReplayBegin()))) break;
        continue;
      }
    }
    if ((err = RenderTurtle(*t, reuse, kept))) break;
  }
  // Runs after a failure too, so vectors that no turtle took back return to the pool.
  Vectors.Recycle(stash_);
  if (err) return err;
  const bool cleared = Vectors.Clears() != clears;
  rendered_ = !cleared;
  clears_ = Vectors.Clears();
  listSize_ = items.size();
  return WriteFrom(cleared ? 0 : kept);
}

Error VectorBuffer::RenderTurtle(Turtle& t, bool reuse, std::size_t& kept) {
  const std::size_t at = Vectors.items.size();
  const auto replayed = reuse ? t.Replayed() : std::nullopt;
  if (replayed) {
    // Its earlier vectors (the shape's too when nothing changed) are in
    // the stash when the list's length before them leaves them alike.
    const bool whole = t.Unchanged();
    const std::size_t begin = t.ReplayBegin(), end = whole ? t.ReplayEnd() : t.ReplayTrackEnd();
    // begin is tested first because the unsigned end - stashBase_ could otherwise wrap. With
    // stashBase_ 5, a turtle that spanned 10 to 14 finds its vectors at stash entries 5 to 9.
    if (begin >= stashBase_ && end - stashBase_ <= stash_.size() && ReplaysAlikeAt(begin, at, end - begin)) {
      const auto first = stash_.begin() + static_cast<std::ptrdiff_t>(begin - stashBase_);
      Vectors.items.insert(Vectors.items.end(), std::make_move_iterator(first),
                           std::make_move_iterator(first + static_cast<std::ptrdiff_t>(end - begin)));
      // kept must remain an unbroken run of untouched vectors, so a turtle behind newly drawn ones
      // does not extend it, even when its own start is the same.
      if (at == kept && begin == at) kept = end;
      if (!whole) return t.Resume(at);
      t.Keep(at);
      return {};
    }
  }
  return t.render();
}

Error VectorBuffer::WriteToMemory() {
  // Forces a full write, for callers that changed Vectors directly. No lock is taken here.
  written_ = false;
  return WriteFrom(0);
}

Error VectorBuffer::WriteFrom(std::size_t from) {
  // Memory cleared under the picture (its count gone) is written whole.
  if (!written_ || words_.empty() || Data->Read(0) != words_[0]) from = 0;
  // Set again only after the last store, so that an early error return makes the next write a full
  // one.
  written_ = false;
  const std::size_t first = std::min({from, Vectors.items.size(), wordAt_.empty() ? 0 : wordAt_.size() - 1});
  if (auto err = Vectors.MarshalBinary(static_cast<std::size_t>(Size), words_, first, wordAt_); err) return err;
  if (Data->Size() < static_cast<std::int64_t>(words_.size())) return Error("Vector buffer overflow");
  // The words that changed from the end down, the count last.
  for (std::size_t i = words_.size(); i-- > wordAt_[first];) Data->Write(static_cast<std::int64_t>(i), words_[i]);
  // Both words lie before wordAt_[0] = 2, outside the loop, and are stored on every successful
  // write; when no vector changed they are the only ones.
  Data->Write(1, words_[1]);
  Data->Write(0, words_[0]);
  written_ = true;
  return {};
}

std::unique_ptr<VectorBuffer> NewVectorBufferMapped(std::int64_t base, std::int64_t size,
                                                    WordBlockPtr data, DecalFontSource* fonts) {
  auto vb = std::make_unique<VectorBuffer>(base, size, std::move(data), fonts);
  Turtle& t = vb->GetTurtle(1);
  vb->Select(1);
  t.AddCommand(13, 0, 23);
  vb->Render();
  return vb;
}

}  // namespace ambrel::types
