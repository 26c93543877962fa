/*
 * Turns the mixer's float samples into little-endian device bytes and runs the back ends that pull
 * them. A back end owns a deviceReader, whose Read is called from SDL's audio thread or from the
 * puller's own thread. Open builds a back end by name, while Get keeps one output per rate and
 * channel count and starts it. Read and SetMixer share a mutex, so once SetPullSource has
 * returned, no Read still uses the earlier mixer.
 */
#include "brumelle/driver/driver.h"

#include <SDL2/SDL.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <thread>

#include "brumelle/mixer.h"
#include "core/settings/settings.h"
#include "files/stdlog.h"
#include "fmt/console.h"

namespace ambrel::driver {

std::size_t deviceReader::Read(std::uint8_t* out, std::size_t n) {
  const std::size_t k = n / 4;
  std::lock_guard<std::mutex> l(mu_);
  // The buffer only grows, so repeated reads of the same size allocate nothing on the audio
  // thread.
  if (tempBuffer_.size() < k) tempBuffer_.resize(k);
  float* b = tempBuffer_.data();
  // The count passed is floats over both channels, not frames: 4096 bytes are 1024 floats, or 512
  // stereo frames.
  if (mix_ != nullptr) mix_->FillStereo(b, static_cast<int>(k));
  else std::fill(b, b + k, 0.0f);
  for (std::size_t i = 0; i < k; ++i) {
    const float s = ClampSample(b[i]);
    std::uint32_t bits;
    // Copying the bits and shifting them out gives little-endian bytes whatever the host's order:
    // 1.0f is 0x3F800000 and goes out as 00 00 80 3F.
    std::memcpy(&bits, &s, 4);
    out[4 * i] = bits & 0xFF;
    out[4 * i + 1] = (bits >> 8) & 0xFF;
    out[4 * i + 2] = (bits >> 16) & 0xFF;
    out[4 * i + 3] = (bits >> 24) & 0xFF;
  }
  // Zeroes the 0 to 3 bytes left when n is not a multiple of 4; for n = 10, two floats are written
  // and two bytes cleared.
  std::memset(out + 4 * k, 0, n - 4 * k);
  return n;
}

void deviceReader::SetMixer(brumelle::Mixer* m) {
  std::lock_guard<std::mutex> l(mu_);
  mix_ = m;
}

namespace {

constexpr int kFrames = 512;

class SDLOutput final : public Output {
 public:
  // The device is closed first, which ends the callbacks while reader_ still exists; the subsystem
  // is released only if this object started it.
  ~SDLOutput() override {
    if (dev_ != 0) SDL_CloseAudioDevice(dev_);
    if (inited_) SDL_QuitSubSystem(SDL_INIT_AUDIO);
  }
  Error Open(int rate, int channels, bool allowDummy) {
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0)
      return Error(std::string("the audio subsystem failed to initialise: ") + SDL_GetError());
    inited_ = true;
    const char* drv = SDL_GetCurrentAudioDriver();
    // The dummy driver opens without error but makes no sound, so it is refused here and Get can
    // fall back to the null output.
    if (!allowDummy && drv != nullptr && std::strcmp(drv, "dummy") == 0)
      return Error("no audio device (only SDL's dummy driver)");
    SDL_AudioSpec want{}, have{};
    want.freq = rate;
    want.format = AUDIO_F32LSB;
    want.channels = static_cast<Uint8>(channels);
    want.samples = kFrames;
    // SDL takes a plain function pointer, so the object travels in userdata and must keep its
    // address while the device is open.
    want.callback = [](void* self, Uint8* stream, int len) {
      static_cast<SDLOutput*>(self)->reader_.Read(stream, static_cast<std::size_t>(len));
    };
    want.userdata = this;
    // With no format changes allowed, SDL converts where needed and the callback sees exactly the
    // format asked for. The device starts paused until Start.
    dev_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (dev_ == 0)
      return Error(std::string("the audio device could not be opened: ") + SDL_GetError());
    fmt::Printf("Audio: %d Hz, %d frames per buffer (%d ms)\n", have.freq, have.samples,
                have.samples * 1000 / std::max(1, have.freq));
    return Error();
  }
  void Push(std::span<const float>) override {}
  // The device lock is taken before the reader's mutex, the same order as in the callback, which
  // SDL runs with the device locked. The reverse order could deadlock.
  void SetPullSource(brumelle::Mixer* m) override {
    if (dev_ != 0) SDL_LockAudioDevice(dev_);
    reader_.SetMixer(m);
    if (dev_ != 0) SDL_UnlockAudioDevice(dev_);
  }
  void SetStarvationFunc(std::function<void()>) override {}
  void Start() override {
    if (dev_ != 0) SDL_PauseAudioDevice(dev_, 0);
  }
  void Stop() override {
    if (dev_ != 0) SDL_PauseAudioDevice(dev_, 1);
  }
  std::string Name() const override { return "sdl"; }

 private:
  bool inited_ = false;
  SDL_AudioDeviceID dev_ = 0;
  deviceReader reader_;
};

// Our own puller: one buffer per buffer time (or as fast as it can), into
// nowhere or into a file.
class PullThreadOutput final : public Output {
 public:
  // Takes ownership of file, which may be null when the samples go nowhere.
  PullThreadOutput(int rate, int channels, bool paced, std::FILE* file)
      : rate_(rate), channels_(channels), paced_(paced), file_(file) {}
  ~PullThreadOutput() override {
    // The thread must have ended before the file it writes to is closed.
    Stop();
    if (file_) std::fclose(file_);
  }
  void Push(std::span<const float>) override {}
  void SetPullSource(brumelle::Mixer* m) override { reader_.SetMixer(m); }
  void SetStarvationFunc(std::function<void()>) override {}
  void Start() override {
    std::lock_guard<std::mutex> l(mu_);
    if (thread_.joinable()) return;
    thread_ = std::jthread([this](std::stop_token st) { Run(st); });
  }
  void Stop() override {
    // Run never takes mu_, so joining with it held cannot deadlock. The wait can last until the
    // current buffer's sleep is over.
    std::lock_guard<std::mutex> l(mu_);
    if (!thread_.joinable()) return;
    thread_.request_stop();
    thread_.join();
    thread_ = std::jthread();
  }
  std::string Name() const override {
    return file_ ? "file" : paced_ ? "null" : "null-unpaced";
  }

 private:
  void Run(std::stop_token st) {
    std::vector<std::uint8_t> buf(static_cast<std::size_t>(kFrames * channels_ * 4));
    // At 44100 Hz, 512 frames give about 11.6 ms.
    const auto period = std::chrono::nanoseconds(1000000000LL * kFrames / std::max(1, rate_));
    auto next = std::chrono::steady_clock::now();
    while (!st.stop_requested()) {
      reader_.Read(buf.data(), buf.size());
      if (file_) std::fwrite(buf.data(), 1, buf.size(), file_);
      if (paced_) {
        // The deadline moves by whole periods rather than from the present time, so one late
        // buffer does not delay all later ones.
        next += period;
        std::this_thread::sleep_until(next);
      }
    }
    if (file_) std::fflush(file_);
  }

  int rate_, channels_;
  bool paced_;
  std::FILE* file_;
  deviceReader reader_;
  std::mutex mu_;
  std::jthread thread_;
};

std::string ChosenBackend() {
  std::string b = settings::AudioBackend.Get();
  if (b.empty()) {
    const char* env = std::getenv("AMBREL_AUDIO");
    if (env != nullptr) b = env;
  }
  return b.empty() ? "sdl" : b;
}

}  // namespace

Result<std::unique_ptr<Output>> Open(const std::string& backend, int rate, int channels,
                                     bool allowDummy) {
  if (rate <= 0 || channels <= 0 || channels > 8) return Error("Unsupported audio format");
  if (backend == "sdl") {
    auto o = std::make_unique<SDLOutput>();
    if (auto err = o->Open(rate, channels, allowDummy)) return err;
    return std::unique_ptr<Output>(std::move(o));
  }
  if (backend == "null" || backend == "null-unpaced")
    return std::unique_ptr<Output>(
        std::make_unique<PullThreadOutput>(rate, channels, backend == "null", nullptr));
  // This tests for a prefix; the path is what follows its five characters. An existing file is
  // emptied.
  if (backend.rfind("file:", 0) == 0) {
    const std::string path = backend.substr(5);
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return Error("Could not create " + path);
    return std::unique_ptr<Output>(std::make_unique<PullThreadOutput>(rate, channels, true, f));
  }
  return Error("Unknown audio output " + backend);
}

Result<Output*> Get(int rate, int channels) {
  // The cache of the process's outputs, kept for the life of the process.
  static std::mutex mu;
  static std::map<std::pair<int, int>, std::unique_ptr<Output>> cache;
  std::lock_guard<std::mutex> l(mu);
  // A failed open leaves the slot empty, so the next call tries again.
  auto& slot = cache[{rate, channels}];
  if (!slot) {
    const std::string backend = ChosenBackend();
    auto o = Open(backend, rate, channels);
    if (!o) {
      files::LogLine("Audio: " + o.error().message() + "; using the null output");
      o = Open("null", rate, channels);
      if (!o) return o.error();
    }
    slot = std::move(*o);
    settings::ProcessSampleRate = rate;
  }
  // Also restarts a cached output that was stopped; on a running one it changes nothing.
  slot->Start();
  return slot.get();
}

}  // namespace ambrel::driver
