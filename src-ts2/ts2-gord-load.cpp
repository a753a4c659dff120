// Key checks and key values of the result ordering: META arrays held for
// the comparator, or values loaded once per entry from the META stores or
// the stored records; see ts2-gord-order.h.
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include "src-ts/ts-aclb.h"
#include "src-ts/ts-ftbl3-fval.h"
#include "src-ts/ts-trec1.h"
#include "src-ts/ts-trio.h"
#include "src-ts/ts-wsp-env.h"
#include "src-ts2/ts2-ftbl-clause.h"
#include "src-ts2/ts2-ftbl-context.h"
#include "src-ts2/ts2-gord-order.h"
#include "sys/sy-msg.h"

namespace {

// Bytes of a field's value as the ordering keeps it: the META store's
// width for numbers, dates and times, 0 for texts.
int32_t value_width(uint32_t flags) { return fval_fixed_width(flags); }

// A META field whose values are fixed-width numbers, dates or times.
bool meta_capable(uint32_t flags) { return (flags & FT_META) != 0 && value_width(flags) > 0; }

// The session's text into the object's buffer when they differ.
int pass_session_message(C_RESULT_ORDER* o, int r) {
  const char* m = session_message_buffer(o->session);
  // The test for the same buffer avoids formatting a text onto itself, and "%s" keeps percent
  // signs in the message from being read as formats. r is handed back so that callers can return
  // it directly.
  if (m != nullptr && m != o->msg) sy_msg(o->msg, "%s", m);
  return r;
}

// Every 32 entries (the first included): 1 once the search is over time.
bool load_timed_out(C_RESULT_ORDER* o, int32_t i) {
  // Without a handle there is no search context to ask, so no time limit applies.
  if (i % 32 != 0 || o->handle == nullptr) return false;
  C_SEARCH_CONTEXT* c = ts2ftbl_context(o->handle);
  if (c == nullptr || !ts2ftbl_search_timed_out(c)) return false;
  o->timed_out = 1;
  return true;
}

void* alloc_values(C_RESULT_ORDER* o, int32_t width, const char* site) {
  // Width 0 means texts, which need one pointer per entry: 1000 entries take 4000 bytes at width
  // 4, and 8000 as texts with 8-byte pointers. The memory belongs to o->memory and is not freed
  // singly.
  const int64_t bytes = (int64_t)o->count * (width > 0 ? width : (int32_t)sizeof(char*));
  void* p = smem_alloc(&o->memory, bytes);
  if (p == nullptr) sy_msg(o->msg, "cannot allocate %lld bytes (%s)", (long long)bytes, site);
  return p;
}

// Stores the low width bytes, so 0x1234 at width 1 becomes 0x34. The comparator reads the slot
// back with the same width; width 0 stores nothing.
void put_value(void* values, int32_t width, int32_t i, uint64_t v) {
  switch (width) {
    case 1: ((uint8_t*)values)[i] = (uint8_t)v; break;
    case 2: ((uint16_t*)values)[i] = (uint16_t)v; break;
    case 4: ((uint32_t*)values)[i] = (uint32_t)v; break;
    case 8: ((uint64_t*)values)[i] = v; break;
  }
}

}  // namespace

// Goes through all ORDER_MAX_KEYS slots, not just key_count, so holds are dropped whatever the
// present number of keys. The loaded and random pointers are merely cleared, as their memory
// belongs to o->memory.
void order_release_values(C_RESULT_ORDER* o) {
  for (int k = 0; k < ORDER_MAX_KEYS; k++) {
    if (o->meta_arrays[k] != nullptr) meta_array_drop(o->meta_arrays[k]);
    o->meta_arrays[k] = nullptr;
    o->meta_values[k] = nullptr;
    o->loaded[k].width = 0;
    o->loaded[k].values = nullptr;
  }
  if (o->rank_array != nullptr) meta_array_drop(o->rank_array);
  o->rank_array = nullptr;
  o->rank_values = nullptr;
  o->random = nullptr;
}

// Tells which source of values the keys allow: *all_meta when no field key needs the stored
// records, *all_present when the held arrays can serve all field keys as well. Random values must
// be made before this call, or a $RANDOM key fails when there are entries.
int order_check_keys(C_RESULT_ORDER* o, int32_t* all_meta, int32_t* all_present) {
  *all_meta = 0;
  *all_present = 0;
  const int32_t n = o->count;
  bool present = true;
  for (int k = 0; k < o->key_count; k++) {
    const int32_t key = o->keys[k];
    switch (key) {
      // These two need no preparation: ids are at hand, and the comparator treats absent ranks as
      // equal.
      case ORDER_ROWID:
      case ORDER_RELEVANCE: continue;
      case ORDER_MATCHFIELD:
        // An empty result passes without the array, since nothing will be compared.
        if (n > 0 && o->match_bytes == nullptr) return sy_msg(o->msg, "cannot apply $MATCHFIELD ordering (C481757)");
        continue;
      case ORDER_CATEGORYFIELD:
        if (n > 0 && o->masks == nullptr) return sy_msg(o->msg, "cannot apply $CATEGORYFIELD ordering (C483757)");
        continue;
      case ORDER_RANKVALUE:
        if (n > 0 && o->rank_values == nullptr) return sy_msg(o->msg, "cannot apply $RANKVALUE ordering (C481758)");
        continue;
      case ORDER_RANDOM:
        if (n > 0 && o->random == nullptr) return sy_msg(o->msg, "cannot apply $RANDOM ordering (C481728)");
        continue;
    }
    if (key < 0) return sy_msg(o->msg, "unknown field type %d (C37156)", key);
    // The rest of the keys need not be looked at: one key without META
    // values makes the ordering read the records anyway.
    if (!meta_capable(o->fields[key].type.flags)) return 0;
    // An array already held from an earlier check is kept, so it is not held twice for the one
    // drop in order_release_values.
    if (o->meta_arrays[k] == nullptr) {
      C_META_ARRAY* a = ftbl_meta_array(o->session, ftbl_schema(o->table), key);
      if (a != nullptr) {
        o->meta_arrays[k] = a;
        o->meta_values[k] = meta_array_hold(a);
      }
    }
    const T_META_VALUES* v = o->meta_values[k];
    // A missing array or one of another width clears only present, so *all_meta can still become 1
    // and the values can be loaded per entry.
    if (v == nullptr || v->width != value_width(o->fields[key].type.flags)) present = false;
  }
  *all_meta = 1;
  *all_present = present ? 1 : 0;
  return 0;
}

// Draws one number per entry up front, so that the same pair compares the same way throughout a
// sort. count must cover all entries, because the comparator indexes these values by entry
// position.
int order_make_random_values(C_RESULT_ORDER* o, int32_t count) {
  bool wanted = false;
  for (int k = 0; k < o->key_count; k++) wanted = wanted || o->keys[k] == ORDER_RANDOM;
  if (!wanted || count <= 0) return 0;
  o->random = (uint32_t*)smem_alloc(&o->memory, (int64_t)count * 4);
  if (o->random == nullptr) return sy_msg(o->msg, "cannot allocate %lld bytes (C84815)", (long long)count * 4);
  unsigned seed = (unsigned)time(nullptr);
  // One draw need not fill 32 bits, so the first is shifted into the upper half and the second is
  // mixed in.
  for (int32_t i = 0; i < count; i++) o->random[i] = (uint32_t)rand_r(&seed) << 16 ^ (uint32_t)rand_r(&seed);
  return 0;
}

// Allocates a value array for each field key, then reads the META stores entry by entry. Special
// keys are negative and skipped, as the comparator has their data elsewhere.
int order_load_meta_values(C_RESULT_ORDER* o) {
  static const char* const sites[] = {"C816543", "C816544", "C816545", "C816546"};
  for (int k = 0; k < o->key_count; k++) {
    const int32_t key = o->keys[k];
    if (key < 0) continue;
    const uint32_t flags = o->fields[key].type.flags;
    const int32_t width = value_width(flags);
    const int site = width == 1 ? 0 : width == 2 ? 1 : width == 4 ? 2 : width == 8 ? 3 : -1;
    // Texts have width 0 and end up here, so this loader suits only keys for which
    // order_check_keys set *all_meta.
    if (site < 0) return sy_msg(o->msg, "unknown meta field type %08X (C182614)", (unsigned)flags);
    o->loaded[k].width = width;
    o->loaded[k].values = alloc_values(o, width, sites[site]);
    if (o->loaded[k].values == nullptr) return -1;
  }
  for (int32_t i = 0; i < o->count; i++) {
    if (load_timed_out(o, i)) return sy_msg(o->msg, "retrieval timed out (C814915)");
    for (int k = 0; k < o->key_count; k++) {
      const int32_t key = o->keys[k];
      if (key < 0) continue;
      uint8_t buffer[8] = {0};
      int32_t bytes = 0, width = 0;
      const int r = trio_read_meta_values(o->session, o->table, key, o->ids[i], buffer, 8, &bytes, &width);
      if (r < 0) return pass_session_message(o, r);
      uint64_t v = 0;
      // v stays 0 when the read gives no value, so such entries order as 0. The bytes go to the
      // start of v: on a little-endian machine 34 12 becomes 0x1234.
      if (r == 0 && bytes > 0) memcpy(&v, buffer, (size_t)(bytes < 8 ? bytes : 8));
      put_value(o->loaded[k].values, o->loaded[k].width, i, v);
    }
  }
  // Set only once all entries are filled, because the comparator then trusts the arrays at any
  // position.
  o->values_loaded = 1;
  return 0;
}

// Returns 0 when the record is in img, a positive value when callers are to treat it as gone, and
// a negative one on failure.
int order_load_record(C_RESULT_ORDER* o, C_RECORD_IMAGE* img, int32_t id) {
  const int r = trio_load_record(o->session, o->table, img, id);
  if (r >= 0) return r;
  // The load failed: a record wiped out (or never there) is gone, anything
  // else fails the operation with the load's message.
  T_RECORD_ADDR addr;
  int state = ACLB_LIVE;
  // Only a successful state lookup can turn the failure into "gone". A live or trashed record
  // should have loaded, so its error stands.
  if (aclb_get_state(o->table, o->session, id, &addr, &state) == 0 && state != ACLB_LIVE && state != ACLB_TRASHED)
    return 1;
  return pass_session_message(o, r);
}

int order_load_stored_values(C_RESULT_ORDER* o) {
  for (int k = 0; k < o->key_count; k++) {
    const int32_t key = o->keys[k];
    if (key < 0) continue;
    const int32_t width = value_width(o->fields[key].type.flags);
    // Unlike the META loader, this one accepts width 0, which takes the last code and gets an
    // array of text pointers.
    const char* site = width == 1 ? "C814544" : width == 2 ? "C814545" : width == 4 ? "C814546"
                       : width == 8 ? "C814547" : "C814548";
    o->loaded[k].width = width;
    o->loaded[k].values = alloc_values(o, width, site);
    if (o->loaded[k].values == nullptr) return -1;
  }
  // One image serves all entries in turn, which is why texts are copied out of it below.
  C_RECORD_IMAGE img;
  if (trec_init_record_image(&img, o->msg, ftbl_schema(o->table), wsp_heap()) < 0) return -1;
  int r = 0;
  for (int32_t i = 0; i < o->count && r >= 0; i++) {
    if (load_timed_out(o, i)) {
      r = sy_msg(o->msg, "retrieval timed out (C814915)");
      break;
    }
    if ((r = order_load_record(o, &img, o->ids[i])) < 0) break;
    // A record gone since the search read it orders by empty values.
    const bool gone = r != 0;
    // Being gone is not an error; a positive r must not leak into the return value.
    r = 0;
    for (int k = 0; k < o->key_count && r >= 0; k++) {
      const int32_t key = o->keys[k];
      if (key < 0) continue;
      const char* v = "";
      int32_t n = 0;
      if (!gone && (r = trec_get_field_value(&img, o->msg, key, &v, &n)) < 0) break;
      const uint32_t flags = o->fields[key].type.flags;
      T_ORDER_VALUES& l = o->loaded[k];
      if (l.width > 0) {
        // An empty value, or that of a gone record, becomes 0 in a fixed-width key.
        put_value(l.values, l.width, i, n > 0 ? fval_value_of(fval_kind(flags), v, n) : 0);
        continue;
      }
      // Texts compare up to their first NUL, as stored values do.
      const void* nul = n > 0 ? memchr(v, 0, (size_t)n) : nullptr;
      // A five-byte value "ab", NUL, "cd" is cut to length 2.
      if (nul != nullptr) n = (int32_t)((const char*)nul - v);
      // The extra byte holds the terminator that the comparator's strcmp needs. An empty text gets
      // its own one-byte copy, so no entry is left with an unset pointer.
      char* copy = (char*)smem_alloc(&o->memory, (int64_t)n + 1);
      if (copy == nullptr) {
        r = sy_msg(o->msg, "cannot allocate %lld bytes (C714541)", (long long)n + 1);
        break;
      }
      if (n > 0) memcpy(copy, v, (size_t)n);
      copy[n] = 0;
      ((const char**)l.values)[i] = copy;
    }
  }
  // Reached on success, on timeout and on errors inside the loop, which is why those paths break
  // instead of returning.
  trec_free_record_image(&img);
  if (r < 0) return r;
  o->values_loaded = 1;
  return 0;
}
