// The router, paths and host rules, without sockets.
#include "host/http/router.h"
#include "host/http/server.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

namespace ambrel::http {
namespace {

TEST(Router, PatternsMatchWholeSegmentsInOrder) {
  Router r;
  r.Handle("/api/debug/screen/", nullptr);
  r.Handle("/api/debug/download/{mode}/{addr}/{size}", nullptr);
  r.Handle("/{file:.*}", nullptr);
  r.Handle("/", nullptr);
  struct Case {
    const char* path;
    const char* pattern;
    std::map<std::string, std::string> vars;
  } cases[] = {
      {"/api/debug/screen/", "/api/debug/screen/", {}},
      {"/api/debug/screen", "/{file:.*}", {{"file", "api/debug/screen"}}},
      {"/api/debug/download/txt/$0300/10", "/api/debug/download/{mode}/{addr}/{size}",
       {{"mode", "txt"}, {"addr", "$0300"}, {"size", "10"}}},
      {"/api/debug/download/txt/$0300/", "/{file:.*}", {{"file", "api/debug/download/txt/$0300/"}}},
      {"/", "/{file:.*}", {{"file", ""}}},
      {"/js/ws.js", "/{file:.*}", {{"file", "js/ws.js"}}},
  };
  for (const auto& c : cases) {
    const auto m = r.Find(c.path);
    ASSERT_TRUE(m) << c.path;
    EXPECT_EQ(m->route->pattern, c.pattern) << c.path;
    EXPECT_EQ(m->vars, c.vars) << c.path;
  }
  Router literal;
  literal.Handle("/a", nullptr);
  EXPECT_FALSE(literal.Find("/a/"));
  EXPECT_FALSE(literal.Find("/ab"));
}

TEST(Router, MalformedPatternsAreRefused) {
  for (const char* p : {"", "a", "/x{a}", "/{a}x", "/{a:[0-9]+}", "/{a:.*}/b", "/{}"}) {
    Router r;
    EXPECT_THROW(r.Handle(p, nullptr), std::invalid_argument) << p;
  }
}

TEST(Paths, DecodeCleanAndEncode) {
  EXPECT_EQ(DecodePath("/a%20b/%2e%2E"), "/a b/..");
  EXPECT_FALSE(DecodePath("/a%2"));
  EXPECT_FALSE(DecodePath("/a%zz"));
  EXPECT_FALSE(DecodePath("/a%00"));
  const std::pair<const char*, const char*> clean[] = {
      {"/", "/"},           {"/x", "/x"},     {"/../x", "/x"},   {"/a/../../x", "/x"}, {"/a//b", "/a/b"},
      {"/a/./b/", "/a/b/"}, {"/a/b/..", "/a/"}, {"//", "/"},      {"/a/.", "/a/"},      {"/screen/", "/screen/"},
  };
  for (const auto& [in, out] : clean) EXPECT_EQ(CleanPath(in), out) << in;
  EXPECT_EQ(EncodePath("/a b/$0300/%?#"), "/a%20b/$0300/%25%3F%23");
}

TEST(Paths, QueryValuesAreFoundByNameAndDecoded) {
  Request q;
  q.query = "a=1&sessionid=ab%2Bc+d&flag&sessionid=second&bad=%zz";
  EXPECT_EQ(q.QueryValue("sessionid"), "ab+c d");
  EXPECT_EQ(q.QueryValue("a"), "1");
  EXPECT_EQ(q.QueryValue("flag"), "");
  EXPECT_EQ(q.QueryValue("bad"), "");
  EXPECT_EQ(q.QueryValue("missing"), "");
  EXPECT_EQ(q.QueryValue("session"), "");
}

TEST(Hosts, LoopbackRuleAndOrigins) {
  for (const char* h : {"localhost", "localhost:9502", "127.0.0.1:9502", "[::1]:9502", "LOCALHOST"}) {
    EXPECT_TRUE(IsLoopbackHost(h)) << h;
  }
  for (const char* h : {"", "evil.example", "localhost.evil.example:9502", "127.0.0.2", "[::2]:1"}) {
    EXPECT_FALSE(IsLoopbackHost(h)) << h;
  }
  EXPECT_TRUE(HostRuleFor("0.0.0.0")("anything"));
  EXPECT_FALSE(HostRuleFor("")("evil.example"));
  EXPECT_TRUE(HostRuleFor("192.168.1.5")("192.168.1.5:9502"));
  EXPECT_TRUE(HostRuleFor("192.168.1.5")("localhost"));
  EXPECT_FALSE(HostRuleFor("192.168.1.5")("evil.example"));
  EXPECT_TRUE(SameOrigin("http://localhost:9502", "localhost:9502"));
  EXPECT_FALSE(SameOrigin("http://evil.example", "localhost:9502"));
  EXPECT_FALSE(SameOrigin("null", "localhost:9502"));
}

}  // namespace
}  // namespace ambrel::http
