// The debug client's life and its commands; dialling is client_connect.cpp's.
#include "debugger/client/client.h"

#include "core/settings/settings.h"
#include "debugger/client/client_impl.h"
#include "debugger/client/frames.h"

#include <boost/beast/websocket.hpp>

#include <thread>

namespace ambrel::debugclient {

DebugClient::DebugClient(std::string host, std::string port, std::string path, int slot,
                         std::chrono::milliseconds timeout)
    : impl_(std::make_unique<Impl>()),
      host_(std::move(host)),
      port_(std::move(port)),
      path_(std::move(path)),
      slot_(slot),
      timeout_(timeout) {}

DebugClient::~DebugClient() { impl_->Stop(); }

bool DebugClient::Connected() const { return impl_->connected.load(); }

Error DebugClient::SendCommand(const std::string& type, const std::vector<std::string>& args) {
  return impl_->Write(CommandFrame(type, args), timeout_);
}

void DebugClient::Close() { impl_->Stop(); }

Error DebugClient::Disconnect(std::chrono::milliseconds detachWait) {
  Impl& m = *impl_;
  if (!m.connected.load()) {
    m.Stop();
    return {};
  }
  (void)SendCommand("detach", {});
  std::this_thread::sleep_for(detachWait);
  m.Stop();
  // The debug slot is ours to clear only while it still names our slot.
  if (settings::DebuggerAttachedSlot.load() == slot_ + 1) settings::DebuggerAttachedSlot.store(-1);
  return {};
}

}  // namespace ambrel::debugclient
