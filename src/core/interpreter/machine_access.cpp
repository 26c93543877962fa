// The slot's memory words, layer descriptors and processor as the
// interpreter reaches them: the hand-off to the 6502 and back, the slot's
// layers, and freezing the slot's whole memory to bytes and thawing it.
#include <chrono>
#include <thread>

#include "core/hardware/apple2helpers/cpu.h"
#include "core/hardware/cpu/mos6502/core6502.h"
#include "core/interfaces/vm.h"
#include "core/interpreter/failure.h"
#include "core/interpreter/interpreter.h"
#include "core/interpreter/runtime_cells.h"
#include "core/memory/memorymap.h"
#include "core/memory/softregisters.h"
#include "core/settings/diskpaths.h"
#include "core/types/layerspecmm.h"
#include "fmt/console.h"
#include "utils/text.h"

namespace ambrel::interpreter {

using types::LayerSpecMapped;

std::uint64_t Interpreter::GetMemory(int address) {
  return mm_->ReadInterpreterMemory(slot_, address & 0xFFFFF);
}

void Interpreter::SetMemory(int address, std::uint64_t value) {
  const int a = address & 0xFFFFF;
  if (a == 54 || a == 55) fmt::Printf("Set %d, %d\n", a, value);
  if (a >= 1024 && a <= 3071) {
    // A text cell keeps its display attributes in bits 16 to 31.
    const std::uint64_t old = mm_->ReadInterpreterMemory(slot_, a);
    value = (value & 0xFFFF) | (old & 0xFFFF0000u);
  }
  mm_->WriteInterpreterMemory(slot_, a, value);
}

std::string Interpreter::GetDiskImage() {
  if (!diskImage_.empty()) return diskImage_;
  if (slot_ < 0 || slot_ >= settings::kSlots) return {};
  std::string path = settings::Disk0Path[static_cast<std::size_t>(slot_)].Get();
  // "ram:" names a boot address, not a disk.
  if (utils::HasPrefix(path, "ram:")) return {};
  return path;
}

// --- Layers.

void Interpreter::FetchLayers() {
  interfaces::VM* vm = VM();
  if (vm == nullptr) return;
  auto [hud, gfx] = vm->GetLayers();
  std::lock_guard l(layersMu_);
  hudLayers_ = std::move(hud);
  gfxLayers_ = std::move(gfx);
}

bool Interpreter::LayersUnknown(bool hud) {
  std::lock_guard l(layersMu_);
  return hud ? hudLayers_.empty() : gfxLayers_.empty();
}

std::vector<LayerSpecMapped*> Interpreter::GetHUDLayerSet() {
  if (LayersUnknown(true)) FetchLayers();
  std::lock_guard l(layersMu_);
  return hudLayers_;
}

std::vector<LayerSpecMapped*> Interpreter::GetGFXLayerSet() {
  if (LayersUnknown(false)) FetchLayers();
  std::lock_guard l(layersMu_);
  return gfxLayers_;
}

namespace {

LayerSpecMapped* FindLayer(const std::vector<LayerSpecMapped*>& list, const std::string& id) {
  for (LayerSpecMapped* l : list) {
    if (l != nullptr && l->HasID(id)) return l;
  }
  return nullptr;
}

}  // namespace

LayerSpecMapped* Interpreter::GetHUDLayerByID(const std::string& id) {
  if (LayersUnknown(true)) FetchLayers();
  std::lock_guard l(layersMu_);
  return FindLayer(hudLayers_, id);
}

LayerSpecMapped* Interpreter::GetGFXLayerByID(const std::string& id) {
  if (LayersUnknown(true)) FetchLayers();
  std::lock_guard l(layersMu_);
  return FindLayer(gfxLayers_, id);
}

std::map<std::string, bool> Interpreter::GetGFXLayerState() {
  std::map<std::string, bool> out;
  for (LayerSpecMapped* l : GetGFXLayerSet()) {
    if (l != nullptr) out[l->GetID()] = l->GetActive();
  }
  return out;
}

void Interpreter::SetGFXLayerState(const std::map<std::string, bool>& s) {
  // A flag for a layer the slot does not have has nothing to act on.
  for (const auto& [id, on] : s) {
    if (LayerSpecMapped* l = GetGFXLayerByID(id)) l->SetActive(on);
  }
}

void Interpreter::GFXLayerMovePos(const std::string& id, double dx, double dy, double dz) {
  if (LayerSpecMapped* l = GetGFXLayerByID(id)) {
    auto p = l->GetPos();
    l->SetPos(p.X + dx, p.Y + dy, p.Z + dz);
  }
}

void Interpreter::HUDLayerMovePos(const std::string& id, double dx, double dy, double dz) {
  if (LayerSpecMapped* l = GetHUDLayerByID(id)) {
    auto p = l->GetPos();
    l->SetPos(p.X + dx, p.Y + dy, p.Z + dz);
  }
}

void Interpreter::MoveAllLayers(double dx, double dy, double dz) {
  std::lock_guard lock(layersMu_);
  for (auto* list : {&hudLayers_, &gfxLayers_}) {
    for (LayerSpecMapped* l : *list) {
      if (l == nullptr) continue;
      auto p = l->GetPos();
      l->SetPos(p.X + dx, p.Y + dy, p.Z + dz);
    }
  }
}

void Interpreter::PositionAllLayers(double x, double y, double z) {
  std::lock_guard lock(layersMu_);
  for (auto* list : {&hudLayers_, &gfxLayers_}) {
    for (LayerSpecMapped* l : *list) {
      if (l != nullptr) l->SetPos(x, y, z);
    }
  }
}

void Interpreter::MarkLayersDirty(const std::vector<std::string>& ids) {
  for (const auto& id : ids) {
    if (LayerSpecMapped* l = GetGFXLayerByID(id)) l->SetDirty(true);
  }
}

Error Interpreter::LoadSpec(const std::string& spec) {
  if (VM() != nullptr) FetchLayers();
  spec_ = spec;
  if (LayersUnknown(true)) {
    throw UnwindingFailure(fmt::Sprintf("streuth no hud layers in %d", slot_));
  }
  // The profile's name, four characters a word, highest byte first.
  for (int w = 0; w < 8; ++w) {
    std::uint64_t v = 0;
    for (int b = 0; b < 4; ++b) {
      const std::size_t i = static_cast<std::size_t>(w * 4 + b);
      const std::uint8_t c = i < spec.size() ? static_cast<std::uint8_t>(spec[i]) : 0;
      v |= std::uint64_t{c} << (24 - 8 * b);
    }
    SetMemory(memory::OProfileName + w, v);
  }
  SetMemory(memory::ODefaultProfile, spec == "apple2e-en.yaml" ? 1 : 0);
  return {};
}

// --- The 6502.

void Interpreter::Start6502(int pc, int x, int y, int a, int p, int sp) {
  preCPUState_ = OwnState();
  const bool direct = OwnState() == EntityState::kRunningInteractive ||
                      (ChildImpl() != nullptr && ChildImpl()->IsRunningDirect());
  SetOwnState(direct ? EntityState::kExec6502Interactive : EntityState::kExec6502);
  mos6502::Core6502* c = apple2helpers::GetCPU(*this);
  if (c == nullptr) return;
  // A user's speed choice survives the start.
  const double multiplier = c->UserWarp;
  const bool userWarp = c->UserWarpMode;
  settings::FastWarp = false;
  c->Warp = c->UserWarp = 1;
  c->UserWarpMode = false;
  c->CheckWarp();
  if (userWarp) {
    settings::FastWarp = multiplier >= 8;
    c->Warp = c->UserWarp = multiplier;
    c->UserWarpMode = multiplier != 1;
    c->CheckWarp();
  }
  // The non-blocking start initialises the core and re-bases its pacing.
  apple2helpers::Exec6502CodeNB(*this, a, x, y, pc, p, sp, apple2helpers::InMachineMode(*this));
  c->Int = this;
}

bool Interpreter::Is6502Executing() {
  const EntityState s = OwnState();
  if (s != EntityState::kExec6502 && s != EntityState::kExec6502Interactive) return false;
  mos6502::Core6502* c = apple2helpers::GetCPU(*this);
  if (c != nullptr && !c->Halted()) return true;
  SetOwnState(preCPUState_);
  if (preCPUState_ == EntityState::kStopped) Halt();
  return false;
}

bool Interpreter::IsZ80Executing() {
  const EntityState s = OwnState();
  if (s != EntityState::kExecZ80 && s != EntityState::kExecZ80Interactive) return false;
  // Without Z80 code installed there is no core, and a Z80 phase ends at once.
  if (apple2helpers::GetZ80CPU(*this) != nullptr) return true;
  SetOwnState(preCPUState_);
  if (preCPUState_ == EntityState::kStopped) Halt();
  return false;
}

void Interpreter::DoCycles6502() {
  if (mos6502::Core6502* c = apple2helpers::GetCPU(*this)) c->ExecuteSliced();
}

void Interpreter::DoCyclesZ80() {
  apple2helpers::Z80Core* z = apple2helpers::GetZ80CPU(*this);
  // Ahead of real time, or halted with nothing to wake it: give the host a
  // millisecond rather than spin.
  if (z == nullptr || z->ExecuteSliced() == 8) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

void Interpreter::Halt6502(int) {
  if (Interpreter* ch = ChildImpl()) return ch->Halt6502(0);
  if (mos6502::Core6502* c = apple2helpers::GetCPU(*this)) c->SetHalted(true);
}

void Interpreter::HaltZ80(int) {
  if (Interpreter* ch = ChildImpl()) return ch->HaltZ80(0);
}

// --- Freeze and thaw.

std::vector<std::uint8_t> Interpreter::FreezeBytes() {
  if (Interpreter* c = ChildImpl()) return c->FreezeBytes();
  std::vector<std::uint8_t> out(kSlotImageBytes, 0);
  const memory::Word* d = mm_->SlotWords(slot_);
  if (d == nullptr) return out;
  std::size_t o = 0;
  for (int i = 0; i < 0x100000; ++i) {
    const std::uint64_t w = memory::LoadWord(d[i]);
    for (int b = 7; b >= 0; --b) out[o++] = static_cast<std::uint8_t>(w >> (8 * b));
  }
  return out;
}

Error Interpreter::ThawImage(const std::vector<std::uint8_t>& data) {
  // A short or oversized image is damaged: restoring part of a slot would
  // leave a machine that is neither the old one nor the frozen one.
  if (data.size() != kSlotImageBytes) {
    return Error(fmt::Sprintf("memory image has %d bytes, expected %d", data.size(), kSlotImageBytes));
  }
  if (mm_->SlotWords(slot_) == nullptr) return Error("slot memory is not allocated");
  std::size_t o = 0;
  for (int i = 0; i < 0x100000; ++i, o += 8) {
    if ((i >= kThawKeepFirst && i <= kThawKeepLast) || i == kThawKeepTint) continue;
    std::uint64_t w = 0;
    for (int b = 0; b < 8; ++b) w = (w << 8) | data[o + static_cast<std::size_t>(b)];
    mm_->W(slot_, i, w);
  }
  for (LayerSpecMapped* l : GetGFXLayerSet()) {
    if (l != nullptr) l->SetDirty(true);
  }
  for (LayerSpecMapped* l : GetHUDLayerSet()) {
    if (l == nullptr) continue;
    // A text layer's cursor and window live in its memory words as well as
    // in the buffer: the thawed words hold the frozen ones, so the buffer
    // takes them up, and the next prompt shows where the cursor was.
    if (l->Control) l->Control->Sync();
    l->SetDirty(true);
  }
  return {};
}

Error Interpreter::ThawBytesNoPost(const std::vector<std::uint8_t>& data) {
  if (Interpreter* c = ChildImpl()) return c->ThawBytesNoPost(data);
  return ThawImage(data);
}

}  // namespace ambrel::interpreter
