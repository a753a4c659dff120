// Gateway definitions kept with a table: where its records come from
// outside the engine (a file system cut into records by field marks, type
// 0, or an outside database or mail store, types 1-8). The kernel only
// keeps them in the table's gateway page and hands them back.
//
// Gateway page (one 4096-byte page of the table's file, little-endian):
//    0  int32  used length: offset of the first free byte (40 when empty,
//              never above 4095: the last byte is never used)
//    4  int32  entry count
//    8  int32  -1 when initialised; not read or changed here
//   12  28 bytes zero
//   40  the entries, back to back in creation order
// Entry:
//    int32 entry length (the whole entry) | int32 type | text name | body
//    text = uint16 n (bytes with the NUL) | n bytes, the NUL last
// Body by type:
//    0     text field list | int32 F | F x int32 mark number | int32 M |
//          M x (text start, text end, int32 value kind) | int32 format kind
//    1-5,7,8  text source table | int32 N |
//          N x (text right name, int32 format code, text left name)
//    6     text last-update time | text table | int32 N |
//          N x (text value, text field name)
//
// A definition (T_GATEWAY_DEF) is an array of pointer-sized words, each a
// number or a pointer into the owner's memory: 10 words for type 0, 7 for
// the others, in the order of the entry (ts_table_create_gateway in
// hwzl.h lists them). Number arrays (mark numbers, value kinds, format
// codes) are int32_t; text arrays are char* arrays.
//
// Invariants:
// - used length = 40 + the sum of the entry lengths; entries are found
//   only by walking their lengths from 40;
// - a change is built on a copy and written back whole, so every failure
//   leaves the page as it was;
// - every length, count and text read from the page is checked against
//   the entry and the used length before it is used ("gateway page
//   corrupt (%d)." with the offset);
// - a name is at most GWAY_NAME_MAX bytes and a definition's description
//   fits GWAY_TEXT_SIZE bytes, both checked when it is created, so the
//   fixed buffers of the format call always suffice;
// - a Notes gateway's last-update time has GWAY_TIME_WIDTH characters when
//   it is created and keeps that width (it is rewritten in place).
// Names compare without regard to the case of a-z.
#ifndef SRC_TS_TS_FTBL0_GWAY_H
#define SRC_TS_TS_FTBL0_GWAY_H

#include <stdint.h>

struct C_STORAGE_FILE;

#define GWAY_PAGE_SIZE 4096
#define GWAY_HEAD 40
#define GWAY_USED_MAX 4095
#define GWAY_WORDS_FILE 10
#define GWAY_WORDS_DB 7
#define GWAY_TYPE_FILE 0
#define GWAY_TYPE_NOTES 6
#define GWAY_TYPE_LAST 8
#define GWAY_TIME_WIDTH 14
// The name buffer of the format call holds GWAY_NAME_MAX + 1 bytes, its
// text buffer GWAY_TEXT_SIZE (TS_GATEWAY_NAME_SIZE, TS_GATEWAY_TEXT_SIZE).
#define GWAY_NAME_MAX 255
#define GWAY_TEXT_SIZE 16384
// Room enough to decode any entry that fits the page (pointer arrays take
// more than the stored texts they point to, at most four times as much).
#define GWAY_WORK_SIZE 16384

// ---- the page --------------------------------------------------------------

void gway_page_init(uint8_t* page);
// The entry count after the head is checked.
int gway_page_count(const uint8_t* page, char* msg, int32_t* count);
// The offset of the first entry of that name: 0 found, 1 none.
int gway_page_find(const uint8_t* page, char* msg, const char* name, int32_t* at);
// The offset of entry number (from 0); the caller has checked the range.
int gway_page_find_no(const uint8_t* page, char* msg, int32_t number, int32_t* at);
// Appends the definition (its words checked first); "too many gateways
// created" when it does not fit below byte 4095.
int gway_page_append(uint8_t* page, char* msg, const char* name, int type, void* const* def, int words);
// Removes the entry at `at`; the later entries move down over it.
int gway_page_remove(uint8_t* page, char* msg, int32_t at);
// The entry at `at` decoded into the caller's buffer (pieces on multiples
// of 8 bytes of address) and its words; *used the bytes of the buffer
// used. label is the name or number a failure names: name for reads by
// name (null for reads by number).
int gway_page_decode(const uint8_t* page, char* msg, int32_t at, const char* by_name, char* buffer, int size,
                     void** def, int* words, int* used);
// The Notes entry's last-update time, in place; a text shorter than the
// stored width is padded with '0', a longer one is refused.
int gway_page_set_time(uint8_t* page, char* msg, int32_t at, const char* name, const char* time);

// The gateway's name (name of GWAY_NAME_MAX + 1 bytes) and, when text is
// not null, its description (GWAY_TEXT_SIZE bytes) from its words.
int gway_describe(char* msg, void* const* def, int words, char* name, char* text);

// ---- on an open table --------------------------------------------------------
// Each fixes the gateway page (shared for the reads, exclusive for the
// changes) for one call and writes its failure into the session's buffer.
// A table without a gateway page: "no gateway created." (count 0).

int ftbl_create_gateway(int session, C_STORAGE_FILE* table, const char* name, int type, void* const* def, int words);
int ftbl_drop_gateway(int session, C_STORAGE_FILE* table, const char* name);
int ftbl_read_gateway_record_by_name(int session, C_STORAGE_FILE* table, const char* name, char* buffer, int size,
                                     void** def, int* words, int* used);
int ftbl_read_gateway_record_by_no(int session, C_STORAGE_FILE* table, int number, char* buffer, int size,
                                   void** def, int* words, int* used);
int ftbl_get_gateway_count(int session, C_STORAGE_FILE* table, int32_t* count);
int ftbl_format_gateway_record(int session, C_STORAGE_FILE* table, int number, char* name, char* text);
int ftbl_update_gateway_last_upd_time(int session, C_STORAGE_FILE* table, const char* name, const char* time);

#endif
