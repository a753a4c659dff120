// The posting cache's status report. Labels are Korean text in the kernel's
// code page (CP949), spelled as bytes.
#include "src-ts/ts-fpst-pcache.h"

namespace {

// "캐쉬", "방출", "버켓이용률", "버켓방출률", "디스크접근", "평균", "접근"
const char kCache[] = "\xC4\xB3\xBD\xAC";
const char kEvict[] = "\xB9\xE6\xC3\xE2";
const char kUse[] = "\xB9\xF6\xC4\xCF\xC0\xCC\xBF\xEB\xB7\xFC";
const char kOut[] = "\xB9\xF6\xC4\xCF\xB9\xE6\xC3\xE2\xB7\xFC";
const char kDisk[] = "\xB5\xF0\xBD\xBA\xC5\xA9\xC1\xA2\xB1\xD9";
const char kMean[] = "\xC6\xF2\xB1\xD5";
const char kAccess[] = "\xC1\xA2\xB1\xD9";

// A zero divisor gives 0, so a level without buckets or write-backs prints 0.00 instead of inf or
// nan.
double ratio(double a, double b) { return b != 0 ? a / b : 0.0; }

// Key slots that point at a bucket of the level.
int32_t slots_in_level(const C_POST_CACHE* c, int level) {
  int32_t n = 0;
  // Each call walks the key table up to the highest key seen, so a report costs that walk once per
  // level.
  for (int32_t k = 0; k < c->keys.used && k < c->keys.capacity; k++) {
    const C_BUCKET_HEADER* b = cpost_key_bucket(c, k);
    if (b != nullptr && b->level == level) n++;
  }
  return n;
}

}  // namespace

void cpost_status_report(const C_POST_CACHE* c, int show_levels, FILE* out) {
  if (show_levels) {
    fprintf(out, "------------- %10ld CACHE STATUS ---------------\n", (long)c->clock);
    fprintf(out, "%s  ", kCache);
    for (int i = 0; i < c->n_levels; i++) {
      const int32_t size = c->levels[i].data_size;
      if (size > 1023)
        fprintf(out, "%d(%2dK) ", i, size / 1024);
      else
        fprintf(out, "%d(%3d) ", i, size);
    }
    fprintf(out, "\n%s ", kEvict);
    // Counts eviction passes, not buckets freed: one pass may write back many buckets.
    for (int i = 0; i < c->n_levels; i++) fprintf(out, "%7.0f ", c->levels[i].evictions);
    fprintf(out, "\n");
  }
  fprintf(out, "%s ", kUse);
  for (int i = 0; i < c->n_levels; i++) {
    // A key owns at most one bucket, so counting its slots counts the level's occupied buckets.
    const int32_t used = slots_in_level(c, i);
    const int32_t count = c->levels[i].bucket_count;
    fprintf(out, "%d/%d (%.2f%%) ", used, count, ratio(100.0 * used, count));
    // Breaks after every third level except the last; the 11 blanks match the 10-byte label and
    // its space.
    if (i % 3 == 2 && i + 1 < c->n_levels) fprintf(out, "\n%11s", "");
  }
  fprintf(out, "\n");
}

void cpost_status_report2(C_POST_CACHE* c, int level, double page_io_now, FILE* out) {
  if (level >= 0 && level < c->n_levels) {
    // page_io_now is a running total: with 100 sampled and 130 now, the level is charged 30. An
    // out-of-range level leaves the sample alone, so the next valid call is charged for that I/O
    // too.
    c->levels[level].page_accesses += page_io_now - c->sampled_io;
    c->sampled_io = page_io_now;
  }
  fprintf(out, "%s ", kOut);
  for (int i = 0; i < c->n_levels; i++) {
    const C_CCB* l = &c->levels[i];
    // posts_written holds bytes: 480 bytes in 10 buckets average 48, which is 75% of a 64-byte
    // level.
    const double per = ratio(l->posts_written, l->buckets_written);
    fprintf(out, "%.0f/%.0f=%.2f(%.2f%%) ", l->posts_written, l->buckets_written, per,
            ratio(100.0 * per, l->data_size));
  }
  fprintf(out, "\n%s ", kDisk);
  double accesses = 0, buckets = 0;
  for (int i = 0; i < c->n_levels; i++) {
    const C_CCB* l = &c->levels[i];
    fprintf(out, "%.0f/%.0f=%.4f ", l->page_accesses, l->buckets_written, ratio(l->page_accesses, l->buckets_written));
    accesses += l->page_accesses;
    buckets += l->buckets_written;
  }
  // Dividing the sums weights each level by its write-backs, unlike averaging the levels' ratios.
  fprintf(out, "\n%s  %s %.0f/%.0f=%.4f\n", kMean, kAccess, accesses, buckets, ratio(accesses, buckets));
}

void cpost_level_dump(const C_POST_CACHE* c, int level, FILE* out) {
  if (level < 0 || level >= c->n_levels) return;
  fprintf(out, "\t\t--------- LEVEL %d ------------------\n", level);
  // -1 means only that no released bucket waits; never-used ones may remain.
  fprintf(out, "\t\tm_free_bucket = %d\n", c->levels[level].first_free);
}
