// Word 97-2003 documents (and the summary of every OLE2 office file) with
// a reader of our own over libgsf's compound file.
//
// WordDocument begins with the FIB (little-endian): 0 wIdent 0xA5EC, 2
// nFib, 10 flags (0x0100 fEncrypted, 0x0200 the table stream is "1Table",
// else "0Table"), 24 fcMin, 28 fcMac, 32 csw and fibRgW, then cslw and
// fibRgLw (its 4th to 11th words the lengths of the stories in the order
// of the text: ccpText, ccpFtn, ccpHdd, ccpMcr, ccpAtn, ccpEdn, ccpTxbx,
// ccpHdrTxbx, so that notes, comments and text boxes are read with the
// main text), then cbRgFcLcb
// and fibRgFcLcb, whose 34th pair is fcClx/lcbClx. The Clx in the table
// stream: Prc entries (0x01, a 16-bit size, data), then the Pcdt (0x02, a
// 32-bit size, the PlcPcd: n + 1 character positions, n 8-byte piece
// descriptors with the piece's fc at 2). A piece with bit 30 of fc set is
// 8-bit CP1252 at (fc & ~bit 30) / 2, else UTF-16LE at fc. Before Word 97
// (nFib below 193) there is no piece table here: the text is the bytes
// from fcMin to fcMac, in code page 949.
//
// Fields keep their result and drop their code (0x13 code 0x14 result
// 0x15, nested); 0x07 ends a cell, 0x0D, 0x0B and 0x0C end a line.
#include <string.h>

#include <string>
#include <vector>

#include "src-da/cv-charset.h"
#include "src-da/cv-error.h"
#include "src-da/cv-ole.h"
#include "src-da/cv-olep.h"
#include "src-da/cv-read.h"

namespace {

constexpr int kWord97 = 193;
// The stories' lengths in fibRgLw: from its 4th word, eight of them.
constexpr size_t kFirstStory = 3;
constexpr size_t kStories = 8;

uint32_t le32(const std::string& s, size_t at) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(s.data()) + at;
  return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
uint16_t le16(const std::string& s, size_t at) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(s.data()) + at;
  return static_cast<uint16_t>(p[0] | (p[1] << 8));
}
bool fits(const std::string& s, size_t at, size_t n) { return at <= s.size() && n <= s.size() - at; }

// UTF-8 back to UTF-16 code units, so that both kinds of piece (and the
// older form's text) go through one pass over fields and marks.
void utf8_units(const std::string& text, std::vector<uint16_t>& units) {
  for (size_t i = 0; i < text.size();) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    size_t len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : 4;
    if (len > text.size() - i) break;
    uint32_t cp = len == 1 ? c : len == 2 ? (c & 0x1F) : len == 3 ? (c & 0x0F) : (c & 0x07);
    for (size_t k = 1; k < len; k++) cp = (cp << 6) | (text[i + k] & 0x3F);
    if (cp >= 0x10000) {
      cp -= 0x10000;
      units.push_back(static_cast<uint16_t>(0xD800 + (cp >> 10)));
      units.push_back(static_cast<uint16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
      units.push_back(static_cast<uint16_t>(cp));
    }
    i += len;
  }
}

// The code units of the document's pieces, up to limit characters.
bool pieces(const std::string& word, const std::string& table, size_t clx, size_t clx_size, size_t limit,
            std::vector<uint16_t>& units) {
  if (!fits(table, clx, clx_size)) return false;
  size_t at = clx, end = clx + clx_size;
  while (at < end && table[at] == 0x01) {
    if (end - at < 3) return false;
    at += 3 + le16(table, at + 1);
  }
  if (at >= end || table[at] != 0x02 || end - at < 5) return false;
  size_t size = le32(table, at + 1);
  size_t plc = at + 5;
  if (size < 4 || size > end - plc) return false;
  size_t n = (size - 4) / 12;
  for (size_t i = 0; i < n && units.size() < limit; i++) {
    uint32_t cp = le32(table, plc + i * 4), next = le32(table, plc + (i + 1) * 4);
    if (next <= cp) continue;
    size_t count = next - cp;
    if (count > limit - units.size()) count = limit - units.size();
    uint32_t fc = le32(table, plc + (n + 1) * 4 + i * 8 + 2);
    if (fc & 0x40000000) {
      size_t off = (fc & ~0x40000000u) / 2;
      if (!fits(word, off, count)) continue;
      std::string text;
      cv_decode("CP1252", word.data() + off, count, text);
      utf8_units(text, units);
    } else {
      if (count > (word.size() / 2) || !fits(word, fc, count * 2)) continue;
      for (size_t k = 0; k < count; k++) units.push_back(le16(word, fc + k * 2));
    }
  }
  return true;
}

void emit(const std::vector<uint16_t>& units, CvDoc& doc) {
  std::vector<bool> fields;  // true while inside a field's code
  std::string utf8;
  for (size_t i = 0; i < units.size(); i++) {
    uint16_t c = units[i];
    if (c == 0x13) {
      if (fields.size() < 64) fields.push_back(true);
      continue;
    }
    if (c == 0x14) {
      if (!fields.empty()) fields.back() = false;
      continue;
    }
    if (c == 0x15) {
      if (!fields.empty()) fields.pop_back();
      continue;
    }
    bool in_code = false;
    for (bool f : fields) in_code = in_code || f;
    if (in_code) continue;
    if (c == 0x0D || c == 0x0B || c == 0x0C) {
      utf8 += '\n';
    } else if (c == 0x07 || c == 0x09) {
      utf8 += '\t';
    } else if (c == 0x1E) {
      utf8 += '-';
    } else if (c == 0xA0) {
      utf8 += ' ';
    } else if (c >= 0x20) {
      if (c >= 0xD800 && c <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF) {
        cv_append_utf8(utf8, 0x10000 + ((c - 0xD800u) << 10) + (units[i + 1] - 0xDC00u));
        i++;
      } else {
        cv_append_utf8(utf8, c);
      }
    }
  }
  doc.add(utf8);
  doc.line();
}

}  // namespace

int cv_read_ole_summary(const unsigned char* d, size_t n, CvDoc& doc) {
  CvOle ole;
  if (!ole.open(d, n)) return CV_BAD_FORMAT;
  std::string props;
  if (ole.read("\005SummaryInformation", props, &doc) == CV_OK) cv_read_property_set(props, doc.summary);
  return CV_OK;
}

int cv_read_word(const unsigned char* d, size_t n, CvDoc& doc) {
  if (doc.want == CV_WANT_SUMMARY) return cv_read_ole_summary(d, n, doc);
  CvOle ole;
  if (!ole.open(d, n)) return CV_BAD_FORMAT;
  std::string word;
  if (ole.read("WordDocument", word, &doc) != CV_OK || word.size() < 64 || le16(word, 0) != 0xA5EC) {
    return CV_BAD_FORMAT;
  }
  uint16_t nfib = le16(word, 2), flags = le16(word, 10);
  if (flags & 0x0100) return CV_PASSWORD;
  if (nfib < kWord97) {
    uint32_t from = le32(word, 24), to = le32(word, 28);
    if (to <= from || !fits(word, from, to - from)) return CV_BAD_FORMAT;
    std::string text;
    cv_decode("CP949", word.data() + from, to - from, text);
    std::vector<uint16_t> units;
    utf8_units(text, units);
    emit(units, doc);
    return CV_OK;
  }
  size_t csw = le16(word, 32);
  size_t lw = 34 + csw * 2;
  if (!fits(word, lw, 2)) return CV_BAD_FORMAT;
  size_t cslw = le16(word, lw);
  size_t rglw = lw + 2;
  size_t fclcb = rglw + cslw * 4;
  if (cslw < kFirstStory + 3 || !fits(word, fclcb, 2)) return CV_BAD_FORMAT;
  size_t limit = 0;
  for (size_t k = kFirstStory; k < kFirstStory + kStories && k < cslw; k++) limit += le32(word, rglw + 4 * k);
  size_t pairs = le16(word, fclcb);
  size_t clx_at = fclcb + 2 + 33 * 8;
  if (pairs < 34 || !fits(word, clx_at, 8)) return CV_BAD_FORMAT;
  std::string table;
  if (ole.read(flags & 0x0200 ? "1Table" : "0Table", table, &doc) != CV_OK) return CV_BAD_FORMAT;
  std::vector<uint16_t> units;
  if (limit == 0 || limit > CV_TEXT_MAX) limit = CV_TEXT_MAX;
  if (!pieces(word, table, le32(word, clx_at), le32(word, clx_at + 4), limit, units)) return CV_BAD_FORMAT;
  emit(units, doc);
  return CV_OK;
}
