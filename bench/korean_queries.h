// The queries of the Korean query benchmark and what they are made from:
// the index terms our keyword library extracts from each page (through the
// kernel's own extraction call, as a table's TEXT value is indexed), with
// the word positions a post keeps (the first kMaxLocations), kept in a file
// between the processes of a run; and each page's written words with every
// place they stand (the highlighting call, as our search cuts a stored
// text again for a phrase whose word holds the capped count of locations).
//
// Query words are content words: terms of Hangul syllables only or Latin
// letters only whose document frequency in the pages is between 2 and a
// tenth of the pages. The queries, kPerKind of each kind with one seed:
// one word (drawn by occurrence), an AND of two and of three words that
// stand in one page, a phrase of two words at adjacent positions of one
// page, and an OR of three words (drawn by occurrence).
//
// Terms are held as UTF-8 whatever charset the extraction gave them in
// (utf8_term), so that a term from a page and one from a query's keyword
// text compare equal when their characters do.
#ifndef BENCH_KOREAN_QUERIES_H
#define BENCH_KOREAN_QUERIES_H

#include <stdint.h>
#include <stdio.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "bench/gimp_corpus.h"
#include "bench/query_text.h"
#include "src-ts/hwzl.h"
#include "src-ts/ts-conf.h"
#include "src-ts/ts-oplan.h"

namespace korean_queries {

constexpr int kMaxLocations = 15;  // the positions a post keeps
constexpr int kPerKind = 200;
constexpr int kPage = 20;

using namespace query_text;

enum Kind { kWord, kAnd2, kAnd3, kPhrase, kOr3, kKinds };
inline const char* kind_name(int k) {
  static const char* names[kKinds] = {"word", "and2", "and3", "phrase", "or3"};
  return names[k];
}

struct Query {
  Kind kind;
  std::vector<std::string> words;
};

struct Term {
  std::string text;  // UTF-8
  std::vector<uint16_t> positions;
};
using PageTerms = std::vector<Term>;
// A page's written words (ASCII letters in lower case, as our search
// compares them) with every place each stands, ascending.
using PagePlaces = std::map<std::string, std::vector<uint16_t>>;

struct Extracted {
  std::vector<PageTerms> terms;
  std::vector<PagePlaces> places;
  int cap = 0;  // the language's MAX_KEYWORD_OCCURRENCE: a post at it may have lost locations
};

inline bool valid_utf8(const std::string& s) {
  size_t i = 0;
  while (i < s.size()) {
    const unsigned c = (unsigned char)s[i];
    const size_t len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    if (len == 0 || i + len > s.size()) return false;
    for (size_t k = 1; k < len; k++)
      if (((unsigned char)s[i + k] & 0xC0) != 0x80) return false;
    i += len;
  }
  return true;
}

inline std::string utf8_term(const std::string& s) { return valid_utf8(s) ? s : gimp_cp949_to_utf8(s); }

inline bool is_hangul(const std::string& w) { return !w.empty() && (unsigned char)w[0] >= 0x80; }

struct Collect {
  PageTerms* out;
};

inline void collect_terms(_term_data* terms, int count, void* user) {
  PageTerms* out = ((Collect*)user)->out;
  for (int i = 0; i < count; i++) {
    Term t;
    t.text = utf8_term(std::string(terms[i].text, (size_t)terms[i].length));
    const uint16_t* p = (const uint16_t*)terms[i].positions;
    const int n = std::min(terms[i].count, kMaxLocations);
    if (p != nullptr) t.positions.assign(p, p + n);
    out->push_back(std::move(t));
  }
}

inline std::string ascii_lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = (char)(c - 'A' + 'a');
  return s;
}

inline void collect_places(_term_data* terms, int count, void* user) {
  PagePlaces* out = (PagePlaces*)user;
  for (int i = 0; i < count; i++) {
    std::vector<uint16_t>& at =
        (*out)[ascii_lower(utf8_term(std::string(terms[i].text, (size_t)terms[i].length)))];
    at.push_back((uint16_t)sy_term_slot_value(terms[i].positions));
  }
}

// Every page's terms by the kernel's extraction (UTF-8 in, the configured
// language and compound level), and its written words by the highlighting
// call at the language's query compound level (as our search cuts a
// stored value again), inside a kernel started on conf.
inline Extracted extract_pages(const std::string& conf, const std::vector<std::string>& texts) {
  char msg[1024] = "";
  if (ts_sys_initialize(msg, conf.c_str()) < 0) bench_fail("terms, kernel", msg);
  const int utf8 = ts_intern_charset("UTF8");
  const int language = ts_conf()->language;
  Extracted x;
  x.cap = ts_conf()->lang[language].max_keyword_occurrence;
  x.terms.resize(texts.size());
  x.places.resize(texts.size());
  for (size_t i = 0; i < texts.size(); i++) {
    Collect c{&x.terms[i]};
    if (ts_mod_extract_keyword_from_document(msg, collect_terms, &c, texts[i].data(), (int)texts[i].size(), 0, utf8,
                                             -1) < 0 ||
        oplan_extract_keyword_for_highlighting(msg, collect_places, &x.places[i], texts[i].data(),
                                               (int)texts[i].size(), language, utf8,
                                               ts_conf()->lang[language].query_compound_level, OPLAN_FLAG_PLAIN) < 0)
      bench_fail("terms", msg);
    for (auto& [word, at] : x.places[i]) {
      std::sort(at.begin(), at.end());
      at.erase(std::unique(at.begin(), at.end()), at.end());
    }
  }
  ts_sys_finalize();
  return x;
}

inline void save_extracted(const std::string& path, const Extracted& x) {
  FILE* f = fopen(path.c_str(), "wb");
  if (f == nullptr) bench_fail(path.c_str(), "cannot write");
  const int32_t cap = x.cap;
  fwrite(&cap, sizeof cap, 1, f);
  for (size_t page = 0; page < x.terms.size(); page++) {
    // The written words as terms of their own, after the page's terms.
    PageTerms p = x.terms[page];
    const uint32_t terms = (uint32_t)p.size();
    fwrite(&terms, sizeof terms, 1, f);
    for (const auto& [word, at] : x.places[page]) p.push_back({word, at});
    uint32_t n = (uint32_t)p.size();
    fwrite(&n, sizeof n, 1, f);
    for (const Term& t : p) {
      uint32_t len = (uint32_t)t.text.size(), npos = (uint32_t)t.positions.size();
      fwrite(&len, sizeof len, 1, f);
      fwrite(t.text.data(), 1, len, f);
      fwrite(&npos, sizeof npos, 1, f);
      fwrite(t.positions.data(), sizeof(uint16_t), npos, f);
    }
  }
  if (fclose(f) != 0) bench_fail(path.c_str(), "cannot write");
}

inline Extracted load_extracted(const std::string& path, size_t pages) {
  FILE* f = fopen(path.c_str(), "rb");
  if (f == nullptr) bench_fail(path.c_str(), "cannot read");
  Extracted x;
  x.terms.resize(pages);
  x.places.resize(pages);
  int32_t cap = 0;
  bool ok = fread(&cap, sizeof cap, 1, f) == 1;
  x.cap = cap;
  for (size_t page = 0; page < pages; page++) {
    PageTerms& p = x.terms[page];
    uint32_t terms = 0, n = 0;
    ok = ok && fread(&terms, sizeof terms, 1, f) == 1 && fread(&n, sizeof n, 1, f) == 1;
    for (uint32_t i = 0; ok && i < n; i++) {
      Term t;
      uint32_t len = 0, npos = 0;
      ok = fread(&len, sizeof len, 1, f) == 1 && len < 4096;
      if (ok) t.text.resize(len);
      ok = ok && fread(t.text.data(), 1, len, f) == len && fread(&npos, sizeof npos, 1, f) == 1 && npos <= 65536;
      if (ok) t.positions.resize(npos);
      ok = ok && fread(t.positions.data(), sizeof(uint16_t), npos, f) == npos;
      if (i < terms) p.push_back(std::move(t));
      else x.places[page][t.text] = std::move(t.positions);
    }
  }
  fclose(f);
  if (!ok) bench_fail(path.c_str(), "short terms file");
  return x;
}

// The queries over the pages' terms; fails when the pages hold too few
// content words to draw from.
inline std::vector<Query> make_queries(const std::vector<PageTerms>& pages) {
  std::map<std::string, int> df;
  for (const PageTerms& p : pages) {
    std::set<std::string> seen;
    for (const Term& t : p) seen.insert(t.text);
    for (const std::string& s : seen) df[s]++;
  }
  const int most = (int)pages.size() / 10;
  auto content = [&](const std::string& w) {
    auto it = df.find(w);
    return it != df.end() && it->second >= 2 && it->second <= most && w.size() <= 30 && hangul_or_latin(w);
  };
  std::vector<std::string> by_occurrence;
  std::vector<std::vector<std::string>> page_words(pages.size());
  std::vector<std::pair<std::string, std::string>> adjacent;
  for (size_t i = 0; i < pages.size(); i++) {
    std::map<int, std::vector<const std::string*>> at;
    for (const Term& t : pages[i]) {
      if (!content(t.text)) continue;
      page_words[i].push_back(t.text);
      for (uint16_t p : t.positions) {
        by_occurrence.push_back(t.text);
        at[p].push_back(&t.text);
      }
    }
    // Two words each alone at its place, the second right after the first.
    for (auto it = at.begin(); it != at.end(); ++it) {
      auto next = std::next(it);
      if (next == at.end() || next->first != it->first + 1) continue;
      if (it->second.size() == 1 && next->second.size() == 1 && *it->second[0] != *next->second[0])
        adjacent.push_back({*it->second[0], *next->second[0]});
    }
  }
  std::vector<size_t> rich;  // pages of three content words or more
  for (size_t i = 0; i < pages.size(); i++)
    if (page_words[i].size() >= 3) rich.push_back(i);
  if (by_occurrence.size() < 100 || adjacent.size() < 10 || rich.size() < 10)
    bench_fail("queries", "too few content words in the pages");
  std::mt19937 rng(20261217);
  auto word = [&] { return by_occurrence[rng() % by_occurrence.size()]; };
  auto from_one_page = [&](size_t n) {
    const std::vector<std::string>& w = page_words[rich[rng() % rich.size()]];
    std::vector<std::string> out;
    while (out.size() < n) {
      const std::string& s = w[rng() % w.size()];
      if (std::find(out.begin(), out.end(), s) == out.end()) out.push_back(s);
    }
    return out;
  };
  std::vector<Query> q;
  for (int i = 0; i < kPerKind; i++) q.push_back({kWord, {word()}});
  for (int i = 0; i < kPerKind; i++) q.push_back({kAnd2, from_one_page(2)});
  for (int i = 0; i < kPerKind; i++) q.push_back({kAnd3, from_one_page(3)});
  for (int i = 0; i < kPerKind; i++) {
    const auto& p = adjacent[rng() % adjacent.size()];
    q.push_back({kPhrase, {p.first, p.second}});
  }
  for (int i = 0; i < kPerKind; i++) q.push_back({kOr3, {word(), word(), word()}});
  std::shuffle(q.begin(), q.end(), rng);
  return q;
}

// Our where text of a query, a phrase in double quotes as a user types it
// (its words in that order, each right after the one before); a quote
// inside a word is escaped.
inline std::string where_text(const Query& q) {
  std::string words = where_words(q.words);
  if (q.kind == kPhrase) words = "\"" + words + "\"";
  return "body = '" + words + "' " + (q.kind == kOr3 ? "ANYWORD" : "ALLWORD");
}

// The text a Xapian user types for the query (QueryParser syntax).
inline std::string xapian_text(const Query& q) {
  switch (q.kind) {
    case kWord: return q.words[0];
    case kAnd2:
    case kAnd3: return joined(q.words, " AND ");
    case kPhrase: return "\"" + joined(q.words, " ") + "\"";
    case kOr3: return joined(q.words, " OR ");
    default: return "";
  }
}

}  // namespace korean_queries

#endif
