// The page classes of the entries. handleRunRequest makes the page of the
// request's cgi_mode (0 to 10) through this table; the packages that bring
// a page register its maker at start, before the server accepts requests.
// A mode with no page registered gets a page whose Run fails with
// "no page for cgi mode (N)", so its requests answer the error page.
#ifndef WEBSERVER_PAGES_PAGE_FACTORY_H
#define WEBSERVER_PAGES_PAGE_FACTORY_H

#include "webserver/pages/page-base.h"

constexpr int PAGE_MODE_COUNT = 11;  // cgi_mode 0 .. 10

using PageMaker = PageBase* (*)();

// Sets the maker of one cgi_mode; false for a mode outside 0 to 10.
bool registerRunPage(int cgiMode, PageMaker make);
// The makers of "/run.client*" and "/run.server*" (by default the external
// view's pages, ext-pages.h).
void registerExternalPages(PageMaker client, PageMaker server);

// A new page for the mode, or null for a mode outside 0 to 10 or when the
// page cannot be allocated. The caller owns it.
PageBase* makeRunPage(int cgiMode);
PageBase* makeExternalPage(bool server);

#endif
