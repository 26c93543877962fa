// Request bodies of the control API's JSON routes as the router hands them
// over (window position, keys, the pointer, settings, on-screen messages),
// on a host of plain fields. The first byte picks the route. The HTTP layer
// answers any exception with 500: so does this harness.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>

#include "app/api/api.h"
#include "app/api/api_test.h"

namespace {

using namespace ambrel;

struct NoWindow final : controlapi::WindowActions {
  void MoveAndResize(const controlapi::SetWindowRequest&) override {}
  void Key(const controlapi::KeyRequest&) override {}
  void PointerMove(const controlapi::MouseMove&) override {}
  void PointerButton(const controlapi::MouseEventData&) override {}
  void Snapshot() override {}
  void Show(bool) override {}
  void FocusSlot(int) override {}
  void SetFullScreen(bool) override {}
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const char* const kRoutes[] = {"window/position", "input/keyevent", "input/mouseevent", "settings/get",
                                        "osd/send"};
  static controlapi::FakeHost host;
  static controlapi::WindowRequestQueue queue;
  static const http::Router router = [] {
    controlapi::ControlOptions o;
    o.queue = &queue;
    o.queueTimeout = std::chrono::milliseconds(0);
    return controlapi::ControlRouter(host, o);
  }();
  if (size == 0) return 0;
  http::Request req;
  req.method = "POST";
  req.path = std::string("/api/control/") + kRoutes[data[0] % (sizeof kRoutes / sizeof kRoutes[0])];
  req.target = req.path;
  req.body.assign(reinterpret_cast<const char*>(data) + 1, size - 1);
  const auto match = router.Find(req.path);
  if (!match || !match->route->handler) return 0;
  req.vars = match->vars;
  try {
    (void)match->route->handler(req);
  } catch (const std::exception&) {
  }
  NoWindow window;
  queue.Drain(window);
  return 0;
}
