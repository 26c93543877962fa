/*
 * Turns a moment in time into a file name that is not in use. Both public functions format a name
 * and pass it to FirstFree with a test for files on the host; the record of names given out is
 * shared by the whole process.
 */
#include "files/freenames.h"

#include <filesystem>
#include <mutex>
#include <set>

#include "files/files.h"
#include "fmt/format.h"

namespace ambrel::files {

namespace {

// The first of name, name-2, name-3, ... (before the extension) that
// `taken` refuses; remembered as handed out.
std::string FirstFree(const std::string& name, const std::function<bool(const std::string&)>& taken) {
  static std::mutex mu;
  static std::set<std::string> given;
  // Held until the name is recorded, so two callers cannot both find it free. The file need not
  // exist yet when the next caller asks, so the disk check alone would not be enough.
  std::lock_guard<std::mutex> l(mu);
  const auto dot = name.rfind('.');
  const std::string stem = dot == std::string::npos ? name : name.substr(0, dot);
  const std::string ext = dot == std::string::npos ? "" : name.substr(dot);
  std::string candidate = name;
  for (int n = 2; given.count(candidate) != 0 || taken(candidate); ++n)
    candidate = stem + "-" + std::to_string(n) + ext;
  given.insert(candidate);
  return candidate;
}

bool HostExists(const std::string& path) {
  std::error_code ec;
  return std::filesystem::exists(path, ec);
}

}  // namespace

std::string BlankDiskPath(std::time_t now) {
  std::tm t{};
  localtime_r(&now, &t);
  // tm_year counts from 1900 and tm_mon from 0, so 124 and 2 give 202403.
  const std::string name = fmt::Sprintf("blank_%.4d%.2d%.2d_%.2d%.2d%.2d.woz", t.tm_year + 1900, t.tm_mon + 1,
                                        t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec);
  const std::string hostFolder = Files().userFolder() + "/MyDisks/";
  // The bare name is tested in the host folder, but the result is the path under /local.
  return "/local/MyDisks/" + FirstFree(name, [&](const std::string& n) { return HostExists(hostFolder + n); });
}

std::string FreeTimedPath(const std::string& hostFolder, const char* pattern, std::time_t now) {
  const std::string path = hostFolder + "/" + fmt::Sprintf(pattern, static_cast<long long>(now));
  return FirstFree(path, HostExists);
}

}  // namespace ambrel::files
