/*
 * Turns YAML machine profiles into `MachineSpec` values and hands out ROM images as memory words.
 * `LoadSpec` goes through one process-wide cache, which on a miss reads the asset, has `Decode`
 * fill the spec and stores a copy. The small node readers report bad values by throwing yaml-cpp
 * exceptions, and the cache's `Load` turns those into an `Error`. ROM bytes take a separate path
 * that is not cached here: `LoadData` asks `RomAsset`, which prefers a user file accepted by
 * `UserRom` and otherwise takes the built-in asset. Loading does not fill in timing defaults;
 * `ApplyDefaults` is a separate call on the caller's own copy.
 */
#include "core/hardware/machinespec.h"

#include <openssl/evp.h>
#include <yaml-cpp/yaml.h>

#include <fstream>
#include <iterator>
#include <mutex>

#include "assets/assets.h"
#include "files/files.h"
#include "core/hardware/apple2/logonce.h"
#include "core/settings/settings.h"
#include "fmt/format.h"

namespace ambrel::hardware {

namespace {

// A missing key and a key with a null value both give `def`; a value of the wrong type throws,
// which fails the whole profile load.
template <class T>
T Get(const YAML::Node& n, const char* key, T def = T{}) {
  const YAML::Node v = n[key];
  if (!v || v.IsNull()) return def;
  return v.as<T>();
}

// Integers in decimal or 0x hexadecimal.
std::int64_t Int(const YAML::Node& n, const char* key) {
  const YAML::Node v = n[key];
  if (!v || v.IsNull()) return 0;
  const std::string s = v.as<std::string>();
  try {
    size_t used = 0;
    // Base 0 lets the prefix choose the radix, so "0xC000" gives 49152 and "49152" gives the same.
    const std::int64_t x = std::stoll(s, &used, 0);
    // `stoll` stops at the first character it cannot use, so "12k" would pass as 12 without this
    // test. The exception thrown here is not a `logic_error` and so passes by the handler below.
    if (used != s.size()) throw YAML::TypedBadConversion<std::int64_t>(v.Mark());
    return x;
  } catch (const std::logic_error&) {
    // `stoll` reports text that is no number, or one too large for 64 bits, with standard
    // exceptions. They are rethrown as a YAML one because `Load` catches only that family; the
    // mark keeps the position in the document.
    throw YAML::TypedBadConversion<std::int64_t>(v.Mark());
  }
}

int I(const YAML::Node& n, const char* key) { return static_cast<int>(Int(n, key)); }

apple2::ROMDef RomDef(const YAML::Node& n) {
  if (!n.IsMap()) throw YAML::TypedBadConversion<std::string>(n.Mark());
  return {Get<std::string>(n, "source"), I(n, "base"), I(n, "size")};
}

apple2::CardTable Slots(const YAML::Node& slots) {
  apple2::CardTable t;
  if (!slots.IsMap()) throw YAML::TypedBadConversion<std::string>(slots.Mark());
  for (const auto& kv : slots) {
    const int n = kv.first.as<int>();
    const YAML::Node& e = kv.second;
    apple2::CardEntry c;
    c.Driver = Get<std::string>(e, "driver");
    // A key written without a value still counts as present, so an empty "slotrom:" reaches
    // `RomDef` and fails its map check instead of being skipped.
    if (e["slotrom"]) c.SlotROM = RomDef(e["slotrom"]);
    if (e["exprom"]) c.ExpROM = RomDef(e["exprom"]);
    if (const auto o = e["options"]) {
      for (const auto& okv : o) c.Options[okv.first.as<std::string>()] = okv.second.as<std::string>();
    }
    t[n] = std::move(c);
  }
  return t;
}

types::LayerSpec Layer(const YAML::Node& n) {
  types::LayerSpec l;
  l.ID = Get<std::string>(n, "id");
  l.Format = static_cast<types::LayerFormat>(I(n, "format"));
  l.Index = static_cast<std::uint8_t>(I(n, "index"));
  l.Type = static_cast<std::uint8_t>(I(n, "type"));
  l.Base = static_cast<std::uint64_t>(Int(n, "base"));
  // Looping over a key that is absent runs zero times, so optional lists need no test of their own
  // here or in `Decode`.
  for (const auto& b : n["blocks"]) l.Blocks.push_back({Int(b, "base"), Int(b, "size")});
  l.Active = static_cast<std::uint8_t>(I(n, "active"));
  l.Width = static_cast<std::uint16_t>(I(n, "width"));
  l.Height = static_cast<std::uint16_t>(I(n, "height"));
  if (const auto b = n["bounds"]) {
    l.Bounds = {static_cast<std::uint16_t>(I(b, "x0")), static_cast<std::uint16_t>(I(b, "y0")),
                static_cast<std::uint16_t>(I(b, "x1")), static_cast<std::uint16_t>(I(b, "y1"))};
  }
  if (const auto p = n["palette"]) {
    l.Palette.ColorSpace = static_cast<std::uint8_t>(I(p, "colorspace"));
    for (const auto& c : p["items"]) {
      types::VideoColor v;
      v.Red = static_cast<std::uint8_t>(I(c, "red"));
      v.Green = static_cast<std::uint8_t>(I(c, "green"));
      v.Blue = static_cast<std::uint8_t>(I(c, "blue"));
      v.Alpha = static_cast<std::uint8_t>(I(c, "alpha"));
      l.Palette.Items.push_back(v);
    }
  }
  return l;
}

// Lists are appended to and never cleared, so `s` must be freshly constructed; `Load` resets it
// just before the call. A throw part way leaves `s` partly filled.
void Decode(const YAML::Node& d, MachineSpec& s) {
  s.Name = Get<std::string>(d, "name");
  s.ID = Get<std::string>(d, "id");
  s.SortOrder = I(d, "sortorder");
  s.Font = Get<std::string>(d, "font");
  for (const auto& f : d["auxfonts"]) s.AuxFonts.push_back(f.as<std::string>());
  s.CapsOnly = Get<bool>(d, "capsonly");
  s.AltPassThrough = Get<bool>(d, "altpassthrough");
  s.AllowDisklessBoot = Get<bool>(d, "allowdisklessboot");
  s.KeyEvents = Get<bool>(d, "keyevents");
  s.OwnPicture = Get<bool>(d, "ownpicture");
  if (const auto c = d["cpu"]) {
    s.CPU.Model = Get<std::string>(c, "model");
    s.CPU.Clocks = Int(c, "clocks");
    s.CPU.VerticalRetraceCycles = Int(c, "verticalretracecycles");
    s.CPU.VBlankCycles = Int(c, "vblankcycles");
    s.CPU.FPS = Int(c, "fps");
    s.CPU.ScanCycles = Int(c, "scancycles");
    s.CPU.LinesPerFrame = Int(c, "linesperframe");
    s.CPU.VBlankStartScan = Int(c, "vblankstartscan");
  }
  for (const auto& a : d["ram"]) {
    // The region list starts empty and is filled by the loop below, before the area is moved into
    // the spec.
    RAMArea area{Get<std::string>(a, "name"), I(a, "type"), I(a, "base"), I(a, "size"), {}};
    for (const auto& r : a["regions"]) {
      RAMBlock b;
      b.Name = Get<std::string>(r, "name");
      b.Base = I(r, "base");
      b.End = I(r, "end");
      b.Active = Get<bool>(r, "active");
      b.Mux = I(r, "mux");
      b.ForceMux = Get<bool>(r, "forcemux");
      b.Mode = Get<std::string>(r, "mode");
      b.Src = Get<std::string>(r, "src");
      b.SrcBegin = I(r, "srcbegin");
      b.SrcLength = I(r, "srclength");
      b.Blank = Get<bool>(r, "blank");
      b.Fill = static_cast<std::uint64_t>(Int(r, "fill"));
      area.Regions.push_back(b);
    }
    s.RAM.push_back(std::move(area));
  }
  for (const auto& r : d["roms"]) s.ROMS.push_back({Get<std::string>(r, "name"), I(r, "addr")});
  for (const auto& c : d["components"]) {
    DeviceMapping m;
    m.Type = Get<std::string>(c, "type");
    m.Base = I(c, "base");
    m.Size = I(c, "size");
    m.Options = Get<std::string>(c, "options");
    m.LayerID = Get<std::string>(c, "layerid");
    if (const auto misc = c["misc"]) {
      if (const auto slots = misc["slots"]) m.Slots = Slots(slots);
      if (const auto config = misc["config"]) m.ConfigModel = I(config, "model");
    }
    s.Components.push_back(std::move(m));
  }
  for (const auto& l : d["layers"]) s.Layers.push_back(Layer(l));
  for (const auto& v : d["brumelle"])
    s.Brumelle.push_back({Get<std::string>(v, "name"), Get<std::string>(v, "inst"), I(v, "port")});
}

// ---- the stand-in firmware and the user's own ROM files

struct RomName {
  const char* asset;
  int size;
  bool mainImage;  // ends at $FFFF: a shorter image is right-aligned
};
// Being listed here is what lets a user file replace an asset; other names go straight to the
// asset store. Each name must start with "data/", since `UserRom` cuts off those five characters,
// and `size` is the full image length a user file is measured against.
constexpr RomName kRomNames[] = {
    {"data/apple2e_enhanced_aw.rom", 16384, true}, {"data/apple2c_orig.rom", 16384, true},
    {"data/apple2e.rom", 20480, true},             {"data/apple2plus.rom", 20480, true},
    {"data/apple2a.rom", 12288, true},             {"data/apple2o.rom", 12288, true},
    {"data/diskii_aw.rom", 256, false},            {"data/diskii_13s.rom", 256, false},
    {"data/diskii.rom", 256, false},               {"data/diskiip6a.rom", 256, false},
    {"data/superserial.rom", 2048, false},         {"data/parallel.rom", 256, false},
    {"data/speccy48.rom", 16384, false},           {"data/opense.rom", 16384, false},
    {"data/speccy1280.rom", 16384, false},         {"data/speccy1281.rom", 16384, false},
};

const RomName* FindRom(const std::string& asset) {
  for (const auto& r : kRomNames)
    if (asset == r.asset) return &r;
  return nullptr;
}

// Gives 64 lowercase hex digits. `Recognise` compares text exactly, so the table's hashes must be
// written in the same form.
std::string Sha256(const assets::Bytes& data) {
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_Digest(data.data(), data.size(), md, &len, EVP_sha256(), nullptr);
  std::string out;
  for (unsigned int i = 0; i < len; ++i) out += fmt::Sprintf("%.2x", md[i]);
  return out;
}

constexpr std::size_t kUserRomCap = 64 * 1024;

// What the table of known hashes ("roms/known.yaml") says of a file.
std::string Recognise(const std::string& sha) {
  // The answer only words the log line and never decides whether a file is accepted. A missing or
  // malformed table therefore simply reads as "unrecognised".
  auto table = assets::Asset("roms/known.yaml");
  if (!table) return "unrecognised";
  try {
    const YAML::Node doc = YAML::Load(std::string(table->begin(), table->end()));
    for (const auto& e : doc["roms"]) {
      if (!e["sha256"] || e["sha256"].as<std::string>() != sha) continue;
      const std::string kind = e["kind"] ? e["kind"].as<std::string>() : "";
      if (kind == "genuine") return "known genuine";
      if (kind == "stand-in") return "a copy of the built-in stand-in";
    }
  } catch (const YAML::Exception&) {
  }
  return "unrecognised";
}

// The user's own file for a stand-in name, checked; none when absent or
// refused (the refusal is logged).
std::optional<assets::Bytes> UserRom(const RomName& r) {
  // "data/diskii.rom" becomes "diskii.rom", looked for in the user's "roms" folder.
  const std::string base = std::string(r.asset).substr(5);  // after "data/"
  const std::string path = files::UserDataFolder() + "/roms/" + base;
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  assets::Bytes data;
  // One byte beyond the cap is requested, so a larger file comes out as 65537 bytes, matches no
  // listed size and is refused without being read whole.
  data.resize(kUserRomCap + 1);
  in.read(reinterpret_cast<char*>(data.data()), static_cast<std::streamsize>(data.size()));
  // A file shorter than the buffer ends the read early; `gcount` gives the bytes that really
  // arrived.
  data.resize(static_cast<size_t>(in.gcount()));
  const std::string shown = "~/Documents/Ambrel/roms/" + base;
  const size_t size = data.size();
  // Main images may also be 12288 or 16384 bytes when the full size is larger. For a 20480-byte
  // name both are taken; for a 12288-byte name a 16384-byte file is refused.
  const bool shortMain = r.mainImage && (size == 12288 || size == 16384) &&
                         size < static_cast<size_t>(r.size);
  if (size != static_cast<size_t>(r.size) && !shortMain) {
    // The size is part of the key, so a refused file later replaced by one of another wrong size
    // has a key of its own.
    apple2::LogLineOnce(path + fmt::Sprintf("#%d", size),
                     fmt::Sprintf("ROM %s: user file rejected (size %d, expected %d); using the "
                                  "stand-in.",
                                  r.asset, size, r.size));
    return std::nullopt;
  }
  // Hashed before any padding, so the logged value is that of the file as it lies on disk.
  const std::string sha = Sha256(data);
  apple2::LogLineOnce(path + "#" + sha, fmt::Sprintf("ROM %s: user file %s, sha256 %s, %s.", r.asset,
                                                     shown, sha, Recognise(sha)));
  // Zeros go in front so that the image still ends at $FFFF: 16384 bytes for a 20480-byte name get
  // 4096 zeros, and the file's first byte lands at offset 4096.
  if (shortMain) data.insert(data.begin(), static_cast<size_t>(r.size) - size, 0);
  return data;
}

// The user file is looked up again on each call, so a file added or changed takes effect at the
// next load. If it is absent or refused, the built-in asset is used, and an error from the asset
// store is passed on unchanged.
Result<assets::Bytes> RomAsset(const std::string& name) {
  const RomName* r = FindRom(name);
  if (r == nullptr) return assets::Asset(name);
  if (auto user = UserRom(*r)) return *user;
  auto data = assets::Asset(name);
  // The Spectrum names and "data/opense.rom" can be replaced by a user file too, but their
  // built-in images are used without a notice. `UsesStandIn` makes the same exception, so the two
  // tests must change together.
  if (data && std::string(r->asset).find("speccy") == std::string::npos &&
      std::string(r->asset) != "data/opense.rom") {
    const char* what = r->mainImage ? " (monitor only, no BASIC)" : "";
    apple2::LogLineOnce(name, fmt::Sprintf("ROM %s: built-in stand-in firmware%s. To use your own "
                                           "copy put it at ~/Documents/Ambrel/roms/%s (%d bytes) "
                                           "and reload the profile.",
                                           name, what, name.substr(5), r->size));
  }
  return data;
}

}  // namespace

// This runs the full `UserRom` check, so it reads the file from disk and may log its acceptance or
// refusal.
bool UsesStandIn(const std::string& asset) {
  const RomName* r = FindRom(asset);
  if (r == nullptr || asset.find("speccy") != std::string::npos || asset == "data/opense.rom")
    return false;
  return !UserRom(*r).has_value();
}

// An explicit 0 in a profile is treated like a missing key. `Clocks`, `LinesPerFrame` and
// `VBlankStartScan` get no default and stay 0.
void MachineSpec::ApplyDefaults() {
  if (CPU.VerticalRetraceCycles == 0) CPU.VerticalRetraceCycles = 12480;
  if (CPU.VBlankCycles == 0) CPU.VBlankCycles = 4550;
  if (CPU.FPS == 0) CPU.FPS = 60;
  if (CPU.ScanCycles == 0) CPU.ScanCycles = 65;
}

namespace {

// The profiles are built-in assets and never change while the process
// runs: each is decoded once (a slot is built twice at start, and menus
// read profiles again). Failures are not kept.
class DecodedProfiles {
 public:
  // The lock is held only around the map, not while reading and decoding. Two threads missing on
  // the same file may both decode it; `emplace` then keeps the first entry, and each caller has
  // its own complete result. An empty `Error` means success; after a failure `spec` must not be
  // used.
  Error Load(const std::string& file, MachineSpec& spec) {
    {
      std::lock_guard<std::mutex> l(mu_);
      if (auto it = decoded_.find(file); it != decoded_.end()) {
        spec = it->second;
        return {};
      }
    }
    spec = MachineSpec{};
    auto data = assets::Asset("profile/" + file);
    if (!data) return data.error();
    try {
      const YAML::Node doc = YAML::Load(std::string(data->begin(), data->end()));
      Decode(doc, spec);
    } catch (const YAML::Exception& e) {
      return Error(e.what());
    }
    std::lock_guard<std::mutex> l(mu_);
    // The cached copy is taken before the caller can touch `spec`, so changes such as
    // `ApplyDefaults` never leak into later loads.
    decoded_.emplace(file, spec);
    return {};
  }

 private:
  std::mutex mu_;
  std::map<std::string, MachineSpec> decoded_;
};

// A function-local static is built on first use, and the language makes that safe when several
// threads arrive together.
DecodedProfiles& Profiles() {
  static DecodedProfiles profiles;
  return profiles;
}

}  // namespace

Error LoadSpec(const std::string& file, MachineSpec& spec) { return Profiles().Load(file, spec); }

bool MachineSpec::AppleII() const {
  for (const DeviceMapping& c : Components)
    if (c.Type == "apple2iochip") return true;
  return false;
}

bool MachineSpec::Spectrum() const {
  for (const DeviceMapping& c : Components)
    if (c.Type == "zxspectrum") return true;
  return false;
}

// `rfind` with position 0 is a prefix test, so "apple2e-en" counts as well as "apple2e".
bool MachineSpec::AppleIIe() const { return ID.rfind("apple2e", 0) == 0; }

bool MachineSpec::InternalC8ROM() const { return ID.rfind("apple2c", 0) == 0; }

// These are whole-ID comparisons, unlike the prefix tests above: "apple2e" gives 4, while any
// longer ID starting with it falls through to 16.
int MachineSpec::WozCompatBit() const {
  if (ID == "apple2" || ID == "apple2-dsys") return 1;
  if (ID == "apple2-plus") return 2;
  if (ID == "apple2e") return 4;
  return 16;
}

// An `Error` tests true on failure, so an unreadable profile answers false.
bool ProfileIsAppleII(const std::string& file) {
  MachineSpec spec;
  return !LoadSpec(file, spec) && spec.AppleII();
}

bool ProfileRestartsAppleIIInPlace(const std::string& file) {
  return file == "apple2e.yaml" || file == "apple2e-en.yaml" || file == "apple2-plus.yaml" ||
         file == "apple2e-en-cpm.yaml";
}

// An unreadable profile counts as not an Apple II, so it is replaced too. `slot` is used directly
// as an index and must be in range.
void KeepAppleII(int slot) {
  auto& profile = settings::SlotMachineProfile[static_cast<std::size_t>(slot)];
  if (!ProfileIsAppleII(profile.Get())) profile.Set(kAppleIIProfile);
}

Result<types::VideoPalette> LoadSpecPaletteData(const std::string& file, const std::string& id) {
  MachineSpec spec;
  if (Error err = LoadSpec(file, spec)) return err;
  for (const auto& l : spec.Layers)
    if (l.ID == id) return l.Palette;
  return Error("Palette " + id + " not found");
}

// Offsets count within the image after padding, so a short user file is addressed like a full one.
// With 16384 bytes, offset 4096 and length 0 give 12288 words, while offset 12288 and length 8192
// would end at 20480 and return an error. An offset equal to the size with length 0 gives an empty
// vector.
Result<std::vector<Word>> LoadData(const std::string& asset, int offset, int length) {
  auto data = RomAsset(asset);
  if (!data) return data.error();
  const auto size = static_cast<int>(data->size());
  if (offset < 0 || offset > size || length < 0 || (length > 0 && offset + length > size))
    return Error(fmt::Sprintf("Asset %s: range %d+%d is past its end (%d bytes)", asset, offset,
                              length, size));
  const int end = length == 0 ? size : offset + length;
  return std::vector<Word>(data->begin() + offset, data->begin() + end);
}

}  // namespace ambrel::hardware
