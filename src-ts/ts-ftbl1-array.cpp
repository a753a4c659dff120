// Meta value arrays: their generations, how a new one is published and an
// old one retired, the readers' holds, and the single-value writes of
// record I/O.
#include <string.h>

#include "src-ts/ts-ftbl1.h"
#include "src-ts/ts-ftbl1-int.h"
#include "src-ts/ts-ftbl3-fval.h"
#include "src-ts/ts-wsp.h"
#include "sys/sy-heap.h"
#include "sys/sy-msg.h"

// Stands for an empty text in a slot and is recognized by its address, not its content. It lies
// outside the text pools, so it must not be counted in a pool's bytes.
const char META_EMPTY_TEXT[1] = {0};

namespace {

const char kFtbl1ArrayTag[] = "src-ts/ts-ftbl1";

// Frees the retired generations once no reader holds the array; the caller has the mutex. A reader
// that arrives after the test is no danger: it loads the current generation, and those on this
// list were taken out of that place before. The walk keeps the address of the link, so an entry
// can be unlinked without a special case for the head.
void reclaim_locked(C_META_ARRAY* a) {
  if (a->holds.load() != 0) return;
  T_META_VALUES** at = &a->retired;
  while (*at != nullptr) {
    T_META_VALUES* g = *at;
    // An exposed generation stays on the list even with no holds, until
    // meta_array_withdraw_exposed clears the mark or the whole array is freed.
    if (g->exposed) {
      at = &g->next_retired;
      continue;
    }
    *at = g->next_retired;
    meta_values_free(g);
  }
}

}  // namespace

int ftbl_meta_value_width(uint32_t flags, uint32_t second) {
  (void)second;
  int w = fval_fixed_width(flags);
  return w > 0 ? w : -1;
}

int meta_text_blocks(void) {
  C_PAGE_HEAP* heap = wsp_heap();
  // Without a heap or free memory the result is still 1, so a text pool is given at least one
  // block.
  int32_t kb = heap != nullptr ? sy_heap_free_kb(heap) : 0;
  return (kb > 0 ? kb : 0) / META_TEXT_BLOCK + 1;
}

// The new generation is not yet visible to readers and belongs to the caller, who fills it and
// then either publishes it or gives it to meta_values_free. Whatever was allocated before a
// failure is freed again here.
T_META_VALUES* meta_values_new(char* msg, int32_t capacity, int32_t width, int with_texts) {
  size_t bytes = (size_t)capacity * (size_t)width;
  T_META_VALUES* g = (T_META_VALUES*)sfile_mem_alloc(wsp_heap(), kFtbl1ArrayTag, __LINE__, sizeof(T_META_VALUES));
  // At least one byte is requested, so a null pointer means a failure even for capacity 0.
  uint8_t* v = g != nullptr ? (uint8_t*)sfile_mem_alloc(wsp_heap(), kFtbl1ArrayTag, __LINE__, bytes > 0 ? bytes : 1) : nullptr;
  if (v == nullptr) {
    if (g != nullptr) sfile_mem_free(wsp_heap(), g);
    sy_msg(msg, with_texts ? "cannot allocate %d byte (C3001)." : "cannot allocate %d byte (C301).", (int)bytes);
    return nullptr;
  }
  // The zeroed text pool is how clear_text recognizes a generation without texts, and zeroed
  // values make every text slot start as null.
  memset((void*)g, 0, sizeof *g);
  memset(v, 0, bytes);
  g->width = width;
  g->capacity = capacity;
  g->count.store(0);
  g->values = v;
  if (with_texts && sy_mbl_init(&g->texts, meta_text_blocks(), META_TEXT_BLOCK, wsp_heap()) < 0) {
    sfile_mem_free(wsp_heap(), v);
    sfile_mem_free(wsp_heap(), g);
    sy_msg(msg, "insufficient working memory (C2763).");
    return nullptr;
  }
  return g;
}

// The caller must know that no reader can reach the generation. The structure itself goes last, as
// it holds the pool and the pointer to the values.
void meta_values_free(T_META_VALUES* g) {
  if (g == nullptr) return;
  sy_mbl_finalize(&g->texts);
  sfile_mem_free(wsp_heap(), g->values);
  sfile_mem_free(wsp_heap(), g);
}

// Swaps the generation in and retires the old one; the caller has the mutex. Readers who hold the
// old one go on reading it. With no holds and no exposed mark it is freed before this returns, so
// the caller must not touch it afterwards.
void meta_publish_locked(C_META_ARRAY* a, T_META_VALUES* g) {
  T_META_VALUES* old = a->current.exchange(g);
  if (old != nullptr) {
    old->next_retired = a->retired;
    a->retired = old;
  }
  reclaim_locked(a);
}

// Copies a text that need not end in NUL. The byte count includes the added NUL, so "abc" adds 4;
// clear_text weighs dead bytes against this sum.
const char* meta_pool_text(T_META_VALUES* g, const char* text, int length) {
  char* t = (char*)sy_mbl_alloc_raw(&g->texts, length + 1);
  if (t == nullptr) return nullptr;
  memcpy(t, text, (size_t)length);
  t[length] = 0;
  g->text_bytes += length + 1;
  return t;
}

// Reads the value area as an array of pointers, so it fits only a generation whose width is that
// of a pointer.
const char** meta_text_slots(const T_META_VALUES* g) { return (const char**)(void*)g->values; }

int meta_array_init(char* msg, C_META_ARRAY* a, int field_no) {
  (void)msg;
  a->current.store(nullptr);
  a->holds.store(0);
  a->load_stamp = 0;
  a->field_no = field_no;
  a->retired = nullptr;
  pthread_mutex_init(&a->mutex, nullptr);
  lockset_init(&a->lock);
  return 0;
}

// Looks at neither holds nor exposed marks, so every reader must be gone by then.
void meta_array_free(C_META_ARRAY* a) {
  meta_values_free(a->current.exchange(nullptr));
  while (a->retired != nullptr) {
    T_META_VALUES* g = a->retired;
    a->retired = g->next_retired;
    meta_values_free(g);
  }
  lockset_destroy(&a->lock);
  pthread_mutex_destroy(&a->mutex);
}

int meta_arrays_create(char* msg, C_TABLE_SCHEMA* s) {
  int n = s->field_count;
  C_META_ARRAY** all = (C_META_ARRAY**)sy_mbl_alloc(&s->mbl, (int32_t)sizeof(C_META_ARRAY*) * (n + 1));
  if (all == nullptr) return sy_msg(msg, "insufficient working memory (C2763).");
  memset(all, 0, sizeof(C_META_ARRAY*) * (size_t)(n + 1));
  // Set before the loop so that meta_arrays_free can find and release the arrays already made when
  // a later allocation fails.
  s->meta_arrays = all;
  for (int i = 0; i < n; i++) {
    C_META_ARRAY* a = (C_META_ARRAY*)sfile_mem_alloc(wsp_heap(), kFtbl1ArrayTag, __LINE__, sizeof(C_META_ARRAY));
    if (a == nullptr) {
      meta_arrays_free(s);
      return sy_msg(msg, "insufficient working memory (C2763).");
    }
    memset((void*)a, 0, sizeof *a);
    meta_array_init(msg, a, i);
    all[i] = a;
  }
  return 0;
}

void meta_arrays_free(C_TABLE_SCHEMA* s) {
  if (s->meta_arrays == nullptr) return;
  for (int i = 0; i < s->field_count; i++) {
    C_META_ARRAY* a = s->meta_arrays[i];
    if (a == nullptr) continue;
    meta_array_free(a);
    sfile_mem_free(wsp_heap(), a);
    s->meta_arrays[i] = nullptr;
  }
  // Cleared so that the schema_free following a failed build does not free the arrays twice. The
  // pointer table itself goes with the block list.
  s->meta_arrays = nullptr;
}

C_META_ARRAY* ftbl_meta_array(int session, C_TABLE_SCHEMA* s, int field_no) {
  char* msg = session_message_buffer(session);
  if (s == nullptr) {
    sy_msg(msg, "table schema not loaded.");
    return nullptr;
  }
  if (field_no < 0 || field_no >= s->field_count) {
    sy_msg(msg, "field number %d out of range (0..%d).", field_no, s->field_count - 1);
    return nullptr;
  }
  if (s->meta_arrays == nullptr || s->meta_arrays[field_no] == nullptr) {
    sy_msg(msg, "meta arrays of table '%s' not made.", s->table_name);
    return nullptr;
  }
  return s->meta_arrays[field_no];
}

const T_META_VALUES* meta_array_hold(C_META_ARRAY* a) {
  // The hold is counted before the pointer is loaded. In the other order a writer could publish
  // and free the loaded generation between the two steps. The result may be null, but the hold
  // counts all the same and needs its meta_array_drop.
  a->holds.fetch_add(1);
  return a->current.load();
}

void meta_array_drop(C_META_ARRAY* a) {
  // fetch_sub gives the value before the subtraction: of two readers the first gets 2 and leaves,
  // the last gets 1 and goes on to reclaim. If a writer has the mutex, the reader does not wait;
  // what remains retired is tried again at a later publication or last drop.
  if (a->holds.fetch_sub(1) != 1) return;
  // The last reader out frees what writers could not.
  if (pthread_mutex_trylock(&a->mutex) != 0) return;
  reclaim_locked(a);
  pthread_mutex_unlock(&a->mutex);
}

int meta_array_set_value(int session, C_META_ARRAY* a, int32_t rowid, const void* value, int width) {
  char* msg = session_message_buffer(session);
  pthread_mutex_lock(&a->mutex);
  T_META_VALUES* g = a->current.load();
  int r = 0;
  // Nothing is loaded, so there is no copy to update, and this counts as success.
  if (g == nullptr) goto done;
  if (width != g->width || rowid < 0) {
    r = sy_msg(msg, "meta value of %d bytes for an array of %d (rowid %d).", width, g->width, rowid);
    goto done;
  }
  if (rowid >= g->capacity) {
    // Doubles the capacity, or takes just enough for the row when that is more: capacity 100 grows
    // to 200 for rowid 100 but to 501 for rowid 500. Above 0x40000000 rows it stops doubling and
    // takes rowid + 1. The sums are in 64 bits because doubling could overflow an int32.
    int64_t room = (int64_t)g->capacity * 2;
    if (room < (int64_t)rowid + 1) room = (int64_t)rowid + 1;
    if (room > 0x40000000) room = (int64_t)rowid + 1;
    T_META_VALUES* ng = meta_values_new(msg, (int32_t)room, g->width, 0);
    if (ng == nullptr) {
      r = sy_msg(msg, "cannot allocate memory %d (C892).", (int)(room * g->width));
      goto done;
    }
    int32_t n = g->count.load();
    memcpy(ng->values, g->values, (size_t)n * (size_t)g->width);
    ng->count.store(n);
    meta_publish_locked(a, ng);
    // The old generation may already be freed, so the write below must go to the new one.
    g = ng;
  }
  memcpy(g->values + (size_t)rowid * (size_t)width, value, (size_t)width);
  // The count rises only after the value is in place, and with release order, so a reader who
  // loads it with acquire order also sees the value. Writing rowid 7 at count 5 makes it 8; the
  // unwritten rows 5 and 6 then count too, with the zero bytes from meta_values_new.
  if (rowid >= g->count.load(std::memory_order_relaxed)) g->count.store(rowid + 1, std::memory_order_release);
done:
  pthread_mutex_unlock(&a->mutex);
  return r;
}

namespace {

// A new generation with the live texts of g, published in its place.
int compact_texts_locked(char* msg, C_META_ARRAY* a, T_META_VALUES* g) {
  // The old generation is only read, so a failure leaves it current and intact. The new one counts
  // its text bytes afresh and starts with no dead ones.
  T_META_VALUES* ng = meta_values_new(msg, g->capacity, g->width, 1);
  if (ng == nullptr) return -1;
  int32_t n = g->count.load();
  const char** from = meta_text_slots(g);
  const char** to = meta_text_slots(ng);
  for (int32_t i = 0; i < n; i++) {
    const char* t = from[i];
    if (t == nullptr || t == META_EMPTY_TEXT) {
      to[i] = META_EMPTY_TEXT;
      continue;
    }
    to[i] = meta_pool_text(ng, t, (int)strlen(t));
    if (to[i] == nullptr) {  // cannot happen: the live texts fitted before
      meta_values_free(ng);
      return sy_msg(msg, "insufficient working memory %d (C2429).", (int)strlen(t) + 1);
    }
  }
  ng->count.store(n);
  ng->exposed = 0;
  meta_publish_locked(a, ng);
  return 0;
}

}  // namespace

namespace {

// Empties one slot, unless the given value equals the text in it; a null value clears whatever is
// there. Rows out of range and generations without a text pool are left alone with result 0.
int clear_text(int session, C_META_ARRAY* a, int32_t rowid, const char* value, int32_t length) {
  char* msg = session_message_buffer(session);
  pthread_mutex_lock(&a->mutex);
  T_META_VALUES* g = a->current.load();
  int r = 0;
  if (g != nullptr && g->texts.m_mcb != nullptr && rowid >= 0 && rowid < g->count.load()) {
    const char** slots = meta_text_slots(g);
    const char* t = slots[rowid];
    bool same = value != nullptr && t != nullptr && strlen(t) == (size_t)length && memcmp(t, value, (size_t)length) == 0;
    if (t != nullptr && t != META_EMPTY_TEXT && !same) {
      // The bytes stay in the pool, so a reader holding this generation can finish with the text;
      // they are only counted as dead, NUL included. With 1000 bytes handed out, 500 dead ones
      // meet the half below. If the compaction then fails, the slot is already cleared although
      // the result is negative.
      g->dead_bytes += (int32_t)strlen(t) + 1;
      slots[rowid] = META_EMPTY_TEXT;
      // Compact once cleared texts hold half of a pool of a block or more.
      if (g->text_bytes >= META_TEXT_BLOCK / 2 && g->dead_bytes * 2 >= g->text_bytes)
        r = compact_texts_locked(msg, a, g);
    }
  }
  pthread_mutex_unlock(&a->mutex);
  return r;
}

}  // namespace

int meta_array_clear_text(int session, C_META_ARRAY* a, int32_t rowid) {
  return clear_text(session, a, rowid, nullptr, 0);
}

int meta_array_clear_changed_text(int session, C_META_ARRAY* a, int32_t rowid, const char* value, int32_t length) {
  // A null value is compared as an empty text of length 0, so it clears any text that is not
  // empty.
  return clear_text(session, a, rowid, value != nullptr ? value : "", value != nullptr ? length : 0);
}

void meta_array_withdraw_exposed(C_META_ARRAY* a) {
  pthread_mutex_lock(&a->mutex);
  // Touches retired generations only; a mark on the current one stays. If readers still hold the
  // array nothing is freed here, and the last meta_array_drop can do it.
  for (T_META_VALUES* g = a->retired; g != nullptr; g = g->next_retired) g->exposed = 0;
  reclaim_locked(a);
  pthread_mutex_unlock(&a->mutex);
}
