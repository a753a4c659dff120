// HttpRequest: one request of the local HTTP server as parsed from the
// bytes a client sent, and the parsers of its parts: the request head, the
// form parameters and the multipart form parts.
//
// Invariants:
// - Every parser reads only inside the bytes it is given; a malformed line,
//   parameter or part is skipped or becomes an empty one, never read past.
// - `path` is the decoded path without the query and never holds a zero
//   byte (a head whose path would decode to one is refused with 400).
// - `paramSource` is PARAMS_BODY only when the request carried a body; a
//   POST without one keeps PARAMS_NONE or PARAMS_QUERY.
// - Header names are kept in lower case, one value per name (the last).
// The request belongs to the one worker that serves its connection.
#ifndef WEBSERVER_HTTP_REQUEST_H
#define WEBSERVER_HTTP_REQUEST_H

#include <stdint.h>

#include <map>
#include <string>
#include <string_view>
#include <vector>

// The server's request is qws::HttpRequest: the web fetch of the support
// library has an HttpRequest of its own (websupport/ws-http.h).
namespace qws {

enum HttpMethod { METHOD_OTHER = 0, METHOD_GET = 1, METHOD_POST = 2, METHOD_OPTIONS = 3 };
enum HttpParamSource { PARAMS_NONE = 1, PARAMS_QUERY = 2, PARAMS_BODY = 3 };

// One part of a multipart form. kind: 0 a part that is empty or malformed,
// 1 a text field, 2 a file field with an empty file name, 3 a file.
struct FormPart {
  int kind = 0;
  std::string name;
  std::string fileName;     // after the last '\' or '/'; kind 3 only
  std::string contentType;  // kind 3 only
  std::string data;         // kinds 1 and 3
};

class HttpRequest {
 public:
  std::string methodText;
  int method = METHOD_OTHER;
  std::string path;
  std::string protocol;
  std::string peerAddress;
  int peerPort = 0;
  int paramSource = PARAMS_NONE;
  std::map<std::string, std::string> headers;
  std::string body;  // the first line of a form body, a multipart body whole
  bool hasQuery = false;
  std::string queryText;
  int64_t contentLength = 0;
  int charsetOption1 = 1;
  int charsetOption2 = 1;
  std::map<std::string, std::string> params;
  std::string boundary;
  bool isMultipart = false;
  std::vector<FormPart> formParts;

  // The header's value; empty when missing. The name is compared without
  // regard to ASCII case.
  std::string header(std::string_view name) const;
};

// Parses the head (request line and header lines, the empty line that
// ends them included or not): 0, or 400 for a head that cannot be served
// (a path decoding to a zero byte, a Content-Length that is not one decimal
// number, a Transfer-Encoding, which this server does not read). A request
// line without a known method leaves METHOD_OTHER, answered 405 by the
// caller. Lines end at LF; CR bytes are dropped.
int parseRequestHead(HttpRequest& request, std::string_view head);

// Takes the body bytes (exactly Content-Length of them): a multipart body
// whole, any other only up to its first line end. PARAMS_BODY when there is
// a body.
void setRequestBody(HttpRequest& request, std::string&& body);

// The parameters of the query (PARAMS_QUERY) or the body (PARAMS_BODY), or
// the parts of a multipart body: 0, or -1 when the request has neither.
// Values are decoded with '+' as a blank and, when both charset options are
// 2, converted to the Korean code page whole.
int parseParameters(HttpRequest& request);

// The pieces "name=value" between '&'; a piece without '=' or beginning with
// '=' is skipped; a later name replaces an earlier one.
void parseParameterText(std::string_view text, bool toKorean, std::map<std::string, std::string>& params);

// The parts of a multipart body with the given boundary.
void parseFormParts(std::string_view body, std::string_view boundary, std::vector<FormPart>& parts);

}  // namespace qws

#endif
