#include "core/hardware/spectrum/zxspectrum.h"

#include <algorithm>
#include <any>
#include <cstdio>
#include <ctime>
#include <mutex>

#include "bus/bus.h"
#include "core/hardware/apple2/speaker.h"
#include "core/hardware/spectrum/beeper.h"
#include "core/hardware/common/ay38910.h"
#include "core/hardware/apple2helpers/cpu.h"
#include "core/hardware/apple2helpers/layers.h"
#include "core/hardware/cpu/z80/adapter/core_z80.h"
#include "core/interfaces/slot_audio.h"
#include "core/memory/control_view.h"
#include "core/memory/input_view.h"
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

namespace {
// Window keys that are a Spectrum key with Caps Shift or Symbol Shift (or
// both, the Left Alt: extended mode).
struct ShiftedKey {
  int code;
  bool caps, sym;
  char key;  // 0: the shifts alone
};
constexpr ShiftedKey kShiftedKeys[] = {
    {259, true, false, '0'},             // Backspace: DELETE
    {265, true, false, '7'},             // Up
    {264, true, false, '6'},             // Down
    {263, true, false, '5'},             // Left
    {262, true, false, '8'},             // Right
    {280, true, false, '2'},             // Caps Lock
    {342, true, true, 0},                // Left Alt
    {kKeyApostrophe, false, true, '7'},  // '
    {'-', false, true, 'J'},
    {'=', false, true, 'L'},
    {'[', false, true, '8'},             // (
    {']', false, true, '9'},             // )
    {';', false, true, 'O'},
    {',', false, true, 'N'},
    {'.', false, true, 'M'},
    {'/', false, true, 'V'},
};
}  // namespace

bool Keyboard::Key(int code, bool down) {
  for (const ShiftedKey& k : kShiftedKeys) {
    if (k.code != code) continue;
    if (k.caps) Set(0, 0, down);
    if (k.sym) Set(7, 1, down);
    if (k.key) Key(k.key, down);
    return true;
  }
  int mark = 0;
  switch (code) {
    case kKeyLeftShift: case kKeyRightShift: mark = kCapsShift; break;
    case kKeyLeftControl: case kKeyRightControl: mark = kSymbolShift; break;
    case kKeyEnter: mark = kEnter; break;
    case kKeySpace: mark = kSpace; break;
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

ZXSpectrum::ZXSpectrum(memory::MemoryMap& mm, const apple2helpers::Display& e, int base, int model,
                       std::int64_t clock)
    : mm_(&mm),
      e_(e),
      slot_(e.As<interfaces::ProcessorHost>().GetMemIndex()),
      words_(mm.SlotWords(slot_)),
      mmu_(&mm.BlockMapper(slot_)),
      plainWrites_(&mmu_->PlainWrites()),
      storeHooks_(&mm.StoreHooks(slot_)),
      pageWrites_(mm.PageWritesOf(slot_)) {
  SetModel(model);
  borderShown_.fill(-1);  // the words may hold anything: the first frame writes them
  if (Is128K()) {
    for (int n = 0; n < 2; ++n) {
      ay_[std::size_t(n)] = std::make_unique<common::AY38910>(
          n * 128, clock / 2, settings::AudioSampleRate.load(), 255, n, e.As<interfaces::ProcessorHost>());
      ay_[std::size_t(n)]->Reset();
    }
  }
  Label = "zxspectrum";
  Base = base;
  Size = 0;
  Global = &mm;
  sink_ = std::make_unique<apple2::SlotAudioSink>(e.Ask<interfaces::SlotAudio>());
  // High quality: 44,100 samples a second in blocks of 2,048; standard
  // (-loqaudio): 22,050 through the bit stream of -abuffer words.
  if (settings::HighQualityAudio.load())
    beeper_ = std::make_unique<ZXBeeper>(sink_.get(), 0, 44'100, clock, 64 * 32, true);
  else
    beeper_ = std::make_unique<ZXBeeper>(sink_.get(), 0, 22'050, clock,
                                         settings::AudioBufferSize.load(), false);
  MapPages();
  mm.BlockMapper(slot_).ResetFunc = [this](bool) { MapPages(); };
  servicebus::Subscribe(slot_, servicebus::SpectrumLoadFile, this);
  servicebus::Subscribe(slot_, servicebus::SpectrumKey, this);
  servicebus::Subscribe(slot_, servicebus::SpectrumJoystick, this);
  servicebus::Subscribe(slot_, servicebus::SpectrumClock, this);
  servicebus::Subscribe(slot_, servicebus::SpectrumSnapshot, this);
  if (auto* cpu = dynamic_cast<z80adapter::CoreZ80*>(apple2helpers::GetZ80CPU(e))) Attach(cpu);
}

void ZXSpectrum::SetModel(int model) {
  model_ = model == 1 ? 1 : 0;
  Timing = Is128K() ? k128KTiming : k48KTiming;
  delay_ = DelayTable(Timing);
  SetNextEvent();
  if (core_) {
    core_->FrameLength = Timing.FrameLength;
    core_->IRQHold = Timing.InterruptLength;
  }
}

ZXSpectrum::~ZXSpectrum() {
  // The unit's reset hook is cleared by the next machine's build before
  // this one goes.
  Done();
}

void ZXSpectrum::Done() {
  // Only this machine's own subscriptions go (a debugger or recorder of the
  // slot keeps its own); once this returns no delivery is under way.
  servicebus::Unsubscribe(slot_, this);
  if (core_ && core_->p.Memory() == this) core_->UseSoftCardMap();
  core_ = nullptr;
  cpu_ = nullptr;
}

namespace {
// The bytes a ROM block holds, read through the processor's low pages.
void ReadROM(memory::MemoryMap& mm, int slot, memory::MemoryBlock* b,
             std::array<memory::Word, 0x4000>& out) {
  auto& mmu = mm.BlockMapper(slot);
  for (int page = 0; page < 0x40; ++page) mmu.SetPageRead(page, b);
  for (int a = 0; a < 0x4000; ++a) out[std::size_t(a)] = std::uint8_t(mm.ReadInterpreterMemory(slot, a));
}
}  // namespace

void ZXSpectrum::MapPages() {
  auto& mmu = mm_->BlockMapper(slot_);
  if (Is128K()) {
    for (const char* name : {"rom.basic", "rom.dos"}) {
      if (auto b = mmu.Get(name)) {
        b->Active = true;
        b->ReadOk = true;
      }
    }
    ReadROM(*mm_, slot_, mmu.Get("rom.basic").get(), roms_[0]);
    ReadROM(*mm_, slot_, mmu.Get("rom.dos").get(), roms_[1]);
    ConfigureMemory128K(0);
    return;
  }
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
  for (int a = 0; a < 0x4000; ++a) roms_[0][std::size_t(a)] = std::uint8_t(mm_->ReadInterpreterMemory(slot_, a));
  romSel_ = 0;
  bankAt_ = {0, 0x4000, 0x8000, 0xC000};
  contended_ = {false, true, false, false};
  SetReadBlocks();
}

void ZXSpectrum::SetReadBlocks() {
  readAt_ = {roms_[std::size_t(romSel_)].data(), words_ + bankAt_[1], words_ + bankAt_[2],
             words_ + bankAt_[3]};
}

void ZXSpectrum::ConfigureMemory128K(std::uint8_t value) {
  if (!Is128K()) return;
  auto& mmu = mm_->BlockMapper(slot_);
  const int top = value & 7;
  auto rom = mmu.Get(value & 0x10 ? "rom.dos" : "rom.basic");
  auto low = mmu.Get("main.block0");
  auto mid = mmu.Get("main.block1");
  auto high = mmu.Get("bank." + std::to_string(top));
  for (auto* b : {low.get(), mid.get(), high.get()}) {
    if (b == nullptr) continue;
    b->Active = true;
    b->ReadOk = true;
    b->WriteOk = true;
  }
  for (int page = 0; page < 256; ++page) {
    memory::MemoryBlock* b = page < 0x40   ? rom.get()
                             : page < 0x80 ? low.get()
                             : page < 0xC0 ? mid.get()
                                           : high.get();
    mmu.SetPageRead(page, b);
    mmu.SetPageWrite(page, page < 0x40 ? nullptr : b);
  }
  romSel_ = value & 0x10 ? 1 : 0;
  bankAt_ = {0, 5 * 0x4000, 2 * 0x4000, top * 0x4000};
  contended_ = {false, true, false, (top & 1) != 0};
  SetReadBlocks();
  const bool second = value & 0x08;
  if (auto* l = e_.As<interfaces::SlotDisplay>().GetGFXLayerByID("SCRN")) l->SetActive(!second);
  if (auto* l = e_.As<interfaces::SlotDisplay>().GetGFXLayerByID("SCR2")) l->SetActive(second);
  pageState_ = value;
}

std::array<std::uint8_t, 16> ZXSpectrum::AYRegisters(int n) const {
  std::array<std::uint8_t, 16> r{};
  if (const auto& chip = ay_[std::size_t(n & 1)])
    for (int k = 0; k < 16; ++k) r[std::size_t(k)] = std::uint8_t(chip->regValues[std::size_t(k)]);
  return r;
}

void ZXSpectrum::PokeSlow(std::uint16_t a, std::uint8_t v) {
  // A plain page with a log to keep: the plain store, logged once.
  if (memory::Word* page = (*plainWrites_)[a >> 8].load(std::memory_order_acquire);
      page && mm_->WritePlainIfAllowed(slot_, words_, page[a & 0xFF], v, false))
    return;
  mm_->WriteInterpreterMemory(slot_, a, v);
}

void ZXSpectrum::SyncAudio() {
  const std::int64_t n = cpu_->tstates - audioAt_;
  if (n > 0) beeper_->Increment(n);
  audioAt_ = cpu_->tstates;
}

void ZXSpectrum::FrameEvent() {
  if (cpu_->tstates >= Timing.FrameLength)
    EndFrame();
  else if (!syncDone_ && cpu_->tstates > kVSyncTiming)
    VideoSync();
}

void ZXSpectrum::VideoSync() {
  syncDone_ = true;
  SetNextEvent();
  BorderUpTo(PictureLine(cpu_->tstates));
  bus::Sync();
}

void ZXSpectrum::BorderUpTo(int line) {
  for (const int end = std::min(line, kBorderLines); borderLine_ < end; ++borderLine_) {
    int& shown = borderShown_[std::size_t(borderLine_)];
    if (shown == Border) continue;
    shown = Border;
    mm_->WriteInterpreterMemory(slot_, kBorderLinesWord + borderLine_, memory::Word(Border));
  }
}

void ZXSpectrum::EndFrame() {
  syncDone_ = false;
  SetNextEvent();
  BorderUpTo(kBorderLines);
  borderLine_ = 0;
  SyncAudio();
  cpu_->tstates -= Timing.FrameLength;
  audioAt_ -= Timing.FrameLength;
  ++Frames;
  core_->PullIRQLine();
  cpu_->EndRun();  // the interrupt is due after this instruction
  ApplyKeys();
}

namespace {
// A typed character as the keys that type it: Caps Shift, Symbol Shift
// (window key codes 340 and 341) and the key; {0, 0} for one the keyboard
// cannot type.
struct TypedKey {
  int shift;  // 0, kKeyLeftShift or kKeyLeftControl
  int key;
};
TypedKey KeysFor(std::uint32_t c) {
  if (c >= 'a' && c <= 'z') return {0, int(c - 32)};
  if (c >= 'A' && c <= 'Z') return {kKeyLeftShift, int(c)};
  if (c >= '0' && c <= '9') return {0, int(c)};
  if (c == ' ') return {0, kKeySpace};
  if (c == '\r' || c == '\n') return {0, kKeyEnter};
  if (c == 8 || c == 127) return {kKeyLeftShift, '0'};  // DELETE
  // Symbol Shift's characters and their keys.
  static constexpr const char* kSymbols = "!1@2#3$4%5&6'7(8)9_0<R>T;O\"P^H-J+K=L:Z?C/V*B,N.M";
  for (const char* p = kSymbols; *p; p += 2)
    if (std::uint32_t(static_cast<unsigned char>(*p)) == c) return {kKeyLeftControl, p[1]};
  if (c == 0xA3) return {kKeyLeftControl, 'X'};  // the pound sign
  return {0, 0};
}
}  // namespace

void ZXSpectrum::ApplyKeys() {
  std::lock_guard<std::mutex> l(keyMu_);
  // A Ctrl or Shift alone reaches the matrix when no key has come with it
  // for a while (a program reading Symbol Shift as a fire button); one
  // pressed with the other held waits for the next key.
  if (!heldBack_.empty() &&
      std::none_of(heldBack_.begin(), heldBack_.end(), [](const HeldKey& h) { return h.paired; })) {
    std::int64_t& since = heldBack_.front().since;
    if (since < 0) since = Frames;
    if (Frames - since >= kModifierWaitFrames) {
      for (const HeldKey& h : heldBack_) keyQueue_.push_back({h.code, true});
      heldBack_.clear();
    }
  }
  // The slot's typed codes (a paste, keys sent from outside) are typed one
  // at a time once the window's keys have reached the matrix.
  // (A paste reaches the key buffer a character at a time, at the paste
  // rate, once the last has been taken.)
  while (keyQueue_.empty() && memory::InputView(*mm_).KeyBufferSize(slot_) > 0)
    TypeCode(std::uint32_t(memory::InputView(*mm_).KeyBufferGet(slot_)));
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

// Port timing: the first T-state, contended when the high byte is (in the
// header); then, for the ULA's even ports, three T-states contended at once,
// else three single ones, contended when the high byte is. The high byte
// is on the address bus as a memory address would be, so it is contended
// where the paged memory is (the 128K's odd banks at 0xC000 as well).
std::uint8_t ZXSpectrum::ReadPort(std::uint16_t port) {
  if (Is128K()) {
    if (port == 0xFFFD) {
      ay_[0]->SetControl(5);
      return std::uint8_t(ay_[0]->GetBus());
    }
    if (port == 0x7FFD) return pageState_;
  }
  if (!(port & 1)) return std::uint8_t(0xE0 | Keys.Read(std::uint8_t(port >> 8)));
  // The Kempston joystick answers odd ports with A5-A7 clear (0x1F).
  if (!(port & 0xE0)) return Joystick.load(std::memory_order_relaxed);
  return 0xFF;
}

void ZXSpectrum::WritePort(std::uint16_t port, std::uint8_t v) {
  if (Is128K()) {
    if ((port & 0x8002) == 0x8000) {
      // Both chips take every write, so they always hold the same registers.
      const bool select = port & 0x4000;
      if (select) ayReg_ = v;
      for (auto& chip : ay_) {
        chip->SetBus(select ? (v & 0x0F) : v);
        chip->SetControl(select ? 7 : 6);
      }
    } else if ((port & 0x8002) == 0) {
      ConfigureMemory128K(v);
    }
  }
  if (port & 1) return;
  if ((v & 7) != Border) {
    // The lines the beam has passed keep the colour they had.
    if (cpu_) BorderUpTo(PictureLine(cpu_->tstates));
    Border = v & 7;
  }
  // The speaker follows the EAR and MIC bits (3 and 4): any change of them
  // toggles it.
  const std::uint8_t level = (v >> 3) & 3;
  if (level != beeperLevel_) {
    SyncAudio();
    beeper_->Toggle();
    beeperLevel_ = level;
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
  // Loads and saves touch the whole machine: sent from another thread or in
  // the middle of an instruction, they wait for the next instruction
  // boundary on the machine's own thread.
  if ((r.Type == servicebus::SpectrumLoadFile || r.Type == servicebus::SpectrumSnapshot) &&
      !atBoundary_) {
    InjectServiceBusRequest(r);
    return {{r.Type, {}}, true};
  }
  switch (r.Type) {
    case servicebus::SpectrumLoadFile:
      if (const auto* path = std::any_cast<std::string>(&r.Payload)) {
        if (Error err = LoadFile(*path)) std::fprintf(stderr, "Z80: %s\n", err.message().c_str());
      }
      return {{r.Type, {}}, true};
    case servicebus::SpectrumKey:
      if (const auto* k = std::any_cast<servicebus::KeyEventData>(&r.Payload)) QueueKey(*k);
      return {{r.Type, {}}, true};
    case servicebus::SpectrumSnapshot:
      if (const auto* name = std::any_cast<std::string>(&r.Payload)) {
        if (Error err = CreateSnapshot(*name)) std::fprintf(stderr, "Z80: %s\n", err.message().c_str());
      }
      return {{r.Type, {}}, true};
    case servicebus::SpectrumJoystick:
      if (const auto* j = std::any_cast<servicebus::JoystickEventData>(&r.Payload))
        if (j->Stick == 0) Joystick.store(std::uint8_t(j->Line), std::memory_order_relaxed);
      return {{r.Type, {}}, true};
    case servicebus::SpectrumClock:
      if (const auto* s = std::any_cast<std::int64_t>(&r.Payload)) beeper_->AdjustClock(*s);
      return {{r.Type, {}}, true};
    default:
      return {{}, false};
  }
}

void ZXSpectrum::TypeCode(std::uint32_t c) {
  const TypedKey k = KeysFor(c);
  if (k.key == 0) return;
  if (k.shift) keyQueue_.push_back({k.shift, true, true});
  keyQueue_.push_back({k.key, true, true});
  keyQueue_.push_back({k.key, false, true});
  if (k.shift) keyQueue_.push_back({k.shift, false, true});
}

namespace {
// Window keys whose characters (a US keyboard's, without and with Shift;
// 0 for none) the Spectrum has only as Symbol Shift with another key: the
// window's character for them is typed as that pair, and the key itself
// never reaches the matrix (Shift+= would be Caps Shift + L). Ctrl with
// any key stays Symbol Shift with it, for keys held in a game.
struct SymbolKey {
  int code;
  char plain, shifted;
};
constexpr SymbolKey kSymbolKeys[] = {
    {'=', '=', '+'}, {'-', '-', 0},   {'8', 0, '*'},   {'/', '/', '?'},
    {',', ',', '<'}, {'.', '.', '>'}, {';', ';', ':'}, {kKeyApostrophe, '\'', '"'},
    {'4', 0, '$'},   {'9', 0, '('},   {'0', 0, ')'},
};
// The character key `code` types with modifiers `mods`, when it is one of
// those; else 0.
char SymbolKeyCharacter(int code, int mods) {
  constexpr int kShiftMod = 1, kCtrlAltSuper = 2 | 4 | 8;
  if (mods & kCtrlAltSuper) return 0;
  for (const SymbolKey& k : kSymbolKeys)
    if (k.code == code) return mods & kShiftMod ? k.shifted : k.plain;
  return 0;
}
}  // namespace

void ZXSpectrum::QueueKey(const servicebus::KeyEventData& k) {
  // Press 1, repeat 2, release 0.
  constexpr int kShiftMod = 1, kCtrlMod = 2;
  const int code = int(k.Key);
  const bool shift = code == kKeyLeftShift || code == kKeyRightShift;
  const bool ctrl = code == kKeyLeftControl || code == kKeyRightControl;
  std::lock_guard<std::mutex> l(keyMu_);
  if (k.Typed) {
    // The character of a symbol key just held back: typed as the keys
    // that type it (the window's own layout decides which it is).
    const TypedKey t = KeysFor(std::uint32_t(k.Key));
    if (symbolTyped_ && t.shift == kKeyLeftControl) TypeCode(std::uint32_t(k.Key));
    symbolTyped_ = false;
    return;
  }
  auto push = [this](int c, bool down) {
    // A flood of keys (a stuck sender) drops the oldest.
    if (keyQueue_.size() >= 256) keyQueue_.pop_front();
    keyQueue_.push_back({c, down});
  };
  auto flush = [&] {
    for (const HeldKey& h : heldBack_) push(h.code, true);
    heldBack_.clear();
  };
  if (shift || ctrl) {
    const int bit = shift ? 1 : 2;
    if (k.Action == 1) {
      // Ctrl and Shift may begin one of the program's hot keys, and the two
      // together are a key of their own to the ROM (Caps Shift with Symbol
      // Shift, its extended mode): each waits here for the key that
      // follows it, the first of them for a few frames at most.
      const bool other = (modsHeld_ & (3 - bit)) != 0;
      modsHeld_ |= bit;
      heldBack_.push_back({code, other});
    } else if (k.Action == 0) {
      modsHeld_ &= ~bit;
      flush();  // Ctrl and Shift pressed alone: the ROM gets them
      push(code, false);
    }
    return;
  }
  const bool hotKey = (k.Modifier & kShiftMod) && (k.Modifier & kCtrlMod);
  const std::size_t symbol = std::size_t(code) % symbolDown_.size();
  if (k.Action != 0 && SymbolKeyCharacter(code, k.Modifier)) {
    // The window's character for it follows (Shift+= is +, Symbol Shift +
    // K, with no Caps Shift): the Shift held back for it never reaches the
    // matrix, and one that already has is lifted.
    if (k.Modifier & kShiftMod) {
      std::erase_if(heldBack_, [](const HeldKey& h) { return h.code == kKeyLeftShift || h.code == kKeyRightShift; });
      flush();
      push(kKeyLeftShift, false);
      push(kKeyRightShift, false);
    }
    symbolDown_[symbol] = true;
    symbolTyped_ = true;
    return;
  }
  if (k.Action == 0 && symbolDown_[symbol]) {
    symbolDown_[symbol] = false;
    return;
  }
  if (hotKey && k.Action == 1) {
    // Ctrl+Shift with a key is one of the program's hot keys (the snapshot,
    // the screenshot), not typing: its Ctrl and Shift, held back or not yet
    // on the matrix, never get there. A typed code's shifts (a paste's) are
    // not the window's and stay.
    heldBack_.clear();
    std::erase_if(keyQueue_, [](const KeyEvent& ev) {
      return ev.down && !ev.typed &&
             (ev.code == kKeyLeftShift || ev.code == kKeyLeftControl || ev.code == kKeyRightShift ||
              ev.code == kKeyRightControl);
    });
  } else if (k.Action != 2) {
    flush();
    push(code, k.Action != 0);
  }
}

void ZXSpectrum::InjectServiceBusRequest(const servicebus::ServiceBusRequest& r) {
  queue_.Push(r);
  if (core_) core_->BoundaryDue.store(true);
}

void ZXSpectrum::AtBoundary() {
  atBoundary_ = true;
  queue_.Drain([this](const servicebus::ServiceBusRequest& r) { return HandleServiceBusRequest(r); });
  atBoundary_ = false;
}

Error ZXSpectrum::LoadFile(const std::string& path) {
  Result<Z80Snapshot> s = ReadProgram(path);
  if (!s) return s.error();
  if (s->Is128K != Is128K()) {
    // This machine's profile has not the other model's memory: the slot is
    // rebuilt as that model and loads the file once built.
    const auto slot = std::size_t(slot_);
    settings::SlotMachineProfile[slot].Set(s->Is128K ? "zx-spectrum-128k.yaml" : "zx-spectrum-48k.yaml");
    settings::VMLauncherConfig launch;
    launch.ZXState = path;
    settings::PendingLaunch[slot].Set(launch);
    memory::ControlView(*mm_).IntSetSlotRestart(slot_, 1);
    return {};
  }
  if (Error err = LoadSnapshot(*s)) return err;
  SetSnapshotFile(slot_, path);
  return {};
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
  c.RegI = z.i, c.RegR = z.R();
  c.IFF1 = z.iff1, c.IFF2 = z.iff2, c.ModeINT = std::uint8_t(z.im);
  c.Tstates = z.tstates;
  return c;
}

Error ZXSpectrum::LoadSnapshot(const Z80Snapshot& s) {
  if (s.Is128K != Is128K())
    return Error(s.Is128K ? "a 128K snapshot needs the 128K machine"
                          : "a 48K snapshot needs the 48K machine");
  z80::Z80& z = *cpu_;
  const Z80State& c = s.CPU;
  auto page = [&s](int n, int a) -> std::uint8_t {
    auto it = s.MemPages.find(n);
    return it != s.MemPages.end() && std::size_t(a) < it->second.size() ? it->second[std::size_t(a)] : 0;
  };
  if (Is128K()) {
    // Pages 3 to 10 are banks 0 to 7, at slot words bank × 16K.
    for (int bank = 0; bank < 8; ++bank)
      for (int a = 0; a < 16384; ++a)
        mm_->WriteInterpreterMemorySilent(slot_, bank * 16384 + a, page(bank + 3, a));
    ConfigureMemory128K(s.Port7ffd);
    for (int r = 0; r < 16; ++r) {
      for (auto& chip : ay_) {
        chip->SetBus(r);
        chip->SetControl(7);
        chip->SetBus(s.AYRegs[std::size_t(r)]);
        chip->SetControl(6);
      }
    }
    // The register the program had selected.
    ayReg_ = s.Portfffd;
    for (auto& chip : ay_) {
      chip->SetBus(s.Portfffd & 0x0F);
      chip->SetControl(7);
    }
  } else {
    for (int k = 0; k < 3; ++k) {
      const int n = k == 0 ? 8 : k == 1 ? 4 : 5;
      for (int a = 0; a < 16384; ++a)
        mm_->WriteInterpreterMemory(slot_, 0x4000 + k * 16384 + a, page(n, a));
    }
  }
  z.a = c.RegA, z.f = c.RegF, z.b = c.RegB, z.c = c.RegC, z.d = c.RegD, z.e = c.RegE;
  z.h = c.RegH, z.l = c.RegL;
  z.a_ = c.RegAx, z.f_ = c.RegFx, z.b_ = c.RegBx, z.c_ = c.RegCx, z.d_ = c.RegDx;
  z.e_ = c.RegEx, z.h_ = c.RegHx, z.l_ = c.RegLx;
  z.SetIX(c.RegIX);
  z.SetIY(c.RegIY);
  z.i = c.RegI;
  z.SetR(c.RegR);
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

std::vector<std::uint8_t> ZXSpectrum::SnapshotBytes() const {
  std::vector<std::uint8_t> bytes;
  if (Is128K()) {
    std::vector<std::uint8_t> banks(8 * 16384);
    for (std::size_t a = 0; a < banks.size(); ++a)
      banks[a] = std::uint8_t(memory::LoadWord(words_[a]));
    bytes = EncodeZ80v3_128K(CPUState(), Border, pageState_, std::uint8_t(ayReg_), AYRegisters(0),
                             banks.data());
  } else {
    std::vector<std::uint8_t> ram(49152);
    for (int a = 0; a < 49152; ++a) ram[std::size_t(a)] = Peek(std::uint16_t(0x4000 + a));
    bytes = EncodeZ80v3_48K(CPUState(), Border, ram.data());
  }
  return bytes;
}

Error ZXSpectrum::SaveSnapshot(const std::string& path) {
  const std::vector<std::uint8_t> bytes = SnapshotBytes();
  const auto slash = path.find_last_of('/');
  const std::string folder = slash == std::string::npos ? "/local/MySaves" : path.substr(0, slash);
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  return files::Files().WriteBytesViaProvider(folder, name, bytes);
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
    name = DefaultSnapshotName(SnapshotFile(slot_), Is128K() ? "128k" : "48k", stamp);
  }
  Error err = SaveSnapshot(name);
  SetSnapshotFile(slot_, name);
  if (err) return err;
  apple2helpers::OSDShow(e_, "Z80: Created " + name);
  return {};
}

}  // namespace ambrel::spectrum
