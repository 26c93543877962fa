// The application database (handles, statements, their rows and the
// tables whose pushed updates join a statement), the key/value store and
// the log sender.
#include <nlohmann/json.hpp>
#include <re2/re2.h>

#include "api/client.h"
#include "api/database_state.h"
#include "fmt/console.h"
#include "tethra/client/tethra_client.h"
#include "utils/json.h"

namespace ambrel::api {

namespace {
using Connecting = Client::Connecting;

// Answers and pushed rows beyond this are not decoded.
constexpr std::size_t kMaxRowText = 16u << 20;
constexpr Duration kLogPoll = 100ms;

std::string Text(const Bytes& b) { return std::string(b.begin(), b.end()); }

// The table a query reads or writes: the name after its first FROM or INTO.
std::string QueryTable(const std::string& query) {
  static const RE2 re("(?i)(FROM|INTO) ([a-z][a-z0-9]+)");
  std::string word, table;
  if (!RE2::PartialMatch(query, re, &word, &table)) return "";
  return table;
}
}  // namespace


Result<int> Client::AppDatabaseConnect(const std::string& id, const std::string& database,
                                       const std::string& checksum) {
  Reply r = Request(id, WithSession(true, ":" + database + ":" + checksum), true, Connecting::OnDemand);
  if (!r.bundle) return r.error;
  fmt::Printf("in AppDatabaseConnect() %s, %s\n", r.bundle->ID, Text(r.bundle->Payload));
  if (r.Is("ERR")) return Error("i/o error");
  if (!r.Is("DCO")) return -1;
  auto& db = service_.database();
  std::lock_guard lock(db.mu);
  db.names[++db.handles] = database;
  return db.handles;
}

Result<int> Client::AppDatabaseQuery(const std::string& id, int handle, const std::string& checksum,
                                     const std::string& query) {
  const std::string table = QueryTable(query);
  auto& db = service_.database();
  int statement = 0;
  std::string name;
  {
    std::lock_guard lock(db.mu);
    statement = ++db.statements;
    auto it = db.names.find(handle);
    if (it == db.names.end()) return Error("Invalid DB handle");
    name = it->second;
    db.watched[name + "." + table] = statement;
  }
  if (Error e = EnsureConnection(Connecting::OnDemand, "system")) return e;
  if (auto c = Conn())
    c->SetHandler("STI", [&svc = service_](tethra::client::TethraClient&, const TethraBundle& b) {
      svc.HandleSTI(b);
    });
  Reply r = Request(id, WithSession(true, ":" + name + ":" + checksum + ":" + query), true,
                    Connecting::OnDemand);
  if (!r.bundle) return r.error;
  fmt::Printf("in AppDatabaseQuery() %s, %s\n", r.bundle->ID, Text(r.bundle->Payload));
  if (r.Is("ERR")) return Error(r.bundle->PayloadText());
  if (!r.Is("DQO")) return -1;
  Error decodeError;
  std::vector<std::string> decoded;
  if (r.bundle->Payload.size() > kMaxRowText) {
    decodeError = Error("answer too large");
  } else {
    auto j = utils::ParseOutsideJSON(r.bundle->PayloadText()).value_or(nlohmann::json());
    if (!j.is_array()) {
      decodeError = Error("invalid JSON answer");
    } else {
      for (const auto& row : j) {
        if (!row.is_object()) {
          decodeError = Error("invalid JSON answer");
          break;
        }
        decoded.push_back(row.dump());
      }
    }
  }
  std::lock_guard lock(db.mu);
  db.rows.try_emplace(statement);
  for (auto& row : decoded) db.Add(statement, std::move(row));
  if (decodeError) return decodeError;
  return statement;
}

Result<int> Service::DBResultCount(int statement) {
  std::lock_guard lock(database_->mu);
  auto it = database_->rows.find(statement);
  if (it == database_->rows.end()) return Error("No such statement handle");
  return static_cast<int>(it->second.size());
}

Result<std::string> Service::DBResultFetch(int statement) {
  fmt::Printf("Fetching records for stmtid = %d\n", statement);
  std::lock_guard lock(database_->mu);
  auto it = database_->rows.find(statement);
  if (it == database_->rows.end()) return Error("No such statement handle");
  if (it->second.empty()) return Error("No more results");
  std::string row = std::move(it->second.front());
  it->second.pop_front();
  return row;
}

void Service::DBUnsubscribeALL() {
  auto c = Current();
  auto conn = c ? c->Conn() : nullptr;
  std::lock_guard lock(database_->mu);
  if (conn)
    for (const auto& [key, statement] : database_->watched) conn->Unsubscribe("#" + key);
  database_->watched.clear();
}

void Service::HandleSTI(const TethraBundle& bundle) {
  if (bundle.Payload.size() > kMaxRowText) return;
  const std::string text = bundle.PayloadText();
  const auto first = text.find(':');
  if (first == std::string::npos) return;
  const auto second = text.find(':', first + 1);
  if (second == std::string::npos) return;
  // A row nested past the bound is dropped before it is printed again.
  auto row = utils::ParseOutsideJSON(std::string_view(text).substr(second + 1)).value_or(nlohmann::json());
  if (!row.is_object()) return;
  const std::string key = text.substr(0, first) + "." + text.substr(first + 1, second - first - 1);
  std::lock_guard lock(database_->mu);
  auto it = database_->watched.find(key);
  if (it == database_->watched.end()) return;
  database_->Add(it->second, row.dump());
  fmt::Printf("Added record to stmt handle %d\n", it->second);
}

Result<std::string> Client::GetKeyValue(const std::string& id, const std::string& key) {
  if (Error e = EnsureConnection(Connecting::OnDemand, "system")) return std::string();
  Reply r = Request(id, WithSession(true, ":" + key), true, Connecting::OnDemand);
  if (!r.bundle) return r.error;
  if (r.Is("GKO")) return r.bundle->PayloadText();
  if (r.Is("ERR")) return Error(r.bundle->PayloadText());
  return std::string();
}

Error Client::SetKeyValue(const std::string& id, const std::string& key, const std::string& value) {
  if (Error e = EnsureConnection(Connecting::OnDemand, "system")) return Error("Not connected");
  Reply r = Request(id, WithSession(true, ":" + key + ":" + value), true, Connecting::OnDemand);
  if (!r.bundle) return r.error;
  return r.Is("ERR") ? Error(r.bundle->PayloadText()) : Error();
}

bool Service::QueueLog(LogMessage m) {
  {
    std::lock_guard lock(logsMu_);
    if (logsStopping_.load()) return false;
    if (!logs_.joinable()) logs_ = std::thread([this] { ProcessLogs(); });
  }
  return messages_->TryPush(std::move(m));
}

void Service::ProcessLogs() {
  while (!logsStopping_.load()) {
    auto m = messages_->Pop(kLogPoll);
    if (!m) continue;
    auto c = Current();
    if (!c || c->EnsureConnection(Connecting::OnDemand, "system")) continue;  // dropped
    Client::Reply r = c->Request(m->req, c->WithSession(true, ":" + m->message), true, Connecting::OnDemand);
    if (r.bundle) fmt::Printf("log answer %s\n", r.bundle->ID);
  }
}

}  // namespace ambrel::api
