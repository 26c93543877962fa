// The receiver of launch requests on a slot's service bus (kind 9): a host
// file opened in the slot by its kind. Disk images go into a drive or the
// SmartPort, binaries run with BRUN, programs and launcher kinds restart
// the slot in their dialect, pak containers boot in slot 0.
//
// Sent requests are handled on the sender's thread; injected ones wait in
// the receiver's queue until the slot host drains it.
#pragma once

#include "core/hardware/servicebus/servicebus.h"

namespace ambrel::core {

class Producer;

class LaunchReceiver final : public servicebus::ServiceBusSubscriber {
 public:
  LaunchReceiver(Producer& p, int slot) : p_(p), slot_(slot) {}
  void HandleServiceBusInjection(const servicebus::InjectionHandler& handler) override {
    queue_.Drain(handler);
  }
  std::pair<servicebus::ServiceBusResponse, bool> HandleServiceBusRequest(
      const servicebus::ServiceBusRequest& request) override;
  void InjectServiceBusRequest(const servicebus::ServiceBusRequest& request) override {
    queue_.Push(request);
  }
  void ProcessPending() {
    queue_.Drain([this](const servicebus::ServiceBusRequest& r) { return HandleServiceBusRequest(r); });
  }

 private:
  Producer& p_;
  int slot_;
  servicebus::InjectionQueue queue_;
};

}  // namespace ambrel::core
