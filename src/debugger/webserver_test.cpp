/*
 * Runs the real server on a free port over a small test machine, speaks raw HTTP and WebSocket to
 * it, and checks both the replies and what they did to the machine's memory. Each test makes its
 * own `Served`, which ties machine, debugger and server together and takes them down in order. The
 * socket tests add `Client` connections to find out which page owns the debugger when several come
 * and go.
 */
#include "debugger/webserver.h"

#include "debugger/debugger_test.h"
#include "host/http/client_test.h"

#include <gtest/gtest.h>

#include <memory>



namespace ambrel::debugger {
namespace {

using http::testing::Exchange;

std::string Get(int port, const std::string& target) {
  return Exchange(port, "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
}
// An empty `address` still sends the header, with no value, which the server reports as a missing
// address.
std::string Post(int port, const std::string& target, const std::string& body, const std::string& address) {
  return Exchange(port, "POST " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\nX-LoadAddress: " +
                            address + "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body);
}
// The body starts after the first blank line, four characters past where the headers end.
std::string Body(const std::string& reply) {
  const auto at = reply.find("\r\n\r\n");
  return at == std::string::npos ? "" : reply.substr(at + 4);
}
bool Has(const std::string& s, const std::string& p) { return s.find(p) != std::string::npos; }

// The members are declared in the order they depend on each other, so destruction runs from the
// server back to the rig.
struct Served {
  Served() : rig({0xEA, 0xEA, 0xEA, 0xEA}), dbg(rig) {
    // Port 0 lets the system choose a free port; the real number is read back below.
    auto s = Serve(dbg, "", 0);
    EXPECT_TRUE(s.ok()) << (s.ok() ? "" : s.error().message());
    server = std::move(s).value();
    port = server->Port();
  }
  ~Served() {
    // The server goes first, because its handlers use the debugger that is detached next.
    server->Stop();
    dbg.Detach();
    rig.StopRunning();
  }
  Rig rig;
  Debugger dbg;
  std::unique_ptr<http::Server> server;
  int port = 0;
};

TEST(DebugRoutes, UploadDownloadAndTheirLimits) {
  const auto held = std::make_unique<Served>();
  Served& s = *held;
  // An `Error` is true when something failed, so ASSERT_FALSE means that the attach worked.
  ASSERT_FALSE(s.dbg.AttachSlot(Rig::kSlot));
  std::string r = Post(s.port, "/api/debug/upload", "0123456789", "$0300");
  EXPECT_TRUE(Has(r, "HTTP/1.1 200 OK\r\n")) << r;
  EXPECT_EQ(s.rig.machine.Byte(0x300), '0');
  EXPECT_EQ(s.rig.machine.Byte(0x309), '9');
  // Octal 0300 is 3 * 64 = 192, which is 0xC0.
  r = Post(s.port, "/api/debug/upload", "ab", "0300");
  EXPECT_EQ(s.rig.machine.Byte(0xC0), 'a') << "a leading zero is octal";
  r = Post(s.port, "/api/debug/upload", "xy", "$FFFF");
  EXPECT_EQ(s.rig.machine.Byte(0xFFFF), 'x');
  EXPECT_EQ(s.rig.machine.Byte(0x0000), 'y') << "wraps at 64K";
  EXPECT_TRUE(Has(Post(s.port, "/api/debug/upload", "a", ""), "Load address missing"));
  EXPECT_TRUE(Has(Post(s.port, "/api/debug/upload", "a", "zz"), "Load address invalid zz"));
  // One byte more than `kMaxUpload`.
  r = Post(s.port, "/api/debug/upload", std::string(65537, 'z'), "$1000");
  EXPECT_TRUE(Has(r, "HTTP/1.1 507 Insufficient Storage\r\n")) << r.substr(0, 200);
  EXPECT_TRUE(Has(r, "File data too large"));
  EXPECT_NE(s.rig.machine.Byte(0x1000), 'z') << "a refused upload changes nothing";
  // Exactly at the limit and from address 0, so it fills the whole 64K, up to 0xFFFF.
  EXPECT_TRUE(Has(Post(s.port, "/api/debug/upload", std::string(65536, 'w'), "$0"), "HTTP/1.1 200 OK\r\n"));
  EXPECT_EQ(s.rig.machine.Byte(0xFFFF), 'w');
  r = Get(s.port, "/api/debug/upload");
  EXPECT_TRUE(Has(r, "HTTP/1.1 405 Method Not Allowed\r\n")) << r;
  EXPECT_EQ(Body(r), "");

  // Written again because the full upload above has covered these bytes with 'w'.
  Post(s.port, "/api/debug/upload", "0123456789", "$0300");
  r = Get(s.port, "/api/debug/download/txt/$0300/10");
  EXPECT_EQ(Body(r), "0300: 30 31 32 33 34 35 36 37 \r\n0308: 38 39 \r\n") << r;
  EXPECT_TRUE(Has(r, "Content-Disposition: inline; filename=\"debug-dump#0x0300.txt\"\r\n")) << r;
  // "hex" is not a known mode: the reply succeeds but has neither a body nor a file name.
  r = Get(s.port, "/api/debug/download/hex/0/16");
  EXPECT_TRUE(Has(r, "HTTP/1.1 200 OK\r\n"));
  EXPECT_EQ(Body(r), "");
  EXPECT_FALSE(Has(r, "Content-Disposition"));
  // The size is far past the limit and is cut to 64K; the negative one after it becomes 0.
  EXPECT_EQ(Body(Get(s.port, "/api/debug/download/bin/0/99999999999")).size(), 65536u);
  EXPECT_EQ(Body(Get(s.port, "/api/debug/download/bin/0/-5")), "");
  EXPECT_TRUE(Has(Get(s.port, "/api/debug/download/bin/xx/1"), "Save address invalid xx"));
  // Only the start is checked: the address and the byte 0x30, the '0' uploaded above.
  r = Get(s.port, "/api/debug/download/dasm/$0300/2");
  EXPECT_TRUE(Has(Body(r), "0300: 30 ")) << r;

  // The 14 bytes are ten for the LDA line with its line break and four for " RTS", which has none,
  // so this also covers an unfinished last line.
  r = Exchange(s.port, "POST /api/debug/asm/upload HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n"
                       "X-LoadAddress: $0800\r\nContent-Length: 14\r\n\r\n LDA #$41\n RTS");
  EXPECT_TRUE(Has(r, "HTTP/1.1 200 OK\r\n")) << r;
  // LDA immediate is 0xA9 with its operand at 0x801, which puts RTS, 0x60, at 0x802.
  EXPECT_EQ(s.rig.machine.Byte(0x800), 0xA9);
  EXPECT_EQ(s.rig.machine.Byte(0x802), 0x60);
}

TEST(DebugRoutes, PageFilesScreenAndPaths) {
  const auto held = std::make_unique<Served>();
  Served& s = *held;
  const std::string index = Get(s.port, "/");
  EXPECT_TRUE(Has(index, "Content-Type: text/html\r\n")) << index.substr(0, 300);
  EXPECT_TRUE(Has(index, "id=\"reg-pc\""));
  EXPECT_EQ(Body(Get(s.port, "/index.html")), Body(index));
  EXPECT_TRUE(Has(Get(s.port, "/js/app.js"), "Content-Type: application/javascript\r\n"));
  // With no extension this is looked up as js/index.html, which does not exist.
  EXPECT_TRUE(Has(Get(s.port, "/js"), "HTTP/1.1 404 Not Found\r\n"));
  // Without the closing slash this is not the screen's route.
  EXPECT_TRUE(Has(Get(s.port, "/api/debug/screen"), "HTTP/1.1 404"));
  // The query plays no part in choosing the route.
  const std::string screen = Get(s.port, "/api/debug/screen/?123");
  EXPECT_TRUE(Has(screen, "Content-Type: image/png\r\n"));
  // A PNG file starts with the byte 0x89, so the letters begin at index 1.
  EXPECT_EQ(Body(screen).substr(1, 3), "PNG") << "the splash before any screenshot";
  ASSERT_FALSE(s.dbg.AttachSlot(Rig::kSlot));
  // Screenshots come from a task of their own after the attach, so the test polls, for 20 seconds
  // at most.
  const auto until = std::chrono::steady_clock::now() + 20s;
  while (s.dbg.LastScreen() == nullptr && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(1ms);
  EXPECT_EQ(Body(Get(s.port, "/api/debug/screen/")), "shot 1") << "the screen task's screenshot";
  s.dbg.Detach();
  // The server does not look up a path with ".." in it but redirects to the resolved one.
  const std::string up = Exchange(s.port, "GET /../x HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
  EXPECT_TRUE(Has(up, "HTTP/1.1 301 Moved Permanently\r\n")) << up;
  EXPECT_TRUE(Has(up, "Location: /x\r\n")) << up;
}

struct Client : http::testing::WsClient {
  boost::beast::error_code Open(int port, const std::string& origin = "") {
    return WsClient::Open(port, "/api/websocket/debug", origin);
  }
  void Send(const std::string& type, const std::vector<std::string>& args) {
    ws.write(boost::asio::buffer(json{{"Type", type}, {"Args", args}}.dump()));
  }
  // The next frame of that type, skipping pushes of others.
  json Next(const std::string& type) {
    // The bound keeps a missing reply from looping for ever while other pushes keep coming.
    for (int i = 0; i < 200; ++i) {
      const std::string text = Read();
      // With exceptions turned off, text that is not JSON gives a discarded value; it is returned
      // under "error" so that the failed check shows it.
      const json j = json::parse(text, nullptr, false);
      if (j.is_discarded()) return json{{"error", text}};
      if (j.is_object() && j["Type"] == type) return j;
    }
    return json{{"error", "no " + type}};
  }
};

TEST(DebugSocket, AttachCommandsAndOnlyTheCurrentPageDetaches) {
  const auto held = std::make_unique<Served>();
  Served& s = *held;
  Client evil;
  // Here the error is wanted: a connection whose Origin names another site must be refused.
  EXPECT_TRUE(evil.Open(s.port, "http://evil.example"));

  Client page;
  ASSERT_FALSE(page.Open(s.port));
  page.Send("attach", {"2"});
  EXPECT_EQ(page.Next("attach-response"), json::parse(R"({"Type":"attach-response","Payload":2,"Ok":true})"));
  s.rig.Run();  // the machine's task goes on, paused by the attach
  page.Send("attach", {"10"});
  EXPECT_EQ(page.Next("attach-response")["Payload"], "Failed to attach");
  // The argument counts from 0 and the message from 1, hence slot 6.
  page.Send("attach", {"5"});
  EXPECT_EQ(page.Next("attach-response")["Payload"], "Failed to attach: no 6502 in slot 6");
  // Attaches again after the two refusals, since the commands below need a machine.
  page.Send("attach", {"2"});
  page.Next("attach-response");
  page.Send("ping", {});
  EXPECT_EQ(page.Next("error"), json::parse(R"({"Type":"error","Payload":"Unrecognised command","Ok":false})"));
  page.Send("setbp", {"pc=$300", "EPH=1"});
  // Setting a breakpoint is answered with the whole list. 768 is 0x300, and a condition that was
  // not given, such as `ValueA`, is null.
  const json list = page.Next("listbp-response");
  ASSERT_EQ(list["Payload"]["Breakpoints"].size(), 1u);
  EXPECT_EQ(list["Payload"]["Breakpoints"][0]["ValuePC"], 768);
  EXPECT_EQ(list["Payload"]["Breakpoints"][0]["Ephemeral"], true);
  EXPECT_TRUE(list["Payload"]["Breakpoints"][0]["ValueA"].is_null());
  page.Send("step", {});
  const json step = page.Next("step-response");
  EXPECT_EQ(step["Ok"], true) << step;
  // The rig's program is made of one-byte NOPs, so one step goes from 0x300 to 0x301.
  EXPECT_EQ(step["Payload"]["PC"], 0x301);
  page.Send("memory", {"$BFF0", "32"});
  const json mem = page.Next("memory-response");
  ASSERT_EQ(mem["Payload"]["Memory"].size(), 32u);
  // Index 20 from 0xBFF0 is 0xC004; the I/O page starts at index 16.
  EXPECT_EQ(mem["Payload"]["Memory"][20], 0) << "the I/O page reads as zeros";
  page.Send("set-heatmap", {"6"});
  EXPECT_EQ(page.Next("enable-heatmap-response")["Payload"], "Mode invalid");

  // A second page takes the pushes; the first one leaving changes nothing.
  // The second page is the newest once it has been answered.
  Client second;
  ASSERT_FALSE(second.Open(s.port));
  second.Send("listbp", {});
  second.Next("listbp-response");
  page.Send("listbp", {});
  EXPECT_EQ(page.Next("listbp-response")["Type"], "listbp-response") << "the older page is still answered";
  page.ws.close(boost::beast::websocket::close_code::normal);
  second.Send("listbp", {});
  second.Next("listbp-response");
  EXPECT_TRUE(s.dbg.IsAttached()) << "an older page closing must not detach the newer one";
  second.ws.close(boost::beast::websocket::close_code::normal);
  // The server handles the close in its own time, so the detach is waited for.
  const auto until = std::chrono::steady_clock::now() + 20s;
  while (s.dbg.IsAttached() && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(1ms);
  EXPECT_FALSE(s.dbg.IsAttached()) << "the current page leaving detaches";
}

// A browser killed while the next page arrives: its connection ends without
// a close frame just as the new one attaches. Whichever the server handles
// first, the new page is answered, stays attached and takes the pushes.
TEST(DebugSocket, APageDroppedAsTheNextAttachesLeavesTheNextAttached) {
  const auto held = std::make_unique<Served>();
  Served& s = *held;
  auto page = std::make_unique<Client>();
  ASSERT_FALSE(page->Open(s.port));
  page->Send("attach", {"2"});
  ASSERT_EQ(page->Next("attach-response")["Ok"], true);
  s.rig.Run();
  // Which event the server handles first is a race, so many rounds are run to meet both orders.
  for (int round = 0; round < 300; ++round) {
    auto next = std::make_unique<Client>();
    ASSERT_FALSE(next->Open(s.port));
    boost::beast::error_code ignored;
    // Closes the connection beneath the WebSocket, so no close frame is sent.
    page->ws.next_layer().close(ignored);
    next->Send("attach", {"2"});
    const json attached = next->Next("attach-response");
    ASSERT_EQ(attached["Ok"], true) << "round " << round << ": " << attached;
    // Meanwhile the old page's end is most often handled as well.
    next->Send("listbp", {});
    next->Next("listbp-response");
    ASSERT_TRUE(s.dbg.IsAttached()) << "round " << round;
    ASSERT_NE(s.dbg.Socket(), nullptr) << "round " << round << ": the new page takes the pushes";
    // The new page becomes the one that is dropped in the next round.
    page = std::move(next);
  }
}

}  // namespace
}  // namespace ambrel::debugger
