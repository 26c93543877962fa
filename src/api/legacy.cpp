// The legacy area's read path: two HTTP GETs (host/http) to the service
// host's legacy port, metadata then content, each with a time limit and a
// body cap. Each path element is percent-encoded, so a name never changes
// the request.
#include "api/client.h"
#include "filerecord/codec.h"
#include "fmt/console.h"
#include "host/http/fetch.h"
#include "utils/text.h"

namespace ambrel::api {

namespace {
std::string Escape(std::string_view element) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : element) {
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

Result<std::string> Get(const std::string& host, const std::string& port, const std::string& target,
                        Duration limit, std::size_t cap) {
  auto got = host::http::Fetch(host, port, target, std::chrono::duration_cast<std::chrono::milliseconds>(limit), cap);
  if (!got.ok()) return got.error();
  if (got->status < 200 || got->status > 299) return Error("Bad status");
  return std::move(got->body);
}
}  // namespace

FileAnswer Client::FetchLegacyFile(const std::string& folder, const std::string& name) {
  std::string path = utils::Trim(folder + "/" + name, "/");
  std::string escaped;
  for (const auto& element : utils::Split(path, '/')) {
    if (!escaped.empty() || path.starts_with("/")) escaped += "/";
    escaped += Escape(element);
  }
  const auto s = service_.Settings();
  const auto& lim = service_.limits();
  fmt::Println("legacy read " + escaped);
  FileRecord rec;
  auto meta = Get(hostname_, s.legacyPort, "/meta/legacy/" + escaped, lim.http, lim.httpBody);
  if (!meta.ok()) return {rec, meta.error()};
  if (Error e = filerecord::FromJSON(*meta, rec)) return {rec, e};
  auto content = Get(hostname_, s.legacyPort, "/files/legacy/" + escaped, lim.http, lim.httpBody);
  if (!content.ok()) return {rec, content.error()};
  rec.Content.assign(content->begin(), content->end());
  return {std::move(rec), Error()};
}

}  // namespace ambrel::api
