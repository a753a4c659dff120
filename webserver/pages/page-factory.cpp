/*
 * Chooses and creates the page object for a request. Registered makers sit in atomic slots, one
 * per cgi_mode and one for each external view, and an empty slot falls back to a built-in maker.
 * Pages are allocated without exceptions, so callers must check for null.
 */
#include "webserver/pages/page-factory.h"

#include <atomic>
#include <new>

#include "webserver/pages/detail-page.h"
#include "webserver/pages/dup-search-page.h"
#include "webserver/pages/ext-pages.h"
#include "webserver/pages/local-action-page.h"
#include "webserver/pages/option-page.h"
#include "webserver/pages/preview-page.h"
#include "webserver/pages/search-page.h"
#include "webserver/pages/start-page.h"
#include "webserver/pages/status-page.h"

namespace {

// The page of a mode whose package is not part of this build.
class MissingPage : public PageBase {
 public:
  // The text is kept as a pointer and not copied, so it must outlive the page; the callers here
  // pass literals.
  explicit MissingPage(const char* what) : what_(what) {}
  int Run(char* errbuf) override {
    setPageError(errbuf, "no page for %s (%d)", what_, record()->cgi_mode);
    return -1;
  }

 private:
  const char* what_;
};

PageBase* makeStartPage() { return new (std::nothrow) StartPage; }

std::atomic<PageMaker> g_runMakers[PAGE_MODE_COUNT] = {};
std::atomic<PageMaker> g_clientMaker{nullptr};
std::atomic<PageMaker> g_serverMaker{nullptr};

PageBase* makeOrMissing(PageMaker make, const char* what) {
  // A null from the maker is passed on as a failed allocation and is not replaced by a
  // MissingPage.
  if (make) return make();
  return new (std::nothrow) MissingPage(what);
}

}  // namespace

bool registerRunPage(int cgiMode, PageMaker make) {
  if (cgiMode < 0 || cgiMode >= PAGE_MODE_COUNT) return false;
  // Storing a null maker brings the mode's built-in page back.
  g_runMakers[cgiMode].store(make);
  return true;
}

void registerExternalPages(PageMaker client, PageMaker server) {
  g_clientMaker.store(client);
  g_serverMaker.store(server);
}

PageBase* makeRunPage(int cgiMode) {
  // The range must be checked before the mode indexes the table.
  if (cgiMode < 0 || cgiMode >= PAGE_MODE_COUNT) return nullptr;
  PageMaker make = g_runMakers[cgiMode].load();
  // Each default applies only while make is still null, so a registered maker wins over all of
  // them. Modes 0, 2 and 3 share the search page, 4 and 5 the preview page.
  if (make == nullptr && cgiMode == 9) make = makeStartPage;
  if (make == nullptr && (cgiMode == 0 || cgiMode == 2 || cgiMode == 3)) make = makeSearchPage;
  if (make == nullptr && cgiMode == 6) make = makeStatusPage;
  if (make == nullptr && cgiMode == 1) make = makeDetailPage;
  if (make == nullptr && (cgiMode == 4 || cgiMode == 5)) make = makePreviewPage;
  if (make == nullptr && cgiMode == 10) make = makeDupSearchPage;
  if (make == nullptr && cgiMode == 7) make = makeOptionPage;
  if (make == nullptr && cgiMode == 8) make = makeLocalActionPage;
  return makeOrMissing(make, "cgi mode");
}

PageBase* makeExternalPage(bool server) {
  PageMaker make = server ? g_serverMaker.load() : g_clientMaker.load();
  if (make == nullptr) make = server ? makeExtServerPage : makeExtLocalPage;
  return makeOrMissing(make, "external view, cgi mode");
}
