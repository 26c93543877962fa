#include "presentation/slotstate/slotstate.h"

#include <gtest/gtest.h>

#include "core/hardware/apple2helpers/cpu.h"
#include "core/hardware/cpu/mos6502/core6502.h"
#include "core/hardware/cpu/mos6502/pending_locks.h"
#include "core/interpreter/interpreter_test.h"
#include "core/interpreter/runtime_cells.h"
#include "core/memory/softregisters.h"
#include "core/types/layerspecmm.h"
#include "utils/text.h"

namespace ambrel::slotstate {
namespace {

using interpreter::testing::Slot;

std::vector<std::uint8_t> Bytes(const std::string& s) { return {s.begin(), s.end()}; }

// A section file from lines given with their indentation.
std::string File(std::initializer_list<const char*> lines, const char* eol = "\n") {
  std::string out;
  for (const char* l : lines) out += std::string(l) + eol;
  return out;
}

std::string Color(int n, int r, int g, int b) {
  return utils::Join({fmt::Sprintf("      color%d", n), "        rgba", fmt::Sprintf("          %d", r),
                      fmt::Sprintf("          %d", g), fmt::Sprintf("          %d", b), "          255",
                      "        offset", "          0", "        depth", "          0"},
                     "\n") + "\n";
}

// Every task the state sends, answered by the machine unless it is the
// one made to fail.
struct Sender {
  explicit Sender(Slot* slot, std::string fail = "") : s(slot), failing(std::move(fail)) {}
  Slot* s;
  std::string failing;
  std::vector<std::string> sent;
  TaskSender Fn() {
    return [this](const std::string& action, const std::vector<std::any>& args) -> std::pair<std::any, Error> {
      sent.push_back(action);
      if (action == failing) return {std::any(), Error("refused")};
      return interpreter::testing::Request(*s->vm, action, args);
    };
  }
};

TEST(SlotState, PaletteColoursReplaceOnlyTheEntriesTheFileHas) {
  for (const char* eol : {"\n", "\r\n"}) {
    SCOPED_TRACE(eol[0] == '\r' ? "CR LF" : "LF");
    Slot s;
    Sender send{&s};
    types::LayerSpecMapped* hgr = s.E().GetGFXLayerByID("HGR1");
    ASSERT_NE(hgr, nullptr);
    types::VideoPalette before;
    before.Items.resize(8, types::VideoColor{1, 2, 3, 255, 0, 0});
    for (const char* id : {"HGR1", "HGR2"}) {
      s.E().GetGFXLayerByID(id)->SetPaletteSize(8);
      s.E().GetGFXLayerByID(id)->SetPalette(before);
    }
    std::string text = File({"init", "  video", "    hgrpalette", "      size", "        4"});
    for (int n = 0; n < 4; ++n) text += Color(n, n == 1 ? 255 : 0, 0, 0);
    text = utils::ReplaceAll(text, "\n", eol);
    Presentation p;
    p.LoadBytes("palette", Bytes(text));
    ASSERT_FALSE(Apply(p, "init", s.E(), send.Fn()));
    for (const char* id : {"HGR1", "HGR2"}) {
      const auto pal = s.E().GetGFXLayerByID(id)->GetPalette();
      ASSERT_GE(pal.Size(), 4) << id;
      EXPECT_EQ(pal.Items[1], (types::VideoColor{255, 0, 0, 255, 0, 0})) << id;
    }
    const auto pal = hgr->GetPalette();
    ASSERT_EQ(pal.Size(), 8);
    EXPECT_EQ(pal.Items[0], (types::VideoColor{0, 0, 0, 255, 0, 0}));
    EXPECT_EQ(pal.Items[5], (types::VideoColor{1, 2, 3, 255, 0, 0})) << "colours past the file's are kept";
  }
}

TEST(SlotState, MemoryLockHoldsAnAddressAgainstAProgram) {
  Slot s;
  Sender send{&s};
  Presentation p;
  p.LoadBytes("hardware", Bytes(File({"init", "  memory", "    locks", "      lock0", "        address",
                                      "          768", "        value", "          42", "      lock1",
                                      "        address", "          70000", "        value", "          1"},
                                     "\r\n")));
  ASSERT_FALSE(Apply(p, "init", s.E(), send.Fn()));
  EXPECT_EQ(mos6502::PendingMemoryLocks::Get(2), (mos6502::PendingMemoryLocks::Table{{768, 42}}));
  // The lock takes hold once the value is stored, then holds:
  // LDA #42; STA $0300; LDA #0; STA $0300; JMP $080A
  const int code[] = {0xA9, 42, 0x8D, 0x00, 0x03, 0xA9, 0x00, 0x8D, 0x00, 0x03, 0x4C, 0x0A, 0x08};
  for (int i = 0; i < 13; ++i) s.mm.WriteInterpreterMemory(2, 0x800 + i, static_cast<std::uint64_t>(code[i]));
  s.E().SetState(types::EntityState::kStopped);
  s.E().Start6502(0x800, 0, 0, 0, 0, 0x1FF);
  mos6502::Core6502* c = apple2helpers::GetCPU(s.E());
  for (int i = 0; i < 5 && c->PC != 0x80A; ++i) s.E().DoCycles6502();
  c->SetHalted(true);
  EXPECT_EQ(c->PC, 0x80A) << "the program ran its stores";
  EXPECT_EQ(s.mm.ReadInterpreterMemory(2, 0x300), 42u);
  mos6502::PendingMemoryLocks::Set(2, {});
}

TEST(SlotState, BadValuesAreSkippedOrClampedNeverUsed) {
  Slot s;
  Sender send{&s};
  s.mm.IntSetHGRRender(2, 2);
  s.mm.IntSetVideoTint(2, 0);
  interpreter::PasteSpeed = 10;
  Presentation p;
  p.LoadBytes("video", Bytes(File({"init", "  video", "    hgrmode", "      abc", "    grmode", "      9",
                                   "    tintmode", "      3", "    font", "      99"})));
  p.LoadBytes("palette", Bytes(File({"init", "  video", "    hgrpalette", "      size", "        100000"})));
  p.LoadBytes("audio", Bytes(File({"init", "  speaker", "    volume", "      7"})));
  p.LoadBytes("input", Bytes(File({"init", "  joystick", "    axis0", "      99", "  paste", "    cps", "      0"})));
  const auto palette = s.E().GetGFXLayerByID("HGR1")->GetPalette();
  ASSERT_FALSE(Apply(p, "init", s.E(), send.Fn()));
  EXPECT_EQ(s.mm.ReadGlobal(2, memory::OHGRRender), 2u) << "unparsable";
  EXPECT_EQ(s.mm.ReadGlobal(2, memory::OGRRender), 0u) << "out of range";
  EXPECT_EQ(s.mm.ReadGlobal(2, memory::OVideoTint), 3u);
  EXPECT_EQ(s.E().GetGFXLayerByID("HGR1")->GetPalette().Size(), palette.Size());
  EXPECT_EQ(settings::SpeakerVolume[2].load(), 1.0);
  EXPECT_EQ(interpreter::PasteSpeed.load(), 10);
  for (const auto& a : send.sent) EXPECT_NE(a, "vm.input.setjoystickaxis0");
}

TEST(SlotState, ARefusedTaskEndsItsSection) {
  Slot s;
  Presentation p;
  p.LoadBytes("input", Bytes(File({"init", "  mouse", "    1", "  joystick", "    axis0", "      1",
                                   "  uppercase", "    1"})));
  p.LoadBytes("hardware", Bytes(File({"init", "  apple2", "    disk", "      nowarp", "        1",
                                      "  liverecording", "    1", "  memory", "    locks", "      lock0",
                                      "        address", "          768", "        value", "          1"})));
  mos6502::PendingMemoryLocks::Set(2, {{900, 9}});
  Sender send{&s, "vm.input.setmousemode"};
  ASSERT_FALSE(Apply(p, "init", s.E(), send.Fn()));
  auto has = [&](const std::string& a) {
    return std::find(send.sent.begin(), send.sent.end(), a) != send.sent.end();
  };
  EXPECT_FALSE(has("vm.input.setjoystickaxis0"));
  EXPECT_FALSE(has("vm.input.setuppercaseonly"));
  EXPECT_TRUE(has("vm.hardware.setliverecording"));
  EXPECT_EQ(mos6502::PendingMemoryLocks::Get(2), (mos6502::PendingMemoryLocks::Table{{768, 1}}));

  Sender hw{&s, "vm.hardware.setdisablewarp"};
  ASSERT_FALSE(Apply(p, "init", s.E(), hw.Fn()));
  EXPECT_FALSE(std::find(hw.sent.begin(), hw.sent.end(), "vm.hardware.setliverecording") != hw.sent.end());
  mos6502::PendingMemoryLocks::Set(2, {});
  interpreter::LiveRecording = false;
}

TEST(SlotState, ASavedStateAppliesToAnotherSlot) {
  Slot a(2), b(3);
  types::VideoPalette pal;
  pal.Items = {{10, 20, 30, 255, 0, 0}, {40, 50, 60, 255, -3, 7}};
  a.E().GetGFXLayerByID("HGR1")->SetPaletteSize(2);
  a.E().GetGFXLayerByID("HGR1")->SetPalette(pal);
  b.E().GetGFXLayerByID("HGR1")->SetPaletteSize(2);
  a.mm.IntSetHGRRender(2, 4);
  a.mm.SetBGColor(2, 1, 2, 3, 4);
  Presentation saved = NewPresentationState(a.E(), "/local/settings/01_test");
  Presentation loaded;
  for (const auto& [section, graph] : saved.G) loaded.LoadBytes(section, saved.GetBytes(section));
  Sender send{&b};
  ASSERT_FALSE(Apply(loaded, "init", b.E(), send.Fn()));
  EXPECT_EQ(b.E().GetGFXLayerByID("HGR1")->GetPalette().Items, pal.Items);
  EXPECT_EQ(b.mm.ReadGlobal(3, memory::OHGRRender), 4u);
  EXPECT_EQ(b.mm.GetBGColor(3), (std::array<int, 4>{1, 2, 3, 4}));
  EXPECT_EQ(*loaded.ReadInt("video", "init.video.hgrmode"), 4);
}

}  // namespace
}  // namespace ambrel::slotstate
