// The empty module table.
#include "src-ts/ts-sys-modtab.h"

#include <new>

#include "sys/sy-msg.h"

int modtab_create(char* msg, C_MODULE_TABLE** out, const char* data_location, int session_count,
                  C_PAGE_HEAP* heap) {
  C_MODULE_TABLE* t = new (std::nothrow) C_MODULE_TABLE();
  if (!t) return sy_msg(msg, "cannot allocate %d bytes (C6881).", (int)sizeof(C_MODULE_TABLE));
  // Only the pointers are stored, so the string and the heap must outlive the table.
  t->data_location = data_location;
  t->session_count = session_count;
  t->heap = heap;
  t->count = 0;
  *out = t;
  return 0;
}

void modtab_free(C_MODULE_TABLE** table) {
  // A repeated call finds null, which delete accepts; data_location and heap are not freed here.
  delete *table;
  *table = nullptr;
}
