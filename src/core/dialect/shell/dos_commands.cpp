// The disk commands the shell answers when it prints a line that starts
// with Ctrl-D: BLOAD of a memory image (name.s) from the work folder, and
// plain-text data files kept on the host below the user's documents folder
// (name.d): WRITE and APPEND send printed text into one, READ puts its
// lines after the first into the feed buffer, CLOSE and OPEN let go of
// both. RUN and PR# are known and do nothing; anything else is passed over.
//
// Data files stay inside the documents folder: a name that climbs out of
// the work folder ("../x") is refused, created files are 0644 whatever the
// file-creation mask, and a file that cannot be created is "I/O ERROR".
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <map>
#include <optional>

#include "core/dialect/shell/dialect_shell.h"
#include "core/hardware/apple2helpers/text.h"
#include "core/interfaces/role_set.h"
#include "files/files.h"
#include "files/hostpaths.h"
#include "utils/text.h"

namespace ambrel::shell {

namespace {

const Error kIOError("I/O ERROR");
const Error kNotFound("FILE NOT FOUND");

// The words, in the order they are tried; each is a prefix of the text.
constexpr const char* kWords[] = {"BLOAD", "RUN", "WRITE", "READ", "APPEND", "CLOSE", "OPEN", "PR#"};

// An option's value: "0x" hexadecimal, a leading 0 octal, else decimal;
// anything else (the "$" form included) is 0.
std::int64_t OptionValue(const std::string& text) {
  if (text.empty()) return 0;
  char* end = nullptr;
  const long long v = std::strtoll(text.c_str(), &end, 0);
  if (end == nullptr || *end != '\0') return 0;
  return static_cast<std::int64_t>(static_cast<std::int32_t>(v));
}

struct Fields {
  std::string name;
  // The last value given for each capital option letter.
  std::map<char, std::int64_t> options;
  std::optional<std::int64_t> Option(char letter) const {
    auto it = options.find(letter);
    if (it == options.end()) return std::nullopt;
    return it->second;
  }
};

Fields Split(const std::string& args) {
  Fields f;
  const auto parts = utils::Split(args, ',');
  if (!parts.empty()) f.name = utils::ToLower(parts[0]);
  for (std::size_t i = 1; i < parts.size(); ++i) {
    // An empty field has no letter and says nothing.
    if (parts[i].empty() || parts[i][0] < 'A' || parts[i][0] > 'Z') continue;
    f.options[parts[i][0]] = OptionValue(parts[i].substr(1));
  }
  return f;
}

// Whether a path goes up out of where it starts ("..", "a/../.."): data
// files stay below the work folder.
bool Climbs(const std::string& path) {
  for (const auto& part : utils::Split(path, '/'))
    if (part == "..") return true;
  return false;
}

// Opens (and creates, 0644) a host file and writes the text.
Error WriteHost(const std::string& path, const std::string& text, bool append) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | (append ? O_APPEND : O_TRUNC), 0644);
  if (fd < 0) return kIOError;
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  const bool closed = ::close(fd) == 0;
  return done == text.size() && closed ? Error() : kIOError;
}

}  // namespace

std::optional<std::string> DialectShell::DataFilePath(interfaces::SlotWiring* e,
                                                      const std::string& name) {
  const std::string work = e->GetWorkDir();
  if (name.empty() || Climbs(name) || Climbs(work)) return std::nullopt;
  std::string path = files::GetUserPath("Documents/Ambrel", {work, name + ".d"});
  for (std::size_t p; (p = path.find("//")) != std::string::npos;) path.erase(p, 1);
  return path;
}

Error DialectShell::ProcessDynamicCommand(const interfaces::Caller& e, const std::string& command) {
  auto& wiring = e.As<interfaces::SlotWiring>();
  auto& input = e.As<interfaces::TextInput>();
  auto& output = e.As<interfaces::TextOutput>();
  const char* word = nullptr;
  for (const char* w : kWords) {
    if (command.starts_with(w)) {
      word = w;
      break;
    }
  }
  if (word == nullptr) return {};
  const std::string verb = word;
  const std::string args = utils::Trim(command.substr(verb.size()), " ");
  if (verb == "BLOAD") {
    const Fields f = Split(args);
    const std::string name = f.name + ".s";
    const std::string folder = wiring.GetWorkDir();
    if (!files::Files().ExistsViaProvider(folder, name)) return kNotFound;
    auto got = files::Files().ReadBytesViaProvider(folder, name);
    if (got.error) return got.error;
    const auto& bytes = got.record.Content;
    std::size_t count = bytes.size();
    if (auto l = f.Option('L'); l && *l >= 0 && static_cast<std::size_t>(*l) <= count)
      count = static_cast<std::size_t>(*l);
    const std::int64_t a = f.Option('A').value_or(16384);
    for (std::size_t i = 0; i < count; ++i) {
      const auto at = static_cast<int>(((a + static_cast<std::int64_t>(i)) % 65536 + 65536) % 65536);
      e.As<interfaces::SlotDisplay>().SetMemory(at, bytes[i]);
    }
    return {};
  }
  if (verb == "WRITE" || verb == "APPEND") {
    auto path = DataFilePath(&wiring, Split(args).name);
    if (!path) return kIOError;
    (void)files::MkdirAll(path->substr(0, path->rfind('/')), 0755);
    if (Error err = WriteHost(*path, "", verb == "APPEND")) return err;
    output.SetOutChannel(*path);
    hostOut_ = *path;
    return {};
  }
  if (verb == "READ") {
    const Fields f = Split(args);
    auto path = DataFilePath(&wiring, f.name);
    if (!path || !files::Exists(*path)) return kNotFound;
    auto text = utils::ReadTextFile(*path);
    if (text.error) return kIOError;
    const std::int64_t skip = f.Option('R').value_or(1);
    std::vector<std::string> rest;
    for (std::size_t i = 0; i < text.lines.size(); ++i)
      if (static_cast<std::int64_t>(i) >= skip) rest.push_back(text.lines[i]);
    input.SetFeedBuffer(utils::Join(rest, "\r\n"));
    return {};
  }
  if (verb == "CLOSE" || verb == "OPEN") {
    output.SetOutChannel("");
    input.SetFeedBuffer("");
    hostOut_.clear();
  }
  return {};
}

// Text a running line prints goes to the data file while WRITE or APPEND
// holds the output channel; the line editor's own output (the line break
// after a typed line) stays on the screen. A Ctrl-D and the command after
// it still reach the character output, which hands the command back here.
void DialectShell::PutStr(const interfaces::Console& e, const std::string& text) {
  auto& run = e.As<interfaces::ExecutionControl>();
  std::string pending;
  auto flush = [&] {
    if (!pending.empty()) (void)WriteHost(hostOut_, pending, true);
    pending.clear();
  };
  for (auto r : runestring::Cast(text).Runes) {
    const auto ch = static_cast<std::int32_t>(r);
    if (!hostOut_.empty() && ch != 4 && !e.As<interfaces::SlotFiles>().IsDosCommand() &&
        (run.IsRunning() || run.IsRunningDirect()) && e.As<interfaces::TextOutput>().GetOutChannel() == hostOut_) {
      utils::AppendUtf8(pending, static_cast<char32_t>(ch));
      continue;
    }
    flush();
    apple2helpers::RealPut(e, ch);
  }
  flush();
}

}  // namespace ambrel::shell
