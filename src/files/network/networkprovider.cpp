/*
 * Turns file operations on one area of the online service into client requests, with a cache in
 * front of content reads. An operation asks client_ for a client, picks a Letter from the area's
 * flags through Reading, Changing or Writing, and sends its request for that letter.
 * GetFileContent fetches or revalidates cached records, while SetFileContent and SetLoadAddress
 * touch the cache only after the service has accepted the change. Listings arrive as text, which
 * List turns into FileDef entries. The state that changes between calls is cwd_, guarded by
 * cwdMu_, and the cache behind cache_.
 */
#include "files/network/networkprovider.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>

#include "api/client.h"
#include "fmt/console.h"
#include "files/hostpaths.h"
#include "files/paths.h"

namespace ambrel::files::network {

namespace {
constexpr auto kFreshFor = std::chrono::seconds(60);

Error NoClient() { return Error("Not connected"); }
// A remote instance's area has no store, delete or rename request: such a
// change is refused rather than sent to the user's own area.
Error NotOnRemote() { return Error("not possible on a remote instance"); }

// A listed name less ".ext"; a load address "#0x..."/"#$..." is dropped.
std::string ListedName(const std::string& full, std::string& ext) {
  // The split is at the last dot, and a name without one leaves ext empty. "game#0x0801.prg" gives
  // ext "prg" and base "game#0x0801"; the digits "0x0801" then pass the test below, so the result
  // is "game".
  auto dot = full.rfind('.');
  std::string base = full;
  ext.clear();
  if (dot != std::string::npos) {
    ext = full.substr(dot + 1);
    base = full.substr(0, dot);
  }
  auto hash = base.rfind('#');
  // A "#" in first place is left alone, since cutting there would leave an empty name.
  if (hash != std::string::npos && hash > 0) {
    std::string digits = base.substr(hash + 1);
    // skip is the length of the hex prefix; 0 means there is none, so "demo#1" keeps its ending.
    // The size test below also refuses a bare "0x" or "$" with no digits after it.
    std::size_t skip = digits.starts_with("0x") || digits.starts_with("0X") ? 2 : digits.starts_with("$") ? 1 : 0;
    bool hex = skip > 0 && digits.size() > skip;
    for (std::size_t i = skip; hex && i < digits.size(); ++i) hex = std::isxdigit(static_cast<unsigned char>(digits[i]));
    if (hex) return base.substr(0, hash);
  }
  fmt::Printf("%s.%s not match\n", base, ext);
  return base;
}

// Base 0 lets strtol take the base from the prefix, so "0x10" reads as 16. Empty text, or text
// with anything left after the number, counts as size 0 instead of failing the listing.
std::int64_t ReadSize(const std::string& text) {
  char* end = nullptr;
  long v = std::strtol(text.c_str(), &end, 0);
  if (end == text.c_str() || *end != '\0') return 0;
  return static_cast<std::int32_t>(v);
}
}  // namespace

// The cache is dereferenced without a null test, so it must be non-null, and client must hold a
// callable. That callable may return null, which the operations test for themselves.
NetworkUserFileProvider::NetworkUserFileProvider(Area area, ClientSource client, std::shared_ptr<Cache> cache)
    : area_(std::move(area)), client_(std::move(client)), cache_(std::move(cache)) {}

NetworkUserFileProvider::Letter NetworkUserFileProvider::Reading() const {
  if (area_.remint) return Letter::Remote;
  return Changing();
}

// The first matching flag wins. Remote is never returned: an area with only remint set would come
// out as User, which is why stores, deletes and renames test remint before they get here.
NetworkUserFileProvider::Letter NetworkUserFileProvider::Changing() const {
  if (area_.system) return Letter::System;
  if (area_.project) return Letter::Project;
  if (area_.shared) return Letter::Legacy;
  return Letter::User;
}

// A system area counts as System only when writeable and a project as Project only when editable;
// otherwise the store goes to User. An area can thus be read under one letter and written under
// another.
NetworkUserFileProvider::Letter NetworkUserFileProvider::Writing() const {
  if (area_.shared && !area_.writeable) return Letter::Legacy;
  if (area_.system && area_.writeable) return Letter::System;
  if (area_.project && area_.editable) return Letter::Project;
  return Letter::User;
}

namespace {
// The string is indexed by the enum's value, so its order must follow Letter: User, System,
// Project, Legacy, Remote. Reordering one without the other would send requests to the wrong area.
char LetterOf(int l) { return "USPLI"[l]; }
}  // namespace

// Only projects and remote instances need a name beside the letter; the other areas send an empty
// context.
std::string NetworkUserFileProvider::Context(Letter l) const {
  if (l == Letter::Project) return area_.projectname;
  if (l == Letter::Remote) return area_.remintname;
  return "";
}

// Names the part of the cache that belongs to this area. The project name is included so that
// equal paths in two projects stay apart: project "demo" gives "project/demo".
std::string NetworkUserFileProvider::CacheContext() const {
  if (area_.project) return "project/" + area_.projectname;
  if (area_.system) return "system";
  if (area_.editable) return "user";
  if (area_.remint) return "remote";
  if (area_.shared) return "legacy";
  return "unknown";
}

// Joins basedir and folder, turning a pair of slashes into one and dropping a final slash. With
// basedir "games", the folder "/c64/" first gives "games//c64/" and ends as "games/c64"; an empty
// folder gives "games". Without a basedir the folder is returned untouched.
std::string NetworkUserFileProvider::Prefixed(const std::string& folder) const {
  if (area_.basedir.empty()) return folder;
  std::string p = area_.basedir + "/" + folder;
  std::string out;
  for (std::size_t i = 0; i < p.size(); ++i) {
    if (p[i] == '/' && i + 1 < p.size() && p[i + 1] == '/') {
      out += '/';
      ++i;
      continue;
    }
    out += p[i];
  }
  if (!out.empty() && out.back() == '/') out.pop_back();
  return out;
}

// Falls back to the current folder only when the prefixed path is empty, then drops one leading
// slash; a lone "/" is kept. GetCurrentPath takes cwdMu_ itself, so this must not be called with
// that lock held.
std::string NetworkUserFileProvider::Full(const std::string& folder) {
  std::string f = Prefixed(folder);
  if (f.empty()) f = GetCurrentPath();
  if (f.size() > 1 && f[0] == '/') f.erase(0, 1);
  return f;
}

std::string NetworkUserFileProvider::GetCurrentPath() {
  std::lock_guard lock(cwdMu_);
  return cwd_;
}

// The path is stored as given, without asking the service whether it exists; Dir trims its slashes
// later. The create flag is ignored.
Error NetworkUserFileProvider::SetCurrentPath(const std::string& path, bool) {
  std::lock_guard lock(cwdMu_);
  cwd_ = path;
  return Error();
}

ContentResult NetworkUserFileProvider::Fetch(api::Client& c, const std::string& folder,
                                             const std::string& name) {
  api::FileAnswer a;
  switch (Reading()) {
    case Letter::Remote: a = c.FetchRemIntFile(area_.remintname, folder, name); break;
    case Letter::System: a = c.FetchSystemFile(folder, name); break;
    case Letter::Project: a = c.FetchProjectFile(area_.projectname, folder, name); break;
    case Letter::Legacy: a = c.FetchLegacyFile(folder, name); break;
    case Letter::User: a = c.FetchUserFile(folder, name); break;
  }
  return {std::move(a.record), a.error};
}

ContentResult NetworkUserFileProvider::GetFileContent(const std::string& path, const std::string& name) {
  std::string folder = Full(path);
  std::string key = folder + "/" + name;
  fmt::Printf("NFP looking for %s/%s\n", folder, name);
  // The shared pointer keeps the client alive for the whole call. Without a client the read fails
  // here, even if the cache holds a copy.
  auto c = client_();
  if (!c) return {FileRecord{}, NoClient()};
  const std::string context = CacheContext();
  CachedFile cached = cache_->Get(context, key);
  // A cache error is treated as a miss. The cache receives a copy of the record as fetched, before
  // filt is applied, and a failed Put does not fail the read.
  if (cached.error) {
    ContentResult got = Fetch(*c, folder, name);
    if (got.error) return {FileRecord{}, got.error};
    FileRecord stored = got.record;
    (void)cache_->Put(context, stored);
    return {filt(std::move(got.record)), Error()};
  }
  auto age = std::chrono::system_clock::now() - cached.record.Modified;
  if (age <= kFreshFor) return {filt(std::move(cached.record)), Error()};
  if (Reading() == Letter::Remote) {
    // No cache check exists for a remote instance: a stale copy is fetched
    // again, and kept when that fails.
    ContentResult got = Fetch(*c, folder, name);
    // Content and error are returned together here, so a caller that sees an error may still have
    // a usable older copy.
    if (got.error) return {filt(std::move(cached.record)), got.error};
    FileRecord stored = got.record;
    (void)cache_->Put(context, stored);
    return {filt(std::move(got.record)), Error()};
  }
  // Reading is not Remote at this point, so Changing yields the same letter. A project sends the
  // code "PCF" with its name as context.
  const char l = LetterOf(static_cast<int>(Changing()));
  fmt::Printf("user file check %s, %s\n", folder, name);
  api::FileAnswer check = c->ValidateCacheCustomFile(std::string(1, l) + "CF", Context(Changing()), cached.record);
  if (check.error) return {filt(std::move(cached.record)), check.error};
  // A different checksum means the service holds other content, so the record from its answer
  // replaces the cached one.
  if (check.record.Checksum != cached.record.Checksum) {
    FileRecord fresh = check.record;
    (void)cache_->Put(context, fresh);
    return {std::move(check.record), Error()};
  }
  // The checksums agree, so the content is read from the cache once more and compared with the
  // service's answer before use. If it is gone or differs now, the service's record is stored and
  // returned along with an error.
  CachedFile again = cache_->Get(context, key);
  if (again.error || again.record.Checksum != check.record.Checksum) {
    FileRecord keep = check.record;
    (void)cache_->Put(context, keep);
    return {std::move(check.record), Error("Possible cache tamper")};
  }
  return {filt(std::move(again.record)), Error()};
}

Error NetworkUserFileProvider::SetFileContent(const std::string& path, const std::string& name,
                                              const Bytes& data) {
  if (area_.remint) return NotOnRemote();
  std::string folder = Full(path);
  auto c = client_();
  if (!c) return NoClient();
  // The letter is chosen once, so that all pieces of one file go to the same area.
  const Letter w = Writing();
  const std::string ctx = Context(w);
  // Empty content is one empty store, so the service's copy is emptied too.
  std::size_t at = 0;
  do {
    std::size_t n = std::min(kStorePiece, data.size() - at);
    Bytes piece(data.begin() + static_cast<std::ptrdiff_t>(at), data.begin() + static_cast<std::ptrdiff_t>(at + n));
    Error e;
    // The first piece replaces the file and later ones are appended, so they must go in order.
    // 40000 bytes become a store of 16384, then appends of 16384 and 7232. A failure returns at
    // once: pieces already sent are not undone, and the cache is not updated.
    if (at == 0) {
      switch (w) {
        case Letter::System: e = c->StoreSystemFile(folder, name, piece); break;
        case Letter::Project: e = c->StoreProjectFile(area_.projectname, folder, name, piece); break;
        case Letter::Legacy: e = c->StoreLegacyFile(folder, name, piece); break;
        default: e = c->StoreUserFile(folder, name, piece); break;
      }
    } else {
      e = c->AppendCustomFile(std::string("A") + LetterOf(static_cast<int>(w)) + "F", ctx, folder, name, piece);
    }
    if (e) return e;
    at += n;
  } while (at < data.size());
  FileRecord r;
  r.FileName = name;
  r.FilePath = folder;
  r.Content = data;
  (void)cache_->Upsert(CacheContext(), r);
  return Error();
}

Error NetworkUserFileProvider::SetLoadAddress(const std::string& path, const std::string& name, int address) {
  if (area_.remint) return NotOnRemote();
  auto c = client_();
  if (!c) return NoClient();
  const Letter w = Writing();
  Error e = c->CustomLoadAddress(std::string(1, LetterOf(static_cast<int>(w))) + "SA", Context(w), path, name, address);
  fmt::Printf("NFP::SetLoadAddress(%s, %s) -> %s\n", path, name, e.String());
  if (e) return e;
  // Only a copy already in the cache gets the new address; a missing one is not created, and that
  // is no error.
  CachedFile cached = cache_->Get(CacheContext(), path + "/" + name);
  if (!cached.error) {
    cached.record.Address = address;
    (void)cache_->Upsert(CacheContext(), cached.record);
  }
  return Error();
}

DirListing NetworkUserFileProvider::List(const std::string& folderIn, const std::string& pattern) {
  std::string folder = Trim(folderIn, "/");
  DirListing out;
  // The parent entry is added before the request, so it is present even in a listing that returns
  // an error. Its Path is the listed folder itself.
  if (!folder.empty() && folder != "\\") {
    FileDef up;
    up.Name = "..";
    up.Kind = FileType::Directory;
    up.Path = folder;
    up.Owner = this;
    out.dirs.push_back(up);
  }
  fmt::Printf("Calling dir for %s\n", folder);
  auto c = client_();
  if (!c) {
    out.error = NoClient();
    return out;
  }
  Result<Bytes> listing = Error();
  switch (Reading()) {
    case Letter::Remote: listing = c->FetchRemIntDir(area_.remintname, folder, pattern); break;
    case Letter::System: listing = c->FetchSystemDir(folder, pattern); break;
    case Letter::Project: listing = c->FetchProjectDir(area_.projectname, folder, pattern); break;
    case Letter::Legacy: listing = c->FetchLegacyDir(folder, pattern); break;
    case Letter::User: listing = c->FetchUserDir(folder, pattern); break;
  }
  if (!listing.ok()) {
    out.error = listing.error();
    return out;
  }
  std::string text(listing->begin(), listing->end());
  std::size_t at = 0;
  // A final "\r\n" leaves at equal to the size and gives one empty line, which is skipped; setting
  // at to size + 1 ends the loop.
  while (at <= text.size()) {
    std::size_t end = text.find("\r\n", at);
    std::string line = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
    at = end == std::string::npos ? text.size() + 1 : end + 2;
    if (line.empty()) continue;
    // kind:name:size:description; a line without all four is refused.
    std::vector<std::string> f;
    std::size_t from = 0;
    // Only the first three colons split, so a description may contain colons.
    // "F:game.prg:4096:a:b" gives "F", "game.prg", "4096" and "a:b".
    for (int i = 0; i < 3; ++i) {
      std::size_t colon = line.find(':', from);
      if (colon == std::string::npos) break;
      f.push_back(line.substr(from, colon - from));
      from = colon + 1;
    }
    if (f.size() < 3) continue;
    f.push_back(line.substr(from));
    FileDef d;
    d.Owner = this;
    d.Description = f[3];
    if (f[0] == "D") {
      if (f[1].empty()) continue;
      d.Kind = FileType::Directory;
      d.Name = f[1];
      d.Path = folder + "/" + f[1];
      out.dirs.push_back(d);
    } else {
      d.Kind = FileType::File;
      // Path keeps the full listed name, including extension and load address, while Name is the
      // shortened form. Any kind other than "D" lands here as a file.
      d.Path = folder + "/" + f[1];
      d.Size = ReadSize(f[2]);
      d.Name = ListedName(f[1], d.Extension);
      out.files.push_back(d);
    }
  }
  return out;
}

DirListing NetworkUserFileProvider::Dir(const std::string& pattern) {
  std::string folder;
  {
    // The trimmed folder is written back and copied under the lock, which ends with this block,
    // before List sends its request.
    std::lock_guard lock(cwdMu_);
    cwd_ = Trim(cwd_, "/");
    folder = cwd_;
  }
  return List(folder, pattern);
}

DirListing NetworkUserFileProvider::DirFromBase(const std::string& path, const std::string& pattern) {
  fmt::Printf("Nfp.DirFromBase(%s, %s)\n", path, pattern);
  return List(Prefixed(path), pattern);
}

// An empty name stands for the folder and counts as existing without a request. Folder and name
// are sent in lower case; a missing client or a failed request reads as "no".
bool NetworkUserFileProvider::Exists(const std::string& path, const std::string& name) {
  if (name.empty()) return true;
  std::string folder = ToLower(TrimRight(Prefixed(path), "/"));
  fmt::Printf("Exists: %s\n", folder + "/" + name);
  auto c = client_();
  if (!c) return false;
  const Letter l = Reading();
  auto [yes, err] = c->ExistsCustomFile(std::string(1, LetterOf(static_cast<int>(l))) + "EF", Context(l), folder,
                                        ToLower(name));
  fmt::Println(yes && !err ? "Yes" : "No");
  return yes && !err;
}

// An empty name succeeds without a request. The letter comes from Reading, so a remote instance is
// addressed too, with the code "ILF".
Error NetworkUserFileProvider::Lock(const std::string& path, const std::string& name) {
  if (name.empty()) return Error();
  auto c = client_();
  if (!c) return NoClient();
  const Letter l = Reading();
  return c->LockCustomFile(std::string(1, LetterOf(static_cast<int>(l))) + "LF", Context(l), Prefixed(path), name);
}

Error NetworkUserFileProvider::Meta(const std::string& path, const std::string& name,
                                    const std::map<std::string, std::string>& meta) {
  if (name.empty()) return Error();
  auto c = client_();
  if (!c) return NoClient();
  const Letter l = Reading();
  return c->MetaDataCustomFile(std::string(1, LetterOf(static_cast<int>(l))) + "MD", Context(l), Prefixed(path),
                               name, meta);
}

Error NetworkUserFileProvider::MkDir(const std::string& path, const std::string& name) {
  if (name.empty()) return Error();
  auto c = client_();
  if (!c) return NoClient();
  const Letter l = Reading();
  return c->CreateCustomDir(std::string(1, LetterOf(static_cast<int>(l))) + "CD", Context(l), Prefixed(path), name);
}

// The remote refusal comes before the empty-name test, so a remote area reports an error even for
// an empty name.
Error NetworkUserFileProvider::Delete(const std::string& path, const std::string& name) {
  if (area_.remint) return NotOnRemote();
  if (name.empty()) return Error();
  auto c = client_();
  if (!c) return NoClient();
  const Letter l = Changing();
  return c->DeleteCustomFile(std::string(1, LetterOf(static_cast<int>(l))) + "DF", Context(l), Prefixed(path), name);
}

Error NetworkUserFileProvider::Rename(const std::string& path, const std::string& name, const std::string& newName) {
  if (area_.remint) return NotOnRemote();
  if (name.empty()) return Error();
  auto c = client_();
  if (!c) return NoClient();
  const Letter l = Changing();
  // The letter stands last in this code, unlike in the delete request: a user file gives "RFU".
  return c->RenameCustomFile(std::string("RF") + LetterOf(static_cast<int>(l)), Context(l), Prefixed(path), name,
                             newName);
}

}  // namespace ambrel::files::network
