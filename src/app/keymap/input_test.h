// The input handlers' test bench: a memory map with ten slots taking their
// own keys, the input state, a fake clock and a host that records what it
// was asked to do.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "app/keymap/input_host.h"
#include "app/keymap/input_state.h"
#include "core/hardware/servicebus/servicebus.h"
#include "core/memory/input_view.h"
#include "core/memory/memorymap.h"
#include "fmt/format.h"
#include "tethra/clock.h"

namespace ambrel::keymap {

class RecordingHost : public InputHost {
 public:
  std::vector<std::string> calls;
  std::vector<std::string> osd;
  std::vector<int> tones;
  std::vector<LayerIdentity> layers;
  bool playing = false;
  bool keyEvents = false;

  void OSDShow(int slot, const std::string& text) override {
    osd.push_back(fmt::Sprintf("%d:%s", slot, text));
  }
  void MakeTone(int hz, int) override { tones.push_back(hz); }
  void SelectSlot(int slot) override { Call("select", slot); }
  void SetCPUSpeed(int slot, double x) override {
    calls.push_back(fmt::Sprintf("speed %d %v", slot, x));
  }
  void TogglePause(int slot) override { Call("pause", slot); }
  void Screenshot() override { calls.push_back("screenshot"); }
  void StartFlashback(int slot) override { Call("flashback", slot); }
  void RestartSlot(int slot) override { Call("restart", slot); }
  bool IsPlayingVideo(int) override { return playing; }
  void SetPlayback(int, double shift, bool back) override {
    calls.push_back(fmt::Sprintf("playback %v %v", shift, back));
  }
  void BreakIntoVideo(int slot) override { Call("break", slot); }
  void SwapDisks(int slot) override { Call("swap", slot); }
  bool TakesKeyEvents(int) override { return keyEvents; }
  std::vector<LayerIdentity> GraphicsLayers(int) override { return layers; }
  void CameraAscend(int, double d) override { calls.push_back(fmt::Sprintf("ascend %v", d)); }
  void CameraStrafe(int, double d) override { calls.push_back(fmt::Sprintf("strafe %v", d)); }
  void CameraRoll(int, double d) override { calls.push_back(fmt::Sprintf("roll %v", d)); }
  void CameraZoomBy(int, double f) override { calls.push_back(fmt::Sprintf("zoom %.3f", f)); }
  void CameraOrbit(int, double y, double p, double r) override {
    calls.push_back(fmt::Sprintf("orbit %.2f %.2f %v", y, p, r));
  }
  void Recording(int, char c) override { calls.push_back(std::string("record ") + c); }

 private:
  void Call(const char* what, int slot) { calls.push_back(fmt::Sprintf("%s %d", what, slot)); }
};

// Records the requests a slot's bus carries, sent or injected.
class BusRecorder final : public servicebus::ServiceBusSubscriber {
 public:
  BusRecorder(int slot, std::vector<int> kinds) : slot_(slot) {
    for (int k : kinds) servicebus::Subscribe(slot, k, this);
  }
  ~BusRecorder() override { servicebus::Unsubscribe(slot_, this); }
  std::vector<servicebus::ServiceBusRequest> got;

  void HandleServiceBusInjection(const servicebus::InjectionHandler&) override {}
  std::pair<servicebus::ServiceBusResponse, bool> HandleServiceBusRequest(
      const servicebus::ServiceBusRequest& r) override {
    got.push_back(r);
    return {{}, true};
  }
  void InjectServiceBusRequest(const servicebus::ServiceBusRequest& r) override {
    got.push_back(r);
  }

 private:
  int slot_;
};

struct InputBench {
  InputBench() {
    for (auto& c : state.DisableMetaMode) c = false;
  }
  std::unique_ptr<memory::MemoryMap> mm = [] {
    auto m = memory::NewMemoryMap();
    for (int s = 0; s < 10; ++s) {
      m->AllocateSlot(s);
      memory::InputView(*m).IntEnableKeyRedirect(s, -1, false);
    }
    return m;
  }();
  InputState state;
  RecordingHost host;
  tethra::FakeClock clock;

  std::vector<memory::Word> Keys(int slot) {
    std::vector<memory::Word> out;
    while (memory::InputView(*mm).KeyBufferSize(slot) > 0)
      out.push_back(memory::InputView(*mm).KeyBufferGet(slot));
    return out;
  }
};

}  // namespace ambrel::keymap
