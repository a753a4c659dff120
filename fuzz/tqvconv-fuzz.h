// The shared body of the converter library's fuzz programs: one reader
// run on the input for each thing a caller may want of it, with budgets
// small enough that every run stays quick, the writers run on whatever
// the reader gathered.
#ifndef FUZZ_TQVCONV_FUZZ_H
#define FUZZ_TQVCONV_FUZZ_H

#include <stddef.h>
#include <stdint.h>

#include <string>

#include "src-da/cv-charset.h"
#include "src-da/cv-convert.h"
#include "src-da/cv-doc.h"
#include "src-da/cv-read.h"

// libgsf loses a few directory entries of a damaged compound file (glib
// allocations that the sanitizer sees without their libgsf callers). The
// converter runs each document in a process of its own, so they never pile
// up; the fuzz programs leave them out of their leak reports. (Each fuzz
// program is one file, so this definition is made once.)
extern "C" __attribute__((visibility("default"), used)) const char* __lsan_default_suppressions() {
  return "leak:libglib-2.0.so\n";
}

template <class Reader>
int tqvconv_fuzz(const uint8_t* data, size_t size, Reader read) {
  for (int want : {CV_WANT_TEXT, CV_WANT_SUMMARY, CV_WANT_LIST}) {
    CvDoc doc;
    doc.want = want;
    doc.text_max = 1 << 20;
    doc.inflate_max = 8 << 20;
    doc.members_max = 200;
    read(data, size, doc);
    std::string out;
    cv_write_cp949(doc.text.data(), doc.text.size(), out, 1 << 20);
    cv_write_summary(doc.summary, out);
    cv_write_members(doc.members, out);
  }
  return 0;
}

#endif
