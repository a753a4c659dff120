// HWP 5.x documents with a reader of our own over the compound file.
//
// FileHeader (256 bytes): the signature "HWP Document File", the version
// at 32, the property bits at 36: bit 0 the sections are raw-deflated,
// bit 1 a password protects the document (status CV_PASSWORD), bit 2 a
// distribution document, whose sections are encrypted: only its
// unencrypted PrvText preview is read, and nothing is ever decrypted.
//
// BodyText/SectionN: a run of records, each a 32-bit little-endian
// header (tag: bits 0-9, level: bits 10-19, size: bits 20-31; size 0xFFF
// means a 32-bit size follows) and its payload. The text is in
// HWPTAG_PARA_TEXT (0x43) records, UTF-16LE. Units below 32 are controls:
// 0, 10, 13 and 24-31 take one unit (10 and 13 end a line, 24 is a hyphen,
// 30 and 31 blanks), every other one takes eight units: an inline control
// (a tab, a field's end, a title mark) or an extended one (a table or
// picture anchored as a character, a field's start, a footnote mark, a
// header). Each of these stands between words as a word break: a tab as
// a tab, any other as a blank, so that the words either side of an object
// never run together. Nested paragraph lists (cells, text boxes, notes)
// are records of the same run after their paragraph's text, so their text
// follows on lines of its own.
#include <string.h>

#include <string>

#include "src-da/cv-charset.h"
#include "src-da/cv-error.h"
#include "src-da/cv-inflate.h"
#include "src-da/cv-ole.h"
#include "src-da/cv-olep.h"
#include "src-da/cv-read.h"

namespace {

constexpr unsigned kParaText = 0x43;
constexpr int kMaxSections = 4096;

uint32_t le32(const unsigned char* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24); }

constexpr unsigned kTab = 9;
constexpr unsigned kControlUnits = 8;

void para_text(const unsigned char* p, size_t n, CvDoc& doc) {
  std::string utf8;
  for (size_t i = 0; i + 1 < n;) {
    unsigned c = p[i] | (p[i + 1] << 8);
    if (c >= 32) {
      // A surrogate pair is decoded whole.
      if (c >= 0xD800 && c <= 0xDBFF && i + 3 < n) {
        unsigned lo = p[i + 2] | (p[i + 3] << 8);
        if (lo >= 0xDC00 && lo <= 0xDFFF) {
          cv_append_utf8(utf8, 0x10000 + ((c - 0xD800) << 10) + (lo - 0xDC00));
          i += 4;
          continue;
        }
      }
      cv_append_utf8(utf8, c);
      i += 2;
      continue;
    }
    if (c == 10 || c == 13) {
      utf8 += '\n';
    } else if (c == 24) {
      utf8 += '-';
    } else if (c == 30 || c == 31) {
      utf8 += ' ';
    }
    bool one_unit = c == 0 || c == 10 || c == 13 || (c >= 24 && c <= 31);
    if (!one_unit) {
      if (c == kTab) {
        utf8 += '\t';
      } else {
        cv_word_break(utf8, ' ');
      }
    }
    i += one_unit ? 2 : 2 * kControlUnits;
  }
  doc.add(utf8);
}

// false when a record claims more bytes than the stream holds.
bool records(const std::string& s, CvDoc& doc) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(s.data());
  size_t at = 0, n = s.size();
  while (n - at >= 4 && !doc.full) {
    uint32_t h = le32(p + at);
    at += 4;
    unsigned tag = h & 0x3FF;
    size_t size = h >> 20;
    if (size == 0xFFF) {
      if (n - at < 4) return false;
      size = le32(p + at);
      at += 4;
    }
    if (size > n - at) return false;
    if (tag == kParaText) para_text(p + at, size, doc);
    at += size;
  }
  return true;
}

}  // namespace

int cv_read_hwp5(const unsigned char* d, size_t n, CvDoc& doc) {
  CvOle ole;
  if (!ole.open(d, n)) return CV_BAD_FORMAT;
  std::string header;
  if (ole.read("FileHeader", header, &doc) != CV_OK || header.size() < 40) return CV_BAD_FORMAT;
  uint32_t flags = le32(reinterpret_cast<const unsigned char*>(header.data()) + 36);
  if (doc.want == CV_WANT_SUMMARY) {
    std::string props;
    if (ole.read("\005HwpSummaryInformation", props, &doc) == CV_OK) cv_read_property_set(props, doc.summary);
    return CV_OK;
  }
  if (flags & 2) return CV_PASSWORD;
  if (flags & 4) {
    std::string preview, text;
    if (ole.read("PrvText", preview, &doc) == CV_OK) cv_decode("UTF-16LE", preview.data(), preview.size() & ~size_t{1}, text);
    doc.add(text);
    doc.line();
    return CV_OK;
  }
  bool lying = false;
  for (int i = 0; i < kMaxSections && !doc.full; i++) {
    std::string raw, body;
    std::string name = "BodyText/Section" + std::to_string(i);
    if (ole.read(name.c_str(), raw, &doc) != CV_OK) break;
    if (flags & 1) {
      if (!cv_inflate(reinterpret_cast<const unsigned char*>(raw.data()), raw.size(), -15, body, doc)) continue;
    } else {
      body.swap(raw);
    }
    if (!records(body, doc)) lying = true;
    doc.line();
  }
  // Record sizes that pass the end of their stream are damage; the text
  // before them is kept, and without any the document is a bad one.
  return lying && doc.text.empty() ? CV_BAD_FORMAT : CV_OK;
}
