// The neighbours a page reaches through the seams: the indexing engine, the
// launcher and the desktop's opener; and the compiled templates it renders
// from, which the server hands in so that every worker runs the same ones.
#ifndef WEBSERVER_PAGES_PAGE_SERVICES_H
#define WEBSERVER_PAGES_PAGE_SERVICES_H

#include "webserver/pages/desktop-opener.h"
#include "webserver/pages/index-client.h"
#include "webserver/pages/launcher-notice.h"

class QspTemplateCache;

// None is owned; all outlive the requests that use them.
struct PageServices {
  IndexClient* index = nullptr;
  LauncherNotice* launcher = nullptr;
  DesktopOpener* opener = nullptr;
  QspTemplateCache* templates = nullptr;
};

#endif
