#include "host/diagnostics.h"

#include <gtest/gtest.h>

namespace ambrel::host {
namespace {

TEST(Diagnostics, AnswersOnlyReadsAddressedToItself) {
  DiagnosticsSource src = [] {
    DiagnosticsFrame f;
    f.Frames = 120;
    f.Lag = 9;
    f.SkipCount = 2;
    f.Histogram[3] = 5;
    return f;
  };
  struct Case {
    const char *method, *target, *host;
    int status;
  };
  for (Case c : {Case{"GET", "/debug/pprof/", "127.0.0.1:6060", 200},
                 Case{"GET", "/", "localhost:6060", 200}, Case{"HEAD", "/", "localhost:6060", 200},
                 Case{"GET", "/", "evil.example:6060", 421}, Case{"GET", "/", "", 421},
                 Case{"GET", "/", "127.0.0.1:6061", 421},
                 Case{"POST", "/", "127.0.0.1:6060", 405},
                 Case{"GET", "/debug/pprof/cmdline", "127.0.0.1:6060", 404}})
    EXPECT_EQ(AnswerDiagnostics(c.method, c.target, c.host, src, 6060).Status, c.status)
        << c.method << " " << c.target << " " << c.host;
  std::string body = AnswerDiagnostics("GET", "/", "127.0.0.1:6060", src, 6060).Body;
  for (const char* line : {"frames 120\n", "lag 9\n", "skip 2\n", "frame_time <33ms 5\n",
                           "frame_time >=250ms 0\n"})
    EXPECT_NE(body.find(line), std::string::npos) << line << body;
  EXPECT_EQ(body.rfind("threads ", 0), 0u);
}

}  // namespace
}  // namespace ambrel::host
