// Answers and pushes of the online service as the client decodes them: a
// pushed "STI" table row into a watched statement, the chat and forum
// messages, and the update's checksum file and signature.
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>

#include "api/client.h"
#include "api/database_state.h"
#include "api/messages.h"
#include "update/update.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace ambrel;
  static api::Service service;
  static const bool watched = [] {
    auto& db = service.database();
    std::lock_guard lock(db.mu);
    db.watched["db.t"] = 1;
    return true;
  }();
  (void)watched;
  tethra::TethraBundle b;
  b.ID = "STI";
  b.Payload.assign(data, data + size);
  service.HandleSTI(b);
  while (service.DBResultFetch(1).ok()) {
  }
  const int n = static_cast<int>(size);
  chatapi::JoinChatResponse join;
  (void)join.ParseFromArray(data, n);
  chatapi::BroadcastChatDetails details;
  (void)details.ParseFromArray(data, n);
  forumapi::FetchForumsResponse forums;
  (void)forums.ParseFromArray(data, n);
  forumapi::SearchForumResponse found;
  (void)found.ParseFromArray(data, n);
  const std::string text(reinterpret_cast<const char*>(data), size);
  (void)update::VerifySignature(text, text.substr(0, 64), text);
  return 0;
}
