// A reader of OLE property sets, the summary streams of compound files
// ("\005SummaryInformation" and the streams that borrow its layout under
// a format identifier of their own, such as HWP's "\005HwpSummaryInformation").
//
// Layout (little-endian):
//   0   2   byte order 0xFFFE        4  2  version        8  16+4 system, class
//   24  4   section count            28 16 FMTID of section 0, then 4: its offset
//   section: 4 size, 4 property count, count x (4 id, 4 offset from section)
//   property: 4 type, then the value: VT_LPSTR (0x1E) 4 count + bytes in the
//   set's code page (property 1), VT_LPWSTR (0x1F) 4 count + UTF-16LE units.
// Every offset and count is checked against the stream before it is read;
// a property that does not fit is left out.
#ifndef SRC_DA_CV_OLEP_H
#define SRC_DA_CV_OLEP_H

#include <string>

#include "src-da/cv-doc.h"

// Fills the summary's title (2), subject (3), author (4), keywords (5),
// comments (6), template (7), last author (8), revision (9) and program
// (18) from the first section of the stream, leaving values already set.
void cv_read_property_set(const std::string& stream, CvSummary& s);

#endif
