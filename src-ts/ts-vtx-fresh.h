// Pages that were free when the running volume transaction began: such a
// page needs no before-image.
//
// Why that is sound: no committed structure refers to a page that its
// segment's allocation bitmap counts free, and a rollback writes back the
// before-image of every bitmap page the transaction wrote, so after it the
// page is free again and nothing reads what the transaction left in it. A
// redo, which replays the state a rollback began from, finds the page as
// that state had it, since the rollback never writes it.
//
// The bitmap as it was at begin: a bitmap page the transaction has not
// written yet is read from the disk (its image there is still the begin
// image, the disk's write queue included); one it has written is known from
// its own before-image, kept here when that was saved. Whenever the begin
// image cannot be had (header segment, a bitmap page written without its
// image kept here, a read that fails, a page that does not name itself) the
// answer is "not free", and the page gets its before-image as before.
//
// Used under the transaction's writer lock; emptied when a transaction
// begins.
#ifndef SRC_TS_TS_VTX_FRESH_H
#define SRC_TS_TS_VTX_FRESH_H

#include <stdint.h>

struct C_VOLUME_TX;
struct C_VTX_BEGIN_MAPS;

// 1 when page_id was free at begin, else 0. The session's message buffer
// is left as it was.
int vtxfresh_free_at_begin(C_VOLUME_TX* tx, int session, int32_t page_id);
// Keeps image as the begin image of page_id when that is a bitmap page
// (called with every before-image saved).
void vtxfresh_note_before_image(C_VOLUME_TX* tx, int32_t page_id, const uint8_t* image);
// Forgets the images of the previous transaction.
void vtxfresh_clear(C_VOLUME_TX* tx);
void vtxfresh_free(C_VOLUME_TX* tx);

#endif
