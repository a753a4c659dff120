// The audio adapters with test modules: load failures and their texts, the
// capped instance count, a fingerprint grouped into distinct keys with
// their counts and positions, query keys handed over as the module gave
// them, rankings passed through and checked, and the instance index given
// back after a failing call.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "src-ts/ts-mod-audio.h"
#include "sys/sy-dl.h"
#include "sys/sy-msg.h"
#include "tests/src-ts/ts-mod_fixture.h"

namespace {

// Runs the indexing and ranking adapters against fixture libraries placed in a module folder that
// belongs to the test. Both adapters start with a single instance, so an index that is not given
// back blocks the next call. Most tests make no separate load call: they install a fixture and
// call the adapter, which loads the library on the way. Results reach the tests through callbacks
// that copy them into plain structs, or through output arrays with a count.
class Audio : public ::testing::Test {
 protected:
  void SetUp() override {
    mod_audx_init(&x_, dir_.path(), 1);
    mod_audr_init(&r_, dir_.path(), 1);
  }
  void TearDown() override {
    mod_audx_free(&x_);
    mod_audr_free(&r_);
  }
  ModuleDir dir_;
  C_AUDX_MODULE x_;
  C_AUDR_MODULE r_;
  char msg_[SY_MSG_SIZE] = "";
};

// What an indexing callback was handed.
struct Grouped {
  int calls = 0;
  std::vector<uint32_t> keys;
  std::vector<int32_t> counts;
  std::vector<std::vector<uint16_t>> positions;
};
// Results are appended, so a second call would add to the first, and the calls counter is what
// tells one call from several. Each positions[i] is read for exactly counts[i] entries.
void collect(const uint32_t* keys, const int32_t* counts, const uint16_t* const* positions, int count, void* user) {
  auto* g = static_cast<Grouped*>(user);
  g->calls++;
  for (int i = 0; i < count; i++) {
    g->keys.push_back(keys[i]);
    g->counts.push_back(counts[i]);
    g->positions.emplace_back(positions[i], positions[i] + counts[i]);
  }
}

TEST_F(Audio, LoadFailuresGiveTheirTextsAndLeaveTheModuleUnloaded) {
  struct Case {
    const char* what;
    bool ranking;
    const char* fixture;  // null: garbage; "": no file
    int result;
    const char* text;
  } cases[] = {
      {"no file", false, "", -1, "audio indexing module not installed."},
      {"not a library", false, nullptr, -1, "audio indexing module corrupted."},
      {"no entries", false, "zip_half", -1, "audio indexing module not properly installed."},
      {"initialise fails silently", false, "audio_index_noinit", -4, "failed to load audio indexing module."},
      {"no ranking file", true, "", -1, "audio ranking module not installed."},
      {"ranking not a library", true, nullptr, -1, "audio ranking module corrupted."},
      {"no ranking entry", true, "audio_index", -1, "audio ranking module not properly installed."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const char* file = c.ranking ? AUDR_MODULE_FILE : AUDX_MODULE_FILE;
    // Clears what the row before left under the same name, which the "no file" rows depend on.
    dir_.remove(file);
    if (!c.fixture)
      dir_.install_garbage(file);
    else if (c.fixture[0])
      dir_.install_fixture(c.fixture, file);
    // Stale text in the buffer shows that each failure writes its own message. It matters most
    // where the module's initialise fails without a word: the adapter must then supply the text
    // itself, and the result is -4, not -1.
    strcpy(msg_, "left over");
    int r = c.ranking ? mod_audr_load(msg_, &r_) : mod_audx_load(msg_, &x_);
    EXPECT_EQ(r, c.result);
    EXPECT_STREQ(msg_, c.text);
    EXPECT_EQ((c.ranking ? r_.slot : x_.slot).loaded.load(), 0);
  }
  // A missing ranking module fails every call the same way, before any
  // instance is taken (the one instance would otherwise be gone).
  dir_.remove(AUDR_MODULE_FILE);
  for (int i = 0; i < 2; i++) {
    int32_t ids[4];
    uint32_t ranks[4];
    // Starts at -1 so that the 0 found afterwards must have been written by the failing call.
    int count = -1;
    EXPECT_EQ(mod_audr_evaluate(msg_, &r_, ids, ranks, &count, 4, nullptr, nullptr, nullptr, 0), -1);
    EXPECT_STREQ(msg_, "audio ranking module not installed.");
    EXPECT_EQ(count, 0);
  }
  // The same two module objects now load, so none of the failures above has left them unusable.
  dir_.install_fixture("audio_rank", AUDR_MODULE_FILE);
  dir_.remove(AUDX_MODULE_FILE);
  dir_.install_fixture("audio_index", AUDX_MODULE_FILE);
  EXPECT_EQ(mod_audx_load(msg_, &x_), 0) << msg_;
  EXPECT_EQ(mod_audr_load(msg_, &r_), 0) << msg_;
}

TEST_F(Audio, TheIndexingModuleIsToldTheCappedInstanceCount) {
  dir_.install_fixture("audio_index", AUDX_MODULE_FILE);
  C_AUDX_MODULE many;
  mod_audx_init(&many, dir_.path(), 30);
  ASSERT_EQ(mod_audx_load(msg_, &many), 0) << msg_;
  // Asks the loaded library itself which count it was given, and does so while the module is still
  // loaded. 30 were requested, and SLOT_POOL_MAX is what it must have been told.
  auto instances = (int (*)(void))sy_dl_entry(many.slot.library, "audx_test_instances");
  ASSERT_NE(instances, nullptr);
  EXPECT_EQ(instances(), SLOT_POOL_MAX);
  mod_audx_free(&many);
}

TEST_F(Audio, AFingerprintIsGroupedIntoDistinctKeys) {
  dir_.install_fixture("audio_index", AUDX_MODULE_FILE);
  const int16_t four[] = {5, 3, 5, 9};
  Grouped g;
  ASSERT_EQ(mod_audx_index_samples(msg_, &x_, four, 4, collect, &g), 0) << msg_;
  EXPECT_EQ(g.calls, 1);
  // Keys come out ascending and once each: 5 stands at positions 0 and 2 of the samples, so it has
  // count 2 and positions {0, 2}, between 3 at position 1 and 9 at position 3.
  EXPECT_EQ(g.keys, (std::vector<uint32_t>{3, 5, 9}));
  EXPECT_EQ(g.counts, (std::vector<int32_t>{1, 2, 1}));
  EXPECT_EQ(g.positions, (std::vector<std::vector<uint16_t>>{{1}, {0, 2}, {3}}));

  Grouped one;
  const int16_t single[] = {-2};
  ASSERT_EQ(mod_audx_index_samples(msg_, &x_, single, 1, collect, &one), 0) << msg_;
  // A sample is taken as 16 unsigned bits before it is widened: -2 becomes 0xFFFE, not 0xFFFFFFFE.
  EXPECT_EQ(one.keys, (std::vector<uint32_t>{0xFFFE}));
  EXPECT_EQ(one.positions, (std::vector<std::vector<uint16_t>>{{0}}));

  // No keys: nothing is called.
  Grouped none;
  EXPECT_EQ(mod_audx_index_samples(msg_, &x_, nullptr, 0, collect, &none), 0) << msg_;
  EXPECT_EQ(none.calls, 0);

  // A failing module call keeps its message and gives its instance back:
  // with one instance, the next call would wait for ever otherwise.
  const int16_t bad[] = {0x7FFF, 0x7FFF, 1};
  EXPECT_EQ(mod_audx_index_samples(msg_, &x_, bad, 3, collect, &none), -5);
  EXPECT_STREQ(msg_, "bad samples");
  EXPECT_EQ(mod_audx_index_samples(msg_, &x_, four, 4, collect, &none), 0) << msg_;

  // More keys than 16-bit positions can tell apart are cut there.
  std::vector<int16_t> lots(AUDX_MAX_KEYS + 1000);
  // Only the keys 0 to 6 occur, so the cut must come from the number of samples and not from the
  // number of distinct keys.
  for (size_t i = 0; i < lots.size(); i++) lots[i] = (int16_t)(i % 7);
  Grouped cut;
  ASSERT_EQ(mod_audx_index_samples(msg_, &x_, lots.data(), (int)lots.size(), collect, &cut), 0) << msg_;
  int64_t total = 0;
  for (int32_t c : cut.counts) total += c;
  EXPECT_EQ(total, AUDX_MAX_KEYS);
  // Key 0 sorts first and stands at the multiples of 7, so its last position is the largest
  // multiple below the limit. With a limit of 100 that would be 99 - 99 % 7 = 98.
  EXPECT_EQ(cut.positions[0].back(), (uint16_t)(AUDX_MAX_KEYS - 1 - (AUDX_MAX_KEYS - 1) % 7));
}

struct QueryKeys {
  std::vector<uint32_t> keys;
  int answer = 0;
};
// Replaces the keys instead of appending, so a QueryKeys can be used again. The returned answer
// lets a test play a callback that refuses.
int take_keys(const uint32_t* keys, int count, void* user) {
  auto* q = static_cast<QueryKeys*>(user);
  q->keys.assign(keys, keys + count);
  return q->answer;
}

TEST_F(Audio, QueryKeysComeAsTheModuleGaveThem) {
  dir_.install_fixture("audio_index", AUDX_MODULE_FILE);
  const int16_t four[] = {5, 3, 5, 9};
  QueryKeys q;
  ASSERT_EQ(mod_audx_extract_keywords(msg_, &x_, four, 4, take_keys, &q), 0) << msg_;
  // Unlike indexing, nothing is sorted or merged here: the repeated 5 and the original order both
  // stay.
  EXPECT_EQ(q.keys, (std::vector<uint32_t>{5, 3, 5, 9}));
  QueryKeys empty;
  ASSERT_EQ(mod_audx_extract_keywords(msg_, &x_, nullptr, 0, take_keys, &empty), 0) << msg_;
  EXPECT_TRUE(empty.keys.empty());
  // The callback's failure is returned, and the module's.
  QueryKeys refusing;
  refusing.answer = -7;
  EXPECT_EQ(mod_audx_extract_keywords(msg_, &x_, four, 4, take_keys, &refusing), -7);
  const int16_t bad[] = {0x7FFF, 0x7FFF};
  QueryKeys untouched;
  EXPECT_EQ(mod_audx_extract_keywords(msg_, &x_, bad, 2, take_keys, &untouched), -5);
  EXPECT_TRUE(untouched.keys.empty());
  // Succeeds only if both failures before it, the callback's -7 and the module's -5, gave the
  // single instance back.
  EXPECT_EQ(mod_audx_extract_keywords(msg_, &x_, four, 4, take_keys, &q), 0) << msg_;
}

TEST_F(Audio, RankingsPassThroughAndAreChecked) {
  dir_.install_fixture("audio_rank", AUDR_MODULE_FILE);
  int32_t k0[] = {4, 7, 7}, k1[] = {7, 9};
  uint16_t l0[] = {1, 2, 3}, l1[] = {1, 1};
  int32_t* key_ids[] = {k0, k1};
  uint16_t* key_locations[] = {l0, l1};
  // The length of each key's two arrays: three entries in k0 and l0, two in k1 and l1.
  int32_t pairs[] = {3, 2};
  int32_t ids[100];
  uint32_t ranks[100];
  int count = -1;
  ASSERT_EQ(mod_audr_evaluate(msg_, &r_, ids, ranks, &count, 100, key_ids, key_locations, pairs, 2), 0) << msg_;
  ASSERT_EQ(count, 3);
  EXPECT_EQ(std::vector<int32_t>(ids, ids + 3), (std::vector<int32_t>{4, 7, 9}));
  // The fixture's rank is the number of entries for an id: 7 stands twice in k0 and once in k1,
  // which makes 3, while 4 and 9 stand once.
  EXPECT_EQ(std::vector<uint32_t>(ranks, ranks + 3), (std::vector<uint32_t>{1, 3, 1}));
  // Three ids match but there is room for two, so the count must stop at 2.
  ASSERT_EQ(mod_audr_evaluate(msg_, &r_, ids, ranks, &count, 2, key_ids, key_locations, pairs, 2), 0) << msg_;
  EXPECT_EQ(count, 2);

  C_AUDR_MODULE liar;
  ModuleDir other;
  other.install_fixture("audio_rank_overflow", AUDR_MODULE_FILE);
  mod_audr_init(&liar, other.path(), 1);
  // count still holds 2 from the call before, so the 0 below shows that the adapter resets it when
  // it rejects a ranking that claims more records than there are places.
  EXPECT_EQ(mod_audr_evaluate(msg_, &liar, ids, ranks, &count, 2, key_ids, key_locations, pairs, 2), -1);
  EXPECT_STREQ(msg_, "audio ranking module ranked 3 records for 2 places");
  EXPECT_EQ(count, 0);
  mod_audr_free(&liar);
}

}  // namespace
