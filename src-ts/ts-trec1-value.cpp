// Values of a decoded or encoded record, made on first access.
#include "src-ts/ts-mod-zip.h"
#include "src-ts/ts-trec1-int.h"
#include "sys/sy-msg.h"

namespace {

// Expands a compressed value into the field's decompression buffer.
int expand(C_RECORD_IMAGE* img, char* msg, int f) {
  int plain = 0, prefix = 0;
  if (mod_zip_stored_length(img->zipped[f], img->zipped_length[f], &plain, &prefix) < 0)
    return sy_msg(msg, "unzip error (%d).", -3);
  // The sum is made in 64 bits, so a plain length of INT32_MAX asks for 2147483648 bytes and is
  // refused by trec_grow_unzip instead of wrapping.
  if (trec_grow_unzip(img, msg, f, (int64_t)plain + 1) < 0) return -1;
  if (img->zip == nullptr) return sy_msg(msg, "zip module not installed.");
  int32_t got = 0;
  if (mod_zip_uncompress(msg, img->zip, img->zipped[f], img->zipped_length[f], (uint8_t*)img->unzip[f], plain,
                         &got) < 0)
    return -1;
  // Set only after a successful expansion, so a failed one leaves the value null and the next
  // access tries again.
  img->values[f] = img->unzip[f];
  img->lengths[f] = got;
  return 0;
}

// The value of a field evaluated on access, with the other fields as they
// stand (values made, else their stored bytes).
int evaluate(C_RECORD_IMAGE* img, char* msg, int f) {
  int n = img->schema->field_count;
  const char* values[MAX_N_FIELD];
  int32_t lengths[MAX_N_FIELD];
  for (int g = 0; g < n; g++) {
    bool made = img->values[g] != nullptr;
    // Nothing is expanded or evaluated for the other fields here: a compressed field not yet read
    // has neither pointer and is passed as "" with length 0.
    values[g] = made ? img->values[g] : img->stored_values[g] != nullptr ? img->stored_values[g] : "";
    lengths[g] = made ? img->lengths[g] : img->stored_values[g] != nullptr ? img->stored_lengths[g] : 0;
  }
  const char* v = nullptr;
  int32_t len = 0;
  int r = trec_eval_field(img, msg, f, values, lengths, img->stored_values[f], img->stored_lengths[f], &v, &len);
  // Keeps the result, so later reads skip the evaluation; if v is still null, the next access
  // evaluates again.
  img->values[f] = v;
  img->lengths[f] = len;
  return r < 0 ? -1 : 0;
}

}  // namespace

int trec_get_field_value(C_RECORD_IMAGE* img, char* msg, int field_no, const char** value, int32_t* length) {
  const C_TABLE_SCHEMA* s = img->schema;
  if (field_no < 0 || field_no >= s->field_count) return sy_msg(msg, "invalid field number %d.", field_no);
  int f = trec_map_field(s, field_no);
  int r = 0;
  // A value already made is returned as it is. With no slot filled, as for a field that was not
  // loaded, the result is "" and length 0 without an error.
  if (img->values[f] == nullptr) {
    if (trec_is_compressed(s, f)) {
      if (img->zipped[f] != nullptr) r = expand(img, msg, f);
    } else if (img->stored_values[f] != nullptr && !trec_is_derived(img, f)) {
      r = evaluate(img, msg, f);
    }
  }
  *value = img->values[f] != nullptr ? img->values[f] : "";
  *length = img->values[f] != nullptr ? img->lengths[f] : 0;
  return r;
}

int trec_get_all_values(C_RECORD_IMAGE* img, char* msg, const char*** values, int32_t** lengths) {
  const C_TABLE_SCHEMA* s = img->schema;
  for (int f = 0; f < s->field_count; f++) {
    const char* v = nullptr;
    int32_t len = 0;
    // The first failure ends the loop, and the caller's two output pointers are then left unset.
    if (trec_get_field_value(img, msg, f, &v, &len) < 0) return -1;
    if (img->values[f] == nullptr) img->values[f] = "";  // nothing loaded: null
    // A field read through another one shows that one's value here too.
    if (trec_map_field(s, f) != f) {
      // Callers index the arrays by f, while the value was made in the slot of the referenced
      // field: if field 3 refers to field 1, the value of 1 is copied to slot 3.
      img->values[f] = v;
      img->lengths[f] = len;
    }
  }
  *values = img->values;
  *lengths = img->lengths;
  return 0;
}

// Unlike the value readers, this looks at the field's own slots without following its reference
// field, and makes no value. Null fields give 0, as their lengths were cleared.
int32_t trec_stored_length(const C_RECORD_IMAGE* img, int field_no) {
  if (field_no < 0 || field_no >= img->schema->field_count) return 0;
  if (trec_is_compressed(img->schema, field_no)) return img->zipped_length[field_no];
  if (img->stored_values[field_no] != nullptr) return img->stored_lengths[field_no];
  return img->lengths[field_no];
}
