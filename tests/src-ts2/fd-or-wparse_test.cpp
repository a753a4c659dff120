// The word-expression parser: precedence, implied AND, the methods' token
// readers and word limits, markers, "*" pruning, and the refusals that
// replace silently dropped operands and unbounded nesting.
#include <gtest/gtest.h>

#include <string.h>

#include <string>

#include "src-ts/ts-ftbl0-types.h"
#include "src-ts2/fd-or-wparse.h"
#include "sys/sy-msg.h"

namespace {

constexpr int kNatural = 0;
constexpr int kAllWord = 3;
constexpr int kBoolean = 9;
constexpr int kSelect = 10;
constexpr int kSimilar = 11;
constexpr int kExact = 19;

// A tree as text: OR(a,b), NEAR3(a,b), a leaf as its word.
std::string show(const T_WORD_NODE* n) {
  if (n == nullptr) return "-";
  if (n->type & WNODE_WORD) return n->text;
  std::string op = (n->type & WNODE_OR)       ? "OR"
                   : (n->type & WNODE_AND)    ? "AND"
                   : (n->type & WNODE_ANDNOT) ? "ANDNOT"
                   : (n->type & WNODE_NEAR)   ? "NEAR" + std::to_string(wnode_distance(n))
                   : (n->type & WNODE_WITHIN) ? "WITHIN" + std::to_string(wnode_distance(n))
                                              : "?";
  return op + "(" + show(n->left) + "," + show(n->right) + ")";
}

class WordParse : public ::testing::Test {
 protected:
  void SetUp() override { wparse_init(&p_, msg_, nullptr); }
  void TearDown() override { wparse_free(&p_); }
  // The tree of a parse that must succeed.
  std::string tree(const char* expr, int method, const int32_t* type = nullptr) {
    msg_[0] = '\0';
    if (parse_word_expr(&p_, type, expr, method) != 0) return std::string("failed: ") + msg_;
    return show(wparse_root(&p_));
  }
  C_WORD_PARSER p_{};
  char msg_[SY_MSG_SIZE] = {};
};

struct Case {
  const char* expr;
  int method;
  const char* tree;
};

TEST_F(WordParse, PrecedenceAndImpliedAnd) {
  const Case cases[] = {
      {"(a | b) & c", kBoolean, "AND(OR(a,b),c)"},
      {"a b", kBoolean, "AND(a,b)"},
      {"a | b & c", kBoolean, "OR(a,AND(b,c))"},
      {"a & b ! c", kBoolean, "AND(a,ANDNOT(b,c))"},
      {"a ^3 b ~2 c", kBoolean, "WITHIN2(NEAR3(a,b),c)"},
      {"a ~2 b ^3 c", kBoolean, "WITHIN2(a,NEAR3(b,c))"},
      {"a | b | c", kBoolean, "OR(OR(a,b),c)"},
      {"a!b!c", kBoolean, "ANDNOT(ANDNOT(a,b),c)"},
      {"((a))", kBoolean, "a"},
      {"(a | b", kBoolean, "OR(a,b)"},     // an open parenthesis closes at the end
      {"a) | b", kBoolean, "OR(a,b)"},     // a stray ")" closes nothing
      {"a ^123 b", kBoolean, "NEAR123(a,b)"},
      {"a ^ b", kBoolean, "NEAR99(a,b)"},
      {"a***b", kBoolean, "a*b"},
      {"a & \"x y\"", kBoolean, "AND(a,\"x y\")"},
      {"\x81\x7c|b", kBoolean, "OR(\x81\x7c,b)"},  // a second byte that looks like "|"
      {"a \"", kBoolean, "a"},                     // a lone quote ends the text
      {"", kBoolean, "-"},
      {"   ", kNatural, "-"},
      {"(", kBoolean, "-"},
      // Words written next to a group are joined by AND on either side:
      // neither the group nor the word is lost.
      {"(a|b) c", kBoolean, "AND(OR(a,b),c)"},
      {"c (a|b)", kBoolean, "AND(c,OR(a,b))"},
      {"(a) (b)", kBoolean, "AND(a,b)"},
      {"(a|b) c d", kBoolean, "AND(AND(OR(a,b),c),d)"},
      {"(a|b) c | d", kBoolean, "OR(AND(OR(a,b),c),d)"},
      {"( c | d ) e", kNatural, "AND(OR(c,d),e)"},
      {"(c | d) e", kNatural, "OR((c,AND(d),e))"},  // words of a list are split at blanks only
      {"x (a|b) ! y", kBoolean, "AND(x,ANDNOT(OR(a,b),y))"},
      // The word lists of the other methods.
      {"a | b", kNatural, "OR(a,b)"},
      {"a b", kNatural, "AND(a,b)"},
      {"\"a\" ~1 \"b\" ~0 \"c\"", kNatural, "WITHIN0(WITHIN1(a,b),c)"},
      {"a ^123 b", kNatural, "NEAR12(a,b)"},  // two digits at most
      {"a &c", kNatural, "AND(a,&c)"},        // a word that starts like an operator
      {"a & b", kAllWord, "AND(a,b)"},
      {"  x | y ", kSelect, "x | y "},
      {" a | b ", kExact, " a | b "},
      // "*" leaves vanish under BOOLEAN.
      {"a & *", kBoolean, "a"},
      {"* | a", kBoolean, "a"},
      {"*", kBoolean, "-"},
      {"(a & *) | (b & *)", kBoolean, "OR(a,b)"},
      {"a & *", kNatural, "AND(a,*)"},
  };
  for (const Case& c : cases) EXPECT_EQ(tree(c.expr, c.method), c.tree) << c.expr << " / " << c.method;
}

// An operator without an operand on one side, or an empty group, is a
// syntax error: never a tree that quietly lacks a word.
TEST_F(WordParse, MissingOperandsAreSyntaxErrors) {
  const struct {
    const char* expr;
    int method;
    const char* names;
  } cases[] = {
      {"a &", kBoolean, "'&' lacks"},
      {"& a", kBoolean, "'&' lacks"},
      {"! a", kBoolean, "'!' lacks"},
      {"a & | b", kBoolean, "'|' lacks"},
      {"a ^2", kBoolean, "'^2' lacks"},
      {"(a &)", kBoolean, "'&' lacks"},
      {"a & (", kBoolean, "'&' lacks"},
      {"a (", kBoolean, "'&' lacks"},   // the AND implied before the group
      {"a & ()", kBoolean, "empty parentheses"},
      {"()", kBoolean, "empty parentheses"},
      {"a | ~3 b", kNatural, "'~3' lacks"},
      {"a |", kNatural, "'|' lacks"},
  };
  for (const auto& c : cases) {
    msg_[0] = '\0';
    EXPECT_EQ(parse_word_expr(&p_, nullptr, c.expr, c.method), -1) << c.expr;
    EXPECT_NE(strstr(msg_, c.names), nullptr) << c.expr << ": " << msg_;
    EXPECT_EQ(wparse_root(&p_), nullptr) << c.expr;
    EXPECT_EQ(wparse_leaf_count(&p_), 0) << c.expr;
  }
  // The parser is whole again for the next expression.
  EXPECT_EQ(tree("a | b", kBoolean), "OR(a,b)");
}

TEST_F(WordParse, NestingBeyondTheCapFailsWithAMessage) {
  std::string deep(10000, '(');
  deep += "a";
  deep += std::string(10000, ')');
  EXPECT_EQ(parse_word_expr(&p_, nullptr, deep.c_str(), kBoolean), -1);
  EXPECT_NE(strstr(msg_, "nested deeper than"), nullptr) << msg_;
  EXPECT_EQ(wparse_root(&p_), nullptr);

  // As deep as the cap is still a query.
  std::string at_cap(WNODE_MAX_DEPTH, '(');
  at_cap += "a";
  at_cap += std::string(WNODE_MAX_DEPTH, ')');
  EXPECT_EQ(tree(at_cap.c_str(), kBoolean), "a");
  EXPECT_EQ(parse_word_expr(&p_, nullptr, ("(" + at_cap + ")").c_str(), kBoolean), -1);

  // Right-nested groups, each with a word: the word limit stops the text
  // long before the nesting cap; at the limit the tree is as deep as its
  // words.
  std::string chain;
  for (int i = 0; i < 10000; i++) chain += "(w & ";
  chain += "w";
  EXPECT_EQ(parse_word_expr(&p_, nullptr, chain.c_str(), kBoolean), -1);
  EXPECT_STREQ(msg_, "word expression holds more than 60 words (C4696)");
  std::string sixty;
  for (int i = 0; i < 59; i++) sixty += "(w & ";
  sixty += "w";
  ASSERT_EQ(parse_word_expr(&p_, nullptr, sixty.c_str(), kBoolean), 0) << msg_;
  EXPECT_EQ(wparse_leaf_count(&p_), 60);
  int depth = 0;
  for (const T_WORD_NODE* n = wparse_root(&p_); n != nullptr; n = n->right) depth++;
  EXPECT_EQ(depth, 60);
}

// A word past the method's limit fails the expression with the limit in
// the message: ending it there lost the rest silently, an exclusion at the
// end among it ("w1 & ... & w60 ! spam" no longer excluded spam).
TEST_F(WordParse, WordLimitsByMethod) {
  auto words = [](int n, const char* op) {
    std::string s;
    for (int i = 0; i < n; i++) s += (i ? op : "") + std::string("w") + std::to_string(i);
    return s;
  };
  const struct {
    int method;
    int limit;
  } cases[] = {{kNatural, 30}, {kSimilar, 10}, {kBoolean, 60}};
  for (const auto& c : cases) {
    for (const char* op : {" | ", " & "}) {
      // At the limit: every word a leaf, the last one the limit-th.
      ASSERT_EQ(parse_word_expr(&p_, nullptr, words(c.limit, op).c_str(), c.method), 0) << msg_;
      EXPECT_EQ(wparse_leaf_count(&p_), c.limit) << c.method;
      const T_WORD_NODE* r = wparse_root(&p_);
      EXPECT_EQ(std::string(r->right->text), "w" + std::to_string(c.limit - 1));
      // One more word, or an exclusion after the limit-th: refused whole.
      const std::string over[] = {words(c.limit + 1, op), words(c.limit, op) + " ! spam"};
      for (const std::string& text : over) {
        EXPECT_EQ(parse_word_expr(&p_, nullptr, text.c_str(), c.method), -1) << c.method;
        EXPECT_EQ(std::string(msg_), "word expression holds more than " + std::to_string(c.limit) + " words (C4696)");
        EXPECT_EQ(wparse_root(&p_), nullptr);
        EXPECT_EQ(wparse_leaf_count(&p_), 0);
      }
    }
  }
  ASSERT_EQ(parse_word_expr(&p_, nullptr, words(5, " | ").c_str(), kNatural), 0);
  EXPECT_EQ(wparse_leaf_count(&p_), 5);
  ASSERT_EQ(parse_word_expr(&p_, nullptr, words(40, " | ").c_str(), kSelect), 0);
  EXPECT_EQ(wparse_leaf_count(&p_), 1);
}

TEST_F(WordParse, MarkersMoveIntoTheLeaf) {
  for (const char* w : {":2::3;word", ":3;:2:word"}) {
    ASSERT_EQ(parse_word_expr(&p_, nullptr, w, kNatural), 0) << msg_;
    const T_WORD_NODE* r = wparse_root(&p_);
    EXPECT_STREQ(r->text, "word");
    EXPECT_EQ(r->grade, 2);
    EXPECT_EQ(r->repeat, 3);
  }
  ASSERT_EQ(parse_word_expr(&p_, nullptr, ":4:x", kNatural), 0);
  EXPECT_EQ(wparse_root(&p_)->grade, 4);
  EXPECT_EQ(wparse_root(&p_)->repeat, 0);
  // BOOLEAN words are taken as written.
  ASSERT_EQ(parse_word_expr(&p_, nullptr, ":2:x", kBoolean), 0);
  EXPECT_STREQ(wparse_root(&p_)->text, ":2:x");
  EXPECT_EQ(wparse_root(&p_)->grade, 0);
}

TEST_F(WordParse, AndInALineFieldAsksForOneLine) {
  const int32_t line[2] = {(int32_t)(FT_TEXT | FT_LINE), 0};
  const int32_t text[2] = {(int32_t)FT_TEXT, 0};
  EXPECT_EQ(tree("a & b", kBoolean, line), "NEAR99(a,b)");
  EXPECT_EQ(tree("a & b & c", kAllWord, line), "NEAR99(NEAR99(a,b),c)");
  EXPECT_EQ(tree("a & b", kBoolean, text), "AND(a,b)");
}

TEST_F(WordParse, TokenReaders) {
  char tok[64];
  int32_t d = 0;
  const char* c = "  ab\"c  ^5 ~10 ^ ";
  ASSERT_TRUE(qtok_word_token(&c, tok, &d));
  EXPECT_STREQ(tok, "abc");
  EXPECT_EQ(d, 99);
  ASSERT_TRUE(qtok_word_token(&c, tok, &d));
  EXPECT_EQ(d, 5);
  ASSERT_TRUE(qtok_word_token(&c, tok, &d));
  EXPECT_EQ(d, 10);
  ASSERT_TRUE(qtok_word_token(&c, tok, &d));
  EXPECT_EQ(d, 99);
  EXPECT_FALSE(qtok_word_token(&c, tok, &d));

  c = "ab'cd' (x)^7";
  const char* want[] = {"ab", "'cd'", "(", "x", ")", "^"};
  for (const char* w : want) {
    ASSERT_TRUE(qtok_boolean_token(&c, tok, &d)) << w;
    EXPECT_STREQ(tok, w);
  }
  EXPECT_EQ(d, 7);
  EXPECT_FALSE(qtok_boolean_token(&c, tok, &d));
  c = "'open";
  ASSERT_TRUE(qtok_boolean_token(&c, tok, &d));
  EXPECT_STREQ(tok, "'open");
}

}  // namespace
