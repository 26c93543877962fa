#include "app/slothost_adapter.h"

#include <condition_variable>
#include <mutex>

namespace ambrel::app {

namespace {

class IdleHost final : public backend::SlotHost {
 public:
  void Run() override {
    std::unique_lock<std::mutex> l(mu_);
    cv_.wait(l, [&] { return down_; });
  }
  int Context() override { return 0; }
  interfaces::Interpretable* GetInterpreter(int) override { return nullptr; }
  void StopTheWorld(int) override {}
  void ResumeTheWorld(int) override {}
  void Halt(int) override {}
  void InjectCommands(int, const std::string&) override {}
  std::vector<std::uint8_t> Freeze(int) override { return {}; }
  void Activate(int) override {}
  void SetNeedsPrompt(bool) override {}
  void SetPostCallback(int, std::function<void(int)>) override {}
  void Shutdown() override {
    std::lock_guard<std::mutex> l(mu_);
    down_ = true;
    cv_.notify_all();
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  bool down_ = false;
};

}  // namespace

backend::SlotHostFactory SlotHostFactory() {
  return [](memory::MemoryMap&) -> std::unique_ptr<backend::SlotHost> {
    return std::make_unique<IdleHost>();
  };
}

}  // namespace ambrel::app
