// The analysis model file: its layout as the small fixture's model text
// gives it, the searches over it, and the refusal of damaged files.
#include <gtest/gtest.h>
#include <math.h>
#include <stdlib.h>
#include <string.h>

#include <functional>
#include <string>
#include <vector>

#include "keywords/mardok.h"
#include "keywords/mk-crc16.h"
#include "keywords/mk-model.h"
#include "mk_dicfile.h"
#include "sys/sy-bytes.h"
#include "sys/sy-msg.h"

namespace {

std::string small() { return mkt::fixture_dir("small"); }
std::vector<uint8_t> fixture() { return mkt::read_bytes(small() + "k1llf.dat"); }

struct Model {
  mardok_analysis_model m{};
  char msg[SY_MSG_SIZE] = "";
  int rc;
  explicit Model(const std::string& dir) { rc = mardok_load_analysis_model(&m, msg, dir.c_str()); }
  ~Model() { mardok_free_analysis_model(&m); }
};

// Parses a copy of the bytes (exactly their size, so ASan sees any read
// past them).
int parse(const std::vector<uint8_t>& b, std::string* msg = nullptr) {
  uint8_t* copy = (uint8_t*)malloc(b.size() ? b.size() : 1);
  memcpy(copy, b.data(), b.size());
  mardok_analysis_model m{};
  char text[SY_MSG_SIZE] = "";
  int rc = mardok_parse_analysis_model(&m, text, "k1llf.dat", copy, (int64_t)b.size());
  if (rc == 0) mardok_free_analysis_model(&m);
  else free(copy);
  if (msg) *msg = text;
  return rc;
}

std::string ksc(const char* s) { return mkt::ksc(s); }

uint32_t get32(const std::vector<uint8_t>& b, size_t at) { return sy_get_le32(b.data() + at); }
void put32(std::vector<uint8_t>& b, size_t at, uint32_t v) { sy_put_le32(b.data() + at, v); }
void putf(std::vector<uint8_t>& b, size_t at, float f) {
  uint32_t v;
  memcpy(&v, &f, sizeof v);
  put32(b, at, v);
}

// Byte offset of section s (0-10) or pool 11-14 in the file.
size_t part_at(const std::vector<uint8_t>& b, int s) {
  size_t at = MARDOK_MODEL_HEADER;
  for (int k = 0; k < s; k++) at += (size_t)get32(b, 112 + 4 * k) * (k < MARDOK_SECTIONS ? mardok_model_entry_size[k] : 1);
  return at;
}

// The trailer without its "CRC-16" text: no check is made, so the damage a
// case does reaches the structure checks.
std::vector<uint8_t> unchecked(std::vector<uint8_t> b) {
  b[b.size() - MARDOK_MODEL_TRAILER + 2] = 'c';
  return b;
}

}  // namespace

TEST(MkModel, LayoutAndSearches) {
  Model l(small());
  ASSERT_EQ(l.rc, 0) << l.msg;
  const mardok_analysis_model* m = &l.m;
  EXPECT_EQ(m->loaded, 1);
  EXPECT_EQ(m->kept, 7u);
  EXPECT_FLOAT_EQ(m->w1, -3);
  EXPECT_FLOAT_EQ(m->w2, -2);
  EXPECT_FLOAT_EQ(m->w12, -5);
  // Four words and the closing entry; E indexed by head class.
  EXPECT_EQ(m->sec[MARDOK_SEC_A].count, 5);
  EXPECT_EQ(m->sec[MARDOK_SEC_E].count, MARDOK_MODEL_MIN_HEAD_CLASSES);

  int32_t school = mardok_find_model_word(m, ksc("학교").c_str());
  int32_t apple = mardok_find_model_word(m, ksc("사과").c_str());
  int32_t ate = mardok_find_model_word(m, ksc("먹었다").c_str());
  EXPECT_GE(school, 0);
  EXPECT_GE(apple, 0);
  EXPECT_GE(ate, 0);
  EXPECT_FLOAT_EQ(mardok_model_default(m, MARDOK_SEC_A, school), -1.5f);
  EXPECT_EQ(mardok_find_model_word(m, ksc("가").c_str()), -1);   // before every word
  EXPECT_EQ(mardok_find_model_word(m, ksc("힣").c_str()), -1);   // after every word
  EXPECT_EQ(mardok_find_model_word(m, ksc("학").c_str()), -1);   // a prefix of one
  EXPECT_EQ(mardok_find_model_word(m, ksc("학교생활").c_str()), -1);

  // Pairs under both readings of the key; a word without pairs has none.
  int32_t first = mardok_find_word_pair(m, 0, school);
  ASSERT_GE(first, 0);
  EXPECT_FLOAT_EQ(mardok_model_default(m, MARDOK_SEC_B, first), -0.5f);
  EXPECT_EQ(mardok_find_word_pair(m, 5, school), -1);
  int32_t after = mardok_find_word_pair_text(m, ksc("사과를").c_str(), ate);
  ASSERT_GE(after, 0);
  EXPECT_FLOAT_EQ(mardok_model_default(m, MARDOK_SEC_B, after), -0.75f);
  EXPECT_EQ(mardok_find_word_pair_text(m, ksc("사과").c_str(), ate), -1);
  EXPECT_EQ(mardok_find_word_pair_text(m, ksc("밥을").c_str(), ate), -1);
  EXPECT_EQ(mardok_find_word_pair(m, 0, apple), -1);
  // The closing entry owns no range: nothing is read past B.
  EXPECT_EQ(mardok_find_word_pair(m, 0, m->sec[MARDOK_SEC_A].count - 1), -1);

  // The analysis scores of a word are sorted by count, tags, texts.
  int32_t lo, hi;
  mardok_model_range(m, MARDOK_SEC_A, school, MARDOK_SEC_C, &lo, &hi);
  ASSERT_EQ(hi - lo, 3);
  EXPECT_EQ(mardok_model_encoded(m, MARDOK_SEC_C, lo)[0], 1);
  EXPECT_FLOAT_EQ(mardok_model_score(m, MARDOK_SEC_C, lo), -0.25f);
  EXPECT_EQ(mardok_model_encoded(m, MARDOK_SEC_C, lo + 1)[0], 2);
  EXPECT_FLOAT_EQ(mardok_model_score(m, MARDOK_SEC_C, lo + 1), -4.f);  // NN+NN before NN+JO
  EXPECT_FLOAT_EQ(mardok_model_score(m, MARDOK_SEC_C, lo + 2), -0.5f);

  // Transitions: found, absent (the default), an empty range (the default
  // without reading any transition).
  EXPECT_FLOAT_EQ(mardok_class_given_tail(m, 0, 12), -0.5f);
  EXPECT_FLOAT_EQ(mardok_class_given_tail(m, 0, 35), -0.25f);
  EXPECT_FLOAT_EQ(mardok_class_given_tail(m, 0, 40), -0.375f);
  EXPECT_FLOAT_EQ(mardok_class_given_tail(m, 0, 13), -1.f);
  EXPECT_FLOAT_EQ(mardok_class_given_tail(m, 0, -1), -1.f);
  EXPECT_FLOAT_EQ(mardok_class_given_tail(m, 36, 0), -0.3f);
  EXPECT_TRUE(mardok_head_class_modelled(m, 0));
  EXPECT_FALSE(mardok_head_class_modelled(m, 8));
  EXPECT_FLOAT_EQ(mardok_class_given_tail(m, 8, 12), 0.f);
  int32_t key = mardok_find_head_key(m, 0, ksc("학교").c_str());
  ASSERT_GE(key, 0);
  EXPECT_FLOAT_EQ(mardok_head_given_tail(m, key, 12), -1.25f);
  EXPECT_FLOAT_EQ(mardok_head_given_tail(m, key, 35), -0.625f);
  EXPECT_FLOAT_EQ(mardok_head_given_tail(m, key, 3), -2.f);
  int32_t apple_key = mardok_find_head_key(m, 0, ksc("사과").c_str());
  ASSERT_GE(apple_key, 0);
  EXPECT_FLOAT_EQ(mardok_head_given_tail(m, apple_key, 12), -2.5f);  // no G range
  EXPECT_EQ(mardok_find_head_key(m, 4, ksc("학교").c_str()), -1);    // keys belong to their class
  EXPECT_EQ(mardok_find_head_key(m, 0, ksc("하").c_str()), -1);

  // Class tables.
  EXPECT_EQ(mardok_find_class(m, MARDOK_SEC_I, ksc("었다").c_str()), 40);
  EXPECT_EQ(mardok_find_class(m, MARDOK_SEC_I, ksc("고").c_str()), 42);
  EXPECT_EQ(mardok_find_class(m, MARDOK_SEC_J, ksc("에서는").c_str()), 54);
  EXPECT_EQ(mardok_find_class(m, MARDOK_SEC_J, ksc("에서").c_str()), 50);
  EXPECT_EQ(mardok_find_class(m, MARDOK_SEC_K, "."), 60);
  EXPECT_EQ(mardok_find_class(m, MARDOK_SEC_K, "!"), -1);
  EXPECT_EQ(mardok_find_class(m, MARDOK_SEC_J, ksc("만").c_str()), -1);
  EXPECT_EQ(mardok_find_class(m, MARDOK_SEC_I, ksc("에서").c_str()), -1);  // a J text is not an ending
}

TEST(MkModel, FreeIsSafeTwiceAndOnAZeroedModel) {
  mardok_analysis_model m{};
  EXPECT_EQ(mardok_free_analysis_model(&m), 0);
  EXPECT_EQ(mardok_find_model_word(&m, "x"), -1);
  EXPECT_EQ(mardok_find_class(&m, MARDOK_SEC_J, "x"), -1);
  char msg[SY_MSG_SIZE];
  ASSERT_EQ(mardok_load_analysis_model(&m, msg, small().c_str()), 0) << msg;
  EXPECT_EQ(mardok_free_analysis_model(&m), 0);
  EXPECT_EQ(m.loaded, 0);
  EXPECT_EQ(m.file, nullptr);
  EXPECT_EQ(mardok_free_analysis_model(&m), 0);
}

TEST(MkModel, FileMissingOrUnreadable) {
  mkt::DataFolder folder("mk-model-missing");
  std::string dir = folder.path();
  Model none(dir);
  EXPECT_EQ(none.rc, -5);
  EXPECT_EQ(std::string(none.msg), "cannot find '" + dir + "k1llf.dat' (C06841).");
  EXPECT_EQ(none.m.loaded, 0);
  // The data object needs it too: a good dictionary alone does not load.
  mkt::write_bytes(dir + "k0llf.dat", mkt::read_bytes(small() + "k0llf.dat"));
  char msg[SY_MSG_SIZE];
  mardok_dictionary* d = nullptr;
  EXPECT_EQ(MARDO_K_load_data(msg, dir.c_str(), &d), -5);
  EXPECT_EQ(std::string(msg), "cannot find '" + dir + "k1llf.dat' (C06841).");
  EXPECT_EQ(d, nullptr);
  // The data path without its separator names the same file.
  std::string bare = dir.substr(0, dir.size() - 1);
  Model again(bare);
  EXPECT_EQ(std::string(again.msg), "cannot find '" + dir + "k1llf.dat' (C06841).");
}

// A table of damaged files: each case changes a good file and names the
// result and message the load gives.
TEST(MkModel, DamagedFilesAreRefusedWithTheirMessage) {
  const std::vector<uint8_t> good = fixture();
  ASSERT_GT(good.size(), (size_t)MARDOK_MODEL_HEADER + MARDOK_MODEL_TRAILER);
  ASSERT_EQ(parse(good), 0);
  ASSERT_EQ(parse(unchecked(good)), 0);
  const std::string path = "k1llf.dat";
  const std::string corrupt = "'" + path + "' may be corrupted.";
  auto code = [&](int n) { return "'" + path + "' may be corrupted (C0684" + std::to_string(n) + ")."; };
  const size_t b = part_at(good, MARDOK_SEC_B);
  const size_t c = part_at(good, MARDOK_SEC_C);
  const size_t f = part_at(good, MARDOK_SEC_F);
  const size_t i = part_at(good, MARDOK_SEC_I);
  const size_t pool1 = part_at(good, 11);
  const size_t pool2 = part_at(good, 12);
  const size_t pool4 = part_at(good, 14);
  const size_t end = part_at(good, 15);
  ASSERT_LE(end + MARDOK_MODEL_TRAILER, good.size());
  struct Case {
    const char* name;
    std::function<std::vector<uint8_t>()> make;
    int rc;
    std::string msg;
  };
  const Case cases[] = {
      {"header cut short", [&] { return std::vector<uint8_t>(good.begin(), good.begin() + 171); }, -5, code(3)},
      {"one byte longer", [&] { auto x = good; x.push_back(0); return x; }, -5, code(4)},
      {"one byte shorter", [&] { return std::vector<uint8_t>(good.begin(), good.end() - 1); }, -5, code(4)},
      {"length field changed", [&] { auto x = good; put32(x, 84, (uint32_t)x.size() + 8); return x; }, -5, code(4)},
      {"body byte changed", [&] { auto x = good; x[c + 5] ^= 1; return x; }, -9, code(6)},
      {"unread header byte changed", [&] { auto x = good; x[3] ^= 0x40; return x; }, -9, code(6)},
      {"check byte changed", [&] { auto x = good; x[x.size() - MARDOK_MODEL_TRAILER] ^= 1; return x; }, -9, code(6)},
      {"section count 0", [&] { auto x = unchecked(good); put32(x, 112 + 4 * MARDOK_SEC_G, 0); return x; }, -9, corrupt},
      {"pool size 0", [&] { auto x = unchecked(good); put32(x, 156 + 4 * 2, 0); return x; }, -9, corrupt},
      {"count negative", [&] { auto x = unchecked(good); put32(x, 112, 0xFFFFFFF0u); return x; }, -9, corrupt},
      {"count past the file", [&] { auto x = unchecked(good); put32(x, 112 + 4 * MARDOK_SEC_K, 0x10000000u); return x; }, -9, corrupt},
      {"count whose size wraps 32 bits", [&] { auto x = unchecked(good); put32(x, 112, 0x10000001u); return x; }, -9, corrupt},
      {"pool past the file", [&] { auto x = unchecked(good); put32(x, 156 + 4 * 3, get32(x, 156 + 12) + 30); return x; }, -9, corrupt},
      {"fewer than 38 head classes",
       [&] {
         // Moving one E entry's bytes into F keeps every later part in place.
         auto x = unchecked(good);
         put32(x, 112 + 4 * MARDOK_SEC_E, 37);
         put32(x, 112 + 4 * MARDOK_SEC_F, get32(x, 112 + 4 * MARDOK_SEC_F) + 1);
         return x;
       },
       -9, corrupt},
      {"range start past its target", [&] { auto x = unchecked(good); put32(x, b - 16, 999); return x; }, -9, corrupt},
      {"range start going back", [&] { auto x = unchecked(good); put32(x, part_at(good, 0) + 16 + 8, 3); put32(x, part_at(good, 0) + 32 + 8, 1); return x; }, -9, corrupt},
      {"word text past pool 1", [&] { auto x = unchecked(good); put32(x, part_at(good, 0) + 4, get32(x, 156)); return x; }, -9, corrupt},
      {"head key past pool 3", [&] { auto x = unchecked(good); put32(x, f, 0x7FFFFFFF); return x; }, -9, corrupt},
      {"class text past pool 4", [&] { auto x = unchecked(good); put32(x, i, get32(x, 168)); return x; }, -9, corrupt},
      {"analysis past pool 2", [&] { auto x = unchecked(good); put32(x, c, get32(x, 160)); return x; }, -9, corrupt},
      {"analysis count overruns pool 2", [&] { auto x = unchecked(good); x[pool2 + get32(x, c)] = 200; return x; }, -9, corrupt},
      {"pool without its last 0", [&] { auto x = unchecked(good); x[pool2 - 1] = 'x'; return x; }, -9, corrupt},
      {"last pool without its last 0", [&] { auto x = unchecked(good); x[end - 1] = 'x'; return x; }, -9, corrupt},
      {"score not a number", [&] { auto x = unchecked(good); putf(x, c + 4, NAN); return x; }, -9, corrupt},
      {"default infinite", [&] { auto x = unchecked(good); putf(x, part_at(good, 0) + 12, INFINITY); return x; }, -9, corrupt},
      {"weight not a number", [&] { auto x = unchecked(good); putf(x, 92, NAN); return x; }, -9, corrupt},
      {"weights whose sum overflows", [&] { auto x = unchecked(good); putf(x, 88, 3e38f); putf(x, 92, 3e38f); return x; }, -9, corrupt},
  };
  (void)pool1;
  (void)pool4;
  for (const Case& k : cases) {
    std::vector<uint8_t> bytes = k.make();
    std::string msg;
    EXPECT_EQ(parse(bytes, &msg), k.rc) << k.name;
    EXPECT_EQ(msg, k.msg) << k.name;
  }
  // Through the file: the message names the full path, and what failed
  // leaves the model freed.
  mkt::DataFolder folder("mk-model-damaged");
  std::string dir = folder.path();
  std::vector<uint8_t> bad = unchecked(good);
  put32(bad, 112 + 4 * MARDOK_SEC_D, 0);
  mkt::write_bytes(dir + "k1llf.dat", bad);
  Model l(dir);
  EXPECT_EQ(l.rc, -9);
  EXPECT_EQ(std::string(l.msg), "'" + dir + "k1llf.dat' may be corrupted.");
  EXPECT_EQ(l.m.loaded, 0);
  EXPECT_EQ(l.m.file, nullptr);
}

// With the check text every single byte before the trailer counts, header
// included; only the length field is caught earlier, by its own check.
TEST(MkModel, EveryByteIsCoveredByTheCheckValue) {
  const std::vector<uint8_t> good = fixture();
  size_t covered = good.size() - MARDOK_MODEL_TRAILER + 2;
  int refused = 0;
  for (size_t at = 0; at < covered; at++) {
    std::vector<uint8_t> x = good;
    x[at] ^= 0x10;
    std::string msg;
    int rc = parse(x, &msg);
    if (at >= 84 && at < 88) {
      EXPECT_EQ(msg, "'k1llf.dat' may be corrupted (C06844).") << at;
    } else if (rc == -9 && msg == "'k1llf.dat' may be corrupted (C06846).") {
      refused++;
    } else {
      ADD_FAILURE() << "byte " << at << ": " << rc << " " << msg;
    }
  }
  EXPECT_EQ(refused, (int)covered - 4);
  // Without the text the same change is not looked for.
  std::vector<uint8_t> x = unchecked(good);
  x[5] ^= 0x10;
  EXPECT_EQ(parse(x), 0);
}
