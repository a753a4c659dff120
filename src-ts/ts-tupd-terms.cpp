// Re-indexing one field of one record: a TEXT or AUDIO value by the
// difference between its old and new term lists, so that terms in both
// keep their posts; any other value by its terms removed and added.
//
// A term in both lists whose word locations or emphasis changed takes its
// new post in place of the old one: an untouched post would place the word
// where it no longer is.
#include <stdlib.h>
#include <string.h>

#include <algorithm>

#include "src-ts/ts-fpst-del.h"
#include "src-ts/ts-fpst-desc.h"
#include "src-ts/ts-fpst-key.h"
#include "src-ts/ts-fpst-post-bind.h"
#include "src-ts/ts-fpst-post.h"
#include "src-ts/ts-fpst-store.h"
#include "src-ts/ts-ftix0.h"
#include "src-ts/ts-log.h"
#include "src-ts/ts-rtm.h"
#include "src-ts/ts-tupd-int.h"
#include "src-ts/ts-wsp.h"
#include "sys/sy-file.h"
#include "sys/sy-msg.h"

namespace {

// Moves one record's posts in a field's index from an old value to a new one. tupd_reindex_field
// copies both values and either deletes and adds terms through ftix, or calls reindex_by_terms.
// That runs each value through ftix_index_field, whose sinks collect the terms in a T_TERM_LIST;
// term_list sorts them and removes repeats, and merge walks the two lists side by side, calling
// drop and add. Both lists must be in the order of compare, and both are finished before merge
// changes the first post.
const char kTupdTermsTag[] = "src-ts/ts-tupd-terms";

// Offsets rather than pointers, because room moves the byte and location buffers when they grow.
// Sorting moves only these items, not the text they refer to.
struct T_TERM_ITEM {
  int32_t text;  // offset in the list's bytes
  int32_t length;
  int32_t locations;  // offset in the list's locations
  int32_t count;
  int32_t emphasis;
};

// One value's terms, kept on the kernel heap.
struct T_TERM_LIST {
  T_TERM_ITEM* items;
  int32_t count, items_cap;
  char* bytes;
  int32_t bytes_used, bytes_cap;
  uint16_t* locations;
  int32_t locations_used, locations_cap;
  // Set only while ftix_index_field runs, for term_sink; null when no markup was parsed.
  const C_MARKUP* markup;
  // Once set, add_term ignores further terms, and term_list turns it into an error: the sinks have
  // no result to report it with.
  bool no_memory;
};

// Doubles from 16 or the present capacity until need fits: at 16, a need of 40 gives 64. need is
// 64-bit so that the callers' sums do not overflow, and a capacity beyond int32_t is refused. On
// failure the old buffer and capacity stay as they were, still to be freed by free_list.
bool room(void** p, int32_t* cap, int64_t need, size_t size) {
  if (need <= *cap) return true;
  int64_t n = *cap > 0 ? *cap : 16;
  while (n < need) n *= 2;
  if (n > 0x7FFFFFFF) return false;
  void* q = sfile_mem_alloc(wsp_heap(), kTupdTermsTag, __LINE__, (size_t)n * size);
  if (q == nullptr) return false;
  if (*p != nullptr) {
    memcpy(q, *p, (size_t)*cap * size);
    sfile_mem_free(wsp_heap(), *p);
  }
  *p = q;
  *cap = (int32_t)n;
  return true;
}

void add_term(T_TERM_LIST* l, const char* text, int length, const uint16_t* locations, int count, int emphasis) {
  if (l->no_memory) return;
  // Room is made in all three buffers before anything is written, so a failure leaves no
  // half-entered term.
  if (!room((void**)&l->items, &l->items_cap, (int64_t)l->count + 1, sizeof(T_TERM_ITEM)) ||
      !room((void**)&l->bytes, &l->bytes_cap, (int64_t)l->bytes_used + length + 1, 1) ||
      !room((void**)&l->locations, &l->locations_cap, (int64_t)l->locations_used + count, sizeof(uint16_t))) {
    l->no_memory = true;
    return;
  }
  T_TERM_ITEM& t = l->items[l->count++];
  // A first term cat with 2 locations gets text 0, length 3, locations 0, count 2; the next one
  // then starts at byte 4, past the NUL, and at location 2.
  t = {l->bytes_used, length, l->locations_used, count, emphasis};
  // Each keyword ends in a NUL: the key directory reads the byte after it.
  memcpy(l->bytes + l->bytes_used, text, (size_t)length);
  l->bytes[l->bytes_used + length] = 0;
  l->bytes_used += length + 1;
  if (count > 0) memcpy(l->locations + l->locations_used, locations, sizeof(uint16_t) * (size_t)count);
  l->locations_used += count;
}

void term_sink(_term_data* terms, int count, void* user) {
  T_TERM_LIST* l = (T_TERM_LIST*)user;
  for (int i = 0; i < count; i++) {
    const char* text = terms[i].text;
    int length = terms[i].length;
    rtm_value_of_term(l->markup, terms[i].text, terms[i].length, &text, &length);
    int emphasis = 0;
    rtm_emphasis_of_term(l->markup, (const uint32_t*)terms[i].offsets, terms[i].count, &emphasis);
    // A post keeps 3 bits of emphasis.
    if (emphasis > 7) emphasis = 7;
    // Locations are cut off before storing, as the emphasis is, so that same_post sees limited
    // values on both sides: emphases 8 and 9 are both 7 there.
    int n = terms[i].count > FTIX_MAX_LOCATIONS ? FTIX_MAX_LOCATIONS : terms[i].count;
    add_term(l, text, length, (const uint16_t*)terms[i].positions, n, emphasis);
  }
}

// Audio codes are terms of their own keys, as their insert posts them.
void audio_sink(const uint32_t* codes, const int32_t* location_counts, const uint16_t* const* locations, int count,
                void* user) {
  for (int i = 0; i < count; i++) {
    char key[FTIX_AUDIO_KEY_SIZE];
    // key is reused for each code, which works because add_term copies the bytes.
    ftix_audio_key(codes[i], key);
    int n = location_counts[i] > FTIX_AUDIO_LOCATIONS ? FTIX_AUDIO_LOCATIONS : location_counts[i];
    add_term((T_TERM_LIST*)user, key, FTIX_AUDIO_KEY_LENGTH, locations[i], n, 0);
  }
}

// Takes a zeroed list as it is, so reindex_by_terms can call it whether or not the list was ever
// built.
void free_list(T_TERM_LIST* l) {
  if (l->items) sfile_mem_free(wsp_heap(), l->items);
  if (l->bytes) sfile_mem_free(wsp_heap(), l->bytes);
  if (l->locations) sfile_mem_free(wsp_heap(), l->locations);
  memset(l, 0, sizeof *l);
}

// Orders by bytes, then the shorter first: car comes before cart, and cart before cat. The sort,
// the removal of repeats and merge all rely on this one order.
int compare(const T_TERM_LIST* a, const T_TERM_ITEM& x, const T_TERM_LIST* b, const T_TERM_ITEM& y) {
  int c = memcmp(a->bytes + x.text, b->bytes + y.text, (size_t)std::min(x.length, y.length));
  if (c != 0) return c;
  return x.length < y.length ? -1 : x.length > y.length ? 1 : 0;
}

// The value's terms, sorted, each term once (its first occurrence kept).
int term_list(int session, const T_FIELD_INFO* field, char* value, int32_t length, int language, int charset,
              T_TERM_LIST* l) {
  char* msg = session_message_buffer(session);
  // The caller frees l, also after a failure, when it may be partly filled.
  memset(l, 0, sizeof *l);
  C_MARKUP* markup = nullptr;
  if ((field->type.flags & FT_TEXT) && rtm_has_markup(value, length) && rtm_parse(msg, value, length, 0, &markup) < 0)
    return -1;
  l->markup = markup;
  T_TERM_SINKS sinks = {term_sink, nullptr, nullptr, nullptr, audio_sink, l};
  int r = ftix_index_field(session, field, value, length, language, charset, &sinks);
  // Freed before r is looked at, so on both outcomes; the list's pointer is cleared with it, as
  // the sinks are done.
  rtm_free(markup);
  l->markup = nullptr;
  if (r < 0) return r;
  if (l->no_memory) return sy_msg(msg, "insufficient working memory (C9384).");
  // Stability keeps equal terms in the order they were found, so the loop below keeps the first:
  // cat at 1, ant, cat at 9 becomes ant, cat at 1. The items are packed in place, since n never
  // passes i.
  std::stable_sort(l->items, l->items + l->count,
                   [l](const T_TERM_ITEM& x, const T_TERM_ITEM& y) { return compare(l, x, l, y) < 0; });
  int n = 0;
  for (int i = 0; i < l->count; i++)
    if (n == 0 || compare(l, l->items[n - 1], l, l->items[i]) != 0) l->items[n++] = l->items[i];
  l->count = n;
  return 0;
}

bool same_post(const T_TERM_LIST* a, const T_TERM_ITEM& x, const T_TERM_LIST* b, const T_TERM_ITEM& y) {
  return x.count == y.count && x.emphasis == y.emphasis &&
         memcmp(a->locations + x.locations, b->locations + y.locations, sizeof(uint16_t) * (size_t)x.count) == 0;
}

// store, ix and dw are bound only when text is true; otherwise the posts are changed through desc
// and session.
struct T_MERGE {
  int session;
  char* msg;
  C_POST_DESC* desc;
  bool text;  // posts with locations
  T_FPST_STORE store;
  T_FPST_INDEX ix;
  T_FPST_DESC_WRITER dw;
  int32_t rowid;
};

int drop(T_MERGE* m, const T_TERM_LIST* l, const T_TERM_ITEM& t) {
  const char* text = l->bytes + t.text;
  int r = m->text ? fpst_delete_rowids_by_keyword(&m->dw.w, m->msg, text, t.length, &m->rowid, 1)
                  : fpst_delete_rowids_by_keyword_b(m->desc, m->session, text, t.length, &m->rowid, 1);
  return r < 0 ? r : 0;
}

int add(T_MERGE* m, const T_TERM_LIST* l, const T_TERM_ITEM& t) {
  const char* text = l->bytes + t.text;
  if (m->text)
    return fpst_add_post_locations(&m->dw.w, m->msg, text, t.length, t.count, t.emphasis, l->locations + t.locations,
                                   &m->rowid, 1);
  return fpst_merge_rowids_of_keyword(m->desc, m->session, text, t.length, &m->rowid, 1);
}

// Old ant, bee, cat against new bee, cow: ant is dropped, bee is kept or replaced, cat is dropped
// as it sorts before cow, and cow is added once the old list has run out. A negative result ends
// the walk with the earlier changes made.
int merge(T_MERGE* m, const T_TERM_LIST* old_terms, const T_TERM_LIST* new_terms) {
  int i = 0, j = 0, r = 0;
  while (r >= 0 && (i < old_terms->count || j < new_terms->count)) {
    ftix_cpu_yield();
    int c = i >= old_terms->count   ? 1
            : j >= new_terms->count ? -1
                                    : compare(old_terms, old_terms->items[i], new_terms, new_terms->items[j]);
    if (c < 0) {
      r = drop(m, old_terms, old_terms->items[i++]);
    } else if (c > 0) {
      r = add(m, new_terms, new_terms->items[j++]);
    } else {
      // A rowid list holds no locations: an equal term is the same post.
      if (m->text && !same_post(old_terms, old_terms->items[i], new_terms, new_terms->items[j])) {
        // replacing is raised for this one call and lowered even if it fails, so that the next add
        // is an ordinary one.
        m->dw.w.replacing = 1;
        r = add(m, new_terms, new_terms->items[j]);
        m->dw.w.replacing = 0;
      }
      i++;
      j++;
    }
  }
  return r;
}

int reindex_by_terms(int session, C_STORAGE_FILE* index, const T_FIELD_INFO* field, int32_t rowid, char* old_value,
                     int32_t old_length, int old_language, int old_charset, char* new_value, int32_t new_length,
                     int new_language, int new_charset) {
  char* msg = session_message_buffer(session);
  T_MERGE* m = (T_MERGE*)sfile_mem_alloc(wsp_heap(), kTupdTermsTag, __LINE__, sizeof(T_MERGE));
  if (m == nullptr) return sy_msg(msg, "insufficient working memory (C9384).");
  memset(m, 0, sizeof *m);
  m->session = session;
  m->msg = msg;
  m->desc = fpst_descriptor(index);
  m->rowid = rowid;
  m->text = m->desc != nullptr && fpst_post_type(m->desc) == FPST_TYPE_TEXT;
  int r = 0;
  // From here each step runs only while r is 0, so a failure falls through to the frees at the
  // end.
  if (m->desc == nullptr) r = sy_msg(msg, "%d is no open inverted file.", field->index_file_no);
  if (r == 0 && m->text && (r = fpst_store_bind(&m->store, index, session, &m->ix)) == 0)
    fpst_writer_bind(&m->dw, &m->ix, m->desc, session);
  T_TERM_LIST old_terms, new_terms;
  memset(&old_terms, 0, sizeof old_terms);
  memset(&new_terms, 0, sizeof new_terms);
  if (r == 0) r = term_list(session, field, old_value, old_length, old_language, old_charset, &old_terms);
  if (r == 0) r = term_list(session, field, new_value, new_length, new_language, new_charset, &new_terms);
  if (r == 0) r = merge(m, &old_terms, &new_terms);
  free_list(&old_terms);
  free_list(&new_terms);
  sfile_mem_free(wsp_heap(), m);
  return r < 0 ? r : 0;
}

}  // namespace

// The caller releases the copy with tupd_free_value. value is not read when length is 0, and the
// copy is then a single NUL.
char* tupd_copy_value(char* msg, const char* value, int32_t length) {
  char* copy = (char*)sfile_mem_alloc(wsp_heap(), kTupdTermsTag, __LINE__, (size_t)length + 1);
  if (copy == nullptr) {
    sy_msg(msg, "cannot allocate %d byte (C9383).", length + 1);
    return nullptr;
  }
  if (length > 0) memcpy(copy, value, (size_t)length);
  copy[length] = 0;
  return copy;
}

void tupd_free_value(char* copy) {
  if (copy != nullptr) sfile_mem_free(wsp_heap(), copy);
}

int tupd_reindex_field(int session, C_STORAGE_FILE* table, int field_no, int32_t rowid, const char* old_value,
                       int32_t old_length, int old_language, int old_charset, const char* new_value,
                       int32_t new_length, int new_language, int new_charset) {
  char* msg = session_message_buffer(session);
  C_TABLE_SCHEMA* s = ftbl_schema(table);
  const T_FIELD_INFO* field = &s->fields[field_no];
  C_STORAGE_FILE* index = s->index_files[field_no];
  bool by_terms = (field->type.flags & (FT_TEXT | FT_AUDIO)) != 0;
  // An empty text stands as one blank, which yields no word (an audio
  // module would take a blank for data).
  bool text = (field->type.flags & FT_TEXT) != 0;
  if (text && old_length == 0) old_value = " ", old_length = 1;
  if (text && new_length == 0) new_value = " ", new_length = 1;
  char* old_copy = tupd_copy_value(msg, old_value, old_length);
  char* new_copy = old_copy ? tupd_copy_value(msg, new_value, new_length) : nullptr;
  int r = -1;
  // new_copy is null if either copy failed; r is then still -1 and msg already holds the text.
  if (new_copy != nullptr) {
    if (by_terms) {
      r = reindex_by_terms(session, index, field, rowid, old_copy, old_length, old_language, old_charset, new_copy,
                           new_length, new_language, new_charset);
    } else {
      // Deletion has to come first: a term that both values yield, as can happen after a mere
      // change of language, would otherwise be added and then taken away again.
      r = ftix_delete_terms(session, index, field, old_copy, old_length, old_language, old_charset, &rowid, 1);
      if (r >= 0) r = ftix_add_terms(session, index, field, new_copy, new_length, new_language, new_charset, &rowid, 1);
    }
  }
  tupd_free_value(old_copy);
  tupd_free_value(new_copy);
  if (r < 0) log_error_site(msg, kTupdTermsTag, __LINE__);
  return r < 0 ? r : 0;
}
