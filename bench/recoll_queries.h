// The queries of the benchmarks beside Recoll, drawn from their corpus's
// own text (an office document's: the text it was written with): a fixed
// draw of kPerKind of each kind, one Korean word, two Korean words, one
// English word, two English words. A Korean word is a run of 2 to 4 Hangul
// syllables standing alone (not ending in a particle or verb ending), an
// English one 4 to 12 letters standing alone and no common function word;
// each is in at least 2 files and at most a tenth of them, and a pair's
// words share at least 2 files. And Recoll's side of a comparison over
// them.
#ifndef BENCH_RECOLL_QUERIES_H
#define BENCH_RECOLL_QUERIES_H

#include <fstream>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "bench/recoll_beside.h"

namespace beside {

constexpr size_t kPerKind = 50;

inline bool hangulAt(const std::string& t, size_t i) {
  unsigned char c = static_cast<unsigned char>(t[i]);
  return i + 2 < t.size() && (c == 0xEA || c == 0xEB || c == 0xEC ||
                              (c == 0xED && static_cast<unsigned char>(t[i + 1]) < 0x9E));
}

// Particles and endings a Korean word of the text may end in; a run ending
// in one is no bare content word.
const char* const kEndings[] = {"은", "는", "이", "가", "을", "를", "에", "의", "로", "와", "과", "도", "만",
                                "서", "고", "면", "며", "다", "요", "지", "게", "한", "할", "된", "될", "하",
                                "해", "했", "함", "들", "께", "라", "니", "까", "든", "던", "여", "나", "며"};
const char* const kStop[] = {"this", "that", "with", "from", "have", "your", "will", "than", "then", "them",
                             "they", "what", "when", "were", "been", "into", "also", "more", "some", "such",
                             "only", "each", "which", "there", "their", "these", "other", "about", "would",
                             "http", "https", "html", "www"};

// The words of a text: Korean and English content words as defined above.
inline void wordsOf(const std::string& t, std::set<std::string>* korean, std::set<std::string>* english) {
  for (size_t i = 0; i < t.size();) {
    if (hangulAt(t, i)) {
      size_t j = i;
      while (j < t.size() && hangulAt(t, j)) j += 3;
      size_t syllables = (j - i) / 3;
      bool alone = (i == 0 || !isalnum(static_cast<unsigned char>(t[i - 1]))) &&
                   (j >= t.size() || !isalnum(static_cast<unsigned char>(t[j])));
      if (alone && syllables >= 2 && syllables <= 4) {
        std::string w = t.substr(i, j - i), last = w.substr(w.size() - 3);
        bool ending = false;
        for (const char* e : kEndings) ending = ending || last == e;
        if (!ending) korean->insert(w);
      }
      i = j;
    } else if (isalpha(static_cast<unsigned char>(t[i]))) {
      size_t j = i;
      while (j < t.size() && isalpha(static_cast<unsigned char>(t[j]))) j++;
      bool alone = (i == 0 || !(isdigit(static_cast<unsigned char>(t[i - 1])) || t[i - 1] == '_' ||
                                (t[i - 1] & 0x80))) &&
                   (j >= t.size() || !(isdigit(static_cast<unsigned char>(t[j])) || t[j] == '_' || (t[j] & 0x80)));
      if (alone && j - i >= 4 && j - i <= 12) {
        std::string w = t.substr(i, j - i);
        for (char& c : w) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
        bool stop = false;
        for (const char* s : kStop) stop = stop || w == s;
        if (!stop) english->insert(w);
      }
      i = j;
    } else {
      i++;
    }
  }
}

struct Query {
  std::string text;  // UTF-8
  const char* kind;
};

using Postings = std::map<std::string, std::vector<uint32_t>>;

inline size_t shared(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b) {
  size_t n = 0;
  for (size_t i = 0, j = 0; i < a.size() && j < b.size();) {
    if (a[i] == b[j]) n++, i++, j++;
    else if (a[i] < b[j]) i++;
    else j++;
  }
  return n;
}

inline void draw(const Postings& postings, size_t docs, const char* one, const char* two, std::mt19937* random,
          std::vector<Query>* out) {
  std::vector<std::string> candidates;
  for (const auto& [w, d] : postings)
    if (d.size() >= 2 && d.size() <= docs / 10) candidates.push_back(w);
  if (candidates.size() < kPerKind * 2) bench_fail("queries", "too few candidate words");
  std::shuffle(candidates.begin(), candidates.end(), *random);
  for (size_t i = 0; i < kPerKind; i++) out->push_back({candidates[i], one});
  size_t pairs = 0;
  for (size_t tries = 0; pairs < kPerKind && tries < 200000; tries++) {
    const std::string& a = candidates[(*random)() % candidates.size()];
    const std::string& b = candidates[(*random)() % candidates.size()];
    if (a == b || shared(postings.at(a), postings.at(b)) < 2) continue;
    out->push_back({a + " " + b, two});
    pairs++;
  }
  if (pairs < kPerKind) bench_fail("queries", "too few pairs of words that share files");
}

inline std::vector<Query> chooseQueries(const Corpus& corpus) {
  Postings korean, english;
  for (uint32_t d = 0; d < corpus.files.size(); d++) {
    std::set<std::string> k, e;
    wordsOf(corpus.texts[d], &k, &e);
    for (const std::string& w : k) korean[w].push_back(d);
    for (const std::string& w : e) english[w].push_back(d);
  }
  std::mt19937 random(64);
  std::vector<Query> queries;
  draw(korean, corpus.files.size(), "korean-1", "korean-2", &random, &queries);
  draw(english, corpus.files.size(), "english-1", "english-2", &random, &queries);
  return queries;
}

// Recoll's side of a query comparison: bench/recoll_side.py over the
// queries (UTF-8) in one Python process, one untimed pass then `passes`;
// in *us each pass's microseconds a query (to its first 20 hits with their
// titles), in *counts each query's count of matches.
inline void recollQueryTimes(const std::vector<std::string>& queries, const std::string& config,
                             const std::string& scratch, int passes, std::vector<std::vector<double>>* us,
                             std::vector<long>* counts) {
  enterRecoll(scratch);
  std::string list = scratch + "/queries.txt";
  {
    std::ofstream out(list);
    for (const std::string& q : queries) out << q << "\n";
  }
  std::string answer;
  if (run(pinned({"/usr/bin/python3", std::string(TQV_SOURCE_DIR) + "/bench/recoll_side.py", "query", config, list,
                  std::to_string(passes)}),
          "", &answer) != 0)
    bench_fail("recoll_side.py", "it failed (install python3-recoll)");
  us->assign(static_cast<size_t>(passes), {});
  counts->assign(queries.size(), -1);
  std::istringstream lines(answer);
  int pass;
  size_t index;
  double time;
  long count;
  while (lines >> pass >> index >> time >> count) {
    if (pass < 1 || pass > passes || index >= queries.size()) bench_fail("recoll_side.py", "a stray line");
    (*us)[static_cast<size_t>(pass - 1)].push_back(time);
    (*counts)[index] = count;
  }
  for (const auto& v : *us)
    if (v.size() != queries.size()) bench_fail("recoll_side.py", "not every query answered");
}

}  // namespace beside

#endif
