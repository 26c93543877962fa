/*
 * Turns a bundle into its wire line and back. Only writing checks the ID's length and adds the CR
 * LF; reading expects the line ending stripped and takes the first three bytes as the ID, whatever
 * they are.
 */
#include "tethra/bundle.h"

#include "encoding/ffpak/ffpak.h"

namespace ambrel::tethra {

Result<Bytes> TethraBundle::MarshalBinary() const {
  if (ID.size() != 3)
    return Error("TethraBundle: ID field must be a 3 character string got: " + ID);
  Bytes out(ID.begin(), ID.end());
  out.push_back(Binary ? 0x23 : 0x20);
  if (Binary)
    ffpak::FFPackTo(Payload, out);
  else
    out.insert(out.end(), Payload.begin(), Payload.end());
  out.push_back(0x0D);
  out.push_back(0x0A);
  return out;
}

Error TethraBundle::UnmarshalBinary(std::span<const std::uint8_t> line) {
  // "FOO bar" gives ID "FOO" and payload "bar"; four bytes are enough, with an empty payload. A
  // shorter line fails before any field changes.
  if (line.size() < 4) return Error("TethraBundle: not enough data to unpack");
  ID.assign(line.begin(), line.begin() + 3);
  Binary = line[3] == 0x23;
  auto rest = line.subspan(4);
  // The payload's room is kept: a reader reusing one bundle allocates once.
  Payload.clear();
  if (Binary)
    ffpak::FFUnpackTo(rest, Payload);
  else
    Payload.assign(rest.begin(), rest.end());
  return Error();
}

TethraBundle MakeBundle(std::string id, std::string_view payload, bool binary) {
  TethraBundle b;
  b.ID = std::move(id);
  b.Payload.assign(payload.begin(), payload.end());
  b.Binary = binary;
  return b;
}

}  // namespace ambrel::tethra
