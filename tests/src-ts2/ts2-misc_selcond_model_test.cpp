// Every select operator on every field type of the 10,000-record model
// table: the condition is parsed from its text, added by the field's name
// and run through the record filter, and its records are compared with a
// scan of the model; wildcard values on the text fields likewise.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "src-ts/ts-kcond.h"
#include "src-ts2/ts-tsort-filter.h"
#include "src-ts2/ts2-misc-qtext.h"
#include "src-ts2/ts2-misc-selcond.h"
#include "tests/src-ts2/ts-tsort_model_check.h"
#include "tests/src-ts2/ts-tsort_model_table.h"

namespace {

class SelCondModel : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ModelTable::Build(); }
  static void TearDownTestSuite() { ModelTable::Destroy(); }
};

// A glob of "*" (any bytes) and "?" (one byte): the model of = and like.
bool glob(const char* p, const char* s) {
  if (*p == 0) return *s == 0;
  if (*p == '*') return glob(p + 1, s) || (*s != 0 && glob(p, s + 1));
  if (*s == 0) return false;
  return (*p == '?' || *p == *s) && glob(p + 1, s + 1);
}

bool model_operator(int field, int op, const std::string& v, const std::string& value) {
  switch (op) {
    case QOP_EQ:
    case QOP_LIKE:
      return model_is_number(field) ? model_compare(field, v, value) == 0 : glob(value.c_str(), v.c_str());
    case QOP_NOT_LIKE: return !glob(value.c_str(), v.c_str());
    case QOP_LT: return model_compare(field, v, value) < 0;
    case QOP_GT: return model_compare(field, v, value) > 0;
    case QOP_LE: return model_compare(field, v, value) <= 0;
    case QOP_GE: return model_compare(field, v, value) >= 0;
  }
  return false;
}

// The condition text parsed, added by the field's name and run through the
// record filter over every record; NOT LIKE runs as LIKE with the result
// negated, as the search driver runs it.
std::vector<int32_t> select_by_text(const std::string& text, int* r) {
  std::vector<int32_t> ids = ModelTable::all_ids(), out(ids.size());
  int written = 0, consumed = 0;
  *r = ModelTable::CallHandle([&](int session, C_TABLE_HANDLE* h) {
    char* msg = session_message_buffer(session);
    std::string t = text;
    char *index = nullptr, *value = nullptr;
    int op = 0;
    if (ts2misc_parse_field_condition(msg, &index, &op, &value, t.data()) < 0) return -1;
    int field = schema_find_field(msg, ftbl_schema(h->table), index);
    if (field < 0) return -1;
    int negate = op == QOP_NOT_LIKE;
    C_SELECT_CONDITION c;
    selcond_init(&c, msg, h);
    int rr = selcond_add_by_field(&c, field, negate ? QOP_LIKE : op, value, 0);
    if (rr == 0) {
      int kind = selcond_kind(&c), lk = selcond_lower_kind(&c), uk = selcond_upper_kind(&c);
      int c1 = selcond_leading(&c), c2 = selcond_trailing(&c);
      const char *lower = selcond_lower(&c), *first = selcond_first(&c), *second = selcond_second(&c),
                 *upper = selcond_upper(&c);
      rr = tsort_filter_record_by_field_value(session, h->table, ids.data(), (int)ids.size(), out.data(),
                                              (int)out.size(), &written, &consumed, 1, &field, &kind, &lower, &lk,
                                              &first, &second, &c1, &c2, &uk, &upper, &negate);
    }
    selcond_free(&c);
    return rr;
  });
  out.resize(*r == 0 ? written : 0);
  return out;
}

TEST_F(SelCondModel, EveryOperatorOnEveryFieldTypeSelectsWhatAScanOfTheModelSelects) {
  static const char* const kOps[] = {"", "=", "<", ">", "<=", ">=", "like", "not like"};
  struct Probe {
    int field;
    std::string value;
  };
  std::vector<Probe> probes;
  for (int field = 0; field < MF_COUNT; field++) {
    std::string v = ModelTable::value(17, field);
    if (v.empty()) v = ModelTable::value(18, field);
    probes.push_back({field, v});
  }
  for (int op = QOP_EQ; op <= QOP_NOT_LIKE; op++) {
    for (const Probe& p : probes) {
      std::string text = std::string(model_fields()[p.field].name) + " " + kOps[op] + " '" + p.value + "'";
      int r = 0;
      std::vector<int32_t> got = select_by_text(text, &r);
      ASSERT_EQ(r, 0) << text << ": " << ModelTable::msg();
      std::vector<int32_t> want;
      for (int i = 0; i < ModelTable::records(); i++)
        if (model_operator(p.field, op, ModelTable::value(i, p.field), p.value)) want.push_back(i);
      EXPECT_EQ(got, want) << text;
      EXPECT_FALSE(want.empty()) << text << " selects nothing";
    }
  }
  // Wildcard values of every key-condition kind, on the two text fields in
  // turn, with like; not like on a few of them.
  struct Pattern {
    int field;
    int op;
    const char* value;
  };
  const Pattern patterns[] = {
      {MF_STRING, QOP_LIKE, "ab*"},          {MF_TEXT, QOP_LIKE, "*a"},     {MF_STRING, QOP_LIKE, "*b*"},
      {MF_TEXT, QOP_LIKE, "a*c"},            {MF_STRING, QOP_LIKE, "a?"},   {MF_TEXT, QOP_LIKE, "??"},
      {MF_STRING, QOP_LIKE, "?a??"},         {MF_TEXT, QOP_LIKE, "a??c"},   {MF_STRING, QOP_LIKE, "\xB0\xA1*"},
      {MF_TEXT, QOP_EQ, "*" "\xB0\xA1" "a*"}, {MF_STRING, QOP_LIKE, "*"}, {MF_TEXT, QOP_NOT_LIKE, "b*"},
      {MF_STRING, QOP_NOT_LIKE, "*c"},       {MF_TEXT, QOP_NOT_LIKE, "*a*"},
  };
  for (const Pattern& p : patterns) {
    std::string text = std::string(model_fields()[p.field].name) + " " + kOps[p.op] + " '" + p.value + "'";
    int r = 0;
    std::vector<int32_t> got = select_by_text(text, &r);
    ASSERT_EQ(r, 0) << text << ": " << ModelTable::msg();
    std::vector<int32_t> want;
    for (int i = 0; i < ModelTable::records(); i++)
      if (model_operator(p.field, p.op, ModelTable::value(i, p.field), p.value)) want.push_back(i);
    EXPECT_EQ(got, want) << text;
    EXPECT_FALSE(want.empty()) << text << " selects nothing";
  }
}

}  // namespace
