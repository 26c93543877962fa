// Printing from 6502 code through the parallel card's ROM in a machine
// built from the shipped profile, checked with outside tools: the PDF in
// MyPrints, and the hand-over to the print queue under a hostile HOME.
#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/hardware/apple2/iochip.h"
#include "core/hardware/apple2/parallelcard.h"
#include "core/hardware/servicebus/servicebus.h"
#include "core/hardware/testrig_test.h"
#include "core/settings/settings.h"
#include "testsupport/eventually.h"
#include "testsupport/peer.h"

namespace ambrel::hardware {
namespace {

namespace fs = std::filesystem;

// HOME and PATH for one test: a home folder whose name a shell would take
// apart, with the user data folders, and a stand-in `lp` that records its
// arguments.
class HostileHome {
 public:
  HostileHome() {
    root_ = fs::temp_directory_path() / ("ambrel-printing-" + std::to_string(::getpid()));
    fs::remove_all(root_);
    home_ = root_ / "a b;touch pwned";
    fs::create_directories(home_ / "Documents/Ambrel/MyPrints");
    fs::create_directories(root_ / "bin");
    const fs::path lp = root_ / "bin/lp";
    std::ofstream(lp) << "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$@\" >> \"$(dirname \"$0\")/args\"\n";
    fs::permissions(lp, fs::perms::owner_all);
    for (const char* name : {"HOME", "PATH"}) {
      const char* v = std::getenv(name);
      saved_.emplace_back(name, v ? v : "");
    }
    ::setenv("HOME", home_.c_str(), 1);
    ::setenv("PATH", ((root_ / "bin").string() + ":" + saved_[1].second).c_str(), 1);
    // Start where the program starts: nobody has run anything here yet.
    cwd_ = fs::current_path();
    ::chdir(root_.c_str());
  }
  ~HostileHome() {
    // Back to the test's own folder, where the later tests find their fixtures.
    ::chdir(cwd_.c_str());
    for (const auto& [name, v] : saved_) ::setenv(name.c_str(), v.c_str(), 1);
    settings::PrinterAutoSpool = false;
    fs::remove_all(root_);
  }
  fs::path Prints() const { return home_ / "Documents/Ambrel/MyPrints"; }
  std::vector<fs::path> PDFs() const {
    std::vector<fs::path> out;
    for (const auto& e : fs::directory_iterator(Prints())) out.push_back(e.path());
    return out;
  }
  std::string LPArgs() const {
    std::ifstream in(root_ / "bin/args");
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }
  bool Pwned() const {
    for (const auto& e : fs::recursive_directory_iterator(root_))
      if (e.path().filename() == "pwned") return true;
    return false;
  }

 private:
  fs::path root_, home_, cwd_;
  std::vector<std::pair<std::string, std::string>> saved_;
};

// Runs an outside tool over a file (the path holds no quote) and gives
// what it printed; the exit status in *status.
std::string Tool(const std::string& command, const fs::path& file, const std::string& after = "",
                 int* status = nullptr) {
  auto r = testsupport::RunCommand(command + " '" + file.string() + "' " + after + " 2>&1");
  if (status) *status = r.status;
  return r.output;
}

// Runs, at $0300, LDA #b / JSR entry for every byte (the parallel card's
// $C100 unless told), then stops on a JMP to itself.
void PrintThroughROM(testing::Rig& rig, const std::vector<int>& bytes, int entry = 0xC100) {
  std::vector<int> code;
  for (int b : bytes) code.insert(code.end(), {0xA9, b, 0x20, entry & 0xFF, entry >> 8});
  const int end = 0x300 + static_cast<int>(code.size());
  code.insert(code.end(), {0x4C, end & 0xFF, end >> 8});
  for (size_t i = 0; i < code.size(); ++i)
    rig.Poke(0x300 + static_cast<int>(i), static_cast<std::uint8_t>(code[i]));
  rig.CPU().PC = 0x300;
  for (int i = 0; i < 200000 && rig.CPU().PC != end; ++i) rig.CPU().FetchExecute();
  ASSERT_EQ(rig.CPU().PC, end);
}

TEST(Printing, SixFiveOhTwoTextBecomesOnePDFAndIsSpooledSafely) {
  HostileHome home;
  settings::PrinterAutoSpool = true;
  {
    testing::Rig rig;
    ASSERT_FALSE(rig.Build("apple2e-en.yaml"));
    rig.PowerOn();
    ASSERT_NE(dynamic_cast<apple2::IOCardParallel*>(rig.Chip().cards[1].get()), nullptr);
    std::vector<int> bytes;
    for (char c : std::string("HELLO")) bytes.push_back(c);
    bytes.insert(bytes.end(), {13, 10, 27, '4'});
    for (char c : std::string("ITALIC")) bytes.push_back(c | 0x80);  // as BASIC prints
    bytes.insert(bytes.end(), {13, 10, 12});
    const int sp = rig.CPU().SP;
    PrintThroughROM(rig, bytes);
    EXPECT_EQ(rig.CPU().SP, sp);  // the ROM leaves the stack balanced
    settings::PrinterFlushRequest[0] = true;
    ASSERT_TRUE(testsupport::Eventually([&] { return home.PDFs().size() == 1; }));
    ASSERT_TRUE(testsupport::Eventually([&] { return !home.LPArgs().empty(); }));
    rig.Chip().Done();
  }
  const auto pdfs = home.PDFs();
  ASSERT_EQ(pdfs.size(), 1u);
  EXPECT_EQ(home.LPArgs(), "1\n" + pdfs[0].string() + "\n");
  EXPECT_FALSE(home.Pwned());

  const std::string info = Tool("pdfinfo", pdfs[0]);
  EXPECT_NE(info.find("612 x 792 pts"), std::string::npos) << info;
  EXPECT_NE(info.find("Pages:           1\n"), std::string::npos) << info;
  int rc = -1;
  EXPECT_EQ((Tool("qpdf --check", pdfs[0], "", &rc), rc), 0);
  const std::string text = Tool("pdftotext", pdfs[0], "-");
  EXPECT_NE(text.find("HELLO"), std::string::npos) << text;
  EXPECT_NE(text.find("ITALIC"), std::string::npos) << text;
  const std::string fonts = Tool("pdffonts", pdfs[0]);
  EXPECT_NE(fonts.find("TrueType"), std::string::npos) << fonts;
  EXPECT_NE(fonts.find("yes yes"), std::string::npos) << fonts;  // embedded subsets
}

TEST(Printing, ControlCodesAloneMakeNoFileAndTextIsWrittenAtTeardown) {
  HostileHome home;
  {
    testing::Rig rig;
    ASSERT_FALSE(rig.Build("apple2e-en.yaml"));
    rig.PowerOn();
    PrintThroughROM(rig, {13, 10, 12, 27, '4', 15, 12});
    rig.Chip().Done();
  }
  EXPECT_TRUE(home.PDFs().empty());
  {
    testing::Rig rig;
    ASSERT_FALSE(rig.Build("apple2e-en.yaml"));
    rig.PowerOn();
    PrintThroughROM(rig, {'O', 'K', 13});
    rig.Chip().Done();
  }
  EXPECT_EQ(home.PDFs().size(), 1u);
}

// What our own interpreters print after PR#1 reaches the card as bus
// requests, which it prints as its ROM does; a request for another slot's
// card is left to that card.
TEST(Printing, CharactersSentToTheCardsSlotBecomeAPDF) {
  HostileHome home;
  {
    testing::Rig rig;
    ASSERT_FALSE(rig.Build("apple2e-en.yaml"));
    rig.PowerOn();
    // True when a card printed the character (its answer holds true).
    auto send = [](int card, char c) {
      const auto [answers, any] = servicebus::SendServiceBusMessage(
          0, servicebus::CardOutputByte, servicebus::CardOutput{card, static_cast<std::uint8_t>(c | 0x80)});
      for (const auto& a : answers)
        if (const bool* printed = std::any_cast<bool>(&a.Payload); printed && *printed) return true;
      return false;
    };
    EXPECT_FALSE(send(2, 'X'));
    for (char c : std::string("HELLO\r")) EXPECT_TRUE(send(1, c));
    rig.Chip().Done();
    EXPECT_FALSE(send(1, 'Y')) << "a card that is done takes nothing";
  }
  const auto pdfs = home.PDFs();
  ASSERT_EQ(pdfs.size(), 1u);
  const std::string text = Tool("pdftotext", pdfs[0], "-");
  EXPECT_NE(text.find("HELLO"), std::string::npos) << text;
  EXPECT_EQ(text.find("X"), std::string::npos) << text;
}

// The serial card in its ESC/P printer mode drives the same emulated
// printer: what 6502 code sends through the card's ROM becomes a PDF when
// the machine goes away.
TEST(Printing, SerialCardInPrinterModeWritesAPDF) {
  HostileHome home;
  settings::SerialMode[0] = 3;
  {
    testing::Rig rig;
    ASSERT_FALSE(rig.Build("apple2e-en.yaml"));
    rig.PowerOn();
    std::vector<int> bytes;
    for (char c : std::string("SERIAL")) bytes.push_back(c);
    bytes.insert(bytes.end(), {13, 10});
    PrintThroughROM(rig, bytes, 0xC200);
    rig.Chip().Done();
  }
  settings::SerialMode[0] = 0;
  const auto pdfs = home.PDFs();
  ASSERT_EQ(pdfs.size(), 1u);
  const std::string text = Tool("pdftotext", pdfs[0], "-");
  EXPECT_NE(text.find("SERIAL"), std::string::npos) << text;
}

}  // namespace
}  // namespace ambrel::hardware
