// The audio output: the one place that talks to the host's audio device.
// Whenever the device needs data its thread pulls a buffer from the mixer
// (`FillStereo`), and the samples are clamped to [-1, 1] (not-a-number
// becomes silence) and handed over as float32 little-endian.
//
// Back ends behind `Output`:
//   "sdl"          SDL2's audio subsystem in pull mode, 512-frame buffers;
//   "null"         our own paced puller (one buffer per buffer time) for
//                  machines without sound;
//   "null-unpaced" the same without pacing, for benchmarks;
//   "file:<path>"  paced, writing the float32 stereo stream to a file.
// The back end is the `AudioBackend` setting, else the AMBREL_AUDIO
// environment variable, else "sdl". Where no device can be opened (or SDL
// has only its dummy driver) the program says so once on the standard log
// and uses the null back end: a machine without sound still runs.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "utils/error.h"

namespace ambrel::brumelle {
class Mixer;
}

namespace ambrel::driver {

class Output {
 public:
  virtual ~Output() = default;
  virtual void Push(std::span<const float> samples) = 0;
  virtual void SetPullSource(brumelle::Mixer* mixer) = 0;
  virtual void SetStarvationFunc(std::function<void()> f) = 0;
  virtual void Start() = 0;
  virtual void Stop() = 0;
  // "sdl", "null", "null-unpaced" or "file".
  virtual std::string Name() const = 0;
};

// Fills device buffers from the pull source; shared by every back end.
class deviceReader {
 public:
  // Fills n bytes (n / 4 float32 values, left and right alternating).
  std::size_t Read(std::uint8_t* out, std::size_t n);
  void SetMixer(brumelle::Mixer* m);

 private:
  std::mutex mu_;  // held while a buffer is filled, so a source is never cut mid-fill
  brumelle::Mixer* mix_ = nullptr;
  std::vector<float> tempBuffer_;
};

// Opens a back end by name ("sdl", "null", "null-unpaced", "file:<path>").
// allowDummy lets the SDL back end run on SDL's dummy driver (tests).
Result<std::unique_ptr<Output>> Open(const std::string& backend, int rate, int channels,
                                     bool allowDummy = false);

// The process's output for {rate, channels}: opened once (falling back to
// the null back end when the chosen one cannot open), started on every call.
Result<Output*> Get(int rate, int channels);

// The clamp of the device hand-over.
inline float ClampSample(float s) {
  if (!(s == s)) return 0;
  return s > 1 ? 1 : s < -1 ? -1 : s;
}

}  // namespace ambrel::driver
