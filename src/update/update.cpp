#include "update/update.h"

#include <fcntl.h>
#include <lzma.h>
#include <openssl/evp.h>
#include <openssl/x509.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <filesystem>
#include <thread>

#include "fmt/console.h"
#include "host/http/fetch.h"
#include "tethra/queue.h"
#include "utils/hex.h"

namespace ambrel::update {

namespace {
using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr std::size_t kPiece = 64 * 1024;  // one read of the body
constexpr std::size_t kSmallFile = 4096;  // version, checksum and signature
constexpr int kPlain = 15, kBack = 0, kDone = 6, kLeft = 8, kGood = 4, kBad = 1;
constexpr int kBarCell = 1129;

std::string Trim(std::string_view s) {
  const auto first = s.find_first_not_of(" \r\n");
  if (first == std::string_view::npos) return "";
  return std::string(s.substr(first, s.find_last_not_of(" \r\n") - first + 1));
}

std::string FirstField(std::string_view s) {
  std::size_t a = 0;
  while (a < s.size() && std::isspace(static_cast<unsigned char>(s[a]))) ++a;
  std::size_t b = a;
  while (b < s.size() && !std::isspace(static_cast<unsigned char>(s[b]))) ++b;
  return std::string(s.substr(a, b - a));
}

struct Digest {
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  Digest() { EVP_DigestInit_ex(ctx, EVP_sha256(), nullptr); }
  ~Digest() { EVP_MD_CTX_free(ctx); }
  void Add(const void* d, std::size_t n) { EVP_DigestUpdate(ctx, d, n); }
  std::string Hex() {
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    EVP_DigestFinal_ex(ctx, out, &n);
    return utils::HexBytes(std::string_view(reinterpret_cast<const char*>(out), n));
  }
};

// A small file of the server: status 200 and a body within the cap.
Result<std::string> Small(const Config& c, std::string_view file) {
  const std::string url = Address(c, file);
  const std::string target = url.substr(url.find('/', 7));
  auto got = host::http::Fetch(c.host, c.port, target,
                               std::chrono::duration_cast<std::chrono::milliseconds>(c.httpLimit), kSmallFile);
  if (!got.ok()) return got.error();
  if (got->status != 200) return Error("Bad status " + std::to_string(got->status));
  return std::move(got->body);
}

// The package's unpacking: xz in, the program out to the file and the digest.
struct Unpacker {
  lzma_stream s = LZMA_STREAM_INIT;
  int fd;
  std::uint64_t cap, written = 0;
  Digest digest;
  bool ended = false;

  Unpacker(int file, std::uint64_t limit) : fd(file), cap(limit) {}
  ~Unpacker() { lzma_end(&s); }
  Error Open() {
    if (lzma_stream_decoder(&s, 256u << 20, 0) != LZMA_OK) return Error("cannot open the xz stream");
    return Error();
  }
  Error Feed(const std::uint8_t* in, std::size_t n, bool finish) {
    s.next_in = in;
    s.avail_in = n;
    std::uint8_t out[64 * 1024];
    for (;;) {
      if (ended) return s.avail_in == 0 ? Error() : Error("data after the xz stream");
      s.next_out = out;
      s.avail_out = sizeof out;
      lzma_ret r = lzma_code(&s, finish ? LZMA_FINISH : LZMA_RUN);
      const std::size_t got = sizeof out - s.avail_out;
      written += got;
      if (written > cap) return Error("package unpacks past its limit");
      if (got > 0) {
        digest.Add(out, got);
        if (::write(fd, out, got) != static_cast<ssize_t>(got)) return Error("cannot write the download");
      }
      if (r == LZMA_STREAM_END) {
        ended = true;
        continue;
      }
      if (r != LZMA_OK) return Error("xz error " + std::to_string(static_cast<int>(r)));
      if (s.avail_in == 0 && s.avail_out != 0) return finish ? Error("truncated xz stream") : Error();
    }
  }
};

struct Piece {
  std::vector<std::uint8_t> bytes;
  Error error;
  bool end = false;
};
}  // namespace

std::string Address(const Config& c, std::string_view file) {
  return "http://" + c.host + ":" + c.port + "/" + c.channel + "/" + c.platform + "/current/" + std::string(file);
}

std::pair<std::string, std::string> SplitPath(const std::string& path) {
  const auto slash = path.rfind('/');
  if (slash == std::string::npos) return {"", path};
  return {path.substr(0, slash), path.substr(slash + 1)};
}

bool IsBuildNumber(std::string_view text) {
  if (text.size() != 12) return false;
  for (char ch : text)
    if (ch < '0' || ch > '9') return false;
  return true;
}

std::string Sha256Hex(std::string_view data) {
  Digest d;
  d.Add(data.data(), data.size());
  return d.Hex();
}

Error VerifySignature(std::string_view message, std::string_view signature, const std::string& publicKey) {
  if (publicKey.empty()) return Error("no signing key");
  std::vector<unsigned char> der(publicKey.size());
  const int n = EVP_DecodeBlock(der.data(), reinterpret_cast<const unsigned char*>(publicKey.data()),
                                static_cast<int>(publicKey.size()));
  if (n <= 0) return Error("the signing key is not base64");
  int len = n;
  for (auto it = publicKey.rbegin(); it != publicKey.rend() && *it == '='; ++it) --len;
  const unsigned char* p = der.data();
  EVP_PKEY* key = d2i_PUBKEY(nullptr, &p, len);
  if (key == nullptr || EVP_PKEY_id(key) != EVP_PKEY_ED25519) {
    EVP_PKEY_free(key);
    return Error("the signing key is not an Ed25519 key");
  }
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  bool ok = signature.size() == 64 && EVP_DigestVerifyInit(ctx, nullptr, nullptr, nullptr, key) == 1 &&
            EVP_DigestVerify(ctx, reinterpret_cast<const unsigned char*>(signature.data()), signature.size(),
                             reinterpret_cast<const unsigned char*>(message.data()), message.size()) == 1;
  EVP_MD_CTX_free(ctx);
  EVP_PKEY_free(key);
  return ok ? Error() : Error("bad signature");
}

Updater::Updater(Config config, Screen& screen, Host& host, tethra::Clock& clock)
    : c_(std::move(config)), screen_(screen), host_(host), clock_(clock) {
  if (!c_.rename)
    c_.rename = [](const std::string& from, const std::string& to) {
      std::error_code ec;
      fs::rename(from, to, ec);
      return ec ? Error(ec.message()) : Error();
    };
}

void Updater::Line(int fg, std::string_view text) {
  screen_.SetColors(fg, kBack);
  screen_.PutStr(text);
  screen_.FullRefresh();
}

Outcome Updater::Fail(std::string result, Error e) {
  if (e) fmt::Printf("update: %s\n", e.message());
  return {std::move(result), std::move(e)};
}

void Updater::CheckFilename(const std::string& argv0, const std::string& expected) {
  auto [folder, name] = SplitPath(argv0);
  if (argv0.find('/') == std::string::npos) return;  // where it lies is unknown
  std::string lower = name;
  for (auto& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  if (lower.starts_with(expected)) return;
  const std::string target = folder + "/" + expected;
  (void)c_.rename(argv0, target);
  ::chmod(target.c_str(), 0755);
  Error e = host_.Start(target, c_.args);
  clock_.Sleep(1s);
  if (!e) return host_.Exit(0);
  fmt::Printf("%s\n", e.message());
}

std::string Updater::CheckVersion() {
  auto got = Small(c_, "version");
  if (!got.ok()) return c_.build;
  std::string v = Trim(*got);
  fmt::Printf("ONLINE VERSION = [%s]\n", v);
  return IsBuildNumber(v) ? v : c_.build;
}

void Updater::CheckAndDownload() {
  if (c_.host.empty()) return;
  clock_.Sleep(500ms);
  const std::string online = CheckVersion();
  fmt::Printf("LOCAL  VERSION = [%s]\n", c_.build);
  // Both are twelve digits here, so the text order is the numeric one.
  if (!(IsBuildNumber(c_.build) && online > c_.build)) return;
  Outcome o = DownloadVersion();
  Line(kPlain, "Download " + o.result + "\r\n");
  clock_.Sleep(1s);
}

Outcome Updater::DownloadVersion() {
  if (c_.publicKey.empty()) {
    screen_.GotoXY(0, 14);
    Line(kPlain, "Update skipped: no signing key\r\n");
    return Fail("Failed: no signing key", Error("Update skipped: no signing key"));
  }
  // The checksum and its signature first: nothing unverified is fetched.
  auto sums = Small(c_, "checksum.sha256");
  if (!sums.ok()) return Fail("Failed", sums.error());
  auto sig = Small(c_, "checksum.sha256.sig");
  if (!sig.ok()) return Fail("Failed", sig.error());
  if (Error e = VerifySignature(*sums, *sig, c_.publicKey)) return Fail("Failed: bad signature", e);
  const std::string expected = FirstField(*sums);
  if (expected.empty()) return Fail("Failed", Error("no checksum"));

  const std::string package = Address(c_, "package.xz");
  fmt::Printf("Downloading: %s\n", package);
  auto opened = host::http::BodyStream::Open(c_.host, c_.port, package.substr(package.find('/', 7)),
                                             std::chrono::duration_cast<std::chrono::milliseconds>(c_.httpLimit));
  if (!opened.ok()) return Fail("Failed", opened.error());
  std::unique_ptr<host::http::BodyStream> body = std::move(*opened);
  if (body->Status() != 200) return Fail("Failed", Error("Bad status " + std::to_string(body->Status())));
  const std::string folder = SplitPath(c_.programFile).first;
  const std::string download = folder + "/download.part";
  const int fd = ::open(download.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return Fail("Failed", Error("cannot create " + download));
  struct CloseFd {
    int fd;
    ~CloseFd() {
      if (fd >= 0) ::close(fd);
    }
  } closer{fd};
  Unpacker unpack(fd, c_.maxUnpacked);
  if (Error e = unpack.Open()) return Fail("Failed", e);

  screen_.Clear();
  tethra::BoundedQueue<Piece> pieces(1);
  std::atomic<std::uint64_t> counted{0};
  const auto length = body->Length();
  std::thread reader([&] {
    for (;;) {
      Piece p;
      p.bytes.resize(kPiece);
      auto n = body->Read(p.bytes);
      if (!n.ok() || *n == 0) {
        p.bytes.clear();
        p.error = n.ok() ? Error() : n.error();
        p.end = true;
        pieces.Push(std::move(p));
        return;
      }
      p.bytes.resize(*n);
      counted.fetch_add(*n);
      if (!pieces.Push(std::move(p))) return;
    }
  });
  auto stopReader = [&] {
    body->Stop();
    pieces.Close();
    reader.join();
  };
  std::uint64_t received = 0;
  auto last = clock_.Now();
  Error failed;
  std::string failedResult = "Failed";
  bool unpackFailed = false;
  for (;;) {
    if (length && received >= *length) break;
    auto p = pieces.Pop(20ms);
    if (!p) {
      if (clock_.Now() - last > c_.idle) {
        failedResult = "Failed: timeout";
        failed = Error("Timeout exceeded");
        break;
      }
      continue;
    }
    if (p->end) {
      failed = p->error;
      if (length && received < *length && !failed) failed = Error("the package ended early");
      break;
    }
    last = clock_.Now();
    received += p->bytes.size();
    if (received > c_.maxFetched) {
      failed = Error("package past its limit");
      break;
    }
    if (Error e = unpack.Feed(p->bytes.data(), p->bytes.size(), false)) {
      failed = e;
      unpackFailed = true;
      break;
    }
    const double whole = length && *length > 0 ? static_cast<double>(*length) : 0.0;
    const double fraction = whole > 0 ? std::min(1.0, static_cast<double>(counted.load()) / whole) : 0.0;
    screen_.GotoXY(0, 10);
    screen_.SetColors(kPlain, kBack);
    screen_.PutStr(fmt::Sprintf("Downloading update: %d%%", static_cast<int>(100 * fraction)));
    const int done = static_cast<int>(40 * fraction);
    screen_.GotoXY(0, 12);
    screen_.SetColors(kDone, kBack);
    screen_.PutCells(kBarCell, done);
    screen_.SetColors(kLeft, kBack);
    screen_.PutCells(kBarCell, 40 - done);
    screen_.FullRefresh();
  }
  stopReader();
  if (!failed) {
    failed = unpack.Feed(nullptr, 0, true);
    unpackFailed = static_cast<bool>(failed);
  }
  screen_.GotoXY(0, 14);
  if (unpackFailed) {
    screen_.Clear();
    Line(kPlain, "Decompression failed");
    clock_.Sleep(5s);
    screen_.Clear();
    return Fail("Failed", failed);
  }
  if (failed) return Fail(failedResult, failed);
  ::close(fd);
  closer.fd = -1;

  Line(kPlain, "Verifying checksum... ");
  const std::string computed = unpack.digest.Hex();
  if (computed != expected) {
    Line(kBad, "BAD\r\n");
    Line(kBad, "Expected:\r\n" + expected + "\r\n");
    Line(kBad, "Received:\r\n" + computed + "\r\n");
    clock_.Sleep(5s);
    return Fail("Failed");
  }
  Line(kGood, "OK\r\n");
  clock_.Sleep(1s);

  const std::string archive = c_.programFile + "." + c_.build;
  Line(kPlain, "Archiving old version... ");
  if (Error e = c_.rename(c_.programFile, archive)) return Fail("Failed", Error("cannot archive the program: " + e.message()));
  Line(kGood, "OK!\r\n");
  Line(kPlain, "Updating... ");
  if (Error e = c_.rename(download, c_.programFile)) {
    // The program goes back where it was.
    (void)c_.rename(archive, c_.programFile);
    return Fail("Failed", Error("cannot put the new program in place: " + e.message()));
  }
  Line(kGood, "OK!\r\n");
  if (c_.purgeCache) c_.purgeCache();
  ::chmod(c_.programFile.c_str(), 0755);
  Error e = host_.Start(c_.programFile, c_.args);
  clock_.Sleep(1s);
  if (!e) {
    host_.Exit(0);
    return {"Ok", Error()};
  }
  fmt::Printf("%s\n", e.message());
  return Fail("Failed", e);
}

}  // namespace ambrel::update
