#include "api/settings.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "presentation/ogdl.h"

namespace ambrel::api {

namespace {
struct Field {
  const char* key;
  std::string OnlineSettings::*value;
};
constexpr Field kFields[] = {
    {"host", &OnlineSettings::host},
    {"port", &OnlineSettings::port},
    {"reconnect", &OnlineSettings::reconnectHost},
    {"legacyport", &OnlineSettings::legacyPort},
    {"system", &OnlineSettings::systemSession},
    {"fallback", &OnlineSettings::fallbackSession},
    {"digestword", &OnlineSettings::digestWord},
    {"localtoken", &OnlineSettings::localToken},
    {"updatehost", &OnlineSettings::updateHost},
    {"updateport", &OnlineSettings::updatePort},
    {"updatekey", &OnlineSettings::updateKey},
};
}  // namespace

bool Dialable(const std::string& host) {
  if (host.empty()) return false;
  std::string h = host;
  while (!h.empty() && h.back() == '.') h.pop_back();
  for (auto& c : h) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return h != "invalid" && !(h.size() > 8 && h.ends_with(".invalid"));
}

OnlineSettings LoadSettings(const std::string& path) {
  OnlineSettings s;
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    (void)SaveSettings(path, s);
    return s;
  }
  std::stringstream text;
  text << in.rdbuf();
  presentation::Graph g = presentation::ParseOGDL(text.str());
  for (const Field& f : kFields)
    if (auto v = g.Value(std::string("online.") + f.key)) s.*f.value = *v;
  return s;
}

Error SaveSettings(const std::string& path, const OnlineSettings& s) {
  presentation::Graph g;
  for (const Field& f : kFields) g.Set(std::string("online.") + f.key, s.*f.value);
  std::string text = presentation::WriteOGDL(g);
  // A first start writes the file before the user's settings folder is
  // made.
  std::error_code ec;
  std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
  // Created 0600 and kept so: the sessions are credentials.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return Error("cannot write " + path);
  ::fchmod(fd, 0600);
  bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  ok = ::fsync(fd) == 0 && ok;
  ok = ::close(fd) == 0 && ok;
  return ok ? Error() : Error("cannot write " + path);
}

}  // namespace ambrel::api
