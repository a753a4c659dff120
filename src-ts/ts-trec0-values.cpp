// Setting a record image's values from a caller's arrays, merging an
// update's values into a loaded record, and reading values back in bound
// order.
#include <string.h>

#include "src-ts/ts-trec0.h"
#include "src-ts/ts-trec1.h"
#include "sys/sy-msg.h"

namespace {

bool composite(const C_TABLE_SCHEMA* s) { return s->key_member_count >= 2; }

// The hidden key field of a composite key: the last field.
int hidden_key_field(const C_TABLE_SCHEMA* s) { return composite(s) ? s->field_count - 1 : -1; }

void free_eval_states(C_RECORD_IMAGE* img) {
  for (int f = 0; f < img->schema->field_count; f++) trec_free_eval_state(img, f);
}

int set_values(C_RECORD_IMAGE* img, char* msg, const char* const* values, const int32_t* lengths, int language,
               int charset, bool insert) {
  const C_TABLE_SCHEMA* s = img->schema;
  int n = s->field_count;
  const char* full[MAX_N_FIELD];
  int32_t lens[MAX_N_FIELD];
  for (int f = 0; f < n; f++) full[f] = "", lens[f] = 0;
  for (int i = 0; i < img->bound_count; i++) {
    full[img->bound[i]] = values[i] != nullptr ? values[i] : "";
    lens[img->bound[i]] = values[i] != nullptr ? lengths[i] : 0;
  }
  bool member_given = false, evaluated[MAX_N_FIELD] = {};
  for (int i = 0; i < img->bound_count; i++) {
    int f = img->bound[i];
    // A field named twice is evaluated once: a second evaluation would free
    // the text the first one made, which is its input.
    if (trec_is_derived(img, f) && !evaluated[f]) {
      evaluated[f] = true;
      if (trec_eval_field(img, msg, f, full, lens, full[f], lens[f], &full[f], &lens[f]) < 0) {
        free_eval_states(img);
        return -1;
      }
    }
    if (composite(s) && trec_is_key_member(img, f)) member_given = true;
  }
  int r = 0;
  if (insert) {
    if (member_given) {
      int k = hidden_key_field(s);
      r = trec_build_key_from_values(img, msg, full, lens, &full[k], &lens[k]);
    }
    for (int f = 0; r == 0 && f < n; f++)
      if (lens[f] == 0 && (s->fields[f].type.flags & FT_NULL) == 0)
        r = sy_msg(msg, "null value not allowed for field %s (C9192).", s->fields[f].name);
  }
  if (r == 0) r = trec_encode_record(img, msg, &img->stored, &img->stored_length, full, lens, n, language, charset);
  free_eval_states(img);
  if (r != 0) {
    img->stored_length = 0;
    return r;
  }
  img->language = language;
  img->charset = charset;
  return 0;
}

// What the new image gives a field: a derived field's evaluated value,
// else the bytes the caller gave (for a compressed field its plain copy).
int new_value(C_RECORD_IMAGE* img, char* msg, int f, const char** v, int32_t* len) {
  if (trec_is_derived(img, f)) return trec_get_field_value(img, msg, f, v, len);
  bool stored = img->stored_values[f] != nullptr;
  *v = stored ? img->stored_values[f] : img->values[f] != nullptr ? img->values[f] : "";
  *len = stored ? img->stored_lengths[f] : img->values[f] != nullptr ? img->lengths[f] : 0;
  return 0;
}

// What the loaded record holds for a field.
int old_value(C_RECORD_IMAGE* img, char* msg, int f, const char** v, int32_t* len) {
  if (trec_is_derived(img, f) || img->values[f] != nullptr || img->stored_values[f] == nullptr)
    return trec_get_field_value(img, msg, f, v, len);
  *v = img->stored_values[f];
  *len = img->stored_lengths[f];
  return 0;
}

}  // namespace

int trec_set_insert_values(C_RECORD_IMAGE* img, char* msg, const char* const* values, const int32_t* lengths,
                           int language, int charset) {
  return set_values(img, msg, values, lengths, language, charset, true);
}

int trec_set_update_values(C_RECORD_IMAGE* img, char* msg, const char* const* values, const int32_t* lengths,
                           int language, int charset) {
  return set_values(img, msg, values, lengths, language, charset, false);
}

int trec_merge_update(C_RECORD_IMAGE* img, char* msg, C_RECORD_IMAGE* new_img) {
  const C_TABLE_SCHEMA* s = img->schema;
  int n = s->field_count;
  int hidden = hidden_key_field(s);
  const char* full[MAX_N_FIELD];
  int32_t lens[MAX_N_FIELD];
  bool given[MAX_N_FIELD] = {}, member_given = false;
  for (int i = 0; i < new_img->bound_count; i++) {
    int f = new_img->bound[i];
    if (new_value(new_img, msg, f, &full[f], &lens[f]) < 0) return -1;
    given[f] = true;
    if (composite(s) && trec_is_key_member(img, f)) member_given = true;
  }
  // Every field without a new value keeps its old one, the hidden key field
  // included: an update that names no key member must not leave the record
  // without its key. An empty key text given for it keeps the old one too.
  if (hidden >= 0 && given[hidden] && lens[hidden] == 0 && !member_given) given[hidden] = false;
  // The hidden key is made from its members, and only a member's change
  // moves its index entry: a text of its own would change the stored key
  // and leave the old entry behind, so it is refused unless it is the key
  // the record has.
  if (hidden >= 0 && given[hidden] && !member_given) {
    const char* was = nullptr;
    int32_t was_length = 0;
    if (old_value(img, msg, hidden, &was, &was_length) < 0) return -1;
    if (was_length != lens[hidden] || memcmp(was, full[hidden], (size_t)was_length) != 0)
      return sy_msg(msg, "key field '%s' cannot be changed without a member of the key.", s->fields[hidden].name);
    given[hidden] = false;
  }
  int64_t size = 4;
  for (int f = 0; f < n; f++) {
    if (given[f]) continue;
    if (old_value(img, msg, f, &full[f], &lens[f]) < 0) return -1;
    size += (int64_t)lens[f] + 4;
  }
  // The copies are sized by the values themselves: an expanded or
  // evaluated old value may be longer than the whole stored record.
  char* scratch = size > INT32_MAX ? nullptr : (char*)sfile_mem_alloc(img->heap, "src-ts/ts-trec0", __LINE__, (size_t)size);
  if (scratch == nullptr) return sy_msg(msg, "cannot allocate %lld byte (C392).", (long long)size);
  char* p = scratch;
  for (int f = 0; f < n; f++) {
    if (given[f]) continue;
    if (lens[f] == 0) {
      full[f] = "";
      continue;
    }
    memcpy(p, full[f], (size_t)lens[f]);
    p[lens[f]] = 0;
    full[f] = p;
    p += lens[f] + 1;
  }
  int r = 0;
  if (member_given) r = trec_build_key_from_values(img, msg, full, lens, &full[hidden], &lens[hidden]);
  if (r == 0)
    r = trec_encode_record(img, msg, &img->stored, &img->stored_length, full, lens, n, new_img->language,
                           new_img->charset);
  sfile_mem_free(img->heap, scratch);
  free_eval_states(img);
  if (r != 0) {
    img->stored_length = 0;
    return r;
  }
  img->language = new_img->language;
  img->charset = new_img->charset;
  return 0;
}

int trec_get_bound_values(C_RECORD_IMAGE* img, char* msg, const char** values, int32_t* lengths, int* language,
                          int* charset) {
  for (int i = 0; i < img->bound_count; i++)
    if (trec_get_field_value(img, msg, img->bound[i], &values[i], &lengths[i]) < 0) return -1;
  *language = img->language;
  *charset = img->charset;
  return 0;
}

int trec_get_values_of_fields(C_RECORD_IMAGE* img, char* msg, const int32_t* fields, int count, const char** values,
                              int32_t* lengths) {
  for (int i = 0; i < count; i++)
    if (trec_get_field_value(img, msg, fields[i], &values[i], &lengths[i]) < 0) return -1;
  return 0;
}
