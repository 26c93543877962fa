// The interpreter's remote operations: the link is made through the
// registered `SlotRemote` maker and held by the innermost interpreter.
#include "core/interpreter/remote.h"

#include <charconv>

#include "core/hardware/apple2helpers/layers.h"
#include "core/interpreter/interpreter.h"
#include "core/interpreter/runtime_cells.h"
#include "fmt/console.h"

namespace ambrel::interpreter {
namespace {

Guarded<SlotRemoteMaker>& RemoteMaker() {
  static Guarded<SlotRemoteMaker> m;
  return m;
}

}  // namespace

void RegisterSlotRemote(SlotRemoteMaker maker) { RemoteMaker().Set(std::move(maker)); }

std::unique_ptr<SlotRemote> MakeSlotRemote(const interfaces::SnapshotWithText& owner) {
  auto m = RemoteMaker().Get();
  return m ? m(owner) : nullptr;
}

// Works on the innermost interpreter. The new link stays local until it has connected, so a
// failure is printed and returned with nothing installed.
Error Interpreter::ConnectRemote(const std::string& host, const std::string& service,
                                 const std::string& remoteIndex) {
  if (Interpreter* c = ChildImpl()) return c->ConnectRemote(host, service, remoteIndex);
  // The old link ends before the index is even parsed, so a failed call leaves the slot with no
  // link.
  EndRemote();
  int index = 0;
  const char* end = remoteIndex.data() + remoteIndex.size();
  auto [at, ec] = std::from_chars(remoteIndex.data(), end, index);
  Error failure;
  std::unique_ptr<SlotRemote> link;
  // The whole text must be a number: "3x" parses as 3 but stops at the x, and an empty text gives
  // an error code.
  if (ec != std::errc() || at != end) {
    failure = Error("Remote slot number \"" + remoteIndex + "\" is not a number");
  } else if (link = MakeSlotRemote(*this); link == nullptr) {
    failure = Error("Remote slots are not available");
  } else {
    // Dialling runs without remoteMu_, so IsRemote and SendRemote are not held up meanwhile.
    failure = link->Connect(host, service, index);
  }
  if (failure) {
    PutStr(failure.message() + "\r\n");
    return failure;
  }
  std::lock_guard l(remoteMu_);
  remote_ = std::move(link);
  remoteAttached_.store(true, std::memory_order_release);
  return Error();
}

void Interpreter::EndRemote() {
  if (Interpreter* c = ChildImpl()) return c->EndRemote();
  std::shared_ptr<SlotRemote> link;
  {
    std::lock_guard l(remoteMu_);
    // Moved out under the lock and ended outside it, because End() joins a task and would block
    // every other user of the lock.
    link = std::move(remote_);
    remoteAttached_.store(false, std::memory_order_release);
  }
  // ConnectRemote always comes through here; without a link the slot's state and text mode stay
  // untouched.
  if (!link) return;
  link->End();
  SetState(EntityState::kStopped);
  try {
    apple2helpers::TEXT40(*this);
  } catch (const Failure& f) {
    fmt::Printf("slot %d: %s\n", GetMemIndex(), f.what());
  }
}

bool Interpreter::IsRemote() {
  // Asked before every statement: the flag spares the lock while no link
  // is held.
  if (!remoteAttached_.load(std::memory_order_acquire)) return false;
  // The flag may have changed since it was read, so the pointer is tested again under the lock.
  std::lock_guard l(remoteMu_);
  return remote_ != nullptr && remote_->IsConnected();
}

void Interpreter::SendRemote(std::uint8_t kind, const std::string& text) {
  std::shared_ptr<SlotRemote> link;
  {
    std::lock_guard l(remoteMu_);
    // The shared copy keeps the link alive through Send even if EndRemote drops it at the same
    // time.
    link = remote_;
  }
  if (!link) return;
  // The kind byte comes first, then the text: the command "RUN" goes out as S, R, U, N and a
  // carriage return.
  std::vector<std::uint8_t> m{kind};
  m.insert(m.end(), text.begin(), text.end());
  link->Send(std::move(m));
}

void Interpreter::SendRemoteCommand(const std::string& command) { SendRemote('S', command + "\r"); }
void Interpreter::SendRemoteText(const std::string& text) { SendRemote('Q', text); }
void Interpreter::TransferRemoteControl(const std::string& user) { SendRemote('M', user); }
void Interpreter::SetControlProfile(const std::string& user, const std::string& device) {
  SendRemote('O', user + ":" + device);
}

}  // namespace ambrel::interpreter
