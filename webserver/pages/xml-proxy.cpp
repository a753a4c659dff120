/*
 * Answers one XML search request: it opens an indexing handle, binds the executors to it, lets
 * those the request selects question the engine in two batches, and has each write its result
 * element. Totals, highlight words and the return code gather in the proxy's fields as the
 * executors write, and ResponseInfo is made from them, so the searches must come first. The result
 * elements wait in results_ until both info elements are linked. A failure on the way clears the
 * document and starts a new root, while exit leaves no root, so that a later run is refused.
 */
#include "webserver/pages/xml-proxy.h"

#include <stdio.h>

#include "webserver/pages/search-kinds.h"
#include "webserver/pages/xml-text.h"

namespace {

// The position is the code, so the order must stay that of XmlReturnCode: code 1 gives
// "ACCESS_DENIED".
const char* const kReturnMessages[] = {
    "ACCESS_ADMITTED",         "ACCESS_DENIED",          "DENIED_BAD_ACCESS",
    "DENIED_IP_OUTBOUND",      "DENIED_ENTRY_ON_REQUEST", "DENIED_ENTRY_NOT_EXIST",
    "DENIED_ENTRY_DELETED",    "DENIED_INTERNAL_ERROR",  "DENIED_NO_FOLDER_TO_ACCESS"};

// The categories in the order they run and stand in the answer.
struct Row {
  int category;
  const char* element;
};
// Row i, executors[i] in runCategories and results_[i] belong together; a change of order here
// must be made there too.
const Row kRows[6] = {{kCategoryDocument, "DocResult"}, {kCategoryImage, "ImageResult"},
                      {kCategoryMusic, "MusicResult"},    {kCategoryVideo, "VideoResult"},
                      {kCategoryMail, "EMailResult"},     {kCategoryOther, "EtcResult"}};

// Folds the accepted spellings into one name for the answer: "file_name" and "NAME" both give
// "TITLE". The comparison is case-sensitive, and an empty or unknown field gives "SIMILARITY".
std::string sortFieldEcho(const std::string& f) {
  if (f == "TIME" || f == "regist_tm") return "TIME";
  if (f == "NAME" || f == "file_name" || f == "TITLE") return "TITLE";
  if (f == "SIZE" || f == "file_size") return "SIZE";
  if (f == "SENDER") return "SENDER";
  return "SIMILARITY";
}

std::string orDefault(const std::string& v, const char* fallback) { return v.empty() ? fallback : v; }

}  // namespace

// With nine messages, codes 0 to 8 have one; -1 or 9 gives the empty text.
const char* xmlReturnMessage(int code) {
  return code >= 0 && code < (int)(sizeof kReturnMessages / sizeof *kReturnMessages) ? kReturnMessages[code] : "";
}

// Only a reference is kept, so the index client must outlive the proxy.
XmlProxy::XmlProxy(IndexClient& index) : index_(index) {}

// Shared by init and reset. When the declaration fails, root_ is not set; reset ignores the
// result, and the null root then makes the next run fail with "no request".
int XmlProxy::makeRoot() {
  if (document_.writeDeclaration() != 0) return -1;
  root_ = document_.newElement("ProxyResponse", nullptr);
  return document_.linkToDeclaration(root_);
}

int XmlProxy::init(char* errbuf) {
  handle_ = INDEX_NO_HANDLE;
  totalCount_ = 0;
  highlightWords_ = nullptr;
  connection_ = nullptr;
  int r = index_.createHandle(errbuf, &handle_);
  if (r != 0) {
    // Whatever the failed call left here, exit must not try to destroy it.
    handle_ = INDEX_NO_HANDLE;
    return r;
  }
  if (makeRoot() != 0) {
    snprintf(errbuf, INDEX_ERRBUF_SIZE, "Cannot Initialize XML Doc Object");
    // exit may write a message of its own; a separate buffer keeps the first cause in errbuf.
    char ignored[INDEX_ERRBUF_SIZE];
    exit(ignored);
    return -1;
  }
  SearchExecutor* all[] = {&doc_, &image_, &music_, &video_, &mail_, &etc_, &duplicates_};
  for (SearchExecutor* e : all) {
    if (e->init(&index_, handle_) != 0) {
      snprintf(errbuf, INDEX_ERRBUF_SIZE, "cannot bind the search executors");
      char ignored[INDEX_ERRBUF_SIZE];
      exit(ignored);
      return -1;
    }
  }
  for (XmlNode*& n : results_) n = nullptr;
  returnCode_ = 0;
  return 0;
}

// The connection is kept as a pointer, here and in every executor, so it must live until the
// answer is written. A null one is refused before anything changes.
int XmlProxy::setRequest(PageConnection* connection, const std::string& queryText) {
  if (connection == nullptr) return -1;
  connection_ = connection;
  query_ = queryText;
  SearchExecutor* all[] = {&doc_, &image_, &music_, &video_, &mail_, &etc_, &duplicates_};
  for (SearchExecutor* e : all) e->setConnection(connection);
  return 0;
}

// results_ points into the document and must be emptied along with it. The handle, the connection
// and returnCode_ stay as they were.
void XmlProxy::reset() {
  document_.clear();
  root_ = nullptr;
  for (XmlNode*& n : results_) n = nullptr;
  totalCount_ = 0;
  highlightWords_ = nullptr;
  makeRoot();
}

int XmlProxy::runCategories(char* errbuf, int extra) {
  (void)extra;  // handed to the music search by the design; nothing reads it
  SearchExecutor* executors[6] = {&doc_, &image_, &music_, &video_, &mail_, &etc_};
  const int c = connection_->getParamInt("search_category");
  bool runs[6];
  // The mail category sets runs[4] alone, kCategoryAll sets all six. A category that matches no
  // row runs nothing, and the answer is then a valid one with a total of 0.
  for (int i = 0; i < 6; i++) runs[i] = c == kCategoryAll || c == kRows[i].category;
  // Every executor's first calls in one batch, their second in another:
  // two round trips to the engine whatever the categories.
  int asked = 0;
  index_.beginBatch(handle_);
  for (int i = 0; i < 6 && asked == 0; i++)
    if (runs[i]) asked = executors[i]->ask(errbuf);
  // Reached even when an executor failed to ask, since the loop only stops early: the batch that
  // was begun is ended either way, with the failure passed along.
  if (endIndexBatch(index_, handle_, errbuf, asked) != 0) return -1;
  index_.beginBatch(handle_);
  for (int i = 0; i < 6 && asked == 0; i++)
    if (runs[i]) asked = executors[i]->askRows(errbuf);
  if (endIndexBatch(index_, handle_, errbuf, asked) != 0) return -1;
  for (int i = 0; i < 6; i++) {
    if (!runs[i]) continue;
    results_[i] = document_.newElement(kRows[i].element, nullptr);
    if (results_[i] == nullptr) return -1;
    SearchExecutor& e = *executors[i];
    const int r = e.write(errbuf, document_, results_[i]);
    if (r != 0) return r;
    totalCount_ += e.totalCount();
    // The first executor in row order that has highlight words supplies them, whereas the return
    // code below is that of the last one that ran.
    if (highlightWords_ == nullptr) highlightWords_ = e.highlightWords();
    returnCode_ = e.returnCode();
  }
  return 0;
}

// Returns 0 even when an element cannot be made. The element is linked to the root only once its
// children are in, so a half-written one never stands in the answer.
int XmlProxy::writeResponseInfo(int returnCode, bool emptyHighlight) {
  XmlNode* info = document_.newElement("ResponseInfo", nullptr);
  if (info == nullptr) return 0;
  if (xmlAddChild(document_, info, "ReturnCode", std::to_string(returnCode)) != 0 ||
      xmlAddChild(document_, info, "ReturnMessage", xmlReturnMessage(returnCode)) != 0 ||
      xmlAddChild(document_, info, "TotalCount", std::to_string(totalCount_)) != 0)
    return 0;
  XmlNode* words = highlightWords_ != nullptr ? document_.newElement("HighlightKeyWord", xmlPageText(highlightWords_))
                   : emptyHighlight            ? document_.newElement("HighlightKeyWord", "")
                                               : document_.newElement("HighlightKeyWord", nullptr);
  if (xmlLinkChild(document_, info, words) != 0) return 0;
  xmlLinkChild(document_, root_, info);
  return 0;
}

// The && chain fixes the order of the elements and stops at the first failure, in which case the
// element is not linked.
int XmlProxy::writeRequestInfo() {
  XmlNode* info = document_.newElement("RequestInfo", nullptr);
  if (info == nullptr) return -1;
  auto plain = [&](const char* name, const std::string& text) {
    return xmlAddChild(document_, info, name, text) == 0;
  };
  auto section = [&](const char* name, const std::string& text) {
    return xmlLinkChild(document_, info, document_.newElement(name, document_.cdata(text))) == 0;
  };
  // The query text is converted like a key, so parts that are already valid UTF-8 stay as sent;
  // the parameters are read as CP949.
  const bool ok = section("RequestArgument", xmlKeyText(query_)) &&
                  section("KeyWord", xmlPageText(param("search_query"))) &&
                  section("IgnoreKeyWord", xmlPageText(param("ignore_query"))) &&
                  plain("DataCategory", xmlPageText(orDefault(param("search_category"), "0"))) &&
                  plain("MailOption", xmlPageText(orDefault(param("mail_option"), "0"))) &&
                  plain("PageNumber", xmlPageText(orDefault(param("cur_page_num"), "1"))) &&
                  plain("PageSize", xmlPageText(orDefault(param("page_size"), "10"))) &&
                  plain("SortField", sortFieldEcho(param("sort_field"))) &&
                  plain("SortOrder", connection_->getParamInt("sort_order") == 0 ? "DESC" : "ASC") &&
                  plain("Extension", xmlPageText(param("extension"))) &&
                  plain("SearchDateStart", xmlPageText(param("search_s_date"))) &&
                  plain("SearchDateEnd", xmlPageText(param("search_e_date"))) &&
                  section("SearchFolder", xmlPageText(param("search_folder")));
  if (!ok) return -1;
  return xmlLinkChild(document_, root_, info);
}

int XmlProxy::run(char* errbuf, int extra) {
  if (connection_ == nullptr || root_ == nullptr) {
    snprintf(errbuf, INDEX_ERRBUF_SIZE, "no request");
    return -1;
  }
  int r = runCategories(errbuf, extra);
  if (r == 0) {
    writeResponseInfo(returnCode_, false);
    r = writeRequestInfo();
    if (r != 0) snprintf(errbuf, INDEX_ERRBUF_SIZE, "cannot write the request");
  }
  if (r != 0) {
    reset();
    return r;
  }
  for (XmlNode* n : results_)
    if (n != nullptr) xmlLinkChild(document_, root_, n);
  return 0;
}

// Needs init and setRequest as run does, because the request is echoed here too. Total and
// highlight words are cleared so that nothing of an earlier search shows.
int XmlProxy::writeLockedAnswer(char* errbuf) {
  if (connection_ == nullptr || root_ == nullptr) {
    snprintf(errbuf, INDEX_ERRBUF_SIZE, "no request");
    return -1;
  }
  totalCount_ = 0;
  highlightWords_ = nullptr;
  writeResponseInfo(XML_ACCESS_DENIED, true);
  if (writeRequestInfo() != 0) {
    snprintf(errbuf, INDEX_ERRBUF_SIZE, "cannot write the request");
    reset();
    return -1;
  }
  return 0;
}

int XmlProxy::serialize(XmlText* text) {
  *text = document_.writeText();
  return text->empty() ? -1 : 0;
}

// Can be called twice: the handle is forgotten even when destroying it fails, so a second call
// finds none and returns 0.
int XmlProxy::exit(char* errbuf) {
  document_.clear();
  root_ = nullptr;
  int r = 0;
  if (handle_ != INDEX_NO_HANDLE) {
    r = index_.destroyHandle(errbuf, handle_);
    handle_ = INDEX_NO_HANDLE;
  }
  return r;
}
