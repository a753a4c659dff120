// The upload echo page "/Upload.cgi": the form parts a POST sent, listed.
//
// It changes nothing, but it writes back what it is sent, so it answers
// only a same-origin POST carrying the page token (the pages' gate, bound
// as HttpEntries::sameOriginGate; without one it answers 403). A multipart
// form carries its token as a text part named page_token. Every text it
// echoes (part names, file names, content types, a text part's value) is
// escaped for HTML. The form's size is the reader's multipart limit.
#include <string>

#include "webserver/http-connection.h"
#include "webserver/qsp-filter.h"

int HttpConnection::serveUploadEcho() {
  if (!passesGate()) return setStatus(403);
  std::string page = "<html><head><title>Upload test</title></head><body>\n";
  int count = getFormPartCount();
  for (int i = 1; i <= count; i++) {
    std::string name = getFormPartName(i - 1);
    int kind = getFormPartKind(name.c_str());
    page += "<pre>\nForm-" + std::to_string(i) + " : ";
    encodeHtmlTo(page, name);
    page += "\n\tForm Type : " + std::to_string(kind) + "\n\tFilename : ";
    encodeHtmlTo(page, getFormPartFileName(name.c_str()));
    page += "\n\tContent Type : ";
    encodeHtmlTo(page, getFormPartContentType(name.c_str()));
    page += "\n\tContent Size : " + std::to_string(getFormPartLength(name.c_str())) + "\n";
    if (kind == 1) {
      page += "\tContent : ";
      encodeHtmlTo(page, getFormPartText(name.c_str()));
      page += "\n";
    }
    page += "</pre>\n";
  }
  page += "</body></html>";
  addHeader("Content-Type", "text/html; charset=euc-kr");
  addHeader("X-Frame-Options", "DENY");
  addHeader("Referrer-Policy", "no-referrer");
  addHeader("X-Content-Type-Options", "nosniff");
  setBodyData(page.data(), page.size());
  setBodyKind(BODY_MEMORY);
  return setStatus(200);
}
