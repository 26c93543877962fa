// The chat and the forum browser as the extended commands reach them
// (`@builtin.chat{}`, `@builtin.forum{}`): the program installs these in
// place of the stand-ins at start-up.
#pragma once

#include <memory>

#include "core/plus/plus.h"

namespace ambrel::chat {

std::shared_ptr<plus::CommunityApps> NewCommunityApps();

}  // namespace ambrel::chat
