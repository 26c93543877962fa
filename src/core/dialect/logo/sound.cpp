#include "core/dialect/logo/sound.h"

#include <algorithm>
#include <array>
#include <mutex>

#include "core/dialect/logo/dialect_logo.h"
#include "core/dialect/logo/primitives.h"
#include "core/interfaces/role_set.h"
#include "core/memory/audio_view.h"
#include "core/memory/memorymap.h"
#include "tracker/slotsongs.h"

namespace ambrel::logo {

namespace {

struct NotesSongs {
  std::mutex m;
  std::array<std::shared_ptr<tracker::TSong>, 10> songs;
};

NotesSongs& Table() {
  static NotesSongs table;
  return table;
}

bool ValidSlot(int slot) { return slot >= 0 && slot < 10; }

}  // namespace

Result<ToneInputs> ReadTone(DialectLogo& d, const interfaces::Caller& e, const types::TokenList& args) {
  auto values = ExactValues(d, e, args, 2);
  if (!values) return values.error();
  const std::int64_t ticks = IntegerReading(values->Get(1).get());
  // Beyond a year of ticks the sound is as long as the break allows.
  return ToneInputs{IntegerReading(values->Get(0).get()), std::clamp<std::int64_t>(ticks, 0, std::int64_t{1} << 31) * 16};
}

void SendSynthScript(interfaces::ProcessorHost& e, const std::string& script) {
  if (memory::MemoryMap* mm = e.GetMemoryMap())
    memory::AudioView(*mm).DirectSendBrumelleCmd(e.GetMemIndex(), script);
}

std::shared_ptr<tracker::TSong> EnsureNotesSong(interfaces::ProcessorHost& e) {
  const int slot = e.GetMemIndex();
  if (!ValidSlot(slot)) return nullptr;
  NotesSongs& t = Table();
  std::lock_guard lock(t.m);
  auto& cell = t.songs[static_cast<std::size_t>(slot)];
  if (!cell) {
    // Made and started under the lock: the check and the making are one step.
    cell = tracker::NewCommandSong(e);
    cell->Start(0);
  }
  return cell;
}

std::shared_ptr<tracker::TSong> NotesSong(int slot) {
  if (!ValidSlot(slot)) return nullptr;
  NotesSongs& t = Table();
  std::lock_guard lock(t.m);
  return t.songs[static_cast<std::size_t>(slot)];
}

void DropNotesSong(int slot) {
  if (!ValidSlot(slot)) return;
  std::shared_ptr<tracker::TSong> song;
  {
    NotesSongs& t = Table();
    std::lock_guard lock(t.m);
    song = std::move(t.songs[static_cast<std::size_t>(slot)]);
  }
  // Stop joins the player, so it runs outside the table's lock.
  if (song) song->Stop();
}

}  // namespace ambrel::logo
