// Select conditions: the wildcard forms and their failures, ranges that
// tighten, the field or index a condition is fixed to, refused inputs.
#include "src-ts2/ts2-misc-selcond.h"

#include <gtest/gtest.h>
#include <string.h>

#include <functional>
#include <string>
#include <vector>

#include "src-ts/ts-kcond.h"
#include "src-ts2/ts2-misc-qtext.h"
#include "tests/src-ts2/ts-tsort_model_table.h"

namespace {

// Each check runs on a condition of its own, over one model table built once for the whole suite.
// With opens a session through CallHandle, initialises the condition, hands it to the test's
// operation and frees it before returning. Whatever a test wants to compare must therefore be
// copied out inside the operation, which is what Shape and Bounds are for. The operation's return
// value and the message from ModelTable::msg() are examined afterwards. Most tests walk a table of
// cases, so a new rule usually needs only a new entry.
class SelCond : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ModelTable::Build(20); }
  static void TearDownTestSuite() { ModelTable::Destroy(); }

  // op(condition) on a fresh condition over the model table.
  template <class Op>
  static int With(Op op) {
    // The operation's result comes back through CallHandle unchanged; the tests rely on this to
    // tell 0, -1, -2 and -3 apart.
    return ModelTable::CallHandle([&](int session, C_TABLE_HANDLE* h) {
      C_SELECT_CONDITION c;
      // The add calls take no message argument, so the session's buffer is bound to the condition
      // here.
      selcond_init(&c, session_message_buffer(session), h);
      int r = op(&c);
      selcond_free(&c);
      return r;
    });
  }
};

struct Shape {
  int kind;
  std::string first, second;
  int leading, trailing;
};

Shape shape_of(const C_SELECT_CONDITION* c) {
  return {selcond_kind(c), selcond_first(c), selcond_second(c), selcond_leading(c), selcond_trailing(c)};
}
bool operator==(const Shape& a, const Shape& b) {
  return a.kind == b.kind && a.first == b.first && a.second == b.second && a.leading == b.leading &&
         a.trailing == b.trailing;
}
// gtest prints a mismatch through this operator; without it a failure would show only raw bytes.
std::ostream& operator<<(std::ostream& o, const Shape& s) {
  return o << "{" << s.kind << " '" << s.first << "' '" << s.second << "' " << s.leading << " " << s.trailing << "}";
}

TEST_F(SelCond, WildcardValuesBecomeKeyConditionShapes) {
  struct Case {
    const char* value;
    // With 0, double quotes enclose a literal value and are removed. With SELCOND_METHOD_SELECT
    // they are ordinary characters, and a `*` between them still splits the value.
    int method;
    int three_byte;
    Shape want;
  };
  const Case cases[] = {
      {"abc", 0, 0, {FIND_EXACT, "abc", "", 0, 0}},
      {"*", 0, 0, {FIND_ALL, "", "", -1, 0}},
      {"abc*", 0, 0, {FIND_R_TRUNC, "abc", "", -1, 0}},
      {"*abc", 0, 0, {FIND_L_TRUNC, "abc", "", -1, 0}},
      {"*abc*", 0, 0, {FIND_LR_TRUNC, "abc", "", -1, -1}},
      {"ab*cd", 0, 0, {FIND_M_TRUNC, "ab", "cd", -1, 0}},
      {"???", 0, 0, {FIND_R_TRUNC, "", "", 3, 0}},
      {"??", 0, 0, {FIND_R_TRUNC, "", "", 2, 0}},
      {"abc??", 0, 0, {FIND_R_TRUNC, "abc", "", 2, 0}},
      {"??abc", 0, 0, {FIND_L_TRUNC, "abc", "", 2, 0}},
      {"??abc???", 0, 0, {FIND_LR_TRUNC, "abc", "", 2, 3}},
      {"ab??cd", 0, 0, {FIND_M_TRUNC, "ab", "cd", 2, 0}},
      // What follows the third segment is not examined.
      {"a*b?", 0, 0, {FIND_M_TRUNC, "a", "b", -1, 0}},
      {"a\\*b\\?", 0, 0, {FIND_EXACT, "a*b?", "", 0, 0}},
      {"\"a*b\"", 0, 0, {FIND_EXACT, "a*b", "", 0, 0}},
      {"\"a*b\"", SELCOND_METHOD_SELECT, 0, {FIND_M_TRUNC, "\"a", "b\"", -1, 0}},
      // A character's second (or third) byte is never a wildcard.
      {"\x84" "a*b", 0, 0, {FIND_M_TRUNC, "\x84" "a", "b", -1, 0}},
      {"\xB0\xA1*", 0, 0, {FIND_R_TRUNC, "\xB0\xA1", "", -1, 0}},
      // UTF-8 steps by each character's own length: a four-byte character
      // taken as three swallowed the wildcard after it («😀*» became an
      // exact value); a byte that leads no sequence is one byte.
      {"\xEA\xB0\x80*b", 0, 1, {FIND_M_TRUNC, "\xEA\xB0\x80", "b", -1, 0}},
      {"\xF0\x9F\x98\x80*", 0, 1, {FIND_R_TRUNC, "\xF0\x9F\x98\x80", "", -1, 0}},
      {"*\xF0\x9F\x98\x80", 0, 1, {FIND_L_TRUNC, "\xF0\x9F\x98\x80", "", -1, 0}},
      {"a\xF0\x9F\x98\x80?", 0, 1, {FIND_R_TRUNC, "a\xF0\x9F\x98\x80", "", 1, 0}},
      {"\xC3\xA9*\xF0\x9F\x98\x80", 0, 1, {FIND_M_TRUNC, "\xC3\xA9", "\xF0\x9F\x98\x80", -1, 0}},
      {"\xF0\x9F*", 0, 1, {FIND_R_TRUNC, "\xF0\x9F", "", -1, 0}},
      {"\x84" "a*b", 0, 1, {FIND_M_TRUNC, "\x84" "a", "b", -1, 0}},
  };
  for (const Case& k : cases) {
    Shape got;
    ASSERT_EQ(With([&](C_SELECT_CONDITION* c) {
                // Must be set before the add, because the value is split into characters during
                // that call.
                c->three_byte = k.three_byte;
                int r = selcond_add_by_field(c, MF_STRING, QOP_LIKE, k.value, k.method);
                got = shape_of(c);
                return r;
              }),
              0)
        << k.value << ": " << ModelTable::msg();
    // A wrong shape lets the remaining cases run, whereas a refused value ends the test above,
    // since its shape would mean nothing.
    EXPECT_EQ(got, k.want) << k.value;
  }
}

TEST_F(SelCond, MalformedWildcardsFailWithTheirMessages) {
  const std::pair<const char*, const char*> cases[] = {
      {"a**", "illegal truncation expression (**) (C02355)"},
      {"a*?", "illegal truncation expression (*?) (C02356)"},
      {"a?*", "illegal truncation expression (?*) (C02357)"},
      {"*ab?", "invalid truncation expression (C418913)"},
      {"??ab*", "invalid truncation expression (C418915)"},
      {"\"\"", "value not found between double quotation mark (C61234)"},
      {"\"abc", "closing '\"' missing (C61223)"},
  };
  for (const auto& entry : cases) {
    // clang 14 lets no lambda capture a structured binding (a rule of
    // C++20 it lacks); named copies build with both compilers.
    const char* value = entry.first;
    const char* message = entry.second;
    Shape got;
    EXPECT_EQ(With([&](C_SELECT_CONDITION* c) {
                // A valid value goes in first so that there is something for the failing call to
                // damage.
                selcond_add_by_field(c, MF_STRING, QOP_EQ, "kept", 0);
                // The same field is used again, so the refusal comes from the value and not from
                // the one-field rule. These cases go through QOP_EQ, which shows that it parses
                // wildcards just as QOP_LIKE does.
                int r = selcond_add_by_field(c, MF_STRING, QOP_EQ, value, 0);
                got = shape_of(c);
                return r;
              }),
              -1)
        << value;
    EXPECT_STREQ(ModelTable::msg(), message) << value;
    // The failure keeps what the earlier addition stored.
    EXPECT_EQ(got, (Shape{FIND_EXACT, "kept", "", 0, 0})) << value;
  }
}

// The range a condition has collected. A side without a bound is an empty text with kind 0, and a
// condition holding only a range reports FIND_ALL as its kind.
struct Bounds {
  std::string lower;
  int lower_kind;
  std::string upper;
  int upper_kind;
  int kind;
};
bool operator==(const Bounds& a, const Bounds& b) {
  return a.lower == b.lower && a.lower_kind == b.lower_kind && a.upper == b.upper && a.upper_kind == b.upper_kind &&
         a.kind == b.kind;
}
std::ostream& operator<<(std::ostream& o, const Bounds& b) {
  return o << "{'" << b.lower << "' " << b.lower_kind << " '" << b.upper << "' " << b.upper_kind << " kind "
           << b.kind << "}";
}

TEST_F(SelCond, RangesTightenAndTheExclusiveBoundWinsAtEqualValues) {
  struct Step {
    int op;
    const char* value;
  };
  struct Case {
    int field;
    // Applied in order to one condition; want describes the state after the last step.
    std::vector<Step> steps;
    Bounds want;
  };
  const int kIn = KCOND_BOUND_INCLUSIVE, kEx = KCOND_BOUND_EXCLUSIVE;
  // In the MF_I32 case the upper bound goes from 10 to 9 and the lower from 2 to 10. Compared as
  // texts, "10" sorts before "9" and "2", so the bounds would have stayed at 10 and 2. The result,
  // above 10 and below 9, can match no number, yet the additions succeed: contradictory bounds are
  // stored, not refused.
  const Case cases[] = {
      {MF_STRING, {{QOP_LT, "m"}, {QOP_LT, "k"}}, {"", 0, "k", kEx, FIND_ALL}},
      {MF_STRING, {{QOP_LT, "k"}, {QOP_LE, "k"}}, {"", 0, "k", kEx, FIND_ALL}},
      {MF_STRING, {{QOP_LE, "k"}, {QOP_LT, "k"}}, {"", 0, "k", kEx, FIND_ALL}},
      {MF_STRING, {{QOP_LE, "k"}, {QOP_LE, "m"}}, {"", 0, "k", kIn, FIND_ALL}},
      {MF_STRING, {{QOP_GT, "b"}, {QOP_GE, "c"}, {QOP_GE, "a"}}, {"c", kIn, "", 0, FIND_ALL}},
      {MF_STRING, {{QOP_GE, "c"}, {QOP_GT, "c"}}, {"c", kEx, "", 0, FIND_ALL}},
      // Numbers compare by value, not as texts.
      {MF_I32, {{QOP_LT, "10"}, {QOP_LT, "9"}, {QOP_GT, "2"}, {QOP_GT, "10"}}, {"10", kEx, "9", kEx, FIND_ALL}},
      {MF_DATE, {{QOP_GE, "20000101"}, {QOP_LE, "20101231"}}, {"20000101", kIn, "20101231", kIn, FIND_ALL}},
      // A range after a pattern keeps only the range; an empty value adds
      // nothing.
      {MF_STRING, {{QOP_LIKE, "ab*"}, {QOP_GT, "a"}, {QOP_LT, ""}}, {"a", kEx, "", 0, FIND_ALL}},
  };
  for (size_t i = 0; i < sizeof cases / sizeof cases[0]; i++) {
    const Case& k = cases[i];
    Bounds got;
    ASSERT_EQ(With([&](C_SELECT_CONDITION* c) {
                for (const Step& s : k.steps) {
                  int r = selcond_add_by_field(c, k.field, s.op, s.value, 0);
                  // The bounds are still unset on this path; the ASSERT on the result leaves the
                  // test before they are read.
                  if (r < 0) return r;
                }
                got = {selcond_lower(c), selcond_lower_kind(c), selcond_upper(c), selcond_upper_kind(c),
                       selcond_kind(c)};
                return 0;
              }),
              0)
        << "case " << i << ": " << ModelTable::msg();
    EXPECT_EQ(got, k.want) << "case " << i;
  }
}

TEST_F(SelCond, AConditionIsFixedToOneFieldOrIndex) {
  struct Case {
    const char* name;
    // Returns the result of its last call only; earlier calls just prepare the condition.
    std::function<int(C_SELECT_CONDITION*)> op;
    const char* message;
  };
  const Case cases[] = {
      {"another field",
       [](C_SELECT_CONDITION* c) {
         selcond_add_by_field(c, MF_I8, QOP_EQ, "1", 0);
         return selcond_add_by_field(c, MF_I16, QOP_EQ, "1", 0);
       },
       "different field not allowed (C8312)"},
      {"another index",
       [](C_SELECT_CONDITION* c) {
         // The second name is a prefix of the first, so a comparison that stopped at the shorter
         // name would wrongly accept it.
         selcond_add_by_index(c, "sx", QOP_EQ, "a", 0);
         return selcond_add_by_index(c, "s", QOP_EQ, "a", 0);
       },
       "different index name not allowed (C8313)"},
      {"unknown index", [](C_SELECT_CONDITION* c) { return selcond_add_by_index(c, "nosuch", QOP_EQ, "a", 0); },
       "unknown index name 'nosuch'."},
      {"field out of range", [](C_SELECT_CONDITION* c) { return selcond_add_by_field(c, 99, QOP_EQ, "a", 0); },
       "field number 99 out of range."},
      {"not like is no key condition",
       [](C_SELECT_CONDITION* c) { return selcond_add_by_field(c, MF_STRING, QOP_NOT_LIKE, "a", 0); },
       "unknown field operator 7 (C8310)"},
      {"value longer than any key",
       [](C_SELECT_CONDITION* c) {
         // 32 bytes over the limit of 3968, and given as a range bound, not as a pattern.
         std::string v(4000, 'a');
         return selcond_add_by_field(c, MF_STRING, QOP_GE, v.c_str(), 0);
       },
       "value too long (4000 bytes, at most 3968)."},
      {"index name no index can have",
       [](C_SELECT_CONDITION* c) {
         // The length is checked before the lookup; otherwise this name would be reported as
         // unknown.
         std::string n(40, 'x');
         return selcond_add_by_index(c, n.c_str(), QOP_EQ, "a", 0);
       },
       "index name too long (40 bytes, at most 31)."},
      {"no table by field",
       [](C_SELECT_CONDITION* c) {
         // The handle is removed after initialisation. With still frees the condition afterwards,
         // so selcond_free has to cope with a null table.
         c->table = nullptr;
         return selcond_add_by_field(c, 1, QOP_EQ, "a", 0);
       },
       "internal error, table not set (C39235)"},
      {"no table by index",
       [](C_SELECT_CONDITION* c) {
         // The code in the message differs from the one for fields, which tells the two entry
         // points apart.
         c->table = nullptr;
         return selcond_add_by_index(c, "sx", QOP_EQ, "a", 0);
       },
       "internal error, table not set (C39236)"},
  };
  for (const Case& k : cases) {
    EXPECT_EQ(With(k.op), -1) << k.name;
    EXPECT_STREQ(ModelTable::msg(), k.message) << k.name;
  }
  // By index: the index's type compares the bounds; the name is the
  // condition's own copy. After a reset another field may be named.
  EXPECT_EQ(With([](C_SELECT_CONDITION* c) {
              std::string name = "sx";
              if (selcond_add_by_index(c, name.c_str(), QOP_GE, "b", 0) < 0) return -1;
              // Overwrites the caller's string. Had the condition kept the pointer, its index name
              // would no longer read sx.
              name = "zz";
              if (strcmp(c->index_name, "sx") != 0 || c->type.flags != (FT_STRING | FT_NULL)) return -2;
              // Without the reset, the addition by field below would meet a condition already
              // fixed to an index.
              selcond_reset(c);
              if (selcond_field_no(c) != -1 || c->index_name != nullptr || selcond_kind(c) != FIND_EXACT) return -3;
              return selcond_add_by_field(c, MF_I8, QOP_EQ, "1", 0);
            }),
            0)
      << ModelTable::msg();
}

}  // namespace
