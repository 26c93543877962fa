// The accessors of the soft registers and the key buffer (softregisters.h
// has the offsets). Setters write through the general write, so they are
// logged and mirrored, unless a register is raw (stored silently).
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include "core/memory/memorymap.h"
#include "core/settings/settings.h"
#include "utils/text.h"

namespace ambrel::memory {

namespace {
// Registers keep a double's bit pattern, not a rounded number: 1.0 is stored as
// 0x3FF0000000000000.
Word DoubleBits(double v) { return std::bit_cast<Word>(v); }
double BitsDouble(Word w) { return std::bit_cast<double>(w); }
// A C++ remainder keeps the sign, so the second step is needed: -1 becomes 3, while 5 becomes 1.
int Mod4(int p) { return ((p % 4) + 4) % 4; }
// A non-negative double as an unsigned integer (negative and NaN give 0).
Word ToUnsigned(double v) {
  // Written as a negated test because each comparison with NaN is false, which sends NaN this way
  // too.
  if (!(v > 0)) return 0;
  // Casting a double that does not fit the word is undefined, so values from just under 2^64
  // upwards saturate to all ones.
  if (v >= 1.8e19) return ~Word{0};
  return static_cast<Word>(v);
}
}  // namespace

// ---- input routing

int MemoryMap::ResolveInput(int slot) const {
  if (!ValidSlot(slot)) return -1;
  // A negative entry means no redirect. Just one step is taken: the target's own entry is not
  // looked up.
  const int k = KeyIndex[slot];
  if (k < 0 || k == slot) return slot;
  return k < kSlots ? k : -1;  // 10 and above block the slot's input
}

int MemoryMap::ResolveTake(int slot) const {
  if (!ValidSlot(slot)) return -1;
  // With the flag set, keys are taken from the slot's own queue even when KeyIndex points
  // elsewhere; peeking, counting and clearing still go by ResolveInput.
  return KeyIndexWriteOnly[slot] ? slot : ResolveInput(slot);
}

void MemoryMap::InputToggle(int target) {
  // A target of 3 leaves slot 3 reading itself and gives the others 99, which ResolveInput turns
  // into -1. A target of -1 gives each slot its own input back.
  for (int i = 0; i < kSlots; ++i) KeyIndex[i] = (i == target || target == -1) ? i : 99;
}

void MemoryMap::IntEnableKeyRedirect(int slot, int target, bool on) {
  if (!ValidSlot(slot)) return;
  // The target is stored unchecked. KeyBufferAdd reads -1 as no redirect and drops the key for any
  // other number that is not a slot.
  KeyIndexWrite[slot] = target;
  KeyIndexWriteOnly[slot] = on;
}

void MemoryMap::SetKeyMap(int slot, std::map<Word, Word> m) {
  if (!ValidSlot(slot)) return;
  // The lock is the one KeyBufferAdd holds while it searches the map, so a key is not looked up in
  // a half-replaced map.
  std::lock_guard<std::mutex> l(inputMu_);
  keyMap_[slot] = std::move(m);
}
std::map<Word, Word> MemoryMap::GetKeyMap(int slot) const {
  if (!ValidSlot(slot)) return {};
  std::lock_guard<std::mutex> l(inputMu_);
  // The caller gets a copy made under the lock; changes to it take effect when it is handed to
  // SetKeyMap.
  return keyMap_[slot];
}
void MemoryMap::SetPaddleMap(int slot, std::map<int, int> m) {
  if (!ValidSlot(slot)) return;
  std::lock_guard<std::mutex> l(inputMu_);
  paddleMap_[slot] = std::move(m);
}
std::map<int, int> MemoryMap::GetPaddleMap(int slot) const {
  if (!ValidSlot(slot)) return {};
  std::lock_guard<std::mutex> l(inputMu_);
  return paddleMap_[slot];
}

// ---- key buffer

// Each slot's queue (keyqueue.h) keeps its own lock; here only the slot a key
// goes to or comes from is chosen.

bool MemoryMap::KeyBufferAdd(int slot, Word key) {
  // Two redirects apply in turn: KeyIndex picks a slot, then that slot's KeyIndexWrite may send
  // the key on. With KeyIndex[0] = 2 and KeyIndexWrite[2] = 5, a key for slot 0 ends in the queue
  // of slot 5.
  int s = ResolveInput(slot);
  if (s < 0) return false;
  const int w = KeyIndexWrite[s];
  if (w != -1) {
    if (!ValidSlot(w)) return false;
    s = w;
  }
  {
    // The map is that of the slot the key ends in, not the one it was sent to. The block ends
    // before Push, so inputMu_ is not held while the queue takes its own lock.
    std::lock_guard<std::mutex> l(inputMu_);
    auto it = keyMap_[s].find(key);
    if (it != keyMap_[s].end()) key = it->second;
  }
  // Mapping a key to 0 swallows it. Since 0 is also the answer for a blocked slot, it is not
  // accepted as a key here.
  return key != 0 && keys_[s].Push(key);
}

void MemoryMap::KeyBufferAddNoRedirect(int slot, Word key) {
  // Goes straight to the slot's own queue, with no redirect, no key map and no test for 0.
  if (ValidSlot(slot)) keys_[slot].Replace(key);
}

Word MemoryMap::KeyBufferGet(int slot) {
  const int s = ResolveTake(slot);
  return s < 0 ? 0 : keys_[s].Take();
}

Word MemoryMap::KeyBufferGetNoRedirect(int slot) {
  // Ignores KeyIndex, so a slot whose input is blocked can still be emptied of its own keys.
  return ValidSlot(slot) ? keys_[slot].Take() : 0;
}

Word MemoryMap::KeyBufferPeek(int slot) {
  const int s = ResolveInput(slot);
  return s < 0 ? 0 : keys_[s].Peek();
}

int MemoryMap::KeyBufferSize(int slot) {
  const int s = ResolveInput(slot);
  return s < 0 ? 0 : keys_[s].Size();
}

void MemoryMap::KeyBufferEmpty(int slot) {
  const int s = ResolveInput(slot);
  // A redirected slot clears its target's queue; a blocked one clears nothing.
  if (s >= 0) keys_[s].Clear();
}

bool MemoryMap::KeyBufferHasBreak(int slot) {
  const int s = ResolveInput(slot);
  // A blocked slot answers false, and a redirected one answers for its target's queue.
  return s >= 0 && keys_[s].Holds(3);
}

bool MemoryMap::KeyBufferHasSpecialBreak(int slot) {
  const int s = ResolveInput(slot);
  return s >= 0 && keys_[s].Holds(0xE073);
}

// ---- meta key

void MemoryMap::MetaKeySet(int slot, Word key, Word modifiers) {
  // The key fills the low 16 bits and the modifiers sit above: key 0x41 with modifiers 2 gives
  // 0x20041, which MetaKeyPeek splits again. The key must fit in 16 bits, or it would run into the
  // modifiers.
  WriteInterpreterMemorySilent(slot, OMetaKey, key | (modifiers * 0x10000));
}

std::pair<Word, Word> MemoryMap::MetaKeyPeek(int slot) {
  const Word w = ReadGlobal(slot, OMetaKey);
  if (w == 0) return {0, 0};
  return {w & 0xFFFF, w >> 16};
}

std::pair<Word, Word> MemoryMap::MetaKeyGet(int slot) {
  auto r = MetaKeyPeek(slot);
  // Taking the key is a peek followed by a silent store of 0, so the next call gives {0, 0} until
  // another key is set.
  WriteInterpreterMemorySilent(slot, OMetaKey, 0);
  return r;
}

// ---- paddles, mouse, counters

int MemoryMap::MappedPaddle(int slot, int paddle) const {
  // A paddle without an entry keeps its number. The slot is not checked here; callers pass one
  // that ResolveInput has accepted.
  std::lock_guard<std::mutex> l(inputMu_);
  auto it = paddleMap_[slot].find(paddle);
  return it != paddleMap_[slot].end() ? it->second : paddle;
}

void MemoryMap::IntSetPaddleButton(int slot, int paddle, Word value) {
  const int s = ResolveInput(slot);
  if (s < 0) return;
  const int p = MappedPaddle(s, paddle);
  // Mapping a paddle to a number outside 0 to 3 therefore turns it off.
  if (p >= 4 || p < 0) return;
  const int off = OPaddles + Mod4(p);
  const Word w = ReadGlobal(s, off);
  // The button is the low byte of the paddle's word and the position the byte above, so each
  // setter must keep the other's bits: 0x8000 with button 1 becomes 0x8001.
  WriteGlobal(s, off, (w & ~Word{0xFF}) | (value & 0xFF));
}

void MemoryMap::IntSetPaddleValue(int slot, int paddle, Word position) {
  const int s = ResolveInput(slot);
  if (s < 0) return;
  const int p = MappedPaddle(s, paddle);
  if (p >= 4 || p < 0) return;
  Word pos = position & 0xFF;
  // Inversion goes by the paddle number after mapping and by the slot the input was routed to;
  // position 200 becomes 55.
  if ((p == 0 && settings::InvertPaddle0[s]) || (p == 1 && settings::InvertPaddle1[s]))
    pos = 255 - pos;
  const int off = OPaddles + Mod4(p);
  const Word w = ReadGlobal(s, off);
  // Position 55 (0x37) put into a word of 0x0001 gives 0x3701, with the button still down.
  WriteGlobal(s, off, (w & ~Word{0xFF00}) | (pos << 8));
}

Word MemoryMap::IntGetPaddleButton(int slot, int paddle) {
  const int s = ResolveInput(slot);
  // The getters do not use the paddle map, which the setters applied on the way in, and they wrap
  // the number instead of refusing it: paddle 5 reads paddle 1.
  return s < 0 ? 0 : ReadGlobal(s, OPaddles + Mod4(paddle)) & 0xFF;
}

Word MemoryMap::IntGetPaddleValue(int slot, int paddle) {
  const int s = ResolveInput(slot);
  return s < 0 ? 0 : (ReadGlobal(s, OPaddles + Mod4(paddle)) >> 8) & 0xFF;
}

void MemoryMap::IntSetMouseButtons(int slot, bool b0, bool b1) {
  // Both buttons down store 3. The mouse calls take the slot as given, without the input redirect
  // the paddles follow.
  WriteGlobal(slot, OMouseButtons, (b0 ? 1 : 0) | (b1 ? 2 : 0));
}
std::pair<bool, bool> MemoryMap::IntGetMouseButtons(int slot) {
  const Word w = ReadGlobal(slot, OMouseButtons);
  return {(w & 1) != 0, (w & 2) != 0};
}
void MemoryMap::IntSetMouseX(int slot, Word x) { WriteGlobal(slot, OMouseX, x); }
void MemoryMap::IntSetMouseY(int slot, Word y) { WriteGlobal(slot, OMouseY, y); }
std::pair<Word, Word> MemoryMap::IntGetMousePos(int slot) {
  return {ReadGlobal(slot, OMouseX), ReadGlobal(slot, OMouseY)};
}

void MemoryMap::IntBumpCounter(int slot, int n) {
  // Counter numbers wrap into 0 to 255, negative ones too: 256 becomes 0 and -1 becomes 255.
  const int off = OCounters + ((n % 256) + 256) % 256;
  WriteGlobal(slot, off, ReadGlobal(slot, off) + 1);
}

Word MemoryMap::IntGetCounter(int slot, int n) {
  const int off = OCounters + ((n % 256) + 256) % 256;
  const Word v = ReadGlobal(slot, off);
  // Reading clears the counter: from 0, three bumps and then two reads give 3 and 0.
  WriteGlobal(slot, off, 0);
  return v;
}

// ---- texts in registers

void MemoryMap::SetRegisterText(int slot, int lenOff, int base, const std::string& text,
                                Word lenFlags, bool cpuWrite) {
  // One switch for the code points, the padding zeros and the length word, so a text does not mix
  // the two write paths.
  auto put = [&](int off, Word v) {
    if (cpuWrite) {
      WriteInterpreterMemory(slot, off, v);
    } else {
      WriteGlobal(slot, off, v);
    }
  };
  // A text over the limit is replaced whole, not cut, so no character is split in the middle.
  const std::string t = text.size() > static_cast<size_t>(kRegisterTextMax) ? "" : text;
  // Each code point sits at its byte position; the words a multi-byte
  // character spans after it are zeroed so that reading back skips them.
  size_t pos = 0;
  // "a€b" is five bytes long and becomes 0x61, 0x20AC, 0, 0, 0x62.
  for (char32_t c : utils::DecodeUtf8(t)) {
    std::string enc;
    utils::AppendUtf8(enc, c);
    put(base + static_cast<int>(pos), c);
    // The second test keeps the zeros inside the text's length, should a character encode to more
    // bytes than it was decoded from.
    for (size_t k = 1; k < enc.size() && pos + k < t.size(); ++k)
      put(base + static_cast<int>(pos + k), 0);
    pos += enc.size();
  }
  // Written after the words it covers, and counted in bytes, not characters. Words of a longer
  // earlier text stay in place beyond the new length.
  put(lenOff, static_cast<Word>(t.size()) | lenFlags);
}

std::string MemoryMap::GetRegisterText(int slot, int lenOff, int base, bool lowByteLength) {
  Word len = ReadGlobal(slot, lenOff);
  // Flags must go before the limit test: with the backdrop's bit 31 still set, the word would pass
  // for an oversized length and the text would read as empty.
  if (lowByteLength) len &= 0xFF;
  if (len > static_cast<Word>(kRegisterTextMax)) len = 0;
  std::u32string out;
  for (int i = 0; i < static_cast<int>(len); ++i) {
    const Word w = ReadGlobal(slot, base + i);
    // Zeros are the padding behind multi-byte characters. Values above 0x10FFFF, the end of the
    // Unicode range, are skipped because a word can hold more than a code point.
    if (w != 0 && w <= 0x10FFFF) out.push_back(static_cast<char32_t>(w));
  }
  return utils::EncodeUtf8(out);
}

void MemoryMap::IntSetOverlay(int slot, const std::string& path) {
  SetRegisterText(slot, OOverlayLen, OOverlayPath, path, 0, false);
}
std::string MemoryMap::IntGetOverlay(int slot) {
  return GetRegisterText(slot, OOverlayLen, OOverlayPath, false);
}

void MemoryMap::IntSetBrumellePath(int slot, bool requested, const std::string& path) {
  SetRegisterText(slot, OBrumellePathLen, OBrumellePath, path, 0, false);
  // The path is stored before its flag; the other way round, the flag would announce a path not
  // yet written.
  SetFlag(slot, OBrumellePathFlag, requested ? 1 : 0);
}
std::pair<bool, std::string> MemoryMap::IntGetBrumellePath(int slot) {
  // Members in braces are evaluated left to right, so the flag is read before the path, the
  // reverse of the setter's order. The path comes back even when the flag is clear.
  return {GetFlag(slot, OBrumellePathFlag),
          GetRegisterText(slot, OBrumellePathLen, OBrumellePath, false)};
}

// ---- lights and backdrop

void MemoryMap::IntSetDiffuseLevel(int slot, double v) {
  // A level of 7.5 is stored as 5.0. The store is silent, as it is for the ambient level and the
  // backdrop position.
  WriteInterpreterMemorySilent(slot, ODiffuseLevel, DoubleBits(std::clamp(v, 0.0, 5.0)));
}
float MemoryMap::IntGetDiffuseLevel(int slot) {
  if (!HasMemory(slot)) return 0;
  const double v = BitsDouble(ReadGlobal(slot, ODiffuseLevel));
  // The word can hold any bits, not just what the setter puts there, so the range is applied again
  // and NaN becomes 0.
  return static_cast<float>(std::isnan(v) ? 0.0 : std::clamp(v, 0.0, 5.0));
}
void MemoryMap::IntSetAmbientLevel(int slot, double v) {
  WriteInterpreterMemorySilent(slot, OAmbientLevel, DoubleBits(std::clamp(v, 0.0, 5.0)));
}
float MemoryMap::IntGetAmbientLevel(int slot) {
  if (!HasMemory(slot)) return 0;
  const double v = BitsDouble(ReadGlobal(slot, OAmbientLevel));
  return static_cast<float>(std::isnan(v) ? 0.0 : std::clamp(v, 0.0, 5.0));
}

void MemoryMap::IntSetBackdropPos(int slot, double x, double y, double z) {
  // Three words in a row hold x, y and z as double bits. No range is applied, unlike the light
  // levels.
  WriteInterpreterMemorySilent(slot, OBackdropPos, DoubleBits(x));
  WriteInterpreterMemorySilent(slot, OBackdropPos + 1, DoubleBits(y));
  WriteInterpreterMemorySilent(slot, OBackdropPos + 2, DoubleBits(z));
}
std::array<double, 3> MemoryMap::IntGetBackdropPos(int slot) {
  return {BitsDouble(ReadGlobal(slot, OBackdropPos)),
          BitsDouble(ReadGlobal(slot, OBackdropPos + 1)),
          BitsDouble(ReadGlobal(slot, OBackdropPos + 2))};
}

void MemoryMap::IntSetBackdrop(int slot, const std::string& path, int camera, bool follow,
                               double opacity, double zoom, double zoomFactor) {
  // A camera outside 1 to 7 leaves the register as it was, while the other settings are still
  // stored.
  if (camera >= 1 && camera <= 7) WriteInterpreterMemory(slot, OBackdropCamera, camera);
  // Fixed point with the fraction cut off: opacity in hundredths, both zooms in millionths.
  // Opacity 0.5 is stored as 50 and zoom 16.0 as 16000000.
  WriteInterpreterMemory(slot, OBackdropOpacity, ToUnsigned(std::clamp(opacity, 0.0, 1.0) * 100));
  // A negative zoom is not clamped here; ToUnsigned turns it into 0.
  WriteInterpreterMemory(slot, OBackdropZoom, ToUnsigned(zoom * 1000000));
  WriteInterpreterMemory(slot, OBackdropZoomFactor,
                         ToUnsigned(std::max(zoomFactor, 0.0) * 1000000));
  WriteInterpreterMemory(slot, OBackdropFollow, follow ? 1 : 0);
  // The length word goes last, with bit 31 marking the backdrop as new.
  SetRegisterText(slot, OBackdropLen, OBackdropPath, path, Word{1} << 31, true);
}

MemoryMap::Backdrop MemoryMap::IntGetBackdrop(int slot) {
  Backdrop b;
  b.path = GetRegisterText(slot, OBackdropLen, OBackdropPath, true);
  // The fields below are filled in even without a path, so callers should test ok before using
  // them.
  b.ok = !b.path.empty();
  b.camera = static_cast<int>(ReadGlobal(slot, OBackdropCamera));
  b.follow = ReadGlobal(slot, OBackdropFollow) != 0;
  // The divisor is a double on purpose: integer division would turn 50 / 100 into 0.
  b.opacity = static_cast<float>(ReadGlobal(slot, OBackdropOpacity) / 100.0);
  b.zoom = static_cast<float>(ReadGlobal(slot, OBackdropZoom) / 1000000.0);
  b.zoomFactor = static_cast<float>(ReadGlobal(slot, OBackdropZoomFactor) / 1000000.0);
  return b;
}

bool MemoryMap::IntGetBackdropIsNew(int slot) {
  // Looking does not clear the mark. IntSetBackdrop sets it for an empty path as well, so a
  // removed backdrop also counts as new.
  return (ReadGlobal(slot, OBackdropLen) & (Word{1} << 31)) != 0;
}
void MemoryMap::IntClearBackdropIsNew(int slot) {
  // Bit 31 alone is cleared, so the length survives and the path stays readable: 0x80000005
  // becomes 5.
  WriteInterpreterMemory(slot, OBackdropLen, ReadGlobal(slot, OBackdropLen) & ~(Word{1} << 31));
}

// ---- plain registers

void MemoryMap::IntSetSlotHalt(int slot, Word v) { SetFlag(slot, OSlotHalt, v); }
bool MemoryMap::IntGetSlotHalt(int slot) { return GetFlag(slot, OSlotHalt); }
void MemoryMap::IntSetUppercaseOnly(int slot, bool on) { SetFlag(slot, OUppercaseOnly, on); }
bool MemoryMap::IntGetUppercaseOnly(int slot) { return GetFlag(slot, OUppercaseOnly); }
void MemoryMap::SetCameraView(int slot, Word v) { WriteGlobal(slot, OCameraView, v); }
Word MemoryMap::GetCameraView(int slot) { return ReadGlobal(slot, OCameraView); }
void MemoryMap::SetCameraConfigure(int slot, Word v) { WriteGlobal(slot, OCameraConfigure, v); }

void MemoryMap::IntSetTargetSlot(int slot, int target) {
  // Bit 7 marks a target as present, which tells slot 0 (0x80) from no target (0). An invalid
  // target clears the register.
  WriteGlobal(slot, OTargetSlot, ValidSlot(target) ? static_cast<Word>(target | 0x80) : 0);
}
int MemoryMap::IntGetTargetSlot(int slot) {
  const Word w = ReadGlobal(slot, OTargetSlot);
  // 0x83 reads as slot 3; a word without bit 7 gives -1.
  return (w & 0x80) ? static_cast<int>(w & 0x7F) : -1;
}

void MemoryMap::IntSetVoxelDepth(int slot, Word v) { WriteGlobal(slot, OVoxelDepth, v); }
Word MemoryMap::IntGetVoxelDepth(int slot) { return ReadGlobal(slot, OVoxelDepth); }
void MemoryMap::IntSetSpectrumRender(int slot, Word v) { WriteGlobal(slot, OSpectrumRender, v); }
void MemoryMap::IntSetSHRRender(int slot, Word v) { WriteGlobal(slot, OSHRRender, v); }
void MemoryMap::IntSetGRRender(int slot, Word v) { WriteGlobal(slot, OGRRender, v); }
Word MemoryMap::IntGetGRRender(int slot) { return ReadGlobal(slot, OGRRender); }
void MemoryMap::IntSetHGRRender(int slot, Word v) { WriteGlobal(slot, OHGRRender, v); }
Word MemoryMap::IntGetHGRRender(int slot) { return ReadGlobal(slot, OHGRRender); }
void MemoryMap::IntSetDHGRRender(int slot, Word v) { WriteGlobal(slot, ODHGRRender, v); }
Word MemoryMap::IntGetDHGRRender(int slot) { return ReadGlobal(slot, ODHGRRender); }

void MemoryMap::IntSetVideoTint(int slot, Word tint) { WriteGlobal(slot, OVideoTint, tint); }
Word MemoryMap::IntGetVideoTint(int slot) { return ReadGlobal(slot, OVideoTint); }
void MemoryMap::IntSetVideoTintRGBA(int slot, int r, int g, int b, int a) {
  // Bit 32 tells a packed colour from a plain tint value. Channels are widened to Word before
  // shifting, as 0xFF << 24 does not fit an int, and cut to their low byte: (255, 128, 0, 255)
  // gives 0x1FF8000FF.
  const Word w = (Word{1} << 32) | (Word(r & 0xFF) << 24) | (Word(g & 0xFF) << 16) |
                 (Word(b & 0xFF) << 8) | Word(a & 0xFF);
  WriteGlobal(slot, OVideoTint, w);
}
std::array<int, 4> MemoryMap::IntGetVideoTintRGBA(int slot) {
  const Word w = ReadGlobal(slot, OVideoTint);
  // A word without the mark came from somewhere other than the RGBA setter, such as a plain tint,
  // and its bytes are not channels. The four zeros returned look the same as a packed colour of
  // all zeros.
  if ((w & (Word{1} << 32)) == 0) return {0, 0, 0, 0};
  return {static_cast<int>((w >> 24) & 0xFF), static_cast<int>((w >> 16) & 0xFF),
          static_cast<int>((w >> 8) & 0xFF), static_cast<int>(w & 0xFF)};
}

void MemoryMap::IntSetHelpInterrupt(int slot, Word v) { SetFlag(slot, OHelpInterrupt, v); }
bool MemoryMap::IntGetHelpInterrupt(int slot) { return GetFlag(slot, OHelpInterrupt); }
void MemoryMap::IntSetAltChars(int slot, Word v) { SetFlag(slot, OAltChars, v); }
bool MemoryMap::IntGetAltChars(int slot) { return GetFlag(slot, OAltChars); }
void MemoryMap::IntSetSlotInterrupt(int slot, Word v) { SetFlag(slot, OSlotInterrupt, v); }
bool MemoryMap::IntGetSlotInterrupt(int slot) { return GetFlag(slot, OSlotInterrupt); }
void MemoryMap::IntSetSlotRestart(int slot, Word v) { SetFlag(slot, OSlotRestart, v); }
bool MemoryMap::IntGetSlotRestart(int slot) { return GetFlag(slot, OSlotRestart); }
void MemoryMap::IntSetCPUHalt(int slot, Word v) { SetFlag(slot, OCPUHalt, v); }
bool MemoryMap::IntGetCPUHalt(int slot) { return GetFlag(slot, OCPUHalt); }
void MemoryMap::IntSetCPUBreak(int slot, Word v) { SetFlag(slot, OCPUBreak, v); }
bool MemoryMap::IntGetCPUBreak(int slot) { return GetFlag(slot, OCPUBreak); }
// The LED registers keep the whole word and hand it back as a number, not as true or false.
void MemoryMap::IntSetLED0(int slot, Word v) { WriteGlobal(slot, OLED0, v); }
Word MemoryMap::IntGetLED0(int slot) { return ReadGlobal(slot, OLED0); }
void MemoryMap::IntSetLED1(int slot, Word v) { WriteGlobal(slot, OLED1, v); }
Word MemoryMap::IntGetLED1(int slot) { return ReadGlobal(slot, OLED1); }
void MemoryMap::IntSetActiveState(int slot, Word v) { WriteGlobal(slot, OActiveState, v); }
Word MemoryMap::IntGetActiveState(int slot) { return ReadGlobal(slot, OActiveState); }
// Stored silently, unlike the state registers around it, so a change here is neither logged nor
// mirrored.
void MemoryMap::IntSetLayerState(int slot, Word v) { WriteGlobalSilent(slot, OLayerState, v); }
Word MemoryMap::IntGetLayerState(int slot) { return ReadGlobal(slot, OLayerState); }
void MemoryMap::IntSetProcessorState(int slot, Word v) { WriteGlobal(slot, OProcessorState, v); }
Word MemoryMap::IntGetProcessorState(int slot) { return ReadGlobal(slot, OProcessorState); }
void MemoryMap::IntSetZeroPageState(int slot, Word v) { WriteGlobal(slot, OZeroPageState, v); }
Word MemoryMap::IntGetZeroPageState(int slot) { return ReadGlobal(slot, OZeroPageState); }
void MemoryMap::IntSetPDState(int slot, Word v) { WriteGlobal(slot, OPDState, v); }
Word MemoryMap::IntGetPDState(int slot) { return ReadGlobal(slot, OPDState); }
void MemoryMap::IntSetLayerForceState(int slot, Word v) { WriteGlobal(slot, OLayerForceState, v); }
Word MemoryMap::IntGetLayerForceState(int slot) { return ReadGlobal(slot, OLayerForceState); }
void MemoryMap::IntSetLogMode(int slot, Word v) { WriteGlobal(slot, OLogMode, v); }
Word MemoryMap::IntGetLogMode(int slot) { return ReadGlobal(slot, OLogMode); }
void MemoryMap::IntSetSpeakerMode(int slot, Word v) { WriteGlobal(slot, OSpeakerMode, v); }
Word MemoryMap::IntGetSpeakerMode(int slot) { return ReadGlobal(slot, OSpeakerMode); }

void MemoryMap::SetBGColor(int slot, int r, int g, int b, int a) {
  // Red is the lowest byte and alpha the highest, the reverse of the video tint: (1, 2, 3, 4)
  // gives 0x04030201. The two layouts must not be exchanged.
  const Word w =
      Word(r & 0xFF) | (Word(g & 0xFF) << 8) | (Word(b & 0xFF) << 16) | (Word(a & 0xFF) << 24);
  WriteInterpreterMemorySilent(slot, OBGColor, w);
}
std::array<int, 4> MemoryMap::GetBGColor(int slot) {
  const Word w = ReadGlobal(slot, OBGColor);
  // There is no mark bit as in the tint, so a word of 0 simply reads as four zero channels.
  return {static_cast<int>(w & 0xFF), static_cast<int>((w >> 8) & 0xFF),
          static_cast<int>((w >> 16) & 0xFF), static_cast<int>((w >> 24) & 0xFF)};
}
void MemoryMap::SetPixelSize(int slot, Word v) {
  WriteInterpreterMemorySilent(slot, OPixelSize, v);
}
void MemoryMap::IntSetSlotMenu(int slot, Word v) { SetFlag(slot, OSlotMenu, v); }
bool MemoryMap::IntGetSlotMenu(int slot) { return GetFlag(slot, OSlotMenu); }

// ---- reset

void MemoryMap::SlotReset(int slot) {
  if (!ValidSlot(slot)) return;
  // Without this setting, the slot's render modes, tint and voxel depth survive the reset.
  if (settings::ApplyVideoDefaults[slot]) {
    IntSetDHGRRender(slot, static_cast<Word>(settings::DefaultDHGRRender.load()));
    IntSetHGRRender(slot, static_cast<Word>(settings::DefaultHGRRender.load()));
    IntSetGRRender(slot, static_cast<Word>(settings::DefaultGRRender.load()));
    IntSetVideoTint(slot, settings::DefaultVideoTint);
    IntSetVoxelDepth(slot, 1);
  }
  // From here on everything is reset whether or not the video defaults were applied.
  settings::LastDHGRRenderMode[slot] = 0;
  settings::LastHGRRenderMode[slot] = 0;
  settings::RenderModeDirty[slot] = 1;
  settings::LastVoxelDepth[slot] = 8;
  settings::FullScreenAppActive[slot] = false;
  // This setting has no slot index, so resetting one slot changes it for all of them.
  settings::CPURecordTiming = 10;
  IntSetOverlay(slot, "");
  // Camera 7 is within the accepted range, so it replaces the old one. The empty path still sets
  // the new mark, which lets a caller of IntGetBackdropIsNew notice that the backdrop went away.
  IntSetBackdrop(slot, "", 7, false, 1.0, 16.0, 0.0);
  IntSetAmbientLevel(slot, 1.0);
  IntSetDiffuseLevel(slot, 1.0);
  IntSetUppercaseOnly(slot, false);
  IntSetBrumellePath(slot, false, "");
  SetBGColor(slot, 0, 0, 0, 0);
}

}  // namespace ambrel::memory
