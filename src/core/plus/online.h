// What the online-service commands share: the service they talk to, the
// generated assignments that write results into a program's variables, a
// dialect command run by its key, and a report fetched by its number.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "api/client.h"
#include "core/interfaces/role_set.h"
#include "core/types/token.h"
#include "filerecord/filerecord.h"
#include "utils/error.h"

namespace ambrel::plus::online {

// The process's online state, or the one a test put in its place.
api::Service& Net();
void UseService(api::Service* s);  // none: the process's again
// The current client, or none (the requests then give "Not connected").
std::shared_ptr<api::Client> Current();
std::string Username();

// target = value as a direct statement of the interpreter's dialect; what
// the dialect reports is its own business.
void Assign(const interfaces::SlotRoles& e, const types::TokenList& target, types::TokenPtr value);
void AssignVariable(const interfaces::SlotRoles& e, const std::string& name, types::TokenPtr value);
// name(index) = text.
void AssignElement(const interfaces::SlotRoles& e, const std::string& name, std::int64_t index,
                   const std::string& text);
// name(index) = text again and again for one array: the generated statement
// is built once, and each assignment puts in only its index and text.
class ElementAssignments {
 public:
  ElementAssignments(const interfaces::SlotRoles& e, const std::string& name);
  void Assign(std::int64_t index, const std::string& text);

 private:
  std::optional<interfaces::Caller> e_;
  types::TokenList line_;
};
// Runs the dialect's command `key` ("goto", "load") with the arguments;
// `direct` runs it on the direct-mode program and position.
Error RunDialectCommand(const interfaces::SlotRoles& e, const std::string& key, types::TokenList args,
                        bool direct);

// A report by its number, printing "Please specify an id." or "Could not
// find bug with that id." when there is none to have.
std::optional<filerecord::BugReport> FetchReport(interfaces::TextOutput& e, std::int64_t id);
// Sends the whole record (created when it has no number yet).
Error SendReport(const filerecord::BugReport& r);
// A comment by the current user, now.
filerecord::BugComment Comment(const std::string& text);

// The most a LISTING attachment may expand to.
inline constexpr std::size_t kListingLimit = 4u << 20;

}  // namespace ambrel::plus::online
