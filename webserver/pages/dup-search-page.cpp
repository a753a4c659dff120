// The duplicate-file search: one read of the chosen item, one digest query
// of its table, one read per hit.
#include "webserver/pages/dup-search-page.h"

#include <ctype.h>
#include <stdlib.h>

#include <algorithm>
#include <new>

#include "indexer-client/hwzs.h"
#include "webserver/pages/item-error.h"
#include "webserver/pages/page-cut.h"
#include "webserver/pages/page-env.h"
#include "webserver/pages/page-format.h"
#include "webserver/pages/page-highlight.h"
#include "webserver/pages/page-links.h"
#include "webserver/pages/page-tabs.h"
#include "webserver/pages/page-text.h"

namespace {

// Bounds both the query and the reading loop. The chosen item usually matches its own digest and
// takes one of these places, which then leaves at most 29 rows.
constexpr int kMostHits = 30;

// Tells where a category's items are stored and which fields to read. The values come back by
// position, so the order of names in `fields` is a contract with each at(v, n) call.
struct DuplicateSource {
  int category;
  const char* fields;
  int volume, table;
  const char* indexPrefix;
};

// Positions 0 to 6 mean the same in each row, except that 4 holds the attachment names for mail
// and the extension elsewhere. Only pictures have 7 and 8. A new field belongs at the end, or the
// indexes in duplicateRow and searchLocalDuplicates shift.
const DuplicateSource kDuplicateSources[] = {
    {kCategoryDocument, "KEY TITLE TIME SIZE EXT MD5 BODY", HWZI_VOLUME_FILE, HWZI_TABLE_DOC, "DOC_"},
    {kCategoryMail, "KEY TITLE TIME SIZE M_ATTACH_NAME_LIST MD5 BODY",
     HWZI_VOLUME_MAIL, HWZI_TABLE_MAIL, "MAIL_"},
    {kCategoryImage, "KEY TITLE TIME SIZE EXT MD5 BODY RESOL_WIDTH RESOL_HEIGHT",
     HWZI_VOLUME_FILE, HWZI_TABLE_MUL, "MUL_"},
    {kCategoryMusic, "KEY TITLE TIME SIZE EXT MD5 BODY", HWZI_VOLUME_FILE, HWZI_TABLE_MUL, "MUL_"},
    {kCategoryVideo, "KEY TITLE TIME SIZE EXT MD5 BODY", HWZI_VOLUME_FILE, HWZI_TABLE_MUL, "MUL_"},
    {kCategoryOther, "KEY TITLE TIME SIZE EXT MD5 BODY", HWZI_VOLUME_FILE, HWZI_TABLE_ETC, "ETC_"},
};

// The leading decimal digits of the text, 0 without any (clamped).
int leadingNumber(const std::string& text) {
  // "12abc" gives 12, while "-1" and "" give 0. The loop takes no further digit once n reaches
  // 1000000, so the result stays at or below 9999999 and fits an int. It is never negative, which
  // the label lookup in Run relies on.
  long n = 0;
  for (size_t i = 0; i < text.size() && isdigit((unsigned char)text[i]) && n < 1000000; i++)
    n = n * 10 + (text[i] - '0');
  return (int)n;
}

// A value list shorter than the field list reads as empty text instead of running past its end.
// The static string keeps the returned reference valid after the call.
const std::string& at(const ItemFieldValues& v, size_t i) {
  static const std::string none;
  return i < v.values.size() ? v.values[i] : none;
}

// Builds one result_item row. The cells are placed by their position here, so their number and
// order must agree with the 12 columns declared in searchLocalDuplicates and with the template.
std::vector<std::string> duplicateRow(int32_t id, const ItemFieldValues& v, int category) {
  const std::string& key = at(v, 0);
  const std::string& title = at(v, 1);
  const std::string shownKey = displayCopy(key);
  std::string icon;
  if (category == kCategoryMail) icon = at(v, 4).empty() ? "" : "a";
  else icon = getIconName(at(v, 4).c_str()) + ".ico";
  std::string resolution;
  if (category == kCategoryImage) resolution = at(v, 7) + " x " + at(v, 8);
  return {std::to_string(id),
          cutHighlightedText(title, 40),
          formatDateTime(at(v, 2)),
          formatSize(strtoll(at(v, 3).c_str(), nullptr, 10)),
          shortenFolderPath(shownKey, 30),
          icon,
          tooltipText(title, 40, 0),
          tooltipText(getFolderPart(shownKey), 30, '\\'),
          resolution,
          at(v, 6),
          obscured(key),
          at(v, 4)};
}

}  // namespace

// Besides the length, each character must be a hexadecimal digit of either case, so no quote can
// end the string literal that the digest is placed in.
bool isMd5Digest(const std::string& md5) {
  if (md5.size() != 32) return false;
  for (char c : md5)
    if (!isxdigit((unsigned char)c)) return false;
  return true;
}

PageBase* makeDupSearchPage() { return new (std::nothrow) DupSearchPage; }

// Reads the chosen item, puts its heading variables, then queries by its digest and reads the hits
// one by one. The heading is put before the digest check, so it is already in the store when that
// check fails.
int DupSearchPage::searchLocalDuplicates(char* errbuf) {
  QCgi& s = *store();
  const RequestRecord& r = *record();
  const int category = leadingNumber(r.open_item);
  const DuplicateSource* src = nullptr;
  for (const DuplicateSource& d : kDuplicateSources)
    if (d.category == category) src = &d;
  if (src == nullptr) {
    setPageError(errbuf, "no duplicate search for category %d.\n", category);
    return -1;
  }
  IndexClient& index = *services().index;
  ItemFieldValues chosen;
  if (index.getByID(errbuf, searchHandle(), src->volume, src->table, r.preview_id, src->fields,
                    &chosen) != 0)
    return -1;
  const std::string& key = at(chosen, 0);
  const std::string& title = at(chosen, 1);
  const std::string shownKey = displayCopy(key);
  s.put("title", cutHighlightedText(title, 30));
  s.put("title_t", tooltipText(title, 30, 0));
  s.put("path", shortenFolderPath(shownKey, 100));
  s.put("path_t", tooltipText(getFolderPart(shownKey), 100, '\\'));
  s.put("link", r.preview_id);
  s.put("folder_path", obscured(key));
  s.put("file_path", obscured(key));
  s.put("file_type", at(chosen, 4));

  // The stored digest goes into a query text: only a digest's own form may.
  const std::string md5 = at(chosen, 5);
  if (!isMd5Digest(md5)) {
    setPageError(errbuf, "no digest of the item.\n");
    return -1;
  }
  IndexHits hits;
  // For a document the condition reads DOC_MD5_INDEX = '<32 digits>'. The order by TIME makes the
  // newest items the ones kept when more than kMostHits match.
  if (index.submitQuery(errbuf, searchHandle(), src->volume, src->table, 0, kMostHits,
                        std::string(src->indexPrefix) + "MD5_INDEX = '" + md5 + "'",
                        "ORDER BY TIME DESC", &hits) != 0)
    return -1;
  // The limit is applied again to the ids returned. The array is sized before the chosen item and
  // unreadable hits drop out, so it can be larger than result_cnt: 5 hits including the chosen
  // item declare 5 rows and fill 4.
  const int asked = (int)std::min<size_t>(hits.ids.size(), kMostHits);
  s.declareArray("result_item", asked, 12);
  int rows = 0;
  for (int i = 0; i < asked; i++) {
    const int32_t id = hits.ids[i];
    if (id == r.preview_id) continue;
    ItemFieldValues v;
    // A hit that cannot be read is skipped and does not fail the page. `rows` advances only after
    // a row is filled, so the rows stay without gaps.
    if (index.getByID(errbuf, searchHandle(), src->volume, src->table, id, src->fields, &v) != 0)
      continue;
    const std::vector<std::string> cells = duplicateRow(id, v, category);
    for (size_t c = 0; c < cells.size(); c++) s.putArray("result_item", rows, (int)c, cells[c]);
    rows++;
  }
  // Skipped hits may have left their text here, and the search as a whole has succeeded.
  errbuf[0] = 0;
  s.put("result_cnt", rows);
  s.put("result_str_cnt", formatThousands(rows));
  s.put("result_start_disp", formatThousands(1));
  s.put("result_end_disp", formatThousands(rows));
  s.put("disp_cnt", rows);
  s.put("preview_type", category);
  s.put("vid", src->volume);
  s.put("tid", src->table);
  return 0;
}

int DupSearchPage::Run(char* errbuf) {
  const std::string app = getAppPath();
  QCgi& s = *store();
  const RequestRecord& r = *record();
  putRequestVariables();
  const int category = leadingNumber(r.open_item);
  // Only the upper bound needs a test, since leadingNumber gives no negative value. The target
  // below comes straight from the record and is tested on both sides.
  s.put("ct_str", category < SEARCH_CATEGORY_COUNT ? searchCategoryTable()[category].label : "");
  s.put("target_str", r.cgi_target >= 0 && r.cgi_target < SEARCH_TARGET_COUNT
                          ? searchTargetTable()[r.cgi_target].label
                          : "");
  int rc = -1;
  if (r.cgi_target == kTargetLocal) {
    rc = searchLocalDuplicates(errbuf);
  } else if (r.cgi_target == kTargetServer) {
    rc = searchServerDuplicates(errbuf);
  } else {
    setPageError(errbuf, "runscript failed\n");
  }
  if (rc == 0) {
    s.put("open_item", "");
    s.put("highlight_query", "");
    const char* page = r.cgi_target == kTargetServer ? "html/jvn_dup_search.html" : "html/tqv_dup_search.html";
    if (runPageScript(pageFilePath(app, page)) == 0) return 0;
    setPageError(errbuf, "runscript failed\n");
  }
  // A failed search, an unknown target and a template that did not run all end here.
  return showItemErrorPage(*this, s, kDuplicateErrorText);
}
