// Logo-routines: command lists run in the background on tasks of their
// own, each with a private dialect and driver that share the slot's
// procedures, globals, registry and channels; the registry and its stop,
// kill and wait operations; the channels between routines.
#include <pthread.h>

#include "core/dialect/logo/dialect_logo.h"
#include "core/dialect/logo/driver.h"
#include "core/hardware/apple2helpers/layers.h"
#include "core/interfaces/role_set.h"
#include "fmt/console.h"

namespace ambrel::logo {

namespace {

std::atomic<std::uint64_t> coroutineCounter{1};

// The thread a routine runs on: the body and the group's end signal.
struct Launch {
  std::function<void(std::stop_token)> body;
  std::stop_token stop;
  std::function<void()> done;
};

void* RunLaunch(void* arg) {
  std::unique_ptr<Launch> l(static_cast<Launch*>(arg));
  l->body(l->stop);
  l->body = nullptr;  // everything the body held goes before the end signal
  auto done = std::move(l->done);
  l.reset();
  done();
  return nullptr;
}

thread_local const RoutineGroup* currentGroup = nullptr;

}  // namespace

std::string NextCoroutineId() { return std::to_string(++coroutineCounter); }
void ResetCoroutineIdsForTest() { coroutineCounter = 1; }

std::string String(LogoCoroutineState s) {
  switch (s) {
    case LogoCoroutineState::kCreated: return "created";
    case LogoCoroutineState::kRunning: return "running";
    case LogoCoroutineState::kPaused: return "paused";
    case LogoCoroutineState::kStopping: return "stopping";
    case LogoCoroutineState::kStopped: return "stopped";
    case LogoCoroutineState::kError: return "error";
  }
  return "unknown";
}

// --- The group.

bool RoutineGroup::Start(std::function<void(std::stop_token)> body) {
  auto shared = shared_;
  auto* l = new Launch;
  l->stop = stop_.get_token();
  l->body = [this, body = std::move(body)](std::stop_token st) {
    currentGroup = this;
    body(st);
    currentGroup = nullptr;
  };
  l->done = [shared] {
    std::lock_guard lock(shared->m);
    shared->done = true;
    shared->cv.notify_all();
  };
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, 8u << 20);
  pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
  pthread_t th;
  const int rc = pthread_create(&th, &attr, RunLaunch, l);
  pthread_attr_destroy(&attr);
  if (rc != 0) {
    delete l;
    std::lock_guard lock(shared->m);
    shared->done = true;
    return false;
  }
  return true;
}

void RoutineGroup::Kill(const std::string& reason) {
  {
    std::lock_guard lock(reasonM_);
    if (reason_.empty()) reason_ = reason;
  }
  stop_.request_stop();
}

std::string RoutineGroup::Reason() const {
  std::lock_guard lock(reasonM_);
  return reason_;
}

void RoutineGroup::Wait() {
  if (IsCurrent()) return;
  std::unique_lock lock(shared_->m);
  // A routine that is itself being stopped gives up waiting, so two
  // routines that stop each other do not wait for each other.
  while (!shared_->done) {
    if (currentGroup && currentGroup->Dying()) return;
    shared_->cv.wait_for(lock, std::chrono::milliseconds(5));
  }
}

bool RoutineGroup::IsCurrent() const { return currentGroup == this; }

// --- Channels.

void Channels::Make(const std::string& name) {
  std::lock_guard lock(m_);
  q_.try_emplace(name);
}

Error Channels::Transmit(const std::string& name, types::TokenPtr value,
                         const Cancelled& cancelled) {
  std::unique_lock lock(m_);
  auto it = q_.find(name);
  if (it == q_.end()) return Error("channel " + name + " does not exist");
  // A wait ends when the task must stop: a routine being killed, a slot
  // being restarted or the break key would otherwise never be served.
  while (it->second.size() >= kCapacity) {
    if (cancelled && cancelled()) return Error("interrupted");
    cv_.wait_for(lock, std::chrono::milliseconds(10));
  }
  it->second.push_back(std::move(value));
  cv_.notify_all();
  return {};
}

Result<types::TokenPtr> Channels::Receive(const std::string& name, const Cancelled& cancelled) {
  std::unique_lock lock(m_);
  auto it = q_.find(name);
  if (it == q_.end()) return Error("channel " + name + " does not exist");
  while (it->second.empty()) {
    if (cancelled && cancelled()) return Error("interrupted");
    cv_.wait_for(lock, std::chrono::milliseconds(10));
  }
  types::TokenPtr v = std::move(it->second.front());
  it->second.pop_front();
  cv_.notify_all();
  return v;
}

// --- The routine.

Error LogoCoroutine::Err() const {
  std::lock_guard lock(errM_);
  return err_;
}

bool LogoCoroutine::IsRunning() const {
  const auto s = State();
  return s == LogoCoroutineState::kRunning || s == LogoCoroutineState::kPaused;
}

Error LogoCoroutine::Start(const types::TokenList& command) {
  if (State() != LogoCoroutineState::kCreated) return Error("cannot start logoroutine");
  Command = command.Copy();
  auto self = shared_from_this();
  {
    std::lock_guard lock(registry->crt);
    registry->tasks[CoroutineID] = self;
  }
  if (!t.Start([self](std::stop_token st) {
        (void)self->Run(st);
        self->EndTask();
      })) {
    SetState(LogoCoroutineState::kStopped);
    Deregister();
    EndTask();
    return Error("cannot start logoroutine");
  }
  return {};
}

void LogoCoroutine::EndTask() {
  std::shared_ptr<LogoCoroutine> gone;  // dropped outside the lock
  std::lock_guard lock(registry->crt);
  auto it = registry->tasks.find(CoroutineID);
  if (it == registry->tasks.end()) return;
  gone = std::move(it->second);
  registry->tasks.erase(it);
}

Error LogoCoroutine::Run(std::stop_token) {
  // A routine stopped before its task got going does not start at all.
  if (!BeginRunning() || t.Dying()) {
    SetState(LogoCoroutineState::kStopped);
    Deregister();
    return {};
  }
  const int depth = driver->Stack.Size();
  driver->ReresolveSymbols(*dialect->Lexer);
  auto fail = [this](const Error& e, bool log) {
    SetState(LogoCoroutineState::kError);
    {
      std::lock_guard lock(errM_);
      err_ = e;
    }
    if (log) fmt::Printf("Error executing coroutine: %v\n", e);
    if (driver->ent) {
      std::lock_guard lock(*driver->OutputLock);
      apple2helpers::OSDShow(driver->ent, "Error: " + e.message() + " (in " + CoroutineID + ")");
    }
    (void)Purge();
    return e;
  };
  if (Error e = driver->CreateCoroutineScope(Command, CoroutineID)) return fail(e, false);
  LogoValue r = driver->ExecTillStackLevelReachedWithTomb(depth, &t);
  // A statement cut short because the routine is being killed is no failure.
  if (r.error && !t.Dying()) return fail(r.error, true);
  SetState(LogoCoroutineState::kStopped);
  {
    std::lock_guard lock(errM_);
    err_ = Error();
  }
  (void)Purge();
  return {};
}

Error LogoCoroutine::Purge() {
  const auto s = State();
  if (s == LogoCoroutineState::kCreated || s == LogoCoroutineState::kStopped ||
      s == LogoCoroutineState::kError) {
    Deregister();
    return {};
  }
  return Error("coroutine not stopped");
}

void LogoCoroutine::Stop() {
  const auto s = State();
  if (s != LogoCoroutineState::kCreated && s != LogoCoroutineState::kStopped &&
      s != LogoCoroutineState::kError) {
    fmt::Printf("Killing coroutine with id %s\n", CoroutineID);
  }
  // Asked of every routine, also one whose task has not begun yet: it would
  // otherwise start running after this stop and never end.
  t.Kill("stopped");
  SetState(LogoCoroutineState::kStopped);
  Deregister();
}

void LogoCoroutine::Deregister() {
  std::shared_ptr<LogoCoroutine> gone;  // dropped outside the lock
  std::lock_guard lock(registry->crt);
  auto it = registry->m.find(CoroutineID);
  if (it == registry->m.end()) return;
  gone = std::move(it->second);
  registry->m.erase(it);
}

// --- The driver's side.

Result<std::string> LogoDriver::SpawnCoroutine(const types::TokenList* command) {
  if (!command) return Error("loGO routine needs a list");
  {
    std::lock_guard lock(Coroutines->crt);
    if (static_cast<int>(Coroutines->m.size()) >= kMaxRoutines)
      return Error("cannot start logoroutine");
  }
  auto c = std::make_shared<LogoCoroutine>();
  c->parent = this;
  c->registry = Coroutines;
  c->CoroutineID = NextCoroutineId();
  c->dialect = NewDialectLogo();
  c->driver = c->dialect->Driver.get();
  c->driver->Inherit(*this);
  c->driver->Group = &c->t;
  RegisterCoroutine(c);
  if (Error e = c->Start(*command)) return e;
  return c->CoroutineID;
}

void LogoDriver::RegisterCoroutine(const std::shared_ptr<LogoCoroutine>& c) {
  std::lock_guard lock(Coroutines->crt);
  Coroutines->m[c->CoroutineID] = c;
}

void LogoDriver::DeregisterCoroutine(const std::string& id) {
  std::shared_ptr<LogoCoroutine> gone;  // dropped outside the lock
  std::lock_guard lock(Coroutines->crt);
  auto it = Coroutines->m.find(id);
  if (it == Coroutines->m.end()) return;
  gone = std::move(it->second);
  Coroutines->m.erase(it);
}

std::pair<std::shared_ptr<LogoCoroutine>, bool> LogoDriver::GetCoroutine(const std::string& id) {
  std::lock_guard lock(Coroutines->crt);
  auto it = Coroutines->m.find(id);
  if (it == Coroutines->m.end()) return {nullptr, false};
  return {it->second, true};
}

Error LogoDriver::KillCoroutine(const std::string& id) {
  auto [c, found] = GetCoroutine(id);
  if (!found) return Error("no logoroutine with id " + id);
  c->Stop();
  return {};
}

Error LogoDriver::KillAllCoroutines() {
  // In rounds until no other task is left: a routine being stopped may
  // still start another before it sees the stop. Both lists are read under
  // one lock, so every task waited for is listed (and stopped here) or was
  // stopped or ended before.
  while (true) {
    std::vector<std::shared_ptr<LogoCoroutine>> listed, running;
    {
      std::lock_guard lock(Coroutines->crt);
      for (const auto& [id, c] : Coroutines->m) listed.push_back(c);
      for (const auto& [id, c] : Coroutines->tasks) {
        if (!c->t.IsCurrent()) running.push_back(c);
      }
    }
    for (const auto& c : listed) c->Stop();
    if (running.empty()) return {};
    for (const auto& c : running) c->t.Wait();
    // A routine that stops the others stops itself too: its waits give up
    // at once, and it leaves the rest to its slot's teardown.
    if (Group && Group->Dying()) return {};
  }
}

Error LogoDriver::WaitAllCoroutines() {
  while (true) {
    {
      std::lock_guard lock(Coroutines->crt);
      if (Coroutines->m.empty()) return {};
    }
    if (HasCBreak() || HasReboot() || (Group && Group->Dying())) return {};
    Clock->Sleep(std::chrono::milliseconds(5));
  }
}

}  // namespace ambrel::logo
