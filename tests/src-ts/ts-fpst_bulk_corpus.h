// A synthetic corpus for the posting writers: documents of words drawn from
// a Zipf-distributed vocabulary of CP949 keywords, with word positions, the
// same for every run of one seed. Shared by the bulk-mode tests and the
// postings benchmark.
#ifndef TESTS_SRC_TS_TS_FPST_BULK_CORPUS_H
#define TESTS_SRC_TS_TS_FPST_BULK_CORPUS_H

#include <stdint.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <random>
#include <string>
#include <vector>

// One post of a document: a term with its positions in the document
// (ascending, all of them; the writers keep the first 15) and its markup
// class.
struct CorpusPost {
  int32_t term;
  int klass;
  std::vector<uint16_t> positions;
};

class Corpus {
 public:
  Corpus(int docs, int vocabulary, uint32_t seed, double skew = 1.0) : docs_(docs), seed_(seed) {
    cdf_.resize((size_t)vocabulary);
    double sum = 0;
    for (int r = 0; r < vocabulary; r++) {
      sum += 1.0 / std::pow((double)(r + 1), skew);
      cdf_[(size_t)r] = sum;
    }
    for (double& c : cdf_) c /= sum;
    words_.reserve((size_t)vocabulary);
    for (int r = 0; r < vocabulary; r++) words_.push_back(word_of(r));
  }

  int docs() const { return docs_; }
  int vocabulary() const { return (int)words_.size(); }
  const std::string& word(int32_t term) const { return words_[(size_t)term]; }

  // The posts of document d in term order.
  std::vector<CorpusPost> document(int d) const {
    std::mt19937 rng(seed_ * 2654435761u + (uint32_t)d);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    const int length = 20 + (int)(rng() % 120);
    std::map<int32_t, CorpusPost> by_term;
    uint16_t position = 0;
    for (int i = 0; i < length; i++) {
      position = (uint16_t)(position + 1 + rng() % 3);
      const int32_t term = (int32_t)(std::lower_bound(cdf_.begin(), cdf_.end(), u(rng)) - cdf_.begin());
      CorpusPost& p = by_term[std::min(term, (int32_t)cdf_.size() - 1)];
      p.term = std::min(term, (int32_t)cdf_.size() - 1);
      p.positions.push_back(position);
    }
    std::vector<CorpusPost> out;
    out.reserve(by_term.size());
    for (auto& e : by_term) {
      e.second.klass = (int)((e.first + d) % 4 == 0 ? 1 : 0);
      out.push_back(std::move(e.second));
    }
    return out;
  }

 private:
  // Rank r written in base 2350 with one Hangul syllable (two CP949 bytes)
  // per digit: distinct ranks give distinct keywords.
  static std::string word_of(int r) {
    std::string s;
    do {
      const int digit = r % 2350;
      s.insert(s.begin(), (char)(0xA1 + digit % 94));
      s.insert(s.begin(), (char)(0xB0 + digit / 94));
      r /= 2350;
    } while (r > 0);
    return s;
  }

  int docs_;
  uint32_t seed_;
  std::vector<double> cdf_;
  std::vector<std::string> words_;
};

#endif
