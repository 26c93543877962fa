// Peripheral cards in a machine built from the shipped profile, driven by
// 6502 code as a program would drive them.
#include <gtest/gtest.h>

#include <bit>
#include <map>
#include <vector>

#include "core/hardware/apple2/diskii.h"
#include "core/hardware/apple2/iochip.h"
#include "core/hardware/apple2/mockingboard.h"
#include "core/hardware/apple2/superserial.h"
#include "core/hardware/brumelle/brumelle.h"
#include "core/hardware/machinespec.h"
#include "core/hardware/testrig_test.h"
#include "core/memory/audio_view.h"

namespace ambrel::hardware {
namespace {

// The rig's slot handle with the voice-port table the machine builder fills.
class VoicedSlot : public testing::SlotHandle {
 public:
  using testing::SlotHandle::SlotHandle;
  int GetAudioPort(const std::string& name) override {
    auto it = ports_.find(name);
    return it == ports_.end() ? 0 : it->second;
  }
  void SetAudioPort(const std::string& name, int port) override { ports_[name] = port; }
  void ClearAudioPorts() override { ports_.clear(); }

 private:
  std::map<std::string, int> ports_;
};

struct Cmd {
  int port, cmd;
  std::uint64_t value;
};

struct CardRig {
  std::unique_ptr<memory::MemoryMap> mm = std::make_unique<memory::MemoryMap>();
  VoicedSlot slot{mm.get(), 0};
  Machine m;
  std::vector<Cmd> got;

  explicit CardRig(const std::string& profile) {
    mm->AllocateSlot(0);
    memory::AudioView audio(*mm);
    audio.SetRestOpCallback(0, [this](int, int port, std::uint64_t cmd, std::uint64_t v) {
      got.push_back({port, static_cast<int>(cmd), v});
      return std::uint64_t{0};
    });
    auto r = BuildMachine(slot, profile);
    if (!r) throw std::runtime_error(r.error().message());
    m = std::move(*r);
    m.CPU->MachineMode = true;
    m.CPU->Init();
    m.CPU->Reset();
  }
  void Poke(int a, int v) { mm->WriteInterpreterMemory(0, a, static_cast<memory::Word>(v)); }
  int Peek(int a) { return static_cast<int>(mm->ReadInterpreterMemory(0, a) & 0xFF); }
  // Loads code at `at` and runs until it reaches its last instruction, a
  // JMP to itself.
  void RunCode(int at, const std::vector<int>& code) {
    for (size_t i = 0; i < code.size(); ++i) Poke(at + static_cast<int>(i), code[i]);
    const int end = at + static_cast<int>(code.size()) - 3;
    m.CPU->PC = at;
    for (int i = 0; i < 100000 && m.CPU->PC != end; ++i) m.CPU->FetchExecute();
    ASSERT_EQ(m.CPU->PC, end);
  }
  void Run(std::int64_t cycles) {
    const std::int64_t stop = m.CPU->GlobalCycles + cycles;
    while (m.CPU->GlobalCycles < stop) m.CPU->FetchExecute();
  }
};

// LDA #v / STA addr.
void Store(std::vector<int>& c, int addr, int v) {
  c.insert(c.end(), {0xA9, v, 0x8D, addr & 0xFF, addr >> 8});
}
void Halt(std::vector<int>& c, int at) {
  const int self = at + static_cast<int>(c.size());
  c.insert(c.end(), {0x4C, self & 0xFF, self >> 8});
}

// The machine builder creates every voice the profile declares, through
// the application's hook, before any chip sends its set-up commands; each
// build (a rebuild too) creates them again.
TEST(Voices, EveryProfileVoiceIsCreatedBeforeTheChipsUseIt) {
  struct Made {
    int slot, port;
    std::string name, inst;
    std::size_t commandsBefore;
  };
  std::vector<Made> made;
  std::vector<Cmd>* commands = nullptr;
  voiceports::SetVoiceCreator([&](int slot, int port, const std::string& name,
                                const std::string& inst) {
    made.push_back({slot, port, name, inst, commands != nullptr ? commands->size() : 0});
  });
  MachineSpec spec;
  ASSERT_FALSE(LoadSpec("apple2e-en.yaml", spec));
  {
    CardRig rig("apple2e-en.yaml");
    ASSERT_EQ(made.size(), spec.Brumelle.size());
    for (std::size_t i = 0; i < made.size(); ++i) {
      EXPECT_EQ(made[i].slot, 0);
      EXPECT_EQ(made[i].port, spec.Brumelle[i].Port);
      EXPECT_EQ(made[i].name, spec.Brumelle[i].Name);
      EXPECT_EQ(made[i].inst, spec.Brumelle[i].Inst);
      EXPECT_EQ(made[i].commandsBefore, 0u) << made[i].name;
    }
    EXPECT_EQ(rig.slot.GetAudioPort("beep"), 1);
    EXPECT_EQ(rig.slot.GetAudioPort("psgtones0c1v2"), 12);
    ASSERT_FALSE(rig.got.empty()) << "the PSGs set their voices up";
    // A rebuild first tears the old cards down (their chips silence their
    // voices), then creates the voices, then builds the new chips.
    commands = &rig.got;
    auto again = BuildMachine(rig.slot, "apple2e-en.yaml");
    ASSERT_TRUE(again);
    ASSERT_EQ(made.size(), 2 * spec.Brumelle.size());
    const std::size_t first = made[spec.Brumelle.size()].commandsBefore;
    EXPECT_EQ(made.back().commandsBefore, first) << "no command between the creations";
    EXPECT_GT(rig.got.size(), first) << "the new chips set their voices up afterwards";
    commands = nullptr;
  }
  voiceports::SetVoiceCreator(nullptr);
}

TEST(Mockingboard, SixFiveOhTwoCodeDrivesThePSGVoices) {
  CardRig rig("apple2e-en.yaml");
  auto* card = dynamic_cast<apple2::IOCardMockingBoard*>(rig.m.Chip->cards[4].get());
  ASSERT_NE(card, nullptr);
  rig.got.clear();
  // Slot 4: VIA 0 at $C400. ORB $C400, ORA $C401, DDRB $C402, DDRA $C403.
  std::vector<int> c;
  Store(c, 0xC403, 0xFF);
  Store(c, 0xC402, 0x07);
  Store(c, 0xC400, 0x04);
  for (auto [reg, value] : {std::pair{7, 0x38}, {0, 0xFE}, {1, 0}, {8, 0x0F}}) {
    Store(c, 0xC401, reg);
    Store(c, 0xC400, 7);
    Store(c, 0xC400, 4);
    Store(c, 0xC401, value);
    Store(c, 0xC400, 6);
    Store(c, 0xC400, 4);
  }
  Halt(c, 0x300);
  rig.RunCode(0x300, c);

  ASSERT_FALSE(rig.got.empty());
  // R7 = $38: the three tone voices on, own waveform only.
  for (int port = 6; port <= 8; ++port) {
    bool on = false;
    for (const auto& g : rig.got) on |= g.port == port && g.cmd == 140 && g.value == 1;
    EXPECT_TRUE(on) << port;
  }
  // R0/R1: 251.10 Hz on port 6, last frequency sent to it.
  double freq = 0, volume = -1;
  for (const auto& g : rig.got) {
    if (g.port == 6 && g.cmd == 130) freq = std::bit_cast<double>(g.value);
    if (g.port == 6 && g.cmd == 129) volume = std::bit_cast<double>(g.value);
  }
  EXPECT_NEAR(freq, 251.10, 0.005);
  EXPECT_NEAR(volume, 0.8414, 1e-4);
  for (const auto& g : rig.got) EXPECT_TRUE(g.port >= 5 && g.port <= 8) << g.port;
  EXPECT_EQ(card->PSG(0).regValues[0], 0xFE);
  EXPECT_EQ(card->PSG(1).regValues[7], 0) << "the reset clears the mixer";
}

TEST(Mockingboard, FreeRunningTimerInterruptsEveryHundredAndTwoCycles) {
  CardRig rig("apple2e-en.yaml");
  // Language-card RAM on for reading and writing, then an IRQ handler in it
  // that counts in $06/$07 and acknowledges the timer.
  std::vector<int> on = {0xAD, 0x83, 0xC0, 0xAD, 0x83, 0xC0};
  Halt(on, 0x300);
  rig.RunCode(0x300, on);
  const std::vector<int> handler = {0xE6, 0x06, 0xD0, 0x02, 0xE6, 0x07,  // INC $06 / BNE / INC $07
                                    0x2C, 0x04, 0xC4, 0x40};             // BIT $C404 / RTI
  for (size_t i = 0; i < handler.size(); ++i) rig.Poke(0xE000 + static_cast<int>(i), handler[i]);
  rig.Poke(0xFFFE, 0x00);
  rig.Poke(0xFFFF, 0xE0);
  ASSERT_EQ(rig.Peek(0xFFFF), 0xE0);
  ASSERT_EQ(rig.Peek(0xE006), 0x2C);

  std::vector<int> c = {0x58};  // CLI
  Store(c, 0xC40E, 0xC0);       // IER: T1 on
  Store(c, 0xC40B, 0x40);       // ACR: T1 free-running
  Store(c, 0xC406, 100);        // T1LL
  Store(c, 0xC405, 0);          // T1CH: starts the timer
  Halt(c, 0x300);
  rig.Poke(0x06, 0);
  rig.Poke(0x07, 0);
  rig.RunCode(0x300, c);
  rig.Run(102000);  // a period is the latch plus two cycles
  const int count = rig.Peek(0x06) | (rig.Peek(0x07) << 8);
  EXPECT_NEAR(count, 1000, 1);
}

TEST(Mockingboard, PageRoutingAndState) {
  CardRig rig("apple2e-en.yaml");
  auto* card = dynamic_cast<apple2::IOCardMockingBoard*>(rig.m.Chip->cards[4].get());
  ASSERT_NE(card, nullptr);
  card->VIA(1).timer1counter = 0x1234;
  EXPECT_EQ(card->FirmwareRead(0x84), 0x34u);
  EXPECT_EQ(card->FirmwareRead(0x24), 0x34u);
  card->FirmwareWrite(0x03, 0xAA);
  EXPECT_EQ(card->VIA(0).dataDirectionA, 0xAA);
  auto state = card->GetYAML();
  ASSERT_EQ(state.size(), 30u);
  EXPECT_EQ(state[4], 0xAA);
  state[4] = 0x11;
  card->SetYAML({state.begin(), state.begin() + 29});
  EXPECT_EQ(card->VIA(0).dataDirectionA, 0xAA);
  card->SetYAML(state);
  EXPECT_EQ(card->VIA(0).dataDirectionA, 0x11);
  // Tearing the card down silences both chips.
  rig.got.clear();
  card->Done(0);
  std::map<int, int> silenced;
  for (const auto& g : rig.got) silenced[g.port] += g.cmd == 129 && g.value == 0;
  for (int port : {6, 7, 8, 10, 11, 12}) EXPECT_GE(silenced[port], 1) << port;
}

// The lines between a 6522's port A and its AY-3-8913 read the chip only
// while it answers a read; lines nobody drives read high, as do port B's
// inputs (they only feed the chip's control pins).
TEST(Mockingboard, UndrivenPortLinesReadHigh) {
  CardRig rig("apple2e-en.yaml");
  auto* card = dynamic_cast<apple2::IOCardMockingBoard*>(rig.m.Chip->cards[4].get());
  ASSERT_NE(card, nullptr);
  auto control = [&](int lines) { card->FirmwareWrite(0x00, 4 | lines); };
  card->FirmwareWrite(0x02, 0x07);  // DDRB: the chip's BC1, BDIR and reset
  card->FirmwareWrite(0x00, 0);     // reset
  card->FirmwareWrite(0x03, 0xFF);  // DDRA: out
  card->FirmwareWrite(0x01, 0);     // register 0 = $55
  control(3);
  control(0);
  card->FirmwareWrite(0x01, 0x55);
  control(2);
  control(0);
  card->FirmwareWrite(0x03, 0x00);  // DDRA: in
  EXPECT_EQ(card->FirmwareRead(0x01), 0xFFu) << "inactive";
  control(1);
  EXPECT_EQ(card->FirmwareRead(0x01), 0x55u) << "reading register 0";
  control(0);
  EXPECT_EQ(card->FirmwareRead(0x01), 0xFFu) << "inactive again";
  card->FirmwareWrite(0x03, 0xF0);
  card->FirmwareWrite(0x01, 0x00);
  EXPECT_EQ(card->FirmwareRead(0x01), 0x0Fu) << "output bits read their register";
  EXPECT_EQ(card->FirmwareRead(0x00), 0xFCu) << "port B: the three outputs as written, five inputs high";
}

// Runs two processors an instruction at a time up to `cycles`, stopping at
// the first instruction after which they differ; `each` after every one.
template <class Each>
void StepTwins(mos6502::Core6502& a, mos6502::Core6502& b, std::int64_t cycles, Each each) {
  while (a.GlobalCycles < cycles) {
    a.FetchExecute();
    b.FetchExecute();
    ASSERT_EQ(a.GlobalCycles, b.GlobalCycles) << "at $" << std::hex << a.PC;
    ASSERT_EQ(a.PC, b.PC) << "cycle " << a.GlobalCycles;
    ASSERT_EQ(a.A, b.A) << "cycle " << a.GlobalCycles;
    ASSERT_EQ(a.X, b.X) << "cycle " << a.GlobalCycles;
    ASSERT_EQ(a.P, b.P) << "cycle " << a.GlobalCycles;
    ASSERT_EQ(a.SP, b.SP) << "cycle " << a.GlobalCycles;
    each();
  }
}

// The enhanced //e built into `slot`, in machine mode and reset.
void BuildTwin(testing::SlotHandle& slot, Machine& m) {
  auto r = BuildMachine(slot, "apple2e-en.yaml");
  ASSERT_TRUE(r) << r.error().message();
  m = std::move(*r);
  m.CPU->MachineMode = true;
  m.CPU->Init();
  m.CPU->Reset();
}

// The cards are owed their cycles, the samplers and the renderer theirs
// until an event is due: one machine clocked that way and one whose
// devices count every cycle must run the same program identically,
// instruction by instruction, interrupts from the VIA timers and the
// mouse's vertical blank included, and produce the same samples and beam.
TEST(CardClocking, OwedCyclesRunAsEveryCycleDoes) {
  class Samples final : public apple2::SampleSink {
   public:
    void PassWaveBufferNB(int, const std::vector<float>& s, bool, int) override {
      got.insert(got.end(), s.begin(), s.end());
    }
    void PassWaveBuffer(int, const std::vector<float>& s, bool, int) override {
      got.insert(got.end(), s.begin(), s.end());
    }
    void PassWaveBufferCompressed(int, const std::vector<std::uint64_t>&, bool, int,
                                  bool) override {}
    std::vector<float> got;
  };
  struct Twin {
    testing::SlotHandle slot;
    Machine m;
    Samples samples;
    Twin(memory::MemoryMap& mm, int index) : slot(&mm, index) {}
    void Poke(int a, int v) {
      slot.GetMemoryMap()->WriteInterpreterMemory(slot.GetMemIndex(), a,
                                                   static_cast<memory::Word>(v));
    }
    int Peek(int a) {
      return static_cast<int>(
          slot.GetMemoryMap()->ReadInterpreterMemory(slot.GetMemIndex(), a) & 0xFF);
    }
  };
  memory::MemoryMap mm;
  mm.AllocateSlot(1);
  Twin every(mm, 0), owed(mm, 1);
  for (Twin* t : {&every, &owed}) {
    BuildTwin(t->slot, t->m);
    if (HasFatalFailure()) return;
    t->m.Chip->SetSampleSink(&t->samples);
  }
  every.m.Chip->SetCardSlackLimit(1);

  // Language-card RAM for the IRQ handler: it counts in $06/$07, acknowledges
  // both timers and the mouse, and starts T1 again.
  std::vector<int> lc = {0xAD, 0x83, 0xC0, 0xAD, 0x83, 0xC0};
  Halt(lc, 0x300);
  const std::vector<int> handler = {0x48, 0xE6, 0x06, 0xD0, 0x02, 0xE6, 0x07,  // count
                                    0xAD, 0x04, 0xC4,        // LDA $C404
                                    0xAD, 0x08, 0xC4,        // LDA $C408
                                    0x20, 0x81, 0xC5,        // JSR SERVEMOUSE
                                    0xA9, 0x00, 0x8D, 0x05, 0xC4,  // T1CH: again
                                    0x68, 0x40};             // PLA / RTI
  std::vector<int> c = {0x58, 0xA9, 0x09, 0x20, 0x80, 0xC5};  // CLI, SETMOUSE VBL on
  Store(c, 0xC40E, 0xE0);  // IER: T1 and T2
  Store(c, 0xC40B, 0x00);  // ACR: T1 one-shot
  Store(c, 0xC406, 87);
  Store(c, 0xC405, 0);
  Store(c, 0xC408, 200);
  Store(c, 0xC409, 1);
  const int loop = 0x300 + static_cast<int>(c.size());
  // INX / INY / BNE (no card touched for 256 passes), then the speaker, a
  // VIA counter, the serial card's control and command set from it (a new
  // character time each pass) and its status read twice, the blank bit and
  // a switch to graphics and back (the beam catches up, the floating bus
  // follows it).
  c.insert(c.end(), {0xE8, 0xC8, 0xD0, 0xFC, 0xAD, 0x30, 0xC0, 0xAD, 0x04, 0xC4, 0x85, 0x10,
                     0x8D, 0xAB, 0xC0, 0x8D, 0xAA, 0xC0, 0xAD, 0xA9, 0xC0, 0x85, 0x12,
                     0xAD, 0xA9, 0xC0, 0xAD, 0x19, 0xC0, 0x85, 0x11, 0xAD, 0x50, 0xC0,
                     0xAD, 0x51, 0xC0, 0x4C, loop & 0xFF, loop >> 8});
  for (Twin* t : {&every, &owed}) {
    for (size_t i = 0; i < lc.size(); ++i) t->Poke(0x300 + static_cast<int>(i), lc[i]);
    t->m.CPU->PC = 0x300;
    for (int i = 0; i < 100 && t->m.CPU->PC != 0x306; ++i) t->m.CPU->FetchExecute();
    ASSERT_EQ(t->m.CPU->PC, 0x306);
    for (size_t i = 0; i < handler.size(); ++i) t->Poke(0xE000 + static_cast<int>(i), handler[i]);
    t->Poke(0xFFFE, 0x00);
    t->Poke(0xFFFF, 0xE0);
    t->Poke(0x06, 0);
    t->Poke(0x07, 0);
    // A screen of differing bytes, so the floating bus tells where the beam is.
    for (int a = 0x400; a < 0x800; ++a) t->Poke(a, (a * 7) & 0xFF);
    for (size_t i = 0; i < c.size(); ++i) t->Poke(0x300 + static_cast<int>(i), c[i]);
    t->m.CPU->PC = 0x300;
  }
  StepTwins(*every.m.CPU, *owed.m.CPU, 400000, [] {});
  if (HasFatalFailure()) return;
  EXPECT_GT(every.Peek(0x06) | (every.Peek(0x07) << 8), 1000);
  every.m.Chip->FlushAudio();
  owed.m.Chip->FlushAudio();
  EXPECT_FALSE(every.samples.got.empty());
  EXPECT_EQ(every.samples.got, owed.samples.got);
  EXPECT_EQ(every.m.Chip->Renderer().ScanData.Pack(), owed.m.Chip->Renderer().ScanData.Pack());
  EXPECT_EQ(every.m.Chip->Renderer().Clock, owed.m.Chip->Renderer().Clock);
}


// Silences longer than what two mute samplers may be owed, between bursts
// of clicks: the samples and packed blocks are those of samplers clocked
// every cycle.
TEST(CardClocking, LongSilencesOwedSoundAsEveryCycleDoes) {
  class Blocks final : public apple2::SampleSink {
   public:
    void PassWaveBufferNB(int, const std::vector<float>& s, bool, int) override {
      got.insert(got.end(), s.begin(), s.end());
    }
    void PassWaveBuffer(int, const std::vector<float>& s, bool, int) override {
      got.insert(got.end(), s.begin(), s.end());
    }
    void PassWaveBufferCompressed(int, const std::vector<std::uint64_t>& w, bool, int,
                                  bool) override {
      packed.push_back(w);
    }
    std::vector<float> got;
    std::vector<std::vector<std::uint64_t>> packed;
  };
  memory::MemoryMap mm;
  mm.AllocateSlot(1);
  testing::SlotHandle everySlot(&mm, 0), owedSlot(&mm, 1);
  Machine every, owed;
  Blocks everyGot, owedGot;
  BuildTwin(everySlot, every);
  if (HasFatalFailure()) return;
  BuildTwin(owedSlot, owed);
  if (HasFatalFailure()) return;
  every.Chip->SetSampleSink(&everyGot);
  owed.Chip->SetSampleSink(&owedGot);
  every.Chip->SetCardSlackLimit(1);
  // $0300: 256 x 256 DEX loops of silence (about 330,000 cycles), then 256
  // clicks some 85 cycles apart, for ever.
  const std::vector<int> code = {0xA0, 0x00, 0xA2, 0x00, 0xCA, 0xD0, 0xFD, 0x88, 0xD0,
                                 0xF8, 0xA0, 0x00, 0xAD, 0x30, 0xC0, 0xA2, 0x10, 0xCA,
                                 0xD0, 0xFD, 0x88, 0xD0, 0xF5, 0x4C, 0x00, 0x03};
  for (int s : {0, 1}) {
    for (size_t i = 0; i < code.size(); ++i)
      mm.WriteInterpreterMemory(s, 0x300 + static_cast<int>(i), static_cast<memory::Word>(code[i]));
  }
  every.CPU->PC = 0x300;
  owed.CPU->PC = 0x300;
  StepTwins(*every.CPU, *owed.CPU, 1500000, [] {});
  if (HasFatalFailure()) return;
  every.Chip->FlushAudio();
  owed.Chip->FlushAudio();
  ASSERT_GT(everyGot.got.size(), 10000u);
  EXPECT_TRUE(everyGot.got == owedGot.got);
  EXPECT_TRUE(everyGot.packed == owedGot.packed);
}

// A Mockingboard with no timer armed is left owing until the program
// reaches it again: one whose handler disarms the timer, and whose main
// loop waits longer than the clock's limit before arming it again, must
// send the same PSG commands at the same cycles, interrupt at the same
// cycles and end with the same VIA state as one clocked every cycle.
TEST(CardClocking, IdleMockingboardOwedRunsAsEveryCycleDoes) {
  struct Stamped {
    std::int64_t cycle;
    int port, cmd;
    std::uint64_t value;
    bool operator==(const Stamped&) const = default;
  };
  struct Twin {
    VoicedSlot slot;
    Machine m;
    std::vector<Stamped> sent;
    Twin(memory::MemoryMap& mm, int index) : slot(&mm, index) {}
  };
  memory::MemoryMap mm;
  mm.AllocateSlot(1);
  Twin every(mm, 0), owed(mm, 1);
  for (Twin* t : {&every, &owed}) {
    const int index = t->slot.GetMemIndex();
    memory::AudioView(mm).SetRestOpCallback(
        index, [t](int, int port, std::uint64_t cmd, std::uint64_t v) {
          t->sent.push_back({t->m.CPU != nullptr ? t->m.CPU->GlobalCycles : -1, port,
                             static_cast<int>(cmd), v});
          return std::uint64_t{0};
        });
    BuildTwin(t->slot, t->m);
    if (HasFatalFailure()) return;
  }
  every.m.Chip->SetCardSlackLimit(1);
  // Language-card RAM for the handler: it counts in $06, writes the count
  // as PSG 0's tone period (register 0), disarms T1 and acknowledges it.
  std::vector<int> lc = {0xAD, 0x83, 0xC0, 0xAD, 0x83, 0xC0};
  Halt(lc, 0x300);
  std::vector<int> handler = {0x48, 0xE6, 0x06};  // PHA / INC $06
  Store(handler, 0xC401, 0);                      // latch register 0
  Store(handler, 0xC400, 7);
  Store(handler, 0xC400, 4);
  handler.insert(handler.end(), {0xA5, 0x06, 0x8D, 0x01, 0xC4});  // LDA $06 / STA ORA
  Store(handler, 0xC400, 6);                                      // write it
  Store(handler, 0xC400, 4);
  Store(handler, 0xC40E, 0x40);                    // IER: T1 off
  handler.insert(handler.end(), {0xAD, 0x04, 0xC4, 0x68, 0x40});  // LDA T1CL / PLA / RTI
  std::vector<int> c = {0x58};  // CLI
  Store(c, 0xC403, 0xFF);       // DDRA, DDRB
  Store(c, 0xC402, 0x07);
  Store(c, 0xC40B, 0x00);       // ACR: T1 one-shot
  const int loop = 0x300 + static_cast<int>(c.size());
  // LDX #0 / DEX / BNE (about 1,280 cycles), twice; then T1 armed for a
  // period that grows with the count.
  c.insert(c.end(), {0xA0, 0x02, 0xA2, 0x00, 0xCA, 0xD0, 0xFD, 0x88, 0xD0, 0xF8});
  Store(c, 0xC40E, 0xC0);  // IER: T1 on
  c.insert(c.end(), {0xA5, 0x06, 0x8D, 0x04, 0xC4});  // LDA $06 / STA T1LL
  Store(c, 0xC405, 1);     // T1CH: starts it
  c.insert(c.end(), {0x4C, loop & 0xFF, loop >> 8});
  for (Twin* t : {&every, &owed}) {
    const int index = t->slot.GetMemIndex();
    auto poke = [&](int a, int v) {
      mm.WriteInterpreterMemory(index, a, static_cast<memory::Word>(v));
    };
    for (size_t i = 0; i < lc.size(); ++i) poke(0x300 + static_cast<int>(i), lc[i]);
    t->m.CPU->PC = 0x300;
    for (int i = 0; i < 100 && t->m.CPU->PC != 0x306; ++i) t->m.CPU->FetchExecute();
    ASSERT_EQ(t->m.CPU->PC, 0x306);
    for (size_t i = 0; i < handler.size(); ++i) poke(0xE000 + static_cast<int>(i), handler[i]);
    poke(0xFFFE, 0x00);
    poke(0xFFFF, 0xE0);
    poke(0x06, 0);
    for (size_t i = 0; i < c.size(); ++i) poke(0x300 + static_cast<int>(i), c[i]);
    t->m.CPU->PC = 0x300;
    t->sent.clear();
  }
  StepTwins(*every.m.CPU, *owed.m.CPU, 400000, [] {});
  if (HasFatalFailure()) return;
  EXPECT_GT(mm.ReadInterpreterMemory(0, 0x06) & 0xFF, 50u) << "interrupts taken";
  EXPECT_GT(every.sent.size(), 100u);
  EXPECT_EQ(every.sent, owed.sent);
  auto* a = dynamic_cast<apple2::IOCardMockingBoard*>(every.m.Chip->cards[4].get());
  auto* b = dynamic_cast<apple2::IOCardMockingBoard*>(owed.m.Chip->cards[4].get());
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->State(), b->State());
}


// The Disk II is given its owed cycles, accessed and asked its slack in one
// call on every switch access, and runs its sequencer only then: a program
// reading the latch, sensing write protection, writing and stepping the
// head must see on every instruction what a card whose sequencer runs
// every cycle shows, and both cards must end at the same cycle count, data
// register and disk bits.
TEST(CardClocking, DiskIIOwedCyclesReadAsEveryCycleDoes) {
  struct Twin {
    testing::SlotHandle slot;
    Machine m;
    apple2::IOCardDiskII* card = nullptr;
    Twin(memory::MemoryMap& mm, int index) : slot(&mm, index) {}
    // The motors stop, however the test ends: a spinning drive's speed-up
    // raises the process-wide warp flag, which mutes every speaker.
    ~Twin() {
      if (card != nullptr) card->Reset();
    }
  };
  memory::MemoryMap mm;
  mm.AllocateSlot(1);
  Twin every(mm, 0), owed(mm, 1);
  std::vector<std::uint8_t> sectors(143360);
  for (size_t i = 0; i < sectors.size(); ++i) sectors[i] = static_cast<std::uint8_t>(i * 29 + i / 256);
  // LDA $C0E9 (motor on) / LDA $C0EE (read); then 256 latch reads stored
  // in $10, a write-protect sense, 32 bytes of $FF written (ones only: a
  // run of zeros would read back as the drive's noise), and the head
  // stepped a quarter of the way round the phases each pass.
  const std::vector<int> code = {
      0xAD, 0xE9, 0xC0, 0xAD, 0xEE, 0xC0,              // $0300
      0xAD, 0xEC, 0xC0, 0x10, 0xFB, 0x85, 0x10,        // $0306: LDA $C0EC / BPL / STA $10
      0xE8, 0xD0, 0xF6,                                // INX / BNE $0306
      0xAD, 0xED, 0xC0, 0x85, 0x11,                    // sense
      0xA9, 0xFF, 0x8D, 0xEF, 0xC0, 0xA0, 0x20,        // write mode, Y = 32
      0xA9, 0xFF, 0x8D, 0xED, 0xC0, 0xAD, 0xEC, 0xC0,  // a byte loaded, Q6 low,
      0xEA, 0xEA, 0xEA, 0xEA, 0xEA, 0xEA,              // its bit cells,
      0x88, 0xD0, 0xEF,                                // DEY / BNE
      0xAD, 0xEE, 0xC0, 0xAD, 0xEC, 0xC0,              // back to reading
      0xAD, 0xE3, 0xC0, 0xAD, 0xE0, 0xC0,              // phase 1 on, phase 0 off
      0xEA, 0xEA, 0xAD, 0xE2, 0xC0,                    // phase 1 off
      0x4C, 0x06, 0x03};
  for (Twin* t : {&every, &owed}) {
    auto r = BuildMachine(t->slot, "apple2e-en.yaml");
    ASSERT_TRUE(r) << r.error().message();
    t->m = std::move(*r);
    t->card = dynamic_cast<apple2::IOCardDiskII*>(t->m.Chip->cards[6].get());
    ASSERT_NE(t->card, nullptr);
    ASSERT_TRUE(t->card->InsertHelperBin(0, sectors, "twin.dsk"));
    t->m.CPU->MachineMode = true;
    t->m.CPU->Init();
    for (size_t i = 0; i < code.size(); ++i)
      mm.WriteInterpreterMemory(t->slot.GetMemIndex(), 0x300 + static_cast<int>(i),
                                static_cast<memory::Word>(code[i]));
    t->m.CPU->PC = 0x300;
  }
  every.m.Chip->SetCardSlackLimit(1);
  const auto& a = *every.m.CPU;
  int latchReads = 0;
  StepTwins(*every.m.CPU, *owed.m.CPU, 300000,
            [&] { latchReads += a.PC == 0x30B && (a.A & 0x80) != 0; });
  if (HasFatalFailure()) return;
  EXPECT_GT(latchReads, 1000);
  every.m.Chip->SettleCards();
  owed.m.Chip->SettleCards();
  EXPECT_EQ(every.card->CurrentCycles(), owed.card->CurrentCycles());
  for (int r : {apple2::IOCardDiskII::kDataRegister, apple2::IOCardDiskII::kState,
                apple2::IOCardDiskII::kClock})
    EXPECT_EQ(every.card->Register(r), owed.card->Register(r)) << r;
  EXPECT_EQ(every.card->Drive(0).QuarterTrack(), owed.card->Drive(0).QuarterTrack());
  auto& disk = *owed.card->Drive(0).Disk;
  EXPECT_TRUE(disk.IsModified());
  EXPECT_EQ(every.card->Drive(0).Disk->GetData()->ByteSlice(0, disk.GetSize()),
            disk.GetData()->ByteSlice(0, disk.GetSize()));
}

// The idle serial card's status, polled: while the card would only count,
// the chip may answer a repeated read itself (the card offers it). Each
// read through the chip must give what the card's register holds once the
// card is settled, while a byte goes out and after: a write to the card,
// the count at which it must be settled and every settle end the offer.
// Input the modem echoes arrives from its own task, so only the transmit
// and line bits are compared.
TEST(CardClocking, PolledSerialStatusIsTheSettledCards) {
  settings::SerialMode[0] = apple2::kSerialModeModem;
  CardRig rig("apple2e-en.yaml");
  auto* ssc = dynamic_cast<apple2::IOCardSSC*>(rig.m.Chip->cards[2].get());
  ASSERT_NE(ssc, nullptr);
  apple2::Apple2IOChip& chip = *rig.m.Chip;
  constexpr int kLine = common::kStatusTxEmpty | common::kStatusDCD | common::kStatusDSR;
  auto viaChip = [&chip] { return static_cast<int>(chip.RelativeRead(0xA9) & 0xFF); };
  auto settled = [&chip, ssc] {
    chip.SettleCard(*ssc);
    memory::Word v = 0;
    ssc->HandleIO(9, &v, apple2::IOT_READ);
    return static_cast<int>(v & 0xFF);
  };
  // A loop that leaves the card alone: JMP $0300.
  rig.Poke(0x300, 0x4C);
  rig.Poke(0x301, 0x00);
  rig.Poke(0x302, 0x03);
  rig.m.CPU->PC = 0x300;
  chip.RelativeWrite(0xAB, 0x1E);  // 9600 baud, 8 bits, one stop bit
  chip.RelativeWrite(0xAA, 0x0B);  // DTR, no interrupts, no parity
  for (int byte = 0; byte < 3; ++byte) {
    SCOPED_TRACE(byte);
    int polls = 0;
    while ((viaChip() & common::kStatusTxEmpty) == 0 && polls < 5000) {
      rig.Run(3);
      ++polls;
    }
    ASSERT_NE(viaChip() & common::kStatusTxEmpty, 0);
    chip.RelativeWrite(0xA8, 'A' + byte);
    // Two reads in a row (the second may be the chip's own) between
    // settles, at every few cycles of the character time and past it.
    bool emptied = false;
    for (int step = 0; step < 800; ++step) {
      rig.Run(step % 7);
      const int first = viaChip();
      const int second = viaChip();
      EXPECT_EQ(second, first) << "step " << step;
      if (step % 3 == 0) {
        ASSERT_EQ(second & kLine, settled() & kLine) << "step " << step;
      }
      emptied = emptied || (second & common::kStatusTxEmpty) != 0;
    }
    EXPECT_TRUE(emptied);
  }
  settings::SerialMode[0] = 0;
}

}  // namespace
}  // namespace ambrel::hardware
