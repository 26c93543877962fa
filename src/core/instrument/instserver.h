// The machine-status page: a diagnostic web page that shows, for each of
// the ten slots, its run state, language, program line or 6502 registers,
// active layers and soft switches, whether it renders and how the video
// clock runs. One page, rebuilt on every request; any path gets it.
//
// It is served by an HTTP server of its own (Boost.Beast) with its own
// handler table, on 127.0.0.1 unless the address names another host, and
// only when the command line asks for it. All text taken from the slots
// (program lines, names) is HTML-escaped: a program cannot put markup or
// script into the page.
//
// Threads: requests are answered on the server's thread, one at a time;
// they read interpreter state, slot memory and layer descriptors without
// locks while the machines run, so a page may mix values of different
// moments.
#pragma once

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/interfaces/slot_roles.h"
#include "utils/error.h"

namespace ambrel::instrument {

// The current interpreter of each slot (entries may be null): the slot
// host's `GetInterpreterList`.
using SlotSource = std::function<std::vector<interfaces::SlotRoles>()>;

// The page's HTML for the slots the source gives (none: the bare table).
std::string VMInfo(const SlotSource& slots);

// Text made safe inside HTML elements and attributes.
std::string EscapeHTML(const std::string& text);

// Path prefix to page builder; the longest matching prefix answers, so
// "/" answers every path.
using HandlerTable = std::map<std::string, std::function<std::string()>>;

class InstServer {
 public:
  InstServer() = default;
  ~InstServer();
  InstServer(const InstServer&) = delete;
  InstServer& operator=(const InstServer&) = delete;

  // Listens on the address (":9503", "127.0.0.1:9503", port 0 for any
  // free one) and serves the table on a thread of its own. A port that
  // cannot be had is reported with a message that says so.
  Error Start(const std::string& address, HandlerTable handlers);
  // The port listened on, 0 before Start.
  int Port() const { return port_.load(); }
  void Stop();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  std::thread thread_;
  std::atomic<int> port_{0};
};

// `StartInstServer`: the status page on the address, "/" in its table.
Result<std::unique_ptr<InstServer>> StartInstServer(const std::string& address, SlotSource slots);

}  // namespace ambrel::instrument
