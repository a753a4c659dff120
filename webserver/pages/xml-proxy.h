// XmlProxy: one local XML search (/run.xrun*). It owns the answer
// document, one executor per category and the request's indexing handle;
// it runs the executors the request's search_category selects and writes
// the ProxyResponse document:
//
//   ProxyResponse
//     ResponseInfo  ReturnCode, ReturnMessage, TotalCount, HighlightKeyWord
//     RequestInfo   RequestArgument, KeyWord, IgnoreKeyWord (CDATA),
//                   DataCategory, MailOption, PageNumber, PageSize,
//                   SortField, SortOrder, Extension, SearchDateStart,
//                   SearchDateEnd, SearchFolder (CDATA)
//     DocResult, ImageResult, MusicResult, VideoResult, EMailResult,
//     EtcResult     one per category that ran, in this order
//
// Invariants:
// - Calls come in the order init, setRequest, run (or runDuplicateSearch
//   or writeLockedAnswer), serialize, exit; init and exit pair up even
//   when a step between them fails, and exit destroys the handle.
// - After a failed run the document holds only its declaration.
// - One proxy serves one request on one thread; nothing is shared.
#ifndef WEBSERVER_PAGES_XML_PROXY_H
#define WEBSERVER_PAGES_XML_PROXY_H

#include <string>

#include "webserver/page-connection.h"
#include "webserver/pages/index-client.h"
#include "webserver/pages/search-executor.h"
#include "webserver/pages/xml-document.h"

// The answer's return codes and their messages.
enum XmlReturnCode {
  XML_ACCESS_ADMITTED = 0,
  XML_ACCESS_DENIED = 1,
  XML_DENIED_BAD_ACCESS = 2,
  XML_DENIED_IP_OUTBOUND = 3,
  XML_DENIED_ENTRY_ON_REQUEST = 4,
  XML_DENIED_ENTRY_NOT_EXIST = 5,
  XML_DENIED_ENTRY_DELETED = 6,
  XML_DENIED_INTERNAL_ERROR = 7,
  XML_DENIED_NO_FOLDER_TO_ACCESS = 8,
};
// The message of a code; "" outside the table.
const char* xmlReturnMessage(int code);

class XmlProxy {
 public:
  explicit XmlProxy(IndexClient& index);
  virtual ~XmlProxy() = default;
  XmlProxy(const XmlProxy&) = delete;
  XmlProxy& operator=(const XmlProxy&) = delete;

  // The handle, the declaration and the root; the executors bound. 0, or
  // the failure with its message (the proxy is then exited).
  int init(char* errbuf);
  // The request's connection and its query text as sent (RequestArgument).
  int setRequest(PageConnection* connection, const std::string& queryText = std::string());
  // The local search. 0, or the failing executor's result (the answer is
  // then reset).
  int run(char* errbuf, int extra = 0);
  // The answer of a locked index: ReturnCode 1, "ACCESS_DENIED", no
  // result; nothing is searched.
  int writeLockedAnswer(char* errbuf);
  // The items sharing the MD5 digest of one item (open_item its category,
  // preview_id its row id); -1 for a category without a digest index.
  int runDuplicateSearch(char* errbuf);
  // The answer text (UTF-8), handed to the caller; -1 with no text when
  // the document is empty.
  int serialize(XmlText* text);
  int exit(char* errbuf);

  int totalCount() const { return totalCount_; }
  XmlDocument& document() { return document_; }

 private:
  int runCategories(char* errbuf, int extra);
  int writeResponseInfo(int returnCode, bool emptyHighlight);
  int writeRequestInfo();
  void reset();
  int makeRoot();
  std::string param(const char* name) const { return connection_->getParam(name); }

  IndexClient& index_;
  IndexHandle handle_ = INDEX_NO_HANDLE;
  int totalCount_ = 0;
  const char* highlightWords_ = nullptr;
  XmlDocument document_;
  XmlNode* root_ = nullptr;
  XmlNode* results_[6] = {};
  DocExecutor doc_;
  ImageExecutor image_;
  MusicExecutor music_;
  VideoExecutor video_;
  MailExecutor mail_;
  EtcExecutor etc_;
  SearchExecutor duplicates_;
  PageConnection* connection_ = nullptr;
  std::string query_;
  int returnCode_ = 0;
};

#endif
