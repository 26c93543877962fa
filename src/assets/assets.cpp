/*
 * Serves the files built into the program, which are stored as gzip streams and found by name. The
 * constructor indexes the table twice: a map answers lookups, and a tree of path parts answers
 * directory listings. Each read expands the stream again, as nothing is cached. Both indexes point
 * into the table, so it must outlive the store.
 */
#include "assets/assets.h"

#include <algorithm>

#include "fmt/format.h"
#include "utils/compress.h"

namespace ambrel::assets {
namespace {

std::string Normalise(std::string name) {
  std::replace(name.begin(), name.end(), '\\', '/');
  return name;
}

// Expands an asset's gzip stream, which must give exactly its stored size.
Result<Bytes> Inflate(const std::string& name, const char* data, std::size_t size,
                      std::int64_t expected) {
  // A negative size would turn into a huge limit as unsigned; it counts as 0, and the stream must
  // then expand to nothing.
  const std::size_t want = expected > 0 ? static_cast<std::size_t>(expected) : 0;
  auto r = utils::UnGZIPBytesLimited(
      std::span(reinterpret_cast<const std::uint8_t*>(data), size), want);
  // The size check also catches a well-formed stream that is too short, such as 99 bytes where 100
  // are stored.
  if (!r.complete || r.truncated || r.bytes.size() != want)
    return Error(fmt::Sprintf("read %q: %s", name, "damaged stream"));
  return std::move(r.bytes);
}

}  // namespace

AssetStore::AssetStore(std::span<const StoredAsset> table) {
  for (const auto& a : table) {
    // Table names are taken as they stand while lookups are normalised, so they must use forward
    // slashes. If a name occurs twice, the later entry wins, here and in the tree.
    table_[a.name] = &a;
    Node* n = &root_;
    std::string name = a.name;
    std::size_t start = 0;
    for (;;) {
      std::size_t slash = name.find('/', start);
      // For "img/a.png" the parts are "img" and then "a.png", where no further slash ends the
      // walk.
      std::string part = name.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
      auto& child = n->children[part];
      if (!child) child = std::make_unique<Node>();
      n = child.get();
      if (slash == std::string::npos) break;
      start = slash + 1;
    }
    // Only the last node of a path gets a file; AssetDir tells files from directories by this.
    n->file = &a;
  }
}

const StoredAsset* AssetStore::Find(const std::string& name) const {
  auto it = table_.find(Normalise(name));
  return it == table_.end() ? nullptr : it->second;
}

Result<AssetStore::Entry> AssetStore::Access(const StoredAsset& a) const {
  auto bytes = Inflate(a.name, a.gzip, a.gzipSize, a.size);
  if (!bytes) return bytes.error();
  return Entry{std::move(*bytes), AssetFileInfo(a.name, a.size, a.mode, a.modTime)};
}

Result<Bytes> AssetStore::Asset(const std::string& name) const {
  const StoredAsset* a = Find(name);
  if (!a) return Error(fmt::Sprintf("Asset %s not found", name));
  auto e = Access(*a);
  if (!e) return Error(fmt::Sprintf("Asset %s can't read by error: %v", name, e.error()));
  return std::move(e->bytes);
}

Bytes AssetStore::MustAsset(const std::string& name) const {
  auto r = Asset(name);
  if (!r) throw Failure("asset: Asset(" + name + "): " + r.error().message());
  return std::move(*r);
}

// Expands the whole asset just to describe it, so a damaged stream fails here as well.
Result<AssetFileInfo> AssetStore::AssetInfo(const std::string& name) const {
  const StoredAsset* a = Find(name);
  if (!a) return Error(fmt::Sprintf("AssetInfo %s not found", name));
  auto e = Access(*a);
  if (!e) return Error(fmt::Sprintf("AssetInfo %s can't read by error: %v", name, e.error()));
  return e->info;
}

// An empty name lists the root. A trailing slash asks for a child with an empty name, so "img/" is
// normally not found.
Result<std::vector<std::string>> AssetStore::AssetDir(const std::string& name) const {
  const Node* n = &root_;
  if (!name.empty()) {
    std::string norm = Normalise(name);
    std::size_t start = 0;
    for (;;) {
      std::size_t slash = norm.find('/', start);
      std::string part = norm.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
      auto it = n->children.find(part);
      if (it == n->children.end()) return Error(fmt::Sprintf("Asset %s not found", name));
      n = it->second.get();
      if (slash == std::string::npos) break;
      start = slash + 1;
    }
  }
  // A file is reported like a missing name, since it has no listing.
  if (n->file) return Error(fmt::Sprintf("Asset %s not found", name));
  std::vector<std::string> out;
  for (const auto& [child, node] : n->children) out.push_back(child);
  return out;
}

const AssetStore& Store() {
  // Built on the first call, once even if several threads arrive together.
  static const AssetStore store(BuiltInAssets());
  return store;
}

Result<Bytes> Asset(const std::string& name) { return Store().Asset(name); }
Bytes MustAsset(const std::string& name) { return Store().MustAsset(name); }
Result<AssetFileInfo> AssetInfo(const std::string& name) { return Store().AssetInfo(name); }
Result<std::vector<std::string>> AssetDir(const std::string& name) { return Store().AssetDir(name); }

}  // namespace ambrel::assets
