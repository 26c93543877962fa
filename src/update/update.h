// The self-update: the name check, the version check against the update
// server, and the verified download that replaces the running program.
//
// The server (plain HTTP) holds, under channel/platform/current/:
//   version              the newest build number (twelve digits)
//   checksum.sha256      the SHA-256 of the unpacked program, first field
//   checksum.sha256.sig  an Ed25519 signature of checksum.sha256
//   package.xz           the program, xz-compressed
// Nothing is fetched without the configured public key, and the package
// only after the checksum file's signature held. The package is unpacked
// while it arrives, into download.part beside the program, with caps on
// the bytes fetched and unpacked and a watchdog of 60 s without data.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tethra/clock.h"
#include "utils/error.h"

namespace ambrel::update {

// The text screen the steps draw on (the first machine's, 40 columns).
class Screen {
 public:
  virtual ~Screen() = default;
  virtual void Clear() = 0;
  virtual void GotoXY(int x, int y) = 0;
  virtual void SetColors(int fg, int bg) = 0;
  virtual void PutStr(std::string_view text) = 0;
  // `count` cells of the character code in the current colours.
  virtual void PutCells(int code, int count) = 0;
  virtual void FullRefresh() = 0;
};

// What the updater does to the host: start a program, end this one.
class Host {
 public:
  virtual ~Host() = default;
  virtual Error Start(const std::string& program, const std::vector<std::string>& args) = 0;
  virtual void Exit(int status) = 0;
};

struct Config {
  std::string host;  // the update server; empty: no check at all
  std::string port = "6522";
  std::string channel = "stable";
  std::string platform;  // "linux/amd64"
  std::string publicKey;  // base64 of the Ed25519 key's DER form (PEM body)
  std::string build;      // this build's number
  std::string programFile;  // the running program (absolute)
  std::vector<std::string> args;  // its start-up arguments, argument 0 left out
  std::uint64_t maxFetched = 256ull << 20;
  std::uint64_t maxUnpacked = 512ull << 20;
  tethra::Duration idle = std::chrono::seconds(60);
  tethra::Duration httpLimit = std::chrono::seconds(10);
  std::function<void()> purgeCache;  // the network file cache
  // Renames a file (tests make it fail).
  std::function<Error(const std::string& from, const std::string& to)> rename;
};

// "http://host:port/channel/platform/current/" + file.
std::string Address(const Config& c, std::string_view file);
// The folder and name of a path ("/x" gives "" and "x").
std::pair<std::string, std::string> SplitPath(const std::string& path);
// Twelve digits exactly.
bool IsBuildNumber(std::string_view text);
// The SHA-256 of the bytes, 64 lower-case hexadecimal digits.
std::string Sha256Hex(std::string_view data);
// Whether `signature` is an Ed25519 signature of `message` by the key
// (base64 of its DER form); the error says why not.
Error VerifySignature(std::string_view message, std::string_view signature, const std::string& publicKey);

// Download results: "Ok", "Failed", "Failed: timeout" and the refusals.
struct Outcome {
  std::string result;
  Error error;
};

class Updater {
 public:
  Updater(Config config, Screen& screen, Host& host, tethra::Clock& clock = tethra::SystemClock());

  // The name check: a program whose file name does not begin with the
  // expected name (case ignored) is renamed to it, made executable and
  // started again with the same arguments. A bare argument 0 is left alone.
  void CheckFilename(const std::string& argv0, const std::string& expected = "ambrel");
  // The newest build, or this build when none can be had: only a 200 whose
  // body trims to exactly twelve digits counts.
  std::string CheckVersion();
  // The version check and, for a newer build, the update.
  void CheckAndDownload();
  Outcome DownloadVersion();

 private:
  void Line(int fg, std::string_view text);
  Outcome Fail(std::string result, Error e = Error());

  Config c_;
  Screen& screen_;
  Host& host_;
  tethra::Clock& clock_;
};

}  // namespace ambrel::update
