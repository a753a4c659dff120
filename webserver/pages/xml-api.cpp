// /run.xrun*: the local search or the shared server's, as XML.
#include "webserver/pages/xml-api.h"

#include <stdio.h>
#include <string.h>

#include <string>
#include <utility>

#include "webserver/pages/page-entry.h"
#include "webserver/pages/search-kinds.h"
#include "webserver/pages/server-fetch.h"
#include "webserver/pages/server-key.h"
#include "webserver/pages/xml-proxy.h"
#include "webserver/pages/xml-text.h"
#include "websupport/ws-fetch.h"
#include "websupport/ws-lockstate.h"

namespace {

// F1 as the forward reads it: at most 31 characters.
constexpr uint32_t kForwardHostCapacity = 32;

// nosniff holds a browser to the declared type, and sandbox keeps an answer opened as a page from
// running scripts.
void putAnswerHeaders(PageConnection& conn) {
  conn.addHeader("X-Content-Type-Options", "nosniff");
  conn.addHeader("Content-Security-Policy", "sandbox; frame-ancestors 'none'");
  conn.addHeader("Referrer-Policy", "no-referrer");
  conn.addHeader("X-Frame-Options", "DENY");
  conn.addNoCacheHeaders();
}

// The headers, kind and status of an XML answer whose body is set.
int answerXmlBody(PageConnection& conn, int status) {
  conn.addHeader("Content-Type", "application/xml; charset=UTF-8");
  conn.setBodyKind(BODY_MEMORY_ALT);
  return conn.setStatus(status);
}

int answerXml(PageConnection& conn, const std::string& xml, int status) {
  conn.setBodyData(xml.data(), xml.size());
  return answerXmlBody(conn, status);
}

// The written answer is handed over whole, never copied.
int answerXml(PageConnection& conn, XmlText&& xml, int status) {
  // Read in a statement of its own, because the order in which a call's arguments are evaluated is
  // not fixed.
  const size_t length = xml.size();
  conn.takeBodyBlock(xml.release(), length);
  return answerXmlBody(conn, status);
}

int answerFailure(PageConnection& conn, const char* errbuf) {
  // The message is converted because the header below declares UTF-8.
  const std::string text = xmlPageText(errbuf);
  conn.addHeader("Content-Type", "text/plain; charset=UTF-8");
  conn.setBodyText(text.c_str());
  conn.setBodyKind(BODY_MEMORY);
  return conn.setStatus(503);
}

// The declaration of an answer now in UTF-8 says so: an encoding it named
// (the shared server's "euc-kr") would make a reader decode it again.
void declareUtf8(std::string& xml) {
  size_t start = xml.find_first_not_of(" \t\r\n");
  if (start == std::string::npos || xml.compare(start, 5, "<?xml") != 0) return;
  size_t end = xml.find("?>", start);
  size_t at = xml.find("encoding", start);
  // An "encoding" found after the closing ?> belongs to the content, so the text is left alone. It
  // also stays as it is when no encoding is named, since XML then defaults to UTF-8.
  if (end == std::string::npos || at == std::string::npos || at > end) return;
  size_t q = xml.find_first_of("\"'", at);
  if (q == std::string::npos || q > end) return;
  // The value ends at the same kind of quote that opened it: encoding='euc-kr' becomes
  // encoding='UTF-8'.
  size_t close = xml.find(xml[q], q + 1);
  if (close == std::string::npos || close > end) return;
  xml.replace(q + 1, close - q - 1, "UTF-8");
}

// The caller's query without any skey of its own: the key is the user's,
// added once by the forward.
std::string withoutKey(const char* queryText) {
  std::string out;
  std::string q = queryText != nullptr ? queryText : "";
  for (size_t at = 0; at <= q.size();) {
    size_t amp = q.find('&', at);
    std::string piece = q.substr(at, amp == std::string::npos ? std::string::npos : amp - at);
    // Kept pieces carry a leading & so that they can follow "http_method=POST" directly:
    // "a=1&skey=x&b=2" gives "&a=1&b=2". A longer name such as "skeys=1" is kept.
    if (!piece.empty() && piece.compare(0, 5, "skey=") != 0 && piece != "skey") out += "&" + piece;
    if (amp == std::string::npos) break;
    at = amp + 1;
  }
  return out;
}

}  // namespace

int forwardXmlRequest(char* errbuf, const char* queryText, std::string* answer, const PageServices&) {
  // Cleared here and again when the fetch fails, so a caller does not find an old or partial
  // answer beside an error.
  answer->clear();
  const std::string host = readServerHost(kForwardHostCapacity);
  const uint32_t port = readServerPort();
  if (host.empty() || port == 0) {
    snprintf(errbuf, INDEX_ERRBUF_SIZE, "no shared server is set");
    return -1;
  }
  ServerKeyParts k = readServerKeyParts();
  const std::string url =
      serverUrl(host, port, "run.run*", "http_method=POST" + withoutKey(queryText) + "&skey=" + serverSearchKey(k));
  char fetchError[WS_ERRBUF_SIZE] = "";
  int r = fetchServerText(fetchError, url, answer, XML_FORWARD_MAX);
  if (r != 0) {
    // The page's buffer keeps what fits of websupport's longer message.
    snprintf(errbuf, INDEX_ERRBUF_SIZE, "%.*s", INDEX_ERRBUF_SIZE - 1, fetchError);
    answer->clear();
  }
  return r;
}

int forwardXmlRequest(char* errbuf, const char* queryText, std::string* answer) {
  return forwardXmlRequest(errbuf, queryText, answer, pageServices());
}

int handleXmlApiRequest(PageConnection& conn, const char* queryText, const PageServices& services) {
  // Comes before any branch, so failures and locked answers carry these headers as well.
  putAnswerHeaders(conn);
  char errbuf[INDEX_ERRBUF_SIZE] = "";
  IndexClient& index = services.index != nullptr ? *services.index : unavailableIndexClient();
  // Read once, so that the choice of branch, the body and the 403 agree even if the lock changes
  // meanwhile. While it is on, a request for the shared server is not forwarded but gets the
  // locked answer.
  const bool locked = ReadLockIsOn() != 0;
  if (!locked && conn.getParam("cgi_target") == std::to_string(kTargetServer)) {
    std::string answer;
    if (forwardXmlRequest(errbuf, queryText, &answer, services) != 0) return answerFailure(conn, errbuf);
    std::string xml = xmlPageText(answer);
    // Must follow the conversion: only now is the text in the encoding that the declaration will
    // name.
    declareUtf8(xml);
    return answerXml(conn, xml, 200);
  }
  XmlProxy proxy(index);
  int r = proxy.init(errbuf);
  // Later steps run only while r is 0, so errbuf still holds the first failure's message when
  // answerFailure sends it.
  if (r == 0) {
    proxy.setRequest(&conn, queryText != nullptr ? queryText : "");
    r = locked ? proxy.writeLockedAnswer(errbuf) : proxy.run(errbuf);
  }
  XmlText text;
  // serialize takes no error buffer, so its failure gets a message here.
  if (r == 0 && proxy.serialize(&text) != 0) {
    snprintf(errbuf, INDEX_ERRBUF_SIZE, "cannot write the answer");
    r = -1;
  }
  int status;
  if (r == 0) status = answerXml(conn, std::move(text), locked ? 403 : 200);
  else status = answerFailure(conn, errbuf);
  // exit runs after a failed init or run too. The reply is already set by then, so its message
  // goes to a buffer of its own and the status stays as it was.
  char ignored[INDEX_ERRBUF_SIZE];
  proxy.exit(ignored);
  return status;
}

int handleXmlApiRequest(PageConnection& conn, const char* queryText) {
  return handleXmlApiRequest(conn, queryText, pageServices());
}
