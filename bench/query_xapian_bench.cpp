// Answering the queries a user types, over the Korean-dominant corpus
// (bench/korean_corpus.h: the GNOME user help and the Debian FAQ in Korean)
// repeated under varied record keys to at least 10,000 documents, against
// Xapian twice: given the same terms, and as its users index Korean.
// The queries (bench/korean_queries.h): 200 each of one word, an AND of two
// and of three words, a phrase of two and an OR of three, their words
// content words of the pages.
//
// What each side does for a query, timed from the call to the answer in
// hand: the first page of 20 record ids, ranked, with the exact number of
// matching records.
// - ours: the kernel at its configuration's fixed profile (the product's
//   2 MB buffer cache), a table of a STRING primary key and a TEXT body
//   indexed by the keyword library (UTF-8 values, 100 documents to a synced
//   transaction, not timed); then ts_table_retrieve with the where text
//   `body = '<words>' METHOD` (ALLWORD for a word and the ANDs, ALLADJACENT
//   for the phrase, ANYWORD for the OR) inside one read transaction, the
//   words analysed by the keyword library as the index terms were.
// - Xapian, same terms: each document given through add_posting exactly
//   the terms and positions our index holds for it (every key of the body's
//   index walked with its posts and their locations after our side built
//   it: the terms our keyword library extracted, at most the 12 locations a
//   post keeps, the language's MAX_KEYWORD_OCCURRENCE). A phrase of ours
//   matches where those locations stand together, or, where a word's post
//   holds that capped count, where the written words stand together in the
//   record's stored text cut again (the keyword library's highlighting
//   call, which names words as written, so that a term the indexing made of
//   another form is not there). Xapian is given the same: each document's
//   written words with every place (terms "\x02<word>"), and a mark term
//   "\x01<term>" for each capped post; a phrase "a b" is
//   PHRASE(a, b) OR (PHRASE(\x02a, \x02b) AND (\x01a OR \x01b)). Each query built from the analysed terms our search reported for
//   it (its keyword text): OP_AND for a word and the ANDs, OP_PHRASE for
//   the phrase, OP_OR for the OR, built inside the timed span. Both sides
//   must find the same number of documents for every query, or the
//   program fails: the times then compare the same answers.
// - Xapian, n-grams: a TermGenerator with CJK n-grams indexes the text, and
//   a QueryParser with CJK n-grams reads what a user types (`a`, `a AND b`,
//   `a AND b AND c`, `"a b"`, `a OR b OR c`); its counts differ from ours
//   (n-grams against morphemes), and how many queries agree is printed.
// Xapian's get_mset returns the first 20 with check_at_least set to the
// document count, so that its count is exact like ours. Each side indexes
// in a process of its own, closes its index, opens it again (its own
// caches cold, the files in the system's page cache) and runs the queries
// in the same order.
//
// Time to a first result: ours from the kernel's start (configuration,
// session, volume and table opened, read transaction begun) through the
// first query, which loads the keyword module and its dictionary; Xapian's
// from opening the database through its first query.
//
// phrase_reanalysed_bytes_per_query is the median over the phrases of the
// bytes of stored text our search cut again for one (QUERY_BENCH_REFERENCE=1
// runs our side with the rule before the stretches, for comparison);
// phrase_values_read the stored values our search read to cut them again
// over all the phrases, phrase_length_reads the record heads it read for
// a value's length (where a post under the cap may have lost places past
// a gap wider than its delta field).
//
// Printed per kind each side's median and 99th percentile, then the
// figures (Xapian's time over ours: above 1.0 is faster than Xapian):
//   hangul_share <share>                 of the corpus
//   query_counts_equal 1                 every count equal to Xapian's (same terms)
//   query_p50_vs_xapian / query_p99_vs_xapian          same terms, all kinds
//   query_<kind>_p50_vs_xapian / _p99_vs_xapian          same terms, per kind
//   first_result_ms, xapian_first_result_ms, first_result_vs_xapian
//   ngram_query_p50_vs_xapian / ngram_query_p99_vs_xapian
//   ngram_counts_agree <share of queries with equal counts>
// QUERY_BENCH_SHOW=1 prints each query that the sides count differently,
// QUERY_BENCH_SLOWEST=n our n slowest queries.
// QUERY_BENCH_DOCS moves the 10,000.
#include <stdio.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>
#include <xapian.h>

#include "bench/gimp_corpus.h"
#include "bench/korean_corpus.h"
#include "bench/korean_queries.h"
#include "src-ts/hwzl.h"
#include "src-ts2/fd-or-gap.h"
#include "src-ts2/fd-or-recut.h"

namespace {

using namespace korean_queries;

std::string g_root;
size_t g_copies = 1;

std::string doc_key(size_t copy, size_t page) { return std::to_string(copy) + "-" + std::to_string(page); }

// What a side hands back: the first result's seconds, then per query its
// latency and its count, and of our side (0 for Xapian) the bytes of
// stored text cut again, the stored values read for it and the record
// heads read for a length.
std::vector<double> packed(double first, const std::vector<double>& latencies, const std::vector<double>& counts,
                           std::vector<double> bytes = {}, std::vector<double> values = {},
                           std::vector<double> heads = {}) {
  std::vector<double> v{first};
  bytes.resize(latencies.size());
  values.resize(latencies.size());
  heads.resize(latencies.size());
  for (const std::vector<double>* part : {&latencies, &counts, (const std::vector<double>*)&bytes,
                                          (const std::vector<double>*)&values, (const std::vector<double>*)&heads})
    v.insert(v.end(), part->begin(), part->end());
  return v;
}

// Every key of the body's index with its posts and their locations, as our
// index holds them, into path: per key its text, its post count, and per
// post the record id, the location count and the locations.
void dump_index(GimpManualTable& m, const std::string& path) {
  FILE* f = fopen(path.c_str(), "wb");
  if (f == nullptr) bench_fail(path.c_str(), "cannot write");
  char body[] = "body";
  if (ts_table_set_select_condition_by_name(m.msg, m.table, body, 0, nullptr, 0, nullptr, nullptr, -1, -1, 0,
                                            nullptr) < 0)
    bench_fail("ours, key walk", m.msg);
  constexpr int kChunk = 1024;
  std::vector<char> key(TS_TABLE_KEY_SIZE);
  std::vector<int> rowids(kChunk);
  std::vector<unsigned char> counts(kChunk), values(kChunk);
  std::vector<unsigned short*> lists(kChunk);
  std::vector<unsigned short> cells(kChunk * 256);
  int key_no = -1, r = ts_table_select_first(m.msg, m.table, key.data(), &key_no);
  for (; r == 0; r = ts_table_select_next(m.msg, m.table, key.data(), &key_no)) {
    std::vector<int> posts;
    for (int first = 0;; first += kChunk) {
      int read = 0;
      if (ts_table_read_post_data(m.msg, m.table, key_no, first, kChunk, rowids.data(), counts.data(), values.data(),
                                  lists.data(), cells.data(), (int)cells.size(), &read) < 0)
        bench_fail("ours, posts", m.msg);
      for (int i = 0; i < read; i++) {
        posts.push_back(rowids[(size_t)i]);
        posts.push_back(counts[(size_t)i]);
        for (int k = 0; k < counts[(size_t)i]; k++) posts.push_back(lists[(size_t)i][k]);
      }
      if (read < kChunk) break;
    }
    const std::string text = utf8_term(key.data());
    fprintf(f, "%s\n%zu", text.c_str(), posts.size());
    for (int v : posts) fprintf(f, " %d", v);
    fprintf(f, "\n");
  }
  if (r < 0) bench_fail("ours, key walk", m.msg);
  if (fclose(f) != 0) bench_fail(path.c_str(), "cannot write");
}

// Ours; also writes what our index holds to g_root/index (dump_index) and
// each query's keyword text, one a line, to g_root/keywords for the
// same-terms side.
std::vector<double> ours(const std::vector<std::string>& texts, const std::vector<Query>& queries) {
  std::string conf = gimp_kernel_folder(g_root + "/ours");
  GimpManualTable m;
  m.create(conf);
  for (size_t c = 0; c < g_copies; c++)
    for (size_t i = 0; i < texts.size(); i++) m.insert(doc_key(c, i), texts[i]);
  m.commit();
  m.close();
  m.reopen_for_reading(conf);
  dump_index(m, g_root + "/index");
  m.close();
  std::vector<double> latencies, counts, bytes, values, heads;
  std::vector<std::string> keywords;
  // QUERY_BENCH_REFERENCE=1: phrases past the cap proven as before the
  // stretches (every capped record's whole text cut again at every step).
  if (const char* r = getenv("QUERY_BENCH_REFERENCE"); r != nullptr && atoi(r) == 1) fdor_recut_set_reference(1);
  auto run = [&](const Query& q) {
    std::string where = where_text(q);
    int ids[kPage], returned = 0, total = 0;
    unsigned ranks[kPage];
    char words[4096] = "";
    if (ts_table_retrieve(m.msg, m.table, where.data(), nullptr, 0, m.utf8, 0, ids, ranks, kPage, &returned, &total,
                          words, (int)sizeof words) < 0)
      bench_fail(where.c_str(), m.msg);
    keywords.push_back(words);
    return total;
  };
  auto t0 = Clock::now();
  m.reopen_for_reading(conf);
  run(queries[0]);
  const double first = seconds_since(t0);
  keywords.clear();
  for (const Query& q : queries) {
    const int64_t cut_before = fdor_recut_bytes(), values_before = fdor_recut_values(),
                  heads_before = fdor_gap_length_reads();
    t0 = Clock::now();
    const int total = run(q);
    latencies.push_back(seconds_since(t0));
    counts.push_back(total);
    bytes.push_back((double)(fdor_recut_bytes() - cut_before));
    values.push_back((double)(fdor_recut_values() - values_before));
    heads.push_back((double)(fdor_gap_length_reads() - heads_before));
  }
  m.close();
  std::ofstream out(g_root + "/keywords", std::ios::binary);
  for (const std::string& k : keywords) out << k << "\n";
  return packed(first, latencies, counts, bytes, values, heads);
}

const char kCapped[] = "\x01", kWritten[] = "\x02";

Xapian::Query same_terms_query(Kind kind, const std::vector<std::string>& terms) {
  if (terms.size() == 1) return Xapian::Query(terms[0]);
  if (kind == kPhrase) {
    Xapian::Query stored(Xapian::Query::OP_PHRASE, terms.begin(), terms.end(), (unsigned)terms.size());
    if (terms.size() != 2) return stored;
    const std::string w[] = {kWritten + ascii_lower(terms[0]), kWritten + ascii_lower(terms[1])};
    Xapian::Query written(Xapian::Query::OP_PHRASE, std::begin(w), std::end(w), 2);
    Xapian::Query capped(Xapian::Query::OP_OR, Xapian::Query(kCapped + terms[0]), Xapian::Query(kCapped + terms[1]));
    return Xapian::Query(Xapian::Query::OP_OR, stored, Xapian::Query(Xapian::Query::OP_AND, written, capped));
  }
  if (kind == kOr3) return Xapian::Query(Xapian::Query::OP_OR, terms.begin(), terms.end());
  return Xapian::Query(Xapian::Query::OP_AND, terms.begin(), terms.end());
}

// Runs the queries on a database at path; make(i) gives query i's
// Xapian query (built inside the timed span).
template <class Make>
std::vector<double> xapian_queries(const std::string& path, size_t n, Make make) {
  std::vector<double> latencies, counts;
  auto run = [&](Xapian::Database& db, Xapian::Enquire& enquire, size_t i) {
    enquire.set_query(make(db, i));
    Xapian::MSet m = enquire.get_mset(0, kPage, db.get_doccount());
    for (Xapian::MSetIterator it = m.begin(); it != m.end(); ++it) (void)*it;
    return m.get_matches_estimated();
  };
  auto t0 = Clock::now();
  Xapian::Database db(path);
  Xapian::Enquire enquire(db);
  run(db, enquire, 0);
  const double first = seconds_since(t0);
  for (size_t i = 0; i < n; i++) {
    t0 = Clock::now();
    const double total = run(db, enquire, i);
    latencies.push_back(seconds_since(t0));
    counts.push_back(total);
  }
  return packed(first, latencies, counts);
}

std::vector<double> theirs_same_terms(const Extracted& pages, const std::vector<Query>& queries) {
  const std::string path = g_root + "/same-terms";
  {
    // Our record ids are the documents' numbers here.
    std::vector<Xapian::Document> docs;
    std::ifstream in(g_root + "/index", std::ios::binary);
    for (std::string term, line; std::getline(in, term) && std::getline(in, line);) {
      std::istringstream values(line);
      size_t n = 0;
      values >> n;
      std::vector<int> v(n);
      for (int& x : v) values >> x;
      for (size_t i = 0; i + 1 < v.size(); i += 2 + (size_t)v[i + 1]) {
        const size_t rowid = (size_t)v[i];
        if (docs.size() <= rowid) docs.resize(rowid + 1);
        for (int k = 0; k < v[i + 1]; k++) docs[rowid].add_posting(term, (Xapian::termpos)v[i + 2 + (size_t)k] + 1);
        if (v[i + 1] >= pages.cap) docs[rowid].add_term(kCapped + term);
      }
    }
    Xapian::WritableDatabase db(path, Xapian::DB_CREATE_OR_OVERWRITE);
    for (size_t i = 0; i < docs.size(); i++) {
      for (const auto& [word, at] : pages.places[i % pages.places.size()])
        for (uint16_t p : at) docs[i].add_posting(kWritten + word, (Xapian::termpos)p + 1);
      const std::string id = "Q" + std::to_string(i);
      docs[i].add_boolean_term(id);
      db.replace_document(id, docs[i]);
    }
    db.commit();
    db.close();
  }
  std::vector<std::vector<std::string>> terms;
  std::ifstream in(g_root + "/keywords", std::ios::binary);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    std::vector<std::string> t;
    for (std::string w; words >> w;) t.push_back(utf8_term(w));
    terms.push_back(t);
  }
  if (terms.size() != queries.size()) bench_fail("same terms", "no keyword text of ours for every query");
  return xapian_queries(path, queries.size(), [&](Xapian::Database&, size_t i) {
    return same_terms_query(queries[i].kind, terms[i]);
  });
}

std::vector<double> theirs_ngrams(const std::vector<std::string>& texts, const std::vector<Query>& queries) {
  const std::string path = g_root + "/ngrams";
  {
    Xapian::WritableDatabase db(path, Xapian::DB_CREATE_OR_OVERWRITE);
    Xapian::TermGenerator tg;
    tg.set_flags(Xapian::TermGenerator::FLAG_CJK_NGRAM);
    for (size_t c = 0; c < g_copies; c++) {
      for (size_t i = 0; i < texts.size(); i++) {
        Xapian::Document doc;
        tg.set_document(doc);
        tg.index_text(texts[i]);
        const std::string id = "Q" + doc_key(c, i);
        doc.add_boolean_term(id);
        db.replace_document(id, doc);
      }
    }
    db.commit();
    db.close();
  }
  Xapian::QueryParser qp;
  return xapian_queries(path, queries.size(), [&](Xapian::Database& db, size_t i) {
    qp.set_database(db);
    const std::string text = xapian_text(queries[i]);
    try {
      return qp.parse_query(text, Xapian::QueryParser::FLAG_DEFAULT | Xapian::QueryParser::FLAG_CJK_NGRAM);
    } catch (const Xapian::Error& e) {
      bench_fail(text.c_str(), e.get_msg().c_str());
    }
  });
}

struct Side {
  double first;
  std::vector<double> latencies, counts, bytes, values, heads;
  Side(const std::vector<double>& v, size_t n)
      : first(v[0]),
        latencies(v.begin() + 1, v.begin() + 1 + n),
        counts(v.begin() + 1 + n, v.begin() + 1 + 2 * n),
        bytes(v.begin() + 1 + 2 * n, v.begin() + 1 + 3 * n),
        values(v.begin() + 1 + 3 * n, v.begin() + 1 + 4 * n),
        heads(v.begin() + 1 + 4 * n, v.end()) {}
  std::vector<double> of_kind(const std::vector<Query>& q, int kind) const {
    std::vector<double> out;
    for (size_t i = 0; i < q.size(); i++)
      if (kind < 0 || q[i].kind == kind) out.push_back(latencies[i]);
    return out;
  }
};

void print_ratios(const char* prefix, const Side& a, const Side& x, const std::vector<Query>& q, bool per_kind) {
  for (int k = per_kind ? 0 : kKinds; k <= kKinds; k++) {
    const int kind = k == kKinds ? -1 : k;
    const std::vector<double> ours = a.of_kind(q, kind), theirs = x.of_kind(q, kind);
    const double o50 = percentile(ours, 0.5), o99 = percentile(ours, 0.99);
    const double t50 = percentile(theirs, 0.5), t99 = percentile(theirs, 0.99);
    const std::string name = std::string(prefix) + "query" + (kind < 0 ? "" : std::string("_") + kind_name(kind));
    printf("%s: ours p50 %.1f us p99 %.1f us, xapian p50 %.1f us p99 %.1f us\n", name.c_str(), o50 * 1e6, o99 * 1e6,
           t50 * 1e6, t99 * 1e6);
    printf("%s_p50_vs_xapian %.2f\n", name.c_str(), o50 > 0 ? t50 / o50 : 0.0);
    printf("%s_p99_vs_xapian %.2f\n", name.c_str(), o99 > 0 ? t99 / o99 : 0.0);
  }
}

}  // namespace

int main() {
  g_root = bench_temp_folder("query-bench");
  const std::vector<std::string> texts = korean_help_texts();
  size_t want = 10000;
  if (const char* d = getenv("QUERY_BENCH_DOCS"); d != nullptr && atoi(d) > 0) want = (size_t)atoi(d);
  g_copies = (want + texts.size() - 1) / texts.size();

  // The pages' terms and written words, extracted once by a kernel of its
  // own.
  const std::string terms_file = g_root + "/terms";
  in_child(
      [&] {
        save_extracted(terms_file, extract_pages(gimp_kernel_folder(g_root + "/terms-kernel"), texts));
        return std::vector<double>{0};
      },
      1);
  const Extracted pages = load_extracted(terms_file, texts.size());
  const std::vector<Query> queries = make_queries(pages.terms);
  const size_t n = queries.size();

  const size_t each = 1 + 5 * n;
  const Side our(in_child([&] { return ours(texts, queries); }, each), n);
  const Side same(in_child([&] { return theirs_same_terms(pages, queries); }, each), n);
  const Side ngram(in_child([&] { return theirs_ngrams(texts, queries); }, each), n);
  std::vector<std::string> keywords;
  {
    std::ifstream in(g_root + "/keywords", std::ios::binary);
    for (std::string line; std::getline(in, line);) keywords.push_back(line);
    keywords.resize(n);
  }
  std::error_code ec;
  std::filesystem::remove_all(g_root, ec);

  int unequal = 0, ngram_agree = 0, hangul_words = 0, words = 0;
  for (size_t i = 0; i < n; i++) {
    for (const std::string& w : queries[i].words) hangul_words += is_hangul(w), words++;
    if (our.counts[i] != same.counts[i]) {
      unequal++;
      if (getenv("QUERY_BENCH_SHOW") != nullptr)
        fprintf(stderr, "counts differ, %s [%s]: ours %.0f, xapian same terms %.0f\n",
                where_text(queries[i]).c_str(), utf8_term(keywords[i]).c_str(), our.counts[i], same.counts[i]);
    }
    ngram_agree += our.counts[i] == ngram.counts[i];
  }
  // QUERY_BENCH_SLOWEST=n prints our n slowest queries with both sides'
  // times, their counts and the bytes our search cut again for them.
  if (const char* s = getenv("QUERY_BENCH_SLOWEST"); s != nullptr && atoi(s) > 0) {
    std::vector<size_t> order(n);
    for (size_t i = 0; i < n; i++) order[i] = i;
    std::sort(order.begin(), order.end(), [&](size_t a, size_t b) { return our.latencies[a] > our.latencies[b]; });
    for (size_t k = 0; k < std::min(n, (size_t)atoi(s)); k++) {
      const size_t i = order[k];
      fprintf(stderr, "slow %s [%s]: ours %.1f us, xapian %.1f us, count %.0f, cut %.0f bytes\n",
              where_text(queries[i]).c_str(), utf8_term(keywords[i]).c_str(), our.latencies[i] * 1e6,
              same.latencies[i] * 1e6, our.counts[i], our.bytes[i]);
    }
  }
  printf("documents %zu (%zu pages x %zu), queries %zu (%d each: word, and2, and3, phrase, or3), %.0f%% of their "
         "words Korean; first %d ranked with the exact total; our buffer cache 2 MB (the fixed profile)\n",
         texts.size() * g_copies, texts.size(), g_copies, n, kPerKind, 100.0 * hangul_words / words, kPage);
  printf("hangul_share %.3f\n", hangul_share(texts));
  printf("queries counted differently by xapian given the same terms: %d of %zu\n", unequal, n);
  printf("query_counts_equal %d\n", unequal == 0 ? 1 : 0);
  print_ratios("", our, same, queries, true);
  std::vector<double> phrase_bytes;
  for (size_t i = 0; i < n; i++)
    if (queries[i].kind == kPhrase) phrase_bytes.push_back(our.bytes[i]);
  printf("phrase_reanalysed_bytes_per_query %.0f\n", percentile(phrase_bytes, 0.5));
  double phrase_values = 0, phrase_heads = 0;
  for (size_t i = 0; i < n; i++)
    if (queries[i].kind == kPhrase) phrase_values += our.values[i], phrase_heads += our.heads[i];
  printf("phrase_values_read %.0f\nphrase_length_reads %.0f\n", phrase_values, phrase_heads);
  printf("first_result_ms %.1f\nxapian_first_result_ms %.1f\n", our.first * 1e3, same.first * 1e3);
  printf("first_result_vs_xapian %.2f\n", our.first > 0 ? same.first / our.first : 0.0);
  print_ratios("ngram_", our, ngram, queries, false);
  printf("ngram_counts_agree %.3f\n", (double)ngram_agree / (double)n);
  return unequal == 0 ? 0 : 1;
}
