// The sharing links of the ten slots, behind the memory map: a followed
// slot's remote-sync client, to which the map hands the slot's own writes,
// and a shared slot's sharing service, made on first use by the factory
// that the sharing package installs (the map itself knows no network).
//
// Threads: any thread. `Mirrors` is the one relaxed test on the write path;
// `Mirror` takes the small lock only to copy the client out, and calls it
// unlocked on the writer's thread.
#pragma once

#include <array>
#include <atomic>
#include <memory>
#include <mutex>

#include "core/memory/memorytypes.h"
#include "core/memory/share_hooks.h"
#include "utils/error.h"

namespace ambrel::memory {

class SlotSharing {
 public:
  // Attaches (or, with nullptr, detaches) the slot's remote-sync client.
  void SetMemorySync(int slot, std::shared_ptr<RemoteSyncClient> client);
  std::shared_ptr<RemoteSyncClient> GetMemorySync(int slot) const;
  // True while the slot has a remote-sync client (slot must be valid).
  bool Mirrors(int slot) const { return any_[slot].load(std::memory_order_relaxed); }
  // Hands one write to the slot's client, if it still has one.
  void Mirror(int slot, int offset, Word value);

  void SetFactory(ShareServiceFactory f);
  // Creates the slot's service on first use and starts it; fails when no
  // sharing implementation is installed or the slot is invalid.
  Error Share(MemoryMap& mm, int slot, std::shared_ptr<ShareControl> control, int port);
  std::shared_ptr<ShareService> SlotShare(int slot) const;

 private:
  mutable std::mutex mu_;
  std::array<std::shared_ptr<RemoteSyncClient>, kSlots> remote_;
  std::array<std::atomic<bool>, kSlots> any_{};
  ShareServiceFactory factory_;
  std::array<std::shared_ptr<ShareService>, kSlots> shares_;
};

}  // namespace ambrel::memory
