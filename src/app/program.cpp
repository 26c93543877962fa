#include "app/program.h"
#include "app/program_steps.h"

#include <GL/gl.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "app/audio_bridges.h"
#include "app/bug_reporter.h"
#include "app/control_host.h"
#include "app/mcp/stdio.h"
#include "app/mcp_host.h"
#include "app/flags.h"
#include "app/frame/framedriver.h"
#include "app/keymap/controller_input.h"
#include "app/keymap/input_state.h"
#include "app/keymap/keyhandler.h"
#include "app/keymap/keytable.h"
#include "app/keymap/pointer_input.h"
#include "app/launcher/launcher.h"
#include "app/slothost_adapter.h"
#include "app/startup.h"
#include "app/updatecheck.h"
#include "app/window_hosts.h"
#include "backend/runner.h"
#include "brumelle/driver/driver.h"
#include "bus/bus.h"
#include "clientperipherals/soundpod.h"
#include "core/dialect/applesoft/registration.h"
#include "core/dialect/appleinteger/registration.h"
#include "core/dialect/shell/dialect_shell.h"
#include "api/client.h"
#include "api/settings.h"
#include "core/disk_folders.h"
#include "core/editor/help.h"
#include "core/hardware/control/catalog.h"
#include "core/hardware/machinespec.h"
#include "core/host_cells.h"
#include "core/hardware/apple2/iochip.h"
#include "core/hardware/apple2/scanrenderer.h"
#include "core/hardware/apple2helpers/monitor.h"
#include "core/dialect/logo/registration.h"
#include "core/hardware/apple2helpers/layers.h"
#include "core/hardware/brumelle/brumelle.h"
#include "core/hardware/cpu/z80/adapter/core_z80.h"
#include "core/interfaces/role_set.h"
#include "core/interpreter/runtime_cells.h"
#include "core/interpreter/vm.h"
#include "core/dialect/plus_registrar.h"
#include "core/launchconfig.h"
#include "core/memory/control_view.h"
#include "core/memory/input_view.h"
#include "core/plus/plus.h"
#include "recording/remote_link.h"
#include "recording/slot_recordings.h"
#include "core/memory/memorymap.h"
#include "core/producer.h"
#include "core/settings/settings.h"
#include "core/sharing/share_service.h"
#include "errorreport/buildinfo.h"
#include "errorreport/errorreport.h"
#include "files/filetypes.h"
#include "files/network/cache.h"
#include "files/network/mounts.h"
#include "files/hostpaths.h"
#include "files/paths.h"
#include "fmt/console.h"
#include "core/hardware/cpu/mos6502/registry.h"
#include "debugger/client/client.h"
#include "debugger/process.h"
#include "app/screenmath/screenmath.h"
#include "video/font/image.h"
#include "host/clipboard.h"
#include "host/diagnostics.h"
#include "host/serialport.h"
#include "pannory/controls.h"
#include "pannory/joystick.h"
#include "pannory/window.h"
#include "pannory/window_pacer.h"
#include "panic/do.h"
#include "tethra/clock.h"
#include "ui/chat/apps.h"
#include "ui/menu_v5.h"
#include "ui/ui.h"
#include "utils/text.h"
#include "video/context.h"
#include "video/gl_framefilter.h"
#include "video/gl_opengl.h"
#include "video/led.h"

namespace ambrel::app {

namespace {

constexpr const char* kEdition = "ambrel";

class PodSink final : public SoundSink {
 public:
  explicit PodSink(clientperipherals::SoundPod& pod) : pod_(pod) {}
  void PassWaveBuffer(int slot, int channel, const std::vector<float>& s, int rate) override {
    pod_.PassWaveBuffer(slot, channel, s, rate);
  }
  void PassMusicBuffer(int slot, const std::vector<float>& s, int rate, int channels) override {
    pod_.PassMusicBuffer(slot, s, rate, channels);
  }
  // The synthesiser's sample streams have no blocking mode yet.
  void SetSpeakerBlocking(int, bool) override {}

 private:
  clientperipherals::SoundPod& pod_;
};

// Text copied from a screen goes to the process's clipboard.
class HostClipboard final : public video::Clipboard {
 public:
  void SetText(const std::string& text) override { host::WriteClipboard(text); }
};

class ProgramFlagServices final : public FlagServices {
 public:
  void StartProfiling() override { host::StartDiagnostics(); }
  Error ExtractFromCache(const std::string& path) override { return files::network::ExtractFromCache(path); }
  // The online settings of the user folder, with -server and -port over
  // them when given.
  std::string UpdateBase() override {
    api::OnlineSettings s = api::LoadSettings(files::UserDataFolder() + "/settings/online.cfg");
    if (s.updateHost.empty()) return "";
    return "http://" + s.updateHost + ":" + s.updatePort + "/";
  }
  void CreateOnlineClient(const std::string& host) override {
    api::OnlineSettings s = api::LoadSettings(files::UserDataFolder() + "/settings/online.cfg");
    if (host != kDefaultServer) s.host = host;
    const std::string port = AppliedFlags().onlinePort.substr(1);
    if (port != "6581") s.port = port;
    api::Online().Configure(std::move(s));
  }
};

}  // namespace

// The window's side of the program: the input handlers (made before the
// start-up task, whose launch step drops a file through them) and the
// frame driver with its GL (made once the window's context exists).
struct WindowWiring {
  explicit WindowWiring(memory::MemoryMap& mm)
      : keys(mm, state, input, tethra::SystemClock()),
        pointer(mm, state, input, pointerSettings),
        paddles(mm, state) {
    parts.state = &state;
    parts.keys = &keys;
    parts.pointer = &pointer;
    parts.pointerSettings = &pointerSettings;
    parts.paddles = &paddles;
    parts.input = &input;
  }

  WindowParts parts;
  keymap::InputState state;
  keymap::PointerSettings pointerSettings;
  ProgramInputHost input{parts};
  ProgramFrameHost frameHost{parts};
  ProgramDropTarget drops{parts};
  keymap::KeyHandler keys;
  keymap::PointerInput pointer;
  keymap::PaddleInput paddles;
  pannory::GLFWJoysticks joysticks;
  std::vector<pannory::Controller> controllers;
  HostClipboard copies;  // outlives the render context that points at it
  // The cursor capture the mouse mode asks for (set by the mouse-mode hook
  // from any thread) and the one the window has (main thread only).
  std::atomic<bool> captureWanted{false};
  bool captureShown = false;
  std::unique_ptr<video::OpenGL> gl;
  // The layers draw through the filter, which drops a frame that repeats
  // the one on screen; a resize, a lost picture and every five seconds
  // draw regardless.
  std::unique_ptr<video::FrameFilterGL> frames;
  bool redraw = true;
  int keptFrames = 0;
  std::unique_ptr<video::RenderContext> ctx;
  std::unique_ptr<frame::FrameDriver> driver;
  // The built-in pictures, decoded while the window and its context are
  // made; the window's creation uploads them.
  std::future<frame::Pictures::Decoded> pictures;
};

Program::Program(const Flags& flags, memory::MemoryMap& mm, std::function<int()> frames)
    : flags_(flags), mm_(mm), frames_(std::move(frames)) {}

Program::~Program() = default;

bool Program::WindowExists() { return frames_ || window_.load() != nullptr; }

int Program::FrameCount() {
  if (frames_) return frames_();
  std::lock_guard l(windowMu_);
  pannory::Window* w = window_.load();
  return w != nullptr ? w->FrameCount() : 0;
}

// The address names the port (":38911"); where it listens is the
// -listen-address setting, the loopback by default.
void Program::StartControlServer(const std::string& address) {
  AppliedFlags().controlServer = true;
  const auto colon = address.rfind(':');
  const int port = colon == std::string::npos ? 0 : std::atoi(address.c_str() + colon + 1);
  if (Error e = StartProgramControl(wiring_->parts, mm_, flags_.listenAddress, port, flags_.assemblerService,
                                    [this] { RequestClose(); }))
    std::fprintf(stderr, "control server on port %d: %s\n", port, e.message().c_str());
}

// -mcp: the tools start the debugger themselves when the start-up has not.
Error Program::StartMCPServer() {
  return StartProgramMCP(wiring_->parts, mm_, flags_, [this]() -> debugger::Debugger* {
    static std::mutex once;
    std::lock_guard<std::mutex> l(once);
    if (debugger::ProcessDebugger() == nullptr) StartDebugger();
    return debugger::ProcessDebugger();
  });
}

// Slot 0's profile is decoded now, while the frames are drawn, rather
// than when its machine is built.
void Program::Prepare() {
  hardware::MachineSpec spec;
  (void)hardware::LoadSpec(settings::SlotMachineProfile[0].Get(), spec);
}

void Program::EndFullRate() { fullRate_ = false; }

// The host of the online settings (-server when given): a host under
// ".invalid" fails at once, without dialling.
Error Program::NetworkInit(const std::string&) {
  api::Service& online = api::Online();
  Error e = online.NetworkInit(online.Settings().host);
  if (e) fmt::Printf("online service: %s\n", e.message());
  return e;
}

void Program::EnterOfflineMode() {
  api::Online().SetOffline(true);
  interpreter::Offline = true;
}

void Program::StartAudio() {
  pod_ = std::make_unique<clientperipherals::SoundPod>();
  // Without a sound device the driver falls back to its silent output by
  // itself; an error here is only logged, never fatal.
  if (Error e = pod_->StartAudio()) fmt::Printf("audio: %s\n", e.message());
  // -pcm-out keeps what is heard: the mixer's output as 16-bit stereo.
  if (!flags_.pcmOut.empty() && pod_->Output() != nullptr) {
    if (Error e = pod_->Mixer().StartRecording(flags_.pcmOut))
      std::fprintf(stderr, "-pcm-out: %s\n", e.message().c_str());
  }
  sink_ = std::make_unique<PodSink>(*pod_);
  bridges_ = std::make_unique<AudioBridges>(mm_, *sink_);
  bridgesReady_ = true;
}

void Program::InstallVoiceHook() {
  clientperipherals::SoundPod* pod = pod_.get();
  voiceports::SetVoiceCreator([pod](int slot, int port, const std::string& label,
                                  const std::string& instrument) {
    pod->Mixer().SetupVoice(slot, port, label, instrument);
  });
  pod->InstallOpcodeHooks(mm_);
}

void Program::MemoryInit() {
  for (int slot = 0; slot < 10; ++slot) memory::ControlView(mm_).SlotReset(slot);
  // Every machine's root interpreter speaks Applesoft: the language must be
  // known before the slot host builds slot 0.
  applesoft::RegisterApplesoft();
  appleinteger::RegisterAppleInteger();
  shell::RegisterShell();
  // CALL -151 and the processor's stops open the monitor; the drives'
  // disks show as /disk0/ and /disk1/ and answer the RWTS trap.
  apple2helpers::InstallMonitor();
  core::InstallDiskFolders();
  // The dialects file the extended commands through this registrar.
  dialect::SetPlusRegistrar(&plus::RegisterFunctions);
  dialect::SetShellPlusRegistrar(&plus::RegisterShellFunctions);
  dialect::SetPlusFactory(&plus::NewCommand);
  plus::MountDiskHook.Set(&core::MountDiskFolder);
  logo::RegisterLogo();
  z80adapter::InstallZ80Factory();
  // Recording and live rewind sit above the interpreters: each slot's
  // interpreter reaches them through the role registered here.
  recording::Install();
  static OnlineBugReporter reporter;
  // A slot following another instance's shared slot introduces itself with
  // the signed-in user's name.
  recording::InstallRemote({[] { return reporter.Username(); }, AppliedFlags().measureRemote});
  static OnlineFeedback feedback;
  applesoft::SetFeedbackClient(&feedback);
  runner_ = std::make_unique<backend::Runner>(mm_, SlotHostFactory(), &reporter, true);
  runnerShown_ = runner_.get();
  std::thread([r = runner_.get()] { r->Run(); }).detach();
  if (flags_.instVMs) StartStatusPage();
  memory::InputView(mm_).KeyIndex(0) = 0;
  for (int slot = 1; slot < 10; ++slot) memory::InputView(mm_).KeyIndex(slot) = 99;
  bool installed = false;
  sharing::ShareAddress.Set(flags_.shareAddress);
  for (int slot = 0; slot < 10; ++slot) {
    if (!flags_.share[slot]) continue;
    if (!installed) sharing::InstallSharing(mm_);
    installed = true;
    if (!pp_) pp_ = std::make_shared<backend::PP>(*runner_);
    if (Error e = mm_.Share(slot, pp_, flags_.sport[slot]))
      fmt::Printf("slot %d not shared: %s\n", slot, e.message());
  }
}

// The machine-status page, only when asked for: it reads the slots through
// the host the runner holds at the time of each request.
void Program::StartStatusPage() {
  auto slots = [this]() -> std::vector<interfaces::SlotRoles> {
    if (core::Producer* p = ProducerOf(SlotHost()))
      return p->GetInterpreterList();
    return {};
  };
  auto server = instrument::StartInstServer(flags_.instPort, slots);
  if (!server) {
    std::fprintf(stderr, "machine-status page: %s\n", server.error().message().c_str());
    return;
  }
  fmt::Printf("Machine-status page on port %d\n", (*server)->Port());
  statusPage_ = std::move(*server);
}

void Program::AudioInit() {
  pod_->InstallHooks(mm_);
  bridges_->InstallSampleHooks();
}

backend::SlotHost* Program::SlotHost() const {
  backend::Runner* r = runnerShown_.load();
  return r != nullptr ? r->Host() : nullptr;
}

bool Program::SlotZeroReady() {
  backend::SlotHost* h = SlotHost();
  return h != nullptr && h->GetInterpreter(0);
}

void Program::ApplyLateSettings() {
  FlagCells& cells = AppliedFlags();
  cells.preserveDSK = !flags_.dskToWoz;
  cells.recordAtStart = flags_.record;
  cells.recordFullCPU = flags_.recordFullCPU;
}

void Program::Launch(const std::string& path) {
  // A launch is a drop of the file on drive 1 of the selected slot,
  // without the animation.
  if (!wiring_) return;
  // A file that cannot be opened is named with the reason, on the
  // console and on the slot's display, rather than booting nothing.
  if (const std::string why = launcher::LaunchProblem(path); !why.empty()) {
    std::fprintf(stderr, "ambrel: -launch %s: %s\n", path.c_str(), why.c_str());
    core::Producer* p = ProducerOf(SlotHost());
    const interfaces::SlotRoles slot0 = p != nullptr ? p->GetInterpreter(0) : nullptr;
    const std::string notice = files::GetFilename(path) + ": " + why;
    {
      std::lock_guard l(launchNoticeMu_);
      launchNotice_ = notice;
    }
    if (auto d = slot0.Take<interfaces::Display>()) apple2helpers::OSDShow(*d, notice);
    return;
  }
  launcher::OnDropFiles(wiring_->drops, {path}, true, 0, 0);
  // A drop only puts a disk into the drive; a disk named on the command
  // line is to be booted, so the slot is rebuilt from its drives as after
  // a restart.
  const files::FileMeta* meta = files::FileTypeOf(utils::ToLower(files::GetExt(path)));
  if (meta != nullptr && meta->Bootable) memory::ControlView(mm_).IntSetSlotRestart(0, 1);
}

void Program::Control(const std::string& path) {
  // The control program runs unseen in slot 1 as a dependant of slot 0's
  // machine, so that it stops when slot 0 does.
  auto refuse = [&path](const std::string& why) {
    std::fprintf(stderr, "control program %s: %s\n", path.c_str(), why.c_str());
  };
  core::Producer* p = ProducerOf(SlotHost());
  std::shared_ptr<interpreter::VM> parent = p != nullptr ? p->Machine(0) : nullptr;
  if (!parent) return refuse("slot 0 has no machine");
  if (!files::Exists(path)) return refuse("no such file");
  if (Error e = core::StartControlPrograms(*p, *parent, {core::FsPath(path)})) {
    return refuse(e.message());
  }
  const interfaces::SlotRoles slot1 = p->GetInterpreter(1);
  if (auto* I = slot1.Get<interfaces::SlotWiring>()) I->SetLumoControl(true);
}

bool Program::FirstMachineRunning() { return interpreter::ProducerReady.load(); }

namespace {
// The debugger reaches a slot's 6502 through the slot host's interpreter.
class ProgramMachines final : public debugger::Machines {
 public:
  using Screen = std::function<std::string(std::chrono::milliseconds)>;
  ProgramMachines(std::function<core::Producer*()> producer, memory::MemoryMap& mm, Screen screen)
      : producer_(std::move(producer)), mm_(mm), screen_(std::move(screen)) {}
  std::shared_ptr<mos6502::Core6502> CPU(int slot) override {
    // A Spectrum slot has no 6502: asking for one would make it.
    if (slot < 0 || slot >= 10 || utils::ToUpper(core::SlotCPUModel[static_cast<std::size_t>(slot)].Get()) == "Z80") return nullptr;
    core::Producer* p = producer_();
    // The slot gets its machine if it has none; its build made the core,
    // which the debugger holds, as a rebuild may drop it meanwhile.
    const interfaces::SlotRoles held = p != nullptr ? p->GetInterpreter(slot) : nullptr;
    return held.Get<interfaces::ProcessorHost>() != nullptr ? mos6502::HeldCPU(slot) : nullptr;
  }
  std::optional<debugger::SwitchLists> Switches(int slot) override {
    apple2::Apple2IOChip* chip = Chip(slot);
    if (chip == nullptr) return std::nullopt;
    return debugger::SwitchLists{chip->GetMemorySwitchInfo(), chip->GetVideoSwitchInfo()};
  }
  void ToggleSwitch(int slot, const std::string& name) override {
    if (apple2::Apple2IOChip* chip = Chip(slot)) {
      chip->ToggleMemorySwitch(name);
      chip->ToggleVideoSwitch(name);
    }
  }
  bool SendKey(int slot, std::int64_t code) override {
    memory::InputView(mm_).KeyBufferAdd(slot, static_cast<memory::Word>(code));
    return true;
  }
  // An Apple II slot's own picture, whether or not the window shows it:
  // the beam's last whole frame while the window shows the running
  // machine, else its screen composed from memory as it stands, doubled
  // to scan lines. Any other slot (a Spectrum's) is the window's next frame.
  std::string ScreenPNG(int slot, std::chrono::milliseconds wait) override {
    apple2::Apple2IOChip* chip = Chip(slot);
    if (chip == nullptr) return screen_(wait);
    font::RGBAImage frame;
    if (!(apple2::BeamShown(slot) && chip->LatestFrame(frame)) || frame.Width <= 0) frame = chip->StillFrame();
    if (frame.Width <= 0 || frame.Height <= 0) return screen_(wait);
    screenmath::ScanLines lines;
    lines.intensity = settings::ScanLineIntensity.load();
    const auto png = font::EncodePNG(screenmath::CopyFrame(frame, lines));
    return std::string(png.begin(), png.end());
  }
  memory::MemoryManagementUnit* Unit(int slot) override {
    return slot >= 0 && slot < 10 ? &mm_.BlockMapper(slot) : nullptr;
  }
  Result<std::vector<std::uint8_t>> Freeze(int slot) override {
    core::Producer* p = producer_();
    if (p == nullptr) return Error("no machine to freeze");
    return p->Freeze(slot);
  }
  void Restore(int slot, std::vector<std::uint8_t> image) override {
    core::PendingFreezeBytes[static_cast<std::size_t>(slot)].Set(std::move(image));
    memory::ControlView(mm_).IntSetSlotRestart(slot, 1);
  }
  interfaces::SlotRoles Recorder(int slot) override {
    core::Producer* p = producer_();
    if (p == nullptr || slot < 0 || slot >= 10) return nullptr;
    return p->GetInterpreter(slot);
  }
  void AppleReset(int slot) override {
    apple2::Apple2IOChip* chip = Chip(slot);
    if (chip == nullptr) return;
    chip->Reset();
    chip->ResetMemory(false);
    // Text page 1 is blank again.
    for (int a = 0x400; a < 0x800; ++a) mm_.WriteGlobalSilent(slot, a, 0xA0);
  }

 private:
  apple2::Apple2IOChip* Chip(int slot) {
    if (slot < 0 || slot >= 10) return nullptr;
    auto [dev, ok] = mm_.InterpreterMappableAtAddress(slot, 0xC000);
    return ok ? dynamic_cast<apple2::Apple2IOChip*>(dev) : nullptr;
  }
  std::function<core::Producer*()> producer_;
  memory::MemoryMap& mm_;
  Screen screen_;
};

// The menu's About page.
std::string AboutPage() {
  return "==Ambrel\n\n"
         "Ambrel " + errorreport::Version() + ", build " + errorreport::BuildNumber() + ", for " +
         errorreport::Platform() + ",\nbuilt on " + errorreport::BuildDate() + " (UTC) from git revision\n" +
         errorreport::GitRevision() + ".\n\n"
         "An emulator and programming environment for 8-bit home computers: the\n"
         "Apple II family and the ZX Spectrum 48K and 128K, with Applesoft, Integer\n"
         "BASIC, Logo and a shell of its own.\n\n"
         "==Firmware\n\n"
         "The Apple II machines run Ambrel's own stand-in firmware: a monitor with\n"
         "the documented entry points and no BASIC, and a Disk II boot ROM. To run\n"
         "ROM images you own, put them in ~/Documents/Ambrel/roms under the names\n"
         "the program logs when it builds a machine.\n\n"
         "The ZX Spectrum runs a free BASIC ROM, from Debian's opense-basic package.\n";
}

}  // namespace

void Program::StartDebugger() {
  if (!settings::DebuggerEnabled.load()) return;
  // Made once; the debugger holds it for the life of the process.
  static ProgramMachines machines([this] { return ProducerOf(SlotHost()); }, mm_, [this](std::chrono::milliseconds wait) -> std::string {
    frame::FrameDriver* d = wiring_ ? wiring_->parts.driver : nullptr;
    if (d == nullptr) return {};
    auto png = d->screenshots.Take(wait);
    return png.ok() ? std::string(png->begin(), png->end()) : std::string();
  });
  if (const Error e = debugger::StartProcessDebugger(machines, flags_.listenAddress, debugclient::DebuggerPort.load()); e) {
    std::fprintf(stderr,
                 "debugger: %s (the machine-status page may hold the port: move it with -inst-port)\n",
                 e.message().c_str());
    return;
  }
  // @system.launchdebug loads a saved debug state.
  plus::LaunchDebugHook.Set([](const std::string& folder) {
    if (debugger::Debugger* d = debugger::ProcessDebugger()) {
      if (const Error e = d->LoadState(folder); e) std::fprintf(stderr, "debugger: %s\n", e.message().c_str());
    }
  });
  if (flags_.debug) {
    if (const Error e = debugger::OpenPage(0); e) std::fprintf(stderr, "debugger: %s\n", e.message().c_str());
  }
}

void Program::Exit(int status) { std::_Exit(status); }


// The on-screen menu: the runtime's hook (unless the test twin holds it)
// and the program's side of its entries.
void Program::InstallMenu() {
  if (!interpreter::MenuHook.Get())
    interpreter::MenuHook.Set([](const interfaces::FullScreen& ent) { ui::TestMenu(ent); });
  ui::TheServices().tone = [this](int hz, int ms) {
    if (bridgesReady_) pod_->MakeTone(hz, ms);
  };
  ui::TreeServices& t = ui::TheTreeServices();
  t.quit = [this] { RequestClose(); };
  t.screenshot = [this] {
    if (frame::FrameDriver* d = wiring_->parts.driver) d->snapRequest = true;
  };
  t.isMuted = [this] { return bridgesReady_ && pod_->Mixer().IsMuted(); };
  t.setMute = [this](bool on) {
    if (bridgesReady_) pod_->Mixer().SetMute(on);
  };
  t.serialPorts = [] {
    auto ports = host::EnumerateSerialPorts();
    return ports.ok() ? ports.value() : std::vector<std::string>{};
  };
  t.help = [](const interfaces::FullScreen& ent, const std::string& title, const std::string& folder,
              const std::string& page) {
    if (page.empty()) {
      editor::HelpPresent(ent);
    } else if (page == "about") {
      // The build's own page: what it is, which build, and whose firmware
      // the machines run.
      editor::HelpController(title, AboutPage(), folder, page).Do(ent);
    } else {
      editor::HelpController(title, "", folder, page).Do(ent);
    }
  };
  t.audioRecording = [this](char what) {
    if (bridgesReady_) SynthRecording(pod_->Mixer(), what, true);
  };
  t.recordingPCM = [this] { return bridgesReady_ && pod_->Mixer().IsRecording(); };
  t.recordingSynth = [this] { return bridgesReady_ && pod_->Mixer().Selected().IsRecording(); };
  t.debuggerPage = [](int attach) {
    if (const Error e = debugger::OpenPage(attach - 1); e) std::fprintf(stderr, "debugger: %s\n", e.message().c_str());
  };
  t.releaseNotes = [](const interfaces::FullScreen& ent) { control::CheckNewReleaseNotes(ent, true); };
  t.notify = [](const interfaces::FullScreen& ent, const std::string& text) { apple2helpers::OSDShow(ent, text); };
}

void Program::MainThread() {
  wiring_ = std::make_unique<WindowWiring>(mm_);
  wiring_->pictures = std::async(std::launch::async, [] {
    return frame::Pictures::DecodeBuiltIn(video::assetBytes, false);
  });
  wiring_->parts.slotHost = [this] { return SlotHost(); };
  wiring_->parts.bridges = [this] { return bridgesReady_ ? bridges_.get() : nullptr; };
  wiring_->parts.sound = [this] { return bridgesReady_ ? pod_.get() : nullptr; };
  wiring_->pointerSettings.Windowed = !flags_.fullscreen;
  InstallMenu();
  InstallBootCheck();
  // A program driving the window through the control server does not want
  // the menu icon popping up when it moves the pointer.
  wiring_->pointerSettings.SuppressMenu = flags_.controlPort;
  std::thread([this] {
    RunStartup(*this, Options());
    for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
  }).detach();

  AppliedFlags().windowed = !flags_.fullscreen;
  AppliedFlags().fullscreen = flags_.fullscreen;
  pannory::WindowProperties p;
  p.Width = 1024;
  p.Height = 576;
  p.Title = "Ambrel";
  p.Resizable = true;
  p.Fullscreen = flags_.fullscreen;
  p.VersionMajor = 2;
  p.VersionMinor = 0;
  p.FPS = flags_.fps;
  p.NoBorder = flags_.disableBorder;
  p.RenderSuspended = &interpreter::RenderSuspended;
  p.FullRate = &fullRate_;
  p.Keys = [table = keymap::SetupKeymapper()](int key, int modifiers, int action) {
    return keymap::LookupKey(table, key, modifiers, action);
  };
  auto window = std::make_unique<pannory::Window>(std::move(p));
  GLint maxTexture = 0;
  glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxTexture);
  fmt::Printf("Max texture size = %d\n", static_cast<int>(maxTexture));
  fmt::Println("i have a window");
  WireWindow(*window);
  auto clipboard = std::make_shared<host::ClipboardBroker>(
      [w = window.get()] { return w->ClipboardText(); },
      [w = window.get()](const std::string& t) { w->SetClipboardText(t); });
  host::SetClipboard(clipboard);
  // The stick modes capture the cursor; the window follows on its own
  // thread, whichever thread changed the mode.
  settings::SetMouseModeCallback([w = wiring_.get()](settings::MouseMode m) {
    w->captureWanted = frame::FrameDriver::CaptureCursor(m);
  });
  wiring_->captureWanted = frame::FrameDriver::CaptureCursor(settings::ActiveMouseMode);
  window->OnTick = [clipboard, w = wiring_.get()](pannory::Window& win) {
    clipboard->Drain();
    if (const bool want = w->captureWanted.load(); want != w->captureShown) {
      win.SetCursorDisabled(want);
      w->captureShown = want;
    }
  };
  window_ = window.get();
  host::SetDiagnosticsSource([w = window.get()] {
    host::DiagnosticsFrame f;
    f.Frames = w->FrameCount();
    f.Lag = w->Lag();
    f.SkipCount = pannory::SkipCount.load();
    f.LastFrameNs = w->LastFrameTime().count();
    f.Histogram = w->FrameHistogram();
    return f;
  });
  window->Run();
  {
    std::lock_guard l(windowMu_);
    window_ = nullptr;
  }
  settings::SetMouseModeCallback(nullptr);
  host::SetClipboard(nullptr);
  host::SetDiagnosticsSource(nullptr);
  fmt::Println("GFX loop has exited Run()");
  SendShutdownNotices();
  api::Online().Done();
  if (pod_ && pod_->Output() != nullptr) {
    pod_->Output()->Stop();
    pod_->Mixer().StopRecording();
  }
  window.reset();
}


void Program::RequestClose() {
  std::lock_guard l(windowMu_);
  if (pannory::Window* w = window_.load()) w->RequestClose();
}

StartupOptions Program::Options() const {
  StartupOptions o;
  o.controlPort = flags_.controlPort;
  o.mcp = flags_.mcp;
  o.server = flags_.server;
  o.launch = flags_.launch;
  o.control = flags_.control;
  return o;
}


void Program::WireWindow(pannory::Window& window) {
  WindowWiring& w = *wiring_;
  w.parts.window = &window;
  w.gl = std::make_unique<video::OpenGL>();
  w.frames = std::make_unique<video::FrameFilterGL>(*w.gl);
  w.ctx = std::make_unique<video::RenderContext>(*w.frames);
  w.ctx->clipboard = &w.copies;
  w.driver = std::make_unique<frame::FrameDriver>(*w.ctx, mm_, w.frameHost,
                                                  video::ReadThroughFiles, video::assetBytes);
  w.parts.driver = w.driver.get();
  // A snap that was written says its path itself; one that failed says why.
  w.driver->onSnap = [](const Result<std::string>& r) {
    if (!r) fmt::Printf("screenshot not taken: %s\n", r.error().message());
  };
  w.controllers = pannory::EnumerateControllers(w.joysticks);
  w.parts.controllers = &w.controllers;
  w.parts.joysticks = &w.joysticks;

  window.OnCreate = [this](pannory::Window& win) {
    frame::FrameDriver& d = *wiring_->driver;
    if (wiring_->pictures.valid()) d.pictures.UseDecoded(wiring_->pictures.get());
    d.OnCreateWindow();
    // The built-in pictures are ours and always present: a missing one is
    // a broken build, and the window cannot show its frame without it.
    if (Error e = d.pictures.LoadSplash(false)) throw Failure(e);
    d.pictures.CheckBG();
    d.pictures.CheckOverlay();
    d.pictures.CheckBG();
    d.pictures.CheckOverlay();
    if (Error e = d.pictures.LoadDiskOverlays()) throw Failure(e);
    d.pictures.CheckBG();
    d.pictures.CheckOverlay();
    bus::SetCallback([&d, &win] {
      d.OnVideoSync();
      win.AddSync();
    });
  };
  window.OnRender = [this](pannory::Window& win) { RenderFrame(win); };
  window.OnDestroy = [this](pannory::Window&) {
    bus::SetCallback(nullptr);
    wiring_->driver->OnDestroyWindow();
  };
  window.OnKey = [this](pannory::Window&, std::int32_t code, int modifiers, int action) {
    pannory::ResetSkipCount();
    wiring_->keys.OnKeyEvent(code, modifiers, action);
  };
  window.OnRawKey = [this](pannory::Window&, int key, int scancode, int modifiers, int action) {
    wiring_->keys.OnRawKeyEvent(key, scancode, modifiers, action);
  };
  window.OnMouseMove = [this](pannory::Window&, double x, double y) {
    wiring_->pointer.OnMouseMoveEvent(x, y);
  };
  window.OnMouseButton = [this](pannory::Window&, int button, int action, int modifiers) {
    wiring_->pointer.OnMouseButtonEvent(button, action, modifiers);
  };
  window.OnScroll = [this](pannory::Window&, double dx, double dy) {
    wiring_->pointer.OnMouseScroll(dx, dy);
  };
  window.OnDrop = [this](pannory::Window&, const std::vector<std::string>& paths, bool forced) {
    launcher::OnDropFiles(wiring_->drops, paths, forced, wiring_->pointer.MouseX(),
                          wiring_->pointer.MouseY());
  };
  window.OnResize = [this](pannory::Window&, int width, int height) {
    wiring_->parts.width = width;
    wiring_->parts.height = height;
    if (bridgesReady_) bridges_->SetPointSize(static_cast<float>(height) / 192.0f);
    wiring_->ctx->pointSize = static_cast<float>(height) / 192.0f;
    wiring_->redraw = true;
    glViewport(0, 0, width, height);
    wiring_->pointer.OnResizeEvent(width, height);
  };
  window.OnDamage = [this](pannory::Window&) { wiring_->redraw = true; };
}

void Program::RenderFrame(pannory::Window& window) {
  if (FaultInRenderForTests) throw std::runtime_error("fault hook in the render callback");
  WindowWiring& w = *wiring_;
  // A frame held back until its end; one that ends by throwing still
  // issues what it drew, as it did before it was held.
  struct Held {
    video::FrameFilterGL& gl;
    bool ended = false;
    ~Held() {
      if (!ended) gl.EndFrame(true);
    }
  } held{*w.frames};
  w.frames->BeginFrame();
  w.driver->OnRenderWindow();
  // A picture the window system lost is reported (OnDamage) and drawn
  // again; a kept frame is still drawn anew now and then, should a window
  // system lose one without saying so.
  constexpr int kLongestHold = 300;  // frames, five seconds at 60 Hz
  const bool force = w.redraw || w.keptFrames >= kLongestHold;
  held.ended = true;
  if (w.frames->EndFrame(force)) {
    w.redraw = false;
    w.keptFrames = 0;
  } else {
    ++w.keptFrames;
    window.KeepShownFrame();
  }
}

// The file manager and the help viewer reach the slots' runtime through
// its hooks.
namespace {
void InstallEditorHooks() {
  editor::SetHelpFolder(AppliedFlags().helpFolder);
  interpreter::CatalogHook.Set([](const interfaces::FullScreen& ent) { return control::CatalogPresent(ent); });
  core::ShowDriveDiskHook.Set([](int drive, const std::string& path) { core::ShowDriveDisk(drive, path); });
  interpreter::HelpHook.Set([](const interfaces::FullScreen& ent) { editor::HelpPresent(ent); });
  // @builtin.chat{} and @builtin.forum{}.
  plus::CommunityAppsRole.Set(chat::NewCommunityApps());
}
}  // namespace

void Program::InstallBootCheck() {
  interpreter::BootCheckHook.Set([this](const interfaces::FullScreen& ent) {
    UpdateBootCheck(ent);
    if (!control::CheckNewReleaseNotes(ent, false)) return;
    // A message shown while the notes covered the display went unseen.
    if (ent.As<interfaces::ProcessorHost>().GetMemIndex() != 0) return;
    std::string notice;
    {
      std::lock_guard l(launchNoticeMu_);
      notice = std::exchange(launchNotice_, std::string());
    }
    if (!notice.empty()) apple2helpers::OSDShow(ent, notice);
  });
}

int Main(const std::string& argv0, const std::vector<std::string>& args) {
  settings::SetProgramArgument0(argv0);
  SetStartArguments(argv0, args);
  ParseOutcome parsed = ParseFlags(args);
  if (parsed.help) {
    std::fputs(Usage().c_str(), stderr);
    return 0;
  }
  if (!parsed.flags) {
    std::fprintf(stderr, "%s\n%s", parsed.message.c_str(), Usage().c_str());
    return 2;
  }
  static const Flags flags = *parsed.flags;
  errorreport::StdoutIsProtocol = flags.mcp && flags.mcpMode == "stdio";
  // Before anything prints: standard output carries the protocol alone.
  if (errorreport::StdoutIsProtocol.load()) {
    if (auto taken = mcp::TakeStdoutForProtocol(); !taken) {
      std::fprintf(stderr, "MCP server error: %s\n", taken.error().message().c_str());
      return 1;
    }
  }
  ProgramFlagServices services;
  if (auto status = ApplyFlags(flags, services, kEdition)) return *status;

  InstallEditorHooks();
  files::network::InstallProcessOnline();

  // Kept for the life of the process: tasks started below hold them.
  static memory::MemoryMap* mm = new memory::MemoryMap();
  static Program* program = new Program(flags, *mm);
  panic::Do([&] { program->MainThread(); },
            [](const panic::Failure& f) {
              // Said always: without a display the window cannot open, and
              // the user must learn why the program ended.
              std::fprintf(stderr, "ambrel: %s\n", f.message.c_str());
              auto name = WriteCrashLog(f.message);
              if (name.ok()) {
                std::fprintf(stderr, "ambrel: crash log %s written to the logs folder\n",
                             name.value().c_str());
              } else {
                std::fprintf(stderr, "ambrel: crash log not written: %s\n",
                             name.error().message().c_str());
              }
            });
  return 0;
}

}  // namespace ambrel::app
