/*
 * Selects record ids by loading each record, encoding the tested field's value as a key and
 * comparing that key with prepared conditions. The filter entry points check their lists, pack the
 * arguments into a CondArgs, let Filter::setup turn the condition texts into keys and then run
 * Filter::walk, which puts each loaded record through passes. setup has to succeed before walk,
 * because walk relies on the schema, record image and conditions it prepares. The Filter is a
 * local of the entry point, so its destructor releases everything on whichever return is taken.
 * Two lookups at the end read a field's type and meta array from the same schema.
 */
#include "src-ts2/ts-tsort-filter.h"

#include <string.h>

#include "src-ts/ts-ftbl3-fval.h"
#include "src-ts/ts-kcond.h"
#include "src-ts/ts-trec1.h"
#include "src-ts/ts-trio.h"
#include "src-ts/ts-wsp.h"
#include "src-ts2/ts2-misc-timer.h"
#include "sys/sy-msg.h"

namespace {

const char kTsortFilterTag[] = "src-ts2/ts-tsort";

// One condition's key texts: encoded number, date and time keys live in the
// key buffers, text keys are the caller's texts.
enum { K_LOWER, K_KEY, K_KEY2, K_UPPER, K_COUNT };

// Each slot has its own buffer because up to four encoded keys must exist side by side when
// kcond_set is called. The buffers sit beside kc and last as long as it does.
struct FilterCond {
  C_KEY_CONDITION kc;
  int field_no;
  uint32_t flags;
  int negate;
  char keybuf[K_COUNT][FVAL_KEY_SIZE];
};

// The argument arrays of one call, condition i at a time.
struct CondArgs {
  // Only field_nos and kinds are required when there are conditions. The other arrays may be null
  // and must be read through text_at and int_at.
  const int* field_nos;
  const int* kinds;
  const char* const* lowers;
  const int* lower_kinds;
  const char* const* keys;
  const char* const* keys2;
  const int* counts1;
  const int* counts2;
  const int* upper_kinds;
  const char* const* uppers;
  const int* negate;
};

const char* text_at(const char* const* texts, int i) {
  return texts != nullptr && texts[i] != nullptr ? texts[i] : "";
}
// The fallback is 0 for counts and negate and KCOND_BOUND_NONE for bound kinds, so leaving out the
// bound arrays means no bounds.
int int_at(const int* v, int i, int otherwise) { return v != nullptr ? v[i] : otherwise; }

// The key of a text the condition uses: a valid value's index key; the
// empty text stays the empty key. An invalid value fails: skipping it or
// putting the type's default in its place would change what is selected.
int encode_text(char* msg, const C_TABLE_SCHEMA* s, FilterCond* c, const char* text, char* keybuf,
                const char** key) {
  int length = (int)strlen(text);
  *key = text;
  // This returns before validation, with the key pointing at the empty text and keybuf untouched.
  if (length == 0) return 0;
  const char* name = schema_field_name(s, c->field_no);
  if (fval_validate(msg, name, c->flags, text, length) != 0) {
    char q[FVAL_QUOTE_SIZE];
    return sy_msg(msg, "value '%s' not valid at field '%s'.", fval_quote(q, text, length), name);
  }
  int key_length = 0;
  // The encoder decides where the key lies, in keybuf or elsewhere. If it yields null, the text
  // itself serves as the key, so a used slot never passes null to kcond_set.
  fval_encode_key(c->flags, text, length, keybuf, key, &key_length);
  if (*key == nullptr) *key = text;
  return 0;
}

int build_condition(char* msg, const C_TABLE_SCHEMA* s, const CondArgs& a, int i, FilterCond* c) {
  c->field_no = a.field_nos[i];
  c->negate = int_at(a.negate, i, 0);
  // The range is checked before the number indexes the schema's fields; the later reads in passes
  // depend on it too.
  if (c->field_no < 0 || c->field_no >= s->field_count)
    return sy_msg(msg, "field number %d out of range.", c->field_no);
  c->flags = s->fields[c->field_no].type.flags;
  int kind = a.kinds[i];
  if (kind < FIND_ALL || kind > FIND_M_TRUNC) return sy_msg(msg, "unknown key condition kind %d.", kind);
  int lower_kind = int_at(a.lower_kinds, i, KCOND_BOUND_NONE);
  int upper_kind = int_at(a.upper_kinds, i, KCOND_BOUND_NONE);
  // The order follows the K_ enum. An unused slot keeps a null key and its text is not validated:
  // FIND_ALL with only a lower bound gives true, false, false, false, so a stray key text cannot
  // fail the call.
  const bool used[K_COUNT] = {lower_kind != KCOND_BOUND_NONE, kind != FIND_ALL, kind == FIND_M_TRUNC,
                              upper_kind != KCOND_BOUND_NONE};
  const char* const texts[K_COUNT] = {text_at(a.lowers, i), text_at(a.keys, i), text_at(a.keys2, i),
                                      text_at(a.uppers, i)};
  const char* key[K_COUNT] = {nullptr, nullptr, nullptr, nullptr};
  for (int k = 0; k < K_COUNT; k++) {
    if (!used[k]) continue;
    int r = encode_text(msg, s, c, texts[k], c->keybuf[k], &key[k]);
    if (r < 0) return r;
  }
  return kcond_set(&c->kc, msg, kind, key[K_LOWER], lower_kind, key[K_KEY], key[K_KEY2], int_at(a.counts1, i, 0),
                   int_at(a.counts2, i, 0), upper_kind, key[K_UPPER]);
}

// Everything one call owns.
struct Filter {
  int session = 0;
  char* msg = nullptr;
  C_STORAGE_FILE* table = nullptr;
  const C_TABLE_SCHEMA* schema = nullptr;
  C_RECORD_IMAGE img = {};
  // Set only once the image is initialised, so the destructor does not free an image that was
  // never set up.
  bool img_ready = false;
  FilterCond* conds = nullptr;
  int cond_count = 0;
  char* text = nullptr;  // a record's key, NUL-terminated for the test
  int text_cap = 0;

  ~Filter() {
    // The conditions go first because they live inside the array freed next. The loop also covers
    // entries that setup never reached when it stopped early, which are still zero-filled.
    for (int i = 0; i < cond_count; i++) kcond_free(&conds[i].kc);
    sfile_mem_free(wsp_heap(), conds);
    sfile_mem_free(wsp_heap(), text);
    if (img_ready) trec_free_record_image(&img);
  }

  int setup(int condition_count, const CondArgs& a) {
    msg = session_message_buffer(session);
    schema = ftbl_schema(table);
    if (schema == nullptr) return sy_msg(msg, "table closed or not opened.");
    if (condition_count < 0) return sy_msg(msg, "condition count %d out of range.", condition_count);
    if (condition_count > 0 && (a.field_nos == nullptr || a.kinds == nullptr))
      return sy_msg(msg, "no field numbers or kinds given.");
    // Zero conditions are allowed: nothing is allocated, and passes then accepts every record that
    // loads.
    if (condition_count > 0) {
      size_t bytes = sizeof(FilterCond) * (size_t)condition_count;
      conds = (FilterCond*)sfile_mem_alloc(wsp_heap(), kTsortFilterTag, __LINE__, bytes);
      if (conds == nullptr) return sy_msg(msg, "cannot allocate %zu bytes.", bytes);
      memset(conds, 0, sizeof(FilterCond) * (size_t)condition_count);
    }
    // Set only after the array exists and is zeroed, so a failed allocation leaves the destructor
    // nothing to loop over.
    cond_count = condition_count;
    if (trec_init_record_image(&img, msg, schema, wsp_heap()) < 0) return -1;
    img_ready = true;
    for (int i = 0; i < cond_count; i++) {
      int r = build_condition(msg, schema, a, i, &conds[i]);
      if (r < 0) return r;
    }
    return 0;
  }

  // The value's key as a NUL-terminated text.
  int key_of(const FilterCond& c, const char* value, int32_t length, const char** out) {
    // The encoded key may lie in this local buffer, and it comes with a length, so it is copied
    // into the Filter's text before returning.
    char keybuf[FVAL_KEY_SIZE];
    const char* key = nullptr;
    int key_length = 0;
    fval_encode_key(c.flags, value, length, keybuf, &key, &key_length);
    if (key == nullptr) key_length = 0;
    // Equality also grows the buffer, because the terminator needs one byte more: a capacity of
    // 256 holds a 255-byte key, while a 256-byte key gets 257 bytes.
    if (key_length >= text_cap) {
      int cap = key_length + 1 > 256 ? key_length + 1 : 256;
      sfile_mem_free(wsp_heap(), text);
      // The old content is not needed, so the buffer is freed rather than copied. Zeroing the
      // capacity keeps it from describing a buffer that is gone if the allocation fails.
      text_cap = 0;
      text = (char*)sfile_mem_alloc(wsp_heap(), kTsortFilterTag, __LINE__, (size_t)cap);
      if (text == nullptr) return sy_msg(msg, "cannot allocate %d bytes.", cap);
      text_cap = cap;
    }
    if (key_length > 0) memcpy(text, key, (size_t)key_length);
    text[key_length] = 0;
    *out = text;
    return 0;
  }

  // 1 when the loaded record passes every condition, 0 when not, or < 0.
  int passes() {
    for (int i = 0; i < cond_count; i++) {
      const char* value = nullptr;
      int32_t length = 0;
      int r = trec_get_field_value(&img, msg, conds[i].field_no, &value, &length);
      if (r < 0) return r;
      const char* key = nullptr;
      // All conditions share one key buffer, so this key is valid only until the next key_of call
      // and must be tested at once.
      if ((r = key_of(conds[i], value, length, &key)) < 0) return r;
      bool match = kcond_match_key(&conds[i].kc, key) == KCOND_MATCH;
      // The record is rejected when match and negate agree: a match under negation, or no match
      // without it. The comparison with 0 lets any non-zero flag count as negated.
      if (match == (conds[i].negate != 0)) return 0;
    }
    return 1;
  }

  // Walks ids until capacity are written: 0, 1 when the time-out cut the
  // walk short, or < 0.
  int walk(time_t started, const int32_t* ids, int count, int32_t* target, int capacity, int* written,
           int* consumed) {
    T_SEARCH_TIMER timer;
    srch_timer_start(&timer, started);
    int n = 0, i = 0, cut = 0;
    // Both limits leave i at the first id not examined. With ids 5, 6, 7, 8, capacity 2 and
    // records 5 and 7 kept, the loop ends at n 2 and i 3.
    for (; i < count && n < capacity; i++) {
      if (srch_timer_step(&timer)) {
        srch_timer_log_cut(&timer, "record filter", i, count);
        cut = 1;
        // Leaving before i advances keeps the current id out of the consumed count, so a resumed
        // walk starts with it.
        break;
      }
      int r = trio_load_record(session, table, &img, ids[i]);
      if (r == 0) r = passes();
      if (r < 0) return r;
      // n never exceeds i, so this write cannot overwrite an id still to be read, even if target
      // and ids are the same array.
      if (r == 1) target[n++] = ids[i];
    }
    *written = n;
    if (consumed != nullptr) *consumed = i;
    return cut;
  }
};

// Null lists are accepted when count is 0, since the walk then touches neither.
int check_lists(int session, const int32_t* ids, int count, const int32_t* target, int* written) {
  char* msg = session_message_buffer(session);
  if (written == nullptr) return sy_msg(msg, "no place for the count.");
  if (count < 0) return sy_msg(msg, "record count %d out of range.", count);
  if (count > 0 && (ids == nullptr || target == nullptr)) return sy_msg(msg, "no record ids given.");
  return 0;
}

}  // namespace

int tsort_filter_record_by_field_value(int session, C_STORAGE_FILE* table, const int32_t* ids, int count,
                                       int32_t* target, int capacity, int* written, int* consumed,
                                       int condition_count, const int* field_nos, const int* kinds,
                                       const char* const* lowers, const int* lower_kinds, const char* const* keys,
                                       const char* const* keys2, const int* counts1, const int* counts2,
                                       const int* upper_kinds, const char* const* uppers, const int* negate) {
  int r = check_lists(session, ids, count, target, written);
  if (r < 0) return r;
  if (consumed == nullptr) return sy_msg(session_message_buffer(session), "no place for the count.");
  Filter f;
  f.session = session;
  f.table = table;
  // The values must follow the member order of CondArgs. Neighbouring members share types, so two
  // swapped arguments would still compile.
  CondArgs a = {field_nos, kinds, lowers, lower_kinds, keys, keys2, counts1, counts2, upper_kinds, uppers, negate};
  if ((r = f.setup(condition_count, a)) < 0) return r;
  int w = 0, c = 0;
  // A negative capacity becomes 0, which examines nothing and reports 0 consumed. The local counts
  // keep a failed walk from changing the caller's.
  if ((r = f.walk(0, ids, count, target, capacity < 0 ? 0 : capacity, &w, &c)) < 0) return r;
  *written = w;
  *consumed = c;
  return 0;
}

int tsort_filter_record_by_key_condition_since(int session, C_STORAGE_FILE* table, time_t started,
                                               const int32_t* ids, int count, int32_t* target, int* written,
                                               int field_no, int kind, const char* lower, int lower_kind,
                                               const char* key, const char* key2, int count1, int count2,
                                               int upper_kind, const char* upper) {
  int r = check_lists(session, ids, count, target, written);
  if (r < 0) return r;
  Filter f;
  f.session = session;
  f.table = table;
  // Each parameter's address serves as an array of one element, which holds because setup is told
  // there is exactly one condition.
  CondArgs a = {&field_no, &kind, &lower, &lower_kind, &key, &key2, &count1, &count2, &upper_kind, &upper, nullptr};
  if ((r = f.setup(1, a)) < 0) return r;
  int w = 0;
  // With capacity equal to count the target cannot fill before the source ends, so a result of 1
  // can only mean the time-out.
  r = f.walk(started, ids, count, target, count, &w, nullptr);
  if (r >= 0) *written = w;
  return r;
}

int tsort_filter_record_by_key_condition(int session, C_STORAGE_FILE* table, const int32_t* ids, int count,
                                         int32_t* target, int* written, int field_no, int kind, const char* lower,
                                         int lower_kind, const char* key, const char* key2, int count1, int count2,
                                         int upper_kind, const char* upper) {
  return tsort_filter_record_by_key_condition_since(session, table, 0, ids, count, target, written, field_no, kind,
                                                    lower, lower_kind, key, key2, count1, count2, upper_kind, upper);
}

int tsort_field_type(int session, C_STORAGE_FILE* table, int field_no, T_FIELD_TYPE* type) {
  char* msg = session_message_buffer(session);
  const C_TABLE_SCHEMA* s = ftbl_schema(table);
  if (s == nullptr) return sy_msg(msg, "table closed or not opened.");
  if (field_no < 0 || field_no >= s->field_count) return sy_msg(msg, "field number %d out of range.", field_no);
  return schema_get_field_type(s, field_no, type);
}

C_META_ARRAY* tsort_field_meta_array(C_STORAGE_FILE* table, int field_no) {
  C_TABLE_SCHEMA* s = ftbl_schema(table);
  // Failure here is a plain null without a message, as the function has no session to report to.
  if (s == nullptr || field_no < 0 || field_no >= s->field_count || s->meta_arrays == nullptr) return nullptr;
  C_META_ARRAY* a = s->meta_arrays[field_no];
  // The acquire load makes everything written before a releasing store of current visible to the
  // caller that sees the pointer.
  return a != nullptr && a->current.load(std::memory_order_acquire) != nullptr ? a : nullptr;
}
