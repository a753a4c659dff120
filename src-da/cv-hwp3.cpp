// HWP 3.x documents, with a reader of our own of the published 3.0
// layout. All numbers are little-endian; a "char" is a 16-bit code.
//
//   0     30    signature "HWP Document File V3.00 " 1A 01 02 03 04 05
//   30    128   document information; of it: +96 word password (non-zero:
//               CV_PASSWORD), +124 byte compressed, +126 word length of
//               the information block
//   158   1008  summary: nine fields of 56 chars, NUL-ended: title,
//               subject, author, date, keywords (two), other lines (three)
//   1166  L     information block (never compressed), skipped
//   then        the body, raw-deflated to its end when compressed:
//               fonts: 7 x (word count, count x 40 bytes)
//               styles: word count, count x 238 bytes
//               the paragraph list of the document
//
// A paragraph list is paragraphs up to one whose char count is 0. A
// paragraph: 12 bytes of header (+0 byte reuses the previous paragraph
// shape, +1 word char count, +3 word line count, +5 byte has char
// shapes), a 31-byte char shape, a 187-byte paragraph shape unless
// reused or empty, 14 bytes a line, then (when it has char shapes) one
// byte a char, followed by a 31-byte shape when that byte is 0, then the
// chars up to 13, the paragraph's end.
//
// Chars from 32 to 127 are ASCII; from 0x8000 Hangul in Johab (converted
// with iconv "JOHAB"); other codes (Hanja, symbols) have no table here
// and are dropped. Chars below 32 are controls, each a char followed by
// its data, which repeats the char at its end or (for the ones with a
// length, a frame or nested text) at byte 6, closing an 8-byte head:
//   fixed size in bytes, the char counted: 7 84, 8 96, 9 (tab) 8,
//     18-21 8, 22 24, 23 10, 24-25 6, 26 246, 28 64, 30-31 (blanks) 4
//   a dword length at +2 and that many bytes after byte 8: 1-6, 12, 27, 29
//   frames: the head, then 84 bytes of the frame's place, size and anchor;
//     10 (table, text box): the cell count at +88, then 27 bytes a cell,
//       a paragraph list a cell, the caption's paragraph list
//     14 (line): nothing more
//   11 (picture): the head, 348 bytes of picture information, then as
//     many bytes as the dword at +2 says; the caption's paragraph list
//   15 (hidden comment) 16 bytes, 16 (header, footer) 18, 17 (footnote)
//     22, each followed by its paragraph list
// A frame's or a picture's information follows its head, as LibreOffice's
// import of HWP 3 reads it (its size counted from the control's first
// byte would fall 8 bytes short and lose the text after the object).
// A fixed size whose end does not repeat the char is tried against the
// other fixed sizes; a control that fits none ends the reading, which
// keeps the text found before it. Every control but the hyphen stands
// between words as a word break (a tab as a tab, the others as a blank);
// one that holds paragraph lists ends the line before its own text, and
// the paragraph's text after it goes on on a line of its own.
#include <string.h>

#include <string>

#include "src-da/cv-charset.h"
#include "src-da/cv-error.h"
#include "src-da/cv-inflate.h"
#include "src-da/cv-read.h"
#include "sys/sy-bytes.h"

namespace {

constexpr size_t kSignature = 30;
constexpr size_t kInfo = 128;
constexpr size_t kSummary = 1008;
constexpr size_t kSummaryField = 112;
constexpr size_t kCharShape = 31;
constexpr size_t kParaShape = 187;
constexpr size_t kLine = 14;
constexpr size_t kFontName = 40;
constexpr size_t kStyle = 238;
// Tables in tables, text boxes in cells: deeper than any document needs.
constexpr int kMaxDepth = 16;
constexpr unsigned kTab = 9;
constexpr unsigned kHyphen = 24;
constexpr unsigned kTextBox = 10;
constexpr unsigned kPicture = 11;
constexpr unsigned kLineControl = 14;
// The head of a control with a length, a frame or nested text: the char,
// a dword, the char again.
constexpr size_t kControlHead = 8;
constexpr size_t kFrameHead = kControlHead + 84;
constexpr size_t kFrameCellCount = 88;
constexpr size_t kCell = 27;
constexpr size_t kPictureHead = kControlHead + 348;


// Chars as UTF-8: ASCII as it is, Johab Hangul in runs through iconv.
class Chars {
 public:
  explicit Chars(std::string& out) : out_(out) {}
  ~Chars() { flush(); }
  void put(unsigned c) {
    if (c >= 0x8000 && (c >> 8) <= 0xD3) {
      johab_ += static_cast<char>(c >> 8);
      johab_ += static_cast<char>(c & 0xFF);
    } else if (c >= 32 && c < 128) {
      flush();
      out_ += static_cast<char>(c);
    }
  }
  void ascii(char c) {
    flush();
    out_ += c;
  }
  // A word break after what came so far (cv_word_break).
  void word_break(char c) {
    flush();
    cv_word_break(out_, c);
  }
  void flush() {
    if (johab_.empty()) return;
    cv_decode("JOHAB", johab_.data(), johab_.size(), out_);
    johab_.clear();
  }

 private:
  std::string& out_;
  std::string johab_;
};

int fixed_size(unsigned c) {
  switch (c) {
    case 7: return 84;
    case 8: return 96;
    case 9: return 8;
    case 18: case 19: case 20: case 21: return 8;
    case 22: return 24;
    case 23: return 10;
    case 24: case 25: return 6;
    case 26: return 246;
    case 28: return 64;
    case 30: case 31: return 4;
    default: return 0;
  }
}

bool with_length(unsigned c) { return (c >= 1 && c <= 6) || c == 12 || c == 27 || c == 29; }

class Reader {
 public:
  Reader(const unsigned char* p, size_t n, CvDoc& doc) : p_(p), n_(n), doc_(doc) {}

  bool skip(size_t k) {
    if (n_ - at_ < k) return false;
    at_ += k;
    return true;
  }

  bool tables() {
    for (int lang = 0; lang < 7; lang++) {
      if (n_ - at_ < 2) return false;
      size_t count = sy_get_le16(p_ + at_);
      if (!skip(2 + count * kFontName)) return false;
    }
    if (n_ - at_ < 2) return false;
    size_t styles = sy_get_le16(p_ + at_);
    return skip(2 + styles * kStyle);
  }

  // Reads paragraphs up to the list's end; false when the bytes ran out or
  // a control could not be placed, which ends the whole reading.
  bool list(int depth) {
    if (depth > kMaxDepth) return false;
    for (;;) {
      if (doc_.full) return false;
      int r = paragraph(depth);
      if (r < 0) return false;
      if (r == 0) return true;
    }
  }

 private:
  // 1 a paragraph read, 0 the list's end, -1 failure.
  int paragraph(int depth) {
    if (n_ - at_ < 12 + kCharShape) return -1;
    const unsigned char* h = p_ + at_;
    bool reuse = h[0] != 0;
    size_t chars = sy_get_le16(h + 1);
    size_t lines = sy_get_le16(h + 3);
    bool shapes = h[5] != 0;
    at_ += 12 + kCharShape;
    if (chars > 0 && !reuse && !skip(kParaShape)) return -1;
    if (!skip(lines * kLine)) return -1;
    if (chars == 0) return 0;
    if (shapes) {
      for (size_t i = 0; i < chars; i++) {
        if (at_ >= n_) return -1;
        bool same = p_[at_++] != 0;
        if (!same && !skip(kCharShape)) return -1;
      }
    }
    return text(depth) ? 1 : -1;
  }

  // The chars of one paragraph, up to its end.
  bool text(int depth) {
    std::string line;
    Chars chars(line);
    auto out = [&]() {
      chars.flush();
      doc_.add(line);
      line.clear();
    };
    for (;;) {
      if (n_ - at_ < 2) break;
      unsigned c = sy_get_le16(p_ + at_);
      if (c >= 32) {
        chars.put(c);
        at_ += 2;
        continue;
      }
      if (c == 13) {
        at_ += 2;
        out();
        doc_.line();
        return true;
      }
      if (with_length(c)) {
        // In size_t: a length near 4 GiB must not wrap the sum to nothing.
        if (n_ - at_ < 8 || !skip(8 + static_cast<size_t>(sy_get_le32(p_ + at_ + 2)))) break;
        chars.word_break(' ');
        continue;
      }
      if (c == kLineControl) {
        if (!headed(c, kFrameHead)) break;
        at_ += kFrameHead;
        chars.word_break(' ');
        continue;
      }
      if (int size = fixed_size(c)) {
        size = placed_size(c, size);
        if (size == 0) break;
        if (c == kTab) {
          chars.ascii('\t');
        } else if (c != kHyphen) {
          chars.word_break(' ');
        }
        at_ += static_cast<size_t>(size);
        continue;
      }
      // The controls that hold paragraph lists: what came before them
      // first, then their text on lines of its own.
      out();
      doc_.line();
      if (!nested(c, depth)) break;
    }
    // Damage: the text of the paragraph so far is kept.
    out();
    return false;
  }

  // The size of a fixed control that ends by repeating its char: the
  // layout's, else another fixed size that does; 0 when none fits.
  int placed_size(unsigned c, int size) {
    auto ends = [&](int s) { return n_ - at_ >= static_cast<size_t>(s) && sy_get_le16(p_ + at_ + s - 2) == c; };
    if (ends(size)) return size;
    for (int other : {4, 6, 8, 10, 24, 64, 84, 96, 246}) {
      if (ends(other)) return other;
    }
    return 0;
  }

  // Whether a control of at least size bytes is here, its char closing
  // its head.
  bool headed(unsigned c, size_t size) const {
    return n_ - at_ >= size && sy_get_le16(p_ + at_ + kControlHead - 2) == c;
  }

  bool nested(unsigned c, int depth) {
    if (!headed(c, kControlHead)) return false;
    switch (c) {
      case kTextBox: {
        if (!headed(c, kFrameHead)) return false;
        size_t cells = sy_get_le16(p_ + at_ + kFrameCellCount);
        at_ += kFrameHead;
        if (!skip(cells * kCell)) return false;
        for (size_t i = 0; i < cells; i++) {
          if (!list(depth + 1)) return false;
          doc_.line();
        }
        return list(depth + 1);
      }
      case kPicture: {
        if (!headed(c, kPictureHead)) return false;
        size_t data = sy_get_le32(p_ + at_ + 2);
        at_ += kPictureHead;
        if (!skip(data)) return false;
        return list(depth + 1);
      }
      case 15: return skip(16) && list(depth + 1);
      case 16: return skip(18) && list(depth + 1);
      case 17: return skip(22) && list(depth + 1);
      default: return false;
    }
  }

  const unsigned char* p_;
  size_t n_;
  size_t at_ = 0;
  CvDoc& doc_;
};

// A summary field: up to 56 chars, ended by a NUL.
std::string field(const unsigned char* p) {
  std::string out;
  {
    Chars chars(out);
    for (size_t i = 0; i < kSummaryField / 2; i++) {
      unsigned c = sy_get_le16(p + 2 * i);
      if (c == 0) break;
      chars.put(c);
    }
  }
  return out;
}

void join(std::string& to, const std::string& more) {
  if (more.empty()) return;
  if (!to.empty()) to += ' ';
  to += more;
}

}  // namespace

int cv_read_hwp3(const unsigned char* d, size_t n, CvDoc& doc) {
  if (n < kSignature + kInfo + kSummary) return CV_BAD_FORMAT;
  const unsigned char* info = d + kSignature;
  if (doc.want == CV_WANT_SUMMARY) {
    const unsigned char* s = d + kSignature + kInfo;
    doc.summary.title = field(s);
    doc.summary.subject = field(s + kSummaryField);
    doc.summary.author = field(s + 2 * kSummaryField);
    join(doc.summary.keywords, field(s + 4 * kSummaryField));
    join(doc.summary.keywords, field(s + 5 * kSummaryField));
    for (int i = 6; i < 9; i++) join(doc.summary.comments, field(s + i * kSummaryField));
    return CV_OK;
  }
  if (sy_get_le16(info + 96) != 0) return CV_PASSWORD;
  bool compressed = info[124] != 0;
  size_t body = kSignature + kInfo + kSummary + sy_get_le16(info + 126);
  if (body > n) return CV_BAD_FORMAT;
  std::string inflated;
  const unsigned char* p = d + body;
  size_t len = n - body;
  if (compressed) {
    if (!cv_inflate(p, len, -15, inflated, doc)) return CV_BAD_FORMAT;
    p = reinterpret_cast<const unsigned char*>(inflated.data());
    len = inflated.size();
  }
  Reader r(p, len, doc);
  if (!r.tables()) return CV_BAD_FORMAT;
  r.list(0);
  return CV_OK;
}
