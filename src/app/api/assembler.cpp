// The assembler service's JSON: the request for a source, and the answer
// checked and loaded; the HTTPS exchange is assembler_call.cpp's.
#include "app/api/assembler.h"

#include <nlohmann/json.hpp>

#include "filerecord/codec.h"
#include "fmt/format.h"
#include "utils/json.h"

namespace ambrel::controlapi {

namespace {

// A line feed, main = "main.s", a line feed and a tab.
constexpr char kMakefile[] = "\nmain = \"main.s\"\n\t";

// The span only views the string's bytes, so nothing is copied before encoding and embedded zero
// bytes are kept.
std::string B64(const std::string& s) {
  return filerecord::Base64(
      std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(s.data()), s.size()));
}

}  // namespace

std::string AssemblerRequestJSON(const std::string& source) {
  // The ordered JSON type keeps keys as inserted, so the text comes out the same for the same
  // source.
  nlohmann::ordered_json files = nlohmann::ordered_json::array();
  for (const auto& [name, data] : {std::pair<std::string, std::string>{"main.s", source},
                                   std::pair<std::string, std::string>{"makefile", kMakefile}}) {
    nlohmann::ordered_json f;
    f["name"] = name;
    f["data"] = B64(data);
    f["binary"] = false;
    files.push_back(std::move(f));
  }
  nlohmann::ordered_json req;
  req["files"] = std::move(files);
  return req.dump();
}

// All checks come before the first write, so a refused answer leaves the slot's memory untouched.
Assembled LoadAssembled(const std::string& answer, const std::function<Error(int, std::uint8_t)>& write) {
  // Text that does not parse becomes a null value, which then fails the object test like any other
  // non-object.
  const nlohmann::json j = utils::ParseOutsideJSON(answer).value_or(nlohmann::json());
  if (!j.is_object())
    return {500, "Failed to unmarshal assembler response: the answer is not a JSON object"};
  // An empty or non-array "err" does not count as a failure; the answer is then judged by its data
  // and address.
  if (auto err = j.find("err"); err != j.end() && err->is_array() && !err->empty()) {
    std::string text = "Assembly error(s):\n";
    for (const auto& e : *err) {
      text += fmt::Sprintf("Line %d in %s: %s\n", e.value("line", 0), e.value("filename", std::string()),
                           e.value("message", std::string()));
    }
    return {400, text};
  }
  std::vector<std::uint8_t> bytes;
  if (auto data = j.find("data"); data != j.end() && data->is_string()) {
    auto decoded = filerecord::FromBase64(data->get<std::string>());
    if (!decoded) return {500, "Failed to unmarshal assembler response: " + decoded.error().message()};
    bytes = std::move(*decoded);
  }
  const auto addr = j.find("addr");
  // The number must be a JSON integer: 768 passes, while 768.0 or "768" is refused.
  if (bytes.empty() || addr == j.end() || !addr->is_number_integer())
    return {500, "Unexpected response format: missing data or address"};
  const std::int64_t address = addr->get<std::int64_t>();
  // Checked before the end is worked out, so that no address overflows it.
  if (address < 0 || address > 0xFFFF || bytes.size() > 0x10000)
    return {500, fmt::Sprintf("The assembled code at $%04X does not fit below $10000", address)};
  const std::int64_t end = address + static_cast<std::int64_t>(bytes.size());  // one past the last byte
  if (end > 0x10000)
    return {500, fmt::Sprintf("The assembled code at $%04X does not fit below $10000", address)};
  // Since `end` is exclusive, 16 bytes at $BFF0 end at $C000 and pass, while 17 end at $C001 and
  // are refused. A start inside $C000-$CFFF is caught too, because at least one byte is present.
  // Blocks from $D000 up skip this test.
  if (address < 0xD000 && end > 0xC000)
    return {500, fmt::Sprintf("The assembled code at $%04X would write into the I/O page $C000-$CFFF", address)};
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    // Stops at the first failed write; the bytes before it stay written.
    if (Error e = write(static_cast<int>(address) + static_cast<int>(i), bytes[i])) return {503, e.message()};
  }
  nlohmann::ordered_json out;
  out["address"] = address;
  // The listing is for short blocks: 31 bytes are spelled out, 32 leave "hex" out altogether.
  if (bytes.size() < 32) {
    nlohmann::ordered_json hex = nlohmann::ordered_json::array();
    for (std::uint8_t b : bytes) hex.push_back(fmt::Sprintf("%02X", b));
    out["hex"] = std::move(hex);
  }
  out["length"] = bytes.size();
  // A missing or non-string name becomes empty, so the message then starts with the colon.
  const std::string name = j.contains("name") && j["name"].is_string() ? j["name"].get<std::string>() : "";
  out["message"] = fmt::Sprintf("%s: %d bytes assembled to memory address $%04X", name, bytes.size(), address);
  out["success"] = true;
  return {200, out.dump() + "\n", "application/json"};
}

}  // namespace ambrel::controlapi
