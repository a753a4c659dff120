// The general token readers of query texts, each as a table of texts and
// the tokens they give, with the bound of the destination.
#include <string.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "src-ts2/qx-cook-qtok.h"

namespace {

// Runs each token reader over a text until it ends and compares the joined tokens with a table.
// The readers share this signature: a cursor they move forward, a destination and its size, with a
// negative result for a token that does not fit. all_tokens does the looping and checks the bounds
// and the failure state at every step. The field and value splitter has another signature and is
// called directly.
typedef int (*Reader)(const char**, char*, int);

// Every token of the text, "|" between them; "!" for a token that did not
// fit (the reading stops there).
std::string all_tokens(Reader read, const char* text, int size = 256) {
  // Eight marker bytes lie behind the stated size and are checked after every read, so a reader
  // writing past its bound is caught even when its token looks right.
  std::vector<char> token((size_t)size + 8, '#');
  const char* cursor = text;
  std::string out;
  // Caps the loop for a reader that never reaches the end; the "..." added after it then makes the
  // comparison fail.
  for (int guard = 0; guard < 100; guard++) {
    const char* before = cursor;
    int r = read(&cursor, token.data(), size);
    for (size_t i = (size_t)size; i < token.size(); i++) EXPECT_EQ(token[i], '#') << text;
    if (r < 0) {
      // A refused token must leave the cursor where it was and the destination empty, so the
      // caller can retry or report from the same place.
      EXPECT_EQ(cursor, before);
      EXPECT_STREQ(token.data(), "");
      return out + (out.empty() ? "!" : "|!");
    }
    // Zero means the end only if the text is used up or the cursor stood still. The last token
    // therefore has to come with a nonzero result, or it would be missing from the list.
    if (r == 0 && (*cursor == '\0' || cursor == before)) return out;
    if (!out.empty()) out += "|";
    out += token.data();
    EXPECT_TRUE(cursor > before || r == 0) << text;
  }
  return out + "...";
}

TEST(QueryTokens, ClauseWords) {
  struct {
    const char* text;
    const char* tokens;
  } cases[] = {
      {"ORDER BY title, $RELEVANCE DESC", "ORDER|BY|title|,|$RELEVANCE|DESC"},
      {" \t\n$matchfield(title, body) DESC", "$matchfield(title, body)|DESC"},
      {"$MATCHFIELD (a;b) x", "$MATCHFIELD (a|;|b|)|x"},
      {"a,b;c", "a|,|b|;|c"},
      {"", ""},
  };
  // A comma separates tokens except inside the parentheses of $MATCHFIELD, which stays whole in
  // either case. A semicolon cuts even there: "(a;b)" falls apart into "(a", ";", "b" and ")".
  for (auto& c : cases) EXPECT_EQ(all_tokens(qtok_clause_word, c.text), c.tokens) << c.text;
}

TEST(QueryTokens, OperatorsAndValues) {
  struct {
    const char* text;
    const char* operators;
    const char* values;
  } cases[] = {
      {"title>='abc'", "title|>=|abc", "title|>=|abc"},
      {"(price <= 10)", "price|<=|10", "(price|<=|10)"},
      {"a = \"two words\"", "a|=|two|words", "a|=|two words"},
      {"x<y", "x|<|y", "x|<|y"},
      {"=> =", "=|>|=", "=|>|="},
      {"", "", ""},
  };
  for (auto& c : cases) {
    // Both readers get the same text. This one skips parentheses and quotes and cuts "two words"
    // in two; the value reader keeps the parentheses and takes quoted text as one token. For both,
    // ">=" is one operator but "=>" is two.
    EXPECT_EQ(all_tokens(qtok_operator_token, c.text), c.operators) << c.text;
    EXPECT_EQ(all_tokens(qtok_value_token, c.text), c.values) << c.text;
  }
  // The value reader leaves the cursor at the closing quote, and returns
  // the token's length.
  const char* text = "'abc' rest";
  const char* cursor = text;
  char token[16];
  EXPECT_EQ(qtok_value_token(&cursor, token, sizeof token), 3);
  EXPECT_STREQ(token, "abc");
  EXPECT_EQ(cursor, text + 4);
}

TEST(QueryTokens, BooleanAndQuoteWords) {
  struct {
    const char* text;
    const char* tokens;
  } cases[] = {
      {"Apple&(Banana|!Cherry)", "apple|&|(|banana|||!|cherry|)"},
      {"'Two Words' ^ \"X Y\"", "two words|^|x y"},
      {"'unclosed Quote", "unclosed quote"},
      {"\xC7\xD1\xB1\xB9 Korean", "\xC7\xD1\xB1\xB9|korean"},  // Korean word
  };
  // Letters come out in lower case, quoted text is one token without its quotes, and an unclosed
  // quote runs to the end. In "banana|||!|cherry" the middle bar is a token between two
  // separators, and "!" is the operator, not the mark for a misfit.
  for (auto& c : cases) EXPECT_EQ(all_tokens(qtok_boolean_word, c.text), c.tokens) << c.text;
  // Here each quote is a token of its own and the text between quotes is still cut at blanks.
  EXPECT_EQ(all_tokens(qtok_quote_word, "title = 'a b' x"), "title|=|'|a|b|'|x");
  EXPECT_EQ(all_tokens(qtok_quote_word, "\"q\"'"), "\"|q|\"|'");
}

TEST(QueryTokens, ConditionsOfASelectText) {
  struct {
    const char* text;
    const char* tokens;
  } cases[] = {
      {"title = 'x' AND body = 'y'", "title = 'x' |AND|body = 'y'"},
      {"title not like 'a%' and body = 'b'", "title not like 'a%' |and|body = 'b'"},
      {"NOT title = 'x'", "NOT|title = 'x'"},
      {"a = 1 NOT b = 2", "a = 1 |NOT|b = 2"},
      {"a = 1 METHOD 3", "a = 1 |METHOD|3"},
      {"a = 1 ORDER BY a", "a = 1 |ORDER|BY a"},
      // A keyword inside a quoted value is part of the value.
      {"title = 'salt and pepper' AND b = 'order'", "title = 'salt and pepper' |AND|b = 'order'"},
      {"title = 'it\\'s and more' AND b = 1", "title = 'it\\'s and more' |AND|b = 1"},
      {"ANDROID = 1 AND x = 2", "ANDROID = 1 |AND|x = 2"},
  };
  // A condition keeps the blank before the keyword that ends it, and the keyword comes as the next
  // token in its own case. Only whole words count, so ANDROID does not end a condition.
  for (auto& c : cases) EXPECT_EQ(all_tokens(qtok_condition, c.text), c.tokens) << c.text;
}

TEST(QueryTokens, ATokenThatDoesNotFitIsRefusedWhole) {
  // The size includes the NUL: four bytes hold "abc" but not "abcd".
  EXPECT_EQ(all_tokens(qtok_quote_word, "abc abcd", 4), "abc|!");
  EXPECT_EQ(all_tokens(qtok_boolean_word, "ab 'abcd'", 4), "ab|!");
  // Even the first condition is refused: "a = 1 " with its trailing blank is six characters and
  // needs seven bytes.
  EXPECT_EQ(all_tokens(qtok_condition, "a = 1 AND bb = 22", 6), "!");
  EXPECT_EQ(all_tokens(qtok_value_token, "'abcd'", 4), "!");
  EXPECT_EQ(all_tokens(qtok_operator_token, "x <= 1", 2), "x|!");
  EXPECT_EQ(all_tokens(qtok_clause_word, "$MATCHFIELD(a)", 8), "!");
}

TEST(QueryTokens, FieldAndValue) {
  struct {
    const char* text;
    int result;
    const char* field;
    const char* value;
  } cases[] = {
      {"title 'apple pie'", 0, "title", "apple pie"},
      {"title~\"x\"", 0, "title", "x"},
      {"title  ~ 'x' tail", 0, "title", "x"},
      {"title 'open", -1, "", ""},
      {"title", -1, "", ""},
      {" 'x'", -1, "", ""},
      {"title ''", -1, "", ""},
      {"averyveryverylongfieldname 'x'", -1, "", ""},
  };
  for (auto& c : cases) {
    // The splitter is given a writable buffer, so each case works on a copy of its literal.
    std::string text = c.text;
    char field[16], value[16];
    // On failure both outputs must be empty, even where the field was readable, as in "title
    // 'open". The 26-letter field name cannot fit 16 bytes, and an empty quoted value counts as a
    // failure too.
    EXPECT_EQ(qtok_split_field_value(text.data(), field, sizeof field, value, sizeof value), c.result) << c.text;
    EXPECT_STREQ(field, c.field) << c.text;
    EXPECT_STREQ(value, c.value) << c.text;
  }
}

}  // namespace
