// The result ordering and the category keys as the page builder's services
// (T_PAGE_SERVICES, ts2-grst-page.h): one C_RESULT_ORDER per page build,
// from the search layer's heap, made by order_open and freed by
// order_close; the category keys of a level from the registered daemon
// category function, and the keys' record lists from the table's index.
//
// Invariants: the entries handed to a service stay the builder's (the
// ordering rewrites them in place and keeps no pointer to them); a service
// writes its failure into the message buffer it is given.
#ifndef SRC_TS2_TS2_GORD_SERVICES_H
#define SRC_TS2_TS2_GORD_SERVICES_H

#include "src-ts2/ts2-grst-page.h"

// The services every result set starts with (never null).
const T_PAGE_SERVICES* gord_page_services(void);

#endif
