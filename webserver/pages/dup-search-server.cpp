// The shared server's duplicates of one item (DupSearchPage, cgi_target
// 2): the request with the key kept in this server, the answer read whole
// or not at all, and its rows.
//
// Invariants:
// - result_item has min(TotalCount, items of the answer) rows: a huge
//   count sizes nothing.
// - The server's texts are text cells; its "<b>" marks become the
//   highlight markers, which encodeHtml leaves and the rendering turns
//   into bold.
#include <memory>

#include "webserver/pages/dup-search-page.h"
#include "webserver/pages/page-cut.h"
#include "webserver/pages/page-env.h"
#include "webserver/pages/page-format.h"
#include "webserver/pages/page-highlight.h"
#include "webserver/pages/search-kinds.h"
#include "webserver/pages/server-fetch.h"
#include "webserver/pages/server-key.h"
#include "websupport/ws-answer.h"

namespace {

// Works on its own copy, so the key itself keeps its backslashes for folderOf: "C:\docs\a.txt" is
// shown as "C:/docs/a.txt".
std::string slashed(std::string text) {
  for (char& c : text)
    if (c == '\\') c = '/';
  return text;
}

// "C:\docs\a.txt" gives "C:\docs", and a key without a backslash comes back whole.
std::string folderOf(const std::string& key) {
  size_t at = key.rfind('\\');
  return at == std::string::npos ? key : key.substr(0, at);
}

}  // namespace

// Clears the caller's answer first, so a failed fetch cannot leave older text in it. The open_item
// text is encoded because it comes from the request and could otherwise add parameters of its own.
// The fetch's result code is passed on unchanged.
int DupSearchPage::requestServerDuplicates(char* errbuf, const std::string& host, uint32_t port,
                                           std::string& answer) {
  answer.clear();
  const RequestRecord& r = *record();
  std::string query = "http_method=POST&preview_id=" + std::to_string(r.preview_id) +
                      "&open_item=" + encodeServerText(r.open_item) + "&cgi_mode=10&skey=" +
                      serverSearchKey(readServerKeyParts());
  int rc = fetchServerText(errbuf, serverUrl(host, port, "run.run*", query), &answer);
  if (rc != 0) log("DUP search result error : %s\n", errbuf);
  return rc;
}

// Turns a parsed answer into the page's variables. It reads responseInfo without a test, so the
// caller must have checked that it is there, as searchServerDuplicates does.
int DupSearchPage::fillServerDuplicates(char*, const ProxyResponseTree* tree) {
  const RequestRecord& r = *record();
  const int category = atoi(r.open_item.c_str());
  const std::vector<ProxyItem>* items = nullptr;
  switch (category) {
    case kCategoryDocument: items = tree->docResult ? &tree->docResult->Items : nullptr; break;
    case kCategoryMail: items = tree->emailResult ? &tree->emailResult->MailItems : nullptr; break;
    case kCategoryImage: items = tree->imageResult ? &tree->imageResult->Items : nullptr; break;
    case kCategoryMusic: items = tree->musicResult ? &tree->musicResult->Items : nullptr; break;
    case kCategoryVideo: items = tree->videoResult ? &tree->videoResult->Items : nullptr; break;
    case kCategoryOther: items = tree->etcResult ? &tree->etcResult->Items : nullptr; break;
    default: break;  // no duplicates there: the page with an empty list
  }
  // A category without a list, or an answer lacking its part, is walked as an empty list. It is
  // static so that the reference below can bind to it without copying.
  static const std::vector<ProxyItem> none;
  const std::vector<ProxyItem>& list = items ? *items : none;
  const int total = tree->responseInfo->TotalCount;
  // A TotalCount of 1000000 with 12 items walks 12, and -1 walks none. The sign is tested before
  // the cast, which would turn a negative count into a huge one.
  const size_t walk = total > 0 ? std::min<size_t>(static_cast<size_t>(total), list.size()) : 0;
  QCgi& s = *store();
  // The chosen item may be missing from the answer: its variables still exist.
  for (const char* n : {"title", "title_t", "path", "path_t"}) s.put(n, "");
  s.put("link", r.preview_id);
  s.declareArray("result_item", static_cast<int32_t>(walk), 10);
  int rows = 0;
  for (size_t i = 0; i < walk; i++) {
    const ProxyItem& it = list[i];
    // The marks are converted before any cutting, so the cut and tooltip functions below work on
    // markers and not on the server's tags.
    const std::string name = serverBoldAsMarkers(category == kCategoryMail ? it.MailTitle : it.FileName);
    const std::string date = category == kCategoryMail ? it.ReceiveTime : it.DateTime;
    // The chosen item fills the heading instead of a row, and `rows` does not advance. With 4
    // items walked including this one, 4 rows are declared and 3 are filled and counted.
    if (it.RowID == r.preview_id) {
      s.put("title", cutHighlightedText(name, 40));
      s.put("title_t", tooltipText(name, 40, 0));
      s.put("path", shortenFolderPath(slashed(it.Key), 110));
      s.put("path_t", tooltipText(folderOf(it.Key), 110, '\\'));
      s.put("link", it.RowID);
      continue;
    }
    // The order is the template's column order, and the count must match the 10 columns declared
    // above. Column 8 stays empty, and column 9 has a summary only for documents, mail and other
    // files.
    const std::string cells[10] = {
        std::to_string(it.RowID),
        cutHighlightedText(name, 40),
        formatDateTime(date),
        formatSize(it.Size),
        shortenFolderPath(slashed(it.Key), 30),
        category == kCategoryMail ? (it.AttachList.empty() ? "" : "a")
                                  : getIconName(it.Extension.c_str()) + ".ico",
        tooltipText(name, 40, 0),
        tooltipText(folderOf(it.Key), 30, '\\'),
        "",
        category == kCategoryDocument || category == kCategoryMail || category == kCategoryOther
            ? serverBoldAsMarkers(it.Summary)
            : ""};
    for (int c = 0; c < 10; c++) s.putArray("result_item", rows, c, cells[c]);
    rows++;
  }
  s.put("result_cnt", rows);
  s.put("result_str_cnt", formatThousands(rows));
  s.put("result_start_disp", formatThousands(1));
  s.put("result_end_disp", formatThousands(rows));
  s.put("disp_cnt", rows);
  s.put("highlight_query", "");
  s.put("preview_type", category);
  return 0;
}

// Fetches, parses and checks the answer in that order, and fills the page only when each step
// held. Each failure returns -1, which leads Run to the error page.
int DupSearchPage::searchServerDuplicates(char* errbuf) {
  std::string host = readServerHost(256);
  uint32_t port = readServerPort();
  std::string answer;
  int rc = 0;
  if (host.empty()) {
    setPageError(errbuf, "10061");
    // Without a host nothing is fetched. With a port set, rc 0 skips explainServerFailure and the
    // empty answer below returns -1 with this text as it stands; without a port the text goes
    // through explainServerFailure first.
    rc = port != 0 ? 0 : -1;
  } else {
    rc = requestServerDuplicates(errbuf, host, port, answer);
  }
  if (rc != 0) {
    explainServerFailure(errbuf);
    return -1;
  }
  if (answer.empty()) return -1;
  store()->put("server_ip", host);
  store()->put("server_port", static_cast<int32_t>(port));
  ProxyResponseTree* raw = nullptr;
  int code = 0;
  pageParseAnswer(errbuf, answer, &code, &raw);
  // Takes ownership right after parsing, so each return below frees the tree.
  std::unique_ptr<ProxyResponseTree> tree(raw);
  if (code < 0 || !tree || !tree->responseInfo) {
    setPageError(errbuf, "invalid result");
    return -1;
  }
  // This handler's success code is 1 (the search's is 0).
  if (tree->responseInfo->ReturnCode != 1) {
    setPageError(errbuf, "error response (%d)", tree->responseInfo->ReturnCode);
    return -1;
  }
  return fillServerDuplicates(errbuf, tree.get());
}
