/*
 * Runs EDIT, XLIST and FEEDBACK on an emulated slot and checks what they leave behind: the program
 * listing, the stored file, the screen, the clipboard or the report sent. An editor holds the
 * statement that opened it, so the fixture types that line on the test's thread while a second
 * thread watches the slot's editor-active flag and feeds keys into its key buffer. Other tests
 * call the edit object, the listing functions or the report builder directly. The clipboard and
 * the feedback client belong to the process, so a test that sets one sets it back to null before
 * it ends.
 */
#include "core/dialect/applesoft/editor_statements.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include "core/dialect/applesoft/applesoft_slot_test.h"
#include "core/dialect/applesoft/fake_interpreter_test.h"
#include "core/interpreter/runtime_cells.h"
#include "core/memory/input_view.h"
#include "files/buffer.h"
#include "files/files.h"
#include "files/tempdir_test.h"
#include "host/clipboard.h"

namespace ambrel::applesoft {
namespace {

// Editor keys lie far above the character codes, except Escape, so they travel through the same
// key buffer as typed text without being taken for it.
constexpr memory::Word kQuit = 0xE081, kSave = 0xE07F, kDelete = 0xE009, kDown = 0xE003,
                       kEscape = 27, kRight = 0xE001, kLeft = 0xE000, kEnd = 0xE006, kKill = 0xE07B,
                       kUnkill = 0xE085, kSelect = 0xE083, kCopy = 0xE073, kCutSel = 0xE088,
                       kPaste = 0xE086, kWhere = 0xE087;

// A slot at the Applesoft prompt working in a folder of its own below
// /local, emptied afterwards.
class EditorSlot : public testing::ApplesoftSlot {
 protected:
  EditorSlot() {
    (void)files::Files().MkdirViaProvider("/" + folder_);
    // ADD_FAILURE, because the fatal ASSERT macros return from the function and cannot be used in
    // a constructor.
    if (E().Bootstrap("fp", false)) ADD_FAILURE() << "no Applesoft";
    E().SetWorkDir("/" + folder_ + "/");
  }
  // The open text files are reached through a free function, not through the slot, so one left
  // open here could still be open in the next test.
  ~EditorSlot() override {
    (void)files::DOSFiles().DOSCLOSEALL();
  }
  // NEW comes first, so a second call in one test does not merge its lines into the program
  // already there.
  void Program(const std::vector<std::string>& lines) {
    Type("NEW\r");
    for (const auto& l : lines) Type(l + "\r");
  }
  // Types the line that opens a full-screen editor and, once the editor
  // is up, gives it the keys one after the other. Returns whether the
  // editor was still open after the keys (it waits for more).
  bool Edit(const std::string& line, const std::vector<memory::Word>& keys, bool expectOpen = false) {
    // Written by the key thread and read here; the thread holds references to this function's
    // locals, so it must be joined before they go.
    std::atomic<bool> open{false};
    std::thread keyer([&] {
      auto active = [&] { return interpreter::DisableMetaMode[kSlot].load(); };
      // Waits about a minute at least before giving up. The keys are sent even then, so an editor
      // that never opens shows up as a failed expectation and not as a hang.
      for (int n = 0; n < 60000 && !active(); ++n) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      // The editor empties the key buffer as it starts.
      std::this_thread::sleep_for(std::chrono::milliseconds(500));
      for (auto k : keys) {
        // A key goes in only once the one before it has been taken, which keeps them in order and
        // never fills the buffer.
        for (int n = 0; n < 60000 && memory::InputView(mm).KeyBufferSize(kSlot) > 0; ++n)
          std::this_thread::sleep_for(std::chrono::milliseconds(1));
        memory::InputView(mm).KeyBufferAddNoRedirect(kSlot, k);
      }
      for (int n = 0; n < 60000 && memory::InputView(mm).KeyBufferSize(kSlot) > 0; ++n)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      // An empty buffer means the last key was taken, not that the editor has finished acting on
      // it.
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      // A busy machine may take longer to close the editor.
      for (int n = 0; n < 3000 && !expectOpen && active(); ++n)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      // Sampled before the clean-up below, so the result tells what the test's own keys did and
      // not what the fixture's Quit does.
      open = active();
      // Leaves an editor the keys left open without saving.
      if (open) {
        memory::InputView(mm).KeyBufferAddNoRedirect(kSlot, kQuit);
        // Quit on a changed text asks first. The N has to arrive after the question is up, hence
        // the wait for Quit to be taken and the pause after it.
        for (int n = 0; n < 60000 && memory::InputView(mm).KeyBufferSize(kSlot) > 0; ++n)
          std::this_thread::sleep_for(std::chrono::milliseconds(1));
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        memory::InputView(mm).KeyBufferAddNoRedirect(kSlot, 'N');
      }
    });
    Type(line + "\r");
    keyer.join();
    EXPECT_EQ(open.load(), expectOpen);
    return open;
  }
  static std::vector<memory::Word> Keys(const std::string& text) {
    std::vector<memory::Word> out;
    // Read as unsigned char, so that a byte above 127 stays between 128 and 255 where plain char
    // is signed.
    for (unsigned char c : text) out.push_back(c);
    return out;
  }
  std::string Get(const std::string& name) {
    auto r = files::Files().ReadBytesViaProvider(folder_, name);
    // A failed read comes back as its message in angle brackets, so a failed comparison shows the
    // reason instead of an empty text.
    if (r.error) return "<" + r.error.message() + ">";
    return std::string(r.record.Content.begin(), r.record.Content.end());
  }
  std::string Listing() { return E().GetCode().String(); }

  files::testing::LocalFolder local_{"asedit"};
  // Initialised from local_, and members are initialised in the order they are declared, so local_
  // has to stay above this line.
  std::string folder_ = local_.name();
};

TEST_F(EditorSlot, TheListingPutsEachStatementOnALineAndEntersBackTheSame) {
  Program({"5 A=1:PRINT A", "100 GOTO 5"});
  // The highest number, 100, is three characters wide, so 5 and the colon each get two blanks in
  // front to end in the same column.
  EXPECT_EQ(ProgramListing(&E()), "  5  A = 1\r\n  :  print A\r\n\r\n100  goto 5\r\n\r\n");
  const std::string before = Listing();
  // Saving without a change still enters every listing line again, which makes this a round trip
  // through line entry.
  Edit("EDIT", {kSave});
  EXPECT_EQ(Listing(), before);
}

TEST_F(EditorSlot, ADeletedLineIsGoneAndAnUnnumberedLineIsNamedNotRun) {
  Program({"10 PRINT \"ONE\"", "20 PRINT \"TWO\"", "30 PRINT \"THREE\""});
  // Down twice to line 20's listing line, delete it; then a line that
  // would run as a command typed at the top.
  std::vector<memory::Word> keys = {kDown, kDown, kDelete, 0xE002, 0xE002};
  // The closing return pushes the old first line down, leaving PRINT 7 on a listing line of its
  // own with no number.
  for (auto k : Keys("PRINT 7\r")) keys.push_back(k);
  keys.push_back(kSave);
  Edit("EDIT", keys);
  EXPECT_EQ(Listing(), "10  print \"ONE\"\r\n30  print \"THREE\"\r\n");
  auto screen = Screen();
  EXPECT_NE(std::find(screen.begin(), screen.end(), "SKIPPED LINE WITHOUT NUMBER: PRINT 7"),
            screen.end())
      << ::testing::PrintToString(screen);
  // A screen line holding just 7 would mean that the unnumbered line had been executed.
  EXPECT_EQ(std::find(screen.begin(), screen.end(), "7"), screen.end());
}

TEST_F(EditorSlot, QuitAfterAChangeAsksAndCancelKeepsTheText) {
  Program({"10 PRINT 1"});
  // X typed, Quit asks, C goes back (the editor stays open); the fixture
  // then quits without saving.
  Edit("EDIT", {'X', kQuit, 'C'}, /*expectOpen=*/true);
  // The X changed only the editor's text; the program is touched when the text is accepted, and
  // the fixture's N gave it up.
  EXPECT_EQ(Listing(), "10  print 1\r\n");
  // Yes saves the change.
  Edit("EDIT", {0xE006, '0', kQuit, 'Y'});
  // 0xE006 is kEnd, so the 0 lands behind the 1 and PRINT 1 becomes PRINT 10.
  EXPECT_EQ(Listing(), "10  print 10\r\n");
}

TEST_F(EditorSlot, ATextFileIsSavedInCrLfLinesAndItsLockReleased) {
  std::vector<memory::Word> keys = Keys("HI\rTHERE");
  keys.push_back(kSave);
  Edit("EDIT NOTES.TXT", keys);
  // The name was typed in capitals and the file is found in lower case; the single return key is
  // stored as CR LF.
  EXPECT_EQ(Get("notes.txt"), "HI\r\nTHERE");
  // Edited again: the text comes back, and the file is free once more.
  Edit("EDIT NOTES.TXT", {0xE006, '!', kSave});
  EXPECT_EQ(Get("notes.txt"), "HI!\r\nTHERE");
  // The call gives an Error, which is false on success: the lock can be taken, so the editor no
  // longer holds it.
  EXPECT_FALSE(files::Files().LockViaProvider(folder_, "notes.txt"));
  (void)files::Files().UnlockViaProvider(folder_, "notes.txt");
}

TEST_F(EditorSlot, AFailedSaveKeepsTheEditorOpenWithTheText) {
  // The built-in files take no writes.
  EXPECT_TRUE(Edit("EDIT /boot/new.txt", {'A', kSave}, /*expectOpen=*/true));
  EXPECT_FALSE(files::Files().ExistsViaProvider("/boot", "new.txt"));
}

TEST_F(EditorSlot, ABinaryFileIsRefused) {
  // Typed directly and not through Edit, whose key thread would wait its full minute for an editor
  // that never opens.
  Type("EDIT GAME.DSK\r");
  auto screen = Screen();
  EXPECT_NE(std::find(screen.begin(), screen.end(), "?CANNOT EDIT BINARY FILE"), screen.end());
  EXPECT_FALSE(interpreter::DisableMetaMode[kSlot].load());
}

TEST_F(EditorSlot, UndoRecordsTheNewestStateSoRedoReachesIt) {
  auto ed = editor::NewCoreEdit(E(), "T", "", true, false);
  for (char c : std::string("abc")) ed->CursorInsertChar(c);
  auto text = [&] { return ed->GetText(); };
  // The first undo also has to keep "abc" itself. With only the states before each insertion ("",
  // "a", "ab") kept, redo would stop at "ab".
  editor::EditorUndo(*ed);
  editor::EditorUndo(*ed);
  EXPECT_EQ(text(), "a");
  editor::EditorRedo(*ed);
  EXPECT_EQ(text(), "ab");
  editor::EditorRedo(*ed);
  EXPECT_EQ(text(), "abc");
  // Redo at the newest state changes nothing.
  editor::EditorRedo(*ed);
  EXPECT_EQ(text(), "abc");
  // A change after an undo drops the states after it.
  editor::EditorUndo(*ed);
  ed->CursorInsertChar('x');
  EXPECT_EQ(text(), "abx");
  editor::EditorRedo(*ed);
  EXPECT_EQ(text(), "abx");
}

TEST_F(EditorSlot, XlistColoursEachKindAndLabelsEachStatement) {
  Program({"10 A=1:REM HI", "1000 PRINT \"X\""});
  // Kept apart from the text they precede: a hex escape takes in every hex digit after it, so
  // "\x06\x05" followed by 10 in one literal would be read as a different character.
  const std::string c5 = "\x06\x05", c6 = "\x06\x06", c12 = "\x06\x0c", c13 = "\x06\x0d",
                    c14 = "\x06\x0e", c15 = "\x06\x0f";
  EXPECT_EQ(ColouredListing(&E()),
            c5 + "  10" + c5 + "  " + c12 + "A" + c5 + " " + c15 + "=" + c5 + " " + c6 + "1" + c5 + "\r\n" +
                c5 + "   :" + c5 + "  " + c13 + "REM HI" + "\r\n \r\n" +  //
                c5 + "1000" + c5 + "  " + c15 + "PRINT" + c5 + " " + c14 + "\"X\"" + c5 + "\r\n \r\n");
  Edit("XLIST", {kEscape});
  EXPECT_FALSE(interpreter::DisableMetaMode[kSlot].load());
}

TEST_F(EditorSlot, GetReadsAnOpenTextFileByteByByteToTheEnd) {
  // OPEN TWO finds this file because the disk commands lower the name and add ".dat".
  ASSERT_FALSE(files::Files().WriteBytesViaProvider(folder_, "two.dat", files::Bytes{'A', 'B', 13}));
  Program({"10 D$=CHR$(4):ONERR GOTO 100", "20 PRINT D$\"OPEN TWO\":PRINT D$\"READ TWO\"",
           "30 GET C$:PRINT ASC(C$):GOTO 30", "100 PRINT D$\"CLOSE\":PRINT PEEK(222)"});
  Type("HOME\r");
  Type("RUN\r");
  EXPECT_EQ(testing::From(Screen(), "]RUN"), (std::vector<std::string>{"]RUN", "65", "66", "13", "5", "]"}));
}

// The selection, clipboard, cut-line and search keys on a text file: the
// keys, then Save; the file written and what the clipboard holds after.
struct ClipboardKeysCase {
  const char* name;
  std::vector<memory::Word> keys;
  const char* saved;
  const char* clipboard;
};

TEST_F(EditorSlot, TheClipboardAndCutLineKeysEditTheText) {
  // The key opens a prompt that takes the term up to the return; an empty term searches for the
  // previous one again.
  auto where = [](const std::string& term) {
    std::vector<memory::Word> k = {kWhere};
    for (unsigned char c : term) k.push_back(c);
    k.push_back('\r');
    return k;
  };
  auto join = [](std::vector<memory::Word> a, const std::vector<memory::Word>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  // Each case starts at the A of AB. In the first, Kill takes AB and leaves the cursor on BB; Down
  // goes to CD, and Unkill puts AB above it. Two kills in a row hold AB and BB together, so each
  // of the two Unkills puts in both lines. The repeated search for b stops first at the B in AB,
  // then at the start of BB, where the ! is typed.
  const std::vector<ClipboardKeysCase> cases = {
      {"kill, move, unkill moves a line", {kKill, kDown, kUnkill}, "BB\r\nAB\r\nCD", ""},
      {"kills in a row gather their lines", {kKill, kKill, kUnkill, kUnkill},
       "AB\r\nBB\r\nAB\r\nBB\r\nCD", ""},
      // A selection holds both its ends.
      {"copy keeps the text, paste puts it in", {kSelect, kRight, kCopy, kEnd, kPaste},
       "ABAB\r\nBB\r\nCD", "AB"},
      {"cut takes the selection out", {kSelect, kRight, kCutSel, kDown, kEnd, kPaste},
       "\r\nBBAB\r\nCD", "AB"},
      {"paste replaces a selection", {kSelect, kCopy, kDown, kSelect, kPaste}, "AB\r\nAB\r\nCD", "A"},
      {"escape ends selecting, copy then takes nothing", {kSelect, kRight, kEscape, kRight, kCopy, '!'},
       "AB!\r\nBB\r\nCD", ""},
      {"where moves to the next match", join(where("c"), {'!'}), "AB\r\nBB\r\n!CD", ""},
      {"where again repeats the term", join(join(where("b"), where("")), {'!'}),
       "AB\r\n!BB\r\nCD", ""},
      {"a term not found leaves the cursor", join(where("zz"), {'!'}), "!AB\r\nBB\r\nCD", ""},
  };
  auto clip = std::make_shared<host::FakeClipboard>();
  host::SetClipboard(clip);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string start = "AB\r\nBB\r\nCD";
    // The file is written anew and the clipboard emptied for each case, so no case sees the text
    // of the one before.
    ASSERT_FALSE(files::Files().WriteBytesViaProvider(folder_, "keys.txt", files::Bytes(start.begin(), start.end())));
    clip->SetText("");
    std::vector<memory::Word> keys = c.keys;
    keys.push_back(kSave);
    Edit("EDIT KEYS.TXT", keys);
    EXPECT_EQ(Get("keys.txt"), c.saved);
    EXPECT_EQ(clip->ReadText(), c.clipboard);
  }
  host::SetClipboard(nullptr);
}

TEST_F(EditorSlot, AReadOnlyTextGetsOnlySelectCopyAndWhere) {
  auto keys = [&](bool editable) {
    auto ed = editor::NewCoreEdit(E(), "T", "", editable, false);
    AddClipboardHooks(*ed, editable);
    std::string out;
    for (const auto& [key, hook] : ed->Hooks) out += hook.Description + " ";
    return out;
  };
  // The names come out by rising key code, from kCopy (0xE073) to kCutSel (0xE088), and not in the
  // order the hooks were added.
  EXPECT_EQ(keys(true), "Copy Kill Select Unkill Paste Where Cut ");
  EXPECT_EQ(keys(false), "Copy Select Where ");
}

TEST_F(EditorSlot, ADragSelectsFromTheCursorAndEscapeEndsIt) {
  StandardCommandEDIT edit;
  auto ed = editor::NewCoreEdit(E(), "T", "ONE\r\nTWO\r\nTHREE", true, false);
  ed->GotoColumn(1);
  edit.OnMouseMove(*ed, 2, 2);  // up: no button, nothing
  EXPECT_FALSE(ed->SelMode);
  // The move handler takes the button from the edit object, not from its arguments, so the test
  // sets it by hand.
  ed->MBL = true;
  edit.OnMouseMove(*ed, 2, 2);  // row 2 is text line 1
  ASSERT_TRUE(ed->SelMode);
  EXPECT_EQ(std::vector<int>({ed->SelStartLine, ed->SelStartCol, ed->SelEndLine, ed->SelEndCol}),
            std::vector<int>({0, 1, 1, 2}));
  // True means the key was used up here; false, as in the second call, passes it on to the editor.
  EXPECT_TRUE(edit.OnEditorKeypress(*ed, kEscape));
  EXPECT_FALSE(ed->SelMode);
  // Not selecting, Escape is the editor's own.
  EXPECT_FALSE(edit.OnEditorKeypress(*ed, kEscape));
}

// The online client as a recording fake.
struct RecordingClient : FeedbackClient {
  std::vector<core::BugReport> sent;
  Error reply;
  std::string Username() override { return "tester"; }
  Error CreateUpdateBug(const core::BugReport& r) override {
    // Recorded before the reply is given, so a report that is answered with an error is counted
    // too.
    sent.push_back(r);
    return reply;
  }
};

struct DiskSlot : testing::FakeInterpreter {
  std::string disk;
  std::map<std::string, std::string> record;
  std::string GetDiskImage() override { return disk; }
  std::map<std::string, std::string> GetFileRecord() override { return record; }
  void SetFileRecord(const std::map<std::string, std::string>& r) override { record = r; }
};

TEST(Feedback, TheReportNamesTheDiskAndTheLoadedProgram) {
  RecordingClient client;
  SetFeedbackClient(&client);
  DiskSlot e;
  e.SetFileRecord({{"FilePath", "/local/games"}, {"FileName", "hello.apl"}});
  // With no summary given, the report gets one made from the user's name; with no disk image, the
  // body is the text alone.
  EXPECT_FALSE(CreateFeedback(&e, "", "IT CRASHED"));
  e.disk = "/local/games/adv.dsk";
  client.reply = Error("503 Service Unavailable");
  EXPECT_EQ(CreateFeedback(&e, "Title", "AGAIN").message(), "503 Service Unavailable");
  // The client is held by plain pointer, so it is cleared before the object goes, and ahead of the
  // ASSERT below, which returns early when it fails.
  SetFeedbackClient(nullptr);
  ASSERT_EQ(client.sent.size(), 2u);
  EXPECT_EQ(client.sent[0].Summary, "Feedback from tester");
  EXPECT_EQ(client.sent[0].Body, "IT CRASHED");
  EXPECT_EQ(client.sent[0].Creator, "tester");
  EXPECT_EQ(client.sent[0].Filepath, "/local/games");
  EXPECT_EQ(client.sent[0].Filename, "hello.apl");
  EXPECT_EQ(client.sent[1].Summary, "Title");
  EXPECT_EQ(client.sent[1].Body, "Disk image: /local/games/adv.dsk\r\nAGAIN");
  EXPECT_EQ(CreateFeedback(&e, "", "X").message(), "Feedback not sent: no online service");
}

TEST_F(EditorSlot, TheFeedbackFormSendsWhatIsTypedAndSaysWhenItWasNot) {
  RecordingClient client;
  SetFeedbackClient(&client);
  std::vector<memory::Word> keys = Keys("SLOW");
  keys.push_back(kSave);
  Edit("FEEDBACK", keys);
  // Quit on an untouched form sends nothing.
  Edit("FEEDBACK", {kQuit});
  SetFeedbackClient(nullptr);
  // Two forms were opened and one report arrived, so the untouched one sent nothing.
  ASSERT_EQ(client.sent.size(), 1u);
  // The text as typed, without the form's own colour codes.
  EXPECT_EQ(client.sent[0].Body, "SLOW");
  auto screen = Screen();
  EXPECT_NE(std::find(screen.begin(), screen.end(), "Your feedback has been sent..."), screen.end());
  // The same keys with no client set: the form still closes, and the failure is told on the
  // screen.
  Edit("FEEDBACK", keys);
  screen = Screen();
  EXPECT_NE(std::find(screen.begin(), screen.end(), "Feedback not sent: no online service"), screen.end());
}

TEST_F(EditorSlot, TheFeedbackFormCutsASelectionAndKillsLines) {
  RecordingClient client;
  SetFeedbackClient(&client);
  auto clip = std::make_shared<host::FakeClipboard>();
  host::SetClipboard(clip);
  // AB, the B cut to the clipboard; a second line killed.
  std::vector<memory::Word> keys = Keys("AB");
  // After AB the cursor stands behind the B, so Select and Left cover it and the cut takes it. The
  // return then starts a second line, and Kill removes that line with its C. The characters are
  // cast because a braced list in a range-for needs a single element type.
  for (auto k : {kSelect, kLeft, kCutSel, kEnd, memory::Word('\r'), memory::Word('C'), kKill, kSave})
    keys.push_back(k);
  Edit("FEEDBACK", keys);
  host::SetClipboard(nullptr);
  SetFeedbackClient(nullptr);
  ASSERT_EQ(client.sent.size(), 1u);
  EXPECT_EQ(client.sent[0].Body.find('B'), std::string::npos) << client.sent[0].Body;
  EXPECT_EQ(client.sent[0].Body.find('C'), std::string::npos) << client.sent[0].Body;
  EXPECT_NE(client.sent[0].Body.find('A'), std::string::npos) << client.sent[0].Body;
  EXPECT_NE(clip->ReadText().find('B'), std::string::npos) << clip->ReadText();
}

}  // namespace
}  // namespace ambrel::applesoft
