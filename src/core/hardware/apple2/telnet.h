// Network back ends of the serial card: `SerialTelnetDevice`, an outgoing
// TCP connection to a telnet host with the least telnet byte handling
// (an IAC byte is doubled on the wire; other commands are dropped), and
// `SerialTelnetServer`, a listener on the loopback interface that serves
// one client at a time and passes bytes through unchanged.
//
// Each connection is pumped by one task of its own (`TelnetLink`), which
// writes what the machine queued and reads what the peer sent; the machine
// side only touches the two bounded queues. A link that ends (the peer
// closed, a read or write failed) queues "EOF" CR LF towards the machine,
// so the program on the line sees the end.
//
// The server's listening task holds its machine's listener lock (one per
// slot, process-wide) so that a replacement server waits until the old one
// has released the port; `Stop` ends a listening task that is still waiting
// for that lock or for a client, so a stopped server never keeps the port.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "core/hardware/common/serialdevice.h"
#include "tethra/conn.h"
#include "tethra/queue.h"

namespace ambrel::apple2 {

using ByteQueue = tethra::BoundedQueue<std::uint8_t>;

inline constexpr std::size_t kToMachineQueue = 24576, kToNetworkQueue = 1024;

// Queues "EOF" CR LF: how a serial back end tells the machine its peer
// has gone.
void QueueEndMarker(ByteQueue& q);

// One TCP connection's pump between two queues.
class TelnetLink {
 public:
  // telnetBytes: undouble IAC IAC on receive and drop IAC + command; the
  // sender doubles IAC itself. Received bytes go to fromConn, which a
  // server shares between its successive clients.
  TelnetLink(std::shared_ptr<tethra::Conn> conn, bool telnetBytes,
             std::shared_ptr<ByteQueue> fromConn);
  ~TelnetLink();
  TelnetLink(const TelnetLink&) = delete;
  TelnetLink& operator=(const TelnetLink&) = delete;

  bool Running() const { return running_.load(std::memory_order_acquire); }
  bool InputAvailable() const { return fromConn_->Size() > 0; }
  int Take();
  // Waits while the outbound queue is full (not after Stop).
  void Send(std::uint8_t b);
  // Ends the pump, which sends what is queued and closes the connection;
  // returns at once (the destructor waits for the pump). A stopped link
  // queues no end marker.
  void Stop();

 private:
  void Pump();
  void Fail();

  std::shared_ptr<tethra::Conn> conn_;
  const bool telnetBytes_;
  std::shared_ptr<ByteQueue> fromConn_;
  ByteQueue toConn_{kToNetworkQueue};
  std::atomic<bool> running_{true};
  bool iacPending_ = false;  // pump task only
  std::thread pump_;
};

class SerialTelnetDevice final : public common::SerialDevice {
 public:
  // Dials host:port at once, waiting up to 3 seconds: call it off the
  // machine's task. An empty host is the loopback address, an empty port 23.
  SerialTelnetDevice(const std::string& host, const std::string& port);

  bool CanSend() override { return IsConnected(); }
  int GetInputByte() override;
  bool InputAvailable() override { return link_ != nullptr && link_->InputAvailable(); }
  bool IsConnected() override { return link_ != nullptr && link_->Running(); }
  void SendOutputByte(int b) override;
  void Stop() override;

  const std::string& DialError() const { return error_; }

 private:
  std::string host_, port_;
  std::unique_ptr<TelnetLink> link_;
  std::string error_;
};

class SerialTelnetServer final : public common::SerialDevice {
 public:
  // Starts the listening task and returns before the port is open. host
  // empty: 127.0.0.1; port "0" lets the system choose (see Port).
  SerialTelnetServer(int slot, const std::string& host, const std::string& port);
  ~SerialTelnetServer() override;

  bool CanSend() override { return IsConnected(); }
  int GetInputByte() override;
  bool InputAvailable() override;
  bool IsConnected() override;
  void SendOutputByte(int b) override;
  void Stop() override;

  // The port listened on, 0 until the listener is open.
  int Port() const { return port_.load(std::memory_order_acquire); }
  bool Listening() const { return Port() != 0; }
  // Set when the port could not be opened; Failure() then holds the text
  // for the user.
  bool Failed() const { return failed_.load(std::memory_order_acquire); }
  std::string Failure() const;

 private:
  void Listen();
  std::shared_ptr<TelnetLink> Current() const;

  const int slot_;
  std::string host_, portText_;
  std::shared_ptr<ByteQueue> fromConn_ = std::make_shared<ByteQueue>(kToMachineQueue);
  std::atomic<int> port_{0};
  std::atomic<bool> stopping_{false}, failed_{false};
  mutable std::mutex m_;  // guards client_, failure_
  std::shared_ptr<TelnetLink> client_;
  std::string failure_;
  std::thread listener_;
};

}  // namespace ambrel::apple2
