// The e-mail fields of TQV-F's EML requests, made as the worker makes them:
// decoded headers (every encoded word converted to code page 949), the
// first body part, the attachments still transfer-encoded, the refusals,
// and hostile messages (broken encodings, long values, deep nesting).
#include <gtest/gtest.h>

#include <string>

#include "src-da/da-email.h"
#include "tests/doc-fixtures/doc-fixtures.h"

namespace {

using fixtures::cp949;

const std::string kKorean = "\xED\x95\x9C\xEA\xB5\xAD";  // 한국

std::string fields(const std::string& message, int* rc = nullptr, bool data = false) {
  std::string reply, error;
  int r = da_email_fields(message.data(), message.size(), data, reply, error);
  if (rc != nullptr) *rc = r;
  return r == 0 ? reply : error;
}

const std::string kHead = "From: Kim <kim@example.com>\nTo: lee@example.com\nDate: Mon, 12 Jan 2004 10:00:00 +0900\n";

TEST(EmailFields, SinglePartQuotedPrintable) {
  std::string m = kHead + "Subject: =?UTF-8?B?7ZWc6rWt?=\nContent-Type: text/plain\nContent-Transfer-Encoding: "
                          "quoted-printable\n\nsoft=\n line =3D x\n";
  EXPECT_EQ(fields(m), ":_:_:Email\n1\n:_:_:From\nKim <kim@example.com>\n:_:_:Date\nMon, 12 Jan 2004 10:00:00 "
                       "+0900\n:_:_:To\nlee@example.com\n:_:_:Subject\n" +
                           cp949(kKorean) + "\n:_:_:Body\nsoft line = x\n\n");
}

TEST(EmailFields, MultipartBodyAndAttachments) {
  std::string m = kHead + "Content-Type: multipart/mixed; boundary=\"M\"\n\n"
                          "--M\nContent-Type: multipart/alternative; boundary=\"A\"\n\n"
                          "--A\nContent-Type: text/html; charset=UTF-8\n\n<html><body><p>" +
                  kKorean +
                  " html</p></body></html>\n--A\nContent-Type: text/plain\n\nplain\n--A--\n"
                  "--M\nContent-Type: application/octet-stream\nContent-Transfer-Encoding: base64\n"
                  "Content-Disposition: attachment; filename=\"=?UTF-8?B?7ZWc6rWt?=.bin\"\n\naGVsbG8=\n"
                  "--M\nContent-Type: text/plain\nContent-Disposition: attachment; filename=b.txt\n\nplain b\n"
                  "--M\nContent-Type: image/png\nContent-Disposition: inline; filename=c.png\n\nPNG\n--M--\n";
  std::string r = fields(m);
  EXPECT_NE(r.find(":_:_:Body\n" + cp949(kKorean) + " html"), std::string::npos) << r;
  EXPECT_NE(r.find(":_:_:Attach_N\n2\n:_:_:Attach_Name\n" + cp949(kKorean) +
                   ".bin\n:_:_:Attach_Content\naGVsbG8=\n"),
            std::string::npos)
      << r;
  EXPECT_NE(r.find(":_:_:Attach_Name\nb.txt\n:_:_:Attach_Content\nplain b\n"), std::string::npos) << r;
  EXPECT_EQ(r.find("c.png"), std::string::npos);
}

TEST(EmailFields, Refusals) {
  const struct {
    std::string message;
    const char* error;
  } kCases[] = {
      {kHead + "\nno type\n", "cannot find boundary"},
      {"From: a@b.c\nContent-Type: text/plain\n\nx\n", "cannot find 'To' in data"},
      {"To: a@b.c\nContent-Type: text/plain\n\nx\n", "cannot find 'From' in data"},
      {kHead + "Content-Type: text/plain\n\n\n", "cannot find message in data"},
      {kHead + "Content-Type: multipart/mixed; boundary=M\n\n--M\nContent-Type: image/png\n\nP\n--M--\n",
       "cannot find body boundary"},
  };
  for (const auto& c : kCases) {
    int rc = 0;
    EXPECT_EQ(fields(c.message, &rc), c.error);
    EXPECT_EQ(rc, -1);
  }
  // Bytes with From, To and MIME-Version are mail; with only From and To not.
  EXPECT_TRUE(da_is_email_data("From: a\nTo: b\nMIME-Version: 1.0\n\n", 33));
  EXPECT_FALSE(da_is_email_data("From: a\nTo: b\n\nx\n", 17));
  int rc = 0;
  EXPECT_EQ(fields("From: a\nTo: b\n\nx\n", &rc, true), "no email data");
  EXPECT_TRUE(da_is_eml_name("/x/MAIL.EML"));
  EXPECT_FALSE(da_is_eml_name(".eml"));
  EXPECT_FALSE(da_is_eml_name("/x/a.eml.txt"));
}

TEST(EmailFields, HostileMessages) {
  // An encoded word in an unknown charset keeps its bytes; broken ones stay.
  std::string r = fields(kHead + "Subject: =?x-none?B?x9E=?= =?UTF-8?Q?=ZZ?= =?broken\nContent-Type: text/plain\n\nb\n");
  EXPECT_NE(r.find(":_:_:Subject\n\xC7\xD1"), std::string::npos) << r;
  // Values and names are cut; a NUL ends the reply.
  r = fields(kHead + "Subject: " + std::string(20000, 's') +
             "\nContent-Type: multipart/mixed; boundary=M\n\n--M\nContent-Type: text/plain\n\nbody\n--M\n"
             "Content-Disposition: attachment; filename=\"" + std::string(1000, 'n') + "\"\n\n" + std::string("A\0B", 3) +
             "\n--M--\n");
  EXPECT_NE(r.find(":_:_:Subject\n" + std::string(DA_EMAIL_VALUE_MAX, 's') + "\n"), std::string::npos);
  EXPECT_NE(r.find(":_:_:Attach_Name\n" + std::string(DA_EMAIL_NAME_MAX, 'n') + "\n"), std::string::npos);
  EXPECT_EQ(r.substr(r.size() - 2), "\nA");
  // Deep nesting: the first part's first sub-part, whatever lies deeper.
  std::string deep = kHead + "Content-Type: multipart/mixed; boundary=b0\n\n";
  for (int i = 1; i < 3000; i++)
    deep += "--b" + std::to_string(i - 1) + "\nContent-Type: multipart/mixed; boundary=b" + std::to_string(i) + "\n\n";
  int rc = 0;
  fields(deep + "x\n", &rc);
  EXPECT_EQ(rc, -1);
}

}  // namespace
