#include "webserver/pages/detail-page.h"

#include <new>

PageBase* makeDetailPage() { return new (std::nothrow) DetailPage; }

int DetailPage::Run(char* errbuf) {
  (void)errbuf;  // the entry's error page shows what Init left: nothing
  putRequestVariables();
  return runPageScript(pageFilePath(getAppPath(), "html/tqv_detail.html")) == 0 ? 0 : -1;
}
