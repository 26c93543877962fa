// Neutral defaults for the machine operations other than the two the
// processor core calls: empty reads, no effect, and an error for requests.
#include "core/interfaces/vm.h"

namespace ambrel::interfaces {

std::map<std::string, bool> VM::DisableGFXLayers() { return {}; }
std::pair<std::any, Error> VM::ExecuteRequest(const std::string&, const std::vector<std::any>&) {
  return {std::any(), Error("ExecuteRequest is not supported here")};
}
std::pair<std::any, Error> VM::ExecuteRequestWithin(const std::string&, const std::vector<std::any>&,
                                                    std::chrono::milliseconds) {
  return {std::any(), Error("ExecuteRequest is not supported here")};
}
types::LayerSpecMapped* VM::GetGFXLayerByID(const std::string&) { return {}; }
types::LayerSpecMapped* VM::GetHUDLayerByID(const std::string&) { return {}; }
LayerList VM::GetGFXLayerSet() { return {}; }
LayerList VM::GetHUDLayerSet() { return {}; }
std::pair<LayerList, LayerList> VM::GetLayers() { return {}; }
std::uint64_t VM::GetMemory(int) { return {}; }
void VM::SetMemory(int, std::uint64_t) {}
void VM::Logf(const std::string&) {}
void VM::Teardown() {}

}  // namespace ambrel::interfaces
