#include "app/api/api.h"

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <limits>
#include <memory>
#include <nlohmann/json.hpp>
#include <system_error>
#include <thread>
#include <utility>

#include "files/files.h"
#include "files/freenames.h"
#include "fmt/console.h"
#include "fmt/format.h"
#include "utils/json.h"
#include "utils/text.h"

namespace ambrel::controlapi {

namespace {

using http::Request;
using http::Response;
using json = nlohmann::json;

constexpr std::size_t kBodyLimit = 1024 * 1024;
constexpr std::uintmax_t kFreezeLimit = 64ull * 1024 * 1024;
constexpr int kMaxAddress = 0xFFFFF;

Response Empty() { return Response::Text(200, ""); }
Response Text(std::string body) { return Response::Text(200, std::move(body)); }
Response Fail(int status, std::string why) { return Response::Text(status, std::move(why)); }

// --- bodies

// A JSON object body; a missing key reads as zero, empty or false, an
// unknown one is ignored, a key of the wrong type is an error.
class Body {
 public:
  static Result<Body> Decode(const std::string& text) {
    if (Error e = utils::JSONNesting(text)) return Error("the request body is refused: " + e.message());
    json j = json::parse(text, nullptr, false);
    if (j.is_discarded()) return Error("the request body is not valid JSON");
    if (!j.is_object() && !j.is_null()) return Error("the request body is not a JSON object");
    return Body(std::move(j));
  }

  Error Int(const char* key, std::int64_t& out) const {
    const json* v = Find(key);
    if (v == nullptr) return {};
    if (!v->is_number_integer()) return Wrong(key, "an integer");
    out = v->get<std::int64_t>();
    return {};
  }
  Error String(const char* key, std::string& out) const {
    const json* v = Find(key);
    if (v == nullptr) return {};
    if (!v->is_string()) return Wrong(key, "a string");
    out = v->get<std::string>();
    return {};
  }
  Error Bool(const char* key, bool& out) const {
    const json* v = Find(key);
    if (v == nullptr) return {};
    if (!v->is_boolean()) return Wrong(key, "true or false");
    out = v->get<bool>();
    return {};
  }
  Error Strings(const char* key, std::vector<std::string>& out) const {
    const json* v = Find(key);
    if (v == nullptr) return {};
    if (!v->is_array()) return Wrong(key, "an array of strings");
    for (const json& e : *v) {
      if (!e.is_string()) return Wrong(key, "an array of strings");
      out.push_back(e.get<std::string>());
    }
    return {};
  }

 private:
  explicit Body(json j) : j_(std::move(j)) {}
  const json* Find(const char* key) const {
    if (!j_.is_object()) return nullptr;
    auto it = j_.find(key);
    if (it == j_.end() || it->is_null()) return nullptr;
    return &*it;
  }
  static Error Wrong(const char* key, const char* what) {
    return Error(fmt::Sprintf("\"%s\" must be %s", key, what));
  }
  json j_;
};

// The first error of a list of field reads.
Error First(std::initializer_list<Error> errors) {
  for (const Error& e : errors)
    if (e) return e;
  return {};
}

std::string Backslashes(std::string s) {
  std::replace(s.begin(), s.end(), '\\', '/');
  return s;
}

Error WriteHostFile(const std::string& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) return Error(fmt::Sprintf("cannot create %s: %s", path, std::strerror(errno)));
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  out.close();
  if (!out) return Error(fmt::Sprintf("cannot write %s", path));
  return {};
}

// A freeze image to restore: a regular host file of at most 64 MiB.
Result<Bytes> ReadFreezeFile(const std::string& path) {
  std::error_code ec;
  const auto status = std::filesystem::status(path, ec);
  if (ec || !std::filesystem::exists(status)) return Error(fmt::Sprintf("no such file: %s", path));
  if (!std::filesystem::is_regular_file(status)) return Error(fmt::Sprintf("not a regular file: %s", path));
  const auto size = std::filesystem::file_size(path, ec);
  if (ec) return Error(fmt::Sprintf("cannot read %s: %s", path, ec.message()));
  if (size > kFreezeLimit) return Error(fmt::Sprintf("%s is larger than 64 MiB", path));
  std::ifstream in(path, std::ios::binary);
  if (!in) return Error(fmt::Sprintf("cannot open %s: %s", path, std::strerror(errno)));
  Bytes bytes(static_cast<std::size_t>(size));
  in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (static_cast<std::uintmax_t>(in.gcount()) != size) return Error(fmt::Sprintf("cannot read %s", path));
  return bytes;
}

// The pak path of a launch as the slot's file system names it: a drive
// letter becomes "/fs", a relative path gets "/fs" in front.
std::string PakPath(std::string p) {
  p = Backslashes(std::move(p));
  if (p.size() >= 2 && p[1] == ':') return "/fs" + p.substr(2);
  if (p.empty() || p[0] != '/') return "/fs" + p;
  return p;
}

// Why a request that a browser sent for a page is refused: any Origin but
// this server's own, any Sec-Fetch-Site but "none" (typed by the user) or
// "same-origin" (this server serves no page that asks).
Error BrowserRefusal(const Request& req) {
  const std::string site = utils::ToLower(req.Header("Sec-Fetch-Site"));
  if (!site.empty() && site != "none" && site != "same-origin")
    return Error("requests from web pages are refused (Sec-Fetch-Site: " + site + ")");
  if (req.HasHeader("Origin") && !http::SameOrigin(req.Header("Origin"), req.Header("Host")))
    return Error("requests from web pages are refused (Origin: " + req.Header("Origin") + ")");
  return {};
}

// A number in a path, or the 400 that refuses it.
Result<std::int64_t> PathNumber(const std::string& text, const char* what) {
  const auto n = ParseNumber(text);
  if (!n) return Error(fmt::Sprintf("the %s \"%s\" is outside the 32-bit range", what, text));
  return *n;
}

// --- the routes

class Routes : public std::enable_shared_from_this<Routes> {
 public:
  Routes(ControlHost& host, ControlOptions o)
      : host_(host), o_(std::move(o)), q_(o_.queue != nullptr ? *o_.queue : WindowRequests()) {}

  http::Router Build();

 private:
  using Fn = Response (Routes::*)(const Request&);
  void Add(http::Router& r, const char* method, const std::string& path, Fn fn);

  int Slot() { return host_.SelectedSlot(); }
  std::string UserFolder() const {
    return o_.userFolder.empty() ? files::UserDataFolder() : o_.userFolder;
  }
  Response Queue(SyncWindowRequest r) {
    if (!q_.Put(std::move(r), o_.queueTimeout))
      return Fail(503, "the window request queue is full");
    return Empty();
  }
  static Response Done(const Error& e) { return e ? Fail(503, e.message()) : Empty(); }

  Response Position(const Request& r);
  Response KeyEvent(const Request& r);
  Response Hide(const Request&);
  Response Show(const Request&);
  Response Reboot(const Request&) { return Done(host_.Reboot(Slot())); }
  Response Nothing(const Request&) { return Empty(); }
  Response Screen(const Request& r);
  Response Focused(const Request&) { return Text(host_.Focused() ? "1" : "0"); }
  Response Catalog(const Request&) {
    host_.RaiseCatalog(Slot());
    return Empty();
  }
  Response Interpreter(const Request& r);
  Response MetaKey(const Request& r);
  Response MouseMoveEvent(const Request& r);
  Response ProfileSet(const Request& r) {
    if (Error e = host_.SetProfile(Slot(), r.Var("profile"))) return Fail(400, e.message());
    return Empty();
  }
  Response ProfileGet(const Request&);
  Response FreezeRestore(const Request& r);
  Response FreezeSave(const Request& r);
  Response Launch(const Request& r);
  Response DebugAttach(const Request&);
  Response Quit(const Request&);
  Response Health(const Request&) { return Text("ok"); }
  Response Audio(const Request& r);
  Response CPU(const Request& r);
  Response Pause(const Request&) { return Done(host_.TogglePause(Slot())); }
  Response ButtonState(const Request& r);
  Response VM(const Request& r);
  Response Help(const Request&);
  Response Shot(const Request&) {
    SyncWindowRequest w;
    w.SnapShot = true;
    return Queue(std::move(w));
  }
  Response Paste(const Request& r) { return Done(host_.Paste(Slot(), utils::DecodeUtf8(r.body))); }
  Response MemoryRead(const Request& r);
  Response MemoryWrite(const Request& r);
  Response TextScreen(const Request&);
  Response OSD(const Request& r) { return Done(host_.ShowOSD(Slot(), r.body)); }
  Response Camera(const Request& r) {
    if (r.Var("action") != "reset") return Empty();
    return Done(host_.CameraReset(Slot()));
  }
  Response ButtonClick(const Request&);
  Response DiskInsert(const Request& r);
  Response DiskEject(const Request& r);
  Response DiskBlank(const Request& r);
  Response DiskSwap(const Request&) {
    host_.DiskSwap(Slot());
    return Empty();
  }
  Response DiskWP(const Request& r);
  Response Recorder(const Request& r);
  Response Heartbeat(const Request&);
  Response SettingsUpdate(const Request& r);
  Response SettingsGet(const Request& r);
  Response Assemble(const Request& r);

  ControlHost& host_;
  ControlOptions o_;
  WindowRequestQueue& q_;
  std::atomic<int> buttons_{0};  // bits 0 to 2: the pointer buttons held
};

void Routes::Add(http::Router& r, const char* method, const std::string& path, Fn fn) {
  http::RouteOptions opts;
  opts.methods = {method};
  opts.bodyLimit = kBodyLimit;
  opts.tooLarge = Fail(413, "the request body is larger than 1 MiB");
  r.Handle("/api/control/" + path,
           [self = shared_from_this(), fn](const Request& req) {
             // A browser says where a request comes from: no page may drive
             // the emulator (not even one of this machine's, through an
             // image or a form), only the user's own tools, which send
             // neither header (or "none" for a typed address).
             if (Error e = BrowserRefusal(req)) return Fail(403, e.message());
             return ((*self).*fn)(req);
           },
           std::move(opts));
}

http::Router Routes::Build() {
  http::Router r;
  Add(r, "POST", "window/position", &Routes::Position);
  Add(r, "POST", "input/keyevent", &Routes::KeyEvent);
  Add(r, "GET", "window/hide", &Routes::Hide);
  Add(r, "GET", "window/show", &Routes::Show);
  Add(r, "GET", "system/reboot", &Routes::Reboot);
  Add(r, "GET", "window/freeze", &Routes::Nothing);
  Add(r, "GET", "window/unfreeze", &Routes::Nothing);
  Add(r, "POST", "window/screen", &Routes::Screen);
  Add(r, "GET", "window/focused", &Routes::Focused);
  Add(r, "POST", "hardware/disk/insert", &Routes::DiskInsert);
  Add(r, "GET", "hardware/disk/eject/{drive}", &Routes::DiskEject);
  Add(r, "GET", "hardware/disk/blank/{drive}", &Routes::DiskBlank);
  Add(r, "GET", "system/catalog", &Routes::Catalog);
  Add(r, "GET", "interpreter/{name}", &Routes::Interpreter);
  Add(r, "GET", "input/meta/key/{key}/value/{value}", &Routes::MetaKey);
  Add(r, "POST", "settings/update", &Routes::SettingsUpdate);
  Add(r, "POST", "settings/get", &Routes::SettingsGet);
  Add(r, "POST", "input/mouseevent", &Routes::MouseMoveEvent);
  Add(r, "GET", "hardware/disk/swap", &Routes::DiskSwap);
  Add(r, "GET", "system/profile/set/{profile}", &Routes::ProfileSet);
  Add(r, "GET", "system/profile/get", &Routes::ProfileGet);
  Add(r, "POST", "system/freeze/restore", &Routes::FreezeRestore);
  Add(r, "POST", "system/freeze/save", &Routes::FreezeSave);
  Add(r, "GET", "recorder/{action}", &Routes::Recorder);
  Add(r, "GET", "recorder", &Routes::Recorder);
  Add(r, "POST", "system/launch", &Routes::Launch);
  Add(r, "GET", "debug/attach", &Routes::DebugAttach);
  Add(r, "GET", "quit", &Routes::Quit);
  Add(r, "GET", "health", &Routes::Health);
  Add(r, "GET", "audio/{channel}/{action}", &Routes::Audio);
  Add(r, "GET", "cpu/warp/{action}", &Routes::CPU);
  Add(r, "GET", "pause", &Routes::Pause);
  Add(r, "GET", "mouse/buttonstate", &Routes::ButtonState);
  Add(r, "GET", "mouse/buttonstate/{state}", &Routes::ButtonState);
  Add(r, "GET", "vm", &Routes::VM);
  Add(r, "GET", "vm/{vm}", &Routes::VM);
  Add(r, "GET", "system/help", &Routes::Help);
  Add(r, "GET", "window/screenshot", &Routes::Shot);
  Add(r, "GET", "hardware/disk/wp/{drive}", &Routes::DiskWP);
  Add(r, "GET", "hardware/disk/wp/{drive}/{verb}", &Routes::DiskWP);
  Add(r, "POST", "paste", &Routes::Paste);
  Add(r, "GET", "memory/read/{address}", &Routes::MemoryRead);
  Add(r, "GET", "memory/write/{address}/{value}", &Routes::MemoryWrite);
  Add(r, "GET", "memory/screen/text", &Routes::TextScreen);
  Add(r, "POST", "osd/send", &Routes::OSD);
  Add(r, "GET", "system/camera/{action}", &Routes::Camera);
  Add(r, "GET", "mouse/buttonclick", &Routes::ButtonClick);
  Add(r, "GET", "system/heartbeat", &Routes::Heartbeat);
  Add(r, "POST", "assembly/assemble", &Routes::Assemble);
  return r;
}

Response Routes::Position(const Request& r) {
  // In fullscreen the window keeps its place; the body is not read.
  if (!host_.Windowed()) return Empty();
  auto body = Body::Decode(r.body);
  if (!body) return Fail(400, "");
  SetWindowRequest p;
  if (First({body->Int("x", p.X), body->Int("y", p.Y), body->Int("w", p.W), body->Int("h", p.H)}))
    return Fail(400, "");
  SyncWindowRequest w;
  w.Pos = p;
  return Queue(std::move(w));
}

Response Routes::KeyEvent(const Request& r) {
  auto body = Body::Decode(r.body);
  if (!body) return Fail(400, "");
  KeyRequest k;
  if (First({body->Int("key", k.Key), body->Int("scancode", k.ScanCode), body->Int("action", k.Action),
             body->Int("modifiers", k.Modifiers)}))
    return Fail(400, "");
  SyncWindowRequest w;
  w.KeyEvent = k;
  return Queue(std::move(w));
}

Response Routes::Hide(const Request&) {
  if (Error e = host_.StopWorld(Slot(), true)) return Fail(503, e.message());
  SyncWindowRequest w;
  w.State = WindowState{false};
  return Queue(std::move(w));
}

Response Routes::Show(const Request&) {
  if (Error e = host_.StopWorld(Slot(), false)) return Fail(503, e.message());
  SyncWindowRequest w;
  w.State = WindowState{true};
  return Queue(std::move(w));
}

Response Routes::Heartbeat(const Request& r) {
  if (!q_.HiddenByControl()) return Empty();
  return Show(r);
}

Response Routes::Screen(const Request& r) {
  auto body = Body::Decode(r.body);
  if (!body) return Fail(400, "");
  std::string path;
  if (body->String("path", path)) return Fail(400, "");
  auto target = PathBelow(path, UserFolder());
  if (!target) return Fail(403, target.error().message());
  auto png = host_.CaptureFrame();
  if (!png) return Fail(500, png.error().message());
  if (Error e = WriteHostFile(*target, *png)) return Fail(500, e.message());
  return Empty();
}

Response Routes::Interpreter(const Request& r) {
  const std::string name = r.Var("name");
  // Every interpreter of the program; another name is no success.
  if (name != "fp" && name != "int" && name != "logo" && name != "shell")
    return Fail(404, "no interpreter \"" + name + "\"; the interpreters are fp, int, logo and shell");
  return Done(host_.SwitchDialect(Slot(), name));
}

Response Routes::MetaKey(const Request& r) {
  const std::string key = r.Var("key"), value = r.Var("value");
  host_.MetaKey(Slot(), 0xE010 + static_cast<unsigned char>(key[0]), static_cast<unsigned char>(value[0]));
  return Empty();
}

Response Routes::MouseMoveEvent(const Request& r) {
  auto body = Body::Decode(r.body);
  if (!body) return Fail(400, "");
  std::int64_t x = 0, y = 0;
  if (First({body->Int("x", x), body->Int("y", y)})) return Fail(400, "");
  SyncWindowRequest w;
  w.Move = MouseMove{static_cast<double>(x), static_cast<double>(y)};
  return Queue(std::move(w));
}

Response Routes::ProfileGet(const Request&) {
  std::string name = host_.Profile(Slot());
  for (std::size_t at; (at = name.find(".yaml")) != std::string::npos;) name.erase(at, 5);
  return Text(name);
}

Response Routes::FreezeRestore(const Request& r) {
  auto body = Body::Decode(r.body);
  if (!body) return Fail(400, "");
  std::string path;
  if (body->String("path", path)) return Fail(400, "");
  // Read only below the user's folder, as written.
  auto source = PathBelow(Backslashes(path), UserFolder());
  if (!source) return Fail(403, source.error().message());
  auto image = ReadFreezeFile(*source);
  if (!image) return Fail(400, image.error().message());
  return Done(host_.RestoreFreeze(Slot(), std::move(*image)));
}

Response Routes::FreezeSave(const Request& r) {
  auto body = Body::Decode(r.body);
  if (!body) return Fail(400, "");
  std::string path;
  if (body->String("path", path)) return Fail(400, "");
  auto target = PathBelow(Backslashes(path), UserFolder());
  if (!target) return Fail(403, target.error().message());
  if (Error e = host_.SaveFreeze(Slot(), *target)) return Fail(500, e.message());
  return Empty();
}

Response Routes::Launch(const Request& r) {
  auto body = Body::Decode(r.body);
  if (!body) return Fail(400, body.error().message());
  LaunchRequest l;
  if (Error e = First({body->String("workingDir", l.WorkingDir), body->Strings("disks", l.Disks),
                       body->String("pakfile", l.Pakfile), body->String("smartport", l.SmartPort),
                       body->String("runfile", l.RunFile), body->String("runcommand", l.RunCommand),
                       body->String("dialect", l.Dialect)}))
    return Fail(400, e.message());
  std::string answer;
  if (!l.Pakfile.empty()) {
    l.Pakfile = PakPath(l.Pakfile);
    answer = "path: " + l.Pakfile;
  }
  host_.Launch(Slot(), l);
  return Text(answer);
}

Response Routes::DebugAttach(const Request&) {
  if (Error e = host_.AttachDebugger(Slot())) return Fail(500, e.message());
  return Empty();
}

Response Routes::Quit(const Request&) {
  // The answer leaves first; the window then closes as the user's close
  // does, writing changed disks back.
  std::thread([&host = host_] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    host.Quit();
  }).detach();
  return Empty();
}

Response Routes::Audio(const Request& r) {
  const std::string channel = r.Var("channel"), action = r.Var("action");
  int target;
  if (channel == "master") {
    target = -1;
  } else if (channel == "speaker") {
    target = Slot();
  } else {
    return Empty();
  }
  double v = host_.Volume(target);
  if (action == "up") v = std::min(1.0, v + 0.1);
  if (action == "down") v = std::max(0.0, v - 0.1);
  host_.SetVolume(target, v);
  return Empty();
}

Response Routes::CPU(const Request& r) {
  const int slot = Slot();
  auto warp = host_.Warp(slot);
  if (!warp) return Fail(503, warp.error().message());
  double w = *warp;
  const std::string action = r.Var("action");
  if (action == "up") w = std::min(4.0, w * 2);
  if (action == "down") w = std::max(0.25, w / 2);
  return Done(host_.SetWarp(slot, w));
}

Response Routes::ButtonState(const Request& r) {
  const std::string text = r.Var("state");
  std::int64_t state = 0;
  if (!text.empty()) {
    auto n = PathNumber(text, "button state");
    if (!n) return Fail(400, n.error().message());
    state = *n;
    buttons_.store(static_cast<int>(state & 7));
    SyncWindowRequest w;
    if (state != 0) {
      w.MouseButtonEvent = MouseEventData{(state & 2) != 0 ? 1 : 0, 1};
    } else {
      w.MouseButtonEvent = MouseEventData{0, 0};
    }
    if (Response q = Queue(std::move(w)); q.status != 200) return q;
  }
  return Text(std::to_string(state | buttons_.load()));
}

Response Routes::ButtonClick(const Request&) {
  SyncWindowRequest press, release;
  press.MouseButtonEvent = MouseEventData{0, 1};
  release.MouseButtonEvent = MouseEventData{0, 0};
  if (Response q = Queue(std::move(press)); q.status != 200) return q;
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  return Queue(std::move(release));
}

Response Routes::VM(const Request& r) {
  const std::string text = r.Var("vm");
  if (!text.empty()) {
    auto number = PathNumber(text, "slot number");
    if (!number) return Fail(400, number.error().message());
    const std::int64_t n = *number - 1;
    if (n < 0 || n > 9) return Fail(400, "the slot number must be 1 to 10");
    host_.SelectSlot(static_cast<int>(n));
  }
  return Text(std::to_string(host_.SelectedSlot() + 1));
}

Response Routes::Help(const Request&) {
  const int slot = Slot();
  if (host_.RaiseHelp(slot)) fmt::Printf("HELP INTERRUPT SENT TO SLOT #%d\n", slot);
  return Empty();
}

Response Routes::MemoryRead(const Request& r) {
  auto parsed = PathNumber(r.Var("address"), "address");
  if (!parsed) return Fail(400, parsed.error().message());
  const std::int64_t address = *parsed;
  if (address < 0 || address > kMaxAddress) return Fail(400, "the address must be 0 to 0xFFFFF");
  auto v = host_.ReadMemory(Slot(), static_cast<int>(address));
  if (!v) return Fail(503, v.error().message());
  return Text(std::to_string(*v & 0xFF));
}

Response Routes::MemoryWrite(const Request& r) {
  auto parsed = PathNumber(r.Var("address"), "address");
  if (!parsed) return Fail(400, parsed.error().message());
  const std::int64_t address = *parsed;
  if (address < 0 || address > kMaxAddress) return Fail(400, "the address must be 0 to 0xFFFFF");
  auto written = PathNumber(r.Var("value"), "value");
  if (!written) return Fail(400, written.error().message());
  const std::int64_t value = *written;
  if (Error e = host_.WriteMemory(Slot(), static_cast<int>(address), static_cast<std::uint64_t>(value)))
    return Fail(503, e.message());
  return Text(std::to_string(value));
}

Response Routes::TextScreen(const Request&) {
  auto text = host_.TextScreen(Slot());
  if (!text) return Fail(503, text.error().message());
  return Text(*text);
}

Response Routes::DiskInsert(const Request& r) {
  auto body = Body::Decode(r.body);
  if (!body) return Fail(400, "");
  std::int64_t drive = 0;
  std::string name;
  if (First({body->Int("drive", drive), body->String("filename", name)})) return Fail(400, "");
  const int slot = Slot();
  if (drive >= 0 && drive <= 2) host_.DiskInsert(slot, static_cast<int>(drive), Backslashes(name));
  host_.ForgetPak(slot);
  return Empty();
}

Response Routes::DiskEject(const Request& r) {
  auto parsed = PathNumber(r.Var("drive"), "drive");
  if (!parsed) return Fail(400, parsed.error().message());
  const std::int64_t drive = *parsed;
  const int slot = Slot();
  if (drive >= 0 && drive <= 2) host_.DiskEject(slot, static_cast<int>(drive));
  return Text(host_.Disk0Path(slot));
}

Response Routes::DiskBlank(const Request& r) {
  auto parsed = PathNumber(r.Var("drive"), "drive");
  if (!parsed) return Fail(400, parsed.error().message());
  const std::int64_t drive = *parsed;
  if (drive < 0 || drive > 1) return Fail(400, "the drive must be 0 or 1");
  // A free name: two blanks in one second do not share a file.
  const std::string name = files::BlankDiskPath(std::time(nullptr));
  host_.DiskBlank(Slot(), static_cast<int>(drive), name);
  return Text(name);
}

Response Routes::DiskWP(const Request& r) {
  auto parsed = PathNumber(r.Var("drive"), "drive");
  if (!parsed) return Fail(400, parsed.error().message());
  const int drive = static_cast<int>(*parsed & 1);
  auto wp = host_.DiskWriteProtect(Slot(), drive, r.Var("verb") == "toggle");
  if (!wp) return Fail(503, wp.error().message());
  return Text(*wp ? "1" : "0");
}

Response Routes::Recorder(const Request& r) {
  static const char* const kActions[] = {"play", "rewind", "resume", "stop-recording", "start-file-recording",
                                         "start-live-recording"};
  const std::string action = r.Var("action");
  const int slot = Slot();
  if (std::find(std::begin(kActions), std::end(kActions), action) != std::end(kActions)) {
    if (Error e = host_.Recorder(slot, action)) return Fail(503, e.message());
    return Empty();
  }
  auto state = host_.RecordingState(slot);
  if (!state) return Fail(503, state.error().message());
  return Text(std::to_string(*state));
}

Response Routes::SettingsUpdate(const Request& r) {
  auto body = Body::Decode(r.body);
  if (!body) return Fail(400, "");
  std::string path, value;
  bool persist = false;
  if (First({body->String("path", path), body->String("value", value), body->Bool("persist", persist)}))
    return Fail(400, "");
  if (Error e = host_.SetSetting(Slot(), path, value, persist)) return Fail(500, e.message());
  return Empty();
}

Response Routes::SettingsGet(const Request& r) {
  auto body = Body::Decode(r.body);
  if (!body) return Fail(400, "");
  std::string path;
  if (body->String("path", path)) return Fail(400, "");
  return Text(host_.GetSetting(Slot(), path));
}

// The source is the body itself for text/plain or text/x-asm, else the
// "code" of a JSON body; memory is written only once the whole answer has
// come and passed its checks.
Response Routes::Assemble(const Request& r) {
  const std::string type = r.Header("Content-Type");
  std::string code = r.body;
  if (type != "text/plain" && type != "text/x-asm") {
    auto body = Body::Decode(r.body);
    if (!body) return Fail(400, body.error().message());
    code.clear();
    if (Error e = body->String("code", code)) return Fail(400, e.message());
  }
  auto answer = o_.assemblerCall(o_.assemblerService, AssemblerRequestJSON(code));
  if (!answer) return Fail(500, "Failed to call assembler API: " + answer.error().message());
  const int slot = Slot();
  const Assembled a = LoadAssembled(*answer, [&](int address, std::uint8_t b) {
    return host_.WriteMemory(slot, address, b);
  });
  Response out;
  out.status = a.status;
  out.body = a.body;
  out.headers = {{"Content-Type", a.contentType}};
  return out;
}

}  // namespace

http::Router ControlRouter(ControlHost& host, ControlOptions options) {
  // The routes' state lives as long as the router's handlers.
  return std::make_shared<Routes>(host, std::move(options))->Build();
}

Result<std::unique_ptr<http::Server>> StartControlServer(ControlHost& host, ControlOptions options) {
  http::ServerOptions s;
  s.headerTimeout = std::chrono::seconds(15);
  s.bodyTimeout = std::chrono::seconds(15);
  s.writeTimeout = std::chrono::seconds(15);
  // Every route caps its body at 1 MiB and answers a longer one 413; the
  // server's own cap, checked before the route is known, stays out of the way.
  s.bodyLimit = std::numeric_limits<std::size_t>::max();
  s.handlerThreads = 8;
  const std::string address = options.listenAddress;
  const int port = options.port;
  return http::Server::Start(address, port, ControlRouter(host, std::move(options)), std::move(s));
}

std::optional<std::int64_t> ParseNumber(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
    negative = text[0] == '-';
    text.remove_prefix(1);
  }
  int base = 10;
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    base = 16;
    text.remove_prefix(2);
  } else if (text.size() > 2 && text[0] == '0' && (text[1] == 'o' || text[1] == 'O')) {
    base = 8;
    text.remove_prefix(2);
  } else if (text.size() > 2 && text[0] == '0' && (text[1] == 'b' || text[1] == 'B')) {
    base = 2;
    text.remove_prefix(2);
  } else if (text.size() > 1 && text[0] == '0') {
    base = 8;
    text.remove_prefix(1);
  }
  if (text.empty()) return 0;
  std::int64_t v = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v, base);
  if (end != text.data() + text.size()) return 0;
  if (ec == std::errc::result_out_of_range) return std::nullopt;
  if (ec != std::errc()) return 0;
  if (negative) v = -v;
  if (v < std::numeric_limits<std::int32_t>::min() || v > std::numeric_limits<std::int32_t>::max()) return std::nullopt;
  return v;
}

Result<std::string> PathBelow(const std::string& path, const std::string& root) {
  namespace fs = std::filesystem;
  if (path.empty()) return Error("no file path given");
  if (root.empty()) return Error("the user folder is not known (HOME is not set)");
  std::error_code ec;
  const fs::path base = fs::weakly_canonical(fs::path(root), ec);
  if (ec) return Error(fmt::Sprintf("the user folder %s cannot be resolved", root));
  fs::path p(path);
  if (p.is_relative()) p = base / p;
  const fs::path full = fs::weakly_canonical(p, ec);
  if (ec) return Error(fmt::Sprintf("the path %s cannot be resolved", path));
  const auto [rootEnd, at] = std::mismatch(base.begin(), base.end(), full.begin(), full.end());
  if (rootEnd != base.end() || at == full.end())
    return Error(fmt::Sprintf("%s is not below the user folder %s", path, base.string()));
  return full.string();
}

}  // namespace ambrel::controlapi
