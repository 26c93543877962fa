/*
 * Reads JSON-RPC messages line by line from one descriptor and writes the answers to another.
 * ServeStdio cuts the input into lines on the calling thread and queues them in Workers, whose
 * threads run Server::Handle and write each answer under a lock of its own. Answers can therefore
 * leave in another order than their requests came in. Returning from ServeStdio destroys the
 * Workers, which first answers what is queued.
 */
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
#include <string_view>
#include <thread>
#include <vector>

namespace ambrel::mcp {

namespace {

// A pipe may take only part of the text, so the rest is written in further rounds; an interrupted
// write is retried.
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
      // The flag is set under the mutex the waiting threads test it with, so none can miss the
      // wake-up between its test and its sleep.
      std::lock_guard<std::mutex> l(mu_);
      closing_ = true;
    }
    ready_.notify_all();
    for (std::thread& t : threads_) t.join();
  }
  // An answer of the transport's own, written whole between the calls'.
  void Answer(std::string answer) {
    answer.push_back('\n');
    std::lock_guard<std::mutex> w(writeMu_);
    WriteAll(out_, answer);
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
        // An empty queue here means closing; lines still queued at closing are answered first.
        if (lines_.empty()) return;
        line = std::move(lines_.front());
        lines_.pop_front();
      }
      // Runs with neither mutex held, so that a slow tool blocks nobody; handlers can thus run at
      // the same time.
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
  // Declared last so that the mutexes, the condition and the queue exist before the first thread
  // starts to use them.
  std::vector<std::thread> threads_;
};

// A line no message may be as long as is refused once and skipped up to its
// line feed, so that the buffer never holds more than one message may; the
// line after it is read as usual.
std::string TooLong() {
  return R"({"jsonrpc":"2.0","id":null,"error":{"code":-32600,"message":"Invalid Request: a line holds at most )" +
         std::to_string(kBodyLimit / 1024) + R"( KiB"}})";
}

}  // namespace

Error ServeStdio(const Server& server, int inFd, int outFd, int threads) {
  Workers workers(server, outFd, threads < 1 ? 1 : threads);
  std::string pending;
  bool skipping = false;  // within a line already refused
  char buf[65536];
  for (;;) {
    const ssize_t n = ::read(inFd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return Error(std::strerror(errno));
    if (n == 0) break;
    std::string_view chunk(buf, static_cast<std::size_t>(n));
    while (!chunk.empty()) {
      const std::size_t nl = chunk.find('\n');
      const std::size_t end = nl == std::string_view::npos ? chunk.size() : nl;
      // Checked before appending, and a carriage return still counts. With 10 bytes pending, a
      // part of kBodyLimit - 10 fits and one byte more is refused.
      if (!skipping && pending.size() + end > kBodyLimit) {
        workers.Answer(TooLong());
        pending.clear();
        skipping = true;
      }
      if (!skipping) pending.append(chunk.substr(0, end));
      if (nl == std::string_view::npos) break;
      chunk.remove_prefix(nl + 1);
      if (!skipping) {
        if (!pending.empty() && pending.back() == '\r') pending.pop_back();
        if (pending.find_first_not_of(" \t") != std::string::npos) workers.Put(std::move(pending));
      }
      // The string may have been moved from, so it is cleared before reuse.
      pending.clear();
      skipping = false;
    }
  }
  if (!skipping && pending.find_first_not_of(" \t\r") != std::string::npos) workers.Put(std::move(pending));
  return {};
}

Result<int> TakeStdoutForProtocol() {
  static std::mutex mu;
  static int taken = -1;
  std::lock_guard<std::mutex> l(mu);
  if (taken >= 0) return taken;
  // Text already buffered must go out to the old output before the descriptor is swapped.
  std::fflush(stdout);
  const int saved = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
  if (saved < 0) return Error(std::strerror(errno));
  if (::dup2(STDERR_FILENO, STDOUT_FILENO) < 0) {
    // Closing may change errno, so it is kept first.
    const int e = errno;
    ::close(saved);
    return Error(std::strerror(e));
  }
  taken = saved;
  return saved;
}

}  // namespace ambrel::mcp
