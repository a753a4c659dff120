// PageConnection: what a page entry needs of the one HTTP request it answers.
//
// The HTTP server's HttpConnection implements it; page tests use a fake. A
// page reads the request's parameters and headers and fills the answer
// (status, headers, body) through it, all on the worker thread that serves
// the request; the connection outlives the entry's call and sends the
// answer after the entry returns. Nothing here is shared between threads.
//
// Texts are byte strings (the Korean code page once the parameters were
// converted); a missing parameter or header reads as an empty text.
#ifndef WEBSERVER_PAGE_CONNECTION_H
#define WEBSERVER_PAGE_CONNECTION_H

#include <stddef.h>
#include <stdlib.h>

#include <string>

// The content policy of every answer of the server: scripts, styles,
// pictures, media and frames only from this server's own files (so no
// inline script, inline handler, javascript: address or inline style runs,
// whatever a page lets through), no plug-ins, no <base>, forms posted only
// to this server, and never framed by another page. A route that serves
// someone else's bytes (a user's media file) adds a sandbox to it.
#define PAGE_CONTENT_POLICY                                                                        \
  "default-src 'self'; script-src 'self'; object-src 'none'; base-uri 'none'; form-action 'self'; " \
  "frame-ancestors 'none'"

// What the answer's body is (setBodyKind).
enum HttpBodyKind {
  BODY_FILE = 1,        // the body text names a file that is sent
  BODY_MEMORY = 2,      // the body bytes are sent
  BODY_MEMORY_ALT = 3,  // sent like BODY_MEMORY
  BODY_NONE = 4,        // headers only
};

class PageConnection {
 public:
  virtual ~PageConnection() = default;

  // The parameter's value; empty when missing.
  virtual std::string getParam(const char* name) const = 0;
  // The value's leading decimal number clamped to 32 bits (0 when it has no
  // digits); -1 when the parameter is missing.
  virtual int getParamInt(const char* name) const = 0;
  // True when the parameters came from a POST body (not from the query).
  virtual bool paramsFromBody() const = 0;
  // A request header by name, compared without regard to ASCII case.
  virtual std::string getHeader(const char* name) const = 0;

  // The server's port and its own origin, "http://127.0.0.1:<port>".
  virtual int serverPort() const = 0;
  virtual std::string serverOrigin() const = 0;
  // True when another web site made the browser send this request
  // (Sec-Fetch-Site, else Origin, else Referer); an acting page refuses it
  // with 403.
  virtual bool isCrossSiteRequest() const = 0;

  // Sets a header of the answer, replacing an earlier one of that name; a
  // name or value holding CR or LF is dropped (and logged). 0 or -1.
  virtual int addHeader(const char* name, const char* value) = 0;
  // Cache-Control "no-cache, no-store, must-revalidate" and Pragma "no-cache".
  virtual void addNoCacheHeaders() = 0;
  // An owned copy of the text (or bytes) as the body; 0, or -1 when it cannot
  // be stored (the body is then empty).
  virtual int setBodyText(const char* text) = 0;
  virtual int setBodyData(const void* bytes, size_t length) = 0;
  // The same for a block from malloc that the connection now owns (a
  // server keeps it as the body and frees it with the answer, so a long
  // answer is not copied); here it is copied and freed.
  virtual int takeBodyBlock(char* block, size_t length) {
    int r = setBodyData(block, length);
    free(block);
    return r;
  }
  virtual void setBodyKind(int kind) = 0;
  // The code when it is a status the server knows (status and reason set);
  // 0 for any other code, which leaves the status as it was.
  virtual int setStatus(int code) = 0;
  // The status set so far; 0 before any.
  virtual int getStatus() const = 0;
};

#endif
