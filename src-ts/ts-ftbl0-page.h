// The two schema pages of a table, as they lie in its storage file, and the
// operations on a fixed page. Little-endian, 4096 bytes each.
//
// T_FIELD_PAGE
//   0    uint16  field count (the hidden key field of a composite key included)
//   2    uint16  declared field count (without it)
//   4    int16   primary key field number; -1 none
//   6    1       0
//   7    uint8   key member count: 0 none, 1 single, 2..8 composite
//   8    uint16 x 8 key member field numbers in key order
//   24   int32   -1
//   28   4       0
//   32   88 x 46 T_FIELD_DESC, slot n = field n; unused slots are zero but
//                for their minimum-length word (0x7FFFFFFF)
//   4080 16      0
//
// T_FIELD_DESC (88 bytes)
//   0  uint32 type flags   4  uint32 second type word   8  int32 index file no
//   12 char[32] name, NUL-terminated, <= 31 bytes
//   44 int32 meta record number (meta store header page; -1 not META)
//   48 uint8 indexed flag  49 uint8 0  50 uint8 0  51 0  52 int16 -1  54 4x0
//   58 uint16 reference field number (its own number unless INTERNAL)
//   60 4x0  64 uint32 max length  68 uint32 min length (bit 31 stale in both)
//   72 uint64 total length  80 int32 indexed mark  84 4x0
//
// T_INDEX_PAGE (the first is named by the table's entry, the rest chained)
//   0  4 0   4 int32 descriptor count 0..39   8 int32 next page; -1 last
//   12 4 0   16 104 x 39 T_INDEX_DESC, packed from the first   4072 24 0
//
// T_INDEX_DESC (104 bytes)
//   0 char[32] name   32 0   33 uint8 implicit flag   34 uint16 member count
//   1..32   36 4x0   40 uint16 x 32 member field numbers
//
// The structures are the page bytes on this little-endian host (the
// asserts below pin every offset); a page in the buffer cache need not be
// aligned for them, so it is copied into a structure and back
// (schema_page_get, schema_page_put). Anything read from a page is checked
// by tdef_check_field_page / tdef_check_index_page before the loader
// trusts it.
#ifndef SRC_TS_TS_FTBL0_PAGE_H
#define SRC_TS_TS_FTBL0_PAGE_H

#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <bit>

#define MAX_N_FIELD 46
#define MAX_N_INDEX 39
#define MAX_N_KEY_MEMBER 8
#define MAX_N_INDEX_FIELD 32
#define FIELD_NAME_SIZE 32
#define INDEX_NAME_SIZE 32
#define FIELD_MIN_UNSET 0x7FFFFFFFu
#define SCHEMA_PAGE_SIZE 4096

struct T_FIELD_DESC {
  uint32_t flags;
  uint32_t second;
  int32_t index_file_no;
  char name[FIELD_NAME_SIZE];
  int32_t meta_record;
  uint8_t indexed;
  uint8_t value_format;
  uint8_t ref_kind;
  uint8_t reserved51;
  int16_t value_source;
  uint8_t reserved54[4];
  uint16_t ref_field;
  uint8_t reserved60[4];
  uint32_t max_length;
  uint32_t min_length;
  uint64_t total_length;
  int32_t indexed_mark;
  uint8_t reserved84[4];
};

struct T_FIELD_PAGE {
  uint16_t field_count;
  uint16_t declared_count;
  int16_t primary_field;
  uint8_t reserved6;
  uint8_t key_member_count;
  uint16_t key_members[MAX_N_KEY_MEMBER];
  int32_t reserved24;
  uint8_t reserved28[4];
  T_FIELD_DESC fields[MAX_N_FIELD];
  uint8_t reserved4080[16];
};

struct T_INDEX_DESC {
  char name[INDEX_NAME_SIZE];
  uint8_t reserved32;
  uint8_t implicit;
  uint16_t member_count;
  uint8_t reserved36[4];
  uint16_t members[MAX_N_INDEX_FIELD];
};

struct T_INDEX_PAGE {
  uint8_t reserved0[4];
  int32_t count;
  int32_t next;
  uint8_t reserved12[4];
  T_INDEX_DESC descs[MAX_N_INDEX];
  uint8_t reserved4072[24];
};

static_assert(std::endian::native == std::endian::little, "schema pages overlay little-endian bytes");
static_assert(sizeof(T_FIELD_DESC) == 88 && offsetof(T_FIELD_DESC, index_file_no) == 8 &&
                  offsetof(T_FIELD_DESC, name) == 12 && offsetof(T_FIELD_DESC, meta_record) == 44 &&
                  offsetof(T_FIELD_DESC, indexed) == 48 && offsetof(T_FIELD_DESC, value_source) == 52 &&
                  offsetof(T_FIELD_DESC, ref_field) == 58 && offsetof(T_FIELD_DESC, max_length) == 64 &&
                  offsetof(T_FIELD_DESC, min_length) == 68 && offsetof(T_FIELD_DESC, total_length) == 72 &&
                  offsetof(T_FIELD_DESC, indexed_mark) == 80,
              "T_FIELD_DESC layout");
static_assert(sizeof(T_FIELD_PAGE) == SCHEMA_PAGE_SIZE && offsetof(T_FIELD_PAGE, primary_field) == 4 &&
                  offsetof(T_FIELD_PAGE, key_member_count) == 7 && offsetof(T_FIELD_PAGE, key_members) == 8 &&
                  offsetof(T_FIELD_PAGE, reserved24) == 24 && offsetof(T_FIELD_PAGE, fields) == 32 &&
                  offsetof(T_FIELD_PAGE, reserved4080) == 4080,
              "T_FIELD_PAGE layout");
static_assert(sizeof(T_INDEX_DESC) == 104 && offsetof(T_INDEX_DESC, implicit) == 33 &&
                  offsetof(T_INDEX_DESC, member_count) == 34 && offsetof(T_INDEX_DESC, members) == 40,
              "T_INDEX_DESC layout");
static_assert(sizeof(T_INDEX_PAGE) == SCHEMA_PAGE_SIZE && offsetof(T_INDEX_PAGE, count) == 4 &&
                  offsetof(T_INDEX_PAGE, next) == 8 && offsetof(T_INDEX_PAGE, descs) == 16 &&
                  offsetof(T_INDEX_PAGE, reserved4072) == 4072,
              "T_INDEX_PAGE layout");

static inline void schema_page_get(void* to, const uint8_t* page) { memcpy(to, page, SCHEMA_PAGE_SIZE); }
static inline void schema_page_put(uint8_t* page, const void* from) { memcpy(page, from, SCHEMA_PAGE_SIZE); }

// The start-up check of the page limits: "MAX_N_FIELD(%d) too large => %d."
// or "MAX_N_INDEX(%d) too large => %d." when the descriptors would not fit.
int ftbl_check_field_page_limit(char* msg, int max_fields);
int ftbl_check_index_page_limit(char* msg, int max_indexes);
int ftbl_check_schema_limits(char* msg);

// ---- field page ---------------------------------------------------------

void tdef_init_field_page(T_FIELD_PAGE* p);
// Appends field *field_no. "attempted to define too many fields (<= %d).",
// "field name too long (<= %d).", "field name '%s' duplicated.".
int tdef_add_field(char* msg, T_FIELD_PAGE* p, const char* name, uint32_t flags, uint32_t second,
                   uint8_t value_format, uint8_t ref_kind, int32_t index_file_no, int32_t meta_record,
                   int* field_no);
// Whether tdef_add_field would take the name: 0, or -1 with its message.
int tdef_can_add_field(char* msg, const T_FIELD_PAGE* p, const char* name);
// Position of a name in any case; -1 with "unknown field name '%s'.".
int tdef_find_field(char* msg, const T_FIELD_PAGE* p, const char* name);
// Declares the primary key of the named members (in key order).
int tdef_set_primary_key(char* msg, T_FIELD_PAGE* p, const char* const* names, int count);
int tdef_add_key_member(char* msg, T_FIELD_PAGE* p, const char* name);
void tdef_finish_primary_key(T_FIELD_PAGE* p);
void tdef_mark_indexed(T_FIELD_PAGE* p, int field_no);
int tdef_set_reference_field(char* msg, T_FIELD_PAGE* p, const char* field, const char* referenced);

// ---- index page ----------------------------------------------------------

void tdef_init_index_page(T_INDEX_PAGE* p);
// "attempted to create too many indexes (<= %d).", "index name too long
// (<= %d).", "too many index fields (<= %d).", "index '%s' already exists.".
int tdef_add_index(char* msg, T_INDEX_PAGE* p, const char* name, const uint16_t* members, int count,
                   int implicit);
// Slot of a name in any case, -1 when absent.
int tdef_find_index(const T_INDEX_PAGE* p, const char* name);
// "index '%s' not exists." when absent.
int tdef_remove_index(char* msg, T_INDEX_PAGE* p, const char* name);

// ---- reading pages back ----------------------------------------------------

// -1 with "field page %d corrupt (%s)." (page id, what is wrong) when a
// count, a key member, a field number or a name of the page is out of its
// bounds.
int tdef_check_field_page(char* msg, const T_FIELD_PAGE* p, int32_t page_id);
// The same for an index page ("index page %d corrupt (%s).") against the
// table's field count.
int tdef_check_index_page(char* msg, const T_INDEX_PAGE* p, int32_t page_id, int field_count);

#endif
