// Crash reports to the online service's bug tracker, sent only while the
// user's consent (CrashReportConsent) is set.
#pragma once

#include "backend/runner.h"

namespace ambrel::app {

class OnlineBugReporter final : public backend::BugReporter {
 public:
  std::string Username() override;
  Error CreateUpdateBug(const backend::BugReport& report) override;
};

}  // namespace ambrel::app
