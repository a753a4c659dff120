// A volume header that the next commit of a transaction takes whole in
// place of its own age advance: a replica taking its source's header page,
// age and time stamps included (ts-vcp-apply.cpp). The header's age becomes
// the age of the pages the transaction touched. Only the writer that holds
// the volume's write lock sets it, between its begin and its commit, and
// clears it after the commit whatever the commit gave.
#ifndef SRC_TS_TS_VTX_ADOPT_H
#define SRC_TS_TS_VTX_ADOPT_H

#include <stdint.h>

struct C_VOLUME_TX;

// image: 4096 bytes that stay valid until the call with null. -1 when 16
// transactions hold one already.
int voltx_adopt_header(C_VOLUME_TX* tx, const uint8_t* image);
// The image set for tx, or null.
const uint8_t* voltx_adopted_header(const C_VOLUME_TX* tx);

#endif
