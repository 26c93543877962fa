/*
 * Exercises the control API's routes in two ways: most tests look a path up in the router and run
 * its handler in process, and one talks to a real server over a loopback socket. A fake host holds
 * memory, profile, volumes and launches, so a test checks both the answer and what the request
 * changed or left alone. Window requests take a longer path: a handler puts them in the queue, and
 * nothing reaches the recorder until the test drains the queue, as the render thread would.
 */
#include "app/api/api.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <thread>

#include "app/api/api_test.h"
#include "host/http/client_test.h"

namespace ambrel::controlapi {
namespace {

namespace fs = std::filesystem;

// Fixture with its own folder tree, queue and router for each test. The router keeps using `host`
// and `queue`, so it is declared after them and is destroyed first.
class ApiTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes running side by side apart, and the removal clears what
    // an aborted run with the same id left behind.
    root = fs::temp_directory_path() / ("ambrel_api_" + std::to_string(::getpid()));
    fs::remove_all(root);
    fs::create_directories(root / "user");
    ControlOptions o;
    o.queue = &queue;
    o.userFolder = (root / "user").string();
    // Both waits are short because some tests run into them on purpose: a capture without a frame
    // and a put into a full queue.
    o.captureTimeout = std::chrono::milliseconds(200);
    o.queueTimeout = std::chrono::milliseconds(100);
    router = ControlRouter(host, o);
  }
  void TearDown() override { fs::remove_all(root); }

  // Does the server's dispatch by hand: no matching route is 404, a route that does not take the
  // method is 405, both with an empty body; otherwise the handler runs. No server stands in front,
  // so a 403 seen through this call comes from the routes themselves.
  http::Response Call(const std::string& method, const std::string& path, std::string body = "",
                      http::Headers headers = {}) {
    http::Request r;
    r.method = method;
    r.path = "/api/control/" + path;
    r.target = r.path;
    r.body = std::move(body);
    r.headers = std::move(headers);
    auto m = router.Find(r.path);
    if (!m) return http::Response::Text(404, "");
    if (!m->route->Allows(method)) return http::Response::Text(405, "");
    // The handler reads the variable parts of the path from here, such as the 768 in
    // "memory/read/768", so they must be copied before it runs.
    r.vars = m->vars;
    return m->route->handler(r);
  }

  FakeHost host;
  WindowRequestQueue queue{4};
  fs::path root;
  http::Router router;
};

// Writes one line of text for each window action, so a test can compare the order of actions as
// well as their content. Only some fields are kept: a position logs X and W, so x 10, y 20, w 640,
// h 480 becomes "pos 10,640".
class Recorder final : public WindowActions {
 public:
  void MoveAndResize(const SetWindowRequest& r) override { log.push_back("pos " + std::to_string(r.X) + "," + std::to_string(r.W)); }
  void Key(const KeyRequest& r) override { log.push_back("key " + std::to_string(r.Key)); }
  void PointerMove(const MouseMove& m) override { log.push_back("move " + std::to_string(int(m.X))); }
  void PointerButton(const MouseEventData& b) override {
    log.push_back("button " + std::to_string(b.Button) + " " + std::to_string(b.Action));
  }
  void Snapshot() override { log.push_back("snap"); }
  void Show(bool v) override { log.push_back(v ? "show" : "hide"); }
  void FocusSlot(int slot) override { log.push_back("focus " + std::to_string(slot)); }
  void SetFullScreen(bool on) override { log.push_back(on ? "fullscreen" : "windowed"); }
  std::vector<std::string> log;
};

TEST_F(ApiTest, AnswersAndStatuses) {
  // The rows share one host and run from top to bottom, so a row may read what an earlier one
  // wrote: "0300" is octal 192, hence the read of 192 gives 7. The refused slots 0 and 11 leave
  // slot 3 selected. The large numbers would turn valid if cut to 32 bits: 4294967361 is 2^32 + 65
  // and would be stored as 65.
  struct Case {
    const char* method;
    const char* path;
    const char* body;
    int status;
    const char* answer;
  } cases[] = {
      {"GET", "health", "", 200, "ok"},
      {"POST", "vm", "", 405, ""},
      {"GET", "nosuch", "", 404, ""},
      {"GET", "vm/3", "", 200, "3"},
      {"GET", "vm", "", 200, "3"},
      {"GET", "vm/0", "", 400, "the slot number must be 1 to 10"},
      {"GET", "vm/11", "", 400, "the slot number must be 1 to 10"},
      {"GET", "vm", "", 200, "3"},
      {"POST", "window/screen", "notjson", 400, ""},
      {"POST", "system/launch", "x", 400, "the request body is not valid JSON"},
      {"GET", "memory/write/768/169", "", 200, "169"},
      {"GET", "memory/read/0x300", "", 200, "169"},
      {"GET", "memory/write/0300/7", "", 200, "7"},
      {"GET", "memory/read/192", "", 200, "7"},
      {"GET", "memory/read/zz", "", 200, "0"},
      {"GET", "memory/read/4294967296", "", 400, "the address \"4294967296\" is outside the 32-bit range"},
      {"GET", "memory/write/4294967296/65", "", 400, "the address \"4294967296\" is outside the 32-bit range"},
      {"GET", "memory/write/768/4294967361", "", 400, "the value \"4294967361\" is outside the 32-bit range"},
      {"GET", "vm/4294967297", "", 400, "the slot number \"4294967297\" is outside the 32-bit range"},
      {"GET", "hardware/disk/wp/4294967296", "", 400, "the drive \"4294967296\" is outside the 32-bit range"},
      {"GET", "memory/read/-1", "", 400, "the address must be 0 to 0xFFFFF"},
      {"GET", "memory/read/0x100000", "", 400, "the address must be 0 to 0xFFFFF"},
      {"GET", "memory/write/0b11/0o17", "", 200, "15"},
      {"GET", "memory/screen/text", "", 200, "]\r\n42"},
      {"GET", "window/focused", "", 200, "1"},
      {"GET", "system/profile/get", "", 200, "apple2e-en"},
      {"GET", "system/profile/set/apple2-plus", "", 200, ""},
      {"GET", "system/profile/get", "", 200, "apple2-plus"},
      {"GET", "system/profile/set/nonexistent", "", 400,
       "unknown profile \"nonexistent\"; the known profiles are apple2e-en, apple2-plus"},
      {"GET", "system/profile/get", "", 200, "apple2-plus"},
      {"POST", "system/launch", R"({"pakfile":"C:\\games\\demo.pak"})", 200, "path: /fs/games/demo.pak"},
      {"POST", "system/launch", R"({"pakfile":"games/demo.pak"})", 200, "path: /fsgames/demo.pak"},
      {"POST", "system/launch", R"({"pakfile":"/games/demo.pak","disks":["a.dsk"]})", 200, "path: /games/demo.pak"},
      {"POST", "system/launch", R"({"disks":"a.dsk"})", 400, "\"disks\" must be an array of strings"},
      {"POST", "input/keyevent", R"({"key":"A"})", 400, ""},
      {"GET", "mouse/buttonstate", "", 200, "0"},
  };
  for (const Case& c : cases) {
    const auto r = Call(c.method, c.path, c.body);
    EXPECT_EQ(r.status, c.status) << c.method << " " << c.path;
    EXPECT_EQ(r.body, c.answer) << c.method << " " << c.path;
  }
  // Paths count slots from 1 and the host from 0, so "vm/3" selects slot 2 here. Memory is keyed
  // by that slot and the address.
  EXPECT_EQ(host.slot, 2);
  EXPECT_EQ(host.memory[std::make_pair(2, 768)], 169u);
  ASSERT_TRUE(host.launched);
  // The host keeps the last launch it was given. That is the third one, the only accepted row with
  // a disk list.
  EXPECT_EQ(host.launched->Disks, std::vector<std::string>{"a.dsk"});
  // The host holds the profile with its ".yaml" ending, which the routes leave out of their
  // answers. The refused "nonexistent" did not replace it.
  EXPECT_EQ(host.profile, "apple2-plus.yaml");
}

// The host logs each disk call, so the order of calls is checked along with the answers.
// Backslashes in a file name become slashes, and a missing file name is passed on as an empty one.
TEST_F(ApiTest, DiskAndRecorderRoutes) {
  Call("POST", "hardware/disk/insert", R"({"drive":1,"filename":"games\\a.dsk"})");
  Call("POST", "hardware/disk/insert", R"({"drive":2})");
  Call("POST", "hardware/disk/insert", R"({"drive":3,"filename":"x"})");
  EXPECT_EQ(Call("GET", "hardware/disk/eject/1").body, "/local/a.dsk");
  EXPECT_EQ(Call("GET", "hardware/disk/eject/0").body, "");
  EXPECT_EQ(Call("GET", "hardware/disk/blank/-1").status, 400);
  // Searching backwards from position 0 can match only at the start, so a result of 0 means
  // "begins with". The rest of the blank disk's name is left open.
  EXPECT_EQ(Call("GET", "hardware/disk/blank/1").body.rfind("/local/MyDisks/blank_", 0), 0u);
  Call("GET", "hardware/disk/swap");
  // Drive 3 has no insert entry, though a third "forget pak" is logged. The refused blank for
  // drive -1 left no trace either.
  EXPECT_EQ(host.disks, (std::vector<std::string>{"insert 1 games/a.dsk", "forget pak", "insert 2 ", "forget pak",
                                                  "forget pak", "eject 1", "eject 0",
                                                  "blank 1 /local/MyDisks/blank_", "swap"}));
  // The toggle route answers with the state after the change, not before it. Drives 0 and 3 get an
  // answer here rather than an error status.
  EXPECT_EQ(Call("GET", "hardware/disk/wp/2").body, "0");
  EXPECT_EQ(Call("GET", "hardware/disk/wp/2/toggle").body, "1");
  EXPECT_EQ(Call("GET", "hardware/disk/wp/0").body, "1");
  EXPECT_EQ(Call("GET", "hardware/disk/wp/3").body, "0");
  EXPECT_EQ(Call("GET", "recorder/rewind").body, "");
  EXPECT_EQ(host.recorder, "rewind");
  EXPECT_EQ(Call("GET", "recorder").body, "2");
  EXPECT_EQ(Call("GET", "recorder/other").body, "2");
}

TEST_F(ApiTest, SettingsAndAssemblyRoutes) {
  EXPECT_EQ(Call("POST", "settings/update", R"({"path":"a/b","value":"3","persist":true})").status, 200);
  EXPECT_EQ(Call("POST", "settings/get", R"({"path":"a/b"})").body, "3");
  EXPECT_EQ(Call("POST", "settings/update", R"({"path":"a/b","persist":"yes"})").status, 400);
  // A setting that cannot be written is the host's failure, not the caller's, so it is 500 with
  // the host's own message as the body.
  const auto failed = Call("POST", "settings/update", R"({"path":"broken","value":"1","persist":true})");
  EXPECT_EQ(failed.status, 500);
  EXPECT_EQ(failed.body, "cannot write settings");

  // The fixture sets no assembler service, so 500 with this message shows that the body was
  // accepted and the call was tried. A 400 means the request was turned down before that, as
  // happens below to the same source once a charset is added to its type.
  auto r = Call("POST", "assembly/assemble", "LDA #1", {{"Content-Type", "text/plain"}});
  EXPECT_EQ(r.status, 500);
  EXPECT_EQ(r.body, "Failed to call assembler API: no assembler service set");
  EXPECT_EQ(Call("POST", "assembly/assemble", "LDA #1", {{"Content-Type", "text/plain; charset=utf-8"}}).status,
            400);
  EXPECT_EQ(Call("POST", "assembly/assemble", R"({"code":"LDA #1"})").status, 500);
  EXPECT_TRUE(host.memory.empty());
}

// The remote assembler's side, played by a function: what it is sent, and
// what each of its answers makes of the route's answer and of memory.
TEST(Assembler, ExchangeAndAnswers) {
  FakeHost host;
  // The exchange function below holds both by reference: each call stores the request in `sent`
  // and returns the current `answer`. They must therefore outlive the router.
  std::string sent, answer;
  ControlOptions o;
  o.assemblerService = "asm.example";
  o.assemblerCall = [&](const std::string& service, const std::string& json) -> Result<std::string> {
    EXPECT_EQ(service, "asm.example");
    sent = json;
    return answer;
  };
  http::Router router = ControlRouter(host, o);
  // Sets the service's next reply and then posts the same source, so the cases differ only in what
  // the service says.
  auto assemble = [&](const std::string& reply) {
    answer = reply;
    http::Request r;
    r.method = "POST";
    r.path = "/api/control/assembly/assemble";
    r.body = "LDA #1";
    r.headers = {{"Content-Type", "text/x-asm"}};
    return router.Find(r.path)->route->handler(r);
  };
  // The "data" fields are base64: "qQE=" stands for the two bytes A9 and 01, which the answer
  // lists under "hex". Address 768 is shown as $0300.
  auto ok = assemble(R"({"name":"main","addr":768,"data":"qQE=","disk":false,"err":null})");
  EXPECT_EQ(sent, R"({"files":[{"name":"main.s","data":"TERBICMx","binary":false},)"
                  R"({"name":"makefile","data":"Cm1haW4gPSAibWFpbi5zIgoJ","binary":false}]})");
  EXPECT_EQ(ok.status, 200);
  EXPECT_EQ(ok.Header("Content-Type"), "application/json");
  EXPECT_EQ(ok.body, R"({"address":768,"hex":["A9","01"],"length":2,)"
                     R"("message":"main: 2 bytes assembled to memory address $0300","success":true})"
                     "\n");
  // The bytes go to consecutive addresses of the selected slot, here slot 0, starting at the
  // address the service named.
  EXPECT_EQ(host.memory[std::make_pair(0, 768)], 0xA9u);
  EXPECT_EQ(host.memory[std::make_pair(0, 769)], 0x01u);
  // Emptied so that the check after the loop can prove that no failing reply wrote a byte.
  host.memory.clear();

  // Errors in the source are the caller's and give 400; a reply that cannot be used gives 500. Two
  // bytes at 65535 would end at 65537, past the 65536 limit, and 49152 is $C000, the first address
  // of the I/O page. Empty data counts as missing.
  struct Case {
    const char* reply;
    int status;
    const char* body;
  } cases[] = {
      {R"({"err":[{"message":"bad","filename":"main.s","line":3}]})", 400,
       "Assembly error(s):\nLine 3 in main.s: bad\n"},
      {R"({"name":"main","addr":49152,"data":"qQE="})", 500,
       "The assembled code at $C000 would write into the I/O page $C000-$CFFF"},
      {R"({"name":"main","addr":65535,"data":"qQE="})", 500, "The assembled code at $FFFF does not fit below $10000"},
      // An address past any memory is refused before its end is worked out.
      {R"({"name":"main","addr":9223372036854775807,"data":"qQE="})", 500,
       "The assembled code at $7FFFFFFFFFFFFFFF does not fit below $10000"},
      {R"({"name":"main","data":"qQE="})", 500, "Unexpected response format: missing data or address"},
      {R"({"name":"main","addr":768,"data":""})", 500, "Unexpected response format: missing data or address"},
      {"not json", 500, "Failed to unmarshal assembler response: the answer is not a JSON object"},
  };
  for (const Case& c : cases) {
    auto r = assemble(c.reply);
    EXPECT_EQ(r.status, c.status) << c.reply;
    EXPECT_EQ(r.body, c.body) << c.reply;
  }
  EXPECT_TRUE(host.memory.empty());
  // Code at address 0 is the caller's to load.
  EXPECT_EQ(assemble(R"({"name":"zp","addr":0,"data":"qQE="})").status, 200);
  // Address 0 is a valid place and must be told apart from a reply without "addr", which is an
  // error above. The next reply has 44 base64 characters, 44 / 4 * 3 = 33 bytes, enough for "hex"
  // to be left out.
  EXPECT_EQ(host.memory[std::make_pair(0, 0)], 0xA9u);
  // Thirty-two bytes or more: no "hex".
  EXPECT_EQ(assemble(R"({"name":"big","addr":768,"data":")" + std::string(44, 'A') + "\"}").body.find("hex"),
            std::string::npos);
}

TEST(Assembler, AnUnreachableServiceIsSaid) {
  // Port 1 of the loopback normally has no listener, so the connection fails at once and without
  // using the network.
  auto r = CallAssemblerService("127.0.0.1:1", AssemblerRequestJSON("LDA #1"));
  ASSERT_FALSE(r);
  EXPECT_FALSE(r.error().message().empty());
}

TEST_F(ApiTest, NoMachineYetIsAnError) {
  // A slot without a machine may get one later, so the answer is 503 and not a 400 that would
  // blame the address.
  host.machine = false;
  const auto r = Call("GET", "memory/read/768");
  EXPECT_EQ(r.status, 503);
  EXPECT_EQ(r.body, "slot has no machine yet");
}

// A body nested past the bound is refused before a value is made of it.
TEST_F(ApiTest, DeeplyNestedBodiesAreRefused) {
  // The brackets are balanced, so only the depth can be the reason for refusal. At about 400,000
  // bytes the body also stays below the server's 1 MiB cap, so size alone would not keep it out.
  const std::string deep = R"({"path":)" + std::string(200000, '[') + std::string(200000, ']') + "}";
  const auto r = Call("POST", "system/launch", deep);
  EXPECT_EQ(r.status, 400);
  EXPECT_EQ(r.body, "the request body is refused: JSON nested deeper than 256 levels");
  EXPECT_FALSE(host.launched);
  EXPECT_EQ(Call("POST", "input/keyevent", std::string(300000, '{')).status, 400);
}

TEST_F(ApiTest, RequestsFromWebPagesChangeNothing) {
  const auto r = Call("GET", "memory/write/768/1", "", {{"Sec-Fetch-Site", "cross-site"}});
  EXPECT_EQ(r.status, 403);
  EXPECT_EQ(r.body, "requests from web pages are refused (Sec-Fetch-Site: cross-site)");
  // A page of the same site (another port of this machine) is refused too.
  const std::vector<http::Headers> pages = {{{"sec-fetch-site", "Cross-Site"}},
                                            {{"Sec-Fetch-Site", "same-site"}},
                                            {{"Origin", "http://127.0.0.1:9502"}, {"Host", "127.0.0.1:38911"}},
                                            {{"Origin", "null"}}};
  // Both a POST with a body and a GET that changes state are tried with each set of headers.
  // Header names and the "Cross-Site" value match in any case; an Origin whose port differs from
  // the Host's is another origin, and "null" names none at all.
  for (const http::Headers& h : pages) {
    EXPECT_EQ(Call("POST", "paste", "PRINT 1\r", h).status, 403) << h.front().first << ": " << h.front().second;
    EXPECT_EQ(Call("GET", "system/profile/set/apple2-plus", "", h).status, 403);
  }
  EXPECT_TRUE(host.memory.empty());
  EXPECT_TRUE(host.pasted.empty());
  EXPECT_EQ(host.profile, "apple2e-en.yaml");
  // The user's own tools send none; a typed address says "none".
  EXPECT_EQ(Call("GET", "system/profile/set/apple2-plus", "", {{"Sec-Fetch-Site", "none"}}).status, 200);
  // The byte 0xFF never occurs in UTF-8. It is pasted as the replacement character U+FFFD, and the
  // text around it is kept.
  EXPECT_EQ(Call("POST", "paste", "PRINT 6*7\r\xff", {{"Sec-Fetch-Site", "same-origin"}}).status, 200);
  EXPECT_EQ(host.pasted, U"PRINT 6*7\r\uFFFD");
}

TEST_F(ApiTest, ScreenWritesOnlyBelowTheUserFolder) {
  const fs::path user = root / "user";
  EXPECT_EQ(Call("POST", "window/screen", R"({"path":")" + (user / "s.png").string() + "\"}").status, 200);
  EXPECT_EQ(fs::file_size(user / "s.png"), 4u);
  EXPECT_EQ(Call("POST", "window/screen", R"({"path":"rel.png"})").status, 200);
  EXPECT_TRUE(fs::exists(user / "rel.png"));

  // The link lies inside the user's folder but leads to its parent, so "out/x.png" is below the
  // folder by name only. It is refused because links are followed before the comparison.
  fs::create_directory_symlink(root, user / "out");
  for (const std::string& bad : {(root / "x.png").string(), std::string("../x.png"), std::string("out/x.png"),
                                (user / "..").string(), std::string("")}) {
    const auto r = Call("POST", "window/screen", R"({"path":")" + bad + "\"}");
    EXPECT_EQ(r.status, 403) << bad;
    EXPECT_FALSE(r.body.empty()) << bad;
  }
  // The absolute path, "../x.png" and "out/x.png" all name this one file, so a single check covers
  // the three.
  EXPECT_FALSE(fs::exists(root / "x.png"));

  // A failed capture or write is said, not answered as a success.
  EXPECT_EQ(Call("POST", "window/screen", R"({"path":"nofolder/s.png"})").status, 500);
  host.frame.reset();
  const auto r = Call("POST", "window/screen", R"({"path":"s2.png"})");
  EXPECT_EQ(r.status, 500);
  EXPECT_EQ(r.body, "no frame was drawn in time");
}

TEST_F(ApiTest, FreezeSaveAndRestore) {
  // The backslash separates folders here too, so the file lands in "states" below the user's
  // folder.
  EXPECT_EQ(Call("POST", "system/freeze/save", R"({"path":"states\\one.frz"})").status, 200);
  EXPECT_EQ(host.saved, (root / "user" / "states" / "one.frz").string());
  EXPECT_EQ(Call("POST", "system/freeze/save", R"({"path":"/var/tmp/one.frz"})").status, 403);

  const fs::path image = root / "user" / "image.frz";
  // The stream is a temporary, closed at the end of the statement, so the text is on disk before
  // the restore reads it.
  std::ofstream(image) << "frozen";
  EXPECT_EQ(Call("POST", "system/freeze/restore", R"({"path":")" + image.string() + "\"}").status, 200);
  EXPECT_EQ(std::string(host.restored.begin(), host.restored.end()), "frozen");
  // Cleared after each restore, so that the next check cannot pass on bytes left from the one
  // before.
  host.restored.clear();
  EXPECT_EQ(Call("POST", "system/freeze/restore", R"({"path":"image.frz"})").status, 200);
  EXPECT_EQ(std::string(host.restored.begin(), host.restored.end()), "frozen");
  host.restored.clear();
  // Inside the user's folder a path that cannot be read as a file is 400; a path outside it is 403
  // whatever it names.
  fs::create_directory(root / "user" / "folder");
  for (const std::string& bad : {(root / "user" / "folder").string(), (root / "user" / "missing").string()}) {
    const auto r = Call("POST", "system/freeze/restore", R"({"path":")" + bad + "\"}");
    EXPECT_EQ(r.status, 400) << bad;
  }
  // Any host file outside the user's folder, also through a link, is not read.
  std::ofstream(root / "secret") << "secret";
  fs::create_symlink(root / "secret", root / "user" / "link.frz");
  for (const std::string& bad : {(root / "secret").string(), std::string("link.frz"), std::string("../secret"),
                                std::string("/etc/shadow")}) {
    const auto r = Call("POST", "system/freeze/restore", R"({"path":")" + bad + "\"}");
    EXPECT_EQ(r.status, 403) << bad;
  }
  EXPECT_TRUE(host.restored.empty());
}

TEST_F(ApiTest, VolumeAndWarpSteps) {
  // Key -1 is the master volume and key 0 the speaker. A step that would pass an end stops there:
  // 0.95 goes up to 1.0, and 0.05 goes down to 0.0.
  host.volume[-1] = 0.95;
  Call("GET", "audio/master/up");
  EXPECT_DOUBLE_EQ(host.volume[-1], 1.0);
  Call("GET", "audio/master/up");
  EXPECT_DOUBLE_EQ(host.volume[-1], 1.0);
  host.volume[0] = 0.05;
  Call("GET", "audio/speaker/down");
  EXPECT_DOUBLE_EQ(host.volume[0], 0.0);
  Call("GET", "audio/other/down");
  EXPECT_EQ(host.volume.count(0) + host.volume.count(-1), 2u);

  const char* steps[] = {"up", "up", "up"};
  // Each step up doubles the speed until 4, where it stays.
  const double ups[] = {2, 4, 4};
  for (int i = 0; i < 3; ++i) {
    Call("GET", std::string("cpu/warp/") + steps[i]);
    EXPECT_DOUBLE_EQ(host.warp, ups[i]);
  }
  // A speed already above the cap is brought back by a step up: from 8 it goes to 4, not 16.
  host.warp = 8;
  Call("GET", "cpu/warp/up");
  EXPECT_DOUBLE_EQ(host.warp, 4);
  host.warp = 1;
  // Each step down halves the speed, with 0.25 as the floor: 1, 0.5, 0.25, and 0.25 again.
  for (double want : {0.5, 0.25, 0.25}) {
    Call("GET", "cpu/warp/down");
    EXPECT_DOUBLE_EQ(host.warp, want);
  }
}

TEST_F(ApiTest, WindowRoutesQueueInOrder) {
  EXPECT_EQ(Call("POST", "window/position", R"({"x":10,"y":20,"w":640,"h":480})").status, 200);
  EXPECT_EQ(Call("POST", "input/keyevent", R"({"key":65,"action":1})").status, 200);
  EXPECT_EQ(Call("GET", "window/hide").status, 200);
  // Hiding stops the machine within the request itself, while the window action still waits in the
  // queue.
  EXPECT_TRUE(host.stopped[0]);
  EXPECT_EQ(Call("POST", "input/mouseevent", R"({"x":5,"y":6})").status, 200);
  // The queue (four places here) is full: the sender waits, then is told.
  const auto full = Call("GET", "window/screenshot");
  EXPECT_EQ(full.status, 503);

  Recorder rec;
  queue.Drain(rec);
  // The four requests come out in the order they were sent. The screenshot that found no room is
  // missing, so a refused request is not run later.
  EXPECT_EQ(rec.log, (std::vector<std::string>{"pos 10,640", "key 65", "hide", "move 5"}));
  EXPECT_TRUE(queue.HiddenByControl());

  // The heartbeat shows a window the control hid, and only then.
  EXPECT_EQ(Call("GET", "system/heartbeat").status, 200);
  // The machine runs again as soon as the heartbeat is answered, before the queued window action
  // is drained.
  EXPECT_FALSE(host.stopped[0]);
  EXPECT_EQ(Call("GET", "mouse/buttonstate/3").body, "3");
  queue.Drain(rec);
  EXPECT_FALSE(queue.HiddenByControl());
  EXPECT_EQ(rec.log.back(), "button 1 1");
  // The route answers with the state last set through it. The next line gets 0 back before any
  // drain, so the answer does not wait for the window.
  EXPECT_EQ(Call("GET", "mouse/buttonstate").body, "3");
  EXPECT_EQ(Call("GET", "mouse/buttonstate/0").body, "0");
  EXPECT_EQ(Call("GET", "system/heartbeat").status, 200);
  queue.Drain(rec);
  // The window is visible by now, so this heartbeat queued nothing; a "show" would otherwise be
  // the last entry.
  EXPECT_EQ(rec.log.back(), "button 0 0");

  // In fullscreen the position route reads nothing and queues nothing.
  host.windowed = false;
  EXPECT_EQ(Call("POST", "window/position", "notjson").status, 200);
  EXPECT_EQ(queue.Size(), 0u);
}

TEST(WindowRequestQueue, SendersWaitForRoomAndDrainNeverWaits) {
  WindowRequestQueue q(2);
  Recorder rec;
  q.Drain(rec);  // empty: returns at once
  EXPECT_TRUE(rec.log.empty());
  SyncWindowRequest k;
  k.KeyEvent = KeyRequest{1, 0, 1, 0};
  // These two fill the queue, so the third put must wait.
  ASSERT_TRUE(q.Put(k));
  ASSERT_TRUE(q.Put(k));
  std::atomic<bool> put{false};
  // The flag is set only when the put returns, and it is atomic because this thread polls it while
  // the sender writes it.
  std::thread sender([&] { put = q.Put(k, std::chrono::seconds(30)); });
  // The third sender waits for the render thread to make room.
  while (!put.load()) {
    q.Drain(rec);
    std::this_thread::yield();
  }
  // After the join the third request is certainly in the queue or already run, so one more drain
  // completes the count of three.
  sender.join();
  q.Drain(rec);
  EXPECT_EQ(rec.log.size(), 3u);
  // One request with a position and a show: moved first, then shown.
  SyncWindowRequest both;
  // The state is set before the position on purpose: the order of the actions is fixed by the
  // drain, not by the order in which the fields were filled.
  both.State = WindowState{true};
  both.Pos = SetWindowRequest{1, 2, 3, 4};
  ASSERT_TRUE(q.Put(both));
  q.Drain(rec);
  EXPECT_EQ(rec.log[3], "pos 1,3");
  EXPECT_EQ(rec.log[4], "show");
}

TEST(ControlServer, ListensOnTheLoopbackAndRefusesOtherHosts) {
  FakeHost host;
  ControlOptions o;
  // Port 0 lets the system choose a free port, which is read back below, so the test cannot
  // collide with a running server.
  o.port = 0;
  auto server = StartControlServer(host, o);
  ASSERT_TRUE(server) << server.error().message();
  const int port = (*server)->Port();
  // "Connection: close" has the server end the connection after its answer, which marks where the
  // reply stops.
  auto get = [&](const std::string& path, const std::string& headers) {
    return http::testing::Exchange(
        port, "GET " + path + " HTTP/1.1\r\n" + headers + "Connection: close\r\n\r\n");
  };
  const std::string host127 = "Host: 127.0.0.1:" + std::to_string(port) + "\r\n";
  EXPECT_NE(get("/api/control/health", host127).find("\r\n\r\nok"), std::string::npos);
  // The connection does come over the loopback; the foreign name in the Host header alone is
  // enough for the refusal.
  EXPECT_EQ(get("/api/control/memory/write/768/1", "Host: evil.example:" + std::to_string(port) + "\r\n")
                .rfind("HTTP/1.1 403", 0),
            0u);
  EXPECT_EQ(get("/api/control/memory/write/768/1", host127 + "Origin: http://evil.example:8000\r\n")
                .rfind("HTTP/1.1 403", 0),
            0u);
  // This is what a browser sends for an image on another site's page. The answer also carries no
  // "Access-Control" header, so no page is given leave to read it.
  const std::string img = get("/api/control/memory/write/768/1", host127 + "Sec-Fetch-Site: cross-site\r\n");
  EXPECT_EQ(img.rfind("HTTP/1.1 403", 0), 0u);
  EXPECT_EQ(img.find("Access-Control"), std::string::npos);
  EXPECT_TRUE(host.memory.empty());
  // Bodies are capped at 1 MiB.
  const std::string tooLarge = http::testing::Exchange(
      port, "POST /api/control/paste HTTP/1.1\r\n" + host127 + "Content-Length: " + std::to_string(1024 * 1024 + 1) +
                "\r\nExpect: 100-continue\r\n\r\n");
  // Only the headers are sent. The announced length, one byte over the cap, is refused at once
  // instead of being answered with "100 Continue".
  EXPECT_EQ(tooLarge.rfind("HTTP/1.1 413", 0), 0u) << tooLarge.substr(0, 80);
  EXPECT_TRUE(host.pasted.empty());
  // Another process's port is not ours: a second server on it fails, said.
  o.port = port;
  // The first server is still held by `server`, so its port is taken for the whole of this call.
  auto second = StartControlServer(host, o);
  EXPECT_FALSE(second);
}

TEST(ParseNumber, AutomaticBase) {
  EXPECT_EQ(ParseNumber("768"), 768);
  EXPECT_EQ(ParseNumber("0x300"), 768);
  // The leading 0 makes this octal: 3 * 64 = 192. The same digits after "0x" give 768.
  EXPECT_EQ(ParseNumber("0300"), 192);
  EXPECT_EQ(ParseNumber("0o17"), 15);
  EXPECT_EQ(ParseNumber("0b101"), 5);
  EXPECT_EQ(ParseNumber("-5"), -5);
  // The lowest number accepted. The range is that of a signed 32-bit integer, so 2147483648 is
  // already one too many.
  EXPECT_EQ(ParseNumber("-2147483648"), -2147483648LL);
  // Text that does not parse counts as 0; a number past 32 bits is none.
  for (const char* zero : {"0", "zz", "09", "", "-", "0x", "12abc"}) EXPECT_EQ(ParseNumber(zero), 0) << zero;
  // The last number does not fit 64 bits either. It must still give none and not 0, which would
  // pass for a real address.
  for (const char* big : {"4294967296", "2147483648", "-2147483649", "0x100000000", "99999999999999999999999"})
    EXPECT_FALSE(ParseNumber(big).has_value()) << big;
}

}  // namespace
}  // namespace ambrel::controlapi
