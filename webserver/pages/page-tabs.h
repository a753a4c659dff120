// The search targets and categories, and the tab row ct_item/ct_max_cnt that
// every search page shows over its results.
//
// ct_item is 9 rows x 5 columns: label, id, "selected" or empty, tab width
// (category tabs only), and an unused column; ct_max_cnt is the number of
// rows filled. Row 0 of a category row is always "전체검색"; the order text
// names the rest.
//
// Invariants: an order text never fills more than the 9 rows of the array;
// a number outside 1 to 8 in it is skipped (0 is row 0, which always comes
// first), and reading stops after eight rows behind row 0.
#ifndef WEBSERVER_PAGES_PAGE_TABS_H
#define WEBSERVER_PAGES_PAGE_TABS_H

#include <string>

#include "webserver/pages/search-kinds.h"
#include "webserver/qsp-cgi.h"

struct RequestRecord;

constexpr int SEARCH_TARGET_COUNT = 3;
constexpr int SEARCH_CATEGORY_COUNT = 9;
constexpr int CATEGORY_TAB_ROWS = 9;
constexpr int CATEGORY_TAB_COLS = 5;

// The shared server's categories: no visited web pages, no messenger.
extern const char kSharedServerMenuOrder[];

struct SearchTarget {
  std::string label;  // CP949
  std::string id;
};
struct SearchCategory {
  std::string label;  // CP949
  std::string id;
  std::string width;
};

// The fixed tables, built on first use and shared by every thread.
const SearchTarget* searchTargetTable();
const SearchCategory* searchCategoryTable();

// The label of a cgi_target: "내컴퓨터" 1, "공유서버" 2, "통합검색" else.
const std::string& searchTargetLabel(int cgiTarget);

// The local tab order: V4 of Config\View, the default order when it cannot
// be read or is empty.
std::string localMenuOrder();

// Fills ct_item and ct_max_cnt in the store: the three target tabs when
// order is empty, else the category tabs in that order; `selected` is the
// number of the tab to mark.
void putCategoryTabs(QCgi& store, const std::string& order, int selected);

// The request entry's failure path: the tabs chosen from the record
// (cgi_target 0 targets, 1 the local order, any other the shared server's),
// then the echo of the request's search fields (page-echo.h).
void fillCategoryTabs(char* errbuf, QCgi& store, const RequestRecord& rec);

#endif
