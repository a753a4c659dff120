// The request parsers: the head, URL decoding, form parameters and the
// multipart reader, with malformed input that must stay inside its bytes.
#include <gtest/gtest.h>

#include <string.h>

#include <memory>

#include "webserver/http-request.h"
#include "webserver/http-url.h"

namespace {

using qws::FormPart;
using qws::HttpRequest;

// Each row parses one head and compares the pieces it was split into. The method is matched in
// either case, and an unlisted one, or a GET with nothing after it, becomes METHOD_OTHER with
// result 0 rather than an error. The first '?' divides path from query, so /p?a?b gives /p and
// a?b. The path is decoded but keeps its '+', and a %00 in it refuses the head with 400.
TEST(HttpRequestHead, RequestLineAndHeaders) {
  // An escape without two hex digits stays as written, and a doubled percent becomes one. In
  // /%zz%4%%41% the %zz and %4 are kept, %% gives a single %, and the 41 after it is then plain
  // text, so the path ends in %41% and not in %A%.
  struct {
    const char* head;
    int result;
    int method;
    const char* path;
    int source;
    const char* query;
  } cases[] = {
      {"GET /a%20b.gif HTTP/1.1\r\n\r\n", 0, qws::METHOD_GET, "/a b.gif", qws::PARAMS_NONE, ""},
      {"get /a+b HTTP/1.1\r\n", 0, qws::METHOD_GET, "/a+b", qws::PARAMS_NONE, ""},
      {"POST /run.run*?x=1 HTTP/1.1\n\n", 0, qws::METHOD_POST, "/run.run*", qws::PARAMS_QUERY, "x=1"},
      {"OPTIONS   /p?a?b   HTTP/1.0\r\n", 0, qws::METHOD_OPTIONS, "/p", qws::PARAMS_QUERY, "a?b"},
      {"DELETE / HTTP/1.1\r\n", 0, qws::METHOD_OTHER, "/", qws::PARAMS_NONE, ""},
      {"GET\r\n", 0, qws::METHOD_OTHER, "", qws::PARAMS_NONE, ""},
      {"GET /x%00.gif HTTP/1.1\r\n", 400, qws::METHOD_GET, "", qws::PARAMS_NONE, ""},
      {"GET /%zz%4%%41% HTTP/1.1\r\n", 0, qws::METHOD_GET, "/%zz%4%41%", qws::PARAMS_NONE, ""},
      {"GET /path-without-protocol  \r\n", 0, qws::METHOD_GET, "/path-without-protocol", qws::PARAMS_NONE, ""},
  };
  for (const auto& c : cases) {
    HttpRequest r;
    EXPECT_EQ(qws::parseRequestHead(r, c.head), c.result) << c.head;
    // A refused head is judged by its result alone; the other columns of its row are not compared.
    if (c.result != 0) continue;
    EXPECT_EQ(r.method, c.method) << c.head;
    EXPECT_EQ(r.path, c.path) << c.head;
    EXPECT_EQ(r.paramSource, c.source) << c.head;
    EXPECT_EQ(r.queryText, c.query) << c.head;
  }
  // Header names match in either case, the spaces around a value are dropped, and of two Host
  // lines the later one counts. The blank line ends the head, so what follows it is not found and
  // reads as an empty string, like a header that was never sent.
  HttpRequest r;
  ASSERT_EQ(qws::parseRequestHead(r, "GET / HTTP/1.1\r\nUSER-AGENT:   Mozilla/5.0  \r\nHost: a\r\nhost: b\r\n\r\n"
                                     "Ignored: after the end\r\n"),
            0);
  EXPECT_EQ(r.header("user-agent"), "Mozilla/5.0");
  EXPECT_EQ(r.header("User-Agent"), "Mozilla/5.0");
  EXPECT_EQ(r.header("HOST"), "b");
  EXPECT_EQ(r.header("ignored"), "");
}

// The body's length must be beyond doubt before a body is read. Two equal Content-Length lines
// pass, while two different ones, a sign, a hex prefix, an empty value or a number past 64 bits
// give 400, as does a chunked body. A multipart type without a boundary is no error, but the
// request is then not treated as multipart. Quotes around a boundary are taken off, and a space
// inside them stays.
TEST(HttpRequestHead, FramingHeaders) {
  struct {
    const char* headers;
    int result;
    int64_t length;
    bool multipart;
    const char* boundary;
  } cases[] = {
      {"Content-Length: 12\r\n", 0, 12, false, ""},
      {"Content-Length: 12\r\nContent-Length: 12\r\n", 0, 12, false, ""},
      {"Content-Length: 12\r\nContent-Length: 13\r\n", 400, 0, false, ""},
      {"Content-Length: -1\r\n", 400, 0, false, ""},
      {"Content-Length: 0x10\r\n", 400, 0, false, ""},
      {"Content-Length: \r\n", 400, 0, false, ""},
      {"Content-Length: 999999999999999999999\r\n", 400, 0, false, ""},
      {"Transfer-Encoding: chunked\r\n", 400, 0, false, ""},
      {"Content-Type: multipart/form-data; boundary=----abc\r\n", 0, 0, true, "----abc"},
      {"Content-Type: Multipart/Form-Data; charset=x; boundary=\"q r\"\r\n", 0, 0, true, "q r"},
      {"Content-Type: multipart/form-data\r\n", 0, 0, false, ""},
  };
  for (const auto& c : cases) {
    HttpRequest r;
    // Each row's headers end with their own line break, so the one added here makes the blank line
    // that closes the head.
    std::string head = std::string("POST /run.run* HTTP/1.1\r\n") + c.headers + "\r\n";
    EXPECT_EQ(qws::parseRequestHead(r, head), c.result) << c.headers;
    if (c.result != 0) continue;
    EXPECT_EQ(r.contentLength, c.length) << c.headers;
    EXPECT_EQ(r.isMultipart, c.multipart) << c.headers;
    EXPECT_EQ(r.boundary, c.boundary) << c.headers;
  }
}

// Values are decoded, '+' to a space included, but names are kept as sent, so n%41me stays as it
// is. Of two equal names the later value wins. A piece with no '=' or with an empty name is
// dropped, while "a=" is kept with an empty value.
TEST(HttpParameters, PiecesValuesAndSources) {
  struct {
    const char* text;
    std::map<std::string, std::string> expected;
  } cases[] = {
      {"cgi_mode=1&q=a+b%2Bc", {{"cgi_mode", "1"}, {"q", "a b+c"}}},
      {"x=1&&=2&y", {{"x", "1"}}},
      {"x=1&x=2", {{"x", "2"}}},
      {"a=&b=%", {{"a", ""}, {"b", "%"}}},
      {"n%41me=v", {{"n%41me", "v"}}},
      {"", {}},
  };
  for (const auto& c : cases) {
    std::map<std::string, std::string> params;
    qws::parseParameterText(c.text, false, params);
    EXPECT_EQ(params, c.expected) << c.text;
  }
  // A form body counts by its first line only, and a POST's query is not read.
  HttpRequest r;
  ASSERT_EQ(qws::parseRequestHead(r, "POST /run.run*?from=query HTTP/1.1\r\nContent-Length: 17\r\n\r\n"), 0);
  qws::setRequestBody(r, "a=1&b=2\r\nc=3&d=4");
  // The URL of this POST has a query too, and the body is still the source chosen.
  EXPECT_EQ(r.paramSource, qws::PARAMS_BODY);
  ASSERT_EQ(qws::parseParameters(r), 0);
  EXPECT_EQ(r.params, (std::map<std::string, std::string>{{"a", "1"}, {"b", "2"}}));
  HttpRequest none;
  ASSERT_EQ(qws::parseRequestHead(none, "GET / HTTP/1.1\r\n\r\n"), 0);
  // With neither query nor body the result is -1, which tells a request without parameters from
  // one whose parameters were read.
  EXPECT_EQ(qws::parseParameters(none), -1);
}

// The option page sends folder lists far longer than 1024 bytes; converted
// to the Korean code page they must arrive whole.
TEST(HttpParameters, LongValuesAreConvertedWhole) {
  std::string folders;
  std::string encoded;
  for (int i = 0; i < 400; i++) {
    folders += "/home/사용자/문서" + std::to_string(i) + ";";
  }
  // The byte must be unsigned: a negative char would widen to eight hex digits, and the buffer has
  // room for just '%', two digits and the terminator.
  for (unsigned char c : folders) {
    char hex[4];
    snprintf(hex, sizeof hex, "%%%02X", c);
    encoded += hex;
  }
  HttpRequest r;
  ASSERT_EQ(qws::parseRequestHead(r, "GET /run.run*?dirs=" + encoded + " HTTP/1.1\r\n\r\n"), 0);
  // Both options must be set before parseParameters, which fills the map with values already
  // converted.
  r.charsetOption1 = r.charsetOption2 = 2;
  ASSERT_EQ(qws::parseParameters(r), 0);
  const std::string& value = r.params["dirs"];
  // "사용자" and "문서" are two bytes a syllable in the Korean code page.
  EXPECT_EQ(value.substr(0, 17), "/home/\xBB\xE7\xBF\xEB\xC0\xDA/\xB9\xAE\xBC\xAD");
  // Converted, a folder takes 17 bytes, its number and a ';', so the 400 of them make 6800 + 1090
  // + 400 = 8290 bytes. The check of the tail shows that the last folder, number 399, came through
  // too.
  EXPECT_GT(value.size(), 4000u);
  EXPECT_EQ(value.substr(value.size() - 4), "399;");
}

// The headers bring their own line breaks, so the one added here is the blank line before the
// data. The line break after the data belongs to the next delimiter and is written by the caller.
std::string part(const std::string& headers, const std::string& data) { return headers + "\r\n" + data; }

TEST(HttpFormParts, TextFileAndEmptyFileFields) {
  const std::string b = "XyZ";
  std::string body = "--XyZ\r\n" +
                     part("Content-Disposition: form-data; name=\"title\"\r\n", "hello\r\nworld") + "\r\n--XyZ\r\n" +
                     part("Content-Disposition: form-data; name=\"up\"; filename=\"C:\\dir\\a.txt\"\r\n"
                          "Content-Type: text/plain\r\n",
                          "file\r\n--XyNot a delimiter") +
                     "\r\n--XyZ\r\n" +
                     part("Content-Disposition: form-data; name=\"none\"; filename=\"\"\r\n"
                          "Content-Type: application/octet-stream\r\n",
                          "") +
                     "\r\n--XyZ\r\n" + part("Content-Disposition: form-data; name=\"empty\"\r\n", "") +
                     "\r\n--XyZ--\r\n";
  std::vector<FormPart> parts;
  qws::parseFormParts(body, b, parts);
  ASSERT_EQ(parts.size(), 4u);
  EXPECT_EQ(parts[0].kind, 1);
  EXPECT_EQ(parts[0].name, "title");
  EXPECT_EQ(parts[0].data, "hello\r\nworld");
  EXPECT_EQ(parts[1].kind, 3);
  EXPECT_EQ(parts[1].name, "up");
  EXPECT_EQ(parts[1].fileName, "a.txt");
  EXPECT_EQ(parts[1].contentType, "text/plain");
  EXPECT_EQ(parts[1].data, "file\r\n--XyNot a delimiter");
  EXPECT_EQ(parts[2].kind, 2);
  EXPECT_EQ(parts[2].data, "");
  EXPECT_EQ(parts[3].kind, 0);
  EXPECT_EQ(parts[3].name, "empty");
  // A preamble before the first delimiter is no part.
  std::vector<FormPart> again;
  qws::parseFormParts("preamble\r\n" + body, b, again);
  ASSERT_EQ(again.size(), 4u);
  EXPECT_EQ(again[1].data, parts[1].data);
}

// Parts cut short or without their headers end inside the part: kind 0,
// nothing read from the next part or past the body.
TEST(HttpFormParts, MalformedPartsBecomeKindZero) {
  // A part is counted once a delimiter is found after it, so the last two rows give none. A
  // counted part without a usable disposition reports no data, even where its body holds some.
  struct {
    const char* name;
    std::string body;
    size_t count;
  } cases[] = {
      {"headers never end", "--B\r\nContent-Disposition: form-data; name=\"a\"\r\n--B--", 1},
      {"no disposition", "--B\r\nX: y\r\n\r\ndata\r\n--B--", 1},
      {"a line without colon", "--B\r\nContent-Disposition\r\n\r\ndata\r\n--B--", 1},
      {"disposition cut after ';'", "--B\r\nContent-Disposition: form-data;\r\n--B--", 1},
      {"content type cut after ':'", "--B\r\nContent-Type:\r\n--B--", 1},
      {"delimiter line without end", "--B", 0},
      {"no closing delimiter", "--B\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\nx", 0},
  };
  for (const auto& c : cases) {
    std::vector<FormPart> parts;
    qws::parseFormParts(c.body, "B", parts);
    ASSERT_EQ(parts.size(), c.count) << c.name;
    for (const FormPart& p : parts) {
      EXPECT_EQ(p.kind, 0) << c.name;
      EXPECT_EQ(p.data, "") << c.name;
    }
  }
}

// The hex digits are written in lower case, a space becomes '+', and '%' itself is left alone. The
// round trip passes true to the decoder so that '+' turns back into a space: x&y=1 2 travels as
// x%26y%3d1+2.
TEST(HttpUrl, EncodeForTheSharedServer) {
  EXPECT_EQ(urlEncodeText("a b/c-d.e@f_g%h"), "a+b/c-d.e@f_g%h");
  EXPECT_EQ(urlEncodeText("&=?#+\x01\xff"), "%26%3d%3f%23%2b%01%ff");
  EXPECT_EQ(urlEncodeText(""), "");
  EXPECT_EQ(urlDecodeText(urlEncodeText("x&y=1 2"), true), "x&y=1 2");
}

// An escape cut by the end of the text is read no further than the text
// (exact heap blocks, so the address sanitizer sees a read past them).
TEST(HttpUrl, EscapesAtTheEndStayAsTheyAre) {
  for (const char* tail : {"%", "%4", "a%f"}) {
    size_t n = strlen(tail);
    // The block has no terminator, so the length is the one thing that stops the decoder. For
    // "a%f" the second digit would be at index 3, the first byte past the block.
    std::unique_ptr<char[]> exact(new char[n]);
    memcpy(exact.get(), tail, n);
    EXPECT_EQ(urlDecodeText(std::string_view(exact.get(), n), false), tail);
  }
}

}  // namespace
