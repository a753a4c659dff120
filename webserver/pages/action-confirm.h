// The page a plain GET of an open action gets (cgi_mode 8, ajax_mode 4, 5
// or 6: the addresses the XML answer hands out): the gate lets only our
// own pages' posts open anything, so such a link shows a small page of
// this origin that names the indexed item and offers one button, a form
// post of the same action with the page token.
//
// Invariants: the page holds no script (html/Ext/ext_action.html), carries
// the frame and content headers of every page (so no other site can frame
// it and have the button clicked), and is given only for an item the
// index holds (anything else: 403) and only while the privacy lock is
// off; the action itself runs only when the post comes back through the
// gate.
#ifndef WEBSERVER_PAGES_ACTION_CONFIRM_H
#define WEBSERVER_PAGES_ACTION_CONFIRM_H

#include "webserver/page-connection.h"
#include "webserver/pages/page-services.h"
#include "webserver/pages/request-record.h"
#include "webserver/qsp-cgi.h"

// True for the actions a plain GET is answered with the page for.
bool isConfirmableAction(const RequestRecord& rec);
// The page, or 403; the status.
int confirmLocalAction(PageConnection& conn, const PageServices& services, const RequestRecord& rec,
                       QCgi& store);

#endif
