#include "tethra/line_buffer.h"

#include <gtest/gtest.h>

#include <string>

namespace ambrel::tethra {
namespace {

using Bytes = LineBuffer::Bytes;

Bytes AsBytes(std::string_view s) { return Bytes(s.begin(), s.end()); }

// Every line the buffer gives after the text arrives in pieces of `step`.
std::vector<std::string> Feed(LineBuffer& lb, std::string_view text, std::size_t step) {
  std::vector<std::string> out;
  for (std::size_t at = 0; at < text.size(); at += step) {
    Bytes piece = AsBytes(text.substr(at, step));
    lb.Append(piece);
    for (;;) {
      auto l = lb.Next();
      if (!l.ok()) {
        out.push_back("!" + l.error().message());
        return out;
      }
      if (!*l) break;
      out.emplace_back((*l)->begin(), (*l)->end());
    }
  }
  return out;
}

TEST(LineBuffer, CutsLinesHoweverTheBytesArrive) {
  const std::string text = "ab\r\n\r\nc\rd\r\n\n\r\nend";
  const std::vector<std::string> want{"ab", "", "c\rd", "\n"};
  for (std::size_t step : {1u, 2u, 3u, 5u, 100u}) {
    LineBuffer lb(100);
    EXPECT_EQ(Feed(lb, text, step), want) << step;
    EXPECT_EQ(lb.Pending(), 3u) << step;
  }
}

TEST(LineBuffer, BoundsALineAtItsLimitExactly) {
  for (std::size_t step : {1u, 7u, 64u}) {
    LineBuffer at(10), past(10), open(10);
    EXPECT_EQ(Feed(at, std::string(10, 'x') + "\r\n", step), std::vector<std::string>{std::string(10, 'x')});
    auto r = Feed(past, std::string(11, 'x') + "\r\n", step);
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].rfind("!line too long", 0), 0u) << r[0];
    // A line without an end fails as soon as it passes the limit.
    EXPECT_EQ(Feed(open, std::string(10, 'y'), step), std::vector<std::string>{});
    r = Feed(open, "y", step);
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].rfind("!line too long", 0), 0u);
  }
}

TEST(LineBuffer, ALongLineInSmallReadsIsSearchedOnce) {
  // 16 MB in 2 KB reads: searching everything again on each read (as the
  // old reader did) took minutes; each byte once takes well under a second.
  LineBuffer lb(64u << 20);
  const Bytes chunk(2048, 'z');
  for (int i = 0; i < 8192; ++i) {
    lb.Append(chunk);
    ASSERT_FALSE(*lb.Next());
  }
  lb.Append(AsBytes("\r\nnext\r\n"));
  auto l = lb.Next();
  ASSERT_TRUE(l.ok() && *l);
  EXPECT_EQ((*l)->size(), 16u << 20);
  EXPECT_EQ(**lb.Next(), AsBytes("next"));
}

}  // namespace
}  // namespace ambrel::tethra
