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
}  // namespace

std::string OnlineBugReporter::Username() { return CurrentUser(); }

Error OnlineBugReporter::CreateUpdateBug(const backend::BugReport& report) {
  if (!core::CrashReportConsent.load()) return Error("no consent to send crash reports");
  auto c = api::Online().Current();
  if (!c) return Error("Not connected");
  filerecord::BugReport r;
  r.Summary = report.Summary;
  r.Body = report.Body;
  r.Creator = report.Creator;
  r.Created = At(report.Created);
  r.Filepath = report.Filepath;
  r.Filename = report.Filename;
  for (const auto& k : report.Comments) r.Comments.push_back({0, k.User, k.Content, At(k.Created)});
  for (const auto& a : report.Attachments) r.Attachments.push_back({0, a.Name, a.Content, At(a.Created)});
  return c->CreateUpdateBug(r);
}

std::string OnlineFeedback::Username() { return CurrentUser(); }

Error OnlineFeedback::CreateUpdateBug(const core::BugReport& report) {
  auto c = api::Online().Current();
  if (!c) return Error("Feedback not sent: not connected to the online service");
  filerecord::BugReport r;
  r.Summary = report.Summary;
  r.Body = report.Body;
  r.Creator = report.Creator;
  r.Created = AtSeconds(report.Created);
  r.Filepath = report.Filepath;
  r.Filename = report.Filename;
  for (const auto& k : report.Comments) r.Comments.push_back({0, k.User, k.Content, AtSeconds(k.Created)});
  for (const auto& a : report.Attachments) r.Attachments.push_back({0, a.Name, a.Content, AtSeconds(a.Created)});
  if (Error e = c->CreateUpdateBug(r)) return Error("Feedback not sent: " + e.message());
  return {};
}

}  // namespace ambrel::app
