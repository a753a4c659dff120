// One tree walk serves every output: written into a counter it is the
// measure, into a buffer or a growing block it is the document, so they
// can never disagree. The answer itself (writeText) is one walk into a
// block that grows in small steps: a measure first would convert every
// text a second time. The texts are converted only as they are written,
// never held converted; each walk takes a text once: a page code page text
// is converted, cleaned and escaped in the same walk (the counter only
// adds the lengths of its characters), and the bytes that stay as they are
// go by in runs.
#include "webserver/pages/xml-document.h"

#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <array>
#include <functional>
#include <memory>

#include "platform/text/markup-escape.h"
#include "webserver/pages/xml-text.h"
#include "websupport/ws-scramble.h"

namespace {

// XmlNode::form.
constexpr uint8_t kHasText = 1;
constexpr uint8_t kPieces = 2;    // the text is that many piece records
constexpr uint8_t kSection = 4;   // written as a CDATA section
constexpr uint8_t kPrebuilt = 8;  // a section cdata made, written as it stands
// Both (a prebuilt section is never in pieces): the text is the second
// piece of its text, and the length also names the frame around it.
constexpr uint8_t kFramed = kPieces | kPrebuilt;
constexpr int kSourceShift = 4;   // the source of a text of one piece, or of a framed one (2 bits)
constexpr uint8_t kLinks = 64;    // length is the last link
constexpr uint8_t kAside = 128;   // text names the TextRecord of the text

static_assert(sizeof(XmlNode) == 12, "a node is three numbers");

// What a node's fields hold: a length or a last link, a next link and a
// node count of 20 bits, a name number of 12.
constexpr uint32_t kLengthMax = (uint32_t{1} << 20) - 1;
constexpr uint32_t kNodesMax = kLengthMax;
constexpr uint32_t kNamesMax = (uint32_t{1} << 12) - 1;
// A copied text this short is held in its reference's place.
constexpr size_t kInlineMax = sizeof(uint32_t);

// References: below kFar, a window's number (the bits above kWindowBits)
// and the place in it; from kFar on, an entry of the document's table of
// whole addresses. A window of 128 MB holds a heap arena's rows whole.
constexpr int kWindowBits = 27;
constexpr uintptr_t kWindowSize = uintptr_t{1} << kWindowBits;
constexpr uint32_t kFar = uint32_t{1} << 31;
constexpr uint32_t kNoReference = UINT32_MAX;
static_assert((kFar >> kWindowBits) >= 16, "every window has a number below kFar");

// A piece of a text of several, as the document keeps it: 8 bytes (an
// address's three pieces are most of what an item keeps), so records and
// the copies beside them are aligned to 4 only.
struct PieceRecord {
  uint32_t bytes;  // a reference, or the bytes themselves when inlined
  uint32_t length : 29;
  uint32_t inlined : 1;
  uint32_t source : 2;
};
static_assert(sizeof(PieceRecord) == 8, "a piece is a reference and a length");

// Holds a copied text of at most kInlineMax bytes in the reference's place
// (a node's or a piece's slot) and marks the holder inlined; false, with
// nothing changed, for a longer text or one the holder only views.
template <typename Holder>
bool holdInPlace(Holder& holder, uint32_t Holder::*slot, std::string_view bytes, bool view) {
  if (view || bytes.size() > kInlineMax) return false;
  holder.*slot = 0;
  if (!bytes.empty()) memcpy(&(holder.*slot), bytes.data(), bytes.size());
  holder.inlined = 1;
  return true;
}
constexpr size_t kPieceLengthMax = (size_t{1} << 29) - 1;

// A framed text's length field: the second piece's length below, the
// frame's number above, within the node's 20 bits.
constexpr int kFramedLengthBits = 15;
constexpr uint32_t kFramedLengthMax = (uint32_t{1} << kFramedLengthBits) - 1;

// A node's text when the node cannot hold it: a text longer than its
// length field, or the text of a node with links (moved out when the first
// link came). Inlined as the node was.
struct TextRecord {
  uint32_t text;
  uint32_t length;
};
static_assert(alignof(TextRecord) == alignof(PieceRecord), "records share the blocks' alignment");

}  // namespace

// The document's numbers resolved: nodes by their number, names by theirs,
// texts by their references.
class XmlTree {
 public:
  static constexpr uint32_t kNodeBlock = 128;
  // The names an answer uses, in strcmp order (a name out of order is only
  // copied, never lost); number k is entry k - 1.
  static constexpr const char* kNames[] = {
    "AttachItem", "AttachList", "AttachOpenURL", "AttachOpenURLList", "CC", "DataCategory", "DateFigure",
    "DateTime", "DocItem", "DocResult", "EMailResult", "EncFileName", "EncMailKey", "EncPath", "EncTitle",
    "EtcItem", "EtcResult", "ExtCount", "ExtFigure", "ExtItem", "ExtName", "Extension", "FileName",
    "FileOpenURL", "FileType", "FolderOpenURL", "Height", "HighlightKeyWord", "Icon", "ImageItem",
    "ImageResult", "Key", "Label", "MailBoxID", "MailID", "MailItem", "MailKey", "MailOpenURL", "MailOption",
    "MailTitle", "MailType", "Month", "MonthCount", "MonthItem", "MonthSelect", "MultiMediaMeta",
    "MusicItem", "MusicResult", "PageNumber", "PageSize", "Path", "PreviewOpenURL", "ProxyResponse",
    "ReceiveTime", "Receiver", "RequestInfo", "Resolution", "Resonlution", "ResponseInfo", "ReturnCode",
    "ReturnMessage", "RowID", "RunningTime", "SearchDateEnd", "SearchDateStart", "Sender", "SharedID",
    "Size", "SortField", "SortOrder", "Summary", "ThumbnailOpenURL", "TotalCount", "TypeCount", "TypeFigure",
    "TypeItem", "TypeName", "VideoItem", "VideoResult", "Width", "Year", "YearCount", "YearItem",
    "YearSelect", "encoding", "version", "xml",
  };
  static constexpr uint16_t kTableNames = sizeof kNames / sizeof kNames[0];

  static const XmlNode* at(const XmlDocument& d, uint32_t number) {
    if (number == 0 || number > d.nodes_) return nullptr;
    const uint32_t i = number - 1;
    return &d.nodeBlocks_[i / kNodeBlock][i % kNodeBlock];
  }
  static XmlNode* at(XmlDocument& d, uint32_t number) {
    return const_cast<XmlNode*>(at(static_cast<const XmlDocument&>(d), number));
  }
  // The node's number in the document, 0 for a node not of it. The last
  // blocks are tried first: a node is most often linked soon after it was
  // made.
  static uint32_t numberOf(const XmlDocument& d, const XmlNode* node) {
    if (node == nullptr) return 0;
    const std::less<const XmlNode*> before;
    for (size_t b = d.nodeBlocks_.size(); b-- > 0;) {
      const XmlNode* start = d.nodeBlocks_[b].get();
      if (before(node, start) || !before(node, start + kNodeBlock)) continue;
      const uint32_t number = (uint32_t)(b * kNodeBlock + (size_t)(node - start)) + 1;
      return number <= d.nodes_ ? number : 0;
    }
    return 0;
  }
  static const char* address(const XmlDocument& d, uint32_t reference) { return d.address(reference); }
  static_assert(XmlDocument::kFrames <= (1 << (20 - kFramedLengthBits)), "a frame's number fits beside the length");
  // The record pair of a frame: the piece before the second, the one after.
  static const PieceRecord* frame(const XmlDocument& d, uint32_t number) {
    return (const PieceRecord*)d.address(d.frames_[number]);
  }
  // Fills the record of a piece: its bytes held in place, or a reference of
  // its view or of a (shared) copy; false without a reference for it.
  static bool placePiece(XmlDocument& d, PieceRecord& piece, const XmlPiece& p) {
    piece = PieceRecord{0, (uint32_t)(p.bytes.size() & kPieceLengthMax), 0, p.source};
    if (holdInPlace(piece, &PieceRecord::bytes, p.bytes, p.view)) return true;
    piece.bytes = d.referenceOf(p.bytes, p.view, true);
    return piece.bytes != kNoReference;
  }
  // True when the record holds the piece's bytes from the same source.
  static bool samePiece(const XmlDocument& d, const PieceRecord& r, const XmlPiece& p) {
    if (r.length != p.bytes.size() || r.source != p.source) return false;
    const char* bytes = r.inlined ? (const char*)&r.bytes : d.address(r.bytes);
    return p.bytes.empty() || memcmp(bytes, p.bytes.data(), p.bytes.size()) == 0;
  }
  static uint32_t reference(XmlDocument& d, const char* bytes) { return d.reference(bytes); }
  // Moves the node's text (reference or inlined bytes, and length) into a
  // record the node then names; -1 without a reference for it.
  static int aside(XmlDocument& d, XmlNode* node, uint32_t text, uint32_t length) {
    TextRecord* r = (TextRecord*)d.room(sizeof(TextRecord));
    const uint32_t reference = d.reference((const char*)r);
    if (reference == kNoReference) return -1;
    *r = TextRecord{text, length};
    node->text = reference;
    node->form |= kAside;
    return 0;
  }
  // The node's text: its bytes (or piece records) and their count.
  struct Text {
    const char* bytes;
    uint32_t length;
  };
  static Text textOf(const XmlDocument& d, const XmlNode* node) {
    if ((node->form & kHasText) == 0) return Text{nullptr, 0};
    const uint32_t* text = &node->text;
    uint32_t length = node->length;
    if ((node->form & kAside) != 0) {
      const TextRecord* r = (const TextRecord*)d.address(node->text);
      text = &r->text;
      length = r->length;
    }
    return Text{node->inlined ? (const char*)text : d.address(*text), length};
  }
  static uint32_t lastLinkOf(const XmlNode* node) { return (node->form & kLinks) != 0 ? node->length : 0; }
  // XML_COMMENT is kept as 7, so that a zeroed node is a nameless
  // declaration, written as nothing.
  static int kindOf(const XmlNode* node) { return node->kind == 7 ? XML_COMMENT : (int)node->kind; }
  static const char* name(const XmlDocument& d, uint16_t number) {
    if (number == 0) return nullptr;
    if (number <= kTableNames) return kNames[number - 1];
    const size_t other = (size_t)(number - kTableNames - 1);
    return other < d.otherNames_.size() ? d.otherNames_[other] : nullptr;
  }
  // The name with its length; the table's lengths are known beforehand,
  // since every element writes its name twice in each pass.
  static std::string_view nameText(const XmlDocument& d, uint16_t number) {
    static constexpr auto kLengths = [] {
      std::array<uint8_t, kTableNames> lengths{};
      for (size_t i = 0; i < kTableNames; i++) lengths[i] = (uint8_t)std::char_traits<char>::length(kNames[i]);
      return lengths;
    }();
    if (number >= 1 && number <= kTableNames) return std::string_view(kNames[number - 1], kLengths[number - 1]);
    const char* other = name(d, number);
    return other != nullptr ? std::string_view(other) : std::string_view();
  }
};

namespace {

// Copied texts, frames and piece records are few and short beside the
// answer (the parts of addresses kept once, under 1 KB for 100 items):
// blocks of 1 KB keep the unused end of the last one small, and with the
// allocator's word beside it a block fills its chunk.
constexpr size_t kBlockSize = 1024 - sizeof(size_t);
// A text longer than this gets a block of its own size.
constexpr size_t kOwnBlock = 256;
// Copies shorter than this are not worth looking up among the shared ones.
constexpr size_t kSharedLeast = 16;

const char kReplacement[] = "\xEF\xBF\xBD";  // U+FFFD

// The key bytes whose obscured digits are written at a time, from a buffer
// on the stack.
constexpr size_t kObscuredRun = 32;

// The longest UTF-8 form xmlPutUtf8 writes.
constexpr size_t kUtf8Max = 3;

// Where the walk writes: a counter, a growing string, a buffer known to be
// large enough or a block that grows (below).
// skip counts bytes that hold no "]" or ">" (a counter's only); putPlain
// writes such bytes, and putChar the UTF-8 form of a code point from
// U+0080 on, written in place (a page code page text is mostly such
// characters, one at a time).
struct CountSink {
  static constexpr bool kCounts = true;
  size_t n = 0;
  void put(const char*, size_t k) { n += k; }
  void put(char) { n++; }
  void putChar(uint32_t v) {
    char utf8[kUtf8Max];
    n += xmlPutUtf8(utf8, v);
  }
  void blanks(int k) { n += k > 0 ? (size_t)k : 0; }
  void skip(size_t k) { n += k; }
  void putPlain(const char*, size_t k) { n += k; }
};
struct StringSink {
  static constexpr bool kCounts = false;
  std::string& s;
  void put(const char* p, size_t k) { s.append(p, k); }
  void put(char c) { s.push_back(c); }
  void blanks(int k) {
    if (k > 0) s.append((size_t)k, ' ');
  }
  void putPlain(const char* p, size_t k) { put(p, k); }
  void putChar(uint32_t v) {
    char utf8[kUtf8Max];
    s.append(utf8, xmlPutUtf8(utf8, v));
  }
};
struct BufferSink {
  static constexpr bool kCounts = false;
  char* p;
  void put(const char* q, size_t k) {
    memcpy(p, q, k);
    p += k;
  }
  void put(char c) { *p++ = c; }
  void blanks(int k) {
    for (; k > 0; k--) *p++ = ' ';
  }
  void putPlain(const char* q, size_t k) { put(q, k); }
  void putChar(uint32_t v) { p += xmlPutUtf8(p, v); }
};

// A block that grows as it is written (writeText's); once memory runs out
// it writes nothing more and says so.
struct GrowSink {
  static constexpr bool kCounts = false;
  char* start = nullptr;
  char* p = nullptr;
  char* end = nullptr;  // the block's last byte, the NUL's place, kept free
  bool failed = false;
  ~GrowSink() { free(start); }
  // Room for k more bytes; false once memory ran out.
  bool room(size_t k) {
    if ((size_t)(end - p) >= k) return true;
    return grow(k);
  }
  bool grow(size_t k) {
    if (failed) return false;
    const size_t used = (size_t)(p - start);
    const size_t capacity = start == nullptr ? 0 : (size_t)(end - start) + 1;
    const size_t grownBy = std::max(k + (start == nullptr ? 1 : 0), XmlText::kGrowStep);
    char* grown = (char*)realloc(start, capacity + grownBy);
    if (grown == nullptr) {
      failed = true;
      return false;
    }
    start = grown;
    p = grown + used;
    end = grown + capacity + grownBy - 1;
    return true;
  }
  void put(const char* q, size_t k) {
    if (!room(k)) return;
    memcpy(p, q, k);
    p += k;
  }
  void put(char c) {
    if (!room(1)) return;
    *p++ = c;
  }
  void blanks(int k) {
    if (k <= 0 || !room((size_t)k)) return;
    memset(p, ' ', (size_t)k);
    p += k;
  }
  void putPlain(const char* q, size_t k) { put(q, k); }
  void putChar(uint32_t v) {
    if (room(kUtf8Max)) p += xmlPutUtf8(p, v);
  }
};

// The control bytes XML 1.0 has no character for.
bool forbiddenControl(unsigned char c) { return c < 0x20 && c != '\t' && c != '\n' && c != '\r'; }

// The length of the well-formed UTF-8 character at s (of `left` bytes)
// that XML allows, or 0: a byte that starts none, an overlong form, a
// surrogate, a code point past U+10FFFF, U+FFFE or U+FFFF.
size_t xmlCharLength(const unsigned char* s, size_t left) {
  const unsigned char c = s[0];
  size_t n = (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 0;
  if (n == 0 || n > left) return 0;
  uint32_t v = c & (0x7F >> n);
  for (size_t i = 1; i < n; i++) {
    if ((s[i] & 0xC0) != 0x80) return 0;
    v = v << 6 | (s[i] & 0x3F);
  }
  static const uint32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
  if (v < least[n] || v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF) || v == 0xFFFE || v == 0xFFFF) return 0;
  return n;
}

enum TextPlace { IN_CONTENT, IN_ATTRIBUTE, IN_SECTION };
constexpr int kPlaces = 3;

// What an ASCII byte becomes in its place: null when it stays as it is,
// "" when it is dropped, else its escape.
const char* asciiInPlace(unsigned char c, TextPlace place) {
  if (forbiddenControl(c)) return "";
  if (place == IN_SECTION) return nullptr;
  return MarkupEntity((char)c, place == IN_ATTRIBUTE ? MarkupPlace::kXmlAttribute : MarkupPlace::kXmlContent);
}

// For each place, the bytes that stay as they are there: ASCII neither
// dropped nor escaped. Texts are mostly such runs, passed on whole.
struct PlainBytes {
  bool plain[kPlaces][256];
  PlainBytes() {
    for (int place = 0; place < kPlaces; place++)
      for (unsigned c = 0; c < 256; c++) plain[place][c] = c < 0x80 && asciiInPlace((unsigned char)c, (TextPlace)place) == nullptr;
  }
};
const bool* plainIn(TextPlace place) {
  static const PlainBytes bytes;
  return bytes.plain[place];
}

// One walk cleans a text (control bytes dropped) and, outside a section,
// escapes it for its place. The bytes that stay as they are go on in
// runs; the walk asks `high` about a byte from 0x80 on:
//   size_t kept(const unsigned char* s, size_t left): the length of the
//     character at s that stays as it is in the run, or 0;
//   size_t put(Sink& out, const unsigned char* s, size_t left): writes
//     what stands for the bytes at s instead; the length it took.
template <typename Sink, typename HighStep>
void putCleaned(Sink& out, std::string_view text, TextPlace place, const HighStep& high) {
  const unsigned char* s = (const unsigned char*)text.data();
  const size_t n = text.size();
  const bool* plain = plainIn(place);
  size_t run = 0;  // start of the bytes copied as they are
  auto flush = [&](size_t to) {
    if (to > run) out.put((const char*)s + run, to - run);
  };
  for (size_t i = 0; i < n;) {
    while (i < n && plain[s[i]]) i++;
    if (i == n) break;
    const unsigned char c = s[i];
    if (c < 0x80) {
      // Dropped, or escaped.
      flush(i);
      const char* escape = asciiInPlace(c, place);
      if (escape[0] != '\0') out.put(escape, strlen(escape));
      run = ++i;
      continue;
    }
    const size_t k = high.kept(s + i, n - i);
    if (k > 0) {
      i += k;
      continue;
    }
    flush(i);
    i += high.put(out, s + i, n - i);
    run = i;
  }
  flush(n);
}

// A text in UTF-8: its allowed characters stay as they are, a byte that
// starts none is written as U+FFFD.
struct Utf8High {
  size_t kept(const unsigned char* s, size_t left) const { return xmlCharLength(s, left); }
  template <typename Sink>
  size_t put(Sink& out, const unsigned char*, size_t) const {
    out.putPlain(kReplacement, sizeof kReplacement - 1);
    return 1;
  }
};
template <typename Sink>
void putText(Sink& out, std::string_view text, TextPlace place) {
  putCleaned(out, text, place, Utf8High{});
}

// Writes a CDATA section's text: each "]]>" ends no section but stands as
// "]]&#62;". The "]]" may come in an earlier piece than its ">".
template <typename Sink>
struct SectionSink {
  static constexpr bool kCounts = Sink::kCounts;
  Sink& out;
  int brackets = 0;  // "]" just written, at most two counted
  // n bytes that hold no "]" or ">", only counted.
  void skip(size_t n) {
    if (n == 0) return;
    out.skip(n);
    brackets = 0;
  }
  // The "]" just before byte i of p, with those carried in before p.
  int bracketsBefore(const char* p, size_t i) const {
    size_t n = 0;
    while (n < 2 && n < i && p[i - 1 - n] == ']') n++;
    if (n == i) n = n + (size_t)brackets < 2 ? n + (size_t)brackets : 2;
    return (int)n;
  }
  void put(const char* p, size_t k) {
    size_t run = 0;
    for (const char* q = (const char*)memchr(p, '>', k); q != nullptr;
         q = (const char*)memchr(q + 1, '>', (size_t)(p + k - q - 1))) {
      const size_t i = (size_t)(q - p);
      if (bracketsBefore(p, i) < 2) continue;
      out.put(p + run, i - run);
      out.put("&#62;", 5);
      run = i + 1;
    }
    out.put(p + run, k - run);
    brackets = bracketsBefore(p, k);
  }
  void put(char c) { put(&c, 1); }
  void putPlain(const char* p, size_t k) {
    if (k == 0) return;
    out.putPlain(p, k);
    brackets = 0;
  }
  void putChar(uint32_t v) {
    out.putChar(v);
    brackets = 0;
  }
};

// Converted pieces handed on to putText.
template <typename Sink>
struct PlacedSink {
  Sink& out;
  TextPlace place;
};
template <typename Sink>
void putConverted(void* context, const char* bytes, size_t length) {
  PlacedSink<Sink>* p = (PlacedSink<Sink>*)context;
  putText(p->out, std::string_view(bytes, length), p->place);
}

// A page code page text converted, cleaned and escaped in one walk, as
// putText writes the text xmlPageText makes of it: the table's characters
// are all ones XML allows and none is an ASCII byte, so they need neither
// cleaning nor a look for "]]>"; a counter only adds their lengths.
struct PageHigh {
  const XmlPageTable& table;
  size_t kept(const unsigned char*, size_t) const { return 0; }
  template <typename Sink>
  size_t put(Sink& out, const unsigned char* s, size_t left) const {
    size_t k;
    out.putChar(xmlPageChar(table, s, left, &k));
    return k;
  }
};
template <typename Sink>
void putPageText(Sink& out, std::string_view text, TextPlace place) {
  putCleaned(out, text, place, PageHigh{xmlPageTable()});
}

// One piece converted from its source, cleaned and, outside a section,
// escaped for its place.
template <typename Sink>
void putSource(Sink& out, std::string_view bytes, uint8_t source, TextPlace place) {
  PlacedSink<Sink> placed{out, place};
  switch (source) {
    case XML_TEXT_PAGE:
      putPageText(out, bytes, place);
      return;
    case XML_TEXT_KEY:
      // A key valid as UTF-8 throughout is its own text.
      if (isValidUtf8(bytes)) putText(out, bytes, place);
      else xmlKeyTextPieces(bytes, putConverted<Sink>, &placed);
      return;
    case XML_TEXT_OBSCURED: {
      // Two hexadecimal digits a byte of the key as a C text holds it:
      // counting needs no digits.
      const std::string_view key = bytes.substr(0, bytes.find('\0'));
      if constexpr (Sink::kCounts) {
        out.skip(2 * key.size());
      } else {
        // In short runs, so that no copy of the whole key's digits is
        // live while the answer is.
        char digits[2 * kObscuredRun];
        for (size_t at = 0; at < key.size(); at += kObscuredRun) {
          const size_t n = std::min(kObscuredRun, key.size() - at);
          ObscureInto(key.data() + at, n, at, digits);
          out.put(digits, 2 * n);
        }
      }
      return;
    }
    default:
      putText(out, bytes, place);
  }
}

// A node's text as it stands in its place.
template <typename Sink>
void putNodeText(const XmlDocument& d, Sink& out, const XmlNode* node, TextPlace place) {
  const XmlTree::Text text = XmlTree::textOf(d, node);
  const char* bytes = text.bytes;
  const uint8_t form = node->form & kFramed;
  if (form == kPrebuilt) {
    out.put(bytes, text.length);
    return;
  }
  const uint8_t source = (uint8_t)(node->form >> kSourceShift & 3);
  auto record = [&](auto& sink, const PieceRecord& r, TextPlace where) {
    const char* piece = r.inlined ? (const char*)&r.bytes : XmlTree::address(d, r.bytes);
    putSource(sink, std::string_view(piece, r.length), r.source, where);
  };
  auto each = [&](auto& sink, TextPlace where) {
    if (form == 0) {
      putSource(sink, std::string_view(bytes, text.length), source, where);
      return;
    }
    if (form == kFramed) {
      const PieceRecord* frame = XmlTree::frame(d, text.length >> kFramedLengthBits);
      record(sink, frame[0], where);
      putSource(sink, std::string_view(bytes, text.length & kFramedLengthMax), source, where);
      record(sink, frame[1], where);
      return;
    }
    const PieceRecord* r = (const PieceRecord*)bytes;
    for (uint32_t i = 0; i < text.length; i++) record(sink, r[i], where);
  };
  if ((node->form & kSection) != 0) {
    out.put("<![CDATA[", 9);
    SectionSink<Sink> section{out};
    each(section, IN_SECTION);
    out.put("]]>", 3);
    return;
  }
  each(out, place);
}

// The links of a node in ring order; f returns false to stop.
template <typename F>
void forLinks(const XmlDocument& d, const XmlNode* node, F f) {
  const XmlNode* last = XmlTree::at(d, XmlTree::lastLinkOf(node));
  if (last == nullptr) return;
  for (const XmlNode* n = XmlTree::at(d, last->next); n != nullptr; n = XmlTree::at(d, n->next)) {
    if (!f(n) || n == last) return;
  }
}

// A name XML accepts, of the ASCII letters, digits and "_:.-" only.
bool isXmlName(const char* name) {
  if (name == nullptr || name[0] == '\0') return false;
  for (const char* p = name; *p; p++) {
    const char c = *p;
    const bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c == ':';
    const bool other = (c >= '0' && c <= '9') || c == '.' || c == '-';
    if (!(letter || (p != name && other))) return false;
  }
  return true;
}

// A comment's text with every "--" broken by a blank: XML allows no "--"
// inside a comment.
template <typename Sink>
void putCommentText(const XmlDocument& d, Sink& out, const XmlNode* node) {
  std::string clean;
  StringSink s{clean};
  putNodeText(d, s, node, IN_SECTION);
  for (size_t i = 0; i < clean.size(); i++) {
    out.put(clean[i]);
    if (clean[i] == '-' && i + 1 < clean.size() && clean[i + 1] == '-') out.put(' ');
  }
}

template <typename Sink>
int writeNode(const XmlDocument& d, Sink& out, const XmlNode* node, int depth) {
  if (node == nullptr) return -1;
  const std::string_view name = XmlTree::nameText(d, node->name);
  const int kind = XmlTree::kindOf(node);
  const bool hasText = (node->form & kHasText) != 0;
  if (kind == XML_COMMENT) {
    out.blanks(2 * depth);
    if (hasText) {
      out.put("<!-- ", 5);
      putCommentText(d, out, node);
      out.put("//-->\n", 6);
    }
    return 0;
  }
  if (kind == XML_ATTRIBUTE) {
    if (name.empty()) return -1;
    out.put(' ');
    out.put(name.data(), name.size());
    out.put("=\"", 2);
    if (hasText) putNodeText(d, out, node, IN_ATTRIBUTE);
    out.put('"');
    return 0;
  }
  if (kind < XML_DECLARATION || kind > XML_ELEMENT || name.empty()) return 0;
  if (kind != XML_ELEMENT) depth = 0;
  const bool question = kind == XML_DECLARATION || kind == XML_PROCESSING_INSTRUCTION;
  const bool closes = kind == XML_MARKUP_DECLARATION || kind == XML_ELEMENT;
  out.blanks(2 * depth);
  const char* open = question ? "<?" : kind == XML_MARKUP_DECLARATION ? "<!" : "<";
  out.put(open, strlen(open));
  out.put(name.data(), name.size());
  bool children = false;
  forLinks(d, node, [&](const XmlNode* a) {
    if (XmlTree::kindOf(a) == XML_ATTRIBUTE) writeNode(d, out, a, depth + 1);
    else children = true;
    return true;
  });
  if (!children && !hasText) {
    if (question) out.put("?>\n", 3);
    else out.put("/>\n", 3);
    return 0;
  }
  if (question) out.put("?>", 2);
  else out.put('>');
  if (children) out.put('\n');
  if (hasText) {
    if (children) out.blanks(2 * depth);
    putNodeText(d, out, node, IN_CONTENT);
    // Only beside children does the text get a line of its own: alone, a
    // line end after it would become part of the text.
    if (children) out.put('\n');
  }
  forLinks(d, node, [&](const XmlNode* c) {
    if (XmlTree::kindOf(c) != XML_ATTRIBUTE) writeNode(d, out, c, depth + 1);
    return true;
  });
  if (!closes) {
    if (!children) out.put('\n');
    return 0;
  }
  if (children) out.blanks(2 * depth);
  out.put("</", 2);
  out.put(name.data(), name.size());
  out.put(">\n", 2);
  return 0;
}

// True when target is node or lies in its subtree. The walk is as deep as
// the subtree, which links keep a tree.
bool holds(const XmlDocument& d, const XmlNode* node, const XmlNode* target) {
  if (node == target) return true;
  bool found = false;
  forLinks(d, node, [&](const XmlNode* n) {
    found = holds(d, n, target);
    return !found;
  });
  return found;
}

int link(XmlDocument& d, XmlNode* parent, XmlNode* node) {
  // A node in a ring already would join two rings into one that the
  // writer could walk without end; a node under itself, or under a node
  // of its own subtree, likewise. A node of another document has numbers
  // this one cannot read.
  const uint32_t p = XmlTree::numberOf(d, parent), n = XmlTree::numberOf(d, node);
  if (p == 0 || n == 0 || node->next != 0 || holds(d, node, parent)) return -1;
  if ((parent->form & kLinks) == 0) {
    // The first link: the length's place takes the last link, a text the
    // node holds itself moves to a record.
    if ((parent->form & kHasText) != 0 && (parent->form & kAside) == 0 &&
        XmlTree::aside(d, parent, parent->text, parent->length) != 0)
      return -1;
    parent->length = 0;
    parent->form |= kLinks;
  }
  XmlNode* last = XmlTree::at(d, parent->length);
  if (last == nullptr) {
    node->next = n;
  } else {
    node->next = last->next;
    last->next = n;
  }
  parent->length = n;
  return 0;
}

}  // namespace

int xmlLinkChild(XmlDocument& d, XmlNode* parent, XmlNode* child) { return link(d, parent, child); }
int xmlLinkAttribute(XmlDocument& d, XmlNode* element, XmlNode* attribute) { return link(d, element, attribute); }

namespace {
bool writable(const XmlDocument& d, const XmlNode* node) {
  return XmlTree::numberOf(d, node) != 0 && !(XmlTree::kindOf(node) == XML_ATTRIBUTE && node->name == 0);
}
}  // namespace

int64_t xmlMeasureNode(const XmlDocument& d, const XmlNode* node, int depth) {
  if (!writable(d, node)) return -1;
  CountSink c;
  writeNode(d, c, node, depth);
  return (int64_t)c.n;
}

int xmlWriteNode(const XmlDocument& d, std::string& out, const XmlNode* node, int depth) {
  if (!writable(d, node)) return -1;
  StringSink s{out};
  return writeNode(d, s, node, depth);
}

int xmlClearNode(XmlNode* node) {
  if (node == nullptr) return -1;
  *node = XmlNode();
  return 0;
}

void xmlAppendText(std::string& out, std::string_view text) {
  StringSink s{out};
  putText(s, text, IN_CONTENT);
}
void xmlAppendAttributeText(std::string& out, std::string_view text) {
  StringSink s{out};
  putText(s, text, IN_ATTRIBUTE);
}
size_t xmlTextSize(std::string_view text) {
  CountSink c;
  putText(c, text, IN_CONTENT);
  return c.n;
}
size_t xmlAttributeTextSize(std::string_view text) {
  CountSink c;
  putText(c, text, IN_ATTRIBUTE);
  return c.n;
}

// A mark that stands before a CDATA section's text in its block (every
// other text stands after a NUL or at a block's start).
constexpr char kSectionMark = '\x01';

char* XmlDocument::room(size_t n) {
  constexpr size_t align = alignof(PieceRecord);
  if (n > kOwnBlock) {
    // Its own block, put before the last so that the last one's room stays.
    Block b{std::make_unique<char[]>(n), n};
    char* p = b.bytes.get();
    blocks_.insert(blocks_.empty() ? blocks_.end() : blocks_.end() - 1, std::move(b));
    if (blocks_.size() == 1) usedInLast_ = n;
    return p;
  }
  usedInLast_ = (usedInLast_ + align - 1) / align * align;
  if (blocks_.empty() || blocks_.back().size < usedInLast_ + n) {
    blocks_.push_back(Block{std::make_unique<char[]>(kBlockSize), kBlockSize});
    usedInLast_ = 0;
  }
  char* p = blocks_.back().bytes.get() + usedInLast_;
  usedInLast_ += n;
  return p;
}

const char* XmlDocument::keep(std::string_view text, bool section) {
  char* p = room(text.size() + 2);
  p[0] = section ? kSectionMark : '\0';
  if (!text.empty()) memcpy(p + 1, text.data(), text.size());
  p[text.size() + 1] = '\0';
  return p + 1;
}

const char* XmlDocument::keepShared(std::string_view text) {
  if (text.size() < kSharedLeast) return keep(text);
  // A copy found moves one place to the front and a new one takes the
  // first free place, else the last, so the copies every item shares stay
  // while the others come and go.
  int free = kShared - 1;
  for (int i = 0; i < kShared; i++) {
    if (shared_[i].data() == nullptr) {
      free = i;
      break;
    }
    if (shared_[i] != text) continue;
    const std::string_view found = shared_[i];
    if (i > 0) std::swap(shared_[i], shared_[i - 1]);
    return found.data();
  }
  const char* kept = keep(text);
  shared_[free] = std::string_view(kept, text.size());
  return kept;
}

uint32_t XmlDocument::reference(const char* bytes) {
  const uintptr_t at = (uintptr_t)bytes;
  const uintptr_t window = at & ~(kWindowSize - 1);
  // Texts come in runs from one window (a row's fields, a block's copies).
  if (lastWindow_ < windowCount_ && windows_[lastWindow_] == window) return (uint32_t)(lastWindow_ << kWindowBits | (at - window));
  for (int w = 0; w < windowCount_; w++) {
    if (windows_[w] != window) continue;
    lastWindow_ = w;
    return (uint32_t)(w << kWindowBits | (at - window));
  }
  if (windowCount_ < kWindows) {
    lastWindow_ = windowCount_;
    windows_[windowCount_++] = window;
    return (uint32_t)(lastWindow_ << kWindowBits | (at - window));
  }
  if (far_.size() >= (size_t)(kNoReference - kFar)) return kNoReference;
  far_.push_back(bytes);
  return kFar | (uint32_t)(far_.size() - 1);
}

const char* XmlDocument::address(uint32_t reference) const {
  if (reference >= kFar) return far_[reference - kFar];
  return (const char*)(windows_[reference >> kWindowBits] + (reference & (kWindowSize - 1)));
}

bool XmlDocument::isSection(const char* text) const {
  const std::less<const char*> before;
  for (const Block& b : blocks_) {
    const char* start = b.bytes.get();
    if (before(start, text) && before(text, start + b.size)) return text[-1] == kSectionMark;
  }
  return false;
}

uint16_t XmlDocument::nameNumber(const char* name) {
  // Callers name elements by literals, so where the text lies finds the
  // number most often; its text is still compared, since a caller may
  // compose names in one buffer it reuses.
  // A name that has a number was checked when it got it: only a name not
  // cached is checked again.
  CachedName& cached = nameCache_[((uintptr_t)name >> 3) % kNameCache];
  if (cached.given == name && strcmp(XmlTree::name(*this, cached.number), name) == 0) return cached.number;
  if (!isXmlName(name)) return 0;
  uint16_t number = 0;
  const char* const* end = XmlTree::kNames + XmlTree::kTableNames;
  const char* const* found = std::lower_bound(XmlTree::kNames, end, name,
                                              [](const char* a, const char* b) { return strcmp(a, b) < 0; });
  if (found != end && strcmp(*found, name) == 0) {
    number = (uint16_t)(found - XmlTree::kNames + 1);
  } else {
    for (size_t i = 0; i < otherNames_.size() && number == 0; i++)
      if (strcmp(otherNames_[i], name) == 0) number = (uint16_t)(XmlTree::kTableNames + 1 + i);
    if (number == 0) {
      if (otherNames_.size() >= (size_t)(kNamesMax - XmlTree::kTableNames)) return 0;
      otherNames_.push_back(keep(name));
      number = (uint16_t)(XmlTree::kTableNames + otherNames_.size());
    }
  }
  cached = CachedName{name, number};
  return number;
}

XmlNode* XmlDocument::dropLast() {
  *XmlTree::at(*this, nodes_--) = XmlNode();
  return nullptr;
}

XmlNode* XmlDocument::newNode(const char* name, int kind) {
  if (name == nullptr || nodes_ >= kNodesMax || kind < XML_COMMENT || kind > XML_ATTRIBUTE) return nullptr;
  const uint16_t number = nameNumber(name);
  if (number == 0) return nullptr;
  // A block is added only when the nodes fill the last (a node dropped at
  // a block's start leaves that block in place for the next).
  if (nodes_ / XmlTree::kNodeBlock == nodeBlocks_.size())
    nodeBlocks_.push_back(std::make_unique<XmlNode[]>(XmlTree::kNodeBlock));
  XmlNode* n = &nodeBlocks_[nodes_ / XmlTree::kNodeBlock][nodes_ % XmlTree::kNodeBlock];
  nodes_++;
  n->name = number;
  n->kind = (uint32_t)kind & 7;
  return n;
}

int XmlDocument::writeDeclaration() {
  declaration_ = nullptr;
  XmlNode* d = newElement("xml", nullptr, XML_DECLARATION);
  XmlNode* version = newAttribute("version", "1.0");
  XmlNode* encoding = newAttribute("encoding", "UTF-8");
  if (d == nullptr || xmlLinkAttribute(*this, d, version) != 0 || xmlLinkAttribute(*this, d, encoding) != 0) {
    clear();
    return -1;
  }
  declaration_ = d;
  return 0;
}

int XmlDocument::clear() {
  nodeBlocks_.clear();
  nodes_ = 0;
  blocks_.clear();
  usedInLast_ = 0;
  for (std::string_view& v : shared_) v = std::string_view();
  frameCount_ = 0;
  otherNames_.clear();
  for (CachedName& c : nameCache_) c = CachedName();
  windowCount_ = 0;
  lastWindow_ = 0;
  far_.clear();
  far_.shrink_to_fit();
  held_.clear();
  declaration_ = nullptr;
  return 0;
}

uint32_t XmlDocument::referenceOf(std::string_view text, bool view, bool shared) {
  return reference(view ? text.data() : shared ? keepShared(text) : keep(text));
}

bool XmlDocument::placeText(XmlNode* n, std::string_view text, bool view, bool shared) {
  n->form |= kHasText;
  // Numbers and codes: the bytes take the reference's place.
  if (holdInPlace(*n, &XmlNode::text, text, view)) {
    n->length = (uint32_t)text.size();
    return true;
  }
  return placeReference(n, referenceOf(text, view, shared), text.size());
}

bool XmlDocument::placeReference(XmlNode* n, uint32_t text, size_t length) {
  if (text == kNoReference) return false;
  n->text = text;
  if (length <= kLengthMax) {
    n->length = (uint32_t)length;
    return true;
  }
  n->length = 0;
  return XmlTree::aside(*this, n, text, (uint32_t)length) == 0;
}

XmlNode* XmlDocument::newElement(const char* name, const char* text, int kind) {
  XmlNode* n = newNode(name, kind);
  if (n == nullptr) return nullptr;
  if (text != nullptr) {
    const bool section = isSection(text);
    if (section) n->form = kPrebuilt;
    if (!placeText(n, std::string_view(text), section)) return dropLast();
  }
  return n;
}

XmlNode* XmlDocument::newElement(const char* name, std::string_view text, int kind) {
  if (text.size() > UINT32_MAX) return nullptr;
  XmlNode* n = newNode(name, kind);
  if (n == nullptr) return nullptr;
  if (!placeText(n, text, false)) return dropLast();
  return n;
}

XmlNode* XmlDocument::newAttribute(const char* name, const char* value) {
  return newElement(name, value, XML_ATTRIBUTE);
}

XmlNode* XmlDocument::newTextElement(const char* name, std::initializer_list<XmlPiece> text, bool section) {
  for (const XmlPiece& p : text)
    if (p.bytes.size() > (text.size() == 1 ? size_t{UINT32_MAX} : kPieceLengthMax) || p.source > XML_TEXT_OBSCURED)
      return nullptr;
  XmlNode* n = newNode(name, XML_ELEMENT);
  if (n == nullptr) return nullptr;
  n->form = (uint8_t)(section ? kSection : 0);
  if (text.size() == 1) {
    const XmlPiece& p = *text.begin();
    n->form |= (uint8_t)(p.source << kSourceShift);
    if (!placeText(n, p.bytes, p.view)) return dropLast();
    return n;
  }
  if (placeFramed(n, text)) return n;
  PieceRecord* r = (PieceRecord*)room(text.size() * sizeof(PieceRecord));
  size_t i = 0;
  for (const XmlPiece& p : text)
    if (!XmlTree::placePiece(*this, r[i++], p)) return dropLast();
  n->form |= kHasText | kPieces;
  if (!placeReference(n, reference((const char*)r), text.size())) return dropLast();
  return n;
}

bool XmlDocument::placeFramed(XmlNode* n, std::initializer_list<XmlPiece> text) {
  if (text.size() != 2 && text.size() != 3) return false;
  const XmlPiece* p = text.begin();
  const XmlPiece& second = p[1];
  if (second.bytes.size() > kFramedLengthMax) return false;
  const int frame = frameNumber(p[0], text.size() == 3 ? &p[2] : nullptr);
  if (frame < 0 || !placeText(n, second.bytes, second.view, true)) return false;
  n->form |= (uint8_t)(kFramed | second.source << kSourceShift);
  n->length = (uint32_t)second.bytes.size() | (uint32_t)frame << kFramedLengthBits;
  return true;
}

int XmlDocument::frameNumber(const XmlPiece& before, const XmlPiece* after) {
  static const XmlPiece kNone;
  const XmlPiece& tail = after != nullptr ? *after : kNone;
  // Newest first: an answer's items make their frames in turn, a few kinds
  // of address each; the tails tell them apart sooner than the heads.
  for (int f = frameCount_; f-- > 0;) {
    const PieceRecord* r = XmlTree::frame(*this, (uint32_t)f);
    if (XmlTree::samePiece(*this, r[1], tail) && XmlTree::samePiece(*this, r[0], before)) return f;
  }
  if (frameCount_ == kFrames) return -1;
  PieceRecord* r = (PieceRecord*)room(2 * sizeof(PieceRecord));
  const uint32_t at = reference((const char*)r);
  if (at == kNoReference || !XmlTree::placePiece(*this, r[0], before) || !XmlTree::placePiece(*this, r[1], tail))
    return -1;
  frames_[frameCount_] = at;
  return frameCount_++;
}

const char* XmlDocument::cdata(std::string_view text) {
  std::string section;
  section.reserve(text.size() + 12);
  StringSink s{section};
  s.put("<![CDATA[", 9);
  SectionSink<StringSink> inside{s};
  putText(inside, text, IN_SECTION);
  s.put("]]>", 3);
  return keep(section, true);
}

int XmlDocument::linkToDeclaration(XmlNode* node) {
  if (node == nullptr || declaration_ == nullptr) return -1;
  return xmlLinkChild(*this, declaration_, node);
}

size_t XmlDocument::measure() const {
  if (declaration_ == nullptr) return 0;
  CountSink c;
  writeNode(*this, c, declaration_, 0);
  return c.n + 1;
}

int XmlDocument::writeToBuffer(char* buffer, size_t size) const {
  if (declaration_ == nullptr || buffer == nullptr) return -1;
  const size_t used = strnlen(buffer, size);
  const size_t need = measure();
  if (used >= size || size - used < need) return -1;
  BufferSink b{buffer + used};
  writeNode(*this, b, declaration_, 0);
  *b.p = '\0';
  return 0;
}

void XmlText::Free::operator()(char* p) const { free(p); }

XmlText XmlDocument::writeText() const {
  XmlText text;
  if (declaration_ == nullptr) return text;
  GrowSink g;
  writeNode(*this, g, declaration_, 0);
  if (g.failed || g.start == nullptr) return text;
  *g.p = '\0';
  const size_t size = (size_t)(g.p - g.start);
  // Cut to the text: a block shrinks where it lies.
  char* cut = (char*)realloc(g.start, size + 1);
  text.bytes_.reset(cut != nullptr ? cut : g.start);
  g.start = nullptr;
  text.size_ = size;
  return text;
}

std::string XmlDocument::write() const {
  const XmlText text = writeText();
  return text.empty() ? std::string() : std::string(text.data(), text.size());
}
