// Inserting documents with their index terms, and re-indexing some of
// them: the Korean-dominant corpus (bench/korean_corpus.h: the GNOME user
// help and the Debian FAQ in Korean) fed eight times over under new keys,
// into a table of ours and into a Xapian database, both storing each
// document's text (ours in the record's TEXT body, Xapian by set_data).
// INSERT_BENCH_LIBREOFFICE=1 adds the LibreOffice Korean help (mostly
// English bodies) to each round.
//
// What each side does, timed from the first call a user would make to the
// closed index:
// - ours: starts the kernel (the configuration's fixed profile, a 2 MB
//   buffer cache), creates the volume and a table of a primary key (STRING)
//   and a TEXT body with an index on the body, then inserts every document
//   (ts_table_insert_record: the record and its terms, which the keyword
//   library's morphological analysis extracts), then closes the table, the
//   volume, the session and the kernel with its cache. Every end of a
//   write transaction writes the changed pages and syncs the files.
// - Xapian: opens a new WritableDatabase (glass) and indexes each document
//   as its users index Korean: a TermGenerator with CJK n-grams, positions
//   on, the text given to index_text and to set_data, plus a unique id
//   term, stored with replace_document on that term (our primary key
//   refuses a duplicate; this is Xapian's way of keeping ids unique), then
//   closes the database. Every commit syncs its files.
// Two variants:
// - durable: 100 documents to a transaction on both sides (ours ends the
//   write transaction, Xapian commits), and once after the last;
// - best batch: ours in one write transaction in batch logging (new pages
//   are not logged), Xapian at its default flush threshold with one commit
//   at the end.
// After the best batch, with both closed: the index size on disk (the
//   bytes allocated to our volume's and log folder's files, against those
//   of a copy of the Xapian database made by Xapian's compaction) and the
//   peak memory of each process (the growth of its peak resident size over
//   the run); then the update cost: every tenth document given the text of
//   the page after it, in one transaction, ours by ts_table_update_record
//   on the primary key (the old terms deleted, the new ones posted), Xapian
//   by replace_document on the id term, each timed from opening the index
//   to closing it again (the processor time of the same span printed
//   beside it).
// The text extraction is done once before either side starts and is not
// timed, nor is our check that the index holds the term LibreOffice. Each side
// runs in a process of its own (fork), so that neither starts with the
// other's memory or caches warm.
//
// Printed, ours over Xapian's where a ratio says "vs" (rates: above 1.0
// is faster than Xapian; size and memory: below 1.0 is smaller):
//   hangul_share <share>                   of the corpus
//   table_insert_vs_xapian <ratio>         durable
//   table_insert_vs_xapian_batch <ratio>   best batch
//   index_size_vs_xapian <ratio>           best batch, both storing the text
//   insert_rss_vs_xapian <ratio>           best batch, peak resident size
//   table_update_vs_xapian <ratio>         a tenth of the documents re-indexed
// INSERT_BENCH_ROUNDS moves the eight rounds (each round's keys its own).
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>
#include <xapian.h>

#include "bench/gimp_corpus.h"
#include "bench/korean_corpus.h"
#include "bench/process_figures.h"
#include "src-ts/hwzl.h"

namespace {

constexpr int kPerTransaction = GimpManualTable::kPerTransaction;

std::string g_root;
int g_rounds = 8;

using Clock = std::chrono::steady_clock;
double seconds_since(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

// User and system seconds of this process so far.
double cpu_seconds() {
  rusage u;
  getrusage(RUSAGE_SELF, &u);
  return (double)(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + (double)(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

std::string doc_key(int round, size_t i) { return std::to_string(round) + "-" + std::to_string(i); }

// The documents changed by the update: every tenth page, in each round.
bool updated(size_t i) { return i % 10 == 0; }
const std::string& changed_text(const std::vector<std::string>& texts, size_t i) {
  return texts[(i + 1) % texts.size()];
}

// What a side gives back.
enum { kSeconds, kCpu, kPeakKb, kSizeBytes, kUpdateSeconds, kUpdateCpu, kResults };

std::vector<double> ours(const std::vector<std::string>& texts, bool batch) {
  const std::string dir = g_root + (batch ? "/ours-batch" : "/ours");
  const std::string conf = gimp_kernel_folder(dir);
  const int64_t start_kb = status_kb("VmRSS:");
  GimpManualTable m;
  std::vector<double> r(kResults, 0);
  const double c0 = cpu_seconds();
  auto t0 = Clock::now();
  m.create(conf);
  if (batch) {
    // The table made in its own transaction; the documents in one batch.
    m.commit();
    if (ts_volume_bot(m.msg, m.volume, 1, 1, 0) < 0) bench_fail("ours, batch", m.msg);
    for (int round = 0; round < g_rounds; round++) {
      for (size_t i = 0; i < texts.size(); i++) {
        const std::string key = doc_key(round, i);
        char* values[] = {(char*)key.data(), (char*)texts[i].data()};
        int lengths[] = {(int)key.size(), (int)texts[i].size()};
        if (ts_table_insert_record(m.msg, m.table, values, lengths, 0, m.utf8) < 0) bench_fail("ours, insert", m.msg);
      }
    }
  } else {
    for (int round = 0; round < g_rounds; round++)
      for (size_t i = 0; i < texts.size(); i++) m.insert(doc_key(round, i), texts[i]);
  }
  m.commit();
  double s = seconds_since(t0);
  double cpu = cpu_seconds() - c0;
  // The terms must be there, or the race is void (not timed).
  int posts = 0, lower = 0, occurrences = 0;
  char body[] = "body";
  if (ts_table_get_document_frequency(m.msg, m.table, body, (char*)"LibreOffice", &posts, &occurrences) < 0 ||
      ts_table_get_document_frequency(m.msg, m.table, body, (char*)"libreoffice", &lower, &occurrences) < 0)
    bench_fail("ours, terms", m.msg);
  if (posts + lower <= 0) bench_fail("ours, terms", "no record holds the term LibreOffice");
  const double c1 = cpu_seconds();
  auto t1 = Clock::now();
  m.close();
  r[kSeconds] = s + seconds_since(t1);
  r[kCpu] = cpu + cpu_seconds() - c1;
  r[kPeakKb] = (double)(status_kb("VmHWM:") - start_kb);
  r[kSizeBytes] = allocated_bytes(dir + "/v") + allocated_bytes(dir + "/l");
  if (!batch) return r;
  // The update: a tenth of the documents re-indexed with a changed text.
  const double u0 = cpu_seconds();
  t0 = Clock::now();
  m.reopen_for_reading(conf);
  if (ts_volume_eot(m.msg, m.volume) < 0 || ts_volume_bot(m.msg, m.volume, 1, 0, 0) < 0)
    bench_fail("ours, update", m.msg);
  for (int round = 0; round < g_rounds; round++) {
    for (size_t i = 0; i < texts.size(); i++) {
      if (!updated(i)) continue;
      const std::string key = doc_key(round, i);
      const std::string& text = changed_text(texts, i);
      char* values[] = {(char*)key.data(), (char*)text.data()};
      int lengths[] = {(int)key.size(), (int)text.size()};
      if (ts_table_update_record(m.msg, m.table, values, lengths, 0, m.utf8) < 0) bench_fail("ours, update", m.msg);
    }
  }
  m.commit();
  if (ts_volume_bot(m.msg, m.volume, 0, 0, 0) < 0) bench_fail("ours, update", m.msg);
  m.close();
  r[kUpdateSeconds] = seconds_since(t0);
  r[kUpdateCpu] = cpu_seconds() - u0;
  return r;
}

Xapian::Document xapian_document(Xapian::TermGenerator& tg, const std::string& text, const std::string& id) {
  Xapian::Document doc;
  tg.set_document(doc);
  tg.index_text(text);
  doc.set_data(text);
  doc.add_boolean_term(id);
  return doc;
}

std::vector<double> theirs(const std::vector<std::string>& texts, bool batch) {
  const std::string path = g_root + (batch ? "/theirs-batch" : "/theirs");
  const int64_t start_kb = status_kb("VmRSS:");
  std::vector<double> r(kResults, 0);
  const double c0 = cpu_seconds();
  auto t0 = Clock::now();
  {
    Xapian::WritableDatabase db(path, Xapian::DB_CREATE_OR_OVERWRITE);
    Xapian::TermGenerator tg;
    tg.set_flags(Xapian::TermGenerator::FLAG_CJK_NGRAM);
    long n = 0;
    for (int round = 0; round < g_rounds; round++) {
      for (size_t i = 0; i < texts.size(); i++) {
        const std::string id = "Q" + doc_key(round, i);
        db.replace_document(id, xapian_document(tg, texts[i], id));
        if (!batch && ++n % kPerTransaction == 0) db.commit();
      }
    }
    db.commit();
    db.close();
  }
  r[kSeconds] = seconds_since(t0);
  r[kCpu] = cpu_seconds() - c0;
  r[kPeakKb] = (double)(status_kb("VmHWM:") - start_kb);
  if (!batch) return r;
  {
    Xapian::Database db(path);
    db.compact(path + "-compact");
  }
  r[kSizeBytes] = allocated_bytes(path + "-compact");
  const double u0 = cpu_seconds();
  t0 = Clock::now();
  {
    Xapian::WritableDatabase db(path, Xapian::DB_OPEN);
    Xapian::TermGenerator tg;
    tg.set_flags(Xapian::TermGenerator::FLAG_CJK_NGRAM);
    for (int round = 0; round < g_rounds; round++) {
      for (size_t i = 0; i < texts.size(); i++) {
        if (!updated(i)) continue;
        const std::string id = "Q" + doc_key(round, i);
        db.replace_document(id, xapian_document(tg, changed_text(texts, i), id));
      }
    }
    db.commit();
    db.close();
  }
  r[kUpdateSeconds] = seconds_since(t0);
  r[kUpdateCpu] = cpu_seconds() - u0;
  return r;
}

double ratio(double a, double b) { return b > 0 ? a / b : 0.0; }

}  // namespace

int main() {
  const char* rounds = getenv("INSERT_BENCH_ROUNDS");
  if (rounds != nullptr && atoi(rounds) > 0) g_rounds = atoi(rounds);
  g_root = bench_temp_folder("insert-bench");

  std::vector<std::string> texts = korean_help_texts();
  const size_t korean_pages = texts.size();
  if (const char* lo = getenv("INSERT_BENCH_LIBREOFFICE"); lo != nullptr && atoi(lo) > 0)
    for (std::string& t : libreoffice_ko_texts()) texts.push_back(std::move(t));
  const long bytes = total_bytes(texts);
  const std::vector<double> our = in_child([&] { return ours(texts, false); }, kResults);
  const std::vector<double> their = in_child([&] { return theirs(texts, false); }, kResults);
  const std::vector<double> our_b = in_child([&] { return ours(texts, true); }, kResults);
  const std::vector<double> their_b = in_child([&] { return theirs(texts, true); }, kResults);
  std::error_code ec;
  std::filesystem::remove_all(g_root, ec);

  const long docs = (long)texts.size() * g_rounds;
  printf("documents %ld (%zu pages: %zu GNOME help and Debian FAQ, %zu LibreOffice help; x %d), text %ld bytes a "
         "round, stored by both sides; our buffer cache 2 MB (the fixed profile)\n",
         docs, texts.size(), korean_pages, texts.size() - korean_pages, g_rounds, bytes);
  printf("hangul_share %.3f\n", hangul_share(texts));
  printf("durable, %d documents a transaction, synced: ours %.2f s (cpu %.2f), xapian %.2f s (cpu %.2f)\n",
         kPerTransaction, our[kSeconds], our[kCpu], their[kSeconds], their[kCpu]);
  printf("table_insert_docs_per_s %.1f\n", docs / our[kSeconds]);
  printf("xapian_insert_docs_per_s %.1f\n", docs / their[kSeconds]);
  printf("table_insert_vs_xapian %.2f\n", ratio(their[kSeconds], our[kSeconds]));
  printf("best batch, one synced transaction: ours %.2f s (cpu %.2f), xapian %.2f s (cpu %.2f)\n", our_b[kSeconds],
         our_b[kCpu], their_b[kSeconds], their_b[kCpu]);
  printf("table_insert_batch_docs_per_s %.1f\n", docs / our_b[kSeconds]);
  printf("xapian_insert_batch_docs_per_s %.1f\n", docs / their_b[kSeconds]);
  printf("table_insert_vs_xapian_batch %.2f\n", ratio(their_b[kSeconds], our_b[kSeconds]));
  printf("index size: ours %.1f MB (volume and logs), xapian %.1f MB (compacted)\n", our_b[kSizeBytes] / 1048576,
         their_b[kSizeBytes] / 1048576);
  printf("index_size_vs_xapian %.2f\n", ratio(our_b[kSizeBytes], their_b[kSizeBytes]));
  printf("peak memory growth, best batch: ours %.1f MB, xapian %.1f MB\n", our_b[kPeakKb] / 1024,
         their_b[kPeakKb] / 1024);
  printf("insert_rss_vs_xapian %.2f\n", ratio(our_b[kPeakKb], their_b[kPeakKb]));
  printf("update of every tenth document (%zu), one synced transaction: ours %.2f s (cpu %.2f), xapian %.2f s (cpu "
         "%.2f)\n",
         (texts.size() + 9) / 10 * g_rounds, our_b[kUpdateSeconds], our_b[kUpdateCpu], their_b[kUpdateSeconds],
         their_b[kUpdateCpu]);
  printf("table_update_vs_xapian %.2f\n", ratio(their_b[kUpdateSeconds], our_b[kUpdateSeconds]));
  return 0;
}
