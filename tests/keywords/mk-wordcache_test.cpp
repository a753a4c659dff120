// The analyser's word cache: readings taken from it are those the lattice
// gives, the terms of a call do not depend on it, the statistics count a
// cached word as an analysed one, and whatever changes an analysis empties
// it.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include "keywords/mk-conv.h"
#include "keywords/mk-data.h"
#include "keywords/mk-wordcache.h"
#include "mk_dicfile.h"
#include "mk_helppages.h"
#include "mk_lattice.h"

namespace {

constexpr size_t kPages = 12;

// The first pages of the Korean GIMP manual as code page 949: real text,
// which repeats its words within a page and from page to page.
std::vector<std::string> help_pages() {
  std::vector<std::string> names = mkt::help_page_names(), out;
  for (size_t i = 0; i < names.size() && out.size() < kPages; i++)
    out.push_back(mkt::convert(mkt::help_page_text(names[i]), "UTF-8", "CP949", true));
  return out;
}

using Call = int (*)(char*, mardok_extractor*, mardok_term_callback, void*, const char*, int, int, int);

struct Extractor {
  char msg[1024] = "";
  mardok_dictionary* d = nullptr;
  mardok_extractor* x = nullptr;
  Extractor(const std::string& dir, bool cached) {
    EXPECT_EQ(MARDO_K_load_data(msg, dir.c_str(), &d), 0) << msg;
    if (d) {
      EXPECT_EQ(MARDO_K_create_extractor(msg, d, &x), 0) << msg;
    }
    if (x && !cached) x->rec.analyzer.flags |= MARDOK_ANALYZER_UNCACHED;
  }
  ~Extractor() {
    if (x) MARDO_K_destroy_extractor(msg, x);
    if (d) MARDO_K_unload_data(msg, d);
  }
  // Every record of every page, text, count, positions and offsets, in the
  // order handed over, one line each.
  std::vector<std::string> terms(Call call, const std::vector<std::string>& pages, int cs) {
    std::vector<std::string> out;
    for (const std::string& page : pages) {
      std::string text = cs == MARDOK_CHARSET_UTF8 ? mkt::utf8(page) : page;
      mkt::Received got;
      bool found = call == MARDO_K_extract_keyword_for_highlighting;
      int rc = call(msg, x, found ? mkt::keep_terms<false> : mkt::keep_terms<true>, &got, text.data(),
                    (int)text.size(), cs, cs);
      EXPECT_EQ(rc, 0) << msg;
      for (const mkt::Term& t : got.terms) {
        std::string line = t.text + " " + std::to_string(t.count) + ":";
        for (size_t i = 0; i < t.positions.size(); i++)
          line += " " + std::to_string(t.positions[i]) + "@" + std::to_string(t.offsets[i]);
        out.push_back(line);
      }
      out.push_back("--");
    }
    return out;
  }
  const mardok_word_cache& cache() const { return x->rec.analyzer.cache; }
};

mardok_analysis_stats minus(mardok_analysis_stats a, mardok_analysis_stats b) {
  return {a.analyses - b.analyses, a.whole_hits - b.whole_hits, a.hit_characters - b.hit_characters};
}

void expect_same_stats(mardok_analysis_stats a, mardok_analysis_stats b, const char* what) {
  EXPECT_EQ(a.analyses, b.analyses) << what;
  EXPECT_EQ(a.whole_hits, b.whole_hits) << what;
  EXPECT_EQ(a.hit_characters, b.hit_characters) << what;
}

// The deep form of a list of readings: everything the word builder and
// the statistics read.
std::vector<std::string> deep(const mardok_candidate* items, int count) {
  std::vector<std::string> out;
  for (int i = 0; i < count; i++) {
    const mardok_candidate* c = &items[i];
    out.push_back(std::to_string(c->score) + " " + std::to_string(c->left) + " " + std::to_string(c->right) + " " +
                  std::to_string(c->contractions) + " " + std::to_string(c->pieces) + " " + mkt::reading(c));
  }
  return out;
}

// The KS C 5601 text of every morpheme of a list of readings, in turn: from
// the morphemes' codes, each code's bytes, or as an entry keeps them.
std::vector<std::string> ksc_texts(const mardok_candidate* items, int count) {
  std::vector<std::string> out;
  for (int i = 0; i < count; i++)
    for (int k = 0; k < items[i].morphemes.count; k++) {
      const mardok_lattice_morpheme* m = mardok_array_at<mardok_lattice_morpheme>(&items[i].morphemes, k);
      std::string bytes;
      for (int c = 0; c < m->text.length; c++) {
        char b[3];
        mardok_code_to_bytes(b, m->text.codes[c]);
        bytes += b;
      }
      out.push_back(bytes);
    }
  return out;
}

std::vector<std::string> kept_texts(const mardok_word_cache_entry* e) {
  std::vector<std::string> out;
  const char* const* t = e->texts;
  for (int i = 0; i < e->count; i++)
    for (int k = 0; k < e->candidates[i].morphemes.count; k++) out.push_back(*t++);
  return out;
}

}  // namespace

// Pages of real text, through the calls and charsets the kernel uses: the
// records of an extractor that analyses every word anew, of one whose cache
// starts empty, and of the same one again with every word cached, agree in
// every text, count, position and offset; so do the analysis statistics.
TEST(MkWordCache, CachedCallsGiveTheRecordsOfUncachedOnes) {
  std::vector<std::string> pages = help_pages();
  ASSERT_EQ(pages.size(), kPages) << "gimp-help-ko is not installed (tools/deps.sh installs it)";
  // Particles standing alone and closing a word after a quote or bracket,
  // where the analyser takes a quick look-up in place of the full analysis.
  pages.push_back(mkt::ksc("가 \"학교\"가 (학교)가 가. 은 '책'은 은 를 「집」를 를."));
  mardok_set_ksc_to_utf8(mkt::ksc_to_utf8);
  mardok_set_utf8_to_ksc(mkt::utf8_to_ksc);
  struct Case {
    const char* name;
    Call call;
    int cs;
  };
  const Case cases[] = {
      {"index, code page 949", MARDO_K_index_document_string, MARDOK_CHARSET_KSC},
      {"index, UTF-8", MARDO_K_index_document_string, MARDOK_CHARSET_UTF8},
      {"found terms for highlighting", MARDO_K_extract_keyword_for_highlighting, MARDOK_CHARSET_KSC},
      {"query document", MARDO_K_extract_keyword_from_query_document, MARDOK_CHARSET_KSC},
  };
  for (const Case& c : cases) {
    Extractor off(mkt::data_dir(), false), on(mkt::data_dir(), true);
    mardok_analysis_stats s0 = mardok_read_stats();
    std::vector<std::string> want = off.terms(c.call, pages, c.cs);
    mardok_analysis_stats s1 = mardok_read_stats();
    std::vector<std::string> cold = on.terms(c.call, pages, c.cs);
    mardok_analysis_stats s2 = mardok_read_stats();
    EXPECT_EQ(off.cache().entries, 0) << c.name;
    int kept = on.cache().entries;
    EXPECT_GT(kept, 100) << c.name;
    const int64_t asked = on.cache().lookups, found = on.cache().found;
    std::vector<std::string> warm = on.terms(c.call, pages, c.cs);
    mardok_analysis_stats s3 = mardok_read_stats();
    EXPECT_EQ(on.cache().entries, kept) << c.name << ": the second pass found every word";
    // Under the hash the run worked out for it, too: a look-up under the
    // wrong one misses, and the word is analysed again.
    EXPECT_GT(on.cache().lookups - asked, 300) << c.name;
    EXPECT_EQ(on.cache().found - found, on.cache().lookups - asked) << c.name;
    // And every word the run kept stands under the hash of its own codes
    // and key flags, which a caller without the run's hash looks it up by:
    // the run hands its hash to the store as well, so a wrong one would be
    // found again by the run alone.
    int checked = 0;
    for (int i = 0; i < MARDOK_WORD_CACHE_SLOTS; i++) {
      const mardok_word_cache_slot& slot = on.cache().slots[i];
      if (slot.entry == nullptr) continue;
      const mardok_word_cache_entry* e = slot.entry;
      checked++;
      ASSERT_EQ(slot.hash, mardok_word_cache_hash(mardok_word_cache_codes(e), e->n, e->key_flags))
          << c.name << ", slot " << i;
    }
    EXPECT_EQ(checked, kept) << c.name;
    EXPECT_GT(want.size(), 1000u) << c.name;
    EXPECT_TRUE(want == cold) << c.name;
    EXPECT_TRUE(want == warm) << c.name;
    expect_same_stats(minus(s2, s1), minus(s1, s0), c.name);
    expect_same_stats(minus(s3, s2), minus(s1, s0), c.name);
    EXPECT_GT(minus(s1, s0).whole_hits, 0) << c.name;
  }
}

// A kept copy holds the readings of a fresh analysis of the word, and the
// texts of their morphemes, even after the lattice has analysed other
// words; a word is found only under its own codes and key flags.
TEST(MkWordCache, CopiesAreTheLatticeReadingsUnderTheirOwnKey) {
  mkt::Lattice L(mkt::data_dir());
  mardok_word_cache cache;
  ASSERT_EQ(mardok_word_cache_init(&cache, nullptr), 0);
  const char* words[] = {"학교에서", "사용하는", "이미지를", "선택하십시오", "도구", "도구는", "ㄱ", "가나다라마바사"};
  std::vector<std::vector<std::string>> fresh, fresh_texts;
  std::vector<std::vector<uint32_t>> keys;
  for (const char* w : words) {
    L.analyze(w);
    const mardok_cell* top = mardok_top_cell(&L.lat);
    fresh.push_back(deep(mardok_array_at<mardok_candidate>(&top->candidates, 0), top->candidates.count));
    fresh_texts.push_back(ksc_texts(mardok_array_at<mardok_candidate>(&top->candidates, 0), top->candidates.count));
    keys.push_back(L.word);
    const int n = (int)L.word.size() - 1;
    mardok_word_cache_store(&cache, L.word.data(), n, 0, n, L.lat.whole_hit,
                            {mardok_array_at<mardok_candidate>(&top->candidates, 0), top->candidates.count});
  }
  L.analyze("컴퓨터");  // the lattice's pools now hold another word
  for (size_t i = 0; i < keys.size(); i++) {
    const int n = (int)keys[i].size() - 1;
    const mardok_word_cache_entry* e = mardok_word_cache_find(&cache, keys[i].data(), n, 0);
    ASSERT_NE(e, nullptr) << words[i];
    EXPECT_EQ(deep(e->candidates, e->count), fresh[i]) << words[i];
    EXPECT_EQ(kept_texts(e), fresh_texts[i]) << words[i];
    EXPECT_FALSE(fresh_texts[i].empty()) << words[i];
    EXPECT_EQ(mardok_word_cache_find(&cache, keys[i].data(), n, MARDOK_WORD_KEY_SHORT_QUERY), nullptr)
        << words[i] << ": short query";
    EXPECT_EQ(mardok_word_cache_find(&cache, keys[i].data(), n, MARDOK_WORD_KEY_WRITTEN), nullptr)
        << words[i] << ": as written";
    // "도구" is a word of its own, the first characters of "도구는".
    const mardok_word_cache_entry* prefix = n > 1 ? mardok_word_cache_find(&cache, keys[i].data(), n - 1, 0) : nullptr;
    if (prefix != nullptr) {
      EXPECT_EQ(prefix->n, n - 1) << words[i];
    }
  }
  EXPECT_EQ(cache.entries, (int)keys.size());
  mardok_word_cache_free(&cache);
}

// The bounds: the table never holds more than its entries, a word too large
// to copy is left out, and the cache goes on working after it emptied
// itself. It empties itself only when a run starts: a bound reached in a
// run leaves every entry handed out as it was.
TEST(MkWordCache, BoundsHold) {
  mardok_word_cache cache;
  ASSERT_EQ(mardok_word_cache_init(&cache, nullptr), 0);
  mkt::Pieces p;
  mardok_candidate* one = p.make("도구/NN", -3, 1, 2, 0, 1);
  std::vector<uint32_t> w(3, 0);
  int most = 0;
  for (int i = 0; i < 3 * MARDOK_WORD_CACHE_ENTRIES; i++) {
    w[0] = 0xB0A1 + (uint32_t)(i % 90);
    w[1] = 0xB0A1 + (uint32_t)(i / 90);
    mardok_word_cache_begin_run(&cache);
    EXPECT_NE(mardok_word_cache_store(&cache, w.data(), 2, 0, 2, 0, {one, 1}), nullptr) << i;
    most = std::max(most, cache.entries);
    ASSERT_NE(mardok_word_cache_find(&cache, w.data(), 2, 0), nullptr) << i;
  }
  EXPECT_EQ(most, MARDOK_WORD_CACHE_ENTRIES);
  // Full within a run: nothing more is kept, what was handed out stays.
  while (cache.entries < MARDOK_WORD_CACHE_ENTRIES) {
    w[0]++;
    ASSERT_NE(mardok_word_cache_store(&cache, w.data(), 2, 0, 2, 0, {one, 1}), nullptr);
  }
  const mardok_word_cache_entry* last = mardok_word_cache_find(&cache, w.data(), 2, 0);
  ASSERT_NE(last, nullptr);
  const std::vector<std::string> last_texts = kept_texts(last);
  std::vector<uint32_t> other = {0xC7D0, 0xB1B3, 0};
  EXPECT_EQ(mardok_word_cache_store(&cache, other.data(), 2, 0, 2, 0, {one, 1}), nullptr);
  EXPECT_EQ(mardok_word_cache_find(&cache, w.data(), 2, 0), last);
  EXPECT_EQ(kept_texts(last), last_texts);
  EXPECT_EQ(last_texts, std::vector<std::string>{mkt::ksc("도구")});
  mardok_word_cache_begin_run(&cache);
  EXPECT_EQ(cache.entries, 0);
  EXPECT_NE(mardok_word_cache_store(&cache, other.data(), 2, 0, 2, 0, {one, 1}), nullptr);
  // A list of readings whose copy exceeds the limit.
  std::vector<mardok_candidate> many(MARDOK_WORD_CACHE_COPY_MAX / sizeof(mardok_candidate) + 1, *one);
  w[0] = 0xC7D0;
  EXPECT_EQ(mardok_word_cache_store(&cache, w.data(), 1, 0, 1, 0, {many.data(), (int32_t)many.size()}), nullptr);
  EXPECT_EQ(mardok_word_cache_find(&cache, w.data(), 1, 0), nullptr);
  // Large copies fill every block again and again (a run each): a copy
  // that finds no room is refused, and the next run starts empty and keeps
  // it.
  // A copy of "도구/NN" readings takes, for each, the record, its morpheme's
  // record and text pointer, and its codes and KS C text (8 bytes each);
  // this many make a copy just over half the limit, three to a block.
  constexpr size_t kReadingBytes = sizeof(mardok_candidate) + sizeof(mardok_lattice_morpheme) + sizeof(char*) + 2 * 8;
  std::vector<mardok_candidate> large(MARDOK_WORD_CACHE_COPY_MAX / 2 / kReadingBytes + 1, *one);
  int refused = 0;
  for (int i = 0; i < 8 * MARDOK_WORD_CACHE_BLOCKS; i++) {
    w[0] = 0xC7D0 + (uint32_t)i;
    mardok_word_cache_begin_run(&cache);
    if (mardok_word_cache_store(&cache, w.data(), 1, 0, 1, 0, {large.data(), (int32_t)large.size()}) == nullptr) {
      refused++;
      EXPECT_EQ(mardok_word_cache_find(&cache, w.data(), 1, 0), nullptr) << i;
      mardok_word_cache_begin_run(&cache);
      EXPECT_EQ(cache.entries, 0) << i;
      ASSERT_NE(mardok_word_cache_store(&cache, w.data(), 1, 0, 1, 0, {large.data(), (int32_t)large.size()}),
                nullptr)
          << i;
    }
    ASSERT_NE(mardok_word_cache_find(&cache, w.data(), 1, 0), nullptr) << i;
  }
  EXPECT_GE(refused, 2);
  mardok_word_cache_free(&cache);
}

// Words the table cannot tell apart by their place or their hash: words of
// one slot, the table's last slot (whose probe goes on at the first) and
// its first, two words of the same length and hash, and one word under two
// key flags are each found as kept, and a word never kept is not found even
// where its hash is. So are the shortest word and the longest whose copy
// fits. The hints a run gives before its look-ups change nothing, on an
// empty cache and a full table alike.
TEST(MkWordCache, TheTableTellsWordsApart) {
  constexpr uint32_t kLast = MARDOK_WORD_CACHE_SLOTS - 1;
  constexpr uint32_t kFirstSyllable = 0xB0A1, kSyllables = 94;
  // Enough words of two random codes that some share a hash whatever hash
  // the table uses (about ten pairs are expected of a 32-bit one).
  constexpr int kWords = 300000;
  std::mt19937 random(94);
  std::vector<std::vector<uint32_t>> words;
  std::unordered_map<uint32_t, int> by_hash;
  std::vector<std::vector<uint32_t>> twins, last_slot, first_slot;
  for (int i = 0; i < kWords; i++) {
    std::vector<uint32_t> w = {(uint32_t)random() | 1, (uint32_t)random() | 1, 0};
    const uint32_t h = mardok_word_cache_hash(w.data(), 2, 0);
    auto [at, added] = by_hash.emplace(h, i);
    if (!added && twins.empty() && words[at->second] != w) twins = {words[at->second], w};
    if ((h & kLast) == kLast && last_slot.size() < 3) last_slot.push_back(w);
    if ((h & kLast) == 0 && first_slot.size() < 2) first_slot.push_back(w);
    words.push_back(w);
  }
  ASSERT_EQ(twins.size(), 2u) << "no two words of the same hash";
  ASSERT_EQ(last_slot.size(), 3u);
  ASSERT_EQ(first_slot.size(), 2u);

  mardok_word_cache cache;
  ASSERT_EQ(mardok_word_cache_init(&cache, nullptr), 0);
  const uint32_t some_hash = mardok_word_cache_hash(twins[0].data(), 2, 0);
  mardok_word_cache_prefetch_slot(&cache, some_hash);
  mardok_word_cache_prefetch_entry(&cache, some_hash, 2);
  mkt::Pieces p;
  mardok_candidate* filler = p.make("도구/NN");
  struct Kept {
    std::vector<uint32_t> codes;
    int flags;
    int score;  // tells the copies apart
  };
  std::vector<Kept> kept = {{twins[0], 0, 1}, {twins[0], MARDOK_WORD_KEY_SHORT_QUERY, 2}};
  for (const auto& w : last_slot) kept.push_back({w, 0, (int)kept.size() + 1});
  for (const auto& w : first_slot) kept.push_back({w, 0, (int)kept.size() + 1});
  // The shortest word, and the longest: the most codes whose copy is kept.
  kept.push_back({{kFirstSyllable, 0}, 0, (int)kept.size() + 1});
  auto word_of_length = [&](int n) {
    std::vector<uint32_t> w(n + 1, 0);
    for (int i = 0; i < n; i++) w[i] = kFirstSyllable + (uint32_t)(i * 7 % kSyllables);
    return w;
  };
  auto fits = [&](int n) {
    std::vector<uint32_t> w = word_of_length(n);
    bool kept_it = mardok_word_cache_store(&cache, w.data(), n, 0, n, 0, {filler, 1}) != nullptr;
    mardok_word_cache_clear(&cache);
    return kept_it;
  };
  int fit = 1, too_long = MARDOK_WORD_CACHE_COPY_MAX / 4;
  ASSERT_TRUE(fits(fit));
  ASSERT_FALSE(fits(too_long));
  while (too_long - fit > 1) {
    int mid = (fit + too_long) / 2;
    (fits(mid) ? fit : too_long) = mid;
  }
  const std::vector<uint32_t> longest = word_of_length(fit);
  ASSERT_GT(fit, 16000);
  kept.push_back({longest, 0, (int)kept.size() + 1});
  for (const Kept& k : kept) {
    const int n = (int)k.codes.size() - 1;
    ASSERT_NE(mardok_word_cache_store(&cache, k.codes.data(), n, k.flags, n, 0, {p.make("도구/NN", k.score), 1}),
              nullptr)
        << k.score;
  }
  auto expect_found = [&](const char* when) {
    for (const Kept& k : kept) {
      const int n = (int)k.codes.size() - 1;
      const uint32_t h = mardok_word_cache_hash(k.codes.data(), n, k.flags);
      mardok_word_cache_prefetch_slot(&cache, h);
      mardok_word_cache_prefetch_entry(&cache, h, n);
      const mardok_word_cache_entry* e = mardok_word_cache_find(&cache, k.codes.data(), n, k.flags);
      ASSERT_NE(e, nullptr) << when << ": word " << k.score;
      ASSERT_EQ(e->count, 1) << when;
      EXPECT_EQ(e->candidates[0].score, k.score) << when;
      EXPECT_EQ(e->n, n) << when;
      EXPECT_TRUE(std::equal(k.codes.begin(), k.codes.end() - 1, mardok_word_cache_codes(e))) << when << ": word "
                                                                                               << k.score;
      EXPECT_EQ(kept_texts(e), std::vector<std::string>{mkt::ksc("도구")}) << when;
    }
  };
  expect_found("kept");
  // The twin shares the hash and the length of a kept word, not its codes.
  EXPECT_EQ(mardok_word_cache_hash(twins[1].data(), 2, 0), mardok_word_cache_hash(twins[0].data(), 2, 0));
  EXPECT_EQ(mardok_word_cache_find(&cache, twins[1].data(), 2, 0), nullptr);
  EXPECT_EQ(mardok_word_cache_find(&cache, twins[0].data(), 2, MARDOK_WORD_KEY_WRITTEN), nullptr);
  // The longest word one code shorter, and with its last code changed.
  std::vector<uint32_t> other = longest;
  const int ln = (int)longest.size() - 1;
  EXPECT_EQ(mardok_word_cache_find(&cache, other.data(), ln - 1, 0), nullptr);
  other[ln - 1] ^= 1;
  EXPECT_EQ(mardok_word_cache_find(&cache, other.data(), ln, 0), nullptr);
  kept.push_back({twins[1], 0, (int)kept.size() + 1});
  ASSERT_NE(mardok_word_cache_store(&cache, twins[1].data(), 2, 0, 2, 0, {p.make("도구/NN", kept.back().score), 1}),
            nullptr);
  expect_found("with the twin");
  // A full table: every probe that misses runs to an empty slot.
  std::vector<uint32_t> w = {0x3131, 0x3131, 0};
  for (int i = 0; cache.entries < MARDOK_WORD_CACHE_ENTRIES; i++) {
    w[0] = 0x3131 + (uint32_t)(i % 64);
    w[1] = 0x3131 + (uint32_t)(i / 64);
    ASSERT_NE(mardok_word_cache_store(&cache, w.data(), 2, 0, 2, 0, {filler, 1}), nullptr) << i;
  }
  expect_found("full");
  EXPECT_EQ(mardok_word_cache_find(&cache, twins[1].data(), 2, MARDOK_WORD_KEY_SHORT_QUERY), nullptr);
  mardok_word_cache_free(&cache);
}

// A run in which the cache fills up: the words built from entries before
// the bound keep their texts until the terms are out, as those of an
// extractor that never caches.
TEST(MkWordCache, ARunThatFillsTheCacheKeepsItsWords) {
  mardok_set_ksc_to_utf8(mkt::ksc_to_utf8);
  mardok_set_utf8_to_ksc(mkt::utf8_to_ksc);
  const std::vector<std::string> text = {
      mkt::ksc("학교에서 사용하는 이미지를 선택하십시오 도구는 컴퓨터의 화면을 바꾸고 창문을 닫습니다.")};
  for (int cs : {MARDOK_CHARSET_KSC, MARDOK_CHARSET_UTF8}) {
    Extractor on(mkt::fixture_dir("small"), true), off(mkt::fixture_dir("small"), false);
    const std::vector<std::string> want = off.terms(MARDO_K_index_document_string, text, cs);
    ASSERT_GT(want.size(), 5u);
    // Words of another text fill all but three entries: the run keeps three
    // of its words and meets the bound with the fourth.
    mardok_word_cache* cache = &on.x->rec.analyzer.cache;
    mkt::Pieces p;
    mardok_candidate* one = p.make("도구/NN", -3, 1, 2, 0, 1);
    std::vector<uint32_t> w = {0x3131, 0x3131, 0};
    mardok_word_cache_begin_run(cache);  // as the last run ended: loading `off` moved the generation
    for (int i = 0; cache->entries < MARDOK_WORD_CACHE_ENTRIES - 3; i++) {
      w[0] = 0x3131 + (uint32_t)(i % 64);
      w[1] = 0x3131 + (uint32_t)(i / 64);
      ASSERT_NE(mardok_word_cache_store(cache, w.data(), 2, 0, 2, 0, {one, 1}), nullptr);
    }
    EXPECT_TRUE(on.terms(MARDO_K_index_document_string, text, cs) == want) << cs;
    EXPECT_EQ(cache->entries, MARDOK_WORD_CACHE_ENTRIES) << cs;
    EXPECT_TRUE(on.terms(MARDO_K_index_document_string, text, cs) == want) << cs << ": emptied and filled again";
    EXPECT_LT(cache->entries, 100) << cs;
  }
}

// A coined word loaded, replaced or changed after its words were cached
// changes their records at once, to those of an extractor that never
// cached them.
TEST(MkWordCache, UserDictionaryChangesReachCachedWords) {
  mardok_set_ksc_to_utf8(mkt::ksc_to_utf8);
  mardok_set_utf8_to_ksc(mkt::utf8_to_ksc);
  const std::vector<std::string> text = {mkt::ksc("깜빡이다리를 건너 깜빡이다리에 갔다. 깜빡이다리가 좋다.")};
  const std::string with = mkt::write_file("mk-wordcache-coined.txt", mkt::ksc("깜빡이다리\n"));
  const std::string without = mkt::write_file("mk-wordcache-other.txt", mkt::ksc("사과\n"));
  Extractor on(mkt::fixture_dir("small"), true), off(mkt::fixture_dir("small"), false);
  const Call call = MARDO_K_extract_keyword_for_highlighting;
  std::vector<std::string> before = on.terms(call, text, MARDOK_CHARSET_KSC);
  ASSERT_GT(on.cache().entries, 0);
  for (const std::string& path : {with, without, with}) {
    ASSERT_EQ(MARDO_K_load_coined_word_dic(on.msg, on.d, path.c_str()), 0) << on.msg;
    ASSERT_EQ(MARDO_K_load_coined_word_dic(off.msg, off.d, path.c_str()), 0) << off.msg;
    std::vector<std::string> got = on.terms(call, text, MARDOK_CHARSET_KSC);
    EXPECT_TRUE(got == off.terms(call, text, MARDOK_CHARSET_KSC)) << path;
    EXPECT_EQ(got == before, path == without) << path;
  }
}

// A call that starts under other options than the cached words were made
// under empties the cache first; options set and set back before a call
// (the kernel sets every option before each call, some twice over) keep it,
// and so does a call of another kind.
TEST(MkWordCache, ACallUnderNewOptionsEmptiesTheCache) {
  mardok_set_ksc_to_utf8(mkt::ksc_to_utf8);
  Extractor on(mkt::fixture_dir("small"), true);
  const std::vector<std::string> first = {mkt::ksc("학교에서 학교를 보았다")};
  const std::vector<std::string> second = {mkt::ksc("사과를 먹었다")};
  on.terms(MARDO_K_index_document_string, first, MARDOK_CHARSET_KSC);
  const int first_words = on.cache().entries;
  ASSERT_GT(first_words, 0);
  on.terms(MARDO_K_index_document_string, second, MARDOK_CHARSET_KSC);
  const int both = on.cache().entries;
  ASSERT_GT(both, first_words);
  struct Case {
    const char* name;
    std::vector<std::pair<unsigned, int>> settings;  // in turn, before the call
    bool emptied;
  };
  const int level = on.x->opt.index_compound_level;
  const Case cases[] = {
      {"the same values again", {{1, level}, {7, 0}, {15, 0}}, false},
      {"set and set back", {{1, level + 1}, {1, level}, {15, 1}, {15, 0}}, false},
      {"a new compound level", {{1, level + 1}}, true},
      {"the letter case", {{7, 2}}, true},
      {"a stop class", {{10, 1}}, true},
  };
  for (const Case& c : cases) {
    on.terms(MARDO_K_index_document_string, first, MARDOK_CHARSET_KSC);
    on.terms(MARDO_K_extract_keyword_for_highlighting, second, MARDOK_CHARSET_KSC);
    ASSERT_EQ(on.cache().entries, both) << c.name;
    for (const auto& [option, value] : c.settings) ASSERT_EQ(MARDO_K_set_option(on.msg, on.x, option, value), 0);
    EXPECT_EQ(on.cache().entries, both) << c.name << ": kept until a call";
    on.terms(MARDO_K_index_document_string, second, MARDOK_CHARSET_KSC);
    EXPECT_EQ(on.cache().entries, c.emptied ? both - first_words : both) << c.name;
  }
}

// Words of UTF-8 input are found by their codes as written, standing for
// what the registered converter made of them: a new converter empties the
// cache, so a converter that fails is called again and the call fails as
// an uncached one does.
TEST(MkWordCache, ANewConverterEmptiesTheCache) {
  mardok_set_ksc_to_utf8(mkt::ksc_to_utf8);
  mardok_set_utf8_to_ksc(mkt::utf8_to_ksc);
  Extractor on(mkt::fixture_dir("small"), true), off(mkt::fixture_dir("small"), false);
  const std::vector<std::string> text = {mkt::ksc("학교에서 학교를 보았다")};  // written out in UTF-8
  const std::string utf8 = mkt::utf8(text[0]);
  const std::vector<std::string> want = off.terms(MARDO_K_index_document_string, text, MARDOK_CHARSET_UTF8);
  EXPECT_TRUE(on.terms(MARDO_K_index_document_string, text, MARDOK_CHARSET_UTF8) == want);
  ASSERT_GT(on.cache().entries, 0);
  auto failing = [](char* msg, const char*, int, char*, int, int*) {
    strcpy(msg, "no converter");
    return -1;
  };
  mardok_set_utf8_to_ksc(failing);
  mkt::Received got;
  EXPECT_EQ(MARDO_K_index_document_string(on.msg, on.x, mkt::keep_terms<true>, &got, utf8.data(), (int)utf8.size(),
                                          MARDOK_CHARSET_UTF8, MARDOK_CHARSET_UTF8),
            -3);
  mardok_set_utf8_to_ksc(mkt::utf8_to_ksc);
  EXPECT_TRUE(on.terms(MARDO_K_index_document_string, text, MARDOK_CHARSET_UTF8) == want);
}
