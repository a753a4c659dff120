// The e-mail fields of TQV-F's EML requests, made by the daemon's own
// parser as the worker makes them: decoded headers (the bytes the encoded
// words hold, no character set converted), the first body part (an HTML
// one through the converter library), the attachments still
// transfer-encoded, the refusals and parse errors with their location
// tags, and hostile messages.
#include <gtest/gtest.h>

#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>

#include "src-da/da-email.h"
#include "tests/doc-fixtures/doc-fixtures.h"
#include "tests/tqv-test-scratch.h"

namespace {

using fixtures::cp949;

const std::string kKorean = "\xED\x95\x9C\xEA\xB5\xAD";  // 한국, UTF-8

std::string fields(const std::string& message, int* rc = nullptr) {
  std::string reply, error;
  int r = da_email_fields(message.data(), message.size(), reply, error);
  if (rc != nullptr) *rc = r;
  return r == 0 ? reply : error;
}

// Whether text is message followed by location tags only.
::testing::AssertionResult message_is(const std::string& text, const std::string& message) {
  if (text.rfind(message, 0) != 0) return ::testing::AssertionFailure() << "'" << text << "' is not '" << message << "'";
  for (size_t at = message.size(); at < text.size();) {
    size_t open = text.find('(', at), close = text.find(')', at);
    if (open != at || close == std::string::npos || text.find(':', open) > close) {
      return ::testing::AssertionFailure() << "'" << text << "' has more than tags after '" << message << "'";
    }
    at = close + 1;
  }
  return ::testing::AssertionSuccess();
}

const std::string kHead = "From: Kim <kim@example.com>\nTo: lee@example.com\nMIME-Version: 1.0\n"
                          "Date: Mon, 12 Jan 2004 10:00:00 +0900\n";

TEST(EmailFields, SinglePartQuotedPrintableWithRawHeaderBytes) {
  std::string m = kHead + "Subject: =?UTF-8?B?7ZWc6rWt?= and =?euc-kr?Q?=C7=D1?=\nContent-Type: text/plain\n"
                          "Content-Transfer-Encoding: quoted-printable\n\nsoft=\r\n line =3D x=\nend\n";
  EXPECT_EQ(fields(m), ":_:_:Email\n1\n:_:_:From\nKim <kim@example.com>\n:_:_:Date\nMon, 12 Jan 2004 10:00:00 "
                       "+0900\n:_:_:To\nlee@example.com\n:_:_:Subject\n" +
                           kKorean + " and \xC7\xD1\n:_:_:Body\nsoft line = xend\n\n");
}

TEST(EmailFields, MultipartBodyAndAttachments) {
  std::string m = kHead + "Content-Type: multipart/mixed;boundary=\"M\"\n\nThis is a preamble.\n"
                          "--M\nContent-Type: text/plain\n\nNote: the first line looks like a header\n"
                          "--M\nContent-Type: application/octet-stream\nContent-Transfer-Encoding: base64\n"
                          "Content-Disposition: attachment; filename=\"=?UTF-8?B?7ZWc6rWt?=.bin\"\n\naGVsbG8=\n"
                          "--M\nContent-Disposition: attachment; filename=b.txt\nContent-Type: text/plain\n\nplain b\n"
                          "--M\nContent-Type: image/png\nContent-Disposition: inline; filename=c.png\n\nPNG\n--M--\n";
  EXPECT_EQ(fields(m), ":_:_:Email\n1\n:_:_:From\nKim <kim@example.com>\n:_:_:Date\nMon, 12 Jan 2004 10:00:00 "
                       "+0900\n:_:_:To\nlee@example.com\n:_:_:Body\nNote: the first line looks like a header\n"
                       ":_:_:Attach_N\n2\n:_:_:Attach_Name\n" +
                           kKorean + ".bin\n:_:_:Attach_Content\naGVsbG8=\n:_:_:Attach_Name\nb.txt\n"
                                     ":_:_:Attach_Content\nplain b\n");
}

// The first part a multipart/alternative: its first sub-part's text, an
// HTML one as the converter's code page 949 text.
TEST(EmailFields, AlternativeBodiesGiveTheirFirstSubPart) {
  auto message = [&](const std::string& first, const std::string& second) {
    return kHead + "Content-Type: multipart/mixed; boundary=\"M\"\n\n--M\n"
                   "Content-Type: multipart/alternative; boundary=\"A\"\n\n--A\n" + first + "\n--A\n" + second +
           "\n--A--\n--M--\n";
  };
  std::string html = "Content-Type: text/html; charset=UTF-8\nContent-Transfer-Encoding: base64\n\n" +
                     std::string("PGh0bWw+PGJvZHk+PHA+7ZWc6rWtIGh0bWw8L3A+PC9ib2R5PjwvaHRtbD4=");
  std::string r = fields(message(html, "Content-Type: text/plain\n\nplain"));
  EXPECT_NE(r.find(":_:_:Body\n" + cp949(kKorean) + " html"), std::string::npos) << r;
  r = fields(message("Content-Type: text/plain\n\nfirst text", html));
  EXPECT_NE(r.find(":_:_:Body\nfirst text\n"), std::string::npos) << r;
  EXPECT_EQ(r.find("html"), std::string::npos) << r;
}

// A Subject whose ';' is followed by no parameter is not a header line:
// in a message of one part the head ends there and the body starts with it.
TEST(EmailFields, ABrokenHeaderLineStartsTheBody) {
  std::string r = fields(kHead + "Content-Type: text/plain\nSubject: a; b\n\nbody\n");
  EXPECT_EQ(r.find(":_:_:Subject"), std::string::npos) << r;
  EXPECT_NE(r.find(":_:_:Body\nSubject: a; b\n\nbody\n"), std::string::npos) << r;
}

TEST(EmailFields, RefusalsAndParseErrors) {
  const struct {
    std::string message;
    const char* error;
  } kCases[] = {
      {kHead + "\nno type\n", "cannot find boundary"},
      {"From: a@b.c\nMIME-Version: 1.0\nTo:\nContent-Type: text/plain\n\nx\n", "cannot find 'To' in data"},
      {"To: a@b.c\nFrom: \nMIME-Version: 1.0\nContent-Type: text/plain\n\nx\n", "cannot find 'From' in data"},
      {kHead + "Content-Type: text/plain\nContent-Transfer-Encoding: base64\n\n!!\n", "cannot find message in data"},
      {kHead + "Content-Type: text/plain\n\n \n", "cannot find head"},
      {kHead + "Content-Type: multipart/mixed; boundary=M\n\n--M\nContent-Type: image/png\n\nP\n--M--\n",
       "cannot find body boundary"},
      // The three errors of a message's structure and its encoded words.
      {kHead + "Content-Type: multipart/mixed; boundary=M\n\n--M\n--M--\n", "cannot find body"},
      {kHead + "Subject: =?utf-8?B?broken\nContent-Type: text/plain\n\nb\n", "invalid format in data"},
      {kHead + "Subject: =?utf-8?X?abc?=\nContent-Type: text/plain\n\nb\n", "invalid decode character 'X' in data"},
      // Bytes with only From and To are not mail.
      {"From: a\nTo: b\n\nx\n", "no email data"},
  };
  for (const auto& c : kCases) {
    int rc = 0;
    EXPECT_TRUE(message_is(fields(c.message, &rc), c.error));
    EXPECT_EQ(rc, -1) << c.error;
  }
}

// An .eml file is read by path: its name must end in ".eml" (any case);
// a missing one is told as such.
TEST(EmailFields, FilesByPath) {
  TqvScratchDir scratch;
  ASSERT_TRUE(scratch.make("eml"));
  const std::string& dir = scratch.path();
  std::string path = dir + "/MAIL.EML";
  FILE* f = fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  fputs("From: a@b.c\nTo: d@e.f\nContent-Type: text/plain\n\nfile body\n", f);
  fclose(f);
  std::string reply, error;
  ASSERT_EQ(da_email_file_fields(path.c_str(), reply, error), 0) << error;
  EXPECT_EQ(reply, ":_:_:Email\n1\n:_:_:From\na@b.c\n:_:_:To\nd@e.f\n:_:_:Body\nfile body\n\n");
  EXPECT_EQ(da_email_file_fields((dir + "/a.eml.txt").c_str(), reply, error), -1);
  EXPECT_TRUE(message_is(error, "no email file"));
  EXPECT_EQ(da_email_file_fields((dir + "/gone.eml").c_str(), reply, error), -1);
  EXPECT_TRUE(message_is(error, "cannot stat a file '" + dir + "/gone.eml' (C0026)"));
  EXPECT_EQ(da_email_file_fields(".eml", reply, error), -1);
  EXPECT_TRUE(message_is(error, "no email file"));
}

TEST(EmailFields, HostileMessages) {
  // Values are cut at the work buffers; a NUL ends the reply.
  std::string r = fields(kHead + "Subject: " + std::string(20000, 's') +
                         "\nContent-Type: multipart/mixed; boundary=M\n\n--M\nContent-Type: text/plain\n\nbody\n--M\n"
                         "Content-Disposition: attachment; filename=\"" + std::string(1000, 'n') + "\"\n\n" +
                         std::string("A\0B", 3) + "\n--M--\n");
  EXPECT_NE(r.find(":_:_:Subject\n" + std::string(1023 - 9, 's') + "\n"), std::string::npos) << r.substr(0, 200);
  EXPECT_NE(r.find(":_:_:Attach_Name\n" + std::string(255, 'n') + "\n"), std::string::npos);
  EXPECT_EQ(r.substr(r.size() - 2), "\nA");
  // Deep nesting: the first part's first sub-part is read, as the message
  // holds it, and nothing deeper (the parser never recurses).
  std::string deep = kHead + "Content-Type: multipart/mixed; boundary=b0\n\n";
  for (int i = 1; i < 3000; i++) {
    deep += "--b" + std::to_string(i - 1) + "\nContent-Type: multipart/mixed; boundary=b" + std::to_string(i) + "\n\n";
  }
  int rc = 0;
  r = fields(deep + "x\n", &rc);
  ASSERT_EQ(rc, 0) << r;
  EXPECT_NE(r.find(":_:_:Body\n--b2\nContent-Type: multipart/mixed; boundary=b3\n"), std::string::npos) << r.substr(0, 300);
  // Nothing but line ends, and a boundary that never comes.
  fields(kHead + "Content-Type: multipart/mixed; boundary=M\n" + std::string(5000, '\n'), &rc);
  EXPECT_EQ(rc, -1);
}

}  // namespace
