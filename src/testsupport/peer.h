// For tests only: runs a Python peer script (python3 from the host) with
// arguments and gives back its exit status and what it printed, so that a
// test can check exact wire bytes against a peer that is not our code.
// `Start` runs it on a thread of its own; `Wait` joins it.
#pragma once

#include <cstdio>
#include <future>
#include <string>
#include <vector>

namespace ambrel::testsupport {

struct PeerResult {
  int status = -1;
  std::string output;
};

// Runs a command line of the test's own making through the shell (an
// outside tool over a file the test wrote) and gives back what it printed.
inline PeerResult RunCommand(const std::string& cmd) {
  PeerResult r;
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return r;
  char buf[512];
  while (fgets(buf, sizeof buf, p)) r.output += buf;
  r.status = pclose(p);
  return r;
}

inline PeerResult RunPeer(const std::string& script, const std::vector<std::string>& args) {
  std::string cmd = "python3 '" + script + "'";
  for (const auto& a : args) cmd += " '" + a + "'";
  return RunCommand(cmd);
}

class Peer {
 public:
  Peer(std::string script, std::vector<std::string> args)
      : result_(std::async(std::launch::async, [s = std::move(script), a = std::move(args)] {
          return RunPeer(s, a);
        })) {}
  PeerResult Wait() { return result_.get(); }

 private:
  std::future<PeerResult> result_;
};

}  // namespace ambrel::testsupport
