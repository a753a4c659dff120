/*
 * Gathers the status, headers and body of one answer and renders its header block. The body
 * setters record whether the bytes come from memory or a file; sendLength derives the length from
 * that state, and buildHeaderBlock announces it, so body and range must be set before the block is
 * built. Header text is checked when addHeader stores it and copied out unchecked later, so
 * entries written straight into headers skip that check.
 */
#include "webserver/http-response.h"

#include <string.h>
#include <unistd.h>

#include "webserver/http-date.h"
#include "websupport/qc-log.h"

namespace {

struct StatusEntry {
  int code;
  const char* reason;
};

// Sorted by code.
const StatusEntry kStatusTable[] = {
    {200, "OK"},
    {201, "Created"},
    {202, "Accepted"},
    {204, "No Content"},
    {206, "Partial Content"},
    {301, "Moved Permanently"},
    {302, "Found"},
    {304, "Not Modified"},
    {400, "Bad Request"},
    {401, "Unauthorized"},
    {403, "Forbidden"},
    {404, "Not Found"},
    {405, "Method Not Allowed"},
    {416, "Range Not Satisfiable"},
    {500, "Internal Server Error"},
    {501, "Not Implemented"},
    {502, "Bad Gateway"},
    {503, "Service Unavailable"},
};

// The explicit length 3 keeps the zero byte in the set; as a plain C string it would end before
// it.
bool holdsLineBreak(const std::string& text) { return text.find_first_of(std::string("\r\n\0", 3)) != std::string::npos; }

}  // namespace

// Binary search over [low, high), which needs the table sorted. For 404 among the 18 entries, mid
// goes 9 (401), 14 (500), 12 (405), 11 (404).
const char* httpReasonPhrase(int code) {
  size_t low = 0, high = sizeof kStatusTable / sizeof kStatusTable[0];
  while (low < high) {
    size_t mid = (low + high) / 2;
    if (kStatusTable[mid].code == code) return kStatusTable[mid].reason;
    if (kStatusTable[mid].code < code) {
      low = mid + 1;
    } else {
      high = mid;
    }
  }
  return nullptr;
}

HttpResponse::~HttpResponse() {
  if (fileFd >= 0) close(fileFd);
}

int HttpResponse::setStatus(int code) {
  if (httpReasonPhrase(code) == nullptr) return 0;
  status = code;
  return code;
}

int HttpResponse::addHeader(const std::string& name, const std::string& value) {
  // A ':' in the name would shift the point where a client splits name from value.
  if (name.empty() || name.find(':') != std::string::npos || holdsLineBreak(name) || holdsLineBreak(value)) {
    qc_log_print(QC_LOG_SYSTEM, "HTTP answer: a header with a line break or no name was dropped (%zu+%zu bytes)\n",
                 name.size(), value.size());
    return -1;
  }
  headers[name] = value;
  return 0;
}

void HttpResponse::removeHeader(const std::string& name) { headers.erase(name); }

// The name must match in case too, unlike in HttpRequest::header.
std::string HttpResponse::header(const std::string& name) const {
  auto it = headers.find(name);
  return it == headers.end() ? std::string() : it->second;
}

void HttpResponse::addNoCacheHeaders() {
  addHeader("Cache-Control", "no-cache, no-store, must-revalidate");
  addHeader("Pragma", "no-cache");
}

void HttpResponse::setBodyData(const void* bytes, size_t length) {
  // The block must go, since bodyBytes prefers it over body. It is freed before the copy, so bytes
  // must not point into it.
  block_.reset();
  blockLength_ = 0;
  body.assign(static_cast<const char*>(bytes), length);
  bodyKind = BODY_MEMORY;
}

void HttpResponse::takeBodyBlock(char* block, size_t length) {
  body.clear();
  block_.reset(block);
  // A null block counts as length 0; bodyBytes then falls back to the cleared body and is empty.
  blockLength_ = block != nullptr ? length : 0;
  bodyKind = BODY_MEMORY;
}

std::string_view HttpResponse::bodyBytes() const {
  return block_ != nullptr ? std::string_view(block_.get(), blockLength_) : std::string_view(body);
}

void HttpResponse::setBodyFile(int fd, int64_t size) {
  // Closes the file held before, so fd must not be that same descriptor. A range set earlier stays
  // in force.
  if (fileFd >= 0) close(fileFd);
  fileFd = fd;
  fileSize = size;
  bodyKind = BODY_FILE;
}

// Nothing is checked here: the caller must pass 0 <= first <= last, with last inside the file.
void HttpResponse::setRange(int64_t first, int64_t last) {
  rangeStart = first;
  rangeEnd = last;
}

int64_t HttpResponse::sendLength() const {
  switch (bodyKind) {
    case BODY_FILE:
      if (fileFd < 0) return 0;
      // Both ends are included: 0 to 499 is 500 bytes. A negative rangeStart means the whole file.
      if (rangeStart >= 0) return rangeEnd - rangeStart + 1;
      return fileSize;
    case BODY_MEMORY:
    case BODY_MEMORY_ALT:
      return static_cast<int64_t>(bodyBytes().size());
    default:
      return 0;
  }
}

std::string HttpResponse::buildHeaderBlock() const {
  // An answer nothing gave a status of the table is the server's own fault.
  int code = status != 0 ? status : 500;
  std::string block = "HTTP/1.1 ";
  block += std::to_string(code);
  block += ' ';
  // Never null as long as status is only set through setStatus, because 0 has become 500 above.
  block += httpReasonPhrase(code);
  block += "\r\nDate: ";
  block += formatNowGmt(0);
  block += "\r\nServer: " HTTP_SERVER_NAME "\r\n";
  int64_t length = sendLength();
  if (code == 200 && length > 0) block += "Accept-Ranges: bytes\r\n";
  // An empty body gets no Content-Length unless the code is 206; the closing connection then marks
  // its end.
  if (code != 304 && (length > 0 || code == 206)) {
    block += "Content-Length: ";
    block += std::to_string(length);
    block += "\r\n";
  }
  block += "Connection: close\r\n";
  // These are added to the fixed lines, not merged: a "Date" put into headers would appear a
  // second time.
  for (const auto& [name, value] : headers) {
    block += name;
    block += ": ";
    block += value;
    block += "\r\n";
  }
  block += "\r\n";
  return block;
}
