#include "core/hardware/apple2/slotcard.h"

#include <mutex>

#include "core/hardware/apple2/diskii.h"
#include "core/hardware/apple2/mockingboard.h"
#include "core/hardware/apple2/smartport.h"
#include "core/hardware/apple2/parallelcard.h"
#include "core/hardware/apple2/serialprinter.h"
#include "core/hardware/apple2/superserial.h"
#include "core/hardware/apple2/mousecard.h"
#include "core/hardware/apple2/slot3.h"
#include "core/hardware/apple2/softcard.h"
#include "core/hardware/apple2/uthernet.h"
#include "core/interfaces/processor_host.h"
#include "core/memory/memorymap.h"
#include "core/settings/settings.h"
#include "core/hardware/apple2/logonce.h"
#include "fmt/format.h"
#include "utils/text.h"

namespace ambrel::apple2 {

std::string IOTypeString(IOType t) { return t == IOT_READ ? "READ" : "WRITE"; }

void IOCard::Init(int slot) {
  Slot = slot;
  // Room for the requests of a frame or two (the mouse hears every
  // blank), so that queueing one allocates nothing once the card runs.
  {
    std::lock_guard<std::mutex> l(m_);
    injected_.reserve(4);
  }
  handling_.reserve(4);
  Log(fmt::Sprintf("Startup for %s in slot %d", Name, slot));
}

void IOCard::Done(int) { Log(fmt::Sprintf("Shutdown for %s in slot %d", Name, Slot)); }

void IOCard::SetROM(const std::vector<Word>& words) {
  for (size_t i = 0; i < words.size() && i < ROM.size(); ++i) ROM[i] = words[i];
}

void IOCard::SetC8ROM(const std::vector<Word>& words) {
  for (size_t i = 0; i < words.size() && i < C8ROM.size(); ++i) C8ROM[i] = words[i];
  HasExpROM = true;
}

void IOCard::LoadROM(interfaces::ProcessorHost& e, int address) {
  const int slot = (address - 0xC000) / 256;
  auto& mm = *e.GetMemoryMap();
  auto b = memory::NewMemoryBlockROM(mm, e.GetMemIndex(), 0, address, 256, false,
                                     fmt::Sprintf("slot%d.rom", slot), ROM);
  // Slot 3's page is claimed by the 80-column firmware switch, never read
  // directly from the card's block.
  b->ReadOk = slot != 3;
  b->WriteOk = false;
  mm.BlockMapper(e.GetMemIndex()).Register(b);
}

void IOCard::LoadFW(interfaces::ProcessorHost& e, int address,
                    std::shared_ptr<memory::Firmware> fw) {
  const int slot = (address - 0xC000) / 256;
  auto& mm = *e.GetMemoryMap();
  auto b = memory::NewMemoryBlockFirmware(mm, e.GetMemIndex(), address,
                                          fmt::Sprintf("slot%d.firmware", slot), std::move(fw));
  b->ReadOk = true;
  b->WriteOk = true;
  b->Active = false;
  mm.BlockMapper(e.GetMemIndex()).Register(b);
}

void IOCard::LoadExpROM(interfaces::ProcessorHost& e, int address, int slot) {
  if (!HasExpROM) return;
  auto& mm = *e.GetMemoryMap();
  auto b = memory::NewMemoryBlockROM(mm, e.GetMemIndex(), 0, address, 2048, false,
                                     fmt::Sprintf("slotexp%d.rom", slot), C8ROM);
  b->ReadOk = false;
  b->WriteOk = false;
  mm.BlockMapper(e.GetMemIndex()).Register(b);
}

void IOCard::InjectServiceBusRequest(const servicebus::ServiceBusRequest& r) {
  std::lock_guard<std::mutex> l(m_);
  injected_.push_back(r);
}

void IOCard::HandleServiceBusInjection(const servicebus::InjectionHandler& handler) {
  // The queue and the batch being handled trade their storage, so a card
  // that hears a request every frame allocates nothing for it. A handler
  // that drains again while its batch runs gets a batch of its own.
  if (!handling_.empty()) {
    std::vector<servicebus::ServiceBusRequest> todo;
    {
      std::lock_guard<std::mutex> l(m_);
      todo.swap(injected_);
    }
    if (handler)
      for (const auto& r : todo) handler(r);
    return;
  }
  {
    std::lock_guard<std::mutex> l(m_);
    if (injected_.empty()) return;
    handling_.swap(injected_);
  }
  if (handler)
    for (const auto& r : handling_) handler(r);
  handling_.clear();
}

PlaceholderCard::PlaceholderCard(std::string name, bool firmware, Word romFill) {
  Name = std::move(name);
  IsFWHandler = firmware;
  ROM.assign(256, romFill);
}

void PlaceholderCard::Init(int slot) {
  IOCard::Init(slot);
  LogLineOnce("card " + Name, Name + ": placeholder card, not built yet (inert)");
}

std::shared_ptr<SlotCard> CardFactory(const std::string& driver, memory::MemoryMap& mm,
                                      int slotIndex, SpeedUpFunc speedUp,
                                      const apple2helpers::Display& e,
                                      const settings::SlotConfig& config) {
  if (driver == "mockingboard") return std::make_shared<IOCardMockingBoard>(mm, slotIndex, e);
  if (driver == "smartport") return std::make_shared<IOCardSmartPort>(mm, slotIndex, e);
  if (driver == "diskiicard")
    return std::make_shared<IOCardDiskII>(mm, slotIndex, e, std::move(speedUp));
  if (driver == "parallel") return std::make_shared<IOCardParallel>(mm, slotIndex, e);
  if (driver == "superserialcard")
    return std::make_shared<IOCardSSC>(mm, slotIndex, e, EmulatedSerialPrinters(e),
                                       config.SerialMode);
  if (driver == "mousecard")
    return std::make_shared<IOCardMouse>(mm, slotIndex, e, config.AppleIIe);
  if (driver == "softcard") return std::make_shared<IOCardSoftCard>(mm, slotIndex, e);
  std::shared_ptr<IOCard> plain;
  if (driver == "slot3dummy") plain = NewIOCardSlot3();
  if (driver == "uthernet") plain = std::make_shared<IOCardUthernet>();
  if (plain) {
    plain->mm = &mm;
    plain->index = slotIndex;
    return plain;
  }
  return nullptr;
}

std::string ResolveString(bool diskII13, const std::string& s) {
  if (s.size() < 2 || !utils::HasPrefix(s, "@{")) return s;
  std::string rest = s.substr(2);
  if (!rest.empty() && rest.back() == '}') rest.pop_back();
  const auto parts = utils::Split(rest, ',');
  if (parts.size() == 1) return parts[0];
  const std::string& cond = parts[0];
  const std::string& then = parts[1];
  const std::string otherwise = parts.size() > 2 ? parts[2] : "";
  // "(.+)(==|!=)(.+)" with a greedy left operand: the last operator that
  // leaves a character on each side.
  size_t at = std::string::npos;
  for (size_t i = 1; i + 2 < cond.size(); ++i)
    if ((cond[i] == '=' || cond[i] == '!') && cond[i + 1] == '=') at = i;
  if (at == std::string::npos) return then;
  if (cond.substr(0, at) != "diskii.sectors") return otherwise;
  const std::string value = diskII13 ? "13" : "16";
  const bool equal = cond.substr(at + 2) == value;
  return (cond[at] == '=') == equal ? then : otherwise;
}

}  // namespace ambrel::apple2
