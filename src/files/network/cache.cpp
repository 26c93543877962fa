/*
 * Maps a context and key to an entry path, stores whole records there, and decides on each read
 * whether the content must be digested again. Entry access by key goes through getPath first, so a
 * refused path ends the call before the disk is touched. Get ties the file's state to the bytes it
 * read by looking at the file on both sides of the read; Put writes the checksum that Get later
 * compares. Upsert is built from these two, while Extract takes a host path and bypasses both.
 */
#include "files/network/cache.h"

#include <sys/stat.h>
#include <time.h>

#include <chrono>

#include "api/client.h"
#include "filerecord/codec.h"
#include "files/hostpaths.h"
#include "files/paths.h"

namespace ambrel::files::network {

namespace {
// One slash goes from each end, the last one first: "/" is then already empty when the front is
// tested.
std::string StripKey(std::string key) {
  if (!key.empty() && key.back() == '/') key.pop_back();
  if (!key.empty() && key.front() == '/') key.erase(0, 1);
  return key;
}

bool SafeElements(const std::string& text) {
  if (text.find('\0') != std::string::npos) return false;
  for (const auto& e : Split(text, '/'))
    if (e == "..") return false;
  return true;
}

// With an empty FilePath this gives "/README", which StripKey turns back into "README".
std::string KeyOf(const FileRecord& r) { return r.FilePath + "/" + r.FileName; }
}  // namespace

std::string Sanitize(std::string text) {
  std::string out;
  for (char c : text) {
    if (c == ' ')
      out += '_';
    else if (c != '(' && c != ')' && c != '[' && c != ']' && c != '\'')
      out += c;
  }
  return out;
}

Cache::Cache(std::string root, std::function<std::string()> user)
    : root_(std::move(root)), user_(std::move(user)) {}

Result<std::pair<std::string, std::string>> Cache::getPath(const std::string& context,
                                                          const std::string& keyIn) const {
  // A cache built without a user function files its entries under "system".
  std::string user = user_ ? user_() : "system";
  std::string key = StripKey(keyIn);
  if (user.empty() || user == "." || user == ".." || user.find('/') != std::string::npos ||
      user.find('\0') != std::string::npos || !SafeElements(context) || !SafeElements(key))
    return Error("invalid cache path");
  std::string folder = root_ + "/" + user + "/" + context + "/" + Sanitize(GetPath(key));
  std::string name = Sanitize(GetFilename(key));
  // Tested after Sanitize because that can empty a name: "()" would otherwise become an entry
  // called just ".obj".
  if (name.empty() || name == ".") return Error("invalid cache path");
  return std::make_pair(folder, name);
}

bool Cache::IsCached(const std::string& context, const std::string& key) const {
  auto p = getPath(context, key);
  // Presence is enough here; an entry that Get rejects for its checksum still counts as cached.
  return p.ok() && Exists(p->first + "/" + p->second + ".obj");
}

namespace {
// How far back a change time must lie before its view is remembered.
constexpr std::int64_t kSettledNs = 2'000'000'000;
// At most this many views are kept; past it they are forgotten together.
constexpr std::size_t kMaxViews = 4096;

std::int64_t Ns(const struct timespec& t) {
  return static_cast<std::int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}
}  // namespace

bool Cache::Look(const std::string& file, View& view) {
  struct stat st {};
  if (::stat(file.c_str(), &st) != 0) return false;
  view.device = st.st_dev;
  view.inode = st.st_ino;
  view.size = st.st_size;
  // Both times are needed: a program can set the modification time back, but doing so moves the
  // change time.
  view.modified = Ns(st.st_mtim);
  view.changed = Ns(st.st_ctim);
  return true;
}

bool Cache::Checked(const std::string& file, const View& view) const {
  std::lock_guard lock(checkedMu_);
  auto it = checked_.find(file);
  return it != checked_.end() && it->second == view;
}

void Cache::Remember(const std::string& file, const View& view) const {
  struct timespec now {};
  ::clock_gettime(CLOCK_REALTIME, &now);
  // With a change at 10.0 s, a read at 11.5 s is not remembered and one at 12.0 s is. A change
  // time in the future is not remembered either.
  if (view.changed > Ns(now) - kSettledNs) return;
  std::lock_guard lock(checkedMu_);
  // Forgetting everything costs only one more digest per entry.
  if (checked_.size() >= kMaxViews) checked_.clear();
  checked_[file] = view;
}

void Cache::Forget(const std::string& file) const {
  std::lock_guard lock(checkedMu_);
  checked_.erase(file);
}

CachedFile Cache::Get(const std::string& context, const std::string& key) const {
  auto p = getPath(context, key);
  if (!p.ok()) return {FileRecord{}, p.error()};
  std::string file = p->first + "/" + p->second + ".obj";
  View before, after;
  if (!Look(file, before)) return {FileRecord{}, Error("not found")};
  auto data = ReadBytes(file);
  if (!data.ok()) return {FileRecord{}, data.error()};
  FileRecord r;
  // The decoding error is held back so that an unreadable entry ends as "Signature mismatch", like
  // one with a wrong checksum.
  const Error decoded = filerecord::FromBSON(*data, r);
  using namespace std::chrono;
  // The time comes from the file, not from the stored record, cut to microseconds.
  r.Modified = time_point_cast<microseconds>(
      system_clock::time_point(duration_cast<system_clock::duration>(nanoseconds(before.modified))));
  // The same file before and after the read, in a state whose checksum
  // held: what was read is what was checked.
  const bool still = Look(file, after) && after == before;
  if (!decoded && still && Checked(file, before)) return {std::move(r), Error()};
  if (decoded || api::Md5(r.Content) != r.Checksum) {
    // The record is handed back along with the error, and the old view is dropped so that it
    // cannot vouch for this file later.
    Forget(file);
    return {std::move(r), Error("Signature mismatch")};
  }
  // Had the file moved during the read, the digest might belong to bytes other than those the
  // first view describes.
  if (still) Remember(file, before);
  return {std::move(r), Error()};
}

Error Cache::Put(const std::string& context, FileRecord& record) const {
  auto p = getPath(context, KeyOf(record));
  if (!p.ok()) return p.error();
  (void)MkdirAll(p->first, 0755);
  // Both fields are set in the caller's record before encoding, since Get compares the stored
  // checksum with the stored content. A view remembered earlier needs no Forget: the write changes
  // the file's times.
  record.Checksum = api::Md5(record.Content);
  record.ContentSize = static_cast<std::int64_t>(record.Content.size());
  return WriteBytes(p->first + "/" + p->second + ".obj", filerecord::ToBSON(record), false);
}

Error Cache::Upsert(const std::string& context, const FileRecord& record) const {
  CachedFile stored = Get(context, KeyOf(record));
  // Missing and damaged entries are treated alike: the given record is stored whole, through a
  // copy because Put fills in fields.
  if (stored.error) {
    FileRecord copy = record;
    return Put(context, copy);
  }
  stored.record.Content = record.Content;
  // Zero means that no address was given, so a stored 0x803 survives an update of the content
  // alone.
  if (record.Address != 0) stored.record.Address = record.Address;
  return Put(context, stored.record);
}

Result<Bytes> Cache::Extract(const std::string& path) {
  auto data = ReadBytes(path);
  if (!data.ok()) return data.error();
  FileRecord r;
  if (Error e = filerecord::FromBSON(*data, r)) return e;
  return r.Content;
}

std::string CacheFolder() { return GetUserDirectory("Documents/Ambrel/FILECACHE"); }

Error ExtractFromCache(const std::string& path) {
  auto content = Cache::Extract(path);
  if (!content.ok()) return Error("Extract failed: " + path + ": " + content.error().message());
  std::string name = GetFilename(path);
  // "GAME.bas.obj" becomes "GAME.bas"; a file called just ".obj" shrinks to nothing and is refused
  // below.
  if (name.size() > 3 && name.ends_with(".obj")) name.resize(name.size() - 4);
  if (name.empty() || name == "." || name == "..") return Error("Extract failed");
  return WriteBytes(name, *content, false);
}

}  // namespace ambrel::files::network
