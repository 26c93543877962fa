/*
 * Builds the routes through which a browser page drives one `Debugger`, and starts an HTTP server
 * on them. Plain requests load raw bytes or assembled source into memory, read memory back as
 * bytes, a dump or a disassembly, and fetch the screen image and the page's files. Commands travel
 * over a WebSocket: the text is decoded, run against the debugger and answered on the same
 * connection. The handlers keep a reference to the debugger, so it must outlive the server.
 */
#include "debugger/webserver.h"

#include "assets/assets.h"
#include "core/hardware/cpu/mos6502/asm/asm6502.h"
#include "debugger/commands.h"
#include "fmt/format.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace ambrel::debugger {

namespace {

using http::Request;
using http::Response;

Response Empty(int status) {
  Response r;
  r.status = status;
  return r;
}

// Gives either the address or, with nullopt, a 400 reply in `failure` that the caller sends as it
// is.
std::optional<std::int64_t> LoadAddress(const Request& q, Response& failure) {
  const std::string h = q.Header("X-LoadAddress");
  if (h.empty()) {
    failure = Response::Text(400, "Load address missing");
    return std::nullopt;
  }
  const auto a = ParseNumber(h);
  if (!a) failure = Response::Text(400, "Load address invalid " + h);
  return a;
}

// The extension includes its dot and must match in case. Whatever is not listed goes out as HTML,
// which is how ".html" gets its type.
std::string ContentType(const std::string& ext) {
  static const std::map<std::string, std::string> kTypes = {
      {".js", "application/javascript"}, {".png", "image/png"},  {".svg", "image/svg+xml"}, {".css", "text/css"},
      {".jpg", "image/jpeg"},            {".jpeg", "image/jpeg"}, {".json", "application/json"}};
  const auto it = kTypes.find(ext);
  return it != kTypes.end() ? it->second : "text/html";
}

// A page file from the folder named by LOCAL_DEBUG_FILES (page
// development): a regular file below that folder, or nothing.
std::optional<std::string> LocalFile(const std::string& folder, const std::string& name) {
  namespace fs = std::filesystem;
  std::error_code ec;
  const fs::path root = fs::canonical(folder, ec);
  if (ec) return std::nullopt;
  // Canonical paths have links and ".." resolved, so the check below compares where the file
  // really lies. A missing file sets `ec` here.
  const fs::path file = fs::canonical(root / name, ec);
  if (ec || !fs::is_regular_file(file, ec)) return std::nullopt;
  const auto rel = file.lexically_relative(root);
  // With root /w/page, the file /w/other/a.js becomes "../other/a.js", and the leading ".." marks
  // it as outside.
  if (rel.empty() || *rel.begin() == "..") return std::nullopt;
  std::ifstream in(file, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

Response PageFile(const Request& q) {
  std::string path = "/" + q.Var("file");
  if (path == "/") path = "/index.html";
  // Only the last segment is searched for an extension, so "/v1.2/app" has none and is treated as
  // a folder.
  const std::string last = path.substr(path.rfind('/') + 1);
  const auto dot = last.rfind('.');
  std::string ext = dot == std::string::npos ? "" : last.substr(dot);
  if (ext.empty()) {
    std::string trimmed = path;
    while (!trimmed.empty() && trimmed.front() == '/') trimmed.erase(0, 1);
    while (!trimmed.empty() && trimmed.back() == '/') trimmed.pop_back();
    // "/js/" becomes "/js/index.html", and a path of slashes alone becomes "/index.html".
    path = (trimmed.empty() ? "" : "/" + trimmed) + "/index.html";
    ext = ".html";
  }
  std::string body;
  if (const char* local = std::getenv("LOCAL_DEBUG_FILES"); local != nullptr && *local != '\0') {
    // Relative to the working directory, as the page's sources lie.
    body = LocalFile(local, path.substr(1)).value_or("");
  } else {
    auto a = assets::Asset("debugger" + path);
    if (!a.ok()) return Response::Text(404, "File not found");
    body.assign(a->begin(), a->end());
  }
  Response r;
  r.body = std::move(body);
  r.Set("Content-Type", ContentType(ext));
  return r;
}

}  // namespace

std::string FormatDump(std::int64_t start, const std::vector<std::uint8_t>& bytes) {
  std::string out;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    // An address opens every eighth byte: ten bytes from 0x300 give a full line at 0300 and two
    // bytes at 0308. With no bytes the result is just a line break.
    if (i % 8 == 0) {
      if (!out.empty()) out += "\r\n";
      out += fmt::Sprintf("%.4x: ", start + static_cast<std::int64_t>(i));
    }
    out += fmt::Sprintf("%.2x ", static_cast<int>(bytes[i]));
  }
  return out + "\r\n";
}

std::string FormatDasm(Debugger& dbg, std::int64_t start, std::int64_t size) {
  std::string out;
  if (size > 0) {
    // One decoded line per instruction; the last may reach past the end.
    std::int64_t c = start;
    while (c < start + size) {
      const auto list = dbg.DecodeFrom(c, 1, false);
      if (list.empty()) break;
      const auto& d = list.front();
      std::string bytes;
      for (const int b : d.Bytes) bytes += (bytes.empty() ? "" : " ") + fmt::Sprintf("%.2x", b);
      out += fmt::Sprintf("%.4x: %-9s  %-20s\r\n", c, bytes, d.Instruction);
      // Moves on by the instruction's length, but by at least one so that the loop ends. From
      // 0x300 with size 2, a three-byte instruction takes `c` to 0x303 and is the only line.
      c += static_cast<std::int64_t>(d.Bytes.empty() ? 1 : d.Bytes.size());
    }
  }
  return out + "\r\n";
}

http::Router DebugRouter(Debugger& dbg) {
  http::Router r;
  r.Handle("/api/debug/screen/", [&dbg](const Request&) {
    Response res;
    res.Set("Content-Type", "image/png");
    // The screen task's last screenshot; the splash until there is one.
    if (const auto shot = dbg.LastScreen()) res.body = *shot;
    // Also taken when the screenshot holds no bytes.
    if (res.body.empty()) {
      auto splash = assets::Asset("images/helisplash.png");
      if (!splash.ok()) return Response::Text(500, "failed to load splash");
      res.body.assign(splash->begin(), splash->end());
    }
    return res;
  });

  http::RouteOptions post;
  post.methods = {"POST"};
  // Limits the source text; the assembled bytes are held to `kMaxUpload` per block further down.
  post.bodyLimit = 1024 * 1024;
  r.Handle(
      "/api/debug/asm/upload",
      [&dbg](const Request& q) {
        Response failure;
        const auto at = LoadAddress(q, failure);
        if (!at) return failure;
        std::vector<std::string> lines;
        std::string line;
        for (const char c : q.body) {
          if (c == '\n') {
            lines.push_back(line);
            line.clear();
          } else {
            line += c;
          }
        }
        // The last line counts even without a line break after it.
        lines.push_back(line);
        auto assembler = assembler::NewAsm65C02();
        const auto result = assembler->AssembleMultipass(lines, *at);
        if (result.error) return Response::Text(500, "asm error: " + result.error.message() + "\n" + result.text);
        // Each block goes to its own origin, which need not be the load address.
        for (const auto& [origin, bytes] : result.blocks) {
          if (bytes.size() > kMaxUpload) return Response::Text(507, "File data too large");
          dbg.WriteBlob(origin, bytes);
        }
        return Empty(200);
      },
      post);

  http::RouteOptions upload;
  upload.methods = {"POST"};
  upload.bodyLimit = kMaxUpload;
  // The handler has no size check of its own: a body over the limit gets this reply instead, and
  // memory stays as it was.
  upload.tooLarge = Response::Text(507, "File data too large");
  r.Handle(
      "/api/debug/upload",
      [&dbg](const Request& q) {
        Response failure;
        const auto at = LoadAddress(q, failure);
        if (!at) return failure;
        dbg.WriteBlob(*at, std::vector<std::uint8_t>(q.body.begin(), q.body.end()));
        return Empty(200);
      },
      upload);

  http::RouteOptions get;
  get.methods = {"GET"};
  r.Handle(
      "/api/debug/download/{mode}/{addr}/{size}",
      [&dbg](const Request& q) {
        const auto addr = ParseNumber(q.Var("addr"));
        if (!addr) return Response::Text(400, "Save address invalid " + q.Var("addr"));
        const auto size = ParseNumber(q.Var("size"));
        if (!size) return Response::Text(400, "Save length invalid " + q.Var("size"));
        // A negative size becomes 0 and gives an empty body; a huge one is cut to the largest
        // read.
        const std::int64_t n = std::clamp<std::int64_t>(*size, 0, kMaxMemoryRead);
        const std::string mode = q.Var("mode");
        Response res;
        // Called only in the branches of known modes, so another mode is answered with 200, no
        // body and no file name. For address 0x300, mode "bin" gives debug-save#0x0300.bin.
        const auto name = [&](const char* stem, const char* ext) {
          res.Set("Content-Type", "application/octet-stream");
          res.Set("Content-Disposition", fmt::Sprintf("inline; filename=\"%s#0x%.4x.%s\"", stem, *addr, ext));
        };
        if (mode == "bin") {
          const auto bytes = dbg.ReadBlob(*addr, n);
          res.body.assign(bytes.begin(), bytes.end());
          name("debug-save", "bin");
        } else if (mode == "txt") {
          res.body = FormatDump(*addr, dbg.ReadBlob(*addr, n));
          name("debug-dump", "txt");
        } else if (mode == "dasm") {
          res.body = FormatDasm(dbg, *addr, n);
          name("debug-dasm", "asm");
        }
        return res;
      },
      get);

  r.HandleWebSocket("/api/websocket/debug", [&dbg](std::shared_ptr<http::WebSocket> s, const Request&) {
    // The newest page takes the pushes.
    dbg.SetSocket(s);
    // The session holds its own connection: a page that another replaced
    // is still answered.
    http::WebSocketSession session;
    session.onMessage = [&dbg, s](std::string text) {
      std::string type;
      std::vector<std::string> args;
      // Text that does not decode as a command is dropped without a reply.
      if (!DecodeCommand(text, type, args)) return;
      const Reply reply = HandleCommand(dbg, type, args);
      if (reply.none) return;
      // A reply goes back on the connection that asked.
      s->Send(MessageJSON(reply.type, reply.payloadJSON, reply.ok));
    };
    // Only the current page's leaving lets the machine go on and detaches.
    session.onClose = [&dbg, s] { dbg.PageLeft(s); };
    return session;
  });

  r.Handle("/{file:.*}", PageFile);
  return r;
}

Result<std::unique_ptr<http::Server>> Serve(Debugger& dbg, std::string_view listenAddress, int port) {
  return http::Server::Start(listenAddress, port, DebugRouter(dbg));
}

}  // namespace ambrel::debugger
