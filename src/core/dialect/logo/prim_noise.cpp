// NOISE frequency ticks: a burst on the synthesiser's "boom" voice, set up
// by a control-shell script through the slot's script hook and silenced
// after its length (16 ms a tick).
#include "core/dialect/logo/dialect_logo.h"
#include "core/dialect/logo/primitives.h"
#include "core/dialect/logo/sound.h"
#include "core/interfaces/role_set.h"
#include "fmt/format.h"

namespace ambrel::logo {

Error StandardCommandNOISE::Run(DialectLogo& d, const interfaces::Caller& e, const types::TokenList& args) {
  auto tone = ReadTone(d, e, args);
  if (!tone) return tone.error();
  const std::int64_t ms = tone->ms;
  interfaces::ProcessorHost* host = e.Find<interfaces::ProcessorHost>();
  if (host) {
    SendSynthScript(*host, fmt::Sprintf("\nuse mixer.voices.boom\n"
                                     "set instrument \"WAVE=NOISE:VOLUME=1.0:ADSR=0,0,%d,1\"\n"
                                     "set frequency %d\nset volume 1.0\n\t",
                                     ms, tone->frequency));
  }
  if (ms > 0) (void)d.Driver->SleepFor(std::chrono::milliseconds(ms));
  // Silenced even when the wait was broken off. The voice is named again:
  // the shell's context is every caller's, and another may have moved it.
  if (host) SendSynthScript(*host, "use mixer.voices.boom\nset volume 0.0");
  return {};
}

}  // namespace ambrel::logo
