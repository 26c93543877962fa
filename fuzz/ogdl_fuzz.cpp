// OGDL text as the presentation files hold it: parsed, written and parsed
// again (the writer's output must read back as the same graph), and read
// through the presentation state with a key taken from the input's first
// line, so that paths with child indexes are tried too.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "presentation/ogdl.h"
#include "presentation/presentation.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const ambrel::presentation::Graph g = ambrel::presentation::ParseOGDL(text);
  const std::string written = ambrel::presentation::WriteOGDL(g);
  if (!(ambrel::presentation::ParseOGDL(written) == g)) std::abort();

  const std::size_t cut = text.find('\n');
  if (cut == std::string_view::npos) return 0;
  const std::string key(text.substr(0, cut));
  ambrel::presentation::Presentation p;
  p.LoadBytes("s", std::vector<std::uint8_t>(data + cut + 1, data + size));
  (void)p.ReadString("s", key);
  (void)p.ReadInt("s", key);
  p.WriteString("s", key, "1");
  (void)p.GetBytes("s");
  return 0;
}
