// Synthesiser event recordings (.bru): every write opcode a slot's machine
// runs, with the milliseconds since the recording began, and their replay
// at the same pace, looping.
//
// A file is one xz stream (or, without the xz magic, plain records) of
// 13-byte records: since (3 bytes, little-endian ms), voice port, opcode,
// value (8 bytes little-endian). No header, no trailer.
//
// The recorder queues events on the machine's thread and a writer task
// compresses them; `Stop` closes the queue and joins the writer after it has
// written every queued event. A player runs a reader task (records into a
// queue, a clock-restart event between passes) and a dispatcher task (waits
// each event's time, runs it); `Stop` joins both and silences every port the
// playback touched. Decompressed content is capped, and a pass lasts at
// least a few milliseconds so that records whose times are all 0 do not spin
// a core.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "brumelle/oscillator.h"
#include "brumelle/published.h"
#include "tethra/queue.h"
#include "utils/error.h"

namespace ambrel::brumelle {

class RMachine;

struct RMachineEvent {
  std::uint32_t Since = 0;
  std::uint8_t Voice = 0;
  std::uint8_t OpCode = 0;
  std::uint64_t Value = 0;

  std::array<std::uint8_t, 13> ToBytes() const;
  Error FromBytes(const std::uint8_t* data, std::size_t length);
};

// Largest decompressed recording a player accepts.
inline constexpr std::size_t kMaxRecordingBytes = 64u << 20;
inline constexpr std::uint8_t kClockRestart = 255;

class RMachineRecorder {
 public:
  RMachineRecorder() = default;
  ~RMachineRecorder() { Stop(); }

  Error Start(const std::string& path);
  void LogEvent(int port, int opcode, std::uint64_t value);
  void Stop();
  bool Running() const { return running_.load(std::memory_order_acquire); }
  // The millisecond clock of the event times (the synthesiser's own unless
  // a test gives one); set before Start.
  void SetClock(std::int64_t (*clock)()) { clock_ = clock ? clock : SinceStartMSClock; }

 private:
  using Queue = tethra::BoundedQueue<RMachineEvent>;
  static std::int64_t SinceStartMSClock();
  std::atomic<std::int64_t (*)()> clock_{SinceStartMSClock};
  std::mutex mu_;  // Start and Stop
  std::atomic<bool> running_{false};
  Published<Queue> queue_;
  std::atomic<std::int64_t> start_{0};
  std::jthread writer_;
  std::string filename_;
};

class RMachinePlayer {
 public:
  explicit RMachinePlayer(RMachine& machine) : machine_(machine) {}
  ~RMachinePlayer() { Stop(); }

  Error Start(std::vector<std::uint8_t> content, const std::string& name);
  void Stop();
  void Silence();
  bool Running() const { return running_.load(std::memory_order_acquire); }

 private:
  using Queue = tethra::BoundedQueue<RMachineEvent>;
  void Read(std::stop_token stop, std::shared_ptr<Queue> q);
  void Dispatch(std::stop_token stop, std::shared_ptr<Queue> q);

  RMachine& machine_;
  std::atomic<bool> running_{false};
  std::vector<std::uint8_t> buffer_;
  std::shared_ptr<Queue> queue_;
  std::jthread reader_, dispatcher_;
  std::array<std::atomic<bool>, 64> used_{};
  std::string filename_;
};

}  // namespace ambrel::brumelle
