// PDF through poppler: the text of each page in reading order, and the
// document information dictionary. A document that needs a password to
// open is reported as such, never guessed at. poppler's own messages are
// silenced: a damaged file is reported by its status alone.
#include <poppler-document.h>
#include <poppler-global.h>
#include <poppler-page.h>

#include <memory>

#include "src-da/cv-error.h"
#include "src-da/cv-read.h"

namespace {

void quiet(const std::string&, void*) {}

std::string utf8(const poppler::ustring& s) {
  poppler::byte_array b = s.to_utf8();
  return std::string(b.begin(), b.end());
}

}  // namespace

int cv_read_pdf(const unsigned char* d, size_t n, CvDoc& doc) {
  poppler::set_debug_error_function(quiet, nullptr);
  if (n > 0x7FFFFFFF) return CV_INPUT_TOO_LARGE;
  std::unique_ptr<poppler::document> pdf(
      poppler::document::load_from_raw_data(reinterpret_cast<const char*>(d), static_cast<int>(n)));
  if (!pdf) return CV_BAD_FORMAT;
  if (pdf->is_locked()) return CV_PASSWORD;
  if (doc.want == CV_WANT_SUMMARY) {
    CvSummary& s = doc.summary;
    s.title = utf8(pdf->get_title());
    s.author = utf8(pdf->get_author());
    s.subject = utf8(pdf->get_subject());
    s.keywords = utf8(pdf->get_keywords());
    s.program = utf8(pdf->get_creator());
    return CV_OK;
  }
  int pages = pdf->pages();
  for (int i = 0; i < pages && !doc.full; i++) {
    std::unique_ptr<poppler::page> page(pdf->create_page(i));
    if (!page) continue;
    doc.add(utf8(page->text(poppler::rectf(), poppler::page::non_raw_non_physical_layout)));
    doc.line();
  }
  return CV_OK;
}
