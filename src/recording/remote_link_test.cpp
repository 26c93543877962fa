/*
 * Tests the remote link against a scripted peer process, against the program's own share service,
 * and with messages handed straight to Handle. The first two go through an interpreter's
 * ConnectRemote over a local socket and poll memory until the pushed changes arrive. The direct
 * test builds batches with small encoders and checks, range by range, what is stored, routed or
 * dropped. A dialect that keeps the printed text shows what the user is told. The registered link
 * maker is shared by the whole process, so the fixture clears it after each test.
 */
#include "recording/remote_link.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <mutex>

#include "core/interpreter/interpreter_test.h"
#include "core/memory/audio_view.h"
#include "core/memory/input_view.h"
#include "core/memory/softregisters.h"
#include "core/sharing/share_batch.h"
#include "core/sharing/share_service.h"
#include "encoding/mempak/mempak.h"
#include "fmt/format.h"
#include "freeze/freezestate.h"
#include "testsupport/peer.h"
#include "testsupport/source_dir.h"
#include "tethra/conn.h"

namespace ambrel::recording {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using interpreter::testing::Slot;
using types::EntityState;
using Bytes = std::vector<std::uint8_t>;

const std::string kPeer = std::string(AMBREL_SOURCE_DIR) + "/src/recording/testdata/share_peer.py";

// The test language, keeping what the slot is told.
class SayingDialect : public interpreter::testing::TestDialect {
 public:
  std::string GetShortName() override { return "fp"; }
  void PutStr(const interfaces::Console& e, const std::string& text) override {
    {
      // The lock covers the append alone and is released before the base class prints, so Said can
      // be called from another thread meanwhile.
      std::lock_guard l(mu_);
      said_ += text;
    }
    TestDialect::PutStr(e, text);
  }
  std::string Said() {
    std::lock_guard l(mu_);
    return said_;
  }

 private:
  std::mutex mu_;
  std::string said_;
};

struct SayingSlot : Slot {
  // The dialect's member initialiser runs before this constructor body, so the pointer is already
  // set here.
  explicit SayingSlot(int index) : Slot(index) { E().SetDialect(dialect, false, true); }
  std::shared_ptr<SayingDialect> dialect = std::make_shared<SayingDialect>();
};

// Polls every 2 ms in real time and gives up after the limit, so a lost message fails the test
// instead of hanging it. The predicate runs at least once and may run many times.
template <class P>
bool WaitFor(P pred, std::chrono::milliseconds limit = 20s) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (!pred()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(2ms);
  }
  return true;
}

Bytes Batch(std::initializer_list<Bytes> records) {
  // The count fills one byte here, so a batch made this way should stay below 256 records.
  Bytes m{'B', 0, 0, static_cast<std::uint8_t>(records.size())};
  for (const auto& r : records) m.insert(m.end(), r.begin(), r.end());
  return m;
}

Bytes Write(int offset, std::uint64_t value, bool read = false) { return mempak::Encode(offset, value, read); }

Bytes Block(int offset, const std::vector<std::uint64_t>& words) {
  Bytes body = mempak::EncodeBlock(offset, words);
  // The length is written high byte first and covers the body without the mark: 300 bytes become
  // 00 01 2C.
  Bytes r{sharing::kBatchBlockMark, static_cast<std::uint8_t>(body.size() >> 16),
          static_cast<std::uint8_t>(body.size() >> 8), static_cast<std::uint8_t>(body.size())};
  r.insert(r.end(), body.begin(), body.end());
  return r;
}

class RemoteLinkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id in the name keeps test processes that run at the same time out of each
    // other's folder.
    dir = fs::temp_directory_path() / fmt::Sprintf("ambrel_remote_%d", ::getpid());
    fs::create_directories(dir);
  }
  void TearDown() override {
    // Without this, a later test would get links made with this test's options, including a
    // pointer to a clock that no longer exists.
    interpreter::RegisterSlotRemote(nullptr);
    fs::remove_all(dir);
  }
  fs::path dir;
};

TEST_F(RemoteLinkTest, FollowsASharePeerThroughTheInterpreter) {
  // The peer's slot: its full state carries $2000 = 0x5A.
  SayingSlot source(2);
  source.mm.WriteInterpreterMemory(2, 0x2000, 0x5A);
  auto image = freeze::NewFreezeState(source.E(), false).SaveToBytes();
  ASSERT_TRUE(image) << image.error().message();
  const std::string frozen = (dir / "peer.frz").string(), portFile = (dir / "port").string();
  // The temporary stream is closed at the end of this statement, so the image is complete on disk
  // before the peer starts.
  std::ofstream(frozen, std::ios::binary).write(reinterpret_cast<const char*>(image->data()),
                                                static_cast<std::streamsize>(image->size()));
  testsupport::Peer peer(kPeer, {frozen, portFile});
  std::string port;
  // Reading fails while the file is missing or empty, so this waits until the peer has written its
  // port.
  ASSERT_TRUE(WaitFor([&] {
    std::ifstream in(portFile);
    return static_cast<bool>(in >> port);
  }));

  InstallRemote({[] { return std::string("tester"); }, false, nullptr});
  SayingSlot s(3);
  // A known value goes into a camera word first; a 0 there afterwards would not tell a dropped
  // write from a stored zero.
  s.mm.WriteGlobalSilent(3, 700000, 0x77);
  ASSERT_FALSE(s.E().ConnectRemote("127.0.0.1", ":" + port, "3"));
  // The order shows the two stages: "OK." comes from the connection hook during the handshake,
  // "Connected." after the loop in Connect has ended.
  EXPECT_EQ(s.dialect->Said(), "OK.\r\nConnected.\r\n");
  EXPECT_EQ(s.E().GetState(), EntityState::kRemote);
  EXPECT_TRUE(s.E().IsRemote());
  EXPECT_EQ(s.mm.ReadGlobal(3, memory::OActiveState), 1u);

  // The state first, then the batch: a 12-byte record and $0400.
  ASSERT_TRUE(WaitFor([&] { return s.mm.ReadGlobal(3, 0x400) == 0xC1; }));
  // $0400 is the last change of the batch, so once it has arrived the full state and the earlier
  // record are in place and can be checked without waiting.
  EXPECT_EQ(s.mm.ReadGlobal(3, 0x2000), 0x5Au);
  // Eight different bytes show that the value arrives at full width and in the right byte order.
  EXPECT_EQ(s.mm.ReadGlobal(3, 500000), 0x0102030405060708u);
  EXPECT_EQ(s.mm.ReadGlobal(3, 700000), 0x77u) << "a camera word stays this window's";
  EXPECT_EQ(s.mm.ReadGlobal(3, memory::OSlotRestart), 0u) << "the peer asks for no restart";
  EXPECT_EQ(s.E().GetState(), EntityState::kRemote) << "the full state keeps the slot remote";

  s.E().SendRemoteCommand("RUN");
  // The peer must end with status 0; its output is shown if it does not.
  auto r = peer.Wait();
  EXPECT_EQ(r.status, 0) << r.output;

  s.E().EndRemote();
  EXPECT_FALSE(s.E().IsRemote());
  EXPECT_EQ(s.E().GetState(), EntityState::kStopped);
  // Ending the link also removes the mirror from the slot's memory.
  EXPECT_EQ(s.mm.GetMemorySync(3), nullptr);
}

// What our own share service (the -share-N flags) needs of the shared slot.
class SourceControl : public memory::ShareControl {
 public:
  explicit SourceControl(const interfaces::Snapshot& e) : e_(e) {}
  std::vector<std::uint8_t> Freeze(int) override {
    // A failed save gives an empty image instead of an error.
    auto b = freeze::NewFreezeState(e_, false).SaveToBytes();
    return b ? *b : std::vector<std::uint8_t>{};
  }
  void Halt(int) override {}
  void InjectCommands(int, const std::string& text) override {
    // The text is guarded because the test polls Typed while the service may be delivering a
    // command.
    std::lock_guard l(mu);
    typed += text;
  }
  void ResumeTheWorld(int) override {}
  void StopTheWorld(int) override {}
  std::string Typed() {
    std::lock_guard l(mu);
    return typed;
  }

 private:
  const interfaces::Snapshot e_;
  std::mutex mu;
  std::string typed;
};

TEST_F(RemoteLinkTest, FollowsOurOwnShareService) {
  SayingSlot source(2);
  source.mm.WriteInterpreterMemory(2, 0x2000, 0x3C);
  auto control = std::make_shared<SourceControl>(source.E());
  sharing::RelayShareService svc(source.mm, {});
  svc.SetListenHost("127.0.0.1");
  svc.Start(control, source.mm, 2, 0);
  // The port stays 0 until the service listens, so connecting earlier would have no port to use.
  ASSERT_TRUE(WaitFor([&] { return svc.Port() != 0; }));

  InstallRemote({[] { return std::string("tester"); }, false, nullptr});
  SayingSlot s(3);
  ASSERT_FALSE(s.E().ConnectRemote("127.0.0.1", fmt::Sprintf(":%d", svc.Port()), "2"));
  ASSERT_TRUE(WaitFor([&] { return s.mm.ReadGlobal(3, 0x2000) == 0x3C; })) << "the full state";
  // The shared slot's changes follow, a run of words as a block.
  memory::Word n = 0;
  ASSERT_TRUE(WaitFor([&] {
    // The value changes on every poll, so a change is sure to fall after the link is up, whenever
    // that is.
    ++n;  // a store of the same value again is no change
    source.mm.WriteGlobal(2, 0x30000, 0x1234567800ull + n);
    source.mm.BlockWrite(2, 0x30010, {n, n, n, n, n, n});
    // 0x30015 is the last of the six words written from 0x30010, so a value there shows that the
    // end of the run arrived too.
    return s.mm.ReadGlobal(3, 0x30000) > 0x1234567800ull && s.mm.ReadGlobal(3, 0x30015) != 0;
  }));
  s.E().SendRemoteCommand("RUN");
  // The command arrives with a carriage return added, as if it had been entered at the keyboard.
  EXPECT_TRUE(WaitFor([&] { return control->Typed() == "RUN\r"; })) << control->Typed();
  s.E().EndRemote();
  svc.Stop();
}

TEST_F(RemoteLinkTest, AFailedConnectSaysSoAndLeavesNoLink) {
  // Listening on port 0 lets the system pick a free port; once closed again, it is one where a
  // connection should be refused.
  auto probe = tethra::Listen("127.0.0.1:0");
  ASSERT_TRUE(probe.ok());
  const int port = (*probe)->Port();
  (*probe)->Close();
  // Declared before the slot, so the clock is destroyed after the slot and any link that points to
  // it.
  tethra::FakeClock clock;
  InstallRemote({nullptr, false, &clock});
  SayingSlot s(3);
  const EntityState before = s.E().GetState();
  Error e = s.E().ConnectRemote("127.0.0.1", fmt::Sprintf(":%d", port), "3");
  ASSERT_TRUE(e);
  EXPECT_EQ(e.message(), fmt::Sprintf("Could not connect to 127.0.0.1:%d", port));
  EXPECT_EQ(s.dialect->Said(), e.message() + "\r\n");
  EXPECT_FALSE(s.E().IsRemote());
  // A failed connect must leave the run state alone, since Connect sets kRemote only after it has
  // succeeded.
  EXPECT_EQ(s.E().GetState(), before);
  EXPECT_EQ(s.mm.GetMemorySync(3), nullptr);
  s.E().SendRemoteCommand("RUN");  // nothing to send on
  s.E().EndRemote();
  EXPECT_EQ(s.E().GetState(), before) << "no link: nothing to end";

  // With no maker registered the interpreter cannot build a link and answers with a fixed message.
  interpreter::RegisterSlotRemote(nullptr);
  EXPECT_EQ(s.E().ConnectRemote("127.0.0.1", ":8583", "3").message(), "Remote slots are not available");
}

TEST_F(RemoteLinkTest, AppliesEachChangeByItsRange) {
  SayingSlot s(3);
  // The link is never connected, so Handle does all its work on this thread and the results can be
  // checked right after each call.
  RemoteLink link(s.E(), {});
  auto& mm = s.mm;
  std::vector<std::tuple<int, std::uint64_t, std::uint64_t>> ops;
  memory::AudioView(mm).SetRestOpCallback(3, [&](int, int port, memory::Word v, memory::Word next) {
    ops.emplace_back(port, v, next);
    return memory::Word{0};
  });
  mm.WriteGlobalSilent(3, 0x300, 0x11);
  // The offsets stand for the kinds of word the peer may not set; each gets 0x77 so that the 1
  // sent below would show.
  for (int a : {700000, 760647, 760648, 1024209, 1024266}) mm.WriteGlobalSilent(3, a, 0x77);

  // The order matters for the mailbox: 697892 has to be stored before 697891, because the command
  // reads its operand from memory when it is applied.
  link.Handle(Batch({
      Write(0x300, 0x99, true),          // a read: the value is not stored
      Write(0x2001, 0x2A),               // hi-res, through the memory unit
      Write(697892, 0x22),               // a mailbox operand, stored
      Write(697891, 0x11),               // a mailbox command: port 1
      Write(700000, 1), Write(760647, 1), Write(760648, 1), Write(1024209, 1), Write(1024266, 1),
      Block(760649, {7, 8, 9}),          // 760650 and 760651 are requests
      Write(761684, 1), Block(761684, {2, 0xC1, 0xC2}),  // the key queue's count and keys
      Write(600000, 0xFEDCBA9876543210),
  }));
  EXPECT_EQ(mm.ReadGlobal(3, 0x300), 0x11u);
  EXPECT_EQ(mm.ReadGlobal(3, 0x2001), 0x2Au);
  EXPECT_EQ(mm.ReadGlobal(3, 697892), 0x22u);
  ASSERT_EQ(ops.size(), 1u);
  EXPECT_EQ(ops[0], std::make_tuple(1, 0x11ull, 0x22ull));
  for (int a : {700000, 760647, 760648, 1024209, 1024266}) EXPECT_EQ(mm.ReadGlobal(3, a), 0x77u) << a;
  // The block's first word is written while the two request words inside the same block keep their
  // old 0.
  EXPECT_EQ(mm.ReadGlobal(3, 760649), 7u);
  EXPECT_EQ(mm.ReadGlobal(3, 760650), 0u);
  EXPECT_EQ(mm.ReadGlobal(3, 760651), 0u);
  EXPECT_EQ(memory::InputView(mm).KeyBufferSize(3), 0)
      << "the peer types nothing into this slot's queue";
  EXPECT_EQ(mm.ReadGlobal(3, 600000), 0xFEDCBA9876543210u) << "a 64-bit word and what follows apply";
  // The low mark comes from the read at 0x300 and the high one from a dropped word, as both are
  // counted before the link decides what to do with them.
  EXPECT_EQ(link.LoRemote(), 0x300);
  EXPECT_EQ(link.HiRemote(), 1024266);

  // A block that does not decode ends the batch.
  Bytes bad = Block(0x2100, {1});
  // The first 4 bytes are mark and length, the next 5 address and count. Leaving them intact means
  // the length check passes and the damage is found while decoding the words.
  for (std::size_t i = 4 + 5; i < bad.size(); ++i) bad[i] = 0;  // after the address and count
  link.Handle(Batch({Write(0x2002, 1), bad, Write(0x2003, 1)}));
  EXPECT_EQ(mm.ReadGlobal(3, 0x2002), 1u);
  // 0x2002 came before the damaged block and is kept; 0x2003 came after it and is not applied.
  EXPECT_EQ(mm.ReadGlobal(3, 0x2003), 0u);

  // Audio: the first word is the rate, bit 16 the flag; text goes to the
  // synthesiser.
  std::vector<memory::Word> samples;
  int rate = 0;
  bool flag = false;
  memory::AudioView view(mm);
  view.SetWaveCallback(3, [&](int, int channel, const std::vector<memory::Word>& w, int r, bool f) {
    EXPECT_EQ(channel, 0);
    samples = w;
    rate = r;
    flag = f;
  });
  Bytes audio{'E'};
  // 0x1AC44 is 0x10000 plus 0xAC44, that is the flag bit and a rate of 44100.
  const auto packed = mempak::PackSliceUints(std::vector<std::uint64_t>{0x1AC44, 1, 2, 3});
  audio.insert(audio.end(), packed.begin(), packed.end());
  link.Handle(audio);
  EXPECT_EQ(samples, (std::vector<memory::Word>{1, 2, 3}));
  EXPECT_EQ(rate, 44100);
  EXPECT_TRUE(flag);
  std::string text;
  memory::AudioView(mm).SetRestCallback(3, [&](int, const std::string& t) { text = t; });
  link.Handle(Bytes{'U', 'p', 'l', 'a', 'y'});
  EXPECT_EQ(text, "play");

  // Nothing here takes the layer change: the wait for it ends.
  link.Handle(Batch({Write(memory::OLayerState, 1), Write(0x2004, 4)}));
  // The link runs on the system clock here, so the call above blocks for up to kLayerWait, one
  // second, before it goes on to this record.
  EXPECT_EQ(mm.ReadGlobal(3, 0x2004), 4u);
}

}  // namespace
}  // namespace ambrel::recording
