// C_LOCATION_BUFFER: the working store for the word locations of many posts.
// Each post's locations are contiguous 16-bit cells named by a 32-bit
// handle: below 65536 a cell of the first array; otherwise the high 16 bits
// are the overflow array's number plus 1 and the low 16 bits its cell.
//
// Every array keeps its capacity in cell 0 and its next free cell in cell 1
// (starting at 2). The first array is sized from the number of documents
// (6 bytes each, at most 393216 bytes); overflow arrays hold 65536 cells.
#ifndef SRC_TS_TS_FPST_LOCBUF_H
#define SRC_TS_TS_FPST_LOCBUF_H

#include <stdint.h>

#define LOCBUF_FIRST_MAX_BYTES 0x60000
#define LOCBUF_ARRAY_CELLS 65536
#define LOCBUF_ARRAY_CAP 65534

struct C_LOCATION_BUFFER {
  uint16_t* first;
  uint16_t** overflow;
  int32_t overflow_count;
  int32_t overflow_slots;
  int32_t documents;
  int64_t total;
};

// Sets the document number and empties the buffer (it owns no arrays yet).
void fpst_locbuf_init(C_LOCATION_BUFFER* b, int32_t documents);
// Reserves `cells` contiguous cells; *handle names the first. 0, or -1 with
// a message (no memory, or more cells than one array holds).
int fpst_locbuf_reserve(C_LOCATION_BUFFER* b, char* msg, int cells, uint32_t* handle);
// The first cell a handle names.
uint16_t* fpst_locbuf_item(C_LOCATION_BUFFER* b, uint32_t handle);
// Frees every array; the buffer may be set up again.
void fpst_locbuf_free(C_LOCATION_BUFFER* b);

#endif
