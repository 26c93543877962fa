// A slot's memory as its machine sees it, and its display: memory and
// video modes, pages and the graphics and HUD layers.
// - `GetMemory`/`SetMemory` read and write the slot's memory (address modulo
//   0x100000); in the text pages 1024..3071 a write keeps bits 16..31 of the
//   old word (the display attributes).
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace ambrel::types {
class LayerSpecMapped;
}

namespace ambrel::interfaces {

class SlotDisplay {
 public:
  virtual ~SlotDisplay() = default;

  // The word at the address (modulo 0x100000) as the slot's machine sees it.
  virtual std::uint64_t GetMemory(int address);
  virtual void SetMemory(int address, std::uint64_t value);
  virtual void SetMemMode(std::uint64_t flags);
  virtual void SetVidMode(std::uint64_t flags);
  virtual std::string GetCurrentPage();
  virtual void SetCurrentPage(const std::string& id);
  virtual void SetDisplayPage(const std::string& id);
  // The descriptor of the layer with that ID, or none.
  virtual types::LayerSpecMapped* GetGFXLayerByID(const std::string& id);
  virtual std::vector<types::LayerSpecMapped*> GetGFXLayerSet();
  virtual std::map<std::string, bool> GetGFXLayerState();
  virtual void SetGFXLayerState(const std::map<std::string, bool>& s);
  virtual types::LayerSpecMapped* GetHUDLayerByID(const std::string& id);
  virtual std::vector<types::LayerSpecMapped*> GetHUDLayerSet();
  virtual void GFXLayerMovePos(const std::string& id, double dx, double dy, double dz);
  virtual void HUDLayerMovePos(const std::string& id, double dx, double dy, double dz);
  virtual void MoveAllLayers(double dx, double dy, double dz);
  virtual void PositionAllLayers(double x, double y, double z);
  virtual void MarkLayersDirty(const std::vector<std::string>& ids);
  virtual void ReadLayersFromMemory();
  virtual void WriteLayersToMemory();
  virtual void WaitForLayers();
};

}  // namespace ambrel::interfaces
