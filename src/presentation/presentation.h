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

#include <cstdint>
#include <map>
#include <string>
#include <vector>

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

  bool operator==(const Presentation&) const = default;

 private:
  Graph& Section(const std::string& section);
};

}  // namespace ambrel::presentation
