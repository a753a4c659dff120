// The query-expression parser: tree shapes by precedence, the parts of a
// condition, the expressions the indexing engine sends, its failures (no
// operand or condition is ever dropped, nesting is capped, quoted user
// text is bounded), hexadecimal values, the configured default method, and
// a condition whose memory cannot be had failing the parse.
#include <gtest/gtest.h>
#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include "src-ts/ts-conf.h"
#include "src-ts2/qx-expr-parse.h"
#include "src-ts2/ts2-pars-method.h"
#include "sys/sy-msg.h"
#include "tests/src-ts2/ts2-small_heap.h"

namespace {

// A tree as text: leaves by their index name, inner nodes as OP(l,r).
std::string shape(const T_COND_NODE* n) {
  if (n == nullptr) return "-";
  switch (n->type) {
    case QXN_COND:
      return n->index;
    case QXN_AND:
      return "AND(" + shape(n->left) + "," + shape(n->right) + ")";
    case QXN_OR:
      return "OR(" + shape(n->left) + "," + shape(n->right) + ")";
    case QXN_ANDNOT:
      return "ANDNOT(" + shape(n->left) + "," + shape(n->right) + ")";
  }
  return "?";
}

void leaf_values(const T_COND_NODE* n, std::vector<std::string>* out) {
  if (n == nullptr) return;
  if (n->type == QXN_COND) out->push_back(n->value);
  leaf_values(n->left, out);
  leaf_values(n->right, out);
}

class Parse : public ::testing::Test {
 protected:
  Parse() { qxeva_parser_init(&p_, msg_, nullptr); }
  ~Parse() override { qxeva_parser_free(&p_); }
  // The shape, or "error: <message>".
  std::string run(const std::string& text) {
    msg_[0] = 0;
    text_ = text;  // the parser's rest points into it
    if (parse_search_expr(&p_, text_.c_str()) != 0) {
      EXPECT_EQ(p_.root, nullptr) << text;
      return std::string("error: ") + msg_;
    }
    return shape(p_.root);
  }
  char msg_[SY_MSG_SIZE] = "";
  std::string text_;
  C_QUERY_PARSER p_;
};

TEST_F(Parse, ConnectivesBindAndGroupAsDocumented) {
  const struct {
    const char* text;
    const char* shape;
  } cases[] = {
      {"title = 'a b' AND (body = 'c' OR body = 'd')", "AND(title,OR(body,body))"},
      {"a = '1' OR b = '2' AND c = '3'", "OR(a,AND(b,c))"},
      {"a = '1' OR b = '2' AND c = '3' ANDNOT d = '4'", "OR(a,AND(b,ANDNOT(c,d)))"},
      {"a = '1' AND b = '2' AND c = '3'", "AND(AND(a,b),c)"},
      {"a = '1' or b = '2' or c = '3'", "OR(OR(a,b),c)"},
      {"a = '1' and not b = '2'", "ANDNOT(a,b)"},
      {"a = '1' AND NOT b = '2' AND c = '3'", "AND(ANDNOT(a,b),c)"},
      {"(a = '1' OR b = '2') AND c = '3'", "AND(OR(a,b),c)"},
      {"((a = '1'))", "a"},
      {"a='1'AND(b<'2')", "AND(a,b)"},
      {"", "-"},
      {"   \t\n", "-"},
      {";", "-"},
      {"a = '1'; b = '2'", "a"},
  };
  for (const auto& c : cases) EXPECT_EQ(run(c.text), c.shape) << c.text;
  EXPECT_EQ(parse_search_expr(&p_, nullptr), 0);
  EXPECT_EQ(p_.root, nullptr);
}

// Where the old reading let a condition or a connective fall away, the
// parse now fails and says where.
TEST_F(Parse, NothingIsDroppedSilently) {
  const struct {
    const char* text;
    const char* error;
  } cases[] = {
      {"a = '1' b = '2'", "illegal syntax before 'b = '2''"},
      {"(a = '1') b = '2'", "illegal syntax before 'b = '2''"},
      {"(a = '1') (b = '2')", "illegal syntax before '(b = '2')'"},
      {"a = '1' (b = '2')", "illegal syntax before '(b = '2')'"},
      {"AND a = '1'", "illegal syntax before 'AND'"},
      {"a = '1' OR OR b = '2'", "illegal syntax before 'OR'"},
      {"a = '1' AND", "missing operand of AND"},
      {"a = '1' ANDNOT", "missing operand of ANDNOT"},
      {"a = '1' OR ()", "illegal syntax before ')'"},
      {"()", "illegal syntax before ')'"},
      {"(a = '1'", "unbalanced parenthesis in query expression"},
      {"a = '1')", "unbalanced parenthesis in query expression"},
      {"a = '1') OR (b = '2'", "unbalanced parenthesis in query expression"},
  };
  for (const auto& c : cases) EXPECT_EQ(run(c.text), std::string("error: ") + c.error) << c.text;
}

TEST_F(Parse, ConditionPartsAndTheirFailures) {
  struct Leaf {
    const char* text;
    const char* index;
    const char* op;
    const char* value;
    int kind, method;
    uint32_t options;
    int negate;
  } leaves[] = {
      {"title = 'a b'", "title", "=", "a b", QXV_QUOTED, SM_EXACT, 0, 0},
      {"title LIKE 'k*'", "title", "like", "k*", QXV_QUOTED, SM_SELECT, 0, 0},
      {"name like 'kim'", "name", "like", "kim", QXV_QUOTED, SM_SELECT, 0, 0},
      {"name = 'kim' SELECT", "name", "like", "kim", QXV_QUOTED, SM_SELECT, 0, 0},
      {"title NOT LIKE 'x'", "title", "like", "x", QXV_QUOTED, SM_SELECT, 0, 1},
      {"d >= 101", "d", ">=", "101", QXV_NUMBER, SM_SELECT, 0, 0},
      {"d<5", "d", "<", "5", QXV_NUMBER, SM_SELECT, 0, 0},
      {"t = 'x' natural", "t", "=", "x", QXV_QUOTED, SM_NATURAL, 0, 0},
      {"t = 'x' SOMEWORD", "t", "=", "x", QXV_QUOTED, SM_SOMEWORD, SO_SOMEWORD, 0},
      {"t = 'x' SYNONYM CL2", "t", "=", "x", QXV_QUOTED, SM_EXACT, SO_SYNONYM | SO_CL2, 0},
      {"t = '4142' BOOLEAN cl5 hexa", "t", "=", "AB", QXV_QUOTED, SM_BOOLEAN, SO_CL5 | SO_HEXA, 0},
      {"t = NULL", "t", "=", "NULL", QXV_WORD, SM_EXACT, 0, 0},
      {"t = notnull", "t", "=", "notnull", QXV_WORD, SM_EXACT, 0, 0},
      {"t = #abc", "t", "=", "abc", QXV_HASH, SM_EXACT, 0, 0},
      {"t = x41ff", "t", "=", "41ff", QXV_HEX, SM_EXACT, 0, 0},
      {"t = 'it\\'s'", "t", "=", "it\\'s", QXV_QUOTED, SM_EXACT, 0, 0},
  };
  for (const auto& l : leaves) {
    ASSERT_EQ(run(l.text), l.index) << l.text;
    const T_COND_NODE* n = p_.root;
    EXPECT_STREQ(n->op, l.op) << l.text;
    EXPECT_STREQ(n->value, l.value) << l.text;
    EXPECT_EQ(n->value_kind, l.kind) << l.text;
    EXPECT_EQ(n->method, l.method) << l.text;
    EXPECT_EQ(n->options, l.options) << l.text;
    EXPECT_EQ(n->negate, l.negate) << l.text;
    EXPECT_EQ(n->range, strchr(l.op, '<') || strchr(l.op, '>') ? 1 : 0) << l.text;
  }
  const struct {
    const char* text;
    const char* error;
  } bad[] = {
      {"= 'x'", "missing index name"},
      {"t <> 'x'", "illegal syntax near '>' (use single quotation mark for literal)"},
      {"t != 'x'", "operator missing in expression (C2511)"},
      {"t NOT = 'x'", "operator missing in expression (C2511)"},
      {"TRASHBOX", "operator missing in expression (C2511)"},
      {"t = 'x", "illegal syntax (use single quotation mark for literal)"},  // the scanner drops it
      {"t =", "illegal syntax (use single quotation mark for literal)"},
      {"t = a*b", "illegal syntax near '*' (use single quotation mark for literal)"},
      {"t = ''", "value not found (idx op val [method] [option])"},
      {"t = 'x' SYN", "illegal syntax before 'SYN'"},
      {"t = 'x' BOOLEAN EXACT", "illegal syntax before 'EXACT'"},
  };
  for (const auto& b : bad) EXPECT_EQ(run(b.text), std::string("error: ") + b.error) << b.text;
}

// parse_search_condition given a condition directly takes abbreviations.
TEST_F(Parse, ConditionReadDirectlyTakesAbbreviations) {
  char index[64], op[64], value[64];
  int32_t range = -1, kind = -1, method = -1;
  uint32_t options = 0;
  ASSERT_EQ(parse_search_condition(&p_, index, op, &range, value, &kind, &method, &options, "title = 'x' NAT SYN",
                                   sizeof index),
            0)
      << msg_;
  EXPECT_EQ(method, SM_NATURAL);
  EXPECT_EQ(options, SO_SYNONYM);
  EXPECT_EQ(parse_search_condition(&p_, index, op, &range, value, &kind, &method, &options, "title = 'x' FOO",
                                   sizeof index),
            -1);
  EXPECT_STREQ(msg_, "unknown search option 'FOO' (C8491)");
  // Operators and quotes as the expression's scanner never hands them over.
  const struct {
    const char* text;
    const char* error;
  } bad[] = {
      {"t <> 'x'", "invalid operator"},
      {"t lake 'x'", "invalid operator"},
      {"t <like 'x'", "invalid operator"},
      {"t = 'x", "closing single quotation mark not found"},
  };
  for (const auto& b : bad) {
    EXPECT_EQ(parse_search_condition(&p_, index, op, &range, value, &kind, &method, &options, b.text, sizeof index),
              -1);
    EXPECT_STREQ(msg_, b.error) << b.text;
  }
  // A buffer too small for the condition is refused, not overrun.
  EXPECT_EQ(parse_search_condition(&p_, index, op, &range, value, &kind, &method, &options,
                                   std::string(100, 'a').append(" = 'x'").c_str(), sizeof index),
            -1);
}

TEST_F(Parse, HexaValues) {
  const struct {
    const char* text;
    const char* value;  // null: the error
    const char* error;
  } cases[] = {
      {"code = '41' HEXA", "A", nullptr},
      {"code = '4a4B' HEXA", "JK", nullptr},
      {"code = 'G1' HEXA", nullptr, "query value is not hexa value (C8461)"},
      {"code = '4G' HEXA", nullptr, "query value is not hexa value (C8462)"},
      {"code = '414' HEXA", nullptr, "query value is not hexa value (C8462)"},
  };
  for (const auto& c : cases) {
    if (c.value != nullptr) {
      ASSERT_EQ(run(c.text), "code") << c.text;
      EXPECT_STREQ(p_.root->value, c.value) << c.text;
    } else {
      EXPECT_EQ(run(c.text), std::string("error: ") + c.error) << c.text;
    }
  }
  char empty[1] = "";
  EXPECT_EQ(qxeva_decode_hexa(msg_, empty), 0);
}

TEST_F(Parse, ExpressionsOfTheIndexingEngine) {
  EXPECT_EQ(run("KEY = 'C:\\\\docs\\\\O\\'Neil\\*.txt'"), "KEY");
  EXPECT_STREQ(p_.root->value, "C:\\\\docs\\\\O\\'Neil\\*.txt");
  EXPECT_EQ(p_.root->method, SM_EXACT);
  EXPECT_EQ(run("KEY = 'C:\\\\logs\\\\a.log\\\\*' BOOLEAN"), "KEY");
  EXPECT_EQ(p_.root->method, SM_BOOLEAN);
  EXPECT_STREQ(p_.root->value, "C:\\\\logs\\\\a.log\\\\*");
  EXPECT_EQ(run("REC_TIME < 20261216061500 AND M_TYPE = 'L' AND TYPE = '0'"), "AND(AND(REC_TIME,M_TYPE),TYPE)");
  EXPECT_EQ(run("URL = 'http://x/' AND NOT TIME = 20261216 AND (TYPE = '2' OR TYPE = '200')"),
            "AND(ANDNOT(URL,TIME),OR(TYPE,TYPE))");
  // The clauses after the expression are left to the clause parser.
  EXPECT_EQ(run("KEY = 'a' ORDER BY REC_TIME DESC"), "KEY");
  EXPECT_STREQ(qxeva_parser_rest(&p_), "ORDER BY REC_TIME DESC");
  EXPECT_EQ(run("order by REC_TIME"), "-");
  EXPECT_STREQ(qxeva_parser_rest(&p_), "order by REC_TIME");
  EXPECT_EQ(run("KEY = 'a'"), "KEY");
  EXPECT_STREQ(qxeva_parser_rest(&p_), "");
  // A chain step is evaluated elsewhere; here it says so.
  EXPECT_EQ(run("A_MAIL_KEY in MAIL.{KEY|<REC_TIME < 5>}"), "error: chain expression not available.");
  EXPECT_EQ(run("KEY = 'x' AND KEY IN HIST.{KEY|<KEY = 'y'>}"), "error: chain expression not available.");
}

TEST_F(Parse, NestingAndDepthAreCapped) {
  auto nested = [](int n) { return std::string(n, '(') + "a = '1'" + std::string(n, ')'); };
  EXPECT_EQ(run(nested(QX_MAX_NESTING)), "a");
  EXPECT_EQ(run(nested(QX_MAX_NESTING + 1)), "error: too many search factors (C86823)");
  EXPECT_EQ(run(nested(10000)), "error: too many search factors (C86823)");
  auto chain = [](int n, const char* op) {
    std::string s = "a = '0'";
    for (int i = 1; i < n; i++) s += std::string(" ") + op + " a = '" + std::to_string(i) + "'";
    return s;
  };
  // A flat list of conditions nests nothing: a run of AND or OR of any
  // length is balanced, and only ANDNOT, which cannot be, stays as deep as
  // it is long. (A run of 513 ORs failed although nothing was nested.)
  for (const char* op : {"OR", "AND"}) {
    for (int n : {QX_MAX_DEPTH, QX_MAX_DEPTH + 1, 5000}) {
      std::string tree = run(chain(n, op));
      EXPECT_EQ(tree.rfind(std::string(op) + "(", 0), 0u) << op << " " << n << ": " << tree.substr(0, 80);
      int32_t depth = 0, deepest = 0;
      for (char c : tree) {
        if (c == '(') deepest = std::max(deepest, ++depth);
        if (c == ')') depth--;
      }
      EXPECT_LE(deepest, 14) << op << " " << n;
      // Every condition is still there, in its order.
      std::vector<std::string> values;
      leaf_values(p_.root, &values);
      ASSERT_EQ(values.size(), (size_t)n);
      for (int i = 0; i < n; i++) ASSERT_EQ(values[(size_t)i], std::to_string(i)) << op << " " << n;
    }
  }
  EXPECT_NE(run(chain(QX_MAX_DEPTH, "ANDNOT")).rfind("ANDNOT(", 0), std::string::npos);
  EXPECT_EQ(run(chain(QX_MAX_DEPTH + 1, "ANDNOT")), "error: too many search factors (C86823)");
  // Nesting within the cap is no fault, whichever way the groups lean; a
  // right-leaning ANDNOT deeper than the walkers allow still fails.
  for (const char* op : {"AND", "OR", "ANDNOT"}) {
    std::string right;
    for (int i = 0; i < QX_MAX_DEPTH; i++) right += std::string("a = '1' ") + op + " (";
    right += "a = '1'" + std::string(QX_MAX_DEPTH, ')');
    if (strcmp(op, "ANDNOT") == 0)
      EXPECT_EQ(run(right), "error: too many search factors (C86823)");
    else
      EXPECT_EQ(run(right).rfind(std::string(op) + "(", 0), 0u) << op;
  }
}

TEST_F(Parse, QuotedUserTextIsBounded) {
  std::string big(5000, 'w');
  for (const std::string& text : {"a = '1' " + big + " = '2'", big + " = '1' FOO" + big, "a = '1' AND " + big})
    EXPECT_LT(run(text).size(), 200u) << text.substr(0, 40);
}

TEST_F(Parse, TheConfiguredDefaultMethodApplies) {
  C_CONF* conf = ts_conf();
  const char* saved = conf->default_retrieval_method;
  conf->default_retrieval_method = "natural";
  EXPECT_EQ(run("t = 'x'"), "t");
  EXPECT_EQ(p_.root->method, SM_NATURAL);
  conf->default_retrieval_method = "all";
  EXPECT_EQ(run("t = 'x'"), "t");
  EXPECT_EQ(p_.root->method, SM_ALLWORD);
  conf->default_retrieval_method = "zzz";
  EXPECT_EQ(run("t = 'x'"), "error: unknown default retrieval method 'zzz' (C841963)");
  conf->default_retrieval_method = saved;
}

// A condition whose node or texts the pool cannot give fails the parse;
// it is not left out of the tree.
TEST(ParseMemory, AConditionWithoutMemoryFailsTheParse) {
  SmallHeapScope heap(65536);
  char msg[SY_MSG_SIZE] = "";
  C_QUERY_PARSER p;
  qxeva_parser_init(&p, msg, nullptr);
  // The token buffer fits; the condition's three texts of the same size do not.
  std::string text = "t = '" + std::string(20000, 'v') + "'";
  EXPECT_EQ(parse_search_expr(&p, text.c_str()), -1);
  EXPECT_EQ(p.root, nullptr);
  EXPECT_NE(strstr(msg, "cannot allocate"), nullptr) << msg;
  qxeva_parser_free(&p);
  EXPECT_TRUE(heap.empty());
}

}  // namespace
