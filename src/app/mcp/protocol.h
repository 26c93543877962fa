// Our MCP layer: JSON-RPC 2.0 over one message at a time, the server's
// identity and its tools. A tool is a table of members (JSON name, type,
// omit-when-empty mark, description) from which both the input schema the
// client lists and the decoding of a call's arguments follow, and a
// handler that sees only the decoded arguments.
//
// Methods: "initialize" (the client's protocol version echoed when we speak
// it, else 2025-03-26), "ping", "tools/list", "tools/call"; notifications
// get no answer; any other method -32601; arguments with an unknown
// property or a value of the wrong JSON type -32602 before the handler
// runs. A member left out keeps its zero value even when the schema lists
// it as required. A handler's failure is a tool result whose only text is
// the failure's message, with `isError` set.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "utils/error.h"

namespace ambrel::mcp {

using Bytes = std::vector<std::uint8_t>;

enum class Type { kInteger, kNumber, kString, kBoolean, kIntegerList, kOptionalInteger };

struct Member {
  std::string json;
  Type type = Type::kInteger;
  bool omitEmpty = false;  // not listed as required
  std::string description;
};

// A call's arguments decoded against the tool's members; a member left out
// reads as its zero value.
class Args {
 public:
  using Value = std::variant<std::int64_t, double, std::string, bool, std::vector<std::int64_t>>;

  std::int64_t Int(const std::string& name) const { return Get<std::int64_t>(name); }
  double Number(const std::string& name) const { return Get<double>(name); }
  std::string Text(const std::string& name) const { return Get<std::string>(name); }
  bool Bool(const std::string& name) const { return Get<bool>(name); }
  std::vector<std::int64_t> Ints(const std::string& name) const { return Get<std::vector<std::int64_t>>(name); }
  // An integer that may be absent (which is not 0).
  std::optional<std::int64_t> MaybeInt(const std::string& name) const {
    auto it = values_.find(name);
    if (it == values_.end()) return std::nullopt;
    return std::get<std::int64_t>(it->second);
  }
  void Set(const std::string& name, Value v) { values_[name] = std::move(v); }

 private:
  template <class T>
  T Get(const std::string& name) const {
    auto it = values_.find(name);
    if (it == values_.end()) return T{};
    const T* v = std::get_if<T>(&it->second);
    return v != nullptr ? *v : T{};
  }
  std::map<std::string, Value> values_;
};

// One content item: text, or an image with its MIME type.
struct Content {
  std::string text;
  Bytes image;  // an image item when mimeType is set
  std::string mimeType;
  std::map<std::string, std::string> meta;

  static Content Text(std::string t) {
    Content c;
    c.text = std::move(t);
    return c;
  }
};

using Handler = std::function<Result<Content>(const Args&)>;

struct Tool {
  std::string name, description;
  std::vector<Member> members;
  Handler handler;
};

// The most one message may hold on every transport: a larger HTTP body is
// refused with 413, a longer stdio line is answered with -32600 and skipped.
inline constexpr std::size_t kBodyLimit = 4u << 20;

// Protocol revisions we answer in; any other request gets the default.
inline constexpr std::string_view kDefaultProtocolVersion = "2025-03-26";
std::string NegotiatedVersion(std::string_view requested);

class Server {
 public:
  // A member list no schema can be made of is a programming fault:
  // std::invalid_argument with the reason.
  Server(std::string name, std::string version, std::vector<Tool> tools);

  // One JSON-RPC message in, its answer out (none for a notification or a
  // response). Safe to call from several threads at once.
  std::optional<std::string> Handle(std::string_view message) const;

  const std::vector<Tool>& Tools() const { return tools_; }
  // The input schema of a tool, as JSON text.
  std::string SchemaJSON(const Tool& tool) const;

 private:
  std::optional<std::string> HandleJSON(std::string_view message) const;

  std::string name_, version_;
  std::vector<Tool> tools_;
  std::map<std::string, std::size_t, std::less<>> index_;
};

}  // namespace ambrel::mcp
