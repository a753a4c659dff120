// DOCX, XLSX and PPTX: the text elements of their parts in reading order
// (a workbook's sheets, then the shapes of its drawings: text boxes), and
// the properties of docProps/core.xml and docProps/app.xml. Content given
// in alternative forms is read once (cv_package_text).
#include <string.h>

#include "src-da/cv-charset.h"
#include "src-da/cv-error.h"
#include "src-da/cv-package.h"
#include "src-da/cv-read.h"
#include "src-da/cv-xml.h"

namespace {

// Sheet names are attributes of workbook.xml, not text.
class SheetNames : public CvXmlVisitor {
 public:
  explicit SheetNames(CvDoc& doc) : doc_(doc) {}
  void start(const char* local, bool) override {
    if (strcmp(local, "sheet") == 0) {
      std::string name = attr("name");
      doc_.add(name);
      doc_.line();
    }
  }
  void end(const char*) override {}
  void text(const char*) override {}

 private:
  CvDoc& doc_;
};

void summary(const CvZip& z, CvDoc& doc) {
  CvSummary& s = doc.summary;
  cv_package_props(z, "docProps/core.xml", doc,
                   {{"title", &s.title},
                    {"subject", &s.subject},
                    {"creator", &s.author},
                    {"keywords", &s.keywords},
                    {"description", &s.comments},
                    {"lastModifiedBy", &s.last},
                    {"revision", &s.revision}});
  cv_package_props(z, "docProps/app.xml", doc, {{"Application", &s.program}, {"Template", &s.templ}});
}

void word(const CvZip& z, CvDoc& doc) {
  CvTextMarkup m{{"t"}, {"tab"}, {"br", "cr"}, {"p"}};
  cv_package_text(z, "word/document.xml", m, doc);
  for (const char* part : {"word/header", "word/footer"}) {
    for (const std::string& name : cv_numbered_members(z, part, ".xml")) cv_package_text(z, name.c_str(), m, doc);
  }
  cv_package_text(z, "word/footnotes.xml", m, doc);
}

void excel(const CvZip& z, CvDoc& doc) {
  std::string xml;
  if (z.read("xl/workbook.xml", xml, doc) == CV_OK) {
    SheetNames v(doc);
    cv_xml_walk(xml, v);
  }
  CvTextMarkup m{{"t"}, {}, {}, {"si", "is"}};
  cv_package_text(z, "xl/sharedStrings.xml", m, doc);
  // Inline strings live in the sheets themselves, inside <is>.
  CvTextMarkup inline_strings{{"is"}, {}, {}, {"is"}};
  for (const std::string& name : cv_numbered_members(z, "xl/worksheets/sheet", ".xml")) {
    cv_package_text(z, name.c_str(), inline_strings, doc);
  }
  CvTextMarkup shapes{{"t"}, {}, {"br"}, {"p"}};
  for (const std::string& name : cv_numbered_members(z, "xl/drawings/drawing", ".xml")) {
    cv_package_text(z, name.c_str(), shapes, doc);
  }
}

void powerpoint(const CvZip& z, CvDoc& doc) {
  CvTextMarkup m{{"t"}, {}, {"br"}, {"p"}};
  for (const char* part : {"ppt/slides/slide", "ppt/notesSlides/notesSlide"}) {
    for (const std::string& name : cv_numbered_members(z, part, ".xml")) cv_package_text(z, name.c_str(), m, doc);
  }
}

}  // namespace

int cv_read_ooxml(CvFormat format, const unsigned char* d, size_t n, CvDoc& doc) {
  CvZip z;
  if (!z.open(d, n)) return CV_BAD_FORMAT;
  if (doc.want == CV_WANT_SUMMARY) {
    summary(z, doc);
    return CV_OK;
  }
  if (format == CV_FMT_DOCX) word(z, doc);
  if (format == CV_FMT_XLSX) excel(z, doc);
  if (format == CV_FMT_PPTX) powerpoint(z, doc);
  return CV_OK;
}
