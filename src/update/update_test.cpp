#include "update/update.h"

#include <gtest/gtest.h>
#include <lzma.h>
#include <openssl/evp.h>
#include <openssl/x509.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <sstream>

#include "testsupport/fake_service.h"

namespace ambrel::update {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const std::string kBuild = "202508200717";
const std::string kRoute = "update/stable/linux/amd64/current/";

std::string Xz(const std::string& data) {
  std::string out(lzma_stream_buffer_bound(data.size()), '\0');
  std::size_t pos = 0;
  EXPECT_EQ(lzma_easy_buffer_encode(6, LZMA_CHECK_CRC64, nullptr, reinterpret_cast<const uint8_t*>(data.data()),
                                    data.size(), reinterpret_cast<uint8_t*>(out.data()), &pos, out.size()),
            LZMA_OK);
  out.resize(pos);
  return out;
}

// A fresh Ed25519 key: its public half in the settings' form, and a signer.
struct Key {
  EVP_PKEY* key = EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519");
  ~Key() { EVP_PKEY_free(key); }
  std::string Public() const {
    unsigned char* der = nullptr;
    int n = i2d_PUBKEY(key, &der);
    std::string b64(4 * ((n + 2) / 3) + 1, '\0');
    int m = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(b64.data()), der, n);
    OPENSSL_free(der);
    b64.resize(m);
    return b64;
  }
  std::string Sign(const std::string& text) const {
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    std::string sig(64, '\0');
    std::size_t len = sig.size();
    EVP_DigestSignInit(ctx, nullptr, nullptr, nullptr, key);
    EVP_DigestSign(ctx, reinterpret_cast<unsigned char*>(sig.data()), &len,
                   reinterpret_cast<const unsigned char*>(text.data()), text.size());
    EVP_MD_CTX_free(ctx);
    return sig;
  }
};

std::string ReadFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

struct TextScreen : Screen {
  std::string text;
  void Clear() override { text += "<clear>"; }
  void GotoXY(int, int) override {}
  void SetColors(int, int) override {}
  void PutStr(std::string_view t) override { text += t; }
  void PutCells(int, int) override {}
  void FullRefresh() override {}
};

struct RecordingHost : Host {
  std::vector<std::pair<std::string, std::vector<std::string>>> started;
  int exited = -1;
  Error Start(const std::string& program, const std::vector<std::string>& args) override {
    started.emplace_back(program, args);
    return Error();
  }
  void Exit(int status) override { exited = status; }
};

class Update : public ::testing::Test {
 public:
  Update() : fake("online-update"), dir(fs::temp_directory_path() / ("online-update-" + std::to_string(::getpid()))) {
    fs::remove_all(dir);
    fs::create_directories(dir);
    std::ofstream(dir / "ambrel", std::ios::binary) << "old program";
    Serve("version", "209901010000\r\n");
    Package("new program");
  }
  ~Update() override { fs::remove_all(dir); }

  void Serve(const std::string& file, const std::string& content) { fake.Put(kRoute + file, content); }
  // The package, its checksum line and the line's signature.
  void Package(const std::string& program) {
    Serve("package.xz", Xz(program));
    const std::string sums = Sha256Hex(program) + "  ambrel\n";
    Serve("checksum.sha256", sums);
    Serve("checksum.sha256.sig", key.Sign(sums));
  }
  Config Settings() {
    Config c;
    c.host = "127.0.0.1";
    c.port = std::to_string(fake.UpdatePort());
    c.platform = "linux/amd64";
    c.publicKey = key.Public();
    c.build = kBuild;
    c.programFile = (dir / "ambrel").string();
    c.args = {"-verbose", "-fps", "30"};
    c.purgeCache = [this] { ++purged; };
    return c;
  }
  std::vector<std::string> Gets() const {
    std::vector<std::string> out;
    std::istringstream in(fake.Log());
    for (std::string line; std::getline(in, line);)
      if (line.starts_with("U GET ")) out.push_back(line.substr(6, line.size() - 7));
    return out;
  }
  // Whether the file was asked for since the last Forget().
  bool Fetched(const std::string& file) const {
    auto gets = Gets();
    for (std::size_t i = forgotten; i < gets.size(); ++i)
      if (gets[i].ends_with("/" + file)) return true;
    return false;
  }
  void Forget() { forgotten = Gets().size(); }

  testsupport::FakeService fake;
  fs::path dir;
  Key key;
  TextScreen screen;
  RecordingHost host;
  tethra::FakeClock clock;
  int purged = 0;
  std::size_t forgotten = 0;
};

TEST(UpdateNames, PathsVersionsAndSignatures) {
  EXPECT_EQ(SplitPath("/x"), std::make_pair(std::string(""), std::string("x")));
  EXPECT_EQ(SplitPath("a/b/c"), std::make_pair(std::string("a/b"), std::string("c")));
  EXPECT_EQ(SplitPath("bare"), std::make_pair(std::string(""), std::string("bare")));
  for (const char* v : {"209901010000"}) EXPECT_TRUE(IsBuildNumber(v));
  for (const char* v : {"3", "20990101000a", "2099010100000", ""}) EXPECT_FALSE(IsBuildNumber(v)) << v;
  Config c;
  c.host = "h";
  c.platform = "linux/amd64";
  c.channel = "testing";
  EXPECT_EQ(Address(c, "version"), "http://h:6522/testing/linux/amd64/current/version");
  Key k, other;
  EXPECT_FALSE(VerifySignature("abc", k.Sign("abc"), k.Public()));
  EXPECT_EQ(VerifySignature("abd", k.Sign("abc"), k.Public()).message(), "bad signature");
  EXPECT_EQ(VerifySignature("abc", other.Sign("abc"), k.Public()).message(), "bad signature");
  EXPECT_EQ(VerifySignature("abc", "short", k.Public()).message(), "bad signature");
  EXPECT_TRUE(VerifySignature("abc", k.Sign("abc"), "not a key"));
  EXPECT_EQ(VerifySignature("abc", k.Sign("abc"), "").message(), "no signing key");
}

TEST_F(Update, OnlyTwelveDigitsAboveTheBuildCount) {
  struct Case {
    std::string body;
    std::string faults;
    std::string want;
    bool newer;
  } cases[] = {
      {"209901010000\r\n", "{}", "209901010000", true},
      {" 209901010000 \r\n", "{}", "209901010000", true},
      {"202001010000", "{}", "202001010000", false},
      {kBuild, "{}", kBuild, false},
      {"3", "{}", kBuild, false},
      {"2099010100001", "{}", kBuild, false},
      {"209901010000", R"({"UPDATE:version": 404})", kBuild, false},
  };
  for (const auto& k : cases) {
    Serve("version", k.body);
    fake.Faults(k.faults);
    Updater u(Settings(), screen, host, clock);
    EXPECT_EQ(u.CheckVersion(), k.want) << k.body << k.faults;
  }
  for (const auto& k : cases) {
    Serve("version", k.body);
    fake.Faults(k.faults);
    Forget();
    Updater(Settings(), screen, host, clock).CheckAndDownload();
    EXPECT_EQ(Fetched("package.xz"), k.newer) << k.body << k.faults;
    if (k.newer) {
      fs::remove(dir / "ambrel");
      fs::rename(dir / ("ambrel." + kBuild), dir / "ambrel");
    }
  }
}

TEST_F(Update, AVerifiedPackageReplacesTheProgram) {
  Updater u(Settings(), screen, host, clock);
  u.CheckAndDownload();
  EXPECT_EQ(ReadFile(dir / "ambrel"), "new program");
  EXPECT_EQ(ReadFile(dir / ("ambrel." + kBuild)), "old program");
  EXPECT_EQ(fs::status(dir / "ambrel").permissions() & fs::perms::all, static_cast<fs::perms>(0755));
  ASSERT_EQ(host.started.size(), 1u);
  EXPECT_EQ(host.started[0].first, (dir / "ambrel").string());
  EXPECT_EQ(host.started[0].second, (std::vector<std::string>{"-verbose", "-fps", "30"}));
  EXPECT_EQ(host.exited, 0);
  EXPECT_EQ(purged, 1);
  for (const char* shown : {"Downloading update: 100%", "Verifying checksum... OK\r\n", "Archiving old version... OK!\r\n",
                            "Updating... OK!\r\n"})
    EXPECT_NE(screen.text.find(shown), std::string::npos) << shown << " in " << screen.text;
  // The signed checksum comes before the package.
  auto gets = Gets();
  ASSERT_EQ(gets.size(), 4u);
  EXPECT_EQ(gets[0], "/stable/linux/amd64/current/version");
  EXPECT_EQ(gets[1], "/stable/linux/amd64/current/checksum.sha256");
  EXPECT_EQ(gets[2], "/stable/linux/amd64/current/checksum.sha256.sig");
  EXPECT_EQ(gets[3], "/stable/linux/amd64/current/package.xz");
}

TEST_F(Update, APackageWithoutALengthIsReadToItsEnd) {
  fake.Faults(R"({"UPDATE:package.xz": "nolength"})");
  Updater u(Settings(), screen, host, clock);
  EXPECT_EQ(u.DownloadVersion().result, "Ok");
  EXPECT_EQ(ReadFile(dir / "ambrel"), "new program");
}

TEST_F(Update, RefusalsChangeNothing) {
  struct Case {
    const char* what;
    std::function<void(Update&, Config&)> setup;
    std::string result;
    bool fetchesPackage;
  } cases[] = {
      {"bad signature", [](Update& t, Config&) { t.Serve("checksum.sha256.sig", t.key.Sign("something else")); },
       "Failed: bad signature", false},
      {"no key", [](Update&, Config& c) { c.publicKey.clear(); }, "Failed: no signing key", false},
      {"foreign key", [](Update&, Config& c) { c.publicKey = Key().Public(); }, "Failed: bad signature", false},
      {"no signature", [](Update& t, Config&) { t.fake.Faults(R"({"UPDATE:checksum.sha256.sig": 404})"); },
       "Failed", false},
      {"wrong checksum",
       [](Update& t, Config&) {
         const std::string sums = Sha256Hex("another program") + "  ambrel\n";
         t.Serve("checksum.sha256", sums);
         t.Serve("checksum.sha256.sig", t.key.Sign(sums));
       },
       "Failed", true},
      {"upper-case checksum",
       [](Update& t, Config&) {
         std::string sums = Sha256Hex("new program");
         for (auto& ch : sums) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
         t.Serve("checksum.sha256", sums);
         t.Serve("checksum.sha256.sig", t.key.Sign(sums));
       },
       "Failed", true},
      {"package 404", [](Update& t, Config&) { t.fake.Faults(R"({"UPDATE:package.xz": 404})"); }, "Failed", true},
      {"not xz", [](Update& t, Config&) { t.Serve("package.xz", "plain text, no xz"); }, "Failed", true},
      {"unpacks past the cap", [](Update&, Config& c) { c.maxUnpacked = 5; }, "Failed", true},
      {"fetches past the cap", [](Update&, Config& c) { c.maxFetched = 5; }, "Failed", true},
  };
  for (const auto& k : cases) {
    Forget();
    fake.Faults("{}");
    Package("new program");
    Config c = Settings();
    k.setup(*this, c);
    screen.text.clear();
    Updater u(c, screen, host, clock);
    Outcome o = u.DownloadVersion();
    EXPECT_EQ(o.result, k.result) << k.what;
    EXPECT_EQ(Fetched("package.xz"), k.fetchesPackage) << k.what;
    EXPECT_EQ(ReadFile(dir / "ambrel"), "old program") << k.what;
    EXPECT_FALSE(fs::exists(dir / ("ambrel." + kBuild))) << k.what;
    EXPECT_TRUE(host.started.empty()) << k.what;
  }
  EXPECT_TRUE(fs::exists(dir / "download.part"));
}

TEST_F(Update, AWrongChecksumShowsBothSums) {
  const std::string sums = Sha256Hex("another program") + "  ambrel\n";
  Serve("checksum.sha256", sums);
  Serve("checksum.sha256.sig", key.Sign(sums));
  Updater(Settings(), screen, host, clock).CheckAndDownload();
  EXPECT_NE(screen.text.find("Verifying checksum... BAD\r\nExpected:\r\n" + Sha256Hex("another program") +
                             "\r\nReceived:\r\n" + Sha256Hex("new program") + "\r\n"),
            std::string::npos)
      << screen.text;
  EXPECT_NE(screen.text.find("Download Failed\r\n"), std::string::npos);
  EXPECT_EQ(ReadFile(dir / "download.part"), "new program");
}

TEST_F(Update, SixtySecondsWithoutDataEndTheDownload) {
  std::string program(100000, 'p');
  Package(program);
  fake.Faults(R"({"UPDATE:package.xz": "stall:100"})");
  auto later = std::async(std::launch::async, [this] {
    fake.WaitFor("package.xz");
    std::this_thread::sleep_for(200ms);
    clock.Advance(61s);
  });
  Updater u(Settings(), screen, host, clock);
  Outcome o = u.DownloadVersion();
  later.get();
  EXPECT_EQ(o.result, "Failed: timeout");
  EXPECT_EQ(o.error.message(), "Timeout exceeded");
  EXPECT_EQ(ReadFile(dir / "ambrel"), "old program");
}

TEST_F(Update, ARefusedSecondRenamePutsTheArchiveBack) {
  Config c = Settings();
  int renames = 0;
  c.rename = [&renames](const std::string& from, const std::string& to) {
    if (++renames == 2) return Error("refused");
    std::error_code ec;
    fs::rename(from, to, ec);
    return ec ? Error(ec.message()) : Error();
  };
  Updater u(c, screen, host, clock);
  EXPECT_EQ(u.DownloadVersion().result, "Failed");
  EXPECT_EQ(ReadFile(dir / "ambrel"), "old program");
  EXPECT_FALSE(fs::exists(dir / ("ambrel." + kBuild)));
  EXPECT_TRUE(host.started.empty());
}

TEST_F(Update, TheNameCheckRenamesAndRestartsWithTheArguments) {
  fs::rename(dir / "ambrel", dir / "emulator");
  Updater u(Settings(), screen, host, clock);
  u.CheckFilename((dir / "emulator").string());
  EXPECT_TRUE(fs::exists(dir / "ambrel"));
  ASSERT_EQ(host.started.size(), 1u);
  EXPECT_EQ(host.started[0].second, (std::vector<std::string>{"-verbose", "-fps", "30"}));
  EXPECT_EQ(host.exited, 0);
  fs::rename(dir / "ambrel", dir / "Ambrel-beta");
  u.CheckFilename((dir / "Ambrel-beta").string());
  u.CheckFilename("emulator");
  EXPECT_EQ(host.started.size(), 1u);
  EXPECT_TRUE(fs::exists(dir / "Ambrel-beta"));
}

}  // namespace
}  // namespace ambrel::update
