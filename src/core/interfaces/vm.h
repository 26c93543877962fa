// One machine slot as its interpreter and the rest of the program see it:
// the task queue (`ExecuteRequest`, `ExecutePendingTasks`), the layer
// descriptors, memory and teardown.
//
// The processor core calls `ExecutePendingTasks` every 1,000 cycles while it
// runs machine code for a program, and halts when `IsDying` turns true.
// Everything else is called per request or per frame.
#pragma once

#include <any>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "utils/error.h"

namespace ambrel::types {
class LayerSpecMapped;
}

namespace ambrel::interfaces {

using LayerList = std::vector<types::LayerSpecMapped*>;

class VM {
 public:
  virtual ~VM() = default;

  // Switches every graphics layer off; gives each layer ID's former flag.
  virtual std::map<std::string, bool> DisableGFXLayers() = 0;
  // Runs the tasks queued for the machine.
  virtual void ExecutePendingTasks() = 0;
  // Runs a dotted action ("vm.stop") on the machine's task and waits for
  // its reply.
  virtual std::pair<std::any, Error> ExecuteRequest(const std::string& action,
                                                    const std::vector<std::any>& args) = 0;
  // The descriptor of a four-character layer ID, or none.
  virtual types::LayerSpecMapped* GetGFXLayerByID(const std::string& id) = 0;
  virtual types::LayerSpecMapped* GetHUDLayerByID(const std::string& id) = 0;
  virtual LayerList GetGFXLayerSet() = 0;
  virtual LayerList GetHUDLayerSet() = 0;
  // Text layers, then graphics layers.
  virtual std::pair<LayerList, LayerList> GetLayers() = 0;
  virtual std::uint64_t GetMemory(int address) = 0;
  virtual void SetMemory(int address, std::uint64_t value) = 0;
  // The machine is being torn down.
  virtual bool IsDying() = 0;
  virtual void Logf(const std::string& text) = 0;
  virtual void Teardown() = 0;
};

}  // namespace ambrel::interfaces
