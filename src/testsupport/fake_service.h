// For tests only: the fake online service (fake_service.py) as a child
// process on a free loopback port, with its byte log, its file tree and its
// fault switches. Ends the process when destroyed.
#pragma once

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "testsupport/source_dir.h"

extern char** environ;

namespace ambrel::testsupport {

class FakeService {
 public:
  // Extra arguments go to the script (--users, --system-session, ...).
  explicit FakeService(const std::string& name, std::vector<std::string> extra = {})
      : dir_(std::filesystem::temp_directory_path() /
             (name + "-" + std::to_string(::getpid()) + "-" + std::to_string(counter()++))) {
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_ / "root");
    std::vector<std::string> args{"/usr/bin/python3", std::string(AMBREL_SOURCE_DIR) + "/src/testsupport/fake_service.py",
                                  "--port-file", (dir_ / "ports").string(), "--log", LogPath(),
                                  "--root", Root(), "--faults", FaultsPath(),
                                  "--script", ScriptPath()};
    args.insert(args.end(), extra.begin(), extra.end());
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    if (posix_spawn(&pid_, "/usr/bin/python3", nullptr, nullptr, argv.data(), environ) != 0) pid_ = -1;
    for (int i = 0; i < 1000 && !std::filesystem::exists(dir_ / "ports"); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::ifstream in(dir_ / "ports");
    in >> port_ >> httpPort_ >> updatePort_;
  }
  ~FakeService() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
    }
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  FakeService(const FakeService&) = delete;
  FakeService& operator=(const FakeService&) = delete;

  int Port() const { return port_; }
  int HttpPort() const { return httpPort_; }
  int UpdatePort() const { return updatePort_; }
  std::string Root() const { return (dir_ / "root").string(); }
  std::string LogPath() const { return (dir_ / "log").string(); }
  std::string FaultsPath() const { return (dir_ / "faults.json").string(); }
  std::string ScriptPath() const { return (dir_ / "script.json").string(); }

  // Writes a file of the fake's tree (root-relative path).
  void Put(const std::string& path, const std::string& content) const {
    auto p = dir_ / "root" / path;
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << content;
  }
  std::string Read(const std::string& path) const {
    std::ifstream in(dir_ / "root" / path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  // The fault switches, a JSON object (see fake_service.py).
  void Faults(const std::string& json) const { std::ofstream(FaultsPath()) << json; }
  // The scripted answers and pushes, a JSON object (see fake_service.py);
  // written whole, so that the fake never reads half a file.
  void Script(const std::string& json) const {
    const std::string tmp = ScriptPath() + ".tmp";
    std::ofstream(tmp) << json;
    std::filesystem::rename(tmp, ScriptPath());
  }
  std::string Log() const {
    std::ifstream in(LogPath(), std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  // The received lines of the log ("> " dropped, CR LF kept).
  std::vector<std::string> Received() const {
    std::vector<std::string> out;
    std::string log = Log();
    std::size_t at = 0;
    while (at < log.size()) {
      std::size_t end = log.find("\r\n", at);
      if (end == std::string::npos) break;
      std::string line = log.substr(at, end + 2 - at);
      if (line.starts_with("> ")) out.push_back(line.substr(2));
      at = end + 2;
    }
    return out;
  }
  // Waits (real time, bounded) until the log holds the text.
  bool WaitFor(const std::string& text, std::chrono::milliseconds limit = std::chrono::seconds(10)) const {
    auto until = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < until) {
      if (Log().find(text) != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
  }

 private:
  static int& counter() {
    static int n = 0;
    return n;
  }
  std::filesystem::path dir_;
  pid_t pid_ = -1;
  int port_ = 0, httpPort_ = 0, updatePort_ = 0;
};

}  // namespace ambrel::testsupport
