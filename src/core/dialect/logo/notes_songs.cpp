/*
 * Keeps at most one song per slot, for slots 0 to 9, in a process-wide table guarded by one mutex,
 * and passes synth scripts on to a slot's memory map. EnsureNotesSong fills a cell on first use,
 * NotesSong only looks, and DropNotesSong empties the cell and stops the song. Ownership is
 * shared, so a song already handed out stays valid after it is dropped.
 */
#include <array>
#include <mutex>

#include "core/dialect/logo/sound.h"
#include "core/interfaces/interpretable.h"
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

void SendSynthScript(interfaces::Interpretable& e, const std::string& script) {
  if (memory::MemoryMap* mm = e.GetMemoryMap()) mm->DirectSendBrumelleCmd(e.GetMemIndex(), script);
}

std::shared_ptr<tracker::TSong> EnsureNotesSong(interfaces::Interpretable& e) {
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
    // The move leaves the cell null, so the next EnsureNotesSong starts a new song and a repeated
    // drop does nothing.
    song = std::move(t.songs[static_cast<std::size_t>(slot)]);
  }
  // Stop joins the player, so it runs outside the table's lock.
  if (song) song->Stop();
}

}  // namespace ambrel::logo
