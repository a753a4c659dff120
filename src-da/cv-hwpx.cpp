// HWPX: the text runs of Contents/section*.xml in section order, and the
// metadata of Contents/content.hpf.
#include <string.h>

#include "src-da/cv-error.h"
#include "src-da/cv-package.h"
#include "src-da/cv-read.h"
#include "src-da/cv-xml.h"

namespace {

// content.hpf names its values in <meta name="..."> elements.
class HpfMeta : public CvXmlVisitor {
 public:
  explicit HpfMeta(CvSummary& s) : s_(s) {}
  void start(const char* local, bool) override {
    target_ = nullptr;
    if (strcmp(local, "title") == 0) target_ = &s_.title;
    if (strcmp(local, "meta") != 0) return;
    std::string name = attr("name");
    if (name == "creator") target_ = &s_.author;
    if (name == "subject") target_ = &s_.subject;
    if (name == "description") target_ = &s_.comments;
    if (name == "lastsaveby") target_ = &s_.last;
    if (name == "keyword") target_ = &s_.keywords;
    if (target_ != nullptr && !target_->empty()) target_ = nullptr;
  }
  void end(const char*) override { target_ = nullptr; }
  void text(const char* utf8) override {
    if (target_ != nullptr) *target_ += utf8;
  }

 private:
  CvSummary& s_;
  std::string* target_ = nullptr;
};

}  // namespace

int cv_read_hwpx(const unsigned char* d, size_t n, CvDoc& doc) {
  CvZip z;
  if (!z.open(d, n)) return CV_BAD_FORMAT;
  if (doc.want == CV_WANT_SUMMARY) {
    std::string xml;
    if (z.read("Contents/content.hpf", xml, doc) == CV_OK) {
      HpfMeta v(doc.summary);
      cv_xml_walk(xml, v);
    }
    return CV_OK;
  }
  // A run holds its text in t elements beside its inline objects (a
  // table, a picture, a control such as a field's start or a footnote):
  // each object is a word break, and its own paragraphs lines of their own.
  CvTextMarkup m{{"t"}, {"tab"}, {"lineBreak"}, {"p"}, {"fwSpace", "nbSpace"}, "run"};
  for (const std::string& name : cv_numbered_members(z, "Contents/section", ".xml")) {
    cv_package_text(z, name.c_str(), m, doc);
  }
  return CV_OK;
}
