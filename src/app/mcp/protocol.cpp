/*
 * Turns one JSON-RPC message into its answer. Handle wraps HandleJSON, which checks the envelope,
 * drops notifications and then dispatches on the method; a tool call goes through the name index,
 * has its arguments decoded against the tool's member table, runs the handler and wraps the
 * outcome as content. The same member table yields the schema that clients list, so Schema and
 * Decode have to change together. The handling methods are const and change no member of the
 * server; tools are fixed at construction.
 */
#include "app/mcp/protocol.h"

#include <nlohmann/json.hpp>

#include <array>
#include <stdexcept>

#include "filerecord/codec.h"
#include "utils/json.h"

namespace ambrel::mcp {

namespace {

using json = nlohmann::ordered_json;

constexpr int kMethodNotFound = -32601, kInvalidParams = -32602, kParseError = -32700, kInvalidRequest = -32600;

// The name used in schemas and in Decode's error texts. An optional integer is plain "integer"
// here, as Schema writes its null alternative itself.
std::string TypeName(Type t) {
  switch (t) {
    case Type::kInteger:
      return "integer";
    case Type::kNumber:
      return "number";
    case Type::kString:
      return "string";
    case Type::kBoolean:
      return "boolean";
    case Type::kIntegerList:
      return "array";
    case Type::kOptionalInteger:
      return "integer";
  }
  return "";
}

// Builds a tool's input schema and throws std::invalid_argument on an empty or repeated member
// name. A tool without members gets neither `properties` nor `required`. An optional integer named
// slot with omitEmpty set becomes a property of type ["null","integer"] and stays out of
// `required`.
json Schema(const std::vector<Member>& members) {
  json s = json::object();
  s["type"] = "object";
  if (!members.empty()) {
    json props = json::object();
    json required = json::array();
    for (const Member& m : members) {
      if (m.json.empty()) throw std::invalid_argument("a member without a JSON name");
      if (props.contains(m.json)) throw std::invalid_argument("member " + m.json + " named twice");
      json p = json::object();
      if (m.type == Type::kOptionalInteger) {
        p["type"] = json::array({"null", "integer"});
      } else {
        p["type"] = TypeName(m.type);
      }
      if (m.type == Type::kIntegerList) p["items"] = json{{"type", "integer"}};
      p["description"] = m.description;
      props[m.json] = std::move(p);
      if (!m.omitEmpty) required.push_back(m.json);
    }
    s["properties"] = std::move(props);
    if (!required.empty()) s["required"] = std::move(required);
  }
  // Matches Decode, which refuses a property that no member names.
  s["additionalProperties"] = false;
  return s;
}

// True only for what fits a signed 64-bit value. 9223372036854775807 passes; one more is parsed as
// unsigned and refused, since reading it as int64 would turn it negative. 2.0 is a float to the
// parser and is refused too.
bool IsInteger(const json& v) { return v.is_number_integer() && !(v.is_number_unsigned() && v.get<std::uint64_t>() > INT64_MAX); }

// The arguments as the tool's record, or why they cannot be.
Result<Args> Decode(const std::vector<Member>& members, const json* arguments) {
  Args a;
  // Absent or null arguments are an empty record, not an error, so the handler reads zero values
  // throughout.
  if (arguments == nullptr || arguments->is_null()) return a;
  if (!arguments->is_object()) return Error("arguments must be an object");
  for (const auto& [key, v] : arguments->items()) {
    const Member* m = nullptr;
    for (const Member& each : members)
      if (each.json == key) m = &each;
    if (m == nullptr) return Error("unknown property \"" + key + "\"");
    // Nothing is stored, so MaybeInt still reports the member as absent while Int reads 0.
    if (v.is_null()) continue;  // null reads as the zero value
    const Error wrong("property \"" + key + "\" must be of type " + TypeName(m->type));
    switch (m->type) {
      case Type::kInteger:
      case Type::kOptionalInteger:
        if (!IsInteger(v)) return wrong;
        a.Set(key, v.get<std::int64_t>());
        break;
      case Type::kNumber:
        if (!v.is_number()) return wrong;
        // An integer such as 3 is accepted and stored as the double 3.0. The conversion matters:
        // Args looks a value up by its exact variant type, and Number on a stored int64 would read
        // 0.
        a.Set(key, v.get<double>());
        break;
      case Type::kString:
        if (!v.is_string()) return wrong;
        a.Set(key, v.get<std::string>());
        break;
      case Type::kBoolean:
        if (!v.is_boolean()) return wrong;
        a.Set(key, v.get<bool>());
        break;
      case Type::kIntegerList: {
        if (!v.is_array()) return wrong;
        std::vector<std::int64_t> list;
        list.reserve(v.size());
        for (const json& e : v) {
          // One bad element refuses the whole list, so a handler is not given a shortened one.
          if (!IsInteger(e)) return wrong;
          list.push_back(e.get<std::int64_t>());
        }
        a.Set(key, std::move(list));
        break;
      }
    }
  }
  return a;
}

// Callers pass nullptr as id when none could be read from the message, and it is written as JSON
// null.
json ErrorReply(const json& id, int code, const std::string& message) {
  return json{{"jsonrpc", "2.0"}, {"id", id}, {"error", {{"code", code}, {"message", message}}}};
}

json ContentJSON(const Content& c) {
  json item = json::object();
  // The MIME type alone decides the kind: when it is set, the bytes go out as Base64 and any
  // `text` is left out.
  if (!c.mimeType.empty()) {
    item["type"] = "image";
    item["data"] = filerecord::Base64(c.image);
    item["mimeType"] = c.mimeType;
    if (!c.meta.empty()) {
      json meta = json::object();
      for (const auto& [k, v] : c.meta) meta[k] = v;
      item["_meta"] = std::move(meta);
    }
  } else {
    item["type"] = "text";
    item["text"] = c.text;
  }
  return item;
}

}  // namespace

// A known revision is returned unchanged, so "2025-06-18" stays as it is; an empty or unknown one
// gives "2025-03-26".
std::string NegotiatedVersion(std::string_view requested) {
  static constexpr std::array<std::string_view, 4> kSpoken{"2025-11-25", "2025-06-18", "2025-03-26", "2024-11-05"};
  for (std::string_view v : kSpoken)
    if (v == requested) return std::string(v);
  return std::string(kDefaultProtocolVersion);
}

Server::Server(std::string name, std::string version, std::vector<Tool> tools)
    : name_(std::move(name)), version_(std::move(version)), tools_(std::move(tools)) {
  for (std::size_t i = 0; i < tools_.size(); ++i) {
    // The result is thrown away; the call is made for its exceptions, so a bad member table stops
    // construction instead of failing at the first tools/list.
    Schema(tools_[i].members);  // refuses what cannot be listed
    // The index keeps positions in tools_, so the vector must not be reordered once this has run.
    if (!index_.emplace(tools_[i].name, i).second) throw std::invalid_argument("tool " + tools_[i].name + " registered twice");
  }
}

std::string Server::SchemaJSON(const Tool& tool) const { return Schema(tool.members).dump(); }

std::optional<std::string> Server::Handle(std::string_view message) const {
  // A json exception out of HandleJSON becomes an answer with a null id, so callers do not have to
  // catch it.
  try {
    return HandleJSON(message);
  } catch (const json::exception&) {
    return ErrorReply(nullptr, kInvalidRequest, "Invalid Request").dump();
  }
}

std::optional<std::string> Server::HandleJSON(std::string_view message) const {
  // Too deep a document is refused before any value is copied or printed.
  if (Error e = utils::JSONNesting(message))
    return ErrorReply(nullptr, kInvalidRequest, "Invalid Request: " + e.message()).dump();
  // With exceptions off, bad text gives a discarded value, which is answered as a parse error,
  // -32700.
  json m = json::parse(message, nullptr, false);
  if (m.is_discarded()) return ErrorReply(nullptr, kParseError, "Parse error").dump();
  if (!m.is_object()) return ErrorReply(nullptr, kInvalidRequest, "Invalid Request").dump();
  const auto version = m.find("jsonrpc");
  if (version == m.end() || !version->is_string() || *version != "2.0")
    return ErrorReply(nullptr, kInvalidRequest, "Invalid Request").dump();
  // Only a missing id makes a notification. An explicit "id": null is a request and is answered
  // with a null id.
  const bool notification = !m.contains("id");
  const json id = notification ? json() : m["id"];
  if (!id.is_string() && !id.is_number() && !id.is_null())
    return ErrorReply(nullptr, kInvalidRequest, "Invalid Request: the id must be a string, a number or null").dump();
  if (!m.contains("method") || !m["method"].is_string()) {
    // A response to something we never ask, or nothing: no answer.
    if (notification || m.contains("result") || m.contains("error")) return std::nullopt;
    return ErrorReply(id, kInvalidRequest, "Invalid Request").dump();
  }
  const std::string method = m["method"].get<std::string>();
  // Returns before the dispatch, so a tools/call without an id does not run its tool.
  if (notification) return std::nullopt;
  static const json kNoParams = json::object();
  // Params that are missing or no object, such as a positional array, read as an empty object.
  // That object is static so that the reference can bind to it without a copy.
  const json& params = m.contains("params") && m["params"].is_object() ? m["params"] : kNoParams;
  json result;
  if (method == "initialize") {
    const std::string asked = params.contains("protocolVersion") && params["protocolVersion"].is_string()
                                  ? params["protocolVersion"].get<std::string>()
                                  : "";
    result = json{{"protocolVersion", NegotiatedVersion(asked)},
                  {"capabilities", {{"tools", {{"listChanged", true}}}}},
                  {"serverInfo", {{"name", name_}, {"version", version_}}}};
  } else if (method == "ping") {
    result = json::object();
  } else if (method == "tools/list") {
    json list = json::array();
    for (const Tool& t : tools_)
      list.push_back(json{{"name", t.name}, {"description", t.description}, {"inputSchema", Schema(t.members)}});
    result = json{{"tools", std::move(list)}};
  } else if (method == "tools/call") {
    if (!params.contains("name") || !params["name"].is_string()) return ErrorReply(id, kInvalidParams, "missing tool name").dump();
    const std::string name = params["name"].get<std::string>();
    auto it = index_.find(name);
    if (it == index_.end()) return ErrorReply(id, kInvalidParams, "unknown tool \"" + name + "\"").dump();
    const Tool& tool = tools_[it->second];
    // Decoding comes before the handler, so wrong arguments are a protocol error, -32602, and the
    // tool has no effect.
    auto args = Decode(tool.members, params.contains("arguments") ? &params["arguments"] : nullptr);
    if (!args) return ErrorReply(id, kInvalidParams, "invalid params: " + args.error().message()).dump();
    // Starts out as a failure, which is what a tool with an empty handler reports.
    Result<Content> out = Error("tool has no handler");
    try {
      if (tool.handler) out = tool.handler(*args);
    } catch (const Failure& f) {
      out = f.error();
    } catch (const std::exception& e) {
      out = Error(e.what());
    }
    if (out) {
      result = json{{"content", json::array({ContentJSON(*out)})}};
    } else {
      result = json{{"content", json::array({json{{"type", "text"}, {"text", out.error().message()}}})}, {"isError", true}};
    }
  } else {
    return ErrorReply(id, kMethodNotFound, "Method not found: " + method).dump();
  }
  // A handler's text may hold bytes that are not valid UTF-8, on which a plain dump would throw;
  // they are replaced so that the answer still goes out. The -1 keeps the JSON on one line.
  return json{{"jsonrpc", "2.0"}, {"id", id}, {"result", std::move(result)}}.dump(-1, ' ', false, json::error_handler_t::replace);
}

}  // namespace ambrel::mcp
