// Peripheral cards in a machine built from the shipped profile, driven by
// 6502 code as a program would drive them.
#include <gtest/gtest.h>

#include <bit>
#include <map>
#include <vector>

#include "core/hardware/apple2/iochip.h"
#include "core/hardware/apple2/mockingboard.h"
#include "core/hardware/testrig_test.h"

namespace ambrel::hardware {
namespace {

// The rig's slot handle with the voice-port table the machine builder fills.
class VoicedSlot : public testing::SlotHandle {
 public:
  using SlotHandle::SlotHandle;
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
    mm->SetRestOpCallback(0, [this](int, int port, std::uint64_t cmd, std::uint64_t v) {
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
  EXPECT_EQ(card->PSG(1).regValues[7], 255);
}

TEST(Mockingboard, FreeRunningTimerInterruptsEveryHundredAndOneCycles) {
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
  rig.Run(101000);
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

}  // namespace
}  // namespace ambrel::hardware
