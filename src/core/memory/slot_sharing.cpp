/*
 * Keeps the client and service of each slot under one lock and copies the pointer out before
 * calling MirrorWrite or Start, so a slow call holds up no other slot and the object outlives a
 * replacement.
 */
#include "core/memory/slot_sharing.h"

#include "fmt/format.h"

namespace ambrel::memory {

void SlotSharing::SetMemorySync(int slot, std::shared_ptr<RemoteSyncClient> client) {
  if (!ValidSlot(slot)) return;
  // The client learns its slot before Mirror can find it.
  if (client) client->SetRemoteIndex(slot);
  std::lock_guard<std::mutex> l(mu_);
  remote_[slot] = std::move(client);
  // Set under the lock together with the pointer; a writer that still saw the old flag meets the
  // null test in Mirror.
  any_[slot].store(remote_[slot] != nullptr, std::memory_order_relaxed);
}

std::shared_ptr<RemoteSyncClient> SlotSharing::GetMemorySync(int slot) const {
  if (!ValidSlot(slot)) return nullptr;
  std::lock_guard<std::mutex> l(mu_);
  return remote_[slot];
}

void SlotSharing::Mirror(int slot, int offset, Word value) {
  std::shared_ptr<RemoteSyncClient> c;
  {
    std::lock_guard<std::mutex> l(mu_);
    c = remote_[slot];
  }
  if (c) c->MirrorWrite(offset, value);
}

void SlotSharing::SetFactory(ShareServiceFactory f) {
  std::lock_guard<std::mutex> l(mu_);
  factory_ = std::move(f);
}

Error SlotSharing::Share(MemoryMap& mm, int slot, std::shared_ptr<ShareControl> control,
                         int port) {
  if (!ValidSlot(slot)) return Error(fmt::Sprintf("Invalid slot %d", slot));
  std::shared_ptr<ShareService> svc;
  {
    std::lock_guard<std::mutex> l(mu_);
    if (!shares_[slot]) {
      if (!factory_) return Error("Memory sharing is not available");
      // The factory runs with mu_ held, so it must not call back into a method that locks it.
      shares_[slot] = factory_(mm, {{"ovila", "PDL0"}, {"tesmir", "PDL1"}});
      if (!shares_[slot]) return Error("Memory sharing is not available");
    }
    svc = shares_[slot];
  }
  svc->Start(std::move(control), mm, slot, port);
  return Error();
}

std::shared_ptr<ShareService> SlotSharing::SlotShare(int slot) const {
  if (!ValidSlot(slot)) return nullptr;
  std::lock_guard<std::mutex> l(mu_);
  return shares_[slot];
}

}  // namespace ambrel::memory
