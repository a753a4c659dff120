// The request echo: the search state of a request put back into the
// template store under the parameters' own names, so the templates rebuild
// the search form, the tabs and the paging links from it.
//
// Every value is a text cell: the raw field, which the template encodes for
// the place it writes it to.
#ifndef WEBSERVER_PAGES_PAGE_ECHO_H
#define WEBSERVER_PAGES_PAGE_ECHO_H

#include "webserver/qsp-cgi.h"

struct RequestRecord;

// Variables ui_query .. tagging_id (the search fields, in their fixed order).
void putSearchEcho(QCgi& store, const RequestRecord& rec);

// The whole echo of a page: target_str, the tabs by cgi_target (selected =
// search_category), the search fields, cgi_target and open_item.
void putRequestEcho(QCgi& store, const RequestRecord& rec);

#endif
