// Package files (.t4p) as PACKAGE reads them from the work folder: the
// header, then the entries to the end; a package that reads is written out
// and read back.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "files/package.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  ambrel::files::Package p;
  if (p.UnmarshalBinary(ambrel::files::PackageBytes(data, data + size))) return 0;
  auto bytes = p.MarshalBinary();
  if (!bytes) return 0;
  ambrel::files::Package again;
  if (again.UnmarshalBinary(*bytes) || !(again == p)) std::abort();
  return 0;
}
