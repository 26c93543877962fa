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
#include "core/interfaces/role_set.h"
#include "core/interpreter/vm.h"
#include "core/producer.h"
#include "fmt/console.h"

namespace ambrel::app {
namespace {

std::shared_ptr<interpreter::VM> Machine(const WindowParts& p, int slot) {
  core::Producer* prod = p.Producer();
  return prod != nullptr ? prod->Machine(slot) : nullptr;
}

// What a recorder command uses: the recorders, and the display and slot
// number its messages go to.
using RecorderRoles =
    interfaces::RoleSet<interfaces::ProcessorHost, interfaces::SlotDisplay, interfaces::RecordingControl>;

// The outermost interpreter above the machine's current one; held, it
// keeps the machine alive.
interfaces::SlotRoles Root(const std::shared_ptr<interpreter::VM>& vm) {
  interfaces::SlotRoles I = interpreter::HeldRoles(vm);
  while (auto* wiring = I.Get<interfaces::SlotWiring>()) {
    interfaces::SlotRoles parent = wiring->GetParent();
    if (!parent) break;
    I = std::move(parent).KeptBy(I);
  }
  return I;
}

// The slot's root interpreter, whose recorders the commands use, or none.
interfaces::SlotRoles RootRecorder(const WindowParts& p, int slot) {
  auto vm = Machine(p, slot);
  return vm ? Root(vm) : nullptr;
}

void Show(const interfaces::Display& d, const std::string& text) {
  try {
    apple2helpers::OSDShow(d, text);
  } catch (const Failure& f) {
    fmt::Printf("slot %d: %s\n", d.As<interfaces::ProcessorHost>().GetMemIndex(), f.what());
  }
}

// Runs work beside the main thread on the slot's root interpreter, while
// the machine lasts.
void Beside(const WindowParts& p, int slot, std::function<void(const RecorderRoles&)> work) {
  std::weak_ptr<interpreter::VM> machine = Machine(p, slot);
  std::thread([machine, work = std::move(work)] {
    auto vm = machine.lock();
    if (!vm) return;
    if (const auto I = Root(vm).Take<RecorderRoles>()) work(*I);
  }).detach();
}

}  // namespace

bool ProgramInputHost::MachineRecording(int slot, char command) {
  switch (command) {
    case 'B':
      Beside(p_, slot, [](const RecorderRoles& I) {
        Show(I, "Recording started");
        // The live blocks are taken before the live recorder stops.
        auto& rec = I.As<interfaces::RecordingControl>();
        const auto blocks = rec.GetLiveBlocks();
        rec.StopRecording();
        rec.StartRecordingWithBlocks(blocks, false);
      });
      return true;
    case 'F':
    case 'R':
      Beside(p_, slot, [full = command == 'F'](const RecorderRoles& I) {
        Show(I, full ? "Recording started (Full CPU State)" : "Recording started");
        I.As<interfaces::RecordingControl>().StopRecording();
        I.As<interfaces::RecordingControl>().RecordToggle(full);
      });
      return true;
    case 'S':
      Beside(p_, slot, [](const RecorderRoles& I) {
        Show(I, "Saved Live recording");
        if (Error e = I.As<interfaces::RecordingControl>().WriteBlocks("")) {
          fmt::Printf("%s\n", e.message());
          Show(I, e.message());
        }
      });
      return true;
    case 'W':
      Beside(p_, slot, [](const RecorderRoles& I) {
        Show(I, "Live Rewind Enabled");
        I.As<interfaces::RecordingControl>().StopRecording();
        I.As<interfaces::RecordingControl>().StartRecording("", false);
        fmt::Printf("Live Record enabled\n");
      });
      return true;
    case ' ':
      Beside(p_, slot, [](const RecorderRoles& I) {
        Show(I, "Recording stopped");
        I.As<interfaces::RecordingControl>().StopRecording();
      });
      return false;  // the synthesiser's recordings stop too
    default:
      return false;
  }
}

bool ProgramInputHost::IsPlayingVideo(int slot) {
  const interfaces::SlotRoles root = RootRecorder(p_, slot);
  auto* rec = root.Get<interfaces::RecordingControl>();
  return rec != nullptr && rec->IsPlayingVideo();
}

void ProgramInputHost::SetPlayback(int slot, double timeShift, bool backwards) {
  const interfaces::SlotRoles root = RootRecorder(p_, slot);
  auto* rec = root.Get<interfaces::RecordingControl>();
  if (rec == nullptr) return;
  if (auto* player = rec->GetPlayer()) {
    player->SetTimeShift(timeShift);
    player->SetBackwards(backwards);
  }
}

void ProgramInputHost::BreakIntoVideo(int slot) {
  const interfaces::SlotRoles root = RootRecorder(p_, slot);
  if (auto* rec = root.Get<interfaces::RecordingControl>()) rec->BreakIntoVideo();
}

void ProgramInputHost::BackVideo(int slot) {
  const interfaces::SlotRoles root = RootRecorder(p_, slot);
  if (auto* rec = root.Get<interfaces::RecordingControl>()) rec->BackVideo();
}

void ProgramInputHost::ForwardVideo(int slot) {
  const interfaces::SlotRoles root = RootRecorder(p_, slot);
  if (auto* rec = root.Get<interfaces::RecordingControl>()) rec->ForwardVideo();
}

void ProgramInputHost::StartFlashback(int slot) {
  Beside(p_, slot, [slot](const RecorderRoles& I) {
    auto& rec = I.As<interfaces::RecordingControl>();
    if (servicebus::HasReceiver(slot, servicebus::PlayerSeek)) {
      servicebus::SendServiceBusMessage(slot, servicebus::PlayerSeek, 5000);
    } else if (rec.IsRecordingVideo()) {
      Show(I, "Flashback 5 seconds");
      rec.BackstepVideo(5000);
    } else {
      Show(I, "Live rewind not enabled");
    }
  });
}

frame::RecorderState ProgramFrameHost::Recorder(int slot) const {
  frame::RecorderState s;
  const interfaces::SlotRoles root = RootRecorder(p_, slot);
  auto* rec = root.Get<interfaces::RecordingControl>();
  if (rec == nullptr) return s;
  if (rec->IsPlayingVideo()) {
    if (auto* player = rec->GetPlayer()) {
      s.playing = true;
      s.backwards = player->IsBackwards();
      s.paused = player->IsPaused();
    }
  }
  s.recording = rec->IsRecordingDiscVideo();
  return s;
}

}  // namespace ambrel::app
