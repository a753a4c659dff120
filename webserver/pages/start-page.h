// StartPage (cgi_mode 9, the address "/"): the search form of this computer
// with the category tabs in the user's order, "전체검색" first and selected.
// The privacy lock does not apply to it.
//
// Template html/index.html; its cells: tqv_dir, open_item, error_message
// (text); ct_item (text cells), ct_max_cnt and cgi_target (integers).
#ifndef WEBSERVER_PAGES_START_PAGE_H
#define WEBSERVER_PAGES_START_PAGE_H

#include "webserver/pages/page-base.h"

class StartPage : public PageBase {
 public:
  int Run(char* errbuf) override;
};

#endif
