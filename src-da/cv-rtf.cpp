// RTF with a reader of our own.
//
// Text bytes are gathered per group in the group's code page (\ansicpgN
// for the document, a font's \fcharsetN through \fN) and decoded through
// iconv; \'hh adds a byte, \uN a code point after which \ucN characters are
// skipped. Destinations that hold no text for a reader (\*, the font,
// colour and style tables, pictures, objects, theme and data stores) are
// skipped; \info gives the summary. \bin skips its bytes within what is
// there, and groups nest at most CV_RTF_DEPTH deep: past that the reading
// ends with what it has.
#include <ctype.h>
#include <stdlib.h>
#include <string.h>

#include <map>
#include <string>
#include <vector>

#include "src-da/cv-charset.h"
#include "src-da/cv-error.h"
#include "src-da/cv-read.h"

// Counts the base level outside all braces too, so the 256th brace open at once ends the reading.
#define CV_RTF_DEPTH 256

namespace {

enum Sink { SINK_TEXT, SINK_SKIP, SINK_FONTS, SINK_INFO, SINK_FIELD };

struct Group {
  Sink sink = SINK_TEXT;
  std::string* target = nullptr;  // the summary value of an \info field
  int uc = 1;
  std::string codepage;
};

// A charset without an entry gives nullptr; its font then stays out of fonts_, and \fN falls back
// to the document's code page.
const char* charset_codepage(long charset) {
  switch (charset) {
    case 128: return "CP932";
    case 129: return "CP949";
    case 130: return "JOHAB";
    case 134: return "CP936";
    case 136: return "CP950";
    case 161: return "CP1253";
    case 162: return "CP1254";
    case 177: return "CP1255";
    case 178: return "CP1256";
    case 186: return "CP1257";
    case 204: return "CP1251";
    case 222: return "CP874";
    case 238: return "CP1250";
    default: return nullptr;
  }
}

bool skipped_destination(const std::string& w) {
  static const char* const kSkip[] = {"colortbl", "stylesheet", "pict",     "object",   "themedata",
                                      "datastore", "listtable", "listoverridetable", "rsidtbl",
                                      "generator", "xmlnstbl",  "latentstyles",      "filetbl",
                                      "revtbl",    "fldinst",   "private",           nullptr};
  for (int i = 0; kSkip[i] != nullptr; i++) {
    if (w == kSkip[i]) return true;
  }
  return false;
}

// Scans the bytes once, with at_ as the only position. Text bytes wait in bytes_, which all groups
// share, until flush decodes them in the current group's code page and emit routes the result by
// its sink. Whatever changes the group, its sink, its target or its code page must flush first, or
// the waiting bytes are decoded or routed under the wrong state.
class Reader {
 public:
  Reader(const unsigned char* d, size_t n, CvDoc& doc) : d_(d), n_(n), doc_(doc) {}

  int run() {
    std::vector<Group> stack(1);
    stack[0].codepage = "CP1252";
    bool destination_mark = false;
    int skip_chars = 0;
    while (at_ < n_) {
      unsigned char c = d_[at_];
      Group& g = stack.back();
      if (c == '{') {
        flush(g);
        if (stack.size() >= CV_RTF_DEPTH) break;
        Group inner = g;
        stack.push_back(inner);
        at_++;
        continue;
      }
      if (c == '}') {
        flush(g);
        if (stack.size() == 1) break;
        stack.pop_back();
        at_++;
        // A \* with no control word after it must not carry over to the parent group.
        destination_mark = false;
        continue;
      }
      if (c == '\\') {
        at_++;
        if (at_ >= n_) break;
        unsigned char s = d_[at_];
        if (!isalpha(s)) {
          at_++;
          if (s == '\'') {
            int v = hex_byte();
            // Gathered, not decoded at once, since a character may take several bytes: in CP949,
            // \'b0\'a1 is a single Hangul syllable.
            if (v >= 0 && !consume_skip(&skip_chars)) bytes_.push_back(static_cast<char>(v));
          } else if (s == '*') {
            destination_mark = true;
          } else if (s == '~') {
            text(g, " ");
          } else if (s == '\n' || s == '\r') {
            paragraph(g);
          } else if (s == '\\' || s == '{' || s == '}') {
            if (!consume_skip(&skip_chars)) bytes_.push_back(static_cast<char>(s));
          }
          continue;
        }
        std::string word;
        while (at_ < n_ && isalpha(d_[at_]) && word.size() < 32) word.push_back(static_cast<char>(d_[at_++]));
        bool has_num = false;
        long num = 0;
        bool neg = false;
        if (at_ < n_ && d_[at_] == '-') {
          neg = true;
          at_++;
        }
        int digits = 0;
        while (at_ < n_ && isdigit(d_[at_])) {
          if (digits < 10) num = num * 10 + (d_[at_] - '0');
          digits++;
          at_++;
          has_num = true;
        }
        if (neg) num = -num;
        // One space after a control word is its delimiter and not text; a second one is kept.
        if (at_ < n_ && d_[at_] == ' ') at_++;
        if (destination_mark) {
          destination_mark = false;
          // An unknown destination behind \* is skipped; \info's fields are
          // not behind it.
          flush(g);
          g.sink = SINK_SKIP;
          continue;
        }
        control(stack, word, has_num, num, &skip_chars);
        continue;
      }
      at_++;
      if (c == '\r' || c == '\n') continue;
      if (consume_skip(&skip_chars)) continue;
      bytes_.push_back(static_cast<char>(c));
    }
    flush(stack.back());
    return CV_OK;
  }

 private:
  // Returns -1 without moving at_ when two hex digits do not follow, so what stands there is read
  // as ordinary input.
  int hex_byte() {
    if (n_ - at_ < 2 || !isxdigit(d_[at_]) || !isxdigit(d_[at_ + 1])) return -1;
    char h[3] = {static_cast<char>(d_[at_]), static_cast<char>(d_[at_ + 1]), 0};
    at_ += 2;
    return static_cast<int>(strtol(h, nullptr, 16));
  }

  static bool consume_skip(int* skip) {
    if (*skip <= 0) return false;
    (*skip)--;
    return true;
  }

  void text(Group& g, const std::string& utf8) {
    flush(g);
    emit(g, utf8);
  }

  void paragraph(Group& g) { text(g, "\n"); }

  // The doc gets text only when text is wanted, while \info values are stored whatever is wanted.
  // Skipped groups and font tables match neither branch, so their text is dropped.
  void emit(Group& g, const std::string& utf8) {
    if (g.sink == SINK_TEXT && doc_.want == CV_WANT_TEXT) {
      doc_.add(utf8);
    } else if (g.sink == SINK_INFO && g.target != nullptr) {
      *g.target += utf8;
    }
  }

  // Decodes the bytes gathered in g's code page.
  void flush(Group& g) {
    if (bytes_.empty()) return;
    if (g.sink == SINK_FONTS) {
      bytes_.clear();
      return;
    }
    std::string u;
    // When decoding in the group's code page fails, the same bytes are tried again as CP1252.
    if (!cv_decode(g.codepage.c_str(), bytes_.data(), bytes_.size(), u)) cv_decode("CP1252", bytes_.data(), bytes_.size(), u);
    bytes_.clear();
    emit(g, u);
  }

  void control(std::vector<Group>& stack, const std::string& w, bool has_num, long num, int* skip_chars) {
    Group& g = stack.back();
    // Handled before any test of the sink, because binary data also stands in skipped groups such
    // as pictures, where a stray brace byte would otherwise open or close a group. The count is
    // cut to the bytes that are left; a missing or negative one skips nothing.
    if (w == "bin") {
      flush(g);
      size_t skip = has_num && num > 0 ? static_cast<size_t>(num) : 0;
      at_ += skip < n_ - at_ ? skip : n_ - at_;
      return;
    }
    if (w == "fonttbl") {
      flush(g);
      g.sink = SINK_FONTS;
      return;
    }
    if (g.sink == SINK_FONTS) {
      // font_ remembers the font whose charset follows: \f1\fcharset129 stores CP949 under 1, and
      // a later \f1 in the text selects it.
      if (w == "f" && has_num) font_ = num;
      if (w == "fcharset" && has_num) {
        const char* cp = charset_codepage(num);
        if (cp != nullptr) fonts_[font_] = cp;
      }
      return;
    }
    if (skipped_destination(w)) {
      flush(g);
      g.sink = SINK_SKIP;
      return;
    }
    if (w == "info") {
      flush(g);
      g.sink = SINK_INFO;
      g.target = nullptr;
      return;
    }
    if (g.sink == SINK_INFO) {
      CvSummary& s = doc_.summary;
      std::string* t = nullptr;
      if (w == "title") t = &s.title;
      if (w == "subject") t = &s.subject;
      if (w == "author") t = &s.author;
      if (w == "operator") t = &s.last;
      if (w == "keywords") t = &s.keywords;
      if (w == "doccomm") t = &s.comments;
      // Flushed before the target changes, so waiting bytes still go to the earlier value. A value
      // that already has text is not chosen again, so the first title stays.
      flush(g);
      if (t != nullptr && t->empty()) g.target = t;
      else if (w != "info") g.target = nullptr;
      return;
    }
    if (w == "ansicpg" && has_num && num > 0) {
      flush(g);
      std::string cp = "CP" + std::to_string(num);
      // The word stands inside the document's outer group, so every open level is updated; groups
      // opened later inherit it.
      for (Group& each : stack) each.codepage = cp;
      ansi_ = cp;
      return;
    }
    if (w == "f" && has_num) {
      flush(g);
      auto it = fonts_.find(num);
      g.codepage = it != fonts_.end() ? it->second : (ansi_.empty() ? "CP1252" : ansi_);
      return;
    }
    if (w == "uc" && has_num && num >= 0) {
      g.uc = static_cast<int>(num > 16 ? 16 : num);
      return;
    }
    if (w == "u" && has_num) {
      long cp = num < 0 ? num + 65536 : num;
      std::string u;
      if (cp > 0) cv_append_utf8(u, static_cast<uint32_t>(cp));
      text(g, u);
      *skip_chars = g.uc;
      return;
    }
    // Table cells end in a tab and rows in a line end, so a\cell b\cell\row gives a, tab, b, tab,
    // newline.
    if (w == "par" || w == "line" || w == "row" || w == "sect" || w == "page") {
      paragraph(g);
    } else if (w == "tab" || w == "cell") {
      text(g, "\t");
    } else if (w == "emdash") {
      text(g, "\xE2\x80\x94");
    } else if (w == "endash") {
      text(g, "\xE2\x80\x93");
    } else if (w == "lquote" || w == "rquote") {
      text(g, "'");
    } else if (w == "ldblquote" || w == "rdblquote") {
      text(g, "\"");
    }
  }

  const unsigned char* d_;
  size_t n_;
  CvDoc& doc_;
  size_t at_ = 0;
  std::string bytes_;
  std::map<long, std::string> fonts_;
  long font_ = 0;
  std::string ansi_;
};

}  // namespace

int cv_read_rtf(const unsigned char* d, size_t n, CvDoc& doc) {
  Reader r(d, n, doc);
  int result = r.run();
  doc.line();
  return result;
}
