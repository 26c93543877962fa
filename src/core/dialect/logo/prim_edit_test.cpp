// EDIT on the workspace: the editor opened on procedure text, the keys
// typed into the slot's buffer, the accepted lines checked and run.
#include <atomic>
#include <thread>

#include <gtest/gtest.h>

#include "core/dialect/logo/logo_test.h"
#include "core/editor/editor_thread_test.h"
#include "core/hardware/apple2helpers/text.h"
#include "core/memory/input_view.h"

namespace ambrel::logo {
namespace {

using Rows = std::vector<std::string>;
constexpr memory::Word kDown = 0xE003, kDelete = 0xE009, kSave = 0xE07F, kQuit = 0xE081;

class LogoEdit : public ::testing::Test {
 protected:
  static constexpr int kSlot = 4;
  bool Active() { return interpreter::DisableMetaMode[kSlot].load(); }
  void AwaitEmptyBuffer() {
    testsupport::Eventually([&] { return memory::InputView(slot.mm).KeyBufferSize(kSlot) == 0; },
                            std::chrono::seconds(30));
  }
  // The editor's header as it stands, read on the editor's own thread.
  std::string Header() {
    std::string header = "(the editor did not answer)";
    editor::testing::OnEditorThread(slot.mm, kSlot, [&](const interfaces::FullScreen& e) {
      auto rows = apple2helpers::TEXT(e).GetStrings();
      header = rows.empty() ? "" : rows[0];
    });
    return header;
  }
  // Types `line`; each editor it opens gets its keys (one list per
  // opening, the header read before them). Returns whether
  // an editor was still open after the last list; it is then quit.
  bool Edit(const std::string& line, const std::vector<std::vector<memory::Word>>& openings) {
    std::atomic<bool> open{false};
    std::thread keyer([&] {
      for (const auto& keys : openings) {
        testsupport::Eventually([&] { return Active(); }, std::chrono::seconds(30));
        // The editor empties the key buffer as it starts.
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
        headers.push_back(Header());
        for (auto k : keys) {
          AwaitEmptyBuffer();
          memory::InputView(slot.mm).KeyBufferAddNoRedirect(kSlot, k);
        }
        AwaitEmptyBuffer();
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
      }
      testsupport::Eventually([&] { return !Active(); }, std::chrono::seconds(3));
      open = Active();
      if (open) {
        memory::InputView(slot.mm).KeyBufferAddNoRedirect(kSlot, kQuit);
        // A changed text asks first.
        if (!testsupport::Eventually([&] { return !Active(); }, std::chrono::seconds(1)))
          memory::InputView(slot.mm).KeyBufferAddNoRedirect(kSlot, 'N');
      }
    });
    slot.Lines({line});
    keyer.join();
    return open;
  }
  static std::vector<memory::Word> Keys(const std::string& text) { return {text.begin(), text.end()}; }
  static std::vector<memory::Word> Then(std::vector<memory::Word> a, const std::vector<memory::Word>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  }

  testing::LogoSlot slot{kSlot};
  std::vector<std::string> headers;
};

TEST_F(LogoEdit, ANewProcedureIsDefinedQuietly) {
  auto keys = Then({kDown}, Keys("fd 10"));
  keys.push_back(kSave);
  apple2helpers::Clearscreen(slot.E());
  EXPECT_FALSE(Edit("edit \"sq", {keys}));
  ASSERT_EQ(headers.size(), 1u);
  EXPECT_EQ(headers[0].substr(0, 24), "  EDIT (BASIC) (INS,IND)");
  EXPECT_FALSE(Active());
  // No DEFINED line; the procedure is there.
  EXPECT_EQ(slot.Screen(), Rows{});
  EXPECT_EQ(slot.D().GetWorkspaceBody(false, "sq"), (Rows{"TO sq", "fd 10", "END"}));
}

TEST_F(LogoEdit, AFailingLineReopensTheEditorOnItWithTheMessage) {
  slot.Lines({"to sq", "fd 10", "end"});
  // A line the reader refuses: nothing runs, the editor comes back with the
  // reader's message and the cursor on that line, which Delete removes.
  auto first = Then(Keys("make \"a 1\rprint |\r"), {kSave});
  EXPECT_FALSE(Edit("edit", {first, {kDelete, kSave}}));
  ASSERT_EQ(headers.size(), 2u);
  EXPECT_NE(headers[1].find("(unrecognized token at pos 6)"), std::string::npos) << headers[1];
  EXPECT_EQ(slot.Output({"print :a"}), Rows{"1"});

  // A line that fails as it runs leaves the lines before it in effect.
  headers.clear();
  EXPECT_TRUE(Edit("edit", {Then(Keys("make \"b 2\rprint :nothing\r"), {kSave}), {}}));
  ASSERT_EQ(headers.size(), 2u);
  EXPECT_NE(utils::ToUpper(headers[1]).find("NO SUCH VARIABLE"), std::string::npos) << headers[1];
  EXPECT_EQ(slot.Output({"print :b"}), Rows{"2"});

  // Quitting an unchanged editor asks nothing; the workspace stays.
  headers.clear();
  EXPECT_FALSE(Edit("edit \"sq", {{kQuit}}));
  EXPECT_EQ(slot.D().GetWorkspaceBody(false, "sq"), (Rows{"TO sq", "fd 10", "END"}));
}

}  // namespace
}  // namespace ambrel::logo
