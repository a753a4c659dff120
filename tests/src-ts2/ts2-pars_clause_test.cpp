// The clause tokens and grammar, the WEIGHT BY recognizer and the daemon
// function registry: every clause's lists, each syntax error with its site
// and the places it passed out of, lists bounded at their room, texts
// bounded, and deep nesting refused without recursion.
#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <utility>
#include <vector>

#include "src-ts/hwzl.h"
#include "src-ts2/ts2-misc-weight.h"
#include "src-ts2/ts2-pars-clause.h"
#include "src-ts2/ts2-pars-daemon.h"
#include "sys/sy-msg.h"

namespace {

using Tokens = std::vector<std::pair<std::string, int>>;

// Each token is read twice: once without a buffer, which moves c past it, and once from its saved
// start into a buffer of n + 1 bytes. Both reads must agree on the return value and the kind. n is
// not always the length of the text: the lone quote in 'open gives an empty text but a nonzero n,
// so the loop does not stop there.
Tokens tokens_of(const char* text) {
  Tokens out;
  const char* c = text;
  for (;;) {
    int32_t kind = 0;
    const char* at = c;
    int n = pars_next_token(&c, &kind, nullptr, 0);
    if (n == 0) break;
    std::vector<char> b((size_t)n + 1);
    int32_t kind2 = 0;
    EXPECT_EQ(pars_next_token(&at, &kind2, b.data(), 1), n);
    EXPECT_EQ(kind2, kind);
    out.push_back({b.data(), kind});
  }
  return out;
}

// Kind 1 is a comma, 2 one of = ( ), 3 a word or quoted text, 4 a bare number. Quotes decide
// between the last two: 12 is a 4 but '12' is a 3, and a single letter among the digits, as in
// 007x, makes a word. A quote that is not closed comes out as an empty text of kind 4, and reading
// goes on right behind it.
TEST(ClauseTokens, KindsQuotesAndEscapes) {
  struct Case {
    const char* text;
    Tokens want;
  } cases[] = {
      {"ORDER BY a,b", {{"ORDER", 3}, {"BY", 3}, {"a", 3}, {",", 1}, {"b", 3}}},
      {" \t\r\nx=( 12 )", {{"x", 3}, {"=", 2}, {"(", 2}, {"12", 4}, {")", 2}}},
      {"'a b' 'x\\'y' '12'", {{"a b", 3}, {"x'y", 3}, {"12", 3}}},
      {"a\\,b c\\", {{"a", 3}, {",", 1}, {"b", 3}, {"c", 3}}},  // a backslash does not hold a word together
      {"'open", {{"", 4}, {"open", 3}}},
      {"007x 42", {{"007x", 3}, {"42", 4}}},
      {"", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(tokens_of(c.text), c.want) << c.text;
}

// One q_ serves all the parses of a test, so a second parse in the same test also checks that the
// lists of the first were replaced. TearDown frees the lists once, after the last parse.
class Clauses : public ::testing::Test {
 protected:
  void SetUp() override { pars_init(&q_, msg_); }
  void TearDown() override { pars_free(&q_); }
  int parse(const char* text) {
    // Cleared before each parse, so a message seen afterwards belongs to this call and not to an
    // earlier failure in the same test.
    msg_[0] = '\0';
    return pars_parse_clauses(&q_, msg_, text);
  }
  std::vector<std::string> list(char** names, int count) {
    // Copies the names into strings, so that comparisons go by content and not by pointer. count
    // must not exceed the entries that are filled.
    return std::vector<std::string>(names, names + count);
  }
  // The message without its "(pars:N)" marks, and how many there were.
  std::pair<std::string, int> split_marks() {
    std::string m = msg_;
    int marks = 0;
    // Cuts marks off the end, last one first: "x(pars:1)(pars:2)" becomes "x(pars:1)", then "x",
    // with marks at 2. The error number in "(C84162)" survives because rfind looks for "(pars:"
    // only. m.back() is reached only after a match, so m is not empty there.
    for (size_t at; (at = m.rfind("(pars:")) != std::string::npos && m.back() == ')'; marks++) m.erase(at);
    return {m, marks};
  }
  C_QUERY_CLAUSES q_;
  char msg_[SY_MSG_SIZE] = "";
};

TEST_F(Clauses, OrderKeysWithPseudoFields) {
  ASSERT_EQ(parse("ORDER BY title DESC, $RELEVANCE"), 0) << msg_;
  EXPECT_EQ(list(q_.order_keys, q_.order_count), (std::vector<std::string>{"title", "$RELEVANCE"}));
  // order_desc runs parallel to order_keys, one flag per key, and a key without DESC has 0.
  EXPECT_EQ(std::vector<int>(q_.order_desc, q_.order_desc + 2), (std::vector<int>{1, 0}));
  ASSERT_EQ(parse("order by $MATCHFIELD(title, body) DESC"), 0) << msg_;
  // The field list becomes part of the key itself, with the blank after the comma dropped.
  EXPECT_EQ(list(q_.order_keys, q_.order_count), (std::vector<std::string>{"$MATCHFIELD(title,body)"}));
  EXPECT_EQ(q_.order_desc[0], 1);
  ASSERT_EQ(parse("ORDER BY $CATEGORYFIELD(cat1(1) cat2(2), 'news') ASC, $ROWID"), 0) << msg_;
  // Unlike $MATCHFIELD, this key keeps only its name. Its arguments go to the category members:
  // the blank-separated name(level) pairs fill two parallel arrays, and the text after the comma
  // goes to category_text.
  EXPECT_EQ(list(q_.order_keys, q_.order_count), (std::vector<std::string>{"$CATEGORYFIELD", "$ROWID"}));
  // Fatal on a wrong count, because the checks below index entries 0 and 1.
  ASSERT_EQ(q_.category_count, 2);
  EXPECT_STREQ(q_.category_names[0], "cat1");
  EXPECT_STREQ(q_.category_names[1], "cat2");
  EXPECT_EQ(q_.category_levels[0], 1);
  EXPECT_EQ(q_.category_levels[1], 2);
  EXPECT_STREQ(q_.category_text, "news");
}

TEST_F(Clauses, GroupWeightDistinctAbsoluteAndPasses) {
  ASSERT_EQ(parse("GROUP BY a DESC, b"), 0) << msg_;
  EXPECT_EQ(list(q_.group_names, q_.group_count), (std::vector<std::string>{"a", "b"}));
  // A GROUP BY has one direction for the whole list, and the last name settles it: DESC after a is
  // lost when b follows without it, while DESC after b sets the flag.
  EXPECT_EQ(q_.group_desc, 0);
  ASSERT_EQ(parse("GROUP BY a, b DESC"), 0) << msg_;
  EXPECT_EQ(q_.group_desc, 1);
  ASSERT_EQ(parse("WEIGHT BY title = 3, body = 1"), 0) << msg_;
  EXPECT_EQ(list(q_.weight_names, q_.weight_count), (std::vector<std::string>{"title", "body"}));
  EXPECT_EQ(std::vector<int>(q_.weights, q_.weights + 2), (std::vector<int>{3, 1}));
  ASSERT_EQ(parse("DISTINCT BY 'a b', c"), 0) << msg_;
  EXPECT_EQ(list(q_.distinct_names, q_.distinct_count), (std::vector<std::string>{"a b", "c"}));
  // ABSOLUTE first: ORDER BY only matches in the second pass.
  ASSERT_EQ(parse("ABSOLUTE ORDER BY title"), 0) << msg_;
  EXPECT_EQ(q_.absolute, 1);
  EXPECT_EQ(list(q_.order_keys, q_.order_count), (std::vector<std::string>{"title"}));
  // A clause met again replaces its list; words after the clauses stay unread.
  ASSERT_EQ(parse("ORDER BY a GROUP BY g ORDER BY b, c trailing words"), 0) << msg_;
  EXPECT_EQ(list(q_.order_keys, q_.order_count), (std::vector<std::string>{"b", "c"}));
  EXPECT_EQ(list(q_.group_names, q_.group_count), (std::vector<std::string>{"g"}));
  // This entry answers whether the text is clauses: 1 for a clause that parses, 0 for a condition.
  // An incomplete "ORDER BY" also gives 0 here, where pars_parse_clauses returns -1.
  EXPECT_EQ(pars_parse_select_clauses(&q_, msg_, "WEIGHT BY t = 2"), 1);
  EXPECT_EQ(pars_parse_select_clauses(&q_, msg_, "title = 'x'"), 0);
  EXPECT_EQ(pars_parse_select_clauses(&q_, msg_, "ORDER BY"), 0);
  // An empty text is no error; there are just no clauses to read.
  EXPECT_EQ(parse(""), 0);
}

// Most texts stop one token further into the grammar than the one before, so each number marks the
// place where the parse gave up. Some places share a number: "ORDER BY" and "ORDER BY a," both
// lack a key and give C84162. In the DISTINCT BY messages the extra digit is the token kind, 4 for
// the number 5 and 2 for the equals sign. The category case lists eleven pairs, a to k, one past
// the limit of 10.
TEST_F(Clauses, SyntaxErrorsCarryTheirSiteAndTheirPlaces) {
  struct Case {
    const char* text;
    const char* message;
  } cases[] = {
      {"ORDER BY", "syntax error at 'order by' (C84162)"},
      {"ORDER BY a,", "syntax error at 'order by' (C84162)"},
      {"ORDER BY 5", "syntax error at 'order by' (C84163)"},
      {"ORDER BY $MATCHFIELD", "syntax error at 'order by' (C84164)"},
      {"ORDER BY $MATCHFIELD x", "syntax error at 'order by' (C84165)"},
      {"ORDER BY $MATCHFIELD(", "syntax error at 'order by' (C84166)"},
      {"ORDER BY $MATCHFIELD(5)", "syntax error at 'order by' (C84167)"},
      {"ORDER BY $MATCHFIELD(a", "syntax error at 'order by' (C84168)"},
      {"ORDER BY $MATCHFIELD(a,", "syntax error at 'order by' (C84169)"},
      {"ORDER BY $MATCHFIELD(a,=)", "syntax error at 'order by' (C84140)"},
      {"ORDER BY $MATCHFIELD(a b)", "syntax error at 'order by' (C84142)"},
      {"ORDER BY $CATEGORYFIELD", "syntax error at 'order by' (C84264)"},
      {"ORDER BY $CATEGORYFIELD x", "syntax error at 'order by' (C84265)"},
      {"ORDER BY $CATEGORYFIELD(", "syntax error at 'order by' (C84266)"},
      {"ORDER BY $CATEGORYFIELD(c(x), t)", "syntax error at 'order by' (C84265)"},
      {"ORDER BY $CATEGORYFIELD(c(1), t", "syntax error at 'order by' (C84268)"},
      {"ORDER BY $CATEGORYFIELD(c(1), 7)", "syntax error at 'order by' (C84240)"},
      {"ORDER BY $CATEGORYFIELD(c(1), t x", "syntax error at 'order by' (C84242)"},
      {"ORDER BY $CATEGORYFIELD(a(1) b(1) c(1) d(1) e(1) f(1) g(1) h(1) i(1) j(1) k(1), t)",
       "category match field count exceeded 10 (C34268)"},
      {"GROUP BY", "syntax error at 'group by' (C84172)"},
      {"GROUP BY a, 7", "syntax error at 'group by' (C84173)"},
      {"WEIGHT BY", "syntax error at 'weight by' (C84182)"},
      {"WEIGHT BY 3", "syntax error at 'weight by' (C84183)"},
      {"WEIGHT BY title", "syntax error at 'weight by' (C84184)"},
      {"WEIGHT BY title 3", "syntax error at 'weight by' (C84185)"},
      {"WEIGHT BY title (3", "syntax error at 'weight by' (C84186)"},
      {"WEIGHT BY title =", "syntax error at 'weight by' (C84187)"},
      {"WEIGHT BY title = x", "syntax error at 'weight by' (C84188)"},
      {"DISTINCT BY", "syntax error at 'distinct by' (C84102)"},
      {"DISTINCT BY 5", "syntax error at 'distinct by' 4 (C84103)"},
      {"DISTINCT BY a, =", "syntax error at 'distinct by' 2 (C84103)"},
  };
  for (const Case& c : cases) {
    // Names the text in every failure below, as the checks themselves show only messages and
    // counts.
    SCOPED_TRACE(c.text);
    EXPECT_EQ(parse(c.text), -1);
    auto [text, marks] = split_marks();
    EXPECT_EQ(text, c.message);
    // The clause parser, the clause loop and the entry at least.
    EXPECT_GE(marks, 3) << msg_;
  }
}

TEST_F(Clauses, ListsAndTextsAreBounded) {
  std::string keys = "ORDER BY k0";
  // k0 stands already, so counting from 1 to PARS_MAX_LIST - 1 gives exactly PARS_MAX_LIST keys,
  // the largest list that fits.
  for (int i = 1; i < PARS_MAX_LIST; i++) keys += ", k" + std::to_string(i);
  ASSERT_EQ(parse(keys.c_str()), 0) << msg_;
  EXPECT_EQ(q_.order_count, PARS_MAX_LIST);
  for (const char* clause : {"ORDER BY", "GROUP BY", "DISTINCT BY"}) {
    std::string t = std::string(clause) + " k0";
    // The <= adds one entry more than the loop above, which is the first size that must fail.
    for (int i = 1; i <= PARS_MAX_LIST; i++) t += ", k" + std::to_string(i);
    EXPECT_EQ(parse(t.c_str()), -1) << clause;
    EXPECT_NE(strstr(msg_, "too many entries in"), nullptr) << msg_;
  }
  std::string w = "WEIGHT BY k0 = 1";
  // WEIGHT BY needs a value for each name, so it cannot share the loop above.
  for (int i = 1; i <= PARS_MAX_LIST; i++) w += ", k" + std::to_string(i) + " = 1";
  EXPECT_EQ(parse(w.c_str()), -1);
  std::string huge = "ORDER BY " + std::string(PARS_MAX_TEXT, 'a');
  EXPECT_EQ(parse(huge.c_str()), -1);
  // "ORDER BY " is 9 bytes and the name PARS_MAX_TEXT, 65536, which makes 65545. The limit holds
  // for the whole clause text, not for a single name.
  EXPECT_EQ(split_marks().first, "clause text too long (65545 bytes, at most 65536).");
}

TEST_F(Clauses, DeepNestingFailsWithoutRecursion) {
  std::string nested = "ORDER BY $MATCHFIELD" + std::string(10000, '(') + "a" + std::string(10000, ')');
  EXPECT_EQ(parse(nested.c_str()), -1);
  // The second parenthesis stands where a field name is due, so the parse ends there with the same
  // number as $MATCHFIELD(5), however many more follow.
  EXPECT_EQ(split_marks().first, "syntax error at 'order by' (C84167)");
  std::string cat = "ORDER BY $CATEGORYFIELD" + std::string(10000, '(');
  EXPECT_EQ(parse(cat.c_str()), -1);
  // The recognizer has to walk through all the parentheses as well. This text holds no WEIGHT BY,
  // so the answer is 0; the one below does, and its a=1 is still found between them.
  EXPECT_EQ(ts2misc_is_weight_clause_text(nested.c_str()), 0);
  std::string w = "WEIGHT BY " + std::string(10000, '(') + "a=1" + std::string(10000, ')');
  EXPECT_EQ(ts2misc_is_weight_clause_text(w.c_str()), 1);
}

// The words WEIGHT BY alone are not enough: without a name and its value the answer is 0. Other
// clauses may stand before or after, and blanks around the equals sign do not matter.
TEST(WeightClauseText, Recognizer) {
  struct Case {
    const char* text;
    int want;
  } cases[] = {
      {"WEIGHT BY title=3", 1},
      {"ORDER BY date DESC WEIGHT BY title = 2", 1},
      {"ORDER BY date", 0},
      {"title = 'x'", 0},
      {"WEIGHT BY title =3, body= 1", 1},
      {"WEIGHT BY title = 3 ABSOLUTE ORDER BY d", 1},
      {"ORDER BY $MATCHFIELD(a, b) DESC, x WEIGHT BY a=1", 1},
      {"ORDER BY $MATCHFIELD(a, b) ABSOLUTE WEIGHT BY a=1", 1},
      {"GROUP BY g, h DESC WEIGHT BY a = 1", 1},
      {"ABSOLUTE WEIGHT BY a=1", 1},
      {"WEIGHT BY a = 1 ORDER BY d", 1},  // ends in state 4 with the flag set
      {"WEIGHT BY", 0},
      {"WEIGHT BY a", 0},
      {"NO ORDER ABSOLUTE", 0},
      {"GROUP BY g", 0},
      {"", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(ts2misc_is_weight_clause_text(c.text), c.want) << c.text;
}

TEST(StatementWords, MatchFieldListIsOneWord) {
  // Blanks, the semicolon and other parentheses only separate words, while a comma is a word of
  // its own. The list after $MATCHFIELD keeps its inner blank, unlike the key that the clause
  // parser builds.
  const char* c = "  ORDER BY $MATCHFIELD(a, b) DESC,x;y(z)";
  std::vector<std::string> words;
  char w[64];
  while (ts2misc_next_word(&c, w) > 0) words.push_back(w);
  EXPECT_EQ(words, (std::vector<std::string>{"ORDER", "BY", "$MATCHFIELD(a, b)", "DESC", ",", "x", "y", "z"}));
}

// Counts each entry into synonyms, failing ones included, since it goes up before the request is
// looked at.
int g_calls = 0;
int synonyms(char*, void* result, void* request) {
  g_calls++;
  static char a[] = "car", b[] = "auto";
  // Static, because the result only points at these texts and the caller reads them after the
  // function has returned.
  static char* list[] = {a, b};
  T_SYNONYM_RESULT* r = (T_SYNONYM_RESULT*)result;
  T_SYNONYM_REQUEST* q = (T_SYNONYM_REQUEST*)request;
  // Leaves before the result is written, so after a failure sr still holds what the previous call
  // put there.
  if (strcmp(q->text, "fail") == 0) return -5;
  r->count = 2;
  r->texts = list;
  return 0;
}
int categories(char* msg, void* result, void*) {
  T_CATEGORY_RESULT* r = (T_CATEGORY_RESULT*)result;
  r->count = 0;
  // The value of sy_msg becomes the result of the daemon function, and the test expects it to
  // reach the caller as -1 with the message in place.
  return sy_msg(msg, "category lookup failed.");
}

// The order matters, because the registry outlives a single call: the first two calls must come
// before any registration, and both functions are forgotten again towards the end.
TEST(DaemonFunctions, RegisterCallReplaceAndRefuse) {
  char msg[SY_MSG_SIZE] = "";
  T_SYNONYM_RESULT sr;
  T_SYNONYM_REQUEST sq = {0, "vehicle", 0, nullptr, 0};
  T_CATEGORY_RESULT cr;
  T_CATEGORY_REQUEST cq = {1, "news", nullptr, DAEMON_CATEGORY_KEY_SIZE};
  EXPECT_EQ(ts2_daemon_synonym_call(msg, &sr, &sq), -1);
  EXPECT_STREQ(msg, "daemon module function not registered (C841523)");
  EXPECT_EQ(ts2_daemon_category_call(msg, &cr, &cq), -1);
  EXPECT_STREQ(msg, "daemon module function not registered (C841524)");
  char name[] = "MOD_XYZ::Fn";
  EXPECT_EQ(ts2_register_daemon_module_func(msg, name, nullptr, synonyms), -1);
  EXPECT_STREQ(msg, "unsupported daemon function 'MOD_XYZ::Fn' (C841522)");
  char syn[] = "MOD_SYN::GetSynonymList", cat[] = "MOD_CTR::GetCategoryHypernym";
  ASSERT_EQ(ts2_register_daemon_module_func(msg, syn, nullptr, synonyms), 0);
  ASSERT_EQ(ts2_register_daemon_module_func(msg, cat, nullptr, categories), 0);
  ASSERT_EQ(ts2_daemon_synonym_call(msg, &sr, &sq), 0);
  ASSERT_EQ(sr.count, 2);
  EXPECT_STREQ(sr.texts[1], "auto");
  sq.text = "fail";
  EXPECT_EQ(ts2_daemon_synonym_call(msg, &sr, &sq), -5);  // handed back unchanged
  EXPECT_EQ(ts2_daemon_category_call(msg, &cr, &cq), -1);
  EXPECT_STREQ(msg, "category lookup failed.");
  // A later registration replaces the earlier one; null forgets it.
  ASSERT_EQ(ts2_register_daemon_module_func(msg, syn, nullptr, nullptr), 0);
  EXPECT_EQ(ts2_daemon_synonym_call(msg, &sr, &sq), -1);
  ASSERT_EQ(ts2_register_daemon_module_func(msg, cat, nullptr, nullptr), 0);
  // Without a message buffer the registration is refused, although name and function are the ones
  // accepted above.
  EXPECT_EQ(ts2_register_daemon_module_func(nullptr, syn, nullptr, synonyms), -1);
  // The successful call and the "fail" call. Calls made before the registration or after it was
  // forgotten must not reach synonyms.
  EXPECT_EQ(g_calls, 2);
}

}  // namespace
