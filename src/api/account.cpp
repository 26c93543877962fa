// Group rights, profile fields, remote instances and their tokens, bug and
// feature reports and the message of the day: one bundle each, the answer
// under the next-bundle rule, the fallback session in front.
#include <arpa/inet.h>
#include <openssl/rand.h>

#include <cstdlib>

#include "api/client.h"
#include "filerecord/codec.h"
#include "fmt/console.h"
#include "utils/hex.h"

namespace ambrel::api {

namespace {
using Connecting = Client::Connecting;

// JSON and BSON answers beyond this are not decoded.
constexpr std::size_t kMaxDecoded = 16u << 20;

std::string TextOf(const Bytes& b) { return std::string(b.begin(), b.end()); }

// This process's token for local peers when the settings hold none.
const std::string& ProcessToken() {
  // Made once, on first use, and kept until the process ends, so each local connection that falls
  // back to it presents the same token. Without random bytes the process aborts rather than go on
  // with a predictable value.
  static const std::string token = [] {
    unsigned char raw[8];
    if (RAND_bytes(raw, sizeof raw) != 1) std::abort();
    return utils::HexBytes(std::string_view(reinterpret_cast<const char*>(raw), sizeof raw));
  }();
  return token;
}
}  // namespace

bool LocalHost(const std::string& host) {
  if (host == "localhost") return true;
  in_addr a{};
  if (inet_pton(AF_INET, host.c_str(), &a) != 1) return false;
  const std::uint32_t v = ntohl(a.s_addr);
  return v == 0x7F000001u || (v >> 24) == 10 || (v >> 16) == 0xC0A8u;
}

// The caller's id selects the operation. Any reply other than ERR counts as success, and a refusal
// comes back as a fixed text instead of the server's.
Error Client::GRCustomGroup(const std::string& id, const std::string& user, const std::string& group) {
  // OnDemand dials when the client has no connection yet, and the true passed to WithSession lets
  // the fallback session stand in for an empty one.
  Reply r = Request(id, WithSession(true, user + ":" + group), true, Connecting::OnDemand);
  if (!r.bundle) return r.error;
  return r.Is("ERR") ? Error("i/o error") : Error();
}

Result<std::string> Client::CustomUserQuery(const std::string& id, const std::string& user) {
  Reply r = Request(id, WithSession(true, user), true, Connecting::OnDemand);
  if (!r.bundle) return r.error;
  if (r.Is("ERR")) return Error(r.bundle->PayloadText());
  // Only UIO carries the answer; a reply with another ID ends as an empty string without an error.
  if (r.Is("UIO")) return r.bundle->PayloadText();
  return std::string();
}

Result<std::vector<filerecord::RemoteInstance>> Client::GetRemoteInstances(const std::string& filter) {
  Reply r = Request("GRI", WithSession(true, filter), true, Connecting::OnDemand);
  if (!r.bundle) return r.error;
  if (r.Is("ERR")) return Error(r.bundle->PayloadText());
  std::vector<filerecord::RemoteInstance> list;
  // An unexpected ID or an oversized payload leaves the list empty and is not reported as an
  // error.
  if (r.Is("GRO") && r.bundle->Payload.size() <= kMaxDecoded)
    (void)filerecord::FromJSON(r.bundle->PayloadText(), list);
  return list;
}

Error Client::CreateUpdateBug(const filerecord::BugReport& report) {
  const filerecord::BugReport copy = report;
  Bytes bson = filerecord::ToBSON(copy);
  // The session alone comes first and the BSON bytes follow it directly, with no separator.
  Bytes p = WithSession(true, "");
  p.insert(p.end(), bson.begin(), bson.end());
  // A DefectID below 1 marks a report that has no number yet, so it is sent as BGC; a report with
  // ID 1 or above goes out as BGU.
  Reply r = Request(copy.DefectID < 1 ? "BGC" : "BGU", p, true, Connecting::OnDemand);
  if (!r.bundle) return r.error;
  return r.Is("ERR") ? Error(r.bundle->PayloadText()) : Error();
}

Result<std::vector<filerecord::BugReport>> Client::GetBugList(filerecord::BugType type) {
  Bytes p = WithSession(true, "");
  // The type travels as a single byte right after the session.
  p.push_back(static_cast<std::uint8_t>(type));
  Reply r = Request("BGL", p, true, Connecting::OnDemand);
  if (!r.bundle) return r.error;
  if (r.Is("ERR")) return Error(r.bundle->PayloadText());
  std::vector<filerecord::BugReport> list;
  if (r.Is("BLO") && r.bundle->Payload.size() <= kMaxDecoded)
    (void)filerecord::FromJSON(r.bundle->PayloadText(), list);
  return list;
}

// The question is itself a BSON bug report with just DefectID filled in. On failure that same
// record is returned beside the error, so callers must look at the error before using the record.
std::pair<filerecord::BugReport, Error> Client::GetBugByID(std::int64_t defectID) {
  filerecord::BugReport asked;
  asked.DefectID = defectID;
  Bytes bson = filerecord::ToBSON(asked);
  Bytes p = WithSession(true, "");
  p.insert(p.end(), bson.begin(), bson.end());
  Reply r = Request("BGF", p, true, Connecting::OnDemand);
  if (!r.bundle) return {asked, r.error};
  if (r.Is("ERR")) return {asked, Error(r.bundle->PayloadText())};
  filerecord::BugReport got;
  if (r.bundle->Payload.size() <= kMaxDecoded) (void)filerecord::FromBSON(r.bundle->Payload, got);
  return {std::move(got), Error()};
}

std::pair<Bytes, Error> Client::GetRemoteToken(const std::string& host, const std::string& port) {
  // Local peers are answered here without asking the server, and so without needing a connection.
  if (LocalHost(host)) {
    fmt::Println("====================== LOCAL CONNECT =====================");
    std::string t = service_.Settings().localToken;
    // A token in the settings wins; the process token serves only when that one is empty.
    if (t.empty()) t = ProcessToken();
    return {Bytes(t.begin(), t.end()), Error()};
  }
  Reply r = Request("RAR", WithSession(true, host + ":" + port), true, Connecting::OnDemand);
  if (!r.bundle) return {Bytes{}, r.error};
  // The payload is returned with the error too, so a non-empty first value does not mean success.
  if (r.Is("ERR")) return {r.bundle->Payload, Error(r.bundle->PayloadText())};
  return {r.bundle->Payload, Error()};
}

Error Client::AddMOTD(const std::string& text) {
  Reply r = Request("MTD", WithSession(true, text), true, Connecting::OnDemand);
  if (!r.bundle) return r.error;
  fmt::Printf("in AddMOTD() %s, %s\n", r.bundle->ID, TextOf(r.bundle->Payload));
  return r.Is("ERR") ? Error(r.bundle->PayloadText()) : Error();
}

}  // namespace ambrel::api
