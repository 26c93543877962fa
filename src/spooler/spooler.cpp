#include "spooler/spooler.h"

#include "files/stdlog.h"
#include "fmt/format.h"
#include "host/process.h"

namespace ambrel::spooler {

Error CupsSpooler::SpoolPDF(const std::string& path) {
  files::LogLine(fmt::Sprintf("PDFSpooler: attempting to spool output %s", path));
  // The renderer hands over absolute paths only, so `lp` can never take
  // the file name for one of its options.
  if (path.empty() || path[0] != '/') return Error("spool: not an absolute path: " + path);
  auto err = host::RunAndWait("lp", {path}, limit_);
  if (err) files::LogLine("PDFSpooler: " + err.message());
  return err;
}

}  // namespace ambrel::spooler
