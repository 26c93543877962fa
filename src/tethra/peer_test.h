// The Python peer runner now lives in testsupport/peer.h; this name stays
// only until the relay server's test includes that header itself.
#pragma once

#include "testsupport/peer.h"

namespace ambrel::tethra {
using testsupport::Peer;
using testsupport::PeerResult;
using testsupport::RunPeer;
}  // namespace ambrel::tethra
