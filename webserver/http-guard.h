// The request guards of the local HTTP server, as plain functions of the
// request's headers so that the connection, the dispatcher and the page
// framework apply one rule.
//
// - Host: only "127.0.0.1:<port>" or "localhost:<port>" (ASCII case
//   ignored). A web site whose name is made to resolve to 127.0.0.1 (DNS
//   rebinding) sends its own name, so it is refused.
// - Cross-site (isCrossSite), for what changes state or reveals a file:
//   only a request whose Sec-Fetch-Site is "same-origin" or "none" (a typed
//   address, a bookmark, the launcher's xdg-open) is not. Browsers send the
//   header with every request to this server (a loopback origin is a
//   trustworthy one), so a request without it is refused like one that
//   another site made: the check fails closed.
// - Cross-site for the routes meant for other programs (the XML
//   interface), isCrossSiteForPrograms: a browser's request that another
//   web site made is refused, by Sec-Fetch-Site as above, without it by an
//   Origin or Referer that names another origin; a GET with none of these
//   headers, as programs send it, passes (a POST does not).
// The server's own origins are "http://127.0.0.1:<port>" and
// "http://localhost:<port>".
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
bool isCrossSiteForPrograms(const qws::HttpRequest& request, int port);

// The User-Agent check: a browser or media player names one of "Mozilla/",
// "contype", "NSPlayer/" or "Windows-Media-Player/".
bool isKnownUserAgent(std::string_view agent);

// "http://127.0.0.1:<port>".
std::string ownOrigin(int port);

#endif
