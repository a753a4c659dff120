// The small containers of the support library: bit sets, memory block
// lists, growable buffers and growable bitmaps.
#ifndef SYS_SY_BUF_H
#define SYS_SY_BUF_H

#include "sys/sy-buf-bitset.h"
#include "sys/sy-buf-grow.h"
#include "sys/sy-buf-growbitmap.h"
#include "sys/sy-buf-mbl.h"

#endif
