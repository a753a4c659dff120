// The indexing engine's build of the web fetch: websupport's HTMLGET with
// the engine's profile. Against the web server's build it waits 20 s (not
// 30 s) for each body read and 20 s (not 60 s) for each read of the header
// block, knows no text/xml (such an answer is of kind 0), reads no body of
// a kind-0 answer (a 200 fails with 701, a 3xx with its status, so such a
// redirect is not followed) and words its failures with httpErrorText.
//
// Every URL it fetches is a link from outside (a browser's history, a
// page's frame), so each is checked on the address it resolves to, and so
// is every redirect target (HTTP_FOLLOWED): a page the person read on the
// company's network is fetched again (private networks are reached), but
// nothing a history entry cannot make safe to fetch: no loopback, no
// link-local address (the cloud metadata address among them), nothing in
// 0.0.0.0/8, no multicast or reserved address, and none of this machine's
// own addresses (hwziMayReach). Only http://.
//
// Invariants: the texts of httpErrorText live in an area of the calling
// thread, valid until that thread's next call; nothing else is kept
// between calls, so any number of threads may fetch at once.
#ifndef INDEXER_IX_FETCH_H
#define INDEXER_IX_FETCH_H

#include "websupport/ws-fetch.h"

// The waits of this build, in seconds.
#define HWZI_FETCH_BODY_WAIT 20
#define HWZI_FETCH_HEADER_WAIT 20

// The content kinds of this build's 6-row content-type table.
enum HwziContentKind {
  HWZI_CONTENT_NONE = 0,  // no, an unknown, or the text/xml type
  HWZI_CONTENT_HTML = 1,
  HWZI_CONTENT_PLAIN = 2,
  HWZI_CONTENT_OCTETS = 3,
  HWZI_CONTENT_AUDIO = 4,
  HWZI_CONTENT_IMAGE = 5,
  HWZI_CONTENT_VIDEO = 6,
};

// 1 when a fetch may reach the address (IPv4 or IPv6 text), else 0; the
// rule above.
int hwziMayReach(const char* address);

// The profile passed to HTMLGET.
const HttpFetchProfile& hwziFetchProfile();

// Fetches url with HTMLGET and this build's profile: 0 with *result (its
// content_kind one of HwziContentKind); -1 (or 1 for a refresh loop) with
// the message in errbuf (WS_ERRBUF_SIZE bytes). flags: 1 text only, or
// with HTTP_ACCEPT_BINARY.
int fetchPage(char* errbuf, const char* url, HTMLResult** result, int maximum, int flags);

// The text of a failure number: below 200 the C library's text of that
// error number; 200 to 599 "HTTP %d"; the fixed texts of 600-624, 700-703,
// 800-809 and 900-905; else "Unknown error : %d".
const char* httpErrorText(int code);

#endif
