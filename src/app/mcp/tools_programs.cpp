// The MCP tools on programs and files: the assembler, the interpreters' code
// and the virtual file system.
#include "app/mcp/tools_set.h"

namespace ambrel::mcp::toolset {

// Sends the source to the remote assembler and loads the answer into the selected slot.
// LoadAssembled interprets the answer and hands out bytes one at a time; they are collected here
// first.
Result<Content> Tools::Assemble(const Args& a) {
  const std::string service = h_.AssemblerService();
  if (service.empty()) return Error("failed to call assembler API: no assembler service is set");
  auto answer = h_.Assemble(service, controlapi::AssemblerRequestJSON(a.Text("code")));
  if (!answer) return Error("failed to call assembler API: " + answer.error().message());
  std::vector<MemoryWrite> writes;
  // The callback only records each byte and reports success. Poking them together afterwards puts
  // the code in place between two steps of the machine, so the processor cannot run a half-loaded
  // routine.
  const controlapi::Assembled out = controlapi::LoadAssembled(*answer, [&](int address, std::uint8_t b) {
    writes.push_back({address, b});
    return Error();
  });
  if (!writes.empty())
    if (Error e = h_.Poke(Slot(), writes)) return e;
  // Assembly errors are an ordinary answer; the route's other refusals
  // (no bytes, past $FFFF, into the I/O page) fail the call.
  if (out.status == 400) return Text(out.body);
  if (out.status != 200) return Error(out.body);
  // Parsed with exceptions switched off: malformed JSON gives a discarded value, which is not an
  // object and so ends in the error below.
  const json summary = json::parse(out.body, nullptr, false);
  if (!summary.is_object()) return Error("failed to read response: " + out.body);
  std::string text = summary.value("message", "");
  if (summary.contains("hex")) {
    std::vector<std::string> hex = summary["hex"].get<std::vector<std::string>>();
    text += "\n\nHex bytes: " + utils::Join(hex, " ");
  }
  return Text(text);
}

// Rebuilds the listing from the tokenized program in memory, the reverse of ApplesoftWrite. It
// finds the end through the pointer at $AF/$B0 and assumes the usual start at $0801.
Result<Content> Tools::ApplesoftRead(const Args&) {
  const int slot = Slot();
  auto lo = h_.Peek(slot, 0xAF), hi = h_.Peek(slot, 0xB0);
  if (!lo) return lo.error();
  if (!hi) return hi.error();
  // The pointer is stored low byte first and names the address after the program: $10 in $AF and
  // $08 in $B0 give $0810, so the 15 bytes from $0801 to $080F are read. Cells can be wider than a
  // byte, hence the masks.
  const std::uint64_t end = (*lo & 0xFF) + 256 * (*hi & 0xFF);
  // An end below $0802 leaves no room for a program. That test has to come first, because the
  // subtraction is unsigned and would wrap to a huge number. The second test rejects ends above
  // $8801, which suggest a pointer that was not set up.
  if (end < 0x802 || end - 0x802 > 0x7FFF) return Text("No Applesoft BASIC program in memory");
  Bytes image;
  for (std::uint64_t addr = 0x801; addr < end; ++addr) {
    auto v = h_.Peek(slot, static_cast<std::int64_t>(addr));
    if (!v) return v.error();
    image.push_back(static_cast<std::uint8_t>(*v & 0xFF));
  }
  return Text(tokenizer::ApplesoftDetoks(image));
}

// Tokenizes the source and writes the program together with the zero-page pointers BASIC finds it
// by. All of it goes into one Poke, so the interpreter cannot run between a new program and its
// old pointers.
Result<Content> Tools::ApplesoftWrite(const Args& a) {
  const Bytes image = tokenizer::ApplesoftTokenize(utils::Split(a.Text("code"), '\n'));
  // The limit puts the highest possible end at $0801 + $7FFF = $8800, which stays below the $9600
  // set as the top of memory further down.
  if (image.size() > 0x7FFF) return Error(Sprintf("tokenized program too large (%d bytes)", image.size()));
  // The program start pointer at $67/$68, low byte first: 1 and 8 make $0801.
  std::vector<MemoryWrite> writes{{0x67, 1}, {0x68, 8}};
  for (std::size_t i = 0; i < image.size(); ++i) writes.push_back({0x801 + static_cast<std::int64_t>(i), image[i]});
  const std::uint64_t end = 0x801 + image.size();
  // All these pointers get the address after the program, each as a low and a high byte. $69, $6B
  // and $6D are Applesoft's bounds for variables, arrays and free space; making them equal to the
  // program's end leaves no old variables behind. $AF is the end that ApplesoftRead looks at.
  for (std::int64_t at : {0x4A, 0x69, 0xAF, 0x6B, 0x6D}) {
    writes.push_back({at, end & 0xFF});
    writes.push_back({at + 1, end >> 8});
  }
  // Sets the bottom of string storage ($6F/$70) and the top of memory ($73/$74) both to $9600,
  // which means that no strings are stored yet.
  for (auto [at, v] : std::initializer_list<std::pair<std::int64_t, std::uint64_t>>{{0x6F, 0}, {0x70, 0x96}, {0x73, 0}, {0x74, 0x96}})
    writes.push_back({at, v});
  if (Error e = h_.Poke(Slot(), writes)) return e;
  return Text(Sprintf("Wrote %d bytes of tokenized BASIC to memory at $%04X", image.size(), 2049));
}

}  // namespace ambrel::mcp::toolset

namespace ambrel::mcp {

Error ToolPathRefused(const std::string& virtualPath) {
  // The first real part of the path decides. Empty parts and "." are skipped and case is ignored,
  // so "/fs/x", "//fs" and "./FS" are all refused, while "/local/fs" passes because its first part
  // is "local".
  for (const std::string& part : utils::Split(virtualPath, '/')) {
    if (part.empty() || part == ".") continue;
    if (utils::AsciiLower(part) == "fs") return Error("the host's file system (/fs) is not open to MCP tools; use /local");
    break;
  }
  return {};
}

}  // namespace ambrel::mcp

namespace ambrel::mcp::toolset {

Result<Content> Tools::ListFiles(const Args& a) {
  std::string folder = a.Text("path");
  if (folder.empty()) folder = "/";
  // Asked before the folder is listed, so a refused path does not reach the host.
  if (Error e = ToolPathRefused(folder)) return Error(Sprintf("failed to read directory %s: %s", folder, e.message()));
  auto list = h_.ListFolder(folder);
  if (!list) return Error(Sprintf("failed to read directory %s: %s", folder, list.error().message()));
  std::string out = Sprintf("Files in %s:\n\n", folder);
  if (folder != "/") out += "../  <parent directory>\n";
  if (!list->folders.empty()) {
    out += "Directories:\n";
    for (const FileEntry& d : list->folders) {
      // The parent entry is already printed above for every folder but the root, so the listing's
      // own ".." would show it twice.
      if (d.name == "..") continue;
      out += Sprintf("  %s/%s\n", d.name, d.description.empty() ? "" : " - " + d.description);
    }
    out += "\n";
  }
  if (!list->files.empty()) {
    out += "Files:\n";
    for (const FileEntry& f : list->files) {
      std::string size;
      // Sizes up to 1024 are printed as plain bytes, up to 1048576 in K and above that in M: 1024
      // gives "1024", 1536 gives "1.5K" and 2097152 gives "2.0M".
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

// Reads one file and chooses how to show it: as text, as a hexadecimal dump of its beginning, or
// by size alone when it is large and its extension is not a known text one. The content has the
// last word, since a control character turns even a ".txt" file into a dump.
Result<Content> Tools::ReadFile(const Args& a) {
  const std::string path = a.Text("path");
  std::string folder, name;
  if (!path.empty() && path[0] == '/') {
    const auto parts = utils::Split(path.substr(1), '/');
    if (parts.size() > 1) {
      folder = "/";
      // Joins all parts but the last into the folder: "/local/a/b.txt" gives "/local/a" and the
      // name "b.txt". The outer slashes are stripped below, so absolute and relative paths reach
      // the host in the same form, here "local/a".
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
  if (Error e = ToolPathRefused(folder)) return Error(Sprintf("failed to read file %s: %s", path, e.message()));
  auto content = h_.ReadFile(folder, name, kFileLimit);
  if (!content) return Error(Sprintf("failed to read file %s: %s", path, content.error().message()));
  static const std::vector<std::string> kTextExtensions{"txt", "bas", "lst", "asm", "s", "cfg", "ini", "md", "log", "bat", "sh"};
  const std::string ext = utils::AsciiLower(Extension(name));
  const std::size_t size = content->size();
  const bool text = std::find(kTextExtensions.begin(), kTextExtensions.end(), ext) != kTextExtensions.end();
  // The limit of 8192 bytes holds for unknown extensions only. Known text files are shown in full,
  // up to what `kFileLimit` let through, and smaller unknown files go on to be judged by their
  // content.
  if (!text && size >= 8192)
    return Text(Sprintf("File: %s\nSize: %d bytes\nType: Binary (too large to display)\n", path, size) +
                "\nFile read successfully but content is too large to display in MCP response.");
  const std::string raw(content->begin(), content->end());
  bool binary = false;
  // Tab, line feed and carriage return are the control characters allowed in text. Decoding first
  // means that accented and other non-ASCII characters do not count as binary.
  for (char32_t c : utils::DecodeUtf8(raw))
    if (c < 32 && c != 9 && c != 10 && c != 13) binary = true;
  if (!binary) return Text(Sprintf("File: %s\nSize: %d bytes\n\n%s", path, size, raw));
  std::string out = Sprintf("File: %s\nSize: %d bytes\nType: Binary\n\n", path, size) + "Hex dump (first 256 bytes):\n";
  const std::size_t shown = std::min<std::size_t>(size, 256);
  for (std::size_t off = 0; off < shown; off += 16) {
    const std::size_t n = std::min<std::size_t>(16, shown - off);
    out += Sprintf("%04X: ", off);
    // Missing bytes in the last row are filled with three blanks each, the width of "%02X ", so
    // that the character column stays aligned.
    for (std::size_t i = 0; i < 16; ++i) out += i < n ? Sprintf("%02X ", (*content)[off + i]) : "   ";
    out += " |";
    for (std::size_t i = 0; i < n; ++i) {
      const std::uint8_t b = (*content)[off + i];
      out.push_back(b >= 32 && b <= 126 ? static_cast<char>(b) : '.');
    }
    out += "|\n";
  }
  // Tells the client that the dump is cut short: a file of 300 bytes shows 256 and reports 44
  // more.
  if (size > 256) out += Sprintf("\n... (%d more bytes)", size - 256);
  return Text(out);
}

Result<Content> Tools::InsertDiskFile(const Args& a) {
  const std::int64_t drive = a.Int("drive");
  if (Error e = CheckDrive(drive)) return e;
  std::string path = a.Text("filepath");
  if (path.empty() || path[0] != '/') path = "/" + path;
  auto [folder, name] = SplitVirtual(path);
  if (Error e = ToolPathRefused(folder)) return Error(Sprintf("failed to access directory %s: %s", folder, e.message()));
  auto list = h_.ListFolder(folder);
  if (!list) return Error(Sprintf("failed to access directory %s: %s", folder, list.error().message()));
  // The file's extension and size, which are needed to choose the kind of drive. Files are
  // searched before folders and the first match wins. A folder can be inserted too; it has no size
  // of its own, so 0 is passed with the extension taken from the requested name.
  std::optional<std::pair<std::string, std::int64_t>> found;
  for (const FileEntry& f : list->files)
    if (!found && SameFold(EntryName(f), name)) found = {f.extension, f.size};
  for (const FileEntry& f : list->folders)
    if (!found && SameFold(f.name, name)) found = {Extension(name), 0};
  if (!found) return Error("file not found: " + path);
  const bool high = h_.HighCapacity(found->first, found->second);
  const int slot = Slot(), d = static_cast<int>(drive);
  // The image is mounted in the file system only after a drive has accepted the disk, so a refused
  // insert leaves no mount behind.
  if (!h_.InsertDiskPath(slot, d, high, path)) return Error("no drive answered");
  h_.MountImage(folder, name, d);
  return Text(Sprintf("Inserted %s into drive %d: %s", high ? "3.5\" disk / hard disk" : "5.25\" disk", drive, path));
}

Result<Content> Tools::LoadBasicProgram(const Args& a) {
  std::string path = a.Text("path");
  // The path is placed between quotes in a typed command further down. A quote would end the name
  // early and a carriage return would enter the line, so both are refused before anything else
  // happens.
  for (char c : path)
    if (c == '"' || static_cast<unsigned char>(c) < 32 || c == 127) return Error("invalid path: quotes and control characters are not allowed");
  if (path.empty() || path[0] != '/') path = "/" + path;
  auto [folder, name] = SplitVirtual(path);
  if (Error e = ToolPathRefused(folder)) return Error(Sprintf("failed to access directory %s: %s", folder, e.message()));
  auto list = h_.ListFolder(folder);
  if (!list) return Error(Sprintf("failed to access directory %s: %s", folder, list.error().message()));
  // Points into `list`, which therefore has to stay alive and unchanged until the extension has
  // been read.
  const FileEntry* found = nullptr;
  for (const FileEntry& f : list->files)
    if (found == nullptr && SameFold(EntryName(f), name)) found = &f;
  if (found == nullptr) return Error("file not found: " + path);
  std::string dialect = a.Text("dialect");
  // A dialect given by the caller wins. Otherwise the file-type table is asked, and the short list
  // of extensions below serves only where the table has no answer. The check after this block
  // covers all three sources, and it compares exactly, so "FP" is not accepted.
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
  controlapi::LaunchRequest r;
  r.WorkingDir = folder;
  r.Dialect = dialect;
  // The program is loaded by a command that the launched interpreter receives as if typed, which
  // is why it ends in a line break. The full path is used, so the command does not depend on the
  // working folder.
  r.RunCommand = Sprintf(run ? "run \"%s\"\r\n" : "load \"%s\"\r\n", path);
  h_.Launch(Slot(), r);
  return Text(Sprintf("%s %s program: %s", run ? "Loading and running" : "Loading", DialectName(dialect, false), path));
}

Result<Content> Tools::ReadInterpreterCode(const Args& a) {
  const int slot = Slot();
  auto title = h_.DialectTitle(slot);
  // The failure of the title means that the slot has no interpreter. An empty title is a different
  // case: there is an interpreter but no active dialect.
  if (!title) return Error("no interpreter available");
  auto chosen = ChosenDialect(a.Text("dialect"), *title);
  if (!chosen) return chosen.error();
  const std::string dialect = *chosen;
  if (dialect == "fp" || dialect == "int") {
    auto listing = h_.ProgramListing(slot);
    if (!listing) return listing.error();
    // No program store and an empty one are told apart: the first gives "No program in memory",
    // the second "No code in memory".
    if (!*listing) return Text("No program in memory");
    return Text((*listing)->empty() ? "No code in memory" : **listing);
  }
  if (dialect == "logo") {
    // A dialect asked for by name can get this far without an active one, and then there is no
    // Logo workspace to read.
    if (title->empty()) return Error("no dialect active, please specify a Logo slot");
    auto body = h_.LogoWorkspace(slot, a.Text("procedure"));
    if (!body) return body.error();
    return Text(body->empty() ? "No code in memory" : *body);
  }
  return Error("unsupported dialect: " + dialect);
}

// Enters source text line by line through the interpreter of the selected slot. It does not switch
// dialects: the checks compare the chosen dialect with the active title and refuse a mismatch.
Result<Content> Tools::WriteInterpreterCode(const Args& a) {
  const int slot = Slot();
  auto title = h_.DialectTitle(slot);
  if (!title) return Error("no interpreter available");
  auto chosen = ChosenDialect(a.Text("dialect"), *title);
  if (!chosen) return chosen.error();
  const std::string dialect = *chosen;
  if (title->empty()) return Error("no dialect active on this slot");
  if (dialect == "fp" && *title != "Applesoft" && *title != "Vastrel")
    return Error(Sprintf("current interpreter is %s, not Applesoft/Vastrel", *title));
  if (dialect == "int" && *title != "INTEGER") return Error(Sprintf("current interpreter is %s, not Integer BASIC", *title));
  if (dialect == "logo" && *title != "Logo") return Error(Sprintf("current interpreter is %s, not Logo", *title));
  const bool replace = a.Bool("replace");
  // Clearing comes after all the dialect checks, so a refused call leaves the old program in
  // place. Once cleared it is not brought back, even when entering the new lines fails.
  if (replace) {
    if (Error e = h_.NewProgram(slot)) return e;
  }
  const auto pieces = utils::Split(a.Text("code"), '\n');
  std::vector<std::string> lines;
  // Each line is trimmed and blank ones are dropped, so spacing between lines of the source does
  // not reach the interpreter as empty entries.
  for (const std::string& p : pieces) {
    std::string t = utils::Trim(p);
    if (!t.empty()) lines.push_back(std::move(t));
  }
  if (Error e = h_.EnterLines(slot, lines)) return e;
  return Text(Sprintf("%s %s code (%d lines)", replace ? "Replaced" : "Appended to", DialectName(dialect, true), pieces.size()));
}

}  // namespace ambrel::mcp::toolset
