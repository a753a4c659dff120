/* libhwzm.so is built from the client archive, linked whole; this unit gives
   the shared library a source of its own and checks that the public header
   is plain C. */
#include "client/hwzm.h"
