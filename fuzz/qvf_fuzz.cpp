// Turtle pictures (.qvf) as LOADPIC reads them: xz-packed JSON, read into a
// copy of the turtle. Input that does not start as xz is the JSON itself.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/types/turtle.h"
#include "core/types/vectors.h"
#include "utils/compress.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace ambrel;
  static const std::uint8_t kXZ[6] = {0xFD, '7', 'z', 'X', 'Z', 0x00};
  std::string text(reinterpret_cast<const char*>(data), size);
  if (size >= 6 && std::memcmp(data, kXZ, 6) == 0) {
    // The same bound LOADPIC takes.
    const utils::Expanded x = utils::UnXZBytesLimited(std::vector<std::uint8_t>(data, data + size), 16u << 20);
    if (x.truncated || !x.complete) return 0;
    text.assign(x.bytes.begin(), x.bytes.end());
  }
  // A picture reads into a copy of a slot's turtle, over its drawing.
  static types::VectorBuffer vb(0, 0x10000, std::make_shared<types::WordVector>(0x10000));
  types::Turtle t(&vb);
  if (!t.FromJSON(text)) (void)t.ToJSON();
  return 0;
}
