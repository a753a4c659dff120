// Page arrays: fixed-size elements kept in the pages of one storage file,
// addressed by element number (a rowid).
//
// All state is on disk; an array is known by the page id of its header page
// and every operation fixes the pages it needs through the buffer cache.
// The operations take the session (failure texts go to its message buffer),
// the volume id, the file number and the header page id, and return a
// negative value on failure, 0 on success and 1 when the element number is
// out of range (with the text in the session's message buffer).
//
// Header page (32-bit words, little-endian):
//   0     count: highest element number ever positioned, plus 1
//   4     stored count: +1 for every element positioned for writing;
//         callers lower it when they delete
//   8     directory fan-out: 1014
//   12    elements per data page: 4096 / element size
//   16    element size in bytes (1 .. 4096)
//   20    file number of the storage file that owns the pages
//   24    1014 page ids of directory pages, 0 for none
//   4080  four words, 0
// Directory page: 1014 page ids of data pages (bytes 0 .. 4055), 0 for none;
// the rest is 0.
// Data page: element i at byte i x element size; bytes after the last whole
// element are unused.
//
// Element n lies in data page ordinal t = n / per at index n % per; t is
// slot t % 1014 of the directory page in header slot t / 1014. Pages are
// allocated one at a time when first needed and zeroed, so elements never
// written read as zeros where their page exists, and an element never moves.
//
// Page arrays take no lock of their own: positioning holds the header fixed
// exclusively, readers fix shared; callers serialise updates of one array
// through the locks of the structure that owns it.
#ifndef SRC_TS_TS_PARR_H
#define SRC_TS_TS_PARR_H

#include <stdint.h>

#include <atomic>

#define PARR_FANOUT 1014
#define PARR_PAGE_SIZE 4096
#define PARR_DIR_OFFSET 24

struct T_PARR_MAP;

// Allocates and formats the header page of a new array of elements of
// elem_size bytes; *header_id gets its page id.
int parr_create(int session, int volume_id, int file_no, int elem_size, int32_t* header_id);

// The header's count and stored count (shared fix).
int parr_get_count(int session, int volume_id, int file_no, int32_t header_id, int32_t* count);
int parr_get_stored_count(int session, int volume_id, int file_no, int32_t header_id, int32_t* stored);
// Sets the count; raises it to value only when lower; adds delta to the
// stored count.
int parr_set_count(int session, int volume_id, int file_no, int32_t header_id, int32_t value);
int parr_raise_count(int session, int volume_id, int file_no, int32_t header_id, int32_t value);
int parr_add_stored(int session, int volume_id, int file_no, int32_t header_id, int32_t delta);

// Prepares element n (-1: the current count) for writing: raises the stored
// count by one and the count to n + 1 when lower, allocates its directory
// and data pages when missing. Answers the element number, the new stored
// count, the data page id, the index within the page and the element size
// (any out pointer may be null).
int parr_position(int session, int volume_id, int file_no, int32_t header_id, int32_t n, int32_t* out_n,
                  int32_t* stored, int32_t* data_page, int32_t* index, int32_t* elem_size);
// Positions element n (-1 appends) and copies the first part (len1 bytes)
// and the second part (the rest of the element) into it; a null part is
// left as it was.
int parr_append(int session, int volume_id, int file_no, int32_t header_id, int32_t n, int32_t* out_n,
                const void* part1, int32_t len1, const void* part2);
// Appends a new element at the current count.
int parr_append_counted(int session, int volume_id, int file_no, int32_t header_id, int32_t* out_n,
                        int32_t* stored, const void* part1, int32_t len1, const void* part2);
// The same with a map (may be null): a data page it knows is not looked up
// through the directory page.
int parr_append_mapped(int session, int volume_id, int file_no, int32_t header_id, T_PARR_MAP* map,
                       int32_t* out_n, const void* part1, int32_t len1, const void* part2);
// Overwrites an existing element; changes neither count.
int parr_write(int session, int volume_id, int file_no, int32_t header_id, int32_t n, const void* part1,
               int32_t len1, const void* part2);
// The same through a map (may be null).
int parr_write_mapped(int session, int volume_id, int file_no, int32_t header_id, T_PARR_MAP* map, int32_t n,
                      const void* part1, int32_t len1, const void* part2);
// The data page, index and element size of an existing element.
int parr_locate(int session, int volume_id, int file_no, int32_t header_id, int32_t n, int32_t* data_page,
                int32_t* index, int32_t* elem_size);
// Reads element n into the two part buffers (either may be null). Without
// strict, an element whose page does not exist reads as zeros.
int parr_read(int session, int volume_id, int file_no, int32_t header_id, int32_t n, void* buf1, int32_t len1,
              void* buf2, int strict);
// The same without strict through a map (may be null, see below), and 1
// without a text beyond the count: the data page alone is fixed where the
// map knows it.
int parr_read_mapped(int session, int volume_id, int file_no, int32_t header_id, T_PARR_MAP* map, int32_t n,
                     void* buf1, int32_t len1, void* buf2);

// What the owner of one array keeps of its layout between calls, so that
// an element whose data page it knows is read or written by fixing that
// page alone, not the header and the directory page as well. It holds what
// those pages held when they were read under a fix: the element size and
// count of the header, and the data page ids of directory slots. Each stays
// true: a data page once assigned never moves, the element size never
// changes, and the count only grows, except where parr_set_count lowers it
// (which moves the process's count of lowerings) or pages are dropped from
// the buffer cache behind the array (a rollback, a replaced volume: the
// cache's drop count moves). A map finds either count moved before any use
// and then forgets everything. An element at or above the known count, or
// in a data page not known yet, takes the path through the header, which
// teaches the map. Its values are read and written relaxed, the blocks and
// counts it publishes with acquire and release: callers that share the
// owner's lock learn the same values. Made by parr_map_new (null without
// memory), freed by parr_map_free; one map serves one array only.
struct T_PARR_MAP {
  std::atomic<uint64_t> drops;    // the cache's drop count it holds for
  std::atomic<uint64_t> lowered;  // the count of lowerings it holds for
  std::atomic<int32_t> count;     // a count the header had; 0 none known
  std::atomic<int32_t> size;      // element size; 0 not known yet
  // Per header directory slot, the data page ids of that directory page by
  // its slot, 0 where not known; a block is made on first use.
  std::atomic<std::atomic<int32_t>*> pages[PARR_FANOUT];
};
T_PARR_MAP* parr_map_new(void);
void parr_map_free(T_PARR_MAP* map);

// A reader of one array that keeps its header, its last directory page and
// its last data page fixed (shared) from one read to the next, so that many
// reads in a row cost a fix only where they move to another page. The
// holder does not change the array until parr_reader_close gives the pages
// back: the header it read first stays its view of the array. With a map
// (may be null), an element the map places is read from its data page
// without the header and the directory page. The reader fixes its pages in
// the cache that was the workspace's when it was opened.
struct C_BUFFER;
struct C_BUFFER_CACHE;
struct T_PARR_READER {
  int session, volume_id, file_no;
  int32_t header_id;
  C_BUFFER_CACHE* cache;
  C_BUFFER* hdr;  // null until the first read
  C_BUFFER* dir;
  C_BUFFER* data;
  int32_t dir_id, data_id;
  int32_t count, per, size;
  T_PARR_MAP* map;
};
void parr_reader_open(T_PARR_READER* r, int session, int volume_id, int file_no, int32_t header_id,
                      T_PARR_MAP* map);
// The first len bytes of element n, as parr_read with strict set reads them.
int parr_reader_read(T_PARR_READER* r, int32_t n, void* buf, int32_t len);
void parr_reader_close(T_PARR_READER* r);

// Reads count elements from first into buf (of buf_len bytes); *copied gets
// the bytes placed, *elem_size the element size.
int parr_read_range(int session, int volume_id, int file_no, int32_t header_id, int32_t first, int32_t count,
                    void* buf, int32_t buf_len, int32_t* copied, int32_t* elem_size, int strict);
// Reads every step-th element so that the data pages enter the cache;
// single failures are ignored. step must be positive.
int parr_prefetch(int session, int volume_id, int file_no, int32_t header_id, int32_t step);

#endif
