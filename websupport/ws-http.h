// The HTTP/1.1 client of the web fetch: one GET over a fresh TCP connection
// per request, the response header read and parsed, the body read by
// Content-Length, chunked or until the server closes, and 3xx redirects
// followed (at most 10 requests per fetch).
//
// Failures are numbers, never messages: the system's socket error number, a
// code below, or the HTTP status, in HTMLInfo.status. Every socket is closed
// on every path, every request record is freed before FetchWithRedirects
// returns, and the client keeps no shared state: any number of threads may
// fetch at once.
//
// Bounds (so that a server cannot hang or flood a caller): the connect waits
// at most WS_CONNECT_WAIT seconds, the send 20 s, the header 60 s and the
// body the caller's wait for every read, all within the fetch's total
// deadline (HttpSetFetchDeadline); a build's profile (HttpFetchProfile)
// sets its own header and body waits; a header block or a chunk-size
// line longer than WS_LINE_MAX fails with 619; a body without a caller's
// maximum is cut off at HTTP_BODY_LIMIT and fails with 609.
#ifndef WEBSUPPORT_WS_HTTP_H
#define WEBSUPPORT_WS_HTTP_H

#include <stdint.h>

#include "websupport/ws-sock.h"

// The client's own failure codes.
enum HttpErrorCode {
  HTTP_NO_REQUEST = 600,        // no request record could be made
  HTTP_NO_INFO = 601,           // no HTMLInfo was given
  HTTP_NO_HOST = 602,           // the host name could not be resolved (3 attempts)
  HTTP_CONNECT_TIMEOUT = 603,   // 10060
  HTTP_CONNECT_REFUSED = 604,   // 10061
  HTTP_HOST_DOWN = 605,         // 10064
  HTTP_UNREACHABLE = 606,       // 10065
  HTTP_CONNECT_FAILED = 607,    // without a system error number
  HTTP_NO_BODY = 608,           // the final response has no body
  HTTP_BODY_TOO_LARGE = 609,    // the body passed HTTP_BODY_LIMIT without a maximum
  HTTP_SEND_FAILED = 610,
  HTTP_NO_LOCATION = 612,       // a 3xx response without a Location header
  HTTP_TOO_MANY_REDIRECTS = 613,
  HTTP_NOT_HTTP = 614,          // the URL does not begin with "http://"
  HTTP_BODY_WAIT = 615,         // a wait for body data ran out
  HTTP_BODY_IN_PROGRESS = 616,  // 10036 while reading the body
  HTTP_NO_HEADER = 617,
  HTTP_BAD_REDIRECT = 618,      // unresolvable, 1024 characters or longer, or a local address
  HTTP_TOO_LONG = 619,          // a header block or chunk-size line past WS_LINE_MAX
  HTTP_HEADER_IS_HTML = 620,    // or only white space
  HTTP_NO_STATUS = 621,
  HTTP_NOT_TEXT = 701,
};

// The most body bytes taken when the caller gives no maximum.
#define HTTP_BODY_LIMIT (256 * 1024 * 1024)

// The longest host name a request takes (the Host line's area).
#define HTTP_HOST_MAX 255

// Charset ids of the alias table (LookupCharset): 0 when a text names no
// charset, -1 for a name the table does not hold.
enum CharsetId {
  CHARSET_NONE = 0,
  CHARSET_ASCII = 1,
  CHARSET_EUCKR = 2,
  CHARSET_UTF8 = 3,
  CHARSET_GB2312 = 4,
  CHARSET_BIG5 = 5,
  CHARSET_EUCJP = 6,
  CHARSET_SJIS = 7,
  CHARSET_HZ = 10,
  CHARSET_JOHAB = 11,
  CHARSET_UTF7 = 12,
  CHARSET_UTF16 = 13,
  CHARSET_ISO2022KR = 32,
  CHARSET_ISO2022JP = 33,
  CHARSET_UNKNOWN = -1,
};

// Content kinds of Content-Type.
enum ContentKind {
  CONTENT_UNKNOWN = 0,
  CONTENT_HTML = 1,
  CONTENT_PLAIN = 2,
  CONTENT_XML = 3,
  CONTENT_OCTETS = 4,
  CONTENT_AUDIO = 5,
  CONTENT_IMAGE = 6,
  CONTENT_VIDEO = 7,
};

// Flags of a fetch. HTTP_FOLLOWED: the URL itself came from a page (a
// META refresh), so its address is checked as a redirect's is.
#define HTTP_ACCEPT_BINARY 2
#define HTTP_FOLLOWED 4

// The total deadline of one fetch, in seconds: FetchWithRedirects with all
// its redirects (so each of HTMLGET's passes). 60 unless set; 0 or less
// for none. A fetch past it fails as its wait that ran out.
void HttpSetFetchDeadline(int seconds);
int HttpFetchDeadline(void);

// Whether a followed link's resolved address may be reached (1 yes). Every
// redirect target and every HTTP_FOLLOWED URL is checked on the address it
// resolved to, the one connected to, and refused with HTTP_BAD_REDIRECT;
// by the build's own check (HttpFetchProfile) or else the default, which
// refuses IsLocalAddress (websupport/ws-url.h). Test seam: a check set
// here replaces both; null restores them.
typedef int (*HttpAddressCheck)(const char* address);
void HttpSetFollowedAddressCheck(HttpAddressCheck check);

// What one build of the web fetch sets apart from another: its waits, the
// texts of its failure numbers, and which answers have their body read.
// A null profile is the web server's build (kWebServerFetchProfile).
struct HttpFetchProfile {
  int body_wait;                        // seconds HTMLGET gives each body read
  int header_wait;                      // seconds for each read of the header block
  const char* (*error_text)(int code);  // the text of a failure in HTMLGET's message
  int knows_xml;                        // 0: text/xml is no type of the table (kind 0)
  // 1: an answer of kind 0 (no or an unknown Content-Type) has no body read:
  // a 200 ends with HTTP_NOT_TEXT, a 3xx with its own status, so such a
  // redirect is not followed. 0: its body is read and a 3xx followed.
  int refuses_untyped;
  // The addresses a followed link may reach; null: the default check.
  HttpAddressCheck may_reach;
};

// 30 s body waits, 60 s header waits, GetSocketErrorText, text/xml known,
// untyped answers read.
extern const HttpFetchProfile kWebServerFetchProfile;

// The per-fetch record; made zeroed, freed with FreeHTMLInfo with all it
// holds.
struct HTMLInfo {
  char* url;
  int status;          // final HTTP status, or the failure number
  int charset;         // charset id of the final Content-Type (0 none, -1 unknown)
  char* redirect;      // the last resolved Location target
  int flags;           // 1 redirect followed, 2 the page asks for a refresh
  int meta_charset;    // of the page's first meta charset (HTML analysis)
  int body_length;
  char* body;          // bytes with a NUL after them, or none
  int content_kind;
  char* server_address;
};

struct HttpResponseHeader {
  int status;
  int content_length;
  int content_kind;
  int charset;
  int chunked;
  int content_encoding;  // 1 identity, 2 gzip
  char* location;
};

struct HttpRequest {
  char* url;
  char* host;  // lower-cased
  int port;
  char* server_address;
  char* path;  // begins with '/'
  HttpResponseHeader* header;
  char* body;
  int body_length;
};

HTMLInfo* MakeHTMLInfo(const char* url);
void FreeHTMLInfo(HTMLInfo* info);

// Fetches info->url: 0 on success; -1 or 608 on failure with the reason in
// info->status; 601 without an info. Flags: HTTP_ACCEPT_BINARY.
int FetchWithRedirects(HTMLInfo* info, int body_wait, int maximum, int flags,
                       const HttpFetchProfile* profile = nullptr);

// 0, 614 or 602 (and 600 for a host too long or no memory).
int MakeHttpRequest(const char* url, HttpRequest** request);
void FreeHttpRequest(HttpRequest* request);

int HttpExchange(HttpRequest* request, int* system_error, int body_wait, int maximum, int flags,
                 const HttpFetchProfile* profile = nullptr);
// Takes the next bytes of a streamed body; 0 to go on, anything else ends
// the exchange as failed.
typedef int (*HttpBodySink)(void* context, const char* bytes, int count);

// One request as HttpExchange makes it (no redirect) whose 200 answer's
// body goes to the sink as it is read, in pieces, so memory does not grow
// with it: by its Content-Length, chunked, or until the server closes. A
// body longer than maximum fails with HTTP_BODY_TOO_LARGE (one with a
// longer Content-Length before a byte is read); another status is the
// result, a body cut short its wait's code. *length: the bytes the sink
// took. Waits: header_wait of the profile, body_wait for every read, all
// within the thread's deadline (WsDeadlineScope).
int HttpExchangeToSink(HttpRequest* request, int* system_error, int body_wait, int64_t maximum,
                       HttpBodySink sink, void* context, int64_t* length,
                       const HttpFetchProfile* profile = nullptr);
int BuildGetRequest(const HttpRequest* request, char** text, int range_start, int range_end);
HttpResponseHeader* ReadResponseHeader(int socket, int wait, int* code);
void FreeHttpResponseHeader(HttpResponseHeader* header);
char* ReadResponseBody(int socket, int chunked, int content_length, int* length, int wait, int* code,
                       int maximum, int flags);
void ParseHeaderLine(HttpResponseHeader* header, const char* line);
int LookupHeaderName(const char* line, int* length);
int LookupContentType(const char* type);
int LookupCharset(const char* name);
const char* CharsetName(int id);
int StatusClass(int status);
int LooksLikeHtml(const char* text);
int ResolveRedirectTarget(const HttpRequest* request, char** target);

#endif
