// The guards of the page layer's answers: the same-origin gate for requests
// that unlock, change state, open a file or test a path, the headers every
// page answer carries, and the page token.
//
// Gate: the request is a POST whose parameters came from its body; its
// Origin is the server's own ("http://127.0.0.1:<port>" or
// "http://localhost:<port>"), or, without an Origin (or with the opaque
// "null" that browsers send under the no-referrer policy), Sec-Fetch-Site is
// "same-origin"; the connection does not see it as cross-site; and its
// page_token parameter equals this process's token (compared in constant
// time). The Host check of the HTTP layer comes before all of it.
#ifndef WEBSERVER_PAGES_PAGE_GATE_H
#define WEBSERVER_PAGES_PAGE_GATE_H

#include <string>

#include "webserver/page-connection.h"

// The random token of this process (32 hexadecimal digits from OpenSSL's
// RAND_bytes), made on first use; every page's store carries it as
// page_token and the page scripts send it back.
const std::string& pageToken();

// True when the request passes the gate above.
bool passesSameOriginGate(const PageConnection& conn);

// The origin the request came in on: "http://" and its Host when that is
// one of the server's own names with its port (127.0.0.1 or localhost),
// else the server's own origin; so an address a page builds to this server
// stays same-origin for the page that shows it.
std::string requestOrigin(const PageConnection& conn);
// X-Frame-Options, the Content-Security-Policy PAGE_CONTENT_POLICY (with its
// frame-ancestors 'none'), Referrer-Policy and X-Content-Type-Options on the
// reply.
void addPageSecurityHeaders(PageConnection& conn);

// The reply of a request the gate refused: 403 with a short plain text.
int refuseForbidden(PageConnection& conn);

#endif
