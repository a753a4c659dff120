// The primary key text of a record image: the index keys of the key
// members' first words end to end, without separators.
#include <string.h>

#include "src-ts/ts-ftix0.h"
#include "src-ts/ts-trec0.h"
#include "src-ts/ts-trec1.h"
#include "sys/sy-msg.h"

namespace {

// Builds the text that identifies a record from its key members, in a buffer the image owns and
// reuses. trec_build_key_from_values picks the members out of per-field tables and passes them to
// trec_build_primary_key, which appends one index key per member and grows the buffer through
// reserve_key. trec_get_primary_key hands back the last result without building anything, except
// that a key of one member is read straight from its field. Pointers into the buffer become
// invalid when a later build grows it.
bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Room for need bytes in the key buffer, keeping what it holds.
int reserve_key(C_RECORD_IMAGE* img, char* msg, int64_t need) {
  if (need <= img->key_capacity) return 0;
  char* p = need > INT32_MAX ? nullptr : (char*)sfile_mem_alloc(img->heap, "src-ts/ts-trec0", __LINE__, (size_t)need);
  if (p == nullptr) return sy_msg(msg, "cannot allocate %lld byte (C2972).", (long long)need);
  if (img->key != nullptr) {
    // Only key_length bytes are carried over, without a NUL; the build adds that at the end.
    memcpy(p, img->key, (size_t)img->key_length);
    sfile_mem_free(img->heap, img->key);
  }
  img->key = p;
  img->key_capacity = (int32_t)need;
  return 0;
}

}  // namespace

int trec_build_primary_key(C_RECORD_IMAGE* img, char* msg, const char* const* values, const int32_t* lengths,
                           int count, const char** key, int32_t* key_length) {
  const C_TABLE_SCHEMA* s = img->schema;
  if (s->key_member_count == 0) return sy_msg(msg, "no primary key field defined.");
  if (count != s->key_member_count) return sy_msg(msg, "check the composite key definition.");
  img->key_length = 0;
  for (int i = 0; i < count; i++) {
    const char* v = values[i] != nullptr ? values[i] : "";
    int32_t n = lengths != nullptr ? lengths[i] : (int32_t)strlen(v);
    if (n <= 0 || v[0] == 0) return sy_msg(msg, "composite key value incompletely specified.");
    // The key of a number or date is longer than its text: room for the
    // longer of the two.
    int64_t room = n > FVAL_KEY_SIZE ? n : FVAL_KEY_SIZE;
    // With 10 bytes built and a 40-byte value longer than FVAL_KEY_SIZE, this asks for 10 + 40 + 1
    // = 51.
    if (reserve_key(img, msg, (int64_t)img->key_length + room + 1) < 0) return -1;
    // The first word only, as the index of the member holds it.
    int32_t w = 0;
    while (w < n && !is_blank(v[w])) w++;
    const T_FIELD_INFO& fi = s->fields[s->key_members[i]];
    int32_t got = 0;
    int r = ftix_first_word_key(msg, fi.name, fi.type.flags, v, w, img->key + img->key_length,
                                img->key_capacity - img->key_length, &got);
    // Passes on 1 as well as errors: a member to be skipped ends the build, with *key and
    // *key_length not set.
    if (r != 0) return r;
    img->key_length += got;
  }
  // The last member's key may have filled all the room it was offered, so the byte for the NUL is
  // asked for again.
  if (reserve_key(img, msg, (int64_t)img->key_length + 1) < 0) return -1;
  img->key[img->key_length] = 0;
  *key = img->key;
  *key_length = img->key_length;
  return 0;
}

int trec_build_key_from_values(C_RECORD_IMAGE* img, char* msg, const char* const* values, const int32_t* lengths,
                               const char** key, int32_t* key_length) {
  const C_TABLE_SCHEMA* s = img->schema;
  const char* member_values[MAX_N_KEY_MEMBER];
  int32_t member_lengths[MAX_N_KEY_MEMBER];
  for (int i = 0; i < s->key_member_count; i++) {
    // Members are taken in key order, not field order: key_members {3, 0} gives values[3], then
    // values[0]. Here lengths must not be null.
    member_values[i] = values[s->key_members[i]];
    member_lengths[i] = lengths[s->key_members[i]];
  }
  return trec_build_primary_key(img, msg, member_values, member_lengths, s->key_member_count, key, key_length);
}

int trec_get_primary_key(C_RECORD_IMAGE* img, char* msg, const char** key, int32_t* key_length) {
  const C_TABLE_SCHEMA* s = img->schema;
  if (s->key_member_count == 1) return trec_get_field_value(img, msg, s->key_members[0], key, key_length);
  // Reads as empty, without an error, when the table has no key or none has been built yet.
  if (s->key_member_count == 0 || img->key == nullptr) {
    *key = "";
    *key_length = 0;
    return 0;
  }
  *key = img->key;
  *key_length = img->key_length;
  return 0;
}

int trec_is_key_member(const C_RECORD_IMAGE* img, int field_no) {
  const C_TABLE_SCHEMA* s = img->schema;
  for (int i = 0; i < s->key_member_count; i++)
    if (s->key_members[i] == field_no) return 1;
  return 0;
}

int trec_key_member_bound(const C_RECORD_IMAGE* img) {
  // A key of one member is the field's own value, so there is no joined text that binding it could
  // affect.
  if (img->schema->key_member_count < 2) return 0;
  for (int i = 0; i < img->bound_count; i++)
    if (trec_is_key_member(img, img->bound[i])) return 1;
  return 0;
}
