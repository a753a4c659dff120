// Loading, checking and searching the analysis model; see mk-model.h.
#include "keywords/mk-model.h"

#include <fcntl.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "keywords/mk-crc16.h"
#include "sys/sy-bytes.h"
#include "sys/sy-msg.h"

// Bytes per entry of each section, indexed by section number; the parser multiplies a section's
// count by this to find where the next one begins. Each size must cover the furthest field read
// below: the first section has its score at offset 12, four bytes long, hence 16.
const int32_t mardok_model_entry_size[MARDOK_SECTIONS] = {16, 12, 8, 8, 12, 12, 8, 8, 8, 8, 8};

namespace {

// Where each section keeps the start of the range it owns in a target.
struct range_field {
  int owner;
  int target;
  int offset;
};
// An entry stores just where its range starts; the range ends where the next entry's starts. The
// offsets are therefore required to ascend from one entry to the next, which structure_ok tests at
// load.
const range_field kRanges[] = {
    {MARDOK_SEC_A, MARDOK_SEC_B, 0}, {MARDOK_SEC_A, MARDOK_SEC_C, 8}, {MARDOK_SEC_B, MARDOK_SEC_D, 4},
    {MARDOK_SEC_E, MARDOK_SEC_F, 0}, {MARDOK_SEC_E, MARDOK_SEC_H, 4}, {MARDOK_SEC_F, MARDOK_SEC_G, 4},
};

// Pool offsets: section, field offset, pool.
struct text_field {
  int owner;
  int offset;
  int pool;
};
const text_field kTexts[] = {
    {MARDOK_SEC_A, 4, 0}, {MARDOK_SEC_C, 0, 1}, {MARDOK_SEC_D, 0, 1}, {MARDOK_SEC_F, 0, 2},
    {MARDOK_SEC_I, 0, 3}, {MARDOK_SEC_J, 0, 3}, {MARDOK_SEC_K, 0, 3},
};

// Scores: section and field offset.
struct score_field {
  int owner;
  int offset;
};
const score_field kScores[] = {
    {MARDOK_SEC_A, 12}, {MARDOK_SEC_B, 8}, {MARDOK_SEC_C, 4}, {MARDOK_SEC_D, 4},
    {MARDOK_SEC_E, 8},  {MARDOK_SEC_F, 8}, {MARDOK_SEC_G, 4}, {MARDOK_SEC_H, 4},
};

// The bits go through an integer and memcpy, so the field needs no float alignment in the file
// image.
float get_float(const uint8_t* p) {
  uint32_t v = sy_get_le32(p);
  float f;
  memcpy(&f, &v, sizeof f);
  return f;
}

// Gives -1 for a pair of sections not linked in kRanges, which mardok_model_range turns into an
// empty range.
int field_at(int s, int target) {
  for (const range_field& r : kRanges)
    if (r.owner == s && r.target == target) return r.offset;
  return -1;
}

int corrupt(char* msg, const char* path) {
  sy_msg(msg, "'%s' may be corrupted.", path);
  return -9;
}

// The site digit is appended to the message code to tell which check failed. The result code is
// the caller's, since a bad size gives -5 and a bad trailer or checksum -9.
int corrupt_at(char* msg, const char* path, int site, int rc) {
  sy_msg(msg, "'%s' may be corrupted (C0684%d).", path, site);
  return rc;
}

// An encoded analysis at off: count byte, then per morpheme a tag byte and
// a 0-terminated text, all inside the pool.
bool encoded_ok(const mardok_model_part& pool, uint32_t off) {
  int64_t p = off, size = pool.count;
  if (p >= size) return false;
  int n = pool.at[p++];
  for (int i = 0; i < n; i++) {
    // Steps over the tag and needs at least one byte after it for the text's 0. With the bytes 1,
    // tag, 'a', 0 at offset 0, p goes 1, 2, then 4 once the 0 at 3 is found. A count of 0 passes
    // with no morphemes.
    if (++p >= size) return false;  // the tag byte
    const void* z = memchr(pool.at + p, 0, (size_t)(size - p));
    if (z == nullptr) return false;
    p = (const uint8_t*)z - pool.at + 1;
  }
  return true;
}

// Run once at load, so that later searches can follow stored offsets without testing them again. A
// pool that ends in 0 makes any offset below its count the start of a terminated string, which
// strcmp in the searches depends on.
bool structure_ok(const mardok_analysis_model* m) {
  if (m->sec[MARDOK_SEC_E].count < MARDOK_MODEL_MIN_HEAD_CLASSES) return false;
  for (const mardok_model_part& p : m->pool)
    if (p.at[p.count - 1] != 0) return false;
  for (const range_field& r : kRanges) {
    // Starting prev at 0 also rejects negative starts. A start equal to the target's count is
    // allowed: it is an empty range at the end.
    int64_t prev = 0, limit = m->sec[r.target].count;
    for (int32_t i = 0; i < m->sec[r.owner].count; i++) {
      int64_t v = (int32_t)sy_get_le32(mardok_model_entry(m, r.owner, i) + r.offset);
      if (v < prev || v > limit) return false;
      prev = v;
    }
  }
  for (const text_field& t : kTexts)
    for (int32_t i = 0; i < m->sec[t.owner].count; i++)
      if (sy_get_le32(mardok_model_entry(m, t.owner, i) + t.offset) >= (uint32_t)m->pool[t.pool].count)
        return false;
  for (int s = MARDOK_SEC_C; s <= MARDOK_SEC_D; s++)
    for (int32_t i = 0; i < m->sec[s].count; i++)
      if (!encoded_ok(m->pool[1], sy_get_le32(mardok_model_entry(m, s, i)))) return false;
  // A score that is not a number would make the ordering of a word's
  // analyses meaningless (and a sort's comparisons inconsistent).
  for (const score_field& f : kScores)
    for (int32_t i = 0; i < m->sec[f.owner].count; i++)
      if (!isfinite(get_float(mardok_model_entry(m, f.owner, i) + f.offset))) return false;
  // Two finite weights can still overflow when added, so the sum, kept as w12, is tested too.
  return isfinite(m->w1) && isfinite(m->w2) && isfinite(m->w1 + m->w2);
}

const char* pool_text(const mardok_analysis_model* m, int pool, uint32_t off) {
  return (const char*)m->pool[pool].at + off;
}

// Binary search of a closed range by a text field; -1 when absent.
int32_t find_text(const mardok_analysis_model* m, int s, int offset, int pool, int32_t lo, int32_t hi,
                  const char* text) {
  // Both ends are inclusive, so an empty range arrives as hi = lo - 1 and falls straight through
  // to -1. The entries must ascend in strcmp order within the range.
  while (lo <= hi) {
    int32_t mid = lo + (hi - lo) / 2;
    int c = strcmp(text, pool_text(m, pool, sy_get_le32(mardok_model_entry(m, s, mid) + offset)));
    if (c == 0) return mid;
    if (c < 0) hi = mid - 1;
    else lo = mid + 1;
  }
  return -1;
}

// The score of tail class t in a G or H range, middle rounded up; the
// default when absent.
float transition(const mardok_analysis_model* m, int s, int32_t lo, int32_t hi, int t, float dflt) {
  // Takes an exclusive end, unlike find_text, and makes it inclusive here. An empty range skips
  // the loop and gives the default.
  hi -= 1;
  while (lo <= hi) {
    int32_t mid = lo + (hi - lo + 1) / 2;
    const uint8_t* e = mardok_model_entry(m, s, mid);
    // Classes are read as signed 16-bit numbers, and the range must ascend in that signed order.
    int c = (int16_t)sy_get_le16(e);
    if (c == t) return get_float(e + 4);
    if (t < c) hi = mid - 1;
    else lo = mid + 1;
  }
  return dflt;
}

}  // namespace

// The half-open range [lo, hi) that entry i owns in target. With starts 0, 3, 5, entry 0 owns 0 to
// 2, entry 1 owns 3 and 4, and the last entry owns nothing: its start merely closes the range
// before it.
void mardok_model_range(const mardok_analysis_model* m, int s, int32_t i, int target, int32_t* lo, int32_t* hi) {
  int off = field_at(s, target);
  *lo = *hi = 0;
  // An index of -1 from a failed search ends here as an empty range, so callers may pass search
  // results on unchecked.
  if (off < 0 || i < 0 || i >= m->sec[s].count) return;
  *lo = (int32_t)sy_get_le32(mardok_model_entry(m, s, i) + off);
  *hi = i + 1 < m->sec[s].count ? (int32_t)sy_get_le32(mardok_model_entry(m, s, i + 1) + off) : *lo;
}

// path must have room for 1024 bytes. Gives -1 when the joined path does not fit and -5 when the
// file cannot be read.
int mardok_analysis_model_path(char* path, const char* data_path) {
  size_t n = strlen(data_path);
  const char* sep = n > 0 && data_path[n - 1] == '/' ? "" : "/";
  if (snprintf(path, 1024, "%s%s%s", data_path, sep, "k1llf.dat") >= 1024) return -1;
  return access(path, R_OK) == 0 ? 0 : -5;
}

// The model points into file rather than copying it. On success the model owns the buffer; on
// failure it stays the caller's to free.
int mardok_parse_analysis_model(mardok_analysis_model* m, char* msg, const char* path, uint8_t* file,
                                int64_t size) {
  memset(m, 0, sizeof *m);
  if (size < MARDOK_MODEL_HEADER) return corrupt_at(msg, path, 3, -5);
  if ((int64_t)sy_get_le32(file + 84) != size) return corrupt_at(msg, path, 4, -5);
  if (size < MARDOK_MODEL_TRAILER) return corrupt_at(msg, path, 5, -9);
  const uint8_t* trailer = file + size - MARDOK_MODEL_TRAILER;
  if (memcmp(trailer + 2, "CRC-16", 6) == 0) {
    // Carrying the checksum on over the two stored bytes must leave 0. A trailer without the
    // CRC-16 mark skips this test.
    uint16_t crc = mardok_crc16(0, file, (size_t)(size - MARDOK_MODEL_TRAILER));
    if (mardok_crc16(crc, trailer, 2) != 0) return corrupt_at(msg, path, 6, -9);
  }
  int64_t at = MARDOK_MODEL_HEADER;
  // Sections and then pools lie back to back after the header, with their counts in the same order
  // from byte 112. A pool's count is in bytes.
  for (int s = 0; s < (int)MARDOK_SECTIONS + (int)MARDOK_POOLS; s++) {
    int32_t n = (int32_t)sy_get_le32(file + 112 + 4 * s);
    int64_t bytes = s < MARDOK_SECTIONS ? (int64_t)n * mardok_model_entry_size[s] : n;
    // The product is 64-bit and is compared with what remains of the file, so a huge count cannot
    // wrap past the test.
    if (n <= 0 || bytes > size - at) return corrupt(msg, path);
    mardok_model_part* p = s < MARDOK_SECTIONS ? &m->sec[s] : &m->pool[s - MARDOK_SECTIONS];
    p->at = file + at;
    p->count = n;
    at += bytes;
  }
  m->kept = sy_get_le32(file + 80);
  m->w1 = get_float(file + 88);
  m->w2 = get_float(file + 92);
  m->w12 = m->w1 + m->w2;
  if (!structure_ok(m)) {
    // Clears the pointers into a buffer that the caller is about to free.
    memset(m, 0, sizeof *m);
    return corrupt(msg, path);
  }
  m->file = file;
  m->file_size = size;
  m->loaded = 1;
  return 0;
}

int mardok_load_analysis_model(mardok_analysis_model* m, char* msg, const char* data_path) {
  memset(m, 0, sizeof *m);
  char path[1024];
  if (mardok_analysis_model_path(path, data_path) < 0) return sy_msg(msg, "cannot find '%s' (C06841).", path), -5;
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return sy_msg(msg, "cannot open file '%s' (C06842).", path), -5;
  struct stat st;
  int64_t size = fstat(fd, &st) == 0 ? st.st_size : -1;
  // At least one byte is asked for, so that null does not stand for an empty file, which the
  // parser rejects by its size.
  uint8_t* file = size >= 0 ? (uint8_t*)malloc(size > 0 ? (size_t)size : 1) : nullptr;
  if (file == nullptr) {
    close(fd);
    sy_msg(msg, "not enough memory.");
    return -8;
  }
  int64_t got = 0;
  while (got < size) {
    ssize_t n = pread(fd, file + got, (size_t)(size - got), got);
    if (n <= 0) break;
    got += n;
  }
  close(fd);
  // Passes the bytes actually read, so a read cut short fails the size checks in the parser.
  int rc = mardok_parse_analysis_model(m, msg, path, file, got);
  if (rc < 0) free(file);
  return rc;
}

// Zeroing the model makes a second call harmless and leaves loaded at 0, so mardok_find_model_word
// and mardok_find_class then answer -1.
int mardok_free_analysis_model(mardok_analysis_model* m) {
  free(m->file);
  memset(m, 0, sizeof *m);
  return 0;
}

int32_t mardok_find_model_word(const mardok_analysis_model* m, const char* text) {
  if (!m->loaded) return -1;
  return find_text(m, MARDOK_SEC_A, 4, 0, 0, m->sec[MARDOK_SEC_A].count - 1, text);
}

// Searches the pairs owned by word entry w for a numeric key; they must ascend by signed key. An
// invalid w finds nothing.
int32_t mardok_find_word_pair(const mardok_analysis_model* m, int32_t key, int32_t w) {
  int32_t lo, hi;
  mardok_model_range(m, MARDOK_SEC_A, w, MARDOK_SEC_B, &lo, &hi);
  hi -= 1;
  while (lo <= hi) {
    int32_t mid = lo + (hi - lo) / 2;
    int32_t k = (int32_t)sy_get_le32(mardok_model_entry(m, MARDOK_SEC_B, mid));
    if (k == key) return mid;
    if (key < k) hi = mid - 1;
    else lo = mid + 1;
  }
  return -1;
}

// Same range as mardok_find_word_pair, but the key is taken as an offset into the first pool and
// the order is that of the texts.
int32_t mardok_find_word_pair_text(const mardok_analysis_model* m, const char* text, int32_t w) {
  int32_t lo, hi;
  mardok_model_range(m, MARDOK_SEC_A, w, MARDOK_SEC_B, &lo, &hi);
  hi -= 1;
  while (lo <= hi) {
    int32_t mid = lo + (hi - lo) / 2;
    uint32_t k = sy_get_le32(mardok_model_entry(m, MARDOK_SEC_B, mid));
    // The key is not checked at load (it may be an entry number): a value
    // outside pool 1 names no text and sorts after every text.
    int c = k < (uint32_t)m->pool[0].count ? strcmp(text, pool_text(m, 0, k)) : -1;
    if (c == 0) return mid;
    if (c < 0) hi = mid - 1;
    else lo = mid + 1;
  }
  return -1;
}

// Meant for sections A, B, E and F, whose scores lie at 12 or 8. In an 8-byte entry, offset 8
// would already be the next entry.
float mardok_model_default(const mardok_analysis_model* m, int s, int32_t i) {
  if (i < 0 || i >= m->sec[s].count) return 0;
  return get_float(mardok_model_entry(m, s, i) + (s == MARDOK_SEC_A ? 12 : 8));
}

const uint8_t* mardok_model_encoded(const mardok_analysis_model* m, int s, int32_t i) {
  return m->pool[1].at + sy_get_le32(mardok_model_entry(m, s, i));
}

// For the sections with their score at offset 4: C, D, G and H. The index is not checked, so it
// must come from a range or a search.
float mardok_model_score(const mardok_analysis_model* m, int s, int32_t i) {
  return get_float(mardok_model_entry(m, s, i) + 4);
}

// Uses the score stored for tail class t under head key f, or f's own default when t is not
// listed. An f of -1, as from a failed mardok_find_head_key, scores 0.
float mardok_head_given_tail(const mardok_analysis_model* m, int32_t f, int t) {
  if (f < 0 || f >= m->sec[MARDOK_SEC_F].count) return 0;
  int32_t lo, hi;
  mardok_model_range(m, MARDOK_SEC_F, f, MARDOK_SEC_G, &lo, &hi);
  return transition(m, MARDOK_SEC_G, lo, hi, t, mardok_model_default(m, MARDOK_SEC_F, f));
}

float mardok_class_given_tail(const mardok_analysis_model* m, int e, int t) {
  if (e < 0 || e >= m->sec[MARDOK_SEC_E].count) return 0;
  int32_t lo, hi;
  mardok_model_range(m, MARDOK_SEC_E, e, MARDOK_SEC_H, &lo, &hi);
  return transition(m, MARDOK_SEC_H, lo, hi, t, mardok_model_default(m, MARDOK_SEC_E, e));
}

// False as well for an e out of bounds, whose range comes back empty.
bool mardok_head_class_modelled(const mardok_analysis_model* m, int e) {
  int32_t lo, hi;
  mardok_model_range(m, MARDOK_SEC_E, e, MARDOK_SEC_H, &lo, &hi);
  return hi > lo;
}

int32_t mardok_find_head_key(const mardok_analysis_model* m, int e, const char* text) {
  int32_t lo, hi;
  mardok_model_range(m, MARDOK_SEC_E, e, MARDOK_SEC_F, &lo, &hi);
  return find_text(m, MARDOK_SEC_F, 0, 2, lo, hi - 1, text);
}

// The three class sections share one text pool and are each searched whole. The result is the
// class number stored in the entry, not the entry's index.
int16_t mardok_find_class(const mardok_analysis_model* m, int s, const char* text) {
  if (!m->loaded || (s != MARDOK_SEC_I && s != MARDOK_SEC_J && s != MARDOK_SEC_K)) return -1;
  int32_t i = find_text(m, s, 0, 3, 0, m->sec[s].count - 1, text);
  return i < 0 ? (int16_t)-1 : (int16_t)sy_get_le16(mardok_model_entry(m, s, i) + 4);
}
