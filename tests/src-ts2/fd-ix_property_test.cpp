// A property of the index evaluation over a generated table of 5,000
// records: 1,000 random queries (AND, OR and ANDNOT trees, NEAR and WITHIN
// pairs, phrases, SOMEWORD with 1 to 40 words) give the records of a
// brute-force model that scans the records' word sequences, and SOMEWORD
// ranks each record by the number of query words it holds. A SOMEWORD
// query of more words than the method's limit of 30 fails with the limit
// in its message. The words are posted directly at their places (post
// value 0), so the model sees exactly what the index holds.
#include <stdint.h>
#include <stdlib.h>

#include <algorithm>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "src-ts2/fd-ev-tree.h"
#include "tests/src-ts2/fd-ix_corpus_fixture.h"

namespace {

using Ids = std::vector<int32_t>;

constexpr int kRecords = 5000;
constexpr int kQueries = 1000;
constexpr int kVocabulary = 600;

class Property : public CorpusTable {
 protected:
  std::vector<std::string> vocabulary_;
  // Of each record's body: the words in order.
  std::vector<CorpusRecord> records() override {
    static const char* kSyllables[] = {"ka", "no", "mi", "tu", "re", "sa", "po", "li", "ge", "bu", "ro", "ze"};
    std::mt19937 rng(5000);
    std::set<std::string> seen;
    while ((int)vocabulary_.size() < kVocabulary) {
      std::string w;
      for (int k = 0, n = 2 + (int)(rng() % 2); k < n; k++) w += kSyllables[rng() % 12];
      if (seen.insert(w).second) vocabulary_.push_back(w);
    }
    // Word i is drawn with weight 1 / (i + 8): a few common words in many
    // records, most in a few.
    std::vector<double> weights;
    for (int i = 0; i < kVocabulary; i++) weights.push_back(1.0 / (i + 8));
    std::discrete_distribution<int> pick(weights.begin(), weights.end());
    std::vector<CorpusRecord> out;
    for (int32_t r = 0; r < kRecords; r++) {
      CorpusRecord rec;
      rec.rowid = r;
      rec.title = {"t"};
      const int n = 3 + (int)(rng() % 10);
      for (int k = 0; k < n; k++) rec.body.push_back(vocabulary_[(size_t)pick(rng)]);
      out.push_back(rec);
    }
    return out;
  }

  // The model: each record's words as numbers, and which records hold a
  // word, built once.
  std::vector<std::vector<int>> bodies_;
  std::vector<std::vector<char>> holds_;
  void index_model() {
    std::map<std::string, int> number;
    for (int i = 0; i < kVocabulary; i++) number[vocabulary_[(size_t)i]] = i;
    holds_.assign(kVocabulary, std::vector<char>(kRecords, 0));
    for (const CorpusRecord& r : corpus_) {
      std::vector<int> b;
      for (const std::string& w : r.body) b.push_back(number[w]);
      for (int w : b) holds_[(size_t)w][(size_t)r.rowid] = 1;
      bodies_.push_back(b);
    }
  }
  bool has(int32_t r, int w) const { return holds_[(size_t)w][(size_t)r] != 0; }
  // a and b within d places in either order (NEAR), or b at most d places
  // after a (WITHIN).
  bool pair(int32_t r, int a, int b, int d, bool ordered) const {
    if (!has(r, a) || !has(r, b)) return false;
    const std::vector<int>& w = bodies_[(size_t)r];
    for (int x = 0; x < (int)w.size(); x++)
      for (int y = 0; y < (int)w.size(); y++)
        if (w[(size_t)x] == a && w[(size_t)y] == b && (ordered ? (y - x >= 0 && y - x <= d) : std::abs(y - x) <= d))
          return true;
    return false;
  }
  // The words standing one after the other.
  bool phrase(int32_t r, const std::vector<int>& words) const {
    for (int w : words)
      if (!has(r, w)) return false;
    const std::vector<int>& b = bodies_[(size_t)r];
    for (size_t i = 0; i + words.size() <= b.size(); i++)
      if (std::equal(words.begin(), words.end(), b.begin() + (long)i)) return true;
    return false;
  }

  // A random BOOLEAN expression and the model's test of one record.
  struct Expr {
    std::string text;
    std::function<bool(int32_t)> holds;
  };
  int word(std::mt19937& rng) {
    // Half the words from the 40 commonest, so that trees meet records.
    return (int)(rng() % 2 ? rng() % 40 : rng() % kVocabulary);
  }
  const std::string& text(int w) const { return vocabulary_[(size_t)w]; }
  Expr leaf(std::mt19937& rng) {
    const int kind = (int)(rng() % 6);
    if (kind <= 2) {
      int w = word(rng);
      return {text(w), [this, w](int32_t r) { return has(r, w); }};
    }
    int a = (int)(rng() % 30), b = (int)(rng() % 30);
    while (b == a) b = (int)(rng() % 30);
    if (kind == 5) {
      // A phrase of two or three words, as WITHIN 1 chains.
      std::vector<int> words = {a, b};
      if (rng() % 2) {
        int c = (int)(rng() % 30);
        if (c != a && c != b) words.push_back(c);
      }
      std::string t = text(words[0]);
      for (size_t i = 1; i < words.size(); i++) t += " ~1 " + text(words[i]);
      return {"(" + t + ")", [this, words](int32_t r) { return phrase(r, words); }};
    }
    const int d = 1 + (int)(rng() % 4);
    const bool ordered = kind == 4;
    return {"(" + text(a) + (ordered ? " ~" : " ^") + std::to_string(d) + " " + text(b) + ")",
            [this, a, b, d, ordered](int32_t r) { return pair(r, a, b, d, ordered); }};
  }
  Expr tree(std::mt19937& rng, int depth) {
    if (depth == 0 || rng() % 3 == 0) return leaf(rng);
    Expr l = tree(rng, depth - 1), r = tree(rng, depth - 1);
    switch (rng() % 3) {
      case 0:
        return {"(" + l.text + " & " + r.text + ")", [l, r](int32_t x) { return l.holds(x) && r.holds(x); }};
      case 1:
        return {"(" + l.text + " | " + r.text + ")", [l, r](int32_t x) { return l.holds(x) || r.holds(x); }};
      default:
        return {"(" + l.text + " ! " + r.text + ")", [l, r](int32_t x) { return l.holds(x) && !r.holds(x); }};
    }
  }
};

TEST_F(Property, RandomQueriesAgreeWithAScanOfTheRecords) {
  // Long values are not cut down to their rarest keywords: the model asks
  // for every word.
  const int32_t saved = ts_conf()->long_query_min_length;
  ts_conf()->long_query_min_length = INT32_MAX;
  IndexEval ix(msg_, h_);
  index_model();
  std::mt19937 rng(2027);
  int nonempty = 0, somewords = 0, refused = 0;
  for (int q = 0; q < kQueries; q++) {
    int status = 0;
    if (q % 5 < 3) {
      Expr e = tree(rng, 1 + (int)(rng() % 3));
      Ids want;
      for (int32_t r = 0; r < kRecords; r++)
        if (e.holds(r)) want.push_back(r);
      Ids got = ix.run("ix_body", e.text, FDEVA_BOOLEAN, -1, &status);
      ASSERT_EQ(status, 0) << e.text << ": " << msg_;
      ASSERT_EQ(got, want) << e.text;
      if (!got.empty()) nonempty++;
      continue;
    }
    // SOMEWORD over 1 to 40 distinct words.
    const int n = 1 + (int)(rng() % 40);
    std::vector<int> words;
    while ((int)words.size() < n) {
      int w = word(rng);
      if (std::find(words.begin(), words.end(), w) == words.end()) words.push_back(w);
    }
    std::string value;
    for (int w : words) value += (value.empty() ? "" : " ") + text(w);
    std::vector<uint32_t> ranks;
    Ids got = ix.run("ix_body", value, FDEVA_SOMEWORD, -1, &status, &ranks);
    if (n > 30) {
      ASSERT_EQ(status, -1) << n;
      EXPECT_NE(std::string(msg_).find("more than 30 words"), std::string::npos) << msg_;
      refused++;
      continue;
    }
    ASSERT_EQ(status, 0) << value << ": " << msg_;
    const int minimum = fdeva_someword_minimum(n - 1);
    Ids want;
    std::vector<int> matched;
    for (int32_t r = 0; r < kRecords; r++) {
      int m = 0;
      for (int w : words) m += has(r, w) ? 1 : 0;
      if (m >= minimum) {
        want.push_back(r);
        matched.push_back(m);
      }
    }
    ASSERT_EQ(got, want) << value;
    ASSERT_EQ(ranks.size(), got.size());
    for (size_t i = 0; i < got.size(); i++)
      ASSERT_EQ(ranks[i] >> 28, (uint32_t)std::min(matched[i], 15)) << value << " record " << got[i];
    somewords++;
  }
  ts_conf()->long_query_min_length = saved;
  // The queries do meet records, and every kind was asked.
  EXPECT_GT(nonempty, 250);
  EXPECT_GT(somewords, 200);
  EXPECT_GT(refused, 50);
}

}  // namespace
