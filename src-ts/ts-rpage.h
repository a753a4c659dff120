// Slotted record pages: variable-length records of a storage file addressed
// by page id and slot.
//
// Page image (4096 bytes, integers little-endian):
//
//   0                 records, one after another; each takes its length
//                     rounded up to a multiple of 4
//   used bytes        free space: always one gap, a multiple of 4
//   4068 - 4 n        slot n - 1 ... slot 0, growing down from 4064:
//   4064 - 4 i   2      slot i offset (int16), -1 when the slot is free
//   4066 - 4 i   2      slot i length word: bits 0-13 length, 0x4000 forward
//                       stub, 0x8000 kept for other page users
//   4068         2    m_used_slot_count: slot entries, free ones included
//   4070         2    m_rid_count: occupied slots
//   4072         2    used bytes = where the next record goes
//   4074        10    not written here
//   4084         4    file number of the owning storage file
//   4088         4    not written here
//   4092         4    the page's own page id
//
// Free space = 4068 - 4 x m_used_slot_count - used bytes. Deleting or
// resizing a record moves the records behind it, so no hole ever opens
// between records; slot numbers never change while a record lives, and a
// freed slot is reused by a later add (m_used_slot_count never shrinks).
//
// A forward stub holds, in 4 bytes of record space, the page id of the
// record's current place; the low 14 bits of its length word are the target
// slot.
//
// The caller holds the page fixed exclusively in the buffer cache, or owns
// it as a private image (C_PAGE_IMAGE), and passes the image; every change
// marks its frame dirty. Operations that change the page check the
// header and the slot they touch first and refuse a change that does not
// fit, so that nothing is ever written past the slot directory.
#ifndef SRC_TS_TS_RPAGE_H
#define SRC_TS_TS_RPAGE_H

#include <stddef.h>
#include <stdint.h>

#define RPAGE_SIZE 4096
#define RPAGE_SLOT0 4064
#define RPAGE_USED_SLOTS 4068
#define RPAGE_RID_COUNT 4070
#define RPAGE_USED_BYTES 4072
#define RPAGE_FILE_NO 4084
#define RPAGE_OWN_ID 4092
// Slot entries rpage_init formats; the directory may grow beyond them.
#define RPAGE_INIT_SLOTS 511
// The most slot entries that fit beside an empty record area.
#define RPAGE_MAX_SLOTS (RPAGE_USED_SLOTS / 4)
#define RPAGE_LEN_MASK 0x3FFF
#define RPAGE_FLAG_FORWARD 0x4000
#define RPAGE_FLAG_HIGH 0x8000

// A record's address: page id and slot; (-1, -1) is the null address.
struct T_RECORD_ADDR {
  int32_t page_id;
  int16_t slot;
};

// Formats an empty record page owned by file_no with its own page id.
void rpage_init(uint8_t* page, int32_t file_no, int32_t page_id);

// Header fields.
int rpage_used_slot_count(const uint8_t* page);
int page_rid_count(const uint8_t* page);
int page_used_bytes(const uint8_t* page);
int32_t page_own_id(const uint8_t* page);
int32_t page_file_no(const uint8_t* page);
// Free space; negative when the header is inconsistent.
int page_free_space(const uint8_t* page);
// The record's bytes, or null for a free slot or one the page does not hold.
uint8_t* page_record_ptr(uint8_t* page, int slot);
// The low 14 bits of the slot's length word (0 for a slot outside the page).
int page_record_length(const uint8_t* page, int slot);
// The flag bits of the slot's length word, masked with mask.
int page_record_flags(const uint8_t* page, int slot, int mask);
// ORs flag bits (0x4000, 0x8000) into the slot's length word.
int page_set_record_flags(uint8_t* page, int slot, int flags);
// Clears those flag bits again; the length and offset stay. -1 for a slot
// that holds no record.
int rpage_clear_record_flags(uint8_t* page, int slot, int flags);

// 0 when the header and every occupied slot describe records inside the
// record area; -1 with "record page %d corrupt (%s)." otherwise.
int rpage_check(char* msg, const uint8_t* page);

// Adds a record; *slot gets its slot and *used the free space it took (its
// rounded length, plus 4 when a new slot entry was needed). A record that
// does not fit is refused: -1 with "record of %d bytes does not fit in page
// %d (free=%d).", the page unchanged.
int rpage_add_record(char* msg, uint8_t* page, const void* data, int length, int* slot, int* used);
// Adds one record made of two parts laid one after the other.
int rpage_add_record2(char* msg, uint8_t* page, const void* part1, int length1, const void* part2, int length2,
                      int* slot);
// Appends n bytes to the end of a record in place; *used gets the free space
// taken.
int rpage_grow_record(char* msg, uint8_t* page, int slot, const void* data, int n, int* used);
// Replaces a record's bytes with n new bytes; *freed is positive when the
// page gained free space, negative when it lost some. Flag bits are kept.
int rpage_resize_record(char* msg, uint8_t* page, int slot, const void* data, int n, int* freed);
// Removes a record and frees its slot; *freed gets the space given back.
int rpage_delete_record(char* msg, uint8_t* page, int slot, int* freed);

// Turns a slot into a forward stub to target: make_forward resizes the
// record to 4 bytes first; set_forward rewrites a slot that is already 4
// bytes long.
int rpage_make_forward(char* msg, uint8_t* page, int slot, T_RECORD_ADDR target);
int rpage_set_forward(char* msg, uint8_t* page, int slot, T_RECORD_ADDR target);
// The target of a forward stub; the null address for a slot that is none.
T_RECORD_ADDR page_read_forward(const uint8_t* page, int slot);

// Formats one record as text, appended to text (of room cap, kept
// NUL-terminated) when text is not null; *length gets the length of the
// whole text in either case.
void rpage_format_record(const uint8_t* page, int slot, char* text, size_t cap, int* length);

#endif
