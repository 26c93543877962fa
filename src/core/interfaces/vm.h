// One machine slot as its interpreter and the rest of the program see it:
// the task queue (`ExecuteRequest`, `ExecutePendingTasks`), the layer
// descriptors, memory and teardown.
//
// The processor core calls `ExecutePendingTasks` every 1,000 cycles while it
// runs machine code for a program, and halts when `IsDying` turns true.
// Those two are pure; the others default to empty reads, no effect and an
// error for `ExecuteRequest`. Everything else is called per request or per
// frame.
#pragma once

#include <any>
#include <chrono>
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
  virtual std::map<std::string, bool> DisableGFXLayers();
  // Runs the tasks queued for the machine.
  virtual void ExecutePendingTasks() = 0;
  // Runs a dotted action ("vm.stop") on the machine's task and waits for
  // its reply.
  virtual std::pair<std::any, Error> ExecuteRequest(const std::string& action,
                                                    const std::vector<std::any>& args);
  // The same, giving up with an error when no reply came within the time
  // (the task may still run later).
  virtual std::pair<std::any, Error> ExecuteRequestWithin(const std::string& action,
                                                          const std::vector<std::any>& args,
                                                          std::chrono::milliseconds limit);
  // The descriptor of a four-character layer ID, or none.
  virtual types::LayerSpecMapped* GetGFXLayerByID(const std::string& id);
  virtual types::LayerSpecMapped* GetHUDLayerByID(const std::string& id);
  virtual LayerList GetGFXLayerSet();
  virtual LayerList GetHUDLayerSet();
  // Text layers, then graphics layers.
  virtual std::pair<LayerList, LayerList> GetLayers();
  virtual std::uint64_t GetMemory(int address);
  virtual void SetMemory(int address, std::uint64_t value);
  // The machine is being torn down.
  virtual bool IsDying() = 0;
  virtual void Logf(const std::string& text);
  virtual void Teardown();
};

}  // namespace ambrel::interfaces
