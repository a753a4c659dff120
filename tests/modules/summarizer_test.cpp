// The summary module's three entries, loaded from "vrx010.mod": keyword
// search rules, the choice of passage, marking, the trim of a cut
// character and the refusal of an output without room.
#include <string.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/modules/module_loader.h"

namespace {

typedef void (*T_STRING)(const char*, const char*, int, const char*, const char*, char*, int,
                         int*);
typedef void (*T_LIST)(const char**, int, const char*, int, const char*, const char*, char*, int,
                       int*);
typedef int (*T_MATCH)(const char**, int, int, const char*, int, const char*, const char*, char*,
                       int, int*);

class Summarizer : public ::testing::Test {
 protected:
  void SetUp() override {
    const T_MOD_ENTRY entries[] = {
        {"summarize_text_with_keyword_string", (void**)&by_string_, true},
        {"summarize_text_with_keyword_list", (void**)&by_list_, true},
        {"match_part_of_keywords", (void**)&match_, true},
    };
    ASSERT_EQ(module_.load(entries, 3, msg_), 0) << msg_;
  }
  std::string run(const char* keywords, const std::string& text, int size,
                  const char* before = "[", const char* after = "]") {
    std::vector<char> out((size_t)(size > 0 ? size : 1) + 16, '#');
    int len = -7;
    by_string_(keywords, text.c_str(), (int)text.size(), before, after, out.data(), size, &len);
    EXPECT_GE(len, 0);
    EXPECT_LT(len, size > 0 ? size : 1);
    EXPECT_EQ(out[(size_t)len], 0);
    return std::string(out.data(), (size_t)len);
  }
  LoadedModule module_{"vrx010.mod"};
  T_STRING by_string_ = nullptr;
  T_LIST by_list_ = nullptr;
  T_MATCH match_ = nullptr;
  char msg_[SY_MSG_SIZE] = "";
};

TEST_F(Summarizer, KeywordSearchRules) {
  struct Case {
    const char* keywords;
    const char* text;
    const char* summary;
  } cases[] = {
      // Short English keywords match whole words only, in any case.
      {"it", "with it", "with [it]"},
      {"IT", "take it", "take [it]"},
      {"it", "with", "with"},
      // Four letters match inside a word.
      {"load", "loaded", "[load]ed"},
      // A Korean character made of one syllable's trail byte and the next
      // one's lead byte is not found.
      {"\xa1\xb3", "\xb0\xa1\xb3\xaa", "\xb0\xa1\xb3\xaa"},
      {"\xb3\xaa", "\xb0\xa1\xb3\xaa", "\xb0\xa1[\xb3\xaa]"},
      // Occurrences with only blanks between them are one run.
      {"foo bar", "a foo  bar b", "a [foo  bar] b"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keywords + std::string(" in ") + c.text);
    EXPECT_EQ(run(c.keywords, c.text, 64), c.summary);
  }
}

TEST_F(Summarizer, NoKeywordGivesTheHeadOfTheTextCutToTheBuffer) {
  EXPECT_EQ(run("absent", "one two three four", 9), "one two ");
  EXPECT_EQ(run("", "one two", 64), "one two");
  EXPECT_EQ(run(nullptr, "one two", 64), "one two");
}

TEST_F(Summarizer, AFullBufferNeverEndsInHalfACharacter) {
  // Three syllables into 5 bytes of room: the head keeps two.
  EXPECT_EQ(run("x", "\xb0\xa1\xb0\xa1\xb0\xa1", 6), "\xb0\xa1\xb0\xa1");
  EXPECT_EQ(run("x", "a\xb0\xa1\xb0\xa1", 5), "a\xb0\xa1");
}

TEST_F(Summarizer, NullTextAndAnOutputWithoutRoomWriteNothing) {
  for (int size : {0, -5}) {
    SCOPED_TRACE(size);
    char out[4] = {'#', '#', '#', '#'};
    int len = -7;
    by_string_("a", "a b", 3, "[", "]", out + 1, size, &len);
    EXPECT_EQ(len, 0);
    EXPECT_EQ(std::string(out, 4), "####");
    len = -7;
    const char* kw[] = {"a"};
    EXPECT_EQ(match_(kw, 1, 1, "a b", 3, "", "", out + 1, size, &len), 0);
    EXPECT_EQ(len, 0);
    EXPECT_EQ(std::string(out, 4), "####");
  }
  char out[8] = "#######";
  int len = -7;
  by_string_("a", nullptr, 3, "", "", out, 8, &len);
  EXPECT_EQ(len, 0);
  EXPECT_STREQ(out, "#######");
}

TEST_F(Summarizer, ATextLengthPastTheNulReadsNoFurther) {
  char text[] = "alpha beta\0hidden gamma";
  char out[64];
  int len = -1;
  by_string_("gamma", text, (int)sizeof text, "", "", out, sizeof out, &len);
  EXPECT_EQ(std::string(out, len), "alpha beta");
}

TEST_F(Summarizer, TheKeywordListStopsAt32WordsAnd511Bytes) {
  std::string text = "head of the text and then zebra at the end";
  std::string many;
  for (int i = 0; i < 31; i++) many += "w" + std::to_string(i) + " ";
  EXPECT_EQ(run((many + "zebra").c_str(), text, 64), "head of the text and then [zebra] at the end");
  EXPECT_EQ(run((many + "w31 zebra").c_str(), text, 64), text);
  std::string filler;
  for (int i = 0; i < 5; i++) filler += std::string(99, 'q') + std::to_string(i) + " ";
  // 5 words of 100 bytes take 505 of the store; 5 more bytes and a NUL fit.
  EXPECT_EQ(run((filler + "zebra").c_str(), text, 64), "head of the text and then [zebra] at the end");
  std::string text2 = "then zebra2 at the end";
  EXPECT_EQ(run((filler + "zebra2").c_str(), text2, 64), text2);
}

TEST_F(Summarizer, SpreadKeywordsGiveTheWindowHoldingMostOfThem) {
  // A window of 19 bytes never holds all three; the one that holds two
  // wins, widened back by one word and cut to the room.
  std::string text = "alpha filler filler filler beta gamma filler filler filler";
  EXPECT_EQ(run("alpha beta gamma", text, 20, "", ""), "filler beta gamma f");
  const char* kw[] = {"alpha", "beta", "gamma"};
  char out[20];
  int len = -1;
  EXPECT_EQ(match_(kw, 3, 3, text.c_str(), (int)text.size(), "", "", out, 20, &len), 0);
  EXPECT_EQ(match_(kw, 3, 2, text.c_str(), (int)text.size(), "", "", out, 20, &len), 1);
  EXPECT_EQ(std::string(out, len), "filler beta gamma f");
  // Close together, every keyword is required and found at once.
  EXPECT_EQ(run("alpha beta", "alpha, beta and more", 64), "[alpha], [beta] and more");
}

// The list's summary is the passage of the first scan that succeeds asking
// for all keywords, then one fewer, down to one; else the text's head. Over
// texts of few words (English in both cases, Korean syllables, words that
// hold a keyword inside them), whatever shortcut the list takes must give
// that passage.
TEST_F(Summarizer, AListGivesThePassageOfTheFirstScanThatSucceeds) {
  const char* words[] = {"Alpha", "alpha", "ALPHAS", "beta", "xbeta", "\xb0\xa1\xb3\xaa", "\xb3\xaa", "gam", "it",
                         "It", "filler", "to"};
  const char* keywords[] = {"alpha", "beta", "\xb3\xaa", "gam", "it", "zeta", "\xb0\xa1", "ALPHA"};
  unsigned seed = 12345;
  auto next = [&](unsigned n) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 16) % n;
  };
  for (int round = 0; round < 400; round++) {
    std::string text;
    for (unsigned w = 0, n = 1 + next(14); w < n; w++) text += std::string(words[next(12)]) + (next(3) ? " " : "  ");
    std::vector<const char*> list;
    for (unsigned k = 0, n = next(6); k < n; k++) list.push_back(keywords[next(8)]);
    const int size = 8 + (int)next(40);
    std::vector<char> expected((size_t)size + 1, '#'), got((size_t)size + 1, '#');
    int expectedLength = -1, gotLength = -1;
    bool matched = false;
    for (int required = (int)list.size(); required >= 1 && !matched; required--)
      matched = match_(list.data(), (int)list.size(), required, text.c_str(), (int)text.size(), "[", "]",
                       expected.data(), size, &expectedLength) == 1;
    if (!matched) by_list_(list.data(), 0, text.c_str(), (int)text.size(), "[", "]", expected.data(), size, &expectedLength);
    by_list_(list.data(), (int)list.size(), text.c_str(), (int)text.size(), "[", "]", got.data(), size, &gotLength);
    ASSERT_EQ(std::string(got.data(), (size_t)gotLength), std::string(expected.data(), (size_t)expectedLength))
        << "round " << round << ", text '" << text << "', " << list.size() << " keywords, room " << size;
  }
}

TEST_F(Summarizer, EmptyMarksCopyThePassagePlain) {
  EXPECT_EQ(run("two", "one two three", 64, "", ""), "one two three");
  EXPECT_EQ(run("two", "one two three", 64, nullptr, nullptr), "one two three");
}

}  // namespace
