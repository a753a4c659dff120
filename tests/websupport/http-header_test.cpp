#include <gtest/gtest.h>

#include <stdlib.h>
#include <string.h>

#include <string>

#include "websupport/ws-http.h"
#include "websupport/ws-sock.h"

// The pieces of the HTTP client that work on texts alone: the lookup
// tables, the header line parser, the request line and the test that
// tells a header block from a page sent without one.
namespace {

int test_resolver(const char* name, char* out) {
  if (strcmp(name, "srv.lan") == 0) {
    strcpy(out, "127.0.0.2");
    return 0;
  }
  return -1;
}

struct Parsed {
  HttpResponseHeader h;
  Parsed() {
    memset(&h, 0, sizeof h);
    h.content_encoding = 1;
  }
  ~Parsed() { free(h.location); }
};

}  // namespace

// The class comes from three bits of the status, not from status / 100:
// right for every status HTTP/1.1 defines, odd for the others.
TEST(HttpHeader, StatusClassLooksAtThreeBits) {
  struct Case {
    int status;
    int cls;
  } cases[] = {{100, 100}, {101, 100}, {200, 200}, {206, 200}, {250, 200}, {300, 300}, {307, 300},
               {320, 0},   {400, 400}, {417, 400}, {500, 500}, {505, 500}, {0, 0}};
  for (const Case& c : cases) EXPECT_EQ(StatusClass(c.status), c.cls) << c.status;
}

TEST(HttpHeader, CharsetAliasesAndContentTypes) {
  struct Case {
    const char* name;
    int id;
  } charsets[] = {
      {"euc-kr", CHARSET_EUCKR},
      {"\"utf-8\"", CHARSET_UTF8},  // quotes around the value
      {"'_utf8", CHARSET_UTF8},     // leading quotes and underscores go
      {"UTF-8\";", CHARSET_UTF8},   // trailing punctuation goes
      {"ks_c_5601-1987", CHARSET_EUCKR},
      {"EUC-KR[\xC7\xD1\xB1\xB9\xBE\xEE]", CHARSET_EUCKR},  // "EUC-KR[한국어]" in code page 949
      {"Shift_JIS", CHARSET_SJIS},
      {"iso-2022-kr", CHARSET_ISO2022KR},
      {"windows-1252", CHARSET_ASCII},
      {"x-unknown", CHARSET_UNKNOWN},
      {"", CHARSET_NONE},
      {"\"\"", CHARSET_NONE},
      {nullptr, CHARSET_NONE},
  };
  for (const Case& c : charsets) EXPECT_EQ(LookupCharset(c.name), c.id) << (c.name ? c.name : "(none)");
  // Only the first 50 characters of a name are looked at.
  EXPECT_EQ(LookupCharset(std::string(60, 'A').c_str()), CHARSET_UNKNOWN);
  EXPECT_STREQ(CharsetName(CHARSET_EUCKR), "EUCKR");
  EXPECT_STREQ(CharsetName(CHARSET_SJIS), "SJIS");
  for (int id : {0, -1, 8, 32}) EXPECT_STREQ(CharsetName(id), "Unknown") << id;

  struct Type {
    const char* type;
    int kind;
  } types[] = {{"text/html", CONTENT_HTML},    {"TEXT/HTML", CONTENT_HTML},     {"text/plain", CONTENT_PLAIN},
               {"text/xml", CONTENT_XML},      {"image/png", CONTENT_IMAGE},    {"audio/mpeg", CONTENT_AUDIO},
               {"video/mp4", CONTENT_VIDEO},   {"application/octet-stream", CONTENT_OCTETS},
               {"application/json", CONTENT_UNKNOWN}, {"", CONTENT_UNKNOWN}};
  for (const Type& t : types) EXPECT_EQ(LookupContentType(t.type), t.kind) << t.type;
}

TEST(HttpHeader, LinesSetTheirFields) {
  {
    Parsed p;
    for (const char* line : {"HTTP/1.1 302 Found", "content-type: text/html;  CHARSET=euc-kr", "Content-Length: 123",
                             "Location:   /next", "Location: /later", "X-Other: 1", "Content-Encoding: gzip",
                             "Transfer-Encoding: chunked"}) {
      ParseHeaderLine(&p.h, line);
    }
    EXPECT_EQ(p.h.status, 302);
    EXPECT_EQ(p.h.content_kind, CONTENT_HTML);
    EXPECT_EQ(p.h.charset, CHARSET_EUCKR);
    EXPECT_EQ(p.h.content_length, 123);
    ASSERT_NE(p.h.location, nullptr);
    EXPECT_STREQ(p.h.location, "/later") << "a later Location replaces an earlier one";
    EXPECT_EQ(p.h.content_encoding, 2);
    EXPECT_EQ(p.h.chunked, 1);
  }
  {
    // The values of the two encodings are compared case-sensitively; a
    // status line of one piece sets no status.
    Parsed p;
    for (const char* line : {"HTTP/1.1", "Transfer-Encoding: Chunked", "Content-Encoding: GZIP",
                             "Content-Type: text/plain; name=x; charset=\"utf-8\""}) {
      ParseHeaderLine(&p.h, line);
    }
    EXPECT_EQ(p.h.status, 0);
    EXPECT_EQ(p.h.chunked, 0);
    EXPECT_EQ(p.h.content_encoding, 1);
    EXPECT_EQ(p.h.content_kind, CONTENT_PLAIN);
    EXPECT_EQ(p.h.charset, CHARSET_UTF8);
  }
}

TEST(HttpHeader, RequestsAndTheirText) {
  WsSetResolver(test_resolver);
  HttpRequest* r = nullptr;
  ASSERT_EQ(MakeHttpRequest("HTTP://Srv.Lan:81", &r), 0);
  EXPECT_STREQ(r->host, "srv.lan");
  EXPECT_EQ(r->port, 81);
  EXPECT_STREQ(r->path, "/");
  EXPECT_STREQ(r->server_address, "127.0.0.2");
  char* text = nullptr;
  ASSERT_EQ(BuildGetRequest(r, &text, 0, 0), 0);
  EXPECT_STREQ(text, "GET / HTTP/1.1\r\nHost: srv.lan:81\r\nAccept: text/*\r\n"
                     "User-Agent: Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.0)\r\nConnection: Close\r\n\r\n");
  free(text);
  // A Range line only when both bounds are above 0.
  ASSERT_EQ(BuildGetRequest(r, &text, 10, 20), 0);
  EXPECT_NE(strstr(text, "\r\nRange: bytes=10-20\r\n"), nullptr);
  free(text);
  ASSERT_EQ(BuildGetRequest(r, &text, 0, 20), 0);
  EXPECT_EQ(strstr(text, "Range"), nullptr);
  free(text);
  FreeHttpRequest(r);

  ASSERT_EQ(MakeHttpRequest("http://srv.lan/a/b?c=d", &r), 0);
  EXPECT_EQ(r->port, 80);
  EXPECT_STREQ(r->path, "/a/b?c=d");
  ASSERT_EQ(BuildGetRequest(r, &text, 0, 0), 0);
  EXPECT_EQ(strncmp(text, "GET /a/b?c=d HTTP/1.1\r\nHost: srv.lan\r\n", 38), 0) << text;
  free(text);
  FreeHttpRequest(r);

  struct Case {
    const char* url;
    int code;
  } refused[] = {{"https://srv.lan/", HTTP_NOT_HTTP}, {"ftp://srv.lan/", HTTP_NOT_HTTP},
                 {"srv.lan/", HTTP_NOT_HTTP},         {"http://other.lan/", HTTP_NO_HOST},
                 {nullptr, HTTP_NOT_HTTP}};
  for (const Case& c : refused) {
    r = reinterpret_cast<HttpRequest*>(1);
    EXPECT_EQ(MakeHttpRequest(c.url, &r), c.code) << (c.url ? c.url : "(none)");
    EXPECT_EQ(r, nullptr);
  }
  std::string long_host = "http://" + std::string(HTTP_HOST_MAX + 1, 'h') + ".lan/";
  EXPECT_EQ(MakeHttpRequest(long_host.c_str(), &r), HTTP_NO_REQUEST) << "a host too long for the Host line";
  WsSetResolver(nullptr);
}

// A second '<' outside the first tag's quoted values marks a page.
TEST(HttpHeader, HeaderBlockOrPage) {
  struct Case {
    const char* text;
    int html;
  } cases[] = {
      {"HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n", 0},
      {"<html><body>", 1},
      {"<a title='x<y' alt=\"<\">", 0},
      {"<a> <b", 1},
      {"a < b", 0},
      {"<unclosed 'quote <", 0},
      {"", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(LooksLikeHtml(c.text), c.html) << c.text;
}
