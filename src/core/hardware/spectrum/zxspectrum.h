// The ZX Spectrum 48K and 128K: the slot's Z80 runs on this machine's
// memory and ports. Memory is the slot's words: on the 48K the ROM at word
// 0x20000 and RAM at 0x4000 to 0xFFFF, where the screen layer reads the
// display file; on the 128K eight 16K banks at words 0 to 0x1FFFF, bank 5 at
// 0x4000, bank 2 at 0x8000 and the bank chosen by port 0x7FFD at 0xC000,
// which also picks the ROM (the editor's or 48K BASIC) and the screen (bank
// 5 or 7). The clock is the processor's T-state counter, which every
// accessor call advances, adding the ULA's delays on contended memory (the
// 48K's 0x4000-0x7FFF; the 128K's odd banks wherever they are paged) and
// ports; the frame (69,888 T-states, 70,908 on the 128K) ends with the
// counter wrapped and the frame interrupt raised for its first 32 T-states
// (36). Port 0xFE (any even port) reads the keyboard half-rows named by the
// high byte's clear bits and writes the border and the beeper; the border's
// colour on each line of the picture (48 lines above the paper to 48
// below) is kept in slot words from kBorderLinesWord, after the screen's
// bytes in the profile's screen layers, as the beam passes the line. The
// 128K's two AY-3-8910 chips answer 0xFFFD (register select, read) and
// 0xBFFD.
//
// Built by the component factory ("zxspectrum"); runs on the slot's task.
// Keys arrive on the service bus (kind 35) from the render thread, each
// followed by the character it typed: the symbols the Spectrum has only
// with Symbol Shift are typed from the character, not the key.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <deque>
#include <mutex>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "core/hardware/apple2helpers/role_set.h"
#include "core/hardware/cpu/z80/adapter/core_z80.h"
#include "core/hardware/cpu/z80/z80.h"
#include "core/hardware/spectrum/beeper.h"
#include "core/hardware/spectrum/snapshot.h"
#include "utils/error.h"
#include "core/hardware/servicebus/servicebus.h"
#include "core/memory/memorymap.h"
#include "core/memory/mmu.h"

namespace ambrel::apple2 {
class SampleSink;
}  // namespace ambrel::apple2
namespace ambrel::common {
class AY38910;
}

namespace ambrel::spectrum {

// The timing of a model's frame.
struct FrameTiming {
  int FrameLength;      // T-states a frame
  int FirstContended;   // the T-state of the first contended cycle
  int LineLength;       // T-states a scan line
  int InterruptLength;  // T-states the frame interrupt is held
  int Clock;            // T-states a second: 50.08 frames a second, 50.02 on the 128K
};
inline constexpr FrameTiming k48KTiming{69'888, 14'335, 224, 32, 3'500'000};
inline constexpr FrameTiming k128KTiming{70'908, 14'361, 228, 36, 3'546'900};

// The ULA's delay at each T-state of a frame.
std::vector<std::uint8_t> DelayTable(const FrameTiming& t);

// The keyboard matrix: eight half-rows of five keys, a clear bit a key
// held. Keys come as the window's raw key codes.
class Keyboard {
 public:
  Keyboard();
  // A key pressed (down true) or released; false for a key with no place.
  bool Key(int code, bool down);
  // The five key bits read with `high`, the port's high byte.
  std::uint8_t Read(std::uint8_t high) const;
  void ReleaseAll();

 private:
  void Set(int row, int bit, bool down);
  std::array<std::atomic<std::uint8_t>, 8> rows_;
};

// The slot's last snapshot file, loaded or saved, which shapes the next
// default name.
void SetSnapshotFile(int slot, const std::string& path);
std::string SnapshotFile(int slot);

class ZXSpectrum final : public memory::MappedRegion,
                         public z80::MemoryAccessor,
                         public z80::PortAccessor,
                         public servicebus::ServiceBusSubscriber,
                         public z80adapter::BoundaryWork {
 public:
  // `model` 0 is the 48K, 1 the 128K (any other is taken as the 48K);
  // `clock` the processor's T-states a second, half of which clocks the
  // 128K's AY chips.
  ZXSpectrum(memory::MemoryMap& mm, const apple2helpers::Display& e, int base, int model = 0,
             std::int64_t clock = 3'494'400);
  ~ZXSpectrum() override;

  // Puts this machine's accessors on the slot's Z80.
  void Attach(z80adapter::CoreZ80* cpu);

  // The processor's accessors. Each also comes taking the processor `z`
  // (this machine's own, whose T-states it counts, or the Live form its
  // instructions run on), the form the instructions built against this
  // class call, inline; those leave the
  // frame's events (its video sync and its end) to AfterInstruction, the
  // virtual forms (a halt's idle fetches, an interrupt's acknowledge) see
  // to them at once.
  void ContendRead(std::uint16_t a, int t) override {
    ContendRead(*cpu_, a, t);
    AfterInstruction(*cpu_);
  }
  template <class Z>
  [[gnu::always_inline]] void ContendRead(Z& z, std::uint16_t a, int t) {
    Contend(z, a);
    Clock(z, t);
  }
  void ContendReadNoMreq(std::uint16_t a, int t) override {
    ContendReadNoMreq(*cpu_, a, t);
    AfterInstruction(*cpu_);
  }
  template <class Z>
  [[gnu::always_inline]] void ContendReadNoMreq(Z& z, std::uint16_t a, int t) {
    Contend(z, a);
    Clock(z, t);
  }
  void ContendReadNoMreq_loop(std::uint16_t a, int t, int n) override {
    ContendReadNoMreq_loop(*cpu_, a, t, n);
    AfterInstruction(*cpu_);
  }
  template <class Z>
  [[gnu::always_inline]] void ContendReadNoMreq_loop(Z& z, std::uint16_t a, int t, int n) {
    // Off the ULA's memory the run is one stretch of time.
    if (!contended_[a >> 14]) return Clock(z, t * n);
    for (int k = 0; k < n; ++k) {
      ContendNow(z);
      Clock(z, t);
    }
  }
  void ContendWriteNoMreq(std::uint16_t a, int t) override { ContendReadNoMreq(a, t); }
  template <class Z>
  [[gnu::always_inline]] void ContendWriteNoMreq(Z& z, std::uint16_t a, int t) {
    ContendReadNoMreq(z, a, t);
  }
  void ContendWriteNoMreq_loop(std::uint16_t a, int t, int n) override {
    ContendReadNoMreq_loop(a, t, n);
  }
  template <class Z>
  [[gnu::always_inline]] void ContendWriteNoMreq_loop(Z& z, std::uint16_t a, int t, int n) {
    ContendReadNoMreq_loop(z, a, t, n);
  }
  std::uint8_t ReadByte(std::uint16_t a) override {
    const std::uint8_t v = ReadByte(*cpu_, a);
    AfterInstruction(*cpu_);
    return v;
  }
  template <class Z>
  [[gnu::always_inline]] std::uint8_t ReadByte(Z& z, std::uint16_t a) {
    Contend(z, a);
    Clock(z, 3);
    return Peek(a);
  }
  [[gnu::always_inline]] std::uint8_t ReadByteInternal(std::uint16_t a) override { return Peek(a); }
  void WriteByte(std::uint16_t a, std::uint8_t v) override {
    WriteByte(*cpu_, a, v);
    AfterInstruction(*cpu_);
  }
  template <class Z>
  [[gnu::always_inline]] void WriteByte(Z& z, std::uint16_t a, std::uint8_t v) {
    Contend(z, a);
    Clock(z, 3);
    if (PokePlain(a, v)) [[likely]] return;
    // (The store's watchers see the processor as the instruction left it.)
    if constexpr (!std::is_same_v<Z, z80::Z80>) z.Sync();
    PokeSlow(a, v);
  }
  void ContendPortPreio(std::uint16_t port) override {
    ContendPortPreio(*cpu_, port);
    AfterInstruction(*cpu_);
  }
  template <class Z>
  [[gnu::always_inline]] void ContendPortPreio(Z& z, std::uint16_t port) {
    // The first T-state, contended when the high byte is.
    Contend(z, port);
    Clock(z, 1);
  }
  void ContendPortPostio(std::uint16_t port) override {
    ContendPortPostio(*cpu_, port);
    AfterInstruction(*cpu_);
  }
  template <class Z>
  [[gnu::always_inline]] void ContendPortPostio(Z& z, std::uint16_t port) {
    if (!(port & 1)) {
      ContendNow(z);
      Clock(z, 3);
    } else if (contended_[port >> 14]) {
      for (int k = 0; k < 3; ++k) {
        ContendNow(z);
        Clock(z, 1);
      }
    } else {
      Clock(z, 3);
    }
  }
  std::uint8_t ReadPort(std::uint16_t port) override;
  void WritePort(std::uint16_t port, std::uint8_t value) override;
  // After each instruction: the frame's event when it is due. An
  // instruction that runs past the frame's end has its later cycles at
  // T-states past the frame (the delay table's slack holds no delay there,
  // as at the start of the next), and the counter wraps once it is done.
  [[gnu::always_inline]] void AfterInstruction(z80::Z80& z) {
    if (__builtin_expect(AfterInstructionDue(z), 0)) FrameEvent();
  }
  [[gnu::always_inline]] bool AfterInstructionDue(const z80::Z80& z) const {
    return z.tstates >= nextEvent_;
  }
  // The T-state from which it is due (a run looks only at the counter).
  [[gnu::always_inline]] std::int64_t NextEventAt() const { return nextEvent_; }

  [[gnu::always_inline]] std::uint8_t Peek(std::uint16_t a) const {
    return std::uint8_t(memory::LoadWord(readAt_[a >> 14][a & 0x3FFF]));
  }
  // A store to a plain RAM page with nothing watching the slot's writes
  // (no mirror, listener or log) is the store and its page-written mark,
  // inline; anything else takes PokeSlow. Nothing on this machine reads the
  // unit's firmware mark (no card firmware answers here), so no store
  // forgets it. The page's entry is read relaxed: it names words of the
  // slot that were there before this machine (each reached atomically), so
  // nothing written before it was set needs ordering, and the processor's
  // state stays in registers across the store.
  [[gnu::always_inline]] void Poke(std::uint16_t a, std::uint8_t v) {
    if (!PokePlain(a, v)) PokeSlow(a, v);
  }
  // That inline store, or false where PokeSlow must store.
  [[gnu::always_inline]] bool PokePlain(std::uint16_t a, std::uint8_t v) {
    if (a < 0x4000) return true;  // ROM
    memory::Word* page = (*plainWrites_)[a >> 8].load(std::memory_order_relaxed);
    if (page != nullptr && storeHooks_->load(std::memory_order_relaxed) == 0) [[likely]] {
      memory::Word& w = page[a & 0xFF];
      if (memory::LoadWord(w) != v) {
        memory::StoreWord(w, v);
        pageWrites_->Mark(static_cast<unsigned>(&w - words_));
      }
      return true;
    }
    return false;
  }

  bool Is128K() const { return model_ == 1; }
  // The 128K's paging: bits 0-2 the bank at 0xC000, bit 3 the screen in
  // bank 7, bit 4 the 48K BASIC ROM. Every write pages again.
  void ConfigureMemory128K(std::uint8_t value);
  std::uint8_t PageState() const { return pageState_; }
  // The bank paged at 0xC000 (the 48K: none, -1).
  int TopBank() const { return Is128K() ? pageState_ & 7 : -1; }
  // The last register selected on the AY chips, and chip `n`'s registers.
  int AYRegister() const { return ayReg_; }
  std::array<std::uint8_t, 16> AYRegisters(int n) const;

  // Bus requests: keys (35).
  void HandleServiceBusInjection(const servicebus::InjectionHandler& handler) override;
  std::pair<servicebus::ServiceBusResponse, bool> HandleServiceBusRequest(
      const servicebus::ServiceBusRequest& request) override;
  void InjectServiceBusRequest(const servicebus::ServiceBusRequest& request) override;
  void AtBoundary() override;
  std::string RestoreState(const std::string& path) override;
  void ProcessorGone() override { Done(); }
  // The machine is going: its own bus subscriptions end and the slot's Z80
  // goes back to the SoftCard map.
  void Done() override;

  // Loads a snapshot file into the machine; one of the other model restarts
  // the slot with that model's profile and loads it there.
  Error LoadFile(const std::string& path);

  // Snapshots: the machine into a .z80 record and back.
  Z80State CPUState() const;
  Error LoadSnapshot(const Z80Snapshot& s);
  std::vector<std::uint8_t> SnapshotBytes() const;
  Error SaveSnapshot(const std::string& path);
  // Saves under `name`, or a time-stamped default when it is empty, and
  // shows the name on the slot's display.
  Error CreateSnapshot(const std::string& name);

  const ZXBeeper& Beeper() const { return *beeper_; }

  Keyboard Keys;
  // The Kempston joystick's lines (0x01 right, 0x02 left, 0x04 down, 0x08
  // up, 0x10 fire), from the window's stick 0.
  std::atomic<std::uint8_t> Joystick{0};
  int Border = 7;
  // The border's colours, a word a line of the picture.
  static constexpr int kBorderLinesWord = 0x42000;
  static constexpr int kBorderLinesAbove = 48;
  static constexpr int kBorderLines = 192 + 2 * kBorderLinesAbove;
  std::int64_t Frames = 0;
  FrameTiming Timing = k48KTiming;

 private:
  template <class Z>
  [[gnu::always_inline]] void Contend(Z& z, std::uint16_t a) {
    if (contended_[a >> 14]) ContendNow(z);
  }
  template <class Z>
  [[gnu::always_inline]] void ContendNow(Z& z) { z.tstates += delay_[std::size_t(z.tstates)]; }
  template <class Z>
  [[gnu::always_inline]] void Clock(Z& z, int t) { z.tstates += t; }
  // The frame's video sync, once a frame past this T-state: the window may
  // draw the screen then.
  static constexpr int kVSyncTiming = 37'264;
  // The frame's end, or else its video sync when it is due.
  [[gnu::noinline]] void FrameEvent();
  void VideoSync();
  // The border's lines of the picture up to `line` (not included) take
  // its colour now; the line the beam is on at T-state `t`.
  void BorderUpTo(int line);
  int PictureLine(std::int64_t t) const {
    return int((t - (Timing.FirstContended - kBorderLinesAbove * Timing.LineLength)) / Timing.LineLength);
  }
  int borderLine_ = 0;  // the first line not yet given its colour this frame
  std::array<int, kBorderLines> borderShown_{};  // the colours in the words
  bool syncDone_ = false;
  void EndFrame();
  // The first T-state at which FrameEvent has work: past the video sync
  // until it has run, then the frame's end (kept by SetNextEvent whenever
  // the sync or the timing changes).
  void SetNextEvent() { nextEvent_ = syncDone_ ? Timing.FrameLength : kVSyncTiming + 1; }
  std::int64_t nextEvent_ = kVSyncTiming + 1;
  // Window key events wait in arrival order and reach the matrix at frame
  // ends, each key held for at least kMinHoldFrames, so that a press and
  // release quicker than the ROM's scan still types (a release waits at
  // most that long, never more).
  void ApplyKeys();
  void QueueKey(const servicebus::KeyEventData& k);
  // Queues the keys that type code `c` (a paste's, a typed symbol's), with
  // keyMu_ held.
  void TypeCode(std::uint32_t c);
  static constexpr int kMinHoldFrames = 3;
  static constexpr int kMinGapFrames = 6;
  struct KeyEvent {
    int code;
    bool down;
    bool typed = false;  // one of a typed code's keys, not the window's
  };
  // The processor's pages: the ROM block below 0x4000 (read only), the
  // main RAM block above; and the ROM's bytes kept at hand.
  void MapPages();
  // The model's timing, delays and bank layout.
  void SetModel(int model);
  void SyncAudio();

  memory::MemoryMap* mm_;
  apple2helpers::Display e_;
  int slot_;
  memory::Word* words_;
  memory::MemoryManagementUnit* mmu_;  // the slot's unit
  z80::Z80* cpu_ = nullptr;
  z80adapter::CoreZ80* core_ = nullptr;
  std::vector<std::uint8_t> delay_;
  int model_ = 0;
  // The ROMs' bytes (the 48K's one; the 128K's editor ROM and 48K BASIC),
  // the one paged in, and per 16K of the processor's space the slot word
  // where it starts and whether the ULA contends it.
  // The ROMs are kept as words, so that a read of any 16K block is one
  // load through `readAt_`, the words each block reads (the ROM paged in,
  // or the slot's words of the bank paged there).
  std::array<std::array<memory::Word, 0x4000>, 2> roms_{};
  int romSel_ = 0;
  std::array<int, 4> bankAt_{0, 0x4000, 0x8000, 0xC000};
  std::array<const memory::Word*, 4> readAt_{};
  void SetReadBlocks();
  [[gnu::noinline]] void PokeSlow(std::uint16_t a, std::uint8_t v);
  const memory::MemoryManagementUnit::PlainWriteTable* plainWrites_;  // the unit's, as long as it lives
  const std::atomic<std::uint32_t>* storeHooks_;  // the map's, for the slot
  memory::PageWrites* pageWrites_;                // the slot's marks
  std::array<bool, 4> contended_{false, true, false, false};
  std::uint8_t pageState_ = 0;
  int ayReg_ = 0;
  std::array<std::unique_ptr<common::AY38910>, 2> ay_;
  std::unique_ptr<apple2::SampleSink> sink_;
  std::unique_ptr<ZXBeeper> beeper_;
  std::int64_t audioAt_ = 0;  // the T-state the beeper has counted up to
  std::uint8_t beeperLevel_ = 0;  // bits 3 and 4 of the last ULA write
  servicebus::InjectionQueue queue_;
  bool atBoundary_ = false;  // draining the queue between two instructions
  std::mutex keyMu_;
  std::deque<KeyEvent> keyQueue_;
  int modsHeld_ = 0;             // window keys down: 1 a Shift, 2 a Ctrl
  // Window keys held that type a symbol through their character, by code
  // (modulo the size); and whether such a key's character is due.
  std::array<bool, 512> symbolDown_{};
  bool symbolTyped_ = false;
  // Ctrl and Shift presses held back from the matrix; `paired` one pressed
  // with the other held; `since` the frame the wait began (-1: not yet).
  struct HeldKey {
    int code;
    bool paired;
    std::int64_t since = -1;
  };
  std::vector<HeldKey> heldBack_;
  static constexpr int kModifierWaitFrames = 8;
  std::array<std::int64_t, 512> pressedAt_{};
  std::int64_t lastRelease_ = -100;
};

}  // namespace ambrel::spectrum
