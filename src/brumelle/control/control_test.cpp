// The control shell's commands with their exact console and error texts.
#include <gtest/gtest.h>

#include "brumelle/control/control.h"
#include "brumelle/mixer.h"
#include "core/settings/settings.h"
#include "fmt/console.h"

namespace ambrel::brumelleshell {
namespace {

struct Said {
  int result;
  std::string out, err;
};

class ShellTest : public ::testing::Test {
 protected:
  void SetUp() override {
    settings::ProcessSampleRate = 44100;
    // Results go only to the verbose console, so without this the checks on out would find
    // nothing.
    fmt::SetConsoleVerbose(true);
    mixer = std::make_unique<brumelle::Mixer>();
    beep = mixer->SetupVoice(0, 0, "beep", "WAVE=SQUARE");
  }
  void TearDown() override { fmt::SetConsoleVerbose(false); }
  // Both streams are captured around the single call. Fetching the text also ends the capture, so
  // it has to happen before the next Run starts a new one.
  Said Run(const std::string& line) {
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    const int r = ShellProcess(*mixer, line);
    std::string out = testing::internal::GetCapturedStdout();
    std::string err = testing::internal::GetCapturedStderr();
    return {r, out, err};
  }
  std::unique_ptr<brumelle::Mixer> mixer;
  brumelle::Voice* beep = nullptr;
};

TEST(SmartSplit, QuotesAndEscapes) {
  auto [first, rest] = smartSplit("set  \"two words\" a\\ b \\ c");
  EXPECT_EQ(first, "set");
  EXPECT_EQ(rest, (std::vector<std::string>{"two words", "a b", " c"}));
  EXPECT_EQ(smartSplit("").first, "");
  EXPECT_TRUE(smartSplit("   ").second.empty());
  // A quote also ends the word before it: a"b"c gives a as the first word, then b and c.
  EXPECT_EQ(smartSplit("a\"b\"c").second, (std::vector<std::string>{"b", "c"}));
}

TEST_F(ShellTest, UseSetGetTranscript) {
  Said s = Run("USE mixer.voices.beep");
  EXPECT_EQ(s.result, 0);
  EXPECT_EQ(s.err, "");
  EXPECT_EQ(s.out.substr(s.out.size() - 1), "\n");
  s = Run("set volume 0.5");
  EXPECT_EQ(s.result, 0);
  // The set command prints the value from before the change, here 0, while the voice already holds
  // 0.5. The CR LF in the searched text keeps "Content: 0" from matching "Content: 0.5".
  EXPECT_NE(s.out.find("Type: float64, Content: 0\r\n"), std::string::npos) << s.out;
  EXPECT_EQ(beep->volume, 0.5);
  s = Run("get volume");
  EXPECT_NE(s.out.find("Type: float64, Content: 0.5\r\n"), std::string::npos) << s.out;
  s = Run("get oscillators.osc0.waveform");
  EXPECT_NE(s.out.find("Type: WAVEFORM, Content: square\r\n"), std::string::npos) << s.out;
  // The quotes keep the value one argument; this one string changes both the waveform and the
  // volume of oscillator 0.
  s = Run("set instrument \"WAVE=SINE:VOLUME=0.25\"");
  EXPECT_EQ(beep->Osc(0).Waveform(), brumelle::WAVEFORM::SINE);
  EXPECT_EQ(beep->Osc(0).Volume, 0.25);
  s = Run("set colour \"no such voice\"");
  EXPECT_EQ(beep->Colour(), nullptr);

  // A target that does not exist is still taken; later paths fail.
  s = Run("use mixer.voices.nosuch");
  EXPECT_NE(s.out.find("Object mixer.voices.nosuch not found\r\n"), std::string::npos) << s.out;
  s = Run("get volume");
  EXPECT_NE(s.out.find("Object mixer.voices.nosuch.volume not found\r\n"), std::string::npos);
  // Without an argument, use clears the target, so the next path starts at the root again. The
  // type shows which volume was read: beep's is also 0.5, but it is a float64.
  Run("use");
  s = Run("get mixer.volume");
  EXPECT_NE(s.out.find("Type: float32, Content: 0.5\r\n"), std::string::npos) << s.out;
}

TEST_F(ShellTest, ConversionsAndAdjust) {
  mixer->SetVolume(0.5f);
  Said s = Run("set mixer.volume abc");
  EXPECT_NE(s.out.find("\"abc\" not a valid float32\r\n"), std::string::npos) << s.out;
  EXPECT_EQ(mixer->GetVolume(), 0.5f);
  // The step is added to the present value, 0.5 + 0.1 = 0.6, and compared with a float tolerance
  // because 0.1 has no exact binary form.
  Run("adjust mixer.volume 0.1");
  EXPECT_FLOAT_EQ(mixer->GetVolume(), 0.6f);
  // A bool or a string cannot be adjusted, and the message names the type that was refused.
  s = Run("adjust mixer.voices.beep.enabled 1");
  EXPECT_NE(s.out.find("unrecognised type: bool\r\n"), std::string::npos) << s.out;
  s = Run("adjust mixer.created 1");
  EXPECT_NE(s.out.find("unrecognised type: string\r\n"), std::string::npos);
  s = Run("set mixer.nosuch 1");
  EXPECT_NE(s.out.find("Attribute mixer.nosuch not found\r\n"), std::string::npos);
  s = Run("set mixer.voices.beep 1");
  EXPECT_NE(s.out.find("Attribute mixer.voices.beep not found\r\n"), std::string::npos)
      << "an object is not an attribute";

  Run("set mixer.voices.beep.enabled False");
  EXPECT_FALSE(beep->Osc(0).Enabled);
  s = Run("set mixer.voices.beep.enabled maybe");
  EXPECT_NE(s.out.find("\"maybe\" not a valid bool\r\n"), std::string::npos);
  Run("set mixer.voices.beep.oscillators.osc0.waveform NOISE");
  EXPECT_EQ(beep->Osc(0).Waveform(), brumelle::WAVEFORM::NOISE);
  // Hexadecimal floats are read too: 0x1p-2 is 1 times 2 to the power -2, which is 0.25.
  Run("set mixer.voices.beep.pan 0x1p-2");
  EXPECT_EQ(beep->Pan, 0.25);

  // The voice's LFO is made when a path first reaches it.
  Run("set mixer.voices.beep.lfo.ratio 2");
  EXPECT_EQ(beep->GetLFO()->MaxDeviation, 2);
}

TEST_F(ShellTest, ArgumentCountsHelpAndUnknownCommands) {
  Said s = Run("set volume");
  EXPECT_EQ(s.result, -1);
  EXPECT_EQ(s.err, "set expects at least 2 arguments\n");
  s = Run("show me");
  EXPECT_EQ(s.result, -1);
  EXPECT_EQ(s.err, "show expects at most 0 arguments\n");
  // The name is lower-cased before it is reported, so Frobnicate comes back as frobnicate.
  s = Run("Frobnicate now");
  EXPECT_EQ(s.result, -1);
  EXPECT_EQ(s.err, "Unrecognized command: frobnicate\n");
  EXPECT_EQ(s.out, "");
  s = Run("   ");
  EXPECT_EQ(s.result, 0);
  EXPECT_EQ(s.out + s.err, "");
  EXPECT_EQ(Run("quit").result, 999);

  s = Run("help");
  EXPECT_EQ(s.out,
            "\n"
            "adjust     Adjust field value\n"
            "get        Get field value\n"
            "help       Shows this help\n"
            "quit       Exit the shell\n"
            "set        Set field value\n"
            "show       List current structure\n"
            "use        Set get/set target\n"
            "\n");
  s = Run("help SET");
  EXPECT_EQ(s.out, "\nset\n\nSet a field value\n\n");
  // Unlike the errors above, this text has no line end.
  s = Run("help nope");
  EXPECT_EQ(s.err, "No help available for nope");

  s = Run("show");
  EXPECT_NE(s.out.find("mixer.created\r\n"), std::string::npos);
  EXPECT_NE(s.out.find("mixer.voices.beep.volume\r\n"), std::string::npos);
  EXPECT_LT(s.out.find("mixer.created\r\n"), s.out.find("mixer.volume\r\n")) << "sorted";
}

TEST_F(ShellTest, SilentWithoutVerboseExceptErrors) {
  // Turning the console off silences results, but errors go to standard error and still appear.
  fmt::SetConsoleVerbose(false);
  Said s = Run("get mixer.volume");
  EXPECT_EQ(s.out, "");
  s = Run("bogus");
  EXPECT_EQ(s.err, "Unrecognized command: bogus\n");
}

}  // namespace
}  // namespace ambrel::brumelleshell
