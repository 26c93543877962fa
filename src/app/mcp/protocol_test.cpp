/*
 * Drives the MCP server with raw JSON-RPC text and checks what comes back, first by calling
 * Server::Handle directly and then through ServeStdio over a pair of pipes. Apart from the test on
 * refused tool tables, each test builds its server over a fresh FakeHost, so no machine state
 * carries from one to the next. CallTool and Ask build the request text and parse the answer. In
 * the pipe tests the server runs on a thread of its own and ends once the test closes the writing
 * end of the input.
 */
#include "app/mcp/protocol.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <thread>

#include "app/mcp/mcp_test.h"
#include "app/mcp/stdio.h"
#include "debugger/debugger.h"

namespace ambrel::mcp {

using json = nlohmann::json;

// Keeps two kinds of failure apart. A JSON-RPC error leaves its code in protocolError and returns
// early, since such a reply has no result to read; a tool that ran and failed comes back with
// isError set and its message in text.
Call CallTool(const Server& s, const std::string& name, const json& args) {
  json req = {{"jsonrpc", "2.0"}, {"id", 7}, {"method", "tools/call"}, {"params", {{"name", name}, {"arguments", args}}}};
  Call c;
  // The request carries an id, so an answer is due; dereferencing the optional relies on that.
  c.reply = json::parse(*s.Handle(req.dump()));
  if (c.reply.contains("error")) {
    c.protocolError = c.reply["error"]["code"].get<int>();
    return c;
  }
  // Only the first content item is read, and one without a text member gives an empty string
  // instead of an exception.
  c.text = c.reply["result"]["content"][0].value("text", "");
  c.isError = c.reply["result"].value("isError", false);
  return c;
}

namespace {

json Ask(const Server& s, const std::string& method, const json& params = json::object()) {
  json req = {{"jsonrpc", "2.0"}, {"id", 1}, {"method", method}, {"params", params}};
  return json::parse(*s.Handle(req.dump()));
}

TEST(McpProtocol, InitializeEchoesTheVersionsWeSpeakAndOffersTheDefaultOtherwise) {
  FakeHost host;
  const Server s = NewServer(host);
  // An unknown version such as 2099-01-01 gets 2025-03-26, which is not the newest one listed. The
  // null row stands for a request that leaves protocolVersion out.
  const std::vector<std::pair<json, std::string>> cases = {{"2025-11-25", "2025-11-25"}, {"2025-06-18", "2025-06-18"},
                                                           {"2025-03-26", "2025-03-26"}, {"2024-11-05", "2024-11-05"},
                                                           {"2099-01-01", "2025-03-26"}, {nullptr, "2025-03-26"}};
  for (const auto& [asked, answered] : cases) {
    json params = {{"capabilities", json::object()}};
    if (!asked.is_null()) params["protocolVersion"] = asked;
    const json r = Ask(s, "initialize", params);
    EXPECT_EQ(r["result"]["protocolVersion"], answered) << asked;
    EXPECT_EQ(r["result"]["serverInfo"], (json{{"name", "Ambrel"}, {"version", "1.0.0"}}));
    EXPECT_TRUE(r["result"]["capabilities"].contains("tools"));
  }
}

TEST(McpProtocol, PingNotificationsAndUnknownMethods) {
  FakeHost host;
  const Server s = NewServer(host);
  EXPECT_EQ(Ask(s, "ping")["result"], json::object());
  // Without an id the message is a notification, so there is no answer at all, not even an empty
  // one.
  EXPECT_FALSE(s.Handle(R"({"jsonrpc":"2.0","method":"notifications/initialized"})").has_value());
  // Three failures, three codes: a well-formed request for an unknown method, text that is not
  // JSON, and JSON that lacks the jsonrpc member.
  EXPECT_EQ(Ask(s, "prompts/list")["error"]["code"], -32601);
  EXPECT_EQ(json::parse(*s.Handle("{not json"))["error"]["code"], -32700);
  EXPECT_EQ(json::parse(*s.Handle(R"({"id":3,"method":"ping"})"))["error"]["code"], -32600);
}

// An id is a string, a number or null; anything else, and any document
// nested past the bound (200,000 arrays as the id once ended the process
// when the answer copied it), is an invalid request answered with id null.
TEST(McpProtocol, HostileIdsAndMethodsAreInvalidRequests) {
  FakeHost host;
  const Server s = NewServer(host);
  const std::string deep = std::string(200000, '[') + std::string(200000, ']');
  // The id nested eight deep is well within the depth bound and is refused for its type alone. The
  // last message is not even valid JSON, yet it must give -32600 and not -32700, so depth has to
  // be judged before syntax errors are reported.
  const std::vector<std::string> refused = {
      R"({"jsonrpc":"2.0","id":[1],"method":"ping"})",
      R"({"jsonrpc":"2.0","id":{"a":1},"method":"ping"})",
      R"({"jsonrpc":"2.0","id":true,"method":"ping"})",
      R"({"jsonrpc":"2.0","id":[[[[[[[[1]]]]]]]],"method":"initialize","params":{}})",
      R"({"jsonrpc":"2.0","id":1,"method":5})",
      R"({"jsonrpc":5,"id":1,"method":"ping"})",
      R"({"jsonrpc":"2.0","id":)" + deep + R"(,"method":"initialize","params":{}})",
      R"({"jsonrpc":"2.0","id":1,"method":"ping","params":)" + std::string(300000, '{'),
  };
  for (const std::string& message : refused) {
    const json a = json::parse(*s.Handle(message));
    EXPECT_EQ(a["error"]["code"], -32600) << message.substr(0, 80);
    EXPECT_TRUE(a["id"].is_null() || a["id"] == 1) << message.substr(0, 80);
  }
  // This message also lacks a method, so the code alone would not show which rule refused it; the
  // text proves it was the depth.
  EXPECT_NE(json::parse(*s.Handle(R"({"jsonrpc":"2.0","id":)" + deep + "}"))["error"]["message"].get<std::string>().find(
                "deeper than 256"),
            std::string::npos);
  // Fractions, negative numbers and an explicit null are all usable ids. A null id still makes the
  // message a request that is answered, unlike an id left out.
  for (const char* id : {R"("x")", "1.5", "-3", "null"})
    EXPECT_EQ(json::parse(*s.Handle(std::string(R"({"jsonrpc":"2.0","method":"ping","id":)") + id + "}"))["result"],
              json::object())
        << id;
}

// The indices are positions in the table that Tools::Build returns, so adding, removing or moving
// an entry there means changing the count and indices here.
TEST(McpProtocol, ToolListHoldsTheTableWithSchemasFromTheMembers) {
  FakeHost host;
  const Server s = NewServer(host);
  const json tools = Ask(s, "tools/list")["result"]["tools"];
  ASSERT_EQ(tools.size(), 42u);
  EXPECT_EQ(tools[0]["name"], "reboot");
  EXPECT_EQ(tools[41]["name"], "disassemble");
  EXPECT_EQ(tools[31]["description"], "Get the current graphics mode data including pixel color indices and palette");
  EXPECT_EQ(tools[0]["inputSchema"], (json{{"type", "object"}, {"additionalProperties", false}}));
  // The member's whole description string reaches the client unparsed: minimum and maximum stay
  // words inside it and do not become schema keywords. Range checks are therefore left to the
  // handlers.
  EXPECT_EQ(tools[3]["inputSchema"],
            (json{{"type", "object"},
                  {"properties",
                   {{"drive", {{"type", "integer"}, {"description", "description:Drive number (0-2),minimum:0,maximum:2"}}},
                    {"filename", {{"type", "string"}, {"description", "description:Path to disk image file"}}}}},
                  {"required", {"drive", "filename"}},
                  {"additionalProperties", false}}));
  const json& bp = tools[33]["inputSchema"];
  EXPECT_EQ(tools[33]["name"], "debug_breakpoint_add");
  // An optional integer may be null as well as a number. As none of this tool's members is
  // mandatory, the required key is absent, not an empty list.
  EXPECT_EQ(bp["properties"]["address"]["type"], (json{"null", "integer"}));
  EXPECT_FALSE(bp.contains("required"));
  EXPECT_EQ(tools[16]["inputSchema"]["properties"]["values"]["items"], (json{{"type", "integer"}}));
  EXPECT_EQ(tools[17]["inputSchema"]["properties"]["speed"]["type"], "number");
}

TEST(McpProtocol, ArgumentsAreDecodedAgainstTheMembersBeforeTheHandlerRuns) {
  FakeHost host;
  host.memory[0] = 0x42;
  const Server s = NewServer(host);
  // In turn: an unknown member, a string for an integer, a fraction, an array in place of the
  // object, and 2^64 - 1, which does not fit a signed 64-bit integer.
  for (const json& bad : {json{{"address", 768}, {"extra", 1}}, json{{"address", "768"}}, json{{"address", 1.5}},
                          json::array({1}), json{{"address", 18446744073709551615ull}}}) {
    EXPECT_EQ(CallTool(s, "read_memory", bad).protocolError, -32602) << bad;
  }
  // Left out, or null: zero, though the schema lists it as required.
  EXPECT_EQ(CallTool(s, "read_memory", json::object()).text, "Memory at $0000: $42 (66)");
  EXPECT_EQ(CallTool(s, "read_memory", json{{"address", nullptr}}).text, "Memory at $0000: $42 (66)");
  EXPECT_EQ(CallTool(s, "write_memory_range", json{{"address", 1}, {"values", {1, "x"}}}).protocolError, -32602);
  EXPECT_EQ(CallTool(s, "no_such_tool", json::object()).protocolError, -32602);
}

TEST(McpProtocol, AFailureIsAnErrorResultHoldingOnlyItsMessage) {
  FakeHost host;
  const Server s = NewServer(host);
  // Drive 7 is an integer and so passes decoding; the refusal comes from the tool itself, which
  // makes it an error result and not a protocol error.
  const Call c = CallTool(s, "insert_disk_file", {{"drive", 7}, {"filepath", "x"}});
  EXPECT_TRUE(c.isError);
  EXPECT_EQ(c.text, "invalid drive number 7 (must be 0-2)");
  EXPECT_EQ(c.reply["result"]["content"].size(), 1u);
  EXPECT_FALSE(CallTool(s, "reboot", nullptr).reply["result"].contains("isError"));
}

// Two members of one tool, or two tools, with the same name make the constructor throw. The
// handlers can be null because none is ever called.
TEST(McpProtocol, AMemberListWithoutASchemaIsRefused) {
  std::vector<Tool> tools{{"a", "A", {{"x", Type::kInteger, false, ""}, {"x", Type::kString, false, ""}}, nullptr}};
  EXPECT_THROW(Server("n", "1", tools), std::invalid_argument);
  std::vector<Tool> twice{{"a", "A", {}, nullptr}, {"a", "B", {}, nullptr}};
  EXPECT_THROW(Server("n", "1", twice), std::invalid_argument);
}

TEST(McpStdio, EachLineIsOneMessageAndEachAnswerOneLine) {
  FakeHost host;
  const Server s = NewServer(host);
  int in[2], out[2];
  ASSERT_EQ(pipe(in), 0);
  ASSERT_EQ(pipe(out), 0);
  // The thread closes the output's writing end when serving is over; without that the read loop
  // below would never see the end of the data.
  std::thread serve([&] {
    EXPECT_FALSE(ServeStdio(s, in[0], out[1]));
    close(out[1]);
  });
  const std::string input =
      "{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"ping\"}\r\n\n"
      "{\"jsonrpc\":\"2.0\",\"method\":\"notifications/initialized\"}\n"
      "{\"jsonrpc\":\"2.0\",\"id\":2,\"method\":\"tools/call\",\"params\":{\"name\":\"write_memory\","
      "\"arguments\":{\"address\":768,\"value\":169}}}";  // the last line without its line feed
  ASSERT_EQ(write(in[1], input.data(), input.size()), static_cast<ssize_t>(input.size()));
  close(in[1]);
  std::string got;
  char buf[4096];
  for (ssize_t n; (n = read(out[0], buf, sizeof buf)) > 0;) got.append(buf, static_cast<std::size_t>(n));
  serve.join();
  close(in[0]);
  close(out[0]);
  std::vector<json> answers;
  // Cuts the output after its first line feed. The second part keeps its own, which the JSON
  // parser skips as white space.
  for (const std::string& line : {got.substr(0, got.find('\n')), got.substr(got.find('\n') + 1)})
    if (!line.empty() && line != "\n") answers.push_back(json::parse(line));
  ASSERT_EQ(answers.size(), 2u) << got;
  ASSERT_EQ(std::count(got.begin(), got.end(), '\n'), 2);
  // The two calls may run on different threads, so their answers can arrive in either order;
  // sorting by id makes the checks below stable.
  std::sort(answers.begin(), answers.end(), [](const json& a, const json& b) { return a["id"] < b["id"]; });
  EXPECT_EQ(answers[0]["result"], json::object());
  EXPECT_EQ(answers[1]["result"]["content"][0]["text"], "Memory at $0300 set to $A9 (169)");
  EXPECT_EQ(host.memory[768], 169u);
}

// A peer that sends a line longer than any message (here three times the
// cap, in pieces, and then once more at the end without a line feed) gets
// one refusal per line, and the lines after it are answered as usual; one
// exactly at the cap is still a message.
TEST(McpStdio, ALineLongerThanAMessageIsRefusedAndTheNextOneRead) {
  FakeHost host;
  const Server s = NewServer(host);
  int in[2], out[2];
  ASSERT_EQ(pipe(in), 0);
  ASSERT_EQ(pipe(out), 0);
  std::string got;
  // Reads the answers while the test is still sending, so the server never stalls on a full output
  // pipe.
  std::thread collect([&] {
    char buf[65536];
    for (ssize_t n; (n = read(out[0], buf, sizeof buf)) > 0;) got.append(buf, static_cast<std::size_t>(n));
  });
  std::thread serve([&] {
    EXPECT_FALSE(ServeStdio(s, in[0], out[1]));
    close(out[1]);
  });
  auto send = [&](const std::string& text) {
    ASSERT_EQ(write(in[1], text.data(), text.size()), static_cast<ssize_t>(text.size()));
  };
  const std::string piece(kBodyLimit / 4, 'x');
  // Twelve quarters of the cap make one line three caps long. The fifth piece is the first to go
  // past the cap, and the seven after it must not bring further refusals.
  for (int i = 0; i < 12; ++i) send(piece);
  send("\n{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"ping\"}\n");
  std::string atCap = "{\"jsonrpc\":\"2.0\",\"id\":2,\"method\":\"ping\"}";
  // Trailing blanks are legal JSON white space, so the padding brings the line to exactly the cap
  // and leaves the message valid.
  atCap.resize(kBodyLimit, ' ');
  send(atCap + "\n");
  send(std::string(kBodyLimit + 1, ' '));
  close(in[1]);
  serve.join();
  collect.join();
  close(in[0]);
  close(out[0]);
  std::vector<json> answers;
  for (std::size_t at = 0, nl; (nl = got.find('\n', at)) != std::string::npos; at = nl + 1)
    answers.push_back(json::parse(got.substr(at, nl - at)));
  ASSERT_EQ(answers.size(), 4u) << got.substr(0, 1000);
  int refused = 0;
  std::vector<int> pinged;
  for (const json& a : answers) {
    if (a.contains("error")) {
      ++refused;
      EXPECT_EQ(a["error"]["code"], -32600);
      EXPECT_EQ(a["error"]["message"], "Invalid Request: a line holds at most 4096 KiB");
      EXPECT_TRUE(a["id"].is_null());
    } else {
      pinged.push_back(a["id"].get<int>());
    }
  }
  EXPECT_EQ(refused, 2);
  std::sort(pinged.begin(), pinged.end());
  EXPECT_EQ(pinged, (std::vector<int>{1, 2}));
}

}  // namespace
}  // namespace ambrel::mcp
