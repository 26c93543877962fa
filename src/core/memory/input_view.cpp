// Setters write through the general write, so they are logged and mirrored;
// the meta key is stored silently.
#include "core/memory/input_view.h"

#include "core/memory/softregisters.h"
#include "core/settings/settings.h"

namespace ambrel::memory {

namespace {
// C++ % keeps the sign of its left operand, hence the second step: -1 gives 3 and 5 gives 1.
int Mod4(int p) { return ((p % 4) + 4) % 4; }
}  // namespace

// ---- input routing

int InputView::ResolveInput(int slot) const {
  if (!ValidSlot(slot)) return -1;
  // Read once, so every test below sees the same value. Only one hop is followed: with slot 1 sent
  // to 2 and slot 2 sent to 3, slot 1 resolves to 2.
  const int k = Routing().keyIndex[slot];
  if (k < 0 || k == slot) return slot;
  return k < kSlots ? k : -1;  // 10 and above block the slot's input
}

int InputView::ResolveTake(int slot) const {
  if (!ValidSlot(slot)) return -1;
  // With write-only on, the slot takes from its own queue even while keyIndex blocks it or sends
  // it elsewhere.
  return Routing().keyIndexWriteOnly[slot] ? slot : ResolveInput(slot);
}

void InputView::InputToggle(int target) {
  // 99 is past the last slot, so ResolveInput treats it as blocked. A target that is neither -1
  // nor a slot blocks them all.
  for (int i = 0; i < kSlots; ++i) Routing().keyIndex[i] = (i == target || target == -1) ? i : 99;
}

void InputView::IntEnableKeyRedirect(int slot, int target, bool on) {
  if (!ValidSlot(slot)) return;
  Routing().keyIndexWrite[slot] = target;
  Routing().keyIndexWriteOnly[slot] = on;
}

void InputView::SetKeyMap(int slot, std::map<Word, Word> m) {
  if (!ValidSlot(slot)) return;
  std::lock_guard<std::mutex> l(Routing().mu);
  Routing().keyMap[slot] = std::move(m);
}
std::map<Word, Word> InputView::GetKeyMap(int slot) const {
  if (!ValidSlot(slot)) return {};
  std::lock_guard<std::mutex> l(Routing().mu);
  // Copied before the lock is released, so the caller can walk the result while another thread
  // sets a new map.
  return Routing().keyMap[slot];
}
void InputView::SetPaddleMap(int slot, std::map<int, int> m) {
  if (!ValidSlot(slot)) return;
  std::lock_guard<std::mutex> l(Routing().mu);
  Routing().paddleMap[slot] = std::move(m);
}
std::map<int, int> InputView::GetPaddleMap(int slot) const {
  if (!ValidSlot(slot)) return {};
  std::lock_guard<std::mutex> l(Routing().mu);
  return Routing().paddleMap[slot];
}

// ---- key buffer

// Each slot's queue (keyqueue.h) keeps its own lock; here only the slot a key
// goes to or comes from is chosen.

bool InputView::KeyBufferAdd(int slot, Word key) {
  // Two steps pick the queue: the slot's routing, then the write redirect of the slot it leads to.
  // If slot 3 is routed to slot 1 and keyIndexWrite[1] is 0, the key ends in slot 0's queue.
  int s = ResolveInput(slot);
  if (s < 0) return false;
  InputRouting& r = Routing();
  const int w = r.keyIndexWrite[s];
  if (w != -1) {
    if (!ValidSlot(w)) return false;
    s = w;
  }
  {
    // The remap is the final slot's and is looked up once, so a result that is itself remapped
    // stays as it is. The lock ends with this block, before Push takes the queue's own.
    std::lock_guard<std::mutex> l(r.mu);
    auto it = r.keyMap[s].find(key);
    if (it != r.keyMap[s].end()) key = it->second;
  }
  return key != 0 && r.keys[s].Push(key);
}

void InputView::KeyBufferAddNoRedirect(int slot, Word key) {
  // Replace drops whatever was queued; neither routing nor remap applies here.
  if (ValidSlot(slot)) Routing().keys[slot].Replace(key);
}

Word InputView::KeyBufferGet(int slot) {
  const int s = ResolveTake(slot);
  return s < 0 ? 0 : Routing().keys[s].Take();
}

Word InputView::KeyBufferGetNoRedirect(int slot) {
  return ValidSlot(slot) ? Routing().keys[slot].Take() : 0;
}

Word InputView::KeyBufferPeek(int slot) {
  const int s = ResolveInput(slot);
  return s < 0 ? 0 : Routing().keys[s].Peek();
}

int InputView::KeyBufferSize(int slot) {
  const int s = ResolveInput(slot);
  return s < 0 ? 0 : Routing().keys[s].Size();
}

void InputView::KeyBufferEmpty(int slot) {
  const int s = ResolveInput(slot);
  if (s >= 0) Routing().keys[s].Clear();
}

bool InputView::KeyBufferHasBreak(int slot) {
  const int s = ResolveInput(slot);
  // Holds compares the low 16 bits only, so a key with higher bits set still matches, and nothing
  // is taken from the queue.
  return s >= 0 && Routing().keys[s].Holds(3);
}

bool InputView::KeyBufferHasSpecialBreak(int slot) {
  const int s = ResolveInput(slot);
  return s >= 0 && Routing().keys[s].Holds(0xE073);
}

// ---- meta key

void InputView::MetaKeySet(int slot, Word key, Word modifiers) {
  // The key must fit in 16 bits or it runs into the modifiers: key 0x41 with modifiers 2 is stored
  // as 0x20041.
  mm_.WriteInterpreterMemorySilent(slot, OMetaKey, key | (modifiers * 0x10000));
}

std::pair<Word, Word> InputView::MetaKeyPeek(int slot) {
  const Word w = mm_.ReadGlobal(slot, OMetaKey);
  if (w == 0) return {0, 0};
  return {w & 0xFFFF, w >> 16};
}

std::pair<Word, Word> InputView::MetaKeyGet(int slot) {
  auto r = MetaKeyPeek(slot);
  mm_.WriteInterpreterMemorySilent(slot, OMetaKey, 0);
  return r;
}

// ---- paddles, mouse, counters

int InputView::MappedPaddle(int slot, int paddle) const {
  // The slot is not checked here, so callers must pass one that ResolveInput accepted.
  std::lock_guard<std::mutex> l(Routing().mu);
  const auto& m = Routing().paddleMap[slot];
  auto it = m.find(paddle);
  return it != m.end() ? it->second : paddle;
}

void InputView::IntSetPaddleButton(int slot, int paddle, Word value) {
  const int s = ResolveInput(slot);
  if (s < 0) return;
  // The paddle map is that of the resolved slot, not the caller's. Mapping a paddle to 4 or above,
  // or below 0, switches it off.
  const int p = MappedPaddle(s, paddle);
  if (p >= 4 || p < 0) return;
  const int off = OPaddles + Mod4(p);
  const Word w = mm_.ReadGlobal(s, off);
  // One word holds the button in bits 0..7 and the position in bits 8..15, so each setter must
  // keep the other's byte.
  mm_.WriteGlobal(s, off, (w & ~Word{0xFF}) | (value & 0xFF));
}

void InputView::IntSetPaddleValue(int slot, int paddle, Word position) {
  const int s = ResolveInput(slot);
  if (s < 0) return;
  const int p = MappedPaddle(s, paddle);
  if (p >= 4 || p < 0) return;
  Word pos = position & 0xFF;
  // Inversion goes by the paddle number after mapping. The mask above keeps 255 - pos from
  // wrapping: 40 becomes 215.
  if ((p == 0 && settings::InvertPaddle0[s]) || (p == 1 && settings::InvertPaddle1[s]))
    pos = 255 - pos;
  const int off = OPaddles + Mod4(p);
  const Word w = mm_.ReadGlobal(s, off);
  mm_.WriteGlobal(s, off, (w & ~Word{0xFF00}) | (pos << 8));
}

Word InputView::IntGetPaddleButton(int slot, int paddle) {
  const int s = ResolveInput(slot);
  return s < 0 ? 0 : mm_.ReadGlobal(s, OPaddles + Mod4(paddle)) & 0xFF;
}

Word InputView::IntGetPaddleValue(int slot, int paddle) {
  const int s = ResolveInput(slot);
  return s < 0 ? 0 : (mm_.ReadGlobal(s, OPaddles + Mod4(paddle)) >> 8) & 0xFF;
}

void InputView::IntSetMouseButtons(int slot, bool b0, bool b1) {
  mm_.WriteGlobal(slot, OMouseButtons, (b0 ? 1 : 0) | (b1 ? 2 : 0));
}
std::pair<bool, bool> InputView::IntGetMouseButtons(int slot) {
  const Word w = mm_.ReadGlobal(slot, OMouseButtons);
  return {(w & 1) != 0, (w & 2) != 0};
}
void InputView::IntSetMouseX(int slot, Word x) { mm_.WriteGlobal(slot, OMouseX, x); }
void InputView::IntSetMouseY(int slot, Word y) { mm_.WriteGlobal(slot, OMouseY, y); }
std::pair<Word, Word> InputView::IntGetMousePos(int slot) {
  return {mm_.ReadGlobal(slot, OMouseX), mm_.ReadGlobal(slot, OMouseY)};
}

void InputView::IntBumpCounter(int slot, int n) {
  // Wraps n to 0..255, negatives included: -1 uses counter 255 and 256 uses counter 0.
  const int off = OCounters + ((n % 256) + 256) % 256;
  mm_.WriteGlobal(slot, off, mm_.ReadGlobal(slot, off) + 1);
}

Word InputView::IntGetCounter(int slot, int n) {
  const int off = OCounters + ((n % 256) + 256) % 256;
  const Word v = mm_.ReadGlobal(slot, off);
  // Reading restarts the count, so a caller gets the bumps since the previous read.
  mm_.WriteGlobal(slot, off, 0);
  return v;
}

}  // namespace ambrel::memory
