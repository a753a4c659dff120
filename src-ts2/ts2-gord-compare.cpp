// The comparator of the result ordering; see ts2-gord-order.h.
#include <string.h>

#include "src-ts/ts-ftbl3-fval.h"
#include "src-ts/ts-trec1.h"
#include "src-ts/ts-trio.h"
#include "src-ts/ts-wsp-env.h"
#include "src-ts2/ts2-ftbl-clause.h"
#include "src-ts2/ts2-gord-order.h"
#include "sys/sy-msg.h"

// The comparisons return -1, 0 or 1 instead of a difference, which could overflow for distant
// values.
int order_cmp_int32(int32_t a, int32_t b) { return a < b ? -1 : a > b; }
int order_cmp_uint32(uint32_t a, uint32_t b) { return a < b ? -1 : a > b; }
int order_cmp_uint8(uint8_t a, uint8_t b) { return a < b ? -1 : a > b; }
int order_cmp_uint16(uint16_t a, uint16_t b) { return a < b ? -1 : a > b; }
int order_cmp_uint64(uint32_t low_a, uint32_t high_a, uint32_t low_b, uint32_t high_b) {
  // The high halves decide unless they are equal; only then do the low halves count.
  if (high_a != high_b) return high_a < high_b ? -1 : 1;
  return order_cmp_uint32(low_a, low_b);
}

namespace {

int cmp_u64(uint64_t a, uint64_t b) {
  return order_cmp_uint64((uint32_t)a, (uint32_t)(a >> 32), (uint32_t)b, (uint32_t)(b >> 32));
}

// Unsigned value of width bytes at index i; 0 past the values.
uint64_t value_at(const void* values, int32_t width, int32_t i) {
  switch (width) {
    case 1: return ((const uint8_t*)values)[i];
    case 2: return ((const uint16_t*)values)[i];
    case 4: return ((const uint32_t*)values)[i];
    case 8: return ((const uint64_t*)values)[i];
  }
  return 0;
}

uint64_t meta_value(const T_META_VALUES* v, int32_t id) {
  // An id outside the array reads as 0 instead of failing. The acquire load makes values that were
  // stored before a release of the count visible to this reader.
  if (v == nullptr || id < 0 || id >= v->count.load(std::memory_order_acquire)) return 0;
  return value_at(v->values, v->width, id);
}

// A record in one of the comparator's two images: side 0 for a, 1 for b.
int image_value(C_RESULT_ORDER* o, int side, int32_t id, int32_t field, const char** v, int32_t* n) {
  *v = "";
  *n = 0;
  // The images are made at the first comparison that has to read a record. If the second one
  // fails, the first is freed and images_ready stays 0, so no half-made pair is left.
  if (!o->images_ready) {
    const C_TABLE_SCHEMA* s = ftbl_schema(o->table);
    if (trec_init_record_image(&o->images[0], o->msg, s, wsp_heap()) < 0) return -1;
    if (trec_init_record_image(&o->images[1], o->msg, s, wsp_heap()) < 0) {
      trec_free_record_image(&o->images[0]);
      return -1;
    }
    o->images_ready = 1;
    o->image_ids[0] = o->image_ids[1] = -1;
  }
  C_RECORD_IMAGE* img = &o->images[side];
  // Each side remembers its last record, so comparing one entry with many others does not reload
  // it. The id is set to -1 before loading so that a failed or missing load is not taken for a
  // cached record.
  if (o->image_ids[side] != id) {
    o->image_ids[side] = -1;
    const int r = order_load_record(o, img, id);
    if (r < 0) return r;
    // A record gone since the search read it orders by empty values.
    if (r != 0) return 0;
    o->image_ids[side] = id;
  }
  return trec_get_field_value(img, o->msg, field, v, n);
}

// a and b are entry positions, not record ids: ids, ranks and the other parallel arrays are
// indexed by them directly. The return value is the status and *out the order, before any
// descending flag.
int compare_key(C_RESULT_ORDER* o, int k, int32_t a, int32_t b, int* out) {
  const int32_t key = o->keys[k];
  switch (key) {
    case ORDER_ROWID: *out = order_cmp_int32(o->ids[a], o->ids[b]); return 0;
    // Without ranks all entries tie on this key, and the next key decides.
    case ORDER_RELEVANCE: *out = o->ranks != nullptr ? order_cmp_uint32(o->ranks[a], o->ranks[b]) : 0; return 0;
    case ORDER_MATCHFIELD:
      *out = o->match_bytes != nullptr ? order_cmp_uint8(o->match_bytes[a], o->match_bytes[b]) : 0;
      return 0;
    case ORDER_CATEGORYFIELD:
      // The larger mask (more, and higher, category levels) first.
      *out = o->masks != nullptr ? -order_cmp_uint16(o->masks[a], o->masks[b]) : 0;
      return 0;
    case ORDER_RANDOM: *out = o->random != nullptr ? order_cmp_uint32(o->random[a], o->random[b]) : 0; return 0;
    case ORDER_RANKVALUE: {
      if (o->rank_values == nullptr) {
        if (o->rank_field < 0) return sy_msg(o->msg, "rankvalue not loaded (C8534)");
        return sy_msg(o->msg, "rankvalue not loaded (C8533)");
      }
      const T_META_VALUES* v = o->rank_values;
      uint64_t x = meta_value(v, o->ids[a]), y = meta_value(v, o->ids[b]);
      // Only 4-byte values compare in full; other widths keep their low 16 bits, so 0x12345 in an
      // 8-byte store compares as 0x2345.
      if (v->width != 4) x &= 0xFFFF, y &= 0xFFFF;
      *out = cmp_u64(x, y);
      return 0;
    }
  }
  // A negative key that matched no case above is unknown; from here on key is an index into
  // fields.
  if (key < 0) return sy_msg(o->msg, "unknown field type %d (C37156)", key);
  // META arrays are indexed by record id, whereas the loaded values further down are indexed by
  // entry position.
  if (o->all_present) {
    const T_META_VALUES* v = o->meta_values[k];
    if (v == nullptr || v->width <= 0)
      return sy_msg(o->msg, "abnormal non-meta field type %d (C37356)", (int)o->fields[key].type.flags);
    *out = cmp_u64(meta_value(v, o->ids[a]), meta_value(v, o->ids[b]));
    return 0;
  }
  if (o->values_loaded) {
    const T_ORDER_VALUES& l = o->loaded[k];
    // Width 0 marks texts, kept as one pointer per entry to a NUL-terminated copy.
    if (l.width > 0) {
      *out = cmp_u64(value_at(l.values, l.width, a), value_at(l.values, l.width, b));
    } else {
      const char* x = ((const char* const*)l.values)[a];
      const char* y = ((const char* const*)l.values)[b];
      const int c = strcmp(x, y);
      *out = c < 0 ? -1 : c > 0;
    }
    return 0;
  }
  // Nothing was prepared, so both records are read during the comparison. Separate images keep a's
  // value in place while b's record loads.
  const char *x = nullptr, *y = nullptr;
  int32_t nx = 0, ny = 0;
  int r = image_value(o, 0, o->ids[a], key, &x, &nx);
  if (r == 0) r = image_value(o, 1, o->ids[b], key, &y, &ny);
  if (r < 0) return r;
  const int c = fval_compare(o->fields[key].type.flags, x, nx, y, ny);
  *out = c < 0 ? -1 : c > 0;
  return 0;
}

}  // namespace

// The first key that differs decides. With desc set, a result of -1 becomes 1.
int order_compare_items(C_RESULT_ORDER* o, int32_t a, int32_t b, int* result, int no_tie_break) {
  *result = 0;
  o->comparisons++;
  if (a == b) return 0;
  for (int k = 0; k < o->key_count; k++) {
    int c = 0;
    const int r = compare_key(o, k, a, b, &c);
    if (r < 0) return r;
    if (c != 0) {
      *result = o->desc[k] ? -c : c;
      return 0;
    }
  }
  // The tie-break is by ascending id whatever the desc flags say, so distinct records get a
  // definite order. With no_tie_break, entries whose keys are all equal give 0.
  if (!no_tie_break) *result = order_cmp_int32(o->ids[a], o->ids[b]);
  return 0;
}

// Here a and b are places in perm: with perm {2,0,1}, places 0 and 1 compare items 2 and 0.
int order_compare_entries(C_RESULT_ORDER* o, int32_t a, int32_t b, int* result, int no_tie_break) {
  return order_compare_items(o, o->perm[a], o->perm[b], result, no_tie_break);
}
