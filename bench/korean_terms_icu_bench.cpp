// Index terms of the Korean-dominant corpus (bench/korean_corpus.h: the
// GNOME user help in Korean and the Debian FAQ in Korean) on one thread,
// against ICU's word break over the same text as the floor any Korean
// tokenizer sits on.
//
// - korean_terms: one keyword extractor, every page in turn through the
//   indexing call, code page 949 in and out (the kernel's own charset for
//   Korean), the merged records taken by a callback that only counts them;
//   a new extractor for each pass, so that its word cache starts empty.
// - korean_terms_utf8: the same pages as UTF-8 through the kernel's own
//   extraction call (ts_mod_extract_keyword_from_document, a kernel started
//   again before each pass), the path a table's UTF-8 value takes: the
//   language module's extractor, the text converted to code page 949 by
//   the kernel's converter module, keywords out in code page 949 (the
//   Korean module's keyword charset).
// - icu_word_break: one ICU word break iterator ("ko"), every page in turn as
//   UTF-8 text, each boundary found and its rule status read, as a word
//   tokenizer needs.
// korean_mb_per_s counts megabytes (10^6 bytes) of the code page 949 text
// per second, korean_utf8_mb_per_s and icu_break_mb_per_s those of the
// UTF-8 text; the _vs_icu ratios are ICU's time over ours for the same
// pages (above 1: faster than ICU). Before the timing, one untimed pass of
// each of our two paths over the whole corpus folds every record (text,
// count, positions, offsets, in the order handed over) into a digest, so a
// change meant only to make the analyser faster shows by an unchanged digest
// that it gives the same terms in the same order. The last lines printed are
//   korean_terms_digest <hex>
//   korean_terms_utf8_digest <hex>
//   hangul_share <share>
//   korean_mb_per_s <n>
//   korean_utf8_mb_per_s <n>
//   icu_break_mb_per_s <n>
//   korean_vs_icu <ratio>
//   korean_utf8_vs_icu <ratio>
#include <benchmark/benchmark.h>
#include <unicode/ubrk.h>
#include <unicode/utext.h>

#include <stdio.h>
#include <string.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "bench/gimp_corpus.h"
#include "bench/korean_corpus.h"
#include "keywords/mardok.h"

namespace {

// UTF-8 as code page 949; the text came from code page 949, so nothing is
// lost.
std::string utf8_to_cp949(const std::string& in) { return gimp_convert(in, "CP949", "UTF-8", 1); }

struct Corpus {
  std::vector<std::string> utf8, cp949;
  long cp949_bytes = 0, utf8_bytes = 0;
  Corpus() {
    utf8 = korean_help_texts();
    utf8_bytes = total_bytes(utf8);
    for (const std::string& t : utf8) cp949.push_back(utf8_to_cp949(t));
    cp949_bytes = total_bytes(cp949);
  }
};

Corpus& corpus() {
  static Corpus c;
  return c;
}

void count_terms(_term_data*, int count, void* user) { *(long*)user += count; }

// A word that makes the kernel load its Korean module before a timed pass.
constexpr const char* kModuleLoadWord = "\xea\xb0\x80";  // 가

// FNV-1a over the bytes of every record in turn.
constexpr uint64_t kDigestSeed = 14695981039346656037ull, kDigestPrime = 1099511628211ull;
void digest_bytes(uint64_t* h, const void* p, size_t n) {
  for (size_t i = 0; i < n; i++) *h = (*h ^ ((const unsigned char*)p)[i]) * kDigestPrime;
}
void digest_terms(_term_data* terms, int count, void* user) {
  uint64_t* h = (uint64_t*)user;
  digest_bytes(h, &count, sizeof count);
  for (int i = 0; i < count; i++) {
    const _term_data& t = terms[i];
    digest_bytes(h, &t.length, sizeof t.length);
    digest_bytes(h, t.text, (size_t)t.length);
    digest_bytes(h, &t.count, sizeof t.count);
    digest_bytes(h, t.positions, (size_t)t.count * sizeof(uint16_t));
    digest_bytes(h, t.offsets, (size_t)t.count * sizeof(uint32_t));
  }
}

// The digests of all merged records of the corpus, code page 949 path and
// UTF-8 path.
struct Digests {
  uint64_t cp949 = kDigestSeed, utf8 = kDigestSeed;
};

Digests corpus_digests(const Corpus& c) {
  Digests out;
  char msg[1024] = "";
  mardok_dictionary* d = nullptr;
  mardok_extractor* x = nullptr;
  if (MARDO_K_load_data(msg, TQV_DATA_DIR "/", &d) < 0 || MARDO_K_create_extractor(msg, d, &x) < 0)
    bench_fail("keyword library", msg);
  for (const std::string& t : c.cp949)
    if (MARDO_K_index_document_string(msg, x, digest_terms, &out.cp949, t.data(), (int)t.size(), MARDOK_CHARSET_KSC,
                                      MARDOK_CHARSET_KSC) < 0)
      bench_fail("index terms", msg);
  MARDO_K_destroy_extractor(msg, x);
  MARDO_K_unload_data(msg, d);
  const std::string dir = bench_temp_folder("korean-digest");
  if (ts_sys_initialize(msg, gimp_kernel_folder(dir).c_str()) < 0) bench_fail("kernel", msg);
  const int utf8 = ts_intern_charset("UTF8");
  for (const std::string& t : c.utf8)
    if (ts_mod_extract_keyword_from_document(msg, digest_terms, &out.utf8, t.data(), (int)t.size(), 0, utf8, -1) < 0)
      bench_fail("index terms", msg);
  ts_sys_finalize();
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
  return out;
}

void BM_korean_terms(benchmark::State& state) {
  const Corpus& c = corpus();
  char msg[1024] = "";
  mardok_dictionary* d = nullptr;
  mardok_extractor* x = nullptr;
  if (MARDO_K_load_data(msg, TQV_DATA_DIR "/", &d) < 0 || MARDO_K_create_extractor(msg, d, &x) < 0)
    bench_fail("keyword library", msg);
  long terms = 0;
  for (auto _ : state) {
    // A new extractor for every pass, so that its word cache holds only the
    // words of the pages before the current one, as when an index run meets
    // the corpus for the first time.
    state.PauseTiming();
    MARDO_K_destroy_extractor(msg, x);
    if (MARDO_K_create_extractor(msg, d, &x) < 0) bench_fail("keyword library", msg);
    state.ResumeTiming();
    for (const std::string& t : c.cp949)
      if (MARDO_K_index_document_string(msg, x, count_terms, &terms, t.data(), (int)t.size(), MARDOK_CHARSET_KSC,
                                        MARDOK_CHARSET_KSC) < 0)
        bench_fail("index terms", msg);
  }
  benchmark::DoNotOptimize(terms);
  state.SetBytesProcessed(state.iterations() * c.cp949_bytes);
  state.counters["terms"] = (double)terms / (double)state.iterations();
  MARDO_K_destroy_extractor(msg, x);
  MARDO_K_unload_data(msg, d);
}

void BM_korean_terms_utf8(benchmark::State& state) {
  const Corpus& c = corpus();
  char msg[1024] = "";
  const std::string dir = bench_temp_folder("korean-terms");
  if (ts_sys_initialize(msg, gimp_kernel_folder(dir).c_str()) < 0) bench_fail("kernel", msg);
  int utf8 = ts_intern_charset("UTF8");
  long terms = 0;
  for (auto _ : state) {
    // A new kernel for every pass, for the reason the extractor above is new:
    // the kernel keeps its extractors, and with them their word caches. One
    // untimed word loads the language module again.
    state.PauseTiming();
    ts_sys_finalize();
    if (ts_sys_initialize(msg, gimp_kernel_folder(dir).c_str()) < 0) bench_fail("kernel", msg);
    utf8 = ts_intern_charset("UTF8");
    long ignored = 0;
    if (ts_mod_extract_keyword_from_document(msg, count_terms, &ignored, kModuleLoadWord, (int)strlen(kModuleLoadWord),
                                             0, utf8, -1) < 0)
      bench_fail("index terms", msg);
    state.ResumeTiming();
    for (const std::string& t : c.utf8)
      if (ts_mod_extract_keyword_from_document(msg, count_terms, &terms, t.data(), (int)t.size(), 0, utf8, -1) < 0)
        bench_fail("index terms", msg);
  }
  benchmark::DoNotOptimize(terms);
  state.SetBytesProcessed(state.iterations() * c.utf8_bytes);
  state.counters["terms"] = (double)terms / (double)state.iterations();
  ts_sys_finalize();
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
}

void BM_icu_word_break(benchmark::State& state) {
  Corpus& c = corpus();
  UErrorCode status = U_ZERO_ERROR;
  UBreakIterator* bi = ubrk_open(UBRK_WORD, "ko", nullptr, 0, &status);
  if (U_FAILURE(status)) bench_fail("ICU", u_errorName(status));
  long words = 0;
  for (auto _ : state) {
    for (const std::string& t : c.utf8) {
      UText* ut = utext_openUTF8(nullptr, t.data(), (int64_t)t.size(), &status);
      ubrk_setUText(bi, ut, &status);
      if (U_FAILURE(status)) bench_fail("ICU", u_errorName(status));
      for (int32_t b = ubrk_next(bi); b != UBRK_DONE; b = ubrk_next(bi))
        if (ubrk_getRuleStatus(bi) != UBRK_WORD_NONE) words++;
      utext_close(ut);
    }
  }
  benchmark::DoNotOptimize(words);
  state.SetBytesProcessed(state.iterations() * c.utf8_bytes);
  state.counters["words"] = (double)words / (double)state.iterations();
  ubrk_close(bi);
}

BENCHMARK(BM_korean_terms)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_korean_terms_utf8)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_icu_word_break)->Unit(benchmark::kMillisecond);

class RateReporter : public benchmark::ConsoleReporter {
 public:
  std::map<std::string, double> rates;
  void ReportRuns(const std::vector<Run>& reported) override {
    for (const Run& r : reported) {
      auto it = r.counters.find("bytes_per_second");
      if (it != r.counters.end() && r.run_type == Run::RT_Iteration) rates[r.run_name.str()] = it->second.value;
    }
    ConsoleReporter::ReportRuns(reported);
  }
};

}  // namespace

int main(int argc, char** argv) {
  Corpus& c = corpus();
  fprintf(stderr, "%zu pages, %ld bytes in code page 949, %ld in UTF-8\n", c.cp949.size(), c.cp949_bytes,
          c.utf8_bytes);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  const Digests digests = corpus_digests(c);
  RateReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  fflush(stdout);
  const double cp949 = reporter.rates["BM_korean_terms"], utf8 = reporter.rates["BM_korean_terms_utf8"];
  const double icu = reporter.rates["BM_icu_word_break"];
  // ICU's seconds for the pages over ours: rates of the same pages, ours
  // counted in code page 949 bytes and ICU's in UTF-8 bytes.
  const double icu_pages = icu / (double)c.utf8_bytes;
  printf("korean corpus: %zu pages (GNOME user help in Korean, Debian FAQ in Korean)\n", c.utf8.size());
  printf("korean_terms_digest %016llx\n", (unsigned long long)digests.cp949);
  printf("korean_terms_utf8_digest %016llx\n", (unsigned long long)digests.utf8);
  printf("hangul_share %.3f\n", hangul_share(c.utf8));
  printf("korean_mb_per_s %.2f\n", cp949 / 1e6);
  printf("korean_utf8_mb_per_s %.2f\n", utf8 / 1e6);
  printf("icu_break_mb_per_s %.2f\n", icu / 1e6);
  printf("korean_vs_icu %.2f\n", icu_pages > 0 ? cp949 / (double)c.cp949_bytes / icu_pages : 0.0);
  printf("korean_utf8_vs_icu %.2f\n", icu_pages > 0 ? utf8 / (double)c.utf8_bytes / icu_pages : 0.0);
  return 0;
}
