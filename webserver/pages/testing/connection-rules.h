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

// The server's rule (isCrossSite of webserver/http-guard.h): anything but
// Sec-Fetch-Site "same-origin" or "none", its absence included.
bool requestLooksCrossSite(const PageConnection& conn);

#endif
