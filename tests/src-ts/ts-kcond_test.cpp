/*
 * Checks the key conditions built by kcond_set without a tree: sorted vectors of strings take the
 * place of the leaves. The table test sends each row through a forward walk, a backward walk and a
 * plain filter, and expects the same keys from all three. The walk gets its start from
 * kcond_prepare and its end from kcond_test_key; the filter asks only kcond_match_key. The other
 * tests look at single steps: the range made from a prefix, the owned bound, refused arguments,
 * the chosen start and the printed form. A condition is zeroed before its first kcond_set and
 * freed after its last use.
 */
#include "src-ts/ts-kcond.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "sys/sy-msg.h"
#include "tests/src-ts/ts-kcond_args.h"

namespace {

using Keys = std::vector<std::string>;

// CP949 texts, spelled as bytes.
const std::string GA = "\xB0\xA1";   // 가
// Shares its first byte with GA, so the one-byte prefix B0 finds both and leaves NA out.
const std::string GAK = "\xB0\xA2";  // 각
const std::string NA = "\xB3\xAA";   // 나
// Two characters C1B0 A1C0: the bytes of 가 stand only across their border.
const std::string STRADDLE = "\xC1\xB0\xA1\xC0";
// The same two characters followed by a real 가.
const std::string STRADDLE_THEN_GA = STRADDLE + GA;

// Walks sorted keys the way a cursor walks leaves: start where the prepared
// condition says, then test each key with the direction check until the
// test says the walk is past its range.
Keys walk(C_KEY_CONDITION* c, const Keys& sorted, int forward) {
  Keys out;
  // Prepare answers 1 when no key can match; the start key and code are not looked at then.
  if (kcond_prepare(c, forward) == 1) return out;
  const int n = (int)sorted.size();
  const char* s = c->start_key;
  int i;
  if (c->code == BTR_EQ) {
    // Without the key itself the result is empty, as no neighbour can replace it. A key that is
    // found is taken untested, and the loop at the end goes on with the key next to it, which the
    // test has to turn down.
    auto it = std::find(sorted.begin(), sorted.end(), std::string(s, (size_t)c->start_len));
    if (it == sorted.end()) return out;
    i = (int)(it - sorted.begin());
    out.push_back(sorted[(size_t)i]);
    i += forward ? 1 : -1;
  } else if (c->code == BTR_GE || c->code == BTR_GT) {
    // The forward start is the first key that is not below start_key.
    i = 0;
    while (i < n && btr_key_compare_n(sorted[(size_t)i].c_str(), s, c->start_len) < 0) i++;
    // GT steps over the found key only if it is not above the lower bound. With lower abc the walk
    // begins at abd, but with lower abb, which is no key, the search has already landed on abc,
    // and that one must stay.
    if (c->code == BTR_GT && i < n && btr_key_compare(sorted[(size_t)i].c_str(), c->lower) <= 0) i++;
  } else {
    // A backward walk from a prefix has to land on the last key that begins with it. Comparing
    // whole keys would go too far: abd is greater than ab and would be skipped, while over len_a
    // bytes the two are equal.
    i = n - 1;
    // LAST_KEY is recognised by its address, not its text, and needs no search: i already stands
    // on the last key.
    if (s == LAST_KEY) {
    } else if (kcond_start_is_prefix(c)) {
      while (i >= 0 && btr_key_compare_n(sorted[(size_t)i].c_str(), s, c->len_a) > 0) i--;
    } else {
      // Keys are skipped while they compare greater than limit, so LE keeps a key equal to the
      // start and LT skips it too. From upper bound b, LE begins at b and LT at ac.
      int limit = c->code == BTR_LE ? 0 : -1;
      while (i >= 0 && btr_key_compare(sorted[(size_t)i].c_str(), s) > limit) i--;
    }
  }
  // The search may leave i at n or at -1 when no key qualifies; the loop then runs zero times.
  for (; i >= 0 && i < n; i += forward ? 1 : -1) {
    int r = kcond_test_key(c, sorted[(size_t)i].c_str(), 1);
    // Only PAST ends the walk. A plain mismatch goes on, since a suffix or infix can match again
    // later: for the suffix c the walk takes abc, passes abd and takes ac.
    if (r == KCOND_PAST) break;
    if (r == KCOND_MATCH) out.push_back(sorted[(size_t)i]);
  }
  return out;
}

// Tests each key on its own, without start or direction. PAST from kcond_match_key can also mean a
// key below the lower bound, so it must not end this loop as it ends the one in walk.
Keys filter(const C_KEY_CONDITION* c, const Keys& sorted) {
  Keys out;
  for (const auto& k : sorted)
    if (kcond_match_key(c, k.c_str()) == KCOND_MATCH) out.push_back(k);
  return out;
}

// An aggregate with a base: in the table the inner braces fill KcondArgs, and the second pair
// gives the expected keys in ascending order.
struct CondCase : KcondArgs {
  Keys expected;
};

// The overload for KcondArgs would not be chosen for this type: it needs a conversion to the base,
// so the general template of GoogleTest would be the better match.
void PrintTo(const CondCase& t, std::ostream* os) {
  *os << t.name;
}

class KcondTable : public ::testing::TestWithParam<CondCase> {};

// The backward walk must give the expected keys in reverse, and the filter must agree with both.
// One condition serves both walks, because kcond_prepare sets the start anew for each direction.
TEST_P(KcondTable, WalksForwardAndBackwardAndFiltersAlike) {
  const CondCase& t = GetParam();
  Keys keys = {"aa", "ab", "abc", "abd", "ac", "b", GA, GAK, NA, STRADDLE, STRADDLE_THEN_GA};
  // std::string orders its chars as unsigned bytes, so the CP949 texts come after b. The expected
  // lists follow this order.
  std::sort(keys.begin(), keys.end());
  C_KEY_CONDITION c;
  kcond_zero(&c);
  char msg[SY_MSG_SIZE] = "";
  ASSERT_EQ(kcond_set_args(&c, msg, t), 0) << msg;
  EXPECT_EQ(walk(&c, keys, 1), t.expected);
  Keys back = t.expected;
  std::reverse(back.begin(), back.end());
  EXPECT_EQ(walk(&c, keys, 0), back);
  EXPECT_EQ(filter(&c, keys), t.expected);
  EXPECT_STREQ(msg, "");
  kcond_free(&c);
}

// Short names for the rows below. In the count columns -1 leaves the number of free characters
// open, and a number from 0 up fixes it: prefix a with 2 takes abc and abd but not ab, and a*c
// with 0 takes ac but not abc.
const int I = KCOND_BOUND_INCLUSIVE, X = KCOND_BOUND_EXCLUSIVE, N = KCOND_BOUND_NONE;

// A prefix is matched by bytes, so the half character B0 finds GA and GAK. An infix has to begin
// at a character border: B0 A1 is found in GA but not in STRADDLE, whose bytes C1 B0 A1 C0 divide
// into C1B0 and A1C0. Bounds and pattern must both hold: infix b from abc up to but without b
// gives abc and abd, as ab lies below the range and ac has no b.
INSTANTIATE_TEST_SUITE_P(
    Conditions, KcondTable,
    ::testing::Values(
        CondCase{{"all", FIND_ALL, nullptr, N, nullptr, nullptr, -1, -1, N, nullptr},
                 {"aa", "ab", "abc", "abd", "ac", "b", GA, GAK, NA, STRADDLE, STRADDLE_THEN_GA}},
        CondCase{{"prefix_with_lower", FIND_R_TRUNC, "aa", I, "ab", nullptr, -1, -1, N, nullptr},
                 {"ab", "abc", "abd"}},
        CondCase{{"prefix_without_bounds", FIND_R_TRUNC, nullptr, N, "ab", nullptr, -1, -1, N,
                 nullptr}, {"ab", "abc", "abd"}},
        CondCase{{"prefix_lower_inside", FIND_R_TRUNC, "abc", X, "ab", nullptr, -1, -1, N, nullptr},
                 {"abd"}},
        CondCase{{"prefix_upper_inside", FIND_R_TRUNC, nullptr, N, "ab", nullptr, -1, -1, X, "abd"},
                 {"ab", "abc"}},
        CondCase{{"prefix_upper_is_prefix", FIND_R_TRUNC, nullptr, N, "ab", nullptr, -1, -1, I,
                 "ab"}, {"ab"}},
        CondCase{{"prefix_two_chars", FIND_R_TRUNC, nullptr, N, "a", nullptr, 2, -1, N, nullptr},
                 {"abc", "abd"}},
        CondCase{{"prefix_korean", FIND_R_TRUNC, nullptr, N, "\xB0", nullptr, -1, -1, N, nullptr},
                 {GA, GAK}},
        CondCase{{"exclusive_lower", FIND_ALL, "abc", X, nullptr, nullptr, -1, -1, N, nullptr},
                 {"abd", "ac", "b", GA, GAK, NA, STRADDLE, STRADDLE_THEN_GA}},
        CondCase{{"exclusive_lower_not_a_key", FIND_ALL, "abb", X, nullptr, nullptr, -1, -1, N,
                 nullptr}, {"abc", "abd", "ac", "b", GA, GAK, NA, STRADDLE, STRADDLE_THEN_GA}},
        CondCase{{"both_bounds_inclusive", FIND_ALL, "ab", I, nullptr, nullptr, -1, -1, I, "b"},
                 {"ab", "abc", "abd", "ac", "b"}},
        CondCase{{"both_bounds_exclusive", FIND_ALL, "ab", X, nullptr, nullptr, -1, -1, X, "b"},
                 {"abc", "abd", "ac"}},
        CondCase{{"exact", FIND_EXACT, nullptr, N, "abc", nullptr, -1, -1, N, nullptr}, {"abc"}},
        CondCase{{"exact_absent", FIND_EXACT, nullptr, N, "abx", nullptr, -1, -1, N, nullptr}, {}},
        CondCase{{"suffix", FIND_L_TRUNC, nullptr, N, "c", nullptr, -1, -1, N, nullptr},
                 {"abc", "ac"}},
        CondCase{{"suffix_one_char", FIND_L_TRUNC, nullptr, N, "c", nullptr, 1, -1, N, nullptr},
                 {"ac"}},
        CondCase{{"infix", FIND_LR_TRUNC, nullptr, N, "b", nullptr, -1, -1, N, nullptr},
                 {"ab", "abc", "abd", "b"}},
        CondCase{{"infix_bounded", FIND_LR_TRUNC, "abc", I, "b", nullptr, -1, -1, X, "b"},
                 {"abc", "abd"}},
        CondCase{{"infix_double_byte", FIND_LR_TRUNC, nullptr, N, "\xB0\xA1", nullptr, -1, -1, N,
                 nullptr}, {GA, STRADDLE_THEN_GA}},
        CondCase{{"infix_then_one", FIND_LR_TRUNC, nullptr, N, "b", nullptr, -1, 1, N, nullptr},
                 {"abc", "abd"}},
        CondCase{{"infix_after_one", FIND_LR_TRUNC, nullptr, N, "b", nullptr, 1, -1, N, nullptr},
                 {"ab", "abc", "abd"}},
        CondCase{{"infix_one_each_side", FIND_LR_TRUNC, nullptr, N, "b", nullptr, 1, 1, N, nullptr},
                 {"abc", "abd"}},
        CondCase{{"prefix_and_suffix", FIND_M_TRUNC, nullptr, N, "a", "d", -1, -1, N, nullptr},
                 {"abd"}},
        CondCase{{"prefix_and_suffix_one_between", FIND_M_TRUNC, nullptr, N, "a", "c", 0, -1, N,
                 nullptr}, {"ac"}}),
    [](const ::testing::TestParamInfo<CondCase>& info) { return std::string(info.param.name); });

// A prefix without counts and bounds becomes a range from the prefix up to an exclusive upper
// bound, which is the prefix with its last byte raised by one. FF cannot be raised, so it is cut
// off and the byte before it is raised: ab FF gives ac, and a FF FF gives b. A prefix of FF bytes
// alone leaves nothing to raise and gets no upper bound.
TEST(Kcond, PrefixBecomesARangeWithoutTheLastByteWrapping) {
  struct {
    const char* prefix;
    const char* upper;  // null: no upper bound
    Keys expected;
  } cases[] = {
      {"ab", "ac", {"ab", "abz", "ab\xFF"}},
      {"ab\xFF", "ac", {"ab\xFF"}},
      {"a\xFF\xFF", "b", {"a\xFF\xFF", "a\xFF\xFF" "c"}},
      {"\xFF", nullptr, {"\xFF", "\xFF\xFF"}},
      {"\xFF\xFF", nullptr, {"\xFF\xFF"}},
  };
  // The literal is split before c because a hex escape takes in all hex digits that follow it.
  // Keys such as a FE and FE FF lie just below a range and would show up if it began too early.
  Keys keys = {"a", "ab", "ab\xFF", "abz", "a\xFE", "a\xFF\xFF", "a\xFF\xFF" "c", "b", "\xFE\xFF",
               "\xFF", "\xFF\xFF"};
  std::sort(keys.begin(), keys.end());
  C_KEY_CONDITION c;
  kcond_zero(&c);
  for (const auto& t : cases) {
    char msg[SY_MSG_SIZE] = "";
    ASSERT_EQ(kcond_set(&c, msg, FIND_R_TRUNC, nullptr, N, t.prefix, nullptr, -1, -1, N, nullptr), 0);
    // The kind changes from FIND_R_TRUNC to FIND_ALL, as the bounds now say all there is to check.
    EXPECT_EQ(c.kind, FIND_ALL) << t.prefix;
    EXPECT_TRUE(kcond_is_simple_range(&c));
    if (t.upper == nullptr) {
      EXPECT_EQ(c.upper, nullptr) << t.prefix;
      EXPECT_EQ(c.upper_kind, N);
    } else {
      ASSERT_NE(c.upper, nullptr);
      EXPECT_STREQ(c.upper, t.upper);
      EXPECT_EQ(c.upper_kind, X);
    }
    EXPECT_EQ(walk(&c, keys, 1), t.expected) << t.prefix;
    Keys back = t.expected;
    std::reverse(back.begin(), back.end());
    EXPECT_EQ(walk(&c, keys, 0), back) << t.prefix;
  }
  kcond_free(&c);
}

// The raised upper bound lives in a buffer that the condition owns and that later kcond_set calls
// use again. This is why the condition is zeroed before the first call and freed once after the
// last, not between calls.
TEST(Kcond, OwnedBoundIsReusedAndGrownOnlyWhenTooSmall) {
  C_KEY_CONDITION c;
  kcond_zero(&c);
  char msg[SY_MSG_SIZE];
  ASSERT_EQ(kcond_set(&c, msg, FIND_R_TRUNC, nullptr, N, "abcdef", nullptr, -1, -1, N, nullptr), 0);
  char* first = c.owned;
  ASSERT_NE(first, nullptr);
  ASSERT_EQ(kcond_set(&c, msg, FIND_R_TRUNC, nullptr, N, "xy", nullptr, -1, -1, N, nullptr), 0);
  // xz and its NUL fit into the room made for abcdeg, so the address must not change.
  EXPECT_EQ(c.owned, first);
  EXPECT_STREQ(c.upper, "xz");
  ASSERT_EQ(kcond_set(&c, msg, FIND_R_TRUNC, nullptr, N, "0123456789abc", nullptr, -1, -1, N,
                      nullptr),
            0);
  EXPECT_STREQ(c.upper, "0123456789abd");
  // The bound has 13 characters and a NUL, so 14 bytes are the least that hold it. The address is
  // not compared here, because growing may move the buffer.
  EXPECT_GE(c.owned_cap, 14);
  kcond_free(&c);
  EXPECT_EQ(c.owned, nullptr);
}

// A null pattern text is refused by kcond_set itself, with -1 and a message. a*b needs both parts,
// so it is tried with each of them missing.
TEST(Kcond, ValidationNamesWhatIsMissing) {
  struct {
    int kind;
    const char* a;
    const char* b;
    const char* text;
  } cases[] = {
      {FIND_EXACT, nullptr, nullptr, "no key specified."},
      {FIND_L_TRUNC, nullptr, nullptr, "no suffix in '*a'."},
      {FIND_R_TRUNC, nullptr, nullptr, "no prefix in 'a*'."},
      {FIND_LR_TRUNC, nullptr, nullptr, "no suffix in '*a*'."},
      {FIND_M_TRUNC, "a", nullptr, "no prefix and/or suffix in 'a*b'."},
      {FIND_M_TRUNC, nullptr, "b", "no prefix and/or suffix in 'a*b'."},
  };
  for (const auto& t : cases) {
    C_KEY_CONDITION c;
    kcond_zero(&c);
    char msg[SY_MSG_SIZE] = "";
    EXPECT_EQ(kcond_set(&c, msg, t.kind, nullptr, N, t.a, t.b, -1, -1, N, nullptr), -1);
    EXPECT_STREQ(msg, t.text);
    kcond_free(&c);
  }
}

// A condition that contradicts itself is still a valid argument: kcond_set answers 0, and it is
// kcond_prepare that reports with 1 that there is nothing to find. A caller who gets this 1 finds
// no text in msg.
TEST(Kcond, ConditionsThatCannotMatchAnswerOneWithoutMessage) {
  C_KEY_CONDITION c;
  kcond_zero(&c);
  char msg[SY_MSG_SIZE] = "";
  // The prefix sorts above the upper bound's prefix.
  ASSERT_EQ(kcond_set(&c, msg, FIND_R_TRUNC, nullptr, N, "ab", nullptr, -1, -1, I, "aa"), 0);
  // Every key that begins with ab is greater than aa, so the range is empty from either end.
  EXPECT_EQ(kcond_prepare(&c, 1), 1);
  EXPECT_EQ(kcond_prepare(&c, 0), 1);
  // The prefix sorts below the lower bound's prefix.
  ASSERT_EQ(kcond_set(&c, msg, FIND_M_TRUNC, "b", I, "ab", "c", -1, -1, N, nullptr), 0);
  EXPECT_EQ(kcond_prepare(&c, 1), 1);
  // An empty exact key.
  ASSERT_EQ(kcond_set(&c, msg, FIND_EXACT, nullptr, N, "", nullptr, -1, -1, N, nullptr), 0);
  // An empty text gets as far as prepare, while a null one is already refused by kcond_set.
  EXPECT_EQ(kcond_prepare(&c, 1), 1);
  EXPECT_STREQ(msg, "");
  kcond_free(&c);
}

// Forward, the scan starts at the greater of lower bound and prefix: with prefix ab, lower abc
// wins and lower aa loses. Backward, an upper bound that begins with the prefix is used, as abz;
// for upper b the prefix itself is taken with LE. At a bound the code follows its kind: GE or LE
// if inclusive, GT or LT if exclusive.
TEST(Kcond, PreparePicksStartKeyAndCode) {
  struct {
    int kind;
    const char* lower;
    int lk;
    const char* a;
    int count1;
    int uk;
    const char* upper;
    int direction;
    const char* start;  // "FIRST", "LAST", "L", "U" or "A"
    int code;
  } cases[] = {
      {FIND_ALL, nullptr, N, nullptr, -1, N, nullptr, 1, "FIRST", BTR_GE},
      {FIND_ALL, nullptr, N, nullptr, -1, N, nullptr, 0, "LAST", BTR_LE},
      {FIND_ALL, "k", X, nullptr, -1, I, "m", 1, "L", BTR_GT},
      {FIND_ALL, "k", I, nullptr, -1, X, "m", 0, "U", BTR_LT},
      {FIND_LR_TRUNC, "k", I, "x", -1, I, "m", 1, "L", BTR_GE},
      {FIND_L_TRUNC, nullptr, N, "x", -1, I, "m", 0, "U", BTR_LE},
      {FIND_R_TRUNC, "abc", X, "ab", -1, N, nullptr, 1, "L", BTR_GT},
      {FIND_R_TRUNC, "aa", I, "ab", -1, N, nullptr, 1, "A", BTR_GE},
      {FIND_R_TRUNC, nullptr, N, "ab", 2, I, "abz", 0, "U", BTR_LE},
      {FIND_R_TRUNC, nullptr, N, "ab", 2, I, "b", 0, "A", BTR_LE},
      {FIND_EXACT, nullptr, N, "ab", -1, N, nullptr, 0, "A", BTR_EQ},
  };
  for (const auto& t : cases) {
    C_KEY_CONDITION c;
    kcond_zero(&c);
    char msg[SY_MSG_SIZE];
    ASSERT_EQ(kcond_set(&c, msg, t.kind, t.lower, t.lk, t.a, nullptr, t.count1, -1, t.uk, t.upper), 0);
    ASSERT_EQ(kcond_prepare(&c, t.direction), 0);
    std::string want = t.start;
    const char* expect_ptr = want == "FIRST" ? FIRST_KEY
                             : want == "LAST" ? LAST_KEY
                             : want == "L"    ? t.lower
                             : want == "U"    ? t.upper
                                              : t.a;
    int expect_len = want == "FIRST" ? FIRST_KEY_LEN : want == "LAST" ? LAST_KEY_LEN : (int)strlen(expect_ptr);
    // On char pointers EXPECT_EQ compares addresses. The condition points at the caller's own
    // texts, so these must stay alive as long as it is in use.
    EXPECT_EQ(c.start_key, expect_ptr) << t.kind << " " << t.start;
    EXPECT_EQ(c.start_len, expect_len);
    EXPECT_EQ(c.code, t.code) << t.kind << " " << t.start;
    EXPECT_EQ(c.direction, t.direction);
    kcond_free(&c);
  }
}

// The bounds take precedence over the pattern: mx contains x but lies above m and gives PAST,
// while cc lies inside the bounds and only lacks the x, which gives NO_MATCH. The key b is outside
// because the lower bound is exclusive.
TEST(Kcond, MatchKeyReportsOutsideBoundsAndNullAsEmpty) {
  C_KEY_CONDITION c;
  kcond_zero(&c);
  char msg[SY_MSG_SIZE];
  ASSERT_EQ(kcond_set(&c, msg, FIND_LR_TRUNC, "b", X, "x", nullptr, -1, -1, I, "m"), 0);
  EXPECT_EQ(kcond_match_key(&c, "b"), KCOND_PAST);
  EXPECT_EQ(kcond_match_key(&c, "a"), KCOND_PAST);
  EXPECT_EQ(kcond_match_key(&c, "mx"), KCOND_PAST);
  EXPECT_EQ(kcond_match_key(&c, "bx"), KCOND_MATCH);
  EXPECT_EQ(kcond_match_key(&c, "cc"), KCOND_NO_MATCH);
  // Null counts as the empty key, which sorts below b; once the bounds are gone the same null
  // matches.
  EXPECT_EQ(kcond_match_key(&c, nullptr), KCOND_PAST);
  ASSERT_EQ(kcond_set_all(&c, msg), 0);
  EXPECT_EQ(kcond_match_key(&c, nullptr), KCOND_MATCH);
  EXPECT_TRUE(kcond_is_simple_range(&c));
  EXPECT_FALSE(kcond_is_exact(&c));
  // A bound kind given without its text is no bound at all.
  ASSERT_EQ(kcond_set(&c, msg, FIND_ALL, nullptr, I, nullptr, nullptr, -1, -1, X, nullptr), 0);
  EXPECT_EQ(kcond_match_key(&c, "anything"), KCOND_MATCH);
  ASSERT_EQ(kcond_prepare(&c, 1), 0);
  EXPECT_EQ(c.start_key, FIRST_KEY);
  kcond_free(&c);
}

// The first text shows the condition as kcond_set has rewritten it: prefix ab appears as FIND_ALL
// from ab to below ac, and the backward walk begins with LT at ac.
TEST(Kcond, PrintShowsRangePatternAndTraversal) {
  C_KEY_CONDITION c;
  kcond_zero(&c);
  char msg[SY_MSG_SIZE];
  ASSERT_EQ(kcond_set(&c, msg, FIND_R_TRUNC, nullptr, N, "ab", nullptr, -1, -1, N, nullptr), 0);
  ASSERT_EQ(kcond_prepare(&c, 0), 0);
  char* text = nullptr;
  size_t size = 0;
  FILE* f = open_memstream(&text, &size);
  kcond_print(&c, f);
  // The stream brings text and size up to date at a flush or close, so the comparison has to wait
  // for fclose. The buffer is the caller's to free, and that must happen before text is reused for
  // the next stream.
  fclose(f);
  EXPECT_STREQ(text,
               "---------- search condition ------------------------\n"
               "KEY_RANGE: [FIND_ALL  ab(2) <= [...*] < ac(2)]\n"
               "search <= <= <=\n"
               "key_format = [*]\n"
               "traverse = X LT 'ac'\n"
               "[ab <= (nil)(nil)* < ac ]\n");
  free(text);

  ASSERT_EQ(kcond_set(&c, msg, FIND_LR_TRUNC, nullptr, N, "k", nullptr, 2, -1, N, nullptr), 0);
  // An infix without bounds gives no key to start from, so the forward walk begins at FIRST_KEY
  // with GE.
  ASSERT_EQ(kcond_prepare(&c, 1), 0);
  f = open_memstream(&text, &size);
  kcond_print(&c, f);
  fclose(f);
  EXPECT_STREQ(text,
               "---------- search condition ------------------------\n"
               "KEY_RANGE: [FIND_LR_TRUNC  .(0) . [k??.*] . .(0)]\n"
               "search => => =>\n"
               "key_format = [*a*]\n"
               "traverse = X GE 'FIRST_KEY'\n"
               "[(nil) _ k?(nil)* _ (nil) ]\n");
  free(text);
  kcond_free(&c);
}

}  // namespace
