// The relay's line protocol as a peer speaks it: one connection per input
// to a shared slot's relay on 127.0.0.1, the hello and then the input as it
// stands (ffpak-escaped lines of any kind: pings, memory writes, requests,
// ownership, device maps, typed commands), read until the relay answers no
// more. The relay serves every input on its one I/O thread.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/memory/memorymap.h"
#include "core/sharing/share_service.h"

namespace {

class Control : public ambrel::memory::ShareControl {
 public:
  std::vector<std::uint8_t> Freeze(int) override { return {1, 2, 3}; }
  void Halt(int) override {}
  void InjectCommands(int, const std::string&) override {}
  void ResumeTheWorld(int) override {}
  void StopTheWorld(int) override {}
};

struct Relay {
  std::unique_ptr<ambrel::memory::MemoryMap> mm = ambrel::memory::NewMemoryMap();
  std::shared_ptr<ambrel::sharing::RelayShareService> svc;
  Relay() {
    svc = std::make_shared<ambrel::sharing::RelayShareService>(
        *mm, std::map<std::string, std::string>{{"fuzz", "PDL0"}});
    svc->SetListenHost("127.0.0.1");
    svc->Start(std::make_shared<Control>(), *mm, 0, 0);
    for (int i = 0; i < 2000 && svc->Port() == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (svc->Port() == 0) __builtin_trap();
  }
};

Relay& Shared() {
  // A line still being handled when the process exits may look up the
  // device maps: they are made before the relay, so that the relay, stopped
  // at exit, stops before they are destroyed.
  static auto* relay = [] {
    (void)ambrel::sharing::DeviceMap("");
    auto* r = new Relay;
    std::atexit([] { Shared().svc->Stop(); });
    return r;
  }();
  return *relay;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Relay& relay = Shared();
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return 0;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<std::uint16_t>(relay.svc->Port()));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
    std::string out = "Ffuzz\r\n";
    out.append(reinterpret_cast<const char*>(data), size);
    for (std::size_t done = 0; done < out.size();) {
      const ssize_t n = ::send(fd, out.data() + done, out.size() - done, MSG_NOSIGNAL);
      if (n <= 0) break;
      done += static_cast<std::size_t>(n);
    }
    ::shutdown(fd, SHUT_WR);
    // Whatever the relay answers, until it closes or is quiet for 5 ms.
    char buf[65536];
    pollfd p{fd, POLLIN, 0};
    while (::poll(&p, 1, 5) > 0 && ::recv(fd, buf, sizeof buf, 0) > 0) {
    }
  }
  ::close(fd);
  return 0;
}
