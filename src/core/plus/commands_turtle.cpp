// Turtle commands: a BASIC program drives a Logo slot (the redirect's
// target, or its own slot) and the 3-D turtle of a slot's vector layer:
// Logo lines and files run on the target slot's own task, its last line,
// procedures and semaphore are read, control words are queued, the turtle
// is placed and turned, and saved to or restored from a .qvf file (the xz
// of its JSON form).
#include <glm/vec3.hpp>

#include <array>
#include <climits>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "core/hardware/apple2helpers/layers.h"
#include "core/interfaces/dialecter.h"
#include "core/memory/memorymap.h"
#include "core/plus/families.h"
#include "core/types/ocamera.h"
#include "core/types/slotmemory.h"
#include "core/types/turtle.h"
#include "core/types/vectors.h"
#include "files/files.h"
#include "files/paths.h"
#include "utils/compress.h"
#include "utils/numbers.h"
#include "utils/text.h"
#include "utils/turtle_coords.h"

namespace ambrel::plus {

namespace a2 = apple2helpers;

namespace {

// A saved turtle decompresses to at most this much JSON, and its track
// holds at most this many steps.
constexpr std::size_t kStateLimit = 16u << 20;
// Both ends use this bound: a placing or turning command adds no step to a track already this
// long, while a loaded track is refused when it is longer, so exactly 1048576 steps still load.
constexpr std::size_t kTrackLimit = 1u << 20;

// Guards the commands that need Logo. A null slot or one without a dialect counts as not Logo, so
// a true result also means that GetDialect() can be dereferenced.
bool IsLogo(interfaces::SlotWiring* e) {
  if (e == nullptr) return false;
  auto d = e->GetDialect();
  return d && d->GetShortName() == "logo";
}

// An index as the procedure reporters read it: sign, 0x, 0o or 0, 0b.
std::int64_t IndexOf(const std::string& text) {
  std::string t = utils::Trim(text);
  bool negative = false;
  // One sign at most is taken, and it comes before the base prefix: "-0x10" gives -16.
  if (!t.empty() && (t[0] == '-' || t[0] == '+')) negative = t[0] == '-', t = t.substr(1);
  int base = 10;
  // The length test keeps a lone "0" decimal. With more behind it the zero is a prefix, so "017"
  // is read in base 8 and gives 15.
  if (t.size() > 1 && t[0] == '0') {
    // Setting bit 0x20 folds X, O and B to lower case and leaves digits as they are, since they
    // already carry that bit.
    const char p = static_cast<char>(t[1] | 0x20);
    if (p == 'x') base = 16, t = t.substr(2);
    else if (p == 'o') base = 8, t = t.substr(2);
    else if (p == 'b') base = 2, t = t.substr(2);
    else base = 8, t = t.substr(1);
  }
  if (t.empty()) return 0;
  std::int64_t v = 0;
  for (char c : t) {
    // Letters a to f count 10 to 15 in either case; other characters become 99, which is above
    // every base and so fails the test below.
    const int d = c >= '0' && c <= '9' ? c - '0' : (c | 0x20) >= 'a' && (c | 0x20) <= 'f' ? (c | 0x20) - 'a' + 10 : 99;
    // One bad digit turns the whole text into 0, not into the part read so far: "12.5" and "08"
    // both give 0, which the callers take as the first entry.
    if (d >= base) return 0;
    // Tested before multiplying, because signed overflow is undefined; a number too large for 64
    // bits also gives 0.
    if (v > (INT64_MAX - d) / base) return 0;
    v = v * base + d;
  }
  return negative ? -v : v;
}

// A state file's full name: ".qvf" when it has no extension, and the work
// directory in front of a name that does not start at the root.
std::string StateName(interfaces::SlotWiring& e, std::string file) {
  // With the work directory "/logo/", "demo" becomes "/logo/demo.qvf". An empty name becomes
  // ".qvf" here, so it is no longer empty below.
  if (file.find('.') == std::string::npos) file += ".qvf";
  if (!file.empty() && file.front() == '/') return file;
  return "/" + utils::Trim(e.GetWorkDir(), "/") + "/" + utils::Trim(file, "/");
}

// Shared set-up of the turtle commands. The kinds shown to the evaluator are given apart from the
// parameters because the two can differ: the semaphore is a NUMBER parameter but is declared as
// STRING.
class PlusTurtle : public PlusCommand {
 protected:
  PlusTurtle(std::initializer_list<Param> params, std::initializer_list<TokenType> kinds, const char* name = "OPEN") {
    Configure(name, "OPEN{filename}");
    Named(params);
    Kinds(kinds);
  }
};

// Lines run on the target slot's own machine, the caller waiting.
class PlusTurtleExec final : public PlusTurtle {
 public:
  PlusTurtleExec() : PlusTurtle({{"cmd", TokenType::STRING, ""}}, {TokenType::STRING}) {}

 protected:
  Error Work(TokenList&) override {
    const std::string cmd = TextOf("cmd");
    // In an expression, with an empty line or on a slot that is not Logo, the command does nothing
    // and reports no error. The outcome of the Logo line itself is dropped below, so a failing
    // line does not fail the command.
    if (Query || cmd.empty() || !IsLogo(Interpreter.Get<interfaces::SlotWiring>())) return {};
    (void)OnMachine(Interpreter, [cmd](const interfaces::SlotRoles& e) { return e.Get<interfaces::ProgramStore>()->Parse(cmd); });
    return {};
  }
};

// Runs a Logo file: it is read and split here, then all its lines go to the target slot as one
// job.
class PlusTurtleLoad final : public PlusTurtle {
 public:
  PlusTurtleLoad() : PlusTurtle({{"file", TokenType::STRING, ""}}, {TokenType::STRING}) {}

 protected:
  Error Work(TokenList&) override {
    // The name is folded to lower case before the lookup, path included.
    const std::string file = utils::ToLower(TextOf("file"));
    if (Query || file.empty() || !IsLogo(Interpreter.Get<interfaces::SlotWiring>())) return {};
    auto r = files::Files().ReadBytesViaProvider(files::GetPath(file), files::GetFilename(file));
    if (r.error) return r.error;
    const std::string text(r.record.Content.begin(), r.record.Content.end());
    std::vector<std::string> lines;
    // Splits at CR LF pairs; a lone LF stays inside its line. The piece after the last pair is
    // kept too, so "A\r\nB" gives two lines, and "A\r\n" gives "A" and an empty one that is
    // skipped later.
    for (std::size_t from = 0;;) {
      const std::size_t at = text.find("\r\n", from);
      lines.push_back(text.substr(from, at == std::string::npos ? std::string::npos : at - from));
      if (at == std::string::npos) break;
      from = at + 2;
    }
    // Each line runs once, in file order, as Logo takes a typed line (its
    // dialect runs no token lists of its own), so a TO ... END block of
    // the file defines its procedure; definitions are made silently.
    (void)OnMachine(Interpreter, [lines](const interfaces::SlotRoles& e) -> Error {
      // Looked up again inside the job, which ends without an error if the slot has no dialect by
      // then.
      auto d = e.Get<interfaces::SlotWiring>()->GetDialect();
      if (!d) return {};
      for (const std::string& line : lines) {
        if (line.empty()) continue;
        // Raised for one line and lowered straight after it, so the setting does not outlast the
        // load. The line's own error is dropped and the next line still runs.
        d->SetSilentDefines(true);
        (void)d->Parse(e, line);
        d->SetSilentDefines(false);
        e.Get<interfaces::TextOutput>()->SaveCPOS();
        e.Get<interfaces::TextInput>()->SetNeedsPrompt(true);
      }
      return {};
    });
    return {};
  }
};

class PlusTurtleLast final : public PlusTurtle {
 public:
  PlusTurtleLast() : PlusTurtle({}, {TokenType::STRING}) { Configure("OPEN", "OPEN{filename}", 0, 0); }

 protected:
  Error Work(TokenList&) override {
    auto d = Interpreter.Get<interfaces::SlotWiring>()->GetDialect();
    // Works with whichever dialect the slot has, as a statement and in an expression alike;
    // without a dialect the result is empty text.
    PushText(d ? d->GetLastCommand() : std::string());
    return {};
  }
};

// Reports the name of one of the dialect's dynamic commands by its zero-based index; as a
// statement it does nothing.
class PlusTurtlePots final : public PlusTurtle {
 public:
  PlusTurtlePots() : PlusTurtle({{"line", TokenType::NUMBER, "0"}}, {TokenType::NUMBER}) {}

 protected:
  Error Work(TokenList&) override {
    if (!Query) return {};
    auto d = Interpreter.Get<interfaces::SlotWiring>()->GetDialect();
    const std::vector<std::string> names = d ? d->GetDynamicCommands() : std::vector<std::string>{};
    // Read as text and not with IntOf, so that the prefixes of IndexOf work: "0x10" asks for entry
    // 16.
    const std::int64_t i = IndexOf(TextOf("line"));
    // With three names, 0 to 2 give a name; 3 or -1 gives empty text, which lets a program count
    // up until nothing comes back.
    PushText(i >= 0 && i < static_cast<std::int64_t>(names.size()) ? names[static_cast<std::size_t>(i)] : "");
    return {};
  }
};

// Reports one line of a named procedure's definition, indexed from zero in the same way as the
// names above.
class PlusTurtleProc final : public PlusTurtle {
 public:
  PlusTurtleProc() : PlusTurtle({{"name", TokenType::NUMBER, "0"}, {"line", TokenType::NUMBER, "0"}}, {TokenType::STRING}) {}

 protected:
  Error Work(TokenList&) override {
    if (!Query) return {};
    std::string out;
    // The test comes first because the dialect is dereferenced unchecked below. On another slot
    // the empty text is still pushed, so the expression gets a value.
    if (IsLogo(Interpreter.Get<interfaces::SlotWiring>())) {
      const std::vector<std::string> def = Interpreter.Get<interfaces::SlotWiring>()->GetDialect()->GetDynamicCommandDef(TextOf("name"));
      const std::int64_t i = IndexOf(TextOf("line"));
      if (i >= 0 && i < static_cast<std::int64_t>(def.size())) out = def[static_cast<std::size_t>(i)];
    }
    PushText(out);
    return {};
  }
};

// One class serves the stop, suspend and resume commands: what it queues is the word fixed at
// construction, not the argument. It queues in an expression as well, and pushes no result.
class PlusTurtleSendCommand final : public PlusTurtle {
 public:
  explicit PlusTurtleSendCommand(std::string command)
      : PlusTurtle({{"cmd", TokenType::STRING, ""}}, {TokenType::STRING}), Command(std::move(command)) {}

 protected:
  Error Work(TokenList&) override {
    if (IsLogo(Interpreter.Get<interfaces::SlotWiring>())) Interpreter.Get<interfaces::SlotWiring>()->GetDialect()->QueueCommand(Command);
    return {};
  }

 private:
  std::string Command;
};

// An expression reads the semaphore and a statement sets it. The value travels as text, and the
// slot need not be running Logo.
class PlusTurtleSemaphore final : public PlusTurtle {
 public:
  PlusTurtleSemaphore() : PlusTurtle({{"semaphore", TokenType::NUMBER, "0"}}, {TokenType::STRING}) {}

 protected:
  Error Work(TokenList&) override {
    if (Query) PushText(Interpreter.Get<interfaces::SlotFiles>()->GetSemaphore());
    else Interpreter.Get<interfaces::SlotFiles>()->SetSemaphore(TextOf("semaphore"));
    return {};
  }
};

// The current turtle of the target slot, reached under the slot's vector
// lock, which the slot's own rendering takes too.
class PlusTurtleVector : public PlusTurtle {
 protected:
  // The three names serve twice: as the parameters of the statement form and as the variables an
  // expression can ask for. `step` is the command code that a statement adds to the turtle's
  // track.
  PlusTurtleVector(const char* a, const char* b, const char* c, int step)
      : PlusTurtle({{a, TokenType::NUMBER, "0"}, {b, TokenType::NUMBER, "0"}, {c, TokenType::NUMBER, "0"}},
                   {TokenType::STRING}),
        names_{a, b, c}, step_(step) {}
  // Returns the three values in the order of the names given to the constructor. Work calls it
  // with the vector lock held, so an override must not take that lock.
  virtual glm::dvec3 Read(const types::Turtle& t) const = 0;

 private:
  Error Work(TokenList&) final {
    try {
      types::VectorBuffer& vb = a2::VECTOR(Interpreter);
      {
        // The render below takes the lock itself.
        std::lock_guard<std::mutex> l(types::VectorLock(vb.BaseAddress));
        // This reference is used only inside the block, while the lock is held; std::mutex is not
        // recursive, so the block has to end before Render.
        types::Turtle& t = vb.SelectedTurtle();
        if (Query) {
          const glm::dvec3 v = Read(t);
          // Pushes the one component whose name was asked for; a name that matches none of the
          // three pushes nothing.
          for (int i = 0; i < 3; ++i)
            if (QueryVar == names_[static_cast<std::size_t>(i)]) PushReal(v[i]);
          return {};
        }
        // On a full track the step is dropped without an error, and the layer is still rendered.
        if (t.Track.size() < kTrackLimit)
          t.AddCommand(step_, 0, 0, glm::dvec3{RealOf(names_[0]), RealOf(names_[1]), RealOf(names_[2])});
      }
      return vb.Render();
    } catch (const Failure& f) {
      return f.error();
    }
  }
  std::array<std::string, 3> names_;
  int step_;
};

class PlusTurtleLocation final : public PlusTurtleVector {
 public:
  PlusTurtleLocation() : PlusTurtleVector("x", "y", "z", 21) {}

 protected:
  glm::dvec3 Read(const types::Turtle& t) const override { return t.Position; }
};

class PlusTurtleHeading final : public PlusTurtleVector {
 public:
  PlusTurtleHeading() : PlusTurtleVector("pitch", "heading", "roll", 23) {}

 protected:
  // The order must match the names above: "heading" is the second name, so it has to be the second
  // component.
  glm::dvec3 Read(const types::Turtle& t) const override { return {t.Pitch, t.Heading, t.Roll}; }
};

// Reports the turtle's position converted to GL coordinates, one axis per query, using the aspect
// kept by the slot's camera.
class PlusTurtleCamera final : public PlusTurtle {
 public:
  PlusTurtleCamera()
      : PlusTurtle({{"x", TokenType::NUMBER, "0"}, {"y", TokenType::NUMBER, "0"}, {"z", TokenType::NUMBER, "0"}},
                   {TokenType::NUMBER, TokenType::NUMBER, TokenType::NUMBER}, "CAMANG") {
    EvalSingleParam = true;
  }

 protected:
  Error Work(TokenList&) override {
    if (!Query) return {};
    memory::MemoryMap* mm = Mem();
    types::LayerSpecMapped* layer = Interpreter.Get<interfaces::SlotDisplay>()->GetGFXLayerByID("VCTR");
    if (mm == nullptr || layer == nullptr) return {};
    const auto n = static_cast<std::int64_t>(mm->ReadInterpreterMemory(Slot(), 700114));
    double aspect = 0;
    // A controller number outside -1 to 7 is not used, and the aspect then stays 0.
    if (n >= -1 && n <= 7)
      aspect = types::NewOrbitController(types::NewSlotWords(*mm, Slot()), static_cast<int>(n)).memUnpackFloat32(11);
    const double w = layer->GetWidth(), h = layer->GetHeight();
    // A layer without a size ends the query with nothing pushed, before its width and height reach
    // the conversion.
    if (w <= 0 || h <= 0) return {};
    glm::dvec3 p;
    try {
      types::VectorBuffer& vb = a2::VECTOR(Interpreter);
      std::lock_guard<std::mutex> l(types::VectorLock(vb.BaseAddress));
      // Copied out under the lock, so the conversion below works on a fixed position without
      // holding up rendering.
      p = vb.SelectedTurtle().Position;
    } catch (const Failure& f) {
      return f.error();
    }
    // The aspect widens a fixed height of 960: an aspect of 1.5 gives 1440 by 960.
    const glm::dvec3 g = utils::TurtleCoordinatesToGL(aspect * 960, 960, w, h, glm::dvec3{0}, p);
    if (QueryVar == "x") PushReal(g.x);
    else if (QueryVar == "y") PushReal(g.y);
    else if (QueryVar == "z") PushReal(g.z);
    else PushNumber(0);
    return {};
  }
};

class PlusTurtleSaveState final : public PlusTurtle {
 public:
  PlusTurtleSaveState() : PlusTurtle({{"file", TokenType::STRING, ""}}, {TokenType::STRING}) {}

 protected:
  Error Work(TokenList&) override {
    if (Query || !IsLogo(Interpreter.Get<interfaces::SlotWiring>())) return {};
    const std::string name = StateName(*Interpreter.Get<interfaces::SlotWiring>(), TextOf("file"));
    // Declared outside the try so that the text outlives the lock; packing and writing then happen
    // with the lock released. It holds an error until ToJSON replaces it.
    Result<std::string> json = Error("");
    try {
      types::VectorBuffer& vb = a2::VECTOR(Interpreter);
      std::lock_guard<std::mutex> l(types::VectorLock(vb.BaseAddress));
      json = vb.SelectedTurtle().ToJSON();
    } catch (const Failure& f) {
      return f.error();
    }
    // A turtle that cannot be turned into JSON ends the command before anything is written.
    if (!json) return json.error();
    const std::string& j = *json;
    const utils::Bytes packed = utils::XZBytes({reinterpret_cast<const std::uint8_t*>(j.data()), j.size()});
    return files::Files().WriteBytesViaProvider(files::GetPath(name), files::GetFilename(name), packed);
  }
};

class PlusTurtleLoadState final : public PlusTurtle {
 public:
  PlusTurtleLoadState() : PlusTurtle({{"file", TokenType::STRING, ""}}, {TokenType::STRING}) {}

 protected:
  Error Work(TokenList&) override {
    if (Query || !IsLogo(Interpreter.Get<interfaces::SlotWiring>())) return {};
    const std::string name = StateName(*Interpreter.Get<interfaces::SlotWiring>(), TextOf("file"));
    auto r = files::Files().ReadBytesViaProvider(files::GetPath(name), files::GetFilename(name));
    if (r.error) return r.error;
    // A file that unpacks beyond the limit is refused whole.
    const utils::Expanded x = utils::UnXZBytesLimited(r.record.Content, kStateLimit);
    try {
      types::VectorBuffer& vb = a2::VECTOR(Interpreter);
      Error e;
      {
        std::lock_guard<std::mutex> l(types::VectorLock(vb.BaseAddress));
        types::Turtle& t = vb.SelectedTurtle();
        // The old turtle is given up before the new one is read, so a failed load does not bring
        // it back. A file that cannot be read returned earlier and left the turtle alone.
        t.Reset();
        // Truncated output never reaches the parser, since it would be only the front part of the
        // JSON.
        e = x.truncated ? Error("turtle state too large")
                        : t.FromJSON(std::string_view(reinterpret_cast<const char*>(x.bytes.data()), x.bytes.size()));
        // The number of steps is known only after parsing, so the check comes here; a track that
        // is too long is cleared again instead of being cut.
        if (t.Track.size() > kTrackLimit) {
          t.Reset();
          e = Error("turtle track too long");
        }
      }
      (void)vb.Render();
      // Reports the load's outcome; the render's own is dropped. The redraw happens after a failed
      // load too, because the turtle has been reset by then.
      return e;
    } catch (const Failure& f) {
      return f.error();
    }
  }
};

// Builds a control command for one word. The word is a template argument so that each instance is
// a plain function without parameters, as the constructor table takes it.
template <const char* W>
std::shared_ptr<PlusCommand> MakeSend() {
  return std::make_shared<PlusTurtleSendCommand>(W);
}
// Named arrays at namespace scope, because a string literal cannot be a template argument.
constexpr char kStop[] = "stop", kSuspend[] = "suspend", kResume[] = "resume";

}  // namespace

// The command classes are local to this source file, so this table is how the rest of the program
// gets to create them, by key.
void AddTurtleTypes(ConstructorTable& t) {
  t["PlusTurtleExec"] = Make<PlusTurtleExec>;
  t["PlusTurtleLoad"] = Make<PlusTurtleLoad>;
  t["PlusTurtleLast"] = Make<PlusTurtleLast>;
  t["PlusTurtlePots"] = Make<PlusTurtlePots>;
  t["PlusTurtleProc"] = Make<PlusTurtleProc>;
  t["PlusTurtleStop"] = MakeSend<kStop>;
  // The keys differ from the queued words: Pause queues "suspend" and Cont queues "resume".
  t["PlusTurtlePause"] = MakeSend<kSuspend>;
  t["PlusTurtleCont"] = MakeSend<kResume>;
  t["PlusTurtleSemaphore"] = Make<PlusTurtleSemaphore>;
  t["PlusTurtleLocation"] = Make<PlusTurtleLocation>;
  t["PlusTurtleHeading"] = Make<PlusTurtleHeading>;
  t["PlusTurtleCamera"] = Make<PlusTurtleCamera>;
  t["PlusTurtleSaveState"] = Make<PlusTurtleSaveState>;
  t["PlusTurtleLoadState"] = Make<PlusTurtleLoadState>;
}

}  // namespace ambrel::plus
