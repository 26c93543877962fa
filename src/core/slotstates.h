// The host's snapshot and presentation roles carried out by the freeze
// snapshots and the presentation states. States travel through the host
// as shared pointers inside std::any: freeze::FreezeState and
// presentation::Presentation.
#pragma once

#include "core/slotservices.h"

namespace ambrel::core {

class SlotStates final : public SnapshotCodec, public PresentationApplier {
 public:
  Result<std::any> Load(const std::vector<std::uint8_t>& bytes) override;
  Result<std::any> LoadFile(const std::string& path) override;
  Error Restore(interpreter::VM& vm, const std::any& state) override;
  Result<std::vector<std::uint8_t>> Save(interpreter::VM& vm) override;

  Result<std::any> LoadDefault(interpreter::VM& vm) override;
  Result<std::any> OpenFromPak(const std::string& pakPath) override;
  std::string Folder(const std::any& state) override;
  Error Apply(interpreter::VM& vm, const std::any& state, const std::string& keys) override;
};

}  // namespace ambrel::core
