// The slot's Z80 on this machine's memory and ports, its instructions built
// against them (the accessors of a final class are called directly).
#include "core/hardware/cpu/z80/step.h"
#include "core/hardware/spectrum/zxspectrum.h"

namespace ambrel::spectrum {

void ZXSpectrum::Attach(z80adapter::CoreZ80* cpu) {
  core_ = cpu;
  cpu_ = &cpu->p;
  cpu->p.UseAccessors(this, this);
  cpu->FrameLength = Timing.FrameLength;
  cpu->IRQHold = Timing.InterruptLength;
  cpu->Boundary = this;
  audioAt_ = cpu->p.tstates;
  // Paced at the model's own clock (announced, so the beeper keeps its
  // pitch).
  cpu->BaseSpeed = Timing.Clock;
  cpu->CalcTiming();
}

}  // namespace ambrel::spectrum
