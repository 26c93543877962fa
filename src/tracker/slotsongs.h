// The slots' command songs: one song per slot (0 to 9) that the @music
// commands, the interpreter's music stop and Logo's note commands play on
// the slot's Mockingboard. Process-wide: the commands of a slot run on its
// interpreter's task, while a program's stop may come from another; one
// lock guards the table, the songs guard themselves.
#pragma once

#include <memory>

#include "tracker/song.h"

namespace ambrel::interfaces {
class ProcessorHost;
}

namespace ambrel::tracker {

// A new song at tempo 120 on a driver for the slot's card in slot 4.
std::shared_ptr<TSong> NewCommandSong(interfaces::ProcessorHost& e);

class SlotSongTable {
 public:
  std::shared_ptr<TSong> Get(int slot);
  void Set(int slot, std::shared_ptr<TSong> song);
  // The slot's song, made and started paused when there is none.
  std::shared_ptr<TSong> Ensure(interfaces::ProcessorHost& e);

 private:
  std::mutex m_;
  std::array<std::shared_ptr<TSong>, 10> songs_;
};

SlotSongTable& SlotSongs();

}  // namespace ambrel::tracker
