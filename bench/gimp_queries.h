// The queries of the query benchmarks over the Korean GIMP manual, and the
// Xapian side that answers them: 1,000 queries drawn from the manual's
// words with one seed (250 single words, 250 two-word ANDs, 250 adjacent
// word pairs, 250 ORs of three words), our where text and Xapian's query
// text for each, and percentiles of latencies.
#ifndef BENCH_GIMP_QUERIES_H
#define BENCH_GIMP_QUERIES_H

#include <stdio.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <random>
#include <string>
#include <vector>
#include <xapian.h>

#include "bench/gimp_corpus.h"
#include "bench/query_text.h"

namespace gimp_queries {

constexpr int kPerTransaction = GimpManualTable::kPerTransaction;
constexpr int kPage = 20;
constexpr int kPerKind = 250;

using namespace query_text;

enum Kind { kWord, kAnd, kAdjacent, kOr };
struct Query {
  Kind kind;
  std::vector<std::string> words;
};

// Blank-separated words of the texts, 2 to 15 bytes, of Latin letters (in
// lower case) or of Hangul syllables; the
// adjacent pairs are words that stand next to each other in a text.
inline std::vector<Query> make_queries(const std::vector<std::string>& texts) {
  std::vector<std::string> words;
  std::vector<std::pair<std::string, std::string>> pairs;
  for (const std::string& t : texts) {
    std::string last, w;
    for (size_t i = 0; i <= t.size(); i++) {
      char c = i < t.size() ? t[i] : ' ';
      if (c == ' ' || c == '\n' || c == '\t' || c == '\r') {
        if (w.size() >= 2 && w.size() <= 15 && hangul_or_latin(w)) {
          words.push_back(w);
          if (!last.empty()) pairs.push_back({last, w});
          last = w;
        } else if (!w.empty()) {
          last.clear();
        }
        w.clear();
      } else {
        // Lower case, so that no word reads as one of Xapian's operators.
        w += (c >= 'A' && c <= 'Z') ? (char)(c - 'A' + 'a') : c;
      }
    }
  }
  std::mt19937 rng(20261216);
  auto word = [&] { return words[rng() % words.size()]; };
  std::vector<Query> q;
  for (int i = 0; i < kPerKind; i++) q.push_back({kWord, {word()}});
  for (int i = 0; i < kPerKind; i++) q.push_back({kAnd, {word(), word()}});
  for (int i = 0; i < kPerKind; i++) {
    const auto& p = pairs[rng() % pairs.size()];
    q.push_back({kAdjacent, {p.first, p.second}});
  }
  for (int i = 0; i < kPerKind; i++) q.push_back({kOr, {word(), word(), word()}});
  std::shuffle(q.begin(), q.end(), rng);
  return q;
}

// Our where text of a query.
inline std::string where_text(const Query& q) {
  const char* method = q.kind == kAdjacent ? "ALLADJACENT" : q.kind == kOr ? "ANYWORD" : "ALLWORD";
  std::string s = "body = '";
  s += where_words(q.words);
  s += "' ";
  s += method;
  return s;
}

inline std::string xapian_text(const Query& q) {
  switch (q.kind) {
    case kWord: return q.words[0];
    case kAnd: return joined(q.words, " AND ");
    case kAdjacent: {
      std::string s = "\"";
      s += joined(q.words, " ");
      s += "\"";
      return s;
    }
    case kOr: return joined(q.words, " OR ");
  }
  return "";
}

// Xapian's latencies in seconds, one per query, then the total of the
// totals, then each query's total: the texts indexed into a new database at path with CJK n-grams,
// the database reopened, each query parsed and its first kPage fetched
// with an exact count.
inline std::vector<double> theirs(const std::string& path, const std::vector<std::string>& texts,
                                   const std::vector<Query>& queries) {
  {
    Xapian::WritableDatabase db(path, Xapian::DB_CREATE_OR_OVERWRITE);
    Xapian::TermGenerator tg;
    tg.set_flags(Xapian::TermGenerator::FLAG_CJK_NGRAM);
    for (size_t i = 0; i < texts.size(); i++) {
      Xapian::Document doc;
      tg.set_document(doc);
      tg.index_text(texts[i]);
      std::string id = "Q";
      id += std::to_string(i);
      doc.add_boolean_term(id);
      db.replace_document(id, doc);
      if ((i + 1) % kPerTransaction == 0) db.commit();
    }
    db.commit();
    db.close();
  }
  Xapian::Database db(path);
  Xapian::Enquire enquire(db);
  Xapian::QueryParser qp;
  qp.set_database(db);
  std::vector<double> latencies, each;
  double totals = 0;
  for (const Query& q : queries) {
    std::string text = xapian_text(q);
    auto t0 = Clock::now();
    Xapian::Query query;
    try {
      query = qp.parse_query(text, Xapian::QueryParser::FLAG_DEFAULT | Xapian::QueryParser::FLAG_CJK_NGRAM);
    } catch (const Xapian::Error& e) {
      bench_fail(text.c_str(), e.get_msg().c_str());
    }
    enquire.set_query(query);
    Xapian::MSet m = enquire.get_mset(0, kPage, db.get_doccount());
    Xapian::doccount total = m.get_matches_estimated();
    for (Xapian::MSetIterator it = m.begin(); it != m.end(); ++it) (void)*it;
    latencies.push_back(seconds_since(t0));
    totals += total;
    each.push_back(total);
    if (getenv("QUERY_BENCH_SHOW") != nullptr && latencies.size() <= 12)
      fprintf(stderr, "xapian %s: %u of %u\n", text.c_str(), m.size(), total);
  }
  latencies.push_back(totals);
  latencies.insert(latencies.end(), each.begin(), each.end());
  return latencies;
}

}  // namespace gimp_queries

#endif
