// C_KEY_SYNONYMS: the synonyms of a key condition's value, for a SYNONYM
// leaf of a condition tree. The plain evaluation and fast select both take
// them from here, so that a leaf reads the same keys whichever evaluates
// it: the value first, then each synonym in its place.
//
// The synonyms are the value's synonym list from the source the table
// handle's search context selects (fs-syn-expand.h): the kernel's synonym
// module by default, a registered daemon function otherwise.
//
// Invariants: at most SYNX_MODULE_TERMS texts, each NUL-ended in the
// list's own area (from the search layer's heap) until keysyn_free; texts
// equal to the value itself are left out, so no key is read twice for
// them; on failure the list is empty and holds nothing.
#ifndef SRC_TS2_FS_SYN_KEYS_H
#define SRC_TS2_FS_SYN_KEYS_H

#include <stdint.h>

#include "src-ts/ts-hnd.h"
#include "src-ts2/fs-syn-expand.h"

// Room of the texts of one list.
#define KEYSYN_AREA 40960

struct C_KEY_SYNONYMS {
  char* area;
  char* terms[SYNX_MODULE_TERMS];
  int32_t count;
};

// The synonyms of value into k (emptied first): 0, or the source's failure
// (or -1 with "cannot allocate %d bytes (C38158)") and k empty.
int keysyn_list(C_KEY_SYNONYMS* k, char* msg, C_TABLE_HANDLE* h, const char* value, int language, int charset);
// Frees the area; k is empty afterwards. Safe on an empty list.
void keysyn_free(C_KEY_SYNONYMS* k);

#endif
