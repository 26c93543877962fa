// What the slot host asks of its neighbours, behind small roles so that the
// host links none of them: the snapshot and presentation code (which build
// on the host's machine construction and so cannot sit below it), and the
// receiver of crash reports (the online service once it exists; a
// recording fake in tests).
//
// The host owns none of these objects; whoever wires the program together
// keeps them alive for the life of the `Producer`.
#pragma once

#include <any>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "utils/error.h"

namespace ambrel::interpreter {
class VM;
}

namespace ambrel::core {

// Freeze snapshots, as the host stores and hands them on: an opaque state
// made by `Load`, restored by `Restore` on the machine's own loop (the
// "vm.freeze.restore" task).
class SnapshotCodec {
 public:
  virtual ~SnapshotCodec() = default;
  virtual Result<std::any> Load(const std::vector<std::uint8_t>& bytes) = 0;
  virtual Result<std::any> LoadFile(const std::string& path) = 0;
  virtual Error Restore(interpreter::VM& vm, const std::any& state) = 0;
  // The slot's snapshot with its memory, as file bytes.
  virtual Result<std::vector<std::uint8_t>> Save(interpreter::VM& vm) = 0;
};

// Presentation states: an opaque state applied to a machine (the
// "vm.presentation.apply" task carries it with the key group, "init").
class PresentationApplier {
 public:
  virtual ~PresentationApplier() = default;
  // The user's default state for the slot, or an empty any when none.
  virtual Result<std::any> LoadDefault(interpreter::VM& vm) = 0;
  // The state kept in a pak container on that path.
  virtual Result<std::any> OpenFromPak(const std::string& pakPath) = 0;
  // The folder the state came from (the working directory it sets).
  virtual std::string Folder(const std::any& state) = 0;
  virtual Error Apply(interpreter::VM& vm, const std::any& state, const std::string& keys) = 0;
};

struct BugAttachment {
  std::string Name;
  std::int64_t Created = 0;
  std::vector<std::uint8_t> Content;
};

struct BugComment {
  std::string User, Content;
  std::int64_t Created = 0;
};

struct BugReport {
  std::string Summary, Body, Creator, Filepath, Filename;
  std::int64_t Created = 0;
  std::vector<BugComment> Comments;
  std::vector<BugAttachment> Attachments;
};

// Receives the report of a machine that crashed; called only when the user
// gave consent (CrashReportConsent).
class CrashReporter {
 public:
  virtual ~CrashReporter() = default;
  virtual Error CreateUpdateBug(const BugReport& report) = 0;
};

// The debugger as the slot host sees it: a restarted slot that the user
// set it to attach to opens its page in the browser.
class DebuggerLink {
 public:
  virtual ~DebuggerLink() = default;
  // The debugger's page on the loopback address with the query attach=n.
  virtual void OpenAttachPage(int attach) = 0;
};

}  // namespace ambrel::core
