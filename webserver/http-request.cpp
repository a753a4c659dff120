/*
 * Turns the bytes of a request into the fields of HttpRequest in steps that build on each other.
 * parseRequestHead fills method, path, query, headers and boundary; setRequestBody then needs
 * isMultipart to know how much of the body to keep; parseParameters comes last and follows
 * paramSource. That field links the steps: a query sets it and a non-empty body overrides it. The
 * charset options must be set before parseParameters, which reads them once at its start.
 */
#include "webserver/http-request.h"

#include <stdlib.h>

#include "webserver/http-text.h"
#include "webserver/http-url.h"
#include "websupport/ws-korean.h"

namespace qws {

namespace {

// The next line of text from pos (LF ends it, CR bytes dropped); false at
// the end of the text.
bool nextLine(std::string_view text, size_t& pos, std::string& line) {
  // A final LF yields no extra empty line: "a\n" gives "a" and then false. On false, line keeps
  // its old content.
  if (pos >= text.size()) return false;
  line.clear();
  size_t end = text.find('\n', pos);
  size_t stop = end == std::string_view::npos ? text.size() : end;
  // A CR is dropped wherever it stands, so "a\rb\r\n" gives "ab".
  for (size_t i = pos; i < stop; i++) {
    if (text[i] != '\r') line += text[i];
  }
  pos = end == std::string_view::npos ? text.size() : end + 1;
  return true;
}

int methodOf(std::string_view word) {
  if (equalsIgnoreCase(word, "GET")) return METHOD_GET;
  if (equalsIgnoreCase(word, "POST")) return METHOD_POST;
  if (equalsIgnoreCase(word, "OPTIONS")) return METHOD_OPTIONS;
  return METHOD_OTHER;
}

// 0 or 400.
int parseRequestLine(HttpRequest& request, std::string_view line) {
  size_t blank = line.find(' ');
  // Without a blank the method stays METHOD_OTHER and the path empty; returning 0 leaves the
  // answer to the caller.
  if (blank == std::string_view::npos) return 0;
  request.methodText = std::string(line.substr(0, blank));
  request.method = methodOf(request.methodText);
  std::string_view rest = line.substr(blank + 1);
  while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
  std::string_view target = rest;
  // For "GET /a?x=1 HTTP/1.1" the target is "/a?x=1" and the protocol "HTTP/1.1"; without a second
  // blank the protocol stays empty.
  size_t second = rest.find(' ');
  if (second != std::string_view::npos) {
    target = rest.substr(0, second);
    std::string_view protocol = rest.substr(second + 1);
    while (!protocol.empty() && protocol.front() == ' ') protocol.remove_prefix(1);
    request.protocol = std::string(protocol);
  } else {
    while (!target.empty() && target.back() == ' ') target.remove_suffix(1);
  }
  // The query is cut off before decoding, so a '?' that only decoding brings out stays in the
  // path. A bare '?' at the end still counts as a query, with empty text.
  size_t question = target.find('?');
  if (question != std::string_view::npos) {
    request.hasQuery = true;
    request.queryText = std::string(target.substr(question + 1));
    request.paramSource = PARAMS_QUERY;
    target = target.substr(0, question);
  }
  request.path = urlDecodeText(target, false);
  // This has to follow the decoding, since an encoded zero byte is not visible in the target.
  if (request.path.find('\0') != std::string::npos) return 400;
  return 0;
}

// A parameter of a header value such as `boundary=x` or `name="x"`, without
// its quotes; empty when missing.
std::string headerParameter(std::string_view value, std::string_view name) {
  size_t pos = 0;
  // The first piece with the wanted name wins; pieces without '=', such as the leading
  // `form-data`, are passed over.
  while (pos < value.size()) {
    size_t semi = value.find(';', pos);
    std::string_view piece = trimBlanks(value.substr(pos, semi == std::string_view::npos ? std::string_view::npos : semi - pos));
    size_t eq = piece.find('=');
    if (eq != std::string_view::npos && equalsIgnoreCase(trimBlanks(piece.substr(0, eq)), name)) {
      std::string_view v = trimBlanks(piece.substr(eq + 1));
      if (v.size() >= 2 && v.front() == '"') {
        // For `"x"` the closing quote is at 2, so one character is taken from 1. When it is
        // missing, everything after the opening quote is the value.
        size_t close = v.find('"', 1);
        return std::string(v.substr(1, close == std::string_view::npos ? v.size() - 1 : close - 1));
      }
      return std::string(v);
    }
    if (semi == std::string_view::npos) break;
    pos = semi + 1;
  }
  return std::string();
}

std::string toKoreanText(const std::string& value) {
  if (value.empty()) return value;
  // The Korean code page never takes more bytes than the forms it is made
  // from; the slack covers a byte-order mark alone.
  int limit = static_cast<int>(value.size()) * 2 + 16;
  // One byte longer than the limit passed on: a value of 3 bytes gives a limit of 22 and a buffer
  // of 23, cut to the reported length afterwards.
  std::string out(static_cast<size_t>(limit) + 1, '\0');
  char errbuf[WS_ERRBUF_SIZE];
  int length = 0;
  // When the conversion fails, the value is kept with the bytes it came with.
  if (DecodeText2Korean(errbuf, value.data(), static_cast<int>(value.size()), limit, out.data(), &length) != 0) {
    return value;
  }
  out.resize(static_cast<size_t>(length));
  return out;
}

}  // namespace

// Finds a name only because parseRequestHead stores the keys in lower case.
std::string HttpRequest::header(std::string_view name) const {
  auto it = headers.find(lowerAscii(name));
  return it == headers.end() ? std::string() : it->second;
}

int parseRequestHead(HttpRequest& request, std::string_view head) {
  size_t pos = 0;
  std::string line;
  if (!nextLine(head, pos, line)) return 0;
  int r = parseRequestLine(request, line);
  if (r != 0) return r;
  // Tells a first Content-Length from a repeated one, as contentLength is 0 before either.
  // Repeating 5 passes; 5 followed by 6 gives 400.
  bool lengthSeen = false;
  while (nextLine(head, pos, line)) {
    size_t colon = line.find(':');
    if (colon == std::string::npos) break;  // the empty line
    std::string name = lowerAscii(trimBlanks(std::string_view(line).substr(0, colon)));
    std::string value(trimBlanks(std::string_view(line).substr(colon + 1)));
    if (name == "content-length") {
      int64_t n = digitsValue(value, INT64_MAX / 2);
      if (n < 0 || (lengthSeen && n != request.contentLength)) return 400;
      request.contentLength = n;
      lengthSeen = true;
    } else if (name == "transfer-encoding") {
      // Content-Length is the only body framing known here, so with another one the end of the
      // body could not be found.
      return 400;
    } else if (name == "content-type") {
      // Starts afresh so that the last Content-Type decides, as it does in headers. A multipart
      // type without a boundary leaves isMultipart false, and its body is then cut to one line.
      request.isMultipart = false;
      request.boundary.clear();
      if (startsWithIgnoreCase(value, "multipart/form-data")) {
        std::string boundary = headerParameter(value, "boundary");
        if (!boundary.empty()) {
          request.boundary = boundary;
          request.isMultipart = true;
        }
      }
    }
    request.headers[name] = value;
  }
  return 0;
}

void setRequestBody(HttpRequest& request, std::string&& body) {
  // Leaves paramSource alone, so a POST without a body can still take its parameters from the
  // query.
  if (body.empty()) return;
  if (request.isMultipart) {
    request.body = std::move(body);
  } else {
    size_t pos = 0;
    std::string line;
    // The result can be ignored: the body is not empty here, so there is a line, though it may be
    // an empty one.
    nextLine(body, pos, line);
    request.body = line;
  }
  request.paramSource = PARAMS_BODY;
}

void parseParameterText(std::string_view text, bool toKorean, std::map<std::string, std::string>& params) {
  size_t pos = 0;
  // pos may equal the size after a closing '&'; the piece is then empty, is skipped, and the loop
  // ends.
  while (pos <= text.size()) {
    size_t amp = text.find('&', pos);
    std::string_view piece = text.substr(pos, amp == std::string_view::npos ? std::string_view::npos : amp - pos);
    size_t eq = piece.find('=');
    // Only the first '=' splits: "a=b=c" stores "b=c" under "a", and "a=" stores an empty value.
    // The name is kept as sent, without decoding.
    if (eq != std::string_view::npos && eq > 0) {
      std::string value = urlDecodeText(piece.substr(eq + 1), true);
      if (toKorean) value = toKoreanText(value);
      params[std::string(piece.substr(0, eq))] = value;
    }
    if (amp == std::string_view::npos) break;
    pos = amp + 1;
  }
}

int parseParameters(HttpRequest& request) {
  bool toKorean = request.charsetOption1 == 2 && request.charsetOption2 == 2;
  // A multipart request whose body was empty does not come in here and may still use its query.
  if (request.isMultipart && request.paramSource == PARAMS_BODY) {
    // parseFormParts appends, so without this a second call would double the parts.
    request.formParts.clear();
    parseFormParts(request.body, request.boundary, request.formParts);
    return 0;
  }
  if (request.paramSource == PARAMS_QUERY) {
    parseParameterText(request.queryText, toKorean, request.params);
  } else if (request.paramSource == PARAMS_BODY) {
    parseParameterText(request.body, toKorean, request.params);
  } else {
    return -1;
  }
  return 0;
}

// Works in two passes: first it lists the delimiters up to the closing one, then it cuts a part
// between each two neighbours. Text after the last delimiter found is therefore never a part.
void parseFormParts(std::string_view body, std::string_view boundary, std::vector<FormPart>& parts) {
  if (boundary.empty()) return;
  // Every delimiter is CR LF "--" boundary, but the first may begin the
  // body without its CR LF. Each is kept as where it starts and where its
  // text ends.
  std::string delimiter = "\r\n--";
  delimiter.append(boundary);
  std::vector<std::pair<size_t, size_t>> delimiters;
  std::string_view first = std::string_view(delimiter).substr(2);
  if (body.substr(0, first.size()) == first) {
    delimiters.emplace_back(0, first.size());
  } else {
    size_t at = body.find(delimiter);
    if (at != std::string_view::npos) delimiters.emplace_back(at, at + delimiter.size());
  }
  // "--" right after a delimiter marks the closing one; whatever follows it is not searched.
  while (!delimiters.empty() && body.substr(delimiters.back().second, 2) != "--") {
    size_t at = body.find(delimiter, delimiters.back().second);
    if (at == std::string_view::npos) break;
    delimiters.emplace_back(at, at + delimiter.size());
  }
  // Written as k + 1 because size() - 1 would wrap around for an empty list.
  for (size_t k = 0; k + 1 < delimiters.size(); k++) {
    // The part runs from after its delimiter line's LF to the next delimiter.
    size_t lineEnd = body.find('\n', delimiters[k].second);
    if (lineEnd == std::string_view::npos || lineEnd >= delimiters[k + 1].first) continue;
    // The CR LF before the next delimiter belongs to that delimiter, not to the data. With
    // boundary B, "--B\r\nX\r\n--B--" has delimiters (0, 3) and (6, 11) and its LF at 4, so the
    // part is the one byte at 5.
    std::string_view part = body.substr(lineEnd + 1, delimiters[k + 1].first - lineEnd - 1);
    FormPart fp;
    bool disposition = false, hasFileName = false, headersEnded = false;
    size_t p = 0;
    std::string line;
    // Each call moves p on, so after the empty line p is the first data byte.
    while (nextLine(part, p, line)) {
      if (line.empty()) {
        headersEnded = true;
        break;
      }
      size_t colon = line.find(':');
      if (colon == std::string::npos) break;
      std::string_view name = trimBlanks(std::string_view(line).substr(0, colon));
      std::string_view value = trimBlanks(std::string_view(line).substr(colon + 1));
      if (equalsIgnoreCase(name, "Content-Disposition") && startsWithIgnoreCase(value, "form-data")) {
        disposition = true;
        fp.name = headerParameter(value, "name");
        // Noted apart from the value, because an empty file name (kind 2) must differ from a
        // missing one (kind 0 or 1).
        hasFileName = value.find("filename=") != std::string_view::npos;
        fp.fileName = headerParameter(value, "filename");
        // Keeps only the last path component: "C:\dir\a.txt" becomes "a.txt", and a name ending in
        // a separator becomes empty, which makes it kind 2.
        size_t cut = fp.fileName.find_last_of("\\/");
        if (cut != std::string::npos) fp.fileName.erase(0, cut + 1);
      } else if (equalsIgnoreCase(name, "Content-Type")) {
        fp.contentType = std::string(value);
      }
    }
    // Without headersEnded, p would not mark the start of the data.
    if (disposition && headersEnded) {
      std::string_view data = part.substr(p);
      if (!hasFileName) {
        // An empty text field gets kind 0 but keeps its name, unlike a malformed part.
        fp.kind = data.empty() ? 0 : 1;
      } else {
        fp.kind = fp.fileName.empty() ? 2 : 3;
      }
      if (fp.kind == 1 || fp.kind == 3) fp.data = std::string(data);
    } else {
      // A malformed part is still pushed, as an empty one, so the parts after it keep their
      // positions.
      fp = FormPart();
    }
    if (fp.kind != 3) {
      fp.contentType.clear();
      if (fp.kind != 2) fp.fileName.clear();
    }
    parts.push_back(std::move(fp));
  }
}

}  // namespace qws
