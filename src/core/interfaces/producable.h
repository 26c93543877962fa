// The host of the ten slots as an interpreter sees it: selecting and
// activating slots, reaching their interpreters, restarting them, and the
// per-slot hooks.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/interfaces/slot_roles.h"
#include "utils/error.h"

namespace ambrel::interfaces {

class Presentable;

class Producable {
 public:
  virtual ~Producable() = default;

  virtual void Activate(int slot) = 0;
  // Whether the slot's interpreter is still the one of this id.
  virtual bool AmIActive(int slot, const std::string& uuid) = 0;
  virtual Error BootStrap(const std::string& command) = 0;
  virtual void CallEndRemotes() = 0;
  virtual void DropInterpreter(int slot) = 0;
  // The slot's interpreter, made if the slot has none yet.
  virtual SlotRoles GetInterpreter(int slot) = 0;
  // The ten slots' interpreters (entries may be absent).
  virtual std::vector<SlotRoles> GetInterpreterList() = 0;
  virtual std::vector<double> GetMasterLayerPos(int slot) = 0;
  // The host's post-change callback for the slot, or none.
  virtual std::function<void(int)> GetMemoryCallback(int slot) = 0;
  virtual int GetNumInterpreters() = 0;
  virtual Error Parse(const std::string& text) = 0;
  virtual void PauseLumoControls() = 0;
  virtual void Post(int slot) = 0;
  virtual void RestartInterpreter(int slot) = 0;
  virtual void ResumeLumoControls() = 0;
  virtual void Run() = 0;
  virtual void Select(int slot) = 0;
  virtual void SetContext(int slot) = 0;
  virtual void SetInputContext(int slot) = 0;
  virtual void SetMasterLayerPos(int slot, double x, double y) = 0;
  virtual void SetNeedsPrompt(bool b) = 0;
  virtual void SetPState(int slot, Presentable* state, const std::string& path) = 0;
  virtual void SetPresentationSource(int slot, const std::string& path) = 0;
  virtual void Stop() = 0;
  virtual void StopAudio() = 0;
  virtual void StopLumoControls() = 0;
};

}  // namespace ambrel::interfaces
