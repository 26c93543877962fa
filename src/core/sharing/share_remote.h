// The remote-sync client of a slot that follows a sharing server: the
// memory map hands it each of the slot's own writes it mirrors, and it
// queues them to the server as 'D' plus one write record, only while the
// relay client is connected and talking. It never waits: a full queue or a
// link that is down loses the write, as the server would not see it anyway.
#pragma once

#include <atomic>
#include <memory>

#include "core/memory/share_hooks.h"
#include "relaymint/client/rmclient.h"

namespace ambrel::sharing {

using memory::Word;

class RelaySyncClient final : public memory::RemoteSyncClient {
 public:
  explicit RelaySyncClient(std::shared_ptr<client::RMClient> relay) : relay_(std::move(relay)) {}
  void SetRemoteIndex(int slot) override { index_.store(slot, std::memory_order_relaxed); }
  int RemoteIndex() const { return index_.load(std::memory_order_relaxed); }
  void MirrorWrite(int offset, Word value) override;
  client::RMClient& Relay() { return *relay_; }

 private:
  std::shared_ptr<client::RMClient> relay_;
  std::atomic<int> index_{-1};
};

}  // namespace ambrel::sharing
