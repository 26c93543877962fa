// The deployment settings of the online client, kept in the user folder as
// settings/online.cfg (OGDL, written with mode 0600):
//
//   online
//     host           the service host dialled at start-up (-server overrides)
//     port           the service port (-port overrides)
//     reconnect      the host a dropped link is re-initialised with (empty:
//                    the host the link was made to)
//     legacyport     the port of the legacy HTTP files
//     system         the session of the "system" user
//     fallback       the session of system-area requests sent without one
//     digestword     the word whose MD5 the exists and lock requests carry
//     localtoken     the token a memory-sharing peer on this machine or the
//                    local network is admitted with (empty: one drawn at
//                    random per process)
//     updatehost     the update server's host (empty: no update check)
//     updateport     its port
//     updatekey      the Ed25519 public key the update's checksum file is
//                    signed with, as the base64 line of its PEM form
//                    (empty: no update is taken)
//
// Nothing of it is built in beyond harmless defaults: the host defaults to
// a name under ".invalid", which is never dialled, so a fresh program
// starts offline.
#pragma once

#include <string>

#include "utils/error.h"

namespace ambrel::api {

inline constexpr const char* kDefaultHost = "online.ambrel.invalid";

struct OnlineSettings {
  std::string host = kDefaultHost;
  std::string port = "6581";
  std::string reconnectHost;
  std::string legacyPort = "6582";
  std::string systemSession;
  std::string fallbackSession;
  std::string digestWord = "ambrel";
  std::string localToken;
  std::string updateHost;
  std::string updatePort = "6522";
  std::string updateKey;

  bool operator==(const OnlineSettings&) const = default;
};

// False for an empty host and for a name under ".invalid": such a host is
// never dialled.
bool Dialable(const std::string& host);

// Reads the file; a missing file gives the defaults and writes them there
// (so that the user finds a file to edit); unreadable values keep their
// defaults.
OnlineSettings LoadSettings(const std::string& path);
Error SaveSettings(const std::string& path, const OnlineSettings& s);

}  // namespace ambrel::api
