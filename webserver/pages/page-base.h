// PageBase: the base of every page object. A page lives for one request:
// the entry constructs it, binds it with Init (which opens its own indexing
// handle), calls Run, takes the page text, calls Exit and destroys it.
//
// Invariants:
// - The store and the record belong to the request entry and outlive the
//   page; the page never frees them. Both are set between Init and Exit
//   only.
// - Once Init has succeeded, Exit runs exactly once before destruction
//   (the entry guarantees it); the destructor does not close the handle.
// - Every template a page renders goes through the cache of compiled
//   templates its services name (the server's one, else the process-wide
//   pageTemplateCache), and the highlight markers of the output become
//   "<b>"/"</b>", and the numeric markers of display copies numeric
//   references (page-text.h), only after a successful rendering.
#ifndef WEBSERVER_PAGES_PAGE_BASE_H
#define WEBSERVER_PAGES_PAGE_BASE_H

#include <stdint.h>

#include <string>

#include "webserver/pages/index-client.h"
#include "webserver/pages/page-services.h"
#include "webserver/pages/request-record.h"
#include "webserver/qsp-cache.h"
#include "webserver/qsp-cgi.h"

// The size of every error buffer of the page layer; page messages are one
// line within it. A page hands its buffer to the index calls, so it is the
// index seam's size, never less.
constexpr int PAGE_ERRBUF_SIZE = INDEX_ERRBUF_SIZE;

// Highlight markers that the indexing engine puts around matched words.
extern const char kHighlightOpen[];
extern const char kHighlightClose[];

// The compiled templates of a process whose server hands in none.
QspTemplateCache& pageTemplateCache();

// Writes a printf-style message into a PAGE_ERRBUF_SIZE buffer.
void setPageError(char* errbuf, const char* format, ...) __attribute__((format(printf, 2, 3)));

// An empty array of that name in the store unless it holds one already:
// several steps of one page (lists switched off, the shared server's
// defaults) give the same arrays their empty form, and the store logs
// every second declaration of a name.
void declareEmptyArray(QCgi& store, const std::string& name);

// <app>/<relative>, with one "/" between them ("" app gives "/<relative>").
std::string pageFilePath(const std::string& app, const char* relative);

class PageBase {
 public:
  PageBase() = default;
  virtual ~PageBase() = default;
  PageBase(const PageBase&) = delete;
  PageBase& operator=(const PageBase&) = delete;

  // Fills the store and renders one template; 0 when the page text is
  // ready, else a one-line message in errbuf.
  virtual int Run(char* errbuf) = 0;

  // The seams this page uses; set by the entry before Init.
  void bindServices(const PageServices& services) { services_ = services; }
  int Init(char* errbuf, QCgi* store, RequestRecord* record, int logFlag);
  int Exit(char* errbuf);
  std::string getPageText() const { return pageText_; }
  // The content policy of this page's answer: PAGE_CONTENT_POLICY, with the
  // one other origin its media may come from (allowMediaFrom) when set.
  std::string contentPolicy() const;

  // app_path and cfg_file of SOFTWARE\TQV; empty when unreadable.
  static std::string getAppPath();
  static std::string getConfigFilePath();
  // The page log "<app_path>/temp/tqv.log", beside the other programs' logs
  // whatever the working folder; "<app_path>/temp" is made (0700) when
  // missing. Empty when app_path is unreadable: then nothing is logged.
  static std::string getLogFilePath();

  // Renders the template into the page text; 0, or -1 (the page text then
  // holds what the engine wrote).
  int runPageScript(std::string path);
  // The same with diagnostics on standard error while the log flag is set.
  int runPageScriptLogged(const char* path);
  // Renders the page script resource of that number (page-resource.h) like
  // a template; 0, or -1 with "cannot load resource.(code:%d)" or "cannot
  // run qsp script.(C6589)".
  int runResourceScript(char* errbuf, int number);
  // A message appended to the page log (getLogFilePath) while the log flag is set.
  void log(const char* format, ...) __attribute__((format(printf, 2, 3)));

  // ct_item and ct_max_cnt in this page's store (page-tabs.h).
  void fillCategoryTabs(const std::string& order, int selected);
  // The request echo into this page's store (page-echo.h).
  void putRequestVariables();

  // A notice to the launcher's window (launcher-notice.h): 0, or 111 when
  // no launcher answers.
  int notifyUi(int code);

  IndexHandle searchHandle() const { return handle_; }

 protected:
  QCgi* store() const { return store_; }
  RequestRecord* record() const { return record_; }
  int logFlag() const { return logFlag_; }
  const PageServices& services() const { return services_; }
  // The answer of a page that renders no template.
  void setPageText(std::string text) { pageText_ = std::move(text); }
  // Lets the page's <audio> and <video> load from http://host:port as well
  // (the shared server's media); a host of other characters than letters,
  // digits, "." and "-" is not allowed, and the page's media then load
  // from this server only.
  void allowMediaFrom(const std::string& host, uint32_t port);

 private:
  // Renders into `out`; the markers become tags only on success.
  bool render(const char* path, std::string& out);

  IndexHandle handle_ = INDEX_NO_HANDLE;
  QCgi* store_ = nullptr;
  RequestRecord* record_ = nullptr;
  std::string pageText_;
  std::string mediaOrigin_;
  int logFlag_ = 0;
  PageServices services_;
};

#endif
