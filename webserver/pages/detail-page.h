// DetailPage (cgi_mode 1): one item in the detail template, from the
// request alone: the page puts exactly the request echo (page-echo.h) and
// sets nothing of its own.
//
// Template html/tqv_detail.html; every variable is a text cell. A missing
// or broken template ends on the entry's error page (its message empty).
#ifndef WEBSERVER_PAGES_DETAIL_PAGE_H
#define WEBSERVER_PAGES_DETAIL_PAGE_H

#include "webserver/pages/page-base.h"

class DetailPage : public PageBase {
 public:
  int Run(char* errbuf) override;
};

PageBase* makeDetailPage();

#endif
