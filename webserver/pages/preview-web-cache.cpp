// The web cache page: every stored capture of one visited address, newest
// first, with the search page's tabs and the request's search state.
#include <ctype.h>

#include <string>

#include "indexer-client/hwzs.h"
#include "webserver/pages/page-echo.h"
#include "webserver/pages/page-format.h"
#include "webserver/pages/page-tabs.h"
#include "webserver/pages/page-text.h"
#include "webserver/pages/preview-page.h"

namespace {

constexpr int kCaptureRows = 64;

// Only these schemes become a link; any other address (javascript:, data:,
// file:) is shown as text.
bool webLink(const std::string& url) {
  std::string head = url.substr(0, 8);
  for (char& c : head) c = (char)tolower((unsigned char)c);
  return head.rfind("http://", 0) == 0 || head.rfind("https://", 0) == 0;
}

}  // namespace

int PreviewPage::PreviewWebCache(char* errbuf) {
  IndexClient& index = *services().index;
  QCgi& s = *store();
  const RequestRecord& r = *record();
  ItemFieldValues visit;
  if (index.getByID(errbuf, searchHandle(), HWZI_VOLUME_HIST, HWZI_TABLE_HIST, r.web_cache_id, "URL KEY TITLE",
                    &visit) != 0)
    return -1;
  const std::string url = visit.values.size() > 0 ? visit.values[0] : std::string();
  s.put("web_cache_url", url);
  s.put("web_cache_link", webLink(url) ? url : std::string());
  s.put("web_cache_title", visit.values.size() > 2 ? visit.values[2] : std::string());

  IndexFilterRecord filter;
  filter.texts = {"", url, ""};
  IndexQuery2 q;
  q.volume = HWZI_VOLUME_HIST;
  q.table = HWZI_TABLE_HIST;
  q.maxHits = kCaptureRows;
  q.filter = &filter;
  q.sortField = "TIME";
  q.descending = 1;
  IndexHits hits;
  if (index.submitQuery2(errbuf, searchHandle(), q, &hits) != 0) return -1;
  s.declareArray("web_cache_data", kCaptureRows, 3);
  int rows = 0;
  for (int32_t id : hits.ids) {
    if (rows >= kCaptureRows) break;
    ItemFieldValues capture;
    // A capture that left the index since the query takes no row.
    if (index.getByID(errbuf, searchHandle(), HWZI_VOLUME_HIST, HWZI_TABLE_HIST, id, "TIME CAPTURE_NAME",
                      &capture) != 0)
      continue;
    s.putArray("web_cache_data", rows, 0, std::to_string(id));
    s.putArray("web_cache_data", rows, 1,
               formatTimestampKorean(capture.values.empty() ? "" : capture.values[0]));
    s.putArray("web_cache_data", rows, 2, "img/no_image.gif");
    rows++;
  }
  errbuf[0] = 0;
  s.put("web_cache_cnt", rows);

  // The search page's tab rule (ids outside 1 to 8 skipped, at most nine
  // rows, so ct_max_cnt counts only rows that exist); this page names the
  // first tab "통합검색".
  putCategoryTabs(s, localMenuOrder(), r.search_category);
  static const std::string all = toPageText("통합검색");
  s.putArray("ct_item", 0, 0, all);
  putSearchEcho(s, r);
  return 0;
}
