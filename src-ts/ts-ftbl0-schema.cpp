// The in-memory schema of an open table: loading it from the schema pages,
// its lookups, and freeing it with the last user of the table.
#include <string.h>
#include <strings.h>

#include "src-ts/ts-bcache-fixed.h"
#include "src-ts/ts-fpst-desc.h"
#include "src-ts/ts-ftbl0.h"
#include "src-ts/ts-ftbl1.h"
#include "src-ts/ts-ftbl2-bind.h"
#include "src-ts/ts-tidx.h"
#include "src-ts/ts-log.h"
#include "src-ts/ts-wsp.h"
#include "sys/sy-file.h"
#include "sys/sy-msg.h"

namespace {

const char kFtbl0SchemaTag[] = "src-ts/ts-ftbl0";

}  // namespace

// Takes no lock and counts no user. The pointer stays good only while a load counted by
// ftbl_load_schema has not been released.
C_TABLE_SCHEMA* ftbl_schema(const C_STORAGE_FILE* table) {
  return table != nullptr ? (C_TABLE_SCHEMA*)table->table_desc : nullptr;
}

// Zeroes the whole schema first: schema_free reads a null pointer as a step not reached, so it can
// clean up after a build that stopped halfway. When the block list cannot be made, the lock set is
// destroyed again here, and the caller has only the memory of the schema itself to free.
int schema_init(char* msg, C_TABLE_SCHEMA* s) {
  memset(s, 0, sizeof *s);
  s->primary_field = -1;
  s->rowid_field = -1;
  lockset_init(&s->clob_lock);
  if (sy_mbl_init(&s->mbl, SCHEMA_MBL_BLOCKS, SCHEMA_MBL_BLOCK_SIZE, wsp_heap()) < 0) {
    lockset_destroy(&s->clob_lock);
    return sy_msg(msg, "insufficient working memory (C310).");
  }
  return 0;
}

// Works on a schema at any stage after schema_init succeeded. The block list goes after the index
// files and the meta arrays, because both pointer tables live in it and are walked here;
// finalizing it first would leave those loops reading freed memory.
void schema_free(C_TABLE_SCHEMA* s, int session) {
  if (s->index_files != nullptr)
    for (int i = 0; i < s->field_count; i++)
      if (s->index_files[i] != nullptr) sfile_release(sfpool_kernel(), session, s->index_files[i]);
  tidx_free_schema_index_lists(s);
  meta_arrays_free(s);
  sy_mbl_finalize(&s->mbl);
  lockset_destroy(&s->clob_lock);
  memset(s, 0, sizeof *s);
}

// Linear search in field order, so the first match wins. A null name, or one too long for a
// descriptor's name with its NUL, skips the search and gets the same message as an unknown one.
int schema_find_field(char* msg, const C_TABLE_SCHEMA* s, const char* name) {
  if (name != nullptr && strlen(name) < FIELD_NAME_SIZE)
    for (int i = 0; i < s->field_count; i++)
      if (strcasecmp(s->fields[i].name, name) == 0) return i;
  char b[64];
  return sy_msg(msg, "unknown field name '%s'.", sy_shorten_name(b, sizeof b, name ? name : ""));
}

int schema_find_index(char* msg, const C_TABLE_SCHEMA* s, const char* name) {
  if (name != nullptr && strlen(name) < INDEX_NAME_SIZE) {
    int count = 0;
    // List and count are taken in one call, as a new list may be published meanwhile. The position
    // returned counts in this list and need not fit a later one.
    const T_INDEX_DESC* list = schema_indexes(s, &count);
    for (int i = 0; i < count; i++)
      if (strcmp(list[i].name, name) == 0) return i;
  }
  char b[64];
  return sy_msg(msg, "unknown index name '%s'.", sy_shorten_name(b, sizeof b, name ? name : ""));
}

int schema_get_field_type(const C_TABLE_SCHEMA* s, int field_no, T_FIELD_TYPE* type) {
  // Out of range leaves the output untouched and sets no message, so the caller must test the
  // result.
  if (field_no < 0 || field_no >= s->field_count) return -1;
  *type = s->fields[field_no].type;
  return 0;
}

int schema_get_field_ref_kind(const C_TABLE_SCHEMA* s, int field_no, int* code) {
  if (field_no < 0 || field_no >= s->field_count) return -1;
  *code = s->fields[field_no].ref_kind;
  return 0;
}

const char* schema_field_name(const C_TABLE_SCHEMA* s, int field_no) {
  if (field_no < 0 || field_no >= s->field_count) return "Unknown";
  return s->fields[field_no].name;
}

int ftbl_load_index_descs(C_TABLE_SCHEMA* s, int session) { return tidx_build_index_list(s, session); }

namespace {

// A fresh schema filled from the table's field page: the page checked,
// the fields and their types, the rowid field, the argument slots, the
// constraints, every field's index file acquired, then the meta arrays;
// the caller frees it on a failure.
int build(C_TABLE_SCHEMA* s, C_STORAGE_FILE* table, int session) {
  char* msg = session_message_buffer(session);
  int r;
  FixedPage fx(session);
  if ((r = fx.fix(s->volume_id, s->table_file_no, s->field_page, 0)) < 0) return r;
  T_FIELD_PAGE copy;
  // The page is copied so that its fix can end here, before the constraints are bound and the
  // index files acquired.
  schema_page_get(&copy, fx.page());
  fx.release();
  const T_FIELD_PAGE* p = &copy;
  // Must come before any use of the copy: its counts bound the loops below, and the key members
  // are written to an array of fixed size.
  if ((r = tdef_check_field_page(msg, p, s->field_page)) < 0) return r;
  s->declared_count = p->declared_count;
  s->primary_field = p->primary_field;
  s->key_member_count = p->key_member_count;
  for (int i = 0; i < p->key_member_count; i++) s->key_members[i] = p->key_members[i];
  int n = p->field_count;
  // One entry more than there are fields, so even n = 0 asks for a block of nonzero size.
  int32_t bytes = (int32_t)sizeof(T_FIELD_INFO) * (n + 1);
  s->fields = (T_FIELD_INFO*)sy_mbl_alloc(&s->mbl, bytes);
  if (s->fields == nullptr)
    return sy_msg(msg, "insufficient working memory %d,%d,%d (C311).", n + 1, SCHEMA_MBL_BLOCKS, bytes);
  memset(s->fields, 0, (size_t)bytes);
  for (int i = 0; i < n; i++) {
    const T_FIELD_DESC& d = p->fields[i];
    T_FIELD_INFO& f = s->fields[i];
    f.type.flags = d.flags;
    f.type.second = d.second;
    f.index_file_no = d.index_file_no;
    memcpy(f.name, d.name, FIELD_NAME_SIZE);
    f.meta_record = d.meta_record;
    f.indexed = d.indexed;
    f.ref_field = d.ref_field;
    // The run-time words get their neutral values here, ahead of ftbl_bind_constraints. The value
    // source needs -1, its mark for none, since 0 is a field number.
    f.value_format = 0;
    f.ref_kind = 0;
    f.value_source = -1;
    f.path_rule = 0;
    f.path_text = nullptr;
    f.post_type = ftbl_post_type(d.flags);
  }
  // Set once the fields are filled and before the index files are acquired: schema_free and
  // meta_arrays_create both loop up to this count.
  s->field_count = n;
  // Stops at the first ROWID field and looks at declared fields only, so a hidden key field is not
  // considered.
  for (int i = 0; i < s->declared_count && s->rowid_field < 0; i++)
    if (s->fields[i].type.flags & FT_ROWID) s->rowid_field = i;
  s->arg_fields = (T_ARG_FIELDS*)sy_mbl_alloc(&s->mbl, (int32_t)sizeof(T_ARG_FIELDS) * (n + 1));
  if (s->arg_fields == nullptr) return sy_msg(msg, "insufficient working memory (C3313).");
  memset(s->arg_fields, 0, sizeof(T_ARG_FIELDS) * (size_t)(n + 1));
  if ((r = ftbl_bind_constraints(session, s)) < 0) return r;
  s->index_files = (C_STORAGE_FILE**)sy_mbl_alloc(&s->mbl, (int32_t)sizeof(C_STORAGE_FILE*) * (n + 1));
  if (s->index_files == nullptr) return sy_msg(msg, "insufficient working memory (C314).");
  // The zeros tell schema_free which files were acquired. If field 3 of 5 fails below, entries 0
  // to 2 are released and the null entries 3 and 4 skipped.
  memset(s->index_files, 0, sizeof(C_STORAGE_FILE*) * (size_t)(n + 1));
  for (int i = 0; i < n; i++) {
    T_FIELD_INFO& f = s->fields[i];
    C_STORAGE_FILE* ix = sfile_acquire(sfpool_kernel(), session, s->volume_id, f.index_file_no, f.post_type, table);
    if (ix == nullptr) return -1;
    s->index_files[i] = ix;
    fpst_set_index_name(fpst_descriptor(ix), f.name);
  }
  return meta_arrays_create(msg, s);
}

}  // namespace

int ftbl_load_schema(C_STORAGE_FILE* table, int session, const char* table_name) {
  char* msg = session_message_buffer(session);
  // Held until the schema is installed or given up. Of two sessions opening at once, the first
  // builds and sets users to 1; the second waits here, then finds the schema and raises users to
  // 2.
  sfile_lock(table);
  if (table->table_desc != nullptr) {
    ((C_TABLE_SCHEMA*)table->table_desc)->users++;
    sfile_unlock(table);
    return 0;
  }
  char b[64];
  // Tested before anything is allocated, so this exit has only the lock to give back.
  if (table->entry.table_page1 == -1 || table->entry.table_page2 == -1) {
    sfile_unlock(table);
    return sy_msg(msg, "table '%s' not created", sy_shorten_name(b, sizeof b, table_name ? table_name : ""));
  }
  C_TABLE_SCHEMA* s = (C_TABLE_SCHEMA*)sfile_mem_alloc(wsp_heap(), kFtbl0SchemaTag, __LINE__, sizeof(C_TABLE_SCHEMA));
  if (s == nullptr) {
    sfile_unlock(table);
    return sy_msg(msg, "insufficient working memory (C310).");
  }
  // schema_init has already undone its own work, so schema_free must not run here: it would
  // finalize a block list that was not made.
  if (schema_init(msg, s) < 0) {
    sfile_mem_free(wsp_heap(), s);
    sfile_unlock(table);
    return -1;
  }
  if (table_name != nullptr) {
    // Copies at most 31 bytes; the terminating NUL comes from the zeroing in schema_init. A name
    // of 40 characters keeps its first 31.
    size_t n = strnlen(table_name, TABLE_NAME_SIZE - 1);
    memcpy(s->table_name, table_name, n);
  }
  // build reads the volume, file number and field page from the schema, so these must be set
  // before it runs.
  s->volume_id = table->volume_id;
  s->table_file_no = table->entry.file_no;
  s->field_page = table->entry.table_page1;
  s->index_page = table->entry.table_page2;
  s->constraint_page = table->entry.table_page3;
  s->gateway_page = table->entry.table_page4;
  if (build(s, table, session) < 0) {
    log_error_site(msg, __FILE__, __LINE__);
    schema_free(s, session);
    sfile_mem_free(wsp_heap(), s);
    sfile_unlock(table);
    return -1;
  }
  // The list is built before the schema is installed, so that no session
  // sees a schema whose list a later publication could overwrite.
  if (ftbl_load_index_descs(s, session) < 0) {
    schema_free(s, session);
    sfile_mem_free(wsp_heap(), s);
    sfile_unlock(table);
    return -1;
  }
  s->users = 1;
  // Installed last, when no step can fail any more, so every failure exit above leaves the table
  // without a schema.
  table->table_desc = s;
  sfile_unlock(table);
  return 0;
}

int ftbl_release_schema(C_STORAGE_FILE* table, int session) {
  sfile_lock(table);
  C_TABLE_SCHEMA* s = (C_TABLE_SCHEMA*)table->table_desc;
  // With two users the first release only lowers the count to 1; the second reaches 0 and frees.
  // The table's pointer is cleared before the memory goes, and a later load then builds a new
  // schema. A table without a schema is left as it is.
  if (s != nullptr && --s->users <= 0) {
    table->table_desc = nullptr;
    schema_free(s, session);
    sfile_mem_free(wsp_heap(), s);
  }
  sfile_unlock(table);
  return 0;
}
