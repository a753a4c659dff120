// Operations on a table's fixed field page and index page, and the checks
// of pages read back.
#include "src-ts/ts-ftbl0-page.h"

#include <string.h>
#include <strings.h>

#include "src-ts/ts-ftbl0-types.h"
#include "sys/sy-file.h"
#include "sys/sy-msg.h"
#include "sys/sy-utf8.h"

namespace {

// Names quoted in messages.
const char* shown(char* buf, size_t n, const char* name) { return sy_shorten_name(buf, n, name ? name : ""); }

// The comparison stops at a NUL or after 32 bytes and ignores case. The length test turns away a
// name of 32 or more bytes, which could otherwise match a stored slot that has no NUL on its first
// 32 bytes alone.
bool same_name(const char* stored, const char* name) {
  return strncasecmp(stored, name, FIELD_NAME_SIZE) == 0 && strlen(name) < FIELD_NAME_SIZE;
}

}  // namespace

int ftbl_check_field_page_limit(char* msg, int max_fields) {
  // Whole descriptors that fit behind the page head: (4096 - 32) / 88 = 46, the remainder dropped.
  // 46 fields end at byte 4080 and pass; 47 would end at 4168 and are refused with 46 as the
  // possible number.
  int room = (SCHEMA_PAGE_SIZE - (int)offsetof(T_FIELD_PAGE, fields)) / (int)sizeof(T_FIELD_DESC);
  if ((int)offsetof(T_FIELD_PAGE, fields) + max_fields * (int)sizeof(T_FIELD_DESC) > SCHEMA_PAGE_SIZE)
    return sy_msg(msg, "MAX_N_FIELD(%d) too large => %d.", max_fields, room);
  return 0;
}

int ftbl_check_index_page_limit(char* msg, int max_indexes) {
  // The same sum for indexes: (4096 - 16) / 104 = 39. 39 descriptors end at byte 4072, a 40th
  // would end at 4176.
  int room = (SCHEMA_PAGE_SIZE - (int)offsetof(T_INDEX_PAGE, descs)) / (int)sizeof(T_INDEX_DESC);
  if ((int)offsetof(T_INDEX_PAGE, descs) + max_indexes * (int)sizeof(T_INDEX_DESC) > SCHEMA_PAGE_SIZE)
    return sy_msg(msg, "MAX_N_INDEX(%d) too large => %d.", max_indexes, room);
  return 0;
}

int ftbl_check_schema_limits(char* msg) {
  if (ftbl_check_field_page_limit(msg, MAX_N_FIELD) < 0) return -1;
  return ftbl_check_index_page_limit(msg, MAX_N_INDEX);
}

void tdef_init_field_page(T_FIELD_PAGE* p) {
  memset(p, 0, sizeof *p);
  // Zero is a valid field number, so "no primary key" has to be -1 and cannot be left to the
  // memset.
  p->primary_field = -1;
  p->reserved24 = -1;
  for (T_FIELD_DESC& d : p->fields) d.min_length = FIELD_MIN_UNSET;
}

// Returns the first match. The second loop bound keeps the scan inside the array even when
// field_count is larger than the page can hold. A null name matches nothing and is reported as an
// empty one.
int tdef_find_field(char* msg, const T_FIELD_PAGE* p, const char* name) {
  if (name != nullptr)
    for (int i = 0; i < p->field_count && i < MAX_N_FIELD; i++)
      if (same_name(p->fields[i].name, name)) return i;
  char b[64];
  return sy_msg(msg, "unknown field name '%s'.", shown(b, sizeof b, name));
}

int tdef_can_add_field(char* msg, const T_FIELD_PAGE* p, const char* name) {
  if (name == nullptr) name = "";
  // Tested before the scan below, which relies on field_count being within the array.
  if (p->field_count >= MAX_N_FIELD) return sy_msg(msg, "attempted to define too many fields (<= %d).", p->declared_count);
  if (strlen(name) >= FIELD_NAME_SIZE) return sy_msg(msg, "field name too long (<= %d).", FIELD_NAME_SIZE - 1);
  if (!sy_utf8_valid(name, strlen(name))) return sy_msg(msg, "field name not valid UTF-8.");
  for (int i = 0; i < p->field_count; i++)
    if (same_name(p->fields[i].name, name)) {
      char b[64];
      return sy_msg(msg, "field name '%s' duplicated.", shown(b, sizeof b, name));
    }
  return 0;
}

// Nothing is written until tdef_can_add_field has accepted the name, so a refusal leaves the page
// unchanged. The new field's number is the old field_count.
int tdef_add_field(char* msg, T_FIELD_PAGE* p, const char* name, uint32_t flags, uint32_t second,
                   uint8_t value_format, uint8_t ref_kind, int32_t index_file_no, int32_t meta_record,
                   int* field_no) {
  if (name == nullptr) name = "";
  if (tdef_can_add_field(msg, p, name) < 0) return -1;
  int n = p->field_count;
  T_FIELD_DESC* d = &p->fields[n];
  memset(d, 0, sizeof *d);
  // Copied without its NUL: the memset above supplies it, and the name is at most 31 bytes by now.
  memcpy(d->name, name, strlen(name));
  d->flags = flags;
  d->second = second;
  d->index_file_no = index_file_no;
  d->value_format = value_format;
  d->ref_kind = ref_kind;
  d->meta_record = meta_record;
  d->value_source = -1;
  // A field refers to itself until tdef_set_reference_field points it elsewhere.
  d->ref_field = (uint16_t)n;
  d->min_length = FIELD_MIN_UNSET;
  p->field_count++;
  p->declared_count++;
  if (field_no) *field_no = n;
  return 0;
}

// Members are stored in call order, which becomes the key order. The field's own descriptor is not
// changed here; tdef_finish_primary_key sets the key flags, and only on the field that ends up as
// the key.
int tdef_add_key_member(char* msg, T_FIELD_PAGE* p, const char* name) {
  if (p->key_member_count >= MAX_N_KEY_MEMBER)
    return sy_msg(msg, "too many composite key fields (>%d).", MAX_N_KEY_MEMBER);
  int f = tdef_find_field(msg, p, name);
  if (f < 0) return -1;
  char b[64];
  for (int i = 0; i < p->key_member_count; i++)
    if (p->key_members[i] == f) return sy_msg(msg, "key field '%s' duplicated.", shown(b, sizeof b, name));
  // A trial type word: the field's flags as they would be with the key bits added. An empty name
  // from ftype_name means that no such type exists, so the field cannot take part in a key.
  uint32_t flags = p->fields[f].flags | FT_PRIMARY | FT_UNIQUE;
  uint32_t second = (flags & 0x80000000u) ? 0xFFFFFFFFu : 0;
  if (ftype_name(flags, second)[0] == '\0')
    return sy_msg(msg, "field '%s' cannot be primary or a member of composite key.", shown(b, sizeof b, name));
  p->key_members[p->key_member_count++] = (uint16_t)f;
  return 0;
}

void tdef_mark_indexed(T_FIELD_PAGE* p, int field_no) {
  if (field_no >= 0 && field_no < p->field_count) p->fields[field_no].indexed = 1;
}

// Call it after the last member is added. With no members or no fields it changes nothing.
void tdef_finish_primary_key(T_FIELD_PAGE* p) {
  if (p->key_member_count == 0 || p->field_count == 0) return;
  // One member is itself the key. With several, the last field of the page stands for the
  // composite key, so it must already have been appended, after all the others: members 2 and 5 on
  // a page of 7 fields make field 6 the primary field.
  int key = p->key_member_count == 1 ? p->key_members[0] : p->field_count - 1;
  p->fields[key].flags |= FT_PRIMARY | FT_UNIQUE;
  p->primary_field = (int16_t)key;
  tdef_mark_indexed(p, key);
}

// Works once per page, as any existing member refuses the call. Members added before a failing
// name stay in p, so after -1 the structure does not hold a finished key.
int tdef_set_primary_key(char* msg, T_FIELD_PAGE* p, const char* const* names, int count) {
  if (p->key_member_count != 0) return sy_msg(msg, "primary key already defined.");
  for (int i = 0; i < count; i++)
    if (tdef_add_key_member(msg, p, names[i]) < 0) return -1;
  tdef_finish_primary_key(p);
  return 0;
}

int tdef_set_reference_field(char* msg, T_FIELD_PAGE* p, const char* field, const char* referenced) {
  int f = tdef_find_field(msg, p, field);
  if (f < 0) return -1;
  // Both names are resolved before the write, so an unknown one leaves the reference as it was.
  int r = tdef_find_field(msg, p, referenced);
  if (r < 0) return -1;
  p->fields[f].ref_field = (uint16_t)r;
  return 0;
}

// ---- index page ----------------------------------------------------------

void tdef_init_index_page(T_INDEX_PAGE* p) {
  memset(p, 0, sizeof *p);
  p->next = -1;
}

// Writes no message, because for tdef_add_index absence is the good case; tdef_remove_index words
// its own. Only this page is searched, not the ones chained by next.
int tdef_find_index(const T_INDEX_PAGE* p, const char* name) {
  if (name == nullptr) return -1;
  for (int i = 0; i < p->count && i < MAX_N_INDEX; i++)
    if (strncasecmp(p->descs[i].name, name, INDEX_NAME_SIZE) == 0 && strlen(name) < INDEX_NAME_SIZE) return i;
  return -1;
}

int tdef_add_index(char* msg, T_INDEX_PAGE* p, const char* name, const uint16_t* members, int count,
                   int implicit) {
  if (name == nullptr) name = "";
  if (p->count >= MAX_N_INDEX) return sy_msg(msg, "attempted to create too many indexes (<= %d).", MAX_N_INDEX);
  if (strlen(name) >= INDEX_NAME_SIZE) return sy_msg(msg, "index name too long (<= %d).", INDEX_NAME_SIZE - 1);
  if (!sy_utf8_valid(name, strlen(name))) return sy_msg(msg, "index name not valid UTF-8.");
  // Bounds the copy into members below. The field numbers themselves are not compared with the
  // table here; tdef_check_index_page does that, given the field count.
  if (count > MAX_N_INDEX_FIELD) return sy_msg(msg, "too many index fields (<= %d).", MAX_N_INDEX_FIELD);
  char b[64];
  if (count < 1) return sy_msg(msg, "index '%s' has no fields.", shown(b, sizeof b, name));
  if (tdef_find_index(p, name) >= 0) return sy_msg(msg, "index '%s' already exists.", shown(b, sizeof b, name));
  T_INDEX_DESC* d = &p->descs[p->count];
  memset(d, 0, sizeof *d);
  memcpy(d->name, name, strlen(name));
  d->implicit = implicit ? 1 : 0;
  d->member_count = (uint16_t)count;
  memcpy(d->members, members, sizeof(uint16_t) * (size_t)count);
  p->count++;
  return 0;
}

int tdef_remove_index(char* msg, T_INDEX_PAGE* p, const char* name) {
  int i = tdef_find_index(p, name);
  if (i < 0) {
    char b[64];
    return sy_msg(msg, "index '%s' not exists.", shown(b, sizeof b, name));
  }
  // Keeps the descriptors packed from slot 0, as the scans by count need. Removing slot 1 of 5
  // moves 5 - 1 - 1 = 3 descriptors down, then clears slot 4, which still holds a copy of the last
  // one.
  memmove(&p->descs[i], &p->descs[i + 1], sizeof(T_INDEX_DESC) * (size_t)(p->count - i - 1));
  memset(&p->descs[p->count - 1], 0, sizeof(T_INDEX_DESC));
  p->count--;
  return 0;
}

// ---- reading pages back ----------------------------------------------------

namespace {

bool terminated(const char* name, int size) { return memchr(name, 0, (size_t)size) != nullptr; }

}  // namespace

int tdef_check_field_page(char* msg, const T_FIELD_PAGE* p, int32_t page_id) {
  const char* what = nullptr;
  // The first fault found is the one reported. The counts come first because the loops below use
  // them as bounds; once what is set, neither loop runs. primary_field is compared as a signed
  // int, so -1 passes, and it is the only value allowed on a page without fields.
  if (p->field_count > MAX_N_FIELD) what = "field count";
  else if (p->declared_count > p->field_count) what = "declared field count";
  else if (p->key_member_count > MAX_N_KEY_MEMBER) what = "key member count";
  else if (p->primary_field < -1 || p->primary_field >= p->field_count) what = "primary key field";
  for (int i = 0; what == nullptr && i < p->key_member_count; i++)
    if (p->key_members[i] >= p->field_count) what = "key member";
  for (int i = 0; what == nullptr && i < p->field_count; i++) {
    const T_FIELD_DESC& d = p->fields[i];
    // strlen and string formatting on a stored name depend on this NUL within its 32 bytes.
    if (!terminated(d.name, FIELD_NAME_SIZE)) what = "field name";
    else if (d.ref_field >= p->field_count) what = "reference field";
  }
  if (what != nullptr) return sy_msg(msg, "field page %d corrupt (%s).", page_id, what);
  return 0;
}

int tdef_check_index_page(char* msg, const T_INDEX_PAGE* p, int32_t page_id, int field_count) {
  const char* what = nullptr;
  // This count is signed, unlike those of the field page, so a negative value is tested too.
  if (p->count < 0 || p->count > MAX_N_INDEX) what = "descriptor count";
  for (int i = 0; what == nullptr && i < p->count; i++) {
    const T_INDEX_DESC& d = p->descs[i];
    if (!terminated(d.name, INDEX_NAME_SIZE)) what = "index name";
    else if (d.member_count < 1 || d.member_count > MAX_N_INDEX_FIELD) what = "member count";
    // Skipped when the member count was out of range, so it never reads past the 32 member slots.
    for (int k = 0; what == nullptr && k < d.member_count; k++)
      if (d.members[k] >= field_count) what = "member field";
  }
  if (what != nullptr) return sy_msg(msg, "index page %d corrupt (%s).", page_id, what);
  return 0;
}
