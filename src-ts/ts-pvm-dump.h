// The dump of a segment's page ages.
#ifndef SRC_TS_TS_PVM_DUMP_H
#define SRC_TS_TS_PVM_DUMP_H

#include "src-ts/ts-vtx.h"

// The ages of segment s as text: lines "\n%05d: " (first page of the line)
// followed by the ages zero-padded to the width of the largest, each with a
// blank, 73 / (width + 1) to a line, and a last "\n". Segment 0 lists the
// pages of its file, a segment below the last used page's lists all
// 102400, the last used page's segment up to that page. The text goes into
// out cut to size bytes (null: counted only); returns its full length, or
// -1 with the text in the session's message buffer ("segment %d out of
// range (0-%d)." for a segment the volume does not have).
int vol_format_page_age(C_VOLUME_TX* tx, int session, int segment, char* out, int size);

#endif
