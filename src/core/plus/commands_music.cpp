// The tracker commands: songs on the slot's Mockingboard, music strings,
// tracker instruments and the tracker application.
#include "cadenzio/cadenzio.h"
#include "core/plus/families.h"
#include "files/files.h"
#include "files/paths.h"
#include "tracker/slotsongs.h"
#include "utils/text.h"

namespace ambrel::plus {

namespace {

using tracker::SlotSongs;

// Gives the text of the sole argument. With no argument, several, or a null token the result is
// empty, which PlusCadenzioPlayer takes as no song named.
std::string FirstText(TokenList& args) {
  return args.Size() == 1 && args.Content[0] ? args.Content[0]->Content : std::string();
}

class PlusCadenzio final : public PlusCommand {
 public:
  PlusCadenzio() {
    Configure("VIDEOMODE", "ALTCASE{n}", 0, 1);
    Kinds({TokenType::STRING});
    SkipBase = true;
  }

 protected:
  Error Work(TokenList& args) override {
    const auto full = Interpreter.Take<interfaces::FullScreen>();
    if (!full) return Error("NO FULL SCREEN");
    return cadenzio::RunTracker(*full, FirstText(args));
  }
};

// Plays a named song without the tracker screen. With no name it opens the tracker instead, so
// only that path needs a full screen.
class PlusCadenzioPlayer final : public PlusCommand {
 public:
  PlusCadenzioPlayer() {
    Configure("VIDEOMODE", "ALTCASE{n}", 0, 1);
    Kinds({TokenType::STRING});
    SkipBase = true;
  }

 protected:
  Error Work(TokenList& args) override {
    const int slot = Slot();
    // The old song stops before anything can fail, so it does not play on when the load below
    // returns an error.
    if (auto s = SlotSongs().Get(slot)) s->Stop();
    std::string f = FirstText(args);
    if (f.empty()) {
      const auto full = Interpreter.Take<interfaces::FullScreen>();
      if (!full) return Error("NO FULL SCREEN");
      return cadenzio::RunTracker(*full, "");
    }
    const std::string work = Interpreter.Get<interfaces::SlotWiring>()->GetWorkDir();
    // Relative names are joined to the slot's work directory: "music" and "tune" give
    // "music/tune". A name starting with "/" is used as given. Reading f[0] is allowed because the
    // empty case has returned above.
    if (f[0] != '/' && !work.empty()) f = utils::Trim(work, "/") + "/" + utils::Trim(f, "/");
    auto song = tracker::NewCommandSong(*Interpreter.Get<interfaces::ProcessorHost>());
    // The slot holds the new song before it is loaded, so after a failed load it keeps this
    // unstarted song and not the old one.
    SlotSongs().Set(slot, song);
    if (Error e = song->Load(f)) return e;
    song->Start(2);
    song->SetPlayMode(2);
    return {};
  }
};

class PlusCadenzioPattern final : public PlusCommand {
 public:
  PlusCadenzioPattern() {
    Configure("VIDEOMODE", "ALTCASE{n}", 1, 1);
    Kinds({TokenType::NUMBER});
    SkipBase = true;
  }

 protected:
  Error Work(TokenList& args) override {
    auto s = SlotSongs().Get(Slot());
    if (!s || args.Size() < 1) return {};
    const std::int64_t i = Int(args);
    // A position outside the song order would index past it.
    if (i < 0 || i >= tracker::kListLength) return {};
    // The command does not move the song itself. It leaves the target pattern and row 0 in the
    // song and raises the flag last, once both are filled in.
    s->DestinationPatternIndex = static_cast<int>(i);
    s->DestinationPatternRow = 0;
    s->TimeCircuitsActivated = true;
    return {};
  }
};

class PlusCadenzioPause final : public PlusCommand {
 public:
  PlusCadenzioPause() {
    Configure("VIDEOMODE", "ALTCASE{n}", 0, 0);
    SkipBase = true;
  }

 protected:
  Error Work(TokenList&) override {
    if (auto s = SlotSongs().Get(Slot())) s->TogglePause();
    return {};
  }
};

// Uses the same toggle as PlusCadenzioPause but only in play mode 0, so in another mode the call
// changes nothing instead of flipping the song's state.
class PlusAudioResume final : public PlusCommand {
 public:
  PlusAudioResume() {
    Configure("PLAY", "PLAY{soundfile}", 0);
    QueryMayOmit = true;
  }

 protected:
  Error Work(TokenList&) override {
    if (auto s = SlotSongs().Get(Slot()); s && s->PlayMode == 0) s->TogglePause();
    PushNumber(0);
    return {};
  }
};

class PlusAudioStop final : public PlusCommand {
 public:
  PlusAudioStop() {
    Configure("PLAY", "PLAY{soundfile}", 0);
    QueryMayOmit = true;
  }

 protected:
  Error Work(TokenList&) override {
    if (auto s = SlotSongs().Get(Slot())) {
      s->Stop();
      // Clears the slot as well, so a later resume or tempo command finds no song and only answers
      // 0.
      SlotSongs().Set(Slot(), nullptr);
    }
    PushNumber(0);
    return {};
  }
};

// The first argument, a variable evaluated first.
std::int64_t Evaluated(interfaces::ProgramStore& e, TokenList& args) {
  auto t = args.Shift();
  if (!t) return 0;
  if (t->Type == TokenType::VARIABLE) {
    // The variable is evaluated as an expression of one token. If that fails or yields nothing,
    // the token's own integer reading is used.
    TokenList one;
    one.Push(types::NewToken(t->Type, t->Content));
    auto r = e.ParseTokensForResult(one);
    if (r.ok() && *r) return (*r)->AsInteger();
  }
  return t->AsInteger();
}

// Tempo 120 gives rows of 15/120 = 0.125 seconds. A value outside 1 to 255, or a slot with no
// song, changes nothing and still answers 0.
class PlusTrackerTempo final : public PlusCommand {
 public:
  PlusTrackerTempo() {
    Configure("PLAY", "PLAY{soundfile}", 1, 1);
    Kinds({TokenType::NUMBER});
  }

 protected:
  Error Work(TokenList& args) override {
    const std::int64_t t = Evaluated(*Interpreter.Get<interfaces::ProgramStore>(), args);
    // The player divides by the tempo, and a row takes 15/tempo seconds.
    if (auto s = SlotSongs().Get(Slot()); s && t >= 1 && t <= 255) s->Tempo = static_cast<int>(t);
    PushNumber(0);
    return {};
  }
};

class PlusTrackerChanSelect final : public PlusCommand {
 public:
  PlusTrackerChanSelect() {
    Configure("PLAY", "PLAY{soundfile}", 1, 1);
    Kinds({TokenType::NUMBER});
  }

 protected:
  Error Work(TokenList& args) override {
    const std::int64_t n = Evaluated(*Interpreter.Get<interfaces::ProgramStore>(), args);
    auto s = SlotSongs().Ensure(*Interpreter.Get<interfaces::ProcessorHost>());
    // Tracks are numbered 1 to 6 in the command and 0 to 5 in the song, so 3 selects index 2.
    // Other numbers are ignored.
    if (n >= 1 && n <= 6) s->SelectEntryTrack(static_cast<int>(n - 1));
    PushNumber(0);
    return {};
  }
};

class PlusMusic final : public PlusCommand {
 public:
  PlusMusic() {
    Configure("PLAY", "MUSIC{soundfile}");
    Named({{"notedata", TokenType::STRING, "A4B3"}});
  }

 protected:
  Error Work(TokenList&) override {
    SlotSongs().Ensure(*Interpreter.Get<interfaces::ProcessorHost>())->EnterNotes(TextOf("notedata"));
    PushOne();
    return {};
  }
};

class PlusInstrument final : public PlusCommand {
 public:
  PlusInstrument() {
    Configure("PLAY", "PLAY{soundfile}");
    Named({{"instrumentdata", TokenType::STRING, ""}});
  }

 protected:
  Error Work(TokenList&) override {
    const std::string f = TextOf("instrumentdata");
    // When the argument names an existing file, a trial load comes first so that its error is
    // returned. For other text a failed load only prints a message and the command still answers
    // 1.
    if (files::Files().ExistsViaProvider(files::GetPath(f), files::GetFilename(f))) {
      tracker::TInstrument probe;
      if (Error e = probe.Load(f)) return e;
    }
    auto s = SlotSongs().Ensure(*Interpreter.Get<interfaces::ProcessorHost>());
    tracker::TInstrument in;
    if (in.Load(f)) {
      Interpreter.Get<interfaces::TextOutput>()->PutStr("Failed to load instrument\r\n");
    } else {
      // The instrument was loaded into a local, so a failure leaves entry 0 as it was and the
      // song's lock is held only for the copy.
      std::lock_guard l(s->Mutex());
      s->Data().Instruments[0] = in;
    }
    PushOne();
    return {};
  }
};

}  // namespace

void AddMusicTypes(ConstructorTable& t) {
  t["PlusCadenzio"] = Make<PlusCadenzio>;
  t["PlusCadenzioPlayer"] = Make<PlusCadenzioPlayer>;
  t["PlusCadenzioPattern"] = Make<PlusCadenzioPattern>;
  t["PlusCadenzioPause"] = Make<PlusCadenzioPause>;
  t["PlusAudioResume"] = Make<PlusAudioResume>;
  t["PlusAudioStop"] = Make<PlusAudioStop>;
  t["PlusTrackerTempo"] = Make<PlusTrackerTempo>;
  t["PlusTrackerChanSelect"] = Make<PlusTrackerChanSelect>;
  t["PlusMusic"] = Make<PlusMusic>;
  t["PlusInstrument"] = Make<PlusInstrument>;
}

}  // namespace ambrel::plus
