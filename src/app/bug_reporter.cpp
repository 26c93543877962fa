#include "app/bug_reporter.h"

#include "api/client.h"
#include "core/host_cells.h"

namespace ambrel::app {

namespace {
filerecord::Time At(std::chrono::system_clock::time_point t) {
  return std::chrono::floor<std::chrono::microseconds>(t);
}
// A time given in seconds since the epoch.
filerecord::Time AtSeconds(std::int64_t s) { return filerecord::Time(std::chrono::seconds(s)); }

std::string CurrentUser() {
  auto c = api::Online().Current();
  return c ? c->Username() : "system";
}

// The tracker's record of a report; `at` turns its kind of time into the
// record's (crash reports carry time points, the FEEDBACK form seconds).
template <class Report, class Convert>
filerecord::BugReport Record(const Report& report, Convert at) {
  filerecord::BugReport r;
  r.Summary = report.Summary;
  r.Body = report.Body;
  r.Creator = report.Creator;
  r.Created = at(report.Created);
  r.Filepath = report.Filepath;
  r.Filename = report.Filename;
  for (const auto& k : report.Comments) r.Comments.push_back({0, k.User, k.Content, at(k.Created)});
  for (const auto& a : report.Attachments) r.Attachments.push_back({0, a.Name, a.Content, at(a.Created)});
  return r;
}
}  // namespace

std::string OnlineBugReporter::Username() { return CurrentUser(); }

Error OnlineBugReporter::CreateUpdateBug(const backend::BugReport& report) {
  if (!core::CrashReportConsent.load()) return Error("no consent to send crash reports");
  auto c = api::Online().Current();
  if (!c) return Error("Not connected");
  return c->CreateUpdateBug(Record(report, At));
}

std::string OnlineFeedback::Username() { return CurrentUser(); }

Error OnlineFeedback::CreateUpdateBug(const core::BugReport& report) {
  auto c = api::Online().Current();
  if (!c) return Error("Feedback not sent: not connected to the online service");
  if (Error e = c->CreateUpdateBug(Record(report, AtSeconds))) return Error("Feedback not sent: " + e.message());
  return {};
}

}  // namespace ambrel::app
