// HTMLGET, the one call with which the pages fetch a URL: the HTTP client
// (websupport/ws-http.h), and for HTML and plain-text answers a scan of the
// page's head for a META refresh that sends the browser elsewhere, which is
// followed, up to three fetches in all, only to an address a redirect could
// reach (HTTP_FOLLOWED). A body wait that runs out (its own or the fetch's
// total deadline, HttpSetFetchDeadline) is asked again within those three;
// nothing else is retried.
//
// Messages go into the caller's error buffer (WS_ERRBUF_SIZE bytes):
// "URL is NULL", "HTMLInfo is NULL", "HTML is NULL", "HTMLAnalysis Error",
// or the text of the failure number (the profile's error_text, by default
// GetSocketErrorText) followed by
// " (<server address>)" when the address is known; a final answer without
// a body (608: empty, or gzip-encoded and so dropped) is told that way by
// its HTTP status. Any number of threads may fetch at once.
#ifndef WEBSUPPORT_WS_FETCH_H
#define WEBSUPPORT_WS_FETCH_H

#include "websupport/sd-msg.h"
#include "websupport/ws-http.h"


// Owned by the caller, freed with FreeHTMLResult.
struct HTMLResult {
  char* url;        // the URL asked for
  char* body;       // bytes with a NUL after them
  int length;       // body bytes received
  int status;
  int content_kind;
  int moved;        // 1 when reached at another URL (kinds 1 and 2 only)
  char* final_url;  // set with moved
  // 1 when the body passed the caller's maximum and was cut there: the
  // answer is not whole, and a reader of a structured answer must take it
  // as a failed fetch, not parse its first part as if it were all.
  int cut;
};

// 0 with *result set; -1 with a message; 1 when the third page still asks
// for a refresh (no result, error buffer untouched). maximum: body bytes
// (0 no limit); flags: HTTP_ACCEPT_BINARY, HTTP_FOLLOWED (the URL itself
// is checked as a followed link's). profile: the build's waits, texts and
// content rules (ws-http.h); null is the web server's.
int HTMLGET(char* errbuf, const char* url, HTMLResult** result, int maximum, int flags,
            const HttpFetchProfile* profile = nullptr);
void FreeHTMLResult(HTMLResult* result);

// Scans info's body: 1 when a refresh is to be followed (its absolute URL in
// next, of capacity bytes), 0 when not, -1 without an info or a body. Sets
// info's refresh flag (2) and meta charset.
int HTMLAnalysis(HTMLInfo* info, char* next, int capacity);

#endif
