/*
 * Runs the online commands as program text in test slots and checks both what the program sees
 * (echoed text, variables) and what reached the service. The fixture links each test to a fake
 * service on loopback, whose log is counted by request code and whose replies are bent with
 * Faults, a JSON rule that names a request, a reply and how many times it applies. Commands whose
 * tokens or stack matter are also built with NewCommand and executed directly. The sharing tests
 * replace the plain slot with one that records each call made on it, so the choice of slot can be
 * checked without a real link. The layout of reports and the number parsing are tested without the
 * service.
 */
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "api/client.h"
#include "api/database_state.h"
#include "core/dialect/applesoft/fake_interpreter_test.h"
#include "core/dialect/plus_registrar.h"
#include "core/interfaces/producable_test.h"
#include "core/plus/online.h"
#include "core/plus/plus.h"
#include "core/plus/reports.h"
#include "filerecord/codec.h"
#include "testsupport/plus_fixture.h"
#include "utils/compress.h"
#include "utils/text.h"

namespace ambrel::plus {

namespace share {
// Declared by hand instead of through a header, so both signatures must be kept equal to the
// definitions. A changed parameter type fails at link time, but a changed return type need not be
// noticed.
int Channel(std::int64_t port);
std::int64_t WholeNumber(const std::string& text);
}  // namespace share

namespace {

using namespace std::chrono_literals;

const std::string& kSystem = testsupport::OnlineRole::kSystem;

using Slot = testsupport::CommandSlot;

// The service of these tests: the fake on loopback, a short wait.
class Online : public ::testing::Test, public testsupport::OnlineRole {
 protected:
  Online() : OnlineRole("plus-online", {"--users", "bob:secret", "--motd", "Hello there"}) {
    // An expectation in a constructor records a failure but does not stop the test, so a failed
    // dial shows up before the failures that follow from it.
    EXPECT_FALSE(dialled);
  }

  // The reports the fake received, as JSON, in order.
  std::vector<nlohmann::json> Reports() const {
    // A report line starts with "B " and its JSON at offset 6. With exceptions turned off, a line
    // that does not parse becomes a discarded value and still counts in the size.
    std::vector<nlohmann::json> out;
    for (const auto& line : utils::Split(fake->Log(), '\n'))
      if (line.starts_with("B "))
        out.push_back(nlohmann::json::parse(line.substr(6), nullptr, false));
    return out;
  }
  // Signs in as an expression on a direct line. The session goes to S$, and X only takes the
  // call's value.
  void SignIn(Slot& e) { e.Run({"X = @auth.login{\"bob\",\"secret\",900,\"S$\"}"}); }
};

TEST_F(Online, SignInSetsTheSessionOrJumpsToTheTrap) {
  Slot e;
  e.Run({"10 @auth.login{\"Bob\",\"Secret\",900,\"S$\"}", "20 PRINT \"IN\":END",
         "900 PRINT \"FAILED\""});
  EXPECT_EQ(e.Run({"RUN"}), "Ok\r\nIN\r\n");
  // Wiping the call's tokens leaves the program's own line as it was.
  EXPECT_EQ(e.Run({"RUN"}), "Ok\r\nIN\r\n");
  // The session text is 32 characters long, and the registration test expects the same length.
  EXPECT_EQ(e.Print("LEN(S$)"), "32");
  EXPECT_EQ(e.Print("@user.name{}"), "bob");
  EXPECT_EQ(fake->Log().find("secret"), std::string::npos);
  // The command keeps no token that held the password.
  auto login = NewCommand("PlusAuthLogin");
  // The command is run by hand here because its stack and argument list cannot be looked at
  // through a program line.
  login->SetEntity(&e);
  types::TokenList args;
  for (const char* t : {"bob", "secret"}) args.Push(types::NewToken(types::TokenType::STRING, t));
  args.Push(types::NewToken(types::TokenType::NUMBER, "900"));
  args.Push(types::NewToken(types::TokenType::STRING, "S$"));
  // An Error tests true when something failed, so ASSERT_FALSE means the call succeeded.
  ASSERT_FALSE(login->FunctionExecute(&args));
  // Tokens are held by pointer and can be reached from both lists, so the command's stack and the
  // caller's arguments are both searched.
  for (const auto& t : login->GetStack()->Content) EXPECT_EQ(t->Content.find("secret"), std::string::npos);
  for (const auto& t : args.Content) EXPECT_EQ(t->Content.find("secret"), std::string::npos);
  // The MOTD that came with the session.
  EXPECT_EQ(e.Run({"@system.showmotd{}"}), "Hello there\r\n");

  Slot refused;
  refused.Run({"5 S$ = \"OLD\"", "10 @auth.login{\"bob\",\"wrong\",900,\"S$\"}", "20 PRINT \"IN\":END",
               "900 PRINT \"FAILED\""});
  EXPECT_EQ(refused.Run({"RUN"}), "FAILED\r\n");
  EXPECT_EQ(refused.Print("S$"), "OLD");
  // The first slot had signed in on this same service, yet after the refused login the service
  // counts as offline.
  EXPECT_TRUE(service->Offline());

  // A trap that is no number sends nothing.
  const int before = Count("LGN");
  // The quoted "900" is a string token, not a number. The command refuses it before any request,
  // so the LGN count stays as it was.
  Slot text;
  EXPECT_EQ(text.Run({"@auth.login{\"bob\",\"secret\",\"900\",\"S$\"}"}), "ERROR TRAP must BE a number\r\n");
  EXPECT_EQ(Count("LGN"), before);
}

TEST_F(Online, RegistrationHandsTheSessionOrTheReason) {
  Slot e;
  e.Run({"@auth.register{\"Carol\",\"pw\",\"Carol Lee\",\"f\",\"30\",\"1\",\"here\",900,\"R$\"}"});
  EXPECT_EQ(e.Print("LEN(R$)"), "32");
  // The name was registered just above as "Carol", so "carol" is refused as existing. R$ then
  // holds the reason in place of the session.
  e.Run({"10 @auth.register{\"carol\",\"pw\",\"c\",\"f\",\"30\",\"1\",\"here\",900,\"R$\"}", "20 END",
         "900 PRINT \"TRAPPED\""});
  // The statement's error is shown, then the program goes on at the trap.
  EXPECT_EQ(e.Run({"RUN"}), "registration failed: exists\r\nTRAPPED\r\n");
  EXPECT_EQ(e.Print("R$"), "registration failed: exists");
}

TEST_F(Online, ProfileQueriesSplitTheFullName) {
  Slot e;
  SignIn(e);
  struct Case {
    const char* full;
    const char* first;
    const char* last;
  };
  // The first name is what stands before the first space and the last name what follows the last
  // one. So "ann" serves as both, the double space in "ann  lee" does no harm, and " ann" has an
  // empty first name.
  for (const Case& c : {Case{"ann lee", "ann", "lee"}, Case{"ann", "ann", "ann"}, Case{"ann  lee", "ann", "lee"},
                        Case{" ann", "", "ann"}}) {
    // The rule applies twice because the first name and the last name each send their own request.
    fake->Faults(std::string(R"({"GFN": {"do": "line:UIO )") + c.full + R"(", "times": 2}})");
    EXPECT_EQ(e.Print("@user.firstname{}"), c.first) << c.full;
    EXPECT_EQ(e.Print("@user.lastname{}"), c.last) << c.full;
  }
  EXPECT_EQ(e.Print("@user.dob{}"), "profile of bob");
  EXPECT_EQ(e.Print("@user.changepassword{}"), "profile of bob");
  // An error reply turns into an empty string, and nothing else is shown.
  fake->Faults(R"({"GGD": {"do": "err:no", "times": 1}})");
  EXPECT_EQ(e.Print("@user.gender{}"), "");
}

TEST_F(Online, ProjectsAreCreatedAndChosenOnTheService) {
  Slot e;
  SignIn(e);
  e.Run({"V$ = @project.new{}"});  // an expression does nothing
  EXPECT_EQ(e.Print("V$"), "");
  EXPECT_EQ(Count("PCR"), 0);
  e.Run({"@project.new{\"p\"}"});
  EXPECT_EQ(Count("PCR"), 1);
  EXPECT_EQ(e.Run({"@project.use{\"nosuch\"}"}), "Project does not exist: nosuch\r\n");
  EXPECT_EQ(e.Run({"@project.use{\"p\"}"}), "");
  EXPECT_EQ(e.Run({"@project.close{}"}), "");
  // Offline, the outcome is the client's text.
  api::Service offline;
  online::UseService(&offline);
  Slot o;
  auto f = NewCommand("PlusProjectCreate");
  f->SetEntity(&o);
  types::TokenList args;
  args.Push(types::NewToken(types::TokenType::STRING, "q"));
  // The call itself reports no error even though there is no connection; the failure text is left
  // on the command's stack as its result.
  ASSERT_FALSE(f->FunctionExecute(&args));
  ASSERT_GT(f->GetStack()->Size(), 0);
  EXPECT_EQ(f->GetStack()->Content.back()->Content, "Not connected");
}

TEST_F(Online, TheCommunityAppsHaveStandIns) {
  Slot e;
  EXPECT_EQ(e.Run({"@builtin.chat{}"}), "Chat is not available yet.\r\n");
  EXPECT_EQ(e.Run({"@builtin.forum{}"}), "Forum is not available yet.\r\n");
  // The starting values "-" and 0 differ from the expected ones, so a call that never arrives is
  // noticed.
  struct Apps : CommunityApps {
    std::string chat = "-";
    int forum = 0;
    void RunChat(const interfaces::FullScreen&, const std::string& c) override { chat = c; }
    void RunForum(const interfaces::FullScreen&, int f) override { forum = f; }
  };
  auto apps = std::make_shared<Apps>();
  CommunityAppsRole.Set(apps);
  e.Run({"@builtin.chat{\"lobby\"}", "@builtin.forum{}"});
  CommunityAppsRole.Set(nullptr);
  EXPECT_EQ(apps->chat, "lobby");
  // Without an argument the forum command passes 1.
  EXPECT_EQ(apps->forum, 1);
}

TEST_F(Online, KeysAreStoredAndReadBackAndFailSilently) {
  Slot e;
  // A number can be stored as well as a string; the 5 is read back as the text "5".
  e.Run({"X = @system.setkey{\"hi\",\"there\"}: V$ = @system.getkey{\"hi\"}", "U = @user.setkey{\"k\",5}"});
  EXPECT_EQ(e.Print("V$"), "there");
  EXPECT_EQ(e.Print("X"), "1");
  EXPECT_EQ(e.Print("@user.getkey{\"k\"}"), "5");
  EXPECT_EQ(e.Print("@system.getkey{\"none\"}"), "");
  fake->Faults(R"({"SKS": {"do": "err:full", "times": 1}})");
  // The result is 1 even when the service refuses to store the key, so a program cannot tell
  // failure from this value.
  EXPECT_EQ(e.Print("@system.setkey{\"a\",\"b\"}"), "1");
  e.Run({"@system.hasnetwork{1,2}"});
  EXPECT_EQ(e.Print("@system.hasnetwork{}"), "1");
  // With the service gone: "" at once, and the network test says so.
  fake.reset();
  auto c = service->Current();
  // The link notices the loss of the fake only after a while. Waiting up to 500 times 10 ms, five
  // seconds, keeps the timed request below from going out on a link that still looks alive.
  for (int i = 0; i < 500 && c->Linked(); ++i) std::this_thread::sleep_for(10ms);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(e.Print("@system.getkey{\"hi\"}"), "");
  // The bound shows that a dead link is answered at once instead of after a wait for a reply.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
  EXPECT_EQ(e.Print("@system.hasnetwork{}"), "0");
}

TEST_F(Online, TheSignedInUserStaysWhenTheNetworkIsTested) {
  Slot e;
  SignIn(e);
  EXPECT_EQ(e.Print("@system.hasnetwork{}"), "1");
  EXPECT_EQ(e.Print("@user.name{}"), "bob");
}

TEST_F(Online, TwoSlotsReadingKeysGetTheirOwnAnswers) {
  Slot e;
  e.Run({"@system.setkey{\"a\",\"apple\"}", "@system.setkey{\"b\",\"banana\"}"});
  // Each thread has its own slot but they share one service, so answers could be crossed. One
  // differing answer turns seen into "mixed", and it stays so because later readings no longer
  // match it.
  auto reader = [](const std::string& key, std::string& seen) {
    Slot s;
    for (int i = 0; i < 30; ++i) {
      const std::string v = s.Print("@system.getkey{\"" + key + "\"}");
      if (seen.empty() || seen == v) seen = v;
      else seen = "mixed";
    }
  };
  std::string a, b;
  // std::thread copies its arguments, so std::ref is needed for the results to reach a and b. Each
  // string is written by one thread and read only after the joins.
  std::thread ta(reader, "a", std::ref(a)), tb(reader, "b", std::ref(b));
  ta.join();
  tb.join();
  EXPECT_EQ(a, "apple");
  EXPECT_EQ(b, "banana");
}

TEST_F(Online, TheMessageOfTheDayIsWrappedToTheWindow) {
  struct Case {
    const char* motd;
    const char* shown;
  };
  Slot e;
  e.columns = 10;
  // Used as an expression the command shows nothing and gives 0.
  EXPECT_EQ(e.Run({"X = @system.showmotd{}"}), "");
  EXPECT_EQ(e.Print("X"), "0");
  // At 10 columns "one two" fits with 7 characters, while adding " three" would need 13, so the
  // break falls before it. Blank lines are kept, and a text that ends in a line break shows one
  // more empty line.
  for (const Case& c : {Case{"one two three", "one two\r\nthree\r\n"}, Case{"a\r\n\r\nb", "a\r\n\r\nb\r\n"},
                        Case{"a\r\n", "a\r\n\r\n"}}) {
    service->SetMessageOfTheDay(c.motd);
    EXPECT_EQ(e.Run({"@system.showmotd{}"}), c.shown) << c.motd;
  }
  e.Run({"@system.setmotd{\"new\"}"});
  EXPECT_EQ(Count("MTD"), 1);
  // Setting the message only sends it to the service. The text shown is still the one last put in
  // the local service object, "a" with its line break.
  EXPECT_EQ(e.Run({"@system.showmotd{}"}), "a\r\n\r\n");
}

TEST_F(Online, DatabaseHandlesRowsAndFailures) {
  Slot e;
  e.Run({"10 PRINT 1", "@db.connect{\"scores\",\"DB\"}"});
  EXPECT_EQ(e.Print("DB"), "1");
  fake->Faults(R"({"DCA": {"do": "err:refused", "times": 1}})");
  e.Run({"@db.connect{\"scores\",\"D2\"}"});
  EXPECT_EQ(e.Print("D2"), "-1");
  e.Run({"V = @db.connect{}"});  // an expression does nothing
  EXPECT_EQ(e.Print("V"), "-1");
  // Two requests are counted, the accepted one and the refused one; the expression form sent none.
  EXPECT_EQ(Count("DCA"), 2);
  fake->Faults(R"({"DQE": {"do": "line:DQO [{\"name\":\"ann\",\"score\":1000000,\"n\":999999,\"h\":0.5,)"
               R"(\"t\":true,\"z\":null,\"l\":[1,\"x\"],\"m\":{\"b\":2.5e-05,\"a\":1}}]", "times": 1}})");
  e.Run({"@db.do{DB,\"SELECT * FROM hs\",\"ST\"}"});
  EXPECT_EQ(e.Print("ST"), "1");
  EXPECT_EQ(e.Print("@db.count{ST}"), "1");
  // The field list is split at commas without trimming. The ninth name is " name" with its space,
  // which matches no field, so it reads as empty but still counts in F.
  e.Run({"F = @db.fetch{ST,\"name,score,n,h,t,z,l,m, name\",\"R$\"}"});
  EXPECT_EQ(e.Print("F"), "9");
  // Numbers switch to exponent form at a million: 999999 is written out and 1000000 becomes 1e+06.
  // The keys of a nested object come out sorted, a before b, though the row has b first.
  const std::vector<std::string> want{"ann", "1e+06", "999999", "0.5", "true", "<nil>", "[1 x]",
                                      "map[a:1 b:2.5e-05]", ""};
  for (std::size_t i = 0; i < want.size(); ++i) EXPECT_EQ(e.Print("R$(" + std::to_string(i + 1) + ")"), want[i]);
  // Fetching consumed the only row, so the count drops from 1 to 0.
  EXPECT_EQ(e.Print("@db.count{ST}"), "0");
  // A fetch with no rows left must not touch the target array, which is why R$(1) is given a value
  // to keep.
  e.Run({"R$(1) = \"KEPT\"", "G = @db.fetch{ST,\"name\",\"R$\"}"});
  EXPECT_EQ(e.Print("R$(1)"), "KEPT");
  // A handle never issued, an error reply: -1.
  e.Run({"@db.do{0,\"SELECT * FROM hs\",\"S0\"}"});
  EXPECT_EQ(e.Print("S0"), "-1");
  fake->Faults(R"({"DQE": {"do": "err:bad query", "times": 1}})");
  // The handle's target may also be an array element, not only a plain variable.
  e.Run({"@db.do{DB,\"SELECT x FROM hs\",\"S(2)\"}"});
  EXPECT_EQ(e.Print("S(2)"), "-1");
}

// Rows of every form the service may send: each field reads as the JSON
// document gives it, whether the row is a flat object of plain values or
// needs the whole parser (escapes, other bytes, nesting, long numbers), and
// a row that is no JSON object leaves every field empty.
TEST_F(Online, FetchReadsEachFieldAsTheDocumentGivesIt) {
  struct Case {
    const char* row;
    const char* a;
    const char* b;
  };
  Slot e;
  e.Run({"DIM R$(2)"});
  // When a key appears twice the last value wins, so "a":1,"a":2 reads 2. Integers too long for a
  // double are rounded: 123456789012345678 reads 1.2345678901234568e+17. A trailing comma, a
  // leading zero as in 01, text after the object and a top-level array each spoil the whole row.
  for (const Case& c : {
           Case{R"({"a":"x","b":-0})", "x", "0"},
           Case{R"(  {"b" : null , "a":true }  )", "true", "<nil>"},
           Case{R"({"a":false,"b":-1.25e-7})", "false", "-1.25e-07"},
           Case{R"({"a":0.1,"b":1E6})", "0.1", "1e+06"},
           Case{R"({"a":123456789012345678,"b":12345678901234567890})", "1.2345678901234568e+17",
                "1.2345678901234567e+19"},
           Case{R"({"a":1,"a":2,"b":"y","c":3})", "2", "y"},
           Case{R"({"a":[1],"a":2,"b":{"z":"q"}})", "2", "map[z:q]"},
           Case{R"({"a":"caf\u00e9","b":"tab\there"})", "caf\xc3\xa9", "tab\there"},
           Case{"{\"a\":\"\xc3\xbc\",\"b\":\"\"}", "\xc3\xbc", ""},
           Case{R"({"a":1.5,})", "", ""},
           Case{R"({"a":01})", "", ""},
           Case{R"({"a":1} x)", "", ""},
           Case{R"(["a","b"])", "", ""},
           Case{R"({})", "", ""},
       }) {
    {
      auto& db = service->database();
      // The lock guards the direct insert of a row under handle 7 and must be gone before the
      // fetch below uses the same database.
      std::lock_guard lock(db.mu);
      db.Add(7, c.row);
    }
    // Both elements start as "-", so an empty result proves that the fetch wrote "" and did not
    // just skip the element.
    e.Run({"R$(1) = \"-\":R$(2) = \"-\"", "F = @db.fetch{7,\"a,b\",\"R$\"}"});
    // F counts the names asked for, so it is 2 even for a row that yields no values.
    EXPECT_EQ(e.Print("F"), "2") << c.row;
    EXPECT_EQ(e.Print("R$(1)"), c.a) << c.row;
    EXPECT_EQ(e.Print("R$(2)"), c.b) << c.row;
  }
}

TEST_F(Online, PrepareEscapesAndFillsInOnePass) {
  struct Case {
    const char* call;
    const char* want;
  };
  Slot e;
  // Strings are quoted and get a backslash before a quote, comma or backslash, while the number 5
  // goes in bare. A value of ":2" put in for :1 is not filled in again, and :3 stays as it is when
  // only one value is given.
  for (const Case& c : {
           Case{R"(@db.prepare{"SELECT * FROM t WHERE a=:1 AND b=:2","it's",5})",
                R"(SELECT * FROM t WHERE a='it\'s' AND b=5)"},
           Case{R"(@db.prepare{"a=:1","x,y"})", R"(a='x\,y')"},
           Case{R"(@db.prepare{"a=:1","c:\"})", R"(a='c:\\')"},
           Case{R"(@db.prepare{"a=:1 b=:2",":2","z"})", R"(a=':2' b='z')"},
           Case{R"(@db.prepare{"a=:1 b=:3","v"})", R"(a='v' b=:3)"},
       }) {
    EXPECT_EQ(e.Print(c.call), c.want) << c.call;
  }
}

TEST_F(Online, ReportsAreCreatedWithTheRunStateAndListing) {
  Slot e;
  // The final 0 on the third report turns the capture off, so it must arrive without attachments,
  // as must the feature request.
  e.Run({"10 PRINT \"HELLO\"", "20 GOTO 10", "@bug.create{\"crash on load\",\"details\"}",
         "@feature.create{\"x\"}", "@bug.create{\"no capture\",\"\",0}"});
  EXPECT_EQ(e.Run({"@bug.create{}"}), "Please include a summary at least");
  const auto sent = Reports();
  // Three reports arrived from four calls: the one without a summary was answered with a message
  // and never sent.
  ASSERT_EQ(sent.size(), 3u);
  const auto& bug = sent[0];
  EXPECT_EQ(bug["summary"], "crash on load");
  EXPECT_EQ(bug["body"], "details");
  EXPECT_EQ(bug["type"], 0);
  EXPECT_EQ(bug["state"], 0);
  ASSERT_EQ(bug["attachments"].size(), 2u);
  EXPECT_EQ(bug["attachments"][0]["name"], "Compressed run state");
  EXPECT_EQ(bug["attachments"][1]["name"], "LISTING");
  // A listing travels as base64 around gzip around the program's text, and undoing both layers
  // must give exactly the text the slot still holds.
  const auto listing = *filerecord::FromBase64(bug["attachments"][1]["content"].get<std::string>());
  const auto text = utils::UnGZIPBytes(listing);
  EXPECT_EQ(std::string(text.begin(), text.end()), e.GetCode().String());
  EXPECT_EQ(sent[1]["type"], 1);
  EXPECT_TRUE(sent[1]["attachments"].empty());
  EXPECT_TRUE(sent[2]["attachments"].empty());
}

TEST_F(Online, CommentsCloseAndLoadWorkOnAFetchedReport) {
  Slot e;
  // The slot's program is replaced after the report is made, so a later load can be told apart
  // from doing nothing.
  e.Run({"10 PRINT \"FROM REPORT\"", "@bug.create{\"one\",\"b\"}", "NEW", "10 PRINT \"MINE\""});
  EXPECT_EQ(e.Run({"@bug.close{1}"}), "You can't close a bug with a comment.");
  EXPECT_EQ(Count("BGU"), 0);
  // A comment without text is dropped silently, while a close without one is answered with a
  // message. Neither sends an update.
  EXPECT_EQ(e.Run({"@bug.comment{1}"}), "");
  EXPECT_EQ(Count("BGU"), 0);
  // The feature command closes a report that was created as a bug, so the number alone selects it.
  e.Run({"@bug.comment{1,\"first\"}", "@feature.close{1,\"done\"}"});
  const auto sent = Reports();
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(sent[2]["state"], 6);
  // Updates send the whole record: the close carries the earlier comment as well as its own.
  ASSERT_EQ(sent[2]["comments"].size(), 2u);
  EXPECT_EQ(sent[2]["comments"][1]["content"], "done");
  e.Run({"V = @bug.close{}"});  // an expression does nothing
  EXPECT_EQ(e.Print("V"), "1");
  EXPECT_EQ(Reports().size(), 3u);

  for (const char* id : {"0", "-3"}) EXPECT_EQ(e.Run({std::string("@bug.load{") + id + "}"}), "Please specify an id.");
  // The fault applies once, so the first load fails and the same call right after it succeeds.
  fake->Faults(R"({"BGF": {"do": "err:gone", "times": 1}})");
  EXPECT_EQ(e.Run({"@bug.load{1}"}), "Could not find bug with that id.");
  EXPECT_EQ(e.Run({"@bug.load{1}"}), "Loaded listing.\r\n");
  EXPECT_EQ(e.GetCode().String(), "10  print \"FROM REPORT\"\r\n");
}

TEST_F(Online, AListingThatIsNoGzipKeepsTheProgram) {
  Slot e;
  filerecord::BugReport r;
  r.Summary = "bad";
  // The content is the plain text "10 END", not a gzip stream. The client is used directly because
  // the create command would compress the listing.
  r.Attachments.push_back({0, "LISTING", {'1', '0', ' ', 'E', 'N', 'D'}, {}});
  ASSERT_FALSE(service->Current()->CreateUpdateBug(r));
  e.Run({"10 PRINT \"MINE\""});
  EXPECT_EQ(e.Run({"@bug.load{1}"}), "Listing is not a gzip stream.\r\n");
  EXPECT_EQ(e.GetCode().String(), "10  print \"MINE\"\r\n");
}

TEST(ReportTexts, ListAndViewLayOutTheRecords) {
  EXPECT_EQ(reports::ListText({}), "No bugs either created by or assigned to you.\r\n");
  filerecord::BugReport r;
  r.DefectID = 7;
  r.State = filerecord::BugState::Open;
  r.Assigned = "a-rather-long-name";
  r.Summary = "s";
  r.Comments.push_back({0, "bob", "looks bad", {}});
  const std::string list = reports::ListText({r});
  EXPECT_EQ(list.substr(0, list.find("\r\n")),
            "ID    State      Assigned   Com Att Summary                                 ");
  // A name wider than its column is not cut; it pushes the later columns to the right.
  EXPECT_NE(list.find("\r\n7     Open       a-rather-long-name 1   0   s"), std::string::npos);
  r.Body = "one\r\ntwo\nthree";
  const std::string view = reports::ViewText(r);
  EXPECT_NE(view.find("ID        : 7\r\n"), std::string::npos);
  // Each "\n" becomes "\r\n" whatever precedes it, so the "\r\n" after "one" comes out as
  // "\r\r\n". The comment's default time prints as the epoch.
  EXPECT_NE(view.find("Body      : one\r\r\ntwo\r\nthree\r\n\r\nComment #1 by bob at 1970-01-01 00:00:00 +0000 UTC\r\n   looks bad\r\n"),
            std::string::npos);
  r.Body.clear();
  EXPECT_NE(reports::ViewText(r).find("Body      : \r\n(none)\r\n"), std::string::npos);
  // 1,500,000 microseconds are 1.5 seconds, and the fraction is printed without trailing zeros.
  EXPECT_EQ(reports::DateText(filerecord::Time(std::chrono::microseconds(1'500'000))),
            "1970-01-01 00:00:01.5 +0000 UTC");
}

// Slots as the sharing commands see them: each slot's interpreter notes
// what reached its link.
struct LinkSlot : Slot {
  std::vector<std::string> sent;
  // Child and producer are plain pointers to objects owned elsewhere, which must outlive their
  // use; null means there is none.
  LinkSlot* child = nullptr;
  interfaces::Producable* producer = nullptr;
  int index = 0;
  int GetMemIndex() override { return index; }
  interfaces::SlotRoles GetChild() override { return child; }
  interfaces::Producable* GetProducer() override { return producer; }
  Error ConnectRemote(const std::string& host, const std::string& port, const std::string& slot) override {
    // Host and port are joined without a separator, so the expected "localhost:8583" shows that
    // the port arrives with its colon.
    sent.push_back("connect " + host + port + " " + slot);
    return {};
  }
  void SendRemoteCommand(const std::string& t) override { sent.push_back("command " + t); }
  void SendRemoteText(const std::string& t) override { sent.push_back("input " + t); }
  void TransferRemoteControl(const std::string& t) override { sent.push_back("transfer " + t); }
  void SetControlProfile(const std::string& user, const std::string& device) override {
    sent.push_back("controls " + user + ":" + device);
  }
};

struct Slots : interfaces::QuietProducer {
  std::array<LinkSlot, 10> slots;
  int ends = 0;
  // Each slot keeps a pointer back to this object, so a copied or moved Slots would leave its
  // slots pointing at the old one.
  Slots() {
    for (int i = 0; i < 10; ++i) {
      slots[static_cast<std::size_t>(i)].index = i;
      slots[static_cast<std::size_t>(i)].producer = this;
    }
  }
  // Numbers outside 0 to 9 are clamped to the nearest slot, which keeps the array access in range.
  interfaces::SlotRoles GetInterpreter(int i) override { return &slots[static_cast<std::size_t>(std::clamp(i, 0, 9))]; }
  void CallEndRemotes() override { ++ends; }
};

TEST(ShareNumbers, ChannelsAndWholeNumbers) {
  // Port 8590 is 10 above 8580 and gives channel 2, as a remainder by 8 does. A port below the
  // base gives a negative number, -1 for 8579.
  for (auto [port, channel] : std::vector<std::pair<int, int>>{{8580, 0}, {8583, 3}, {8590, 2}, {8579, -1}})
    EXPECT_EQ(share::Channel(port), channel) << port;
  // The prefixes 0x, 0b and 0o choose the base, and a single underscore may separate digits. Text
  // that is no number gives 0, including a doubled underscore, and a value too large stops at
  // 2147483647.
  for (auto [text, n] : std::vector<std::pair<std::string, std::int64_t>>{
           {"20", 20}, {"0x1f", 31}, {"0b101", 5}, {"0o17", 15}, {"1_000", 1000}, {"x", 0}, {"", 0},
           {"99999999999", 2147483647}, {"1__0", 0}})
    EXPECT_EQ(share::WholeNumber(text), n) << text;
}

TEST_F(Online, ShareCommandsReachTheRightInterpreter) {
  Slots host;
  LinkSlot inner;
  inner.index = 1;
  host.slots[1].child = &inner;
  LinkSlot& caller = host.slots[0];
  EXPECT_EQ(caller.Print("@share.connect{\"localhost\",8583,2}"), "2");
  // Slot numbers count from 1, so 2 means slots[1], and the connection goes to its child. The
  // trailing 3 is the channel taken from port 8583.
  EXPECT_EQ(inner.sent, std::vector<std::string>{"connect localhost:8583 3"});
  // A connection to localhost is made without asking the service.
  EXPECT_EQ(Count("RAR"), 0);
  caller.Run({"@share.command{2,\"RUN\"}", "@share.input{1,\"abc\"}", "@share.transfer{2,\"ann\"}",
              "@share.controls{2,\"ann\",\"PDL0\"}", "@share.endremotes{}"});
  // Command text goes to the addressed slot itself, whereas the controls setting below reaches
  // that slot's child.
  EXPECT_EQ(host.slots[1].sent, std::vector<std::string>{"command RUN"});
  EXPECT_EQ(caller.sent, std::vector<std::string>{"input abc"});
  EXPECT_EQ(inner.sent.back(), "controls ann:PDL0");
  EXPECT_EQ(host.ends, 1);
  // A host elsewhere asks the service first; its refusal is printed.
  fake->Faults(R"({"RAR": {"do": "err:no such host", "times": 1}})");
  EXPECT_EQ(caller.Run({"@share.connect{\"far.example\",8580,1}"}), "no such host\r\n");
}

TEST_F(Online, RemotesAreListedIntoTheProgramsVariables) {
  Slot e;
  e.Run({"@share.getremotes{}"});
  EXPECT_EQ(e.Print("COUNT"), "1");
  EXPECT_EQ(e.Print("RM$(1)"), "127.0.0.1:6600:0");
  // As an expression the command gives 20, not the number of remotes found.
  EXPECT_EQ(e.Print("@share.getremotes{}"), "20");
  // With 0 as the last argument COUNT is left alone and keeps its 5.
  e.Run({"COUNT = 5", "@share.getremotes{\"all\",\"RM$\",\"COUNT\",0}"});
  EXPECT_EQ(e.Print("COUNT"), "5");
  fake->Faults(R"({"GRI": {"do": "err:down", "times": 1}})");
  e.Run({"@share.getremotes{}"});
  // A failed request is told to the program through COUNT, which becomes -1 and so differs from an
  // empty list.
  EXPECT_EQ(e.Print("COUNT"), "-1");
}

}  // namespace
}  // namespace ambrel::plus
