/*
 * Checks the status page in two ways: the first tests call the page builder directly and compare
 * its HTML, the last one starts a real server and reads it through curl. The expected strings copy
 * the markup exactly, so a change to the page's tags or wording has to be made here too.
 */
#include "core/instrument/instserver.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "core/interpreter/interpreter_test.h"
#include "fmt/format.h"

namespace ambrel::instrument {
namespace {

using interpreter::testing::Slot;
using interpreter::testing::Statements;
using types::EntityState;

constexpr const char* kHeader =
    "<tr><th>VM#</th><th>Mode</th><th>Schema</th><th>State</th><th>Modes</th><th>Render</th>"
    "<th>Clocked</th></tr>";

// An empty source is a valid argument: the builder must still give the complete frame and header
// row.
TEST(InstPage, WithoutSlotsIsTheBareTable) {
  const std::string page = VMInfo({});
  EXPECT_EQ(page, std::string("<html>\n<head>\n<title>\nAmbrel State\n</title>\n</head>\n<body>\n"
                              "<table border='1' width='100%'>\n") +
                      kHeader + "\n</table>\n</body>\n</html>");
}

TEST(InstPage, ARunningLineShowsItsStatementsEscaped) {
  Slot s;
  s.E().GetCode().Put(20, Statements("print a : print <script>alert(1)</script>"));
  s.E().SetState(EntityState::kRunning);
  s.E().SetPC(types::CodeRef{20, 1, 0, 0});
  // The row number is the position in this list: two null entries put the slot in row 2.
  const std::string page = VMInfo([&] { return std::vector<interfaces::SlotRoles>{nullptr, nullptr, &s.E()}; });
  EXPECT_NE(page.find("<tr><td>2</td><td>running</td><td>TEST</td><td>Line 20, Statement 1<tt><table>"
                      "<tr><td>20 </td><td>print a</td></tr><tr><td>:</td><td><b>print "
                      "&lt;script&gt;alert(1)&lt;/script&gt;</b></td></tr></table></tt></td>"),
            std::string::npos)
      << page;
  EXPECT_EQ(page.find("<script>"), std::string::npos);
  EXPECT_NE(page.find("every 16.666666ms</td></tr>"), std::string::npos) << page;
  EXPECT_EQ(page.find("<tr><td>0</td>"), std::string::npos) << "slots without an interpreter have no row";
}

std::string Fetch(int port, const std::string& path, const std::string& host = "") {
  namespace fs = std::filesystem;
  // The process id keeps test processes running side by side apart; within one process the name
  // repeats, so fetches must run one after another.
  const fs::path out = fs::temp_directory_path() / fmt::Sprintf("ambrel_inst_%d.html", ::getpid());
  const std::string cmd =
      fmt::Sprintf("curl -s --max-time 20 %s-o %s http://127.0.0.1:%d%s", host.empty() ? "" : "-H 'Host: " + host + "' ",
                   out.string(), port, path);
  // Without -f curl also exits with 0 on an HTTP error status, so the body of an error reply is
  // returned as it is.
  if (std::system(cmd.c_str()) != 0) return "curl failed";
  std::ifstream in(out);
  std::string body((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  fs::remove(out);
  return body;
}

TEST(InstServer, AnyPathGetsThePageAndATakenPortIsNamed) {
  Slot s;
  // The source holds a reference to the slot, which is declared first and so outlives the server.
  auto server = StartInstServer(":0", [&] { return std::vector<interfaces::SlotRoles>{&s.E()}; });
  ASSERT_TRUE(server) << server.error().message();
  const int port = (*server)->Port();
  ASSERT_GT(port, 0);
  for (const char* path : {"/", "/anything/else?x=1"}) {
    const std::string body = Fetch(port, path);
    EXPECT_NE(body.find(kHeader), std::string::npos) << path << ": " << body;
    EXPECT_NE(body.find("<tr><td>0</td>"), std::string::npos) << path;
  }
  // A page elsewhere that renamed itself to our address reads nothing.
  for (const char* foreign : {"evil.example", "evil.example:80", "192.168.1.9"})
    EXPECT_EQ(Fetch(port, "/", foreign).find("<tr>"), std::string::npos) << foreign;
  EXPECT_NE(Fetch(port, "/", fmt::Sprintf("localhost:%d", port)).find(kHeader), std::string::npos);
  // Needs the first server still listening on this port, which is why Stop comes last.
  auto second = StartInstServer(fmt::Sprintf("127.0.0.1:%d", port), {});
  ASSERT_FALSE(second);
  EXPECT_NE(second.error().message().find(fmt::Sprintf("cannot listen on 127.0.0.1:%d", port)), std::string::npos)
      << second.error().message();
  EXPECT_FALSE(StartInstServer("localhost:abc", {}));
  (*server)->Stop();
}

}  // namespace
}  // namespace ambrel::instrument
