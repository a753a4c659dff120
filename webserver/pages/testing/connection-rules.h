// What the HTTP connection promises of PageConnection, written once for the
// stand-ins of the tests (fake connections, the browser harness's minimal
// server): integer parameters and the cross-site judgement.
#ifndef WEBSERVER_PAGES_TESTING_CONNECTION_RULES_H
#define WEBSERVER_PAGES_TESTING_CONNECTION_RULES_H

#include <stdint.h>

#include <string>

#include "webserver/page-connection.h"

// Leading white space and one sign, then the leading digits (0 without any),
// clamped to the 32-bit range.
int32_t requestTextToInt(const std::string& text);

// Sec-Fetch-Site "cross-site" or "same-site"; without it, an Origin or a
// Referer of an origin other than the server's own (127.0.0.1 or localhost
// at its port).
bool requestLooksCrossSite(const PageConnection& conn);

#endif
