// Inline markup of text values: what parsing blanks, the numbers of value
// tags, highlight spans, and writing the value back.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "src-ts/ts-rtm.h"
#include "sys/sy-msg.h"

namespace {

// What one parse gives, copied into plain containers so that tests can compare it after the markup
// object has been freed.
struct Parsed {
  std::string text;  // the value after parsing
  bool marked = false;
  std::vector<std::string> numbers;
  std::vector<std::vector<int>> spans;  // open, close, level
};

// Parses a private copy of the value in place and collects the results before freeing the markup.
// With restore 1, the text in p.text and the text in *restored are the same buffer seen before and
// after rtm_free.
Parsed parse(const std::string& value, int restore = 1, std::string* restored = nullptr) {
  std::string t = value;
  char msg[SY_MSG_SIZE];
  C_MARKUP* m = nullptr;
  EXPECT_EQ(rtm_parse(msg, t.data(), (int)t.size(), restore, &m), 0) << msg;
  Parsed p;
  p.marked = m != nullptr;
  // This copy has to be taken before rtm_free, which writes the original tags back over the
  // blanked text when restore is 1.
  p.text = t;
  if (m != nullptr) {
    for (T_RTM_TAG* g = m->tags; g != nullptr; g = g->next) p.numbers.push_back(g->number);
    for (int i = 0; i < m->span_count; i++)
      p.spans.push_back({m->span_array[i].open, m->span_array[i].close, m->span_array[i].level});
  }
  // Also reached with a null m, since a value without a wrapper yields no markup object. The
  // buffer of t must still be alive and unmoved here, because the write-back goes into it.
  rtm_free(m);
  if (restored) *restored = t;
  return p;
}

// Blanking keeps every byte position. In the first case <vt>New York</vt> takes 17 bytes and
// becomes "<0040000", 8 blanks and ">", again 17; the shortest tag, <vt></vt>, has 9 bytes, just
// enough for the seven digits and two brackets. Unclosed or unmatched tags stay as text, and of
// nested emphasis only the inner pair is taken: the outer <em1> and the last </em> remain.
TEST(Markup, WhatParsingLeaves) {
  struct Case {
    std::string in, out;
    bool marked;
  } cases[] = {
      {"<tm>see <em2>big</em> <vt>New York</vt><!-- x --></tm>",
       "    see " + std::string(5, ' ') + "big" + std::string(6, ' ') + "<0040000" + std::string(8, ' ') + ">" +
           std::string(15, ' '),
       true},
      {"plain <vt>A</vt> text", "plain <vt>A</vt> text", false},
      {" <TM>x</TM>", "     x     ", true},
      {"\r\n<RtMl>x</tm>  ", "\r\n      x       ", true},
      {"<tm><vt></vt>", "    <0040000>", true},
      {"<tm>a <!-- open", "    a <!-- open", true},
      {"<tm><vt>x</VT>", "    <vt>x</VT>", true},
      {"<tm>a</em>b", "    a</em>b", true},
      {"<tm><em1>a<em2>b</em>c</em>", "    <em1>a     b     c</em>", true},
      {"<tm>a<b>c", "    a<b>c", true},
      {"<tm>", "    ", true},
      {"", "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    std::string restored;
    Parsed p = parse(c.in, 1, &restored);
    EXPECT_EQ(p.marked, c.marked);
    EXPECT_EQ(p.text, c.out);
    EXPECT_EQ(p.text.size(), c.in.size());
    // The quick check runs on the untouched input and has to agree with whether the full parse
    // produced a markup object.
    EXPECT_EQ(rtm_has_markup(c.in.data(), (int)c.in.size()), c.marked ? 1 : 0);
  }
}

// A repeated value reuses the number of its first tag, while a new value is numbered by its
// position among all tags. A, B, A, C therefore give 0, 1, 0, 3 after the prefix 004, and 0040002
// is never assigned.
TEST(Markup, ValueTagNumbersAndTerms) {
  std::string t = "<tm><vt>A</vt> <vt>B</vt> <vt>A</vt> <vt>C</vt>";
  char msg[SY_MSG_SIZE];
  C_MARKUP* m = nullptr;
  ASSERT_EQ(rtm_parse(msg, t.data(), (int)t.size(), 0, &m), 0) << msg;
  ASSERT_NE(m, nullptr);
  std::vector<std::string> numbers;
  for (T_RTM_TAG* g = m->tags; g != nullptr; g = g->next) numbers.push_back(g->number);
  EXPECT_EQ(numbers, (std::vector<std::string>{"0040000", "0040001", "0040000", "0040003"}));
  // Counts tags, not distinct values: the second A has its own entry although it shares a number.
  EXPECT_EQ(m->tag_count, 4);
  struct Term {
    std::string term, value;
  } terms[] = {{"0040000", "A"}, {"0040001", "B"}, {"0040003", "C"}, {"0040002", "0040002"}, {"004000", "004000"},
               {"word", "word"}};
  for (const Term& x : terms) {
    const char* v = nullptr;
    int n = 0;
    // The answer is a pointer and a length. A term that is no assigned number comes back as
    // itself, which covers the skipped 0040002, the six-digit 004000 and ordinary words.
    rtm_value_of_term(m, x.term.data(), (int)x.term.size(), &v, &n);
    EXPECT_EQ(std::string(v, (size_t)n), x.value) << x.term;
  }
  rtm_free(m);
  // Without the restore flag the value stays blanked.
  EXPECT_EQ(t.substr(0, 14), "    <0040000 >");
  const char* v = nullptr;
  int n = 0;
  // Without markup there is nothing to look up, so even a well-formed number is returned
  // unchanged.
  rtm_value_of_term(nullptr, "0040000", 7, &v, &n);
  EXPECT_EQ(std::string(v, (size_t)n), "0040000");
}

// Offsets count bytes of the whole value, tags included: "bb" starts at 12 because <tm> takes 4
// bytes, "aa " 3 and <em3> 5. The offsets are tried in the order given, not in text order, so {31,
// 12} answers 5 and not 3.
TEST(Markup, EmphasisOfOccurrences) {
  std::string t = "<tm>aa <em3>bb cc</em> dd <em5>ee</em>";
  char msg[SY_MSG_SIZE];
  C_MARKUP* m = nullptr;
  ASSERT_EQ(rtm_parse(msg, t.data(), (int)t.size(), 1, &m), 0) << msg;
  ASSERT_EQ(m->span_count, 2);
  struct Case {
    std::vector<uint32_t> offsets;
    int level;
  } cases[] = {
      {{4}, 0},         // before the spans
      {{12}, 3},        // "bb"
      {{7}, 0},         // the opening tag's own start is not inside
      {{4, 23}, 0},     // "dd" lies between the spans
      {{4, 31}, 5},     // the first occurrence inside a span counts
      {{31, 12}, 5},
      {{}, 0},
  };
  for (const Case& c : cases) {
    // Starting at -1 shows that the call itself writes 0 when no offset lies inside a span.
    int level = -1;
    rtm_emphasis_of_term(m, c.offsets.data(), (int)c.offsets.size(), &level);
    EXPECT_EQ(level, c.level) << ::testing::PrintToString(c.offsets);
  }
  rtm_free(m);
  // With null markup the output is not written at all, unlike the 0 stored for a term outside the
  // spans, so a caller must set it beforehand.
  int untouched = 9;
  uint32_t off = 12;
  rtm_emphasis_of_term(nullptr, &off, 1, &untouched);
  EXPECT_EQ(untouched, 9);
}

TEST(Markup, WritingBackGivesTheValueAgain) {
  const char* values[] = {
      "<tm>see <em2>big</em> <vt>New York</vt><!-- x --></tm>",
      " <rtml>\t<vt>a</vt><vt>a</vt><vt></vt> <!----> <em9>z</em>  </RTML> \n",
      "<tm>a <!-- open <vt>unclosed",
      "<tm><em1>a<em2>b</em>c</em>",
  };
  // The values include two equal tags that share one number, an empty tag, an empty comment and an
  // unclosed one; each must return to its own place byte for byte.
  for (const char* v : values) {
    std::string restored;
    Parsed p = parse(v, 1, &restored);
    EXPECT_EQ(restored, v);
  }
  // Upper-case tag letters come back in lower case; wrappers and comments
  // keep their bytes.
  std::string restored;
  parse("<TM><VT>x</vt><EM1>y</EM><!--Q--></Tm>", 1, &restored);
  EXPECT_EQ(restored, "<TM><vt>x</vt><em1>y</em><!--Q--></Tm>");
}

}  // namespace
