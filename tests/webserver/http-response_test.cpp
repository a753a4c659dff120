// The answer's header block, the status table, the dates and the content
// types.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <string.h>
#include <unistd.h>

#include <functional>
#include <string>

#include "webserver/http-date.h"
#include "webserver/http-mime.h"
#include "webserver/http-response.h"

namespace {

// A code outside the table is refused with 0 and leaves the status as it was. That is why 418 is
// tried twice: on a fresh response, where the status stays 0, and after 404, which must survive
// it.
TEST(HttpResponse, StatusTable) {
  HttpResponse r;
  EXPECT_EQ(r.setStatus(418), 0);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.setStatus(404), 404);
  EXPECT_EQ(r.setStatus(418), 0);
  EXPECT_EQ(r.status, 404);
  EXPECT_STREQ(httpReasonPhrase(416), "Range Not Satisfiable");
  for (int code : {200, 201, 202, 204, 206, 301, 302, 304, 400, 401, 403, 404, 405, 416, 500, 501, 502, 503}) {
    EXPECT_NE(httpReasonPhrase(code), nullptr) << code;
  }
  EXPECT_EQ(httpReasonPhrase(100), nullptr);
  EXPECT_EQ(httpReasonPhrase(999), nullptr);
}

// With a kind other than BODY_MEMORY the body argument is ignored and the response gets none. The
// body is set before the block is built because the block states its length.
std::string blockOf(int status, const std::string& body, int bodyKind = BODY_MEMORY) {
  HttpResponse r;
  r.setStatus(status);
  if (bodyKind == BODY_MEMORY) r.setBodyData(body.data(), body.size());
  return r.buildHeaderBlock();
}

// A memory body is the last one given, copied or handed over, and the
// header block announces its length. A block replaced or left with the
// response is freed (the leak checker's part).
TEST(HttpResponse, TheBodyIsTheLastOneGivenCopiedOrHandedOver) {
  // strdup gives a heap block that takeBodyBlock hands to the response, which frees it; freeing it
  // here as well would be a double free.
  auto block = [](const char* text) { return strdup(text); };
  struct Case {
    const char* name;
    std::function<void(HttpResponse&)> give;
    const char* body;
  };
  // The length given counts, not the text's end: four bytes of "part of it" make the body "part".
  // A null block of length 0 is still a memory body, just an empty one.
  const Case cases[] = {
      {"copied", [](HttpResponse& r) { r.setBodyData("copied", 6); }, "copied"},
      {"handed over", [&](HttpResponse& r) { r.takeBodyBlock(block("handed"), 6); }, "handed"},
      {"a copy after a block", [&](HttpResponse& r) {
         r.takeBodyBlock(block("handed"), 6);
         r.setBodyData("copy", 4);
       }, "copy"},
      {"a block after a copy", [&](HttpResponse& r) {
         r.setBodyData("a longer copy", 13);
         r.takeBodyBlock(block("blk"), 3);
       }, "blk"},
      {"a block after a block", [&](HttpResponse& r) {
         r.takeBodyBlock(block("first"), 5);
         r.takeBodyBlock(block("second"), 6);
       }, "second"},
      {"the first bytes of a block", [&](HttpResponse& r) { r.takeBodyBlock(block("part of it"), 4); }, "part"},
      {"no block", [](HttpResponse& r) { r.takeBodyBlock(nullptr, 0); }, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HttpResponse r;
    r.setStatus(200);
    c.give(r);
    EXPECT_EQ(r.bodyBytes(), c.body);
    EXPECT_EQ(r.bodyKind, BODY_MEMORY);
    EXPECT_EQ(r.sendLength(), static_cast<int64_t>(strlen(c.body)));
    const std::string head = r.buildHeaderBlock();
    // The line break after the number is part of the search, so a length of 6 cannot match a
    // header that says 60.
    const bool announced = head.find("\r\nContent-Length: " + std::to_string(strlen(c.body)) + "\r\n") != std::string::npos;
    // An empty body gets no Content-Length line at all, not one that says 0.
    EXPECT_EQ(announced, c.body[0] != '\0') << head;
  }
}

TEST(HttpResponse, LengthAndConnectionHeaders) {
  std::string ok = blockOf(200, std::string(1234, 'x'));
  // The status line "HTTP/1.1 200 OK" and its line break are 17 characters, and they must come
  // first.
  EXPECT_EQ(ok.compare(0, 17, "HTTP/1.1 200 OK\r\n"), 0) << ok;
  EXPECT_NE(ok.find("\r\nAccept-Ranges: bytes\r\n"), std::string::npos);
  EXPECT_NE(ok.find("\r\nContent-Length: 1234\r\n"), std::string::npos);
  EXPECT_NE(ok.find("\r\nConnection: close\r\n"), std::string::npos);
  EXPECT_EQ(ok.find("Keep-Alive"), std::string::npos);
  EXPECT_EQ(ok.substr(ok.size() - 4), "\r\n\r\n");
  for (int status : {304, 403, 404}) {
    std::string block = blockOf(status, "", BODY_NONE);
    EXPECT_EQ(block.find("Content-Length"), std::string::npos) << status;
    EXPECT_EQ(block.find("Accept-Ranges"), std::string::npos) << status;
  }
  // A range says its own length.
  HttpResponse r;
  r.setStatus(206);
  // Just the header block is built and nothing is sent, so any open descriptor will do; the size
  // is the one passed in, not the file's own.
  int fd = open("/dev/null", O_RDONLY);
  r.setBodyFile(fd, 5LL << 30);
  // Both ends of a range are included, so an end 99 past the start makes 100 bytes. The offsets
  // lie beyond 32 bits, where a narrower type would cut them.
  r.setRange(3LL << 30, (3LL << 30) + 99);
  std::string partial = r.buildHeaderBlock();
  EXPECT_NE(partial.find("\r\nContent-Length: 100\r\n"), std::string::npos) << partial;
  EXPECT_EQ(partial.find("Accept-Ranges"), std::string::npos);
  // A status nobody set is the server's fault, never an empty status line.
  EXPECT_EQ(blockOf(0, "", BODY_NONE).rfind("HTTP/1.1 500 Internal Server Error\r\n", 0), 0u);
}

// A second header of the same name replaces the first, so text/plain is sent and text/html is
// gone. A refused header is left out whole, with nothing of it escaped or shortened.
TEST(HttpResponse, HeadersWithLineBreaksAreDropped) {
  HttpResponse r;
  r.setStatus(200);
  EXPECT_EQ(r.addHeader("Content-Type", "text/html"), 0);
  EXPECT_EQ(r.addHeader("Content-Type", "text/plain"), 0);
  // The rows cover a line break in the value or in the name, a lone line feed, an empty name, a
  // colon in the name and a zero byte. The last needs its length spelled out, since a string made
  // from the bare literal would end at the zero.
  const struct {
    std::string name;
    std::string value;
  } bad[] = {
      {"X-A", "1\r\nSet-Cookie: s=1"}, {"X-B", "1\nX-C: 2"}, {"X-D\r\nX-E", "1"}, {"", "1"},
      {"X-F: y", "1"},                 {"X-G", std::string("a\0b", 3)},
  };
  for (const auto& h : bad) EXPECT_EQ(r.addHeader(h.name, h.value), -1) << h.name;
  std::string block = r.buildHeaderBlock();
  EXPECT_NE(block.find("\r\nContent-Type: text/plain\r\n"), std::string::npos);
  EXPECT_EQ(block.find("text/html"), std::string::npos);
  EXPECT_EQ(block.find("Set-Cookie"), std::string::npos);
  // The bad names that are not empty begin with X-, as does the header hidden in a value, so one
  // search finds any that slipped in.
  EXPECT_EQ(block.find("X-"), std::string::npos);
}

// The three forms are the usual HTTP date, the older one with a full weekday and a two-digit year,
// and the one asctime writes, which pads the day with a space. The year 94 is read as 1994 and 15
// as 2015. An unknown month, the year 0, the hour 25 or a text cut short gives -1.
TEST(HttpDate, WrittenInUtcAndReadInThreeForms) {
  EXPECT_EQ(formatHttpDate(1231164189), "Mon, 05 Jan 2009 14:03:09 GMT");
  struct {
    const char* text;
    int result;
    time_t time;
  } cases[] = {
      {"Sun, 06 Nov 1994 08:49:37 GMT", 0, 784111777},
      {"Sunday, 06-Nov-94 08:49:37 GMT", 0, 784111777},
      {"Sun Nov  6 08:49:37 1994", 0, 784111777},
      {"Mon, 05 Jan 2009 14:03:09 GMT", 0, 1231164189},
      {"Thursday, 01-Jan-15 00:00:00 GMT", 0, 1420070400},
      {"Sun, 06 Xyz 1994 08:49:37 GMT", -1, 0},
      {"Sun, 06 Nov 0000 08:49:37 GMT", -1, 0},
      {"Sun, 06 Nov", -1, 0},
      {"Sun", -1, 0},
      {"", -1, 0},
      {"Sunday 06-Nov-94", -1, 0},
      {"Sunday, 06-N", -1, 0},
      {"Sun, 06 Nov 1994 25:49:37 GMT", -1, 0},
  };
  for (const auto& c : cases) {
    time_t t = 0;
    EXPECT_EQ(parseHttpDate(c.text, &t), c.result) << c.text;
    if (c.result == 0) {
      EXPECT_EQ(t, c.time) << c.text;
    }
  }
  // Whatever the machine's zone, a written date reads back as the same time.
  time_t t = 0;
  ASSERT_EQ(parseHttpDate(formatHttpDate(1700000000).c_str(), &t), 0);
  EXPECT_EQ(t, 1700000000);
}

// The extension is matched in either case and looked for in the last path component, so the dot in
// /r.d/noext does not count. A missing or unknown extension gives the default type.
TEST(HttpMime, TypesFromTheSystemTable) {
  struct {
    const char* path;
    const char* type;
  } cases[] = {
      {"/r/a.gif", "image/gif"},
      {"/r/A.GIF", "image/gif"},
      {"/r/v.mp4", "video/mp4"},
      {"/r/page.html", "text/html"},
      {"/r/noext", HTTP_DEFAULT_CONTENT_TYPE},
      {"/r.d/noext", HTTP_DEFAULT_CONTENT_TYPE},
      {"/r/a.unknownext", HTTP_DEFAULT_CONTENT_TYPE},
  };
  for (const auto& c : cases) EXPECT_EQ(contentTypeForPath(c.path), c.type) << c.path;
}

}  // namespace
