// A block list the statement printers fill with one page of output, freed
// with the scope: made only by a successful init, so the destructor never
// finalizes a list that was not made.
#ifndef CLIENT_STATEMENTS_EXEC_VRX_EXEC_POOL_H
#define CLIENT_STATEMENTS_EXEC_VRX_EXEC_POOL_H

#include "sys/sy-buf-mbl.h"

struct VrxOutputPool {
  C_MBL mbl;
  bool made = false;
  // 0, or -1 when the list cannot be made.
  int init(int blocks, int size) {
    if (sy_mbl_init(&mbl, blocks, size, nullptr) < 0) return -1;
    made = true;
    return 0;
  }
  ~VrxOutputPool() {
    if (made) sy_mbl_finalize(&mbl);
  }
};

#endif
