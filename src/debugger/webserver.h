// The debugger's web server: its page, the command WebSocket, the screen
// image, loading and assembling into memory and memory downloads, served
// through our HTTP layer on the debug port (loopback unless the listen
// address widens it).
#pragma once

#include "debugger/debugger.h"
#include "host/http/server.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace ambrel::debugger {

inline constexpr std::size_t kMaxUpload = 65536;

http::Router DebugRouter(Debugger& dbg);
Result<std::unique_ptr<http::Server>> Serve(Debugger& dbg, std::string_view listenAddress, int port);

// "0300: 01 02 … \r\n", eight bytes a line.
std::string FormatDump(std::int64_t start, const std::vector<std::uint8_t>& bytes);
// One line per instruction from start while below start + size.
std::string FormatDasm(Debugger& dbg, std::int64_t start, std::int64_t size);

}  // namespace ambrel::debugger
