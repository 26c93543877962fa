/*
 * Turns opcode events into 13-byte records and back, compresses them to disk while a machine runs,
 * and replays them against a machine in a loop. Recording and playback each pass their events
 * through a queue made for 1024, so the thread that produces them is separate from the one that
 * writes or runs them. The `RMachine` functions at the end take `recMu_`, so starts and stops of
 * both exclude each other. Stopping keeps one order on both sides: clear `running_`, close the
 * queue, join the threads, and only then drop the queue or silence the ports.
 */
#include "brumelle/recording.h"

#include <lzma.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>

#include "brumelle/mixer.h"
#include "brumelle/oscillator.h"
#include "files/files.h"
#include "files/paths.h"
#include "fmt/format.h"
#include "utils/compress.h"

namespace ambrel::brumelle {

namespace {

// Sleeps up to d, returning early when a stop is requested.
void SleepFor(std::stop_token stop, std::chrono::microseconds d) {
  // The mutex and condition variable are local, so nothing can notify them; with a predicate that
  // stays false the wait ends at the timeout or at a stop request.
  std::mutex m;
  std::condition_variable_any cv;
  std::unique_lock<std::mutex> l(m);
  cv.wait_for(l, stop, d, [] { return false; });
}

constexpr std::uint8_t kXZMagic[6] = {0xFD, 0x37, 0x7A, 0x58, 0x5A, 0x00};

}  // namespace

// Shifts make the layout independent of the host's byte order. Since keeps its low 24 bits: 1000
// ms (0x3E8) becomes E8 03 00, and the largest time that fits is 16,777,215 ms, about 4 h 39 min.
std::array<std::uint8_t, 13> RMachineEvent::ToBytes() const {
  std::array<std::uint8_t, 13> b{};
  b[0] = Since & 0xFF;
  b[1] = (Since >> 8) & 0xFF;
  b[2] = (Since >> 16) & 0xFF;
  b[3] = Voice;
  b[4] = OpCode;
  for (int i = 0; i < 8; ++i) b[5 + i] = static_cast<std::uint8_t>(Value >> (8 * i));
  return b;
}

// Any length but 13 returns an error and leaves the event untouched.
Error RMachineEvent::FromBytes(const std::uint8_t* data, std::size_t length) {
  if (length != 13) return Error(fmt::Sprintf("Expected 13 bytes, got %d", length));
  Since = data[0] | (data[1] << 8) | (data[2] << 16);
  Voice = data[3];
  OpCode = data[4];
  Value = 0;
  // Each byte is widened to 64 bits first, since shifting an int by 32 or more is undefined.
  for (int i = 0; i < 8; ++i) Value |= static_cast<std::uint64_t>(data[5 + i]) << (8 * i);
  return Error();
}

// ---- recorder

std::int64_t RMachineRecorder::SinceStartMSClock() { return SinceStartMS(); }

Error RMachineRecorder::Start(const std::string& path) {
  // Stop comes before the lock because it takes the same non-recursive `mu_`. It joins the
  // previous writer, so that file is finished before a new one, perhaps at the same path, is
  // opened.
  Stop();
  std::lock_guard<std::mutex> l(mu_);
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return Error("Could not create " + path);
  auto stream = std::make_shared<lzma_stream>();
  *stream = LZMA_STREAM_INIT;
  if (lzma_easy_encoder(stream.get(), LZMA_PRESET_DEFAULT, LZMA_CHECK_CRC64) != LZMA_OK) {
    std::fclose(f);
    return Error("Could not start compression for " + path);
  }
  filename_ = path;
  auto q = std::make_shared<Queue>(1024);
  queue_.Store(q);
  start_ = clock_.load()();
  // Set after the queue and the start time: LogEvent tests this flag first, so a thread that sees
  // it true sees both. Events logged before the writer runs wait in the queue.
  running_ = true;
  writer_ = std::jthread([q, stream, f](std::stop_token) {
    std::uint8_t out[4096];
    // Calls the encoder until it has taken the input, writing out each filled part of `out`.
    // LZMA_RUN ends when no input is left and the output still has room; LZMA_FINISH goes on to
    // LZMA_STREAM_END. Any error code ends either.
    auto drain = [&](lzma_action action) {
      for (;;) {
        stream->next_out = out;
        stream->avail_out = sizeof out;
        const lzma_ret r = lzma_code(stream.get(), action);
        const size_t n = sizeof out - stream->avail_out;
        if (n > 0) std::fwrite(out, 1, n, f);
        if (r == LZMA_STREAM_END || r != LZMA_OK) return;
        if (stream->avail_in == 0 && stream->avail_out != 0 && action == LZMA_RUN) return;
      }
    };
    // Pop gives what is left after the queue is closed, so every event
    // logged before Stop reaches the file.
    for (;;) {
      auto e = q->Pop(std::chrono::milliseconds(50));
      if (!e) {
        // An empty result may be only the 50 ms timeout, so the loop ends when the queue is both
        // closed and drained.
        if (q->Closed() && q->Size() == 0) break;
        continue;
      }
      const auto bytes = e->ToBytes();
      stream->next_in = bytes.data();
      stream->avail_in = bytes.size();
      drain(LZMA_RUN);
    }
    stream->next_in = nullptr;
    stream->avail_in = 0;
    // Flushes what the encoder still holds and ends the xz stream; the file would be incomplete
    // without it.
    drain(LZMA_FINISH);
    lzma_end(stream.get());
    std::fclose(f);
  });
  return Error();
}

void RMachineRecorder::LogEvent(int port, int opcode, std::uint64_t value) {
  if (!running_.load(std::memory_order_acquire)) return;
  // This reference keeps the queue alive if Stop clears the pointer meanwhile; null means Stop got
  // there first.
  auto q = queue_.Load();
  if (!q) return;
  RMachineEvent e;
  e.Since = static_cast<std::uint32_t>(clock_.load()() - start_);
  e.Voice = static_cast<std::uint8_t>(port);
  e.OpCode = static_cast<std::uint8_t>(opcode);
  e.Value = value;
  q->Push(e);  // fails only once the recording stopped
}

void RMachineRecorder::Stop() {
  std::lock_guard<std::mutex> l(mu_);
  // The exchange makes a repeated Stop do nothing and turns new events away before the queue
  // closes.
  if (!running_.exchange(false)) return;
  if (auto q = queue_.Load()) q->Close();
  if (writer_.joinable()) writer_.join();
  queue_.Store(nullptr);
}

// ---- player

Error RMachinePlayer::Start(std::vector<std::uint8_t> content, const std::string& name) {
  // Must precede the two resets below: Stop silences the ports marked in `used_`, and it joins the
  // reader that uses `buffer_`.
  Stop();
  for (auto& u : used_) u = false;
  if (content.size() >= 6 && std::memcmp(content.data(), kXZMagic, 6) == 0) {
    auto x = utils::UnXZBytesLimited(content, kMaxRecordingBytes);
    if (x.truncated) return Error("Recording " + name + " is too large");
    content = std::move(x.bytes);
  }
  buffer_ = std::move(content);
  filename_ = name;
  queue_ = std::make_shared<Queue>(1024);
  running_ = true;
  reader_ = std::jthread([this, q = queue_](std::stop_token st) { Read(st, q); });
  dispatcher_ = std::jthread([this, q = queue_](std::stop_token st) { Dispatch(st, q); });
  return Error();
}

void RMachinePlayer::Read(std::stop_token stop, std::shared_ptr<Queue> q) {
  const size_t n = buffer_.size();
  // Without one whole record nothing is queued; the dispatcher idles and Running() stays true
  // until Stop.
  if (n < 13) return;
  bool first = true;
  while (!stop.stop_requested()) {
    // The first pass needs no marker because Dispatch takes its start time itself.
    if (!first && !q->Push(RMachineEvent{0, 0, kClockRestart, 0})) return;
    first = false;
    size_t pos = 0;
    for (; pos + 13 <= n; pos += 13) {
      if (stop.stop_requested()) return;
      RMachineEvent e;
      e.FromBytes(buffer_.data() + pos, 13);
      if (!q->Push(e)) return;
    }
    // 39 bytes hold three records and repeat; 40 bytes leave pos at 39, so the three play once.
    if (pos != n) return;  // a trailing partial record ends the playback's reading
  }
}

void RMachinePlayer::Dispatch(std::stop_token stop, std::shared_ptr<Queue> q) {
  using namespace std::chrono;
  const int lead = machine_.LeadIn();
  if (lead > 0) SleepFor(stop, milliseconds(lead));
  auto start = steady_clock::now();
  // The shortest pass: a recording whose events all sit at 0 ms repeats at
  // this pace instead of as fast as a core can go.
  constexpr auto kMinPass = milliseconds(20);
  while (!stop.stop_requested()) {
    auto e = q->Pop(milliseconds(1));
    if (!e) continue;
    if (e->OpCode == kClockRestart) {
      // A pass whose last event is at 5 ms restarts 20 ms after its start; one that ends at 500 ms
      // restarts at once.
      const auto passEnd = start + kMinPass;
      while (!stop.stop_requested() && steady_clock::now() < passEnd) SleepFor(stop, microseconds(500));
      start = steady_clock::now();
      continue;
    }
    // Due times count from the start of the pass, not from the previous event, so delays do not
    // add up: Since 250 is due at 250 ms even if the event before it ran 3 ms late.
    const auto due = start + milliseconds(e->Since);
    while (!stop.stop_requested() && steady_clock::now() < due) {
      const auto left = duration_cast<microseconds>(due - steady_clock::now());
      SleepFor(stop, std::min<microseconds>(left, microseconds(500)));
    }
    if (stop.stop_requested()) return;
    machine_.ExecuteOpcode(e->Voice, e->OpCode, e->Value);
    // The port byte can reach 255 while `used_` has 64 entries, hence the bound.
    if (e->Voice < used_.size()) used_[e->Voice] = true;
  }
}

void RMachinePlayer::Stop() {
  if (!running_.exchange(false)) return;
  reader_.request_stop();
  dispatcher_.request_stop();
  if (queue_) queue_->Close();
  if (reader_.joinable()) reader_.join();
  if (dispatcher_.joinable()) dispatcher_.join();
  // Only after both joins, or the dispatcher could sound a port again once it was silenced.
  Silence();
}

void RMachinePlayer::Silence() {
  for (int p = 0; p < static_cast<int>(used_.size()); ++p) {
    if (!used_[p].exchange(false)) continue;
    machine_.ExecuteOpcode(p, 129, 0);  // the bit pattern of 0.0
  }
}

// ---- the slot machine's recording operations

Error RMachine::StartRecording(const std::string& path) {
  std::lock_guard<std::mutex> l(recMu_);
  // Made on first use and reused afterwards; the release store publishes the pointer only once the
  // object is built.
  if (!recorder_) {
    recorder_ = std::make_unique<RMachineRecorder>();
    recorderFast_.store(recorder_.get(), std::memory_order_release);
  }
  recorder_->SetClock(recordingClock_);
  return recorder_->Start(path);
}

void RMachine::StopRecording() {
  std::lock_guard<std::mutex> l(recMu_);
  if (recorder_) recorder_->Stop();
}

bool RMachine::IsRecording() const {
  std::lock_guard<std::mutex> l(recMu_);
  return recorder_ && recorder_->Running();
}

Error RMachine::StartPlayback(const std::string& path) {
  // Read before `recMu_` is taken, so a failed read leaves a current recording or playback
  // running.
  auto got = files::Files().ReadBytesViaProvider(files::GetPath(path), files::GetFilename(path));
  if (got.error) return got.error;
  return StartPlaybackContent(std::move(got.record.Content), path);
}

Error RMachine::StartPlaybackContent(std::vector<std::uint8_t> content, const std::string& name) {
  std::lock_guard<std::mutex> l(recMu_);
  if (recorder_) recorder_->Stop();
  if (player_) player_->Stop();
  player_ = std::make_unique<RMachinePlayer>(*this);
  return player_->Start(std::move(content), name);
}

void RMachine::StopPlaying() {
  std::lock_guard<std::mutex> l(recMu_);
  if (player_) player_->Stop();
}

bool RMachine::IsPlaying() const {
  std::lock_guard<std::mutex> l(recMu_);
  return player_ && player_->Running();
}

}  // namespace ambrel::brumelle
