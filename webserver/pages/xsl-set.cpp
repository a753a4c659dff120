// /run.xslset*: a stylesheet registered by URL, its copy kept in the
// stylesheet folder until the launcher clears them at its exit.
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <vector>

#include "platform/config/registry-config.h"
#include "platform/registry/reg-store.h"
#include "webserver/pages/page-base.h"
#include "webserver/pages/page-entry.h"
#include "webserver/pages/xml-api.h"
#include "websupport/ws-fetch.h"
#include "websupport/ws-stylesheet.h"

namespace {

void say(char* errbuf, const char* format, const std::string& text = std::string()) {
  snprintf(errbuf, XSL_ERRBUF_SIZE, format, text.c_str());
}

// The count of registrations and those under way share one lock, so that
// registrations made at once never pass the most between them.
std::mutex g_registrations;
int g_pending = 0;

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A query parameter's value by its whole name, "+" a blank and "%XX" a
// byte, as the server reads every parameter; false when it is not there.
bool queryValue(const std::string& query, const char* name, std::string* value) {
  const size_t n = strlen(name);
  for (size_t at = 0; at <= query.size();) {
    size_t amp = query.find('&', at);
    std::string piece = query.substr(at, amp == std::string::npos ? std::string::npos : amp - at);
    if (piece.size() >= n + 1 && piece.compare(0, n, name) == 0 && piece[n] == '=') {
      value->clear();
      for (size_t i = n + 1; i < piece.size(); i++) {
        int hi = 0, lo = 0;
        if (piece[i] == '+') {
          *value += ' ';
        } else if (piece[i] == '%' && i + 2 < piece.size() &&
                   (hi = hexValue(piece[i + 1])) >= 0 && (lo = hexValue(piece[i + 2])) >= 0) {
          *value += (char)(hi * 16 + lo);
          i += 2;
        } else {
          *value += piece[i];
        }
      }
      return true;
    }
    if (amp == std::string::npos) break;
    at = amp + 1;
  }
  return false;
}

// Printable ASCII without blanks, '"' or '\', "http://" first, within its
// length: also what a value name of the registry file holds as it is.
bool urlOk(const std::string& url) {
  if (url.size() > XSL_URL_MAX || url.compare(0, 7, "http://") != 0 || url.size() == 7) return false;
  for (char c : url)
    if (c < 0x21 || c > 0x7E || c == '"' || c == '\\') return false;
  return true;
}

bool registered(const std::string& url) {
  uint32_t type = 0;
  char data[8];
  uint32_t size = sizeof data;
  const int r = reg_get_value(nullptr, REG_HKLM, kOpenApiKey, url.c_str(), &type, data, &size);
  return r == 0 || r == -2;
}

int registrations() {
  std::vector<RegValue> values;
  return reg_list_values(nullptr, REG_HKLM, kOpenApiKey, &values) == 0 ? (int)values.size() : 0;
}

// The stylesheet folder, made when missing; -1 with errno.
int stylesheetFolder() { return openStylesheetFolder(PageBase::getAppPath(), true); }

bool copyThere(const std::string& name) {
  int folder = stylesheetFolder();
  if (folder < 0) return false;
  struct stat st;
  bool there = fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode);
  close(folder);
  return there;
}

bool writeAll(int fd, const char* data, size_t n) {
  while (n > 0) {
    ssize_t w = write(fd, data, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    data += w;
    n -= (size_t)w;
  }
  return true;
}

}  // namespace

int downloadStylesheet(char* errbuf, const std::string& url, const std::string& name, const PageServices& services) {
  (void)services;  // the fetch and the folder need no seam of the pages
  if (!stylesheetNameOk(name)) {
    say(errbuf, "URL Error: url= %s", url);
    return -1;
  }
  char fetchError[WS_ERRBUF_SIZE] = "";
  HTMLResult* result = nullptr;
  int r = HTMLGET(fetchError, url.c_str(), &result, XSL_BODY_MAX, HTTP_ACCEPT_BINARY);
  if (r != 0 || result == nullptr || result->body == nullptr || result->length <= 0 || result->cut != 0) {
    if (r == 0 && result != nullptr && result->cut != 0) snprintf(fetchError, sizeof fetchError, "longer than %d bytes", XSL_BODY_MAX);
    else if (r == 0) snprintf(fetchError, sizeof fetchError, "no body");
    snprintf(errbuf, XSL_ERRBUF_SIZE, "HTMLGET Fnc. Failed (Errmsg = %s: GetLastError = %d)", fetchError, errno);
    FreeHTMLResult(result);
    return -1;
  }
  std::string body(result->body, (size_t)result->length);
  FreeHTMLResult(result);
  int folder = stylesheetFolder();
  if (folder < 0) {
    snprintf(errbuf, XSL_ERRBUF_SIZE, "cannot open the stylesheet folder (errno = %d)", errno);
    return -1;
  }
  // A new file of a name no one else uses, then renamed into place: a
  // reader, or another registration of the same URL, sees the old copy or
  // the new one, never a part.
  static std::atomic<unsigned> serial{0};
  const std::string temp = "." + name + "." + std::to_string(getpid()) + "." + std::to_string(serial++) + ".tmp";
  int fd = openat(folder, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) {
    snprintf(errbuf, XSL_ERRBUF_SIZE, "fopen failed (GetLastError = %d)", errno);
    close(folder);
    return -1;
  }
  bool ok = writeAll(fd, body.data(), body.size()) && fsync(fd) == 0;
  const int writeErrno = errno;
  ok = close(fd) == 0 && ok;
  if (ok && renameat(folder, temp.c_str(), folder, name.c_str()) == 0) {
    fsync(folder);
    close(folder);
    return 0;
  }
  snprintf(errbuf, XSL_ERRBUF_SIZE, "File Size failed (GetLastError = %d)", ok ? errno : writeErrno);
  unlinkat(folder, temp.c_str(), 0);
  close(folder);
  return -1;
}

int downloadStylesheet(char* errbuf, const std::string& url, const std::string& name) {
  return downloadStylesheet(errbuf, url, name, pageServices());
}

int handleXslSet(char* errbuf, const char* queryText, const PageServices& services) {
  errbuf[0] = '\0';
  if (queryText == nullptr || queryText[0] == '\0') {
    say(errbuf, "Argumnets Invalid");
    return 404;
  }
  std::string url;
  if (!queryValue(queryText, "xslurl", &url)) {
    say(errbuf, "Argumnets Invalid");
    return 404;
  }
  const size_t slash = url.rfind('/');
  const std::string name = slash == std::string::npos ? std::string() : url.substr(slash + 1);
  if (!urlOk(url) || !stylesheetNameOk(name)) {
    say(errbuf, "URL Error: url= %.1000s", url);
    return 404;
  }
  const bool known = registered(url);
  if (known && copyThere(name)) return 200;
  {
    std::lock_guard<std::mutex> hold(g_registrations);
    if (!known && registrations() + g_pending >= XSL_REGISTRATIONS_MAX) {
      say(errbuf, "too many stylesheets registered (%s)", std::to_string(XSL_REGISTRATIONS_MAX));
      return 404;
    }
    g_pending++;
  }
  int status = 200;
  if (downloadStylesheet(errbuf, url, name, services) != 0) {
    status = 404;
  } else {
    char msg[REG_MSG_SIZE] = "";
    if (reg_set_value(msg, REG_HKLM, kOpenApiKey, url.c_str(), REG_SZ, "", 1) != 0) {
      snprintf(errbuf, XSL_ERRBUF_SIZE, "cannot register the stylesheet: %s", msg);
      status = 404;
      // Unregistered, the copy would outlive the launcher's clearing.
      int folder = known ? -1 : stylesheetFolder();
      if (folder >= 0) {
        unlinkat(folder, name.c_str(), 0);
        close(folder);
      }
    }
  }
  std::lock_guard<std::mutex> hold(g_registrations);
  g_pending--;
  return status;
}

int handleXslSet(char* errbuf, const char* queryText) { return handleXslSet(errbuf, queryText, pageServices()); }
