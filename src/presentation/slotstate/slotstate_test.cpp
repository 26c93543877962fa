/*
 * Runs Apply and NewPresentationState against a test machine and checks what they leave behind.
 * Section texts are built as indented lines, loaded into a Presentation and applied through a
 * Sender that records each task, and the results are then read from slot memory, layers, the CPU
 * and the settings cells. Delayed work goes to a HeldTimer, so a test decides when it runs; one
 * test uses the real process timer instead. Many cells outlive a single test, so tests set a known
 * value first and put shared settings back at the end. A Slot made without a number is slot 2.
 */
#include "presentation/slotstate/slotstate.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>

#include "core/hardware/apple2helpers/cpu.h"
#include "core/hardware/cpu/mos6502/core6502.h"
#include "core/hardware/cpu/mos6502/pending_locks.h"
#include "core/hires/hgr.h"
#include "core/hires/shr.h"
#include "core/memory/display_view.h"
#include "core/memory/video_view.h"
#include "core/settings/render_switches.h"
#include "core/interpreter/interpreter_test.h"
#include "core/interpreter/runtime_cells.h"
#include "core/memory/softregisters.h"
#include "core/settings/render_switches.h"
#include "core/types/layerspecmm.h"
#include "core/types/ocamera.h"
#include "core/types/slotmemory.h"
#include "utils/text.h"

namespace ambrel::slotstate {
namespace {

using interpreter::testing::Slot;

std::vector<std::uint8_t> Bytes(const std::string& s) { return {s.begin(), s.end()}; }

// A section file from lines given with their indentation.
std::string File(std::initializer_list<const char*> lines, const char* eol = "\n") {
  // Indentation carries the nesting: "init", "  video", "    hgrmode", "      4" is the value 4
  // under the key init.video.hgrmode. The section name is not in the text; it is the first
  // argument of LoadBytes.
  std::string out;
  for (const char* l : lines) out += std::string(l) + eol;
  return out;
}

// One palette entry, indented to sit beneath a palette key such as "hgrpalette", so it is appended
// after that key's size. Color(1, 255, 0, 0) reads back as {255, 0, 0, 255, 0, 0}: red, green,
// blue, alpha, offset, depth. Join only puts breaks between lines, so the last one is added here
// to let the next entry start on its own line.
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
  // Borrowed: the slot must outlive the sender.
  Slot* s;
  std::string failing;
  // Action names in the order sent, including a refused one, so a test can tell "sent and refused"
  // from "never sent".
  std::vector<std::string> sent;
  std::vector<std::string> fonts;  // the slot host's font task, answered here
  // The returned function holds `this`, so the Sender must stay in place for as long as the
  // function may be called.
  TaskSender Fn() {
    return [this](const std::string& action, const std::vector<std::any>& args) -> std::pair<std::any, Error> {
      sent.push_back(action);
      // The refusal comes before the font branch, so a font task made to fail leaves nothing in
      // `fonts`.
      if (action == failing) return {std::any(), Error("refused")};
      if (action == "vm.hud.loadfont") {
        fonts.push_back(std::any_cast<std::string>(args.at(0)));
        return {fonts.back(), Error()};
      }
      return interpreter::testing::Request(*s->vm, action, args);
    };
  }
};

// A timer that keeps its work until the test runs it.
struct HeldTimer : Timer {
  // Kept in the order After was called, not by deadline; the delay is stored only to be checked.
  std::vector<std::pair<std::chrono::milliseconds, std::function<void()>>> held;
  void After(std::chrono::milliseconds delay, std::function<void()> work) override {
    held.emplace_back(delay, std::move(work));
  }
};

// Runs a piece of held work that may send tasks to the slot's machine,
// serving the machine's inbox meanwhile as its loop would.
void RunServing(Slot& s, const std::function<void()>& work) {
  // The work waits for replies from the machine, so it gets a thread of its own while this one
  // plays the machine's loop. Run on this thread, it would wait for an inbox that nobody serves.
  auto done = std::async(std::launch::async, work);
  while (done.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready) s.vm->ExecutePendingTasks();
  // Rethrows here whatever the work threw, so a failure inside it is not lost.
  done.get();
}

// Both line endings must give the same palette, and the one "hgrpalette" key must reach both
// hi-res layers.
TEST(SlotState, PaletteColoursReplaceOnlyTheEntriesTheFileHas) {
  for (const char* eol : {"\n", "\r\n"}) {
    SCOPED_TRACE(eol[0] == '\r' ? "CR LF" : "LF");
    Slot s;
    Sender send{&s};
    types::LayerSpecMapped* hgr = s.E().GetGFXLayerByID("HGR1");
    ASSERT_NE(hgr, nullptr);
    types::VideoPalette before;
    // Eight equal colours that the file does not contain, so an entry that was left alone can be
    // told from one that was written.
    before.Items.resize(8, types::VideoColor{1, 2, 3, 255, 0, 0});
    for (const char* id : {"HGR1", "HGR2"}) {
      s.E().GetGFXLayerByID(id)->SetPaletteSize(8);
      s.E().GetGFXLayerByID(id)->SetPalette(before);
    }
    std::string text = File({"init", "  video", "    hgrpalette", "      size", "        4"});
    // Colour 1 is red and colours 0, 2 and 3 are black; entries 4 to 7 are absent from the file.
    for (int n = 0; n < 4; ++n) text += Color(n, n == 1 ? 255 : 0, 0, 0);
    // Converted only after the whole text is assembled, because Color always writes plain line
    // feeds.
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
    // A row of colour-1 bytes decodes to colour-1 dots, which now show red.
    std::vector<std::uint64_t> row(40);
    // Forty bytes of seven dots make the 280 dots of a line. Seven is odd, so a two-dot colour
    // pattern changes phase from one byte to the next, and even and odd columns need different
    // bytes for the same colour.
    for (std::size_t i = 0; i < row.size(); ++i) row[i] = hires::HGRColorBytes[i % 2 == 0 ? 1 : 9];
    std::array<std::uint32_t, 280> dots{};
    hires::DecodeHiresLine(row, false, dots.data());
    // Checks every second dot and leaves eight dots at each edge out of the comparison.
    for (int x = 8; x < 272; x += 2) {
      ASSERT_EQ(dots[static_cast<std::size_t>(x)], 1u) << x;
      EXPECT_EQ(pal.Items[dots[static_cast<std::size_t>(x)]], (types::VideoColor{255, 0, 0, 255, 0, 0}));
    }
    // The file says size 4, yet the layer keeps its eight entries: the size limits what is read
    // and does not shrink the palette.
    ASSERT_EQ(pal.Size(), 8);
    EXPECT_EQ(pal.Items[0], (types::VideoColor{0, 0, 0, 255, 0, 0}));
    EXPECT_EQ(pal.Items[5], (types::VideoColor{1, 2, 3, 255, 0, 0})) << "colours past the file's are kept";
  }
}

TEST(SlotState, MemoryLockHoldsAnAddressAgainstAProgram) {
  Slot s;
  Sender send{&s};
  Presentation p;
  // lock0 names address 768, which is $0300. lock1 names 70000, beyond the 65536 addresses a 6502
  // can reach, so it must be dropped without taking lock0 with it.
  p.LoadBytes("hardware", Bytes(File({"init", "  memory", "    locks", "      lock0", "        address",
                                      "          768", "        value", "          42", "      lock1",
                                      "        address", "          70000", "        value", "          1"},
                                     "\r\n")));
  ASSERT_FALSE(Apply(p, "init", s.E(), send.Fn()));
  EXPECT_EQ(mos6502::PendingMemoryLocks::Get(2), (mos6502::PendingMemoryLocks::Table{{768, 42}}));
  // The lock takes hold once the value is stored, then holds:
  // LDA #42; STA $0300; LDA #0; STA $0300; JMP $080A
  const int code[] = {0xA9, 42, 0x8D, 0x00, 0x03, 0xA9, 0x00, 0x8D, 0x00, 0x03, 0x4C, 0x0A, 0x08};
  // The 13 bytes fill $0800 to $080C. The last instruction sits at $080A and jumps to itself, so a
  // program counter resting there means both stores have been carried out.
  for (int i = 0; i < 13; ++i) s.mm.WriteInterpreterMemory(2, 0x800 + i, static_cast<std::uint64_t>(code[i]));
  s.E().SetState(types::EntityState::kStopped);
  s.E().Start6502(0x800, 0, 0, 0, 0, 0x1FF);
  mos6502::Core6502* c = apple2helpers::GetCPU(s.E());
  // The limit of five rounds keeps a program that never reaches its end loop from hanging the
  // test; the check on PC below then reports it.
  for (int i = 0; i < 5 && c->PC != 0x80A; ++i) s.E().DoCycles6502();
  c->SetHalted(true);
  EXPECT_EQ(c->PC, 0x80A) << "the program ran its stores";
  // The first store wrote 42 and the second tried to write 0, so 42 shows that the lock turned the
  // second one away.
  EXPECT_EQ(s.mm.ReadInterpreterMemory(2, 0x300), 42u);
  // The lock table is kept outside the slot and would otherwise reach later tests that use slot 2.
  mos6502::PendingMemoryLocks::Set(2, {});
}

TEST(SlotState, BadValuesAreSkippedOrClampedNeverUsed) {
  Slot s;
  Sender send{&s};
  // Starting values that differ from what a wrong fallback would leave: mode 2 must survive "abc",
  // and speed 10 must survive a cps of 0.
  memory::VideoView(s.mm).IntSetHGRRender(2, 2);
  memory::DisplayView(s.mm).IntSetVideoTint(2, 0);
  interpreter::PasteSpeed = 10;
  Presentation p;
  // Bad keys surround a good one: tintmode 3 is valid and must still arrive, which shows that a
  // skipped key does not end its section.
  p.LoadBytes("video", Bytes(File({"init", "  video", "    hgrmode", "      abc", "    grmode", "      9",
                                   "    tintmode", "      3", "    font", "      99"})));
  p.LoadBytes("palette", Bytes(File({"init", "  video", "    hgrpalette", "      size", "        100000"})));
  // Volume is clamped, not refused: 7 becomes 1.0, the top of its range.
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
  // An axis index of 99 is stopped before sending; the machine is not left to refuse it.
  for (const auto& a : send.sent) EXPECT_NE(a, "vm.input.setjoystickaxis0");
}

TEST(SlotState, ARefusedTaskEndsItsSection) {
  Slot s;
  Presentation p;
  // The mouse task is sent before the joystick and upper-case ones, so refusing it must suppress
  // both.
  p.LoadBytes("input", Bytes(File({"init", "  mouse", "    1", "  joystick", "    axis0", "      1",
                                   "  uppercase", "    1"})));
  p.LoadBytes("hardware", Bytes(File({"init", "  apple2", "    disk", "      nowarp", "        1",
                                      "  liverecording", "    1", "  memory", "    locks", "      lock0",
                                      "        address", "          768", "        value", "          1"})));
  // An older lock at another address. Finding only {768, 1} afterwards shows that applying
  // replaces the slot's table and does not merge into it.
  mos6502::PendingMemoryLocks::Set(2, {{900, 9}});
  Sender send{&s, "vm.input.setmousemode"};
  ASSERT_FALSE(Apply(p, "init", s.E(), send.Fn()));
  auto has = [&](const std::string& a) {
    return std::find(send.sent.begin(), send.sent.end(), a) != send.sent.end();
  };
  EXPECT_FALSE(has("vm.input.setjoystickaxis0"));
  EXPECT_FALSE(has("vm.input.setuppercaseonly"));
  // The refusal ended the input section only; the hardware section still runs to its end.
  EXPECT_TRUE(has("vm.hardware.setliverecording"));
  EXPECT_EQ(mos6502::PendingMemoryLocks::Get(2), (mos6502::PendingMemoryLocks::Table{{768, 1}}));

  // Now the refusal falls inside the hardware section: the warp task precedes live recording,
  // which therefore must not be sent.
  Sender hw{&s, "vm.hardware.setdisablewarp"};
  ASSERT_FALSE(Apply(p, "init", s.E(), hw.Fn()));
  EXPECT_FALSE(std::find(hw.sent.begin(), hw.sent.end(), "vm.hardware.setliverecording") != hw.sent.end());
  mos6502::PendingMemoryLocks::Set(2, {});
  interpreter::LiveRecording = false;
}

TEST(SlotState, ASavedStateAppliesToAnotherSlot) {
  Slot a(2), b(3);
  types::VideoPalette pal;
  // The second colour has a negative offset and a non-zero depth, so the round trip also covers
  // the sign and the fields beyond rgba.
  pal.Items = {{10, 20, 30, 255, 0, 0}, {40, 50, 60, 255, -3, 7}};
  a.E().GetGFXLayerByID("HGR1")->SetPaletteSize(2);
  a.E().GetGFXLayerByID("HGR1")->SetPalette(pal);
  // Applying keeps entries past the file's, so the target needs the same size of two for the whole
  // palettes to compare equal.
  b.E().GetGFXLayerByID("HGR1")->SetPaletteSize(2);
  memory::VideoView(a.mm).IntSetHGRRender(2, 4);
  memory::DisplayView(a.mm).SetBGColor(2, 1, 2, 3, 4);
  // The two slots start with different values, so a value carried across would show: slot 3 must
  // still hold 1 at the end.
  settings::DHGRColorOption[2] = 2;
  settings::DHGRColorOption[3] = 1;
  Presentation saved = NewPresentationState(a.E(), "/local/settings/01_test");
  // The high-bit mode is saved under a key that applying does not read.
  EXPECT_EQ(*saved.ReadInt("video", "init.video.dhgrenhanced"), 2);
  EXPECT_FALSE(saved.ReadString("video", "init.video.dhgrhighbit"));
  Presentation loaded;
  // Goes through the written bytes instead of copying the graph, so both the writer and the parser
  // are exercised.
  for (const auto& [section, graph] : saved.G) loaded.LoadBytes(section, saved.GetBytes(section));
  Sender send{&b};
  ASSERT_FALSE(Apply(loaded, "init", b.E(), send.Fn()));
  EXPECT_EQ(b.E().GetGFXLayerByID("HGR1")->GetPalette().Items, pal.Items);
  EXPECT_EQ(b.mm.ReadGlobal(3, memory::OHGRRender), 4u);
  EXPECT_EQ(memory::DisplayView(b.mm).GetBGColor(3), (std::array<int, 4>{1, 2, 3, 4}));
  EXPECT_EQ(*loaded.ReadInt("video", "init.video.hgrmode"), 4);
  EXPECT_EQ(settings::DHGRColorOption[3].load(), 1);
  settings::DHGRColorOption[2] = 0;
  settings::DHGRColorOption[3] = 0;
}

TEST(SlotStateTimers, PasteAndCPUSpeedWaitForTheSlotOfThatTime) {
  // Only a speed that parses and is above zero is put on the timer; 0, -3 and "fast" leave the
  // paste as the sole held work.
  struct Case {
    const char* speed;
    bool cpuTimer;
  } cases[] = {{"2.5", true}, {"0", false}, {"-3", false}, {"fast", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.speed);
    Slot s;
    Sender send{&s};
    HeldTimer timer;
    // The lookup below captures this variable by reference, so changing it later changes which
    // interpreter the delayed work finds.
    interfaces::ProcessorHost* target = &s.E();
    Presentation p;
    // In the file the text is quoted, with backslashes before the inner quotes. What gets typed is
    // RUN "HELLO" followed by a carriage return.
    p.LoadBytes("input", Bytes(File({"init", "  keyboard", "    paste", "      \"RUN \\\"HELLO\\\"\"", "    delayms",
                                     "      250"})));
    p.LoadBytes("hardware", Bytes(File({"init", "  cpu", "    speed", (std::string("      ") + c.speed).c_str()})));
    apple2helpers::GetCPU(s.E())->Warp = 1;
    ASSERT_FALSE(Apply(p, "init", s.E(), send.Fn(), {&timer, [&](int slot) { return slot == 2 ? target : nullptr; }}));
    EXPECT_TRUE(s.E().GetPasteBuffer().Runes.empty()) << "nothing is typed before the delay";
    ASSERT_EQ(timer.held.size(), c.cpuTimer ? 2u : 1u);
    EXPECT_EQ(timer.held[0].first, std::chrono::milliseconds(250));
    // The paste runs directly on the test's thread, with nobody serving the inbox; the CPU speed
    // work further down needs RunServing.
    timer.held[0].second();
    EXPECT_EQ(s.E().GetPasteBuffer().String(), "RUN \"HELLO\"\r");
    if (!c.cpuTimer) continue;
    EXPECT_EQ(timer.held[1].first, kCPUSpeedDelay);
    // The speed is still the 1 set before Apply, so 2.5 can only come from the held work.
    EXPECT_EQ(apple2helpers::GetCPU(s.E())->Warp, 1.0);
    RunServing(s, timer.held[1].second);
    EXPECT_EQ(apple2helpers::GetCPU(s.E())->Warp, 2.5);
    // A slot that has no machine by then gets nothing, and nothing fails.
    target = nullptr;
    // Called without serving the inbox: with no interpreter found, the work must return without
    // waiting for a reply.
    timer.held[1].second();
  }
}

TEST(SlotStateTimers, TheProcessTimerRunsWorkInDeadlineOrderOnItsOwnTask) {
  std::mutex mu;
  std::condition_variable cv;
  std::vector<int> ran;
  std::vector<std::thread::id> threads;
  const auto work = [&](int n) {
    // `n` is copied because the call that made it has returned by the time the work runs; the rest
    // is by reference and lives until the wait below has seen all three.
    return [&, n] {
      std::lock_guard l(mu);
      ran.push_back(n);
      threads.push_back(std::this_thread::get_id());
      cv.notify_all();
    };
  };
  // Handed over as 3, 1, 2 with delays of 40, 0 and 10 ms, so running in order of arrival would
  // give a different result.
  ProcessTimer().After(std::chrono::milliseconds(40), work(3));
  ProcessTimer().After(std::chrono::milliseconds(0), work(1));
  ProcessTimer().After(std::chrono::milliseconds(10), work(2));
  // Due before work 3, so seeing 3 run shows that an exception in one piece of work does not stop
  // the timer.
  ProcessTimer().After(std::chrono::milliseconds(10), [] { throw std::runtime_error("work that fails"); });
  std::unique_lock l(mu);
  // The condition is checked before waiting, so work that finished earlier is not missed. Ten
  // seconds is only the limit for giving up.
  ASSERT_TRUE(cv.wait_for(l, std::chrono::seconds(10), [&] { return ran.size() == 3; }));
  EXPECT_EQ(ran, (std::vector<int>{1, 2, 3}));
  for (auto id : threads) EXPECT_NE(id, std::this_thread::get_id());
}

TEST(SlotState, RenderAndWindowSwitchesFollowTheFile) {
  Slot s;
  Sender send{&s};
  // All three start on, since only then can an absent key be seen to turn them off.
  settings::HGRNTSC[2] = true;
  settings::HGRVertBlend[2] = true;
  settings::UnifiedRender[2] = true;
  // Cleared so that the dirty flag found after Apply must have been set by it.
  s.E().GetGFXLayerByID("HGR1")->SetDirty(false);
  // Absent, the three slot switches go off.
  Presentation none;
  none.LoadBytes("video", Bytes(File({"init", "  video", "    tintmode", "      1"})));
  ASSERT_FALSE(Apply(none, "init", s.E(), send.Fn()));
  EXPECT_FALSE(settings::HGRNTSC[2].load());
  EXPECT_FALSE(settings::HGRVertBlend[2].load());
  EXPECT_FALSE(settings::UnifiedRender[2].load());
  EXPECT_TRUE(s.E().GetGFXLayerByID("HGR1")->GetDirty()) << "the hi-res layers are rebuilt";

  Presentation p;
  // "unified", "highcontrast" and "menuhover" stand directly under "init", beside "video",
  // although they belong to the video section's file.
  p.LoadBytes("video", Bytes(File({"init", "  video", "    hgrntsc", "      1", "    vertblend", "      1",
                                   "    scanline", "      1.5", "    scanlinedisable", "      1", "  unified",
                                   "    1", "  highcontrast", "    1", "  menuhover", "    1"})));
  interpreter::PasteWarp = false;
  p.LoadBytes("input", Bytes(File({"init", "  paste", "    warp", "      1"})));
  p.LoadBytes("audio", Bytes(File({"init", "  recording", "    noaudio", "      1"})));
  ASSERT_FALSE(Apply(p, "init", s.E(), send.Fn()));
  EXPECT_TRUE(settings::HGRNTSC[2].load());
  EXPECT_TRUE(settings::HGRVertBlend[2].load());
  EXPECT_TRUE(settings::UnifiedRender[2].load());
  EXPECT_EQ(settings::ScanLineIntensity.load(), 1.0) << "clamped";
  EXPECT_TRUE(settings::ScanLinesDisabled.load());
  EXPECT_TRUE(settings::HighContrast.load());
  EXPECT_TRUE(settings::MenuHover.load());
  EXPECT_TRUE(interpreter::PasteWarp.load());
  EXPECT_TRUE(interpreter::RecordWithoutAudio[2].load());

  // Only the first window key counts, and the command line's flag wins.
  const auto window = [&](const char* value, bool flag) {
    // Applies a state holding just the full-screen key, with the command line's flag set as given.
    Presentation w;
    w.LoadBytes("video", Bytes(File({"init", "  video", "    fullscreen", value})));
    settings::FullscreenFlag = flag;
    ASSERT_FALSE(Apply(w, "init", s.E(), send.Fn()));
  };
  // Cleared, this makes the next window key count as the first one.
  settings::WindowKeyApplied = false;
  settings::Windowed = true;
  // The flag wins, so Windowed stays true, but the key is still used up: the next call, without
  // the flag, changes nothing either. Only after the mark is cleared again does the same key turn
  // Windowed off.
  window("      1", true);
  EXPECT_TRUE(settings::Windowed.load());
  window("      1", false);
  EXPECT_TRUE(settings::Windowed.load()) << "a later file's key is passed over";
  settings::WindowKeyApplied = false;
  window("      1", false);
  EXPECT_FALSE(settings::Windowed.load());

  for (auto* c : {&settings::HGRNTSC[2], &settings::HGRVertBlend[2], &settings::UnifiedRender[2]}) *c = false;
  settings::ScanLinesDisabled = false;
  settings::HighContrast = false;
  settings::MenuHover = false;
  settings::ScanLineIntensity = 0.88;
  settings::Windowed = true;
  settings::WindowKeyApplied = false;
  interpreter::PasteWarp = true;
  interpreter::RecordWithoutAudio[2] = false;
}

TEST(SlotState, SlotZeroFirstStateSetsTheDefaultsOfNewSlots) {
  Slot s(0);
  Sender send{&s};
  // Marks slot 0 as not yet having had a state; that is the condition for its modes to become the
  // defaults as well.
  settings::FreshSlot[0] = true;
  const int hgr = settings::DefaultHGRRender.load(), gr = settings::DefaultGRRender.load();
  const auto tint = settings::DefaultVideoTint.load();
  Presentation p;
  p.LoadBytes("video", Bytes(File({"init", "  video", "    hgrmode", "      4", "    grmode", "      3",
                                   "    tintmode", "      2", "  unified", "    1"})));
  ASSERT_FALSE(Apply(p, "init", s.E(), send.Fn()));
  EXPECT_EQ(settings::DefaultHGRRender.load(), 4);
  EXPECT_EQ(settings::DefaultGRRender.load(), 3);
  EXPECT_EQ(settings::DefaultVideoTint.load(), 2u);
  // For slot 0's first state the "unified" key reaches this process-wide switch too.
  EXPECT_TRUE(settings::CycleAccurateVideo.load());
  EXPECT_FALSE(settings::FreshSlot[0].load()) << "the slot has had its state";
  // Later states change the slot only.
  Presentation later;
  later.LoadBytes("video", Bytes(File({"init", "  video", "    hgrmode", "      5"})));
  ASSERT_FALSE(Apply(later, "init", s.E(), send.Fn()));
  // With the fresh mark gone, mode 5 reaches the slot while the default stays at the 4 from the
  // first state.
  EXPECT_EQ(s.mm.ReadGlobal(0, memory::OHGRRender), 5u);
  EXPECT_EQ(settings::DefaultHGRRender.load(), 4);
  settings::DefaultHGRRender = hgr;
  settings::DefaultGRRender = gr;
  settings::DefaultVideoTint = tint;
  settings::CycleAccurateVideo = false;
  settings::UnifiedRender[0] = false;
  settings::FreshSlot[0] = true;
}

TEST(SlotState, AFontIndexInTheSlotsListLoadsThatFont) {
  // The list has two fonts, counted from 0: index 1 is the second, 2 is one past the end, and -1
  // and "x" must load nothing.
  struct Case {
    const char* index;
    std::vector<std::string> loaded;
  } cases[] = {{"1", {"fonts/b.yaml"}}, {"2", {}}, {"-1", {}}, {"x", {}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.index);
    Slot s;
    Sender send{&s};
    settings::SlotFonts[2].Set({"fonts/a.yaml", "fonts/b.yaml"});
    Presentation p;
    p.LoadBytes("video", Bytes(File({"init", "  video", "    font", (std::string("      ") + c.index).c_str()})));
    ASSERT_FALSE(Apply(p, "init", s.E(), send.Fn()));
    EXPECT_EQ(send.fonts, c.loaded);
  }
  // A font that does not load ends nothing: the keys after it apply.
  Slot s;
  Sender send{&s, "vm.hud.loadfont"};
  Presentation p;
  // High contrast is applied after the font, so finding it on shows that a refused font task,
  // unlike a refused mouse or warp task, does not end its section.
  p.LoadBytes("video", Bytes(File({"init", "  video", "    font", "      0", "  highcontrast", "    1"})));
  ASSERT_FALSE(Apply(p, "init", s.E(), send.Fn()));
  EXPECT_TRUE(settings::HighContrast.load());
  settings::HighContrast = false;
  settings::SlotFonts[2].Set({});
}

TEST(SlotState, SuperHiResColoursGoToTheTwelveBitTable) {
  Slot s;
  Sender send{&s};
  const hires::SHRPalette before = hires::DefaultSHRPalette().Get();
  std::string text = File({"init", "  video", "    superhirespalette", "      size", "        20"});
  // Each 8-bit channel comes down to 4 bits: 0x12, 0x34, 0x56 gives 0x135, and 255, 0, 0 gives
  // 0xF00. Twenty colours are offered to a table of sixteen.
  for (int n = 0; n < 20; ++n) text += Color(n, n == 1 ? 255 : 0x12, n == 1 ? 0 : 0x34, n == 1 ? 0 : 0x56);
  Presentation p;
  p.LoadBytes("palette", Bytes(text));
  ASSERT_FALSE(Apply(p, "init", s.E(), send.Fn()));
  const hires::SHRPalette table = hires::DefaultSHRPalette().Get();
  EXPECT_EQ(table[0], 0x135u);
  EXPECT_EQ(table[1], 0xF00u);
  EXPECT_EQ(table[15], 0x135u) << "colours past 16 are left out";
  // Saved and applied again, the table comes back as it was.
  hires::DefaultSHRPalette().Set(before);
  Presentation saved = NewPresentationState(s.E(), "/x");
  EXPECT_EQ(*saved.ReadInt("palette", "init.video.superhirespalette.size"), 16);
  Presentation loaded;
  loaded.LoadBytes("palette", saved.GetBytes("palette"));
  // Puts the changed table back after the capture, so that only applying the saved state can
  // restore the earlier one.
  hires::DefaultSHRPalette().Set(table);
  ASSERT_FALSE(Apply(loaded, "init", s.E(), send.Fn()));
  EXPECT_EQ(hires::DefaultSHRPalette().Get(), before);
  hires::DefaultSHRPalette().Set(before);
}

TEST(SlotState, HardwareKeysReachTheCellsTheCardsRead) {
  Slot s;
  Sender send{&s};
  // Kept to be restored below: the switches and the timeout are single cells shared by all slots,
  // while the serial mode is held per slot.
  const int sw1 = settings::SerialDipSW1.load(), timeout = settings::PrinterTimeout.load();
  Presentation p;
  p.LoadBytes("hardware", Bytes(File({"init", "  serial", "    mode", "      2", "    dipsw1", "      5",
                                      "    dipsw2", "      6", "  printer", "    timeout", "      30"})));
  ASSERT_FALSE(Apply(p, "init", s.E(), send.Fn()));
  EXPECT_EQ(settings::SerialMode[2].load(), 2);
  EXPECT_EQ(settings::SerialDipSW1.load(), 5);
  EXPECT_EQ(settings::SerialDipSW2.load(), 6);
  EXPECT_EQ(settings::PrinterTimeout.load(), 30);
  EXPECT_EQ(*NewPresentationState(s.E(), "/x").ReadInt("hardware", "init.printer.timeout"), 30);
  settings::SerialMode[2] = 0;
  settings::SerialDipSW1 = sw1;
  settings::SerialDipSW2 = 4;
  settings::PrinterTimeout = timeout;
}

TEST(SlotState, TheCameraIsSavedUnlessTheDefaultsAreWritten) {
  Slot a(2), b(3);
  types::OrbitCameraData cam = types::NewOrbitController(types::NewSlotWords(a.mm, 2), 0);
  cam.memPackVector3(0, {1, 2, 3});
  // The zoom is stored in word 28 multiplied by 16, so 64 here is saved as a zoom of 4 and becomes
  // 64 again in the other slot.
  cam.memPackFloat(28, 4 * 16);
  // Word 11 is the aspect. It is set on camera 0 alone, yet applying the saved state gives it to
  // other cameras too, as the check on camera 5 shows.
  cam.memPackFloat(11, 1.25);
  a.mm.WriteGlobal(2, memory::OCameraConfigure, 0);
  Presentation saved = NewPresentationState(a.E(), "/x");
  EXPECT_EQ(*saved.ReadFloat("camera", "init.camera.zoom"), 4);
  EXPECT_EQ(*saved.ReadFloat("video", "init.backdrop.zoom"), 16);
  EXPECT_EQ(*saved.ReadString("audio", "init.music.source"), "");
  Presentation loaded;
  for (const auto& [section, graph] : saved.G) loaded.LoadBytes(section, saved.GetBytes(section));
  Sender send{&b};
  ASSERT_FALSE(Apply(loaded, "init", b.E(), send.Fn()));
  types::OrbitCameraData got = types::NewOrbitController(types::NewSlotWords(b.mm, 3), 0);
  EXPECT_EQ(got.memUnpackVector3(0), (types::OrbitCameraData::Vec3{1, 2, 3}));
  EXPECT_EQ(got.memUnpackFloat32(28), 4 * 16);
  EXPECT_EQ(types::NewOrbitController(types::NewSlotWords(b.mm, 3), 5).memUnpackFloat32(11), 1.25);
  // A state without a camera file still resets camera 0; an aspect of 0
  // or below gives all nine cameras the standard one.
  Presentation video;
  video.LoadBytes("video", Bytes(File({"init", "  aspect", "    0"})));
  ASSERT_FALSE(Apply(video, "init", b.E(), send.Fn()));
  // The position 1, 2, 3 came from the state applied before, so any other value shows that camera
  // 0 was reset.
  EXPECT_NE(types::NewOrbitController(types::NewSlotWords(b.mm, 3), 0).memUnpackVector3(0),
            (types::OrbitCameraData::Vec3{1, 2, 3}));
  // The nine cameras are numbered from -1 to 7.
  for (int n = -1; n <= 7; ++n) {
    EXPECT_FLOAT_EQ(types::NewOrbitController(types::NewSlotWords(b.mm, 3), n).memUnpackFloat32(11), 1.46) << n;
  }

  // While this is set, a capture leaves out the whole camera section and the aspect key; it is a
  // process-wide flag, so it is cleared straight after the capture.
  settings::SavingDefaults = true;
  Presentation defaults = NewPresentationState(a.E(), "/local/settings/default");
  settings::SavingDefaults = false;
  EXPECT_EQ(defaults.G.count("camera"), 0u);
  EXPECT_FALSE(defaults.ReadString("video", "init.aspect"));
}

}  // namespace
}  // namespace ambrel::slotstate
