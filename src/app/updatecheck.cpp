/*
 * Connects the updater to this program: its screen is a slot's text buffer, its host starts and
 * ends processes, and its settings come from the online configuration, the flags and the build
 * data. SetStartArguments must run before the boot check, which copies the stored arguments into
 * the configuration.
 */
#include "app/updatecheck.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>

#include "api/client.h"
#include "app/flags.h"
#include "bus/bus.h"
#include "core/hardware/apple2helpers/layers.h"
#include "core/hardware/apple2helpers/text.h"
#include "core/settings/settings.h"
#include "core/types/textbuffer.h"
#include "errorreport/buildinfo.h"
#include "files/userfolders.h"
#include "fmt/console.h"
#include "host/process.h"
#include "update/update.h"

namespace ambrel::app {

namespace {
// Guards both variables below, which are set and read as a pair.
std::mutex argsMu;
std::string startArgv0;
std::vector<std::string> startArgs;

// The updater's screen: the slot's text buffer.
class TextScreen final : public update::Screen {
 public:
  explicit TextScreen(types::TextBuffer& t) : t_(t) {}
  void Clear() override { t_.ClearScreen(); }
  void GotoXY(int x, int y) override { t_.GotoXY(x, y); }
  void SetColors(int fg, int bg) override {
    t_.FGColor = static_cast<std::uint64_t>(fg);
    t_.BGColor = static_cast<std::uint64_t>(bg);
  }
  void PutStr(std::string_view text) override { t_.PutStr(text); }
  void PutCells(int code, int count) override {
    // A count of zero or less writes nothing.
    for (int i = 0; i < count; ++i) t_.Put(static_cast<std::uint64_t>(code));
  }
  void FullRefresh() override { t_.FullRefresh(); }

 private:
  types::TextBuffer& t_;
};

class ProcessHost final : public update::Host {
 public:
  Error Start(const std::string& program, const std::vector<std::string>& args) override {
    return host::StartDetached(program, args);
  }
  // The new program runs: this one ends at once, without unwinding the
  // threads of the machines, the window and the audio.
  void Exit(int status) override {
    // _Exit does not flush the stdio buffers, so pending output would be lost without this.
    std::fflush(stdout);
    std::_Exit(status);
  }
};
}  // namespace

void SetStartArguments(std::string argv0, std::vector<std::string> args) {
  std::lock_guard lock(argsMu);
  startArgv0 = std::move(argv0);
  startArgs = std::move(args);
}

void UpdateBootCheck(const apple2helpers::Display& ent) {
  const api::OnlineSettings s = api::Online().Settings();
  // Returns before the screen is touched, so without an update host the slot's display stays as it
  // was.
  if (s.updateHost.empty()) return;
  apple2helpers::TEXT40(ent);
  apple2helpers::Clearscreen(ent);
  bus::Sync();
  update::Config c;
  c.host = s.updateHost;
  c.port = s.updatePort;
  c.channel = AppliedFlags().updateChannel;
  c.platform = errorreport::Platform();
  c.publicKey = s.updateKey;
  c.build = errorreport::BuildNumber();
  std::string argv0;
  {
    // The lock covers only the copying and is not held during the check and download.
    std::lock_guard lock(argsMu);
    argv0 = startArgv0;
    c.args = startArgs;
  }
  // A program started by a bare name was found on the PATH: the kernel
  // knows which file it is.
  std::error_code ec;
  // "./ambrel" has a slash and uses the known binary path; plain "ambrel" reads the kernel's link.
  // With `ec` passed, a failed read gives an empty path instead of an exception.
  c.programFile = argv0.find('/') != std::string::npos
                      ? settings::GetBinaryFile()
                      : std::filesystem::read_symlink("/proc/self/exe", ec).string();
  c.purgeCache = [] { files::PurgeCache(); };
  TextScreen screen(apple2helpers::TEXT(ent));
  ProcessHost host;
  // The configuration is moved away here and must not be used below. Screen and host are declared
  // earlier, so they outlive the updater.
  update::Updater u(std::move(c), screen, host);
  u.CheckFilename(argv0);
  u.CheckAndDownload();
}

}  // namespace ambrel::app
