/*
 * Serves an HTML table of the state of the machine slots over HTTP from a background thread.
 * `StartInstServer` binds the page builder `VMInfo` to the path "/", and `InstServer::Start` opens
 * the socket and runs the I/O loop until `Stop`. A request goes through `Impl::Answer`, which
 * picks a handler by path; the handler asks the slot source for its current list and builds one
 * row per slot. Text taken from a machine passes through `EscapeHTML` before it enters the page.
 */
#include "core/instrument/instserver.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include "bus/bus.h"
#include "core/hardware/apple2/iochip.h"
#include "core/hardware/apple2helpers/cpu.h"
#include "core/hardware/cpu/mos6502/core6502.h"
#include "core/interfaces/dialecter.h"
#include "core/interfaces/role_set.h"
#include "core/memory/memorymap.h"
#include "core/memory/softregisters.h"
#include "core/types/layerspecmm.h"
#include "fmt/format.h"
#include "host/httppage.h"
#include "utils/text.h"

namespace ambrel::instrument {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using asio::ip::tcp;
using types::EntityState;

// Works in a single pass over the input, so the ampersands it adds are not escaped again.
std::string EscapeHTML(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out += c;
    }
  }
  return out;
}

namespace {

// What a slot's row reads: its state and memory, its layers, the program's
// position and the dialect.
using Page = interfaces::RoleSet<interfaces::ProcessorHost, interfaces::SlotDisplay, interfaces::ProgramStore,
                                 interfaces::SlotWiring>;

// A duration in its largest unit that keeps it at 1 or more
// (16,666,666 ns reads "16.666666ms").
std::string DurationText(std::chrono::nanoseconds d) {
  const std::int64_t ns = d.count();
  const std::pair<std::int64_t, const char*> units[] = {{1000000000, "s"}, {1000000, "ms"}, {1000, "µs"}};
  for (auto [scale, suffix] : units) {
    if (ns >= scale || ns <= -scale) {
      std::string whole = std::to_string(ns / scale);
      // Adding the scale and cutting off the leading 1 keeps the zeros after the point: 1,050,000
      // ns leaves 50,000, which becomes 1050000 and then "050000", and the result is "1.05ms".
      std::string frac = std::to_string(std::llabs(ns % scale) + scale).substr(1);
      while (!frac.empty() && frac.back() == '0') frac.pop_back();
      return whole + (frac.empty() ? "" : "." + frac) + suffix;
    }
  }
  return std::to_string(ns) + "ns";
}

// Finds the I/O chip through whatever is mapped at 0xC000. The result is null when the slot has no
// memory map, when nothing is mapped there, or when the device is of another type, so callers must
// check it.
apple2::Apple2IOChip* IOChipOf(interfaces::ProcessorHost& e) {
  memory::MemoryMap* mm = e.GetMemoryMap();
  if (mm == nullptr) return nullptr;
  auto [dev, ok] = mm->InterpreterMappableAtAddress(e.GetMemIndex(), 0xC000);
  return ok ? dynamic_cast<apple2::Apple2IOChip*>(dev) : nullptr;
}

// Direct mode has its own program and its own position, and the two must be chosen together: a
// position from one would point at unrelated lines in the other.
std::string Position(interfaces::ProgramStore& e, bool direct) {
  types::Algorithm& prog = direct ? e.GetDirectAlgorithm() : e.GetCode();
  const types::CodeRef pos = direct ? e.GetLPC() : e.GetPC();
  std::string out = fmt::Sprintf("Line %d, Statement %d", pos.Line, pos.Statement);
  const types::LinePtr line = prog.Get(pos.Line);
  // The position may name a line the program does not hold; the plain text is then the whole
  // answer.
  if (!line) return out;
  // The first row is opened here with the line number, so the loop opens a row only from the
  // second statement on, with a colon in place of the number. The current statement is set in
  // bold.
  out += "<tt><table><tr><td>" + fmt::Sprintf("%d ", pos.Line) + "</td>";
  for (int i = 0; i < line->Size(); ++i) {
    if (i > 0) out += "<tr><td>:</td>";
    const std::string text = EscapeHTML(line->Content[static_cast<std::size_t>(i)].AsString());
    out += i == pos.Statement ? "<td><b>" + text + "</b></td></tr>" : "<td>" + text + "</td></tr>";
  }
  return out + "</table></tt>";
}

// Lists the active layers, HUD before graphics, and then the enabled video switches. A slot
// without an Apple II I/O chip still shows its layers.
std::string Modes(const interfaces::Display& e) {
  std::vector<std::string> out;
  interfaces::SlotDisplay& layers = e.As<interfaces::SlotDisplay>();
  for (const auto& list : {layers.GetHUDLayerSet(), layers.GetGFXLayerSet()}) {
    for (types::LayerSpecMapped* l : list) {
      if (l != nullptr && l->GetActive()) out.push_back(EscapeHTML(l->String()));
    }
  }
  if (apple2::Apple2IOChip* chip = IOChipOf(e.As<interfaces::ProcessorHost>())) {
    for (const auto& sw : chip->GetVideoSwitchInfo()) {
      if (sw.Enabled) out.push_back(EscapeHTML(sw.Name));
    }
  }
  return utils::Join(out, "<br/>");
}

std::string Row(int slot, const Page& page) {
  const interfaces::Display e = page;
  const EntityState state = page.As<interfaces::ProcessorHost>().GetState();
  // While the 6502 runs, the row shows the processor instead of the dialect and program position.
  // In states that are neither 6502 nor running, the detail cell stays empty.
  const bool cpu = state == EntityState::kExec6502 || state == EntityState::kExec6502Interactive;
  std::string schema = "MOS6502 emulation";
  if (!cpu) {
    auto d = page.As<interfaces::SlotWiring>().GetDialect();
    schema = d ? EscapeHTML(d->GetTitle()) : "";
  }
  std::string detail;
  if (cpu) {
    if (mos6502::Core6502* c = apple2helpers::GetCPU(e)) detail = EscapeHTML(c->ToString());
  } else if (state == EntityState::kRunning || state == EntityState::kRunningInteractive) {
    detail = Position(page.As<interfaces::ProgramStore>(), state == EntityState::kRunningInteractive);
  }
  interfaces::ProcessorHost& host = page.As<interfaces::ProcessorHost>();
  memory::MemoryMap* mm = host.GetMemoryMap();
  const bool render = mm != nullptr && mm->ReadGlobal(host.GetMemIndex(), memory::OLayerState) != 0;
  // The clock belongs to the process, so this cell does not depend on the slot.
  bus::VideoSyncClock& clock = bus::VideoSyncClock::Process();
  const std::string clocked = fmt::Sprintf("%v every %s", clock.ClockRunning(), DurationText(clock.ClockInterval()));
  return fmt::Sprintf("<tr><td>%d</td><td>%s</td><td>%s</td><td>%s</td><td>%s</td><td>%v</td><td>%s</td></tr>",
                      slot, state.String(), schema, detail, Modes(e), render, clocked);
}

}  // namespace

std::string VMInfo(const SlotSource& slots) {
  std::vector<std::string> lines = {
      "<html>", "<head>", "<title>", "Ambrel State", "</title>", "</head>", "<body>",
      "<table border='1' width='100%'>",
      "<tr><th>VM#</th><th>Mode</th><th>Schema</th><th>State</th><th>Modes</th><th>Render</th>"
      "<th>Clocked</th></tr>"};
  // Without a slot source the page is still complete, with just the heading row in its table.
  if (slots) {
    const auto list = slots();
    for (std::size_t i = 0; i < list.size(); ++i) {
      // A slot that cannot supply all the roles in `Page` is left out, but the others keep their
      // numbers: if slot 1 is skipped, the next row still says 2.
      if (auto page = list[i].Take<Page>()) lines.push_back(Row(static_cast<int>(i), *page));
    }
  }
  for (const char* l : {"</table>", "</body>", "</html>"}) lines.push_back(l);
  return utils::Join(lines, "\n");
}

struct InstServer::Impl {
  // The context is declared before the acceptor because the acceptor is built on it and must be
  // destroyed first.
  asio::io_context ctx;
  tcp::acceptor acceptor{ctx};
  HandlerTable handlers;

  // The longest matching prefix wins, whatever the order of the table, and the query is cut off
  // first. With handlers for "/" and "/a", the target "/a/b?x=1" goes to "/a". When nothing
  // matches the body is empty, and `Accept` still sends it with status 200.
  std::string Answer(std::string_view target) const {
    const std::string path(target.substr(0, target.find('?')));
    const std::function<std::string()>* best = nullptr;
    std::size_t bestLen = 0;
    for (const auto& [prefix, h] : handlers) {
      if (path.rfind(prefix, 0) == 0 && (best == nullptr || prefix.size() > bestLen)) {
        best = &h;
        bestLen = prefix.size();
      }
    }
    return best != nullptr ? (*best)() : std::string();
  }

  void Accept(const std::string& listenHost) {
    // The callback keeps a bare `this`, so the `Impl` has to outlive the I/O thread; `Stop` joins
    // the thread before it frees it.
    host::ServePages(acceptor, [this](const host::PageRequest& r) {
      return host::PageReply{200, "text/html; charset=utf-8", Answer(r.target), false};
    }, ::ambrel::http::HostRuleFor(listenHost));
  }
};

InstServer::~InstServer() { Stop(); }

// Accepts a bare port, ":port" or "host:port", and falls back to the loopback address when no host
// is given. The new state is built in a local `impl`, so an error return leaves the server stopped
// and free to be started again.
Error InstServer::Start(const std::string& address, HandlerTable handlers) {
  if (impl_) return Error("the machine-status page is already being served");
  // Splitting at the last colon lets an IPv6 address keep its own: "::1:8080" gives host "::1" and
  // port 8080.
  const auto colon = address.rfind(':');
  std::string host = colon == std::string::npos ? "" : address.substr(0, colon);
  const std::string portText = colon == std::string::npos ? address : address.substr(colon + 1);
  if (host.empty()) host = "127.0.0.1";
  int port = -1;
  // At most five digits and nothing else reach `std::stoi`, so it cannot throw; 99999 gets through
  // here and fails the range check below.
  if (!portText.empty() && portText.size() <= 5 &&
      portText.find_first_not_of("0123456789") == std::string::npos) {
    port = std::stoi(portText);
  }
  if (port < 0 || port > 65535) return Error("the machine-status page needs a port number, not \"" + address + "\"");
  auto impl = std::make_unique<Impl>();
  impl->handlers = std::move(handlers);
  beast::error_code ec;
  const auto ip = asio::ip::make_address(host, ec);
  if (ec) return Error("the machine-status page cannot listen on \"" + host + "\": not an IP address");
  const tcp::endpoint ep(ip, static_cast<unsigned short>(port));
  impl->acceptor.open(ep.protocol(), ec);
  // Each step runs only if the one before succeeded, so `ec` still holds the first failure when
  // the message is built.
  if (!ec) impl->acceptor.set_option(asio::socket_base::reuse_address(true), ec);
  if (!ec) impl->acceptor.bind(ep, ec);
  if (!ec) impl->acceptor.listen(asio::socket_base::max_listen_connections, ec);
  if (ec) {
    return Error(fmt::Sprintf(
        "the machine-status page cannot listen on %s:%d: %s (another program, such as the debugger, "
        "may be using the port; choose another with -inst-port)",
        host, port, ec.message()));
  }
  // Port 0 lets the system choose a free port, so the real number is read back from the socket.
  port_ = impl->acceptor.local_endpoint().port();
  impl_ = std::move(impl);
  // Accepting starts before the thread does, because `run` returns at once on a context that has
  // no work.
  impl_->Accept(host);
  thread_ = std::thread([this] { impl_->ctx.run(); });
  return {};
}

// Does nothing when the server is not running, so the destructor can call it after an explicit
// stop. It must not be called from a handler on the I/O thread, which would then have to join
// itself.
void InstServer::Stop() {
  if (!impl_) return;
  asio::post(impl_->ctx, [this] {
    beast::error_code ec;
    impl_->acceptor.close(ec);
  });
  impl_->ctx.stop();
  // The thread is still using the context inside `impl_`, so the join has to come before the
  // reset.
  if (thread_.joinable()) thread_.join();
  impl_.reset();
  port_ = 0;
}

Result<std::unique_ptr<InstServer>> StartInstServer(const std::string& address, SlotSource slots) {
  auto server = std::make_unique<InstServer>();
  HandlerTable table;
  // The source is called anew for each request, so slots are not remembered between pages. Since
  // "/" is a prefix of every path that starts with a slash, all of those show the same page.
  table["/"] = [slots = std::move(slots)] { return VMInfo(slots); };
  if (auto err = server->Start(address, std::move(table)); err) return err;
  return server;
}

}  // namespace ambrel::instrument
