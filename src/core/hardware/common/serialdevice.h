// The role every serial back end plays behind the serial card: the card
// sees its peer (a modem, a telnet link, a printer, a host port or a host
// command) only through these calls, made on the machine's task.
//
// Contract: `CanSend`, `InputAvailable`, `IsConnected` and `GetInputByte`
// never wait (a queue test or a pop; `GetInputByte` gives 0 when nothing
// waits). `SendOutputByte` may wait while the back end's outbound queue is
// full. `Stop` ends the back end's connections and tasks and returns once
// they are told to end; nothing is sent to a stopped back end.
#pragma once

namespace ambrel::common {

class SerialDevice {
 public:
  virtual ~SerialDevice() = default;
  virtual bool CanSend() = 0;
  virtual int GetInputByte() = 0;
  virtual bool InputAvailable() = 0;
  virtual bool IsConnected() = 0;
  virtual void SendOutputByte(int b) = 0;
  virtual void Stop() = 0;
};

}  // namespace ambrel::common
