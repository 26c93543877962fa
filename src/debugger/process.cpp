/*
 * Keeps one debugger for the whole process, publishes it through an atomic pointer once its web
 * server is up, and opens browser pages at the port that server really got.
 */
#include "debugger/process.h"

#include "host/process.h"

#include <cstdlib>

#include <atomic>
#include <memory>
#include <mutex>

namespace ambrel::debugger {

namespace {
std::atomic<Debugger*> process{nullptr};
std::atomic<int> servedPort{kDefaultPort};
}  // namespace

Debugger* ProcessDebugger() { return process.load(); }

Error StartProcessDebugger(Machines& machines, const std::string& listenAddress, int port) {
  static std::mutex mu;
  std::lock_guard<std::mutex> l(mu);
  if (process.load() != nullptr) return {};
  auto* dbg = new Debugger(machines);  // lives as long as the process
  dbg->UseSettingsFile("/local/settings", "debugger.json");
  auto server = Serve(*dbg, listenAddress, port);
  if (!server.ok()) {
    delete dbg;
    return server.error();
  }
  servedPort.store((*server)->Port());
  server->release();  // serves until the process ends
  // Published last, so a failed start leaves the pointer null and a later call can try again.
  process.store(dbg);
  return {};
}

std::string PageURL(int slot) {
  // Slots count from 0, the page from 1: slot 5 gives attach=6.
  return "http://localhost:" + std::to_string(servedPort.load()) + "/?attach=" + std::to_string(slot + 1);
}

Error OpenPage(int slot) {
  const std::string url = PageURL(slot);
  if (const char* browser = std::getenv("BROWSER"); browser != nullptr && *browser != '\0') {
    return host::StartDetached(browser, {url});
  }
  return host::OpenURL(url);
}

}  // namespace ambrel::debugger
