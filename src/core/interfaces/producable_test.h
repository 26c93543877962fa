// A host of the ten slots that does nothing and hands out no interpreter,
// for tests: each overrides what its test needs.
#pragma once

#include "core/interfaces/producable.h"

namespace ambrel::interfaces {

class QuietProducer : public Producable {
 public:
  void Activate(int) override {}
  // False for every slot and id, so code that asks whether its interpreter is still current is
  // told it is not.
  bool AmIActive(int, const std::string&) override { return false; }
  Error BootStrap(const std::string&) override { return {}; }
  void CallEndRemotes() override {}
  void DropInterpreter(int) override {}
  SlotRoles GetInterpreter(int) override { return {}; }
  // An empty list, not ten empty entries: a loop bounded by `GetNumInterpreters`, which gives 10,
  // must not index it.
  std::vector<SlotRoles> GetInterpreterList() override { return {}; }
  // Holds no x or y, even after `SetMasterLayerPos`, so the size must be checked before indexing.
  std::vector<double> GetMasterLayerPos(int) override { return {}; }
  // An empty `std::function`: test it before the call, since calling it throws
  // `std::bad_function_call`.
  std::function<void(int)> GetMemoryCallback(int) override { return {}; }
  int GetNumInterpreters() override { return 10; }
  Error Parse(const std::string&) override { return {}; }
  void PauseLumoControls() override {}
  void Post(int) override {}
  void RestartInterpreter(int) override {}
  void ResumeLumoControls() override {}
  void Run() override {}
  void Select(int) override {}
  void SetContext(int) override {}
  void SetInputContext(int) override {}
  void SetMasterLayerPos(int, double, double) override {}
  void SetNeedsPrompt(bool) override {}
  void SetPState(int, Presentable*, const std::string&) override {}
  void SetPresentationSource(int, const std::string&) override {}
  void Stop() override {}
  void StopAudio() override {}
  void StopLumoControls() override {}
};

}  // namespace ambrel::interfaces
