/*
 * Binds one request's store and record to a page, renders templates into the page's text and holds
 * small helpers for errors, paths and logging. Init comes first, because render() fails without a
 * store. Both script runners pass through render() and move its output into pageText_, which lasts
 * until Exit. The log flag given to Init gates the file log and the standard error diagnostics
 * alike. An index, launcher or template service left null falls back to a process-wide default.
 */
#include "webserver/pages/page-base.h"

#include <ctype.h>
#include <stdarg.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>

#include "platform/config/registry-config.h"
#include "webserver/pages/page-echo.h"
#include "webserver/pages/page-highlight.h"
#include "webserver/pages/page-registry.h"
#include "webserver/pages/page-tabs.h"
#include "webserver/pages/page-text.h"
#include "webserver/page-connection.h"

const char kHighlightOpen[] = "@@TQVHL_OP@@";
const char kHighlightClose[] = "@@TQVHL_CL@@";

QspTemplateCache& pageTemplateCache() {
  static QspTemplateCache cache;
  return cache;
}

void setPageError(char* errbuf, const char* format, ...) {
  if (errbuf == nullptr) return;
  va_list ap;
  va_start(ap, format);
  // A longer message is cut and still zero-terminated. The buffer's real size is not checked, so
  // the caller's must hold PAGE_ERRBUF_SIZE bytes.
  vsnprintf(errbuf, PAGE_ERRBUF_SIZE, format, ap);
  va_end(ap);
}

void declareEmptyArray(QCgi& store, const std::string& name) {
  if (store.arrays().count(name) == 0) store.declareArray(name, 0, 0);
}

std::string pageFilePath(const std::string& app, const char* relative) {
  std::string path = app;
  // "/opt/tqv" and "/opt/tqv/" both give "/opt/tqv/temp" for "temp".
  if (path.empty() || path.back() != '/') path += '/';
  return path + relative;
}

int PageBase::Init(char* errbuf, QCgi* store, RequestRecord* record, int logFlag) {
  if (store == nullptr || record == nullptr) {
    setPageError(errbuf, "cannot alloc instance.\n");
    return -1;
  }
  store_ = store;
  record_ = record;
  logFlag_ = logFlag;
  IndexClient* index = services_.index ? services_.index : &unavailableIndexClient();
  return index->createHandle(errbuf, &handle_);
}

int PageBase::Exit(char* errbuf) {
  store_ = nullptr;
  record_ = nullptr;
  // Callers must take the page text before Exit, since it is dropped here.
  pageText_.clear();
  logFlag_ = 0;
  IndexClient* index = services_.index ? services_.index : &unavailableIndexClient();
  return index->destroyHandle(errbuf, handle_);
}

std::string PageBase::getAppPath() {
  return readRegistryString(kTqvKey, kRegAppPath, 1024);
}

std::string PageBase::getLogFilePath() {
  std::string app = getAppPath();
  if (app.empty()) return std::string();
  std::string folder = pageFilePath(app, "temp");
  // The result is ignored because an existing folder also makes mkdir fail; if the folder is
  // really missing, log() finds out when fopen fails.
  mkdir(folder.c_str(), 0700);
  return folder + "/tqv.log";
}

std::string PageBase::getConfigFilePath() {
  return readRegistryString(kTqvKey, kRegConfigFile, 1024);
}

bool PageBase::render(const char* path, std::string& out) {
  QspTemplateCache& templates = services_.templates ? *services_.templates : pageTemplateCache();
  bool ok = store_ != nullptr && store_->runScript(templates, path, &out);
  if (ok) out = numericMarkersToHtml(markersToHtml(out));
  return ok;
}

int PageBase::runPageScript(std::string path) {
  std::string out;
  bool ok = render(path.c_str(), out);
  pageText_ = std::move(out);
  return ok ? 0 : -1;
}

int PageBase::runPageScriptLogged(const char* path) {
  std::string out;
  bool ok = render(path, out);
  if (logFlag_) {
    time_t now = time(nullptr);
    // ctime_r needs at least 26 bytes and ends its text with a newline, which is cut below to keep
    // the stamp on one line.
    char when[32] = "";
    ctime_r(&now, when);
    when[strcspn(when, "\n")] = 0;
    fprintf(stderr, "[%s] Base:RunScript\n%s\nrunScript: result= %zu bytes\n", when,
            ok ? "runScript ok" : "runScript failed", out.size());
  }
  // Moved only now, because the diagnostics above still read out.size().
  pageText_ = std::move(out);
  if (logFlag_) fprintf(stderr, "* returning.\n");
  return ok ? 0 : -1;
}

int PageBase::notifyUi(int code) {
  LauncherNotice* launcher = services_.launcher ? services_.launcher : &windowLauncherNotice();
  return launcher->notifyUi(code);
}

void PageBase::log(const char* format, ...) {
  if (logFlag_ == 0) return;
  char message[1024];
  va_list ap;
  va_start(ap, format);
  // Messages are cut to 1023 bytes, and no newline is added, so the caller's format must bring its
  // own.
  vsnprintf(message, sizeof message, format, ap);
  va_end(ap);
  std::string path = getLogFilePath();
  FILE* f = path.empty() ? nullptr : fopen(path.c_str(), "a");
  if (f == nullptr) return;
  fputs(message, f);
  fclose(f);
}

void PageBase::fillCategoryTabs(const std::string& order, int selected) {
  if (store_) putCategoryTabs(*store_, order, selected);
}

void PageBase::putRequestVariables() {
  if (store_ && record_) putRequestEcho(*store_, *record_);
}

void PageBase::allowMediaFrom(const std::string& host, uint32_t port) {
  // Cleared first, so a rejected host or port also drops an origin allowed earlier.
  mediaOrigin_.clear();
  if (host.empty() || port == 0 || port > 65535) return;
  // A space or ";" in the host would otherwise add further sources or directives to the header
  // built by contentPolicy().
  for (char c : host)
    if (!isalnum((unsigned char)c) && c != '.' && c != '-') return;
  mediaOrigin_ = "http://" + host + ":" + std::to_string(port);
}

std::string PageBase::contentPolicy() const {
  std::string policy = PAGE_CONTENT_POLICY;
  // A media-src directive replaces the default-src fallback for media, so 'self' has to be named
  // again beside the extra origin.
  if (!mediaOrigin_.empty()) policy += "; media-src 'self' " + mediaOrigin_;
  return policy;
}
