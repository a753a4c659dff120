// Inserting documents with their index terms: the Korean GIMP manual
// (Debian package gimp-help-ko), its HTML pages turned into text by the
// HTML filter module, fed five times over, into a table of ours and into a
// Xapian database, 100 documents to a transaction on both sides.
//
// What each side does, timed from the first call a user would make to the
// closed index:
// - ours: starts the kernel, creates the volume and a table of a primary
//   key (STRING) and a TEXT body with an index on the body, then inserts
//   every document (ts_table_insert_record: the record and its terms, which
//   the keyword library's morphological analysis extracts), ending the
//   write transaction after each 100 documents (each end writes the changed
//   pages and syncs the files) and once after the last; then it closes the
//   table, the volume, the session and the kernel with its cache.
// - Xapian: opens a new WritableDatabase (glass) and indexes each document
//   as its users index Korean: a TermGenerator with CJK n-grams, positions
//   on, the text given to index_text, plus a unique id term, stored with
//   replace_document on that term (our primary key refuses a duplicate;
//   this is Xapian's way of keeping ids unique). It commits after each 100
//   documents and after the last, each commit syncing its files, then
//   closes the database.
// The text extraction is done once before either side starts and is not
// timed, nor is our check that the index holds the term GIMP. Each side
// runs in a process of its own (fork), so that neither starts with the
// other's memory or caches warm.
//
// Prints the documents, their bytes, each side's rate, each side's timed
// seconds and the processor seconds (user and system) its process spent
// in them (the rest is waiting, mostly for the disk's syncs), and last the
// ratio, ours over Xapian's (above 1.0 is faster than Xapian):
//   table_insert_vs_xapian <ratio>
// GIMP_HELP_DIR overrides the corpus folder; INSERT_BENCH_ROUNDS the five.
#include <stdio.h>
#include <stdlib.h>
#include <sys/resource.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>
#include <xapian.h>

#include "bench/gimp_corpus.h"
#include "src-ts/hwzl.h"

namespace {

constexpr int kPerTransaction = GimpManualTable::kPerTransaction;

std::string g_root;
int g_rounds = 5;

using Clock = std::chrono::steady_clock;
double seconds_since(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

// User and system seconds of this process so far.
double cpu_seconds() {
  rusage u;
  getrusage(RUSAGE_SELF, &u);
  return (double)(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + (double)(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

std::string doc_key(int round, size_t i) { return std::to_string(round) + "-" + std::to_string(i); }

// Each side gives its timed seconds and the processor seconds in them.
std::vector<double> ours(const std::vector<std::string>& texts) {
  std::string conf = gimp_kernel_folder(g_root + "/ours");
  GimpManualTable m;
  double c0 = cpu_seconds();
  auto t0 = Clock::now();
  m.create(conf);
  for (int round = 0; round < g_rounds; round++)
    for (size_t i = 0; i < texts.size(); i++) m.insert(doc_key(round, i), texts[i]);
  m.commit();
  double s = seconds_since(t0);
  double cpu = cpu_seconds() - c0;
  // The terms must be there, or the race is void (not timed).
  int posts = 0, lower = 0, occurrences = 0;
  char body[] = "body";
  if (ts_table_get_document_frequency(m.msg, m.table, body, (char*)"GIMP", &posts, &occurrences) < 0 ||
      ts_table_get_document_frequency(m.msg, m.table, body, (char*)"gimp", &lower, &occurrences) < 0)
    bench_fail("ours, terms", m.msg);
  if (posts + lower <= 0) bench_fail("ours, terms", "no record holds the term GIMP");
  double c1 = cpu_seconds();
  auto t1 = Clock::now();
  m.close();
  return {s + seconds_since(t1), cpu + cpu_seconds() - c1};
}

std::vector<double> theirs(const std::vector<std::string>& texts) {
  std::string path = g_root + "/theirs";
  double c0 = cpu_seconds();
  auto t0 = Clock::now();
  Xapian::WritableDatabase db(path, Xapian::DB_CREATE_OR_OVERWRITE);
  Xapian::TermGenerator tg;
  tg.set_flags(Xapian::TermGenerator::FLAG_CJK_NGRAM);
  long n = 0;
  for (int round = 0; round < g_rounds; round++) {
    for (size_t i = 0; i < texts.size(); i++) {
      Xapian::Document doc;
      tg.set_document(doc);
      tg.index_text(texts[i]);
      std::string id = "Q";
      id += doc_key(round, i);
      doc.add_boolean_term(id);
      db.replace_document(id, doc);
      if (++n % kPerTransaction == 0) db.commit();
    }
  }
  db.commit();
  db.close();
  return {seconds_since(t0), cpu_seconds() - c0};
}

}  // namespace

int main() {
  const char* rounds = getenv("INSERT_BENCH_ROUNDS");
  if (rounds != nullptr && atoi(rounds) > 0) g_rounds = atoi(rounds);
  g_root = bench_temp_folder("insert-bench");

  std::vector<std::string> texts = gimp_corpus_texts();
  long bytes = 0;
  for (const std::string& s : texts) bytes += (long)s.size();
  std::vector<double> our = in_child([&] { return ours(texts); }, 2);
  std::vector<double> their = in_child([&] { return theirs(texts); }, 2);
  double our_s = our[0], their_s = their[0];
  std::error_code ec;
  std::filesystem::remove_all(g_root, ec);

  long docs = (long)texts.size() * g_rounds;
  printf("documents %ld (%zu pages x %d), text %ld bytes a round; %d documents a transaction, synced\n", docs,
         texts.size(), g_rounds, bytes, kPerTransaction);
  printf("table_insert_docs_per_s %.1f\n", docs / our_s);
  printf("xapian_insert_docs_per_s %.1f\n", docs / their_s);
  printf("table_insert_s %.2f\n", our_s);
  printf("table_insert_cpu_s %.2f\n", our[1]);
  printf("xapian_insert_s %.2f\n", their_s);
  printf("xapian_insert_cpu_s %.2f\n", their[1]);
  printf("table_insert_vs_xapian %.2f\n", their_s / our_s);
  return 0;
}
