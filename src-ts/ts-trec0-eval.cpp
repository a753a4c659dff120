// Value evaluation of record fields through the reference conversion and
// the filter server (ts-trec0-eval.h).
#include "src-ts/ts-trec0-eval.h"

#include "src-ts/ts-ftbl0-types.h"
#include "src-ts/ts-intern.h"
#include "src-ts/ts-opref-kind.h"
#include "src-ts/ts-trec0.h"
#include "sys/sy-msg.h"

namespace {

// Turns a field's given value into the text it reads as, by passing it to one of two process-wide
// converters held in g_converters. trec_eval_field picks the converter by reference kind and
// records the memory it returned, with its kind, in the image's slot for that field;
// trec_free_eval_state reads that kind to choose the matching release. The built-in converters
// accept plain fields unchanged and refuse the rest. Since a release goes to whatever is installed
// at that moment, converters must not be swapped while a state is held.
int builtin_reference(char* msg, int format, int ref_kind, int, const char*, const char* const*, const int32_t*, int,
                      const char*, const char* value, int32_t length, void** state, const char** out,
                      int32_t* out_length) {
  *state = nullptr;
  if (!opref_value_is_plain(format, ref_kind))
    return sy_msg(msg, "reference conversion not installed (%d, %d).", format, ref_kind);
  *out = value;
  *out_length = length;
  return 0;
}

void builtin_free_reference(void*) {}

int builtin_remote(char* msg, const char*, const char*, const char*, const char* const*, const int32_t*, int,
                   const char*, int32_t, char**, int32_t*) {
  return sy_msg(msg, "filter server not installed.");
}

void builtin_free_remote(char*) {}

const T_TREC_VALUE_CONVERTERS kBuiltin = {builtin_reference, builtin_free_reference, builtin_remote,
                                          builtin_free_remote};
T_TREC_VALUE_CONVERTERS g_converters = kBuiltin;

const int kRemote = 2;

int remote_text(C_RECORD_IMAGE* img, char* msg, int f, const char* const* values, const int32_t* lengths,
                const char* value, int32_t length, const char** out, int32_t* out_length) {
  const C_TABLE_SCHEMA* s = img->schema;
  const T_FIELD_INFO& fi = s->fields[f];
  const char* sources[MAX_N_FIELD];
  int32_t source_lengths[MAX_N_FIELD];
  int count = 0;
  const T_ARG_FIELDS* args = s->arg_fields != nullptr ? &s->arg_fields[f] : nullptr;
  // Argument fields are sent in argument order; numbers out of range are skipped, so count may end
  // below args->count.
  for (int i = 0; args != nullptr && i < args->count && count < MAX_N_FIELD; i++) {
    int a = args->fields[i];
    if (a < 0 || a >= s->field_count) continue;
    // An argument that reads through another field sends that field's value: with 5 fields,
    // argument 3 with ref_field 1 sends values[1], while a ref_field of 5 or more falls back to
    // values[3].
    int m = s->fields[a].ref_field < s->field_count ? s->fields[a].ref_field : a;
    sources[count] = values[m] != nullptr ? values[m] : "";
    source_lengths[count++] = values[m] != nullptr ? lengths[m] : 0;
  }
  char* text = nullptr;
  int32_t n = 0;
  // The mask drops bit 7, the derived mark, before the format's name is looked up: 0x83 and 0x03
  // give the same name.
  int r = g_converters.remote_text(msg, s->table_name, fi.name, bop_format_name(fi.value_format & 0x3F), sources,
                                   source_lengths, count, value, length, &text, &n);
  if (r < 0) return r;
  // Recorded as remote so that trec_free_eval_state hands it to free_remote; *out points into it
  // and lives no longer.
  img->eval[f].memory = text;
  img->eval[f].kind = TREC_EVAL_REMOTE;
  *out = text != nullptr ? text : "";
  *out_length = text != nullptr ? n : 0;
  return 0;
}

}  // namespace

void trec_set_value_converters(const T_TREC_VALUE_CONVERTERS* converters) {
  g_converters = converters != nullptr ? *converters : kBuiltin;
}

void trec_set_reference_converter(T_TREC_REFERENCE_TO_TEXT convert, T_TREC_FREE_REFERENCE release) {
  // Each null falls back on its own, yet free_reference receives the state that reference_to_text
  // returned, so both arguments should come from one adapter.
  g_converters.reference_to_text = convert != nullptr ? convert : kBuiltin.reference_to_text;
  g_converters.free_reference = release != nullptr ? release : kBuiltin.free_reference;
}

void trec_set_remote_converter(T_TREC_REMOTE_TEXT text, T_TREC_FREE_REMOTE release) {
  g_converters.remote_text = text != nullptr ? text : kBuiltin.remote_text;
  g_converters.free_remote = release != nullptr ? release : kBuiltin.free_remote;
}

namespace {

// Bit 7 of a field's value format or reference kind marks it derived.
constexpr uint8_t kDerivedBit = 0x80;

bool derived(const T_FIELD_INFO& fi) { return ((fi.value_format | fi.ref_kind) & kDerivedBit) != 0; }

}  // namespace

int trec_is_derived(const C_RECORD_IMAGE* img, int field_no) { return derived(img->schema->fields[field_no]); }

int trec_field_stores_text(const C_TABLE_SCHEMA* schema, int field_no) {
  const T_FIELD_INFO& fi = schema->fields[field_no];
  if (fi.ref_field != field_no || (fi.type.flags & FT_COMPRESS)) return 0;
  return derived(fi) || opref_value_is_plain(fi.value_format, fi.ref_kind);
}

int trec_eval_field(C_RECORD_IMAGE* img, char* msg, int field_no, const char* const* values, const int32_t* lengths,
                    const char* value, int32_t length, const char** out, int32_t* out_length) {
  // The old state goes first because its slot is about to be overwritten; value must therefore not
  // point into text made by this field's last evaluation.
  trec_free_eval_state(img, field_no);
  const C_TABLE_SCHEMA* s = img->schema;
  const T_FIELD_INFO& fi = s->fields[field_no];
  if ((fi.type.flags & FT_BASE_MASK) == FT_IMAGE) {
    *out = value;
    *out_length = length;
    return 0;
  }
  int r;
  // Only the low four bits select the converter: 0x82 is a derived field that goes to the filter
  // server.
  if ((fi.ref_kind & 0x0F) == kRemote) {
    r = remote_text(img, msg, field_no, values, lengths, value, length, out, out_length);
  } else {
    int src = fi.value_source;
    const char* source = src >= 0 && src < s->field_count ? values[src] : nullptr;
    void* state = nullptr;
    r = g_converters.reference_to_text(msg, fi.value_format, fi.ref_kind, fi.path_rule, fi.path_text, values, lengths,
                                       s->declared_count, source, value, length, &state, out, out_length);
    // Stored even when the conversion failed, so a state returned beside an error is still
    // released later.
    img->eval[field_no].memory = state;
    img->eval[field_no].kind = state != nullptr ? TREC_EVAL_REFERENCE : TREC_EVAL_NONE;
  }
  if (r < 0) {
    *out = " ";
    *out_length = 1;
  }
  return r;
}

void trec_free_eval_state(C_RECORD_IMAGE* img, int field_no) {
  T_EVAL_STATE& e = img->eval[field_no];
  if (e.memory != nullptr) {
    if (e.kind == TREC_EVAL_REMOTE)
      g_converters.free_remote((char*)e.memory);
    else
      g_converters.free_reference(e.memory);
  }
  // Cleared so that a second call finds nothing to release.
  e.memory = nullptr;
  e.kind = TREC_EVAL_NONE;
}
