// JSON-RPC messages as every MCP transport hands them to the protocol: one
// message (stdio, a POST, an SSE session's post) read whole, with one tool
// whose arguments cover each member type.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "app/mcp/protocol.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace ambrel::mcp;
  static const Server server = [] {
    Tool echo;
    echo.name = "echo";
    echo.description = "Answers its arguments";
    echo.members = {{"n", Type::kInteger, false, "a number"},     {"x", Type::kNumber, true, "a real"},
                    {"s", Type::kString, true, "a text"},         {"b", Type::kBoolean, true, "a switch"},
                    {"l", Type::kIntegerList, true, "a list"},    {"o", Type::kOptionalInteger, true, "maybe"}};
    echo.handler = [](const Args& a) -> ambrel::Result<Content> {
      return Content::Text(a.Text("s") + std::to_string(a.Int("n")) + std::to_string(a.Ints("l").size()));
    };
    return Server("ambrel", "1", {echo});
  }();
  (void)server.Handle(std::string_view(reinterpret_cast<const char*>(data), size));
  return 0;
}
