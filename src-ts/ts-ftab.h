// The file table and the name table of a volume, on fixed pages of the
// header segment, read and changed through the buffer cache.
//
// File-table page p (1..143): 56 entries of 72 bytes from offset 0; file f
// is entry f % 56 of page f / 56 + 1. Bytes 4032..4095 unused; file 0 has
// no entry.
//
// T_FILE_ENTRY (72 bytes, little-endian):
//   0  int32 file number; -1 once deleted
//   4  int32 B-tree root page (indexes)
//   8  int32 key-directory page-array header (indexes)
//   12 int32 text directory page (indexes)
//   16 int32 0 at creation
//   20 int32 record-address page-array header (record-address files)
//   24 int32 table layer page 1 (views: definition page)
//   28 int32 table layer page 2
//   32 int32 table layer page 4
//   36 int32 table layer page 3
//   40 int32 first free-size page
//   44 int32 first record page
//   48 int16 kind: 0 storage file, 1 view
//   50 int16 0
//   52 int32 first trash-box page (record-address files)
//   56 16 bytes: 64-bit type flags at 56..63 (indexes), then zero
//
// Name-table page p (144..214):
//   0    int32 on page 144: names in the whole table; 0 elsewhere
//   4    int32 entries of this page in use
//   8    113 x T_NAME_ENTRY (36 bytes: char[32] NUL-terminated name, empty
//        = free slot; int32 file number)
//   4076 20 bytes unused
#ifndef SRC_TS_TS_FTAB_H
#define SRC_TS_TS_FTAB_H

#include <stdint.h>

struct C_DISK;

#define FTAB_ENTRY_SIZE 72
#define FTAB_ENTRIES_PER_PAGE 56
#define NTAB_FIRST_PAGE 144
#define NTAB_PAGES 71
#define NTAB_SLOTS 113
#define NTAB_ENTRY_SIZE 36
#define NTAB_NAME_MAX 31

// The decoded entry; disk_file_entry_io converts it to and from its bytes.
struct T_FILE_ENTRY {
  int32_t file_no;
  int32_t btree_root;
  int32_t key_dir_header;
  int32_t text_dir;
  int32_t reserved16;
  int32_t addr_array_header;
  int32_t table_page1;
  int32_t table_page2;
  int32_t table_page4;
  int32_t table_page3;
  int32_t free_size_page;
  int32_t first_record_page;
  int16_t kind;
  int16_t reserved50;
  int32_t trash_page;
  uint64_t type_flags;
  uint8_t tail[8];
};

void ftab_entry_encode(const T_FILE_ENTRY* e, uint8_t* out72);
void ftab_entry_decode(const uint8_t* in72, T_FILE_ENTRY* e);

// Mode 0 reads the entry, 1 writes it, 2 marks it deleted (entry unused).
int disk_file_entry_io(C_DISK* d, int session, T_FILE_ENTRY* entry, int file_no, int mode);
// Sets *deleted to 1 when file_no's entry is marked deleted, else 0.
int disk_file_is_deleted(C_DISK* d, int session, int file_no, int* deleted);
// Takes the lowest free file number (wanted -1) or the wanted one.
int disk_alloc_file_no(C_DISK* d, int session, int wanted, int* file_no);
// 0, or 1 without a text when the table is full.
int disk_add_name(C_DISK* d, int session, const char* name, int file_no);
// 0 found, 1 not found.
int disk_find_file_name(C_DISK* d, int session, const char* name, int* file_no);
// 0, or 1 when not found.
int disk_remove_name(C_DISK* d, int session, const char* name);
// Points an existing name at another file number, changing nothing else:
// one slot of one name-table page, so that the name never stands for
// neither file. 0, or 1 when not found.
int disk_repoint_name(C_DISK* d, int session, const char* name, int file_no);
// Listing cursor from (0, 0): 0 with the next name, 1 at the end. name has
// 32 bytes.
int disk_next_name(C_DISK* d, int session, char* name, int* file_no, int page_index, int slot_index,
                   int* next_page, int* next_slot);

#endif
