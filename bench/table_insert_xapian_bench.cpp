// Inserting documents with their index terms: the Korean GIMP manual
// (Debian package gimp-help-ko), its HTML pages turned into text by the
// HTML filter module, fed five times over, into a table of ours and into a
// Xapian database, 100 documents to a transaction on both sides.
//
// What each side does, timed from the first call a user would make to the
// last commit:
// - ours: starts the kernel, creates the volume and a table of a primary
//   key (STRING) and a TEXT body with an index on the body, then inserts
//   every document (ts_table_insert_record: the record and its terms, which
//   the keyword library's morphological analysis extracts), ending the
//   write transaction after each 100 documents (each end writes the changed
//   pages and syncs the files) and once after the last.
// - Xapian: opens a new WritableDatabase (glass) and indexes each document
//   as its users index Korean: a TermGenerator with CJK n-grams, positions
//   on, the text given to index_text, plus a unique id term, stored with
//   replace_document on that term (our primary key refuses a duplicate;
//   this is Xapian's way of keeping ids unique). It commits after each 100
//   documents and after the last; each commit syncs its files.
// The text extraction is done once before either side starts and is not
// timed. Each side runs in a process of its own (fork), so that neither
// starts with the other's memory or caches warm.
//
// Prints the documents, their bytes, each side's rate and last the ratio,
// ours over Xapian's (above 1.0 is faster than Xapian):
//   table_insert_vs_xapian <ratio>
// GIMP_HELP_DIR overrides the corpus folder; INSERT_BENCH_ROUNDS the five.
#include <stdio.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>
#include <xapian.h>

#include "bench/gimp_corpus.h"
#include "src-ts/hwzl.h"

namespace {

constexpr int kPerTransaction = 100;

std::string g_root;
int g_rounds = 5;

using Clock = std::chrono::steady_clock;
double seconds_since(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

std::string doc_key(int round, size_t i) { return std::to_string(round) + "-" + std::to_string(i); }

double ours(const std::vector<std::string>& texts) {
  std::string conf = gimp_kernel_folder(g_root + "/ours");
  char msg[1024] = "", docs[] = "DOCS", t[] = "MANUAL", ix[] = "ix_body";
  char* names[] = {(char*)"name", (char*)"body"};
  char* types[] = {(char*)"STRING PRIMARY", (char*)"TEXT"};
  char* members[] = {(char*)"body"};
  int session = -1, volume = -1, table = -1, fields = 0;
  const int utf8 = ts_intern_charset("UTF8");
  auto t0 = Clock::now();
  if (ts_sys_initialize(msg, conf.c_str()) < 0 || ts_sys_create_volume(msg, docs, 0) < 0 ||
      ts_session_connect(msg, &session) < 0 || ts_volume_open(msg, session, docs, 0, &volume) < 0 ||
      ts_volume_bot(msg, volume, 1, 0, 0) < 0 || ts_volume_create_table(msg, volume, t, names, types, 2, nullptr, 0) < 0 ||
      ts_table_open(msg, volume, t, &table, &fields) < 0 || ts_table_create_index(msg, table, ix, members, 1) < 0)
    bench_fail("ours, set-up", msg);
  long n = 0;
  for (int round = 0; round < g_rounds; round++) {
    for (size_t i = 0; i < texts.size(); i++) {
      std::string key = doc_key(round, i);
      char* values[] = {key.data(), (char*)texts[i].data()};
      int lengths[] = {(int)key.size(), (int)texts[i].size()};
      if (ts_table_insert_record(msg, table, values, lengths, 0, utf8) < 0) bench_fail("ours, insert", msg);
      if (++n % kPerTransaction == 0 && (ts_volume_eot(msg, volume) < 0 || ts_volume_bot(msg, volume, 1, 0, 0) < 0))
        bench_fail("ours, commit", msg);
    }
  }
  if (ts_volume_eot(msg, volume) < 0) bench_fail("ours, commit", msg);
  double s = seconds_since(t0);
  // The terms must be there, or the race is void.
  int posts = 0, occurrences = 0;
  int lower = 0;
  if (ts_table_get_document_frequency(msg, table, members[0], (char*)"GIMP", &posts, &occurrences) < 0 ||
      ts_table_get_document_frequency(msg, table, members[0], (char*)"gimp", &lower, &occurrences) < 0)
    bench_fail("ours, terms", msg);
  if (posts + lower <= 0) bench_fail("ours, terms", "no record holds the term GIMP");
  ts_table_close(msg, table);
  ts_volume_close(msg, volume);
  ts_session_disconnect(msg, session);
  ts_sys_finalize();
  return s;
}

double theirs(const std::vector<std::string>& texts) {
  std::string path = g_root + "/theirs";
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
  return seconds_since(t0);
}

}  // namespace

int main() {
  const char* rounds = getenv("INSERT_BENCH_ROUNDS");
  if (rounds != nullptr && atoi(rounds) > 0) g_rounds = atoi(rounds);
  g_root = bench_temp_folder("insert-bench");

  std::vector<std::string> texts = gimp_corpus_texts();
  long bytes = 0;
  for (const std::string& s : texts) bytes += (long)s.size();
  double our_s = in_child([&] { return std::vector<double>{ours(texts)}; }, 1)[0];
  double their_s = in_child([&] { return std::vector<double>{theirs(texts)}; }, 1)[0];
  std::error_code ec;
  std::filesystem::remove_all(g_root, ec);

  long docs = (long)texts.size() * g_rounds;
  printf("documents %ld (%zu pages x %d), text %ld bytes a round; %d documents a transaction, synced\n", docs,
         texts.size(), g_rounds, bytes, kPerTransaction);
  printf("table_insert_docs_per_s %.1f\n", docs / our_s);
  printf("xapian_insert_docs_per_s %.1f\n", docs / their_s);
  printf("table_insert_vs_xapian %.2f\n", their_s / our_s);
  return 0;
}
