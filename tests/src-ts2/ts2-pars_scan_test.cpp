// The condition scanner and the where-part tokenizer: the pieces of query
// texts, NOT LIKE, connectives, the end at ";" and ORDER, bracketed
// conditions with quotes and groups, and bounded buffers.
#include "src-ts2/ts2-pars-scan.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Every piece up to the end; a NOT LIKE piece is marked with "!" in front,
// a failure is "ERROR" and the message.
std::vector<std::string> pieces(const char* text, int size = 256, std::string* rest = nullptr) {
  char msg[256] = "";
  C_QUERY_SCANNER s;
  qscan_init(&s, msg);
  qscan_set_text(&s, text);
  std::vector<char> buf(size);
  std::vector<std::string> out;
  // Ends the loop should the scanner stop moving forward; the texts here have far fewer pieces
  // than 100.
  for (int guard = 0; guard < 100; guard++) {
    // Set anew for each piece. As -1 counts as true, a call that leaves it unwritten shows up as a
    // false "!".
    int32_t not_like = -1;
    int n = qscan_condition(&s, buf.data(), size, &not_like);
    if (n < 0) {
      out.push_back(std::string("ERROR ") + msg);
      break;
    }
    if (n == 0) break;
    EXPECT_EQ(n, (int)strlen(buf.data()));
    out.push_back((not_like ? "!" : "") + std::string(buf.data()));
  }
  // Also set after a failure, which lets a test see that the refused piece was not consumed.
  if (rest) *rest = s.pos;
  return out;
}

using V = std::vector<std::string>;

// NOT is cut out of a NOT LIKE and reported through the flag, which leaves the two blanks in "a
// LIKE". Blanks are put around an operator written without them. Options stay with the condition
// when they follow its method, but a method after an option becomes a piece of its own, and so
// does ALLIN, which is no whole keyword.
TEST(ConditionScanner, CutsConditionsConnectivesAndParentheses) {
  struct Case {
    const char* text;
    V want;
  };
  const Case cases[] = {
      {"title = 'a b' ALLWORD SYNONYM CL2 AND body = x", {"title = 'a b' ALLWORD SYNONYM CL2", "AND", "body = x"}},
      {"a NOT LIKE 'x%'", {"!a  LIKE 'x%'"}},
      {"a not like 'x' or b like 'y'", {"!a  like 'x'", "or", "b like 'y'"}},
      {"AND NOT (a = b)", {"AND NOT", "(", "a = b", ")"}},
      {"AND (a = b)", {"AND", "(", "a = b", ")"}},
      {"a = b SYNONYM ALLWORD", {"a = b SYNONYM", "ALLWORD"}},
      {"a = b ALLIN", {"a = b", "ALLIN"}},
      {"a>='2003' OR(b<'x')", {"a >= '2003'", "OR", "(", "b < 'x'", ")"}},
      {"a = b ANDNOT c = d", {"a = b", "ANDNOT", "c = d"}},
      {"a b", {"a", "b"}},
      {"a NOT b", {"a ", "b"}},
      {"a = 'b' HEXA CL1 CL5", {"a = 'b' HEXA CL1 CL5"}},
      {"a ~ b", {"a ~ b"}},
      {"", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(pieces(c.text), c.want) << c.text;
}

TEST(ConditionScanner, ASemicolonOrOrderEndsTheScanAndStaysUnread) {
  std::string rest;
  EXPECT_EQ(pieces(";a = b", 256, &rest), V{});
  EXPECT_EQ(rest, ";a = b");
  EXPECT_EQ(pieces("order by x", 256, &rest), V{});
  EXPECT_EQ(rest, "order by x");
  EXPECT_EQ(pieces("a = b ORDER BY c", 256, &rest), V{"a = b"});
  // The scan stops before the blank, not at the word, so the caller must expect leading blanks in
  // the rest.
  EXPECT_EQ(rest, " ORDER BY c");
  EXPECT_EQ(pieces("a = b; x", 256, &rest), V{"a = b"});
  EXPECT_EQ(rest, "; x");
}

TEST(ConditionScanner, APieceLongerThanTheBufferFailsAndStaysUnread) {
  std::string rest;
  // A buffer of 12 holds 11 bytes and the NUL, while title = 'long value' needs 20. The message
  // gives the full length needed, not the place where room ran out.
  EXPECT_EQ(pieces("ab = c AND title = 'long value'", 12, &rest),
            (V{"ab = c", "AND", "ERROR query condition too long (20 bytes, at most 11)."}));
  EXPECT_EQ(rest, " title = 'long value'");
  // Exactly fitting is fine; a token left unread need not fit.
  EXPECT_EQ(pieces("ab = cd ALLWORDTHRUINDEXSYN", 8), (V{"ERROR query condition too long (27 bytes, at most 7)."}));
  // "ab = cd" is 7 bytes and fills the buffer of 8 together with its NUL. The semicolon ends the
  // piece, so the long run behind it is not counted.
  EXPECT_EQ(pieces("ab = cd ;xxxxxxxxxxxxxxxxxxxxxxxxx", 8), (V{"ab = cd"}));
}

std::vector<std::string> where_tokens(const char* text, int size = 256) {
  char msg[256] = "";
  C_QUERY_SCANNER s;
  qscan_init(&s, msg);
  qscan_set_text(&s, text);
  std::vector<char> buf(size);
  std::vector<std::string> out;
  for (int guard = 0; guard < 100; guard++) {
    int r = qscan_where_token(&s, buf.data(), size);
    // 1 is the end of the text, -1 an unbalanced one and -2 a failure with a message. Only after
    // other values does the buffer hold a token.
    if (r == 1) break;
    if (r == -1) {
      out.push_back("UNBALANCED");
      break;
    }
    if (r == -2) {
      out.push_back(std::string("ERROR ") + msg);
      break;
    }
    out.push_back(buf.data());
  }
  return out;
}

// The outer brackets are dropped and inner pairs kept. A closing bracket inside quotes or
// parentheses does not end the condition, so [b = (1])] gives b = (1]), and an escaped quote does
// not end the quotes. Connectives come out in upper case. Text that is neither bracket, connective
// nor a parenthesis before a bracket is handed back whole, as with (a = b) and ANDx.
TEST(WhereTokens, BracketedConditionsConnectivesAndTheRest) {
  struct Case {
    const char* text;
    V want;
  };
  const Case cases[] = {
      {"[a = 'x]y'] AND [b = (1])]", {"a = 'x]y'", "AND", "b = (1])"}},
      {"(a = b)", {"(a = b)"}},
      {"( [a] or [b] )", {"(", "a", "OR", "b", ")"}},
      {"[a] andnot[b]", {"a", "ANDNOT", "b"}},
      {"[a] AND", {"a", "AND"}},
      {"[x [y] z] ANDx", {"x [y] z", "ANDx"}},
      {"[a = '\\']'] Or([b])", {"a = '\\']'", "OR", "(", "b", ")"}},
      {"  \t\n", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(where_tokens(c.text), c.want) << c.text;
}

TEST(WhereTokens, UnbalancedTextsReturnMinusOne) {
  // Left open in turn: a quote, a parenthesis, an inner bracket, and a quote whose text ends in a
  // backslash, where the escape must not read past the NUL.
  for (const char* text : {"[a = 'x]", "[a = (b]", "[a [b]", "[a = '\\"}) {
    EXPECT_EQ(where_tokens(text), V{"UNBALANCED"}) << text;
  }
  // The brackets do not count towards the length: ten letters against the 7 that fit beside the
  // NUL.
  EXPECT_EQ(where_tokens("[abcdefghij] AND", 8), V{"ERROR where token too long (10 bytes, at most 7)."});
}

}  // namespace
