// The debug client's frames: the commands it sends and the replies it
// decodes, as JSON text.
#include "debugger/client/client.h"
#include "debugger/client/frames.h"
#include "utils/json.h"

#include <nlohmann/json.hpp>

namespace ambrel::debugclient {

std::string CommandFrame(const std::string& type, const std::vector<std::string>& args) {
  nlohmann::ordered_json frame = {{"Type", type}, {"Args", nullptr}};
  if (!args.empty()) frame["Args"] = args;
  return frame.dump();
}

bool DebugClient::Decode(const std::string& text, DebugMessage& out) {
  auto parsed = utils::ParseOutsideJSON(text);
  if (!parsed) return false;
  const nlohmann::json j = std::move(*parsed);
  out = DebugMessage{};
  if (j.is_null()) return true;  // the frame a stopping send task writes
  if (!j.is_object()) return false;
  if (const auto t = j.find("Type"); t != j.end() && t->is_string()) out.Type = t->get<std::string>();
  if (const auto ok = j.find("Ok"); ok != j.end() && ok->is_boolean()) out.Ok = ok->get<bool>();
  if (const auto p = j.find("Payload"); p != j.end()) {
    out.PayloadJSON = p->dump();
    if (p->is_string()) out.Text = p->get<std::string>();
  }
  return true;
}

}  // namespace ambrel::debugclient
