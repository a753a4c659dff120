// The record filter over the model table: several conditions with bounds,
// patterns and negation against a scan of the model; the target capacity
// and resuming where the walk stopped; values that are no valid value of
// the field's type fail instead of keeping every record; a record that
// cannot be loaded; the time-out; the schema forwarders.
#include "src-ts2/ts-tsort-filter.h"

#include <gtest/gtest.h>
#include <time.h>

#include <random>
#include <string>
#include <vector>

#include "src-ts/ts-conf.h"
#include "src-ts/ts-kcond.h"
#include "tests/src-ts2/ts-tsort_model_check.h"
#include "tests/src-ts2/ts-tsort_model_table.h"

namespace {

// Every test runs against one table shared by the whole suite and compares the filter's answer
// with model_scan over the same conditions. The helpers only turn ModelCond values into the
// filter's long argument lists. A test that changed the table's records would change what later
// tests see.
class Filter : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ModelTable::Build(); }
  static void TearDownTestSuite() { ModelTable::Destroy(); }
  // The configuration outlives a test, so a time-out set by one test would cut the walks of the
  // next. The reset stands here because TearDown also runs after a failed ASSERT.
  void TearDown() override { ts_conf()->retrieval_time_out = 0; }

  // The several-condition form over ids; r is its result.
  static std::vector<int32_t> run(const std::vector<ModelCond>& conds, const std::vector<int32_t>& ids,
                                  int capacity, int* r, int* consumed) {
    // The filter takes its conditions as parallel arrays: entry i of each array belongs to
    // condition i, so every loop pass must push to all of them. The char pointers point into the
    // strings of conds, which must stay alive and unchanged until the call returns.
    std::vector<int> fields, kinds, lower_kinds, upper_kinds, c1, c2, negate;
    std::vector<const char*> lowers, keys, keys2, uppers;
    for (const ModelCond& c : conds) {
      fields.push_back(c.field);
      kinds.push_back(c.kind);
      lowers.push_back(c.lower.c_str());
      lower_kinds.push_back(c.lower_kind);
      keys.push_back(c.key.c_str());
      keys2.push_back(c.key2.c_str());
      c1.push_back(c.count1);
      c2.push_back(c.count2);
      upper_kinds.push_back(c.upper_kind);
      uppers.push_back(c.upper.c_str());
      negate.push_back(c.negate);
    }
    // Sized by the number of ids, not by capacity, so a caller may pass a capacity larger than the
    // input, such as 10 for four ids. This relies on each examined id being written at most once.
    std::vector<int32_t> target(ids.size() + 1, -1);
    // No count can be -7, so a test can tell an output the filter left alone from one it set to 0.
    int written = -7;
    *consumed = -7;
    *r = ModelTable::Call([&](int session, C_STORAGE_FILE* table) {
      return tsort_filter_record_by_field_value(session, table, ids.data(), (int)ids.size(), target.data(), capacity,
                                                &written, consumed, (int)conds.size(), fields.data(), kinds.data(),
                                                lowers.data(), lower_kinds.data(), keys.data(), keys2.data(),
                                                c1.data(), c2.data(), upper_kinds.data(), uppers.data(),
                                                negate.data());
    });
    // A count still at -7 gives an empty result instead of a huge resize.
    target.resize(written < 0 ? 0 : written);
    return target;
  }
  // Runs over the whole table. The capacity equals the number of ids, so a full target cannot stop
  // the walk early and consumed must cover every id.
  static std::vector<int32_t> run(const std::vector<ModelCond>& conds) {
    int r = 0, consumed = 0;
    std::vector<int32_t> ids = ModelTable::all_ids();
    std::vector<int32_t> out = run(conds, ids, (int)ids.size(), &r, &consumed);
    EXPECT_EQ(r, 0) << ModelTable::msg();
    EXPECT_EQ(consumed, (int)ids.size());
    return out;
  }
  // The one-condition form over every record.
  static int run_one(const ModelCond& c, time_t started, std::vector<int32_t>* out) {
    std::vector<int32_t> ids = ModelTable::all_ids();
    out->assign(ids.size(), -1);
    int written = -7;
    int r = ModelTable::Call([&](int session, C_STORAGE_FILE* table) {
      // This form has no parameter for negation: c.negate is dropped, so its result can be
      // compared with model_scan only for conditions whose negate is 0. started is the time the
      // search began, from which the time-out is measured.
      return tsort_filter_record_by_key_condition_since(session, table, started, ids.data(), (int)ids.size(),
                                                        out->data(), &written, c.field, c.kind, c.lower.c_str(),
                                                        c.lower_kind, c.key.c_str(), c.key2.c_str(), c.count1,
                                                        c.count2, c.upper_kind, c.upper.c_str());
    });
    out->resize(written < 0 ? 0 : written);
    return r;
  }
};

constexpr int kNone = KCOND_BOUND_NONE, kIn = KCOND_BOUND_INCLUSIVE, kEx = KCOND_BOUND_EXCLUSIVE;

ModelCond exact(int field, const std::string& key, int negate = 0) {
  return {field, FIND_EXACT, "", kNone, key, "", 0, 0, kNone, "", negate};
}
// The bounds alone do the selecting here; key and key2 stay empty. An open side is written as an
// empty string with kNone.
ModelCond range(int field, const std::string& lower, int lk, const std::string& upper, int uk, int negate = 0) {
  return {field, FIND_ALL, lower, lk, "", "", -1, -1, uk, upper, negate};
}
ModelCond pattern(int field, int kind, const std::string& a, const std::string& b, int c1, int c2) {
  return {field, kind, "", kNone, a, b, c1, c2, kNone, "", 0};
}

TEST_F(Filter, ConditionsKeepWhatAScanOfTheModelKeeps) {
  const std::string ga = "\xB0\xA1";
  const std::vector<std::vector<ModelCond>> cases = {
      {exact(MF_I32, "15")},
      {exact(MF_I32, "15", 1)},
      {exact(MF_I64, ModelTable::value(9, MF_I64))},
      {exact(MF_DATE, ModelTable::value(3, MF_DATE))},
      {exact(MF_TIME, ModelTable::value(4, MF_TIME), 1)},
      {exact(MF_STRING, "ab")},
      {pattern(MF_STRING, FIND_R_TRUNC, "ab", "", -1, 0)},
      {pattern(MF_STRING, FIND_R_TRUNC, "", "", 3, 0)},
      {pattern(MF_STRING, FIND_L_TRUNC, "c" + ga, "", -1, 0)},
      {pattern(MF_STRING, FIND_L_TRUNC, "ca", "", 1, 0)},
      {pattern(MF_TEXT, FIND_LR_TRUNC, ga + "b", "", -1, -1)},
      {pattern(MF_TEXT, FIND_LR_TRUNC, "bc", "", 2, 3)},
      {pattern(MF_TEXT, FIND_M_TRUNC, "a", "c", -1, 0)},
      {pattern(MF_TEXT, FIND_M_TRUNC, "a", ga, 2, 0)},
      {range(MF_I16, "100", kIn, "200", kEx)},
      {range(MF_I64, "18000000000000000000", kIn, "", kNone)},
      {range(MF_DATE_LONG, "", kNone, "20000101", kIn, 1)},
      {range(MF_TIME, "20000101000000", kEx, "20990101000000", kEx)},
      {range(MF_STRING, "b", kIn, "c", kEx)},
      // Several conditions: every one must hold, negated ones must not.
      {range(MF_I8, "10", kIn, "200", kIn), exact(MF_STRING, "a", 1), range(MF_DATE, "19500101", kEx, "", kNone)},
      {pattern(MF_TEXT, FIND_R_TRUNC, "a", "", -1, 0), pattern(MF_STRING, FIND_L_TRUNC, "b", "", -1, 0)},
  };
  for (size_t i = 0; i < cases.size(); i++) {
    std::vector<int32_t> got = run(cases[i]);
    EXPECT_EQ(got, model_scan(cases[i])) << "case " << i;
    // Two empty results compare equal and would prove nothing, so a case that selects no record
    // fails here. If only one side is empty, the comparison above has already failed.
    EXPECT_FALSE(got.empty() && model_scan(cases[i]).empty()) << "case " << i << " selects nothing";
  }
}

TEST_F(Filter, RandomBoundsOnEveryOrderedTypeAgreeWithTheModel) {
  // The fixed seed makes each run draw the same sequence of numbers, so a failure can be repeated.
  std::mt19937 rng(7);
  // Depends on the field numbers from MF_I8 to MF_STRING being consecutive and all naming fields
  // that model_compare can order.
  for (int field = MF_I8; field <= MF_STRING; field++) {
    for (int round = 0; round < 2; round++) {
      std::string a = ModelTable::value((int)(rng() % ModelTable::records()), field);
      std::string b = ModelTable::value((int)(rng() % ModelTable::records()), field);
      // Ordered by the field's own comparison, not as text: as text "9" sorts after "10". With the
      // bounds the wrong way round the range would be empty.
      if (model_compare(field, a, b) > 0) std::swap(a, b);
      // 1 + rng() % 2 gives 1 or 2, used directly as a bound kind, so this depends on the numeric
      // values of the KCOND_BOUND constants. C++ does not fix the order in which the three
      // arguments draw their numbers, so another compiler may test other combinations in the same
      // round.
      ModelCond c = range(field, a, 1 + (int)(rng() % 2), b, 1 + (int)(rng() % 2), (int)(rng() % 2));
      EXPECT_EQ(run({c}), model_scan({c})) << "field " << field << " round " << round;
    }
  }
}

TEST_F(Filter, AFullTargetStopsTheWalkWhereALaterCallResumes) {
  std::vector<ModelCond> conds = {range(MF_I8, "128", kIn, "", kNone)};
  std::vector<int32_t> ids = ModelTable::all_ids(), whole = model_scan(conds), pieces;
  int at = 0, rounds = 0;
  while (at < (int)ids.size()) {
    // Each call gets only the ids not yet examined. If the first call consumed 2100 ids, the
    // second starts at ids[2100].
    std::vector<int32_t> rest(ids.begin() + at, ids.end());
    int r = 0, consumed = 0;
    std::vector<int32_t> got = run(conds, rest, 1000, &r, &consumed);
    ASSERT_EQ(r, 0) << ModelTable::msg();
    // A call that consumed nothing would leave at unchanged and the loop would never end, hence
    // ASSERT and not EXPECT.
    ASSERT_GT(consumed, 0);
    ASSERT_LE((int)got.size(), 1000);
    if (at + consumed < (int)ids.size()) {
      // Stopped by the capacity: the last id examined is the last one kept.
      ASSERT_EQ((int)got.size(), 1000);
      // The walk has to stop right at the id that filled the target. Had it gone on over ids that
      // do not match, consumed would point past the last one kept.
      EXPECT_EQ(got.back(), rest[consumed - 1]);
    }
    pieces.insert(pieces.end(), got.begin(), got.end());
    at += consumed;
    rounds++;
  }
  // At least three calls mean that at least two were stopped by the capacity, so resuming was
  // really exercised.
  EXPECT_GT(rounds, 2);
  // Equality with the single scan shows that no record is lost or kept twice where two calls meet.
  EXPECT_EQ(pieces, whole);
}

TEST_F(Filter, AValueThatIsNoValueOfTheTypeFailsTheFilter) {
  struct Case {
    ModelCond cond;
    const char* quoted;
  };
  // The bad value stands in turn as a lower bound, an upper bound, an exact key and a pattern key,
  // since each has to be checked. 256 is one more than 8 bits can hold, and -1 is refused because
  // the integer fields take no negative values.
  const Case cases[] = {
      {range(MF_DATE, "2003x", kIn, "", kNone), "2003x"},
      {range(MF_DATE, "", kNone, "20500101", kIn), "20500101"},
      {range(MF_TIME, "2003", kEx, "", kNone), "2003"},
      {range(MF_I8, "256", kIn, "", kNone), "256"},
      {exact(MF_I32, "-1"), "-1"},
      {pattern(MF_I16, FIND_R_TRUNC, "1x", "", -1, 0), "1x"},
  };
  for (const Case& c : cases) {
    int r = 0, consumed = 0;
    std::vector<int32_t> ids = ModelTable::all_ids();
    run({c.cond}, ids, (int)ids.size(), &r, &consumed);
    EXPECT_LT(r, 0) << c.quoted;
    EXPECT_NE(std::string(ModelTable::msg()).find(std::string("value '") + c.quoted + "' not valid at field"),
              std::string::npos)
        << ModelTable::msg();
    EXPECT_EQ(consumed, -7) << "counts reported on failure";
    // The one-condition form refuses it too, instead of an empty bound.
    std::vector<int32_t> out;
    EXPECT_LT(run_one(c.cond, 0, &out), 0) << c.quoted;
    EXPECT_NE(std::string(ModelTable::msg()).find("not valid at field"), std::string::npos) << ModelTable::msg();
  }
  // A bound the condition does not use is not looked at.
  ModelCond unused = range(MF_DATE, "junk", kNone, "20000101", kIn);
  EXPECT_EQ(run({unused}), model_scan({unused}));
}

TEST_F(Filter, OneConditionFormKeepsWhatTheModelKeeps) {
  const ModelCond cases[] = {
      range(MF_DATE, "19800101", kIn, "19900101", kEx),
      pattern(MF_STRING, FIND_R_TRUNC, "b", "", -1, 0),
      exact(MF_I16, ModelTable::value(11, MF_I16)),
  };
  for (const ModelCond& c : cases) {
    std::vector<int32_t> out;
    ASSERT_EQ(run_one(c, 0, &out), 0) << ModelTable::msg();
    EXPECT_EQ(out, model_scan({c}));
  }
}

TEST_F(Filter, ARecordThatCannotBeLoadedEndsTheCallWithoutCounts) {
  // The third id lies beyond the last record. Two loadable ids come first, so the failure happens
  // after the walk has already kept records, and the capacity of 10 cannot stop it before the bad
  // id.
  std::vector<int32_t> ids = {1, 2, ModelTable::records() + 50, 3};
  int r = 0, consumed = 0;
  std::vector<int32_t> got = run({range(MF_I8, "0", kIn, "", kNone)}, ids, 10, &r, &consumed);
  EXPECT_LT(r, 0);
  EXPECT_STRNE(ModelTable::msg(), "");
  EXPECT_EQ(consumed, -7);
}

TEST_F(Filter, BadArgumentsAreRefusedWithAMessage) {
  int r = 0, consumed = 0;
  std::vector<int32_t> ids = {1, 2};
  // MF_COUNT + 3 is past the last field number. The second call below has a valid field but a kind
  // that does not exist, so each message must come from its own check.
  run({exact(MF_COUNT + 3, "1")}, ids, 2, &r, &consumed);
  EXPECT_LT(r, 0);
  EXPECT_NE(std::string(ModelTable::msg()).find("out of range"), std::string::npos) << ModelTable::msg();
  run({{MF_I8, 9, "", kNone, "1", "", 0, 0, kNone, "", 0}}, ids, 2, &r, &consumed);
  EXPECT_LT(r, 0);
  EXPECT_NE(std::string(ModelTable::msg()).find("kind 9"), std::string::npos) << ModelTable::msg();
}

TEST_F(Filter, TheTimeOutCutsTheWalkShortAndSaysSo) {
  ts_conf()->retrieval_time_out = 1;
  std::vector<int32_t> out;
  // A search that began long ago is over its time at the first check.
  EXPECT_EQ(run_one(range(MF_I8, "0", kIn, "", kNone), time(nullptr) - 100, &out), 1) << ModelTable::msg();
  EXPECT_TRUE(out.empty());
  EXPECT_NE(ModelTable::log_text().find("record filter cut short by RETRIEVAL_TIME_OUT (1 s) after 0 of 10000"),
            std::string::npos);
  // The several-condition form stops too and says where.
  int r = 0, consumed = 0;
  std::vector<int32_t> ids = ModelTable::all_ids();
  // The limit is on but far away, so the walk must finish with 0 and not 1.
  ts_conf()->retrieval_time_out = 100000;
  std::vector<int32_t> got = run({range(MF_I8, "0", kIn, "", kNone)}, ids, (int)ids.size(), &r, &consumed);
  EXPECT_EQ(r, 0);
  EXPECT_EQ(consumed, (int)ids.size()) << "a search within its time is not cut";
}

TEST_F(Filter, SchemaForwarders) {
  T_FIELD_TYPE type = {};
  EXPECT_EQ(ModelTable::Call([&](int session, C_STORAGE_FILE* table) {
              return tsort_field_type(session, table, MF_DATE_LONG, &type);
            }),
            0);
  EXPECT_STREQ(ftype_name(type.flags, type.second), "DATE LONG");
  // Field numbers start at 0, so MF_COUNT is the first one that names no field.
  EXPECT_LT(ModelTable::Call([&](int session, C_STORAGE_FILE* table) {
              return tsort_field_type(session, table, MF_COUNT, &type);
            }),
            0);
  // The meta array is there once its values are loaded, not before.
  C_META_ARRAY* before = nullptr;
  C_META_ARRAY* after = nullptr;
  ModelTable::Call([&](int session, C_STORAGE_FILE* table) {
    // Must be read before ftbl_get_meta_field_array loads the values. A test that loaded MF_I32's
    // values earlier on the shared table could make this pointer non-null and fail the check
    // below.
    before = tsort_field_meta_array(table, MF_I32);
    void* values = nullptr;
    int r = ftbl_get_meta_field_array(session, table, MF_I32, &values);
    after = tsort_field_meta_array(table, MF_I32);
    return r;
  });
  EXPECT_EQ(before, nullptr);
  EXPECT_NE(after, nullptr);
  // The lambda returns 1 for a non-null pointer, so 0 means that the string field has no meta
  // array.
  EXPECT_EQ(ModelTable::Call([&](int, C_STORAGE_FILE* table) { return tsort_field_meta_array(table, MF_STRING) ? 1 : 0; }),
            0);
}

}  // namespace

namespace {

TEST_F(Filter, TheExportFiltersAndPrefixesItsFailures) {
  std::vector<int32_t> ids = ModelTable::all_ids(), out(ids.size(), -1);
  int field = MF_I16, mode = FIND_ALL, lk = KCOND_BOUND_INCLUSIVE, uk = KCOND_BOUND_NONE, c1 = -1, c2 = -1, no = 0;
  std::string lower = "60000";
  char* lowers[] = {lower.data()};
  char empty[] = "";
  // One array with an empty string serves as key, second key and upper bound, none of which this
  // condition uses.
  char* none[] = {empty};
  int kept = -1, examined = -1;
  ASSERT_EQ(ts_table_filter_record_by_field_value(ModelTable::msg(), ModelTable::table_handle(), ids.data(),
                                                  (int)ids.size(), out.data(), (int)out.size(), &kept, &examined, 1,
                                                  &field, &mode, lowers, &lk, none, none, &c1, &c2, &uk, none, &no),
            0)
      << ModelTable::msg();
  out.resize(kept);
  EXPECT_EQ(out, model_scan({{field, mode, lower, lk, "", "", -1, -1, uk, "", 0}}));
  EXPECT_EQ(examined, (int)ids.size());
  lower = "70000";
  // Assigning to lower may move its characters, so the pointer is taken again. 70000 does not fit
  // in 16 bits, where the largest value is 65535; the 60000 used before does.
  lowers[0] = lower.data();
  EXPECT_EQ(ts_table_filter_record_by_field_value(ModelTable::msg(), ModelTable::table_handle(), ids.data(),
                                                  (int)ids.size(), out.data(), (int)out.size(), &kept, &examined, 1,
                                                  &field, &mode, lowers, &lk, none, none, &c1, &c2, &uk, none, &no),
            -1);
  // The whole text is compared, because the leading "M " is what the export adds to the filter's
  // own message.
  EXPECT_STREQ(ModelTable::msg(), "M value '70000' not valid at field 'i16'.");
}

}  // namespace
