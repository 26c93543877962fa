/*
 * Types Applesoft lines into a booted slot and checks what comes out: screen rows, memory, pixels,
 * video layers, tone calls, camera words and 6502 state. The tests build on the ApplesoftSlot
 * fixture, and Bootstrap comes before Type, where \r ends a line. Screen gives the rows shown and
 * From those from a given row on, so earlier output does not disturb a comparison. Where a program
 * needs keys while it runs, a second thread supplies them. The typed cases at the end take just a
 * table entry each.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>

#include <unistd.h>

#include "core/dialect/applesoft/applesoft_slot_test.h"
#include "core/dialect/applesoft/registration.h"
#include "core/dialect/corefunction.h"
#include "core/interpreter/interpreter_test.h"
#include "core/hardware/apple2helpers/cpu.h"
#include "core/hardware/apple2helpers/draw.h"
#include "core/hardware/apple2helpers/layers.h"
#include "core/hardware/cpu/mos6502/core6502.h"
#include "core/hardware/factory.h"
#include "core/hires/dhr.h"
#include "core/hires/hgr.h"
#include "core/hires/shr.h"
#include "core/memory/input_view.h"
#include "core/memory/softregisters.h"
#include "core/types/cubemode.h"
#include "core/types/ocamera.h"
#include "core/types/slotmemory.h"
#include "core/types/spriteconfig.h"
#include "core/types/layerspecmm.h"
#include "core/types/textbuffer.h"
#include "files/autosave.h"
#include "files/files.h"
#include "utils/text.h"

namespace ambrel::applesoft {
namespace {

using types::EntityState;

using testing::ApplesoftSlot;
using testing::From;

TEST_F(ApplesoftSlot, LoresLinesDrawInTheColourAt48) {
  ASSERT_FALSE(E().Bootstrap("fp", false));
  // Low-res colours repeat after 16, so COLOR=17 draws as 1. The POKE puts 34 in 48, which is 2*16
  // + 2, colour 2 in both halves of the byte, and the HLIN after it draws in 2: the colour is
  // taken from memory at the time of drawing. The first HLIN gets its ends in reverse, 30 before
  // 10, and still fills the cells between; cell 2,4 shows that VLIN stops at 3.
  Type("GR:COLOR=17:HLIN 30,10 AT 5:VLIN 1,3 AT 2:POKE 48,34:HLIN 0,0 AT 0\r");
  struct Cell {
    int x, y;
    std::uint64_t colour;
  } cells[] = {{10, 5, 1}, {20, 5, 1}, {30, 5, 1}, {2, 1, 1}, {2, 3, 1}, {2, 4, 0},
               {0, 0, 2}};
  for (const auto& c : cells)
    EXPECT_EQ(apple2helpers::LOGRGet40(E(), c.x, c.y), c.colour) << c.x << "," << c.y;
}

// The lit pixels of the page's top-left corner.
std::vector<std::pair<int, int>> Lit(const interfaces::Display& e) {
  std::vector<std::pair<int, int>> lit;
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 40; ++x)
      if (apple2helpers::HGRAt(e, x, y) != 0) lit.emplace_back(x, y);
  return lit;
}

// The table lies at 24576, and 232 and 233 hold that address low byte first: 0 + 96*256. Its bytes
// are a shape count of 1, an unused byte, the shape's offset 4 + 0*256, then 45, which is 5 + 5*8
// and so packs move 5 twice, and a 0 that ends the shape.
TEST_F(ApplesoftSlot, ShapesFromAPokedTableWithScaleAndRotation) {
  ASSERT_FALSE(E().Bootstrap("fp", false));
  E().SetCurrentPage("HGR1");
  apple2helpers::HGRClear(E());
  // One shape at offset 4: two plotting moves to the right.
  Type("POKE 24576,1:POKE 24577,0:POKE 24578,4:POKE 24579,0:POKE 24580,45:POKE 24581,0\r"
       "POKE 232,0:POKE 233,96:SCALE=1:ROT=0\r");
  using Pixels = std::vector<std::pair<int, int>>;
  // Scale 2 repeats each of the two moves, so x runs from 10 to 13. At scale 1 ROT=15 lands on 16
  // and ROT=7 on 0, the nearer multiples of 16, so these two rows repeat the results of others.
  struct Case {
    const char* setup;
    Pixels lit;
  } cases[] = {
      {"SCALE=1:ROT=0", {{10, 10}, {11, 10}}},
      {"SCALE=2:ROT=0", {{10, 10}, {11, 10}, {12, 10}, {13, 10}}},
      {"SCALE=1:ROT=16", {{10, 10}, {10, 11}}},  // a quarter turn: down
      {"SCALE=1:ROT=15", {{10, 10}, {10, 11}}},  // the nearest sixteenth
      {"SCALE=1:ROT=7", {{10, 10}, {11, 10}}},   // no turn
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.setup);
    Type(std::string(c.setup) + ":XDRAW 1 AT 10,10\r");
    auto lit = Lit(E());
    std::sort(lit.begin(), lit.end(), [](auto a, auto b) { return std::tie(a.second, a.first) < std::tie(b.second, b.first); });
    EXPECT_EQ(lit, c.lit);
    // Location 234 holds the count of pixels the draw turned on: 2 or 4 here, and 0 once the
    // second XDRAW has turned the same pixels off.
    EXPECT_EQ(E().GetMemory(234), c.lit.size());
    // The second XDRAW restores the page.
    Type("XDRAW 1 AT 10,10\r");
    EXPECT_TRUE(Lit(E()).empty());
    EXPECT_EQ(E().GetMemory(234), 0u);
  }
  // No shape 2: nothing drawn or reported, but the pen moves there.
  Type("DRAW 2 AT 20,20\r");
  EXPECT_TRUE(Lit(E()).empty());
  EXPECT_EQ(apple2helpers::HGRLastXY(E()), std::make_pair(20, 20));
  // HPLOT TO has no start of its own and goes on from the pen, so a lit pixel at 20,20 confirms
  // that the missing shape moved it there.
  Type("HCOLOR=3:HPLOT TO 25,20\r");
  EXPECT_NE(apple2helpers::HGRAt(E(), 20, 20), 0u);
  EXPECT_EQ(apple2helpers::HGRLastXY(E()), std::make_pair(25, 20));
  // A shape that runs into the soft registers ($BFFF, then $C000) draws
  // what comes before them.
  apple2helpers::HGRClear(E());
  // The offset becomes 255 + 95*256 = 24575, and 24576 + 24575 = 49151 is $BFFF, the last address
  // before the switches. The 45 poked there is the one byte the shape gets, so its two moves are
  // the two pixels expected.
  Type("POKE 24578,255:POKE 24579,95:POKE 49151,45:XDRAW 1 AT 10,10\r");
  EXPECT_EQ(Lit(E()).size(), 2u);
}

// A second slot's HPLOT TO starts from its own last point, not from the
// point another slot drew last.
TEST_F(ApplesoftSlot, EachSlotKeepsItsOwnHiresPen) {
  ASSERT_FALSE(E().Bootstrap("fp", false));
  E().SetCurrentPage("HGR1");
  constexpr int kOther = kSlot + 1;
  auto other = MakeSlot(kOther);
  ASSERT_FALSE(other->Root().Bootstrap("fp", false));
  other->Root().SetCurrentPage("HGR1");
  apple2helpers::HGRClear(other->Root());
  // The lines go to the two slots in turn, so a pen held in common would give itself away: HPLOT
  // TO 110,100 would start from 1,1 and HPLOT TO 5,1 from 110,100.
  Type("HPLOT 100,100\r");
  TypeInto(other->Root(), kOther, "HCOLOR=3:HPLOT 1,1\r");
  Type("HPLOT TO 110,100\r");
  TypeInto(other->Root(), kOther, "HPLOT TO 5,1\r");
  EXPECT_EQ(apple2helpers::HGRLastXY(E()), std::make_pair(110, 100));
  EXPECT_EQ(apple2helpers::HGRLastXY(other->Root()), std::make_pair(5, 1));
  for (int x = 1; x <= 5; ++x) EXPECT_NE(apple2helpers::HGRAt(other->Root(), x, 1), 0u) << x;
  EXPECT_EQ(apple2helpers::HGRAt(other->Root(), 100, 100), 0u);
  EXPECT_EQ(apple2helpers::HGRAt(other->Root(), 110, 100), 0u);
  other.reset();
}

// The synthesiser's tone command as the optimiser calls it: notes its
// frequency and duration.
class ToneStandIn : public dialect::CoreFunction {
 public:
  std::vector<std::pair<std::string, std::string>> calls;
  ToneStandIn() { MaxParams = 2; }
  Error FunctionExecute(types::TokenList* params) override {
    if (Error err = CoreFunction::FunctionExecute(params)) return err;
    // Comes after the base class's call, which leaves the given values on the stack; a value that
    // was not given is noted as an empty string instead of being read past the end.
    const auto& values = GetStack()->Content;
    calls.emplace_back(values.size() > 0 ? values[0]->Content : "", values.size() > 1 ? values[1]->Content : "");
    return {};
  }
};

TEST_F(ApplesoftSlot, SpeakerLoopsSoundAsOneTone) {
  ASSERT_FALSE(E().Bootstrap("fp", false));
  E().GetDialect()->SetThrottle(1e9f);
  auto tone = std::make_shared<ToneStandIn>();
  E().GetDialect()->AddPlusFunction("@music", "tone{", tone);
  using Calls = std::vector<std::pair<std::string, std::string>>;
  struct Case {
    const char* line;
    Calls calls;
    const char* i;  // the loop variable afterwards
  } cases[] = {
      {"10 FOR I = 1 TO 100 : S = PEEK(-16336) : NEXT I", {{"86", "600"}}, "101"},
      {"10 HOME : FOR I = 1 TO 10 : S = PEEK(-16336) : NEXT", {{"86", "60"}}, "11"},
      {"10 S = PEEK(-16336) + PEEK(-16336) - PEEK(-16336)", {{"66", "24"}}, "0"},
      {"10 FOR I = 010 TO 19 : S = PEEK(-16336) : NEXT I", {{"86", "60"}}, "20"},
      {"10 FOR I = 5 TO 1 : S = PEEK(-16336) : NEXT I", {{"86", "6"}}, "6"},
      {"10 X = 1 : IF X THEN FOR I = 1 TO 2 : S = PEEK(-16336) : NEXT I : PRINT \"Z\";", {{"86", "12"}}, "3"},
      {"10 X = 0 : IF X THEN FOR I = 1 TO 2 : S = PEEK(-16336) : NEXT I", {}, "0"},
      // Left as written: the loop runs its passes, clicking.
      {"10 IF K THEN FOR I = 1 TO 3 : S = PEEK(-16336) : NEXT I : PRINT 1", {}, "0"},
      {"10 PRINT S = PEEK(-16336)", {}, "0"},
      // The read alone, a whole statement, sounds on every pass.
      {"10 FOR I = 1 TO 3 : S = PEEK(-16336) : NEXT I , J", {{"66", "8"}, {"66", "8"}, {"66", "8"}}, "4"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    tone->calls.clear();
    Type(std::string("HOME\rNEW\r") + c.line + "\rRUN\rPRINT \"I=\";I\r");
    EXPECT_EQ(tone->calls, c.calls);
    const auto rows = Screen();
    EXPECT_NE(std::find(rows.begin(), rows.end(), std::string("I=") + c.i), rows.end())
        << utils::Join(rows, "\n");
  }
}

// The mode statements as a program reads them back: the //e status switches
// ($C01A text, $C01B mixed, $C01C page 2, $C01D hi-res, $C01F 80 columns),
// $C029, the top of the text window at $22, the real window's top row and
// the graphics layers shown; TEXT brings each back to the text screen.
TEST_F(ApplesoftSlot, ModesReadBackThroughTheSwitchesAndLayers) {
  // The composed slot has every graphics layer of the profile, with its
  // drawing surface, so the I/O chip switches between them as it does in
  // the program.
  ComposeMachine();
  ASSERT_FALSE(E().Bootstrap("fp", false));
  struct Case {
    const char* line;
    const char* switches;  // text, mixed, page 2, hi-res, 80 columns
    std::vector<std::string> layers;
    int top = -1, realTop = -1;  // -1: not set by the mode
    // Unlike a top of -1, a 0 here is compared: a case that leaves c029 out expects $C029 to read
    // 0. The 192 of the super hi-res modes is $C0. size is looked at for CUBE and SHR1 alone.
    int c029 = 0, size = 0;      // the cube's edge or super hi-res's width
  };
  // A switches string is read from left to right: 00110 for HGR2 means graphics, not mixed, page
  // 2, hi-res and 40 columns. The layers are in alphabetical order, as shown sorts the active
  // modes.
  const Case cases[] = {
      {"GR", "01000", {"LOGR"}, 20, 40},
      {"GR2", "00000", {"LOGR"}},
      {"GR3", "01001", {"DLGR"}, 20, 40},
      {"GR4", "00001", {"DLGR"}},
      // The zero page reads the real window, which stays the whole screen:
      // $22 reads 0 as on the machine, and typed lines scroll up from the
      // bottom row into the four mixed lines.
      {"HGR", "01010", {"HGR1", "HGR2"}, 0, 0},
      {"HGR2", "00110", {"HGR1", "HGR2"}, 0, 0},
      {"HGR3", "01011", {"DHR1", "DHR2"}},
      {"HGR4", "00011", {"DHR1", "DHR2"}},
      {"GR5", "10000", {"CUBE"}, -1, -1, 0, 48},
      {"GR6", "10000", {"CUBE"}, -1, -1, 0, 96},
      {"GR7", "10000", {"CUBE"}, -1, -1, 0, 128},
      // The cube keeps the switches it does not clear: 80 columns stay.
      {"HGR4:GR5", "10001", {"CUBE"}, -1, -1, 0, 48},
      {"HGR5", "10000", {"SHR1"}, -1, -1, 192, 320},
      {"HGR6", "10000", {"SHR1"}, -1, -1, 192, 640},
  };
  auto switches = [&] {
    std::string s;
    for (int a : {0xC01A, 0xC01B, 0xC01C, 0xC01D, 0xC01F}) s += (E().GetMemory(a) & 0x80) ? '1' : '0';
    return s;
  };
  auto shown = [&] {
    auto modes = apple2helpers::GetActiveVideoModes(E());
    std::sort(modes.begin(), modes.end());
    return modes;
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    // From the 40-column text screen.
    Type("GR2:TEXT\r");
    Type(std::string(c.line) + "\r");
    EXPECT_EQ(switches(), c.switches);
    EXPECT_EQ(shown(), c.layers);
    EXPECT_EQ(E().GetMemory(0xC029) & 0xFF, static_cast<std::uint64_t>(c.c029));
    if (c.top >= 0) {
      EXPECT_EQ(E().GetMemory(0x22), static_cast<std::uint64_t>(c.top));
    }
    // The real window counts 48 rows where the zero page counts 24, so the 20 of GR is row 40
    // here. For HGR both stay 0.
    if (c.realTop >= 0) {
      EXPECT_EQ(apple2helpers::GetRealWindow(E()).SY, c.realTop);
    }
    if (c.layers[0] == "CUBE") {
      EXPECT_EQ(apple2helpers::GETGFX(E(), "CUBE")->GetWidth(), c.size);
    }
    if (c.layers[0] == "SHR1") {
      // The width is asked of the super hi-res buffer behind the layer. The cast gives null for
      // another kind of buffer, and the ASSERT stops the test before null is used.
      auto* shr = dynamic_cast<hires::SuperHiResBuffer*>(apple2helpers::GETGFX(E(), "SHR1")->HControl.get());
      ASSERT_NE(shr, nullptr);
      EXPECT_EQ(shr->GetWidth(), c.size);
    }
    Type("TEXT\r");
    // Of the switches just the first character, text, is compared after TEXT; the other four are
    // left open.
    EXPECT_EQ(switches()[0], '1');
    EXPECT_EQ(shown(), std::vector<std::string>{});
    EXPECT_EQ(E().GetMemory(0xC029) & 0xFF, 0u);
  }
}

TEST_F(ApplesoftSlot, TextThrowsTheTextSwitchesAndKeepsTheScreen) {
  ASSERT_FALSE(E().Bootstrap("fp", false));
  Type("GR\r");
  Type("PRINT \"KEEP\"\r");
  // Forgets what GR and PRINT wrote, so an address found below was written by TEXT.
  switches.written.clear();
  Type("TEXT\r");
  for (int sw : {0xC029, 0xC051, 0xC054})
    EXPECT_NE(std::find(switches.written.begin(), switches.written.end(), sw), switches.written.end())
        << std::hex << sw;
  const auto rows = Screen();
  EXPECT_NE(std::find(rows.begin(), rows.end(), "KEEP"), rows.end()) << utils::Join(rows, "\n");
  // KEEP was printed while GR held text to the lines at the bottom. TEXT opens the window to the
  // whole real screen, columns 0 to 79 and rows 0 to 47, both ends included, without wiping that
  // row.
  const auto w = apple2helpers::GetRealWindow(E());
  EXPECT_EQ(std::vector<int>({w.SX, w.SY, w.EX, w.EY}), std::vector<int>({0, 0, 79, 47}));
}

TEST_F(ApplesoftSlot, FlushClearsRamButNotTheSlotsOwnWords) {
  ASSERT_FALSE(E().Bootstrap("fp", false));
  // Lies beyond the 64K a 6502 can address, among the slot's own words, so FLUSH must leave the 77
  // alone.
  const int above = 0x10000 + 1234;
  mm.WriteGlobal(kSlot, above, 77);
  Type("POKE 768,5:POKE 2,9:POKE 49151,1:FLUSH\r");
  EXPECT_EQ(mm.ReadGlobal(kSlot, above), 77u);
  // Prints 090, to be read as 0, 9 and 0: the bytes at 768 and 49151 are gone, but location 2 in
  // the zero page keeps its 9.
  Type("PRINT PEEK(768);PEEK(2);PEEK(49151)\r");
  // The screen still works: the text layer's words were kept.
  EXPECT_EQ(From(Screen(), "]PRINT PEEK"), (std::vector<std::string>{"]PRINT PEEK(768);PEEK(2);PEEK(49151)", "090", "]"}));
}

TEST_F(ApplesoftSlot, RunLoadsANamedProgramFile) {
  const std::string name = "runtest" + std::to_string(::getpid());
  const std::string text = "10 PRINT \"LOADED\"\r\n20 PRINT 6*7\n";
  ASSERT_FALSE(files::Files().WriteBytesViaProvider("local", name + ".apl", files::Bytes(text.begin(), text.end())));
  ASSERT_FALSE(E().Bootstrap("fp", false));
  // Typed in capitals and without the extension, though the file was stored in small letters with
  // .apl; RUN has to find it all the same.
  Type("RUN /LOCAL/" + utils::ToUpper(name) + "\r");
  (void)files::Files().DeleteViaProvider("local/" + name + ".apl");
  EXPECT_EQ(From(Screen(), "]RUN"),
            (std::vector<std::string>{"]RUN /LOCAL/" + utils::ToUpper(name), "LOADED", "42", "]"}));
  EXPECT_TRUE(E().GetCode().ContainsKey(20));
}

// The words of camera n of a block.
std::vector<std::uint64_t> CameraWords(types::WordBlockPtr words, int n) {
  // Copies out the camera's words one by one, so that comparing two cameras covers their full
  // blocks and not a few chosen values.
  auto cam = types::NewOrbitController(std::move(words), n);
  std::vector<std::uint64_t> out;
  for (int w = 0; w < types::kCameraBlockWords; ++w) out.push_back(cam.Word(w));
  return out;
}

// A camera at its defaults, zoomed to 256 and with its view computed, in a
// block of its own.
std::vector<std::uint64_t> ResetCamera(int n, bool update) {
  // Sized for nine cameras after kCameraBase; the tests ask for n from 0 to 7. The block belongs
  // to no slot, so the reference is independent of what the tests do to the machine.
  auto block = std::make_shared<types::WordVector>(
      static_cast<std::size_t>(types::kCameraBase + 9 * types::kCameraBlockWords));
  auto cam = types::NewOrbitController(block, n);
  cam.ResetALL();
  // Follows ResetALL, which would otherwise put the zoom back to its default, and precedes Update,
  // so that the view is computed with 256.
  cam.memPackFloat(28, 256.0);
  if (update) cam.Update();
  return CameraWords(block, n);
}

TEST_F(ApplesoftSlot, RunPutsTheSlotInACleanStartingState) {
  ASSERT_FALSE(E().Bootstrap("fp", false));
  struct Case {
    const char* name;
    // Called before RUN to spoil one part of the slot's state; check then shows that RUN put that
    // part right.
    std::function<void()> upset;
    std::function<void()> check;
  };
  auto words = [&] { return types::NewSlotWords(mm, kSlot); };
  const Case cases[] = {
      {"sprites",
       [&] { apple2helpers::GetSpriteController(E()).SetEnabled(5, true); },
       [&] { EXPECT_TRUE(apple2helpers::GetSpriteController(E()).GetEnabledIndexes().empty()); }},
      {"a fresh 6502",
       [&] {
         auto* cpu = apple2helpers::GetCPU(E());
         cpu->PC = 0x1234;
         cpu->A = 0x55;
         cpu->BasicMode = false;
       },
       [&] {
         // The CPU is fetched again, so the pointer taken before RUN is not relied on after it.
         auto* cpu = apple2helpers::GetCPU(E());
         EXPECT_EQ(cpu->PC, 0xFFEE);
         EXPECT_EQ(cpu->A, 0);
         EXPECT_TRUE(cpu->BasicMode);
       }},
      {"the machine profile re-applied",
       [&] { E().SetMemory(memory::OProfileName, 0); },
       [&] { EXPECT_EQ(E().GetMemory(memory::OProfileName), 0x6170706Cu) << "\"appl\""; }},
      {"cameras 0 to 7",
       [&] {
         for (int n = 0; n < 8; ++n) {
           auto cam = types::NewOrbitController(words(), n);
           cam.Move(5, 6, 7);
           cam.memPackFloat(28, 3.0);
         }
       },
       [&] {
         // Compared with a reference whose view has been computed, since a RUN of the stored
         // program gets that far; the failed load in the next test does not.
         for (int n = 0; n < 8; ++n) EXPECT_EQ(CameraWords(words(), n), ResetCamera(n, true)) << n;
       }},
      {"graphics text",
       [&] {
         apple2helpers::GraphicsTextState st;
         st.X = st.Y = 9;
         st.Color = 1;
         st.ScaleX = st.ScaleY = 4;
         apple2helpers::SetGraphicsText(st);
       },
       [&] {
         auto st = apple2helpers::GetGraphicsText();
         EXPECT_EQ(std::make_tuple(st.X, st.Y, st.Color, st.ScaleX, st.ScaleY),
                   std::make_tuple(0, 0, 3, 1, 1));
         EXPECT_NE(st.Font, nullptr);
       }},
  };
  Type("NEW\r10 PRINT 1\r");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.upset();
    Type("RUN\r");
    c.check();
  }
  EXPECT_FALSE(types::KeepScreen());
}

TEST_F(ApplesoftSlot, AFailedLoadStillResetsTheCameras) {
  ASSERT_FALSE(E().Bootstrap("fp", false));
  for (int n = 0; n < 8; ++n) types::NewOrbitController(types::NewSlotWords(mm, kSlot), n).memPackFloat(28, 3.0);
  Type("10 PRINT 1\rRUN NOSUCHPROG\r");
  EXPECT_EQ(From(Screen(), "]RUN"), (std::vector<std::string>{"]RUN NOSUCHPROG", "?FILE NOT FOUND", "]"}));
  // The reference is made without Update: after ?FILE NOT FOUND the cameras have their defaults
  // and the zoom of 256, but no computed view.
  for (int n = 0; n < 8; ++n)
    EXPECT_EQ(CameraWords(types::NewSlotWords(mm, kSlot), n), ResetCamera(n, false)) << n;
}

TEST_F(ApplesoftSlot, AProgramEndingInCallLeavesTheCpuPacedLikeAMachineProgram) {
  ASSERT_FALSE(E().Bootstrap("fp", false));
  struct Case {
    const char* lastLine;
    bool basicMode;
  };
  // What counts is the last statement of the last stored line, whether or not it is reached: PRINT
  // 1 : CALL 768 gives false, CALL 768 : PRINT 1 gives true.
  const Case cases[] = {{"20 PRINT 1 : CALL 768", false},
                        {"20 CALL 768 : PRINT 1", true},
                        {"20 PRINT 1", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.lastLine);
    // Line 10 ends the program before the CALL runs.
    Type(std::string("NEW\r10 END\r") + c.lastLine + "\rRUN\r");
    EXPECT_EQ(apple2helpers::GetCPU(E())->BasicMode, c.basicMode);
  }
}

TEST_F(ApplesoftSlot, RunClearsThePaddleTimersOfTheSlotsIOChip) {
  ComposeMachine();
  ASSERT_FALSE(E().Bootstrap("fp", false));
  memory::InputView(mm).IntSetPaddleValue(kSlot, 0, 255);
  // $C070 starts the timers; paddle 0 reads 128 at $C064 until its runs out,
  // and no 6502 cycles pass at the prompt.
  Type("10 PRINT PEEK(49252)\rX=PEEK(49264)\rPRINT PEEK(49252)\rRUN\r");
  EXPECT_EQ(From(Screen(), "]PRINT PEEK"),
            (std::vector<std::string>{"]PRINT PEEK(49252)", "128", "]RUN", "0", "]"}));
}

TEST_F(ApplesoftSlot, NumberedLinesAreAutosaved) {
  const std::string name = "autosavetest" + std::to_string(::getpid()) + ".apl";
  ASSERT_FALSE(E().Bootstrap("fp", false));
  // Named after Bootstrap and before the first numbered line, because storing a line is what
  // saves; no save command is typed.
  files::AutosaveTarget().Set(kSlot, "local/" + name);
  Type("10 PRINT \"A\"\r20 PRINT 1:END\r");
  files::AutosaveTarget().Set(kSlot, "");
  // Read before the deletes, and the checks wait until the file and its two backups are gone, so a
  // failed check leaves nothing on the disk.
  auto saved = files::Files().ReadBytesViaProvider("local", name);
  (void)files::Files().DeleteViaProvider("local/" + name);
  for (const char* backup : {"_1.apl", "_2.apl"})
    (void)files::Files().DeleteViaProvider("local/" + name.substr(0, name.size() - 4) + backup);
  ASSERT_FALSE(saved.error) << saved.error.message();
  // The file holds a tidied form, not the typed one: small-letter keywords, two spaces after the
  // number, spaces around the colon, \r\n between lines and nothing after the last.
  EXPECT_EQ(std::string(saved.record.Content.begin(), saved.record.Content.end()),
            "10  print \"A\"\r\n20  print 1 : end");
}

TEST_F(ApplesoftSlot, CtrlCBreaksARunningProgram) {
  ASSERT_FALSE(E().Bootstrap("fp", false));
  E().GetDialect()->SetThrottle(1e9f);
  // Ctrl+C comes while the endless loop is stepped; Type steps it until the
  // break ends it.
  std::thread answering = Answer("\x03");
  Type("10 GOTO 10\rRUN\r");
  // Has to come before anything that can leave the test: a std::thread destroyed while still
  // joinable ends the whole process.
  answering.join();
  EXPECT_FALSE(E().IsRunning());
  const auto rows = Screen();
  EXPECT_NE(std::find(rows.begin(), rows.end(), "?BREAK AT LINE 10"), rows.end())
      << utils::Join(rows, "\n");
}

TEST_F(ApplesoftSlot, BootsWithTheBannerAndPrompt) {
  ASSERT_NE(E().GetDialect(), nullptr);
  EXPECT_EQ(E().GetDialect()->GetTitle(), "Applesoft");
  ASSERT_FALSE(E().Bootstrap("fp", false));
  E().Interactive();
  const auto rows = Screen();
  // Stops here if rows are missing, since rows[3] would otherwise read past the end.
  ASSERT_GE(rows.size(), 4u);
  EXPECT_EQ(rows[0], "Floating Point Vastrel");
  EXPECT_EQ(rows[1], "_  ^_^  _");
  EXPECT_EQ(rows[2], " \\('_')/");
  EXPECT_EQ(rows[3], "]");
}

struct TypedCase {
  const char* name;
  // Each \r ends a line. A line with a number is stored and one without runs at once, so a program
  // needs a RUN after it.
  std::string typed;
  // Must not be empty, as its first row tells From where to start. PRINT puts nothing between
  // values, so rows are read by parts: 447 is 44, left of POKE 768,300 after taking off 256, and 7
  // from POKE -1, which is address 65535.
  std::vector<std::string> screen;  // from its first row on
  std::string answer = {};           // typed while the program runs
};

class TypedAtThePrompt : public ApplesoftSlot, public ::testing::WithParamInterface<TypedCase> {};

TEST_P(TypedAtThePrompt, ShowsTheMachinesAnswer) {
  ASSERT_FALSE(E().Bootstrap("fp", false));
  E().GetDialect()->SetThrottle(1e9f);
  std::thread answering;
  // Started before Type, which goes on stepping the program and would otherwise wait for keys that
  // nobody sends.
  if (!GetParam().answer.empty()) answering = Answer(GetParam().answer);
  Type(GetParam().typed);
  if (answering.joinable()) answering.join();
  const auto rows = Screen();
  // The comparison runs to the end of the screen, so an extra row after the expected ones fails
  // too, and the closing ] shows that the machine is back at its prompt.
  EXPECT_EQ(From(rows, GetParam().screen.front()), GetParam().screen) << "screen:\n" << utils::Join(rows, "\n");
}

// Some results take working out. HPLOT ending at 279,191 leaves 279 = 23 + 1*256 in 224 and 225
// and 191 in 226, so after the 127 of HCOLOR=3 the row is 127231191. COLOR keeps the low four bits
// in both halves of 48: 3 gives 3*17 = 51, 17 gives 17 and -1 gives 255. SCALE=300 is kept as 300
// - 256 = 44. INPUT C$ takes HELLO alone, as the comma ends the value. The name field becomes part
// of the test's name, so it has to be unique and free of spaces and punctuation.
INSTANTIATE_TEST_SUITE_P(
    Slot, TypedAtThePrompt,
    ::testing::Values(
        TypedCase{"ListAndRun",
                  "10 FOR I=1 TO 3\r20 PRINT I*I;\" \";\r30 NEXT\rLIST\rRUN\r",
                  {"]LIST", "10  FOR I = 1 TO 3", "20  PRINT I * I; \" \";", "30  NEXT", "]RUN",
                   "1 4 9", "]"}},
        // Only the stored lines are visited, however wide the range; the
        // label is as wide as the range's last number.
        TypedCase{"ListRanges",
                  "10 PRINT 1\r20 PRINT 3:PRINT 4\rLIST 15-20\rLIST 0,4000000000\rLIST 20,10,5\r",
                  {"]LIST 15-20", "20  PRINT 3 : PRINT 4", "]LIST 0,4000000000", "10          PRINT 1",
                   "20          PRINT 3 : PRINT 4", "]LIST 20,10,5", "]"}},
        TypedCase{"DirectLineRunsAtOnce", "PRINT 1/3\r", {"]PRINT 1/3", ".333333333", "]"}},
        // A routine's store to the text page ($0428, row 8) outlives its
        // line: typing the next line redraws that line only.
        TypedCase{"CalledStoreToTheScreenStays",
                  "HOME\rPOKE 768,169:POKE 769,193:POKE 770,141:POKE 771,40:POKE 772,4:POKE 773,96\r"
                  "CALL 768\rPRINT PEEK(1064)\r",
                  {"]PRINT PEEK(1064)", "193", "]"}},
        TypedCase{"ReplacedAndDeletedLines",
                  "10 PRINT \"A\"\r20 PRINT \"B\"\r10 PRINT \"C\"\r20\rRUN\r",
                  {"]RUN", "C", "]"}},
        TypedCase{"SkippedRestOfLineAndLoopAtLineEnd",
                  "10 I=I+1:IF I<3 THEN 10\r20 FOR K=1 TO 2\r30 PRINT I;K\r40 NEXT K\rRUN\r",
                  {"]RUN", "31", "32", "]"}},
        TypedCase{"ErrorInTheMachinesWords", "10 PRINT 1/0\rRUN\r",
                  {"]RUN", "?DIVIDE BY ZERO ERROR AT LINE 10", "]"}},
        TypedCase{"ReadAcrossLinesAndQuotes",
                  "10 DATA \"A,B\",   HI THERE ,1,,2\r20 READ X$,Y$,A,B\r30 DATA 3\r"
                  "40 READ C,D:PRINT X$\"/\"Y$\"/\"A;B;C;D\rRUN\r",
                  {"]RUN", "A,B/HI THERE /1023", "]"}},
        TypedCase{"RestoreStartsOver",
                  "10 DATA 7,8\r20 READ A,B:RESTORE:READ C:PRINT A;B;C\rRUN\r",
                  {"]RUN", "787", "]"}},
        TypedCase{"OutOfData", "10 DATA 1\r20 READ A,B\rRUN\r",
                  {"]RUN", "?OUT OF DATA ERROR AT LINE 20", "]"}},
        TypedCase{"ReadInADirectLine", "READ A\r", {"]READ A", "?NOT DIRECT COMMAND", "]"}},
        TypedCase{"PokeWaitAndPeek",
                  "POKE 768,300:POKE -1,7:WAIT 768,255\rPRINT PEEK(768);PEEK(65535)\r",
                  {"]PRINT PEEK(768);PEEK(65535)", "447", "]"}},
        TypedCase{"PokeArguments", "POKE 1\r", {"]POKE 1", "?POKE EXPECTS 2 PARAMETERS", "]"}},
        TypedCase{"InputSplitsAtCommas",
                  "10 INPUT \"NUMBERS\";A,B\r20 INPUT C$\r30 PRINT A+B;C$\rRUN\r",
                  {"]RUN", "NUMBERS1,2", "?HELLO, WORLD", "3HELLO", "]"},
                  "1,2\rHELLO, WORLD\r"},
        TypedCase{"GetTakesOneKeyWithoutEcho", "10 GET K$:GET N\r20 PRINT K$;N\rRUN\r",
                  {"]RUN", "Q7", "]"}, "Q7"},
        TypedCase{"LoresColourAndLines",
                  "GR:COLOR=17:HLIN 30,10 AT 5\rPRINT PEEK(48)\r", {"]PRINT PEEK(48)", "17", "]"}},
        TypedCase{"LoresArguments", "PLOT 3\rHLIN 1,2\r",
                  {"]PLOT 3", "?PLOT EXPECTS 2 OR 3 PARAMETERS", "]HLIN 1,2",
                   "?SYNTAX ERROR - TLS SIZE()", "]"}},
        TypedCase{"HiresChainEndsAtTheLastPoint",
                  "HCOLOR=3:HPLOT 0,0 TO 279,0 TO 279,191\rA=PEEK(224):B=PEEK(225)\r"
                  "PRINT PEEK(228);A;B;PEEK(226)\r",
                  {"]PRINT PEEK(228);A;B;PEEK(226)", "127231191", "]"}},
        TypedCase{"HplotArguments", "HPLOT 1\r", {"]HPLOT 1", "?HPLOT EXPECTS 2 PARAMETERS", "]"}},
        TypedCase{"DeclareWithAValue",
                  "10 DECLARE FLOAT N = 41\r20 N = N + 1:PRINT N\r30 DECLARE STRING N\rRUN\r",
                  {"]RUN", "42", "?REDECLARED VARIABLE N AT LINE 30", "]"}},
        TypedCase{"RunFromALineOrTheTop",
                  "10 PRINT 1\r20 PRINT 2\rRUN 20\rRUN 0\rRUN 50\r",
                  {"]RUN 20", "2", "]RUN 0", "1", "2", "]RUN 50", "?LINE DOES NOT EXIST (50)", "]"}},
        TypedCase{"RunAFileThatIsNotThere", "10 PRINT 1\rRUN NOSUCHPROG\rRUN \"NOSUCHPROG\"\r",
                  {"]RUN NOSUCHPROG", "?FILE NOT FOUND", "]RUN \"NOSUCHPROG\"", "?FILE NOT FOUND", "]"}},
        TypedCase{"PrSelectsOnlyScreens", "PR#1\rPR# X\r",
                  {"]PR#1", "]PR# X", "?SYNTAX ERROR", "]"}},
        // The machine's own answers where plain arithmetic would give
        // something else.
        TypedCase{"SqrOfANegative", "PRINT SQR(-1)\r",
                  {"]PRINT SQR(-1)", "?ILLEGAL QUANTITY ERROR", "]"}},
        TypedCase{"LogOfZero", "PRINT LOG(0)\r", {"]PRINT LOG(0)", "?ILLEGAL QUANTITY ERROR", "]"}},
        TypedCase{"StringPlusNumber", "PRINT \"A\"+1\r",
                  {"]PRINT \"A\"+1", "?TYPE MISMATCH ERROR", "]"}},
        TypedCase{"NumberTooLarge", "PRINT 1E39\r", {"]PRINT 1E39", "?OVERFLOW ERROR", "]"}},
        TypedCase{"NumberTooSmall", "PRINT 1E-40\r", {"]PRINT 1E-40", "0", "]"}},
        TypedCase{"OperatorWithoutOperand", "PRINT 1+\r", {"]PRINT 1+", "?SYNTAX ERROR", "]"}},
        TypedCase{"SmallNumberNineDigits", "PRINT 2/300\r", {"]PRINT 2/300", "6.66666667e-03", "]"}},
        TypedCase{"DirectGotoNamesNoLine", "GOTO 999\r",
                  {"]GOTO 999", "?LINE DOES NOT EXIST (999)", "]"}},
        TypedCase{"InputAsksAgainForANumber", "10 INPUT A\r20 PRINT A*2\rRUN\r",
                  {"]RUN", "?ABC", "?REENTER", "?5", "10", "]"}, "ABC\r5\r"},
        TypedCase{"TrappedErrorPrintsNothing",
                  "10 ONERR GOTO 100\r20 PRINT \"A\";:X=1/0\r100 PRINT \"B\"\rRUN\r",
                  {"]RUN", "AB", "]"}},
        TypedCase{"ContAfterCtrlC", "10 IF X<1 THEN 10\r20 PRINT \"ON\"\rRUN\rX=1\rCONT\r",
                  {"]RUN", "?BREAK AT LINE 10", "]X=1", "]CONT", "ON", "]"}, "\x03"},
        TypedCase{"GosubAndReturn",
                  "10 GOSUB 100:PRINT \"BACK\":END\r100 PRINT \"SUB\":RETURN\rRUN\r",
                  {"]RUN", "SUB", "BACK", "]"}},
        // The drawing state lives in the zero page, as the machine keeps it.
        TypedCase{"ZeroPageDrawingState",
                  "HCOLOR=3:A=PEEK(228):HCOLOR=5:B=PEEK(228)\rCOLOR=3:C=PEEK(48):COLOR=17:D=PEEK(48)\r"
                  "COLOR=-1:F=PEEK(48)\rSCALE=300:ROT=70:G=PEEK(231):H=PEEK(249)\r"
                  "PRINT A;\" \";B;\" \";C;\" \";D;\" \";F;\" \";G;\" \";H\r",
                  {"127 170 51 17 255 44 70", "]"}},
        // An argument's error is reported before anything is stored.
        TypedCase{"ArgumentErrorsBeforeStoring",
                  "POKE 768,5:COLOR=2\rPOKE 768,1/0\rCOLOR=1/0\rHCOLOR=1/0\rPLOT 1,1/0\rCOLOR=\"A\"\r"
                  "SCALE=1/0\rPRINT PEEK(768);PEEK(48)\r",
                  {"]POKE 768,1/0", "?DIVIDE BY ZERO ERROR", "]COLOR=1/0", "?DIVIDE BY ZERO ERROR",
                   "]HCOLOR=1/0", "?DIVIDE BY ZERO ERROR", "]PLOT 1,1/0", "?DIVIDE BY ZERO ERROR",
                   "]COLOR=\"A\"", "?TYPE MISMATCH ERROR", "]SCALE=1/0", "?DIVIDE BY ZERO ERROR",
                   "]PRINT PEEK(768);PEEK(48)", "534", "]"}},
        TypedCase{"TraceOnAndOff", "TRACE\r10 PRINT 1\rRUN\rNOTRACE\rNODSP\r",
                  {"]TRACE", "TRACE ON", "]10 PRINT 1", "]RUN", "#10 1", "]NOTRACE", "TRACE OFF",
                   "]NODSP", "DSP OFF", "]"}},
        // Of two remarks naming one label the lower line wins.
        TypedCase{"RemarkLabels",
                  "100 REM !LOOP\r110 PRINT \"HERE\":END\r50 REM !LOOP SECOND\r60 PRINT \"FIRST\":END\r"
                  "10 GOTO !LOOP\rRUN\r",
                  {"]RUN", "FIRST", "]"}},
        TypedCase{"StatesOfBoop", "BOOP\r", {"]BOOP", "init", "exec", "done", "]"}},
        TypedCase{"NoOpKeywords", "THEN\rIN#6\r", {"]THEN", "?SYNTAX ERROR", "]IN#6", "]"}},
        TypedCase{"MonitorOnlyDirect", "10 MON\rRUN\r", {"]RUN", "?SYNTAX ERROR AT LINE 10", "]"}},
        TypedCase{"ShapeArguments", "DRAW 1 AT 10\rXDRAW\rSCALE=\r",
                  {"]DRAW 1 AT 10", "?SYNTAX ERROR", "]XDRAW", "]SCALE=", "?SYNTAX ERROR", "]"}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace ambrel::applesoft
