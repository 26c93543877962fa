// The print spooler: hands a written PDF file to the system print queue.
// `Spooler` is the role the page renderer holds; `CupsSpooler` runs the
// system's `lp` with the file's path as its only argument, no shell in
// between, and gives it a time limit so that a hung print queue cannot
// stop the printer that called it for ever. Called on the printer's task,
// which waits for it.
#pragma once

#include <chrono>
#include <string>

#include "utils/error.h"

namespace ambrel::spooler {

class Spooler {
 public:
  virtual ~Spooler() = default;
  virtual Error SpoolPDF(const std::string& path) = 0;
};

class CupsSpooler final : public Spooler {
 public:
  static constexpr std::chrono::seconds kDefaultLimit{30};
  explicit CupsSpooler(std::chrono::milliseconds limit = kDefaultLimit) : limit_(limit) {}
  // Logs the hand-over and runs "lp <path>"; `lp`'s error, if any.
  Error SpoolPDF(const std::string& path) override;

 private:
  std::chrono::milliseconds limit_;
};

}  // namespace ambrel::spooler
