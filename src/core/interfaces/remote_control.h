// Connecting a slot to a remote one and passing it commands, text and
// control.
#pragma once

#include <string>

#include "utils/error.h"

namespace ambrel::interfaces {

class RemoteControl {
 public:
  virtual ~RemoteControl() = default;

  virtual Error ConnectRemote(const std::string& host, const std::string& port,
                              const std::string& slot);
  virtual void EndRemote();
  virtual bool IsRemote();
  virtual void SendRemoteCommand(const std::string& command);
  virtual void SendRemoteText(const std::string& text);
  virtual void TransferRemoteControl(const std::string& target);
  // Routes the input of the connected user `user` to `device` ("PDL0" ...
  // "JOY1", "NONE") on the shared slot.
  virtual void SetControlProfile(const std::string& user, const std::string& device);
};

}  // namespace ambrel::interfaces
