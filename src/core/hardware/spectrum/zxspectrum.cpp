#include "core/hardware/spectrum/zxspectrum.h"

#include <algorithm>
#include <any>
#include <cstdio>
#include <ctime>
#include <mutex>

#include "core/hardware/apple2/speaker.h"
#include "core/hardware/apple2helpers/cpu.h"
#include "core/hardware/apple2helpers/layers.h"
#include "core/hardware/cpu/z80/adapter/core_z80.h"
#include "core/interfaces/interpretable.h"
#include "core/memory/memorymap.h"
#include "core/settings/settings.h"
#include "files/files.h"

namespace ambrel::spectrum {

std::vector<std::uint8_t> DelayTable(const FrameTiming& t) {
  static constexpr std::uint8_t kPattern[8] = {6, 5, 4, 3, 2, 1, 0, 0};
  // Slack past the frame: an interrupt's acknowledge runs a few T-states
  // beyond it before the next cycle wraps the counter.
  std::vector<std::uint8_t> d(std::size_t(t.FrameLength + 64), 0);
  for (int line = 0; line < 192; ++line) {
    const int start = t.FirstContended + line * t.LineLength;
    for (int k = 0; k < 128; ++k) d[std::size_t(start + k)] = kPattern[k % 8];
  }
  return d;
}

// --- keyboard

namespace {
// Window key codes.
enum : int {
  kKeySpace = 32,
  kKeyApostrophe = 39,
  kKeyEnter = 257,
  kKeyBackspace = 259,
  kKeyLeftShift = 340,
  kKeyLeftControl = 341,
  kKeyRightShift = 344,
  kKeyRightControl = 345,
};
// The half-rows from the port's bit 8 up, each key from bit 0.
constexpr const char* kRows[8] = {"\x01ZXCV", "ASDFG", "QWERT", "12345",
                                  "09876", "POIUY", "\x02LKJH", "\x03\x04MNB"};
constexpr int kCapsShift = 1, kEnter = 2, kSpace = 3, kSymbolShift = 4;
}  // namespace

Keyboard::Keyboard() { ReleaseAll(); }

void Keyboard::ReleaseAll() {
  for (auto& r : rows_) r.store(0x1F, std::memory_order_relaxed);
}

void Keyboard::Set(int row, int bit, bool down) {
  auto& r = rows_[std::size_t(row)];
  if (down)
    r.fetch_and(std::uint8_t(~(1 << bit)), std::memory_order_relaxed);
  else
    r.fetch_or(std::uint8_t(1 << bit), std::memory_order_relaxed);
}

bool Keyboard::Key(int code, bool down) {
  int mark = 0;
  switch (code) {
    case kKeyLeftShift: case kKeyRightShift: mark = kCapsShift; break;
    case kKeyLeftControl: case kKeyRightControl: mark = kSymbolShift; break;
    case kKeyEnter: mark = kEnter; break;
    case kKeySpace: mark = kSpace; break;
    case kKeyBackspace:  // Caps Shift + 0
      Set(0, 0, down);
      Set(4, 0, down);
      return true;
    case kKeyApostrophe:  // Symbol Shift + 7
      Set(7, 1, down);
      Set(4, 3, down);
      return true;
    default: break;
  }
  if (code >= 'a' && code <= 'z') code -= 32;
  for (int row = 0; row < 8; ++row) {
    for (int bit = 0; bit < 5; ++bit) {
      const int c = static_cast<unsigned char>(kRows[row][bit]);
      if ((mark && c == mark) || (!mark && c > 4 && c == code)) {
        Set(row, bit, down);
        return true;
      }
    }
  }
  return false;
}

std::uint8_t Keyboard::Read(std::uint8_t high) const {
  std::uint8_t v = 0x1F;
  for (int row = 0; row < 8; ++row)
    if (!(high & (1 << row))) v &= rows_[std::size_t(row)].load(std::memory_order_relaxed);
  return v;
}

// --- machine

ZXSpectrum::ZXSpectrum(memory::MemoryMap& mm, interfaces::Interpretable& e, int base)
    : mm_(&mm), e_(&e), slot_(e.GetMemIndex()), words_(mm.SlotWords(e.GetMemIndex())),
      delay_(DelayTable(Timing)) {
  Label = "zxspectrum";
  Base = base;
  Size = 0;
  Global = &mm;
  sink_ = std::make_unique<apple2::InterpretableSink>(&e);
  const bool hq = settings::HighQualityAudio.load();
  if (hq)
    beeper_ = std::make_unique<apple2::AppleSpeaker>(sink_.get(), "OUT", 0,
                                                     settings::AudioSampleRate.load(), 3'500'000,
                                                     64 * 32, true);
  else
    beeper_ = std::make_unique<apple2::AppleSpeaker>(sink_.get(), "OUT", 0, 22050, 3'500'000,
                                                     settings::AudioBufferSize.load());
  MapPages();
  mm.BlockMapper(slot_).ResetFunc = [this](bool) { MapPages(); };
  servicebus::Subscribe(slot_, servicebus::SpectrumKey, this);
  servicebus::Subscribe(slot_, servicebus::SpectrumClock, this);
  servicebus::Subscribe(slot_, servicebus::SpectrumSnapshot, this);
  if (auto* cpu = dynamic_cast<z80::CoreZ80*>(apple2helpers::GetZ80CPU(e))) Attach(cpu);
}

ZXSpectrum::~ZXSpectrum() {
  // The unit's reset hook is cleared by the next machine's build before
  // this one goes.
  // Only this machine's own subscriptions go.
  servicebus::Unsubscribe(slot_, this);
  if (core_ && core_->p.Memory() == this) core_->UseSoftCardMap();
}

void ZXSpectrum::Attach(z80::CoreZ80* cpu) {
  core_ = cpu;
  cpu_ = &cpu->p;
  cpu->p.SetMemory(this);
  cpu->p.SetPorts(this);
  cpu->FrameLength = Timing.FrameLength;
  cpu->IRQHold = Timing.InterruptLength;
  cpu->Boundary = this;
  audioAt_ = cpu->p.tstates;
}

void ZXSpectrum::MapPages() {
  auto& mmu = mm_->BlockMapper(slot_);
  auto rom = mmu.Get("rom.basic");
  auto ram = mmu.Get("main.all");
  for (int page = 0; page < 256; ++page) {
    memory::MemoryBlock* b = page < 0x40 ? rom.get() : ram.get();
    if (b) {
      b->Active = true;
      b->ReadOk = true;
      if (b == ram.get()) b->WriteOk = true;
    }
    mmu.SetPageRead(page, b);
    mmu.SetPageWrite(page, page < 0x40 ? nullptr : ram.get());
  }
  for (int a = 0; a < 0x4000; ++a) rom_[std::size_t(a)] = std::uint8_t(mm_->ReadInterpreterMemory(slot_, a));
}

void ZXSpectrum::Poke(std::uint16_t a, std::uint8_t v) {
  if (a < 0x4000) return;  // ROM
  mm_->WriteInterpreterMemory(slot_, a, v);
}

void ZXSpectrum::SyncAudio() {
  const std::int64_t n = cpu_->tstates - audioAt_;
  if (n > 0) beeper_->Increment(n);
  audioAt_ = cpu_->tstates;
}

void ZXSpectrum::EndFrame() {
  SyncAudio();
  cpu_->tstates -= Timing.FrameLength;
  audioAt_ -= Timing.FrameLength;
  ++Frames;
  core_->PullIRQLine();
  ApplyKeys();
}

void ZXSpectrum::ApplyKeys() {
  std::lock_guard<std::mutex> l(keyMu_);
  while (!keyQueue_.empty()) {
    const KeyEvent ev = keyQueue_.front();
    const std::size_t k = std::size_t(ev.code) % pressedAt_.size();
    if (!ev.down && Frames - pressedAt_[k] < kMinHoldFrames) break;
    // The ROM takes a key again only after a few frames without it.
    if (ev.down && Frames - lastRelease_ < kMinGapFrames) break;
    Keys.Key(ev.code, ev.down);
    if (ev.down)
      pressedAt_[k] = Frames;
    else
      lastRelease_ = Frames;
    keyQueue_.pop_front();
  }
}

// Port timing: the first T-state, contended when the high byte is; then,
// for the ULA's even ports, three T-states contended at once, else three
// single ones, contended when the high byte is.
void ZXSpectrum::ContendPortPreio(std::uint16_t port) {
  Contend(port);
  Clock(1);
}

void ZXSpectrum::ContendPortPostio(std::uint16_t port) {
  if (!(port & 1)) {
    ContendNow();
    Clock(3);
  } else if ((port & 0xC000) == 0x4000) {
    for (int k = 0; k < 3; ++k) {
      ContendNow();
      Clock(1);
    }
  } else {
    Clock(3);
  }
}

std::uint8_t ZXSpectrum::ReadPort(std::uint16_t port) {
  if (!(port & 1)) return std::uint8_t(0xE0 | Keys.Read(std::uint8_t(port >> 8)));
  return 0xFF;
}

void ZXSpectrum::WritePort(std::uint16_t port, std::uint8_t v) {
  if (port & 1) return;
  Border = v & 7;
  const bool level = v & 0x10;
  if (level != beeper_->SpeakerState) {
    SyncAudio();
    beeper_->Toggle(false);
  }
}

void ZXSpectrum::HandleServiceBusInjection(const servicebus::InjectionHandler& handler) {
  queue_.Drain(handler);
}

std::pair<servicebus::ServiceBusResponse, bool> ZXSpectrum::HandleServiceBusRequest(
    const servicebus::ServiceBusRequest& r) {
  // A machine the slot's processor has left (a rebuilt slot) passes the
  // request on.
  if (core_ == nullptr || core_->p.Memory() != this) return {{}, false};
  switch (r.Type) {
    case servicebus::SpectrumKey:
      if (const auto* k = std::any_cast<servicebus::KeyEventData>(&r.Payload)) {
        // Press 1, repeat 2, release 0.
        // Ctrl+Shift with a key is one of the program's hot keys (the
        // snapshot, the screenshot), not typing.
        constexpr int kShiftMod = 1, kCtrlMod = 2;
        const bool hotKey = (k->Modifier & kShiftMod) && (k->Modifier & kCtrlMod) &&
                            k->Key != 340 && k->Key != 341 && k->Key != 344 && k->Key != 345;
        if (hotKey && k->Action == 1) {
          // Its Ctrl and Shift, not yet on the matrix, never get there: the
          // two together are a key of their own to the ROM.
          std::lock_guard<std::mutex> l(keyMu_);
          std::erase_if(keyQueue_, [](const KeyEvent& ev) {
            return ev.down && (ev.code == 340 || ev.code == 341 || ev.code == 344 || ev.code == 345);
          });
        } else if (k->Action != 2) {
          std::lock_guard<std::mutex> l(keyMu_);
          // A flood of keys (a stuck sender) drops the oldest.
          if (keyQueue_.size() >= 256) keyQueue_.pop_front();
          keyQueue_.push_back({int(k->Key), k->Action != 0});
        }
      }
      return {{r.Type, {}}, true};
    case servicebus::SpectrumSnapshot:
      if (const auto* name = std::any_cast<std::string>(&r.Payload)) {
        if (Error err = CreateSnapshot(*name)) std::fprintf(stderr, "Z80: %s\n", err.message().c_str());
      }
      return {{r.Type, {}}, true};
    case servicebus::SpectrumClock:
      if (const auto* s = std::any_cast<std::int64_t>(&r.Payload)) beeper_->AdjustClock(*s);
      return {{r.Type, {}}, true};
    default:
      return {{}, false};
  }
}

void ZXSpectrum::InjectServiceBusRequest(const servicebus::ServiceBusRequest& r) {
  queue_.Push(r);
  if (core_) core_->BoundaryDue.store(true);
}

void ZXSpectrum::AtBoundary() {
  queue_.Drain([this](const servicebus::ServiceBusRequest& r) { return HandleServiceBusRequest(r); });
}

std::string ZXSpectrum::RestoreState(const std::string& path) {
  Result<Z80Snapshot> s = ReadProgram(path);
  if (!s) return s.error().message();
  if (Error err = LoadSnapshot(*s)) return err.message();
  SetSnapshotFile(slot_, path);
  return {};
}

Z80State ZXSpectrum::CPUState() const {
  const z80::Z80& z = *cpu_;
  Z80State c;
  c.RegA = z.a, c.RegF = z.f, c.RegB = z.b, c.RegC = z.c, c.RegD = z.d, c.RegE = z.e;
  c.RegH = z.h, c.RegL = z.l;
  c.RegAx = z.a_, c.RegFx = z.f_, c.RegBx = z.b_, c.RegCx = z.c_, c.RegDx = z.d_;
  c.RegEx = z.e_, c.RegHx = z.h_, c.RegLx = z.l_;
  c.RegPC = z.pc, c.RegSP = z.sp, c.RegIX = z.IX(), c.RegIY = z.IY();
  c.RegI = z.i, c.RegR = z.r;
  c.IFF1 = z.iff1, c.IFF2 = z.iff2, c.ModeINT = std::uint8_t(z.im);
  c.Tstates = z.tstates;
  return c;
}

Error ZXSpectrum::LoadSnapshot(const Z80Snapshot& s) {
  if (s.Is128K) return Error("a 128K snapshot needs a 128K machine");
  z80::Z80& z = *cpu_;
  const Z80State& c = s.CPU;
  for (int k = 0; k < 3; ++k) {
    const int page = k == 0 ? 8 : k == 1 ? 4 : 5;
    auto it = s.MemPages.find(page);
    for (int a = 0; a < 16384; ++a) {
      const std::uint8_t v = it != s.MemPages.end() && std::size_t(a) < it->second.size() ? it->second[std::size_t(a)] : 0;
      mm_->WriteInterpreterMemory(slot_, 0x4000 + k * 16384 + a, v);
    }
  }
  z.a = c.RegA, z.f = c.RegF, z.b = c.RegB, z.c = c.RegC, z.d = c.RegD, z.e = c.RegE;
  z.h = c.RegH, z.l = c.RegL;
  z.a_ = c.RegAx, z.f_ = c.RegFx, z.b_ = c.RegBx, z.c_ = c.RegCx, z.d_ = c.RegDx;
  z.e_ = c.RegEx, z.h_ = c.RegHx, z.l_ = c.RegLx;
  z.SetIX(c.RegIX);
  z.SetIY(c.RegIY);
  z.i = c.RegI;
  z.r = c.RegR;
  z.iff1 = c.IFF1, z.iff2 = c.IFF2;
  z.im = c.ModeINT;
  z.pc = c.RegPC;
  z.sp = c.RegSP;
  z.halted = false;
  Border = s.Border & 7;
  z.tstates = std::min<std::int64_t>(c.Tstates, Timing.FrameLength - 1);
  audioAt_ = z.tstates;
  return {};
}

Error ZXSpectrum::SaveSnapshot(const std::string& path) {
  std::vector<std::uint8_t> ram(49152);
  for (int a = 0; a < 49152; ++a) ram[std::size_t(a)] = Peek(std::uint16_t(0x4000 + a));
  const auto bytes = EncodeZ80v3_48K(CPUState(), Border, ram.data());
  const auto slash = path.find_last_of('/');
  const std::string folder = slash == std::string::npos ? "/local/MySaves" : path.substr(0, slash);
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  return files::WriteBytesViaProvider(folder, name, bytes);
}

namespace {
std::mutex lastFileMu;
std::array<std::string, 10> lastFile;  // per slot: the last snapshot loaded or saved
}  // namespace

void SetSnapshotFile(int slot, const std::string& path) {
  if (slot < 0 || slot >= 10) return;
  std::lock_guard<std::mutex> l(lastFileMu);
  lastFile[std::size_t(slot)] = path;
}

std::string SnapshotFile(int slot) {
  if (slot < 0 || slot >= 10) return {};
  std::lock_guard<std::mutex> l(lastFileMu);
  return lastFile[std::size_t(slot)];
}

Error ZXSpectrum::CreateSnapshot(const std::string& given) {
  std::string name = given;
  if (name.empty()) {
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    char stamp[16];
    std::strftime(stamp, sizeof stamp, "%Y%m%d%H%M%S", &tm);
    name = DefaultSnapshotName(SnapshotFile(slot_), "48k", stamp);
  }
  Error err = SaveSnapshot(name);
  SetSnapshotFile(slot_, name);
  if (err) return err;
  apple2helpers::OSDShow(*e_, "Z80: Created " + name);
  return {};
}

}  // namespace ambrel::spectrum
