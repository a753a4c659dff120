// The shared server's half of the search results page: the request, the
// reading of its answer and the choice between its results and the
// failure defaults.
//
// Invariants:
// - Every server or answer problem (no F1/F2, a failed or cut fetch, a
//   URL past its cap, no ProxyResponse, a refusal) ends in the failure
//   defaults, never in partial rows; only a builder's failure fails the
//   page.
// - The answer text and its tree live only within searchServer.
#include <string.h>

#include <memory>

#include "webserver/pages/page-env.h"
#include "webserver/pages/page-escape.h"
#include "webserver/pages/page-format.h"
#include "webserver/pages/search-kinds.h"
#include "webserver/pages/search-page.h"
#include "webserver/pages/server-fetch.h"
#include "webserver/pages/server-key.h"
#include "websupport/ws-answer.h"
#include "websupport/ws-fetch.h"

// Fetches the search answer as text into answer. Every failure past the URL check, whether
// HTMLGET's own status, a cut answer or a missing result, is folded into rc, so one block frees
// the result, logs and returns. The caller gets 0 or a non-zero status with answer left empty.
int SearchPage::requestServerSearch(char* errbuf, const std::string& host, uint32_t port, std::string& answer,
                                    int pageSize) {
  answer.clear();
  ServerKeyParts k = readServerKeyParts();
  RequestRecord& r = *record();
  // The echo shows the folder the server was asked for mail in.
  r.mail_folder = r.search_folder;
  // The user's identity for the page, without the ticket.
  store()->put("id", encodeServerText(getMacAddress()) + encodeServerText(k.u1));
  // The query is built from the record, so mail_folder has to be set before this call if the echo
  // and the request are to agree. An empty URL means the cap was passed and nothing is sent.
  std::string url = serverUrl(host, port, "run.run*", serverSearchQuery(r, pageSize, k));
  if (url.empty()) {
    setPageError(errbuf, "request URL too long");
    log("Request Fail.. (%s)\n", errbuf);
    return -1;
  }
  HTMLResult* result = nullptr;
  int rc = pageFetch(errbuf, url, &result, SERVER_ANSWER_MAX);
  if (rc == 0 && result != nullptr && result->cut != 0) {
    // The first part of an answer is no answer: its lists would look whole.
    setPageError(errbuf, "answer longer than %d bytes", SERVER_ANSWER_MAX);
    rc = -1;
  } else if (rc == 0 && result == nullptr) {
    setPageError(errbuf, "HTML is NULL");
    rc = -1;
  }
  if (rc != 0) {
    FreeHTMLResult(result);
    log("Request Fail.. (%s)\n", errbuf);
    return rc;
  }
  // The copy must come before the free, because body belongs to the result. A null body becomes an
  // empty answer and still returns 0, leaving the verdict to the parse in readServerAnswer.
  answer.assign(result->body != nullptr ? result->body : "");
  FreeHTMLResult(result);
  return 0;
}

// Turns fetch and parse into one verdict. After a 0 the caller may dereference the tree and its
// responseInfo without a test, as searchServer does. The messages stay in local buffers, so a
// server problem leaves the page's errbuf untouched.
int SearchPage::readServerAnswer(const std::string& host, uint32_t port, int pageSize, std::string* answer,
                                 std::unique_ptr<ProxyResponseTree>* tree) {
  char fetchError[PAGE_ERRBUF_SIZE] = "";
  if (requestServerSearch(fetchError, host, port, *answer, pageSize) != 0) return -1;
  ProxyResponseTree* raw = nullptr;
  int code = 0;
  char parseError[PAGE_ERRBUF_SIZE] = "";
  pageParseAnswer(parseError, *answer, &code, &raw);
  // The tree takes ownership before the code is judged, so a tree handed out along with a negative
  // code is freed too.
  tree->reset(raw);
  return code < 0 || !*tree || !(*tree)->responseInfo ? -1 : 0;
}

// Returns 0 only when the server's check answer grants writing; missing settings, missing key
// parts and a failed fetch all give -1. It calls HTMLGET directly, with a buffer of
// WS_ERRBUF_SIZE, and drops the message.
int SearchPage::checkServerWritable() {
  std::string host = readServerHost(32);
  uint32_t port = readServerPort();
  if (host.empty() || port == 0) return -1;
  ServerKeyParts k = readServerKeyParts();
  if (!k.t0Set || !k.t1Set || !k.u1Set) return -1;
  std::string url = serverUrl(host, port, "run.check*", "skey=" + serverCheckKey(k));
  if (url.empty()) return -1;
  char errbuf[WS_ERRBUF_SIZE] = "";
  HTMLResult* result = nullptr;
  if (HTMLGET(errbuf, url.c_str(), &result, SERVER_ANSWER_MAX, 1) != 0 || result == nullptr ||
      result->cut != 0 || result->body == nullptr) {
    FreeHTMLResult(result);
    return -1;
  }
  const char* tab = strchr(result->body, '\t');
  // Everything after the first tab must equal the word exactly: "ACCESS_ADMITTED\tWRITABLE" gives
  // 0, while a trailing newline or a second field gives -1. The pointer tab lies inside body, so
  // the free has to wait until after this test.
  int rc = tab != nullptr && strcmp(tab + 1, "WRITABLE") == 0 ? 0 : -1;
  FreeHTMLResult(result);
  return rc;
}

int SearchPage::searchServer(char* errbuf, int pageSize, std::string& templatePath) {
  // Indexed by search_category. Slots 3 and 7 are null, and the switch below has no case for them,
  // so its default returns before the table is read.
  static const char* const kTemplates[] = {
      "html/jvn_search_total.html", "html/jvn_search_doc.html", "html/jvn_search_mail.html",
      nullptr,                      "html/jvn_search_image.html", "html/jvn_search_music.html",
      "html/jvn_search_video.html", nullptr,                      "html/jvn_search_etc.html"};
  const int category = record()->search_category;
  std::string host = readServerHost(256);
  uint32_t port = readServerPort();
  if (host.empty() || port == 0) {
    putServerFailureDefaults(templatePath);
    return 0;
  }
  // This size goes into the request: the overview asks for 8 rows in an image view mode and 6
  // otherwise. fillServerOverview ignores the parameter and picks its own row counts.
  if (category == kCategoryAll) pageSize = viewImageMode_ != 0 ? 8 : 6;
  // Stored before the fetch; if that fails, putServerFailureDefaults overwrites both with "" and
  // -1.
  store()->put("server_ip", host);
  store()->put("server_port", static_cast<int32_t>(port));
  std::string answer;
  std::unique_ptr<ProxyResponseTree> tree;
  if (readServerAnswer(host, port, pageSize, &answer, &tree) != 0) {
    putServerFailureDefaults(templatePath);
    return 0;
  }
  const ResponseInfo& info = *tree->responseInfo;
  // A zero code can still carry a refusal in its message, so the text is tested before any builder
  // runs. In that case result_access keeps the default 1.
  if (info.ReturnCode == 0) {
    if (info.ReturnMessage.find("ACCESS_DENIED") != std::string::npos) {
      putServerFailureDefaults(templatePath);
      return 0;
    }
    int rc = 0;
    switch (category) {
      case 0: rc = fillServerOverview(errbuf, pageSize, tree.get()); break;
      case 1: rc = fillServerDocResults(errbuf, pageSize, tree.get()); break;
      case 2: rc = fillServerMailResults(errbuf, pageSize, tree.get()); break;
      case 4: rc = fillServerImageResults(errbuf, pageSize, tree.get()); break;
      case 5: rc = fillServerMusicResults(errbuf, pageSize, tree.get()); break;
      case 6: rc = fillServerVideoResults(errbuf, pageSize, tree.get()); break;
      case 8: rc = fillServerEtcResults(errbuf, pageSize, tree.get()); break;
      default: return 0;
    }
    if (rc != 0) return rc;
    // Chosen only after the builder succeeded. Category 4, for example, runs
    // fillServerImageResults and then takes html/jvn_search_image.html.
    templatePath = pageFilePath(templatePath, kTemplates[category]);
    return 0;
  }
  // The defaults must go in first: they set result_folder and result_access to 1, and the refusal
  // found in the answer then turns one of them to -100. If both words occur, the folder one wins.
  putServerFailureDefaults(templatePath);
  if (answer.find("DENIED_NO_FOLDER_TO_ACCESS") != std::string::npos) {
    store()->put("result_folder", -100);
  } else if (answer.find("ACCESS_DENIED") != std::string::npos) {
    store()->put("result_access", -100);
  }
  return 0;
}

// Runs the six single-category builders over the same tree. runningTotal_ is zeroed before them
// and published as the grand total after them, so the order matters.
int SearchPage::fillServerOverview(char* errbuf, int pageSize, const ProxyResponseTree* tree) {
  (void)pageSize;
  runningTotal_ = 0;
  // View modes 1 and 2 show 8 pictures, any other mode 6; the other five categories get 5 rows
  // each.
  const int pictureRows = viewImageMode_ == 1 || viewImageMode_ == 2 ? 8 : 6;
  clearExtraCategories();
  QCgi& s = *store();
  s.put("disp_file_cnt", 0);
  s.put("disp_images_cnt", 0);
  s.put("disp_multimedia_cnt", 0);
  // The first builder to fail stops the rest, and its status is reduced to -1. The total and the
  // final display counts are then not stored.
  if (fillServerDocResults(errbuf, 5, tree) != 0 || fillServerMailResults(errbuf, 5, tree) != 0 ||
      fillServerImageResults(errbuf, pictureRows, tree) != 0 || fillServerMusicResults(errbuf, 5, tree) != 0 ||
      fillServerVideoResults(errbuf, 5, tree) != 0 || fillServerEtcResults(errbuf, 5, tree) != 0)
    return -1;
  s.put("result_total_jvn_cnt", runningTotal_);
  s.put("result_total_str_jvn_cnt", formatThousands(runningTotal_));
  s.put("disp_file_cnt", 5);
  s.put("disp_images_cnt", pictureRows);
  s.put("disp_multimedia_cnt", 5);
  return 0;
}

// Overwrites what searchServer stored earlier and gives the template a value for each name listed
// here. Callers that report a particular refusal must store it after this call.
void SearchPage::putServerFailureDefaults(std::string& templatePath) {
  static const char* const serverTemplates[] = {
      "html/jvn_search_total.html", "html/jvn_search_doc.html", "html/jvn_search_mail.html",
      nullptr,                      "html/jvn_search_image.html", "html/jvn_search_music.html",
      "html/jvn_search_video.html", nullptr,                      "html/jvn_search_etc.html"};
  QCgi& s = *store();
  const int category = record()->search_category;
  // The range test guards the index. A category outside it, or one with a null slot, leaves
  // templatePath as it was.
  if (category >= kCategoryAll && category <= kCategoryOther && serverTemplates[category])
    templatePath = pageFilePath(templatePath, serverTemplates[category]);
  declareEmptyArray(s, "special_ext");
  declareEmptyArray(s, "etc_ext");
  for (const char* n : {"special_ext_cnt", "etc_ext_cnt", "total_count", "result_start_disp",
                        "result_end_disp"})
    s.put(n, 0);
  s.put("highlight_query", "");
  s.put("page_size", -1);
  declareEmptyArray(s, "date_item");
  s.put("date_item_cnt", "0");
  declareEmptyArray(s, "date_mon_item");
  s.put("date_item_mon_cnt", "0");
  s.put("server_ip", "");
  s.put("server_port", -1);
  // The value -100 marks a count as failed, distinct from the 0 of a search that found nothing.
  s.put("result_total_jvn_cnt", -100);
  s.put("result_total_str_jvn_cnt", "0");
  s.put("disp_file_cnt", -100);
  s.put("disp_multimedia_cnt", -100);
  // For "image" this gives an empty result_item_jvn_image, result_jvn_image_cnt of -100 and
  // preview_type_jvn_image of -1. The folder, access and mail counters are stored once, in the
  // turn of their word.
  for (const char* w : {"doc", "mail", "image", "music", "video", "etc"}) {
    const std::string word = w;
    declareEmptyArray(s, "result_item_jvn_" + word);
    s.put("result_jvn_" + word + "_cnt", -100);
    if (word == "doc") {
      s.put("result_folder", 1);
      s.put("result_access", 1);
    }
    s.put("result_jvn_" + word + "_str_cnt", 0);
    if (word == "mail") {
      s.put("result_jvn_all_cnt", "0");
      s.put("result_jvn_only_mail_cnt", "0");
      s.put("result_jvn_attach_cnt", "0");
    }
    s.put("disp_jvn_" + word + "_cnt", 0);
    s.put("preview_type_jvn_" + word, -1);
  }
}
