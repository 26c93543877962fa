/*
 * Gives objects tables of named attributes and child objects, reached through callbacks, and finds
 * or lists them by dotted path. `Attr` and `Child` fill the tables; `ResolveField` follows them
 * from a root one step at a time, and `QueryObjectTree` walks them recursively. Both address an
 * element of an indexed child by the child's name followed by the element's label. Values travel
 * as the variant `RValue`, which the conversion functions turn into text or plain types, falling
 * back to a default where a type has no such meaning.
 */
#include "brumelle/rinfo.h"

#include "fmt/console.h"
#include "fmt/format.h"
#include "utils/text.h"

namespace ambrel::brumelle {

std::string WaveformName(WAVEFORM w) {
  switch (w) {
    case WAVEFORM::SINE: return "sine";
    case WAVEFORM::SAWTOOTH: return "sawtooth";
    case WAVEFORM::SQUARE: return "square";
    case WAVEFORM::PULSE: return "pulse";
    case WAVEFORM::NOISE: return "noise";
    case WAVEFORM::TRIANGLE: return "triangle";
    case WAVEFORM::CUSTOM: return "pcm";
    case WAVEFORM::BUZZER: return "buzzer";
    case WAVEFORM::TRISAW: return "trisaw";
    case WAVEFORM::FM: return "fm";
    case WAVEFORM::ADDITIVE: return "additive";
    // Reached by a number that matches no named waveform, for instance one cast from an int.
    default: return "unknown";
  }
}

std::string ValueText(const RValue& v) {
  struct {
    std::string operator()(std::monostate) const { return "<nil>"; }
    std::string operator()(std::int64_t i) const { return fmt::Sprintf("%v", i); }
    std::string operator()(bool b) const { return b ? "true" : "false"; }
    std::string operator()(const std::string& s) const { return s; }
    std::string operator()(float f) const { return fmt::Sprintf("%v", f); }
    std::string operator()(double d) const { return fmt::Sprintf("%v", d); }
    std::string operator()(WAVEFORM w) const { return WaveformName(w); }
    // Prints kind, label and the attributes that are not indexed, such as "&{osc a Enabled:true}".
    // Child objects are left out, but an attribute that itself holds a reference is expanded in
    // turn.
    std::string operator()(const RRef& q) const {
      if (q == nullptr) return "<nil>";
      std::string out = "&{" + q->GetKind() + " " + q->GetLabel();
      for (const auto& [name, a] : q->GetAttributes())
        if (!a.indexed) out += " " + name + ":" + ValueText(a.Get(0));
      return out + "}";
    }
  } visit;
  return std::visit(visit, v);
}

// A waveform gives its enum number; text, references and the empty value give 0.
double AsDouble(const RValue& v) {
  if (auto* p = std::get_if<double>(&v)) return *p;
  if (auto* p = std::get_if<float>(&v)) return *p;
  if (auto* p = std::get_if<std::int64_t>(&v)) return static_cast<double>(*p);
  if (auto* p = std::get_if<bool>(&v)) return *p ? 1 : 0;
  if (auto* p = std::get_if<WAVEFORM>(&v)) return static_cast<int>(*p);
  return 0;
}
std::int64_t AsInt(const RValue& v) {
  // Integers return directly because a double holds them exactly only up to 2^53: 9007199254740993
  // would come back as 9007199254740992.
  if (auto* p = std::get_if<std::int64_t>(&v)) return *p;
  if (auto* p = std::get_if<WAVEFORM>(&v)) return static_cast<int>(*p);
  const double d = AsDouble(v);
  // Truncates towards zero, so -2.7 gives -2. The d == d test rejects NaN, and the bounds stay
  // just inside the 64-bit range (about 9.22e18), beyond which the cast is undefined; both cases
  // give 0.
  return d == d && d > -9.2e18 && d < 9.2e18 ? static_cast<std::int64_t>(d) : 0;
}
bool AsBool(const RValue& v) {
  if (auto* p = std::get_if<bool>(&v)) return *p;
  return AsDouble(v) != 0;
}
std::string AsString(const RValue& v) {
  if (auto* p = std::get_if<std::string>(&v)) return *p;
  return ValueText(v);
}

// Adapts accessors without an index to the indexed form by ignoring the index. A name registered
// twice keeps the later entry.
void RInfo::Attr(const std::string& name, const std::string& kind, std::function<RValue()> get,
                 std::function<void(const RValue&)> set) {
  RAttribute a;
  a.label = name;
  a.kind = kind;
  a.get = [g = std::move(get)](int) { return g(); };
  // An absent setter leaves `a.set` empty; wrapping it regardless would make a read-only attribute
  // look writable and throw when set.
  if (set) a.set = [s = std::move(set)](int, const RValue& v) { s(v); };
  a.length = [] { return 1; };
  attributes_[name] = std::move(a);
}

void RInfo::Child(const std::string& name, const std::string& kind, bool indexed,
                  std::function<RRef(int)> get, std::function<void(int, RQueryable*)> set,
                  std::function<int()> length) {
  objects_[name] = RObject{name, kind, indexed, std::move(get), std::move(set), std::move(length)};
}

// The first part must be the root's label, and a path of that label alone resolves to nothing.
// "m.osc.a.Volume", with osc indexed, takes osc and a together, then reads Volume; "m.osc.a"
// yields the element itself with a null attribute pointer. The root comes as a raw pointer, so the
// caller must keep it alive while using the result.
Resolved ResolveField(const std::string& path, RQueryable* root) {
  Resolved none;
  if (root == nullptr) return none;
  const auto parts = utils::Split(path, '.');
  if (parts.empty() || parts[0] != root->GetLabel()) return none;
  RRef current = Unowned(root);
  size_t i = 1;
  while (i < parts.size()) {
    const std::string& part = parts[i];
    // The last part is looked up among attributes only, so a path that ends in the name of a child
    // object fails here.
    if (i + 1 == parts.size()) {
      const auto& attrs = current->GetAttributes();
      auto it = attrs.find(part);
      if (it == attrs.end()) {
        fmt::Printf("attr not found: %s\n", part);
        return none;
      }
      fmt::Printf("attr ok: %s\n", part);
      return Resolved{it->second.Get(0), it->second.kind, &it->second, true, current};
    }
    const auto& objs = current->GetObjects();
    auto it = objs.find(part);
    if (it == objs.end()) {
      fmt::Printf("object not found: %s\n", part);
      return none;
    }
    const RObject& o = it->second;
    if (!o.indexed) {
      fmt::Printf("object ok: %s\n", part);
      current = o.get(0);
      if (current == nullptr) return none;
      i += 1;
      continue;
    }
    // In range because the last part was handled above.
    const std::string& want = parts[i + 1];
    const std::string name = part + "." + want;
    RRef found;
    const int n = o.length ? o.length() : 0;
    for (int k = 0; k < n; ++k) {
      RRef e = o.get(k);
      // Elements are matched by label, not position; the first match wins, and null elements are
      // passed over.
      if (e != nullptr && e->GetLabel() == want) {
        found = e;
        break;
      }
    }
    if (found == nullptr) {
      fmt::Printf("subobject not found: %s\n", name);
      return none;
    }
    fmt::Printf("subobject ok: %s\n", name);
    current = found;
    i += 2;
    if (i == parts.size()) return Resolved{RValue{found}, found->GetKind(), nullptr, true, found};
  }
  return none;
}

// Attribute keys get an empty value, so callers learn names here, not readings; object keys hold
// the reference. With prefix "m", an indexed attribute tab of length 2 gives "m.tab[0]" and
// "m.tab[1]". The object graph must have no cycles, or the recursion would not end.
std::map<std::string, RValue> QueryObjectTree(std::string prefix, RQueryable* object) {
  std::map<std::string, RValue> out;
  if (!prefix.empty()) prefix += ".";
  if (object == nullptr) return out;
  for (const auto& [name, a] : object->GetAttributes()) {
    if (a.indexed) {
      const int n = a.length ? a.length() : 0;
      for (int i = 0; i < n; ++i) out[prefix + name + "[" + std::to_string(i) + "]"] = {};
    } else {
      out[prefix + name] = {};
    }
  }
  for (const auto& [name, o] : object->GetObjects()) {
    if (o.indexed) {
      const int n = o.length ? o.length() : 0;
      for (int i = 0; i < n; ++i) {
        RRef e = o.get(i);
        if (e == nullptr) continue;
        out[prefix + name] = RValue{e};
        // `merge` keeps keys already present, so of two elements with the same label the first
        // one's entries stay.
        out.merge(QueryObjectTree(prefix + name + "." + e->GetLabel(), e.get()));
      }
    } else {
      RRef e = o.get(0);
      out[prefix + name] = RValue{e};
      // A null child is still listed under its own key; the recursive call returns an empty map
      // for it.
      out.merge(QueryObjectTree(prefix + name, e.get()));
    }
  }
  return out;
}

}  // namespace ambrel::brumelle
