// The tab tables and the filling of ct_item.
#include "webserver/pages/page-tabs.h"

#include "platform/config/registry-config.h"
#include "webserver/pages/page-echo.h"
#include "webserver/pages/page-registry.h"
#include "webserver/pages/page-text.h"
#include "webserver/pages/request-record.h"

// Builds the tab row of the search pages: two fixed tables give labels, ids and widths, and
// putCategoryTabs copies rows from them into ct_item cells of the request's store.
// fillCategoryTabs chooses by cgi_target which order text to pass on, and an empty one switches
// the row to the target tabs. An order text is parsed piece by piece, so a stray piece costs that
// piece and not the row.
const char kSharedServerMenuOrder[] = "1;2;4;5;6;8;";

const SearchTarget* searchTargetTable() {
  static const SearchTarget table[SEARCH_TARGET_COUNT] = {
      {toPageText("통합검색"), std::to_string(kTargetAll)},
      {toPageText("내컴퓨터"), std::to_string(kTargetLocal)},
      {toPageText("공유서버"), std::to_string(kTargetServer)},
  };
  return table;
}

const SearchCategory* searchCategoryTable() {
  static const SearchCategory table[SEARCH_CATEGORY_COUNT] = {
      {toPageText("전체검색"), "0", "54"}, {toPageText("문서"), "1", "32"},
      {toPageText("이메일"), "2", "44"},   {toPageText("방문한 웹"), "3", "60"},
      {toPageText("이미지"), "4", "44"},   {toPageText("음악"), "5", "34"},
      {toPageText("동영상"), "6", "44"},   {toPageText("메신저"), "7", "44"},
      {toPageText("기타 파일"), "8", "60"},
  };
  return table;
}

const std::string& searchTargetLabel(int cgiTarget) {
  const SearchTarget* t = searchTargetTable();
  // The target doubles as the table index, so the table must keep the order of the kTarget
  // constants. Any other value, negatives included, takes the first label and never indexes the
  // table.
  if (cgiTarget == kTargetLocal || cgiTarget == kTargetServer) return t[cgiTarget].label;
  return t[kTargetAll].label;
}

std::string localMenuOrder() {
  std::string order = readRegistryString(kViewKey, kRegSearchMenu, 256);
  return order.empty() ? std::string(kDefaultMenuOrder) : order;
}

namespace {

void putCategoryRow(QCgi& store, int row, int k, int selected) {
  const SearchCategory& c = searchCategoryTable()[k];
  store.putArray("ct_item", row, 0, c.label);
  store.putArray("ct_item", row, 1, c.id);
  store.putArray("ct_item", row, 2, k == selected ? "selected" : "");
  store.putArray("ct_item", row, 3, c.width);
}

// The leading decimal number of a piece, -1 when it has none; a long run of
// digits only has to stay out of 1..8.
int pieceNumber(const std::string& piece) {
  size_t i = 0;
  while (i < piece.size() && (piece[i] == ' ' || piece[i] == '\t')) i++;
  int n = -1;
  for (; i < piece.size() && piece[i] >= '0' && piece[i] <= '9'; i++) {
    n = (n < 0 ? 0 : n) * 10 + (piece[i] - '0');
    // Clamping at each digit keeps n from overflowing: the largest value before the clamp is 100 *
    // 10 + 9, and 100 is already outside the accepted range.
    if (n > 100) n = 100;
  }
  return n;
}

}  // namespace

void putCategoryTabs(QCgi& store, const std::string& order, int selected) {
  // A second declaration in the same store is refused and the array kept; it
  // is then filled again cell by cell, and ct_max_cnt says how many rows are
  // current.
  store.declareArray("ct_item", CATEGORY_TAB_ROWS, CATEGORY_TAB_COLS);
  if (order.empty()) {
    const SearchTarget* t = searchTargetTable();
    for (int r = 0; r < SEARCH_TARGET_COUNT; r++) {
      store.putArray("ct_item", r, 0, t[r].label);
      store.putArray("ct_item", r, 1, t[r].id);
      store.putArray("ct_item", r, 2, r == selected ? "selected" : "");
      // Written although empty, because a refilled array would otherwise keep the mark or width of
      // its earlier row.
      store.putArray("ct_item", r, 3, "");
    }
    store.put("ct_max_cnt", (int32_t)SEARCH_TARGET_COUNT);
    return;
  }
  putCategoryRow(store, 0, 0, selected);
  int rows = 1;
  size_t start = 0;
  while (start < order.size() && rows < CATEGORY_TAB_ROWS) {
    size_t semi = order.find(';', start);
    size_t end = semi == std::string::npos ? order.size() : semi;
    if (end > start) {
      int k = pieceNumber(order.substr(start, end - start));
      // The row advances only for an accepted number, so skipped pieces leave no gap; a repeated
      // number takes a row each time. "1;2;4;5;6;8;" fills rows 1 to 6 behind row 0, and
      // ct_max_cnt becomes 7.
      if (k >= 1 && k < SEARCH_CATEGORY_COUNT) putCategoryRow(store, rows++, k, selected);
    }
    if (semi == std::string::npos) break;
    start = semi + 1;
  }
  store.put("ct_max_cnt", (int32_t)rows);
}

void fillCategoryTabs(char* errbuf, QCgi& store, const RequestRecord& rec) {
  (void)errbuf;
  if (rec.cgi_target == kTargetAll) {
    putCategoryTabs(store, "", rec.cgi_target);
  } else if (rec.cgi_target == kTargetLocal) {
    // localMenuOrder replaces an empty setting with the default order, so this call cannot fall
    // into the target-tab branch.
    putCategoryTabs(store, localMenuOrder(), rec.search_category);
  } else {
    putCategoryTabs(store, kSharedServerMenuOrder, rec.search_category);
  }
  putSearchEcho(store, rec);
}
