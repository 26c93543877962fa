// The role through which an interpreter follows a slot that another
// instance shares: a relay client that applies the remote slot's state,
// changes, audio and synthesiser text to this slot and carries control
// messages back. Applying a full state needs freeze snapshots, which sit
// above this package, so the recording package registers a maker at
// start-up (`RegisterSlotRemote`); without one `ConnectRemote` says that
// remote slots are not available.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/interfaces/role_set.h"
#include "utils/error.h"

namespace ambrel::interpreter {

class SlotRemote {
 public:
  virtual ~SlotRemote() = default;
  // Dials `host` + `service` (":" and a port) and steps the link on the
  // calling thread until it is connected, then starts the receiving task.
  // A link that never connects is an error naming the address.
  virtual Error Connect(const std::string& host, const std::string& service, int remoteIndex) = 0;
  // Stops and joins the receiving task and closes the link.
  virtual void End() = 0;
  virtual bool IsConnected() const = 0;
  // Queues a control message, only while connected.
  virtual void Send(std::vector<std::uint8_t> message) = 0;
};

using SlotRemoteMaker = std::function<std::unique_ptr<SlotRemote>(const interfaces::SnapshotWithText&)>;
void RegisterSlotRemote(SlotRemoteMaker maker);
std::unique_ptr<SlotRemote> MakeSlotRemote(const interfaces::SnapshotWithText& owner);

}  // namespace ambrel::interpreter
