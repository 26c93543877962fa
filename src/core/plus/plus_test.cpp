#include <gtest/gtest.h>

#include <set>

#include "core/dialect/applesoft/fake_interpreter_test.h"
#include "core/dialect/plus_registrar.h"
#include "core/hardware/servicebus/servicebus.h"
#include "core/interpreter/runtime_cells.h"
#include "core/memory/audio_view.h"
#include "core/memory/input_view.h"
#include "core/memory/memorymap.h"
#include "core/plus/plus.h"
#include "core/settings/diskpaths.h"
#include "core/settings/settings.h"
#include "tracker/slotsongs.h"

namespace ambrel::plus {
namespace {

using applesoft::testing::FakeInterpreter;

// Every dialect made in this executable's tests, the package's every suite,
// files the extended commands.
const bool kInstalled = (dialect::SetPlusRegistrar(&RegisterFunctions), true);

// An Applesoft slot whose dialect filed the extended commands.
struct PlusSlot : FakeInterpreter {
  std::string Run(const std::vector<std::string>& lines) {
    echoed.clear();
    Type(lines);
    return echoed;
  }
};

TEST(Registry, FilesEveryKeyOnceInItsNamespace) {
  auto d = applesoft::NewDialectApplesoft();
  const auto& table = d->PlusFunctions.Content;
  std::size_t keys = 0;
  std::set<interfaces::Functioner*> objects;
  for (const auto& [ns, list] : table) {
    keys += list.Content.size();
    for (const auto& [k, f] : list.Content) objects.insert(f.get());
  }
  EXPECT_EQ(table.size(), 52u);
  EXPECT_EQ(keys, 334u);
  EXPECT_EQ(objects.size(), 334u) << "every key has an object of its own";
  const auto completions = Completions(d->PlusFunctions);
  EXPECT_EQ(completions.size(), 314u);
  EXPECT_TRUE(std::is_sorted(completions.begin(), completions.end()));
  EXPECT_EQ(std::count(completions.begin(), completions.end(), "@system.echo{"), 0);
  EXPECT_NE(d->PlusFunctions.GetFunctionByNameContext("", "@dos.dir{").function,
            d->PlusFunctions.GetFunctionByNameContext("", "@dos.ls{").function);
  // A second dialect instance gets objects of its own.
  auto other = applesoft::NewDialectApplesoft();
  EXPECT_NE(other->PlusFunctions.GetFunctionByNameContext("", "@vm.id{").function,
            d->PlusFunctions.GetFunctionByNameContext("", "@vm.id{").function);
}

// The shell's own set, filed into a dialect's tables as the shell will
// file it: its 29 keys under the namespaces without the at-sign.
TEST(Registry, FilesTheShellsSet) {
  auto d = applesoft::NewDialectApplesoft();
  d->PlusFunctions.Content.clear();
  RegisterShellFunctions(*d);
  const auto& table = d->PlusFunctions.Content;
  std::size_t keys = 0;
  for (const auto& [ns, list] : table) keys += list.Content.size();
  EXPECT_EQ(table.size(), 4u);
  EXPECT_EQ(keys, 29u);
  auto uptime = d->PlusFunctions.GetFunctionByNameContext("", "system.uptime{");
  ASSERT_TRUE(uptime.found);
  EXPECT_EQ(uptime.function->GetName(), "UPTIME");
  EXPECT_TRUE(d->PlusFunctions.GetFunctionByNameContext("", "dos.cd{").found);
}

}  // namespace
}  // namespace ambrel::plus

namespace ambrel::plus {
namespace {

struct ProgramCase {
  const char* name;
  std::vector<std::string> lines;
  std::string output;
};

class Programs : public ::testing::TestWithParam<ProgramCase> {};

TEST_P(Programs, LeaveTheKnownResult) {
  PlusSlot slot;
  EXPECT_EQ(slot.Run(GetParam().lines), GetParam().output);
}

INSTANTIATE_TEST_SUITE_P(
    Typed, Programs,
    ::testing::Values(
        ProgramCase{"PeekAfterPoke", {"POKE 768,42", "PRINT @mem.peek{768}"}, "42\r\n"},
        ProgramCase{"PokeThenPeek", {"@mem.poke{770,7}", "PRINT @mem.peek{address=770}"}, "7\r\n"},
        ProgramCase{"RedirectTargetDefaultId",
                    {"@vm.redirect{3}", "PRINT @vm.target{}", "@vm.default{}", "PRINT @vm.id{}"},
                    "3\r\n1\r\n"},
        ProgramCase{"RangeFindsTheValue",
                    {"POKE 771,42", "X=@mem.range{768,4,42}:Y=@mem.range{768,0,42}:PRINT X;Y"},
                    "10\r\n"},
        // PRINT takes the commas inside a command's braces as its
        // arguments, not as item separators.
        ProgramCase{"PrintKeepsTheCommandsCommas",
                    {"POKE 771,42", "PRINT @mem.range{768,4,42};@mem.range{768,0,42}",
                     "PRINT @mem.range{768,4,42},1"},
                    "10\r\n1               1\r\n"},
        // A negative address reads nothing; a negative counter counts
        // from its magnitude (-253 is counter 3).
        ProgramCase{"NegativeNumbersStayInTheirTables",
                    {"@counter.bump{3}", "X=@mem.peek{-5}:Y=@counter.value{-253}:PRINT X;Y"}, "01\r\n"},
        ProgramCase{"PaddleButtonClamps",
                    {"X=@paddle.button{0,5}:Y=@paddle.button{0,-7}:PRINT X;\" \";Y"}, "1 255\r\n"},
        // Past every integer range the button is still pressed or not.
        ProgramCase{"PaddleButtonPastTheIntegerRange",
                    {"X=@paddle.button{0,1E30}:Y=@paddle.button{0,-1E30}:Z=@paddle.button{0,9223372036854775808}",
                     "PRINT X;\" \";Y;\" \";Z"},
                    "1 255 1\r\n"},
        ProgramCase{"InvalidSlotIsShown", {"@vm.enable{0}", "@vm.enable{11}"},
                    "invalid slot\r\ninvalid slot\r\n"},
        ProgramCase{"OpenNumbersNameNoSlot",
                    {"@system.thaw{\"x.frz\",20}", "@key.redirect{srcvm=20}", "@system.switch{-3}",
                     "@trigger.def{\"1\",100,10}", "@trigger.def{\"1\",100,-2}"},
                    "invalid slot\r\ninvalid slot\r\ninvalid slot\r\ninvalid slot\r\ninvalid slot\r\n"},
        ProgramCase{"CountMessage", {"@vm.id{1}"}, "Function Activate expects at most 0 parameter(s).\r\n"},
        ProgramCase{"UnsetCountsTakeOne", {"@system.boottime{1,2}"},
                    "Function UPTIME expects at most 1 parameter(s).\r\n"},
        // Before any sign-in the user is "system".
        ProgramCase{"UserNameBeforeSignIn", {"PRINT @user.name{}"}, "system\r\n"},
        ProgramCase{"UnknownCPU", {"@asm.build{\"prog.asm\",\"out\",\"z80\"}"},
                    "Unknown CPU: z80\r\n"},
        ProgramCase{"AssemblerNeedsInput", {"@asm.build{}"}, "input file needed\r\n"},
        ProgramCase{"ShimTakesNamesAndPositions", {"PRINT @system.shim{frog=5}"}, "1\r\n"},
        ProgramCase{"ExpressionsMayOmitTheArgument", {"X=@system.uptime{}", "PRINT X>=0"}, "1\r\n"},
        ProgramCase{"MuteQuery", {"@mixer.mute{0}", "PRINT @mixer.mute{}"}, "0\r\n"}),
    [](const auto& info) { return std::string(info.param.name); });

// The commands that take a number as a count, an address, a slot, a
// position, a colour or a level meet numbers past every integer range. Each
// answers as it does for any number it refuses or holds at its edge; none
// converts the number past its range (the sanitizer build checks that a
// number made an integer fits).
TEST(Commands, NoneConvertsANumberPastTheIntegerRangeUnchecked) {
  const char* const values[] = {"1E30", "-1E30", "9223372036854775808", "-9223372036854775809",
                                "2147483648", "-2147483649"};
  const char* const templates[] = {
      "@backdrop.opacity{~}", "@backdrop.zoom{~}", "@backdrop.pos{~,~,~}", "@backdrop.move{~,~,~}",
      "@camera.zoom{~}", "@camera.location{~,~,~}", "@camera.move{~,~,~}", "@camera.rotate{~,~,~}",
      "@camera.orbit{~,~}", "@camera.select{~}", "@camera.shake{~,~}", "@camera.aspect{~}",
      "@camera.pan{~,~}", "@camera.dolly{~}", "@color.tint{~}", "@color.bg{~,~,~}", "@color.fg{~}",
      "@color.offset{~}", "@color.depth{~}", "@color.rgba{~,~,~,~,~}", "@color.palette{~}",
      "@color.rotate{~}", "@color.text{~,~,~,~,~}", "@counter.value{~}", "@counter.bump{~}",
      "@counter.set{~,~}", "@cpu.throttle{~}", "@cpu.speed{~}", "@cube.plot{~,~,~,~}",
      "@cube.line{~,~,~,~,~,~,~}", "@cursor.position{~,~}", "HGR:@draw.line{~,~,~,~,~}",
      "HGR:@draw.box{~,~,~,~,~}", "HGR:@draw.circle{~,~,~,~}", "HGR:@draw.arc{~,~,~,~,~,~}",
      "HGR:@fill.box{~,~,~,~,~}", "HGR:@fill.circle{~,~,~,~}", "HGR:@fill.point{~,~,~}",
      "@gfx.hgrpixel{~}", "@light.ambient{~}", "@light.diffuse{~}", "PRINT @mem.range{~,~,1}",
      "PRINT @mem.peek{~}", "@mem.poke{~,1}", "@mem.poke{768,~}", "@mem.lock{~,~}",
      "@mixer.master{~}", "@mixer.speaker{~}", "@music.speed{~}", "@music.chanselect{~}",
      "@paddle.value{~,~}", "@paddle.button{~,~}", "@sprite.xpos{~,~}", "@sprite.ypos{~,~}",
      "@sprite.rotate{~,~}", "@sprite.scale{~,~}", "@sprite.color{~,~}", "@sprite.place{~,~,~}",
      "@string.wrap{\"AB\",~}", "@text.color{~,~}", "@text.shade{~}", "@text.posfg{~,~,~}",
      "@text.posbg{~,~,~}", "@textdraw.pos{~,~}", "@textdraw.width{~}", "@textdraw.height{~}",
      "@textdraw.color{~}", "@vm.redirect{~}", "@vm.force{~}", "@vm.select{~}",
      "@zone.create{~,~,~,~,~}", "@zone.rgba{~,~,~,~,~}", "@zone.depth{~,~}", "@zone.offset{~,~,~}",
      "@zone.delete{~}", "@trigger.def{\"1\",~,~}", "@key.redirect{srcvm=~}",
  };
  PlusSlot slot;
  for (const char* t : templates) {
    for (const char* v : values) {
      std::string line = t;
      for (std::size_t at; (at = line.find('~')) != std::string::npos;) line.replace(at, 1, v);
      SCOPED_TRACE(line);
      (void)slot.Run({line});
    }
  }
  (void)slot.Run({"@cpu.throttle{100}"});
  tracker::SlotSongs().Set(0, nullptr);  // the song the music commands made plays on this slot
}

TEST(Commands, MetaKeyWaitsForTheFrameAndGivesUp) {
  PlusSlot slot;
  auto* mm = slot.GetMemoryMap();
  slot.Run({"@key.w{\"2\"}"});
  EXPECT_EQ(mm->ReadGlobal(0, 1024209), 0x0032E087u);
  slot.Run({"@key.q{}"});  // the frame never took the first: no wait for ever
  EXPECT_EQ(mm->ReadGlobal(0, 1024209), 0x0032E087u);
  memory::InputView(*mm).MetaKeyGet(0);
  slot.Run({"@key.q{}"});
  EXPECT_EQ(mm->ReadGlobal(0, 1024209), 0x0020E081u) << "@key.q stands for 0xE081";
}

TEST(Commands, EventCountersCountUntilRead) {
  PlusSlot slot;
  auto* mm = slot.GetMemoryMap();
  for (int i = 0; i < 3; ++i) memory::InputView(*mm).IntBumpCounter(0, 3);
  EXPECT_EQ(slot.Run({"X=@counter.bump{259}:PRINT X", "PRINT @counter.value{3}",
                      "PRINT @counter.value{3}"}),
            "259\r\n4\r\n0\r\n");
}

// The token a command leaves, as an expression would take it.
std::string Result(PlusSlot& slot, const std::string& dotted, std::vector<std::string> args) {
  auto f = slot.d->PlusFunctions.GetFunctionByNameContext("", dotted).function;
  types::TokenList list;
  for (auto& a : args) list.Push(types::NewToken(types::TokenType::NUMBER, a));
  f->SetEntity(&slot);
  f->SetQuery(true);
  (void)f->FunctionExecute(&list);
  f->SetQuery(false);
  auto t = f->GetStack()->Pop();
  return t ? t->Content : "(none)";
}

TEST(Commands, RealsLeaveTheShortestDecimal) {
  PlusSlot slot;
  EXPECT_EQ(Result(slot, "@paddle.value{", {"1", "1"}), "0.9921568627450981");
  EXPECT_EQ(Result(slot, "@paddle.value{", {"1", "-2"}), "-1");
  EXPECT_EQ(Result(slot, "@paddle.button{", {"0", "-7"}), "255");
}

TEST(Commands, ToneScriptNamesItsVoiceAgainAtTheEnd) {
  PlusSlot slot;
  std::vector<std::string> sent;
  memory::AudioView(*slot.GetMemoryMap()).SetRestCallback(0, [&](int, const std::string& t) {
    sent.push_back(t);
  });
  slot.Run({"@music.tone{1000,20}"});
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_NE(sent[0].find("use mixer.voices.beep\nset instrument \"WAVE=SQUARE:VOLUME=1.0:ADSR=0,0,20,1\"\n"
                         "set frequency 1000\nset volume 1.0\n"),
            std::string::npos);
  EXPECT_NE(sent[1].find("use mixer.voices.beep\nset volume 0.0"), std::string::npos);
  sent.clear();
  slot.Run({"@music.noise{}"});
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_NE(sent[0].find("WAVE=NOISE:VOLUME=1.0:ADSR=0,0,500,1"), std::string::npos);
  EXPECT_NE(sent[1].find("use mixer.voices.boom"), std::string::npos);
  memory::AudioView(*slot.GetMemoryMap()).SetRestCallback(0, nullptr);
}

TEST(Commands, MixerLevelsReadBackInShortestForm) {
  PlusSlot slot;
  const double master = settings::MasterVolume.load();
  EXPECT_EQ(slot.Run({"@mixer.master{0.25}", "PRINT @mixer.master{}", "@mixer.master{2}",
                      "PRINT @mixer.master{}"}),
            ".25\r\n2\r\n");
  settings::MasterVolume = master;
}

// The drives' side of the bus: takes the insert and swap requests.
struct DriveRequests : servicebus::ServiceBusSubscriber {
  std::vector<int> drives;
  int swaps = 0;
  void HandleServiceBusInjection(const servicebus::InjectionHandler&) override {}
  void InjectServiceBusRequest(const servicebus::ServiceBusRequest&) override {}
  std::pair<servicebus::ServiceBusResponse, bool> HandleServiceBusRequest(
      const servicebus::ServiceBusRequest& r) override {
    if (r.Type == servicebus::DiskIISwap) ++swaps;
    else drives.push_back(std::any_cast<servicebus::DiskTargetString>(r.Payload).Drive);
    return {{r.Type, true}, true};
  }
};

TEST(Commands, DiskRequestsReachTheSlotsDrives) {
  PlusSlot slot;
  EXPECT_EQ(slot.Run({"PRINT @disk.insert{1,\"/x.dsk\"};@disk.swap{}"}), "00\r\n")
      << "no card took them";
  DriveRequests drives;
  servicebus::Subscribe(0, servicebus::DiskIIInsertFilename, &drives);
  servicebus::Subscribe(0, servicebus::DiskIISwap, &drives);
  EXPECT_EQ(slot.Run({"PRINT @disk.insert{3,\"/a.dsk\"};@disk.insert{-2,\"/b.dsk\"};@disk.swap{}"}),
            "111\r\n");
  EXPECT_EQ(drives.drives, (std::vector<int>{1, 0}));
  EXPECT_EQ(drives.swaps, 1);
  servicebus::Unsubscribe(0, &drives);
  settings::Disk0Path[0].Set("/d1.dsk");
  settings::Disk1Path[0].Set("/d2.dsk");
  EXPECT_EQ(slot.Run({"PRINT @disk.info{0};\" \";@disk.info{1}"}), "/d1.dsk /d2.dsk\r\n");
  settings::Disk0Path[0].Set("");
  settings::Disk1Path[0].Set("");
}

// The catalogue opens on the calling slot whatever the redirection and the
// arguments say.
TEST(Commands, CatalogOpensOnTheCallingSlot) {
  PlusSlot slot;
  std::vector<interfaces::ProcessorHost*> opened;
  interpreter::CatalogHook.Set([&](const interfaces::FullScreen& e) {
    opened.push_back(&e.As<interfaces::ProcessorHost>());
    return -1;
  });
  EXPECT_EQ(slot.Run({"@vm.redirect{3}", "@system.catalog{1,2}", "@vm.default{}"}), "");
  interpreter::CatalogHook.Set(nullptr);
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0], &slot);
}

}  // namespace
}  // namespace ambrel::plus
