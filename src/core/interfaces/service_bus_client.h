// A slot's end of the service bus (requests are the bus's own records,
// passed opaquely).
#pragma once

#include <cstdint>
#include <vector>

namespace ambrel::interfaces {

class ServiceBusClient {
 public:
  virtual ~ServiceBusClient() = default;

  virtual bool HandleServiceBusRequest(int kind, const std::vector<std::uint64_t>& payload);
  virtual void HandleServiceBusInjection(int kind, const std::vector<std::uint64_t>& payload);
  virtual void InjectServiceBusRequest(int kind, const std::vector<std::uint64_t>& payload);
  virtual void ServiceBusProcessPending();
};

}  // namespace ambrel::interfaces
