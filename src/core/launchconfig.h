// What a newly built machine boots: the launch configuration the host
// derives from a slot's boot requests and applies to the machine as a
// short run of tasks on its own inbox.
#pragma once

#include <any>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "utils/error.h"

namespace ambrel::files {
class HeliContainer;
}
namespace ambrel::interpreter {
class VM;
}

namespace ambrel::core {

class Producer;

struct VMLauncherConfig {
  std::string WorkingDir;
  std::vector<std::string> Disks;  // drives 1 and 2, entries may be empty
  std::shared_ptr<files::HeliContainer> Pakfile;
  std::string PakPath;  // the container's path in the file system
  std::string SmartPort;
  std::string RunFile;
  bool DropAfterRun = false;  // RunFile is gone once it has run (the boot program)
  std::string RunCommand;
  std::string Dialect;  // "fp", "int", "logo", "shell"; "!" first: not silently
  bool ResumeCPU = false;
  std::vector<std::vector<std::uint8_t>> VideoFrames;
  bool VideoBackwards = false;
  std::any Freeze;  // a snapshot made by the SnapshotCodec
  std::vector<std::string> Controls;
  bool VideoOff = false;
  std::any Pre;  // a presentation state made by the PresentationApplier
  std::any ZXState;
  bool Forceboot = false;
};

// Applies the configuration to the machine of `slot`: the first task that
// fails ends the run and its error is returned; the presentation state,
// the control programs and VideoOff are carried out in every case.
Error ApplyLaunchConfig(Producer& p, interpreter::VM& vm, VMLauncherConfig cfg);

// Starts the control programs in the slots after the parent's, one slot
// each, as dependants of the parent machine that run unseen and stop with
// it. The first that cannot be started (no slot left after slot 9, or a
// machine that cannot be built) ends the run and its error is returned.
Error StartControlPrograms(Producer& p, interpreter::VM& parent,
                           const std::vector<std::string>& programs);

// A host path as the file system sees it: "/fs/" and the path with
// backslashes turned into slashes and no outer slashes.
std::string FsPath(const std::string& hostPath);

}  // namespace ambrel::core
