// Comparing the definitions of two tables, as a view over both needs them
// to agree.
#include <string.h>

#include "src-ts/ts-ftbl2-bind.h"
#include "src-ts/ts-ftbl2.h"
#include "src-ts/ts-wsp.h"
#include "sys/sy-file.h"
#include "sys/sy-msg.h"

namespace {

// Checks that two tables are defined alike. Each definition is read into a buffer of its own while
// its table is held, first to learn the size and then to fill it. The comparison then goes from
// field names and types to field counts and total size, and the first difference found becomes the
// message.
const char kFtbl2CompareTag[] = "src-ts/ts-ftbl2";

// Owns the buffer that the pointers in def lead into, so def may be used only while this object
// lives.
struct Definition {
  char* buffer = nullptr;
  int32_t size = 0;
  T_TABLE_DEFINITION def = {};
  ~Definition() { sfile_mem_free(wsp_heap(), buffer); }
};

// The full definition of the named table, in two passes.
int read_definition(int session, int volume_id, const char* name, Definition* d) {
  C_STORAGE_FILE* t = nullptr;
  int r = ftbl_acquire_table(session, volume_id, name, &t);
  if (r < 0) return r;
  int32_t offset = 0;
  // Without a buffer this pass only adds up the size in offset.
  r = ftbl_read_table_definition(session, t, nullptr, &offset, 0, &d->def);
  if (r >= 0) {
    d->size = offset;
    d->buffer = (char*)sfile_mem_alloc(wsp_heap(), kFtbl2CompareTag, __LINE__, (size_t)(offset > 0 ? offset : 1));
    if (d->buffer == nullptr) {
      r = sy_msg(session_message_buffer(session), "insufficient memory %d (C2921).", offset);
    } else {
      // The second pass must start from 0 again, or it would lay the pieces out past the size just
      // measured.
      offset = 0;
      r = ftbl_read_table_definition(session, t, d->buffer, &offset, d->size, &d->def);
    }
  }
  // Reached on failures as well, so the table is released once in either case.
  ftbl_release_table(session, t);
  return r < 0 ? r : 0;
}

}  // namespace

int ftbl_compare_tables(int session, int volume_a, const char* name_a, int volume_b, const char* name_b) {
  char* msg = session_message_buffer(session);
  Definition a, b;
  int r = read_definition(session, volume_a, name_a, &a);
  if (r == 0) r = read_definition(session, volume_b, name_b, &b);
  if (r < 0) return r;
  // Only the fields both tables have are compared first: with 3 and 5 fields, a difference among
  // the first three is reported before the differing counts.
  int n = a.def.field_count < b.def.field_count ? a.def.field_count : b.def.field_count;
  for (int i = 0; i < n; i++) {
    if (strcmp(a.def.field_names[i], b.def.field_names[i]) != 0)
      return sy_msg(msg, "field %d names differ: '%s', '%s'.", i, a.def.field_names[i], b.def.field_names[i]);
    if (strcmp(a.def.type_names[i], b.def.type_names[i]) != 0)
      return sy_msg(msg, "field %d declaration differ: '%s', '%s'.", i, a.def.type_names[i], b.def.type_names[i]);
  }
  if (a.def.field_count != b.def.field_count)
    return sy_msg(msg, "field counts differ: %d, %d.", a.def.field_count, b.def.field_count);
  // Equal sizes pass even when indexes, constraints or gateways differ in
  // their content.
  if (a.size != b.size) return sy_msg(msg, "tables differ: '%s', '%s'.", name_a, name_b);
  return 0;
}
