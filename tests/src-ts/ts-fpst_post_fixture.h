// A text index for the tests of posts with locations: the in-memory index
// file of ts-fpst_fixture.h, keywords in a map, the writer's locks, and a
// reader that hands a key's posts back as plain values.
#ifndef TESTS_SRC_TS_TS_FPST_POST_FIXTURE_H
#define TESTS_SRC_TS_TS_FPST_POST_FIXTURE_H

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "src-ts/ts-fpst-post.h"
#include "src-ts/ts-fpst-text.h"
#include "tests/src-ts/ts-fpst_fixture.h"
#include "tests/src-ts/ts-fpst_read_back.h"

// Keyword directory over the fixture's key array; key data of a new key
// are the ones create hands in.
struct MemKeywords {
  FpstMemFile* file;
  std::map<std::string, int32_t> by_text;
  int creates = 0;

  T_FPST_KEYWORDS seam() { return {this, find, create}; }
  static int find(void* c, char*, const char* text, int len, int32_t* key) {
    MemKeywords* k = (MemKeywords*)c;
    auto it = k->by_text.find(std::string(text, (size_t)len));
    if (it == k->by_text.end()) return 1;
    *key = it->second;
    return 0;
  }
  static int create(void* c, char* msg, const char* text, int len, const T_KEY_POSTS* data, int32_t* key) {
    MemKeywords* k = (MemKeywords*)c;
    if (len <= 0) return sy_msg(msg, "empty keyword.");
    std::string t(text, (size_t)len);
    auto it = k->by_text.find(t);
    if (it != k->by_text.end()) {
      *key = it->second;
      return 1;
    }
    *key = (int32_t)k->file->keys.size();
    k->file->keys.push_back(*data);
    k->by_text[t] = *key;
    k->creates++;
    return 0;
  }
};

// An index of post type 0 (or the type given) with its writer; quick picks
// QUICK_UPDATE.
struct TextIndex {
  FpstMemFile file;
  MemKeywords words{&file, {}, 0};
  T_FPST_INDEX ix;
  T_FPST_WRITER_LOCKS locks;
  T_FPST_WRITER w;
  char msg[SY_MSG_SIZE] = "";

  explicit TextIndex(int quick = 0, int post_type = FPST_TYPE_TEXT) {
    ix = file.index(post_type, quick);
    fpst_writer_locks_init(&locks);
    fpst_writer_init(&w, &ix, words.seam(), &locks);
  }
  ~TextIndex() { fpst_writer_locks_destroy(&locks); }
  TextIndex(const TextIndex&) = delete;
  TextIndex& operator=(const TextIndex&) = delete;

  T_FPST_WRITER* wr() { return &w; }
  char* m() { return msg; }
  bool no_pages_left() { return file.pages.empty(); }

  int insert(const std::string& term, int32_t rowid, std::vector<uint16_t> locs, int klass = 0) {
    return fpst_insert_post(&w, msg, term.data(), (int)term.size(), (int)locs.size(), klass, locs.data(), rowid);
  }
  int add(const std::string& term, std::vector<int32_t> rowids, std::vector<uint16_t> locs, int klass = 0) {
    return fpst_add_post_locations(&w, msg, term.data(), (int)term.size(), (int)locs.size(), klass, locs.data(),
                                   rowids.data(), (int)rowids.size());
  }
  int32_t key(const std::string& term) {
    auto it = words.by_text.find(term);
    return it == words.by_text.end() ? -1 : it->second;
  }
  T_KEY_POSTS data(const std::string& term) { return file.keys.at((size_t)key(term)); }

  // Every live post of the key, read over the whole range with locations;
  // -1 when the read fails.
  int read(int32_t k, std::vector<TextPost>* out) {
    T_KEY_POSTS kp = file.keys.at((size_t)k);
    return read_text_posts(&ix, msg, k, kp.head, kp.post_count, out) < 0 ? -1 : 0;
  }
  int read(const std::string& term, std::vector<TextPost>* out) { return read(key(term), out); }

  // The chain form of a key's head.
  int form(const std::string& term) {
    T_CHAIN_FORM f;
    if (fpst_chain_type(&ix.pages, msg, data(term).head, &f) < 0) return -1;
    return f.type;
  }
};

// The rowids of the key's live posts, in order.
inline std::vector<int32_t> rowids_of(TextIndex* t, int32_t key) {
  std::vector<TextPost> got;
  EXPECT_EQ(0, t->read(key, &got)) << t->msg;
  std::vector<int32_t> r;
  for (auto& p : got) r.push_back(p.rowid);
  return r;
}

// Gives term a posting of one record holding the posts in the order given
// (each in the full form when it does not ascend), as appends of another
// writer could have left it.
inline int32_t craft_key(TextIndex* t, const std::string& term, std::vector<int32_t> rowids, int32_t occurrences) {
  std::vector<uint8_t> entries;
  for (int32_t r : rowids) {
    uint8_t e[FPST_ENTRY_MAX];
    int len;
    uint16_t loc = (uint16_t)(r + 100);
    EXPECT_EQ(0, fpst_encode_post(t->msg, r, 1, 1, &loc, e, &len));
    entries.insert(entries.end(), e, e + len);
  }
  uint8_t area[FPST_AREA_SIZE];
  int consumed, produced;
  int32_t prev = FPST_RUN_START;
  fpst_pack_entries(entries.data(), (int)entries.size(), &consumed, area, FPST_AREA_SIZE, &produced, &prev);
  T_POST_HEAD head;
  EXPECT_EQ(0, fpst_store_post_data(&t->ix.pages, t->msg, area, produced, &head)) << t->msg;
  T_KEY_POSTS kp = {head, (int32_t)rowids.size(), occurrences, rowids.back()};
  int32_t key;
  EXPECT_EQ(0, t->words.create(&t->words, t->msg, term.data(), (int)term.size(), &kp, &key));
  return key;
}

#endif
