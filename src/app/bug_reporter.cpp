#include "app/bug_reporter.h"

#include "api/client.h"
#include "core/host_cells.h"

namespace ambrel::app {

namespace {
filerecord::Time At(std::chrono::system_clock::time_point t) {
  return std::chrono::floor<std::chrono::microseconds>(t);
}
}  // namespace

std::string OnlineBugReporter::Username() {
  auto c = api::Online().Current();
  return c ? c->Username() : "system";
}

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

}  // namespace ambrel::app
