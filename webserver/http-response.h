// HttpResponse: the answer of one request, filled during the dispatch and
// sent once; and the table of statuses the server knows.
//
// Invariants:
// - `status` is 0 or a code of the status table; setStatus never stores
//   another code.
// - No header name or value holds CR, LF or a zero byte: addHeader drops
//   such a header (and logs it), so nothing a page or a request puts into
//   a header can start a header or an answer of its own.
// - A file body is an open descriptor of a regular file (owned, closed with
//   the response), opened when the file was checked, so the file sent is
//   the file checked; `fileSize` and the range are 64-bit.
// - A memory body is either a copy (`body`) or a block handed over
//   (takeBodyBlock), never both: each of the two setters empties the other
//   form, and bodyBytes() is the one set.
// - The header block says "Connection: close": one request per connection.
// The response belongs to the one worker that serves its connection.
#ifndef WEBSERVER_HTTP_RESPONSE_H
#define WEBSERVER_HTTP_RESPONSE_H

#include <stdint.h>
#include <stdlib.h>

#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "webserver/page-connection.h"

#define HTTP_SERVER_NAME "QWS/1.0"

// The reason phrase of a code of the status table, or null.
const char* httpReasonPhrase(int code);

class HttpResponse {
 public:
  HttpResponse() = default;
  ~HttpResponse();
  HttpResponse(const HttpResponse&) = delete;
  HttpResponse& operator=(const HttpResponse&) = delete;

  // The code when it is in the table; 0 (status unchanged) otherwise.
  int setStatus(int code);
  // 0, or -1 when the name or value holds CR, LF or a zero byte, or the name
  // is empty or holds ':' (the header is dropped and logged).
  int addHeader(const std::string& name, const std::string& value);
  void removeHeader(const std::string& name);
  std::string header(const std::string& name) const;
  void addNoCacheHeaders();

  // A memory body (kind BODY_MEMORY), copied.
  void setBodyData(const void* bytes, size_t length);
  // A memory body (kind BODY_MEMORY) handed over: a block from malloc (or
  // null when length is 0), freed with the response or the next body.
  void takeBodyBlock(char* block, size_t length);
  // The memory body's bytes, whichever way it was given.
  std::string_view bodyBytes() const;
  // A file body: takes the descriptor; the whole file, or bytes first..last
  // inclusive when a range is set.
  void setBodyFile(int fd, int64_t size);
  void setRange(int64_t first, int64_t last);
  void setBodyKind(int kind) { bodyKind = kind; }

  // The status line and header lines with the empty line that ends them.
  std::string buildHeaderBlock() const;
  // The bytes of the body that will go out (the range's length for a range).
  int64_t sendLength() const;

  int status = 0;
  std::map<std::string, std::string> headers;
  std::string body;
  int bodyKind = BODY_NONE;
  int fileFd = -1;
  int64_t fileSize = 0;
  int64_t rangeStart = -1;
  int64_t rangeEnd = -1;

 private:
  struct FreeBlock {
    void operator()(char* p) const { free(p); }
  };
  std::unique_ptr<char, FreeBlock> block_;
  size_t blockLength_ = 0;
};

#endif
