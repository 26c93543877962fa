// Serving on an acceptor that the caller made and owns (the status pages):
// the same rules as `Server`, with every handler run on the acceptor's own
// I/O thread, so only quick handlers belong here.
#pragma once

#include "host/http/router.h"
#include "host/http/server.h"

#include <boost/asio/ip/tcp.hpp>

#include <memory>

namespace ambrel::http {

// Accepts connections until the acceptor is closed or its context stops;
// call from the acceptor's context or before it runs. `options.handlerThreads`
// is not used.
void Serve(boost::asio::ip::tcp::acceptor& acceptor, std::shared_ptr<const Router> router, ServerOptions options);

}  // namespace ambrel::http
