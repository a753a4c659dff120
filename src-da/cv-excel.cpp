// Excel 97-2003 workbooks (BIFF8) with a string walker of our own over
// libgsf's compound file; no cell grid is built.
//
// The Workbook (or Book) stream is a run of records: 2 bytes type, 2 bytes
// size, the data. Read: BOUNDSHEET (0x85) sheet names, SST (0xFC) the
// shared strings with their CONTINUE (0x3C) records, LABEL (0x204) and
// RSTRING (0xD6) cell strings, HEADER (0x14) and FOOTER (0x15) with their
// formatting codes taken out ("&C", "&P", "&\"Font,Style\"", "&12", "&K"
// and a colour; "&&" is an ampersand), TXO (0x1B6) the text of text
// boxes and cell comments, its characters (count at 10) in the CONTINUE
// records after it, each starting with a flags byte; FILEPASS (0x2F)
// means the workbook is encrypted. A BIFF8 string is a character
// count, a flags byte (bit 0: two bytes a character, else one byte of
// Latin-1; bit 2: an extension block follows; bit 3: rich-text runs
// follow), the optional run count and extension size, the characters, the
// runs and the extension; inside the SST a string may break at a record
// boundary, where its characters go on after a fresh flags byte.
#include <string>
#include <vector>

#include "src-da/cv-charset.h"
#include "src-da/cv-doc.h"
#include "src-da/cv-error.h"
#include "src-da/cv-ole.h"
#include "src-da/cv-olep.h"
#include "src-da/cv-read.h"

namespace {

constexpr unsigned kBoundSheet = 0x85, kSst = 0xFC, kContinue = 0x3C, kLabel = 0x204, kRString = 0xD6,
                   kHeader = 0x14, kFooter = 0x15, kFilePass = 0x2F, kTxo = 0x1B6;
constexpr size_t kTxoCount = 10;
constexpr size_t kColourDigits = 6;

struct Record {
  unsigned type;
  std::string data;
};

unsigned le16(const std::string& s, size_t at) {
  return static_cast<unsigned char>(s[at]) | (static_cast<unsigned char>(s[at + 1]) << 8);
}

// The SST's data with its CONTINUE records: the pieces, so that a string
// crossing a boundary is known to take a new flags byte there.
class Pieces {
 public:
  explicit Pieces(std::vector<const std::string*> parts) : parts_(std::move(parts)) {}
  bool more() { return skip_empty(); }
  bool at_boundary() const { return pos_ == 0 && part_ > 0; }
  bool byte(unsigned* v) {
    if (!skip_empty()) return false;
    *v = static_cast<unsigned char>((*parts_[part_])[pos_++]);
    return true;
  }
  bool u16(unsigned* v) {
    unsigned a, b;
    if (!byte(&a) || !byte(&b)) return false;
    *v = a | (b << 8);
    return true;
  }
  bool skip(size_t n) {
    while (n > 0) {
      if (!skip_empty()) return false;
      size_t here = parts_[part_]->size() - pos_;
      size_t take = n < here ? n : here;
      pos_ += take;
      n -= take;
    }
    return true;
  }
  // Starts of parts are seen by at_boundary() only before their first read.
  bool skip_empty() {
    while (part_ < parts_.size() && pos_ >= parts_[part_]->size()) {
      part_++;
      pos_ = 0;
    }
    return part_ < parts_.size();
  }

 private:
  std::vector<const std::string*> parts_;
  size_t part_ = 0, pos_ = 0;
};

// One string of the SST; false when the data ran out.
bool sst_string(Pieces& p, std::string& utf8) {
  unsigned count, flags;
  if (!p.u16(&count) || !p.byte(&flags)) return false;
  unsigned runs = 0, ext = 0, lo, hi;
  if (flags & 8) {
    if (!p.u16(&runs)) return false;
  }
  if (flags & 4) {
    if (!p.u16(&lo) || !p.u16(&hi)) return false;
    ext = lo | (hi << 16);
  }
  bool wide = flags & 1;
  for (unsigned i = 0; i < count; i++) {
    p.skip_empty();
    if (p.at_boundary()) {
      unsigned f;
      if (!p.byte(&f)) return false;
      wide = f & 1;
    }
    unsigned c = 0;
    if (wide ? !p.u16(&c) : !p.byte(&c)) return false;
    cv_append_utf8(utf8, c);
  }
  return p.skip(static_cast<size_t>(runs) * 4) && p.skip(ext);
}

// A string whose count has width count_bytes, within one record from at.
std::string record_string(const std::string& d, size_t at, int count_bytes) {
  if (d.size() < at + count_bytes + 1) return std::string();
  unsigned count = count_bytes == 1 ? static_cast<unsigned char>(d[at]) : le16(d, at);
  unsigned flags = static_cast<unsigned char>(d[at + count_bytes]);
  size_t p = at + count_bytes + 1;
  if (flags & 8) p += 2;
  if (flags & 4) p += 4;
  std::string utf8;
  for (unsigned i = 0; i < count; i++) {
    if (flags & 1) {
      if (p + 2 > d.size()) break;
      cv_append_utf8(utf8, le16(d, p));
      p += 2;
    } else {
      if (p + 1 > d.size()) break;
      cv_append_utf8(utf8, static_cast<unsigned char>(d[p]));
      p += 1;
    }
  }
  return utf8;
}

// A header or footer without its formatting codes: each code that stands
// for a section or a field (a page number, the sheet's name) is a word
// break, a font name, a size or a colour is dropped.
std::string header_text(const std::string& coded) {
  std::string out;
  for (size_t i = 0; i < coded.size(); i++) {
    char c = coded[i];
    if (c != '&' || i + 1 >= coded.size()) {
      out += c;
      continue;
    }
    char code = coded[++i];
    if (code == '&') {
      out += '&';
    } else if (code == '"') {
      size_t close = coded.find('"', i + 1);
      i = close == std::string::npos ? coded.size() : close;
    } else if (code >= '0' && code <= '9') {
      while (i + 1 < coded.size() && coded[i + 1] >= '0' && coded[i + 1] <= '9') i++;
    } else if (code == 'K') {
      i += kColourDigits < coded.size() - i - 1 ? kColourDigits : coded.size() - i - 1;
    } else {
      cv_word_break(out, ' ');
    }
  }
  return out;
}

// The text of a TXO record: its characters in the CONTINUE records that
// follow records[i], each record starting with a flags byte (bit 0: two
// bytes a character).
std::string txo_text(const std::vector<Record>& records, size_t i) {
  const std::string& txo = records[i].data;
  if (txo.size() < kTxoCount + 2) return std::string();
  size_t left = le16(txo, kTxoCount);
  std::string utf8;
  for (size_t k = i + 1; k < records.size() && records[k].type == kContinue && left > 0; k++) {
    const std::string& d = records[k].data;
    if (d.empty()) break;
    bool wide = d[0] & 1;
    for (size_t p = 1; left > 0 && p + (wide ? 2 : 1) <= d.size(); p += wide ? 2 : 1, left--) {
      cv_append_utf8(utf8, wide ? le16(d, p) : static_cast<unsigned char>(d[p]));
    }
  }
  for (char& c : utf8) {
    if (c == '\r') c = '\n';
  }
  return utf8;
}

}  // namespace

int cv_read_excel(const unsigned char* d, size_t n, CvDoc& doc) {
  if (doc.want == CV_WANT_SUMMARY) return cv_read_ole_summary(d, n, doc);
  CvOle ole;
  if (!ole.open(d, n)) return CV_BAD_FORMAT;
  std::string book;
  if (ole.read("Workbook", book, &doc) != CV_OK && ole.read("Book", book, &doc) != CV_OK) return CV_BAD_FORMAT;
  std::vector<Record> records;
  for (size_t at = 0; book.size() - at >= 4;) {
    unsigned type = le16(book, at), size = le16(book, at + 2);
    if (size > book.size() - at - 4) break;
    records.push_back({type, book.substr(at + 4, size)});
    at += 4 + size;
  }
  for (const Record& r : records) {
    if (r.type == kFilePass) return CV_PASSWORD;
  }
  for (size_t i = 0; i < records.size() && !doc.full; i++) {
    const Record& r = records[i];
    std::string text;
    if (r.type == kBoundSheet) text = record_string(r.data, 6, 1);
    if (r.type == kLabel || r.type == kRString) text = record_string(r.data, 6, 2);
    if ((r.type == kHeader || r.type == kFooter) && !r.data.empty()) text = header_text(record_string(r.data, 0, 2));
    if (r.type == kTxo) text = txo_text(records, i);
    if (r.type == kSst && r.data.size() >= 8) {
      std::string first = r.data.substr(8);
      std::vector<const std::string*> parts = {&first};
      for (size_t k = i + 1; k < records.size() && records[k].type == kContinue; k++) parts.push_back(&records[k].data);
      Pieces p(parts);
      std::string s;
      while (p.more() && !doc.full) {
        s.clear();
        if (!sst_string(p, s)) break;
        doc.add(s);
        doc.line();
      }
      continue;
    }
    if (!text.empty()) {
      doc.add(text);
      doc.line();
    }
  }
  return CV_OK;
}
