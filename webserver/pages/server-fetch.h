// What the shared server's pages for one item share: one fetch of a text
// answer, the user's wording of a failed fetch, and the server's bold
// marks as this server's highlight markers.
//
// Invariants:
// - An empty URL (one that would have passed SERVER_URL_MAX) sends
//   nothing and fails; an answer cut at SERVER_ANSWER_MAX, or one without
//   a body, is a failed fetch, never a short answer, so no page shows the
//   first part of a list as if it were whole.
// - The body is copied out and the client's result freed before return.
// - websupport writes messages of up to WS_ERRBUF_SIZE bytes, more than a
//   page's buffer holds: its calls write into room of that size here, and
//   the page's buffer receives the part that fits, so a page never hands
//   its smaller buffer to a websupport call.
#ifndef WEBSERVER_PAGES_SERVER_FETCH_H
#define WEBSERVER_PAGES_SERVER_FETCH_H

#include <stddef.h>

#include <string>

struct HTMLResult;
struct ProxyResponseTree;

// HTMLGET for a page: its result, with its message (if it wrote one) in
// errbuf (PAGE_ERRBUF_SIZE bytes).
int pageFetch(char* errbuf, const std::string& url, HTMLResult** result, int maximum);

// ProxyResponseReader::parse for a page, its message likewise in errbuf.
void pageParseAnswer(char* errbuf, const std::string& answer, int* code, ProxyResponseTree** tree);

// 0 with the body; else HTMLGET's non-zero status or -1, with the message
// in errbuf (PAGE_ERRBUF_SIZE bytes). `maximum`: the most body bytes (a
// longer answer fails), SERVER_ANSWER_MAX unless given.
int fetchServerText(char* errbuf, const std::string& url, std::string* body, size_t maximum = 0);

// The message of a failed fetch as the user reads it, in the page code
// page: an unreachable server (refused, unresolved, 404) or a failed
// search (time-out, bad header); any other message is kept.
void explainServerFailure(char* errbuf);

// The server's "<b>" and "</b>" as the highlight markers: a text cell
// that the template escapes keeps the server's bold and nothing else.
std::string serverBoldAsMarkers(const std::string& text);

#endif
