// A presentation state: the named sections ("boot", "video", "palette",
// "control", "camera", "audio", "input", "hardware") of how a slot looks,
// sounds and behaves, each an OGDL graph whose keys sit under the root
// node "init" ("init.video.font"), stored one ".cfg" file per section.
//
// This is the part the file system needs: loading and writing a section's
// text and reading and writing single keys. Applying a state to a slot
// belongs to the VM host. A state is owned by one holder and is not shared
// between tasks.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "core/types/videocolor.h"
#include "core/types/videopalette.h"
#include "presentation/ogdl.h"
#include "utils/error.h"

namespace ambrel::presentation {

class Presentation {
 public:
  Presentation() = default;
  explicit Presentation(std::string filepath) : Filepath(std::move(filepath)) {}

  std::string Filepath;
  std::map<std::string, Graph> G;

  // Parses the section's file text, replacing the section.
  void LoadBytes(const std::string& section, const std::vector<std::uint8_t>& bytes);
  // The section as OGDL text ("init\n" for a section that is absent).
  std::vector<std::uint8_t> GetBytes(const std::string& section) const;

  // Keys are dotted paths from the root ("init.startfile"). A read of a
  // section that does not exist creates it empty.
  Result<std::string> ReadString(const std::string& section, const std::string& key);
  Result<std::int64_t> ReadInt(const std::string& section, const std::string& key);
  Result<double> ReadFloat(const std::string& section, const std::string& key);
  void WriteString(const std::string& section, const std::string& key, const std::string& value);
  void WriteInt(const std::string& section, const std::string& key, std::int64_t value);
  // Floats in their shortest decimal form.
  void WriteFloat(const std::string& section, const std::string& key, double value);

  // Three floats at key[0], key[1], key[2].
  Result<std::array<double, 3>> ReadVec3(const std::string& section, const std::string& key);
  void WriteVec3(const std::string& section, const std::string& key, const std::array<double, 3>& v);
  // key.rgba[0..3], key.offset, key.depth; each value is cut to its byte.
  Result<types::VideoColor> ReadVideoColor(const std::string& section, const std::string& key);
  void WriteVideoColor(const std::string& section, const std::string& key, const types::VideoColor& c);
  // key.size colours key.color0 ... read over `p`: the palette grows to the
  // size and never shrinks; colours that do not read keep their value. A
  // missing size, or one outside 0..256, fails and changes nothing.
  Error ReadVideoPalette(const std::string& section, const std::string& key, types::VideoPalette& p);
  void WriteVideoPalette(const std::string& section, const std::string& key, const types::VideoPalette& p);

  bool operator==(const Presentation&) const = default;

 private:
  Graph& Section(const std::string& section);
};

}  // namespace ambrel::presentation
