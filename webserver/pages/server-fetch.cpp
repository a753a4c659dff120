/*
 * Wraps the websupport fetch and parse calls for the pages and tidies what comes back. Messages
 * pass through a local buffer and keepMessage into the page's buffer, and fetchServerText builds
 * on pageFetch to return a whole body or an error. The last two functions reword failures and
 * convert bold marks.
 */
#include "webserver/pages/server-fetch.h"

#include <string.h>

#include "webserver/pages/page-base.h"
#include "webserver/pages/page-highlight.h"
#include "webserver/pages/server-key.h"
#include "websupport/sd-msg.h"
#include "websupport/ws-answer.h"
#include "websupport/ws-fetch.h"

namespace {

// "서버에 접속할 수 없습니다." and "검색에 실패하였습니다." in the page code page.
const char kNoServer[] = "\xBC\xAD\xB9\xF6\xBF\xA1 \xC1\xA2\xBC\xD3\xC7\xD2 \xBC\xF6 \xBE\xF8\xBD\xC0\xB4\xCF\xB4\xD9.";
const char kSearchFailed[] = "\xB0\xCB\xBB\xF6\xBF\xA1 \xBD\xC7\xC6\xD0\xC7\xCF\xBF\xB4\xBD\xC0\xB4\xCF\xB4\xD9.";

// The page's buffer gets the message only when the call wrote one: a fetch
// that answers 1 leaves the buffer untouched.
void keepMessage(char* errbuf, const char* message) {
  // The "%s" keeps percent signs in a message from being read as a format.
  if (message[0] != '\0') setPageError(errbuf, "%s", message);
}

}  // namespace

int pageFetch(char* errbuf, const std::string& url, HTMLResult** result, int maximum) {
  char message[WS_ERRBUF_SIZE] = "";
  int rc = HTMLGET(message, url.c_str(), result, maximum, 1);
  keepMessage(errbuf, message);
  return rc;
}

void pageParseAnswer(char* errbuf, const std::string& answer, int* code, ProxyResponseTree** tree) {
  char message[WS_ERRBUF_SIZE] = "";
  ProxyResponseReader reader;
  reader.parse(message, answer.c_str(), static_cast<int>(answer.size()), code, tree);
  keepMessage(errbuf, message);
}

int fetchServerText(char* errbuf, const std::string& url, std::string* body, size_t maximum) {
  body->clear();
  const int most = maximum == 0 ? SERVER_ANSWER_MAX : static_cast<int>(maximum);
  if (url.empty()) {
    setPageError(errbuf, "request URL too long");
    return -1;
  }
  HTMLResult* result = nullptr;
  int rc = pageFetch(errbuf, url, &result, most);
  // The null tests come first, so the next branch can read result->cut.
  if (rc == 0 && (result == nullptr || result->body == nullptr)) {
    setPageError(errbuf, "HTML is NULL");
    rc = -1;
  } else if (rc == 0 && result->cut != 0) {
    setPageError(errbuf, "answer longer than %d bytes", most);
    rc = -1;
  }
  // Copies by length, not up to a NUL. A length of 0 succeeds with an empty body, which
  // checkServerAccess tests for itself.
  if (rc == 0) body->assign(result->body, result->length > 0 ? static_cast<size_t>(result->length) : 0);
  FreeHTMLResult(result);
  return rc;
}

void explainServerFailure(char* errbuf) {
  // Matches by substring, first group first: a message holding both "404" and "10060" reads as an
  // unreachable server.
  if (strstr(errbuf, "10061") || strstr(errbuf, "IP resolve") || strstr(errbuf, "404"))
    setPageError(errbuf, "%s", kNoServer);
  else if (strstr(errbuf, "10060") || strstr(errbuf, "HTTP Header"))
    setPageError(errbuf, "%s", kSearchFailed);
}

std::string serverBoldAsMarkers(const std::string& text) {
  // Only these exact lowercase tags are replaced; "<B>" stays as text.
  return replaceAll(replaceAll(text, "<b>", kHighlightOpen), "</b>", kHighlightClose);
}
