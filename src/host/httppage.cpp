/*
 * Wraps a page callback in a router with one catch-all route: each request becomes a PageRequest,
 * and the PageReply is copied into the response that http::Serve sends on the caller's acceptor.
 */
#include "host/httppage.h"

#include "host/http/serve.h"

#include <memory>

namespace ambrel::host {

void ServePages(boost::asio::ip::tcp::acceptor& acceptor, PageAnswer answer, http::HostRule hostAllowed) {
  auto router = std::make_shared<http::Router>();
  // answer is given req.target itself, not the page variable of the pattern.
  router->Handle("/{page:.*}", [answer = std::move(answer)](const http::Request& req) {
    const PageReply r = answer({req.method, req.target, req.Header("Host")});
    http::Response res;
    res.status = r.status;
    res.body = r.body;
    res.Set("Content-Type", r.contentType);
    if (r.noStore) res.Set("Cache-Control", "no-store");
    return res;
  });
  http::ServerOptions o;
  o.headerTimeout = kPageRequestDeadline;
  o.writeTimeout = kPageRequestDeadline;
  o.bodyLimit = 0;  // a page request has no body
  o.keepAlive = false;
  o.checkOrigin = false;                             // read-only pages
  o.hostAllowed = std::move(hostAllowed);
  http::Serve(acceptor, std::move(router), std::move(o));
}

}  // namespace ambrel::host
