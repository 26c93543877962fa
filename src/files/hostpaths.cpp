#include "files/hostpaths.h"

#include <dirent.h>
#include <fcntl.h>
#include <glob.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <re2/re2.h>

#include "files/blinkenlights.h"
#include "files/paths.h"
#include "fmt/console.h"
#include "fmt/format.h"

namespace ambrel::files {
namespace {

Error HostError(const std::string& op, const std::string& path, int err) {
  return Error(op + " " + path + ": " + std::strerror(err));
}

const RE2& AddressNameRE() {
  static const RE2 re("(?i)^(.+)#(0x|[$])([a-z0-9]+)[.]([a-z0-9]+)$");
  return re;
}

std::string GlobEscape(const std::string& s) {
  std::string out;
  for (char c : s) {
    if (c == '*' || c == '?' || c == '[' || c == ']' || c == '\\') out += '\\';
    out += c;
  }
  return out;
}

}  // namespace

std::string HomeDir() {
  const char* h = std::getenv("HOME");
  return h ? h : "";
}

std::string GetUserDirectory(const std::string& folder) { return HomeDir() + "/" + folder; }

std::string GetUserPath(const std::string& folder, const std::vector<std::string>& elements) {
  return GetUserDirectory(folder) + "/" + Join(elements, "/");
}

bool Exists(const std::string& hostPath) {
  struct stat st;
  if (::stat(hostPath.c_str(), &st) != 0) {
    fmt::Printf("Exists %s: %s\n", hostPath, std::strerror(errno));
    return false;
  }
  return true;
}

FoundPaths ExistsCP(const std::string& hostPathIn) {
  LEDScope led;
  std::string path = ReplaceAll(hostPathIn, "//", "/");
  if (HasLoadAddress(GetFilename(path))) {
    if (Exists(path)) return {true, {path}};
    return {};
  }
  std::string name = GetFilename(path);
  if (name.empty()) return {Exists(path), {path}};
  if (Exists(path)) return {true, {path}};
  std::string folder = GetPath(path);
  if (!HasPrefix(folder, "/")) folder = Rooted(folder);
  std::string ext = GetExt(name);
  std::string pattern;
  if (!ext.empty()) {
    std::string base = name.substr(0, name.size() - ext.size() - 1);
    pattern = GlobEscape(folder) + "/" + GlobEscape(base) + "#*." + GlobEscape(ext);
  } else {
    pattern = GlobEscape(folder) + "/" + GlobEscape(name) + "#*";
  }
  fmt::Printf("ExistsCP looking for %s\n", pattern);
  glob_t g{};
  FoundPaths out;
  if (::glob(pattern.c_str(), 0, nullptr, &g) == 0) {
    for (std::size_t i = 0; i < g.gl_pathc; ++i)
      out.paths.push_back(ReplaceAll(g.gl_pathv[i], "\\", "/"));
  }
  ::globfree(&g);
  out.found = !out.paths.empty();
  return out;
}

FoundPath CheckPathCI(const std::string& hostPath) {
  std::string p = ReplaceAll(hostPath, "//", "/");
  auto pieces = Split(p, '/');
  std::string built;
  if (!pieces.empty() && pieces[0].empty()) {
    pieces.erase(pieces.begin());
    built.push_back('/');
  } else {
    return {false, ""};  // a relative path cannot be listed
  }
  while (!pieces.empty() && pieces.back().empty()) pieces.pop_back();
  if (pieces.empty()) return {Exists("/"), "/"};
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    const std::string& element = pieces[i];
    bool last = i + 1 == pieces.size();
    // The name as given is its own stored case when it is there: one stat
    // instead of listing the folder, which in a full user folder costs
    // milliseconds a path.
    struct stat st {};
    if (element != "." && element != ".." && ::lstat((built + element).c_str(), &st) == 0) {
      built += element;
      if (!last) built += "/";
      continue;
    }
    auto names = getFilenames(built);
    if (!names) return {false, built};
    std::string want = ToLower(element);
    std::string taken;
    bool got = false;
    for (const auto& n : *names) {
      if (ToLower(n) == want) {
        taken = n;
        got = true;
        break;
      }
    }
    if (!got && last) {
      // A stored name with a load address answers for the plain name,
      // whatever the letter case of either (what ExistsCP's glob finds,
      // without its case sensitivity).
      std::string ext = GetExt(want);
      std::string base = ext.empty() ? want : want.substr(0, want.size() - ext.size() - 1);
      for (const auto& n : *names) {
        std::string ln = ToLower(n);
        if (!HasPrefix(ln, base + "#")) continue;
        if (!ext.empty() && !HasSuffix(ln.substr(base.size() + 1), "." + ext)) continue;
        return {true, built + n};
      }
    }
    if (!got) return {false, built};
    built += taken;
    if (!last) built += "/";
  }
  return {true, built};
}

Error MkdirAll(const std::string& path, unsigned mode) {
  std::string built;
  for (const auto& e : Split(path, '/')) {
    if (e.empty()) {
      if (built.empty()) built.push_back('/');
      continue;
    }
    if (!built.empty() && built.back() != '/') built.push_back('/');
    built += e;
    if (::mkdir(built.c_str(), static_cast<mode_t>(mode)) != 0 && errno != EEXIST)
      return HostError("mkdir", built, errno);
  }
  return Error();
}

Result<std::vector<std::string>> getFilenames(const std::string& hostFolder) {
  DIR* d = ::opendir(hostFolder.c_str());
  if (!d) return HostError("open", hostFolder, errno);
  std::vector<std::string> out;
  while (dirent* e = ::readdir(d)) {
    std::string n = e->d_name;
    if (n == "." || n == "..") continue;
    out.push_back(std::move(n));
  }
  ::closedir(d);
  return out;
}

Result<Bytes> ReadBytes(const std::string& hostPath) {
  if (!Exists(hostPath)) return Error("FILE NOT FOUND");
  int fd = ::open(hostPath.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return HostError("open", hostPath, errno);
  Bytes out;
  std::uint8_t buf[65536];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      int err = errno;
      ::close(fd);
      return HostError("read", hostPath, err);
    }
    if (n == 0) break;
    out.insert(out.end(), buf, buf + n);
  }
  ::close(fd);
  return out;
}

namespace {

Error WriteFd(int fd, const std::string& hostPath, const std::uint8_t* data, std::size_t size, bool sync) {
  std::size_t done = 0;
  while (done < size) {
    ssize_t n = ::write(fd, data + done, size - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return HostError("write", hostPath, errno);
    }
    done += static_cast<std::size_t>(n);
  }
  if (sync && ::fsync(fd) != 0) return HostError("sync", hostPath, errno);
  return Error();
}

Error Append(const std::string& hostPath, const std::uint8_t* data, std::size_t size, bool sync) {
  int fd = ::open(hostPath.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
  if (fd < 0) return HostError("open", hostPath, errno);
  Error err = WriteFd(fd, hostPath, data, size, sync);
  if (::close(fd) != 0 && !err) err = HostError("close", hostPath, errno);
  return err;
}

// Removes what earlier writes of `target` left behind when their process
// was killed on the way: "<name>.<pid>-<n>.part" beside it, whose process
// is gone. This process's own are in flight (or were removed).
void RemoveStaleParts(const std::string& target) {
  const std::size_t slash = target.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : (slash == 0 ? "/" : target.substr(0, slash));
  const std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
  DIR* d = ::opendir(folder.c_str());
  if (d == nullptr) return;
  auto digits = [](std::string_view v) {
    return !v.empty() && v.size() < 10 && v.find_first_not_of("0123456789") == std::string_view::npos;
  };
  std::vector<std::string> stale;
  while (const dirent* e = ::readdir(d)) {
    const std::string_view name(e->d_name);
    if (!name.starts_with(base) || name.size() <= base.size() + 6 || name[base.size()] != '.' ||
        !name.ends_with(".part"))
      continue;
    // What is left between the name and ".part": digits, '-', digits.
    const std::string_view mid = name.substr(base.size() + 1, name.size() - base.size() - 6);
    const std::size_t dash = mid.find('-');
    if (dash == std::string_view::npos || !digits(mid.substr(0, dash)) || !digits(mid.substr(dash + 1))) continue;
    const auto pid = static_cast<pid_t>(std::stol(std::string(mid.substr(0, dash))));
    if (pid <= 0 || pid == ::getpid()) continue;
    if (::kill(pid, 0) == 0 || errno != ESRCH) continue;  // still running
    stale.push_back(folder + "/" + std::string(name));
  }
  ::closedir(d);
  for (const auto& f : stale) ::unlink(f.c_str());
}

// The new content goes to a file of its own beside the old one, which
// replaces the old one by a rename only once it is written whole: a full
// disk, a failed write or a kill on the way leaves the old file as it was,
// and the next write of the file removes such a leftover.
// A link is followed, so the file it names is the one replaced; the
// file keeps its mode.
Error Replace(const std::string& hostPath, const std::uint8_t* data, std::size_t size, bool sync) {
  std::string target = hostPath;
  if (char* real = ::realpath(hostPath.c_str(), nullptr)) {
    target = real;
    std::free(real);
  }
  struct stat st {};
  const bool existed = ::stat(target.c_str(), &st) == 0;
  const mode_t mode = st.st_mode & 07777;
  static std::atomic<unsigned> writes{0};
  const std::string temp = target + "." + std::to_string(::getpid()) + "-" +
                           std::to_string(writes.fetch_add(1)) + ".part";
  // An existing file keeps its mode; a new one takes 0666 less the umask.
  int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, existed ? 0600 : 0666);
  if (fd < 0) return HostError("open", hostPath, errno);
  Error err = WriteFd(fd, hostPath, data, size, sync);
  if (!err && existed && ::fchmod(fd, mode) != 0) err = HostError("chmod", hostPath, errno);
  if (::close(fd) != 0 && !err) err = HostError("close", hostPath, errno);
  if (!err && ::rename(temp.c_str(), target.c_str()) != 0) err = HostError("rename", hostPath, errno);
  if (err) ::unlink(temp.c_str());
  RemoveStaleParts(target);
  return err;
}

}  // namespace

Error WriteBytes(const std::string& hostPath, const Bytes& data, bool append) {
  return append ? Append(hostPath, data.data(), data.size(), true)
                : Replace(hostPath, data.data(), data.size(), true);
}

Error WriteString(const std::string& hostPath, const std::string& text, bool append) {
  const auto* data = reinterpret_cast<const std::uint8_t*>(text.data());
  return append ? Append(hostPath, data, text.size(), false) : Replace(hostPath, data, text.size(), false);
}

bool HasLoadAddress(const std::string& name) { return RE2::FullMatch(name, AddressNameRE()); }

std::optional<LoadAddressName> ParseLoadAddressName(const std::string& name) {
  static const RE2 re("(?i)^(.+)#(0x|[$])([a-f0-9]+)[.]([a-z]+)$");
  std::string base, prefix, digits, ext;
  if (!RE2::FullMatch(name, re, &base, &prefix, &digits, &ext)) return std::nullopt;
  std::string d = TrimLeft(digits, "0");
  if (d.size() > 8) return std::nullopt;
  std::uint32_t value = d.empty() ? 0 : static_cast<std::uint32_t>(std::strtoul(d.c_str(), nullptr, 16));
  return LoadAddressName{base, value, ext};
}

std::string FormatLoadAddressName(const std::string& base, int address, const std::string& ext) {
  return fmt::Sprintf("%s#0x%.4x.%s", base, address, ext);
}

FileRecord filt(FileRecord record) {
  auto parsed = ParseLoadAddressName(record.FileName);
  if (!parsed) return record;
  record.Description = record.FileName;
  if (record.Address == 0) record.Address = parsed->address;
  record.FileName = parsed->base + "." + parsed->extension;
  return record;
}

std::string PatternToRegex(const std::string& patternIn, bool caseless) {
  std::string pattern = patternIn.empty() ? "*.*" : patternIn;
  // "*.(dsk|po)" names a choice of extensions: the group and its bars stay
  // operators when they make a valid expression, else they are literal.
  auto convert = [&](bool groups) {
    std::string out = caseless ? "(?i)" : "";
    for (char c : pattern) {
      if (c == '*') out += ".*";
      else if (c == '.') out += "[.]";
      else if (groups && (c == '(' || c == ')' || c == '|')) out += c;
      else out += RE2::QuoteMeta(std::string(1, c));
    }
    return out;
  };
  std::string grouped = convert(true);
  if (RE2(grouped, RE2::Quiet).ok()) return grouped;
  return convert(false);
}

std::string RemDescription(const Bytes& content) {
  static const RE2 re("^[0-9]+[ ]+REM[ ]+(.*)");
  std::string text(content.begin(), content.end());
  auto nl = text.find('\n');
  std::string first = nl == std::string::npos ? text : text.substr(0, nl);
  if (!first.empty() && first.back() == '\r' && nl != std::string::npos) first.pop_back();
  std::string desc;
  // RE2's "." excludes only the line feed here, so a carriage-return-only
  // file stays one line, as it should.
  if (RE2::PartialMatch(first, re, &desc)) return desc;
  return "";
}

std::optional<std::string> JoinInside(const std::string& base, const std::string& path,
                                      const std::string& name) {
  std::vector<std::string> kept;
  for (const std::string* part : {&path, &name}) {
    for (const auto& e : Split(*part, '/')) {
      if (e.empty() || e == ".") continue;
      if (e == "..") {
        if (kept.empty()) return std::nullopt;
        kept.pop_back();
        continue;
      }
      kept.push_back(e);
    }
  }
  std::string b = TrimRight(base, "/");
  return b + "/" + Join(kept, "/");
}

}  // namespace ambrel::files
