// The online-service client: one long-lived Tethra connection to the
// service, the identity it carries (user, session) and every request the
// program makes of the service.
//
// `Service` is the process-wide online state: the current `Client`
// (replaced by `NetworkInit` and by a successful or failed `Login`), the
// offline flag, the message of the day and the one monitor thread that
// keeps the link up. `Online()` is the process's; tests make their own,
// with a fake clock.
//
// Reply rule: replies carry no request identifier, so a reply is the next
// bundle the connection queues on `Incoming`. A client therefore runs one
// request at a time (sign-in and registration too), and empties `Incoming`
// of stale bundles (late answers, pushes nobody claimed) before it sends.
// A request on a link that is down fails at once with "Not connected"; it
// never dials itself except to make a connection that does not exist yet
// (connect on demand). Re-dialling is the monitor's alone: at most once per
// `Limits::reconnectGap`, never two at once.
//
// Every limit reads the injected clock. Passwords and the sign-in and
// registration payloads are never logged and never kept.
#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "api/settings.h"
#include "filerecord/filerecord.h"
#include "tethra/bundle.h"
#include "tethra/clock.h"
#include "tethra/queue.h"
#include "utils/error.h"

namespace ambrel::tethra::client {
class TethraClient;
}

// The protocol-buffer messages of the chat and forum requests (generated
// from api/proto/*.proto; include "api/messages.h" to use them).
namespace chatapi {
class FetchChatsResponse;
class PostChatMessageResponse;
class JoinChatResponse;
class LeaveChatResponse;
class UpdateTopicResponse;
}  // namespace chatapi
namespace forumapi {
class FetchForumsResponse;
class FetchMessagesResponse;
class FetchUnreadMessagesResponse;
class PostMessageResponse;
class FetchMessageResponse;
class MarkMessageResponse;
class SearchForumResponse;
}  // namespace forumapi

namespace ambrel::api {

using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;
using Token = std::array<std::uint8_t, 16>;
using filerecord::FileRecord;
using tethra::Duration;
using tethra::TethraBundle;

struct Limits {
  Duration request = 20s;       // the wait for a reply
  Duration reconnectGap = 10s;  // at most one re-dial per gap
  Duration monitor = 10s;       // the monitor's round
  Duration http = 10s;          // each legacy HTTP request
  std::size_t httpBody = 16u << 20;
};

// The credential scramble: byte i of the text exclusive-or token[i mod 16]
// rotated left by (i + 1) mod 3 places.
Bytes Scramble(std::string_view text, const Token& token);
std::array<std::uint8_t, 16> Md5(std::span<const std::uint8_t> data);
// 127.0.0.1, "localhost" and the addresses of 10/8 and 192.168/16 (parsed,
// not matched as text): hosts whose memory-sharing peers need no service.
bool LocalHost(const std::string& host);

// A load's answer: the record (empty on failure) and the error.
struct FileAnswer {
  FileRecord record;
  Error error;
};

// A chat or forum answer: the decoded message (absent on failure) and the
// error; a message that decoded only in part comes with the error.
template <class Message>
struct Answer {
  std::optional<Message> message;
  Error error;
};

// A push handler: the bundle's ID and payload, on the connection's reader.
using PushHandler = std::function<void(const TethraBundle& bundle)>;

// A queued log message: sent under `req` with the session in front.
struct LogMessage {
  std::string req;
  std::string message;
};

struct ProjectFlags {
  bool exists = false, second = false, third = false;
};

class Service;

class Client : public std::enable_shared_from_this<Client> {
 public:
  Client(Service& service, std::string host);
  ~Client();
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  const std::string& Hostname() const { return hostname_; }
  std::string Username() const;
  std::string Session() const;
  bool Authenticated() const { return authenticated_.load(); }
  std::string MOTD() const;
  // The connection exists (made, not necessarily up).
  bool HasConnection() const;
  // The connection is welcomed and its session alive.
  bool Linked() const;
  Token ConnectionToken() const;

  // Makes the connection under that name and dials it.
  Error Connect(const std::string& name);
  // Dials the existing connection again (the monitor's step).
  Error Redial();

  // Sign-in: 200, 403 refused, 500 anything else; the error only when the
  // connection could not be made.
  std::pair<int, Error> Login(const std::string& user, const std::string& password);
  Error Register(const std::string& user, const std::string& password, const std::string& name,
                 const std::string& gender, const std::string& age, const std::string& cell,
                 const std::string& location);
  // Says goodbye and closes the connection.
  void Done();

  // Loading.
  FileAnswer FetchUserFile(const std::string& folder, const std::string& name);
  FileAnswer FetchSystemFile(const std::string& folder, const std::string& name);
  FileAnswer FetchProjectFile(const std::string& project, const std::string& folder,
                              const std::string& name);
  FileAnswer FetchRemIntFile(const std::string& instance, const std::string& folder,
                             const std::string& name);
  FileAnswer FetchLegacyFile(const std::string& folder, const std::string& name);
  // Listing: the listing bytes of a "DIR" answer.
  Result<Bytes> FetchUserDir(const std::string& folder, const std::string& pattern);
  Result<Bytes> FetchSystemDir(const std::string& folder, const std::string& pattern);
  Result<Bytes> FetchLegacyDir(const std::string& folder, const std::string& pattern);
  Result<Bytes> FetchProjectDir(const std::string& project, const std::string& folder,
                                const std::string& pattern);
  Result<Bytes> FetchRemIntDir(const std::string& instance, const std::string& folder,
                               const std::string& pattern);
  // Storing (the whole content or its first piece).
  Error StoreUserFile(const std::string& folder, const std::string& name, const Bytes& data);
  Error StoreSystemFile(const std::string& folder, const std::string& name, const Bytes& data);
  Error StoreLegacyFile(const std::string& folder, const std::string& name, const Bytes& data);
  Error StoreProjectFile(const std::string& project, const std::string& folder,
                         const std::string& name, const Bytes& data);
  Error AppendCustomFile(const std::string& id, const std::string& context, const std::string& folder,
                         const std::string& name, const Bytes& data);
  Error CustomLoadAddress(const std::string& id, const std::string& context, const std::string& folder,
                          const std::string& name, int address);
  // Projects.
  Error CreateProjectDir(const std::string& name);
  Result<ProjectFlags> ProjectStatus(const std::string& name);
  Result<std::vector<std::string>> FetchProjectList();
  // Per-file requests; the ID names the area.
  FileAnswer ValidateCacheCustomFile(const std::string& id, const std::string& context,
                                     const FileRecord& cached);
  std::pair<bool, Error> ExistsCustomFile(const std::string& id, const std::string& context,
                                          const std::string& folder, const std::string& name);
  Error LockCustomFile(const std::string& id, const std::string& context, const std::string& folder,
                       const std::string& name);
  Error MetaDataCustomFile(const std::string& id, const std::string& context, const std::string& folder,
                           const std::string& name, const std::map<std::string, std::string>& meta);
  Error CreateCustomDir(const std::string& id, const std::string& context, const std::string& folder,
                        const std::string& name);
  Error DeleteCustomFile(const std::string& id, const std::string& context, const std::string& folder,
                         const std::string& name);
  Error RenameCustomFile(const std::string& id, const std::string& context, const std::string& folder,
                         const std::string& name, const std::string& newName);

  // Accounts, reports, the message of the day and remote instances. The
  // ID of a group or profile request is the caller's ("GRG", "GDB", ...).
  Error GRCustomGroup(const std::string& id, const std::string& user, const std::string& group);
  Result<std::string> CustomUserQuery(const std::string& id, const std::string& user);
  Result<std::vector<filerecord::RemoteInstance>> GetRemoteInstances(const std::string& filter);
  Error CreateUpdateBug(const filerecord::BugReport& report);
  Result<std::vector<filerecord::BugReport>> GetBugList(filerecord::BugType type);
  // The report in every case (only `DefectID` set when none came).
  std::pair<filerecord::BugReport, Error> GetBugByID(std::int64_t defectID);
  // A host on this machine or the local network never asks the service:
  // it gets the local-network token of the settings (or of this process).
  std::pair<Bytes, Error> GetRemoteToken(const std::string& host, const std::string& port);
  Error AddMOTD(const std::string& text);

  // The application database (state shared by the process's service).
  Result<int> AppDatabaseConnect(const std::string& id, const std::string& database,
                                 const std::string& checksum);
  Result<int> AppDatabaseQuery(const std::string& id, int handle, const std::string& checksum,
                               const std::string& query);
  // The key/value store: "GKS"/"GKU", "SKS"/"SKU".
  Result<std::string> GetKeyValue(const std::string& id, const std::string& key);
  Error SetKeyValue(const std::string& id, const std::string& key, const std::string& value);

  // Chat (caught replies, 10 s; "CKT" the next bundle).
  Answer<chatapi::FetchChatsResponse> FetchChats();
  Answer<chatapi::PostChatMessageResponse> PostChatMessage(std::int32_t room, const std::string& text,
                                                           bool action);
  Answer<chatapi::JoinChatResponse> JoinChat(std::int32_t room);
  Answer<chatapi::LeaveChatResponse> LeaveChat(std::int32_t room);
  Answer<chatapi::LeaveChatResponse> AwayChat(std::int32_t room);
  Answer<chatapi::UpdateTopicResponse> ChangeChatTopic(std::int32_t room, const std::string& topic);
  // Forums (the next bundle, 20 s).
  Answer<forumapi::FetchForumsResponse> FetchForums();
  Answer<forumapi::FetchMessagesResponse> FetchForumMessages(std::int32_t forum, std::int32_t parent);
  Answer<forumapi::FetchUnreadMessagesResponse> FetchForumUnread(std::int32_t forum);
  Answer<forumapi::PostMessageResponse> PostMessage(std::int32_t forum, std::int32_t parent,
                                                    const std::string& subject, const std::string& body);
  Answer<forumapi::FetchMessageResponse> FetchMessage(std::int32_t forum, std::int32_t post);
  Answer<forumapi::MarkMessageResponse> MarkMessageRead(std::int32_t forum, std::int32_t post);
  Answer<forumapi::SearchForumResponse> SearchForumMessages(std::int32_t forum, const std::string& text);
  // Registers (or, with an empty handler, removes) a push handler on the
  // connection: the chat screen's "KMB", "KTB", "KJB", "KLB", "KAB".
  Error SetPushHandler(const std::string& id, PushHandler handler);
  // Queues one bundle that has no reply (the chat's "SUB" and "USB").
  Error SendBundle(const std::string& id, const Bytes& payload, bool binary);

  // How a request treats a missing connection.
  enum class Connecting { Require, OnDemand, OnDemandKeepUser };
  struct Reply {
    std::optional<TethraBundle> bundle;
    Error error;
    bool Is(std::string_view id) const { return bundle && bundle->ID == id; }
  };
  // One request under the reply rule: the next bundle within the limit.
  // `name` names a connection made on demand.
  Reply Request(const std::string& id, const Bytes& payload, bool binary, Connecting connecting,
                const std::string& name = "system");

 private:
  Error EnsureConnection(Connecting connecting, const std::string& name);
  Reply RequestLocked(const std::string& id, const Bytes& payload, bool binary, Connecting connecting,
                      const std::string& name);
  Bytes WithSession(bool fallback, std::string_view rest);
  FileAnswer LoadRequest(const std::string& id, const Bytes& payload, Connecting connecting);
  Result<Bytes> ListRequest(const std::string& id, const Bytes& payload, Connecting connecting);
  Error WriteRequest(const std::string& id, const Bytes& payload, const char* okID,
                     const char* errText, bool serverText, Connecting connecting = Connecting::Require);
  std::shared_ptr<tethra::client::TethraClient> Conn() const;
  template <class Message>
  Answer<Message> ChatRequest(const std::string& id, const std::string& encoded);
  template <class Message>
  Answer<Message> ForumRequest(const std::string& id, const std::string& encoded, const char* answerID,
                               bool serverText);
  friend class Service;

  Service& service_;
  const std::string hostname_;
  mutable std::mutex mu_;  // the fields below
  std::string username_ = "system";
  std::string session_;
  std::string motd_;
  std::shared_ptr<tethra::client::TethraClient> c_;
  std::atomic<bool> authenticated_{false};
  std::mutex requestMu_;  // one request at a time
  std::mutex dialMu_;     // one dial at a time
};

class Service {
 public:
  explicit Service(OnlineSettings settings = {}, tethra::Clock& clock = tethra::SystemClock(),
                   Limits limits = {});
  ~Service();
  Service(const Service&) = delete;
  Service& operator=(const Service&) = delete;

  // Replaces the settings (before the first NetworkInit).
  void Configure(OnlineSettings settings);
  OnlineSettings Settings() const;
  tethra::Clock& clock() { return clock_; }
  const Limits& limits() const { return limits_; }

  // A new process-wide client for the host, connected as "system"; the
  // connect error. A host that is not dialable fails at once.
  Error NetworkInit(const std::string& host);
  // Whether the current client's link is up. A link that went down is
  // answered at once (false), the offline flag set and a re-initialisation
  // with the reconnect host handed to the monitor.
  bool IsConnected();
  std::shared_ptr<Client> Current() const;
  void SetCurrent(std::shared_ptr<Client> c);
  bool Offline() const { return offline_.load(); }
  void SetOffline(bool on) { offline_.store(on); }
  // No client, or one that holds no session.
  bool NoSession() const;
  bool Authenticated() const;
  std::string MessageOfTheDay() const;
  void SetMessageOfTheDay(std::string text);
  // Ends the current session (the window's close), when connected.
  void Done();
  // The application database's handles, statements, rows and watched
  // tables (the process's, guarded by its own lock).
  struct Database;
  Database& database() { return *database_; }
  // Rows waiting on a statement; "No such statement handle".
  Result<int> DBResultCount(int statement);
  // Takes the first waiting row (its JSON object text).
  Result<std::string> DBResultFetch(int statement);
  // Stops all table watching; waiting rows stay.
  void DBUnsubscribeALL();
  // The pushed table update "STI" (database:table:row).
  void HandleSTI(const TethraBundle& bundle);

  // The log queue and its one sender (started with the first queued
  // message, stopped by Done and with the service); false when the queue
  // is full or the sender stopped.
  bool QueueLog(LogMessage m);
  void ProcessLogs();

  // The monitor's round, also for tests: re-initialises when asked to,
  // else re-dials a dropped link; both at most once per gap.
  void MonitorRound();

 private:
  void StartMonitor();
  void Monitor();
  Error Init(const std::string& host);

  mutable std::mutex mu_;  // settings_, current_, motd_
  OnlineSettings settings_;
  std::shared_ptr<Client> current_;
  std::string motd_;
  tethra::Clock& clock_;
  const Limits limits_;
  std::atomic<bool> offline_{false};
  std::atomic<bool> reinitWanted_{false};
  std::mutex roundMu_;  // one re-dial or re-initialisation at a time
  std::optional<tethra::TimePoint> lastAttempt_;
  std::mutex stopMu_;
  std::condition_variable stopCv_;
  bool stopping_ = false;
  std::once_flag monitorOnce_;
  std::thread monitor_;
  std::shared_ptr<Database> database_;
  std::unique_ptr<tethra::BoundedQueue<LogMessage>> messages_;
  std::mutex logsMu_;  // logs_
  std::atomic<bool> logsStopping_{false};
  std::thread logs_;
};

// The process's online state (made on first use, never destroyed).
Service& Online();

}  // namespace ambrel::api
