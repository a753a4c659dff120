// The where part of a statement: its tokens, the trees of bracketed
// conditions by operator precedence, every way a condition could be lost
// refused with a message, the depth bound, and the bounded user text of
// the messages.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "src-ts2/qx-stmt-where.h"
#include "sys/sy-msg.h"
#include "tests/src-ts2/ts2-small_heap.h"

namespace {

std::string tokens_of(const char* text) {
  std::vector<char> token(strlen(text) + 64);
  const char* cursor = text;
  std::string out;
  for (;;) {
    int32_t kind = -1;
    int r = where_next_token(&cursor, token.data(), &kind);
    if (r < 0) return out + (out.empty() ? "!" : " !");
    if (r > 0) return out;
    if (!out.empty()) out += " ";
    switch (kind) {
      case WHERE_TOKEN_CONDITION: out += "{" + std::string(token.data()) + "}"; break;
      case WHERE_TOKEN_OPEN: out += "("; break;
      case WHERE_TOKEN_CLOSE: out += ")"; break;
      case WHERE_AND: out += "&"; break;
      case WHERE_OR: out += "|"; break;
      case WHERE_ANDNOT: out += "-"; break;
      default: out += "?"; break;
    }
  }
}

TEST(WhereTokens, BracketsOperatorsAndTheRestOfTheText) {
  struct {
    const char* text;
    const char* tokens;
  } cases[] = {
      {"[title = 'x'] AND ([body = 'y'] OR [body = 'z'])", "{title = 'x'} & ( {body = 'y'} | {body = 'z'} )"},
      {"[a]and[b]ANDNOT([c])Or [d]", "{a} & {b} - ( {c} ) | {d}"},
      // Inside brackets: nested brackets, quotes and groups are skipped
      // whole; a bracket's text is a condition whatever it reads.
      {"[x [y] z]", "{x [y] z}"},
      {"[a = ']' ]", "{a = ']' }"},
      {"[a = 'it\\'s]']", "{a = 'it\\'s]'}"},
      {"[(a]) = 1]", "{(a]) = 1}"},
      {"[(author) IN people.{(name)|country = 'KR'}] AND [grade = 3]",
       "{(author) IN people.{(name)|country = 'KR'}} & {grade = 3}"},
      {"[AND] [)]", "{AND} {)}"},
      {"[(]", "!"},
      // Groups of groups of conditions.
      {"( ([a]) OR [b])", "( ( {a} ) | {b} )"},
      {"((a = 1) AND [b])", "{((a = 1) AND [b])}"},
      // A "(" not before a "[" and a word that is no operator start the
      // rest of the text, which is one condition list.
      {"(title = 'x') AND [b = '1']", "{(title = 'x') AND [b = '1']}"},
      {"title = 'x' AND body = 'y'  ", "{title = 'x' AND body = 'y'}"},
      {"[a] AND NOT [b]", "{a} & {NOT [b]}"},
      {"[a] ANDX [b]", "{a} {ANDX [b]}"},
      {"[a] AND", "{a} &"},
      {" \t\r\n", ""},
      {"", ""},
      // Unbalanced brackets and quotes.
      {"[a = '1'", "!"},
      {"[a] AND [b = 'x]", "{a} & !"},
      {"[a = (1]", "!"},
  };
  for (auto& c : cases) EXPECT_EQ(tokens_of(c.text), c.tokens) << c.text;
}

std::string tree_of(const T_WHERE_NODE* n) {
  if (n == nullptr) return "null";
  switch (n->type) {
    case WHERE_LEAF: return "[" + std::string(n->text) + "]";
    case WHERE_AND: return "AND(" + tree_of(n->left) + "," + tree_of(n->right) + ")";
    case WHERE_OR: return "OR(" + tree_of(n->left) + "," + tree_of(n->right) + ")";
    case WHERE_ANDNOT: return "ANDNOT(" + tree_of(n->left) + "," + tree_of(n->right) + ")";
    default: return "?";
  }
}

class WhereParse : public ::testing::Test {
 protected:
  void SetUp() override { cneva_where_init(&p_, msg_); }
  void TearDown() override { cneva_where_free(&p_); }
  // The tree, or "error: " and the message.
  std::string parse(const char* text) {
    msg_[0] = '\0';
    if (cneva_parse_where(&p_, text) != 0) {
      EXPECT_EQ(p_.root, nullptr);
      return std::string("error: ") + msg_;
    }
    return tree_of(p_.root);
  }
  C_WHERE_PARSER p_;
  char msg_[SY_MSG_SIZE] = "";
};

TEST_F(WhereParse, TreesByPrecedence) {
  struct {
    const char* text;
    const char* tree;
  } cases[] = {
      {"[title = 'x'] AND ([body = 'y'] OR [body = 'z'])", "AND([title = 'x'],OR([body = 'y'],[body = 'z']))"},
      {"[a = '1'] OR [b = '2'] AND [c = '3']", "OR([a = '1'],AND([b = '2'],[c = '3']))"},
      {"[a] ANDNOT [b] AND [c]", "AND(ANDNOT([a],[b]),[c])"},
      {"[a] AND [b] ANDNOT [c]", "AND([a],ANDNOT([b],[c]))"},
      {"[a] OR [b] OR [c]", "OR(OR([a],[b]),[c])"},
      {"[a] ANDNOT [b] ANDNOT [c]", "ANDNOT(ANDNOT([a],[b]),[c])"},
      {"([a] OR [b]) ANDNOT [c]", "ANDNOT(OR([a],[b]),[c])"},
      {"( ( [a] ) )", "[a]"},
      {"title = 'x' AND body = 'y'", "[title = 'x' AND body = 'y']"},
      {"[a = '1'] AND NOT [b = '2']", "AND([a = '1'],[NOT [b = '2']])"},
      {"(title = 'x') AND [b = '1']", "[(title = 'x') AND [b = '1']]"},
      {"[(author) IN people.{(name)|country = 'KR'}] AND [grade = 3]",
       "AND([(author) IN people.{(name)|country = 'KR'}],[grade = 3])"},
      {"", "null"},
      {"  ", "null"},
  };
  for (auto& c : cases) EXPECT_EQ(parse(c.text), c.tree) << c.text;
  EXPECT_EQ(cneva_parse_where(&p_, nullptr), 0);
  EXPECT_EQ(p_.root, nullptr);
}

TEST_F(WhereParse, NoConditionIsEverDroppedSilently) {
  struct {
    const char* text;
    const char* error;
  } cases[] = {
      {"[a = '1'", "invalid search expression (C84156)"},
      {"[a] AND [b = 'x", "invalid search expression (C84156)"},
      // Two conditions without an operator between them.
      {"[a = '1'] [b = '2']", "invalid search expression: operator missing before 'b = '2'' (C841562)"},
      {"[a] ([b])", "invalid search expression: operator missing before '(' (C841562)"},
      {"([a]) [b]", "invalid search expression: operator missing before 'b' (C841562)"},
      {"[a] title = 'x'", "invalid search expression: operator missing before 'title = 'x'' (C841562)"},
      // Operators without both operands.
      {"[a] AND", "invalid search expression: AND lacks an operand (C841561)"},
      {"OR [a]", "invalid search expression: OR lacks an operand (C841561)"},
      {"[a] ANDNOT OR [b]", "invalid search expression: OR lacks an operand (C841561)"},
      {"([a] AND) OR [b]", "invalid search expression: AND lacks an operand (C841561)"},
      {"([a] OR ([b]) AND)", "invalid search expression: AND lacks an operand (C841561)"},
      {"( [a] AND ( ) )", "invalid search expression (C84156)"},
      // Parentheses that do not pair.
      {"[a])", "invalid search expression (C84156)"},
      {"[a]) OR ([b]", "invalid search expression (C84156)"},
      {"([a] OR [b]", "invalid search expression (C84156)"},
      {"([a]", "invalid search expression (C84156)"},
      {"(", "[(]"},  // not before "[": the rest of the text is one condition
  };
  for (auto& c : cases) EXPECT_EQ(parse(c.text), c.error[0] == '[' ? c.error : std::string("error: ") + c.error)
      << c.text;
}

TEST_F(WhereParse, DepthIsBoundedAndMessagesCutUserText) {
  // Parentheses as deep as allowed, and one deeper.
  std::string ok = std::string(WHERE_MAX_DEPTH, '(') + "[a]" + std::string(WHERE_MAX_DEPTH, ')');
  EXPECT_EQ(parse(ok.c_str()), "[a]");
  std::string deep = "(" + ok + ")";
  EXPECT_EQ(parse(deep.c_str()), "error: where part nested deeper than 128 levels (C841563)");
  // A flat run of AND or OR nests nothing, however long: it is balanced
  // (129 bracketed conditions joined by OR failed as "nested deeper"). A
  // run of ANDNOT cannot be, and stays as deep as it is long.
  for (const char* op : {" AND ", " OR "}) {
    std::string chain = "[a0]";
    for (int i = 1; i < 3000; i++) chain += op + ("[a" + std::to_string(i) + "]");
    std::string tree = parse(chain.c_str());
    ASSERT_EQ(tree.rfind(std::string(op + 1, strlen(op) - 2) + "(", 0), 0u) << tree.substr(0, 80);
    int depth = 0, deepest = 0;
    for (char c : tree) {
      if (c == '(') deepest = std::max(deepest, ++depth);
      if (c == ')') depth--;
    }
    EXPECT_LE(deepest, 14) << op;
    // Every condition once, in its order.
    size_t at = 0;
    for (int i = 0; i < 3000; i++) {
      at = tree.find("[a" + std::to_string(i) + "]", at);
      ASSERT_NE(at, std::string::npos) << op << i;
    }
  }
  std::string chain = "[a]";
  for (int i = 1; i < WHERE_MAX_DEPTH; i++) chain += " ANDNOT [a]";
  EXPECT_EQ(parse(chain.c_str()).rfind("ANDNOT(ANDNOT(", 0), 0u);
  chain += " ANDNOT [b]";
  EXPECT_EQ(parse(chain.c_str()), "error: where part nested deeper than 128 levels (C841563)");
  // A long condition appears cut in the message.
  std::string long_text = "[a] [" + std::string(5000, 'x') + "]";
  std::string error = parse(long_text.c_str());
  EXPECT_LT(error.size(), 200u);
  EXPECT_NE(error.find("xxx...xxx"), std::string::npos) << error;
  // Very long flat texts scan without recursion.
  std::string many;
  for (int i = 0; i < 20000; i++) many += "(";
  many += "[a]";
  EXPECT_EQ(parse(many.c_str()), "error: where part nested deeper than 128 levels (C841563)");
}

TEST_F(WhereParse, TheTreePrintsInPreOrder) {
  ASSERT_EQ(parse("[a] OR [b] ANDNOT [c]"), "OR([a],ANDNOT([b],[c]))");
  char* text = nullptr;
  size_t size = 0;
  FILE* out = open_memstream(&text, &size);
  ASSERT_NE(out, nullptr);
  cneva_print_where_tree(out, p_.root, 0);
  fclose(out);
  EXPECT_STREQ(text, "OR(0)\n(1)[a]\nANDNOT(1)\n(2)[b]\n(2)[c]\n");
  free(text);
}

TEST_F(WhereParse, ANewParseReplacesTheTree) {
  EXPECT_EQ(parse("[a] AND [b]"), "AND([a],[b])");
  EXPECT_EQ(parse("[a] [b]").rfind("error: ", 0), 0u);
  EXPECT_EQ(parse("[c]"), "[c]");
  cneva_where_reset(&p_);
  EXPECT_EQ(p_.root, nullptr);
}

int leaves_of(const T_WHERE_NODE* n) {
  if (n == nullptr) return 0;
  return n->type == WHERE_LEAF ? 1 : leaves_of(n->left) + leaves_of(n->right);
}

// Whatever memory there is, a parse either has every condition or fails
// with the allocation's message; a condition is never left out.
TEST(WhereMemory, AConditionWithoutMemoryFailsTheParse) {
  std::string text;
  for (int i = 0; i < 100; i++) text += (i ? " OR [c" : "[c") + std::to_string(i) + " = '" + std::string(150, 'v') + "']";
  int failures = 0, successes = 0;
  for (int32_t block = 16 * 1024; block <= 160 * 1024; block += 4096) {
    SmallHeapScope heap(block);
    char msg[SY_MSG_SIZE] = "";
    C_WHERE_PARSER p;
    cneva_where_init(&p, msg);
    if (cneva_parse_where(&p, text.c_str()) == 0) {
      EXPECT_EQ(leaves_of(p.root), 100) << block;
      successes++;
    } else {
      EXPECT_EQ(p.root, nullptr);
      EXPECT_NE(strstr(msg, "cannot allocate"), nullptr) << block << ": " << msg;
      failures++;
    }
    cneva_where_free(&p);
    EXPECT_TRUE(heap.empty()) << block;
  }
  EXPECT_GT(failures, 0);
  EXPECT_GT(successes, 0);
}

}  // namespace
