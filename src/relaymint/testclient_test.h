// A relay client for tests: dials the port on 127.0.0.1, sends its hello
// and reads lines.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "tethra/line_buffer.h"
#include "tethra/line_io.h"

namespace ambrel::relaymint {

struct TestClient {
  using Bytes = std::vector<std::uint8_t>;

  TestClient(int port, std::string_view name) {
    auto c = tethra::Dial("127.0.0.1", ":" + std::to_string(port), std::chrono::seconds(5));
    EXPECT_TRUE(c.ok());
    conn = *c;
    Bytes hello{'F'};
    hello.insert(hello.end(), name.begin(), name.end());
    Send(hello);
  }
  void Send(Bytes line) {
    line.insert(line.end(), {0x0D, 0x0A});
    EXPECT_FALSE(conn->Write(line, std::chrono::seconds(5)).error);
  }
  // The next line, "!" when the connection ended, "?" when none came.
  Bytes Line() {
    for (int i = 0; i < 200; ++i) {
      auto r = tethra::ReadLineWithTimeout(*conn, {}, buf);
      if (r.line) return *r.line;
      if (r.error) return Bytes{'!'};
    }
    return Bytes{'?'};
  }
  std::shared_ptr<tethra::Conn> conn;
  tethra::LineBuffer buf;
};

}  // namespace ambrel::relaymint
