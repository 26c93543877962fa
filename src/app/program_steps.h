// The program's process-wide parts and the real start-up steps over them:
// the window, the sound pod and its sample bridges, the scheduler runner
// and the share control. Made once by Main and never freed: other tasks
// hold these parts until the process ends. The window's own parts (frame
// driver, input handlers) are wired in program.cpp.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "app/audio_bridges.h"
#include "app/flags.h"
#include "app/startup.h"
#include "core/instrument/instserver.h"

namespace ambrel::memory {
class MemoryMap;
}
namespace ambrel::clientperipherals {
class SoundPod;
}
namespace ambrel::pannory {
class Window;
}
namespace ambrel::backend {
class Runner;
class PP;
class SlotHost;
}  // namespace ambrel::backend

namespace ambrel::app {

struct WindowWiring;

class Program final : public StartupSteps {
 public:
  // `frames` stands in for the window's frame count where no window is
  // made (the start-up benchmark).
  Program(const Flags& flags, memory::MemoryMap& mm, std::function<int()> frames = nullptr);
  ~Program() override;

  bool WindowExists() override;
  int FrameCount() override;
  void StartControlServer(const std::string& address) override;
  Error StartMCPServer() override;
  void Prepare() override;
  void EndFullRate() override;
  Error NetworkInit(const std::string& host) override;
  void EnterOfflineMode() override;
  void StartAudio() override;
  void InstallVoiceHook() override;
  void MemoryInit() override;
  void AudioInit() override;
  bool SlotZeroReady() override;
  void ApplyLateSettings() override;
  void Launch(const std::string& path) override;
  void InstallMenu();
  void Control(const std::string& path) override;
  bool FirstMachineRunning() override;
  void StartDebugger() override;
  void Exit(int status) override;

  // Starts the start-up task, opens the window and runs the frame loop;
  // returns after the shutdown steps.
  void MainThread();
  // The options the start-up task runs with.
  StartupOptions Options() const;
  // Asks the open window to close, from any thread; the frame loop then
  // ends as after the user's close request. Nothing without a window.
  void RequestClose();
  // The slots' host once the start-up made it (any thread), else nothing.
  backend::SlotHost* SlotHost() const;

 private:
  void StartStatusPage();
  void RenderFrame(pannory::Window& window);
  // Connects the window's callbacks to the frame driver and the input
  // handlers (main thread, once the window and its context exist).
  void WireWindow(pannory::Window& window);
  // The boot check of every slot: the update check and the release notes,
  // after which a launch failure named while they covered slot 0's display
  // is shown again.
  void InstallBootCheck();

  const Flags& flags_;
  memory::MemoryMap& mm_;
  std::function<int()> frames_;
  // The window while it runs. Another thread that uses it (the start-up's
  // frame count, a close asked over the control server) holds windowMu_
  // throughout, so the window goes only once no such use is under way.
  std::atomic<pannory::Window*> window_{nullptr};
  std::mutex windowMu_;
  // The window draws at every sync until the start-up has its frames.
  settings::Relaxed<bool> fullRate_{true};
  std::unique_ptr<clientperipherals::SoundPod> pod_;
  std::unique_ptr<SoundSink> sink_;
  std::unique_ptr<AudioBridges> bridges_;
  std::atomic<bool> bridgesReady_{false};
  std::unique_ptr<backend::Runner> runner_;
  // The runner once made, for the threads that ask for the slot host.
  std::atomic<backend::Runner*> runnerShown_{nullptr};
  std::unique_ptr<instrument::InstServer> statusPage_;  // with -inst-vms
  std::shared_ptr<backend::PP> pp_;
  // The frame driver, the input handlers and the roles they ask of the
  // program; kept until the process ends, as the window's tasks hold them.
  std::unique_ptr<WindowWiring> wiring_;
  // Why -launch's file could not be opened, as slot 0's display shows it;
  // empty when the launch went well or once it was shown after the notes.
  std::mutex launchNoticeMu_;
  std::string launchNotice_;
};

}  // namespace ambrel::app
