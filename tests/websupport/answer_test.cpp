/*
 * Feeds literal texts to the two answer readers, ProxyResponseReader and ParseSearchServiceAnswer,
 * and checks the records they build, along with PercentEncode. The proxy tests mostly go through
 * Parsed, which parses when constructed and frees the tree when it goes out of scope, so a test
 * only looks at result, code and tree. A search service answer is a plain object that the test
 * deletes itself. The cost test reads the running counter AnswerScanSteps before and after a
 * parse, and the difference is the work of that parse.
 */
#include <gtest/gtest.h>

#include <string.h>

#include <string>

#include "websupport/ws-answer.h"
#include "websupport/ws-service.h"

namespace {

// One finished parse together with the reader that made its tree. References taken into the tree,
// as several tests do, hold only while the Parsed lives.
struct Parsed {
  int result = 0;
  int code = 0;
  ProxyResponseTree* tree = nullptr;
  ProxyResponseReader reader;
  explicit Parsed(const std::string& text) {
    char errbuf[WS_ERRBUF_SIZE] = "";
    // The length is passed beside the pointer, and the reader goes by it rather than by a
    // terminating zero.
    result = reader.parse(errbuf, text.c_str(), static_cast<int>(text.size()), &code, &tree);
  }
  // Runs after failed parses and plain texts too, where tree is still null, so freeTree has to
  // accept a null tree.
  ~Parsed() { reader.freeTree(tree); }
};

}  // namespace

TEST(ProxyAnswer, OnlyWhatIsThereIsMade) {
  Parsed p("<?xml version=\"1.0\"?><ProxyResponse><ResponseInfo><ReturnCode>1</ReturnCode>"
           "<TotalCount>7</TotalCount></ResponseInfo></ProxyResponse>");
  ASSERT_EQ(p.result, 0);
  // code stays 0 although the answer's own ReturnCode is 1: what the server reports is found in
  // the tree, and code tells only how the parse went.
  EXPECT_EQ(p.code, 0);
  ASSERT_NE(p.tree, nullptr);
  ASSERT_TRUE(p.tree->responseInfo);
  EXPECT_EQ(p.tree->responseInfo->ReturnCode, 1);
  EXPECT_EQ(p.tree->responseInfo->TotalCount, 7);
  // A section the text does not hold stays empty instead of being filled with defaults, so callers
  // must test it before they follow it.
  EXPECT_FALSE(p.tree->requestInfo);
  EXPECT_FALSE(p.tree->docResult);
  EXPECT_FALSE(p.tree->emailResult);
  // Text without an element counts as a successful parse that yields no tree. A result of 0 is
  // therefore not enough, and a caller must check tree as well.
  Parsed plain("Service temporarily unavailable");
  EXPECT_EQ(plain.result, 0);
  EXPECT_EQ(plain.tree, nullptr);
  ProxyResponseReader reader;
  char errbuf[WS_ERRBUF_SIZE] = "";
  int code = 0;
  ProxyResponseTree* t = nullptr;
  EXPECT_EQ(reader.parse(errbuf, nullptr, 0, &code, &t), -1);
  EXPECT_STREQ(errbuf, "Input is NULL");
  EXPECT_EQ(code, -1);
}

TEST(ProxyAnswer, HitsFacetsAndMail) {
  Parsed p(
      "<ProxyResponse><RequestInfo><KeyWord>k</KeyWord><PageSize>10</PageSize>"
      "<OptionItem><OptionName>o</OptionName><OptionValue>v</OptionValue></OptionItem></RequestInfo>"
      "<DocResult><TotalCount>2</TotalCount><ExtItem><ExtName>hwp</ExtName><ExtCount>3</ExtCount></ExtItem>"
      "<YearItem><Year>2026</Year><YearCount>4</YearCount></YearItem>"
      "<DocItem><RowID>5</RowID><Key>/a.hwp</Key><Width>99</Width>"
      "<Summary><![CDATA[a < b & c]]></Summary><FileName>x &amp; y</FileName></DocItem>"
      "<docitem><Key>ignored</Key></docitem></DocResult>"
      "<ImageResult><ImageItem><Width>640</Width><Height>480</Height></ImageItem></ImageResult>"
      "<EMailResult><MailItem><MailTitle>t1</MailTitle></MailItem><AttachItem><FileType>doc</FileType>"
      "<MailKey>m1</MailKey></AttachItem><MailItem><Label>L</Label></MailItem>"
      "<DocItemNotKnown/><CC>cc-of-second</CC><TypeItem><TypeName>mail</TypeName></TypeItem>"
      "<MonthItem><Month>12</Month><MonthCount>1</MonthCount></MonthItem></EMailResult>"
      "<DocResult><DocItem><CC>to the last mail</CC><Key>k2</Key></DocItem></DocResult>"
      "</ProxyResponse>");
  ASSERT_EQ(p.result, 0);
  ProxyResponseTree* t = p.tree;
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->requestInfo->KeyWord, "k");
  EXPECT_EQ(t->requestInfo->PageSize, 10);
  // PageNumber and DataCategory were not sent, so these are the values a new record starts with:
  // -1 and -10, not 0.
  EXPECT_EQ(t->requestInfo->PageNumber, -1);
  EXPECT_EQ(t->requestInfo->DataCategory, -10);
  ASSERT_EQ(t->requestInfo->OptionItems.size(), 1u);
  EXPECT_EQ(t->requestInfo->OptionItems[0].OptionValue, "v");
  const CategoryResult& doc = *t->docResult;
  EXPECT_EQ(doc.TotalCount, 2);
  ASSERT_EQ(doc.ExtItems.size(), 1u);
  // The extension count is kept as text, while the Year below becomes a number.
  EXPECT_EQ(doc.ExtItems[0].ExtCount, "3");
  EXPECT_EQ(doc.YearItems[0].Year, 2026);
  // The two hits come from two separate DocResult elements. The second one adds to the list the
  // first began and does not replace it, which is why k2 is found at index 1.
  ASSERT_EQ(doc.Items.size(), 2u) << "a lower-case docitem is no element";
  EXPECT_EQ(doc.Items[0].RowID, 5);
  EXPECT_EQ(doc.Items[0].Width, 0) << "a DocItem has no Width";
  EXPECT_EQ(doc.Items[0].Summary, "a < b & c") << "CDATA without its markers, undecoded";
  EXPECT_EQ(doc.Items[0].FileName, "x & y") << "references decoded outside CDATA";
  EXPECT_EQ(doc.Items[1].Key, "k2");
  // The second hit has no Size element. A missing size reads -1, so it can be told from an empty
  // file, whereas a missing Width reads 0.
  EXPECT_EQ(doc.Items[1].Size, -1);
  // Width counts here because the current item is an ImageItem; the same element inside the
  // DocItem was dropped.
  EXPECT_EQ(t->imageResult->Items[0].Width, 640);
  EXPECT_EQ(t->imageResult->Items[0].Height, 480);
  const EMailResult& mail = *t->emailResult;
  ASSERT_EQ(mail.MailItems.size(), 2u);
  ASSERT_EQ(mail.AttachItems.size(), 1u);
  // Mails and attachments sit in two lists but share one counter. The order sent was mail,
  // attachment, mail, giving 0, 1 and 2, so the original order can be rebuilt from both lists.
  EXPECT_EQ(mail.MailItems[0].SequenceNumber, 0);
  EXPECT_EQ(mail.AttachItems[0].SequenceNumber, 1);
  EXPECT_EQ(mail.MailItems[1].SequenceNumber, 2);
  EXPECT_EQ(mail.AttachItems[0].FileType, "doc");
  EXPECT_EQ(mail.MailItems[1].Label, "L") << "a Label while a mail is current goes to it";
  // This mail was also sent cc-of-second; the later CC, inside a DocItem of another category, is
  // the one that remains.
  EXPECT_EQ(mail.MailItems[1].CC, "to the last mail") << "a CC goes to the last mail whatever is current";
  EXPECT_EQ(mail.TypeItems[0].TypeName, "mail");
  EXPECT_EQ(mail.MonthItems[0].Month, 12);
}

TEST(ProxyAnswer, ElementsWithoutTheirRecordEndTheParse) {
  // Each text holds an element whose holder was never opened: a Key before ProxyResponse, a
  // DocItem or ExtItem without a category, a ReturnCode without ResponseInfo, a CC without a mail,
  // an OptionName without OptionItem and a YearCount without YearItem.
  const char* bad[] = {
      "<Key>k</Key><ProxyResponse></ProxyResponse>",
      "<ProxyResponse><DocItem><Key>k</Key></DocItem></ProxyResponse>",
      "<ProxyResponse><ExtItem></ExtItem></ProxyResponse>",
      "<ProxyResponse><ReturnCode>1</ReturnCode></ProxyResponse>",
      "<ProxyResponse><EMailResult><CC>x</CC></EMailResult></ProxyResponse>",
      "<ProxyResponse><RequestInfo><OptionName>x</OptionName></RequestInfo></ProxyResponse>",
      "<ProxyResponse><DocResult><YearCount>1</YearCount></DocResult></ProxyResponse>",
  };
  for (const char* text : bad) {
    Parsed p(text);
    EXPECT_EQ(p.result, -1) << text;
    EXPECT_EQ(p.code, -1) << text;
    // A failed parse hands out no half-built tree, even where ProxyResponse had already been
    // opened.
    EXPECT_EQ(p.tree, nullptr) << text;
  }
  // A hit field without a current item is passed over.
  Parsed lone("<ProxyResponse><DocResult><Key>k</Key></DocResult></ProxyResponse>");
  EXPECT_EQ(lone.result, 0);
  // A comment without a quoted value ends the reading there.
  Parsed comment("<ProxyResponse><ResponseInfo><ReturnCode>3</ReturnCode><!-- note -->"
                 "<TotalCount>9</TotalCount></ResponseInfo></ProxyResponse>");
  ASSERT_EQ(comment.result, 0);
  EXPECT_EQ(comment.tree->responseInfo->ReturnCode, 3);
  // The parse still succeeds with what came before the comment, so 0 here means the element was
  // not reached, not that the server sent 0.
  EXPECT_EQ(comment.tree->responseInfo->TotalCount, 0);
}

// The answer comes from another machine: lists, texts and numbers are
// bounded, and nothing is read past the length given.
TEST(ProxyAnswer, BoundsWhatTheServerSends) {
  std::string many = "<ProxyResponse><DocResult>";
  // The <= makes ANSWER_LIST_MAX + 1 records. The items are never closed, as the opening tag alone
  // makes a record.
  for (int i = 0; i <= ANSWER_LIST_MAX; i++) many += "<DocItem>";
  many += "</DocResult></ProxyResponse>";
  Parsed flood(many);
  EXPECT_EQ(flood.result, -1) << "one record past the list limit ends the parse";
  // The same text with exactly ANSWER_LIST_MAX items must pass, which pins the limit from both
  // sides.
  std::string at_limit = "<ProxyResponse><DocResult>";
  for (int i = 0; i < ANSWER_LIST_MAX; i++) at_limit += "<DocItem>";
  Parsed full(at_limit + "</DocResult></ProxyResponse>");
  ASSERT_EQ(full.result, 0);
  EXPECT_EQ(full.tree->docResult->Items.size(), static_cast<size_t>(ANSWER_LIST_MAX));

  // A text twice the limit is cut to ANSWER_TEXT_MAX and the parse goes on, unlike a list that is
  // too long, which fails the whole answer.
  std::string big = "<ProxyResponse><DocResult><DocItem><Summary>" + std::string(ANSWER_TEXT_MAX * 2, 's') +
                    "</Summary><Size>99999999999999</Size><RowID>-99999999999</RowID></DocItem></DocResult></ProxyResponse>";
  Parsed large(big);
  ASSERT_EQ(large.result, 0);
  const ProxyItem& item = large.tree->docResult->Items.at(0);
  EXPECT_EQ(item.Summary.size(), static_cast<size_t>(ANSWER_TEXT_MAX));
  EXPECT_EQ(item.Size, 99999999999999LL) << "Size is 64-bit: shared files of 2 GiB and more";
  // RowID is held to the int range: -99999999999 becomes the smallest int. That is written as a
  // subtraction because 2147483648 does not fit an int literal.
  EXPECT_EQ(item.RowID, -2147483647 - 1);

  // The length ends the text even where the bytes go on.
  std::string text = "<ProxyResponse><ResponseInfo><ReturnCode>12345</ReturnCode>";
  ProxyResponseReader reader;
  char errbuf[WS_ERRBUF_SIZE];
  int code = 0;
  ProxyResponseTree* t = nullptr;
  // The cut falls right behind "12", so the reader is given "<ReturnCode>12" while the buffer goes
  // on with "345</ReturnCode>". Reading on would give 12345; the field must keep its 0.
  int cut = static_cast<int>(text.find("345"));
  ASSERT_EQ(reader.parse(errbuf, text.c_str(), cut, &code, &t), 0);
  EXPECT_EQ(t->responseInfo->ReturnCode, 0) << "the element's text has no '<' within the length";
  reader.freeTree(t);
}

TEST(SearchService, AnswerAndEncoding) {
  std::string answer =
      "<?xml version=\"1.0\"?><tqvcb><returncode>0</returncode><searchIndex>MA</searchIndex>"
      "<totalcount></totalcount><keyword>k w</keyword><adult>Y</adult><filename>outside</filename>"
      "<item><filename>a.doc</filename><boxno></boxno><item><filetitle>T</filetitle></item>"
      "<item><serverno>3</serverno></item></tqvcb>";
  char errbuf[WS_ERRBUF_SIZE] = "";
  // Starts at a value that is neither success nor failure, so the 0 expected below shows that the
  // parser wrote it.
  int code = -5;
  SearchServiceAnswer* a = ParseSearchServiceAnswer(errbuf, answer.c_str(), static_cast<int>(answer.size()), &code);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(code, 0);
  // The text says returncode 0, but the empty totalcount turns the field to -1. code stays 0
  // because the parse itself succeeded.
  EXPECT_EQ(a->returncode, -1) << "an empty totalcount";
  // Upper-case MA gives 0 and the lower-case ma further down gives 1, so the letter case of this
  // value matters.
  EXPECT_EQ(a->searchIndex, 0);
  EXPECT_EQ(a->keyword, "k w");
  EXPECT_EQ(a->adult, 'Y');
  // Three item tags make two items: the second opens while the first is still open, so its
  // filetitle T goes to the first. The filename sent before the first item makes none.
  ASSERT_EQ(a->items.size(), 2u);
  ASSERT_TRUE(a->items[0].filename);
  EXPECT_EQ(*a->items[0].filename, "a.doc");
  ASSERT_TRUE(a->items[0].boxno);
  EXPECT_EQ(*a->items[0].boxno, "") << "present but empty";
  EXPECT_FALSE(a->items[0].dbno) << "absent";
  EXPECT_EQ(*a->items[0].filetitle, "T") << "an item opened twice keeps the first";
  EXPECT_EQ(*a->items[1].serverno, "3");
  delete a;
  std::string lower = "<x><searchIndex>ma</searchIndex></x>";
  a = ParseSearchServiceAnswer(errbuf, lower.c_str(), static_cast<int>(lower.size()), &code);
  EXPECT_EQ(a->searchIndex, 1);
  delete a;
  EXPECT_EQ(ParseSearchServiceAnswer(errbuf, nullptr, 0, &code), nullptr);
  EXPECT_EQ(code, -1);
  EXPECT_STREQ(errbuf, "Input is NULL");

  // PercentEncode is not told how large out is, so the caller must leave room for three characters
  // per byte and the terminator: at most 22 for the 7 bytes of keyword.
  char out[64];
  const char* keyword = "a b\xC7\xD1!~";
  PercentEncode(keyword, static_cast<int>(strlen(keyword)), out);
  EXPECT_STREQ(out, "a%20b%C7%D1!%7E");
  PercentEncode("abc", 2, out);
  // The length decides how much is encoded, not the end of the string, and the output is still
  // terminated.
  EXPECT_STREQ(out, "ab");
  PercentEncode("", 0, out);
  EXPECT_STREQ(out, "");
}

// An answer of about 1 MiB of unclosed CDATA sections is searched for
// their end once, not once per section, and reads as before: work is
// counted in bytes looked at, not time.
TEST(ProxyAnswer, UnclosedCdataSectionsCostOnePass) {
  // Each 23-byte piece opens a CDATA section that no "]]>" ever closes, which makes about 45,600
  // sections.
  std::string flood;
  while (flood.size() < 1024 * 1024) flood += "<TotalCount><![CDATA[7>";
  std::string answer = "<ProxyResponse><ResponseInfo><ReturnCode>5</ReturnCode>" + flood + "</ResponseInfo></ProxyResponse>";
  long long before = AnswerScanSteps();
  Parsed p(answer);
  long long steps = AnswerScanSteps() - before;
  ASSERT_EQ(p.result, 0);
  EXPECT_EQ(p.tree->responseInfo->ReturnCode, 5);
  // Searching the rest of the text for every section would look at some 24 billion bytes; the
  // limit here is about 4.2 million.
  EXPECT_LT(steps, 4LL * static_cast<long long>(answer.size())) << steps << " bytes looked at";

  std::string service;
  while (service.size() < 1024 * 1024) service += "<keyword><![CDATA[k>";
  // The adult element stands before the flood, so its value shows that the parser keeps what it
  // read ahead of the unclosed sections. The same counter measures this second parser.
  service = "<tqvcb><adult>Y</adult>" + service + "</tqvcb>";
  char errbuf[WS_ERRBUF_SIZE] = "";
  int code = -5;
  before = AnswerScanSteps();
  SearchServiceAnswer* a = ParseSearchServiceAnswer(errbuf, service.c_str(), static_cast<int>(service.size()), &code);
  steps = AnswerScanSteps() - before;
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->adult, 'Y');
  EXPECT_LT(steps, 4LL * static_cast<long long>(service.size())) << steps << " bytes looked at";
  delete a;
}

// Texts come out plain, so that the pages escape them once: references are
// decoded outside CDATA and kept inside it, and a reference that has no
// plain form stays as it was sent.
TEST(ProxyAnswer, CharacterReferencesAreDecodedOutsideCdata) {
  Parsed p("<ProxyResponse><DocResult><DocItem>"
           "<FileName>&lt;b&gt;A&amp;B&quot;&apos;&#54620;&#xD55C;&#65;</FileName>"
           "<Summary>&#0;&#x1F600;&bogus;&#xZZ;&amp</Summary>"
           "<Key><![CDATA[&lt;img&gt;]]></Key><Size>2684354560</Size>"
           "</DocItem></DocResult></ProxyResponse>");
  ASSERT_EQ(p.result, 0);
  const ProxyItem& item = p.tree->docResult->Items.at(0);
  // 54620 and 0xD55C are the same number, so the decimal and the hex reference give the same two
  // bytes, C7 D1. The literal is split before the A because A is a hex digit and would be read as
  // part of the \xD1 escape.
  EXPECT_EQ(item.FileName, "<b>A&B\"'\xC7\xD1\xC7\xD1" "A");
  // Five references that stay as sent: character zero, one without a form in the two-byte code
  // page, an unknown name, digits that are not hex, and one without its semicolon.
  EXPECT_EQ(item.Summary, "&#0;&#x1F600;&bogus;&#xZZ;&amp");
  EXPECT_EQ(item.Key, "&lt;img&gt;");
  EXPECT_EQ(item.Size, 2684354560LL);
}
