#include "webserver/pages/start-page.h"

#include "webserver/pages/page-tabs.h"

int StartPage::Run(char* errbuf) {
  std::string app = getAppPath();
  QCgi& s = *store();
  RequestRecord& r = *record();
  s.put("tqv_dir", app);
  r.cgi_target = kTargetLocal;
  fillCategoryTabs(localMenuOrder(), kCategoryAll);
  s.put("open_item", r.open_item);
  s.put("cgi_target", r.cgi_target);
  if (runPageScript(pageFilePath(app, "html/index.html")) == 0) return 0;
  // A start page that cannot be shown still answers with the error template
  // as an ordinary page, so the user sees why.
  setPageError(errbuf, "runscript failed\n");
  s.put("error_message", errbuf);
  return runPageScript(pageFilePath(app, "html/tqv_err.html"));
}
