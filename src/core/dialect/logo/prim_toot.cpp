// TOOT frequency ticks: a tone on the synthesiser's beep voice, posted in
// the slot's sound mailbox for the sound monitor, which hands it to the
// sound pod. The command then waits the tone's length (16 ms a tick).
#include "core/dialect/logo/dialect_logo.h"
#include "core/dialect/logo/primitives.h"
#include "core/dialect/logo/sound.h"
#include "core/interfaces/role_set.h"
#include "core/memory/memorymap.h"
#include "core/memory/softregisters.h"

namespace ambrel::logo {

bool SendCustomTone(interfaces::ProcessorHost& e, memory::MemoryMap& mm, std::int64_t frequency,
                    std::int64_t ms, LogoDriver& drv) {
  const int slot = e.GetMemIndex();
  // Without a sound monitor the mailbox is never served: the wait is bounded.
  const auto deadline = drv.Clock->Now() + kMailboxWait;
  while (mm.ReadGlobal(slot, memory::OCustomTonePending) != 0) {
    if (drv.WaitCancelled() || drv.Clock->Now() >= deadline) return false;
    drv.Clock->Sleep(std::chrono::microseconds(50));
  }
  // Words hold the numbers as the monitor reads them: unsigned, so a
  // negative one is given as 0.
  auto word = [](std::int64_t v) { return static_cast<memory::Word>(std::max<std::int64_t>(0, v)); };
  mm.WriteGlobal(slot, memory::OCustomToneCount, 2);
  mm.WriteGlobal(slot, memory::OCustomToneData, word(frequency));
  mm.WriteGlobal(slot, memory::OCustomToneData + 1, word(ms));
  // The code word last: the monitor acts once it is set.
  mm.WriteGlobal(slot, memory::OCustomTonePending, 7);
  return true;
}

Error StandardCommandTOOT::Run(DialectLogo& d, const interfaces::Caller& e, const types::TokenList& args) {
  auto tone = ReadTone(d, e, args);
  if (!tone) return tone.error();
  if (e) {
    auto& host = e.As<interfaces::ProcessorHost>();
    if (memory::MemoryMap* mm = host.GetMemoryMap()) (void)SendCustomTone(host, *mm, tone->frequency, tone->ms, *d.Driver);
  }
  if (tone->ms > 0) (void)d.Driver->SleepFor(std::chrono::milliseconds(tone->ms));
  return {};
}

}  // namespace ambrel::logo
