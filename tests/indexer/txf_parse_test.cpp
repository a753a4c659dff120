// The reading rules of the filter protocol's replies, on the texts a
// daemon sends and on texts a hostile or broken one might send.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "indexer/txf-parse.h"

namespace {

using Fields = std::vector<std::pair<std::string, std::string>>;

template <class Rule>
Fields read_all(std::string text, Rule rule) {
  text.push_back('\0');  // the framing's NUL after the payload
  char* cursor = text.data();
  char* end = text.data() + text.size() - 1;
  Fields out;
  char *name, *value;
  int name_length, value_length;
  while (rule(&cursor, end, &name, &name_length, &value, &value_length) == 1) {
    out.push_back({std::string(name, static_cast<size_t>(name_length)),
                   std::string(value, static_cast<size_t>(value_length))});
    EXPECT_LE(cursor, end);
  }
  return out;
}

TEST(TxfParse, SummaryLines) {
  struct Case {
    std::string text;
    Fields fields;
  } cases[] = {
      {"Format   : [PDF]\r\nTitle    : [A title]\r\n", {{"Format", "PDF"}, {"Title", "A title"}}},
      // The value is cut at the last ']' of its line.
      {"Title : [a]b]\r\nAuthor : [x]\r\n", {{"Title", "a]b"}, {"Author", "x"}}},
      // A line without ']' has an empty value; the reading goes on.
      {"Title : [open\r\nAuthor : [x]", {{"Title", ""}, {"Author", "x"}}},
      // A name without a value ends the reading.
      {"Format : [F]\nBroken\nTitle : [t]", {{"Format", "F"}}},
      // A name that stops at CR is not yet at its line's end: its value is
      // the empty stretch up to it.
      {"Format : [F]\r\nBroken\r\nTitle : [t]", {{"Format", "F"}, {"Broken", ""}, {"Title", "t"}}},
      {"Format : [F]\r\nName :\nTitle : [t]", {{"Format", "F"}}},
      {"", {}},
      {"\r\n \t", {}},
      {"Format   : [Only]\r\n", {{"Format", "Only"}}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(read_all(c.text, parseTxfAnswerLine), c.fields) << c.text;
  }
}

TEST(TxfParse, InfoAndTaggedFields) {
  struct Case {
    std::string text;
    Fields info;
    Fields tagged;
  } cases[] = {
      {":_:_:Email\n1\n:_:_:Subject\nhello\n",
       {{"Email", "1"}, {"Subject", "hello\n"}},
       {{"Email", "1"}, {"Subject", "hello"}}},
      {":_:_:From\r\n\r\na@b\n:_:_:Body\nline1\nline2\n:_:_:Attach_N\n2",
       {{"From", "a@b"}, {"Body", "line1\nline2"}, {"Attach_N", "2"}},
       {{"From", "a@b"}, {"Body", "line1\nline2"}, {"Attach_N", ""}}},
      // An empty value right before the next tag leaves that tag whole.
      {":_:_:To\n:_:_:Cc\nc", {{"To", ""}, {"Cc", "c"}}, {{"To", ""}, {"Cc", ""}}},
      {"no tags at all", {}, {}},
      {":_:_:", {{"", ""}}, {{"", ""}}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(read_all(c.text, parseTxfInfoField), c.info) << c.text;
    EXPECT_EQ(read_all(c.text, parseTxfTaggedField), c.tagged) << c.text;
  }
}

struct Counted {
  int counted = 0;
  int last = 0;
  Fields fields;
};

Counted read_counted(std::string text) {
  text.push_back('\0');
  char* cursor = text.data();
  char* end = text.data() + text.size() - 1;
  Counted c;
  char *name, *value;
  int name_length, value_length;
  for (;;) {
    c.last = parseTxfCountedField(&cursor, end, &name, &name_length, &value, &value_length, &c.counted);
    if (c.last != 1) break;
    c.fields.push_back({std::string(name, static_cast<size_t>(name_length)),
                        std::string(value, static_cast<size_t>(value_length))});
  }
  return c;
}

// The bytes after "AttachLength" are taken by count, whatever they hold;
// a count past the reply's end is a failure, not a read beyond it.
TEST(TxfParse, CountedFieldsTrustNoCountBeyondTheReply) {
  std::string binary("a:_:_:b\0c", 9);
  Counted ok = read_counted(":_:_:AttachFile\nx.bin\n:_:_:AttachLength\n9\n:_:_:AttachBinary\n" + binary +
                            "\n:_:_:Subject\ns\n");
  EXPECT_EQ(ok.last, 0);
  ASSERT_EQ(ok.fields.size(), 4u);
  EXPECT_EQ(ok.fields[2], std::make_pair(std::string("AttachBinary"), binary));
  EXPECT_EQ(ok.fields[3], std::make_pair(std::string("Subject"), std::string("s")));

  for (const char* claim : {"10", "1000000", "2147483647"}) {
    Counted bad = read_counted(std::string(":_:_:AttachLength\n") + claim + "\n:_:_:AttachBinary\n123456789");
    EXPECT_EQ(bad.last, -1) << claim;
  }
  Counted cut = read_counted(":_:_:AttachLength\n5\n:_:_:AttachBinary");
  EXPECT_EQ(cut.last, -1);
  Counted exact = read_counted(":_:_:AttachLength\n5\n:_:_:AttachBinary\n12345");
  EXPECT_EQ(exact.last, 0);
  EXPECT_EQ(exact.fields.back().second, "12345");
}

}  // namespace
