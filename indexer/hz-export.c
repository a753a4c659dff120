/* libhwzi.so is built from the engine's archive, linked whole; this unit
   gives the shared library a source of its own and checks that the public
   header is plain C. */
#include "indexer/hwzi.h"
