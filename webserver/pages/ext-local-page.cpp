// /run.client*: the local lists of the menu order in the external view's
// columns, each category once.
#include <stdlib.h>

#include <new>
#include <set>

#include "webserver/pages/ext-pages.h"
#include "webserver/pages/local-rows.h"
#include "webserver/pages/page-cut.h"
#include "webserver/pages/page-echo.h"
#include "webserver/pages/page-format.h"
#include "webserver/pages/page-highlight.h"
#include "webserver/pages/page-tabs.h"
#include "webserver/pages/page-text.h"
#include "webserver/pages/thumb-box.h"

namespace {

bool shownNumber(const std::string& v) { return !v.empty() && v != "0"; }

// The pictures' shown box where the results page gives their own size,
// and an unused column.
std::vector<std::string> extImageRow(const ListRow& r) {
  std::vector<std::string> c = localList(4).build(r);
  const std::string &w = r["RESOL_WIDTH"], &h = r["RESOL_HEIGHT"];
  ThumbBox box = thumbnailBox(shownNumber(w) && shownNumber(h), atoi(w.c_str()), atoi(h.c_str()), r["EXT"]);
  c[6] = std::to_string(box.width);
  c[7] = std::to_string(box.height);
  c[15].clear();
  return c;
}

// The video's running time, folder and label where the results page puts
// its picture sizes.
std::vector<std::string> extVideoRow(const ListRow& r) {
  std::vector<std::string> c = localList(6).build(r);
  c[7] = r["RUNNING_TIME"];
  c[8] = shortenFolderPath(displayCopy(r["KEY"]), 30);
  c[10] = r["LABEL"];
  c[13] = tooltipText(displayCopy(getFolderPart(r["KEY"])), 30, '\\');
  return c;
}

// The external view's form of a category's list.
LocalList externalList(int code) {
  LocalList l = localList(code);
  static const int columns[] = {0, 13, 28, 13, 18, 14, 15, 12, 14};
  l.columns = columns[code];
  l.words = kReturnedFirst;
  if (code == kCategoryImage) l.build = extImageRow;
  if (code == kCategoryVideo) l.build = extVideoRow;
  return l;
}

}  // namespace

PageBase* makeExtLocalPage() { return new (std::nothrow) ExtLocalPage; }

int ExtLocalPage::listCategory(char* errbuf, int code, int pageSize) {
  const RequestRecord& r = *record();
  const LocalList list = externalList(code);
  IndexFilterRecord filter;
  if (code == kCategoryWeb) filter.texts = {"2", "", ""};
  if (code == kCategoryChat) filter.texts = {"", r.chat_user, ""};
  if (code == kCategoryMail) {
    const std::string type = r.mail_option == 1 ? "0" : r.mail_option == 2 ? "1" : "";
    filter.texts = {type, r.mail_sender, r.mail_receiver, "", ""};
    // The selected category (the request's ui_category) 2 asks the counts
    // of the mail list's kinds first.
    if (r.search_category == kCategoryMail && countMailTypes(errbuf, pageSize, filter) != 0) return -1;
  }
  return runListSearch(errbuf, list, pageSize, -1, filter);
}

int ExtLocalPage::fillCategoryLists(char* errbuf) {
  QCgi& s = *store();
  const bool few = record()->open_item == "000";
  const int fileRows = few ? 5 : 10, pictureRows = few ? 6 : 12, mediaRows = few ? 5 : 10;
  runningTotal_ = 0;
  for (const char* name : {"view_file", "view_image", "view_multimedia", "disp_file_cnt", "disp_images_cnt",
                           "disp_multimedia_cnt"})
    s.put(name, 0);
  s.put("cgi_target", kTargetLocal);
  // The template names them whatever runs: a name it reads must be put.
  s.put("highlight_query", "");
  for (const char* name : {"result_all_cnt", "result_only_mail_cnt", "result_attach_cnt"}) s.put(name, "0");
  // A code twice in the order would count its total twice and pour its
  // second run's cells into the first run's array: the first place wins.
  std::set<int> ran;
  for (int code : menuCodes(localMenuOrder())) {
    if (code < kCategoryDocument || code > kCategoryOther || !ran.insert(code).second) continue;
    const int rows = code == kCategoryImage                             ? pictureRows
                     : code == kCategoryMusic || code == kCategoryVideo ? mediaRows
                                                                        : fileRows;
    if (listCategory(errbuf, code, rows) != 0) return -1;
  }
  for (int code = kCategoryDocument; code <= kCategoryOther; code++) putEmptyCategory(s, code);
  s.put("disp_file_cnt", fileRows);
  s.put("disp_images_cnt", pictureRows);
  s.put("disp_multimedia_cnt", mediaRows);
  s.put("search_query", record()->search_query);
  s.put("total_str_count", formatThousands(runningTotal_));
  return 0;
}

int ExtLocalPage::Run(char* errbuf) {
  externalView_ = true;
  const std::string app = getAppPath();
  const int rc = fillCategoryLists(errbuf);
  QCgi& s = *store();
  putSearchEcho(s, *record());
  s.put("open_item", record()->open_item);
  if (rc == 0) {
    if (runPageScript(pageFilePath(app, "html/Ext/client.html")) == 0) return 0;
    setPageError(errbuf, "runscript failed\n");
  }
  s.put("error_message", errbuf);
  return runPageScript(pageFilePath(app, "html/Ext/ext_err.html"));
}
