// Result-page builder; see ts2-grst-page.h.
#include "src-ts2/ts2-grst-page.h"

#include <string.h>

#include "src-ts/ts-ftbl0.h"
#include "src-ts/ts-ftbl1.h"
#include "src-ts/ts-hnd.h"
#include "src-ts2/ts2-gord-services.h"
#include "src-ts2/ts2-mem-heap.h"
#include "src-ts2/ts2-nrqs-sort.h"
#include "sys/sy-msg.h"

// Turns a combined record set into one page of results, steered by a setup taken from the search
// context or given by the caller. grst_fill hands the arrays to the set; grst_build_page moves
// them out, supplies the missing ones and runs the steps, which work on the same parallel entries.
// Steps that drop entries lower both the count and the reported total, so later steps see only the
// survivors. The ordering object and the arrays are released at one place, whichever step failed.
#define GRST_TAG "src-ts2/ts2-grst.cpp"

namespace {

// Display ranks stop falling at the first value of this or less.
const uint32_t kScaledFloor = 30;

void free_entries(T_PAGE_ENTRIES* e) {
  srch_heap_free(e->ids);
  srch_heap_free(e->ranks);
  srch_heap_free(e->scaled);
  srch_heap_free(e->field_bytes);
  srch_heap_free(e->match_bytes);
  srch_heap_free(e->masks);
  memset(e, 0, sizeof *e);
}

int missing_service(char* msg, const char* what) {
  return sy_msg(msg, "%s is not available in this search (C83299)", what);
}

// Supplies the arrays the build needs that the evaluators left out.
int supply_arrays(char* msg, T_PAGE_ENTRIES* e) {
  const int32_t n = e->count;
  if (e->ranks == nullptr) {
    e->ranks = srch_alloc_uint32(GRST_TAG, __LINE__, n);
    // Nothing is freed on failure here: the arrays made so far already sit in the entries, and
    // grst_build_page frees those.
    if (e->ranks == nullptr) return sy_msg(msg, "cannot allocate %lld bytes (C83295)", (long long)n * 4);
    memset(e->ranks, 0, (size_t)n * 4);
  }
  if (e->field_bytes == nullptr) {
    e->field_bytes = srch_alloc_uint8(GRST_TAG, __LINE__, n);
    if (e->field_bytes == nullptr) return sy_msg(msg, "cannot allocate %d bytes (C83297)", n);
    // 255 stands for an entry without a field byte; the copy of the page turns it into -1.
    memset(e->field_bytes, 255, (size_t)n);
  }
  if (e->match_bytes == nullptr) {
    e->match_bytes = srch_alloc_uint8(GRST_TAG, __LINE__, n);
    if (e->match_bytes == nullptr) return sy_msg(msg, "cannot allocate %d bytes (C83297)", n);
    memset(e->match_bytes, 0, (size_t)n);
  }
  e->masks = srch_alloc_uint16(GRST_TAG, __LINE__, n);
  if (e->masks == nullptr) return sy_msg(msg, "cannot allocate %lld bytes (C83213)", (long long)n * 2);
  memset(e->masks, 0, (size_t)n * 2);
  return 0;
}

// Limits a 64-bit end position to the entry count: with 120 entries an end of 150 gives 120 and an
// end of 30 stays 30. The result therefore fits 32 bits.
int32_t clamp_end(int64_t end, int32_t count) { return end < count ? (int32_t)end : count; }

// The page built from the supplied entries: rank values and category
// marks, DISTINCT BY, the partial sort of the page by rank, the display
// ranks, GROUP BY, ORDER BY, then the copy of the page; the caller frees.
int build(C_RESULT_SET* r, T_PAGE_ENTRIES* e, void** order, bool had_ranks, int32_t* ids_out, int32_t* ranks_out,
          int32_t* field_bytes_out, int32_t* total, int32_t start, int32_t count, int32_t* returned) {
  const T_PAGE_SETUP& su = r->setup;
  const T_PAGE_SERVICES* sv = r->services;
  if ((su.rank_mode & RANK_MODE_VALUE) && grst_load_rank_values(r, e) < 0) return -1;
  // Marking must run before DISTINCT BY and the sort, because it merges the entry ids with
  // ascending key lists and needs them still in ascending order.
  if (su.category_count > 0) {
    const int rc = grst_mark_categories(r, e);
    if (rc < 0) return rc;
  }
  const bool ordering = su.distinct_count > 0 || su.group_count > 0 || su.order_count > 0;
  // One ordering object serves DISTINCT BY, GROUP BY and ORDER BY. It is stored through the
  // caller's pointer, so that grst_build_page can close it however this function returns.
  if (ordering) {
    if (sv == nullptr || sv->order_open == nullptr) return missing_service(r->msg, "result ordering");
    const int rc = sv->order_open(r->msg, r->handle, order);
    if (rc < 0) return rc;
  }
  if (su.distinct_count > 0) {
    if (sv->order_distinct == nullptr) return missing_service(r->msg, "DISTINCT BY");
    // Starting from the full count means that a service which leaves the number untouched keeps
    // every entry.
    int32_t kept = e->count;
    const int rc = sv->order_distinct(*order, r->msg, e, su.distinct_count, su.distinct_keys, &kept);
    if (rc < 0) return rc;
    e->count = kept;
    *total = kept;
  }
  // Added in 64 bits, because a start of 2147483647 with a count of 10 would overflow 32.
  const int64_t page_end = (int64_t)start + count;
  // The sort is skipped when the page starts past the entries, when the mode asks for unsorted
  // results, and when the set came without ranks. Only positions up to the page end need their
  // final order: start 20 and count 10 sort up to 30.
  if (e->count >= start && !(su.rank_mode & RANK_MODE_UNSORTED) && had_ranks)
    nrqs_sort_page_by_rank(e->ids, e->ranks, e->field_bytes, e->match_bytes, e->masks, e->count,
                           clamp_end(page_end, e->count));
  const bool absolute = su.absolute_ranks != 0 || (su.result_flags & RESULT_ABSOLUTE) != 0;
  // Display ranks are computed from the ids in their present order, so this has to follow the
  // sort.
  if (!absolute && e->count > 0) {
    e->scaled = srch_alloc_uint32(GRST_TAG, __LINE__, e->count);
    if (e->scaled == nullptr) return sy_msg(r->msg, "cannot allocate %lld bytes (C83261)", (long long)e->count * 4);
    memset(e->scaled, 0, (size_t)e->count * 4);
    // ORDER BY can bring any entry onto the page, so every entry then needs its display rank
    // beforehand. Otherwise the positions up to the page end are enough and the rest stay 0.
    grst_scale_ranks(e->ids, e->scaled, su.order_count > 0 ? e->count : clamp_end(page_end, e->count));
  }
  if (su.group_count > 0) {
    if (sv->order_group == nullptr) return missing_service(r->msg, "GROUP BY");
    int32_t groups = e->count;
    const int rc = sv->order_group(*order, r->msg, e, su.group_count, su.group_keys, su.group_desc, &groups);
    if (rc < 0) return rc;
    e->count = groups;
    *total = groups;
  }
  if (su.order_count > 0) {
    if (sv->order_page == nullptr) return missing_service(r->msg, "ORDER BY");
    const int rc = sv->order_page(*order, r->msg, e, start, count, su.order_count, su.order_keys, su.order_desc);
    if (rc < 0) return rc;
  }
  // With 45 entries, start 40 and count 10 the length is 5. A start of 50 gives -5, which ends as
  // an empty page with success, the total still telling how many results there are.
  const int32_t length = count < e->count - start ? count : e->count - start;
  if (length <= 0) {
    *returned = 0;
    return 0;
  }
  const uint32_t* ranks = absolute ? e->ranks : e->scaled;
  for (int32_t p = 0; p < length; p++) {
    // The outputs are filled from index 0 wherever the page starts, and each may be null.
    if (ids_out != nullptr) ids_out[p] = e->ids[start + p];
    if (ranks_out != nullptr) ranks_out[p] = (int32_t)ranks[start + p];
    if (field_bytes_out != nullptr) field_bytes_out[p] = (int32_t)(int8_t)e->field_bytes[start + p];
  }
  *returned = length;
  return 0;
}

}  // namespace

void grst_init(C_RESULT_SET* r, char* msg, C_TABLE_HANDLE* h) {
  // The struct is overwritten without freeing anything, so a set that still holds arrays has to go
  // through grst_free first or they are lost.
  memset(r, 0, sizeof *r);
  r->msg = msg;
  r->handle = h;
  // A zeroed setup would name field 0 as the rank field, hence the -1. When a context exists, its
  // values replace the whole setup.
  r->setup.rank_field = -1;
  const C_SEARCH_CONTEXT* c = h != nullptr ? ts2ftbl_context(h) : nullptr;
  if (c != nullptr) grst_setup_from_context(&r->setup, c);
  r->services = gord_page_services();
}

// The key arrays and the category text are shared by pointer, so they must stay valid until the
// last build that uses this setup.
void grst_setup_from_context(T_PAGE_SETUP* setup, const C_SEARCH_CONTEXT* c) {
  memset(setup, 0, sizeof *setup);
  setup->absolute_ranks = c->absolute_ranks;
  setup->rank_mode = c->rank_mode;
  setup->rank_field = c->rank_field;
  setup->result_flags = c->result_flags;
  setup->category_count = c->category_count;
  setup->category_fields = c->category_fields;
  setup->category_levels = c->category_levels;
  setup->category_text = c->category_text;
  setup->distinct_count = c->distinct_count;
  setup->distinct_keys = c->distinct_fields;
  setup->group_count = c->group_count;
  setup->group_keys = c->group_fields;
  setup->group_desc = c->group_desc;
  setup->order_count = c->order_count;
  setup->order_keys = c->order_codes;
  setup->order_desc = c->order_desc;
}

void grst_set_services(C_RESULT_SET* r, const T_PAGE_SERVICES* services) { r->services = services; }

void grst_set_setup(C_RESULT_SET* r, const T_PAGE_SETUP* setup, const T_PAGE_SERVICES* services) {
  r->setup = *setup;
  r->services = services;
}

void grst_fill(C_RESULT_SET* r, int32_t* ids, uint32_t* ranks, uint8_t* field_bytes, uint8_t* match_bytes,
               int32_t count) {
  // The old arrays go first, so a caller must not pass in arrays that the set already holds.
  grst_free(r);
  r->ids = ids;
  r->ranks = ranks;
  r->field_bytes = field_bytes;
  r->match_bytes = match_bytes;
  r->count = count > 0 ? count : 0;
}

void grst_free(C_RESULT_SET* r) {
  srch_heap_free(r->ids);
  srch_heap_free(r->ranks);
  srch_heap_free(r->field_bytes);
  srch_heap_free(r->match_bytes);
  r->ids = nullptr;
  r->ranks = nullptr;
  r->field_bytes = nullptr;
  r->match_bytes = nullptr;
  r->count = 0;
}

int grst_build_page(C_RESULT_SET* r, int32_t* ids_out, int32_t* ranks_out, int32_t* field_bytes_out, int32_t* total,
                    int32_t start, int32_t count, int32_t* returned) {
  // The build owns the arrays from here on; the set is empty whatever
  // happens next.
  T_PAGE_ENTRIES e = {r->ids, r->ranks, nullptr, r->field_bytes, r->match_bytes, nullptr, r->count};
  // The pointers now live only in the local entries. A second build without a new grst_fill finds
  // a count of 0 and returns an empty page.
  r->ids = nullptr;
  r->ranks = nullptr;
  r->field_bytes = nullptr;
  r->match_bytes = nullptr;
  r->count = 0;
  *returned = 0;
  *total = e.count;
  int rc = 0;
  void* order = nullptr;
  // Noted before supply_arrays puts zeros in place of missing ranks; afterwards the two cases
  // could not be told apart, and the page would be sorted by zeros.
  const bool had_ranks = e.ranks != nullptr;
  if (start < 0 || count < 0) rc = sy_msg(r->msg, "out of record range: (%d,%d) (C3234)", start, count);
  else if (e.count > 0) rc = supply_arrays(r->msg, &e);
  // An empty set skips the build altogether, so no service is called, even for steps the setup
  // asks for.
  if (rc == 0 && e.count > 0)
    rc = build(r, &e, &order, had_ranks, ids_out, ranks_out, field_bytes_out, total, start, count, returned);
  // A non-null object can only have come from the service table's order_open, so the table itself
  // is known to be present here.
  if (order != nullptr) r->services->order_close(order);
  free_entries(&e);
  if (rc < 0) *returned = 0;
  return rc < 0 ? rc : 0;
}

// A running subtraction, so every position from 0 on has to be computed even for a later page. Ids
// 300, 7 and 21 give 10000 - 44 = 9956, then 9949, then 9944. An id whose low 4 bits are 0 repeats
// the rank before it.
void grst_scale_ranks(const int32_t* ids, uint32_t* scaled, int32_t end) {
  if (end <= 0) return;
  uint32_t v = 10000u - ((uint32_t)ids[0] & 0xFFu);
  scaled[0] = v;
  for (int32_t p = 1; p < end; p++) {
    // The value stops changing once it reaches the floor: 31 less a step of 15 gives 16, and all
    // later positions repeat 16.
    if (v > kScaledFloor) {
      const uint32_t step = (uint32_t)ids[p] & 0xFu;
      v = v > step ? v - step : 0;
    }
    scaled[p] = v;
  }
}

void grst_apply_rank_values(T_PAGE_ENTRIES* e, const void* values, int32_t width, int32_t value_count,
                            int32_t rank_mode) {
  if (width != 2 && width != 4) return;
  const bool whole = (rank_mode & RANK_MODE_WHOLE) != 0;
  for (int32_t k = 0; k < e->count; k++) {
    const int32_t id = e->ids[k];
    uint32_t v = 0;
    if (values != nullptr && id >= 0 && id < value_count)
      v = width == 2 ? ((const uint16_t*)values)[id] : ((const uint32_t*)values)[id];
    // Whole mode replaces the rank. Otherwise the top 4 bits of the old rank survive and the value
    // fills the lower 28, for which a 4-byte value gives up its own low 4 bits: rank 0xA0000005
    // with value 0x12345678 becomes 0xA1234567.
    if (whole) e->ranks[k] = v;
    else if (width == 2) e->ranks[k] = (e->ranks[k] & 0xF0000000u) | (v & 0x0FFFFFFFu);
    else e->ranks[k] = (e->ranks[k] & 0xF0000000u) | (v >> 4);
  }
}

int grst_load_rank_values(C_RESULT_SET* r, T_PAGE_ENTRIES* e) {
  const int32_t field = r->setup.rank_field;
  if (field < 0) return sy_msg(r->msg, "cannot get ranking field no (C6880)");
  C_STORAGE_FILE* table = r->handle != nullptr ? r->handle->table : nullptr;
  C_TABLE_SCHEMA* schema = table != nullptr ? ftbl_schema(table) : nullptr;
  if (schema == nullptr || field >= schema->field_count)
    return sy_msg(r->msg, "cannot get meta data array for field %d (C6882)", field);
  // Other types carry no rank values: the ranks stay, nothing is loaded.
  const uint32_t base = schema->fields[field].type.flags & FT_BASE_MASK;
  const int32_t width = base == FT_INT16 ? 2 : base == FT_INT32 ? 4 : 0;
  if (width == 0) return 0;
  const int session = r->handle->owner_session;
  C_META_ARRAY* a = ftbl_meta_array(session, schema, field);
  if (a == nullptr) return sy_msg(r->msg, "cannot get meta data array for field %d (C6882)", field);
  const T_META_VALUES* v = meta_array_hold(a);
  // When the first hold yields no values, it is dropped, the field's array is loaded, and a second
  // hold fetches them. The values applied below come from a hold, not from the load's own output.
  if (v == nullptr) {
    meta_array_drop(a);
    void* values = nullptr;
    if (ftbl_get_meta_field_array(session, table, field, &values) < 0)
      return sy_msg(r->msg, "cannot load meta data array for field %d (C6881)", field);
    v = meta_array_hold(a);
  }
  if (v == nullptr && e->count > 0) {
    meta_array_drop(a);
    return sy_msg(r->msg, "cannot get meta data array for field %d (C6882)", field);
  }
  // The stored width has to match the one derived from the field type, or the elements would be
  // read at wrong offsets. On a mismatch the ranks stay as they are and the call still succeeds.
  if (v != nullptr && v->width == width)
    grst_apply_rank_values(e, v->values, width, v->count.load(), r->setup.rank_mode);
  // Each hold is matched by one drop, and this one waits until the values have been read.
  meta_array_drop(a);
  return 0;
}

int grst_mark_categories(C_RESULT_SET* r, T_PAGE_ENTRIES* e) {
  const T_PAGE_SETUP& su = r->setup;
  const T_PAGE_SERVICES* sv = r->services;
  if (sv == nullptr || sv->category_keys == nullptr || sv->category_records == nullptr)
    return missing_service(r->msg, "category marking");
  if (su.category_count > SCTX_MAX_CATEGORIES)
    return sy_msg(r->msg, "too many category levels %d (C83563)", su.category_count);
  char* buffer = (char*)srch_heap_alloc(GRST_TAG, __LINE__, GRST_CATEGORY_KEY_BUFFER);
  if (buffer == nullptr) return sy_msg(r->msg, "cannot allocate %d bytes (C83562)", GRST_CATEGORY_KEY_BUFFER);
  memset(e->masks, 0, (size_t)e->count * 2);
  const int32_t n = su.category_count;
  int rc = 0;
  for (int32_t i = 0; i < n && rc >= 0; i++) {
    int32_t key_count = 0;
    char** keys = nullptr;
    // The keys may point into this buffer, so all keys of one level are looked up before the next
    // level clears it.
    memset(buffer, 0, GRST_CATEGORY_KEY_BUFFER);
    rc = sv->category_keys(r->msg, su.category_levels[i], su.category_text, buffer, GRST_CATEGORY_KEY_BUFFER,
                           &key_count, &keys);
    // The first level gets the highest bit: of three levels, level 0 sets 4 and level 2 sets 1, so
    // a record found under both ends with mask 5.
    const uint16_t bit = (uint16_t)(1u << (n - 1 - i));
    for (int32_t k = 0; rc >= 0 && k < key_count; k++) {
      int32_t* ids = nullptr;
      int32_t id_count = 0;
      // A result of 1 only skips this key: the merge below does not start, and the loop goes on
      // with the next key.
      const int got = sv->category_records(r->msg, r->handle, su.category_fields[i], keys[k], &ids, &id_count);
      if (got < 0) {
        rc = got;
        break;
      }
      // Both lists ascending: one merge marks every result record in the
      // key's list.
      for (int32_t a = 0, b = 0; got == 0 && a < e->count && b < id_count;) {
        // Entries 3, 8, 12 against a key list 8, 12, 20 mark 8 and 12. The bit is ORed in, so
        // marks from other keys and levels remain.
        if (e->ids[a] < ids[b]) a++;
        else if (ids[b] < e->ids[a]) b++;
        else e->masks[a++] |= bit, b++;
      }
      srch_heap_free(ids);
    }
  }
  srch_heap_free(buffer);
  return rc < 0 ? rc : 0;
}
