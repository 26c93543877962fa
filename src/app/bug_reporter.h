// Reports to the online service's bug tracker: crash reports, sent only
// while the user's consent (CrashReportConsent) is set, and what the user
// writes in FEEDBACK's form, sent when the user saves it.
#pragma once

#include "backend/runner.h"
#include "core/dialect/applesoft/editor_statements.h"

namespace ambrel::app {

class OnlineBugReporter final : public backend::BugReporter {
 public:
  std::string Username() override;
  Error CreateUpdateBug(const backend::BugReport& report) override;
};

class OnlineFeedback final : public applesoft::FeedbackClient {
 public:
  std::string Username() override;
  Error CreateUpdateBug(const core::BugReport& report) override;
};

}  // namespace ambrel::app
