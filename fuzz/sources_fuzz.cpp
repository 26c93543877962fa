// Program files in their text form as -launch, a drop and LOAD read them:
// the lines entered one by one into the slot's language, as if typed. The
// first byte picks the language: 0 Applesoft, 1 Logo, 2 the shell,
// 3 Integer BASIC. The lines reach the loader through the feed buffer
// ("!"), the rest of the path being the same.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "core/dialect/applesoft/applesoft_slot_driver_test.h"
#include "core/dialect/applesoft/registration.h"
#include "core/dialect/applesoft/statement_support.h"
#include "core/dialect/logo/registration.h"
#include "core/dialect/shell/dialect_shell.h"
#include "core/interfaces/role_set.h"

namespace {

using namespace ambrel;

constexpr int kSlot = 3;

interpreter::VM& Slot() {
  static memory::MemoryMap mm;
  static std::unique_ptr<interpreter::VM> vm = [] {
    applesoft::RegisterApplesoft();
    logo::RegisterLogo();
    shell::RegisterShell();
    return applesoft::testing::MakeApplesoftSlot(mm, kSlot);
  }();
  return *vm;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const char* const kDialects[] = {"fp", "logo", "shell", "int"};
  if (size == 0) return 0;
  auto& e = Slot().Root();
  const char* dialect = kDialects[data[0] % 4];
  if (e.Bootstrap(dialect, true)) return 0;
  e.SetFeedBuffer(std::string(reinterpret_cast<const char*>(data) + 1, size - 1));
  (void)applesoft::LoadProgramFile(interfaces::Caller(e), "!");
  return 0;
}
