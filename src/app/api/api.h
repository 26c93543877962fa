// The HTTP control API: another program on this machine drives the
// selected slot through "/api/control/..." (window, keys, pointer, slots,
// profiles, freeze states, sound, speed, memory, paste, messages).
//
// It serves through our HTTP layer, so the layer's rules hold: the
// loopback only unless the listen address widens it, Host headers naming
// the loopback, an Origin that is this server's own. On top, a request a
// browser sent for a web page (`Sec-Fetch-Site` other than "none" or
// "same-origin") is refused, since the GET routes change state and a page
// could fire them through an image; numbers in paths outside 32 bits are
// 400; freeze files are read and files written only below the user's
// folder; an unknown profile is refused, naming the known ones. Window work goes through the window
// request queue; nothing here waits for the frame loop longer than a
// bounded capture.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app/api/assembler.h"
#include "app/api/control_host.h"
#include "app/api/window_requests.h"
#include "host/http/router.h"
#include "host/http/server.h"
#include "utils/error.h"

namespace ambrel::controlapi {

constexpr int kDefaultPort = 38911;

struct ControlOptions {
  std::string listenAddress;  // "": the loopback only
  int port = kDefaultPort;
  WindowRequestQueue* queue = nullptr;  // none: the process's queue
  // Where written files must lie; empty: the user's folder at each request.
  std::string userFolder;
  std::chrono::milliseconds captureTimeout{5000};
  std::chrono::milliseconds queueTimeout = WindowRequestQueue::kPutTimeout;
  // The remote assembler service ("host" or "host:port"; empty: none) and
  // the exchange with it.
  std::string assemblerService;
  AssemblerCall assemblerCall = CallAssemblerService;
};

// The route table over the host (kept alive by the caller).
http::Router ControlRouter(ControlHost& host, ControlOptions options = {});

// Listens and serves on threads of the server's own.
Result<std::unique_ptr<http::Server>> StartControlServer(ControlHost& host, ControlOptions options = {});

// A number in a path: decimal, "0x" hexadecimal, "0o", "0b", or a leading
// 0 for octal, with an optional sign; text that does not parse counts as 0,
// a number outside the 32-bit range is none (a caller refuses it).
std::optional<std::int64_t> ParseNumber(std::string_view text);

// The host path a request may write: relative paths start at `root`; the
// result (symbolic links followed) must lie below it.
Result<std::string> PathBelow(const std::string& path, const std::string& root);

}  // namespace ambrel::controlapi
