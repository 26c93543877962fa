// The synthesiser's reflection layer. Every object the control shell can
// reach (the mixer, its voices, their oscillators, envelopes and LFOs)
// carries an `RInfo`: a label (its name in dotted paths), a kind (the type
// name users see), a table of typed attributes with get and set closures,
// and a table of child collections. `ResolveField` walks a path such as
// mixer.voices.beep.volume; `QueryObjectTree` lists every path below an
// object.
//
// Tables are built once when their object is made; the closures read and
// write the object's live fields, so a read always gives the current value.
// Trace lines go to the verbose console only.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <variant>

namespace ambrel::brumelle {

// The waveform number of an oscillator (1 sine ... 11 additive).
enum class WAVEFORM : int {
  NONE = 0,
  SINE = 1,
  SAWTOOTH = 2,
  SQUARE = 3,
  PULSE = 4,
  NOISE = 5,
  TRIANGLE = 6,
  CUSTOM = 7,
  BUZZER = 8,
  TRISAW = 9,
  FM = 10,
  ADDITIVE = 11,
};
// "sine" ... "additive"; "unknown" for any other number.
std::string WaveformName(WAVEFORM w);

class RQueryable;

// A reference to an object of the tree. Objects that live as long as the
// process (the mixer) are referenced without ownership; objects that can be
// replaced (a voice of a rebuilt machine, its oscillators, an LFO) are
// owned, so a walk that holds one keeps it alive while another thread
// replaces it.
using RRef = std::shared_ptr<RQueryable>;
inline RRef Unowned(RQueryable* q) { return RRef(RRef(), q); }

// A value of one of the attribute kinds: "int" (int64), "bool", "string",
// "float32", "float64", "WAVEFORM", or an object of the tree.
using RValue =
    std::variant<std::monostate, std::int64_t, bool, std::string, float, double, WAVEFORM, RRef>;
// The default text form of a value ("0.5", "true", "square", an object's
// kind and label).
std::string ValueText(const RValue& v);

struct RAttribute {
  std::string label;
  std::string kind;
  bool indexed = false;
  std::function<RValue(int)> get;
  std::function<void(int, const RValue&)> set;  // may be empty
  std::function<int()> length;

  RValue Get(int index) const { return get ? get(index) : RValue{}; }
};

struct RObject {
  std::string label;
  std::string kind;
  bool indexed = false;
  std::function<RRef(int)> get;
  std::function<void(int, RQueryable*)> set;
  std::function<int()> length;
};

class RQueryable {
 public:
  virtual ~RQueryable() = default;
  virtual const std::map<std::string, RAttribute>& GetAttributes() const = 0;
  virtual std::string GetKind() const = 0;
  virtual std::string GetLabel() const = 0;
  virtual const std::map<std::string, RObject>& GetObjects() const = 0;
  virtual void SetKind(const std::string&) {}
  virtual void SetLabel(const std::string&) {}
};

// The header every queryable object embeds.
class RInfo : public RQueryable {
 public:
  const std::map<std::string, RAttribute>& GetAttributes() const override { return attributes_; }
  std::string GetKind() const override { return kind_; }
  std::string GetLabel() const override { return label_; }
  const std::map<std::string, RObject>& GetObjects() const override { return objects_; }

 protected:
  void InitInfo(std::string label, std::string kind) {
    label_ = std::move(label);
    kind_ = std::move(kind);
    attributes_.clear();
    objects_.clear();
  }
  // A plain (length 1, not indexed) attribute.
  void Attr(const std::string& name, const std::string& kind, std::function<RValue()> get,
            std::function<void(const RValue&)> set);
  void Child(const std::string& name, const std::string& kind, bool indexed,
             std::function<RRef(int)> get, std::function<void(int, RQueryable*)> set,
             std::function<int()> length);

  std::string label_;
  std::string kind_;
  std::map<std::string, RAttribute> attributes_;
  std::map<std::string, RObject> objects_;
};

// Reads a value as a number or flag whatever its kind, for setters that take
// any numeric value.
double AsDouble(const RValue& v);
std::int64_t AsInt(const RValue& v);
bool AsBool(const RValue& v);
std::string AsString(const RValue& v);

struct Resolved {
  RValue value;
  std::string kind;
  const RAttribute* attribute = nullptr;
  bool found = false;
  RRef owner;  // keeps the attribute's object alive while the caller uses it
};
Resolved ResolveField(const std::string& path, RQueryable* root);

// Every path below the object; attribute entries carry no value, object
// entries the object.
std::map<std::string, RValue> QueryObjectTree(std::string prefix, RQueryable* object);

}  // namespace ambrel::brumelle
