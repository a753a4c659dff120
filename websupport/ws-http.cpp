/*
 * Fetches pages over plain HTTP, one connection per request. A URL is split and its host looked up
 * into an HttpRequest; an exchange then connects to that address, sends the GET and reads the
 * header, which decides whether and how the body is read. FetchWithRedirects repeats this for each
 * redirect and moves the outcome into the caller's HTMLInfo, while HttpExchangeToSink makes one
 * exchange and hands the body on in pieces. The fetch deadline and the address check are
 * process-wide settings held in atomics.
 */
#include "websupport/ws-http.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <vector>

#include "websupport/ws-sockerr.h"
#include "websupport/ws-text.h"
#include "websupport/ws-url.h"

namespace {

// The send's wait, in seconds, the same in every build.
constexpr int kSendWait = 20;

char* copy(const std::string& s) { return strdup(s.c_str()); }

// Copies the split texts into strings and frees the array straight away, so callers have nothing
// to release.
std::vector<std::string> pieces(const char* text, const char* separator) {
  int count = 0;
  char** array = SplitText(text, separator, &count);
  std::vector<std::string> out;
  for (int i = 0; i < count; i++) out.push_back(array[i]);
  FreeTextArray(array, count);
  return out;
}

const char* skip_blanks(const char* p) {
  while (*p != '\0' && IsSpaceChar(static_cast<unsigned char>(*p))) p++;
  return p;
}

// A host or path that would change the request's lines is refused.
bool has_control_bytes(const std::string& s) {
  for (unsigned char c : s) {
    if (c < 0x20 || c == 0x7F) return true;
  }
  return false;
}

// The numbers are Winsock error codes. Any other positive error is passed on as it is, so the
// result can be one of the HTTP_ codes or a system error.
int connect_code(int system_error) {
  switch (system_error) {
    case 10060:
      return HTTP_CONNECT_TIMEOUT;
    case 10061:
      return HTTP_CONNECT_REFUSED;
    case 10064:
      return HTTP_HOST_DOWN;
    case 10065:
      return HTTP_UNREACHABLE;
    default:
      return system_error > 0 ? system_error : HTTP_CONNECT_FAILED;
  }
}

// In seconds. FetchWithRedirects reads it once at its start, so a new value applies to later
// fetches and not to one under way.
std::atomic<int> fetch_deadline{60};
std::atomic<HttpAddressCheck> address_check{nullptr};

int may_reach(const char* address) { return IsLocalAddress(address) ? 0 : 1; }

// A request made from a followed link may go only where the check lets it.
bool refused(const HttpRequest* request, const HttpFetchProfile* profile) {
  // The process-wide check comes first, then the profile's, then the built-in one that turns down
  // local addresses. What is tested is the looked-up address, the same one send_request connects
  // to, so a harmless-looking host name that resolves to a local address is refused too.
  HttpAddressCheck check = address_check.load();
  if (check == nullptr && profile != nullptr) check = profile->may_reach;
  return (check != nullptr ? check : may_reach)(request->server_address) == 0;
}

}  // namespace

const HttpFetchProfile kWebServerFetchProfile = {30, 60, GetSocketErrorText, 1, 0, nullptr};

void HttpSetFetchDeadline(int seconds) { fetch_deadline.store(seconds); }

int HttpFetchDeadline(void) { return fetch_deadline.load(); }

void HttpSetFollowedAddressCheck(HttpAddressCheck check) { address_check.store(check); }

HTMLInfo* MakeHTMLInfo(const char* url) {
  // The zeroed memory leaves every pointer null, so FreeHTMLInfo can be called on a record that
  // was only partly filled.
  HTMLInfo* info = static_cast<HTMLInfo*>(calloc(1, sizeof(HTMLInfo)));
  if (info == nullptr) return nullptr;
  if (url != nullptr) info->url = strdup(url);
  return info;
}

void FreeHTMLInfo(HTMLInfo* info) {
  if (info == nullptr) return;
  free(info->url);
  free(info->redirect);
  free(info->body);
  free(info->server_address);
  free(info);
}

void FreeHttpResponseHeader(HttpResponseHeader* header) {
  if (header == nullptr) return;
  free(header->location);
  free(header);
}

// Frees the header and the body along with the rest. Whoever wants to keep the body must take the
// pointer and set the field to null first, as FetchWithRedirects does.
void FreeHttpRequest(HttpRequest* request) {
  if (request == nullptr) return;
  free(request->url);
  free(request->host);
  free(request->server_address);
  free(request->path);
  FreeHttpResponseHeader(request->header);
  free(request->body);
  free(request);
}

// Takes one line without its line end and fills the matching field; a line with an unknown name
// changes nothing. The ids come from the header table.
void ParseHeaderLine(HttpResponseHeader* header, const char* line) {
  int n = 0;
  int id = LookupHeaderName(line, &n);
  const char* value = line + (id >= 0 ? n : 0);
  switch (id) {
    case 5:
      // 2 marks a gzip body; 1, set by ReadResponseHeader beforehand, means not encoded.
      if (strncmp(value, "gzip", 4) == 0) header->content_encoding = 2;
      break;
    case 6: {
      long long length = strtoll(value, nullptr, 10);
      // Brings the number into the range of an int: 5000000000 becomes 2147483647 and a negative
      // one 0, which the body readers treat as no length given.
      header->content_length = length > 0x7FFFFFFF ? 0x7FFFFFFF : (length < 0 ? 0 : static_cast<int>(length));
      break;
    }
    case 7: {
      std::vector<std::string> parts = pieces(value, ";");
      if (parts.empty()) break;
      header->content_kind = LookupContentType(parts[0].c_str());
      for (size_t i = 1; i < parts.size(); i++) {
        const char* p = skip_blanks(parts[i].c_str());
        if (strncasecmp(p, "charset=", 8) == 0) header->charset = LookupCharset(p + 8);
      }
      break;
    }
    case 10: {
      std::vector<std::string> parts = pieces(line, " ");
      // "HTTP/1.1 200 OK" splits at the blanks, so the second piece is the status. With fewer than
      // two pieces the status stays 0, which the exchanges report as HTTP_NO_STATUS.
      if (parts.size() >= 2) header->status = atoi(parts[1].c_str());
      break;
    }
    case 12:
      // A repeated Location line replaces the earlier one, whose copy has to be freed first.
      free(header->location);
      header->location = strdup(skip_blanks(value));
      break;
    case 15:
      if (strncmp(value, "chunked", 7) == 0) header->chunked = 1;
      break;
    default:
      break;
  }
}

// Answers 1 at the second '<' that lies outside a tag, so a header with one stray '<' still
// passes. A '<' inside a tag or its quoted values is not counted.
int LooksLikeHtml(const char* text) {
  int count = 0;
  for (const char* p = text; *p; p++) {
    if (*p != '<') continue;
    if (++count >= 2) return 1;
    // Skip to the end of that tag, past quoted attribute values.
    char quote = 0;
    for (p++; *p; p++) {
      if (quote != 0) {
        if (*p == quote) quote = 0;
      } else if (*p == '"' || *p == '\'') {
        quote = *p;
      } else if (*p == '>') {
        break;
      }
    }
    // The tag ran to the end of the text. Leaving here keeps the outer loop's p++ from stepping
    // past the NUL.
    if (*p == '\0') break;
  }
  return 0;
}

// Gives a header the caller must free, or null with the reason in code. A block that looks like a
// page, or is blank, is refused before parsing, since some servers send the page with no header at
// all.
HttpResponseHeader* ReadResponseHeader(int socket, int wait, int* code) {
  int error = 0, length = 0;
  char line_end[3] = "";
  char* block = RecvHeaderBlock(socket, wait, line_end, &error, &length);
  if (block == nullptr || length == 0) {
    free(block);
    *code = error == WS_TOO_LONG ? HTTP_TOO_LONG : HTTP_NO_HEADER;
    return nullptr;
  }
  if (LooksLikeHtml(block) || IsBlankText(block)) {
    free(block);
    *code = HTTP_HEADER_IS_HTML;
    return nullptr;
  }
  HttpResponseHeader* header = static_cast<HttpResponseHeader*>(calloc(1, sizeof(HttpResponseHeader)));
  if (header == nullptr) {
    free(block);
    *code = HTTP_NO_HEADER;
    return nullptr;
  }
  // A response without a Content-Encoding line must count as not encoded. With the zero from
  // calloc, HttpExchange would throw its body away.
  header->content_encoding = 1;
  for (std::string& line : pieces(block, "\n")) {
    // The block is split at line feeds, so the carriage return of each line end is still there and
    // would end up in values such as the Location.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    ParseHeaderLine(header, line.c_str());
  }
  free(block);
  *code = 0;
  return header;
}

// A positive content length decides how the body is read, then chunking, then reading until the
// server closes. The caller frees the result; null comes with length 0 and a code.
char* ReadResponseBody(int socket, int chunked, int content_length, int* length, int wait, int* code,
                       int maximum, int flags) {
  *length = 0;
  *code = 0;
  // Without a maximum of the caller's, the library's own bounds the body.
  int limit = maximum > 0 ? maximum : HTTP_BODY_LIMIT;
  int error = 0;
  char* body = nullptr;
  if (content_length > 0) {
    if (maximum <= 0 && content_length > HTTP_BODY_LIMIT) {
      *code = HTTP_BODY_TOO_LARGE;
      return nullptr;
    }
    // Only as much is taken as can be kept: the reading stops once more
    // than the maximum has come.
    int n = content_length > limit ? limit + 1 : content_length;
    body = RecvExactly(socket, n, wait, length, &error, limit);
    // A body cut short by the wait is thrown away and not handed on as if it were whole.
    if (body != nullptr && (error == WS_WAIT_RAN_OUT || error == 10036)) {
      free(body);
      body = nullptr;
    }
    if (body == nullptr) *code = error == 10036 ? HTTP_BODY_IN_PROGRESS : error;
  } else if (chunked) {
    body = RecvChunked(socket, wait, length, &error, limit);
    if (body == nullptr) *code = error;
  } else {
    body = RecvToMax(socket, wait, length, &error, limit);
    if (body == nullptr) *code = error;
  }
  if (body == nullptr) {
    *length = 0;
    return nullptr;
  }
  if (maximum <= 0 && *length > HTTP_BODY_LIMIT) {
    free(body);
    *length = 0;
    *code = HTTP_BODY_TOO_LARGE;
    return nullptr;
  }
  // strlen stops at the first NUL byte, so a difference from the received length means binary
  // data. This relies on the receive functions ending the body with a NUL.
  if ((flags & HTTP_ACCEPT_BINARY) == 0 && static_cast<int>(strlen(body)) != *length) {
    free(body);
    *length = 0;
    *code = HTTP_NOT_TEXT;
    return nullptr;
  }
  return body;
}

// Splits by hand: for "Host:8080/a" after the scheme, the host is "host", the port 8080 and the
// path "/a". Without a port it is 80, and without a slash the path is "/". On any failure out
// stays null and the code tells why.
int MakeHttpRequest(const char* url, HttpRequest** out) {
  *out = nullptr;
  if (url == nullptr || strncasecmp(url, "http://", 7) != 0) return HTTP_NOT_HTTP;
  std::string rest = url + 7;
  std::string host, path = "/";
  long port = 80;
  size_t slash = rest.find('/');
  std::string authority = slash != std::string::npos ? rest.substr(0, slash) : rest;
  if (slash != std::string::npos) path = rest.substr(slash);
  size_t colon = authority.find(':');
  if (colon != std::string::npos) {
    host = authority.substr(0, colon);
    port = strtol(authority.c_str() + colon + 1, nullptr, 10);
  } else {
    host = authority;
  }
  if (host.size() > HTTP_HOST_MAX || port < 0 || port > 65535 || has_control_bytes(host) ||
      has_control_bytes(path)) {
    return HTTP_NO_REQUEST;
  }
  for (char& c : host) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  char* address = nullptr;
  // The lookup is tried up to three times, because name lookups can fail for a moment. The first
  // address found ends the loop.
  for (int attempt = 0; attempt < 3 && address == nullptr; attempt++) address = HostAddressText(host.c_str());
  if (address == nullptr) return HTTP_NO_HOST;
  HttpRequest* r = static_cast<HttpRequest*>(calloc(1, sizeof(HttpRequest)));
  if (r == nullptr) {
    free(address);
    return HTTP_NO_REQUEST;
  }
  r->url = strdup(url);
  r->host = copy(host);
  r->port = static_cast<int>(port);
  // The request takes over the address text, and FreeHttpRequest releases it.
  r->server_address = address;
  r->path = copy(path);
  *out = r;
  return 0;
}

// Host and path go into the request unchanged, so it depends on MakeHttpRequest having refused
// control bytes, which could otherwise start new header lines.
int BuildGetRequest(const HttpRequest* request, char** text, int range_start, int range_end) {
  *text = nullptr;
  if (request == nullptr || request->path == nullptr || request->host == nullptr) return -1;
  std::string t = std::string("GET ") + request->path + " HTTP/1.1\r\n";
  t += "Host: ";
  t += request->host;
  if (request->port != 80) {
    t += ':';
    t += std::to_string(request->port);
  }
  t += "\r\nAccept: text/*\r\n";
  t += "User-Agent: Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.0)\r\n";
  // Asks the server to close after its answer, which is what marks the end of a body sent with
  // neither a length nor chunks.
  t += "Connection: Close\r\n";
  // Both ends must be above 0; send_request passes 0 and 0 and so asks for the whole page.
  if (range_start > 0 && range_end > 0) {
    t += "Range: bytes=" + std::to_string(range_start) + "-" + std::to_string(range_end) + "\r\n";
  }
  t += "\r\n";
  *text = strdup(t.c_str());
  return *text != nullptr ? 0 : -1;
}

namespace {

// Connects and sends the request: the socket, or -1 with the failure's
// code in *code.
int send_request(const HttpRequest* request, int* system_error, int* code) {
  char* text = nullptr;
  *code = BuildGetRequest(request, &text, 0, 0);
  if (*code != 0) return -1;
  int error = 0;
  int fd = ConnectTcp(request->server_address, request->port, 0, nullptr, &error);
  if (fd < 0) {
    free(text);
    *system_error = error;
    *code = connect_code(error);
    return -1;
  }
  if (SendText(fd, text, kSendWait, &error) < 0) {
    free(text);
    close(fd);
    *system_error = error;
    *code = HTTP_SEND_FAILED;
    return -1;
  }
  free(text);
  return fd;
}

// The pieces a streamed body is read in.
constexpr int kStreamPiece = 64 * 1024;

// Reads n bytes (n > 0) into the sink in pieces; 0, or the failure's code.
int stream_exactly(int fd, int64_t n, int wait, HttpBodySink sink, void* context) {
  while (n > 0) {
    int want = n > kStreamPiece ? kStreamPiece : static_cast<int>(n);
    int got = 0, error = 0;
    char* piece = RecvExactly(fd, want, wait, &got, &error, 0);
    // Bytes that did arrive go to the sink even when the piece is short, before the failure is
    // reported. A sink that answers anything but 0 ends the transfer with HTTP_BODY_TOO_LARGE.
    int r = got > 0 && sink(context, piece, got) != 0 ? -1 : 0;
    free(piece);
    if (r != 0) return HTTP_BODY_TOO_LARGE;
    if (got < want) return error == 10036 ? HTTP_BODY_IN_PROGRESS : error != 0 ? error : HTTP_BODY_WAIT;
    n -= got;
  }
  return 0;
}

}  // namespace

// Accepts only status 200 with an unencoded body, and returns a redirect's status without
// following it. The sink may have received part of the body before a failure, so the caller must
// discard that part when the result is not 0.
int HttpExchangeToSink(HttpRequest* request, int* system_error, int body_wait, int64_t maximum,
                       HttpBodySink sink, void* context, int64_t* length, const HttpFetchProfile* profile) {
  const HttpFetchProfile& p = profile != nullptr ? *profile : kWebServerFetchProfile;
  *length = 0;
  int code = 0;
  int fd = send_request(request, system_error, &code);
  if (fd < 0) return code;
  request->header = ReadResponseHeader(fd, p.header_wait, &code);
  HttpResponseHeader* h = request->header;
  if (h == nullptr || h->status != 200 || h->content_encoding != 1) {
    close(fd);
    if (h == nullptr) return code;
    if (h->status != 200) return h->status != 0 ? h->status : HTTP_NO_STATUS;
    return HTTP_NOT_TEXT;  // an encoded body is not decoded
  }
  // A counter that only adds what the sink took, so no answer passes the
  // caller's most.
  struct Counted {
    HttpBodySink sink;
    void* context;
    int64_t total, most;
  } counted = {sink, context, 0, maximum};
  // A lambda without captures converts to the plain function pointer HttpBodySink, so its state
  // travels through the context argument instead.
  HttpBodySink counting = [](void* c, const char* bytes, int n) {
    Counted* k = static_cast<Counted*>(c);
    k->total += n;
    if (k->total > k->most) return -1;
    return k->sink(k->context, bytes, n);
  };
  int r = 0;
  if (h->content_length > 0) {
    r = h->content_length > maximum ? HTTP_BODY_TOO_LARGE
                                     : stream_exactly(fd, h->content_length, body_wait, counting, &counted);
  } else if (h->chunked) {
    for (;;) {
      int error = 0;
      int size = RecvChunkSize(fd, body_wait, &error);
      if (size < 0) {
        r = error != 0 ? error : HTTP_BODY_WAIT;
        break;
      }
      // Checked before the chunk is read, so a chunk that would pass the maximum costs no
      // transfer. The sum is 64 bits wide and does not overflow.
      if (counted.total + size > maximum) {
        r = HTTP_BODY_TOO_LARGE;
        break;
      }
      // A chunk's data, then its closing line end (also after the last).
      r = size > 0 ? stream_exactly(fd, size, body_wait, counting, &counted) : 0;
      if (r == 0) {
        int got = 0;
        // Only the arrival of the two bytes matters; they are not looked at. Without taking them
        // the next RecvChunkSize would start at the line end.
        free(RecvExactly(fd, 2, body_wait, &got, &error, 0));
        if (got != 2) r = HTTP_BODY_WAIT;
      }
      if (r != 0 || size == 0) break;
    }
  } else {
    // Until the server closes: a short piece is the end.
    for (;;) {
      int got = 0, error = 0;
      char* piece = RecvExactly(fd, kStreamPiece, body_wait, &got, &error, 0);
      if (got > 0 && counting(&counted, piece, got) != 0) r = HTTP_BODY_TOO_LARGE;
      free(piece);
      if (r == 0 && error != 0) r = error == 10036 ? HTTP_BODY_IN_PROGRESS : error;
      // A body of 150000 bytes comes as 65536, 65536 and 18928, and the short third piece ends the
      // loop. If the size is an exact multiple, one more read brings nothing and ends it.
      if (r != 0 || got < kStreamPiece) break;
    }
  }
  close(fd);
  *length = counted.total;
  if (r != 0) *system_error = r;
  return r;
}

// Reads a body only for status 200 and the 300 class; another status is itself the result. On
// success the request owns the header and any body, and a result of 0 does not promise that there
// is a body.
int HttpExchange(HttpRequest* request, int* system_error, int body_wait, int maximum, int flags,
                 const HttpFetchProfile* profile) {
  const HttpFetchProfile& p = profile != nullptr ? *profile : kWebServerFetchProfile;
  int code = 0;
  int fd = send_request(request, system_error, &code);
  if (fd < 0) return code;
  request->header = ReadResponseHeader(fd, p.header_wait, &code);
  if (request->header == nullptr) {
    close(fd);
    *system_error = code;
    return code;
  }
  HttpResponseHeader* h = request->header;
  // Has to come before the test for untyped content, so that a profile that does not know XML and
  // refuses untyped pages turns XML down as well.
  if (p.knows_xml == 0 && h->content_kind == CONTENT_XML) h->content_kind = CONTENT_UNKNOWN;
  if (h->status == 200 || StatusClass(h->status) == 300) {
    if (p.refuses_untyped != 0 && h->content_kind == CONTENT_UNKNOWN) {
      close(fd);
      if (h->status == 200) return HTTP_NOT_TEXT;
      *system_error = h->status;
      return h->status;
    }
    // Relies on the numbering of the content kinds: those from CONTENT_OCTETS upwards count as
    // binary. They are refused before any of the body is read.
    if (h->content_kind >= CONTENT_OCTETS && (flags & HTTP_ACCEPT_BINARY) == 0) {
      close(fd);
      return HTTP_NOT_TEXT;
    }
    int length = 0;
    char* body = ReadResponseBody(fd, h->chunked, h->content_length, &length, body_wait, &code, maximum, flags);
    close(fd);
    if (body != nullptr && length > 0) {
      request->body_length = length;
      if (h->content_encoding != 1) {
        free(body);  // a gzip body is not decoded: the fetch ends without one
        return 0;
      }
      if (strncmp(body, "MIME-Version: ", 14) == 0) {
        free(body);
        return HTTP_NOT_TEXT;
      }
      request->body = body;
      return 0;
    }
    free(body);
    // For a redirect a missing body is no failure, as only its Location is needed. With status 200
    // the code is passed on; it is 0 for a body that was merely empty, which FetchWithRedirects
    // then reports as HTTP_NO_BODY.
    if (h->status == 200) {
      *system_error = code;
      return code;
    }
    return 0;
  }
  close(fd);
  if (h->status == 0) {
    *system_error = HTTP_NO_STATUS;
    return HTTP_NO_STATUS;
  }
  *system_error = h->status;
  return h->status;
}

// A Location may be relative, so it is resolved against the request's own URL.
int ResolveRedirectTarget(const HttpRequest* request, char** target) {
  *target = nullptr;
  if (request->header == nullptr || request->header->location == nullptr) return -1;
  char out[2048];
  int kind = 0;
  if (ResolveUrl(request->url, request->header->location, out, sizeof out, &kind) != 0 || kind != 1) return -1;
  *target = strdup(out);
  // A target of 1024 characters or more is refused but still handed out, so the caller can record
  // it. The caller therefore owns the target whatever the result is.
  return strlen(out) >= 1024 ? -1 : 0;
}

// Returns 0 with a body in info, HTTP_NO_BODY when the page came without one, or -1 with the
// reason in info->status. Every way out after a request was made frees it, so info keeps copies or
// takes over pointers.
int FetchWithRedirects(HTMLInfo* info, int body_wait, int maximum, int flags, const HttpFetchProfile* profile) {
  if (info == nullptr) return HTTP_NO_INFO;
  // Set up once, ahead of the loop, so the redirects of one fetch share a single deadline and do
  // not each get a new one.
  WsDeadlineScope deadline(HttpFetchDeadline());
  HttpRequest* request = nullptr;
  int r = MakeHttpRequest(info->url, &request);
  if (r != 0) {
    info->status = r;
    return -1;
  }
  // The first URL is checked only when the caller marks it as a followed link. Redirect targets
  // are checked in the loop whatever the flags say, since the server chose them.
  if ((flags & HTTP_FOLLOWED) != 0 && refused(request, profile)) {
    info->status = HTTP_BAD_REDIRECT;
    FreeHttpRequest(request);
    return -1;
  }
  auto take_address = [&] {
    free(info->server_address);
    info->server_address = request->server_address != nullptr ? strdup(request->server_address) : nullptr;
  };
  for (int made = 0;;) {
    int system_error = 0;
    r = HttpExchange(request, &system_error, body_wait, maximum, flags, profile);
    if (r != 0) {
      take_address();
      // The system error is the more exact reason when there is one; some failures, such as
      // HTTP_NOT_TEXT, come only as the result.
      info->status = system_error != 0 ? system_error : r;
      FreeHttpRequest(request);
      return -1;
    }
    HttpResponseHeader* h = request->header;
    if (StatusClass(h->status) != 300) {
      info->status = h->status;
      info->charset = h->charset;
      info->content_kind = h->content_kind;
      take_address();
      int result = HTTP_NO_BODY;
      if (request->body != nullptr) {
        info->body = request->body;
        info->body_length = request->body_length;
        // The body now belongs to info. Without this, FreeHttpRequest would free it under the
        // caller.
        request->body = nullptr;
        result = 0;
      }
      FreeHttpRequest(request);
      return result;
    }
    // The lowest bit tells the caller that at least one redirect was met, even if following it
    // then fails.
    info->flags |= 1;
    if (h->location == nullptr) {
      info->status = HTTP_NO_LOCATION;
      take_address();
      FreeHttpRequest(request);
      return -1;
    }
    char* target = nullptr;
    int bad = ResolveRedirectTarget(request, &target);
    if (target != nullptr) {
      free(info->redirect);
      info->redirect = target;
    }
    if (bad != 0) {
      info->status = HTTP_BAD_REDIRECT;
      take_address();
      FreeHttpRequest(request);
      return -1;
    }
    FreeHttpRequest(request);
    request = nullptr;
    // Built from info's own copy of the target, because the old request and its URL are already
    // gone.
    r = MakeHttpRequest(info->redirect, &request);
    if (r != 0) {
      info->status = r;
      return -1;
    }
    if (refused(request, profile)) {
      info->status = HTTP_BAD_REDIRECT;
      FreeHttpRequest(request);
      return -1;
    }
    // Counts the redirects followed. The tenth is refused before it is fetched, so one call makes
    // at most ten exchanges, the first page and nine redirects, and a loop of redirects comes to
    // an end.
    if (++made >= 10) {
      info->status = HTTP_TOO_MANY_REDIRECTS;
      take_address();
      FreeHttpRequest(request);
      return -1;
    }
  }
}
