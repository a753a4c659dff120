// Defining a new table: its storage file, its four schema pages and its
// fields with their index files and meta value stores.
//
// Empty constraint page: ts-ftbl2-cons.h.
// Empty gateway page (its entries are the gateway code's):
//   0 int32 used length 40   4 int32 count 0   8 int32 -1   12..39 0
#include <stdio.h>
#include <string.h>

#include "src-ts/ts-aclb.h"
#include "src-ts/ts-bcache-fixed.h"
#include "src-ts/ts-disk.h"
#include "src-ts/ts-fpst-desc.h"
#include "src-ts/ts-ftab.h"
#include "src-ts/ts-ftbl0.h"
#include "src-ts/ts-ftbl3-fval.h"
#include "src-ts/ts-opref-kind.h"
#include "src-ts/ts-parr.h"
#include "src-ts/ts-wsp.h"
#include "sys/sy-bytes.h"
#include "sys/sy-file.h"
#include "sys/sy-msg.h"

// Builds a table in an open volume: a storage file with four formatted schema pages, then an index
// file and a descriptor for each field. ftbl_define_table runs the steps in order: files,
// constraint words, fields, and last the constraints' effect on the fields, which needs the fields
// to exist. The steps share state through the volume: each reads the table's file entry again to
// learn its page numbers. A negative result ends the definition at once and earlier steps are not
// undone, but ftbl_add_field takes back an index file that no field names.
int ftbl_post_type(uint32_t flags) { return fpst_choose_post_type(flags); }

namespace {

// Chooses the format in new_schema_page. The numbers are not stored in the page, so a page is
// known by the file-entry slot that points to it.
enum { PAGE_FIELDS, PAGE_INDEXES, PAGE_CONSTRAINTS, PAGE_GATEWAYS };

void init_gateway_page(uint8_t* p) {
  memset(p, 0, SCHEMA_PAGE_SIZE);
  sy_put_le32(p, 40);
  sy_put_le32(p + 8, (uint32_t)-1);
}

// Allocates one page of the table's file, takes it into the cache as a new
// page and formats it.
int new_schema_page(int session, int volume_id, int file_no, int kind, int32_t* page_id) {
  // The page number goes to the caller before the page is formatted, and nothing refers to the
  // page until the caller writes it into the file entry.
  C_DISK* d = vol_get_disk(volume_id);
  if (d == nullptr) return sy_msg(session_message_buffer(session), "volume %d not open.", volume_id);
  int r = disk_alloc_page(d, session, file_no, -1, page_id);
  if (r < 0) return r;
  FixedPage fx(session);
  // A newly allocated page has no contents worth reading, so it enters the cache through fresh and
  // not through fix, and each case below must set up the whole page.
  if ((r = fx.fresh(volume_id, file_no, *page_id)) < 0) return r;
  switch (kind) {
    case PAGE_FIELDS: {
      T_FIELD_PAGE p;
      tdef_init_field_page(&p);
      schema_page_put(fx.page(), &p);
      break;
    }
    case PAGE_INDEXES: {
      T_INDEX_PAGE p;
      tdef_init_index_page(&p);
      schema_page_put(fx.page(), &p);
      break;
    }
    case PAGE_CONSTRAINTS:
      // The page is cleared before cons_init_page so that the bytes this call may leave alone do
      // not carry over whatever the buffer held.
      memset(fx.page(), 0, SCHEMA_PAGE_SIZE);
      cons_init_page(fx.page());
      break;
    default:
      init_gateway_page(fx.page());
  }
  fx.dirty();
  return 0;
}

// The four page numbers are gathered in the entry read back after creation, and one write at the
// end stores them together. The rest of the entry must survive that write, which is why it is read
// first and not built from nothing.
int create_table_files(int session, int volume_id, int wanted, const char* name, int* file_no) {
  int r = aclb_create_at(session, volume_id, wanted, name, 0, file_no);
  if (r < 0) return r;
  C_DISK* d = vol_get_disk(volume_id);
  T_FILE_ENTRY e;
  if ((r = disk_file_entry_io(d, session, &e, *file_no, 0)) < 0) return r;
  if ((r = new_schema_page(session, volume_id, *file_no, PAGE_FIELDS, &e.table_page1)) < 0) return r;
  if ((r = new_schema_page(session, volume_id, *file_no, PAGE_INDEXES, &e.table_page2)) < 0) return r;
  // Constraints belong to table_page3 and gateways to table_page4. The entry's bytes hold page 4
  // before page 3, so go by the field names here and not by the stored order.
  if ((r = new_schema_page(session, volume_id, *file_no, PAGE_CONSTRAINTS, &e.table_page3)) < 0) return r;
  if ((r = new_schema_page(session, volume_id, *file_no, PAGE_GATEWAYS, &e.table_page4)) < 0) return r;
  return disk_file_entry_io(d, session, &e, *file_no, 1);
}

// Stores the constraints in the given order and validates the set.
int store_constraints(int session, int volume_id, int file_no, const T_CONSTRAINT_WORD* const* constraints,
                      int count) {
  char* msg = session_message_buffer(session);
  T_FILE_ENTRY e;
  int r = disk_file_entry_io(vol_get_disk(volume_id), session, &e, file_no, 0);
  if (r < 0) return r;
  FixedPage fx(session);
  if ((r = fx.fix(volume_id, file_no, e.table_page3, 1)) < 0) return r;
  for (int i = 0; i < count; i++) {
    // Constraints before a missing or refused one have already been added to the cached page and
    // stay there; the caller gives up the definition on the error.
    if (constraints[i] == nullptr) return sy_msg(msg, "constraint %d missing.", i);
    if (cons_add(msg, fx.page(), constraints[i]) < 0) return -1;
    fx.dirty();
  }
  // Validation waits until the whole set is stored, so a rule between two constraints can be
  // checked whatever their order.
  return cons_validate(msg, fx.page());
}

// The field named by a constraint must exist: -1 with "unknown field name
// '%s'." otherwise.
int check_field(char* msg, const T_FIELD_PAGE* p, const char* name) {
  // tdef_find_field gives a field's position, which may be above 0; it is folded to 0 so that
  // callers can pass the result on as a plain success.
  return tdef_find_field(msg, p, name) < 0 ? -1 : 0;
}

// Second pass over the constraints, on a copy of the field page.
int apply_constraint(char* msg, T_FIELD_PAGE* p, const T_CONSTRAINT_DEF& d, int type) {
  const T_CONSTRAINT_WORD* w = d.w;
  switch (type) {
    case CONS_PRIMARY_KEY: {
      int m = (int)w[CW_MEMBER_COUNT].number;
      const char* names[CONSTRAINT_MAX_MEMBERS];
      for (int i = 0; i < m; i++) names[i] = w[CW_MEMBERS + i].text;
      // The hidden key field is no declared field.
      if (m > 1) p->declared_count--;
      return tdef_set_primary_key(msg, p, names, m);
    }
    case CONS_REFERENCE_TYPE: {
      if (check_field(msg, p, w[CW_FIELD].text) < 0) return -1;
      int code = opref_kind_code(w[CW_KIND].text);
      switch (code & REF_KIND_MASK) {
        // A local reference has no second field to look up; what is checked besides the field
        // itself is that its rule text parses as a path rule.
        case REF_LOCAL:
          return cons_path_rule(msg, w[CW_RULE].text) < 0 ? -1 : 0;
        case REF_REMOTE: {
          const char* names = w[CW_ARGS].text;
          // The argument names lie one after another, each with its NUL. With a count of 2 and the
          // bytes "a", NUL, "bc", NUL, the first step moves on by 2 and lands on "bc".
          for (intptr_t i = 0; i < w[CW_ARG_COUNT].number; i++) {
            if (check_field(msg, p, names) < 0) return -1;
            names += strlen(names) + 1;
          }
          return 0;
        }
        case REF_INTERNAL:
          return tdef_set_reference_field(msg, p, w[CW_FIELD].text, w[CW_TARGET].text);
        default:
          return 0;
      }
    }
    default:
      if (check_field(msg, p, w[CW_FIELD].text) < 0) return -1;
      // The source field is optional: an empty text means that the constraint has none, and then
      // the check of the main field decides.
      if (w[CW_SOURCE].text[0] != '\0') return check_field(msg, p, w[CW_SOURCE].text);
      return 0;
  }
}

}  // namespace

namespace {

// The field's index file entry, meta store and descriptor, after its index
// file was made.
int describe_field(int session, int volume_id, int table_file_no, const T_FILE_ENTRY& te, const char* name,
                   const T_FIELD_TYPE& type, int index_no);
// 1 when the field page names the index file.
int field_listed(int session, int volume_id, int table_file_no, const T_FILE_ENTRY& te, int index_no);

}  // namespace

// Checks what can be checked without side effects, makes the index file, then lets describe_field
// record it. The type text and the name are tested first because a refusal at that stage leaves
// nothing to clean up.
int ftbl_add_field(int session, int volume_id, int table_file_no, const char* name, const char* type_text,
                   int32_t index_file_no) {
  char* msg = session_message_buffer(session);
  T_FIELD_TYPE type;
  if (ftype_parse(msg, type_text, &type) < 0) return -1;
  C_DISK* d = vol_get_disk(volume_id);
  if (d == nullptr) return sy_msg(msg, "volume %d not open.", volume_id);
  int r;
  T_FILE_ENTRY te;
  if ((r = disk_file_entry_io(d, session, &te, table_file_no, 0)) < 0) return r;
  FixedPage fx(session);
  // The name is checked before any file is made for it.
  if ((r = fx.fix(volume_id, table_file_no, te.table_page1, 0)) < 0) return r;
  T_FIELD_PAGE page;
  schema_page_get(&page, fx.page());
  if (tdef_can_add_field(msg, &page, name) < 0) return -1;
  // The page is let go before describe_field fixes it again for writing. The copy taken above
  // served for the name check and is not written back.
  fx.release();
  int index_no = -1;
  if ((r = sfile_create_index(sfpool_kernel(), session, volume_id, index_file_no, &index_no)) < 0) return r;
  r = describe_field(session, volume_id, table_file_no, te, name, type, index_no);
  // A failure does not prove that the field is absent: a refused primary key still leaves the
  // field on the page, and its index file must then stay. The page itself is asked, not the error
  // code.
  if (r < 0 && !field_listed(session, volume_id, table_file_no, te, index_no)) {
    // The field page does not name the file: nothing else would remove it.
    char keep[SY_MSG_SIZE];
    // Destroying the file uses the same session and may put its own text in the message buffer, so
    // the first error is set aside and restored.
    snprintf(keep, sizeof keep, "%s", msg);
    sfile_destroy_by_no(sfpool_kernel(), session, volume_id, index_no);
    snprintf(msg, SY_MSG_SIZE, "%s", keep);
  }
  return r;
}

namespace {

// The index file's entry and the meta store are completed before the field page names them, so a
// listed field refers to things that already exist.
int describe_field(int session, int volume_id, int table_file_no, const T_FILE_ENTRY& te, const char* name,
                   const T_FIELD_TYPE& type, int index_no) {
  char* msg = session_message_buffer(session);
  C_DISK* d = vol_get_disk(volume_id);
  int r;
  T_FIELD_PAGE page;
  FixedPage fx(session);
  T_FILE_ENTRY ie;
  if ((r = disk_file_entry_io(d, session, &ie, index_no, 0)) < 0) return r;
  // The low half holds the flags and the high half the second word: flags 1 and second 2 are
  // stored as 0x0000000200000001.
  ie.type_flags = (uint64_t)type.flags | ((uint64_t)type.second << 32);
  if ((r = disk_file_entry_io(d, session, &ie, index_no, 1)) < 0) return r;
  // A field without FT_META keeps -1 as its store.
  int32_t meta_record = -1;
  if (type.flags & FT_META) {
    // The meta store is an array of equal-sized values, so a type for which fval_fixed_width gives
    // 0 cannot have one.
    int width = fval_fixed_width(type.flags);
    if (width == 0) return sy_msg(msg, "META not supported.");
    if ((r = parr_create(session, volume_id, table_file_no, width, &meta_record)) < 0) return r;
  }
  if ((r = fx.fix(volume_id, table_file_no, te.table_page1, 1)) < 0) return r;
  // The page is read anew under the write fix, since the caller's copy was taken before the index
  // file was made.
  schema_page_get(&page, fx.page());
  int field_no = -1;
  if (tdef_add_field(msg, &page, name, type.flags, type.second, 0, 0, index_no, meta_record, &field_no) < 0)
    return -1;
  r = 0;
  if (type.flags & FT_PRIMARY) {
    const char* names[1] = {name};
    r = tdef_set_primary_key(msg, &page, names, 1);
  }
  // The field stays even when its key is refused, as a definition's steps
  // are not undone.
  schema_page_put(fx.page(), &page);
  fx.dirty();
  return r;
}

// Tells a failed ftbl_add_field whether the field page took the field in. It compares index file
// numbers and not names, so it answers for exactly the file just made.
int field_listed(int session, int volume_id, int table_file_no, const T_FILE_ENTRY& te, int index_no) {
  FixedPage fx(session);
  if (fx.fix(volume_id, table_file_no, te.table_page1, 0) < 0) return 0;
  T_FIELD_PAGE page;
  schema_page_get(&page, fx.page());
  // The second limit keeps the scan inside the array even if the stored count is larger than
  // MAX_N_FIELD.
  for (int i = 0; i < page.field_count && i < MAX_N_FIELD; i++)
    if (page.fields[i].index_file_no == index_no) return 1;
  return 0;
}

}  // namespace

// Makes two passes over the stored constraints. The first adds the hidden field for a primary key
// of several members; the second applies each constraint to a copy of the field page. The passes
// cannot be merged: adding a field rewrites the field page, which would clash with a copy already
// taken.
int ftbl_apply_key_constraints(int session, int volume_id, int table_file_no, int32_t hidden_index_file_no) {
  char* msg = session_message_buffer(session);
  T_FILE_ENTRY e;
  int r = disk_file_entry_io(vol_get_disk(volume_id), session, &e, table_file_no, 0);
  if (r < 0) return r;
  // A table without a constraint page has nothing to apply, and that is a success.
  if (e.table_page3 == -1) return 0;
  FixedPage cons(session);
  if ((r = cons.fix(volume_id, table_file_no, e.table_page3, 0)) < 0) return r;
  int count;
  if (cons_count(msg, cons.page(), &count) < 0) return -1;
  T_CONSTRAINT_DEF d;
  int type;
  for (int i = 0; i < count; i++) {
    if (cons_read(cons.page(), msg, i, &d, &type) < 0) return -1;
    if (type == CONS_PRIMARY_KEY && d.w[CW_MEMBER_COUNT].number > 1 &&
        (r = ftbl_add_field(session, volume_id, table_file_no, HIDDEN_KEY_FIELD_NAME, HIDDEN_KEY_FIELD_TYPE,
                            hidden_index_file_no)) < 0)
      return r;
  }
  FixedPage fields(session);
  // Fixed after the first pass, so the copy contains the hidden field when there is one.
  if ((r = fields.fix(volume_id, table_file_no, e.table_page1, 1)) < 0) return r;
  T_FIELD_PAGE page;
  schema_page_get(&page, fields.page());
  for (int i = 0; i < count; i++) {
    if (cons_read(cons.page(), msg, i, &d, &type) < 0) return -1;
    if (apply_constraint(msg, &page, d, type) < 0) return -1;
  }
  schema_page_put(fields.page(), &page);
  fields.dirty();
  return 0;
}

// The arguments are checked before the first file is made. When given, index_file_nos needs
// field_count + 1 numbers: one per field, then one for the hidden key's index file, even if no key
// needs it. A null list asks for -1 throughout.
int ftbl_define_table(int session, int volume_id, int table_file_no, const char* table_name,
                      const int32_t* index_file_nos, const char* const* field_names,
                      const char* const* type_texts, int field_count,
                      const T_CONSTRAINT_WORD* const* constraints, int constraint_count, int* file_no) {
  char* msg = session_message_buffer(session);
  if (constraint_count < 0 || (constraint_count > 0 && constraints == nullptr))
    return sy_msg(msg, "constraints missing.");
  if (table_name == nullptr || table_name[0] == '\0') return sy_msg(msg, "table name missing.");
  if (field_count < 0 || field_count > MAX_N_FIELD)
    return sy_msg(msg, "attempted to define too many fields (<= %d).", MAX_N_FIELD);
  int tf = -1;
  int r = create_table_files(session, volume_id, table_file_no, table_name, &tf);
  if (r < 0) return r;
  // Handed out before the remaining steps, so that after a later failure the caller still knows
  // which file was made.
  if (file_no) *file_no = tf;
  if ((r = store_constraints(session, volume_id, tf, constraints, constraint_count)) < 0) return r;
  // Fields are added one by one, each with its own index file, so a failure at the third leaves
  // the first two defined.
  for (int i = 0; i < field_count; i++) {
    int32_t wanted = index_file_nos != nullptr ? index_file_nos[i] : -1;
    if ((r = ftbl_add_field(session, volume_id, tf, field_names[i], type_texts[i], wanted)) < 0) return r;
  }
  return ftbl_apply_key_constraints(session, volume_id, tf, index_file_nos != nullptr ? index_file_nos[field_count] : -1);
}
