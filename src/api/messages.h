// The protocol-buffer message sets of the chat, forum and remote-status
// exchanges (generated at build time from api/proto/*.proto).
#pragma once

#include "api/proto/chatApi.pb.h"
#include "api/proto/forumApi.pb.h"
#include "api/proto/remoteApi.pb.h"
