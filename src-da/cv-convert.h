// The converter library's entry: a document's bytes in, the reply text of
// one request out, in code page 949.
//
// Text: the document's text. Summary: the label lines, in this order and
// with these exact labels, each "label[value]\r\n", the Format line always
// and the others only when the value is not empty:
//   "Format   : [", "Program  : [", "Title    : [", "Author   : [",
//   "Last     : [", "Subject  : [", "Keywords : [", "Revision : [",
//   "Template : [", "Comments : ["
// A CR, LF or ']' inside a value becomes a blank, so that a reader of the
// lines can never be misled about where a value ends. List: one member
// name per line, each ended by LF; an LF or CR inside a name becomes a
// blank. Every result is at most CV_OUTPUT_MAX bytes, cut between
// characters.
#ifndef SRC_DA_CV_CONVERT_H
#define SRC_DA_CV_CONVERT_H

#include <stddef.h>

#include <string>

#include "src-da/cv-doc.h"

// 0 with out set, or a code of cv-error.h (CV_NOT_ARCHIVE for a list of
// something that is not an archive). want is a CvWant; path (may be null)
// opens the same bytes again, for the readers that read only by path.
int cv_convert(int want, const unsigned char* d, size_t n, std::string& out, const char* path = nullptr);

// The writers, on their own for the readers' tests.
void cv_write_summary(const CvSummary& s, std::string& out);
void cv_write_members(const std::vector<std::string>& names, std::string& out);

#endif
