#include "files/package.h"

#include "files/paths.h"

namespace ambrel::files {
namespace {

constexpr std::uint64_t kMaxLength = 0xFFFFFFFFull;

void PutLength(PackageBytes& out, std::size_t n) {
  out.push_back(static_cast<std::uint8_t>(n >> 24));
  out.push_back(static_cast<std::uint8_t>(n >> 16));
  out.push_back(static_cast<std::uint8_t>(n >> 8));
  out.push_back(static_cast<std::uint8_t>(n));
}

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
  if (data.size() < 4) return {"", data, Error("Insufficient data")};
  std::uint64_t n = GetLength(data.data());
  if (n > data.size() - 4) return {"", data, Error("Insufficient data")};
  std::string text(data.begin() + 4, data.begin() + 4 + static_cast<std::ptrdiff_t>(n));
  return {std::move(text), PackageBytes(data.begin() + 4 + static_cast<std::ptrdiff_t>(n), data.end()), Error()};
}

std::map<std::string, std::string> StringToMap(const std::string& meta) {
  std::map<std::string, std::string> out;
  for (const auto& part : Split(meta, ',')) {
    auto kv = Split(part, '=');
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

Result<PackageBytes> PackageDirEntry::UnmarshalBinary(const PackageBytes& data) {
  auto name = UnmarshalString(data);
  if (name.error) return name.error;
  auto meta = UnmarshalString(name.rest);
  if (meta.error) return meta.error;
  const PackageBytes& rest = meta.rest;
  if (rest.size() < 4) return Error("Insufficient data");
  std::uint64_t n = GetLength(rest.data());
  if (n > rest.size() - 4) return Error("Insufficient length");
  Name = std::move(name.text);
  Meta = std::move(meta.text);
  auto begin = rest.begin() + 4;
  auto end = begin + static_cast<std::ptrdiff_t>(n);
  Data.assign(begin, end);
  return PackageBytes(end, rest.end());
}

Result<PackageBytes> Package::MarshalBinary() const {
  PackageBytes out = {'T', '4', 'C', 'T'};
  if (auto err = AppendText(out, Name); err) return err;
  if (auto err = AppendText(out, Meta); err) return err;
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
  auto name = UnmarshalString(PackageBytes(data.begin() + 4, data.end()));
  if (name.error) return name.error;
  Name = name.text;
  auto meta = UnmarshalString(name.rest);
  if (meta.error) return meta.error;
  Meta = meta.text;
  PackageBytes rest = std::move(meta.rest);
  while (!rest.empty()) {
    PackageDirEntry e;
    auto after = e.UnmarshalBinary(rest);
    if (!after) return after.error();
    Entries.push_back(std::move(e));
    rest = std::move(*after);
  }
  return Error();
}

void Package::SetMetadata(const std::string& key, const std::string& value) {
  auto m = StringToMap(Meta);
  m[key] = value;
  Meta = Rebuild(m);
}

Error Package::SetFileMetadata(const std::string& entryName, const std::string& key,
                               const std::string& value) {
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
