#include <gtest/gtest.h>

#include <deque>
#include <thread>

#include "tethra/bundle.h"
#include "tethra/conn.h"
#include "tethra/line_io.h"
#include "tethra/queue.h"

namespace ambrel::tethra {
namespace {

Bytes B(std::string_view s) { return Bytes(s.begin(), s.end()); }

TEST(TethraBundle, LineForm) {
  auto text = MakeBundle("PIG", ".").MarshalBinary();
  ASSERT_TRUE(text.ok());
  EXPECT_EQ(*text, B("PIG .\r\n"));

  TethraBundle bin;
  bin.ID = "ABC";
  bin.Binary = true;
  bin.Payload = {0x0D, 0x41, 0xFF};
  auto line = bin.MarshalBinary();
  ASSERT_TRUE(line.ok());
  EXPECT_EQ(*line, (Bytes{'A', 'B', 'C', 0x23, 0xFF, 0x8D, 0x41, 0xFF, 0x7F, 0x0D, 0x0A}));

  TethraBundle back;
  back.Channel = "kept";
  back.UUID = 7;
  ASSERT_FALSE(back.UnmarshalBinary(std::span(*line).first(line->size() - 2)));
  EXPECT_EQ(back.ID, "ABC");
  EXPECT_TRUE(back.Binary);
  EXPECT_EQ(back.Payload, bin.Payload);
  EXPECT_EQ(back.Channel, "kept");
  EXPECT_EQ(back.UUID, 7);
  EXPECT_EQ(back.String(), "");
}

TEST(TethraBundle, BadIDsAndShortLines) {
  for (const char* id : {"ABCD", "AB", ""}) {
    auto r = MakeBundle(id, "x").MarshalBinary();
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().message(),
              std::string("TethraBundle: ID field must be a 3 character string got: ") + id);
  }
  TethraBundle b;
  EXPECT_EQ(b.UnmarshalBinary(B("ZZZ")).message(), "TethraBundle: not enough data to unpack");
  EXPECT_EQ(b.UnmarshalBinary(B("")).message(), "TethraBundle: not enough data to unpack");
  ASSERT_FALSE(b.UnmarshalBinary(B("ZZZ ")));
  EXPECT_FALSE(b.Binary);
  EXPECT_TRUE(b.Payload.empty());
  ASSERT_FALSE(b.UnmarshalBinary(B("ZZZ#")));
  EXPECT_TRUE(b.Binary);
  EXPECT_TRUE(b.Payload.empty());
  // Text payloads are taken as they are, even with 0xFF in them.
  ASSERT_FALSE(b.UnmarshalBinary(Bytes{'A', 'B', 'C', 'x', 0xFF, 0x41}));
  EXPECT_FALSE(b.Binary);
  EXPECT_EQ(b.Payload, (Bytes{0xFF, 0x41}));
}

// A connection that plays back a script of reads and records writes.
class ScriptConn : public Conn {
 public:
  std::deque<IoResult> writes;  // results of successive writes (n < 0: all)
  std::deque<Bytes> reads;
  int readCalls = 0;
  Bytes written;

  IoResult Read(std::span<std::uint8_t> into, Duration) override {
    ++readCalls;
    if (reads.empty()) return {0, Error(kTimeoutText)};
    Bytes next = std::move(reads.front());
    reads.pop_front();
    if (next.empty()) return {0, Error("connection reset")};
    std::size_t n = std::min(next.size(), into.size());
    std::copy(next.begin(), next.begin() + static_cast<std::ptrdiff_t>(n), into.begin());
    if (n < next.size()) reads.push_front(Bytes(next.begin() + static_cast<std::ptrdiff_t>(n), next.end()));
    return {n, Error()};
  }
  IoResult Write(std::span<const std::uint8_t> data, Duration) override {
    IoResult r{data.size(), Error()};
    if (!writes.empty()) {
      r = writes.front();
      writes.pop_front();
      r.n = std::min(r.n, data.size());
    }
    written.insert(written.end(), data.begin(), data.begin() + static_cast<std::ptrdiff_t>(r.n));
    return r;
  }
  void Close() override {}
};

TEST(TethraLineIO, ReadsOneLinePerCall) {
  ScriptConn c;
  c.reads = {B("AB"), B("C\r"), B("\nDEF\r\nGH")};
  LineBuffer buf;
  auto r = ReadLineWithTimeout(c, {}, buf);
  EXPECT_FALSE(r.line);
  EXPECT_FALSE(r.error);
  EXPECT_EQ(buf.Pending(), 2u);
  r = ReadLineWithTimeout(c, {}, buf);
  EXPECT_FALSE(r.line);
  r = ReadLineWithTimeout(c, {}, buf);  // delimiter straddles two reads
  ASSERT_TRUE(r.line);
  EXPECT_EQ(*r.line, B("ABC"));
  EXPECT_EQ(c.readCalls, 3);
  r = ReadLineWithTimeout(c, {}, buf);  // from the buffer alone
  ASSERT_TRUE(r.line);
  EXPECT_EQ(*r.line, B("DEF"));
  EXPECT_EQ(c.readCalls, 3);
  EXPECT_EQ(buf.Pending(), 2u);  // "GH"
  r = ReadLineWithTimeout(c, {}, buf);  // time-out: silent
  EXPECT_FALSE(r.line);
  EXPECT_FALSE(r.error);
  c.reads = {Bytes{}};
  r = ReadLineWithTimeout(c, {}, buf);
  EXPECT_EQ(r.error.message(), "connection reset");
  EXPECT_EQ(buf.Pending(), 2u);  // "GH"
}

TEST(TethraLineIO, LineBoundHoldsAtTheLimitAndRefusesOnePast) {
  constexpr std::size_t kLimit = 100;
  struct Case {
    const char* what;
    std::vector<Bytes> reads;
    bool refused;
  };
  auto line = [](std::size_t n, const char* end) {
    Bytes b(n, 'x');
    for (const char* p = end; *p; ++p) b.push_back(static_cast<std::uint8_t>(*p));
    return b;
  };
  const Case cases[] = {
      {"a line of exactly the limit", {line(kLimit, "\r\n")}, false},
      {"one byte past the limit", {line(kLimit + 1, "\r\n")}, true},
      {"the limit, then the delimiter split over two reads", {line(kLimit, "\r"), B("\n")}, false},
      {"the limit without an end yet, then the end", {line(kLimit, ""), B("\r\n")}, false},
      {"one past the limit without an end yet", {line(kLimit + 1, ""), B("\r\n")}, true},
      {"one past the limit over two reads", {line(60, ""), line(41, ""), B("\r\n")}, true},
      {"far past the limit", {line(3 * kLimit, ""), B("\r\n")}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScriptConn conn;
    conn.reads = {c.reads.begin(), c.reads.end()};
    LineBuffer buf(kLimit);
    LineResult r;
    for (int i = 0; i < 4 && !r.line && !r.error; ++i)
      r = ReadLineWithTimeout(conn, {}, buf);
    if (c.refused) {
      EXPECT_TRUE(r.error);
      EXPECT_FALSE(r.line);
    } else {
      EXPECT_FALSE(r.error) << r.error.message();
      ASSERT_TRUE(r.line);
      EXPECT_EQ(r.line->size(), kLimit);
    }
  }
}

TEST(TethraLineIO, ALongLineArrivingInSmallReadsIsSearchedOnce) {
  // 16 MB in 2 KB reads: a reader that searched its whole buffer again on
  // every call took minutes here; each byte searched once, well under a
  // second.
  ScriptConn c;
  for (std::size_t i = 0; i < (16u << 20) / kReadChunk; ++i) c.reads.emplace_back(kReadChunk, 'z');
  c.reads.push_back(B("\r\nnext\r\n"));
  LineBuffer buf;
  LineResult r;
  while (!r.line && !r.error) r = ReadLineWithTimeout(c, {}, buf);
  ASSERT_FALSE(r.error) << r.error.message();
  EXPECT_EQ(r.line->size(), 16u << 20);
  EXPECT_EQ(c.readCalls, static_cast<int>((16u << 20) / kReadChunk + 1));
  r = ReadLineWithTimeout(c, {}, buf);
  ASSERT_TRUE(r.line);
  EXPECT_EQ(*r.line, B("next"));
}

TEST(TethraLineIO, WriteRetriesAndGivesUp) {
  Bytes data = B("hello world\r\n");
  ScriptConn ok;
  ok.writes = {{5, Error()}, {3, Error(kTimeoutText)}, {100, Error()}};
  auto w = WriteLineWithTimeout(ok, std::chrono::milliseconds(1), 2, data);
  EXPECT_FALSE(w.error);
  EXPECT_TRUE(w.rest.empty());
  EXPECT_EQ(ok.written, data);

  ScriptConn bad;
  bad.writes = {{4, Error("broken pipe")}};
  w = WriteLineWithTimeout(bad, std::chrono::milliseconds(1), 1, data);
  EXPECT_EQ(w.error.message(), "Failed after max tries exceeded: broken pipe");
  EXPECT_EQ(w.rest, B("o world\r\n"));
}

TEST(TethraConn, LoopbackDeadlinesAndCloseFromAnotherThread) {
  auto listener = Listen("127.0.0.1:0");
  ASSERT_TRUE(listener.ok()) << listener.error().message();
  int port = (*listener)->Port();
  ASSERT_GT(port, 0);
  EXPECT_TRUE((*listener)->Accept(std::chrono::milliseconds(20)).error().message().find("timeout") !=
              std::string::npos);
  auto client = Dial("127.0.0.1", ":" + std::to_string(port), std::chrono::seconds(2));
  ASSERT_TRUE(client.ok()) << client.error().message();
  auto server = (*listener)->Accept(std::chrono::seconds(2));
  ASSERT_TRUE(server.ok());

  std::uint8_t buf[16];
  auto r = (*server)->Read(buf, std::chrono::milliseconds(20));
  EXPECT_TRUE(r.TimedOut());
  Bytes hi = B("hi");
  EXPECT_FALSE((*client)->Write(hi, std::chrono::seconds(1)).error);
  r = (*server)->Read(buf, std::chrono::seconds(1));
  EXPECT_EQ(r.n, 2u);

  std::thread closer([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    (*server)->Close();
  });
  auto start = SteadyClock::now();
  r = (*server)->Read(buf, std::chrono::seconds(5));
  closer.join();
  EXPECT_TRUE(r.error);
  EXPECT_FALSE(r.TimedOut());
  EXPECT_LT(SteadyClock::now() - start, std::chrono::seconds(2));
  // The peer sees the end of the stream.
  r = (*client)->Read(buf, std::chrono::seconds(1));
  EXPECT_TRUE(r.error);

  // A closed listener releases its port.
  (*listener)->Close();
  listener->reset();
  auto again = Listen("127.0.0.1:" + std::to_string(port));
  EXPECT_TRUE(again.ok()) << again.error().message();
}

TEST(TethraQueue, BoundsAndClose) {
  BoundedQueue<int> q(2);
  EXPECT_TRUE(q.TryPush(1));
  EXPECT_TRUE(q.TryPush(2));
  EXPECT_FALSE(q.TryPush(3));
  std::thread producer([&] { EXPECT_TRUE(q.Push(3)); });  // waits for room
  EXPECT_EQ(q.Pop(std::chrono::seconds(1)), 1);
  producer.join();
  EXPECT_EQ(q.TryPop(), 2);
  EXPECT_EQ(q.TryPop(), 3);
  EXPECT_EQ(q.Pop(std::chrono::milliseconds(1)), std::nullopt);
  std::thread waiter([&] { EXPECT_EQ(q.Pop(std::chrono::seconds(10)), std::nullopt); });
  q.Close();
  waiter.join();
  EXPECT_FALSE(q.Push(4));
}

TEST(TethraQueue, ByteBoundKeepsAnyOneItem) {
  BoundedQueue<std::string> q(100, 10, [](const std::string& s) { return s.size(); });
  EXPECT_TRUE(q.TryPush(std::string(25, 'a'))) << "an empty queue takes any one item";
  EXPECT_FALSE(q.TryPush("b"));
  EXPECT_EQ(q.Bytes(), 25u);
  EXPECT_EQ(q.TryPop()->size(), 25u);
  EXPECT_TRUE(q.TryPush(std::string(6, 'c')));
  EXPECT_TRUE(q.TryPush(std::string(4, 'd')));
  EXPECT_FALSE(q.TryPush("e")) << "past the bound";
  EXPECT_EQ(q.Bytes(), 10u);
  q.Clear();
  EXPECT_EQ(q.Bytes(), 0u);
  EXPECT_TRUE(q.TryPush(std::string(10, 'f')));
}

}  // namespace
}  // namespace ambrel::tethra
