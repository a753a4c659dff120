// The request guards of the local HTTP server, as plain functions of the
// request's headers so that the connection, the dispatcher and the page
// framework apply one rule.
//
// - Host: only "127.0.0.1:<port>" or "localhost:<port>" (ASCII case
//   ignored). A web site whose name is made to resolve to 127.0.0.1 (DNS
//   rebinding) sends its own name, so it is refused.
// - Cross-site: a request another web site made the browser send.
//   Sec-Fetch-Site "cross-site" or "same-site" (or a value this server does
//   not know) is one; "same-origin" and "none" (a typed address, a bookmark,
//   the launcher's xdg-open) are not. Without Sec-Fetch-Site, an Origin or
//   Referer that names another origin is one, and so is a POST that has
//   neither. The server's own origins are "http://127.0.0.1:<port>" and
//   "http://localhost:<port>".
#ifndef WEBSERVER_HTTP_GUARD_H
#define WEBSERVER_HTTP_GUARD_H

#include <string>
#include <string_view>

namespace qws {
class HttpRequest;
}

bool isOwnHost(std::string_view host, int port);
bool isOwnOrigin(std::string_view origin, int port);
bool isCrossSite(const qws::HttpRequest& request, int port);

// The User-Agent check: a browser or media player names one of "Mozilla/",
// "contype", "NSPlayer/" or "Windows-Media-Player/".
bool isKnownUserAgent(std::string_view agent);

// "http://127.0.0.1:<port>".
std::string ownOrigin(int port);

#endif
