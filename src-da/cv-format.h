// Document formats of the converter library: the code and name that a
// format is known by in replies, and its recognition by content.
//
// Codes are this system's own, except that callers rely on three ranges:
// 13100-13199 ZIP archives, 17900-17999 TAR archives and 18000-18099 GZIP
// files (cv_is_archive). Every other format lies outside them. The name of
// a format is what the summary's "Format" line shows.
//
// Recognition never looks at a file name: only at the bytes, and for zip
// and compound files at the names of their members. It reads at most what
// it is given and never fails; bytes it cannot place are CV_FMT_UNKNOWN.
#ifndef SRC_DA_CV_FORMAT_H
#define SRC_DA_CV_FORMAT_H

#include <stddef.h>

enum CvFormat {
  CV_FMT_UNKNOWN = 0,
  CV_FMT_TEXT = 10000,
  CV_FMT_HTML = 10100,
  CV_FMT_PDF = 10200,
  CV_FMT_DOCX = 10300,
  CV_FMT_XLSX = 10310,
  CV_FMT_PPTX = 10320,
  CV_FMT_OOXML_ENCRYPTED = 10330,
  CV_FMT_HWP5 = 10400,
  CV_FMT_HWPX = 10410,
  CV_FMT_HWP3 = 10420,
  CV_FMT_DOC = 10500,
  CV_FMT_XLS = 10510,
  CV_FMT_PPT = 10520,
  CV_FMT_OLE2 = 10530,
  CV_FMT_RTF = 10600,
  CV_FMT_CHM = 10700,
  CV_FMT_MHT = 10710,
  CV_FMT_DXF = 10800,
  CV_FMT_DWF = 10810,
  CV_FMT_DWFX = 10811,
  CV_FMT_DWG = 10820,
  CV_FMT_ODT = 10900,
  CV_FMT_ODS = 10910,
  CV_FMT_ODP = 10920,
  CV_FMT_ZIP = 13100,
  CV_FMT_TAR = 17900,
  CV_FMT_GZIP = 18000,
};

// The format of the n bytes at data.
CvFormat cv_detect(const unsigned char* data, size_t n);

// The format's name ("Unknown File Format" for CV_FMT_UNKNOWN).
const char* cv_format_name(int format);

// 1 ZIP, 2 TAR, 3 GZIP by the code ranges above, else 0.
int cv_archive_kind(int format);

#endif
