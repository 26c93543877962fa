// The machine recordings and live rewind of the input host: the
// recordings meta command, the flashback key, the player keys and the
// recorder lamps.
//
// Threads: starting and stopping a recorder waits for the slot's processor
// and writes a full state, so those commands run on a thread of their own
// for the machine the slot had when asked; the player keys only set the
// player's fields.
#include <thread>

#include "app/window_hosts.h"
#include "core/hardware/apple2helpers/layers.h"
#include "core/hardware/servicebus/servicebus.h"
#include "core/interfaces/playable.h"
#include "core/interpreter/vm.h"
#include "core/producer.h"
#include "fmt/console.h"

namespace ambrel::app {
namespace {

std::shared_ptr<interpreter::VM> Machine(const WindowParts& p, int slot) {
  core::Producer* prod = p.Producer();
  return prod != nullptr ? prod->Machine(slot) : nullptr;
}

interfaces::Interpretable* Root(const WindowParts& p, int slot) {
  auto vm = Machine(p, slot);
  interfaces::Interpretable* I = vm ? vm->GetInterpreter() : nullptr;
  while (I != nullptr && I->GetParent()) I = I->GetParent().Get<interfaces::Interpretable>();
  return I;
}

void Show(interfaces::Interpretable& I, const std::string& text) {
  try {
    apple2helpers::OSDShow(I, text);
  } catch (const Failure& f) {
    fmt::Printf("slot %d: %s\n", I.GetMemIndex(), f.what());
  }
}

// Runs work beside the main thread on the slot's root interpreter, while
// the machine lasts.
void Beside(const WindowParts& p, int slot, std::function<void(interfaces::Interpretable&)> work) {
  std::weak_ptr<interpreter::VM> machine = Machine(p, slot);
  std::thread([machine, work = std::move(work)] {
    auto vm = machine.lock();
    if (!vm) return;
    interfaces::Interpretable* I = vm->GetInterpreter();
    while (I != nullptr && I->GetParent()) I = I->GetParent().Get<interfaces::Interpretable>();
    if (I != nullptr) work(*I);
  }).detach();
}

}  // namespace

bool ProgramInputHost::MachineRecording(int slot, char command) {
  switch (command) {
    case 'B':
      Beside(p_, slot, [](interfaces::Interpretable& I) {
        Show(I, "Recording started");
        // The live blocks are taken before the live recorder stops.
        const auto blocks = I.GetLiveBlocks();
        I.StopRecording();
        I.StartRecordingWithBlocks(blocks, false);
      });
      return true;
    case 'F':
    case 'R':
      Beside(p_, slot, [full = command == 'F'](interfaces::Interpretable& I) {
        Show(I, full ? "Recording started (Full CPU State)" : "Recording started");
        I.StopRecording();
        I.RecordToggle(full);
      });
      return true;
    case 'S':
      Beside(p_, slot, [](interfaces::Interpretable& I) {
        Show(I, "Saved Live recording");
        if (Error e = I.WriteBlocks("")) {
          fmt::Printf("%s\n", e.message());
          Show(I, e.message());
        }
      });
      return true;
    case 'W':
      Beside(p_, slot, [](interfaces::Interpretable& I) {
        Show(I, "Live Rewind Enabled");
        I.StopRecording();
        I.StartRecording("", false);
        fmt::Printf("Live Record enabled\n");
      });
      return true;
    case ' ':
      Beside(p_, slot, [](interfaces::Interpretable& I) {
        Show(I, "Recording stopped");
        I.StopRecording();
      });
      return false;  // the synthesiser's recordings stop too
    default:
      return false;
  }
}

bool ProgramInputHost::IsPlayingVideo(int slot) {
  auto* I = Root(p_, slot);
  return I != nullptr && I->IsPlayingVideo();
}

void ProgramInputHost::SetPlayback(int slot, double timeShift, bool backwards) {
  auto* I = Root(p_, slot);
  if (I == nullptr) return;
  if (auto* player = I->GetPlayer()) {
    player->SetTimeShift(timeShift);
    player->SetBackwards(backwards);
  }
}

void ProgramInputHost::BreakIntoVideo(int slot) {
  if (auto* I = Root(p_, slot)) I->BreakIntoVideo();
}

void ProgramInputHost::BackVideo(int slot) {
  if (auto* I = Root(p_, slot)) I->BackVideo();
}

void ProgramInputHost::ForwardVideo(int slot) {
  if (auto* I = Root(p_, slot)) I->ForwardVideo();
}

void ProgramInputHost::StartFlashback(int slot) {
  Beside(p_, slot, [slot](interfaces::Interpretable& I) {
    if (servicebus::HasReceiver(slot, servicebus::PlayerSeek)) {
      servicebus::SendServiceBusMessage(slot, servicebus::PlayerSeek, 5000);
    } else if (I.IsRecordingVideo()) {
      Show(I, "Flashback 5 seconds");
      I.BackstepVideo(5000);
    } else {
      Show(I, "Live rewind not enabled");
    }
  });
}

frame::RecorderState ProgramFrameHost::Recorder(int slot) const {
  frame::RecorderState s;
  auto* I = Root(p_, slot);
  if (I == nullptr) return s;
  if (I->IsPlayingVideo()) {
    if (auto* player = I->GetPlayer()) {
      s.playing = true;
      s.backwards = player->IsBackwards();
      s.paused = player->IsPaused();
    }
  }
  s.recording = I->IsRecordingDiscVideo();
  return s;
}

}  // namespace ambrel::app
