#include "app/mcp/tools.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>

#include "app/api/api.h"
#include "debugger/breakpoint.h"
#include "debugger/debugger.h"
#include "fmt/format.h"
#include "tokenizer/applesoft.h"
#include "utils/text.h"

namespace ambrel::mcp {

namespace {

using fmt::Sprintf;
using json = nlohmann::json;                // maps: keys in byte order
using ordered = nlohmann::ordered_json;     // records: members in declared order

constexpr std::size_t kFileLimit = 64u << 20;

Result<Content> Text(std::string t) { return Content::Text(std::move(t)); }

Member Int(std::string name, std::string d, bool omit = false) { return {std::move(name), Type::kInteger, omit, std::move(d)}; }
Member Str(std::string name, std::string d, bool omit = false) { return {std::move(name), Type::kString, omit, std::move(d)}; }
Member Bool(std::string name, std::string d) { return {std::move(name), Type::kBoolean, true, std::move(d)}; }
Member Ints(std::string name, std::string d) { return {std::move(name), Type::kIntegerList, false, std::move(d)}; }

const std::string kDrive = "description:Drive number (0-2),minimum:0,maximum:2";
const std::string kDialectRead =
    "description:Interpreter dialect to read from (fp for Applesoft/Vastrel, int for Integer BASIC, logo for Logo). "
    "Uses current if not specified,enum:[fp,int,logo]";
const std::string kDialectWrite =
    "description:Interpreter dialect to write to (fp for Applesoft/Vastrel, int for Integer BASIC, logo for Logo). "
    "Uses current if not specified,enum:[fp,int,logo]";

// Each pair of line feeds one line feed, left to right.
std::string CollapseLineFeeds(const std::string& s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    out.push_back(s[i]);
    if (s[i] == '\n' && i + 1 < s.size() && s[i + 1] == '\n') ++i;
  }
  return out;
}


// A host file read whole: regular files only, at most 64 MiB.
Result<Bytes> ReadHostFile(const std::string& path) {
  std::error_code ec;
  const auto status = std::filesystem::status(path, ec);
  if (ec) return Error(ec.message());
  if (!std::filesystem::is_regular_file(status)) return Error("not a regular file");
  const auto size = std::filesystem::file_size(path, ec);
  if (ec) return Error(ec.message());
  if (size > kFileLimit) return Error("file larger than 64 MiB");
  std::ifstream in(path, std::ios::binary);
  if (!in) return Error("cannot open file");
  Bytes bytes(static_cast<std::size_t>(size));
  in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (in.gcount() != static_cast<std::streamsize>(bytes.size())) return Error("short read");
  return bytes;
}

// Folder and name of a virtual path with a leading "/".
std::pair<std::string, std::string> SplitVirtual(const std::string& p) {
  const auto slash = p.rfind('/');
  std::string folder = slash == 0 ? "/" : p.substr(0, slash);
  return {folder, p.substr(slash + 1)};
}

std::string Extension(const std::string& name) {
  const auto dot = name.rfind('.');
  return dot == std::string::npos ? "" : name.substr(dot + 1);
}

std::string EntryName(const FileEntry& f) { return f.extension.empty() ? f.name : f.name + "." + f.extension; }

bool SameFold(const std::string& a, const std::string& b) { return utils::AsciiLower(a) == utils::AsciiLower(b); }

std::string ByteColumn(const std::vector<int>& bytes) {
  std::string s;
  for (int b : bytes) s += Sprintf("%02X ", b);
  return s;
}

std::string Pretty(const json& j) { return j.dump(2, ' ', false, json::error_handler_t::replace); }
std::string Pretty(const ordered& j) { return j.dump(2, ' ', false, ordered::error_handler_t::replace); }

std::string DialectName(const std::string& d, bool writing) {
  if (d == "fp") return writing ? "Applesoft/Vastrel" : "Applesoft BASIC";
  if (d == "int") return "Integer BASIC";
  if (d == "logo") return "Logo";
  return "";
}

Result<std::string> DialectCode(const std::string& title) {
  if (title == "Applesoft" || title == "Vastrel") return std::string("fp");
  if (title == "INTEGER") return std::string("int");
  if (title == "Logo") return std::string("logo");
  return Error("unknown current dialect: " + title);
}

struct Colour {
  const char* name;
  int r, g, b;
};
constexpr Colour kPalette16[16] = {{"Black", 0, 0, 0},         {"Magenta", 227, 30, 96},    {"Dark Blue", 96, 78, 189},
                                   {"Purple", 255, 68, 253},   {"Dark Green", 0, 163, 96},  {"Grey 1", 156, 156, 156},
                                   {"Medium Blue", 20, 207, 253}, {"Light Blue", 208, 195, 255}, {"Brown", 96, 114, 3},
                                   {"Orange", 255, 106, 60},   {"Grey 2", 156, 156, 156},   {"Pink", 255, 160, 208},
                                   {"Light Green", 20, 245, 60}, {"Yellow", 208, 221, 141}, {"Aqua", 114, 255, 208},
                                   {"White", 255, 255, 255}};
constexpr Colour kPalette8[8] = {{"Black", 0, 0, 0},       {"Green", 20, 245, 60},  {"Purple", 255, 68, 253},
                                 {"White", 255, 255, 255}, {"Black", 0, 0, 0},      {"Orange", 255, 106, 60},
                                 {"Blue", 20, 207, 253},   {"White", 255, 255, 255}};

struct PixelMode {
  const char* id;
  int width, height;
  const char* page;
  bool eight;
};
constexpr PixelMode kPixelModes[] = {{"LOGR", 40, 48, "1", false},  {"DLGR", 80, 48, "1", false},
                                     {"HGR1", 280, 192, "1", true}, {"HGR2", 280, 192, "2", true},
                                     {"DHR1", 140, 192, "1", false}, {"DHR2", 140, 192, "2", false}};

std::string VideoDescription(const std::string& mode) {
  if (mode == "TEXT") return "40x24 Text Mode";
  if (mode == "LOGR") return "40x48 Low Resolution Graphics";
  if (mode == "DLGR") return "80x48 Double Low Resolution Graphics";
  if (mode == "HGR1") return "280x192 High Resolution Graphics Page 1";
  if (mode == "HGR2") return "280x192 High Resolution Graphics Page 2";
  if (mode == "DHR1" || mode == "DHR2") return "560x192 Double High Resolution Graphics";
  return "Unknown Mode";
}

struct DiskEntry {
  int drive;
  std::string path;
  bool protect;
  std::string typeLong, typeShort;
};
std::vector<DiskEntry> DiskEntries(const DiskSettings& d) {
  std::vector<DiskEntry> out;
  if (!d.disk0.empty()) out.push_back({0, d.disk0, d.protect0, "5.25\" floppy", "5.25\" floppy"});
  if (!d.disk1.empty()) out.push_back({1, d.disk1, d.protect1, "5.25\" floppy", "5.25\" floppy"});
  if (!d.smartPort.empty()) out.push_back({2, d.smartPort, false, "SmartPort (3.5\" or HD)", "SmartPort"});
  return out;
}

// The tool set over one host.
class Tools {
 public:
  explicit Tools(ToolHost& h) : h_(h) {}

  // The tool table; its handlers keep the tool set alive.
  static std::vector<Tool> Build(const std::shared_ptr<Tools>& self);

 private:
  int Slot() { return h_.SelectedSlot(); }

  Result<debugger::Debugger*> Debugger() {
    debugger::Debugger* d = h_.StartDebugger();
    if (d == nullptr) return Error("failed to initialize debugger");
    if (!d->IsAttached()) {
      if (Error e = h_.AttachDebugger(Slot())) return e;
      // Attaching pauses the processor; the slice it was running ends on
      // its own task, which must not overwrite a register set right after:
      // wait (1 s at most) until its cycle count stands still.
      (void)d->Pause();
      for (int i = 0; i < 50; ++i) {
        const auto before = d->CPUStateNow();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        const auto after = d->CPUStateNow();
        if (!before || !after || (before->CC == after->CC && before->PC == after->PC)) break;
      }
    }
    return d;
  }

  Result<Content> Reboot(const Args&) {
    if (Error e = h_.Reboot(Slot())) return e;
    return Text("Emulator rebooted");
  }
  Result<Content> Pause(const Args&) {
    auto paused = h_.TogglePause(Slot());
    if (!paused) return paused.error();
    return Text(*paused ? "Emulator paused" : "Emulator resumed");
  }
  Result<Content> Break(const Args&) {
    api::SyncWindowRequest press, release;
    press.KeyEvent = api::KeyRequest{3, 0, 1, 0};
    release.KeyEvent = api::KeyRequest{3, 0, 0, 0};
    if (!h_.Window().Put(std::move(press))) return Error("the window's request queue is full");
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    if (!h_.Window().Put(std::move(release))) return Error("the window's request queue is full");
    return Text("Break signal (Ctrl+C) sent");
  }
  static Error CheckDrive(std::int64_t drive) {
    if (drive < 0 || drive > 2) return Error(Sprintf("invalid drive number %d (must be 0-2)", drive));
    return {};
  }
  Result<Content> InsertDisk(const Args& a) {
    const std::int64_t drive = a.Int("drive");
    const std::string filename = a.Text("filename");
    if (Error e = CheckDrive(drive)) return e;
    auto bytes = ReadHostFile(filename);
    if (!bytes) return Error("failed to read disk file: " + bytes.error().message());
    const int slot = Slot(), d = static_cast<int>(drive);
    if (!h_.InsertDiskBytes(slot, d, filename, *bytes)) return Error("no drive answered");
    if (d < 2) h_.SetDiskName(slot, d, "local:" + filename);
    return Text(Sprintf("Disk inserted in drive %d: %s", drive, filename));
  }
  Result<Content> EjectDisk(const Args& a) {
    const std::int64_t drive = a.Int("drive");
    if (Error e = CheckDrive(drive)) return e;
    if (!h_.EjectDisk(Slot(), static_cast<int>(drive))) return Error("no drive answered");
    return Text(Sprintf("Disk ejected from drive %d", drive));
  }
  Result<Content> MountedDisks(const Args&) {
    const int slot = Slot();
    const auto disks = DiskEntries(h_.Disks(slot));
    std::string out = Sprintf("Mounted disks for slot %d:\n\n", slot);
    ordered list = nullptr;
    for (const DiskEntry& d : disks) {
      out += Sprintf("Drive %d (%s):\n  Path: %s\n  Write Protected: %v\n\n", d.drive, d.typeLong, d.path, d.protect);
      list.push_back(ordered{{"drive", d.drive}, {"path", d.path}, {"write_protect", d.protect}, {"type", d.typeLong}});
    }
    if (disks.empty()) out += "No disks mounted\n";
    return Text(out + "\nJSON representation:\n" + Pretty(list));
  }
  Result<Content> EmulatorState(const Args&);
  Result<Content> EnableLiveRewind(const Args&) {
    const int slot = Slot();
    auto rec = h_.IsRecording(slot);
    if (!rec) return rec.error();
    if (*rec) return Text("Live rewind is already enabled (recording in progress)");
    if (Error e = h_.StartLiveRewind(slot)) return e;
    return Text(Sprintf("Live rewind enabled for slot %d", slot));
  }
  Result<Content> RewindBack(const Args& a) {
    const int slot = Slot();
    std::int64_t ms = a.Int("milliseconds");
    if (ms == 0) ms = 5000;
    auto rec = h_.IsRecording(slot);
    if (!rec) return rec.error();
    if (!*rec) return Text("Cannot rewind: Live rewind is not enabled. Use enable_live_rewind first.");
    if (ms < 0 || ms > 3600000) return Error("invalid duration: must be 1-3600000 ms");
    if (Error e = h_.Rewind(slot, static_cast<int>(ms))) return e;
    return Text(Sprintf("Rewinding %d milliseconds for slot %d", ms, slot));
  }
  Result<Content> StartFileRecording(const Args& a) {
    const int slot = Slot();
    const bool full = h_.FullCPURecording() || a.Bool("full_cpu");
    if (Error e = h_.StartFileRecording(slot, full)) return e;
    return Text(Sprintf("File recording started for slot %d (full CPU: %v)", slot, full));
  }
  Result<Content> StopRecording(const Args&) {
    const int slot = Slot();
    if (Error e = h_.StopRecording(slot)) return e;
    return Text(Sprintf("Recording stopped for slot %d", slot));
  }
  Result<Content> KeyEvent(const Args& a) {
    const std::int64_t key = a.Int("key"), action = a.Int("action");
    if (key != 13) {
      api::SyncWindowRequest r;
      r.KeyEvent = api::KeyRequest{key, 0, action, a.Int("modifiers")};
      if (!h_.Window().Put(std::move(r))) return Error("the window's request queue is full");
    } else if (action == 1) {
      const int slot = Slot();
      auto paste = h_.PasteBuffer(slot);
      if (!paste) return paste.error();
      if (Error e = h_.SetPasteBuffer(slot, *paste + U"\r")) return e;
    }
    return Text(Sprintf("Key event sent: key=%d action=%d", key, action));
  }
  Result<Content> Screenshot(const Args& a) {
    const std::string root = h_.ScreenshotRoot();
    auto path = api::PathBelow(a.Text("path"), root);
    if (!path) return Error("failed to save screenshot: " + path.error().message());
    auto png = h_.CaptureFrame(std::chrono::seconds(5));
    if (!png) return Error("failed to save screenshot: no frame drawn within 5 s");
    std::FILE* f = std::fopen(path->c_str(), "wb");
    if (f == nullptr) return Error("failed to save screenshot: cannot create " + *path);
    const bool ok = std::fwrite(png->data(), 1, png->size(), f) == png->size();
    if (std::fclose(f) != 0 || !ok) return Error("failed to save screenshot: cannot write " + *path);
    return Text("Screenshot saved to " + a.Text("path"));
  }
  Result<Content> TextScreen(const Args&) {
    auto layer = h_.TextLayer(Slot());
    if (!layer) return layer.error();
    if (!*layer) return Text("No active TEXT or TXT2 mode");
    std::string text = CollapseLineFeeds(**layer);
    if (text.empty()) return Text("TEXT or TXT2 layer active but no content available");
    return Text(text);
  }
  Result<Content> ReadMemory(const Args& a) {
    const std::int64_t address = a.Int("address");
    if (address < 0) return Error("invalid address: must not be negative");
    auto v = h_.Peek(Slot(), address);
    if (!v) return v.error();
    const int b = static_cast<int>(*v & 0xFF);
    return Text(Sprintf("Memory at $%04X: $%02X (%d)", address, b, b));
  }
  Result<Content> WriteMemory(const Args& a) {
    const std::int64_t address = a.Int("address"), value = a.Int("value");
    if (address < 0) return Error("invalid address: must not be negative");
    if (value < 0 || value > 255) return Error("invalid value: must be 0-255");
    if (Error e = h_.Poke(Slot(), address, static_cast<std::uint64_t>(value))) return e;
    return Text(Sprintf("Memory at $%04X set to $%02X (%d)", address, value, value));
  }
  Result<Content> WriteMemoryRange(const Args& a) {
    const std::int64_t address = a.Int("address");
    const auto values = a.Ints("values");
    if (address < 0 || address > 0xFFFF) return Error("invalid address: must be 0-65535");
    if (address + static_cast<std::int64_t>(values.size()) > 0x10000) return Error("memory range exceeds address space");
    for (std::size_t i = 0; i < values.size(); ++i)
      if (values[i] < 0 || values[i] > 255) return Error(Sprintf("invalid value at index %d: must be 0-255", i));
    const int slot = Slot();
    for (std::size_t i = 0; i < values.size(); ++i)
      if (Error e = h_.Poke(slot, address + static_cast<std::int64_t>(i), static_cast<std::uint64_t>(values[i]))) return e;
    return Text(Sprintf("Wrote %d bytes to memory starting at $%04X", values.size(), address));
  }
  Result<Content> SetSpeed(const Args& a) {
    const double speed = a.Number("speed");
    if (Error e = h_.SetSpeed(Slot(), speed)) return e;
    return Text(Sprintf("CPU speed set to %.2fx", speed));
  }
  Result<Content> TypeText(const Args& a) {
    const int slot = Slot();
    const auto start = std::chrono::steady_clock::now();
    for (;;) {
      auto paste = h_.PasteBuffer(slot);
      if (!paste) return paste.error();
      if (paste->empty() || std::chrono::steady_clock::now() - start >= std::chrono::seconds(30)) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(250));
    }
    const std::u32string chars = utils::DecodeUtf8(a.Text("text"));
    if (Error e = h_.SetPasteBuffer(slot, chars)) return e;
    std::int64_t delay = a.Int("delay");
    if (delay == 0) delay = 50;
    return Text(Sprintf("Typing %d characters with %dms delay between keystrokes", chars.size(), delay));
  }
  Result<Content> Assemble(const Args& a) {
    const std::string service = h_.AssemblerService();
    if (service.empty()) return Error("failed to call assembler API: no assembler service is set");
    auto answer = h_.Assemble(service, api::AssemblerRequestJSON(a.Text("code")));
    if (!answer) return Error("failed to call assembler API: " + answer.error().message());
    const int slot = Slot();
    const api::Assembled out = api::LoadAssembled(
        *answer, [&](int address, std::uint8_t b) { return h_.Poke(slot, address, b); });
    // Assembly errors are an ordinary answer; the route's other refusals
    // (no bytes, past $FFFF, into the I/O page) fail the call.
    if (out.status == 400) return Text(out.body);
    if (out.status != 200) return Error(out.body);
    const json summary = json::parse(out.body, nullptr, false);
    if (!summary.is_object()) return Error("failed to read response: " + out.body);
    std::string text = summary.value("message", "");
    if (summary.contains("hex")) {
      std::vector<std::string> hex = summary["hex"].get<std::vector<std::string>>();
      text += "\n\nHex bytes: " + utils::Join(hex, " ");
    }
    return Text(text);
  }
  Result<Content> ApplesoftRead(const Args&) {
    const int slot = Slot();
    auto lo = h_.Peek(slot, 0xAF), hi = h_.Peek(slot, 0xB0);
    if (!lo) return lo.error();
    if (!hi) return hi.error();
    const std::uint64_t end = (*lo & 0xFF) + 256 * (*hi & 0xFF);
    if (end < 0x802 || end - 0x802 > 0x7FFF) return Text("No Applesoft BASIC program in memory");
    Bytes image;
    for (std::uint64_t addr = 0x801; addr < end; ++addr) {
      auto v = h_.Peek(slot, static_cast<std::int64_t>(addr));
      if (!v) return v.error();
      image.push_back(static_cast<std::uint8_t>(*v & 0xFF));
    }
    return Text(tokenizer::ApplesoftDetoks(image));
  }
  Result<Content> ApplesoftWrite(const Args& a) {
    const Bytes image = tokenizer::ApplesoftTokenize(utils::Split(a.Text("code"), '\n'));
    if (image.size() > 0x7FFF) return Error(Sprintf("tokenized program too large (%d bytes)", image.size()));
    const int slot = Slot();
    std::vector<std::pair<std::int64_t, std::uint64_t>> writes{{0x67, 1}, {0x68, 8}};
    for (std::size_t i = 0; i < image.size(); ++i) writes.emplace_back(0x801 + static_cast<std::int64_t>(i), image[i]);
    const std::uint64_t end = 0x801 + image.size();
    for (std::int64_t at : {0x4A, 0x69, 0xAF, 0x6B, 0x6D}) {
      writes.emplace_back(at, end & 0xFF);
      writes.emplace_back(at + 1, end >> 8);
    }
    for (auto [at, v] : std::initializer_list<std::pair<std::int64_t, std::uint64_t>>{{0x6F, 0}, {0x70, 0x96}, {0x73, 0}, {0x74, 0x96}})
      writes.emplace_back(at, v);
    for (auto [at, v] : writes)
      if (Error e = h_.Poke(slot, at, v)) return e;
    return Text(Sprintf("Wrote %d bytes of tokenized BASIC to memory at $%04X", image.size(), 2049));
  }
  Result<Content> ListFiles(const Args& a) {
    std::string folder = a.Text("path");
    if (folder.empty()) folder = "/";
    auto list = h_.ListFolder(folder);
    if (!list) return Error(Sprintf("failed to read directory %s: %s", folder, list.error().message()));
    std::string out = Sprintf("Files in %s:\n\n", folder);
    if (folder != "/") out += "../  <parent directory>\n";
    if (!list->folders.empty()) {
      out += "Directories:\n";
      for (const FileEntry& d : list->folders) {
        if (d.name == "..") continue;
        out += Sprintf("  %s/%s\n", d.name, d.description.empty() ? "" : " - " + d.description);
      }
      out += "\n";
    }
    if (!list->files.empty()) {
      out += "Files:\n";
      for (const FileEntry& f : list->files) {
        std::string size;
        if (f.size > 1048576) {
          size = Sprintf("%.1fM", static_cast<double>(f.size) / 1048576.0);
        } else if (f.size <= 1024) {
          size = Sprintf("%d", f.size);
        } else {
          size = Sprintf("%.1fK", static_cast<double>(f.size) / 1024.0);
        }
        out += "  " + EntryName(f) + " (" + size + ")" + (f.description.empty() ? "" : " - " + f.description) + "\n";
      }
    }
    out += Sprintf("\nTotal: %d directories, %d files\n", list->folders.size(), list->files.size());
    return Text(out);
  }
  Result<Content> ReadFile(const Args& a);
  Result<Content> InsertDiskFile(const Args& a) {
    const std::int64_t drive = a.Int("drive");
    if (Error e = CheckDrive(drive)) return e;
    std::string path = a.Text("filepath");
    if (path.empty() || path[0] != '/') path = "/" + path;
    auto [folder, name] = SplitVirtual(path);
    auto list = h_.ListFolder(folder);
    if (!list) return Error(Sprintf("failed to access directory %s: %s", folder, list.error().message()));
    std::optional<std::pair<std::string, std::int64_t>> found;
    for (const FileEntry& f : list->files)
      if (!found && SameFold(EntryName(f), name)) found = {f.extension, f.size};
    for (const FileEntry& f : list->folders)
      if (!found && SameFold(f.name, name)) found = {Extension(name), 0};
    if (!found) return Error("file not found: " + path);
    const bool high = h_.HighCapacity(found->first, found->second);
    const int slot = Slot(), d = static_cast<int>(drive);
    if (!h_.InsertDiskPath(slot, d, high, path)) return Error("no drive answered");
    h_.MountImage(folder, name, d);
    return Text(Sprintf("Inserted %s into drive %d: %s", high ? "3.5\" disk / hard disk" : "5.25\" disk", drive, path));
  }
  Result<Content> LoadBasicProgram(const Args& a) {
    std::string path = a.Text("path");
    for (char c : path)
      if (c == '"' || static_cast<unsigned char>(c) < 32 || c == 127) return Error("invalid path: quotes and control characters are not allowed");
    if (path.empty() || path[0] != '/') path = "/" + path;
    auto [folder, name] = SplitVirtual(path);
    auto list = h_.ListFolder(folder);
    if (!list) return Error(Sprintf("failed to access directory %s: %s", folder, list.error().message()));
    const FileEntry* found = nullptr;
    for (const FileEntry& f : list->files)
      if (found == nullptr && SameFold(EntryName(f), name)) found = &f;
    if (found == nullptr) return Error("file not found: " + path);
    std::string dialect = a.Text("dialect");
    if (dialect.empty()) {
      const std::string ext = utils::AsciiLower(found->extension);
      dialect = h_.DialectOfExtension(ext);
      if (dialect.empty()) {
        if (ext == "a" || ext == "bas" || ext == "apl" || ext == "app") {
          dialect = "fp";
        } else if (ext == "i" || ext == "int") {
          dialect = "int";
        } else if (ext == "l" || ext == "lgo") {
          dialect = "logo";
        } else {
          return Error("unable to determine BASIC dialect for file extension: " + found->extension);
        }
      }
    }
    if (dialect != "fp" && dialect != "int" && dialect != "logo")
      return Error(Sprintf("invalid dialect: %s (must be fp, int, or logo)", dialect));
    const bool run = a.Bool("auto_run");
    api::LaunchRequest r;
    r.WorkingDir = folder;
    r.Dialect = dialect;
    r.RunCommand = Sprintf(run ? "run \"%s\"\r\n" : "load \"%s\"\r\n", path);
    h_.Launch(Slot(), r);
    return Text(Sprintf("%s %s program: %s", run ? "Loading and running" : "Loading", DialectName(dialect, false), path));
  }
  Result<Content> ReadInterpreterCode(const Args& a) {
    const int slot = Slot();
    auto title = h_.DialectTitle(slot);
    if (!title) return Error("no interpreter available");
    std::string dialect = a.Text("dialect");
    if (dialect.empty()) {
      if (title->empty()) return Error("no dialect active, please specify dialect parameter");
      auto code = DialectCode(*title);
      if (!code) return code.error();
      dialect = *code;
    }
    if (dialect == "fp" || dialect == "int") {
      auto listing = h_.ProgramListing(slot);
      if (!listing) return listing.error();
      if (!*listing) return Text("No program in memory");
      return Text((*listing)->empty() ? "No code in memory" : **listing);
    }
    if (dialect == "logo") {
      if (title->empty()) return Error("no dialect active, please specify a Logo slot");
      auto body = h_.LogoWorkspace(slot, a.Text("procedure"));
      if (!body) return body.error();
      return Text(body->empty() ? "No code in memory" : *body);
    }
    return Error("unsupported dialect: " + dialect);
  }
  Result<Content> WriteInterpreterCode(const Args& a) {
    const int slot = Slot();
    auto title = h_.DialectTitle(slot);
    if (!title) return Error("no interpreter available");
    std::string dialect = a.Text("dialect");
    if (dialect.empty()) {
      if (title->empty()) return Error("no dialect active, please specify dialect parameter");
      auto code = DialectCode(*title);
      if (!code) return code.error();
      dialect = *code;
    }
    if (title->empty()) return Error("no dialect active on this slot");
    if (dialect == "fp" && *title != "Applesoft" && *title != "Vastrel")
      return Error(Sprintf("current interpreter is %s, not Applesoft/Vastrel", *title));
    if (dialect == "int" && *title != "INTEGER") return Error(Sprintf("current interpreter is %s, not Integer BASIC", *title));
    if (dialect == "logo" && *title != "Logo") return Error(Sprintf("current interpreter is %s, not Logo", *title));
    const bool replace = a.Bool("replace");
    if (replace) {
      if (Error e = h_.NewProgram(slot)) return e;
    }
    const auto pieces = utils::Split(a.Text("code"), '\n');
    std::vector<std::string> lines;
    for (const std::string& p : pieces) {
      std::string t = utils::Trim(p);
      if (!t.empty()) lines.push_back(std::move(t));
    }
    if (Error e = h_.EnterLines(slot, lines)) return e;
    return Text(Sprintf("%s %s code (%d lines)", replace ? "Replaced" : "Appended to", DialectName(dialect, true), pieces.size()));
  }
  Result<Content> GraphicsScreen(const Args&) {
    auto frame = h_.UnifiedFrame(Slot());
    if (!frame) return frame.error();
    font::RGBAImage doubled(frame->Width, frame->Height * 2);
    const std::size_t row = static_cast<std::size_t>(frame->Width) * 4;
    for (int y = 0; y < doubled.Height; ++y)
      std::copy_n(frame->Pix.begin() + static_cast<std::ptrdiff_t>(row * static_cast<std::size_t>(y / 2)), row,
                  doubled.Pix.begin() + static_cast<std::ptrdiff_t>(row * static_cast<std::size_t>(y)));
    Content c;
    c.image = font::EncodePNG(doubled);
    if (c.image.empty()) return Error("failed to encode image: no bytes");
    c.mimeType = "image/png";
    c.meta["subject"] = "Apple II Video Screen";
    return c;
  }
  Result<Content> Joystick(const Args& a) {
    const std::int64_t controller = a.Int("controller"), x = a.Int("x"), y = a.Int("y");
    if (controller < 0 || controller > 1) return Error(Sprintf("invalid controller number: %d", controller));
    const std::string type = a.Text("type");
    const bool joystick = type == "joystick";
    if (!joystick && type != "paddle") return Error("unsupported controller type: " + type);
    int buttons = (a.Bool("button0") ? 0x80 : 0) | (a.Bool("button1") ? 0x40 : 0);
    if (joystick && a.Bool("button2")) buttons |= 0x20;
    const int slot = Slot(), c = static_cast<int>(controller);
    auto clamp = [](std::int64_t v, int lo, int hi) { return static_cast<int>(std::clamp<std::int64_t>(v, lo, hi)); };
    if (joystick) {
      // A joystick's two axes are the controller's pair of paddles.
      h_.SetPaddle(slot, 2 * c, clamp(x, -127, 127) + 128);
      h_.SetPaddle(slot, 2 * c + 1, clamp(y, -127, 127) + 128);
      h_.SetButton(slot, 0, buttons & 0x80);
      h_.SetButton(slot, 1, buttons & 0x40);
      h_.SetButton(slot, 2, buttons & 0x20);
      if (c == 0 && h_.IsSpectrum(slot)) {
        // The Kempston lines: right, left, down, up, fire.
        int k = 0;
        if (x > 0) k |= 0x01;
        if (x < 0) k |= 0x02;
        if (y > 0) k |= 0x04;
        if (y < 0) k |= 0x08;
        if (buttons & 0x80) k |= 0x10;
        h_.SetKempston(slot, k);
      }
    } else {
      h_.SetPaddle(slot, c, clamp(x, 0, 255));
      // A paddle's own push button is the paddle's number.
      h_.SetButton(slot, c, buttons & 0x80);
    }
    if (joystick) return Text(Sprintf("Joystick %d: X=%d Y=%d Buttons=%02X", controller, x, y, buttons));
    return Text(Sprintf("Paddle %d: Position=%d Buttons=%02X", controller, x, buttons));
  }
  Result<Content> GameState(const Args& a) {
    const std::string game = a.Text("game");
    if (game != "mspacman") return Text(Sprintf("Game state for '%s' not implemented", game));
    const int slot = Slot();
    Error failed;
    auto w = [&](std::int64_t at) -> std::int64_t {
      auto v = h_.Peek(slot, at);
      if (!v) {
        failed = v.error();
        return 0;
      }
      return static_cast<std::int64_t>(*v);
    };
    const std::int64_t lives = w(0x4E14);
    json j = {{"game_active", lives >= 1 && lives <= 9},
              {"level", w(0x4E13)},
              {"lives", lives},
              {"score", (w(0x4E00) << 16) | (w(0x4E01) << 8) | w(0x4E02)}};
    if (a.Bool("detailed")) {
      j["pac_position"] = {{"x", w(0x4D30)}, {"y", w(0x4D31)}};
      json ghosts = json::array();
      for (int i = 0; i < 4; ++i)
        ghosts.push_back({{"state", w(0x4D82 + 8 * i)}, {"x", w(0x4D80 + 8 * i)}, {"y", w(0x4D81 + 8 * i)}});
      j["ghosts"] = ghosts;
    }
    if (failed) return failed;
    return Text(Pretty(j));
  }
  Result<Content> GraphicsData(const Args& a);

  Result<Content> CPUControl(const Args& a) {
    auto d = Debugger();
    if (!d) return d.error();
    const std::string action = a.Text("action");
    if (action == "step") {
      (*d)->StepCPU();
      return Text("CPU stepped one instruction");
    }
    if (action == "pause") {
      (*d)->PauseCPU();
      return Text("CPU paused");
    }
    if (action == "continue") {
      (*d)->ContinueCPU();
      return Text("CPU resumed");
    }
    if (action == "step-out") {
      (*d)->ContinueCPUOut();
      return Text("CPU stepped out");
    }
    if (action == "step-over") {
      (*d)->StepCPUOver();
      return Text("CPU stepped over");
    }
    return Error("unknown action: " + action);
  }
  Result<Content> BreakpointAdd(const Args& a) {
    auto d = Debugger();
    if (!d) return d.error();
    const auto address = a.MaybeInt("address");
    if (!address) return Error("address is required for breakpoint");
    debugger::CPUBreakpoint bp;
    const std::string type = a.Text("type");
    std::string reply;
    if (type.empty() || type == "address") {
      bp.ValuePC = *address;
      reply = Sprintf("Breakpoint added at $%04X", *address);
    } else if (type == "memory-read") {
      bp.ReadAddress = *address;
      reply = Sprintf("Read breakpoint added at $%04X", *address);
    } else if (type == "memory-write") {
      bp.WriteAddress = *address;
      reply = Sprintf("Write breakpoint added at $%04X", *address);
    } else {
      return Error("unsupported breakpoint type: " + type);
    }
    const std::string condition = a.Text("condition");
    if (!condition.empty() && !bp.ParseArg(condition)) return Error("invalid breakpoint condition: " + condition);
    (*d)->UpdateBreakpoints([&](std::vector<debugger::CPUBreakpoint>& list) { list.push_back(bp); });
    return Text(reply);
  }
  Result<Content> BreakpointRemove(const Args& a) {
    auto d = Debugger();
    if (!d) return d.error();
    const std::int64_t index = a.Int("index");
    (*d)->UpdateBreakpoints([&](std::vector<debugger::CPUBreakpoint>& list) {
      if (index >= 0 && index < static_cast<std::int64_t>(list.size())) list.erase(list.begin() + index);
    });
    return Text(Sprintf("Breakpoint %d removed", index));
  }
  Result<Content> BreakpointList(const Args&) {
    auto d = Debugger();
    if (!d) return d.error();
    const auto list = (*d)->Breakpoints();
    std::string out = Sprintf("Total breakpoints: %d\n", list.size());
    for (std::size_t i = 0; i < list.size(); ++i)
      out += Sprintf("[%d] %s - %s\n", i, list[i].String(), list[i].Disabled ? "disabled" : "enabled");
    return Text(out);
  }
  Result<Content> DebugMemoryRead(const Args& a) {
    auto d = Debugger();
    if (!d) return d.error();
    const std::int64_t address = a.Int("address");
    const std::int64_t count = std::clamp<std::int64_t>(a.Int("count"), 0, 65536);
    const Bytes bytes = count > 0 ? (*d)->ReadBlob(address, count) : Bytes{};
    std::string out = Sprintf("Memory at $%04X:\n", address);
    for (std::size_t off = 0; off < bytes.size(); off += 16) {
      const std::size_t n = std::min<std::size_t>(16, bytes.size() - off);
      out += Sprintf("%04X: ", address + static_cast<std::int64_t>(off));
      for (std::size_t i = 0; i < n; ++i) out += Sprintf("%02X ", bytes[off + i]);
      out += " |";
      for (std::size_t i = 0; i < n; ++i) {
        const std::uint8_t b = bytes[off + i];
        out.push_back(b >= 32 && b <= 126 ? static_cast<char>(b) : '.');
      }
      out += "|\n";
    }
    return Text(out);
  }
  Result<Content> DebugMemoryWrite(const Args& a) {
    auto d = Debugger();
    if (!d) return d.error();
    const auto data = a.Ints("data");
    for (std::size_t i = 0; i < data.size(); ++i)
      if (data[i] < 0 || data[i] > 255) return Error(Sprintf("invalid byte value at index %d: %d", i, data[i]));
    const std::int64_t address = a.Int("address");
    Bytes bytes(data.begin(), data.end());
    if (!bytes.empty()) (*d)->WriteBlob(address, bytes);
    return Text(Sprintf("Wrote %d bytes to memory at $%04X", bytes.size(), address));
  }
  Result<Content> RegisterGet(const Args&) {
    auto d = Debugger();
    if (!d) return d.error();
    Registers6502 r;
    if (auto s = (*d)->CPUStateNow()) {
      r = {s->A & 0xFF, s->X & 0xFF, s->Y & 0xFF, s->SP & 0xFF, s->PC & 0xFFFF, s->P & 0xFF};
    } else {
      auto read = h_.Registers((*d)->GetSlot());
      if (!read) return read.error();
      r = *read;
    }
    std::string out = Sprintf("CPU Registers:\nA: $%02X (%d)\nX: $%02X (%d)\nY: $%02X (%d)\nSP: $%02X\nPC: $%04X\nP: $%02X (", r.A,
                              r.A, r.X, r.X, r.Y, r.Y, r.SP, r.PC, r.P);
    const char* names[8] = {"N", "V", "-", "B", "D", "I", "Z", "C"};
    for (int bit = 7; bit >= 0; --bit) out += Sprintf("%s%s:%d", bit == 7 ? "" : " ", names[7 - bit], (r.P >> bit) & 1);
    return Text(out + ")");
  }
  Result<Content> RegisterSet(const Args& a) {
    auto d = Debugger();
    if (!d) return d.error();
    const std::string reg = a.Text("register");
    const std::int64_t value = a.Int("value");
    (*d)->SetVal("6502." + reg, value);
    std::string upper = reg;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return Text(Sprintf("Register %s set to $%02X (%d)", upper, value, value));
  }
  Result<Content> InstructionTrace(const Args& a) {
    auto d = Debugger();
    if (!d) return d.error();
    std::int64_t b = std::clamp<std::int64_t>(a.Int("backlog"), 0, 1000), l = std::clamp<std::int64_t>(a.Int("lookahead"), 0, 1000);
    if (b == 0) b = 10;
    if (l == 0) l = 10;
    auto entries = (*d)->GetInstructionTrace(b, l);
    if (!entries || entries->empty()) return Error("failed to get instruction trace");
    std::string out = Sprintf("CPU Instruction Trace (-%d/+%d):\n", b, l);
    out += "Address  Bytes       Instruction\n-------  ----------  -----------\n";
    for (std::size_t i = 0; i < entries->size(); ++i) {
      const auto& e = (*entries)[i];
      out += Sprintf("%s$%04X   %-11s %s%s\n", static_cast<std::int64_t>(i) == b ? "> " : "  ", e.Address, ByteColumn(e.Bytes),
                     e.Instruction, e.Historic ? " [H]" : "");
    }
    return Text(out);
  }
  Result<Content> Disassemble(const Args& a) {
    std::int64_t c = a.Int("count"), at = a.Int("address");
    if (c == 0) c = 20;
    c = std::min<std::int64_t>(c, 65536);
    std::string out = Sprintf("Disassembly starting at $%04X:\n", at);
    out += "Address  Bytes       Instruction\n-------  ----------  -----------\n";
    const int slot = Slot();
    while (c >= 1 && at >= 0 && at <= 0xFFFF) {
      auto ins = h_.Decode(slot, at);
      if (!ins) return ins.error();
      std::vector<int> bytes(ins->bytes.begin(), ins->bytes.end());
      out += Sprintf("$%04X   %-11s %s", at, ByteColumn(bytes), ins->text);
      if (ins->cycles > 0) out += Sprintf(" ; %d cycles", ins->cycles);
      out += "\n";
      at += std::max<std::int64_t>(1, static_cast<std::int64_t>(ins->bytes.size()));
      --c;
    }
    return Text(out);
  }

  ToolHost& h_;
};

Result<Content> Tools::ReadFile(const Args& a) {
  const std::string path = a.Text("path");
  std::string folder, name;
  if (!path.empty() && path[0] == '/') {
    const auto parts = utils::Split(path.substr(1), '/');
    if (parts.size() > 1) {
      folder = "/";
      for (std::size_t i = 0; i + 1 < parts.size(); ++i) folder += (i ? "/" : "") + parts[i];
      name = parts.back();
    } else {
      folder = "/";
      name = parts.empty() ? "" : parts[0];
    }
  } else {
    const auto slash = path.rfind('/');
    name = slash == std::string::npos ? path : path.substr(slash + 1);
    folder = slash == std::string::npos ? "" : path.substr(0, slash);
  }
  while (!folder.empty() && folder.front() == '/') folder.erase(0, 1);
  while (!folder.empty() && folder.back() == '/') folder.pop_back();
  auto content = h_.ReadFile(folder, name, kFileLimit);
  if (!content) return Error(Sprintf("failed to read file %s: %s", path, content.error().message()));
  static const std::vector<std::string> kTextExtensions{"txt", "bas", "lst", "asm", "s", "cfg", "ini", "md", "log", "bat", "sh"};
  const std::string ext = utils::AsciiLower(Extension(name));
  const std::size_t size = content->size();
  const bool text = std::find(kTextExtensions.begin(), kTextExtensions.end(), ext) != kTextExtensions.end();
  if (!text && size >= 8192)
    return Text(Sprintf("File: %s\nSize: %d bytes\nType: Binary (too large to display)\n", path, size) +
                "\nFile read successfully but content is too large to display in MCP response.");
  const std::string raw(content->begin(), content->end());
  bool binary = false;
  for (char32_t c : utils::DecodeUtf8(raw))
    if (c < 32 && c != 9 && c != 10 && c != 13) binary = true;
  if (!binary) return Text(Sprintf("File: %s\nSize: %d bytes\n\n%s", path, size, raw));
  std::string out = Sprintf("File: %s\nSize: %d bytes\nType: Binary\n\n", path, size) + "Hex dump (first 256 bytes):\n";
  const std::size_t shown = std::min<std::size_t>(size, 256);
  for (std::size_t off = 0; off < shown; off += 16) {
    const std::size_t n = std::min<std::size_t>(16, shown - off);
    out += Sprintf("%04X: ", off);
    for (std::size_t i = 0; i < 16; ++i) out += i < n ? Sprintf("%02X ", (*content)[off + i]) : "   ";
    out += " |";
    for (std::size_t i = 0; i < n; ++i) {
      const std::uint8_t b = (*content)[off + i];
      out.push_back(b >= 32 && b <= 126 ? static_cast<char>(b) : '.');
    }
    out += "|\n";
  }
  if (size > 256) out += Sprintf("\n... (%d more bytes)", size - 256);
  return Text(out);
}

Result<Content> Tools::GraphicsData(const Args& a) {
  const int slot = Slot();
  auto mode = h_.VideoMode(slot);
  if (!mode) return mode.error();
  if (*mode == "TEXT") return Text("No graphics mode active - currently in TEXT mode");
  const PixelMode* m = nullptr;
  for (const PixelMode& each : kPixelModes)
    if (*mode == each.id) m = &each;
  if (m == nullptr) return Text(Sprintf("Graphics mode '%s' not yet supported", *mode));
  std::int64_t x = a.Int("x"), y = a.Int("y"), w = a.Int("w"), h = a.Int("h");
  if (w == 0) w = m->width - x;
  if (h == 0) h = m->height - y;
  x = std::max<std::int64_t>(x, 0);
  y = std::max<std::int64_t>(y, 0);
  if (x >= m->width) return Error(Sprintf("x coordinate %d is outside screen bounds (0-%d)", x, m->width - 1));
  if (y >= m->height) return Error(Sprintf("y coordinate %d is outside screen bounds (0-%d)", y, m->height - 1));
  w = std::clamp<std::int64_t>(w, 0, m->width - x);
  h = std::clamp<std::int64_t>(h, 0, m->height - y);
  std::vector<int> pixels;
  if (w > 0 && h > 0) {
    auto read = h_.Pixels(slot, m->id, static_cast<int>(x), static_cast<int>(y), static_cast<int>(w), static_cast<int>(h));
    if (!read) return read.error();
    pixels = std::move(*read);
  }
  json palette = json::array();
  const Colour* colours = m->eight ? kPalette8 : kPalette16;
  for (int i = 0; i < (m->eight ? 8 : 16); ++i)
    palette.push_back({{"index", i}, {"name", colours[i].name}, {"rgb", {colours[i].r, colours[i].g, colours[i].b}}});
  json out = {{"fullHeight", m->height}, {"fullWidth", m->width}, {"height", h},      {"mode", m->id},
              {"page", m->page},         {"palette", palette},    {"pixels", pixels.empty() ? json(nullptr) : json(pixels)},
              {"width", w},              {"x", x},                {"y", y}};
  return Text(Pretty(out));
}

Result<Content> Tools::EmulatorState(const Args&) {
  const int slot = Slot();
  auto state = h_.State(slot);
  std::string status = "Unknown";
  bool running = false, z80 = false;
  if (state) {
    switch (state->first) {
      case 1: status = "BASIC Running"; break;
      case 2: status = "BASIC Direct Mode"; break;
      case 3: status = "Stopped"; break;
      case 6: status = "Paused"; break;
      case 7: status = "Input"; break;
      case 8: status = "Break"; break;
      case 9: status = "Running (6502)"; running = true; break;
      case 10: status = "Running Interactive (6502)"; running = true; break;
      case 14: status = "Running (Z80)"; running = z80 = true; break;
      case 15: status = "Running Interactive (Z80)"; running = z80 = true; break;
      default: status = "State: " + state->second;
    }
  }
  std::string report = "=== Emulator State ===\n\n";
  std::string machine = h_.Profile(slot);
  if (auto dot = machine.rfind('.'); dot != std::string::npos) machine.erase(dot);
  report += "Machine: " + machine + "\nCPU Status: " + status + "\n";
  json cpu;
  if (z80) {
    auto regs = h_.RegistersOfZ80(slot);
    if (regs && *regs) {
      const RegistersZ80& r = **regs;
      auto pair = [](std::int64_t hi, std::int64_t lo) { return hi * 256 + lo; };
      cpu = {{"architecture", "Z80"},
             {"flags", {{"C", r.F & 1}, {"H", (r.F >> 4) & 1}, {"N", (r.F >> 1) & 1}, {"P", (r.F >> 2) & 1}, {"S", (r.F >> 7) & 1}, {"Z", (r.F >> 6) & 1}}},
             {"pc_decimal", r.PC},
             {"program_counter", Sprintf("$%04X", r.PC)},
             {"registers",
              {{"A", Sprintf("$%02X", r.A)}, {"A'", Sprintf("$%02X", r.A2)}, {"BC", Sprintf("$%04X", pair(r.B, r.C))},
               {"BC'", Sprintf("$%04X", pair(r.B2, r.C2))}, {"DE", Sprintf("$%04X", pair(r.D, r.E))},
               {"DE'", Sprintf("$%04X", pair(r.D2, r.E2))}, {"F", Sprintf("$%02X", r.F)}, {"F'", Sprintf("$%02X", r.F2)},
               {"HL", Sprintf("$%04X", pair(r.H, r.L))}, {"HL'", Sprintf("$%04X", pair(r.H2, r.L2))}, {"IX", Sprintf("$%04X", r.IX)},
               {"IY", Sprintf("$%04X", r.IY)}, {"PC", Sprintf("$%04X", r.PC)}, {"SP", Sprintf("$%04X", r.SP)}}},
             {"running", running},
             {"state", status}};
      report += Sprintf("Architecture: Z80\nProgram Counter: $%04X (%d)\n", r.PC, r.PC);
      report += Sprintf("Main Registers: A=$%02X F=$%02X BC=$%04X DE=$%04X HL=$%04X\n", r.A, r.F, pair(r.B, r.C), pair(r.D, r.E), pair(r.H, r.L));
      report += Sprintf("Index Registers: IX=$%04X IY=$%04X SP=$%04X\n", r.IX, r.IY, r.SP);
      report += Sprintf("Alternate Set: A'=$%02X F'=$%02X BC'=$%04X DE'=$%04X HL'=$%04X\n", r.A2, r.F2, pair(r.B2, r.C2),
                        pair(r.D2, r.E2), pair(r.H2, r.L2));
      report += Sprintf("Flags: S=%d Z=%d H=%d P=%d N=%d C=%d\n\n", (r.F >> 7) & 1, (r.F >> 6) & 1, (r.F >> 4) & 1, (r.F >> 2) & 1,
                        (r.F >> 1) & 1, r.F & 1);
    } else {
      cpu = {{"architecture", "Z80"}, {"error", "Z80 CPU state not available"}, {"running", running}, {"state", status}};
      report += "Z80 CPU state not available\n\n";
    }
  } else {
    auto regs = h_.Registers(slot);
    if (regs) {
      const Registers6502& r = *regs;
      auto bit = [&](int b) { return (r.P >> b) & 1; };
      cpu = {{"architecture", "6502"},
             {"flags", {{"B", bit(4)}, {"C", bit(0)}, {"D", bit(3)}, {"I", bit(2)}, {"N", bit(7)}, {"V", bit(6)}, {"Z", bit(1)}}},
             {"pc_decimal", r.PC},
             {"program_counter", Sprintf("$%04X", r.PC)},
             {"registers", {{"A", Sprintf("$%02X", r.A)}, {"P", Sprintf("$%02X", r.P)}, {"SP", Sprintf("$%02X", r.SP)},
                            {"X", Sprintf("$%02X", r.X)}, {"Y", Sprintf("$%02X", r.Y)}}},
             {"running", running},
             {"state", status}};
      report += Sprintf("Architecture: 6502\nProgram Counter: $%04X (%d)\n", r.PC, r.PC);
      report += Sprintf("Registers: A=$%02X X=$%02X Y=$%02X SP=$%02X P=$%02X\n", r.A, r.X, r.Y, r.SP, r.P);
      report += Sprintf("Flags: N=%d V=%d B=%d D=%d I=%d Z=%d C=%d\n\n", bit(7), bit(6), bit(4), bit(3), bit(2), bit(1), bit(0));
    } else {
      // No machine yet: no processor to read.
      cpu = {{"architecture", "6502"}, {"error", regs.error().message()}, {"running", running}, {"state", status}};
      report += "CPU state not available: " + regs.error().message() + "\n\n";
    }
  }
  auto mode = h_.VideoMode(slot);
  const std::string modeID = mode ? *mode : "TEXT";
  report += Sprintf("Video Mode: %s (%s)\n\n", modeID, VideoDescription(modeID));
  const auto disks = DiskEntries(h_.Disks(slot));
  json diskList = nullptr;
  if (disks.empty()) {
    report += "No disks mounted\n\n";
  } else {
    report += "Mounted Disks:\n";
    for (const DiskEntry& d : disks) {
      report += Sprintf("  Drive %d: %s (%s)\n", d.drive, d.path, d.typeShort);
      diskList.push_back({{"drive", d.drive}, {"path", d.path}, {"type", d.typeShort}, {"write_protect", d.protect}});
    }
    report += "\n";
  }
  json out = {{"cpu", cpu}, {"disks", diskList}, {"machine", machine}, {"slot", slot},
              {"video", {{"description", VideoDescription(modeID)}, {"mode", modeID}}}};
  if (auto layer = h_.TextLayer(slot); layer && *layer) {
    std::string text = CollapseLineFeeds(**layer);
    if (text.empty()) text = "(Text screen not available)";
    out["text_screen"] = text;
    report += "Text Screen Content:\n-------------------\n" + text + "\n-------------------\n\n";
  }
  return Text(report + "JSON representation:\n" + Pretty(out));
}

std::vector<Tool> Tools::Build(const std::shared_ptr<Tools>& self) {
  auto on = [&self](Result<Content> (Tools::*f)(const Args&)) {
    return [t = self, f](const Args& a) { return ((*t).*f)(a); };
  };
  const std::string address = "description:Memory address,minimum:0,maximum:65535";
  return {
      {"reboot", "Reboot the emulator", {}, on(&Tools::Reboot)},
      {"pause", "Pause or unpause the emulator", {}, on(&Tools::Pause)},
      {"break", "Send a break signal (Ctrl+C) to the emulator", {}, on(&Tools::Break)},
      {"insert_disk", "Insert a disk into a drive", {Int("drive", kDrive), Str("filename", "description:Path to disk image file")}, on(&Tools::InsertDisk)},
      {"eject_disk", "Eject a disk from a drive", {Int("drive", kDrive)}, on(&Tools::EjectDisk)},
      {"get_mounted_disks", "Get information about currently mounted disks", {}, on(&Tools::MountedDisks)},
      {"emulator_state", "Get comprehensive emulator state including CPU status, video mode, text screen, and disk information", {}, on(&Tools::EmulatorState)},
      {"enable_live_rewind", "Enable live rewind functionality by starting video recording", {}, on(&Tools::EnableLiveRewind)},
      {"rewind_back", "Rewind the emulator by specified milliseconds (default: 5000ms)",
       {Int("milliseconds", "description:Number of milliseconds to rewind (default: 5000),minimum:100,maximum:60000", true)}, on(&Tools::RewindBack)},
      {"start_file_recording", "Start recording emulator output to a file",
       {Bool("full_cpu", "description:Enable full CPU recording (default: uses global setting)")}, on(&Tools::StartFileRecording)},
      {"stop_recording", "Stop any active recording (file or live rewind)", {}, on(&Tools::StopRecording)},
      {"key_event", "Send a keyboard event to the emulator",
       {Int("key", "description:Key code"), Int("action", "description:Action (0=release; 1=press; 2=repeat)"), Int("modifiers", "description:Modifier keys", true)},
       on(&Tools::KeyEvent)},
      {"screenshot", "Take a screenshot of the emulator", {Str("path", "description:Path to save screenshot")}, on(&Tools::Screenshot)},
      {"get_text_screen", "Get the current text screen contents", {}, on(&Tools::TextScreen)},
      {"read_memory", "Read a byte from memory", {Int("address", address)}, on(&Tools::ReadMemory)},
      {"write_memory", "Write a byte to memory", {Int("address", address), Int("value", "description:Value to write,minimum:0,maximum:255")}, on(&Tools::WriteMemory)},
      {"write_memory_range", "Write multiple bytes to memory starting at a given address",
       {Int("address", "description:Starting memory address,minimum:0,maximum:65535"), Ints("values", "description:Array of values to write (each 0-255)")},
       on(&Tools::WriteMemoryRange)},
      {"set_cpu_speed", "Set CPU speed multiplier",
       {{"speed", Type::kNumber, false, "description:Speed multiplier (0.25 to 4.0),minimum:0.25,maximum:4.0"}}, on(&Tools::SetSpeed)},
      {"type_text", "Type text into the emulator with configurable delay between keystrokes",
       {Str("text", "description:Text to type"),
        Int("delay", "description:Delay between keystrokes in milliseconds (default: 50),minimum:10,maximum:1000", true)},
       on(&Tools::TypeText)},
      {"assemble", "Assemble 6502 assembly code and write it to emulator memory", {Str("code", "description:6502 assembly code to assemble")}, on(&Tools::Assemble)},
      {"applesoft_read", "Read and detokenize the Applesoft BASIC program currently in memory", {}, on(&Tools::ApplesoftRead)},
      {"applesoft_write", "Write an Applesoft BASIC program to memory (tokenizes the source code)",
       {Str("code", "description:Applesoft BASIC source code to tokenize and write to memory")}, on(&Tools::ApplesoftWrite)},
      {"list_files", "List files and directories from the Ambrel virtual file system",
       {Str("path", "description:Path to list files from (default: /)", true)}, on(&Tools::ListFiles)},
      {"read_file", "Read a file from the Ambrel virtual file system", {Str("path", "description:Path to the file to read")}, on(&Tools::ReadFile)},
      {"insert_disk_file", "Insert a disk image file from the virtual file system into a drive",
       {Int("drive", kDrive), Str("filepath", "description:Path to disk image file in the virtual file system")}, on(&Tools::InsertDiskFile)},
      {"load_basic_program", "Load and optionally run a BASIC program (Applesoft, Integer BASIC, or Logo)",
       {Str("path", "description:Path to BASIC program file in the virtual file system,required"),
        Str("dialect",
            "description:BASIC dialect (fp for Applesoft, int for Integer, logo for Logo). Auto-detected if not specified,enum:[fp,int,logo]",
            true),
        Bool("auto_run", "description:Whether to run the program immediately after loading,default:true")},
       on(&Tools::LoadBasicProgram)},
      {"read_interpreter_code", "Read the current code from an interpreter (Applesoft/Vastrel, Integer BASIC, or Logo)",
       {Str("dialect", kDialectRead, true), Str("procedure", "description:Logo procedure name to read (Logo only)", true)},
       on(&Tools::ReadInterpreterCode)},
      {"write_interpreter_code", "Write code to an interpreter (Applesoft/Vastrel, Integer BASIC, or Logo)",
       {Str("code", "description:The code to write to the interpreter,required"), Str("dialect", kDialectWrite, true),
        Bool("replace", "description:Whether to replace existing code (true) or append (false),default:true")},
       on(&Tools::WriteInterpreterCode)},
      {"get_graphics_screen", "Capture the current graphics screen as image/png", {}, on(&Tools::GraphicsScreen)},
      {"joystick_event", "Send joystick or paddle controller events to the emulator",
       {Int("controller", "description:Controller number (0 or 1),minimum:0,maximum:1,default:0", true),
        Str("type", "description:Controller type,enum:[joystick,paddle],default:joystick", true),
        Int("x", "description:X position (-127 to 127 for joystick; 0-255 for paddle),minimum:-127,maximum:255", true),
        Int("y", "description:Y position (-127 to 127 for joystick only),minimum:-127,maximum:127", true),
        Bool("button0", "description:Button 0 state"), Bool("button1", "description:Button 1 state"),
        Bool("button2", "description:Button 2 state (joystick only)")},
       on(&Tools::Joystick)},
      {"get_game_state", "Get structured game state for known games (score, lives, level, etc.)",
       {Str("game", "description:Game identifier (e.g. mspacman),enum:[mspacman,pacman,donkeykong,custom]"),
        Bool("detailed", "description:Include detailed game-specific data")},
       on(&Tools::GameState)},
      {"get_current_graphics_data", "Get the current graphics mode data including pixel color indices and palette",
       {Int("x", "description:X coordinate of rectangle (default: 0),minimum:0", true),
        Int("y", "description:Y coordinate of rectangle (default: 0),minimum:0", true),
        Int("w", "description:Width of rectangle (default: full width),minimum:1", true),
        Int("h", "description:Height of rectangle (default: full height),minimum:1", true)},
       on(&Tools::GraphicsData)},
      {"debug_cpu_control", "Control CPU execution (pause, continue, step, step-over, step-out)",
       {Str("action", "description:CPU control action (pause/continue/step/step-over/step-out),enum:[pause,continue,step,step-over,step-out]")},
       on(&Tools::CPUControl)},
      {"debug_breakpoint_add", "Add a breakpoint at a specific address",
       {{"address", Type::kOptionalInteger, true, "description:Breakpoint address (PC)"},
        Str("type", "description:Breakpoint type,enum:[address,register,memory-read,memory-write]", true),
        Str("condition", "description:Breakpoint condition expression", true)},
       on(&Tools::BreakpointAdd)},
      {"debug_breakpoint_remove", "Remove a breakpoint by index", {Int("index", "description:Breakpoint index to remove")}, on(&Tools::BreakpointRemove)},
      {"debug_breakpoint_list", "List all breakpoints", {}, on(&Tools::BreakpointList)},
      {"debug_memory_read", "Read bytes from memory",
       {Int("address", "description:Memory address to read from,minimum:0,maximum:65535"),
        Int("count", "description:Number of bytes to read,minimum:1,maximum:256")},
       on(&Tools::DebugMemoryRead)},
      {"debug_memory_write", "Write bytes to memory",
       {Int("address", "description:Memory address to write to,minimum:0,maximum:65535"), Ints("data", "description:Bytes to write (each 0-255)")},
       on(&Tools::DebugMemoryWrite)},
      {"debug_register_get", "Get CPU register values", {}, on(&Tools::RegisterGet)},
      {"debug_register_set", "Set CPU register value",
       {Str("register", "description:Register name (a/x/y/sp/pc/p),enum:[a,x,y,sp,pc,p]"), Int("value", "description:Value to set,minimum:0,maximum:65535")},
       on(&Tools::RegisterSet)},
      {"debug_instruction_trace", "Get CPU instruction trace showing previous and upcoming instructions",
       {Int("backlog", "description:Number of previous instructions to show (default: 10),minimum:0,maximum:100", true),
        Int("lookahead", "description:Number of future instructions to show (default: 10),minimum:0,maximum:100", true)},
       on(&Tools::InstructionTrace)},
      {"disassemble", "Disassemble 6502 machine code from memory using CPU instruction decode logic",
       {Int("address", "description:Starting memory address to disassemble from,minimum:0,maximum:65535"),
        Int("count", "description:Number of instructions to disassemble (default: 20),minimum:1,maximum:100", true)},
       on(&Tools::Disassemble)},
  };
}

}  // namespace

std::vector<Tool> BuildTools(ToolHost& host) {
  return Tools::Build(std::make_shared<Tools>(host));
}

Server NewServer(ToolHost& host) { return Server("Ambrel", "1.0.0", BuildTools(host)); }

}  // namespace ambrel::mcp
