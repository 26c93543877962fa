#include "app/mcp/stdio.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace ambrel::mcp {

namespace {

bool WriteAll(int fd, const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// The session's calls: a queue of lines and the threads that answer them.
class Workers {
 public:
  Workers(const Server& server, int outFd, int threads) : server_(server), out_(outFd) {
    for (int i = 0; i < threads; ++i) threads_.emplace_back([this] { Run(); });
  }
  ~Workers() {
    {
      std::lock_guard<std::mutex> l(mu_);
      closing_ = true;
    }
    ready_.notify_all();
    for (std::thread& t : threads_) t.join();
  }
  void Put(std::string line) {
    {
      std::lock_guard<std::mutex> l(mu_);
      lines_.push_back(std::move(line));
    }
    ready_.notify_one();
  }

 private:
  void Run() {
    for (;;) {
      std::string line;
      {
        std::unique_lock<std::mutex> l(mu_);
        ready_.wait(l, [this] { return closing_ || !lines_.empty(); });
        if (lines_.empty()) return;
        line = std::move(lines_.front());
        lines_.pop_front();
      }
      std::optional<std::string> answer = server_.Handle(line);
      if (!answer) continue;
      answer->push_back('\n');
      std::lock_guard<std::mutex> w(writeMu_);
      WriteAll(out_, *answer);
    }
  }

  const Server& server_;
  int out_;
  std::mutex mu_, writeMu_;
  std::condition_variable ready_;
  std::deque<std::string> lines_;
  bool closing_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace

Error ServeStdio(const Server& server, int inFd, int outFd, int threads) {
  Workers workers(server, outFd, threads < 1 ? 1 : threads);
  std::string pending;
  char buf[65536];
  for (;;) {
    const ssize_t n = ::read(inFd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return Error(std::strerror(errno));
    if (n == 0) break;
    pending.append(buf, static_cast<std::size_t>(n));
    std::size_t start = 0;
    for (std::size_t nl; (nl = pending.find('\n', start)) != std::string::npos; start = nl + 1) {
      std::string line = pending.substr(start, nl - start);
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (line.find_first_not_of(" \t") != std::string::npos) workers.Put(std::move(line));
    }
    pending.erase(0, start);
  }
  if (pending.find_first_not_of(" \t\r") != std::string::npos) workers.Put(std::move(pending));
  return {};
}

Result<int> TakeStdoutForProtocol() {
  static std::mutex mu;
  static int taken = -1;
  std::lock_guard<std::mutex> l(mu);
  if (taken >= 0) return taken;
  std::fflush(stdout);
  const int saved = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
  if (saved < 0) return Error(std::strerror(errno));
  if (::dup2(STDERR_FILENO, STDOUT_FILENO) < 0) {
    const int e = errno;
    ::close(saved);
    return Error(std::strerror(e));
  }
  taken = saved;
  return saved;
}

}  // namespace ambrel::mcp
