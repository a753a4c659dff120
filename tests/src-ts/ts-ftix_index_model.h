// The terms of field values as the indexer yields them, and every key's
// posts of an inverted file read back, both in one form so that a test
// compares what a field's index holds with a model of its records:
// "key" -> posts in rowid order, each "rowid:class:locations" for text
// posts and "rowid" for rowid lists and unique keys.
#ifndef TESTS_SRC_TS_TS_FTIX_INDEX_MODEL_H
#define TESTS_SRC_TS_TS_FTIX_INDEX_MODEL_H

#include <gtest/gtest.h>
#include <stdint.h>

#include <map>
#include <string>
#include <vector>

#include "src-ts/ts-btrcode.h"
#include "src-ts/ts-fpst-key.h"
#include "src-ts/ts-fpst-store.h"
#include "src-ts/ts-ftix0.h"
#include "tests/src-ts/ts-fpst_read_back.h"

using IndexPosts = std::map<std::string, std::vector<std::string>>;

// What the sinks were handed, one text per term or key:
// "w:<word>@<locations>" for words and audio codes, "k:<key>" and
// "u:<key>" for keys and image keys.
struct Recorder {
  std::vector<std::string> calls;
  static std::string locs(const uint16_t* l, int n) {
    std::string s;
    for (int i = 0; i < n; i++) s += (i ? "," : "") + std::to_string(l[i]);
    return s;
  }
  static void term(_term_data* t, int n, void* u) {
    for (int i = 0; i < n; i++)
      ((Recorder*)u)->calls.push_back("w:" + std::string(t[i].text, (size_t)t[i].length) + "@" +
                                      locs((const uint16_t*)t[i].positions, t[i].count));
  }
  static void key(const char* k, int n, const char*, void* u) {
    ((Recorder*)u)->calls.push_back("k:" + std::string(k, (size_t)n));
  }
  static void unique(const char* k, int n, const char*, void* u) {
    ((Recorder*)u)->calls.push_back("u:" + std::string(k, (size_t)n));
  }
  static void image(const uint8_t* a, int na, const uint8_t* b, int nb, void* u) {
    auto emit = [](const char* k, void* ctx) { ((Recorder*)ctx)->calls.push_back("k:" + std::string(k)); };
    ftix_image_keys(0, a, na, emit, u);
    ftix_image_keys(1, b, nb, emit, u);
  }
  static void audio(const uint32_t* codes, const int32_t* counts, const uint16_t* const* l, int n, void* u) {
    for (int i = 0; i < n; i++) {
      char key[FTIX_AUDIO_KEY_SIZE];
      ftix_audio_key(codes[i], key);
      int c = counts[i] > FTIX_AUDIO_LOCATIONS ? FTIX_AUDIO_LOCATIONS : counts[i];
      ((Recorder*)u)->calls.push_back("w:" + std::string(key) + "@" + locs(l[i], c));
    }
  }
  T_TERM_SINKS sinks() { return {term, key, unique, image, audio, this}; }
};

// Adds the posts that one record's value yields to *model; the indexer's
// result (negative on failure). A post the value yields twice is one post.
inline int model_add_value(int session, const T_FIELD_INFO* field, const std::string& value, int32_t rowid,
                           IndexPosts* model, int language = 1, int charset = 1) {
  Recorder r;
  T_TERM_SINKS s = r.sinks();
  int rc = ftix_index_field(session, field, value.data(), (int)value.size(), language, charset, &s);
  for (const std::string& c : r.calls) {
    // Keys of numbers may hold '@'; only words carry locations.
    size_t at = c[0] == 'w' ? c.rfind('@') : std::string::npos;
    std::string key = c.substr(2, at == std::string::npos ? std::string::npos : at - 2);
    std::string post = std::to_string(rowid);
    if (c[0] == 'w' && field->post_type == FPST_TYPE_TEXT) post += ":0:" + c.substr(at + 1);
    std::vector<std::string>& posts = (*model)[key];
    if (posts.empty() || posts.back() != post) posts.push_back(post);
  }
  return rc;
}

// The posts of every key of an index file.
inline IndexPosts read_index(C_STORAGE_FILE* file, int session, char* msg) {
  IndexPosts out;
  C_POST_DESC* d = fpst_descriptor(file);
  int32_t keys = 0;
  EXPECT_EQ(fpst_key_total(d, session, &keys), 0) << msg;
  std::vector<char> text(BTR_MAX_KEY_LEN + 1);
  for (int32_t k = 0; k < keys; k++) {
    EXPECT_EQ(fpst_key_text(d, session, k, text.data(), (int)text.size()), 0) << msg;
    std::vector<std::string>& posts = out[text.data()];
    if (fpst_post_type(d) == FPST_TYPE_TEXT) {
      T_FPST_STORE store;
      T_FPST_INDEX ix;
      EXPECT_EQ(fpst_store_bind(&store, file, session, &ix), 0) << msg;
      T_POST_HEAD head;
      int32_t count = 0, occ = 0;
      EXPECT_EQ(fpst_key_data(d, session, k, &head, &count, &occ), 0) << msg;
      std::vector<TextPost> tp;
      EXPECT_EQ(read_text_posts(&ix, msg, k, head, count, &tp), 0) << msg;
      for (const TextPost& p : tp)
        posts.push_back(std::to_string(p.rowid) + ":" + std::to_string(p.klass) + ":" +
                        Recorder::locs(p.locations.data(), (int)p.locations.size()));
    } else if (fpst_post_type(d) == FPST_TYPE_ROWID) {
      std::vector<int32_t> rowids;
      EXPECT_EQ(read_rowid_list(d, session, msg, k, 1 << 10, &rowids), 0) << msg;
      for (int32_t r : rowids) posts.push_back(std::to_string(r));
    } else {
      int32_t rowid = -1;
      int found = 0;
      EXPECT_EQ(fpst_unique_read_in_range(d, session, k, 0, INT32_MAX, &rowid, &found), 0) << msg;
      if (found) posts.push_back(std::to_string(rowid));
    }
    if (posts.empty()) out.erase(text.data());
  }
  return out;
}

#endif
