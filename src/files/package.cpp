/*
 * Encodes and decodes package files as a run of length-prefixed fields, and edits the metadata
 * texts inside them. Encoding goes through Append, which checks the length before writing it;
 * decoding goes through ReadText and ReadEntry, which move a shared position forward over one
 * buffer. Metadata edits parse the text into a map, change one key and rebuild the text.
 */
#include "files/package.h"

#include "files/paths.h"

namespace ambrel::files {
namespace {

constexpr std::uint64_t kMaxLength = 0xFFFFFFFFull;

// Writes the highest byte first: 300 becomes 00 00 01 2C. Bits above the 32nd would be lost, so
// Append checks the size before calling this.
void PutLength(PackageBytes& out, std::size_t n) {
  out.push_back(static_cast<std::uint8_t>(n >> 24));
  out.push_back(static_cast<std::uint8_t>(n >> 16));
  out.push_back(static_cast<std::uint8_t>(n >> 8));
  out.push_back(static_cast<std::uint8_t>(n));
}

// Needs four readable bytes at p, which the callers check. The bytes are widened to unsigned 32
// bits before shifting, so a first byte of 0x80 or more does not run into the sign bit of an int.
std::uint32_t GetLength(const std::uint8_t* p) {
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}

Error Append(PackageBytes& out, const std::uint8_t* data, std::size_t n) {
  if (n > kMaxLength) return Error("Too large for a package");
  PutLength(out, n);
  out.insert(out.end(), data, data + n);
  return Error();
}

Error AppendText(PackageBytes& out, const std::string& s) {
  return Append(out, reinterpret_cast<const std::uint8_t*>(s.data()), s.size());
}

// The decoders walk one buffer with a position instead of copying what is
// left after each field: a file of many small entries reads in one pass.
// ReadText reads the length-prefixed text at `at` and moves `at` past it.
Error ReadText(const PackageBytes& data, std::size_t& at, std::string& out) {
  // at must not exceed the buffer's size, or this unsigned subtraction would wrap to a huge
  // number.
  if (data.size() - at < 4) return Error("Insufficient data");
  const std::uint64_t n = GetLength(data.data() + at);
  // n is compared with what is left instead of being added to at, so a huge length cannot overflow
  // the sum. With 10 bytes and at 0, a length of 6 fits and 7 is refused.
  if (n > data.size() - at - 4) return Error("Insufficient data");
  const auto begin = data.begin() + static_cast<std::ptrdiff_t>(at + 4);
  out.assign(begin, begin + static_cast<std::ptrdiff_t>(n));
  at += 4 + n;
  return Error();
}

// ReadEntry reads the entry at `at` into `e` and moves `at` past it; a failure
// leaves `e` as it was.
Error ReadEntry(const PackageBytes& data, std::size_t& at, PackageDirEntry& e) {
  // Work goes through next and local strings, so a failure part way leaves at unmoved as well.
  std::size_t next = at;
  std::string name, meta;
  if (auto err = ReadText(data, next, name); err) return err;
  if (auto err = ReadText(data, next, meta); err) return err;
  if (data.size() - next < 4) return Error("Insufficient data");
  const std::uint64_t n = GetLength(data.data() + next);
  if (n > data.size() - next - 4) return Error("Insufficient length");
  e.Name = std::move(name);
  e.Meta = std::move(meta);
  const auto begin = data.begin() + static_cast<std::ptrdiff_t>(next + 4);
  e.Data.assign(begin, begin + static_cast<std::ptrdiff_t>(n));
  at = next + 4 + n;
  return Error();
}

// Pairs with an empty value are left out, which is how setting a key to "" removes it. The map
// sorts by key, so b=2, a=1 and an empty c become "a=1,b=2".
std::string Rebuild(const std::map<std::string, std::string>& m) {
  std::vector<std::string> pairs;
  for (const auto& [k, v] : m)
    if (!v.empty()) pairs.push_back(k + "=" + v);
  return Join(pairs, ",");
}

}  // namespace

Result<PackageBytes> MarshalString(const std::string& text) {
  PackageBytes out;
  if (auto err = AppendText(out, text); err) return err;
  return out;
}

Unmarshalled UnmarshalString(const PackageBytes& data) {
  std::size_t at = 0;
  std::string text;
  // On failure the whole input comes back as the rest, with an empty text.
  if (auto err = ReadText(data, at, text); err) return {"", data, err};
  return {std::move(text), PackageBytes(data.begin() + static_cast<std::ptrdiff_t>(at), data.end()), Error()};
}

std::map<std::string, std::string> StringToMap(const std::string& meta) {
  std::map<std::string, std::string> out;
  for (const auto& part : Split(meta, ',')) {
    auto kv = Split(part, '=');
    // A part that does not split into exactly two is dropped, such as "b=2=3". For a repeated key
    // the last value wins.
    if (kv.size() == 2) out[kv[0]] = kv[1];
  }
  return out;
}

Result<PackageBytes> PackageDirEntry::MarshalBinary() const {
  PackageBytes out;
  if (auto err = AppendText(out, Name); err) return err;
  if (auto err = AppendText(out, Meta); err) return err;
  if (auto err = Append(out, Data.data(), Data.size()); err) return err;
  return out;
}

// The returned rest is a fresh copy. Package::UnmarshalBinary calls ReadEntry directly, which
// avoids that copy for each entry.
Result<PackageBytes> PackageDirEntry::UnmarshalBinary(const PackageBytes& data) {
  std::size_t at = 0;
  if (auto err = ReadEntry(data, at, *this); err) return err;
  return PackageBytes(data.begin() + static_cast<std::ptrdiff_t>(at), data.end());
}

Result<PackageBytes> Package::MarshalBinary() const {
  PackageBytes out = {'T', '4', 'C', 'T'};
  if (auto err = AppendText(out, Name); err) return err;
  if (auto err = AppendText(out, Meta); err) return err;
  // No entry count is written; the decoder reads entries until the data ends, so nothing may
  // follow the last one.
  for (const auto& e : Entries) {
    auto bytes = e.MarshalBinary();
    if (!bytes) return bytes.error();
    out.insert(out.end(), bytes->begin(), bytes->end());
  }
  return out;
}

Error Package::UnmarshalBinary(const PackageBytes& data) {
  if (data.size() < 4) return Error("insufficient length");
  if (!(data[0] == 'T' && data[1] == '4' && data[2] == 'C' && data[3] == 'T')) return Error("Not T4 Package file");
  std::size_t at = 4;
  if (auto err = ReadText(data, at, Name); err) return err;
  if (auto err = ReadText(data, at, Meta); err) return err;
  // An entry takes at least 12 bytes for its three lengths, so at advances on each success and the
  // loop ends. One to three stray bytes at the end give "Insufficient data".
  while (at < data.size()) {
    PackageDirEntry e;
    if (auto err = ReadEntry(data, at, e); err) return err;
    Entries.push_back(std::move(e));
  }
  return Error();
}

// The whole text is rebuilt, so parts that StringToMap drops disappear and the pairs come out
// sorted. Keys and values must not contain "," or "=", since those would split differently on the
// next read.
void Package::SetMetadata(const std::string& key, const std::string& value) {
  auto m = StringToMap(Meta);
  m[key] = value;
  Meta = Rebuild(m);
}

Error Package::SetFileMetadata(const std::string& entryName, const std::string& key,
                               const std::string& value) {
  // Only the first entry with exactly this name is changed; later ones with the same name keep
  // their metadata.
  for (auto& e : Entries) {
    if (e.Name != entryName) continue;
    auto m = StringToMap(e.Meta);
    m[key] = value;
    e.Meta = Rebuild(m);
    return Error();
  }
  return Error("No such file: " + entryName);
}

}  // namespace ambrel::files
