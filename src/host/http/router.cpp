#include "host/http/router.h"

#include <algorithm>
#include <cctype>
#include <stdexcept>

namespace ambrel::http {

namespace {

bool SameText(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

const std::string* FindHeader(const Headers& headers, std::string_view name) {
  for (const auto& [k, v] : headers) {
    if (SameText(k, name)) return &v;
  }
  return nullptr;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::string Request::Header(std::string_view name) const {
  const std::string* v = FindHeader(headers, name);
  return v != nullptr ? *v : std::string();
}

bool Request::HasHeader(std::string_view name) const { return FindHeader(headers, name) != nullptr; }

std::string Request::Var(const std::string& name) const {
  const auto it = vars.find(name);
  return it != vars.end() ? it->second : std::string();
}

std::string Request::QueryValue(std::string_view name) const {
  std::string_view rest = query;
  while (!rest.empty()) {
    const auto amp = rest.find('&');
    std::string_view pair = rest.substr(0, amp);
    rest = amp == std::string_view::npos ? std::string_view() : rest.substr(amp + 1);
    const auto eq = pair.find('=');
    auto decode = [](std::string_view raw) {
      std::string plain(raw);
      std::replace(plain.begin(), plain.end(), '+', ' ');
      return DecodePath(plain);
    };
    const auto key = decode(pair.substr(0, eq));
    if (!key || *key != name) continue;
    if (eq == std::string_view::npos) return std::string();
    return decode(pair.substr(eq + 1)).value_or(std::string());
  }
  return std::string();
}

Response Response::Text(int status, std::string body) {
  Response r;
  r.status = status;
  r.body = std::move(body);
  r.Set("Content-Type", "text/plain; charset=utf-8");
  return r;
}

Response& Response::Set(std::string name, std::string value) {
  for (auto& [k, v] : headers) {
    if (SameText(k, name)) {
      v = std::move(value);
      return *this;
    }
  }
  headers.emplace_back(std::move(name), std::move(value));
  return *this;
}

std::string Response::Header(std::string_view name) const {
  const std::string* v = FindHeader(headers, name);
  return v != nullptr ? *v : std::string();
}

bool Router::Route::Allows(std::string_view method) const {
  if (options.methods.empty()) return true;
  for (const auto& m : options.methods) {
    if (m == method || (m == "GET" && method == "HEAD")) return true;
  }
  return false;
}

std::string Router::Route::Allow() const {
  std::string out;
  for (const auto& m : options.methods) {
    out += (out.empty() ? "" : ", ") + m;
    if (m == "GET") out += ", HEAD";
  }
  return out;
}

Router& Router::Handle(std::string pattern, Handler handler, RouteOptions options) {
  Route r;
  r.pattern = std::move(pattern);
  r.handler = std::move(handler);
  r.options = std::move(options);
  return Add(std::move(r));
}

Router& Router::HandleWebSocket(std::string pattern, WebSocketHandler handler) {
  Route r;
  r.pattern = std::move(pattern);
  r.socket = std::move(handler);
  r.options.methods = {"GET"};
  return Add(std::move(r));
}

Router& Router::Add(Route route) {
  const std::string& p = route.pattern;
  if (p.empty() || p[0] != '/') throw std::invalid_argument("route pattern must start with /: " + p);
  auto c = std::make_unique<Compiled>();
  std::size_t i = 0;
  while (i < p.size()) {
    const std::size_t open = p.find('{', i);
    if (open == std::string::npos) {
      c->tokens.push_back({p.substr(i), Token::kLiteral});
      break;
    }
    const std::size_t close = p.find('}', open);
    if (close == std::string::npos || p[open - 1] != '/' || (close + 1 < p.size() && p[close + 1] != '/')) {
      throw std::invalid_argument("a route variable must be a whole segment: " + p);
    }
    if (open > i) c->tokens.push_back({p.substr(i, open - i), Token::kLiteral});
    std::string inner = p.substr(open + 1, close - open - 1);
    const std::size_t colon = inner.find(':');
    Token t{inner.substr(0, colon), Token::kSegment};
    if (colon != std::string::npos) {
      if (inner.substr(colon + 1) != ".*" || close + 1 != p.size()) {
        throw std::invalid_argument("only a last {name:.*} may match the rest of a path: " + p);
      }
      t.kind = Token::kRest;
    }
    if (t.text.empty()) throw std::invalid_argument("a route variable needs a name: " + p);
    c->tokens.push_back(std::move(t));
    i = close + 1;
  }
  c->route = std::move(route);
  routes_.push_back(std::move(c));
  return *this;
}

bool Router::Matches(const std::vector<Token>& tokens, std::string_view path, std::map<std::string, std::string>& vars) {
  std::size_t at = 0;
  for (const Token& t : tokens) {
    switch (t.kind) {
      case Token::kLiteral:
        if (path.substr(at, t.text.size()) != t.text) return false;
        at += t.text.size();
        break;
      case Token::kSegment: {
        std::size_t end = path.find('/', at);
        if (end == std::string_view::npos) end = path.size();
        if (end == at) return false;
        vars[t.text] = std::string(path.substr(at, end - at));
        at = end;
        break;
      }
      case Token::kRest:
        vars[t.text] = std::string(path.substr(at));
        at = path.size();
        break;
    }
  }
  return at == path.size();
}

std::optional<Router::Match> Router::Find(std::string_view path) const {
  for (const auto& c : routes_) {
    Match m;
    if (Matches(c->tokens, path, m.vars)) {
      m.route = &c->route;
      return m;
    }
  }
  return std::nullopt;
}

std::optional<std::string> DecodePath(std::string_view raw) {
  std::string out;
  out.reserve(raw.size());
  for (std::size_t i = 0; i < raw.size(); ++i) {
    char c = raw[i];
    if (c == '%') {
      if (i + 2 >= raw.size()) return std::nullopt;
      const int hi = HexDigit(raw[i + 1]);
      const int lo = HexDigit(raw[i + 2]);
      if (hi < 0 || lo < 0) return std::nullopt;
      c = static_cast<char>(hi * 16 + lo);
      i += 2;
    }
    if (c == '\0') return std::nullopt;
    out += c;
  }
  return out;
}

std::string CleanPath(std::string_view path) {
  std::vector<std::string_view> parts;
  std::size_t i = 0;
  while (i <= path.size()) {
    std::size_t end = path.find('/', i);
    if (end == std::string_view::npos) end = path.size();
    const std::string_view seg = path.substr(i, end - i);
    if (seg == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!seg.empty() && seg != ".") {
      parts.push_back(seg);
    }
    i = end + 1;
  }
  std::string out;
  for (const auto& p : parts) out += "/" + std::string(p);
  // A trailing slash (or a last "." or "..", which name a folder) stays.
  const bool folder = !path.empty() && (path.back() == '/' || path.ends_with("/.") || path.ends_with("/.."));
  if (out.empty() || folder) out += '/';
  return out;
}

std::string EncodePath(std::string_view path) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (const char ch : path) {
    const auto c = static_cast<unsigned char>(ch);
    if (std::isalnum(c) != 0 || std::string_view("/-._~!$&'()*+,;=:@").find(ch) != std::string_view::npos) {
      out += ch;
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

}  // namespace ambrel::http
