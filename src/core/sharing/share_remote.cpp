/*
 * Packs one memory write behind a 'D' byte and queues it on the relay client, dropping it unless
 * connected.
 */
#include "core/sharing/share_remote.h"

#include "encoding/mempak/mempak.h"

namespace ambrel::sharing {

void RelaySyncClient::MirrorWrite(int offset, Word value) {
  if (relay_->State() != client::ClientState::Connected) return;
  std::vector<std::uint8_t> m{'D'};
  mempak::EncodeTo(offset, value, false, m);
  (void)relay_->Outgoing.TryPush(std::move(m));
}

}  // namespace ambrel::sharing
