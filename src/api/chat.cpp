// The chat and forum requests: the session, then the request message in
// the proto3 binary form; answers decoded into their messages.
#include "api/client.h"
#include "api/messages.h"
#include "tethra/client/tethra_client.h"

namespace ambrel::api {

namespace {
using Connecting = Client::Connecting;

// Handed to SendMessageAndCatchResponses with the chat requests that use it; requests sent through
// Request wait for the service's own request limit.
constexpr Duration kCaught = 10s;

// Serialises into a string that the request helpers append to the session; a failure names the
// message type.
template <class M>
Result<std::string> Encode(const M& m) {
  std::string out;
  if (!m.SerializeToString(&out)) return Error("cannot encode " + m.GetTypeName());
  return out;
}

// The message is created before parsing, so after a failed parse both the message and the error
// are set. Callers must test the error first.
template <class M>
Answer<M> Decoded(const Bytes& payload) {
  Answer<M> a;
  a.message.emplace();
  if (!a.message->ParseFromArray(payload.data(), static_cast<int>(payload.size())))
    a.error = Error("cannot decode " + a.message->GetTypeName());
  return a;
}
}  // namespace

// Sends a request whose answer bears the request's own ID, or ERR. It waits for those IDs instead
// of taking the next bundle from the queue, and so does not go through Request; that is why it
// takes requestMu_ itself. Calling it with that lock held would deadlock.
template <class Message>
Answer<Message> Client::ChatRequest(const std::string& id, const std::string& encoded) {
  std::lock_guard serial(requestMu_);
  // Require means a missing connection is an error here; nothing is dialled.
  if (Error e = EnsureConnection(Connecting::Require, Username())) return {std::nullopt, e};
  auto c = Conn();
  Bytes p = WithSession(false, encoded);
  auto r = c->SendMessageAndCatchResponses(id, std::move(p), true, id, "ERR", kCaught);
  if (!r.bundle) return {std::nullopt, r.error};
  if (r.bundle->ID == "ERR") return {std::nullopt, Error(r.bundle->PayloadText())};
  return Decoded<Message>(r.bundle->Payload);
}

// Follows the next-bundle rule: the first reply is taken as the answer and its ID decides the
// outcome. An ID that is neither answerID nor ERR yields an Answer with no message and no error,
// so callers must check for both.
template <class Message>
Answer<Message> Client::ForumRequest(const std::string& id, const std::string& encoded, const char* answerID,
                                     bool serverText) {
  Reply r = Request(id, WithSession(false, encoded), true, Connecting::Require, Username());
  if (!r.bundle) return {std::nullopt, r.error};
  if (r.Is(answerID)) return Decoded<Message>(r.bundle->Payload);
  if (r.Is("ERR")) return {std::nullopt, serverText ? Error(r.bundle->PayloadText()) : Error("i/o error")};
  return {};
}

// The handler belongs to the present connection object. Connect makes a new object, so handlers
// must be set again after it, whereas Redial keeps the object. An empty handler removes the entry.
Error Client::SetPushHandler(const std::string& id, PushHandler handler) {
  auto c = Conn();
  if (!c) return Error("Not connected");
  if (!handler) {
    c->SetHandler(id, nullptr);
    return Error();
  }
  c->SetHandler(id, [h = std::move(handler)](tethra::client::TethraClient&, const TethraBundle& b) { h(b); });
  return Error();
}

// Neither waits for a reply nor takes requestMu_, so it can run while a request is pending.
// Success means the bundle was passed to the connection, not that the peer received it.
Error Client::SendBundle(const std::string& id, const Bytes& payload, bool binary) {
  auto c = Conn();
  if (!c || !Linked()) return Error("Not connected");
  c->SendMessage(id, payload, binary);
  return Error();
}

// --- chat

Answer<chatapi::FetchChatsResponse> Client::FetchChats() {
  // There is no request message; the payload is the session alone.
  return ChatRequest<chatapi::FetchChatsResponse>("FKL", "");
}

Answer<chatapi::PostChatMessageResponse> Client::PostChatMessage(std::int32_t room, const std::string& text,
                                                                 bool action) {
  chatapi::PostChatMessageRequest m;
  m.set_chat_id(room);
  m.set_message(text);
  m.set_isaction(action);
  auto e = Encode(m);
  if (!e.ok()) return {std::nullopt, e.error()};
  return ChatRequest<chatapi::PostChatMessageResponse>("PKM", e.value());
}

Answer<chatapi::JoinChatResponse> Client::JoinChat(std::int32_t room) {
  chatapi::JoinChatRequest m;
  m.set_chat_id(room);
  auto e = Encode(m);
  if (!e.ok()) return {std::nullopt, e.error()};
  return ChatRequest<chatapi::JoinChatResponse>("JKR", e.value());
}

Answer<chatapi::LeaveChatResponse> Client::LeaveChat(std::int32_t room) {
  chatapi::LeaveChatRequest m;
  m.set_chat_id(room);
  auto e = Encode(m);
  if (!e.ok()) return {std::nullopt, e.error()};
  return ChatRequest<chatapi::LeaveChatResponse>("LKR", e.value());
}

// Sends the same message type as LeaveChat and decodes the same response; only the ID, SKA instead
// of LKR, tells the server which is meant.
Answer<chatapi::LeaveChatResponse> Client::AwayChat(std::int32_t room) {
  chatapi::LeaveChatRequest m;
  m.set_chat_id(room);
  auto e = Encode(m);
  if (!e.ok()) return {std::nullopt, e.error()};
  return ChatRequest<chatapi::LeaveChatResponse>("SKA", e.value());
}

Answer<chatapi::UpdateTopicResponse> Client::ChangeChatTopic(std::int32_t room, const std::string& topic) {
  chatapi::UpdateTopicRequest m;
  m.set_chat_id(room);
  m.set_topic(topic);
  auto e = Encode(m);
  if (!e.ok()) return {std::nullopt, e.error()};
  // Unlike the other chat calls this one uses Request, so the first bundle to arrive is taken as
  // the answer, and one with an ID other than CKT or ERR gives an empty Answer.
  Reply r = Request("CKT", WithSession(false, e.value()), true, Connecting::Require, Username());
  if (!r.bundle) return {std::nullopt, r.error};
  if (r.Is("CKT")) return Decoded<chatapi::UpdateTopicResponse>(r.bundle->Payload);
  if (r.Is("ERR")) return {std::nullopt, Error(r.bundle->PayloadText())};
  return {};
}

// --- forums

Answer<forumapi::FetchForumsResponse> Client::FetchForums() {
  // With serverText false, an ERR reply is reported as the fixed "i/o error".
  return ForumRequest<forumapi::FetchForumsResponse>("FFF", "", "FFR", false);
}

Answer<forumapi::FetchMessagesResponse> Client::FetchForumMessages(std::int32_t forum, std::int32_t parent) {
  forumapi::FetchMessagesRequest m;
  m.set_forum_id(forum);
  m.set_parent_id(parent);
  auto e = Encode(m);
  if (!e.ok()) return {std::nullopt, e.error()};
  return ForumRequest<forumapi::FetchMessagesResponse>("FFM", e.value(), "FMR", false);
}

Answer<forumapi::FetchUnreadMessagesResponse> Client::FetchForumUnread(std::int32_t forum) {
  forumapi::FetchUnreadMessagesRequest m;
  m.set_forum_id(forum);
  auto e = Encode(m);
  if (!e.ok()) return {std::nullopt, e.error()};
  return ForumRequest<forumapi::FetchUnreadMessagesResponse>("FFU", e.value(), "FUR", false);
}

Answer<forumapi::PostMessageResponse> Client::PostMessage(std::int32_t forum, std::int32_t parent,
                                                          const std::string& subject, const std::string& body) {
  forumapi::PostMessageRequest m;
  m.set_forum_id(forum);
  m.set_parent_id(parent);
  m.set_subject(subject);
  m.set_body(body);
  auto e = Encode(m);
  if (!e.ok()) return {std::nullopt, e.error()};
  // The one forum request that passes serverText as true, so the caller sees the server's own
  // reason when a post is refused.
  return ForumRequest<forumapi::PostMessageResponse>("FPM", e.value(), "FPR", true);
}

Answer<forumapi::FetchMessageResponse> Client::FetchMessage(std::int32_t forum, std::int32_t post) {
  forumapi::FetchMessageRequest m;
  m.set_forum_id(forum);
  m.set_message_id(post);
  auto e = Encode(m);
  if (!e.ok()) return {std::nullopt, e.error()};
  // FSR also answers the FSQ search below. The ID cannot tell the two apart; the payload is
  // decoded as the type this call expects, which works because requests run one at a time.
  return ForumRequest<forumapi::FetchMessageResponse>("FMS", e.value(), "FSR", false);
}

Answer<forumapi::MarkMessageResponse> Client::MarkMessageRead(std::int32_t forum, std::int32_t post) {
  forumapi::MarkMessageRequest m;
  m.set_forum_id(forum);
  m.set_message_id(post);
  auto e = Encode(m);
  if (!e.ok()) return {std::nullopt, e.error()};
  // FMR is the request ID here, while in FetchForumMessages it is the ID of the answer.
  return ForumRequest<forumapi::MarkMessageResponse>("FMR", e.value(), "FRR", false);
}

Answer<forumapi::SearchForumResponse> Client::SearchForumMessages(std::int32_t forum, const std::string& text) {
  forumapi::SearchForumRequest m;
  m.set_forum_id(forum);
  m.set_search_term(text);
  auto e = Encode(m);
  if (!e.ok()) return {std::nullopt, e.error()};
  return ForumRequest<forumapi::SearchForumResponse>("FSQ", e.value(), "FSR", false);
}

}  // namespace ambrel::api
