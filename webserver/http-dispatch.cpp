// The route table of the local HTTP server.
//
// Routes are whole decoded paths compared exactly; the '*' of "/run.x*" is
// an ordinary character. The routes that act, or serve a user's files or
// another server's answer ("/run.mul*", "/run.date*" and every POST),
// refuse cross-site requests; the routes of other programs
// ("/run.xrun*", "/run.xslset*") refuse those another web site made
// (isCrossSiteForPrograms). "/Upload.cgi" (a POST) echoes
// the form parts it was sent to a request that passes the pages' gate. A
// path into the CGI folder, when one is set, runs its program on the
// conditions of webserver/http-cgi.h; any other GET with a query on a path
// that is no route is the static file as without the query, and a POST to
// such a path is 404.
// "/icon/..." is answered from the icon folder when the server has one.
#include <limits.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "platform/config/registry-config.h"
#include "webserver/http-cgi.h"
#include "webserver/http-connection.h"
#include "webserver/http-guard.h"
#include "webserver/http-limits.h"
#include "webserver/http-mime.h"
#include "webserver/http-static.h"
#include "webserver/http-text.h"
#include "webserver/http-url.h"
#include "websupport/ws-fetch.h"
#include "websupport/ws-reg.h"
#include "websupport/ws-scramble.h"
#include "websupport/ws-volume.h"

namespace {

// The statuses of a route left without its entry.
int missingEntry(HttpConnection& c) { return c.setStatus(404); }

// The shared server's answer runs in a sandbox of its own origin, never as
// a page of this server.
const char kSharedAnswerPolicy[] = "sandbox allow-scripts allow-forms allow-popups";

// The longest answer of the shared server taken.
constexpr int kSharedAnswerMax = 524288;

// A text value of HKLM\SOFTWARE\TQV\Config\SS; empty when missing.
std::string sharedSetting(const char* name, uint32_t capacity) {
  std::string value(capacity + 1, '\0');
  uint32_t type = 0, size = capacity;
  if (GetRegValue(kSharedServerKey, name, &type, value.data(), &size, 0) != 0) return std::string();
  value.resize(strnlen(value.c_str(), capacity));
  return value;
}

bool isMediaType(const std::string& type) {
  return startsWithIgnoreCase(type, "audio/") || startsWithIgnoreCase(type, "video/") ||
         startsWithIgnoreCase(type, "image/");
}

// The page a path without a query names, as the mode it runs in; null for
// any other path (a static file's).
const char* pageModeOf(const std::string& path) {
  if (path == "/") return "cgi_mode=9";
  if (path == "/option.html") return "cgi_mode=7";
  if (path == "/status.html") return "cgi_mode=6";
  return nullptr;
}

}  // namespace

bool HttpConnection::routesToFileAlone() const {
  const auto& r = reader_->request();
  return r.method == qws::METHOD_GET && r.paramSource == qws::PARAMS_NONE && pageModeOf(r.path) == nullptr;
}

int HttpConnection::dispatchRequest() {
  auto& r = request();
  if (r.method == qws::METHOD_POST) return dispatchPost();
  return dispatchGet();
}

int HttpConnection::dispatchPost() {
  auto& r = request();
  if (r.paramSource != qws::PARAMS_BODY) return setStatus(400);
  if (isCrossSiteRequest()) return setStatus(403);
  if (r.path == "/run.run*") {
    parseParameters();
    if (context().entries.runRequest == nullptr) return missingEntry(*this);
    return setStatus(context().entries.runRequest(*this));
  }
  if (r.path == "/Upload.cgi") return serveUploadEcho();
  int cgi = serveCgi();
  if (cgi >= 0) return cgi;
  return setStatus(404);
}

int HttpConnection::dispatchGet() {
  auto& r = request();
  const HttpEntries& e = context().entries;
  if (r.paramSource == qws::PARAMS_BODY) return setStatus(400);
  if (r.paramSource == qws::PARAMS_NONE) {
    const char* mode = pageModeOf(r.path);
    if (mode == nullptr) return serveStatic(r.path);
    setQueryText(qws::PARAMS_QUERY, mode);
    parseParameters();
    if (e.runRequest == nullptr) return missingEntry(*this);
    return setStatus(e.runRequest(*this));
  }
  const std::string& path = r.path;
  if (path == "/run.run*" || path == "/run.client*" || path == "/run.server*") {
    parseParameters();
    auto entry = path == "/run.run*" ? e.runRequest : path == "/run.client*" ? e.clientRequest : e.serverRequest;
    if (entry == nullptr) return missingEntry(*this);
    return setStatus(entry(*this));
  }
  if (path == "/run.xrun*") {
    // Another site could make the browser ask it (and forward the user's
    // key): refused; a program's plain GET passes.
    if (isCrossSiteForPrograms(r, context().port)) return setStatus(403);
    parseParameters();
    if (e.xmlApiRequest == nullptr) return missingEntry(*this);
    return setStatus(e.xmlApiRequest(*this, r.queryText.c_str()));
  }
  if (path == "/run.img*") {
    parseParameters();
    if (e.thumbnail == nullptr) return missingEntry(*this);
    e.thumbnail(*this);
    return getStatus();
  }
  if (path == "/run.mainlogo*" || path == "/run.sublogo*") {
    if (serveLogo(response(), path == "/run.mainlogo*" ? "main_logo.gif" : "sub_logo.gif") != 0) return setStatus(404);
    return getStatus();
  }
  if (path == "/run.download") {
    parseParameters();
    return setStatus(500);
  }
  if (path == "/run.other*") {
    parseParameters();
    return setStatus(403);
  }
  if (path == "/run.alive") return serveAlive();
  if (path == "/run.date*") {
    if (isCrossSiteRequest()) return setStatus(403);
    return serveSharedServer();
  }
  if (path == "/run.mul*") {
    if (isCrossSiteRequest()) return setStatus(403);
    return serveMedia();
  }
  if (path == "/run.xslset*") {
    if (isCrossSiteForPrograms(r, context().port)) return setStatus(403);
    if (e.xslSet == nullptr) return missingEntry(*this);
    char errbuf[1280] = "";
    return setStatus(e.xslSet(errbuf, r.queryText.c_str()));
  }
  int cgi = serveCgi();
  if (cgi >= 0) return cgi;
  // No route: the file itself, whatever the query says.
  return serveStatic(path);
}

int HttpConnection::serveCgi() {
  std::string program;
  int found = resolveCgiProgram(context().realRoot, context().cgiFolder, request().path, program);
  if (found == -1) return -1;
  if (!passesGate() || found != 0) return setStatus(403);
  return setStatus(ProcessCGI(*this, program));
}

bool HttpConnection::passesGate() {
  parseParameters();
  auto& r = request();
  // A multipart form carries its token as a text part.
  if (r.isMultipart && r.params.count("page_token") == 0 && getFormPartKind("page_token") == 1)
    r.params["page_token"] = getFormPartText("page_token");
  const HttpEntries& e = context().entries;
  return e.sameOriginGate != nullptr && e.sameOriginGate(*this);
}

int HttpConnection::serveStatic(const std::string& path) {
  static constexpr char kIconPrefix[] = "/icon/";
  StaticFile file;
  int r = -1;
  const std::string& icons = context().iconFolder;
  if (!icons.empty() && path.compare(0, sizeof kIconPrefix - 1, kIconPrefix) == 0) {
    // The icon folder is a root of its own: the rest of the path must lie
    // below it, with the same rules as below the document root.
    char resolved[PATH_MAX];
    if (realpath(icons.c_str(), resolved) != nullptr && strcmp(resolved, "/") != 0)
      r = openUnderRoot(resolved, std::string_view(path).substr(sizeof kIconPrefix - 2), file);
  } else {
    // The programs of the CGI folder are never sent as files.
    std::string program;
    if (resolveCgiProgram(context().realRoot, context().cgiFolder, path, program) != -1) return setStatus(404);
    r = openUnderRoot(context().realRoot, path, file);
  }
  if (r == -1) return setStatus(404);
  if (r != 0) return setStatus(403);
  return serveStaticFile(request(), response(), file);
}

int HttpConnection::serveAlive() {
  StaticFile file;
  if (openUnderRoot(context().realRoot, "/skin/default/image/aline_01.gif", file) != 0) return setStatus(404);
  setStatus(200);
  addNoCacheHeaders();
  setContentTypeByExtension(file.path.c_str());
  int64_t size = file.size;
  response().setBodyFile(file.take(), size);
  return 200;
}

int HttpConnection::serveMedia() {
  parseParameters();
  std::string item = getParam("open_item");
  char* revealed = item.empty() ? nullptr : RevealText(item.c_str());
  std::string path = revealed == nullptr ? std::string() : std::string(revealed);
  free(revealed);
  const HttpEntries& e = context().entries;
  if (path.empty() || path.find('\0') != std::string::npos || e.isMediaKey == nullptr ||
      e.isMediaKey(path.c_str()) != 1) {
    return setStatus(404);
  }
  StaticFile file;
  if (openAnyFile(path, file) != 0) return setStatus(404);
  int status = serveStaticFile(request(), response(), file);
  addNoCacheHeaders();
  // The file is the user's, not a page of this server: it must never run as
  // one.
  response().addHeader("X-Content-Type-Options", "nosniff");
  response().addHeader("Content-Security-Policy", PAGE_CONTENT_POLICY "; sandbox");
  if (!isMediaType(contentTypeForPath(path))) response().addHeader("Content-Disposition", "attachment");
  return status;
}

int HttpConnection::serveSharedServer() {
  response().addHeader("Content-Type", "text/html; charset=euc-kr");
  addNoCacheHeaders();
  std::string host = sharedSetting(kRegServerIp, 255);
  uint32_t port = 0, type = 0, size = sizeof port;
  if (host.empty() || GetRegValue(kSharedServerKey, kRegServerPort, &type, &port, &size, 0) != 0) {
    return setStatus(404);
  }
  std::string t0 = sharedSetting(kRegServerTicket, 63);
  if (t0.empty()) t0 = std::string(63, ' ');
  std::string t1 = sharedSetting(kRegServerKeyPart, 127);
  if (t1.empty()) t1 = "-1";
  std::string u1 = sharedSetting(kRegServerUser, 255);
  if (u1.empty()) u1 = "-1";
  char volume[VOLUME_ID_SIZE];
  getVolumeId(volume);
  std::string url = "http://" + host + ":" + std::to_string(port) + "/run.run*?" + request().queryText +
                    "&skey=" + urlEncodeText(t0) + volume + urlEncodeText(t1) + urlEncodeText(u1);
  char errbuf[WS_ERRBUF_SIZE] = "";
  HTMLResult* result = nullptr;
  if (HTMLGET(errbuf, url.c_str(), &result, kSharedAnswerMax, 1) != 0 || result == nullptr) {
    if (result != nullptr) FreeHTMLResult(result);
    return setStatus(404);
  }
  setBodyText(result->body != nullptr ? result->body : "");
  FreeHTMLResult(result);
  setBodyKind(BODY_MEMORY);
  response().addHeader("Content-Security-Policy", kSharedAnswerPolicy);
  response().addHeader("X-Content-Type-Options", "nosniff");
  return setStatus(200);
}
