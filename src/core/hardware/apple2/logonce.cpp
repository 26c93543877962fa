#include "core/hardware/apple2/logonce.h"

#include <mutex>
#include <set>

#include "files/stdlog.h"

namespace ambrel::apple2 {

namespace {

class OnceLog {
 public:
  void Write(const std::string& key, const std::string& line) {
    std::lock_guard<std::mutex> l(m_);
    if (seen_.insert(key).second) files::LogLine(line);
  }

 private:
  std::mutex m_;
  std::set<std::string> seen_;
};

}  // namespace

void LogLineOnce(const std::string& key, const std::string& line) {
  static OnceLog log;
  log.Write(key, line);
}

}  // namespace ambrel::apple2
