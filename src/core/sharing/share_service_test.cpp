/*
 * Runs a real share service on the loopback address and talks to it over the relay with a peer
 * script, raw test clients and followers that are stepped by hand. `Shared` ties a memory map, a
 * fake slot owner and the service together, and its destructor stops the service. Calls on the
 * owner and deliveries to clients happen on other threads, so the tests wait with `Eventually` or
 * step a client before they compare. The last tests check the batch format alone, with no server.
 */
#include "core/sharing/share_service.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "core/memory/audio_view.h"
#include "core/memory/input_view.h"
#include "core/sharing/share_batch.h"
#include "core/sharing/share_remote.h"
#include "encoding/ffpak/ffpak.h"
#include "encoding/mempak/mempak.h"
#include "relaymint/client/rmclient.h"
#include "relaymint/server.h"
#include "relaymint/testclient_test.h"
#include "testsupport/eventually.h"
#include "testsupport/peer.h"
#include "testsupport/source_dir.h"
#include "utils/compress.h"

namespace ambrel::sharing {
namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;

const std::string kPeer = std::string(AMBREL_SOURCE_DIR) + "/src/core/sharing/testdata/share_peer.py";

// Stands in for the slot's owner and writes down each call other than `Freeze` as text, in the
// order it was carried out. `Freeze` and `ResumeTheWorld` spin while their hold flag is set, so a
// test that sets a flag must clear it again or the thread inside never comes back.
class FakeControl : public ShareControl {
 public:
  std::vector<std::uint8_t> Freeze(int) override {
    // Counted before the wait, so a test can tell that a snapshot has begun while it is still
    // being held.
    ++freezes;
    // A slot that is slow to freeze keeps the snapshot waiting.
    while (holdFreeze.load()) std::this_thread::sleep_for(1ms);
    // The explicit length of 10 keeps the zero byte and the byte after it; without it the string
    // would end at the zero, after 8 bytes.
    std::string s("FROZEN\r\n\0\xff", 10);
    return {s.begin(), s.end()};
  }
  std::atomic<bool> holdFreeze{false};
  std::atomic<int> freezes{0};
  void Halt(int slot) override { Note("halt " + std::to_string(slot)); }
  void InjectCommands(int slot, const std::string& text) override {
    Note("type " + std::to_string(slot) + " " + text);
  }
  void ResumeTheWorld(int slot) override {
    // A slot whose machine is still being built keeps the resume waiting.
    while (holdResume.load()) std::this_thread::sleep_for(1ms);
    // Noted only after the wait, so the call list stays empty for as long as the resume is held.
    Note("resume " + std::to_string(slot));
  }
  std::atomic<bool> holdResume{false};
  void StopTheWorld(int slot) override { Note("pause " + std::to_string(slot)); }

  // Returns a copy taken under the lock, because the service's thread may append while the test
  // compares.
  std::vector<std::string> Calls() {
    std::lock_guard lock(mu);
    return calls;
  }

 private:
  void Note(std::string s) {
    std::lock_guard lock(mu);
    calls.push_back(std::move(s));
  }
  std::mutex mu;
  std::vector<std::string> calls;
};

using testsupport::Eventually;

// The service keeps a plain pointer to the map, so the members' order matters: `svc` is declared
// last and is destroyed first, while the map and the control are still there.
struct Shared {
  explicit Shared(int port = 0) {
    svc = std::make_shared<RelayShareService>(*mm, std::map<std::string, std::string>{
                                                       {"ovila", "PDL0"}, {"tesmir", "PDL1"}});
    svc->SetListenHost("127.0.0.1");
    svc->Start(control, *mm, 0, port);
    // With port 0 the system picks the port, and its number can be read only once the relay is
    // listening. Clients need that number, so the constructor waits for it.
    Eventually([&] { return svc->Port() != 0; });
  }
  ~Shared() { svc->Stop(); }
  std::unique_ptr<MemoryMap> mm = memory::NewMemoryMap();
  std::shared_ptr<FakeControl> control = std::make_shared<FakeControl>();
  std::shared_ptr<RelayShareService> svc;
};

TEST(ShareService, PeerExchangesExactBytes) {
  Shared s;
  ASSERT_GT(s.svc->Port(), 0);
  testsupport::Peer peer(kPeer, {std::to_string(s.svc->Port())});
  ASSERT_TRUE(Eventually([&] { return s.svc->Connections() == 1; }));
  // Written once the peer counts as connected, so that the change has someone to go to. Offset
  // 0x30000 lies above the two 64K banks, which end at 0x1FFFF, and so needs no memory hint.
  s.mm->WriteGlobal(0, 0x30000, 0xC1);
  auto r = peer.Wait();
  ASSERT_EQ(r.status, 0) << r.output;

  EXPECT_EQ(memory::InputView(*s.mm).KeyBufferGet(0), 0x41u);
  Word* d = s.mm->SlotWords(0);
  EXPECT_EQ(memory::LoadWord(d[761703]), 5u);
  EXPECT_EQ(memory::LoadWord(d[761704]), 6u);
  EXPECT_EQ(memory::LoadWord(d[761701]), 0u);
  // Offset 1024 is below `kMinInputOffset` (500000): it is the machine's memory, which no client's
  // input write may change.
  EXPECT_EQ(memory::LoadWord(d[1024]), 0u);
  ASSERT_TRUE(Eventually([&] { return s.svc->Connections() == 0; }));
  // The calls run in order on the service's own thread, the last one soon after.
  const std::vector<std::string> calls{"resume 0", "resume 0", "type 0 hello", "halt 0",
                                       "type 0 stop", "type 0 bob types", "pause 0"};
  EXPECT_TRUE(Eventually([&] { return s.control->Calls() == calls; }));
  // Compared a second time only so that a failure prints both lists; the wait above reports no
  // more than false.
  EXPECT_EQ(s.control->Calls(), calls);
}

TEST(ShareService, AResumeThatWaitsForTheSlotHoldsNoClient) {
  Shared s;
  // Set before the first client joins, since it is the join that sets off the resume.
  s.control->holdResume = true;
  // The next line other than the slot's own traffic.
  auto reply = [](relaymint::TestClient& c) {
    Bytes line;
    do line = c.Line();
    while (!line.empty() && line[0] == 'B');
    // An empty line also ends the loop, so `line[0]` is never read from one and the caller's
    // comparison fails instead of looping on.
    return line;
  };
  relaymint::TestClient a(s.svc->Port(), "a");
  EXPECT_EQ(reply(a), Bytes{'H'});
  // The first join's resume still waits; a second client is welcomed and
  // its ping answered meanwhile.
  relaymint::TestClient b(s.svc->Port(), "b");
  EXPECT_EQ(reply(b), Bytes{'H'});
  b.Send(Bytes{'I'});
  EXPECT_EQ(reply(b), Bytes{'J'});
  // Neither resume has been noted: the first is held inside the fake and the second is queued
  // behind it on the same thread.
  EXPECT_TRUE(s.control->Calls().empty());
  s.control->holdResume = false;
  EXPECT_TRUE(Eventually([&] { return s.control->Calls().size() == 2; }));
  a.conn->Close();
  b.conn->Close();
}

// One peer asks for snapshot after snapshot and never reads: each is made
// off the relay's I/O thread, one at a time for that peer, so another
// peer's ping is answered while they wait.
TEST(ShareService, SnapshotsHoldNoOtherClient) {
  Shared s;
  s.control->holdFreeze = true;
  auto reply = [](relaymint::TestClient& c) {
    Bytes line;
    do line = c.Line();
    while (!line.empty() && line[0] == 'B');
    return line;
  };
  relaymint::TestClient flood(s.svc->Port(), "flood");
  EXPECT_EQ(reply(flood), Bytes{'H'});
  // These requests are sent without reading a single reply. The first one enters `Freeze` and
  // stays there, so the count below stops at 1.
  for (int i = 0; i < 500; ++i) flood.Send(Bytes{'@'});
  ASSERT_TRUE(Eventually([&] { return s.control->freezes.load() == 1; }));
  relaymint::TestClient b(s.svc->Port(), "b");
  EXPECT_EQ(reply(b), Bytes{'H'});
  for (int i = 0; i < 3; ++i) {
    const auto sent = std::chrono::steady_clock::now();
    b.Send(Bytes{'I'});
    EXPECT_EQ(reply(b), Bytes{'J'});
    // Generous for a loaded machine; a frozen I/O thread never answers.
    EXPECT_LT(std::chrono::steady_clock::now() - sent, 2s);
  }
  b.Send(Bytes{'@'});  // another peer's snapshot waits its turn
  s.control->holdFreeze = false;
  Bytes got = reply(b);
  ASSERT_FALSE(got.empty());
  EXPECT_EQ(got[0], 'A');
  // After the kind byte the reply is packed for the relay and, inside that, gzipped. Undoing both
  // layers must give back the 10 bytes that `FakeControl::Freeze` made.
  EXPECT_EQ(utils::UnGZIPBytes(ffpak::FFUnpack(std::span(got).subspan(1))).size(), 10u);
  got = reply(flood);
  ASSERT_FALSE(got.empty());
  EXPECT_EQ(got[0], 'A');
  // Two snapshots in all, one for the flood and one for `b`, although the flood alone asked 500
  // times.
  EXPECT_EQ(s.control->freezes.load(), 2) << "the flood's later requests were dropped while one was made";
  // Sent only after the flood's first 'A' has been read; a request that arrives while its snapshot
  // is still being made would be dropped.
  flood.Send(Bytes{'@'});
  got = reply(flood);
  ASSERT_FALSE(got.empty());
  EXPECT_EQ(got[0], 'A') << "and a new request is answered once its snapshot is out";
  flood.conn->Close();
  b.conn->Close();
}

// A relay client that joins the shared slot and collects what it receives.
struct Follower {
  // The client advances only through calls to `Do`, here at most 400 of them. The constructor does
  // not report a failed connection, so tests check the state or the service's connection count
  // afterwards.
  Follower(int port, const std::string& name) {
    c.Host = "127.0.0.1";
    c.Service = ":" + std::to_string(port);
    c.Name = name;
    for (int i = 0; i < 400 && c.State() != client::ClientState::Connected; ++i) c.Do();
  }
  // Steps until pred(message) accepts a message of the kind, or time runs out.
  std::optional<Bytes> Next(std::uint8_t kind, int steps = 200) {
    for (int i = 0; i < steps; ++i) {
      c.Do();
      // Messages of other kinds popped on the way are discarded, while those behind the match stay
      // queued for the next call. A test must therefore ask for kinds in the order in which they
      // arrive.
      while (auto m = c.Incoming.TryPop())
        if (!m->empty() && (*m)[0] == kind) return m;
    }
    return std::nullopt;
  }
  client::RMClient c;
};

TEST(ShareService, BatchesFollowTheFiltersAndSplitLongRuns) {
  Shared s;
  // The hint is a start and a length: it covers 0x400 to 0x7FF, so the writes at 0x400 below pass
  // and the one at 0x900 does not.
  s.mm->CreateMemoryHint(0, "text", {{0x400, 0x400}});
  Follower f(s.svc->Port(), "watcher");
  ASSERT_EQ(f.c.State(), client::ClientState::Connected);
  ASSERT_TRUE(Eventually([&] { return s.svc->Connections() == 1; }));

  // Calls the service's hook directly, past the memory map, so that a test can choose any global
  // address and run length.
  auto post = [&](int global, std::vector<Word> words) {
    MemoryChange c;
    c.Global = global;
    c.Value = std::move(words);
    s.svc->Post(c);
  };
  // Each word holds its own index, so the last value, 69999, shows that the tail of the split run
  // arrived in place.
  std::vector<Word> longRun(70000);
  for (std::size_t i = 0; i < longRun.size(); ++i) longRun[i] = i;
  post(0x400, {1, 2, 3, 4});          // one block
  post(0x400, {5, 6, 7});             // three single writes
  post(0x900, {9});                   // in the CPU space but not hinted: dropped
  post(699392, {10});                 // sent
  post(699393, {11});                 // excluded
  post(760131, {12});                 // excluded
  post(760132, {13});                 // sent again
  post(0x130000, {14});               // another slot's global address: offset 0x30000
  post(0x30000, {});                  // no words: ignored
  post(0x40000, longRun);             // 65535 words, then the rest

  std::vector<BatchRecord> got;
  // Posts may be spread over several timed batches, so records are gathered until all nine are
  // there: one block, three single writes, one each at 699392, 760132 and 0x30000, and two parts
  // of the long run.
  for (int i = 0; i < 50 && got.size() < 9; ++i) {
    auto m = f.Next('B');
    if (!m) continue;
    auto records = DecodeBatch(*m);
    ASSERT_TRUE(records.ok()) << records.error().message();
    got.insert(got.end(), records->begin(), records->end());
  }
  ASSERT_EQ(got.size(), 9u);
  auto is = [&](std::size_t i, int offset, std::vector<Word> words, bool block) {
    EXPECT_EQ(got[i].offset, offset) << i;
    EXPECT_EQ(got[i].words, words) << i;
    EXPECT_EQ(got[i].block, block) << i;
  };
  is(0, 0x400, {1, 2, 3, 4}, true);
  is(1, 0x400, {5}, false);
  is(2, 0x401, {6}, false);
  is(3, 0x402, {7}, false);
  is(4, 699392, {10}, false);
  is(5, 760132, {13}, false);
  is(6, 0x30000, {14}, false);
  EXPECT_EQ(got[7].offset, 0x40000);
  EXPECT_EQ(got[7].words.size(), 65535u);
  // The second part starts where the first ended, at 0x40000 + 65535 = 0x4FFFF, and carries the
  // remaining 4465 words.
  EXPECT_EQ(got[8].offset, 0x40000 + 65535);
  EXPECT_EQ(got[8].words.size(), 70000u - 65535u);
  EXPECT_EQ(got[8].words.back(), 69999u);

  // Through the map: a run written to the second bank's hinted area.
  s.mm->CreateMemoryHint(0, "page", {{0x10400, 0x10}});
  // Goes through the map's own tracking instead of `Post`. The bank needs its hint first, and five
  // words are more than three, so they arrive as one record.
  s.mm->BlockWrite(0, 0x10400, {7, 8, 9, 10, 11});
  auto m = f.Next('B');
  ASSERT_TRUE(m);
  auto records = DecodeBatch(*m);
  ASSERT_TRUE(records.ok());
  ASSERT_EQ(records->size(), 1u);
  EXPECT_EQ((*records)[0].words, (std::vector<Word>{7, 8, 9, 10, 11}));
}

TEST(ShareService, AudioAndSynthesiserCommandsAreBroadcast) {
  Shared s;
  Follower f(s.svc->Port(), "ear");
  ASSERT_EQ(f.c.State(), client::ClientState::Connected);
  memory::AudioView(*s.mm).DirectSendBrumelleCmd(0, "PLAY C\r\n");
  auto u = f.Next('U');
  ASSERT_TRUE(u);
  EXPECT_EQ(*u, (Bytes{'U', 'P', 'L', 'A', 'Y', ' ', 'C', 0x0D, 0x0A}));

  s.svc->Audio(2, 44100 | 0x10000, true, {0x3F800000, 0xBF800000});
  auto e = f.Next('E');
  ASSERT_TRUE(e);
  auto words = mempak::UnpackSliceUints(std::span(*e).subspan(1));
  EXPECT_FALSE(words.error);
  // The rate comes first, exactly as passed in, followed by the samples; the count of 2 is not
  // sent as a word of its own.
  EXPECT_EQ(words.words, (std::vector<Word>{44100 | 0x10000, 0x3F800000, 0xBF800000}));
}

TEST(ShareService, JoiningResetsTheDeviceAndLeavingPauses) {
  Shared s;
  // This comes from the map given to the constructor, before any such user has joined.
  EXPECT_EQ(s.svc->Device("ovila"), "PDL0");
  {
    Follower f(s.svc->Port(), "carol");
    ASSERT_TRUE(Eventually([&] { return s.svc->Connections() == 1; }));
    EXPECT_EQ(s.svc->Device("carol"), "JOY0");
    f.c.Outgoing.Push(Bytes{'O', 'c', 'a', 'r', 'o', 'l', ':', 'p', 'd', 'l', '1'});
    // The 'P' message shows that the service has handled the request, so the device can be read
    // straight away. It was asked for in lower case and reads back as PDL1.
    auto p = f.Next('P');
    ASSERT_TRUE(p);
    EXPECT_EQ(s.svc->Device("carol"), "PDL1");
    // Paddle 0 of a PDL1 client moves this slot's paddle 1.
    Bytes d{'D'};
    // The write names 761701, but the device map of PDL1 moves it on by one register, to 761702.
    mempak::EncodeTo(761701, 33, false, d);
    f.c.Outgoing.Push(d);
    f.Next('?', 3);  // a few steps write it
    ASSERT_TRUE(Eventually([&] { return memory::LoadWord(s.mm->SlotWords(0)[761702]) == 33u; }));
    // Steps the client until `Do` returns false, so that it has finished shutting down before the
    // test waits for the service to see it leave.
    f.c.SetState(client::ClientState::ShutdownRequested);
    while (f.c.Do()) {
    }
  }
  ASSERT_TRUE(Eventually([&] { return s.svc->Connections() == 0; }));
  Follower again(s.svc->Port(), "carol");
  ASSERT_TRUE(Eventually([&] { return s.svc->Connections() == 1; }));
  // The PDL1 set before leaving is not kept: joining again puts the user back on JOY0.
  EXPECT_EQ(s.svc->Device("carol"), "JOY0");
  const std::vector<std::string> calls{"resume 0", "pause 0", "resume 0"};
  EXPECT_TRUE(Eventually([&] { return s.control->Calls() == calls; }));
  EXPECT_EQ(s.control->Calls(), calls);
}

// Listens on port 0 to have the system name an unused port, and lets go of it on return so that
// the test can listen there itself. Returns 0 if listening fails.
int FreePort() {
  auto probe = tethra::Listen("127.0.0.1:0");
  return probe.ok() ? (*probe)->Port() : 0;
}

TEST(ShareService, RestartReusesThePortAndATakenPortDoesNotStallWriters) {
  // A fixed number is needed here: with port 0 each start could get a different port, and reuse
  // after `Stop` would not be tested.
  int port = FreePort();
  Shared s(port);
  ASSERT_EQ(s.svc->Port(), port);
  s.svc->Stop();
  EXPECT_FALSE(s.mm->Track(0));
  s.svc->Start(s.control, *s.mm, 0, port);
  ASSERT_TRUE(Eventually([&] { return s.svc->Port() == port; }));
  EXPECT_EQ(s.mm->MemCapMode(0), 4);
  Follower f(port, "back");
  EXPECT_EQ(f.c.State(), client::ClientState::Connected);

  // Another service asked to share on the same, taken, port.
  auto mm2 = memory::NewMemoryMap();
  auto svc2 = std::make_shared<RelayShareService>(*mm2, std::map<std::string, std::string>{});
  svc2->SetListenHost("127.0.0.1");
  svc2->Start(s.control, *mm2, 0, port);
  // The failure to listen shows up on another thread, so the test waits until the map no longer
  // tracks the slot before it times the writes.
  ASSERT_TRUE(Eventually([&] { return !mm2->Track(0); }));
  auto start = std::chrono::steady_clock::now();
  // 12388 writes are 100 more than the queue holds, so a writer still waiting on that queue would
  // get stuck here. The mask keeps them within 256 words above the two banks.
  for (int i = 0; i < kShareQueue + 100; ++i) mm2->WriteGlobal(0, 0x30000 + (i & 0xFF), i);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
  svc2->Stop();
}

TEST(ShareService, RemoteSyncQueuesWritesOnlyWhileTalking) {
  relaymint::Server server("127.0.0.1:0", {});
  // `Run` holds its thread until `Stop`, so it gets one of its own, joined at the end of the test.
  std::thread runner([&] { server.Run(); });
  ASSERT_TRUE(Eventually([&] { return server.Port() != 0; }));
  auto relay = std::make_shared<client::RMClient>();
  relay->Host = "127.0.0.1";
  relay->Service = ":" + std::to_string(server.Port());
  relay->Name = "follower";
  auto sync = std::make_shared<RelaySyncClient>(relay);
  auto mm = memory::NewMemoryMap();
  mm->SetMemorySync(3, sync);
  EXPECT_EQ(sync->RemoteIndex(), 3);
  sync->MirrorWrite(0x6000, 1);  // not connected: lost
  EXPECT_EQ(relay->Outgoing.Size(), 0u);
  for (int i = 0; i < 400 && relay->State() != client::ClientState::Connected; ++i) relay->Do();
  ASSERT_EQ(relay->State(), client::ClientState::Connected);
  sync->MirrorWrite(761701, 0x7F00);
  // Taken straight from the outgoing queue with no `Do` in between, so the client has had no
  // chance to send it.
  auto m = relay->Outgoing.TryPop();
  ASSERT_TRUE(m);
  // The offset and the value are little-endian: 761701 is 0x0B9F65 and travels as 65 9F 0B, and
  // 0x7F00 as 00 7F.
  EXPECT_EQ(*m, (Bytes{'D', 0x11, 0x65, 0x9F, 0x0B, 0x00, 0x7F}));
  server.Stop();
  runner.join();
}

TEST(ShareBatch, RecordsOfEveryLengthDecodeWhole) {
  BatchBuilder b;
  b.AddWrite(0x30000, ~0ull);  // 13-byte record
  b.AddWrite(5, 0);
  b.AddBlock(0x400, std::vector<Word>{1, 2, 3, 4, 5});
  b.AddWrite(0xFFFFF, 1ull << 40);
  auto bytes = b.Take();
  // `Take` leaves the builder empty, ready to gather another batch.
  EXPECT_TRUE(b.Empty());
  EXPECT_EQ(bytes[0], 'B');
  EXPECT_EQ(bytes[3], 4);
  auto r = DecodeBatch(bytes);
  ASSERT_TRUE(r.ok()) << r.error().message();
  ASSERT_EQ(r->size(), 4u);
  EXPECT_EQ((*r)[0].words, std::vector<Word>{~0ull});
  EXPECT_EQ((*r)[1].offset, 5);
  EXPECT_EQ((*r)[2].words, (std::vector<Word>{1, 2, 3, 4, 5}));
  EXPECT_EQ((*r)[3].offset, 0xFFFFF);
  EXPECT_EQ((*r)[3].words, std::vector<Word>{1ull << 40});

  // The count is big-endian over three bytes.
  BatchBuilder many;
  for (int i = 0; i < 70000; ++i) many.AddWrite(0x30000, 1);
  auto big = many.Take();
  // 70000 is 0x011170, so the three count bytes are 01, 11 and 70.
  EXPECT_EQ(big[1], 0x01);
  EXPECT_EQ(big[2], 0x11);
  EXPECT_EQ(big[3], 0x70);

  // With its last byte gone the batch is refused as a whole; the three records before the cut are
  // not handed out.
  bytes.pop_back();
  EXPECT_FALSE(DecodeBatch(bytes).ok());
}

TEST(ShareBatch, DecodedSizeIsBoundedBeforeUnpacking) {
  // Blocks of zeros compress about a thousandfold: some 40 KB of batch
  // once unpacked to 4.6 M words. The words promised are checked first.
  const std::vector<Word> zeros(mempak::kMaxPackedWords, 0);
  BatchBuilder b;
  for (int i = 0; i < 70; ++i) b.AddBlock(0, zeros);
  auto bomb = b.Take();
  EXPECT_LT(bomb.size(), 100000u);
  auto r = DecodeBatch(bomb);
  ASSERT_FALSE(r.ok());
  EXPECT_NE(r.error().message().find("too large"), std::string::npos) << r.error().message();
  // A batch that rewrites the whole slot still decodes.
  for (int i = 0; i < 16; ++i) b.AddBlock(i * int(zeros.size()), zeros);
  auto whole = DecodeBatch(b.Take());
  ASSERT_TRUE(whole.ok()) << whole.error().message();
  EXPECT_EQ(whole->size(), 16u);
}

}  // namespace
}  // namespace ambrel::sharing
