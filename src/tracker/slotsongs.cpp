/*
 * Keeps one command song per slot: Ensure looks under the lock, builds and starts a missing song
 * with the lock released, then looks again before storing it.
 */
#include "tracker/slotsongs.h"

#include "core/interfaces/processor_host.h"

namespace ambrel::tracker {

std::shared_ptr<TSong> NewCommandSong(interfaces::ProcessorHost& e) {
  auto access = std::make_shared<mock::InterpreterAccess>(e);
  return std::make_shared<TSong>(kFallbackTempo, std::make_shared<mock::MockDriver>(access, mock::kCardBase));
}

std::shared_ptr<TSong> SlotSongTable::Get(int slot) {
  if (slot < 0 || slot >= 10) return nullptr;
  std::lock_guard l(m_);
  return songs_[static_cast<size_t>(slot)];
}

void SlotSongTable::Set(int slot, std::shared_ptr<TSong> song) {
  if (slot < 0 || slot >= 10) return;
  std::shared_ptr<TSong> old;
  {
    std::lock_guard l(m_);
    old = std::exchange(songs_[static_cast<size_t>(slot)], std::move(song));
  }
  // A song dropped here stops (joining its player) outside the lock.
}

std::shared_ptr<TSong> SlotSongTable::Ensure(interfaces::ProcessorHost& e) {
  const int slot = e.GetMemIndex();
  if (auto s = Get(slot)) return s;
  auto song = NewCommandSong(e);
  song->Start(0);
  {
    std::lock_guard l(m_);
    // An index outside 0 to 9 finds nothing in Get and shares cell 0. If another task filled the
    // cell meanwhile, its song wins and the one built here is dropped after the lock is released.
    auto& cell = songs_[static_cast<size_t>(slot < 0 || slot >= 10 ? 0 : slot)];
    if (!cell) cell = song;
    return cell;
  }
}

SlotSongTable& SlotSongs() {
  static SlotSongTable table;
  return table;
}

}  // namespace ambrel::tracker
