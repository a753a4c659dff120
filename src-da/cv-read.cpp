/*
 * Picks the reader for a document by its content and hands back that reader's code unchanged.
 * cv_read reports the detected format first, answers a request for member names from the archive
 * and gzip readers alone, and otherwise dispatches on the format. Nested documents come through
 * here with the same doc, so doc.depth decides whether a call may set the summary's format line;
 * without that test a member would overwrite the name of the outer file.
 */
#include "src-da/cv-read.h"

#include "src-da/cv-charset.h"
#include "src-da/cv-error.h"

std::string cv_name_utf8(const char* name, size_t n) {
  std::string out;
  if (cv_valid_utf8(reinterpret_cast<const unsigned char*>(name), n)) {
    out.assign(name, n);
  } else {
    cv_decode("CP949", name, n, out);
  }
  return out;
}

int cv_read(const unsigned char* d, size_t n, CvDoc& doc, CvFormat* format) {
  CvFormat f = cv_detect(d, n);
  // Set before a reader runs, so the caller learns the format even when the read fails.
  if (format != nullptr) *format = f;
  if (doc.depth == 0 && doc.want == CV_WANT_SUMMARY) doc.summary.format = cv_format_name(f);
  // Formats that merely use a zip as their container, such as CV_FMT_DOCX, end in CV_NOT_ARCHIVE
  // here.
  if (doc.want == CV_WANT_LIST) {
    if (f == CV_FMT_ZIP || f == CV_FMT_TAR) return cv_read_archive(f, d, n, doc);
    if (f == CV_FMT_GZIP) return cv_read_gzip(d, n, doc);
    return CV_NOT_ARCHIVE;
  }
  switch (f) {
    case CV_FMT_TEXT: return cv_read_plain(d, n, doc);
    case CV_FMT_HTML: return cv_read_html(d, n, doc);
    case CV_FMT_PDF: return cv_read_pdf(d, n, doc);
    case CV_FMT_DOCX:
    case CV_FMT_XLSX:
    case CV_FMT_PPTX: return cv_read_ooxml(f, d, n, doc);
    case CV_FMT_OOXML_ENCRYPTED: return CV_PASSWORD;
    case CV_FMT_ODT:
    case CV_FMT_ODS:
    case CV_FMT_ODP: return cv_read_odf(d, n, doc);
    case CV_FMT_HWPX: return cv_read_hwpx(d, n, doc);
    case CV_FMT_ZIP:
    case CV_FMT_TAR:
      // A summary of an archive is its format line alone.
      return doc.want == CV_WANT_SUMMARY ? CV_OK : cv_read_archive(f, d, n, doc);
    case CV_FMT_GZIP: return doc.want == CV_WANT_SUMMARY ? CV_OK : cv_read_gzip(d, n, doc);
    case CV_FMT_RTF: return cv_read_rtf(d, n, doc);
    case CV_FMT_HWP5: return cv_read_hwp5(d, n, doc);
    case CV_FMT_HWP3: return cv_read_hwp3(d, n, doc);
    case CV_FMT_DOC: return cv_read_word(d, n, doc);
    case CV_FMT_XLS: return cv_read_excel(d, n, doc);
    case CV_FMT_PPT: return cv_read_powerpoint(d, n, doc);
    case CV_FMT_DXF: return cv_read_dxf(d, n, doc);
    case CV_FMT_MHT: return cv_read_mht(d, n, doc);
    case CV_FMT_CHM: return cv_read_chm(d, n, doc);
    // A compound file without a reader of its own can still give its standard summary stream, but
    // no text.
    case CV_FMT_OLE2: return doc.want == CV_WANT_SUMMARY ? cv_read_ole_summary(d, n, doc) : CV_NO_FILTER;
    case CV_FMT_DWF: return cv_read_dwf(d, n, doc);
    case CV_FMT_DWFX: return cv_read_dwfx(d, n, doc);
    case CV_FMT_DWG: return cv_read_dwg(d, n, doc);
    case CV_FMT_UNKNOWN: return CV_UNKNOWN_FORMAT;
    default: return CV_NO_FILTER;
  }
}
