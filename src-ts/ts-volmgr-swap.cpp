// Swapping the names of two attached volumes.
#include <string.h>

#include "src-ts/ts-volmgr-int.h"
#include "src-ts/ts-volmgr.h"
#include "sys/sy-msg.h"

// Attach names stay as they were, which is what swap_back checks against. Taking one volume twice
// marks its handles only once.
int volmgr_swap_volumes(char* msg, C_VOLUME_MANAGER* m, const char* name1, const char* name2, int swap_back) {
  VolmgrGuard g(&m->lock);
  C_VOLUME* a = volmgr_lookup(msg, m, name1);
  if (!a) return -1;
  C_VOLUME* b = volmgr_lookup(msg, m, name2);
  if (!b) return -1;
  if (swap_back) {
    if (!strcmp(a->name, a->attach_name) && !strcmp(b->name, b->attach_name)) {
      sy_msg(msg, "original volumes.");
      return 1;
    }
    // After A and B are swapped, the entry attached as A is called B and the reverse, so each
    // attach name must match the other's current name.
    if (strcmp(a->attach_name, b->name) != 0 || strcmp(b->attach_name, a->name) != 0)
      return sy_msg(msg, "volumes not swapped before.");
  }
  volmgr_mark_reopen(a);
  if (b != a) volmgr_mark_reopen(b);
  char keep[VOLMGR_NAME_SIZE];
  // Lookups take only this spin lock, so one hold covers all three copies.
  wsp_spin_lock(&m->names_lock);
  memcpy(keep, a->name, sizeof keep);
  memcpy(a->name, b->name, sizeof keep);
  memcpy(b->name, keep, sizeof keep);
  wsp_spin_unlock(&m->names_lock);
  return 0;
}
