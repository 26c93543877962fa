// Tones, sound files, synthesiser recordings, background music and the
// mixer settings.
#include "core/hardware/apple2helpers/cpu.h"
#include "core/memory/audio_view.h"
#include "core/memory/memorymap.h"
#include "core/plus/families.h"
#include "core/settings/settings.h"
#include "files/files.h"
#include "files/paths.h"
#include "fmt/format.h"
#include "utils/text.h"

namespace ambrel::plus {

namespace {

// Hands control-shell lines to the synthesiser for the slot (the sound
// pod's script hook); nothing when no sound output is installed.
void SendScript(memory::MemoryMap* mm, int slot, const std::string& script) {
  if (mm == nullptr) return;
  if (auto hook = memory::AudioView(*mm).GetRestCallback(slot); hook && *hook)
    (*hook)(slot, script);
}

class PlusTone : public PlusCommand {
 public:
  explicit PlusTone(const char* voice, const char* wave) : voice_(voice), wave_(wave) {
    Configure("SOUND", "SOUND{f,delay}", 2, 2);
    Named({{"frequency", TokenType::NUMBER, "440"}, {"duration", TokenType::NUMBER, "500"}});
    Kinds({TokenType::NUMBER, TokenType::NUMBER});
  }

 protected:
  Error Work(TokenList&) override {
    const std::int64_t f = IntOf("frequency");
    const std::int64_t ms = std::max<std::int64_t>(0, IntOf("duration"));
    const std::string use = "\nuse mixer.voices." + voice_ + "\n";
    SendScript(Mem(), Slot(),
               use + fmt::Sprintf("set instrument \"WAVE=%s:VOLUME=1.0:ADSR=0,0,%d,1\"\n", wave_, ms) +
                   fmt::Sprintf("set frequency %d\n", f) + "set volume 1.0\n\t");
    (void)Sleep(std::chrono::milliseconds(ms));
    // The voice is named again: the shell's target may have moved meanwhile.
    SendScript(Mem(), Slot(), use + "set volume 0.0\n");
    PushOne();
    return {};
  }

 private:
  std::string voice_, wave_;
};

class PlusSound final : public PlusTone {
 public:
  PlusSound() : PlusTone("beep", "SQUARE") {}
};
class PlusNoise final : public PlusTone {
 public:
  PlusNoise() : PlusTone("boom", "NOISE") {}
};

class PlusPlay final : public PlusCommand {
 public:
  PlusPlay() {
    Configure("PLAY", "PLAY{soundfile}", 1, 2);
    Named({{"file", TokenType::STRING, ""}, {"block", TokenType::NUMBER, "1"}});
    Kinds({TokenType::STRING, TokenType::NUMBER});
  }

 protected:
  Error Work(TokenList&) override {
    const std::string f = TextOf("file");
    const bool flag = IntOf("block") != 0;
    const std::string dir = files::GetPath(f), name = files::GetFilename(f);
    if (f.size() >= 4 && files::HasSuffix(f, ".bru")) {
      // A recording that is not there would only fail later, unseen.
      if (!files::Files().ExistsViaProvider(dir, name)) {
        PushNumber(0);
        return {};
      }
      if (auto* mm = Mem()) memory::AudioView(*mm).IntSetBrumellePath(Slot(), flag, f);
      PushOne();
      return {};
    }
    PushNumber(apple2helpers::PlayAudio(Interpreter, dir, name, flag) ? 0 : 1);
    return {};
  }
};

class PlusBGMusic final : public PlusCommand {
 public:
  PlusBGMusic() {
    Configure("PLAY", "PLAY{soundfile}", 1, 3);
    Named({{"file", TokenType::STRING, ""},
           {"leadin", TokenType::NUMBER, "0"},
           {"fadein", TokenType::NUMBER, "0"}});
    Kinds({TokenType::STRING});
  }

 protected:
  Error Work(TokenList&) override {
    std::string f = TextOf("file");
    if (f.empty()) {
      Interpreter.Get<interfaces::SlotAudio>()->StopMusic();
      return {};
    }
    const std::string work = Interpreter.Get<interfaces::SlotWiring>()->GetWorkDir();
    if (f[0] != '/' && !work.empty()) f = utils::Trim(work, "/") + "/" + f;
    const Error e = Interpreter.Get<interfaces::SlotAudio>()->PlayMusic(f, static_cast<int>(IntOf("leadin")),
                                           static_cast<int>(IntOf("fadein")));
    PushNumber(e ? 0 : 1);
    return {};
  }
};

enum class Stream { Pause, Resume, Stop };

class PlusStream : public PlusCommand {
 public:
  explicit PlusStream(Stream what) : what_(what) {
    Configure("PLAY", "PLAY{soundfile}");
    QueryMayOmit = true;
  }

 protected:
  Error Work(TokenList&) override {
    switch (what_) {
      case Stream::Pause: Interpreter.Get<interfaces::SlotAudio>()->SetMusicPaused(true); break;
      case Stream::Resume: Interpreter.Get<interfaces::SlotAudio>()->SetMusicPaused(false); break;
      case Stream::Stop: Interpreter.Get<interfaces::SlotAudio>()->StopMusic(); break;
    }
    PushNumber(0);
    return {};
  }

 private:
  Stream what_;
};

class PlusStreamPause final : public PlusStream {
 public:
  PlusStreamPause() : PlusStream(Stream::Pause) {}
};
class PlusStreamResume final : public PlusStream {
 public:
  PlusStreamResume() : PlusStream(Stream::Resume) {}
};
class PlusStreamStop final : public PlusStream {
 public:
  PlusStreamStop() : PlusStream(Stream::Stop) {}
};

// The mixer's three settings: a level or a switch, queried or set.
class PlusMixerSetting : public PlusSetting {
 protected:
  PlusMixerSetting(const char* param, TokenType kind, const char* def) {
    Configure("CAMZOOM", "CAMZOOM{v}", 0, 1);
    Named({{param, kind, def}});
    Kinds({TokenType::NUMBER});
    EvalSingleParam = true;
    SetLeavesValue = false;
  }
  virtual double Level() const = 0;
  virtual void Apply(const TokenPtr& v) = 0;

  bool Take(TokenList& args) override {
    value_ = args.Shift();
    return !Query;
  }
  Error Set() override {
    Apply(value_);
    return {};
  }
  void Get() override { PushReal(Level()); }

 private:
  TokenPtr value_;
};

class PlusVolumeMaster final : public PlusMixerSetting {
 public:
  PlusVolumeMaster() : PlusMixerSetting("level", TokenType::NUMBER, "0.5") {}

 protected:
  double Level() const override { return settings::MasterVolume.load(); }
  void Apply(const TokenPtr& v) override { settings::MasterVolume = v ? v->AsFloat() : 0; }
};

class PlusVolumeSpeaker final : public PlusMixerSetting {
 public:
  PlusVolumeSpeaker() : PlusMixerSetting("level", TokenType::NUMBER, "0.5") {}

 protected:
  double Level() const override {
    return settings::SpeakerVolume[static_cast<std::size_t>(Slot())].load();
  }
  void Apply(const TokenPtr& v) override {
    settings::SpeakerVolume[static_cast<std::size_t>(Slot())] = v ? v->AsFloat() : 0;
  }
};

class PlusVolumeMute final : public PlusMixerSetting {
 public:
  PlusVolumeMute() : PlusMixerSetting("mute", TokenType::INTEGER, "1") {}

 protected:
  double Level() const override { return settings::MuteExceptBeep.load() ? 1 : 0; }
  void Apply(const TokenPtr& v) override { settings::MuteExceptBeep = v && v->AsInteger() != 0; }
};

class PlusBrumellePlay final : public PlusCommand {
 public:
  PlusBrumellePlay() {
    Configure("BACKDROP", "BACKDROP{image}", 1, 5);
    Named({{"file", TokenType::STRING, ""}, {"loop", TokenType::NUMBER, "1"}});
    Kinds({TokenType::STRING});
  }

 protected:
  Error Work(TokenList&) override {
    auto* mm = Mem();
    if (mm == nullptr) return Error("no memory");
    if (Query) {
      PushText(memory::AudioView(*mm).IntGetBrumellePath(Slot()).second);
      return {};
    }
    std::string f = TextOf("file");
    if (f.size() > 128) f.clear();
    memory::AudioView(*mm).IntSetBrumellePath(Slot(), IntOf("loop") != 0, f);
    PushText(f);
    return {};
  }
};

}  // namespace

void AddSoundTypes(ConstructorTable& t) {
  t["PlusSound"] = Make<PlusSound>;
  t["PlusNoise"] = Make<PlusNoise>;
  t["PlusPlay"] = Make<PlusPlay>;
  t["PlusBGMusic"] = Make<PlusBGMusic>;
  t["PlusStreamPause"] = Make<PlusStreamPause>;
  t["PlusStreamResume"] = Make<PlusStreamResume>;
  t["PlusStreamStop"] = Make<PlusStreamStop>;
  t["PlusVolumeMaster"] = Make<PlusVolumeMaster>;
  t["PlusVolumeSpeaker"] = Make<PlusVolumeSpeaker>;
  t["PlusVolumeMute"] = Make<PlusVolumeMute>;
  t["PlusBrumellePlay"] = Make<PlusBrumellePlay>;
}

}  // namespace ambrel::plus
