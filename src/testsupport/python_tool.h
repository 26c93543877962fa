// One Python fixture tool kept running for a whole test program. Starting
// the interpreter costs far more than most fixture commands, so a test
// binary starts a script once in its "serve" mode and sends it one command
// per line: a JSON list of arguments in, one JSON line {"rc", "out"} back.
//
//   static testsupport::PythonTool tool(std::string(AMBREL_SOURCE_DIR) + "/src/disk/testdata/appledisk.py");
//   auto [rc, out] = tool.Run({"dos-list", path});
//
// The script must answer every line, also for a command that fails. The
// process ends when the tool is destroyed (its input closes). Calls are
// serialised, so tests on several threads may share one tool.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace ambrel::testsupport {

struct ToolAnswer {
  int rc = -1;
  std::string out;
};

class PythonTool {
 public:
  explicit PythonTool(std::string script) : script_(std::move(script)) {}
  ~PythonTool() {
    if (to_) std::fclose(to_);
    if (from_) std::fclose(from_);
    if (pid_ > 0) ::waitpid(pid_, nullptr, 0);
  }
  PythonTool(const PythonTool&) = delete;
  PythonTool& operator=(const PythonTool&) = delete;

  ToolAnswer Run(const std::vector<std::string>& args) {
    std::lock_guard lock(mu_);
    if (!Start()) return {-1, "could not start python3 " + script_};
    std::string line = nlohmann::json(args).dump() + "\n";
    if (std::fputs(line.c_str(), to_) < 0 || std::fflush(to_) != 0) return Broken("write");
    std::string answer;
    for (int c; (c = std::fgetc(from_)) != EOF && c != '\n';) answer += static_cast<char>(c);
    auto j = nlohmann::json::parse(answer, nullptr, false);
    if (j.is_discarded() || !j.contains("rc")) return Broken("answer \"" + answer + "\"");
    return {j["rc"].get<int>(), j["out"].get<std::string>()};
  }

 private:
  bool Start() {
    if (pid_ > 0) return true;
    // Close-on-exec, so that other programs a test starts do not hold the
    // tool's input open (it ends when its input closes).
    int in[2], out[2];
    if (::pipe2(in, O_CLOEXEC) != 0) return false;
    if (::pipe2(out, O_CLOEXEC) != 0) {
      ::close(in[0]);
      ::close(in[1]);
      return false;
    }
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(in[0], 0);
      ::dup2(out[1], 1);
      ::close(in[0]);
      ::close(in[1]);
      ::close(out[0]);
      ::close(out[1]);
      ::execlp("python3", "python3", script_.c_str(), "serve", static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    if (pid_ < 0) {
      ::close(in[1]);
      ::close(out[0]);
      return false;
    }
    // A dead tool must fail the test that asked, not kill the program.
    ::signal(SIGPIPE, SIG_IGN);
    to_ = ::fdopen(in[1], "w");
    from_ = ::fdopen(out[0], "r");
    return to_ && from_;
  }

  ToolAnswer Broken(const std::string& what) { return {-1, "python3 " + script_ + ": broken " + what}; }

  std::string script_;
  std::mutex mu_;
  pid_t pid_ = -1;
  std::FILE* to_ = nullptr;
  std::FILE* from_ = nullptr;
};

}  // namespace ambrel::testsupport
