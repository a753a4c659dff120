// PowerPoint 97-2003 presentations with a record walker of our own over
// libgsf's compound file.
//
// The "PowerPoint Document" stream is a tree of records, each an 8-byte
// header (2 bytes: version in the low 4 bits, 0xF for a container, and the
// instance; 2 bytes type; 4 bytes length) and its body. Text is in
// TextCharsAtom (0x0FA0, UTF-16LE) and TextBytesAtom (0x0FA8, 8-bit
// Latin-1) wherever they stand, and in CString (0x0FBA) inside a slide
// (0x03EE) or notes (0x03F0) container but not inside its programmable
// tags (0x1388), whose strings are tag names ("___PPT10"), not text. Every length is checked against
// its parent and the walk goes at most kDepth containers deep.
#include <string>
#include <vector>

#include "src-da/cv-charset.h"
#include "src-da/cv-error.h"
#include "src-da/cv-ole.h"
#include "src-da/cv-read.h"

namespace {

constexpr unsigned kTextChars = 0x0FA0, kTextBytes = 0x0FA8, kCString = 0x0FBA, kSlide = 0x03EE,
                   kNotes = 0x03F0, kProgTags = 0x1388;
constexpr int kDepth = 32;

uint32_t le32(const std::string& s, size_t at) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(s.data()) + at;
  return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
unsigned le16(const std::string& s, size_t at) {
  return static_cast<unsigned char>(s[at]) | (static_cast<unsigned char>(s[at + 1]) << 8);
}

void utf16_text(const std::string& s, size_t at, size_t n, CvDoc& doc) {
  std::string out;
  cv_decode("UTF-16LE", s.data() + at, n & ~size_t{1}, out);
  for (char& c : out) {
    if (c == '\r' || c == '\x0B') c = '\n';
  }
  doc.add(out);
  doc.line();
}

}  // namespace

int cv_read_powerpoint(const unsigned char* d, size_t n, CvDoc& doc) {
  if (doc.want == CV_WANT_SUMMARY) return cv_read_ole_summary(d, n, doc);
  CvOle ole;
  if (!ole.open(d, n)) return CV_BAD_FORMAT;
  std::string s;
  if (ole.read("PowerPoint Document", s, &doc) != CV_OK) return CV_BAD_FORMAT;
  struct Level {
    size_t end;
    unsigned type;
  };
  std::vector<Level> open = {{s.size(), 0}};
  size_t at = 0;
  while (!doc.full) {
    while (open.size() > 1 && at >= open.back().end) open.pop_back();
    if (at >= open.back().end || open.back().end - at < 8) {
      if (open.size() == 1) break;
      at = open.back().end;
      open.pop_back();
      continue;
    }
    unsigned version = le16(s, at) & 0xF, type = le16(s, at + 2);
    size_t length = le32(s, at + 4);
    size_t body = at + 8;
    if (length > open.back().end - body) break;
    if (version == 0xF && open.size() <= kDepth) {
      open.push_back({body + length, type});
      at = body;
      continue;
    }
    bool in_slide = false, in_tags = false;
    for (const Level& l : open) {
      in_slide = in_slide || l.type == kSlide || l.type == kNotes;
      in_tags = in_tags || l.type == kProgTags;
    }
    in_slide = in_slide && !in_tags;
    if (type == kTextChars || (type == kCString && in_slide)) {
      utf16_text(s, body, length, doc);
    } else if (type == kTextBytes) {
      std::string out;
      cv_decode("ISO-8859-1", s.data() + body, length, out);
      doc.add(out);
      doc.line();
    }
    at = body + length;
  }
  return CV_OK;
}
