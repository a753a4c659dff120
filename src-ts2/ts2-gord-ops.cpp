// ORDER BY, DISTINCT BY and GROUP BY of the result ordering; see
// ts2-gord-order.h.
#include <string.h>

#include "src-ts/ts-conf.h"
#include "src-ts/ts-sort0.h"
#include "src-ts/ts-sort1-intro.h"
#include "src-ts/ts-trec1.h"
#include "src-ts/ts-wsp-env.h"
#include "src-ts2/ts2-ftbl-clause.h"
#include "src-ts2/ts2-ftbl-context.h"
#include "src-ts2/ts2-gord-order.h"
#include "sys/sy-msg.h"

namespace {

C_SEARCH_CONTEXT* context_of(C_RESULT_ORDER* o) {
  return o->handle != nullptr ? ts2ftbl_context(o->handle) : nullptr;
}

bool fast_sort_on() {
  C_CONF* c = ts_conf();
  return c == nullptr || conf_live(c->test_fast_sort) != 0;
}

// The session's text into the object's buffer when they differ.
int pass_session_message(C_RESULT_ORDER* o, int r) {
  const char* m = session_message_buffer(o->session);
  if (m != nullptr && m != o->msg) sy_msg(o->msg, "%s", m);
  return r;
}

// The set-up every operation begins with: empty work memory, the entries
// and keys, the rank values, the flags cleared.
int set_up(C_RESULT_ORDER* o, int32_t count, int32_t* ids, uint32_t* ranks, uint32_t* scaled, uint8_t* field_bytes,
           uint8_t* match_bytes, uint16_t* masks, const int32_t* keys, const int32_t* desc, int32_t key_count) {
  order_release_values(o);
  smem_reset(&o->memory);
  o->ids = ids;
  o->ranks = ranks;
  o->scaled = scaled;
  o->field_bytes = field_bytes;
  o->match_bytes = match_bytes;
  o->masks = masks;
  o->count = count > 0 ? count : 0;
  o->perm = nullptr;
  o->all_meta = o->all_present = o->values_loaded = o->timed_out = 0;
  o->key_count = 0;
  if (o->images_ready) o->image_ids[0] = o->image_ids[1] = -1;
  if (key_count < 0 || key_count > ORDER_MAX_KEYS)
    return sy_msg(o->msg, "ordering key count %d out of range (0..%d) (C714100)", key_count, ORDER_MAX_KEYS);
  for (int k = 0; k < key_count; k++) {
    const int32_t key = keys[k];
    if (key >= 0 && key >= o->field_count)
      return sy_msg(o->msg, "ordering field %d out of range (0..%d) (C714101)", key, o->field_count - 1);
    if (key < ORDER_RANDOM) return sy_msg(o->msg, "unknown field type %d (C37156)", key);
    o->keys[k] = key;
    o->desc[k] = desc != nullptr && desc[k] != 0;
  }
  o->key_count = key_count;
  // The rank values: the META array of the context's rank-value field.
  C_SEARCH_CONTEXT* c = context_of(o);
  o->rank_field = c != nullptr ? ts2ftbl_rank_field(c) : -1;
  if (o->rank_field >= 0 && o->rank_field < o->field_count) {
    o->rank_array = ftbl_meta_array(o->session, ftbl_schema(o->table), o->rank_field);
    if (o->rank_array != nullptr) {
      o->rank_values = meta_array_hold(o->rank_array);
      const int32_t w = o->rank_values != nullptr ? o->rank_values->width : 0;
      if (w != 2 && w != 4) {
        meta_array_drop(o->rank_array);
        o->rank_array = nullptr;
        o->rank_values = nullptr;
      }
    }
    o->msg[0] = 0;
  }
  return 0;
}

int32_t* identity(C_RESULT_ORDER* o, int32_t n, const char* site) {
  int32_t* p = (int32_t*)smem_alloc(&o->memory, (int64_t)(n > 0 ? n : 1) * 4);
  if (p == nullptr) {
    sy_msg(o->msg, "cannot allocate %lld bytes (%s)", (long long)n * 4, site);
    return nullptr;
  }
  for (int32_t i = 0; i < n; i++) p[i] = i;
  return p;
}

// The key check, then the values: from the META arrays as they are, loaded
// from the META stores, or loaded from the records. A failure to load is
// returned; the comparator then reads the records itself, unless the
// search is over time.
int prepare_values(C_RESULT_ORDER* o, bool* load_failed) {
  *load_failed = false;
  int r = order_check_keys(o, &o->all_meta, &o->all_present);
  if (r < 0) return r;
  if (o->count == 0 || o->all_present) return 0;
  bool fields = false;
  for (int k = 0; k < o->key_count; k++) fields = fields || o->keys[k] >= 0;
  if (!fields) return 0;
  r = o->all_meta ? order_load_meta_values(o) : order_load_stored_values(o);
  if (r < 0) *load_failed = true;
  return 0;
}

int sort_compare(void* ctx, int32_t a, int32_t b, int* result) {
  return order_compare_items((C_RESULT_ORDER*)ctx, a, b, result, 0);
}

int sort_tick(void* ctx) {
  C_RESULT_ORDER* o = (C_RESULT_ORDER*)ctx;
  C_SEARCH_CONTEXT* c = context_of(o);
  if (c == nullptr || !ts2ftbl_search_timed_out(c)) return 0;
  o->timed_out = 1;
  return sy_msg(o->msg, "retrieval timed out (C814916)");
}

// Rewrites each present entry array so that position to + p holds the
// entry at index order[p], for p below n.
template <class T>
void gather_one(T* a, const int32_t* order, int32_t n, int32_t to, void* scratch) {
  if (a == nullptr) return;
  T* t = (T*)scratch;
  for (int32_t p = 0; p < n; p++) t[p] = a[order[p]];
  memcpy(a + to, t, (size_t)n * sizeof(T));
}

int gather(C_RESULT_ORDER* o, const int32_t* order, int32_t n, int32_t to) {
  if (n <= 0) return 0;
  void* scratch = smem_alloc(&o->memory, (int64_t)n * 4);
  if (scratch == nullptr) return sy_msg(o->msg, "cannot allocate %lld bytes (C814863)", (long long)n * 4);
  gather_one(o->ids, order, n, to, scratch);
  gather_one(o->ranks, order, n, to, scratch);
  gather_one(o->scaled, order, n, to, scratch);
  gather_one(o->field_bytes, order, n, to, scratch);
  gather_one(o->match_bytes, order, n, to, scratch);
  gather_one(o->masks, order, n, to, scratch);
  return 0;
}

bool only_fields(const C_RESULT_ORDER* o) {
  if (o->key_count == 0) return false;
  for (int k = 0; k < o->key_count; k++)
    if (o->keys[k] < 0) return false;
  return true;
}

// The page through a sorted index: 1 when it was written, 0 when the index
// cannot serve it whole (the values order it then), negative on failure.
int page_by_index(C_RESULT_ORDER* o, int32_t start, int32_t length) {
  int32_t* positions = (int32_t*)smem_alloc(&o->memory, (int64_t)length * 4);
  if (positions == nullptr) return sy_msg(o->msg, "cannot allocate %lld bytes (C714141)", (long long)length * 4);
  int32_t written = 0;
  const int r = sort_order_records(o->session, o->table, o->keys, o->desc, o->key_count, o->ids, o->count, positions,
                                   start, length, &written);
  if (r < 0) return pass_session_message(o, r);
  // Records posted under no key of the index are not met by its walk; a
  // page short of them would repeat other entries, so the values decide.
  if (written < length) return 0;
  const int g = gather(o, positions, written, start);
  return g < 0 ? g : 1;
}

// Groups through the field's index: 1 when done (representatives in perm,
// sizes in their ranks, *groups their number), 0 when the index cannot
// place every entry in exactly one group, negative on failure.
int group_by_index(C_RESULT_ORDER* o, int32_t* groups) {
  const int32_t n = o->count;
  int32_t* positions = (int32_t*)smem_alloc(&o->memory, (int64_t)n * 4);
  int32_t* sizes = (int32_t*)smem_alloc(&o->memory, (int64_t)n * 4);
  if (positions == nullptr || sizes == nullptr)
    return sy_msg(o->msg, "cannot allocate %lld bytes (C714212)", (long long)n * 4);
  int32_t written = 0;
  const int r = sort_group_by_field(o->session, o->table, o->keys, o->key_count, o->ids, n, positions, sizes, 0, n,
                                    &written);
  if (r < 0) return pass_session_message(o, r);
  int64_t total = 0;
  for (int32_t g = 0; g < written; g++) total += sizes[g];
  if (total != n) return 0;
  for (int32_t g = 0; g < written; g++) o->ranks[positions[g]] = (uint32_t)sizes[g];
  o->perm = positions;
  *groups = written;
  return 1;
}

struct SizeOrder {
  const C_RESULT_ORDER* o;
  const int32_t* reps;
  int32_t desc;
};

// Groups by size; equal sizes keep the key order of their groups.
int size_compare(void* ctx, int32_t a, int32_t b, int* result) {
  const SizeOrder* s = (const SizeOrder*)ctx;
  const int c = order_cmp_uint32(s->o->ranks[s->reps[a]], s->o->ranks[s->reps[b]]);
  *result = c != 0 ? (s->desc ? -c : c) : order_cmp_int32(a, b);
  return 0;
}

}  // namespace

void order_init(C_RESULT_ORDER* o, char* msg, C_TABLE_HANDLE* h) {
  memset((void*)o, 0, sizeof *o);
  o->msg = msg;
  o->handle = h;
  o->rank_field = -1;
  smem_init(&o->memory, msg);
  if (h == nullptr) return;
  o->session = h->owner_session;
  o->table = h->table;
  C_TABLE_SCHEMA* s = o->table != nullptr ? ftbl_schema(o->table) : nullptr;
  if (s != nullptr) {
    o->fields = s->fields;
    o->field_count = s->field_count;
  } else {
    o->table = nullptr;
  }
}

void order_free(C_RESULT_ORDER* o) {
  order_release_values(o);
  if (o->images_ready) {
    trec_free_record_image(&o->images[0]);
    trec_free_record_image(&o->images[1]);
  }
  smem_free(&o->memory);
  char* msg = o->msg;
  memset((void*)o, 0, sizeof *o);
  o->msg = msg;
  o->rank_field = -1;
}

int order_result_entries(C_RESULT_ORDER* o, int32_t end) {
  return sort_items_partial(o->perm, o->count, end, sort_compare, sort_tick, o);
}

int order_page(C_RESULT_ORDER* o, int32_t* ids, uint32_t* ranks, uint32_t* scaled, uint8_t* field_bytes,
               uint8_t* match_bytes, uint16_t* masks, int32_t count, int32_t start, int32_t length,
               const int32_t* keys, const int32_t* desc, int32_t key_count) {
  int r = set_up(o, count, ids, ranks, scaled, field_bytes, match_bytes, masks, keys, desc, key_count);
  if (r == 0) {
    const int32_t n = o->count;
    if (start < 0) start = 0;
    if (start >= n || length < 0) length = 0;
    else if ((int64_t)start + length > n) length = n - start;
    if (length == 0 || key_count == 0) {
      order_release_values(o);
      return 0;
    }
    bool use_index = false;
    if (only_fields(o) && o->table != nullptr) {
      int flag = 0;
      if (sort_index_usable(o->session, o->table, o->keys, o->key_count, &flag) < 0) flag = 0;
      o->msg[0] = 0;
      use_index = flag == 1;
      if (use_index && n < ORDER_INDEX_MIN_ENTRIES) {
        r = order_check_keys(o, &o->all_meta, &o->all_present);
        use_index = r == 0 && !o->all_meta;
      }
    }
    int done = 0;
    if (r == 0 && use_index && fast_sort_on()) {
      done = page_by_index(o, start, length);
      if (done < 0) r = done;
    }
    if (r == 0 && done == 0) {
      const int32_t end = start + length;
      bool load_failed = false;
      if ((o->perm = identity(o, n, "C714140")) == nullptr) r = -1;
      if (r == 0) r = order_make_random_values(o, n);
      if (r == 0) r = prepare_values(o, &load_failed);
      // Over time before the values were in or while sorting: the search
      // fails; a half-made order is never handed back as the answer.
      if (r == 0 && load_failed && o->timed_out) {
        r = -1;
      } else if (r == 0) {
        o->msg[0] = 0;
        r = order_result_entries(o, end);
        if (r == 0) r = gather(o, o->perm, n, 0);
      }
    }
  }
  order_release_values(o);
  return r;
}

int order_distinct(C_RESULT_ORDER* o, int32_t* out_count, int32_t count, int32_t* ids, uint32_t* ranks,
                   uint32_t* scaled, uint8_t* field_bytes, uint8_t* match_bytes, uint16_t* masks, int32_t key_count,
                   const int32_t* keys) {
  *out_count = count > 0 ? count : 0;
  int r = set_up(o, count, ids, ranks, scaled, field_bytes, match_bytes, masks, keys, nullptr, key_count);
  const int32_t n = o->count;
  if (r == 0 && n > 0 && key_count > 0) {
    bool load_failed = false;
    if ((o->perm = identity(o, n, "C714240")) == nullptr) r = -1;
    if (r == 0) r = prepare_values(o, &load_failed);
    if (r == 0 && load_failed && o->timed_out) {
      // Over time before the values were in: the search fails, as it does
      // over time while sorting.
      r = -1;
    } else if (r == 0) {
      o->msg[0] = 0;
      r = order_result_entries(o, n);
      int32_t kept = 0;
      if (r == 0) {
        // perm is rewritten in place: the kept entries stay at or before
        // the position being read.
        int32_t ref = o->perm[0];
        for (int32_t p = 1; p < n && r == 0; p++) {
          const int32_t e = o->perm[p];
          int c = 0;
          if ((r = order_compare_items(o, e, ref, &c, 1)) < 0) break;
          if (c != 0) {
            o->perm[++kept] = e;
          } else if (o->ranks != nullptr && o->ranks[e] > o->ranks[o->perm[kept]]) {
            o->perm[kept] = e;
          }
          ref = e;
        }
        kept++;
      }
      if (r == 0) r = gather(o, o->perm, kept, 0);
      if (r == 0) *out_count = kept;
    }
  }
  order_release_values(o);
  return r;
}

int order_group(C_RESULT_ORDER* o, int32_t* out_count, int32_t count, int32_t* ids, uint32_t* ranks,
                uint32_t* scaled, uint8_t* field_bytes, uint8_t* match_bytes, uint16_t* masks, int32_t key_count,
                const int32_t* keys, int32_t desc) {
  *out_count = count > 0 ? count : 0;
  int r = set_up(o, count, ids, ranks, scaled, field_bytes, match_bytes, masks, keys, nullptr, key_count);
  const int32_t n = o->count;
  if (r < 0 || n == 0 || key_count == 0) {
    order_release_values(o);
    return r;
  }
  C_SEARCH_CONTEXT* c = context_of(o);
  const bool best_rank = c != nullptr && c->group_representative == 1;
  int32_t groups = 0;
  int done = 0;
  if (!best_rank && only_fields(o) && o->table != nullptr && o->ranks != nullptr && fast_sort_on()) {
    int flag = 0;
    if (sort_group_index_usable(o->session, o->table, o->keys, o->key_count, n, &flag) < 0) flag = 0;
    o->msg[0] = 0;
    if (flag == 1) done = group_by_index(o, &groups);
    if (done < 0) r = done;
  }
  if (r == 0 && done == 0) {
    const uint32_t* choose = nullptr;  // ranks that choose representatives
    if ((o->perm = identity(o, n, "C714240")) == nullptr) r = -1;
    if (r == 0 && best_rank && (o->ranks != nullptr || o->scaled != nullptr)) {
      uint32_t* copy = (uint32_t*)smem_alloc(&o->memory, (int64_t)n * 4);
      if (copy == nullptr) r = sy_msg(o->msg, "cannot allocate %lld bytes (C714241)", (long long)n * 4);
      else memcpy(copy, o->ranks != nullptr ? o->ranks : o->scaled, (size_t)n * 4);
      choose = copy;
    }
    bool load_failed = false;
    if (r == 0) r = prepare_values(o, &load_failed);
    if (r == 0 && load_failed && o->timed_out) r = -1;
    if (r == 0) {
      o->msg[0] = 0;
      r = order_result_entries(o, n);
    }
    if (r == 0) {
      // perm is rewritten in place with one representative per group.
      int32_t ref = o->perm[0];
      uint32_t size = 1;
      for (int32_t p = 1; p < n && r == 0; p++) {
        const int32_t e = o->perm[p];
        int cmp = 0;
        if ((r = order_compare_items(o, e, ref, &cmp, 1)) < 0) break;
        if (cmp != 0) {
          if (o->ranks != nullptr) o->ranks[o->perm[groups]] = size;
          o->perm[++groups] = e;
          size = 1;
          ref = e;
          continue;
        }
        size++;
        if (choose != nullptr && choose[e] > choose[ref]) {
          o->perm[groups] = e;
          ref = e;
        }
      }
      if (r == 0) {
        if (o->ranks != nullptr) o->ranks[o->perm[groups]] = size;
        groups++;
      }
    }
  }
  if (r == 0 && o->ranks != nullptr) {
    if (o->scaled != nullptr)
      for (int32_t g = 0; g < groups; g++) o->scaled[o->perm[g]] = o->ranks[o->perm[g]];
    // The groups by size, each group's representative moving with it.
    int32_t* order = identity(o, groups, "C714242");
    if (order == nullptr) r = -1;
    SizeOrder s{o, o->perm, desc != 0};
    if (r == 0) r = sort_items_partial(order, groups, groups, size_compare, nullptr, &s);
    int32_t* reps = r == 0 ? (int32_t*)smem_alloc(&o->memory, (int64_t)groups * 4) : nullptr;
    if (r == 0 && reps == nullptr) r = sy_msg(o->msg, "cannot allocate %lld bytes (C714242)", (long long)groups * 4);
    if (r == 0) {
      for (int32_t g = 0; g < groups; g++) reps[g] = o->perm[order[g]];
      o->perm = reps;
    }
  }
  if (r == 0) r = gather(o, o->perm, groups, 0);
  if (r == 0) *out_count = groups;
  order_release_values(o);
  return r;
}
