// OpenDocument text, spreadsheet and presentation: the paragraphs and
// headings of content.xml, and the properties of meta.xml.
#include "src-da/cv-error.h"
#include "src-da/cv-package.h"
#include "src-da/cv-read.h"

int cv_read_odf(const unsigned char* d, size_t n, CvDoc& doc) {
  CvZip z;
  if (!z.open(d, n)) return CV_BAD_FORMAT;
  if (doc.want == CV_WANT_SUMMARY) {
    CvSummary& s = doc.summary;
    cv_package_props(z, "meta.xml", doc,
                     {{"title", &s.title},
                      {"subject", &s.subject},
                      {"initial-creator", &s.author},
                      {"creator", &s.last},
                      {"keyword", &s.keywords},
                      {"description", &s.comments},
                      {"generator", &s.program},
                      {"editing-cycles", &s.revision}});
    return CV_OK;
  }
  // Spans sit inside paragraphs and headings, so keeping the character data
  // of p and h keeps theirs too.
  CvTextMarkup m{{"p", "h"}, {"tab"}, {"line-break"}, {"p", "h"}};
  return cv_package_text(z, "content.xml", m, doc) == CV_BAD_FORMAT ? CV_BAD_FORMAT : CV_OK;
}
