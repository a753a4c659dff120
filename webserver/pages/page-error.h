// The error pages: the request's own template store rendered with the
// failure's message, so the page sees everything put before the failure.
//
// error_message is a text cell (engine messages can hold the user's words);
// open_item is emptied, so a password tried in it never comes back.
#ifndef WEBSERVER_PAGES_PAGE_ERROR_H
#define WEBSERVER_PAGES_PAGE_ERROR_H

#include "webserver/page-connection.h"
#include "webserver/qsp-cache.h"
#include "webserver/qsp-cgi.h"

// The result when the template could not be rendered; errbuf then holds
// "cannot print error page.(C3911)\n".
constexpr int PAGE_ERROR_NOT_PRINTED = 1000;

// <app>/html/tqv_err.html, for the run requests; 0 or 1000.
int printErrorPage(PageConnection& conn, char* errbuf, QCgi& store, QspTemplateCache& templates);
// <app>/html/Ext/ext_err.html, for the external views; 0 or 1000.
int printExtErrorPage(PageConnection& conn, char* errbuf, QCgi& store,
                      QspTemplateCache& templates);

#endif
