// The error page that the preview and the duplicate-file pages share:
// html/tqv_pre_n_dup_err.html with one fixed message, rendered over the
// page's store as it stands (what was put before the failure stays).
//
// Its variables: error_message (text) and whatever the page put before.
#ifndef WEBSERVER_PAGES_ITEM_ERROR_H
#define WEBSERVER_PAGES_ITEM_ERROR_H

#include "webserver/pages/page-base.h"

// The two fixed messages, UTF-8 (shown in the page code page).
extern const char kPreviewErrorText[];
extern const char kDuplicateErrorText[];

// Puts error_message and renders the template into the page's text; 0, or
// -1 when it cannot be rendered (errbuf keeps the caller's last failure).
int showItemErrorPage(PageBase& page, QCgi& store, const char* messageUtf8);

#endif
