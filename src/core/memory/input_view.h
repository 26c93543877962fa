// A slot's input as its soft registers and the map's input routing hold it:
// the key queue, the meta key, paddles, mouse and the counters. A view is
// the map's reference only; make one where it is used
// (`InputView(mm).KeyBufferAdd(slot, key)`). The words are those of
// softregisters.h; the routing (input_routing.h) stays in the map, so every
// view of one map sees the same queues.
//
// Key buffers are queues (keyqueue.h): keys are taken one at a time, oldest
// first, so none is lost. A slot's input may be redirected to another
// slot's or blocked (KeyIndex); paddles follow the same routing.
#pragma once

#include <map>
#include <utility>

#include "core/memory/memorymap.h"

namespace ambrel::memory {

class InputView {
 public:
  explicit InputView(MemoryMap& mm) : mm_(mm) {}

  // Add is false when the key was not queued (input blocked, mapped to 0,
  // or the queue full).
  bool KeyBufferAdd(int slot, Word key);
  void KeyBufferAddNoRedirect(int slot, Word key);
  Word KeyBufferGet(int slot);
  Word KeyBufferGetNoRedirect(int slot);  // from the slot's own queue
  Word KeyBufferPeek(int slot);
  int KeyBufferSize(int slot);
  void KeyBufferEmpty(int slot);
  bool KeyBufferHasBreak(int slot);
  bool KeyBufferHasSpecialBreak(int slot);
  void MetaKeySet(int slot, Word key, Word modifiers);
  std::pair<Word, Word> MetaKeyPeek(int slot);
  std::pair<Word, Word> MetaKeyGet(int slot);
  void IntSetPaddleButton(int slot, int paddle, Word value);
  Word IntGetPaddleButton(int slot, int paddle);
  void IntSetPaddleValue(int slot, int paddle, Word position);
  Word IntGetPaddleValue(int slot, int paddle);
  void IntSetMouseButtons(int slot, bool b0, bool b1);
  std::pair<bool, bool> IntGetMouseButtons(int slot);
  void IntSetMouseX(int slot, Word x);
  void IntSetMouseY(int slot, Word y);
  std::pair<Word, Word> IntGetMousePos(int slot);
  void IntBumpCounter(int slot, int n);
  Word IntGetCounter(int slot, int n);  // and clears it

  // Routing: target -1 gives every slot its own input, else only `target`
  // keeps its input and the others are blocked.
  void InputToggle(int target);
  void IntEnableKeyRedirect(int slot, int target, bool on);
  settings::Relaxed<int>& KeyIndex(int slot) { return Routing().keyIndex[slot]; }
  settings::Relaxed<int>& KeyIndexWrite(int slot) { return Routing().keyIndexWrite[slot]; }
  settings::Relaxed<bool>& KeyIndexWriteOnly(int slot) {
    return Routing().keyIndexWriteOnly[slot];
  }
  // Remaps (key to key; 0 drops the key) and paddle maps (paddle to paddle).
  void SetKeyMap(int slot, std::map<Word, Word> m);
  std::map<Word, Word> GetKeyMap(int slot) const;
  void SetPaddleMap(int slot, std::map<int, int> m);
  std::map<int, int> GetPaddleMap(int slot) const;

 private:
  InputRouting& Routing() const { return mm_.input_; }
  int ResolveInput(int slot) const;  // -1 when input is blocked
  int ResolveTake(int slot) const;
  int MappedPaddle(int slot, int paddle) const;  // the paddle map's target

  MemoryMap& mm_;
};

}  // namespace ambrel::memory
