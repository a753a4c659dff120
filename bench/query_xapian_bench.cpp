// Answering queries: the Korean GIMP manual (gimp-help-ko, its HTML pages
// turned into text by the HTML filter module) indexed once by each side as
// in the insert benchmark, then 1,000 queries drawn from its words with one
// seed: 250 single words, 250 two-word ANDs, 250 adjacent word pairs and 250
// ORs of three words.
//
// What each side does for a query, timed from the call to the answer in
// hand: the first page of 20 record ids, ranked, with the exact number of
// matching records.
// - ours: ts_table_retrieve with the where text `body = '<words>' METHOD`
//   (ALLWORD for a word and for AND, ALLADJACENT for the pair, ANYWORD for
//   the OR), inside one read transaction; the words are analysed by the
//   keyword library, as the index terms were.
// - Xapian: a QueryParser with CJK n-grams (as its users query Korean) reads
//   `a`, `a AND b`, `"a b"` or `a OR b OR c`, an Enquire runs it and get_mset
//   returns the first 20 with check_at_least set to the document count, so
//   that its count of matches is exact like ours.
// Each side indexes in a process of its own, closes its index, opens it
// again (its own caches cold, the files in the system's page cache) and
// runs the queries in the same order.
//
// Prints each side's median and 99th-percentile latency and last the
// ratios, Xapian's latency over ours (above 1.0 is faster than Xapian):
//   query_p50_vs_xapian <ratio>
//   query_p99_vs_xapian <ratio>
// QUERY_BENCH_SHOW=1 prints each side's first twelve answers.
#include <stdio.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <random>
#include <set>
#include <string>
#include <vector>
#include <xapian.h>

#include "bench/gimp_corpus.h"
#include "src-ts/hwzl.h"

namespace {

constexpr int kPerTransaction = GimpManualTable::kPerTransaction;
constexpr int kPage = 20;
constexpr int kPerKind = 250;

std::string g_root;

using Clock = std::chrono::steady_clock;
double seconds_since(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

enum Kind { kWord, kAnd, kAdjacent, kOr };
struct Query {
  Kind kind;
  std::vector<std::string> words;
};

// Latin letters only, or Hangul syllables only (UTF-8).
bool hangul_or_latin(const std::string& w) {
  bool latin = true, hangul = true;
  for (size_t i = 0; i < w.size();) {
    unsigned char c = (unsigned char)w[i];
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) {
      hangul = false;
      i++;
      continue;
    }
    latin = false;
    if (c < 0xE0 || c > 0xEF || i + 2 >= w.size()) return false;
    unsigned code = ((c & 0x0Fu) << 12) | (((unsigned char)w[i + 1] & 0x3Fu) << 6) | ((unsigned char)w[i + 2] & 0x3Fu);
    if (code < 0xAC00 || code > 0xD7A3) return false;
    i += 3;
  }
  return latin || hangul;
}

// Blank-separated words of the texts, 2 to 15 bytes, of Latin letters (in
// lower case) or of Hangul syllables; the
// adjacent pairs are words that stand next to each other in a text.
std::vector<Query> make_queries(const std::vector<std::string>& texts) {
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

std::string joined(const std::vector<std::string>& w, const char* between) {
  std::string s;
  for (size_t i = 0; i < w.size(); i++) {
    if (i) s += between;
    s += w[i];
  }
  return s;
}

// Our where text of a query; a quote inside a word is escaped.
std::string where_text(const Query& q) {
  std::string words;
  for (char c : joined(q.words, " ")) {
    if (c == '\'' || c == '\\') words += '\\';
    words += c;
  }
  const char* method = q.kind == kAdjacent ? "ALLADJACENT" : q.kind == kOr ? "ANYWORD" : "ALLWORD";
  std::string s = "body = '";
  s += words;
  s += "' ";
  s += method;
  return s;
}

std::string xapian_text(const Query& q) {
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

// Latencies in seconds, one per query, then the total of the totals.
std::vector<double> ours(const std::vector<std::string>& texts, const std::vector<Query>& queries) {
  std::string conf = gimp_kernel_folder(g_root + "/ours");
  GimpManualTable m;
  m.create(conf);
  for (size_t i = 0; i < texts.size(); i++) m.insert(std::to_string(i), texts[i]);
  m.commit();
  m.close();
  m.reopen_for_reading(conf);
  std::vector<double> latencies;
  double totals = 0;
  for (const Query& q : queries) {
    std::string where = where_text(q);
    int ids[kPage], ranks[kPage], returned = 0, total = 0;
    char keywords[1024];
    auto t0 = Clock::now();
    if (ts_table_retrieve(m.msg, m.table, where.data(), nullptr, 0, m.utf8, 0, ids, ranks, kPage, &returned, &total,
                          keywords, (int)sizeof keywords) < 0)
      bench_fail(where.c_str(), m.msg);
    latencies.push_back(seconds_since(t0));
    totals += total;
    if (getenv("QUERY_BENCH_SHOW") != nullptr && latencies.size() <= 12)
      fprintf(stderr, "ours %s: %d of %d, first %d rank %d [%s]\n", where.c_str(), returned, total,
              returned ? ids[0] : -1, returned ? ranks[0] : -1, keywords);
  }
  m.close();
  latencies.push_back(totals);
  return latencies;
}

std::vector<double> theirs(const std::vector<std::string>& texts, const std::vector<Query>& queries) {
  std::string path = g_root + "/theirs";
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
  std::vector<double> latencies;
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
    if (getenv("QUERY_BENCH_SHOW") != nullptr && latencies.size() <= 12)
      fprintf(stderr, "xapian %s: %u of %u\n", text.c_str(), m.size(), total);
  }
  latencies.push_back(totals);
  return latencies;
}

double percentile(std::vector<double> v, double p) {
  std::sort(v.begin(), v.end());
  size_t at = (size_t)(p * (double)(v.size() - 1) + 0.5);
  return v[std::min(at, v.size() - 1)];
}

}  // namespace

int main() {
  g_root = bench_temp_folder("query-bench");

  std::vector<std::string> texts = gimp_corpus_texts();
  std::vector<Query> queries = make_queries(texts);
  size_t n = queries.size();
  std::vector<double> our = in_child([&] { return ours(texts, queries); }, n + 1);
  std::vector<double> their = in_child([&] { return theirs(texts, queries); }, n + 1);
  std::error_code ec;
  std::filesystem::remove_all(g_root, ec);
  double our_matches = our[n], their_matches = their[n];
  our.resize(n);
  their.resize(n);

  double our50 = percentile(our, 0.50), our99 = percentile(our, 0.99);
  double their50 = percentile(their, 0.50), their99 = percentile(their, 0.99);
  printf("documents %zu, queries %zu (single, AND, adjacent, OR of three); first %d ranked with the exact total\n",
         texts.size(), n, kPage);
  printf("matches summed over the queries: ours %.0f, xapian %.0f (the sides' words differ: morphemes against "
         "n-grams)\n",
         our_matches, their_matches);
  printf("query_p50_us %.1f\nxapian_query_p50_us %.1f\n", our50 * 1e6, their50 * 1e6);
  printf("query_p99_us %.1f\nxapian_query_p99_us %.1f\n", our99 * 1e6, their99 * 1e6);
  printf("query_p50_vs_xapian %.2f\n", their50 / our50);
  printf("query_p99_vs_xapian %.2f\n", their99 / our99);
  return 0;
}
