// The three entries of the page layer, which the HTTP dispatcher calls with
// the connection of one request: "/run.run*" (and "/", "/option.html",
// "/status.html" once the dispatcher has replaced their query with
// cgi_mode 9, 7 and 6) go to handleRunRequest, "/run.client*" to
// handleClientRequest, "/run.server*" to handleServerRequest.
//
// Invariants:
// - An entry owns everything of one request (template store, request record,
//   page, error buffer) for the length of the call; nothing survives it.
// - Every answer of an entry carries the frame and referrer headers
//   (pageSecurityHeaders), whatever page, error page or refusal it sends.
// - The entry's result is the reply's status.
#ifndef WEBSERVER_PAGES_PAGE_ENTRY_H
#define WEBSERVER_PAGES_PAGE_ENTRY_H

#include "webserver/page-connection.h"
#include "webserver/pages/page-services.h"

// The services the one-argument entries use; set once at start, before the
// server accepts requests. Unset members are the product's defaults
// (unavailableIndexClient, windowLauncherNotice, spawnDesktopOpener,
// pageTemplateCache).
void setPageServices(const PageServices& services);
// The services set, with the product's defaults for unset members.
PageServices pageServices();

int handleRunRequest(PageConnection& conn);
int handleClientRequest(PageConnection& conn);
int handleServerRequest(PageConnection& conn);

// The same with the services given (tests).
int handleRunRequest(PageConnection& conn, const PageServices& services);
int handleClientRequest(PageConnection& conn, const PageServices& services);
int handleServerRequest(PageConnection& conn, const PageServices& services);

#endif
