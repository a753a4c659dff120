// The named-entity hook, with a stand-in for the outside module's entry:
// what it is handed, and which of its entities become found terms.
#include "keywords/mk-ner.h"

#include "keywords/mk-conv.h"
#include "mk_terms.h"

namespace {

using mkt::S;

// What the stand-in saw and what it answers.
struct Module {
  std::string text;
  std::string in_cs, out_cs;
  int rc = 0;
  std::vector<std::string> entities;
  std::vector<int> words;
  std::vector<int> offsets;
  bool outside_text = false;  // hand back a text that is not in the buffer
};
Module* g_module = nullptr;

int stand_in(char* msg, const char* text, int length, const char* in_cs, mardok_sentence*, const char* out_cs, int,
             char* buffer, int size, char*** texts, uint16_t** words, int32_t** offsets, int32_t* count) {
  Module* m = g_module;
  m->text.assign(text, (size_t)length);
  m->in_cs = in_cs;
  m->out_cs = out_cs;
  if (m->rc < 0) {
    strcpy(msg, "module failed");
    return m->rc;
  }
  size_t n = m->entities.size();
  char** t = (char**)buffer;
  uint16_t* w = (uint16_t*)(buffer + 8 * n);
  int32_t* o = (int32_t*)(buffer + 16 * n);
  char* p = buffer + 24 * n;
  for (size_t k = 0; k < n; k++) {
    strcpy(p, m->entities[k].c_str());
    t[k] = p;
    p += m->entities[k].size() + 1;
    w[k] = (uint16_t)m->words[k];
    o[k] = m->offsets[k];
  }
  if (m->outside_text && n > 0) t[0] = (char*)"outside";
  EXPECT_LT(p - buffer, size);
  *texts = t;
  *words = w;
  *offsets = o;
  *count = (int32_t)n;
  return 0;
}

struct Ner : mkt::TermRules {
  Module module;
  std::vector<std::vector<uint32_t>> codes;
  std::vector<uint32_t*> tokens;
  std::vector<int32_t> offsets;
  Ner() {
    g_module = &module;
    EXPECT_EQ(sy_mbl_init(&r.ner_arena, 8, 0x20000, nullptr), 0);
    mardok_store_ner_callback((mardok_ner_function)(void*)stand_in);
  }
  ~Ner() override {
    sy_mbl_finalize(&r.ner_arena);
    mardok_store_ner_callback(nullptr);
  }
  // One two-byte token at each given offset of `input`.
  int run(const std::string& input, std::vector<int32_t> at, int32_t first_word = 0) {
    codes.clear();
    tokens.clear();
    offsets = at;
    for (int32_t o : at) codes.push_back({(uint32_t)((uint8_t)input[o] << 8 | (uint8_t)input[o + 1]), 0});
    for (auto& c : codes) tokens.push_back(c.data());
    r.found.count = 0;
    char msg[256] = "";
    int rc = mardok_run_ner(&r, msg, tokens.data(), (int32_t)tokens.size(), offsets.data(), nullptr, first_word,
                            input.c_str(), (int64_t)input.size(), 1, 1);
    last_msg = msg;
    return rc;
  }
  std::string last_msg;
  std::vector<int> positions() {
    std::vector<int> v;
    for (int32_t i = 0; i < r.found.count; i++)
      v.push_back(sy_term_slot_value(mardok_array_at<_term_data>(&r.found, i)->positions));
    return v;
  }
};

TEST_F(Ner, TheRunTextAndTheEntities) {
  std::string input = std::string(10, ' ') + mkt::ksc("가 나");
  module.entities = {mkt::ksc("가"), "zzz", mkt::ksc("나")};
  module.words = {0, 1, 2};
  module.offsets = {10, 11, 13};
  static char zzz[] = "ZZZ";
  char* list[] = {zzz};
  char** words = list;
  int32_t count = 1;
  r.stop_words = &words;
  r.stop_count = &count;
  EXPECT_EQ(run(input, {10}), 0);
  EXPECT_EQ(module.text, input.substr(10, 3));  // the token and one byte past it
  EXPECT_EQ(module.in_cs, "EUC-KR");
  EXPECT_EQ(found(), (S{"가", "나"}));  // the stop word is skipped, the next kept
  EXPECT_EQ(run(input, {10, 13}, 65534), 0);
  EXPECT_EQ(module.text, input.substr(10));  // never past the input
  EXPECT_EQ(positions(), (std::vector<int>{65534, 65535}));
  EXPECT_EQ(std::string(mardok_charset_name(2)), "UTF8");
  EXPECT_EQ(std::string(mardok_charset_name(7)), "EUC-KR");
}

TEST_F(Ner, WhatTheModuleHandsBackIsChecked) {
  std::string input = std::string(10, ' ') + mkt::ksc("가나");
  module.entities = {mkt::ksc("가"), mkt::ksc("나"), mkt::ksc("나"), mkt::ksc("가")};
  module.words = {0, 0, 0, 0};
  module.offsets = {-11, 13, 12, 10};  // before the input, past its end, inside, inside
  EXPECT_EQ(run(input, {10}), 0);
  EXPECT_EQ(found(), (S{"나", "가"}));
  module.outside_text = true;  // with a place that would pass
  module.offsets[0] = 0;
  EXPECT_EQ(run(input, {10}), 0);
  EXPECT_EQ(found(), (S{"나", "가"}));  // the first text is not in the result buffer
  module.rc = -5;
  EXPECT_EQ(run(input, {10}), -5);
  EXPECT_EQ(last_msg, "module failed");
}

TEST_F(Ner, NoModuleRegistered) {
  mardok_store_ner_callback(nullptr);
  EXPECT_EQ(run(mkt::ksc("가"), {0}), -3);
  EXPECT_EQ(last_msg, "NER utility function not registered.");
}

}  // namespace
