// Hook points of memory sharing between instances. The memory map does not
// speak the wire protocol itself: a slot followed from a remote instance has
// a `RemoteSyncClient` that the map hands each of the slot's own writes (as
// the protocol's change messages, sent only while the link is talking), and
// a shared slot has a `ShareService` that the map creates on request through
// an installed factory and starts. `ShareControl` is what a service needs of
// the slot's host (implemented by the application back end).
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/memory/memorytypes.h"

namespace ambrel::memory {

// The remote-sync client of a slot (a relay client following a sharing
// server). The map calls MirrorWrite on the writer's thread for every write
// it mirrors; the client encodes it as one write record behind the byte 'D'
// and queues it only while it is connected and talking, dropping it
// otherwise. It must not block.
class RemoteSyncClient {
 public:
  virtual ~RemoteSyncClient() = default;
  virtual void SetRemoteIndex(int slot) = 0;
  virtual void MirrorWrite(int offset, Word value) = 0;
};

class ShareControl {
 public:
  virtual ~ShareControl() = default;
  virtual std::vector<std::uint8_t> Freeze(int slot) = 0;
  virtual void Halt(int slot) = 0;
  virtual void InjectCommands(int slot, const std::string& text) = 0;
  virtual void ResumeTheWorld(int slot) = 0;
  virtual void StopTheWorld(int slot) = 0;
};

// The sharing server of one slot. The factory that makes it receives the
// initial user-to-device map ("ovila" to "PDL0", "tesmir" to "PDL1").
class ShareService {
 public:
  virtual ~ShareService() = default;
  virtual void Start(std::shared_ptr<ShareControl> control, MemoryMap& mm, int slot, int port) = 0;
  virtual void Stop() = 0;
};

using ShareServiceFactory = std::function<std::shared_ptr<ShareService>(
    MemoryMap& mm, const std::map<std::string, std::string>& mapper)>;

}  // namespace ambrel::memory
