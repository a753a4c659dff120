/*
 * Renders an error template from the request's own store and makes the result the reply's body.
 * Both public functions differ only in the template they hand to printWith.
 */
#include "webserver/pages/page-error.h"

#include "webserver/pages/page-base.h"

namespace {

int printWith(PageConnection& conn, char* errbuf, QCgi& store, QspTemplateCache& templates,
              const char* relative) {
  std::string path = pageFilePath(PageBase::getAppPath(), relative);
  store.put("error_message", errbuf);
  store.put("open_item", "");
  std::string out;
  int result = 0;
  if (!store.runScript(templates, path.c_str(), &out)) {
    // This replaces the caller's message in errbuf, so the original must already be in the store
    // by now.
    setPageError(errbuf, "cannot print error page.(C3911)\n");
    result = PAGE_ERROR_NOT_PRINTED;
  }
  // Header and body are set after a failed rendering too; the reply then carries whatever out
  // holds.
  conn.addHeader("Content-Type", "text/html; charset=euc-kr");
  conn.setBodyText(out.c_str());
  conn.setBodyKind(BODY_MEMORY);
  return result;
}

}  // namespace

int printErrorPage(PageConnection& conn, char* errbuf, QCgi& store, QspTemplateCache& templates) {
  return printWith(conn, errbuf, store, templates, "html/tqv_err.html");
}

int printExtErrorPage(PageConnection& conn, char* errbuf, QCgi& store,
                      QspTemplateCache& templates) {
  return printWith(conn, errbuf, store, templates, "html/Ext/ext_err.html");
}
