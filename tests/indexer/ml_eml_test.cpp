// The EML message parser: the fields of generated messages for the cases
// its rules name (folded encoded words, body choice by nesting level,
// unnamed attachments, uuencoded bodies, ISO-2022-KR, "=00", dates), the
// faults it mends (a date's zone read as local time, "99" as 2099, a lost
// last part without the closing delimiter, foreign charsets stored as
// they came) and hostile messages (bad encodings, huge headers, deep
// nesting, names with path parts).
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include <string>

#include "indexer/ix-file-indexer.h"
#include "indexer/mail/ml-date.h"
#include "indexer/mail/ml-dbx.h"
#include "indexer/mail/ml-eml.h"
#include "indexer/mail/ml-mime.h"
#include "tests/sys/sy-iconv_fixture.h"

namespace {

const std::string kHan = "\xED\x95\x9C";                  // 한
const std::string kKorean = "\xED\x95\x9C\xEA\xB5\xAD";   // 한국
const std::string kKoreanWord = kKorean + "\xEC\x96\xB4";  // 한국어

class Eml : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("TZ", "Asia/Seoul", 1);
    tzset();
  }
  void TearDown() override { FreeParsedEML(r_); }
  ParsedEML* parse(const std::string& text) {
    FreeParsedEML(r_);
    r_ = nullptr;
    char err[EML_ERRBUF_SIZE] = "";
    int rc = ConvertEML2ParsedEML(err, text.c_str(), static_cast<int>(text.size()), &r_);
    EXPECT_EQ(rc, 0) << err;
    return r_;
  }
  ParsedEML* r_ = nullptr;
};

std::string head(const std::string& extra = "") {
  return "From: \"Kim\" <kim@example.com>\nTo: lee@example.com, \"Park, J.\" <park@example.com>\nCc: "
         "choi@example.com\n" + extra;
}

std::string mixed(const std::string& parts, bool closed = true) {
  return head("MIME-Version: 1.0\nContent-Type: multipart/mixed; boundary=\"MIX\"\n") + "\n" + parts +
         (closed ? "--MIX--\n" : "");
}

std::string part(const std::string& headers, const std::string& content) {
  return "--MIX\n" + headers + "\n" + content + "\n";
}

TEST_F(Eml, FoldedKsc5601SubjectIsOneText) {
  ParsedEML* r = parse(head("Subject: =?ks_c_5601-1987?B?x9GxuQ==?=\n =?ks_c_5601-1987?B?vu4=?=\n") + "\nbody\n");
  ASSERT_TRUE(r->hasSubject);
  EXPECT_EQ(r->subject, cp949(kKoreanWord));
  // A character split over two words survives, and blanks between words go.
  r = parse(head("Subject: =?UTF-8?B?7ZU=?= =?UTF-8?B?nA==?= x\n") + "\nbody\n");
  EXPECT_EQ(r->subject, cp949(kHan) + " x");
  // Words that decode to nothing leave no subject.
  r = parse(head("Subject: =?UTF-8?B?" "?=\n") + "\nbody\n");
  EXPECT_FALSE(r->hasSubject);
}

TEST_F(Eml, AddressesAndNames) {
  ParsedEML* r = parse(head() + "\nbody\n");
  ASSERT_NE(r->from, nullptr);
  EXPECT_EQ(r->from->name, "Kim");
  EXPECT_EQ(r->from->address, "kim@example.com");
  ASSERT_EQ(r->to.size(), 2u);
  EXPECT_EQ(r->to[1]->name, "Park, J");  // the full stop at the end is cleaned
  ASSERT_EQ(r->cc.size(), 1u);
  DbxReader reader;
  const char *subject, *sender, *receiver, *cc, *body, *names[4], *data[4];
  int64_t date;
  int bodyLength, lengths[4], count;
  std::string text = "From: =?UTF-8?B?" + std::string("7ZWc6rWt") + "?= (E-mail) <k@x.y>\nTo: a@b.c, d@e.f\n\nhi\n";
  ASSERT_EQ(reader.ReadEmail(text.data(), static_cast<int>(text.size()), &subject, &date, &sender, &receiver, &cc,
                             &bodyLength, &body, 4, names, lengths, data, &count),
            0);
  EXPECT_EQ(std::string(sender), cp949(kKorean) + "###k@x.y");
  EXPECT_EQ(std::string(receiver), "###a@b.c#@####d@e.f");
  EXPECT_EQ(std::string(cc), "");
  EXPECT_EQ(std::string(body, bodyLength), "hi");
  EXPECT_EQ(count, 0);
}

TEST_F(Eml, BodyChoiceByLevel) {
  // multipart/alternative inside multipart/mixed: the HTML part, as text.
  std::string alt = "Content-Type: multipart/alternative; boundary=\"ALT\"\n\n--ALT\nContent-Type: text/plain\n\nplain "
                    "words\n--ALT\nContent-Type: text/html\n\n<html><body><p>html words</p></body></html>\n--ALT--\n";
  ParsedEML* r = parse(mixed("--MIX\n" + alt + "\n" +
                             part("Content-Type: application/octet-stream\nContent-Disposition: attachment; "
                                  "filename=\"a.bin\"\n",
                                  "AAAA")));
  EXPECT_EQ(r->body, "html words");
  ASSERT_EQ(r->attachments.size(), 1u);
  EXPECT_EQ(r->attachments[0]->name, "a.bin");
  // An inline part, or one with only a name in its Content-Type, is no
  // attachment.
  r = parse(mixed(part("Content-Type: text/plain\n", "text") +
                  part("Content-Type: image/png; name=\"x.png\"\n", "PNG") +
                  part("Content-Type: image/png\nContent-Disposition: inline; filename=\"y.png\"\n", "PNG")));
  EXPECT_EQ(r->body, "text");
  EXPECT_TRUE(r->attachments.empty());
}

TEST_F(Eml, UnnamedAttachmentsAreNumbered) {
  const struct {
    const char* type;
    const char* name;
  } kCases[] = {
      {"application/octet-stream", "ATTACH001.dat"}, {"image/jpeg", "ATTACH001.jpg"}, {"image/gif", "ATTACH001.gif"},
      {"text/html", "ATTACH001.htm"},                {"text/plain", "ATTACH001.txt"}, {"application/pdf", "ATTACH001.dat"},
  };
  for (const auto& c : kCases) {
    ParsedEML* r = parse(mixed(part("Content-Type: text/plain\n", "body") +
                               part(std::string("Content-Type: ") + c.type + "\nContent-Disposition: attachment\n", "x")));
    ASSERT_EQ(r->attachments.size(), 1u) << c.type;
    EXPECT_EQ(r->attachments[0]->name, c.name);
  }
  // The counter counts only the unnamed ones; a 7bit message/rfc822 is .eml.
  ParsedEML* r = parse(mixed(
      part("Content-Type: text/plain\n", "body") +
      part("Content-Type: image/jpeg\nContent-Disposition: attachment; filename=\"b.jpg\"\n", "J") +
      part("Content-Type: message/rfc822\nContent-Transfer-Encoding: 7bit\nContent-Disposition: attachment\n",
           "From: x@y.z\nTo: a@b.c\n\ninner\n") +
      part("Content-Type: application/zip\nContent-Disposition: attachment\n", "Z")));
  ASSERT_EQ(r->attachments.size(), 3u);
  EXPECT_EQ(r->attachments[0]->name, "b.jpg");
  EXPECT_EQ(r->attachments[1]->name, "ATTACH001.eml");
  EXPECT_NE(r->attachments[1]->data.find("inner"), std::string::npos);
  EXPECT_EQ(r->attachments[2]->name, "ATTACH002.dat");
}

TEST_F(Eml, UuencodedBodyWithoutContentType) {
  // "hello" uuencoded.
  std::string uu = "begin 644 report.doc\n%:&5L;&\\`\n`\nend\n";
  ParsedEML* r = parse(head("Subject: a=b\n") + "\n" + uu + "price = high\n");
  ASSERT_EQ(r->attachments.size(), 1u);
  EXPECT_EQ(r->attachments[0]->name, "report.doc");
  EXPECT_EQ(r->attachments[0]->data, "hello");
  EXPECT_FALSE(r->hasBody);
  // Every '=' followed by two hexadecimal digits: quoted-printable text.
  r = parse(head() + "\nbegin 644 x\n=ED=95=9C text\n");
  EXPECT_TRUE(r->attachments.empty());
  EXPECT_EQ(r->body, "begin 644 x\n" + cp949(kHan) + " text");
}

TEST_F(Eml, CharsetsBecomeCodePage949) {
  const struct {
    const char* charset;
    const char* encoding;
    std::string content, body;
  } kCases[] = {
      {"ISO-2022-KR", "7bit", "\x1b$)C\x0eGQ19\x0f ok", cp949(kKorean) + " ok"},
      {"UTF-8", "8bit", kKorean + " utf", cp949(kKorean) + " utf"},
      {"ks_c_5601-1987", "8bit", cp949(kKorean) + " euc", cp949(kKorean) + " euc"},
      {"ISO-8859-1", "8bit", "caf\xE9 latin", "cafe latin"},  // no code page form: dropped or based
      {"x-unknown-set", "8bit", "raw\xFF bytes", "raw\xFF bytes"},
  };
  for (const auto& c : kCases) {
    ParsedEML* r = parse(head(std::string("Content-Type: text/plain; charset=\"") + c.charset +
                              "\"\nContent-Transfer-Encoding: " + c.encoding + "\n") +
                         "\n" + c.content + "\n");
    if (std::string(c.charset) == "ISO-8859-1") {
      // é has no code page 949 form of its own letter: it is dropped.
      EXPECT_EQ(r->body.substr(0, 3), "caf") << c.charset;
      EXPECT_NE(r->body.find(" latin"), std::string::npos);
      EXPECT_EQ(r->body.find('\xE9'), std::string::npos);
      continue;
    }
    EXPECT_EQ(r->body, c.body) << c.charset;
  }
}

TEST_F(Eml, QuotedPrintableZeroIsABlankInTextOnly) {
  ParsedEML* r = parse(mixed(
      part("Content-Type: text/plain\nContent-Transfer-Encoding: quoted-printable\n", "a=00b") +
      part("Content-Type: application/octet-stream\nContent-Transfer-Encoding: quoted-printable\n"
           "Content-Disposition: attachment; filename=\"z.bin\"\n",
           "a=00b")));
  EXPECT_EQ(r->body, "a b");
  ASSERT_EQ(r->attachments.size(), 1u);
  EXPECT_EQ(r->attachments[0]->data.substr(0, 3), std::string("a\0b", 3));
}

TEST_F(Eml, LastPartWithoutClosingDelimiterIsKept) {
  ParsedEML* r = parse(mixed(part("Content-Type: text/plain\n", "body") +
                                 part("Content-Type: application/octet-stream\nContent-Transfer-Encoding: base64\n"
                                      "Content-Disposition: attachment; filename=\"last.bin\"\n",
                                      "aGVsbG8="),
                             false));
  ASSERT_EQ(r->attachments.size(), 1u);
  EXPECT_EQ(r->attachments[0]->name, "last.bin");
  EXPECT_EQ(r->attachments[0]->data, "hello");
}

// Dates: the zone moves the reading to universal time, converted without
// the local offset; a date without a zone is local; RFC 5322 years.
TEST_F(Eml, Dates) {
  const struct {
    const char* text;
    const char* utc;  // "%Y%m%d%H%M%S" of the time value in UTC
  } kCases[] = {
      {"Mon, 12 Jan 2004 10:00:00 +0900", "20040112010000"},
      {"Mon, 12 Jan 2004 10:00:00 EST", "20040112150000"},
      {"Mon, 12 Jan 2004 10:00:00 (KST)", "20040112010000"},
      {"12 Jan 99 10:00:00 GMT", "19990112100000"},
      {"12 Jan 04 10:00:00 GMT", "20040112100000"},
      {"12 Jan 104 10:00:00 GMT", "20040112100000"},
      {"12 Jan 2004 12:30:00 PM GMT", "20040112123000"},
      {"12 Jan 2004 01:30:00 PM GMT", "20040112133000"},
      {"12 Jan 2004 01:30:00 \xBF\xC0\xC8\xC4 GMT", "20040112133000"},
      {"Mon, 12 Jan 2004 10:00:00", "20040112010000"},  // no zone: Seoul's local time
  };
  for (const auto& c : kCases) {
    int64_t t = 0;
    ASSERT_TRUE(parseMailDate(c.text, &t)) << c.text;
    time_t tt = static_cast<time_t>(t);
    struct tm tm;
    gmtime_r(&tt, &tm);
    char out[32];
    strftime(out, sizeof out, "%Y%m%d%H%M%S", &tm);
    EXPECT_STREQ(out, c.utc) << c.text;
  }
  int64_t t = 0;
  EXPECT_FALSE(parseMailDate("no date here", &t));
  // The stored TIME of a dated message in Seoul is the sender's clock
  // reading moved to +0900.
  ParsedEML* r = parse(head("Date: Mon, 12 Jan 2004 10:00:00 +0000\n") + "\nbody\n");
  EXPECT_EQ(timeText(r->date), "20040112190000");
  // A Received date wins over the Date header.
  r = parse("Received: from a by b with SMTP id 1; Tue, 13 Jan 2004 00:00:00 +0900\n" + head("Date: Mon, 12 Jan 2004 "
                                                                                                "10:00:00 +0900\n") +
            "\nbody\n");
  EXPECT_EQ(timeText(r->date), "20040113000000");
}

TEST_F(Eml, Failures) {
  char err[EML_ERRBUF_SIZE] = "";
  ParsedEML* r = reinterpret_cast<ParsedEML*>(1);
  EXPECT_EQ(ConvertEML2ParsedEML(err, nullptr, 0, &r), -1);
  EXPECT_STREQ(err, "Input is null");
  EXPECT_EQ(r, nullptr);
  EXPECT_EQ(ConvertEML2ParsedEML(err, "", 0, &r), -1);
  EXPECT_STREQ(err, "Parsing Error");
  EXPECT_EQ(ConvertEML2ParsedEML(err, "\r\n\r\n", 4, &r), -1);
  EXPECT_STREQ(err, "Parsing Error");
  // A first block of line feeds alone holds no header line.
  const char kNoLine[] = "\n\n\r\n\r\nbody\r\n";
  EXPECT_EQ(ConvertEML2ParsedEML(err, kNoLine, (int)strlen(kNoLine), &r), -1);
  EXPECT_STREQ(err, "Parsing Error : NULL value returned from Split\n");
  EXPECT_EQ(r, nullptr);
  BlobRecord* none = nullptr;
  EXPECT_EQ(GetAttachment(err, kNoLine, (int)strlen(kNoLine), "a", &none), -1);
  EXPECT_STREQ(err, "Parsing Error : NULL value returned from Split\n");
  // All header: no body, no attachment.
  r = parse(head("Subject: only\n"));
  EXPECT_FALSE(r->hasBody);
  EXPECT_TRUE(r->attachments.empty());
  BlobRecord* b = nullptr;
  std::string m = mixed(part("Content-Type: text/plain\n", "body") +
                        part("Content-Type: application/octet-stream\nContent-Disposition: attachment; "
                             "filename=\"A.bin\"\n",
                             "x"));
  EXPECT_EQ(GetAttachment(err, m.c_str(), static_cast<int>(m.size()), "A.bin", &b), 0);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->data, "x");
  FreeBlobRecord(b);
  EXPECT_EQ(GetAttachment(err, m.c_str(), static_cast<int>(m.size()), "a.bin", &b), -1);
  EXPECT_STREQ(err, "Not found");
  std::string single = head() + "\nbody\n";
  EXPECT_EQ(GetAttachment(err, single.c_str(), static_cast<int>(single.size()), "a.bin", &b), -1);
  EXPECT_STREQ(err, "No attachment");
}

// GetAttachment decodes the part it returns and no other, and gives the
// bytes the whole parse gives for it, whatever its transfer encoding.
TEST_F(Eml, GetAttachmentDecodesOnlyThePartItReturns) {
  std::string m = mixed(
      part("Content-Type: text/plain\n", "body") +
      part("Content-Type: application/octet-stream\nContent-Transfer-Encoding: base64\n"
           "Content-Disposition: attachment; filename=\"one.bin\"\n",
           "AAEC/w==") +
      part("Content-Type: text/plain\nContent-Transfer-Encoding: quoted-printable\n"
           "Content-Disposition: attachment; filename=\"two.txt\"\n",
           "caf=C3=A9 =\nsoft") +
      part("Content-Type: application/octet-stream\nContent-Transfer-Encoding: base64\n"
           "Content-Disposition: attachment; filename=\"three.bin\"\n",
           std::string(40000, 'Q')) +
      part("Content-Type: application/octet-stream\nContent-Disposition: attachment\n", "plain"));
  ParsedEML* whole = parse(m);
  ASSERT_EQ(whole->attachments.size(), 4u);
  char err[EML_ERRBUF_SIZE] = "";
  for (const BlobRecord* want : whole->attachments) {
    SCOPED_TRACE(want->name);
    long before = mimeDecodeCount();
    BlobRecord* b = nullptr;
    ASSERT_EQ(GetAttachment(err, m.c_str(), static_cast<int>(m.size()), want->name.c_str(), &b), 0) << err;
    EXPECT_LE(mimeDecodeCount() - before, 1);
    EXPECT_EQ(b->name, want->name);
    EXPECT_EQ(b->data, want->data);
    EXPECT_EQ(b->length, want->length);
    FreeBlobRecord(b);
  }
  EXPECT_EQ(whole->attachments[0]->data, std::string("\x00\x01\x02\xFF", 4));
  EXPECT_EQ(whole->attachments[1]->data, "caf\xC3\xA9 soft");
  EXPECT_EQ(whole->attachments[3]->name, "ATTACH001.dat");
}

// Hostile messages end in a record or a clean error, never a crash.
TEST_F(Eml, HostileMessages) {
  // Broken encoded words and a broken base64 body.
  ParsedEML* r = parse(head("Subject: =?UTF-8?B?!!!?= =?bad =?UTF-8?Q?=ZZ?= =?\n"
                            "Content-Type: text/plain; charset=UTF-8\nContent-Transfer-Encoding: base64\n") +
                       "\n!!!!@@@@\xFF\xFE\n");
  EXPECT_TRUE(r != nullptr);
}

TEST_F(Eml, HugeHeaders) {
  // A header of 200 kB and 10,000 header lines.
  std::string huge = head("Subject: " + std::string(200000, 'x') + "\n");
  for (int i = 0; i < 10000; i++) huge += "X-Filler-" + std::to_string(i) + ": v\n";
  ParsedEML* r = parse(huge + "\nbody\n");
  EXPECT_EQ(r->subject.size(), static_cast<size_t>(200000));
  EXPECT_EQ(r->body, "body");
}

TEST_F(Eml, DeepNesting) {
  // 5,000 nested multiparts: the text below three levels is never read.
  std::string deep = head("Content-Type: multipart/mixed; boundary=\"b0\"\n") + "\n";
  for (int i = 1; i < 5000; i++)
    deep += "--b" + std::to_string(i - 1) + "\nContent-Type: multipart/mixed; boundary=\"b" + std::to_string(i) + "\"\n\n";
  deep += "--b4999\nContent-Type: text/plain\n\ndeep text\n";
  ParsedEML* r = parse(deep);
  EXPECT_FALSE(r->hasBody);
}

TEST_F(Eml, NamesWithPathParts) {
  // Names with path parts are kept as names; nothing here touches a file.
  ParsedEML* r = parse(mixed(part("Content-Type: text/plain\n", "body") +
                  part("Content-Type: application/zip\nContent-Disposition: attachment; filename=dir\\x.zip\n", "Z") +
                  part("Content-Type: application/zip\nContent-Disposition: attachment; filename=\"../../etc/passwd\"\n",
                       "P")));
  ASSERT_EQ(r->attachments.size(), 2u);
  EXPECT_EQ(r->attachments[0]->name, "dir\\x.zip");
  EXPECT_EQ(r->attachments[1]->name, "../../etc/passwd");
}

TEST(EmlParts, DisplayNamesAndHtmlTest) {
  EXPECT_EQ(cleanDisplayName("\"Kim.\" "), "Kim");
  EXPECT_EQ(cleanDisplayName("Kim \\(E-mail\\)"), "Kim");
  EXPECT_EQ(cleanDisplayName("'Lee'"), "Lee");
  EXPECT_TRUE(looksLikeHtml("x <p>y</p>"));
  EXPECT_TRUE(looksLikeHtml("<!-- c -->"));
  EXPECT_FALSE(looksLikeHtml("a < b and c > d"));
  EXPECT_FALSE(looksLikeHtml("<unknown>"));
  EXPECT_EQ(decodeHeaderWords("=?x-none?B?" + std::string("x9GxuQ==") + "?="), "\xC7\xD1\xB1\xB9");
}

}  // namespace
