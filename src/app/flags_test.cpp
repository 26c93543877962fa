/*
 * Checks the flags in two stages, text to `Flags` and `Flags` to settings. `Parse` runs the parser
 * and expects success; `Apply` runs the result against a `Recorder`, which takes the place of the
 * real services, and hands back the status with the printed text. The settings and applied cells
 * are global and outlive a test, so a test that writes them can change what a later one finds.
 */
#include "app/flags.h"

#include <gtest/gtest.h>

#include "core/interpreter/runtime_cells.h"
#include "core/settings/diskpaths.h"
#include "core/settings/settings.h"
#include "fmt/console.h"

namespace ambrel::app {
namespace {

// A refusal is recorded as a test failure with its message, and the defaults are returned so that
// the caller's checks still run.
Flags Parse(const std::vector<std::string>& args) {
  ParseOutcome o = ParseFlags(args);
  EXPECT_TRUE(o.flags.has_value()) << o.message;
  return o.flags.value_or(Flags{});
}

// Gives fixed answers for ports, profiles and the update base, so that these do not depend on the
// host, and notes the other calls in the order they come.
struct Recorder : FlagServices {
  std::vector<std::string> calls;
  Result<std::vector<std::string>> SerialPorts() override {
    return std::vector<std::string>{"/dev/ttyS0", "/dev/ttyUSB1"};
  }
  std::vector<std::pair<std::string, std::string>> MachineProfiles() override {
    return {{"apple2e-en", "Apple //e Enhanced"}, {"apple2e", "Apple //e"}};
  }
  Error ExtractFromCache(const std::string& p) override {
    calls.push_back("extract " + p);
    return p == "bad" ? Error("no such object") : Error();
  }
  void StartProfiling() override { calls.push_back("pprof"); }
  void StartInstrumentServer(const std::string& a) override { calls.push_back("inst " + a); }
  void CreateOnlineClient(const std::string& h) override { calls.push_back("client " + h); }
  std::string UpdateBase() override { return "http://updates.test:6522/"; }
};

// Applies and captures what was printed.
std::pair<std::optional<int>, std::string> Apply(const Flags& f, Recorder& r,
                                                 const std::string& edition = "ambrel") {
  testing::internal::CaptureStdout();
  auto status = ApplyFlags(f, r, edition);
  std::string printed = testing::internal::GetCapturedStdout();
  // `ApplyFlags` leaves the console at the value of -verbose, so it is switched off again before
  // the next run.
  fmt::SetConsoleVerbose(false);
  return {status, printed};
}

TEST(Flags, FormsOfOneDashFlags) {
  Flags f = Parse({"-fps=20", "-verbose", "--drive1", "game.dsk", "-share-3", "-sport-2", "9000",
                   "-jmaxleft", "12.5", "-no-menu=false", "rest", "-fps", "5"});
  EXPECT_EQ(f.fps, 20);
  EXPECT_TRUE(f.verbose);
  EXPECT_EQ(f.drive1, "game.dsk");
  EXPECT_TRUE(f.share[3]);
  EXPECT_FALSE(f.share[2]);
  EXPECT_EQ(f.sport[2], 9000);
  EXPECT_EQ(f.sport[3], 8583);
  EXPECT_DOUBLE_EQ(f.jMaxLeft, 12.5);
  EXPECT_FALSE(f.noMenu);
  // The word rest ends the parsing, so the second -fps is kept as plain text and `fps` stays 20.
  EXPECT_EQ(f.rest, (std::vector<std::string>{"rest", "-fps", "5"}));
  Flags d = Parse({});
  EXPECT_EQ(d.fps, 30);
  EXPECT_EQ(d.aBuffer, 384);
  EXPECT_EQ(d.port, "6581");
  EXPECT_EQ(d.server, kDefaultServer);
  EXPECT_EQ(d.instPort, ":9503");
  EXPECT_EQ(d.mcpMode, "stdio");
  EXPECT_EQ(d.gotoAddress, -1);
}

TEST(Flags, RefusalsSayWhy) {
  struct Case {
    std::vector<std::string> args;
    const char* message;
  };
  // Two kinds of refusal: "-fps abc" fails as the value is read, and its message ends at the
  // flag's name; "-fps 0" is a proper number and fails in the row's check, which adds the allowed
  // range.
  for (const Case& c : std::vector<Case>{
           {{"-nosuchflag"}, "flag provided but not defined: -nosuchflag"},
           {{"-fps", "abc"}, "invalid value \"abc\" for flag -fps"},
           {{"-fps", "0"}, "invalid value 0 for flag -fps: must be 1..60"},
           {{"-fps", "61"}, "invalid value 61 for flag -fps: must be 1..60"},
           {{"-abuffer", "-1"}, "invalid value -1 for flag -abuffer: must be 0..1048576"},
           {{"-port", "0"}, "invalid value \"0\" for flag -port: must be 1..65535"},
           {{"-port", "http"}, "invalid value \"http\" for flag -port: must be 1..65535"},
           {{"-sport-9", "65536"}, "invalid value 65536 for flag -sport: must be 1..65535"},
           {{"-mcp-port", "0"}, "invalid value 0 for flag -mcp-port: must be 1..65535"},
           {{"-goto", "65536"}, "invalid value 65536 for flag -goto: must be 0..65535"},
           {{"-goto", "-2"}, "invalid value -2 for flag -goto: must be 0..65535"},
           {{"-verbose=maybe"}, "invalid value \"maybe\" for flag -verbose"},
           {{"-drive1"}, "flag needs an argument: -drive1"},
           {{"-mcp-mode", "pipe"}, "invalid value \"pipe\" for flag -mcp-mode: stdio, sse, streaming or http-streaming"},
           {{"-mcp-mode", "SSE"}, "invalid value \"SSE\" for flag -mcp-mode: stdio, sse, streaming or http-streaming"},
       }) {
    ParseOutcome o = ParseFlags(c.args);
    EXPECT_FALSE(o.flags.has_value()) << c.args[0];
    EXPECT_EQ(o.message, c.message);
  }
  EXPECT_TRUE(ParseFlags({"-help"}).help);
  // The upper end is allowed, and the hex prefix is understood: 0xFFFF is 65535, one below the
  // refused 65536.
  EXPECT_TRUE(ParseFlags({"-goto", "0xFFFF"}).flags.has_value());
  const std::string usage = Usage();
  EXPECT_NE(usage.find("  -fps int\n    \tTarget frames per second (default 30)\n"), std::string::npos);
  EXPECT_NE(usage.find("  -sport-9 int\n    \tShare slot port (default 8589)\n"), std::string::npos);
}

TEST(Flags, InformationalFlagsAnswerOnlyWithVerbose) {
  Recorder r;
  struct Case {
    std::vector<std::string> args;
    std::string printed;
  };
  // Some flags appear with and without -verbose: the status is the same and only the printing
  // differs. -list-profiles prints without it, its names padded to 20 columns.
  for (const Case& c : std::vector<Case>{
           {{"-ssc-list-ports", "-verbose"},
            "Available hardware serial ports:\n  1) /dev/ttyS0\n  2) /dev/ttyUSB1\n"},
           {{"-ssc-list-ports"}, ""},
           {{"-list-profiles"}, "Machine types (use with -profile):\n apple2e-en           Apple //e Enhanced\r\n"
                               " apple2e              Apple //e\r\n"},
           {{"-cache-extract", "bad", "-verbose"}, "no such object\n"},
           {{"-cache-extract", "good", "-verbose"}, "Ok\n"},
           {{"-arch", "-verbose"}, "Platform: linux/amd64\n"},
           {{"-arch"}, ""},
       }) {
    auto [status, printed] = Apply(Parse(c.args), r);
    // The status is 0 even for the failed extraction; only the text tells the two apart.
    EXPECT_EQ(status, 0) << c.args[0];
    EXPECT_EQ(printed, c.printed) << c.args[0];
  }
  // The earlier answer wins: serial ports come before the version.
  auto [status, printed] = Apply(Parse({"-version", "-ssc-list-ports"}), r);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(printed, "");
}

TEST(Flags, ValuesReachTheirSettings) {
  Recorder r;
  auto [status, printed] =
      Apply(Parse({"-verbose", "-goto", "768", "-drive1", "boot.dsk", "-profile", "apple2e",
                   "-monogreen", "-bw", "-ssc-port", "/dev/ttyS0", "-ssc-epson-emu", "-abuffer",
                   "512", "-port", "7000", "-testing", "-bankenable", "aux,lc", "-pprof",
                   "-inst-vms", "-server", "example.org", "-loqaudio"}),
            r);
  EXPECT_EQ(status, std::nullopt);
  // 768 is 0x300, padded to four digits. Nothing else in this run prints, although -verbose is on.
  EXPECT_EQ(printed, "Boot address =  0x0300\n");
  EXPECT_EQ(settings::Disk0Path[0].Get(), "ram:0x0300");
  EXPECT_EQ(settings::SlotMachineProfile[0].Get(), "apple2e.yaml");
  EXPECT_EQ(settings::DefaultHGRRender.load(), 2);  // -bw after -monogreen: Color Raster
  EXPECT_EQ(settings::DefaultVideoTint.load(), 1u);  // Black and White
  // -ssc-epson-emu is applied after -ssc-port: mode 3 replaces 4, and the port name is cleared.
  EXPECT_EQ(settings::SerialMode[0].load(), 3);
  EXPECT_EQ(settings::SerialPortName.Get(), "");
  EXPECT_EQ(settings::AudioBufferSize.load(), 512);
  EXPECT_FALSE(settings::HighQualityAudio.load());
  EXPECT_EQ(AppliedFlags().onlinePort, ":7000");
  EXPECT_EQ(AppliedFlags().updateAddresses[1], "http://updates.test:6522/testing/linux/amd64/current/version");
  EXPECT_EQ(interpreter::BanksToEnable.Get(), (std::vector<std::string>{"aux", "lc"}));
  // The order is that of the steps in `ApplyFlags`, not of the command line, where -pprof comes
  // before -inst-vms.
  EXPECT_EQ(r.calls, (std::vector<std::string>{"inst :9503", "pprof", "client example.org"}));

  // The "fen" edition must pass none of the three requests on, while the profile is still applied;
  // given with its ending, it must not get a second one.
  Recorder fen;
  Apply(Parse({"-pprof", "-inst-vms", "-server", "example.org", "-profile", "apple2e.yaml"}), fen,
        "fen");
  EXPECT_TRUE(fen.calls.empty());
  EXPECT_EQ(settings::SlotMachineProfile[0].Get(), "apple2e.yaml");
  // Put back for the tests that follow: the next one expects this profile in slot 0.
  settings::SlotMachineProfile[0].Set("apple2e-en.yaml");
  settings::Disk0Path[0].Set("");
}

TEST(Flags, AnUnknownProfileIsRefusedWithTheList) {
  Recorder r;
  // The refusal goes to stderr, which `Apply` does not capture; it takes only stdout.
  testing::internal::CaptureStderr();
  auto [status, printed] = Apply(Parse({"-profile", "nosuch"}), r);
  const std::string said = testing::internal::GetCapturedStderr();
  EXPECT_EQ(status, 2);
  EXPECT_NE(said.find("unknown machine profile \"nosuch\""), std::string::npos) << said;
  EXPECT_NE(said.find("Usage of ambrel:"), std::string::npos) << said;
  EXPECT_NE(said.find(" apple2e-en           Apple //e Enhanced\n"), std::string::npos) << said;
  // A refused profile must not reach the setting, which still holds what the test before put back.
  EXPECT_EQ(settings::SlotMachineProfile[0].Get(), "apple2e-en.yaml");
}

}  // namespace
}  // namespace ambrel::app
